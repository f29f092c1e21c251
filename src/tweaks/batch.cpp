#include "tweaks/batch.hpp"

#include "tweaks/backup_store.hpp"
#include "tweaks/catalogue.hpp"
#include "tweaks/engine.hpp"
#include "tweaks/tweak_listing.hpp"

#include <algorithm>

namespace velkora::tweaks {

TweakOutcome outcome_row(std::string id, const CommandResult<TweakDone>& result) {
    if (result) {
        return {std::move(id), true, std::nullopt, result->notice};
    }
    return {std::move(id), false, result.error().text, std::nullopt};
}

Json write_outcomes(const std::vector<TweakOutcome>& outcomes) {
    Json reply = Json::array();
    for (const TweakOutcome& outcome : outcomes) {
        Json row{{"id", outcome.id},
                 {"ok", outcome.ok},
                 {"error", outcome.error ? Json(*outcome.error) : Json(nullptr)}};
        if (outcome.notice) {
            row["notice"] = *outcome.notice;
        }
        reply.push_back(std::move(row));
    }
    return reply;
}

std::vector<TweakOutcome> apply_level_outcomes(Level level) {
    std::vector<TweakOutcome> outcomes;
    for (const Tweak& tweak : catalogue()) {
        if (tweak.category == category::jogos || tweak.level > level) {
            continue;
        }
        // Counted only: apply_by_id builds the list again under the lock.
        if (tweak.changes != nullptr && tweak.changes().empty()) {
            continue;
        }
        outcomes.push_back(outcome_row(std::string(tweak.id), apply_by_id(tweak.id)));
    }
    return outcomes;
}

namespace {

// The file's ids, then the tweaks in effect that it lacks (their reverts answer that nothing can undo
// them), and power_plan too when the file could not be read (its revert then says so).
std::vector<std::string> ids_to_revert() {
    const LoadedBackup loaded = load_backup();
    std::vector<std::string> ids;
    for (const auto& [id, backup] : loaded.entries) {
        ids.push_back(id);
    }
    const auto listed = [&](std::string_view id) { return std::ranges::find(ids, id) != ids.end(); };
    for (const Tweak& tweak : catalogue()) {
        const bool in_effect = tweak.changes != nullptr ? registry_tweak_applied(tweak)
                                                        : loaded.found == BackupFound::ReadFailed;
        if (in_effect && !listed(tweak.id)) {
            ids.emplace_back(tweak.id);
        }
    }
    return ids;
}

} // namespace

std::vector<TweakOutcome> revert_all_outcomes() {
    std::vector<std::string> ids = ids_to_revert();
    std::vector<TweakOutcome> outcomes;
    for (std::string& id : ids) {
        auto reverted = revert_by_id(id);
        outcomes.push_back(outcome_row(std::move(id), reverted));
    }
    return outcomes;
}

} // namespace velkora::tweaks
