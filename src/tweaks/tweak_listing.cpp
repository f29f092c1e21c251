/*
 * Works out whether each catalogue tweak is in effect now and builds the listing rows from that. A
 * registry tweak counts as applied when change_holds is true for every one of its changes. A tweak
 * without a change builder is judged by the power plan record naming the active scheme, or by the
 * active scheme's name when the backup file is unreadable.
 */
#include "tweaks/tweak_listing.hpp"

#include "tweaks/backup_store.hpp"
#include "tweaks/power_scheme.hpp"
#include "tweaks/reg_text.hpp"

namespace velkora::tweaks {
namespace {

namespace reg = platform;

// REG_DWORD little-endian or REG_DWORD_BIG_ENDIAN, each with exactly four bytes.
std::optional<std::uint32_t> dword_of(const reg::RegValue& value) {
    // Any other length, even with a DWORD type, is no number, so change_holds reports false for
    // it.
    if (value.bytes.size() != 4) {
        return std::nullopt;
    }
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(value.bytes[i]); };
    if (value.type == reg::reg_type::dword) {
        // Little-endian: bytes 78 56 34 12 give 0x12345678; the big-endian branch reads the same
        // bytes as 0x78563412.
        return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    }
    if (value.type == reg::reg_type::dword_big_endian) {
        return b(3) | b(2) << 8 | b(1) << 16 | b(0) << 24;
    }
    return std::nullopt;
}

struct Flags {
    bool applied = false;
    bool available = false;
};

// An empty change list means unavailable and not applied; a single change that does not hold means
// available but not applied.
Flags registry_tweak_flags(const Tweak& tweak) {
    const std::vector<RegChange> changes = tweak.changes();
    if (changes.empty()) {
        return {};
    }
    for (const RegChange& change : changes) {
        if (!change_holds(change)) {
            return {false, true};
        }
    }
    return {true, true};
}

} // namespace

bool registry_tweak_applied(const Tweak& tweak) {
    return registry_tweak_flags(tweak).applied;
}

bool change_holds(const RegChange& change) {
    auto key = reg::reg_open(hive_root(change.hive), registry_name(change.path), reg::reg_access::read);
    if (!key) {
        return false;
    }
    const std::u16string name = registry_name(change.name);
    if (const auto* target = std::get_if<Dword>(&change.value)) {
        auto value = reg::reg_query(*key, name);
        return value && dword_of(*value) == target->number;
    }
    // The text read back, with trailing NULs dropped, must equal the target exactly; a missing
    // value or wrong type gives nullopt, which never equals a string.
    return read_reg_text(*key, name) == std::get<Sz>(change.value).text;
}

bool power_plan_applied(const BackupMap& backups, const std::optional<std::string>& active_scheme) {
    const auto entry = backups.find(std::string(power_plan_id));
    if (entry == backups.end() || !active_scheme) {
        return false;
    }
    const auto* plan = std::get_if<PowerPlan>(&entry->second);
    return plan != nullptr && plan->created == *active_scheme;
}

Json tweak_rows() {
    const LoadedBackup loaded = load_backup();
    const BackupMap& backups = loaded.entries;
    const auto active = active_scheme();
    const std::optional<std::string> active_scheme = active ? std::optional(active->guid) : std::nullopt;
    // Without a record that parses, a copy of ours is known by its name, as its revert knows it.
    const bool unrecorded_copy =
        loaded.found == BackupFound::Unreadable && active && copy_source(active->name).has_value();

    Json rows = Json::array();
    for (const Tweak& tweak : catalogue()) {
        const Flags flags = tweak.changes != nullptr
                                ? registry_tweak_flags(tweak)
                                : Flags{unrecorded_copy || power_plan_applied(backups, active_scheme), true};
        rows.push_back(Json{{"id", tweak.id},
                            {"name", tweak.name},
                            {"desc", tweak.desc},
                            {"category", tweak.category},
                            {"level", level_name(tweak.level)},
                            {"reboot", tweak.reboot},
                            {"applied", flags.applied},
                            {"available", flags.available}});
    }
    return rows;
}

} // namespace velkora::tweaks
