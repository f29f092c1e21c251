#include "tweaks/batch.hpp"

#include "tweaks/backup_store.hpp"
#include "tweaks/catalogue.hpp"
#include "tweaks/engine.hpp"

namespace velkora::tweaks {

TweakOutcome outcome_row(std::string id, const CommandResult<void>& result) {
    if (result) {
        return {std::move(id), true, std::nullopt};
    }
    return {std::move(id), false, result.error().text};
}

Json write_outcomes(const std::vector<TweakOutcome>& outcomes) {
    Json reply = Json::array();
    for (const TweakOutcome& outcome : outcomes) {
        reply.push_back(Json{{"id", outcome.id},
                             {"ok", outcome.ok},
                             {"error", outcome.error ? Json(*outcome.error) : Json(nullptr)}});
    }
    return reply;
}

CommandResult<std::vector<TweakOutcome>> apply_level_outcomes(Level level) {
    const auto held = tweak_lock();
    if (!held) {
        return std::unexpected(held.error());
    }
    std::vector<TweakOutcome> outcomes;
    for (const Tweak& tweak : catalogue()) {
        if (tweak.category == category::jogos || tweak.level > level) {
            continue;
        }
        // Counted only: apply_by_id builds the list again.
        if (tweak.changes != nullptr && tweak.changes().empty()) {
            continue;
        }
        outcomes.push_back(outcome_row(std::string(tweak.id), apply_by_id(tweak.id, *held)));
    }
    return outcomes;
}

CommandResult<std::vector<TweakOutcome>> revert_all_outcomes() {
    const auto held = tweak_lock();
    if (!held) {
        return std::unexpected(held.error());
    }
    std::vector<std::string> ids;
    for (const auto& [id, backup] : load_backup().entries) {
        ids.push_back(id);
    }
    std::vector<TweakOutcome> outcomes;
    for (std::string& id : ids) {
        auto reverted = revert_by_id(id, *held);
        outcomes.push_back(outcome_row(std::move(id), reverted));
    }
    return outcomes;
}

} // namespace velkora::tweaks
