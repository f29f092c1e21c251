#pragma once

// Folders listed, examined and emptied entry by entry, never following a link.
//
// A Folder is an open folder, and every operation on an entry goes through the folder that listed it,
// relative to its descriptor (Linux: openat, unlinkat) or handle (Windows: NtCreateFile with the folder as
// root, deletion through the entry's own handle), so a walk cannot be led elsewhere by a path that changes
// under it. No path is resolved again below a folder once it is open. On Windows a pinned folder is also
// held open without delete sharing, so nobody can rename or remove it while the walk is inside it.

#include "platform/os_error.hpp"
#include "platform/unique_handle.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <dirent.h>
#include <sys/types.h>
#endif

namespace velkora::platform {

// File names as the system keeps them: UTF-16 on Windows, bytes on Linux.
#ifdef _WIN32
using PathChar = char16_t;
inline constexpr PathChar path_separator = u'\\';
#else
using PathChar = char;
inline constexpr PathChar path_separator = '/';
#endif
using NativePath = std::basic_string<PathChar>;
using NativeName = std::basic_string_view<PathChar>;

// ERROR_REPARSE_POINT_ENCOUNTERED: a subfolder refused because it is a link, junction or mount point.
inline constexpr std::uint32_t reparse_point_encountered = 4395;
// ERROR_TOO_MANY_LINKS: a file kept because it has other names (hard links), so deleting this one would
// free nothing.
inline constexpr std::uint32_t file_has_other_names = 1142;

enum class EntryType { file, directory, link };

// An entry as it is, links not followed. Links are symbolic links, junctions and mount points.
struct EntryInfo {
    EntryType type = EntryType::file;
    std::uint64_t size = 0;   // logical length of a file; 0 for the others
    bool other_names = false; // a file with hard links elsewhere: its data outlives this name
};

// What delete_file does with a file that has other names.
enum class OtherNames {
    keep,        // refused with file_has_other_names: nothing would be freed
    delete_name, // only this name goes; answers 0, as nothing is freed
};

// How a walk holds the folders it is inside (on Windows; on Linux the descriptors hold them either way).
enum class FolderHold {
    shared, // others may rename or remove them meanwhile: enough for measuring
    pinned, // without delete sharing, so nobody can rename or remove them while open: for deleting
};

// One entry of a listing, valid until the listing moves on. On Linux the name ends with a NUL.
struct FolderEntry {
    NativeName name;
#ifdef _WIN32
    std::uint32_t listed_attributes = 0;
    std::uint32_t listed_reparse_tag = 0;
    std::uint64_t listed_size = 0;
#else
    unsigned char listed_type = DT_UNKNOWN;
#endif
};

// The entries of one folder in the order the system lists them, "." and ".." left out.
class FolderListing {
  public:
    FolderListing(FolderListing&&) noexcept;
    FolderListing& operator=(FolderListing&&) noexcept;
    ~FolderListing();

    // The next entry; nullopt at the end, and when the listing cannot go on.
    std::optional<FolderEntry> next();

  private:
    friend class Folder;
#ifdef _WIN32
    struct State;
    explicit FolderListing(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
#else
    explicit FolderListing(DIR* stream);
    DIR* stream_; // owned by the folder
#endif
};

#ifndef _WIN32
struct DirStreamTraits {
    using pointer = DIR*;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer stream) noexcept;
};
#endif

class Folder {
  public:
    // The folder at path; links within the path itself are followed. Fails for an empty path, a missing
    // folder, a file or a folder that cannot be opened.
    static OsResult<Folder> open(const NativePath& path, FolderHold hold);

    // The folder at path unless the path's last component is a link itself, which is refused with
    // reparse_point_encountered (links earlier in the path are followed), as is anything but a folder.
    static OsResult<Folder> open_unless_link(const NativePath& path, FolderHold hold);

    // The listed subfolder, held like this one. Refuses with reparse_point_encountered anything that is
    // not a plain directory on the same volume by the time it is opened.
    OsResult<Folder> open_subfolder(const FolderEntry& entry) const;

    // The subfolder of that name (one component), held as asked. Refuses with reparse_point_encountered
    // a reparse point of any kind, as its listing or its handle shows it, and anything but a directory on
    // the same volume.
    OsResult<Folder> open_subfolder_named(const NativePath& name, FolderHold hold) const;

    // Lists the folder once; the listing must not outlive it.
    OsResult<FolderListing> list() const;

    // What a listed entry is: as the listing tells it where it does (Windows always; Linux unless the file
    // system leaves the type out), else read without following it.
    OsResult<EntryType> entry_type(const FolderEntry& entry) const;

    // What a listed entry is and its size, read without following it. On Windows a file is read through a
    // handle that is checked as deletion checks it, so under Wine a Unix link that looks like a file shows
    // as the link it is.
    OsResult<EntryInfo> entry_info(const FolderEntry& entry) const;

    // Deletes a listed file, a read-only one included where the system allows it, unless it is a folder
    // by then; answers the logical length it had. A link found in its place is removed as itself on Linux
    // (answering 0) and refused on Windows, where under Wine deleting it would delete what it points at.
    OsResult<std::uint64_t> delete_file(const FolderEntry& entry, OtherNames other_names) const;

    // Removes a listed subfolder when it is empty. On Windows it must not be open as a pinned folder.
    OsResult<void> remove_subfolder(const FolderEntry& entry) const;

    Folder(Folder&&) noexcept;
    Folder& operator=(Folder&&) noexcept;
    ~Folder();

  private:
#ifdef _WIN32
    struct State; // its open handle and the name the system gives it
    explicit Folder(std::unique_ptr<State> state);
    // Opens a listed subfolder, refusing links, or with any_reparse_point every reparse point.
    OsResult<Folder> open_listed_subfolder(const FolderEntry& entry, bool any_reparse_point,
                                           FolderHold hold) const;

    std::unique_ptr<State> state_;
#else
    using Stream = unique_handle<DirStreamTraits>;
    Folder(Stream stream, dev_t device);
    // Takes ownership of the descriptor; refuses a folder on another device than required_device.
    static OsResult<Folder> from_descriptor(int fd, const dev_t* required_device);
    int descriptor() const;
    OsResult<Folder> open_child(const char* name) const;

    Stream stream_;
    dev_t device_;
#endif
};

} // namespace velkora::platform
