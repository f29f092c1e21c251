#pragma once

#include "base/command_error.hpp"
#include "base/json.hpp"
#include "tweaks/engine.hpp"
#include "tweaks/level.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velkora::tweaks {

// One tweak of a batch: `error` is the failure text, none on success; `notice` what the user is to be told
// besides (TweakDone).
struct TweakOutcome {
    std::string id;
    bool ok = false;
    std::optional<std::string> error;
    std::optional<std::string> notice = std::nullopt;
    friend bool operator==(const TweakOutcome&, const TweakOutcome&) = default;
};

TweakOutcome outcome_row(std::string id, const CommandResult<TweakDone>& result);

// The reply array: {"id","ok","error"} per outcome, error null on success, and "notice" after them in the
// one outcome that has one.
Json write_outcomes(const std::vector<TweakOutcome>& outcomes);

// Every tweak up to the level that applies to this PC, per-game tweaks excepted, in catalogue order, all
// under one hold of the tweak lock: no other apply or revert, of this copy or another, runs between them.
// The lock's failure, and a backup file that cannot be read, fail the whole batch with their text.
CommandResult<std::vector<TweakOutcome>> apply_level_outcomes(Level level);

// One revert per id the backup file held when it began, and one per tweak in effect that it held none for,
// under one hold of the lock and failing whole as above. Over a file that does not parse, power_plan is
// tried too, and the first outcome carries the notice that tells of the file, whatever each revert answered.
CommandResult<std::vector<TweakOutcome>> revert_all_outcomes();

} // namespace velkora::tweaks
