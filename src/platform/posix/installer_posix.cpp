/*
 * Manages the update package on Linux: it picks a per-user cache folder, makes it a private folder
 * held open, writes the downloaded package into it and starts it as an installer. The expected
 * order is prepare_private_folder, then PackageFile::create inside that folder, write, then
 * finish, which yields a HeldPackage opened read-only on the same file, then make_executable and
 * start_installer. Each of UpdateFolder, PackageFile and HeldPackage owns descriptors that its
 * destructor closes, and its move constructor sets the source's descriptors to -1 so only one
 * object closes them. Failures come back as Windows error numbers through win_error_from_errno.
 */
#include "platform/installer.hpp"
#include "platform/posix/errno_map.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace velkora::platform {
namespace {

// Reads errno at the moment of the call, so it must come right after the failing system call and
// before anything else that may change errno.
std::unexpected<OsError> errno_failure(const char* call) {
    return os_failure(call, win_error_from_errno(errno));
}

} // namespace

// The first usable source wins: XDG_CACHE_HOME, then HOME with .cache appended, then the password
// entry's home folder. With no XDG_CACHE_HOME and HOME=/home/a, the result is
// /home/a/.cache/velkora/updates.
OsResult<std::filesystem::path> default_update_folder() {
    std::filesystem::path cache;
    // Only an absolute value is taken. A relative or empty variable falls through to the next
    // source rather than naming a folder below the current one.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        cache = std::filesystem::path(home) / ".cache";
    } else if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir != nullptr) {
        cache = std::filesystem::path(user->pw_dir) / ".cache";
    } else {
        // The call is reached only when both variables are unusable and the user has no password
        // entry with a home folder.
        return os_failure("getpwuid", win_error::path_not_found);
    }
    return cache / "velkora" / "updates";
}

// The moved-from object is left holding -1 in both slots, so its destructor closes nothing the new
// object now owns.
UpdateFolder::UpdateFolder(UpdateFolder&& other) noexcept
    : path_(std::move(other.path_)), handles_{other.handles_[0], other.handles_[1]} {
    other.handles_[0] = -1;
    other.handles_[1] = -1;
}

// A slot holding -1 is empty, so only real descriptors are closed. prepare_private_folder fills
// slot 0 with -1 and slot 1 with the folder's descriptor.
UpdateFolder::~UpdateFolder() {
    for (const std::intptr_t fd : handles_) {
        if (fd >= 0) {
            ::close(static_cast<int>(fd));
        }
    }
}

// Creates the folder if needed and accepts it only when it is a real directory, owned by the
// effective user and closed to group and others. The folder is judged through its open descriptor,
// so a swap of the name after the check cannot change what was checked.
OsResult<UpdateFolder> prepare_private_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    // Errors here are ignored on purpose, because the mkdir that follows reports any failure that
    // matters.
    std::filesystem::create_directories(folder.parent_path(), ignored);
    // EEXIST is accepted because an existing folder is still checked below. Mode 0700 is narrowed
    // further by the umask and is never widened by it.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno_failure("mkdir");
    }
    // O_NOFOLLOW makes a symbolic link at the last component fail with ELOOP, and O_DIRECTORY
    // makes a plain file fail with ENOTDIR. Both are reported as access_denied.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link (or a file) in the folder's place.
        return os_failure("open", errno == ELOOP || errno == ENOTDIR ? win_error::access_denied
                                                                     : win_error_from_errno(errno));
    }
    // The descriptor is handed to the UpdateFolder before fstat, so every failure return below
    // closes it through the destructor.
    UpdateFolder held(folder, -1, fd);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return errno_failure("fstat");
    }
    // Another user's folder or one that others may enter could let them swap the package.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        // A folder that already existed with any group or other bit set is refused. For example,
        // mode 0750 gives 0750 & 077 = 050, which is not 0.
        return os_failure("fstat", win_error::access_denied);
    }
    return held;
}

OsResult<PackageFile> PackageFile::create(const std::filesystem::path& path) {
    // O_EXCL makes creation fail with EEXIST if anything, a planted link included, already has the
    // name. O_NOFOLLOW adds that a link is never followed, and 0600 keeps the new file private to
    // the user.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno_failure("open");
    }
    return PackageFile(path, fd);
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
    other.handle_ = -1;
}

PackageFile::~PackageFile() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

// Writes until the whole span is consumed. For example, 10 bytes with a first write of 4 leave a
// 6-byte subspan for the next round. EINTR retries the same bytes.
OsResult<void> PackageFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno_failure("write");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

// Flushes the written file to disk, closes it, then reopens the same name read-only and accepts
// that open only when it reaches the very file that was written.
OsResult<HeldPackage> PackageFile::finish() {
    const int fd = static_cast<int>(handle_);
    // The handle is cleared first, so the destructor never closes the descriptor a second time,
    // whichever return is taken below.
    handle_ = -1;
    struct stat written {};
    const bool synced = fsync(fd) == 0 && fstat(fd, &written) == 0;
    // Saved before close, which may overwrite errno, so a sync or fstat failure is reported with
    // its own error.
    const int sync_errno = errno;
    if (::close(fd) != 0) {
        return errno_failure("close");
    }
    if (!synced) {
        return os_failure("fsync", win_error_from_errno(sync_errno));
    }
    // The name is reopened with O_NOFOLLOW, and the device and inode taken from the written
    // descriptor are compared below. A file put in its place between close and open is refused
    // with access_denied.
    const int held = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0) {
        return errno_failure("open");
    }
    HeldPackage package(path_, held);
    struct stat opened {};
    if (fstat(held, &opened) != 0) {
        return errno_failure("fstat");
    }
    if (opened.st_dev != written.st_dev || opened.st_ino != written.st_ino) {
        return os_failure("open", win_error::access_denied);
    }
    return package;
}

HeldPackage::HeldPackage(HeldPackage&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
    other.handle_ = -1;
}

HeldPackage::~HeldPackage() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

// One read, retried only on EINTR. A result of 0 means the end of the file, and a short count is
// returned as it stands.
OsResult<std::size_t> HeldPackage::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return errno_failure("read");
        }
    }
}

OsResult<void> make_executable(const std::filesystem::path& path) {
    // Sets owner read, write and execute only, matching the folder's private mode.
    if (chmod(path.c_str(), 0700) != 0) {
        return errno_failure("chmod");
    }
    return {};
}

OsResult<void> start_installer(const HeldPackage& package, const std::vector<std::string>& arguments) {
    // argv[0] is the package's own path, followed by the caller's arguments. texts must outlive
    // argv because argv only points into its strings.
    std::vector<std::string> texts{package.path().string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the installer goes on when this process and its terminal are gone.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    // posix_spawn returns its error number directly rather than through errno, so error is mapped
    // as it stands. The attributes are destroyed whether or not the spawn succeeded.
    const int error = posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return os_failure("posix_spawn", win_error_from_errno(error));
    }
    return {};
}

} // namespace velkora::platform
