#include "tweaks/revert_scope.hpp"

#include "base/utf.hpp"
#include "platform/registry.hpp"
#include "platform/registry_names.hpp"
#include "tweaks/change_builders.hpp"
#include "tweaks/reg_text.hpp"

#include <optional>
#include <string>

namespace velkora::tweaks {

namespace reg = platform;

std::vector<RegChange> own_values(const Tweak& tweak) {
    if (tweak.revertible_changes != nullptr) {
        return tweak.revertible_changes();
    }
    return tweak.changes != nullptr ? tweak.changes() : std::vector<RegChange>{};
}

const RegChange* own_value_named(const RegBackup& entry, const std::vector<RegChange>& own) {
    const std::u16string path = registry_name(entry.path);
    const std::u16string name = registry_name(entry.name);
    for (const RegChange& value : own) {
        if (value.hive == entry.hive && reg::same_registry_name(registry_name(value.path), path) &&
            reg::same_registry_name(registry_name(value.name), name)) {
            return &value;
        }
    }
    return nullptr;
}

std::vector<RegChange> nagle_changes_on_every_interface() {
    auto interfaces =
        reg::reg_open(reg::RegRoot::LocalMachine, registry_name(interfaces_key), reg::reg_access::read);
    if (!interfaces) {
        return {};
    }
    std::vector<RegChange> changes;
    for (const std::u16string& name :
         walk_subkey_names([&](std::uint32_t index) { return reg::reg_enum_key(*interfaces, index); })) {
        const std::optional<std::string> utf8_name = utf16_to_utf8(name);
        if (!utf8_name) {
            continue;
        }
        const std::string path = std::string(interfaces_key) + "\\" + *utf8_name;
        changes.push_back(dword_change(Hive::Hklm, path, "TcpAckFrequency", 1));
        changes.push_back(dword_change(Hive::Hklm, path, "TCPNoDelay", 1));
    }
    return changes;
}

} // namespace velkora::tweaks
