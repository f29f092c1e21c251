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
    return write_outcomes(apply_level_outcomes(level));
}
CommandResult<Json> revert_all() {
    return write_outcomes(revert_all_outcomes());
}

} // namespace velkora::tweaks
