/*
 * Walks and deletes folder trees on Linux through open directory descriptors, so each step is
 * taken relative to a folder already held rather than a path that could change underneath. Folder
 * wraps a DIR stream and records the device it lies on. Subfolders are opened with openat and
 * O_NOFOLLOW, and a link, a non-folder or a folder on another device is refused as
 * reparse_point_encountered. FolderListing reads entries from that same stream and skips . and ..
 * entries. Entry types come from the listing where it names a folder, link or file, and otherwise
 * from fstatat without following links.
 */
#include "platform/file_system.hpp"
#include "platform/posix/errno_map.hpp"
#include "platform/posix/fd.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkora::platform {
namespace {

using posix::unique_fd;

std::unexpected<OsError> errno_failure(const char* call) {
    return os_failure(call, win_error_from_errno(errno));
}

// Reads at most three bytes: the second only when the first is a dot, the third only when the
// second is a dot too.
bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A trailing slash makes the system resolve a link at the end of the path even with O_NOFOLLOW.
NativePath without_trailing_slashes(NativePath path) {
    // A lone slash stays whole: "/a//" becomes "/a", while "/" stays "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

void DirStreamTraits::close(pointer stream) noexcept {
    ::closedir(stream);
}

Folder::Folder(Stream stream, dev_t device) : stream_(std::move(stream)), device_(device) {}
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;

int Folder::descriptor() const {
    return ::dirfd(stream_.get());
}

OsResult<Folder> Folder::from_descriptor(int fd, const dev_t* required_device) {
    // owned holds the descriptor from here on, so any failure before fdopendir closes it.
    unique_fd owned(fd);
    struct stat status {};
    if (::fstat(owned.get(), &status) != 0) {
        return errno_failure("fstat");
    }
    // Only open_child passes a device; folders opened by path through open and open_unless_link
    // accept any device.
    if (required_device != nullptr && status.st_dev != *required_device) {
        return os_failure("openat", reparse_point_encountered); // a mount point
    }
    DIR* stream = ::fdopendir(owned.get());
    if (stream == nullptr) {
        return errno_failure("fdopendir");
    }
    owned.release(); // the stream owns it now
    return Folder(Stream(stream), status.st_dev);
}

OsResult<Folder> Folder::open(const NativePath& path, FolderHold) {
    // An empty path fails as path_not_found before it reaches open.
    if (path.empty()) {
        return os_failure("open", win_error::path_not_found);
    }
    const int fd = ::open(path.c_str(), folder_flags);
    if (fd < 0) {
        return errno_failure("open");
    }
    return from_descriptor(fd, nullptr);
}

OsResult<Folder> Folder::open_unless_link(const NativePath& path, FolderHold) {
    if (path.empty()) {
        return os_failure("open", win_error::path_not_found);
    }
    // O_NOFOLLOW refuses only a link at the last component; links in earlier components are still
    // followed.
    const int fd = ::open(without_trailing_slashes(path).c_str(), folder_flags | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP) {
            return os_failure("open", reparse_point_encountered);
        }
        return errno_failure("open");
    }
    return from_descriptor(fd, nullptr);
}

OsResult<Folder> Folder::open_subfolder(const FolderEntry& entry) const {
    return open_child(entry.name.data());
}

OsResult<Folder> Folder::open_subfolder_named(const NativePath& name, FolderHold) const {
    return open_child(name.c_str());
}

OsResult<Folder> Folder::open_child(const char* name) const {
    // O_NOFOLLOW: a symbolic link put in the subfolder's place fails here instead of being entered.
    const int fd = ::openat(descriptor(), name, folder_flags | O_NOFOLLOW);
    if (fd < 0) {
        // A name that is no folder, such as a file in the subfolder's place, is reported the same
        // way as a link.
        if (errno == ELOOP || errno == ENOTDIR) {
            return os_failure("openat", reparse_point_encountered);
        }
        return errno_failure("openat");
    }
    // Passing this folder's device makes a subfolder on another file system fail.
    return from_descriptor(fd, &device_);
}

FolderListing::FolderListing(DIR* stream) : stream_(stream) {}
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;
FolderListing::~FolderListing() = default;

std::optional<FolderEntry> FolderListing::next() {
    // readdir returns null both at the end and on error; either way the listing ends with nullopt.
    while (const dirent* entry = ::readdir(stream_)) {
        if (!is_dot_or_dot_dot(entry->d_name)) {
            return FolderEntry{NativeName(entry->d_name), entry->d_type};
        }
    }
    return std::nullopt;
}

// The listing borrows this Folder's own stream, so it must not outlive the Folder. It also
// continues from wherever the stream was left, not from the start.
OsResult<FolderListing> Folder::list() const {
    return FolderListing(stream_.get());
}

OsResult<EntryType> Folder::entry_type(const FolderEntry& entry) const {
    // DT_UNKNOWN, which some file systems give for every entry, and any other listed type fall
    // back to entry_info and its fstatat.
    switch (entry.listed_type) {
    case DT_DIR:
        return EntryType::directory;
    case DT_LNK:
        return EntryType::link;
    case DT_REG:
        return EntryType::file;
    default:
        break;
    }
    auto info = entry_info(entry);
    if (!info) {
        return std::unexpected(info.error());
    }
    return info->type;
}

OsResult<EntryInfo> Folder::entry_info(const FolderEntry& entry) const {
    // The listing's type spares a stat where it is enough: a directory's size is never needed.
    if (entry.listed_type == DT_DIR) {
        return EntryInfo{EntryType::directory, 0};
    }
    if (entry.listed_type == DT_LNK) {
        return EntryInfo{EntryType::link, 0};
    }
    struct stat status {};
    if (::fstatat(descriptor(), entry.name.data(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno_failure("fstatat");
    }
    if (S_ISLNK(status.st_mode)) {
        return EntryInfo{EntryType::link, 0};
    }
    if (S_ISDIR(status.st_mode)) {
        return EntryInfo{EntryType::directory, 0};
    }
    // Anything that is neither a link nor a folder, a FIFO or socket included, counts as a file.
    // An st_nlink above one marks a file that has other names.
    return EntryInfo{EntryType::file, static_cast<std::uint64_t>(status.st_size), status.st_nlink > 1};
}

// Returns the bytes freed: the file's size when this name was its only link, and zero for a
// symbolic link or a file that has other names.
OsResult<std::uint64_t> Folder::delete_file(const FolderEntry& entry, OtherNames other_names) const {
    struct stat status {};
    if (::fstatat(descriptor(), entry.name.data(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno_failure("fstatat");
    }
    // A folder is refused as access_denied here rather than being passed to unlinkat.
    if (S_ISDIR(status.st_mode)) {
        return os_failure("unlinkat", win_error::access_denied);
    }
    const bool freed_nothing = S_ISLNK(status.st_mode) || status.st_nlink > 1;
    // With OtherNames::keep, a hard-linked file is left in place and reported as
    // file_has_other_names.
    if (status.st_nlink > 1 && !S_ISLNK(status.st_mode) && other_names == OtherNames::keep) {
        return os_failure("unlinkat", file_has_other_names);
    }
    if (::unlinkat(descriptor(), entry.name.data(), 0) != 0) {
        return errno_failure("unlinkat");
    }
    return freed_nothing ? 0 : static_cast<std::uint64_t>(status.st_size);
}

OsResult<void> Folder::remove_subfolder(const FolderEntry& entry) const {
    // AT_REMOVEDIR removes only an empty folder, so its entries must be deleted first.
    if (::unlinkat(descriptor(), entry.name.data(), AT_REMOVEDIR) != 0) {
        return errno_failure("unlinkat");
    }
    return {};
}

} // namespace velkora::platform
