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

CommandResult<std::vector<TweakOutcome>> apply_level_outcomes(Level level) {
    const auto held = tweak_lock();
    if (!held) {
        return std::unexpected(held.error());
    }
    // One cause for every tweak: the batch fails with it, so that the user is told that, not a count.
    if (const LoadedBackup loaded = load_backup(); loaded.found == BackupFound::ReadFailed) {
        return command_error(loaded.failure);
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

namespace {

// The file's ids, then the tweaks in effect that it lacks (their reverts answer that nothing can undo
// them), and power_plan too when the file did not parse (its copies are found without the record).
std::vector<std::string> ids_to_revert(const LoadedBackup& loaded) {
    std::vector<std::string> ids;
    for (const auto& [id, backup] : loaded.entries) {
        ids.push_back(id);
    }
    const auto listed = [&](std::string_view id) { return std::ranges::find(ids, id) != ids.end(); };
    for (const Tweak& tweak : catalogue()) {
        const bool in_effect = tweak.changes != nullptr ? registry_tweak_applied(tweak)
                                                        : loaded.found == BackupFound::Unreadable;
        if (in_effect && !listed(tweak.id)) {
            ids.emplace_back(tweak.id);
        }
    }
    return ids;
}

} // namespace

CommandResult<std::vector<TweakOutcome>> revert_all_outcomes() {
    const auto held = tweak_lock();
    if (!held) {
        return std::unexpected(held.error());
    }
    const LoadedBackup loaded = load_backup();
    if (loaded.found == BackupFound::ReadFailed) {
        return command_error(loaded.failure); // as for a level
    }
    std::vector<std::string> ids = ids_to_revert(loaded);
    std::vector<TweakOutcome> outcomes;
    for (std::string& id : ids) {
        auto reverted = revert_by_id(id, *held);
        outcomes.push_back(outcome_row(std::move(id), reverted));
    }
    // A file that did not parse is told once, in the first outcome, whether its revert failed or not: the
    // batch cannot have undone what only the file knew.
    if (loaded.found == BackupFound::Unreadable && !outcomes.empty()) {
        for (TweakOutcome& outcome : outcomes) {
            outcome.notice.reset();
        }
        outcomes.front().notice = unreadable_notice();
    }
    return outcomes;
}

} // namespace velkora::tweaks
