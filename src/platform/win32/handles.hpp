#pragma once

// Owners for the handles of the Windows seam. Most calls answer NULL on failure; the file-like
// ones (CreateFileW, CreateNamedPipeW, FindFirstFileExW) answer INVALID_HANDLE_VALUE instead.
// COM references have their own owner, com_ptr (MinGW has no WRL).

#include "platform/unique_handle.hpp"
#include "platform/win32/windows.hpp"

#include <objbase.h>
#include <utility>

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

struct module_traits {
    using pointer = HMODULE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer module) noexcept { FreeLibrary(module); }
};

struct window_traits {
    using pointer = HWND;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer window) noexcept { DestroyWindow(window); }
};

// Text that a COM call allocated for its caller (CoTaskMemAlloc).
struct cotaskmem_string_traits {
    using pointer = wchar_t*;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer text) noexcept { CoTaskMemFree(text); }
};

// The process's environment block as GetEnvironmentStringsW hands it out.
struct environment_block_traits {
    using pointer = wchar_t*;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer block) noexcept { FreeEnvironmentStringsW(block); }
};

using unique_kernel_handle = unique_handle<kernel_handle_traits>;
using unique_file_handle = unique_handle<file_handle_traits>;
using unique_find_handle = unique_handle<find_handle_traits>;
using unique_hkey = unique_handle<hkey_traits>;
using unique_module = unique_handle<module_traits>;
using unique_window = unique_handle<window_traits>;
using unique_cotaskmem_string = unique_handle<cotaskmem_string_traits>;
using unique_environment_block = unique_handle<environment_block_traits>;

// One owned COM reference: copies add a reference, the owner's end releases it.
template <class Interface> class com_ptr {
  public:
    com_ptr() noexcept = default;
    com_ptr(const com_ptr& other) noexcept : pointer_(other.pointer_) {
        if (pointer_ != nullptr) {
            pointer_->AddRef();
        }
    }
    com_ptr(com_ptr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    com_ptr& operator=(com_ptr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~com_ptr() { reset(); }

    // Takes over a reference that the caller already holds (a new object's own).
    static com_ptr adopt(Interface* pointer) noexcept {
        com_ptr owned;
        owned.pointer_ = pointer;
        return owned;
    }
    // Takes a reference of its own to a borrowed pointer (an argument of a callback).
    static com_ptr borrow(Interface* pointer) noexcept {
        if (pointer != nullptr) {
            pointer->AddRef();
        }
        return adopt(pointer);
    }

    Interface* get() const noexcept { return pointer_; }
    Interface* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    // The out-parameter of a call that hands over a new reference; the one held before is released.
    Interface** put() noexcept {
        reset();
        return &pointer_;
    }
    void reset() noexcept {
        if (Interface* old = std::exchange(pointer_, nullptr)) {
            old->Release();
        }
    }

  private:
    Interface* pointer_ = nullptr;
};

} // namespace velkora::platform::win32
