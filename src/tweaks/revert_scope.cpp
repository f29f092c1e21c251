/*
 * Matches a backup record's entries against the values the tweak's own catalogue entry changes:
 * own_values builds that list from the tweak and the record's key paths, and own_value_named looks
 * one backup entry up in it.
 */
#include "tweaks/revert_scope.hpp"

#include "platform/registry_names.hpp"
#include "tweaks/reg_text.hpp"

#include <string>

namespace velkora::tweaks {

namespace reg = platform;

std::vector<RegChange> own_values(const Tweak& tweak, const Registry& record) {
    if (tweak.revertible_values != nullptr) {
        std::vector<std::string> paths;
        for (const RegBackup& entry : record.entries) {
            paths.push_back(entry.path);
        }
        // Only the record's key paths go to the tweak, one per entry, repeats included; the tweak
        // decides from them which values it owns.
        return tweak.revertible_values(paths);
    }
    return tweak.changes != nullptr ? tweak.changes() : std::vector<RegChange>{};
}

const RegChange* own_value_named(const RegBackup& entry, const std::vector<RegChange>& own) {
    const std::u16string path = registry_name(entry.path);
    const std::u16string name = registry_name(entry.name);
    for (const RegChange& value : own) {
        // Paths and names are compared by same_registry_name rather than byte for byte; the first
        // match in list order is returned.
        if (value.hive == entry.hive && reg::same_registry_name(registry_name(value.path), path) &&
            reg::same_registry_name(registry_name(value.name), name)) {
            return &value;
        }
    }
    return nullptr;
}

} // namespace velkora::tweaks
