#pragma once

#include "base/command_error.hpp"
#include "base/json.hpp"
#include "tweaks/level.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velkora::tweaks {

// One tweak of a batch: `error` is the failure text, none on success.
struct TweakOutcome {
    std::string id;
    bool ok = false;
    std::optional<std::string> error;
    friend bool operator==(const TweakOutcome&, const TweakOutcome&) = default;
};

TweakOutcome outcome_row(std::string id, const CommandResult<void>& result);

// The reply array: {"id","ok","error"} per outcome, error null on success.
Json write_outcomes(const std::vector<TweakOutcome>& outcomes);

// Every tweak up to the level that applies to this PC, per-game tweaks excepted, in catalogue order.
std::vector<TweakOutcome> apply_level_outcomes(Level level);

// One revert per id the backup file held when it began.
std::vector<TweakOutcome> revert_all_outcomes();

} // namespace velkora::tweaks
