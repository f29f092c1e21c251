/*
 * Works on entries through handles and names relative to an open folder handle. It opens an entry
 * without following reparse points and reads a handle's attributes, size, link count and name. It
 * checks that an opened entry still has the name it was opened by, and deletes through a handle.
 * Names are compared ordinally, ignoring case. Deletion tries the POSIX-style disposition, then
 * the plain one. For a read-only file it clears the attribute through a second handle before the
 * plain disposition is tried again.
 */
#include "platform/win32/relative_files.hpp"

#include <vector>
#include <winternl.h>

namespace velkora::platform::win32 {
namespace {

// FileDispositionInfoEx and its flags, which MinGW's headers declare only for later Windows versions.
constexpr auto file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD disposition_delete = 0x1;
constexpr DWORD disposition_posix_semantics = 0x2;
constexpr DWORD disposition_ignore_readonly = 0x10;
struct DispositionInfoEx {
    DWORD flags;
};

std::unexpected<OsError> last_failure(const char* call) {
    return os_failure(call, GetLastError());
}

// True when child_name equals parent_name, a backslash added only if missing, then name; parent
// "\a" or "\a\" with name "b" both give "\a\b".
bool is_named(std::u16string_view child_name, std::u16string_view parent_name, std::u16string_view name) {
    std::u16string expected(parent_name);
    if (!expected.ends_with(u'\\')) {
        expected += u'\\';
    }
    expected += name;
    return same_name(child_name, expected);
}

} // namespace

// Lengths must match exactly; the case-insensitive ordinal comparison then decides, so "ABC" and
// "abc" are the same name.
bool same_name(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                                reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

OsResult<unique_file_handle> open_in_folder(HANDLE folder, std::u16string_view name, EntryKind kind,
                                            ACCESS_MASK access, DWORD share) {
    // UNICODE_STRING lengths are bytes in a USHORT, whose largest even value is 0xFFFE, that is
    // 32767 UTF-16 units; longer or empty names fail before the call.
    const auto bytes = static_cast<USHORT>(name.size() * sizeof(char16_t));
    if (name.empty() || name.size() * sizeof(char16_t) > 0xFFFE) {
        return os_failure("NtCreateFile", ERROR_INVALID_NAME);
    }
    UNICODE_STRING text{bytes, bytes, const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(name.data()))};
    OBJECT_ATTRIBUTES object{};
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    // FILE_OPEN_REPARSE_POINT opens a link itself rather than its target, and the directory flag
    // makes opening the wrong kind of entry fail.
    const ULONG options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                          (kind == EntryKind::folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
    HANDLE raw = nullptr;
    // FILE_OPEN fails on a missing entry instead of creating one; SYNCHRONIZE accompanies the
    // synchronous I/O option.
    const NTSTATUS status = NtCreateFile(&raw, access | SYNCHRONIZE, &object, &io, nullptr, 0, share,
                                         FILE_OPEN, options, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        return os_failure("NtCreateFile", RtlNtStatusToDosError(status));
    }
    return unique_file_handle(raw);
}

OsResult<HandleAttributes> attributes_of(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
        return last_failure("GetFileInformationByHandleEx");
    }
    return HandleAttributes{info.FileAttributes, info.ReparseTag};
}

OsResult<HandleSize> size_of(HANDLE handle) {
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info)) {
        return last_failure("GetFileInformationByHandleEx");
    }
    return HandleSize{static_cast<std::uint64_t>(info.EndOfFile.QuadPart), info.NumberOfLinks};
}

OsResult<std::u16string> name_of(HANDLE handle) {
    // Sized in DWORDs to keep FILE_NAME_INFO aligned. It starts at 2048 bytes and grows fourfold
    // on ERROR_MORE_DATA: 8192, 32768, then 131072 bytes. It fails once it holds 32768 DWORDs.
    std::vector<DWORD> buffer(512);
    while (true) {
        const auto size = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
        if (GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), size)) {
            const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
            // FileNameLength is in bytes, so it is halved into UTF-16 units.
            return std::u16string(reinterpret_cast<const char16_t*>(info->FileName),
                                  info->FileNameLength / sizeof(char16_t));
        }
        if (GetLastError() != ERROR_MORE_DATA || buffer.size() >= 32768) {
            return last_failure("GetFileInformationByHandleEx");
        }
        buffer.resize(buffer.size() * 4);
    }
}

bool opened_as_named(HANDLE child, HANDLE parent, std::u16string_view parent_name, std::u16string_view name) {
    auto child_name = name_of(child);
    return child_name && named_as_opened(*child_name, parent, parent_name, name);
}

bool named_as_opened(std::u16string_view child_name, HANDLE parent, std::u16string_view parent_name,
                     std::u16string_view name) {
    if (is_named(child_name, parent_name, name)) {
        return true;
    }
    // The parent may have been renamed since parent_name was taken, so its current name is also
    // tried, but only when it differs.
    auto parent_now = name_of(parent);
    return parent_now && *parent_now != parent_name && is_named(child_name, *parent_now, name);
}

OsResult<void> delete_through(HANDLE handle) {
    DispositionInfoEx posix{disposition_delete | disposition_posix_semantics | disposition_ignore_readonly};
    if (SetFileInformationByHandle(handle, file_disposition_info_ex, &posix, sizeof posix)) {
        return {};
    }
    // Access denied is returned at once; only other failures go on to the plain disposition.
    if (GetLastError() == ERROR_ACCESS_DENIED) {
        return last_failure("SetFileInformationByHandle");
    }
    // An older system or one without the class (Wine), or a file system without POSIX semantics.
    FILE_DISPOSITION_INFO plain{TRUE};
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &plain, sizeof plain)) {
        return {};
    }
    // This first refusal is what each fallback below returns when it cannot help.
    const auto refused = last_failure("SetFileInformationByHandle");
    // There the read-only attribute refuses it: taken off through a second handle to the same file (the
    // first has no right to write attributes), and put back should the deletion fail all the same.
    FILE_BASIC_INFO basic{};
    // Only a read-only entry that is not a folder is retried; anything else keeps the refusal.
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return refused;
    }
    const unique_file_handle writable(ReOpenFile(handle, FILE_WRITE_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                 FILE_FLAG_OPEN_REPARSE_POINT));
    if (!writable) {
        return refused;
    }
    FILE_BASIC_INFO change{}; // times of 0 stay as they are
    change.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    // An attribute value of 0 would leave attributes unchanged, so a file whose only attribute was
    // read-only gets FILE_ATTRIBUTE_NORMAL.
    if (change.FileAttributes == 0) {
        change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    if (!SetFileInformationByHandle(writable.get(), FileBasicInfo, &change, sizeof change)) {
        return refused;
    }
    if (!SetFileInformationByHandle(handle, FileDispositionInfo, &plain, sizeof plain)) {
        const auto failed = last_failure("SetFileInformationByHandle");
        // Restoring read-only is best effort: its own failure is ignored and the deletion error is
        // returned.
        change.FileAttributes = basic.FileAttributes;
        SetFileInformationByHandle(writable.get(), FileBasicInfo, &change, sizeof change);
        return failed;
    }
    return {};
}

} // namespace velkora::platform::win32
