#pragma once

// Test hooks of the simulated registry (Linux build only). The Windows build's tests work in a
// scratch key of the real registry instead.

#ifndef _WIN32

#include "platform/registry.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace velkora::platform::testing {

// Keeps the registry in `folder`/registry.json from now on, forgetting what was loaded and every
// hook below: the next call loads that file, or seeds the registry and writes it when there is none.
void use_registry_folder(const std::filesystem::path& folder);
// Back to the user's state folder, as at start, nothing loaded and no hooks.
void use_user_registry_folder();
std::filesystem::path registry_file();

// Writes straight into the registry, past access rules and hooks (under the machine lock, as every
// change); missing keys are created.
void seed_key(RegRoot root, std::u16string_view path);
void seed_value(RegRoot root, std::u16string_view path, std::u16string_view name, std::uint32_t type,
                std::vector<std::uint8_t> bytes);
// Removes a key with everything below it; handles still open on it answer error 1018.
void delete_key(RegRoot root, std::u16string_view path);

// Opening or creating exactly this key answers ERROR_ACCESS_DENIED (5).
void deny_access(RegRoot root, std::u16string_view path);
// The `nth` value write from now (RegSetValueExW or RegDeleteValueW; 1 is the next) fails with
// `code` and changes nothing. 0 cancels a pending failure.
void fail_nth_write(std::uint32_t nth, std::uint32_t code);
// Whether the process counts as administrator (HKEY_LOCAL_MACHINE writable), in place of
// whether it runs as root.
void act_as_administrator(bool administrator);

} // namespace velkora::platform::testing

#endif
