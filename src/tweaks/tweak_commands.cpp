#include "tweaks/tweak_commands.hpp"

#include "tweaks/batch.hpp"
#include "tweaks/engine.hpp"
#include "tweaks/tweak_listing.hpp"

namespace velkora::tweaks {
namespace {

// null, or the one notice of a success that the user is to be told; else the error text.
CommandResult<Json> null_or_error(const CommandResult<TweakDone>& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    return result->notice ? Json(*result->notice) : Json(nullptr);
}

CommandResult<Json> outcomes_or_error(const CommandResult<std::vector<TweakOutcome>>& outcomes) {
    if (!outcomes) {
        return std::unexpected(outcomes.error());
    }
    return write_outcomes(*outcomes);
}

} // namespace

CommandResult<Json> list_tweaks() {
    return tweak_rows();
}
CommandResult<Json> apply_tweak(const std::string& id) {
    return null_or_error(apply_by_id(id));
}
CommandResult<Json> revert_tweak(const std::string& id) {
    return null_or_error(revert_by_id(id));
}
CommandResult<Json> apply_level(Level level) {
    return outcomes_or_error(apply_level_outcomes(level));
}
CommandResult<Json> revert_all() {
    return outcomes_or_error(revert_all_outcomes());
}

} // namespace velkora::tweaks
