#include "tweaks/power_plan.hpp"

#include "tweaks/catalogue.hpp"
#include "tweaks/power_scheme.hpp"

#include <algorithm>
#include <optional>

namespace velkora::tweaks {
namespace {

// A plan that is gone since (deleted by hand, or another account's copy in an older record) leaves
// Balanced; any other failure is the answer.
CommandResult<void> switch_back(std::string_view previous) {
    auto activated = set_active_scheme(previous);
    if (activated) {
        return {};
    }
    const auto schemes = list_schemes();
    if (!schemes || std::ranges::any_of(
                        *schemes, [&](const Scheme& scheme) { return same_guid(scheme.guid, previous); })) {
        return activated;
    }
    return set_active_scheme(balanced_scheme);
}

} // namespace

CommandResult<void> apply_power_plan(BackupMap& backups, BackupFile& file) {
    auto active = active_scheme();
    if (!active) {
        return std::unexpected(active.error());
    }
    std::optional<PowerPlan> earlier;
    if (const auto entry = backups.find(std::string(power_plan_id)); entry != backups.end()) {
        if (const auto* plan = std::get_if<PowerPlan>(&entry->second)) {
            if (plan->created == active->guid) {
                return {}; // already in effect: nothing run, nothing rewritten
            }
            earlier = *plan;
        }
    }
    // The first apply's scheme; over another account's copy, the scheme that copy was made in place of.
    std::string previous = active->guid;
    if (earlier && is_scheme_guid(earlier->previous)) {
        previous = earlier->previous;
    } else if (auto source = copy_source(active->name)) {
        previous = std::move(*source);
    }
    const BackupMap before = backups;
    // Not active, so it can go while the record still names it.
    if (earlier && earlier->owned) {
        delete_scheme(earlier->created);
    }
    auto chosen = new_scheme_guid();
    if (!chosen) {
        return std::unexpected(chosen.error());
    }
    backups.insert_or_assign(std::string(power_plan_id), PowerPlan{previous, *chosen, true});
    if (auto saved = save_backup(backups, file); !saved) {
        return saved;
    }
    std::string created = *chosen;
    const bool owned = make_copy(created, previous);
    if (!owned) {
        created = std::string(high_performance_scheme);
        backups.insert_or_assign(std::string(power_plan_id), PowerPlan{previous, created, false});
        if (auto saved = save_backup(backups, file); !saved) {
            return saved;
        }
    }
    if (auto activated = set_active_scheme(created); !activated) {
        if (owned) {
            delete_scheme(created);
        }
        // The earlier record, or none; should this save fail, the new one still names the right previous.
        (void)save_backup(before, file);
        return activated;
    }
    return {};
}

CommandResult<void> revert_power_plan(const PowerPlan& plan) {
    // Both must be GUIDs before powercfg sees either; delete_scheme leaves Windows' own schemes alone.
    if (!is_scheme_guid(plan.previous) || !is_scheme_guid(plan.created)) {
        return command_error("O backup do plano de energia não guarda identificadores de plano válidos");
    }
    auto active = active_scheme();
    if (!active) {
        return std::unexpected(active.error());
    }
    const bool others_copy = !same_guid(active->guid, plan.created) && copy_source(active->name).has_value();
    if (!others_copy) {
        if (auto switched = switch_back(plan.previous); !switched) {
            return switched;
        }
    }
    if (plan.owned) {
        delete_scheme(plan.created);
    }
    return {};
}

CommandResult<void> revert_power_plan_unrecorded() {
    auto active = active_scheme();
    if (!active) {
        return std::unexpected(active.error());
    }
    if (auto source = copy_source(active->name)) {
        if (auto switched = switch_back(*source); !switched) {
            return switched;
        }
    }
    if (auto schemes = list_schemes()) {
        for (const Scheme& scheme : *schemes) {
            if (copy_source(scheme.name)) {
                delete_scheme(scheme.guid);
            }
        }
    }
    return {};
}

} // namespace velkora::tweaks
