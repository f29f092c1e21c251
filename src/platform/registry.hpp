#pragma once

// The registry seam: the few registry operations the program uses, in Windows' own terms.
// Windows build: advapi32, 64-bit view, no WOW64 flags. Linux build: the simulated registry.

#include "platform/os_error.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::platform {

enum class RegRoot { CurrentUser, LocalMachine };

namespace reg_access {
inline constexpr std::uint32_t set_value = 0x0002;
inline constexpr std::uint32_t write = 0x20006;
inline constexpr std::uint32_t read = 0x20019;
inline constexpr std::uint32_t all_access = 0xF003F;
} // namespace reg_access

namespace reg_type {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t sz = 1;
inline constexpr std::uint32_t expand_sz = 2;
inline constexpr std::uint32_t binary = 3;
inline constexpr std::uint32_t dword = 4;
inline constexpr std::uint32_t dword_big_endian = 5;
inline constexpr std::uint32_t link = 6;
inline constexpr std::uint32_t multi_sz = 7;
inline constexpr std::uint32_t resource_list = 8;
inline constexpr std::uint32_t full_resource_descriptor = 9;
inline constexpr std::uint32_t resource_requirements_list = 10;
inline constexpr std::uint32_t qword = 11;
} // namespace reg_type

struct RegValue {
    std::uint32_t type = reg_type::none;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const RegValue&, const RegValue&) = default;
};

// One entry of a value enumeration.
struct RegEnumEntry {
    std::u16string name;
    std::uint32_t type = reg_type::none;
    std::vector<std::uint8_t> bytes;
};

// A failed RegEnumValueW (or single RegQueryValueExW): the error, and for ERROR_MORE_DATA the data
// size the call reported.
struct RegEnumError {
    OsError error;
    std::uint32_t required_data_size = 0;
};

class RegKey {
  public:
    struct Impl;
    explicit RegKey(std::unique_ptr<Impl> impl);
    RegKey(RegKey&&) noexcept;
    RegKey& operator=(RegKey&&) noexcept;
    ~RegKey(); // closes the key

    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// RegOpenKeyExW(root, path, 0, access).
OsResult<RegKey> reg_open(RegRoot root, std::u16string_view path, std::uint32_t access);

// RegOpenKeyExW(parent, path, 0, access): a key below one already open.
OsResult<RegKey> reg_open(const RegKey& parent, std::u16string_view path, std::uint32_t access);

// RegCreateKeyExW(root, path, no class, REG_OPTION_NON_VOLATILE, access): missing parents created.
OsResult<RegKey> reg_create(RegRoot root, std::u16string_view path, std::uint32_t access);

// RegQueryValueExW into a buffer of `initial_capacity` bytes, grown to the reported size for as
// long as the call answers ERROR_MORE_DATA. The empty name is the key's default value.
OsResult<RegValue> reg_query(const RegKey& key, std::u16string_view name,
                             std::uint32_t initial_capacity = 2048);

// One RegQueryValueExW call with a data buffer of `capacity` bytes; ERROR_MORE_DATA carries the size needed.
std::expected<RegValue, RegEnumError> reg_query_once(const RegKey& key, std::u16string_view name,
                                                     std::uint32_t capacity);

// RegSetValueExW with exactly these bytes under this type.
OsResult<void> reg_set(const RegKey& key, std::u16string_view name, std::uint32_t type,
                       const std::vector<std::uint8_t>& bytes);

// RegDeleteValueW: a missing value answers error 2.
OsResult<void> reg_delete_value(const RegKey& key, std::u16string_view name);

// RegEnumKeyExW at `index` with a name buffer of `name_capacity` UTF-16 units (class and time not asked).
OsResult<std::u16string> reg_enum_key(const RegKey& key, std::uint32_t index,
                                      std::uint32_t name_capacity = 2048);

// One RegEnumValueW call at `index` with the given name (UTF-16 units) and data (bytes) capacities.
std::expected<RegEnumEntry, RegEnumError> reg_enum_value(const RegKey& key, std::uint32_t index,
                                                         std::uint32_t name_capacity,
                                                         std::uint32_t data_capacity);

} // namespace velkora::platform
