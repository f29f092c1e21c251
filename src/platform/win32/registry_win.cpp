/*
 * Wraps registry calls behind RegKey, whose Impl owns one open HKEY that closes with it. Keys are
 * opened below a root or below an open key, or created below a root. Values are read, written,
 * deleted and enumerated through a key's handle. The value query and value enumeration take buffer
 * capacities from the caller. On failure they return RegEnumError with the size the system
 * reported, letting a caller retry with that size. reg_enum_key returns only the error.
 */
#include "platform/registry.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <utility>

namespace velkora::platform {
namespace {

using win32::unique_hkey;

// Any root other than CurrentUser maps to HKEY_LOCAL_MACHINE.
HKEY root_key(RegRoot root) {
    return root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Keeps the size the failing call wrote back, such as the bytes a value needs after
// ERROR_MORE_DATA.
std::unexpected<RegEnumError> sized_failure(const char* call, LSTATUS status, DWORD reported_size) {
    return std::unexpected(RegEnumError{OsError{call, static_cast<std::uint32_t>(status)}, reported_size});
}

} // namespace

struct RegKey::Impl {
    unique_hkey key;
};

// Defaulted here, where Impl is complete, since unique_ptr must see the full type to destroy it; a
// move transfers the handle, so it closes once.
RegKey::RegKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;
RegKey::~RegKey() = default;

namespace {

HKEY handle(const RegKey& key) {
    return key.impl().key.get();
}

OsResult<RegKey> open_below(HKEY parent, std::u16string_view path, std::uint32_t access) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(parent, to_wide(path).c_str(), 0, access, &opened);
    if (status != ERROR_SUCCESS) {
        return os_failure("RegOpenKeyExW", static_cast<std::uint32_t>(status));
    }
    return RegKey(std::make_unique<RegKey::Impl>(unique_hkey(opened)));
}

} // namespace

OsResult<RegKey> reg_open(RegRoot root, std::u16string_view path, std::uint32_t access) {
    return open_below(root_key(root), path, access);
}

OsResult<RegKey> reg_open(const RegKey& parent, std::u16string_view path, std::uint32_t access) {
    return open_below(handle(parent), path, access);
}

OsResult<RegKey> reg_create(RegRoot root, std::u16string_view path, std::uint32_t access) {
    HKEY created = nullptr;
    // Opens the key if it exists, otherwise creates it as non-volatile, kept across restarts.
    const LSTATUS status = RegCreateKeyExW(root_key(root), to_wide(path).c_str(), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, access, nullptr, &created, nullptr);
    if (status != ERROR_SUCCESS) {
        return os_failure("RegCreateKeyExW", static_cast<std::uint32_t>(status));
    }
    return RegKey(std::make_unique<RegKey::Impl>(unique_hkey(created)));
}

std::expected<RegValue, RegEnumError> reg_query_once(const RegKey& key, std::u16string_view name,
                                                     std::uint32_t capacity) {
    // Never a null data pointer: with one, the call reports the size and succeeds instead of
    // answering ERROR_MORE_DATA.
    std::vector<std::uint8_t> data(capacity == 0 ? 1 : capacity);
    DWORD type = REG_NONE;
    // The capacity goes in, not data.size(): with capacity 0 the one-byte buffer still counts as
    // empty, so any non-empty value fails with ERROR_MORE_DATA and reports its size.
    DWORD size = capacity;
    const LSTATUS status =
        RegQueryValueExW(handle(key), to_wide(name).c_str(), nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) {
        return sized_failure("RegQueryValueExW", status, size);
    }
    // On success, size holds the bytes actually written, which may be fewer than the capacity.
    data.resize(size);
    return RegValue{type, std::move(data)};
}

OsResult<void> reg_set(const RegKey& key, std::u16string_view name, std::uint32_t type,
                       const std::vector<std::uint8_t>& bytes) {
    const LSTATUS status = RegSetValueExW(handle(key), to_wide(name).c_str(), 0, type, bytes.data(),
                                          static_cast<DWORD>(bytes.size()));
    if (status != ERROR_SUCCESS) {
        return os_failure("RegSetValueExW", static_cast<std::uint32_t>(status));
    }
    return {};
}

OsResult<void> reg_delete_value(const RegKey& key, std::u16string_view name) {
    const LSTATUS status = RegDeleteValueW(handle(key), to_wide(name).c_str());
    if (status != ERROR_SUCCESS) {
        return os_failure("RegDeleteValueW", static_cast<std::uint32_t>(status));
    }
    return {};
}

OsResult<std::u16string> reg_enum_key(const RegKey& key, std::uint32_t index, std::uint32_t name_capacity) {
    // The capacity counts wide characters, including room for the terminator; on success, length
    // excludes the terminator.
    std::wstring name(name_capacity == 0 ? 1 : name_capacity, L'\0');
    DWORD length = name_capacity;
    const LSTATUS status =
        RegEnumKeyExW(handle(key), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        return os_failure("RegEnumKeyExW", static_cast<std::uint32_t>(status));
    }
    name.resize(length);
    return from_wide(name);
}

std::expected<RegEnumEntry, RegEnumError> reg_enum_value(const RegKey& key, std::uint32_t index,
                                                         std::uint32_t name_capacity,
                                                         std::uint32_t data_capacity) {
    std::wstring name(name_capacity == 0 ? 1 : name_capacity, L'\0');
    DWORD name_length = name_capacity;
    // Name and data get the same one-element floor as reg_query_once; only the data size goes back
    // on failure, not the name length.
    std::vector<std::uint8_t> data(data_capacity == 0 ? 1 : data_capacity);
    DWORD size = data_capacity;
    DWORD type = REG_NONE;
    const LSTATUS status =
        RegEnumValueW(handle(key), index, name.data(), &name_length, nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) {
        return sized_failure("RegEnumValueW", status, size);
    }
    name.resize(name_length);
    data.resize(size);
    return RegEnumEntry{from_wide(name), type, std::move(data)};
}

} // namespace velkora::platform
