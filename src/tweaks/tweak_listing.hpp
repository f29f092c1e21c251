#pragma once

#include "base/json.hpp"
#include "tweaks/backup.hpp"
#include "tweaks/catalogue.hpp"

#include <optional>
#include <string>

namespace velkora::tweaks {

// Whether the registry holds the change's target value right now, type and bytes exactly.
bool change_holds(const RegChange& change);

// A tweak with a change builder is in effect: its list is not empty and every change holds.
bool registry_tweak_applied(const Tweak& tweak);

// power_plan is in effect when its record names the active scheme exactly, letter case included.
bool power_plan_applied(const BackupMap& backups, const std::optional<std::string>& active_scheme);

// One row per catalogue entry, in catalogue order, read afresh from the system. Never fails.
Json tweak_rows();

} // namespace velkora::tweaks
