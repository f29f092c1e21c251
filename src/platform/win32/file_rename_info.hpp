#pragma once

// What SetFileInformationByHandle's FileRenameInfoEx takes; MinGW-w64's headers lack some of it.

#include "platform/win32/windows.hpp"

namespace velkora::platform::win32 {

inline constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
inline constexpr DWORD file_rename_flag_replace_if_exists = 0x1;
inline constexpr DWORD file_rename_flag_posix_semantics = 0x2;

// FILE_RENAME_INFO with its flags word in place of ReplaceIfExists; the name follows in place. The plain
// FileRenameInfo class takes the same layout and reads the word's first byte as ReplaceIfExists.
struct FileRenameInfoEx {
    DWORD flags;
    HANDLE root_directory;
    DWORD file_name_length; // in bytes, without a terminator
    WCHAR file_name[1];
};

} // namespace velkora::platform::win32
