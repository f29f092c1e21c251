#pragma once

// The power schemes, always through powercfg run by the program runner.

#include "base/command_error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::tweaks {

// Only ever copied, never made active or deleted itself.
inline constexpr std::string_view ultimate_performance_scheme = "e9a42b02-d5df-448d-aa00-03f14749eb61";
// The fallback when no copy can be made; never deleted.
inline constexpr std::string_view high_performance_scheme = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
inline constexpr std::string_view balanced_scheme = "381b4222-f694-41f0-9685-ff5bb260df2e";
inline constexpr std::string_view power_saver_scheme = "a1841308-3541-4fab-bc81-f71556f20b4a";

// Eight, four, four, four and twelve hexadecimal digits (either case) joined by hyphens, nothing around
// them: the only text that goes to powercfg as a scheme. The backup file is the user's to write.
bool is_scheme_guid(std::string_view text);

// One of the schemes Windows comes with (Balanced, High performance, Power saver, the Ultimate Performance
// base), whatever the case of its digits: the program deletes none of them.
bool is_windows_scheme(std::string_view guid);

// The first token (split at Unicode white space and parentheses) of 36 bytes holding four hyphens.
std::optional<std::string> find_guid(std::string_view text);

// A scheme as powercfg prints it: its GUID, then its name in parentheses.
struct Scheme {
    std::string guid;
    std::string name;
    friend bool operator==(const Scheme&, const Scheme&) = default;
};

// The active scheme, by /getactivescheme.
CommandResult<Scheme> active_scheme();

// Every scheme /list prints, in its order.
CommandResult<std::vector<Scheme>> list_schemes();

// The copies of Ultimate Performance that the program makes are known by their name, which also holds the
// scheme that was active before the first apply: without the backup file (another account's, or one that
// does not parse) a copy of ours is still found, and the plan from before it with it.
std::string copy_name(std::string_view previous);

// The `previous` a name of copy_name holds, or nullopt when the scheme is no copy of ours.
std::optional<std::string> copy_source(std::string_view name);

// A new scheme GUID (version 4) from the system's random source.
CommandResult<std::string> new_scheme_guid();

// Copies Ultimate Performance to `guid` and gives it copy_name(previous). False when no copy was made
// under that GUID; any scheme the failed copy named is deleted.
bool make_copy(std::string_view guid, std::string_view previous);

// The same GUID, whatever the case of its digits.
bool same_guid(std::string_view a, std::string_view b);

// Refused, with nothing run, unless `guid` is a scheme GUID.
CommandResult<void> set_active_scheme(std::string_view guid);

// Output and failure alike are dropped. Runs nothing unless `guid` is a scheme GUID and not one of
// Windows' own schemes.
void delete_scheme(std::string_view guid);

} // namespace velkora::tweaks
