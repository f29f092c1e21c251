#include "base/utf.hpp"
#include "platform/backup_files.hpp"
#include "platform/posix/errno_map.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/temporary_files.hpp"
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

OsResult<void> create_folder(const std::filesystem::path& folder, mode_t mode) {
    if (::mkdir(folder.c_str(), mode) == 0) {
        return {};
    }
    const int error = errno;
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return {};
    }
    return os_failure("mkdir", win_error_from_errno(error));
}

OsResult<void> create_with_parents(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty()) {
        return {};
    }
    if (::mkdir(folder.c_str(), mode) == 0) {
        return {};
    }
    if (errno == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto parent = create_with_parents(folder.parent_path(), 0777); !parent) {
            return parent;
        }
    }
    return create_folder(folder, mode);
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
    const char* value = std::getenv("APPDATA");
    if (value == nullptr || !is_valid_utf8(value)) {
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

OsResult<std::string> read_whole_file(const std::filesystem::path& folder, std::string_view name,
                                      FolderPlace place) {
    auto dir = open_folder(folder, place);
    if (!dir) {
        return std::unexpected(dir.error());
    }
    unique_fd fd(::openat(dir->get(), std::string(name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return errno_failure("openat");
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno_failure("read");
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

OsResult<void> replace_file(const std::filesystem::path& folder, std::string_view name,
                            std::string_view bytes, FolderPlace place) {
    auto dir = open_folder(folder, place);
    if (!dir) {
        return std::unexpected(dir.error());
    }
    const std::string target(name);
    const std::string temporary_prefix = "." + target + ".";
    posix::remove_leftovers(dir->get(), temporary_prefix, ".tmp");
    auto temporary = posix::create_temporary(dir->get(), temporary_prefix, ".tmp", 0666);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    const int fd = temporary->fd.get();
    // Removed while it is still held, so that no other writer's sweep can meet it half gone.
    scope_exit remove_temporary([&] { ::unlinkat(dir->get(), temporary->name.c_str(), 0); });

    if (auto written = write_all(fd, bytes); !written) {
        return written;
    }
    if (::fsync(fd) != 0) {
        return errno_failure("fsync");
    }
    // Still held while it is moved: until then a sweep elsewhere must leave it alone.
    if (::renameat(dir->get(), temporary->name.c_str(), dir->get(), target.c_str()) != 0) {
        return errno_failure("renameat");
    }
    remove_temporary.release();
    // The rename itself reaches the disk with the folder; a failure here leaves the new file in place.
    ::fsync(dir->get());
    return {};
}

OsResult<void> rename_if_free(const std::filesystem::path& folder, std::string_view from, std::string_view to,
                              FolderPlace place) {
    auto dir = open_folder(folder, place);
    if (!dir) {
        return std::unexpected(dir.error());
    }
    const std::string source(from);
    const std::string destination(to);
    if (::renameat2(dir->get(), source.c_str(), dir->get(), destination.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno_failure("renameat2");
    }
    // A file system without an exclusive rename: a second link, which refuses a taken name too.
    if (::linkat(dir->get(), source.c_str(), dir->get(), destination.c_str(), 0) != 0) {
        return errno_failure("linkat");
    }
    if (::unlinkat(dir->get(), source.c_str(), 0) != 0) {
        return errno_failure("unlinkat");
    }
    return {};
}

} // namespace velkora::platform
