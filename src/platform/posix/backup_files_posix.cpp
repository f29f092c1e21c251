#include "base/utf.hpp"
#include "platform/backup_files.hpp"
#include "platform/posix/errno_map.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/temporary_files.hpp"
#include "platform/posix/user_state_folder.hpp"
#include "platform/scope_exit.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velkora::platform {
namespace {

std::unexpected<OsError> errno_failure(const char* call) {
    return os_failure(call, win_error_from_errno(errno));
}

using posix::unique_fd;

// The folder opened for the *at calls. In a shared place it must be a real folder of this user.
OsResult<unique_fd> open_folder(const std::filesystem::path& folder, FolderPlace place) {
    const int no_link = place == FolderPlace::Shared ? O_NOFOLLOW : 0;
    const char* name = folder.empty() ? "." : folder.c_str();
    unique_fd fd(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_link));
    if (!fd) {
        return errno_failure("open");
    }
    if (place == FolderPlace::Shared) {
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0) {
            return errno_failure("fstat");
        }
        if (status.st_uid != ::geteuid()) {
            return os_failure("fstat", win_error::access_denied);
        }
    }
    return fd;
}

// The parent's entry for a folder just made reaches the disk with the parent.
OsResult<void> sync_parent(const std::filesystem::path& folder) {
    const std::filesystem::path parent = folder.has_parent_path() ? folder.parent_path() : ".";
    unique_fd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return errno_failure("open");
    }
    return posix::sync_folder(fd.get());
}

bool is_folder(const std::filesystem::path& folder) {
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether this call made the folder (false: it was there already).
OsResult<bool> make_folder(const std::filesystem::path& folder, mode_t mode) {
    if (::mkdir(folder.c_str(), mode) == 0) {
        return true;
    }
    const int error = errno;
    if (is_folder(folder)) {
        return false;
    }
    return os_failure("mkdir", win_error_from_errno(error));
}

OsResult<void> create_with_parents(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty() || is_folder(folder)) {
        return {};
    }
    auto made = make_folder(folder, mode);
    if (!made && made.error().code == win_error::file_not_found && folder.has_parent_path() &&
        folder.parent_path() != folder) {
        if (auto parent = create_with_parents(folder.parent_path(), 0777); !parent) {
            return parent;
        }
        made = make_folder(folder, mode);
    }
    if (!made) {
        return std::unexpected(made.error());
    }
    return *made ? sync_parent(folder) : OsResult<void>{};
}

OsResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno_failure("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

std::optional<std::filesystem::path> appdata_folder() {
    // Empty or relative, it would lie wherever the program was started from.
    const char* value = std::getenv("APPDATA");
    if (value == nullptr || value[0] != '/' || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::filesystem::path temp_folder() {
    const char* value = std::getenv("TMPDIR");
    return std::filesystem::path(value != nullptr && *value != '\0' ? value : "/tmp");
}

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view part) {
    std::string joined = base.native();
    if (!joined.empty() && joined.back() != '/') {
        joined += '/';
    }
    joined += part;
    return joined;
}

TweaksFolder tweaks_folder() {
    if (auto appdata = appdata_folder()) {
        return {join_path(*appdata, "Velkora"), FolderPlace::Own};
    }
    return {posix::user_state_folder(), FolderPlace::Own};
}

OsResult<void> create_folders(const std::filesystem::path& folder, FolderPlace place) {
    if (auto created = create_with_parents(folder, place == FolderPlace::Shared ? 0700 : 0777); !created) {
        return created;
    }
    if (place == FolderPlace::Shared) {
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0) {
            return errno_failure("lstat");
        }
        if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
            return os_failure("lstat", win_error::access_denied);
        }
    }
    return {};
}

OsResult<WholeFile> read_whole_file(const std::filesystem::path& folder, std::string_view name,
                                    FolderPlace place) {
    auto dir = open_folder(folder, place);
    if (!dir) {
        return std::unexpected(dir.error());
    }
    // Never waits: a FIFO opens at once, and is then refused with every other file that is not regular.
    unique_fd fd(
        ::openat(dir->get(), std::string(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        return errno_failure("openat");
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return errno_failure("fstat");
    }
    if (!S_ISREG(status.st_mode)) {
        return WholeFile{{}, false};
    }
    WholeFile file;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An I/O error here is one of reading, not of writing as elsewhere.
            return errno == EIO ? os_failure("read", win_error::read_fault) : errno_failure("read");
        }
        if (got == 0) {
            return file;
        }
        file.bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

OsResult<std::optional<std::string>> replace_file(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view bytes, FolderPlace place, OldFile old) {
    auto dir = open_folder(folder, place);
    if (!dir) {
        return std::unexpected(dir.error());
    }
    const std::string target(name);
    const std::string temporary_prefix = "." + target + ".";
    posix::remove_leftovers(dir->get(), temporary_prefix, ".tmp");
    auto temporary = posix::create_temporary(dir->get(), temporary_prefix, ".tmp", 0600);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    const int fd = temporary->fd.get();
    // Removed while it is still held, so that no other writer's sweep can meet it half gone.
    scope_exit remove_temporary([&] { ::unlinkat(dir->get(), temporary->name.c_str(), 0); });

    if (auto written = write_all(fd, bytes); !written) {
        return std::unexpected(written.error());
    }
    if (::fsync(fd) != 0) {
        return errno_failure("fsync");
    }
    // Only now, with the new file whole on disk, is the old one kept.
    std::optional<std::string> kept;
    if (old == OldFile::KeepAside) {
        auto aside = posix::keep_aside(dir->get(), target);
        if (!aside) {
            return std::unexpected(aside.error());
        }
        kept = std::move(*aside);
    }
    // Still held while it is moved: until then a sweep elsewhere must leave it alone.
    if (::renameat(dir->get(), temporary->name.c_str(), dir->get(), target.c_str()) != 0) {
        const auto failed = errno_failure("renameat");
        // Moved back under its name, or, kept as a second link, that link dropped: as if nothing was kept.
        if (kept &&
            ::renameat2(dir->get(), kept->c_str(), dir->get(), target.c_str(), RENAME_NOREPLACE) != 0 &&
            errno == EEXIST) {
            ::unlinkat(dir->get(), kept->c_str(), 0);
        }
        return failed;
    }
    remove_temporary.release();
    // The rename itself reaches the disk with the folder.
    if (auto synced = posix::sync_folder(dir->get()); !synced) {
        return std::unexpected(synced.error());
    }
    return kept;
}

} // namespace velkora::platform
