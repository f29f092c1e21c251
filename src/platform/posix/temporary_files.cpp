#include "platform/posix/temporary_files.hpp"

#include "platform/backup_files.hpp"
#include "platform/file_system.hpp"
#include "platform/posix/errno_map.hpp"
#include "platform/random.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkora::platform::posix {
namespace {

constexpr std::size_t random_digits = 16;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_temporary_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return false;
    }
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return digits.size() <= random_digits && std::ranges::all_of(digits, is_hex_digit);
}

OsResult<std::string> random_name(std::string_view prefix, std::string_view suffix) {
    auto digits = random_hex_digits(random_digits);
    if (!digits) {
        return std::unexpected(digits.error());
    }
    return std::string(prefix).append(*digits).append(suffix);
}

// An exclusive lock on the whole file, owned by this open file (not by the process, as a POSIX record lock
// is), so that two descriptors in one process exclude each other as two processes do. It waits for nobody.
int try_lock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool is_held_by_other(int lock_error) {
    return lock_error == EAGAIN || lock_error == EACCES;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in the folder is still the file open as `fd`.
bool still_named(int folder_fd, const char* name, int fd) {
    struct stat by_name {};
    struct stat by_handle {};
    return ::fstatat(folder_fd, name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &by_handle) == 0 &&
           same_file(by_name, by_handle);
}

void remove_if_unheld(int folder_fd, const char* name) {
    struct stat listed {};
    if (::fstatat(folder_fd, name, &listed, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(listed.st_mode)) {
        return;
    }
    unique_fd fd(::openat(folder_fd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Removed while the lock is held: its writer, should it still be creating it, then finds its name gone.
    if (fd && try_lock(fd.get()) == 0 && still_named(folder_fd, name, fd.get())) {
        ::unlinkat(folder_fd, name, 0);
    }
}

} // namespace

OsResult<TemporaryFile> create_temporary(int folder_fd, std::string_view prefix, std::string_view suffix,
                                         mode_t mode) {
    // A random name is taken only by a leftover of our own in a lifetime of saves, and a sweep of another
    // writer may remove the file between its creation and its lock: another name is tried then.
    constexpr int attempts = 8;
    for (int attempt = 1;; ++attempt) {
        auto name = random_name(prefix, suffix);
        if (!name) {
            return std::unexpected(name.error());
        }
        unique_fd fd(
            ::openat(folder_fd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd) {
            if (errno == EEXIST && attempt < attempts) {
                continue;
            }
            return os_failure("openat", win_error_from_errno(errno));
        }
        const int lock_error = try_lock(fd.get());
        const bool lost = is_held_by_other(lock_error) || !still_named(folder_fd, name->c_str(), fd.get());
        if (!lost) {
            return TemporaryFile{std::move(fd), std::move(*name)};
        }
        if (attempt == attempts) {
            return os_failure("fcntl", win_error::sharing_violation);
        }
    }
}

void remove_leftovers(int folder_fd, std::string_view prefix, std::string_view suffix) {
    unique_fd listing_fd(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing_fd) {
        return;
    }
    unique_handle<DirStreamTraits> listing(::fdopendir(listing_fd.get()));
    if (!listing) {
        return;
    }
    listing_fd.release(); // the stream owns it now
    while (const dirent* entry = ::readdir(listing.get())) {
        if (is_temporary_name(entry->d_name, prefix, suffix)) {
            remove_if_unheld(folder_fd, entry->d_name);
        }
    }
}

namespace {

std::unexpected<OsError> errno_failure(const char* call) {
    return os_failure(call, win_error_from_errno(errno));
}

// A second link cannot be made: a folder, a file system without links, or a file that the kernel's link
// protection keeps from being linked.
bool cannot_link(int error) {
    return error == EPERM || error == EMLINK || error == ENOTSUP || error == ENOSYS;
}

OsResult<void> link_as(int folder_fd, const std::string& name, const std::string& aside) {
    if (::linkat(folder_fd, name.c_str(), folder_fd, aside.c_str(), 0) == 0) {
        return {};
    }
    if (!cannot_link(errno)) {
        return errno_failure("linkat");
    }
    if (::renameat2(folder_fd, name.c_str(), folder_fd, aside.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    return errno_failure("renameat2");
}

} // namespace

OsResult<std::optional<std::string>> keep_aside(int folder_fd, std::string_view name) {
    const std::string own(name);
    auto kept = place_aside(name, [&](const std::string& aside) { return link_as(folder_fd, own, aside); });
    if (kept) {
        return std::optional(std::move(*kept));
    }
    if (kept.error().code == win_error::file_not_found) {
        return std::nullopt; // gone meanwhile: nothing left to keep
    }
    return std::unexpected(kept.error());
}

OsResult<void> sync_folder(int folder_fd) {
    if (::fsync(folder_fd) == 0 || errno == EINVAL || errno == ENOTSUP) {
        return {};
    }
    return errno_failure("fsync");
}

} // namespace velkora::platform::posix
