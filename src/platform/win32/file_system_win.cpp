#include "platform/file_system.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/windows.hpp"

namespace velkora::platform {
namespace {

using unique_find = win32::unique_find_handle;
using win32::unique_file_handle;

// FileDispositionInfoEx and its flags, declared by the headers only for later Windows versions.
constexpr auto file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD disposition_delete_posix_ignore_readonly = 0x1 | 0x2 | 0x10;
struct DispositionInfoEx {
    DWORD flags;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD name_surrogate_bit = 0x20000000;

std::unexpected<OsError> last_failure(const char* call) {
    return os_failure(call, GetLastError());
}

const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A symbolic link, junction or mount point. A reparse point whose tag reads as 0 is taken as one too:
// Windows always has a tag, and Wine reports a Unix symbolic link to a folder that way.
bool is_link(DWORD attributes, DWORD reparse_tag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    return reparse_tag == 0 || (reparse_tag & name_surrogate_bit) != 0;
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

struct Attributes {
    DWORD attributes = 0;
    DWORD reparse_tag = 0;
};

OsResult<Attributes> handle_attributes(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
        return last_failure("GetFileInformationByHandleEx");
    }
    return Attributes{info.FileAttributes, info.ReparseTag};
}

OsResult<std::uint64_t> handle_size(HANDLE handle) {
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info)) {
        return last_failure("GetFileInformationByHandleEx");
    }
    return static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
}

// The single-entry listing of a path: what the folder's listing says about that one entry.
OsResult<WIN32_FIND_DATAW> listed_alone(const std::u16string& path) {
    WIN32_FIND_DATAW data{};
    unique_find find(FindFirstFileExW(wide(path), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) {
        return last_failure("FindFirstFileExW");
    }
    return data;
}

EntryInfo info_from(DWORD attributes, DWORD reparse_tag, std::uint64_t size) {
    if (is_link(attributes, reparse_tag)) {
        return {EntryType::link, 0};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {EntryType::directory, 0};
    }
    return {EntryType::file, size};
}

OsResult<EntryInfo> info_from_listing(const std::u16string& path) {
    auto data = listed_alone(path);
    if (!data) {
        return std::unexpected(data.error());
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(data->nFileSizeHigh) << 32) | data->nFileSizeLow;
    return info_from(data->dwFileAttributes, data->dwReserved0, size);
}

bool is_plain_directory(DWORD attributes, DWORD reparse_tag) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(attributes, reparse_tag);
}

// Opens a folder for listing. Pinned: without delete sharing, so it cannot be renamed or removed meanwhile.
OsResult<unique_file_handle> open_folder_handle(const std::u16string& path, FolderHold hold,
                                                DWORD extra_flags) {
    const DWORD share = hold == FolderHold::pinned ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : share_all;
    unique_file_handle handle(
        CreateFileW(wide(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr));
    if (!handle) {
        return last_failure("CreateFileW");
    }
    return handle;
}

} // namespace

struct Folder::State {
    std::u16string path; // extended-length form
    unique_file_handle handle;
    FolderHold hold;
};

Folder::Folder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;

std::u16string Folder::entry_path(const FolderEntry& entry) const {
    std::u16string path;
    path.reserve(state_->path.size() + 1 + entry.name.size());
    path += state_->path;
    if (!path.ends_with(u'\\')) {
        path += u'\\';
    }
    path += entry.name;
    return path;
}

OsResult<Folder> Folder::open(const NativePath& path, FolderHold hold) {
    if (path.empty()) {
        return os_failure("CreateFileW", win_error::path_not_found);
    }
    std::u16string extended = extended_path(path);
    auto handle = open_folder_handle(extended, hold, 0);
    if (!handle) {
        return std::unexpected(handle.error());
    }
    auto attributes = handle_attributes(handle->get());
    if (!attributes) {
        return std::unexpected(attributes.error());
    }
    if ((attributes->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return os_failure("CreateFileW", win_error::directory);
    }
    return Folder(std::make_unique<State>(std::move(extended), std::move(*handle), hold));
}

OsResult<Folder> Folder::open_plain_folder(std::u16string path, FolderHold hold) {
    auto handle = open_folder_handle(path, hold, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle) {
        return std::unexpected(handle.error());
    }
    // Checked once the folder is held, so it is still what is checked when the walk goes in.
    auto attributes = handle_attributes(handle->get());
    if (!attributes) {
        return std::unexpected(attributes.error());
    }
    if (!is_plain_directory(attributes->attributes, attributes->reparse_tag)) {
        return os_failure("CreateFileW", reparse_point_encountered);
    }
    // The listing's view as well: under Wine only the listing shows a Unix link to a folder.
    auto listed = listed_alone(path);
    if (!listed) {
        return std::unexpected(listed.error());
    }
    if (!is_plain_directory(listed->dwFileAttributes, listed->dwReserved0)) {
        return os_failure("FindFirstFileExW", reparse_point_encountered);
    }
    return Folder(std::make_unique<State>(std::move(path), std::move(*handle), hold));
}

OsResult<Folder> Folder::open_unless_link(const NativePath& path, FolderHold hold) {
    if (path.empty()) {
        return os_failure("CreateFileW", win_error::path_not_found);
    }
    return open_plain_folder(without_trailing_separators(extended_path(path)), hold);
}

OsResult<Folder> Folder::open_subfolder(const FolderEntry& entry) const {
    return open_plain_folder(entry_path(entry), state_->hold);
}

struct FolderListing::State {
    unique_find find;
    WIN32_FIND_DATAW data{};
    bool pending = false; // data holds an entry not yet handed out
};

FolderListing::FolderListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;
FolderListing::~FolderListing() = default;

std::optional<FolderEntry> FolderListing::next() {
    while (state_->pending || (state_->find && FindNextFileW(state_->find.get(), &state_->data))) {
        state_->pending = false;
        const WIN32_FIND_DATAW& data = state_->data;
        const std::u16string_view name(reinterpret_cast<const char16_t*>(data.cFileName));
        if (name != u"." && name != u"..") {
            return FolderEntry{name, data.dwFileAttributes, data.dwReserved0};
        }
    }
    return std::nullopt;
}

OsResult<FolderListing> Folder::list() const {
    std::u16string pattern = state_->path;
    if (!pattern.ends_with(u'\\')) {
        pattern += u'\\';
    }
    pattern += u'*';
    auto state = std::make_unique<FolderListing::State>();
    state->find.reset(FindFirstFileExW(wide(pattern), FindExInfoBasic, &state->data, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!state->find) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
            return os_failure("FindFirstFileExW", error);
        }
        // an empty listing
    } else {
        state->pending = true;
    }
    return FolderListing(std::move(state));
}

OsResult<EntryInfo> Folder::entry_info(const FolderEntry& entry) const {
    // Under Wine the handle of a Unix link to a folder shows the folder; only the listing shows the link.
    if (is_link(entry.listed_attributes, entry.listed_reparse_tag)) {
        return EntryInfo{EntryType::link, 0};
    }
    const std::u16string path = entry_path(entry);
    unique_file_handle handle(CreateFileW(wide(path), 0, share_all, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    if (!handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
            return info_from_listing(path); // held open by another program: its listing still tells
        }
        return os_failure("CreateFileW", error);
    }
    auto attributes = handle_attributes(handle.get());
    if (!attributes) {
        return std::unexpected(attributes.error());
    }
    EntryInfo info = info_from(attributes->attributes, attributes->reparse_tag, 0);
    if (info.type == EntryType::file) {
        auto size = handle_size(handle.get());
        if (!size) {
            return std::unexpected(size.error());
        }
        info.size = *size;
    }
    return info;
}

OsResult<void> Folder::delete_file(const FolderEntry& entry) const {
    const std::u16string path = entry_path(entry);
    if (DeleteFileW(wide(path))) {
        return {};
    }
    if (GetLastError() != ERROR_ACCESS_DENIED) {
        return last_failure("DeleteFileW");
    }
    // A read-only file, for instance: a delete disposition with POSIX semantics ignores that attribute.
    unique_file_handle handle(CreateFileW(wide(path), DELETE, share_all, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        return last_failure("CreateFileW");
    }
    DispositionInfoEx disposition{disposition_delete_posix_ignore_readonly};
    if (!SetFileInformationByHandle(handle.get(), file_disposition_info_ex, &disposition,
                                    sizeof disposition)) {
        return last_failure("SetFileInformationByHandle");
    }
    return {};
}

OsResult<void> Folder::remove_subfolder(const FolderEntry& entry) const {
    if (!RemoveDirectoryW(wide(entry_path(entry)))) {
        return last_failure("RemoveDirectoryW");
    }
    return {};
}

} // namespace velkora::platform
