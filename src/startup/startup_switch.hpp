#pragma once

#include "base/command_error.hpp"
#include "platform/registry.hpp"
#include "startup/run_sources.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velkora::startup {

// An entry id taken apart: "hkcu" or "hklm", "Run" or "Run32", and the value name, which is
// everything after the second bar (bars included, possibly empty).
struct StartupId {
    platform::RegRoot hive;
    std::string approved;
    std::u16string name;
};

std::optional<StartupId> parse_startup_id(std::string_view id);

// Writes the entry's StartupApproved value (12 bytes of REG_BINARY, first 0x02 on or 0x03 off);
// the Run value itself is never touched.
CommandResult<void> switch_startup_item(const StartupPlaces& places, std::string_view id, bool enabled);

} // namespace velkora::startup
