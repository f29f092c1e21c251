#include "platform/file_system.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/relative_files.hpp"
#include "platform/win32/windows.hpp"

#include <vector>

namespace velkora::platform {
namespace {

using unique_find = win32::unique_find_handle;
using win32::EntryKind;
using win32::unique_file_handle;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD name_surrogate_bit = 0x20000000;
constexpr DWORD listing_buffer_bytes = 32 * 1024;

std::unexpected<OsError> last_failure(const char* call) {
    return os_failure(call, GetLastError());
}

const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool is_reparse_point(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A symbolic link, junction or mount point. A reparse point whose tag reads as 0 is taken as one too:
// Windows always has a tag, and Wine reports a Unix symbolic link to a folder that way.
bool is_link(DWORD attributes, DWORD reparse_tag) {
    return is_reparse_point(attributes) && (reparse_tag == 0 || (reparse_tag & name_surrogate_bit) != 0);
}

bool is_directory(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A directory that is no link; with any_reparse_point, no reparse point of any kind.
bool is_plain_directory(DWORD attributes, DWORD reparse_tag, bool any_reparse_point) {
    if (!is_directory(attributes)) {
        return false;
    }
    return any_reparse_point ? !is_reparse_point(attributes) : !is_link(attributes, reparse_tag);
}

// The path in extended-length form (\\?\C:\..., \\?\UNC\server\...), which no length limit applies to
// and which the system takes as it is, so names ending with dots or spaces reach the right entry.
std::u16string extended_path(const std::u16string& path) {
    if (path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\")) {
        return path;
    }
    const DWORD needed = GetFullPathNameW(wide(path), 0, nullptr, nullptr);
    if (needed == 0) {
        return path;
    }
    std::u16string full(needed, u'\0');
    const DWORD written =
        GetFullPathNameW(wide(path), needed, reinterpret_cast<wchar_t*>(full.data()), nullptr);
    if (written == 0 || written >= needed) {
        return path;
    }
    full.resize(written);
    if (full.starts_with(u"\\\\")) {
        return u"\\\\?\\UNC\\" + full.substr(2);
    }
    return u"\\\\?\\" + full;
}

// The path without separators at its end, which would name the link's target rather than the link, and
// which a single-entry listing does not take. A drive's root keeps its one (without, it names the volume);
// its listing fails, so it is never taken for a plain folder.
std::u16string without_trailing_separators(std::u16string path) {
    while (path.size() > 1 && (path.back() == u'\\' || path.back() == u'/') &&
           path[path.size() - 2] != u':') {
        path.pop_back();
    }
    return path;
}

// The single-entry listing of a path: what its folder's listing says about that one entry.
OsResult<WIN32_FIND_DATAW> listed_alone(const std::u16string& path) {
    WIN32_FIND_DATAW data{};
    unique_find find(FindFirstFileExW(wide(path), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) {
        return last_failure("FindFirstFileExW");
    }
    return data;
}

constexpr DWORD folder_access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;

// Pinned: without delete sharing, so it cannot be renamed or removed meanwhile.
DWORD folder_share(FolderHold hold) {
    return hold == FolderHold::pinned ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : share_all;
}

// Opens the folder a path names; only for the folder a walk starts from.
OsResult<unique_file_handle> open_folder_by_path(const std::u16string& path, FolderHold hold,
                                                 DWORD extra_flags) {
    unique_file_handle handle(CreateFileW(wide(path), folder_access | SYNCHRONIZE, folder_share(hold),
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extra_flags,
                                          nullptr));
    if (!handle) {
        return last_failure("CreateFileW");
    }
    return handle;
}

EntryInfo info_from(DWORD attributes, DWORD reparse_tag, std::uint64_t size) {
    if (is_link(attributes, reparse_tag)) {
        return {EntryType::link, 0};
    }
    if (is_directory(attributes)) {
        return {EntryType::directory, 0};
    }
    return {EntryType::file, size};
}

} // namespace

struct Folder::State {
    unique_file_handle handle;
    FolderHold hold;
    std::u16string name; // as the system names it, for checking what is opened inside
};

Folder::Folder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;

namespace {

OsResult<std::u16string> checked_folder_name(HANDLE handle, bool plain_only, bool any_reparse_point) {
    auto attributes = win32::attributes_of(handle);
    if (!attributes) {
        return std::unexpected(attributes.error());
    }
    if (!is_directory(attributes->attributes)) {
        return os_failure("CreateFileW", win_error::directory);
    }
    if (plain_only &&
        !is_plain_directory(attributes->attributes, attributes->reparse_tag, any_reparse_point)) {
        return os_failure("CreateFileW", reparse_point_encountered);
    }
    return win32::name_of(handle);
}

} // namespace

OsResult<Folder> Folder::open(const NativePath& path, FolderHold hold) {
    if (path.empty()) {
        return os_failure("CreateFileW", win_error::path_not_found);
    }
    auto handle = open_folder_by_path(extended_path(path), hold, 0);
    if (!handle) {
        return std::unexpected(handle.error());
    }
    auto name = checked_folder_name(handle->get(), false, false);
    if (!name) {
        return std::unexpected(name.error());
    }
    return Folder(std::make_unique<State>(std::move(*handle), hold, std::move(*name)));
}

OsResult<Folder> Folder::open_unless_link(const NativePath& path, FolderHold hold) {
    if (path.empty()) {
        return os_failure("CreateFileW", win_error::path_not_found);
    }
    const std::u16string extended = without_trailing_separators(extended_path(path));
    auto handle = open_folder_by_path(extended, hold, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle) {
        return std::unexpected(handle.error());
    }
    // Checked once the folder is held, so it is still what is checked when the walk goes in.
    auto name = checked_folder_name(handle->get(), true, false);
    if (!name) {
        return std::unexpected(name.error());
    }
    // The listing's view as well: under Wine only the listing shows a Unix link to a folder.
    auto listed = listed_alone(extended);
    if (!listed) {
        return std::unexpected(listed.error());
    }
    if (!is_plain_directory(listed->dwFileAttributes, listed->dwReserved0, false)) {
        return os_failure("FindFirstFileExW", reparse_point_encountered);
    }
    return Folder(std::make_unique<State>(std::move(*handle), hold, std::move(*name)));
}

OsResult<Folder> Folder::open_listed_subfolder(const FolderEntry& entry, bool any_reparse_point,
                                               FolderHold hold) const {
    // Never opened when the listing shows a link: under Wine the open would follow it.
    if (!is_plain_directory(entry.listed_attributes, entry.listed_reparse_tag, any_reparse_point)) {
        return os_failure("NtCreateFile", reparse_point_encountered);
    }
    auto handle = win32::open_in_folder(state_->handle.get(), entry.name, EntryKind::folder, folder_access,
                                        folder_share(hold));
    if (!handle) {
        return std::unexpected(handle.error());
    }
    // Checked again on the handle, before anything is listed: it may have been swapped since the listing.
    auto name = checked_folder_name(handle->get(), true, any_reparse_point);
    if (!name) {
        return std::unexpected(name.error());
    }
    if (!win32::named_as_opened(*name, state_->handle.get(), state_->name, entry.name)) {
        return os_failure("NtCreateFile", reparse_point_encountered);
    }
    return Folder(std::make_unique<State>(std::move(*handle), hold, std::move(*name)));
}

OsResult<Folder> Folder::open_subfolder(const FolderEntry& entry) const {
    return open_listed_subfolder(entry, false, state_->hold);
}

OsResult<Folder> Folder::open_subfolder_named(const NativePath& name, FolderHold hold) const {
    auto listing = list();
    if (!listing) {
        return std::unexpected(listing.error());
    }
    while (auto entry = listing->next()) {
        if (win32::same_name(entry->name, name)) {
            return open_listed_subfolder(*entry, true, hold);
        }
    }
    return os_failure("NtQueryDirectoryFile", win_error::path_not_found);
}

// The folder's entries, read through its handle a buffer at a time.
struct FolderListing::State {
    HANDLE folder;
    std::vector<std::uint64_t> buffer = std::vector<std::uint64_t>(listing_buffer_bytes / 8);
    std::size_t offset = 0;
    bool filled = false;
    bool first = true;
    bool done = false;

    bool fill() {
        const FILE_INFO_BY_HANDLE_CLASS kind = first ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo;
        first = false;
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), listing_buffer_bytes)) {
            done = true; // ERROR_NO_MORE_FILES at the end; any other failure ends the listing too
            return false;
        }
        offset = 0;
        filled = true;
        return true;
    }
};

FolderListing::FolderListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;
FolderListing::~FolderListing() = default;

std::optional<FolderEntry> FolderListing::next() {
    while (!state_->done) {
        if (!state_->filled && !state_->fill()) {
            break;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(state_->buffer.data());
        const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes + state_->offset);
        if (info->NextEntryOffset == 0) {
            state_->filled = false;
        } else {
            state_->offset += info->NextEntryOffset;
        }
        const NativeName name(reinterpret_cast<const char16_t*>(info->FileName),
                              info->FileNameLength / sizeof(char16_t));
        if (name == u"." || name == u"..") {
            continue;
        }
        // For a reparse point the listing carries its tag where the extended attributes' size would be.
        const DWORD tag = is_reparse_point(info->FileAttributes) ? info->EaSize : 0;
        return FolderEntry{name, info->FileAttributes, tag,
                           static_cast<std::uint64_t>(info->EndOfFile.QuadPart)};
    }
    return std::nullopt;
}

OsResult<FolderListing> Folder::list() const {
    auto state = std::make_unique<FolderListing::State>();
    state->folder = state_->handle.get();
    return FolderListing(std::move(state));
}

OsResult<EntryType> Folder::entry_type(const FolderEntry& entry) const {
    return info_from(entry.listed_attributes, entry.listed_reparse_tag, 0).type;
}

namespace {

// What a handle opened as name inside parent holds, as it is: a link, a directory, or a file that is the
// entry itself. Under Wine the open follows a Unix link that looks like a file, and only the handle's name
// shows it.
OsResult<EntryInfo> checked_entry(HANDLE handle, HANDLE parent, std::u16string_view parent_name,
                                  NativeName name) {
    auto attributes = win32::attributes_of(handle);
    if (!attributes) {
        return std::unexpected(attributes.error());
    }
    const EntryInfo info = info_from(attributes->attributes, attributes->reparse_tag, 0);
    if (info.type == EntryType::link || !win32::opened_as_named(handle, parent, parent_name, name)) {
        return EntryInfo{EntryType::link, 0};
    }
    if (info.type == EntryType::directory) {
        return info;
    }
    auto size = win32::size_of(handle);
    if (!size) {
        return std::unexpected(size.error());
    }
    return EntryInfo{EntryType::file, size->length, size->links > 1};
}

} // namespace

OsResult<EntryInfo> Folder::entry_info(const FolderEntry& entry) const {
    // The listing tells links and folders apart; under Wine only the listing shows a link to a folder.
    const EntryInfo listed = info_from(entry.listed_attributes, entry.listed_reparse_tag, entry.listed_size);
    if (listed.type != EntryType::file) {
        return listed;
    }
    auto handle = win32::open_in_folder(state_->handle.get(), entry.name, EntryKind::file,
                                        FILE_READ_ATTRIBUTES, share_all);
    if (!handle) {
        const auto error = handle.error().code;
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
            return listed; // held open by another program: its listing still tells
        }
        return std::unexpected(handle.error());
    }
    return checked_entry(handle->get(), state_->handle.get(), state_->name, entry.name);
}

