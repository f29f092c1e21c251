#pragma once

// The change builders that read the registry at the moment they are called.

#include "platform/registry.hpp"
#include "tweaks/catalogue.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::tweaks {

inline constexpr std::string_view services_key = R"(SYSTEM\CurrentControlSet\Services)";
inline constexpr std::string_view interfaces_key =
    R"(SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces)";
inline constexpr std::string_view ifeo_key =
    R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options)";

// `Start` = 4 for each named service whose key opens, in the order of the names.
std::vector<RegChange> service_changes(std::initializer_list<std::string_view> services);

// The same for each named service whether or not its key exists, read from nothing: what a revert of the
// tweak may write back.
std::vector<RegChange> service_start_values(std::initializer_list<std::string_view> services);

// `CpuPriorityClass` = 3 under the executable's PerfOptions key, whether or not that key exists.
std::vector<RegChange> ifeo_priority_change(std::string_view exe);

// `TcpAckFrequency` = 1 and `TCPNoDelay` = 1 for every interface that has an address, in enumeration order.
std::vector<RegChange> nagle_changes();

// The same two values on each of `paths` that names a key right below the Interfaces key (as the registry
// matches names; written under the Interfaces key's own spelling), read from nothing: what a revert may
// write back, an interface that has lost its address since the apply included.
std::vector<RegChange> nagle_values_under(const std::vector<std::string>& paths);

// RegEnumKeyExW at one index.
using SubkeyEnumerator = std::function<platform::OsResult<std::u16string>(std::uint32_t index)>;

// A failed index is skipped, but a key that fails at every further index (deleted during the walk) must
// not keep the walk going for ever: this many failures in a row end it.
inline constexpr std::uint32_t failures_in_a_row_ending_walk = 16;

// Subkey names by index until ERROR_NO_MORE_ITEMS, or until the failures in a row above.
std::vector<std::u16string> walk_subkey_names(const SubkeyEnumerator& enumerate_at);

} // namespace velkora::tweaks
