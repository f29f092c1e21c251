#pragma once

// Owners for the handles of the Windows seam. Most calls answer NULL on failure; the file-like
// ones (CreateFileW, CreateNamedPipeW, FindFirstFileExW) answer INVALID_HANDLE_VALUE instead.

#include "platform/unique_handle.hpp"
#include "platform/win32/windows.hpp"

namespace velkora::platform::win32 {

struct kernel_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer handle) noexcept { CloseHandle(handle); }
};

struct file_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer handle) noexcept { CloseHandle(handle); }
};

struct find_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer handle) noexcept { FindClose(handle); }
};

struct hkey_traits {
    using pointer = HKEY;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer key) noexcept { RegCloseKey(key); }
};

using unique_kernel_handle = unique_handle<kernel_handle_traits>;
using unique_file_handle = unique_handle<file_handle_traits>;
using unique_find_handle = unique_handle<find_handle_traits>;
using unique_hkey = unique_handle<hkey_traits>;

} // namespace velkora::platform::win32