namespace {

// What a delete handle holds must be the listed entry itself, of the kind expected, and no link. A file
// with other names is deleted only when asked to, answering 0: its data stays. Answers the length it had.
OsResult<std::uint64_t> delete_checked(unique_file_handle handle, HANDLE parent,
                                       std::u16string_view parent_name, NativeName name, bool folder,
                                       OtherNames other_names) {
    auto info = checked_entry(handle.get(), parent, parent_name, name);
    if (!info) {
        return std::unexpected(info.error());
    }
    if (info->type == EntryType::link || (info->type == EntryType::directory) != folder) {
        return os_failure("NtCreateFile", reparse_point_encountered);
    }
    if (info->other_names && other_names == OtherNames::keep) {
        return os_failure("NtCreateFile", file_has_other_names);
    }
    auto deleted = win32::delete_through(handle.get());
    if (!deleted) {
        return std::unexpected(deleted.error());
    }
    return info->other_names ? 0 : info->size;
}

} // namespace

OsResult<std::uint64_t> Folder::delete_file(const FolderEntry& entry, OtherNames other_names) const {
    if (is_link(entry.listed_attributes, entry.listed_reparse_tag)) {
        return os_failure("NtCreateFile", reparse_point_encountered);
    }
    auto handle = win32::open_in_folder(state_->handle.get(), entry.name, EntryKind::file,
                                        DELETE | FILE_READ_ATTRIBUTES, share_all);
    if (!handle) {
        return std::unexpected(handle.error());
    }
    return delete_checked(std::move(*handle), state_->handle.get(), state_->name, entry.name, false,
                          other_names);
}

OsResult<void> Folder::remove_subfolder(const FolderEntry& entry) const {
    if (is_link(entry.listed_attributes, entry.listed_reparse_tag)) {
        return os_failure("NtCreateFile", reparse_point_encountered);
    }
    auto handle = win32::open_in_folder(state_->handle.get(), entry.name, EntryKind::folder,
                                        DELETE | FILE_READ_ATTRIBUTES, share_all);
    if (!handle) {
        return std::unexpected(handle.error());
    }
    auto removed = delete_checked(std::move(*handle), state_->handle.get(), state_->name, entry.name, true,
                                  OtherNames::keep);
    if (!removed) {
        return std::unexpected(removed.error());
    }
    return {};
}

} // namespace velkora::platform
