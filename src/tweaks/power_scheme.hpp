#pragma once

// The power schemes, always through powercfg run by the program runner.

#include "base/command_error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velkora::tweaks {

// Only ever copied, never made active or deleted itself.
inline constexpr std::string_view ultimate_performance_scheme = "e9a42b02-d5df-448d-aa00-03f14749eb61";
// The fallback when no copy can be made; never deleted.
inline constexpr std::string_view high_performance_scheme = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";

// The first token (split at Unicode white space and parentheses) of 36 bytes holding four hyphens.
std::optional<std::string> find_guid(std::string_view text);

// The active scheme's GUID as powercfg prints it.
CommandResult<std::string> active_scheme_guid();

// A new copy of Ultimate Performance: its GUID, or nullopt when the copy fails or prints none.
std::optional<std::string> duplicate_ultimate_performance();

CommandResult<void> set_active_scheme(std::string_view guid);

// Output and failure alike are dropped.
void delete_scheme(std::string_view guid);

} // namespace velkora::tweaks
