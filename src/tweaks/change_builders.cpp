/*
 * Builds the change lists that depend on what this PC has. The service tweaks keep only services
 * whose key opens, and nagle_off gets a pair of values for each network interface that has an
 * address. The matching *_values functions name the same values without opening anything, so a
 * revert can cover keys that cannot be read now. walk_subkey_names enumerates subkeys by index
 * through a caller's function, and nagle_changes feeds it the Interfaces key's enumeration.
 */
#include "tweaks/change_builders.hpp"

#include "base/utf.hpp"
#include "platform/registry_names.hpp"
#include "tweaks/reg_text.hpp"

#include <optional>

namespace velkora::tweaks {
namespace {

namespace reg = platform;

constexpr std::string_view no_address = "0.0.0.0";

// An empty text and no_address both mean the interface has no address.
bool is_address(std::string_view text) {
    return !text.empty() && text != no_address;
}

// `IPAddress` counts only as REG_MULTI_SZ: its items, an inner empty string giving an empty item.
std::vector<std::string> address_items(const reg::RegKey& key) {
    // A failed query, or any type other than REG_MULTI_SZ, gives no items, so the interface then
    // depends on DhcpIPAddress alone.
    auto value = reg::reg_query(key, u"IPAddress");
    if (!value || value->type != reg::reg_type::multi_sz) {
        return {};
    }
    const std::u16string units = string_data_without_trailing_nuls(value->bytes);
    std::vector<std::string> items;
    std::size_t start = 0;
    // Splits on each NUL after the trailing NULs are dropped. For example, "a\0\0b" gives "a", ""
    // and "b", and empty data gives one empty item, which is_address rejects.
    while (true) {
        const std::size_t end = units.find(u'\0', start);
        items.push_back(utf16_to_utf8_lossy(std::u16string_view(units).substr(start, end - start)));
        if (end == std::u16string::npos) {
            return items;
        }
        start = end + 1;
    }
}

bool interface_has_address(const reg::RegKey& interface_key) {
    // A missing or unreadable DhcpIPAddress becomes "", which is_address rejects, so the static
    // list is checked next.
    if (is_address(read_reg_text(interface_key, u"DhcpIPAddress").value_or(""))) {
        return true;
    }
    for (const std::string& item : address_items(interface_key)) {
        if (is_address(item)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<RegChange> service_changes(std::initializer_list<std::string_view> services) {
    std::vector<RegChange> changes;
    for (std::string_view service : services) {
        const std::string path = std::string(services_key) + "\\" + std::string(service);
        // Only whether the open succeeds matters. A service whose key fails to open for any reason
        // is left out of the list.
        if (reg::reg_open(reg::RegRoot::LocalMachine, registry_name(path), reg::reg_access::read)) {
            changes.push_back(dword_change(Hive::Hklm, path, "Start", 4));
        }
    }
    return changes;
}

// Uses the same paths and value as service_changes but opens nothing, so every named service is
// listed whatever the PC has.
std::vector<RegChange> service_start_values(std::initializer_list<std::string_view> services) {
    std::vector<RegChange> values;
    for (std::string_view service : services) {
        values.push_back(
            dword_change(Hive::Hklm, std::string(services_key) + "\\" + std::string(service), "Start", 4));
    }
    return values;
}

std::vector<RegChange> ifeo_priority_change(std::string_view exe) {
    const std::string path = std::string(ifeo_key) + "\\" + std::string(exe) + "\\PerfOptions";
    return {dword_change(Hive::Hklm, path, "CpuPriorityClass", 3)};
}

std::vector<std::u16string> walk_subkey_names(const SubkeyEnumerator& enumerate_at) {
    std::vector<std::u16string> names;
    std::uint32_t failures_in_a_row = 0;
    // The walk ends at no_more_items, or after failures_in_a_row_ending_walk consecutive failures.
    // A success resets the count, so scattered failing indexes are skipped without ending the
    // walk.
    for (std::uint32_t index = 0; failures_in_a_row < failures_in_a_row_ending_walk; ++index) {
        auto name = enumerate_at(index);
        if (name) {
            names.push_back(std::move(*name));
            failures_in_a_row = 0;
        } else if (name.error().code == reg::win_error::no_more_items) {
            break;
        } else {
            ++failures_in_a_row;
        }
    }
    return names;
}

std::vector<RegChange> nagle_changes() {
    auto interfaces =
        reg::reg_open(reg::RegRoot::LocalMachine, registry_name(interfaces_key), reg::reg_access::read);
    // Without the Interfaces key no interface can be listed, so the tweak counts as not applying.
    if (!interfaces) {
        return {};
    }
    const auto names =
        walk_subkey_names([&](std::uint32_t index) { return reg::reg_enum_key(*interfaces, index); });
    std::vector<RegChange> changes;
    for (const std::u16string& name : names) {
        // The path is stored as UTF-8, so a name that does not convert strictly is skipped; the
        // open below still uses the UTF-16 name.
        const std::optional<std::string> utf8_name = utf16_to_utf8(name);
        if (!utf8_name) {
            continue;
        }
        auto interface_key = reg::reg_open(*interfaces, name, reg::reg_access::read);
        if (!interface_key || !interface_has_address(*interface_key)) {
            continue;
        }
        const std::string path = std::string(interfaces_key) + "\\" + *utf8_name;
        // Two values per addressed interface, so two such interfaces give four changes.
        changes.push_back(dword_change(Hive::Hklm, path, "TcpAckFrequency", 1));
        changes.push_back(dword_change(Hive::Hklm, path, "TCPNoDelay", 1));
    }
    return changes;
}

// Only record paths whose parent equals interfaces_key as a registry name (compared by
// same_registry_name) are accepted.
std::vector<RegChange> nagle_values_under(const std::vector<std::string>& paths) {
    std::vector<RegChange> values;
    for (const std::string& path : paths) {
        const std::size_t last = path.rfind('\\');
        if (last == std::string::npos ||
            !reg::same_registry_name(registry_name(std::string_view(path).substr(0, last)),
                                     registry_name(interfaces_key))) {
            continue;
        }
        // One key name: not empty, and no NUL that would end the path at the Interfaces key itself.
        const std::string_view interface = std::string_view(path).substr(last + 1);
        if (interface.empty() || interface.find('\0') != std::string_view::npos) {
            continue;
        }
        // The path is rebuilt on the constant's own spelling, so a record whose prefix differs
        // only as a registry name still yields the usual key path.
        const std::string own = std::string(interfaces_key) + "\\" + std::string(interface);
        values.push_back(dword_change(Hive::Hklm, own, "TcpAckFrequency", 1));
        values.push_back(dword_change(Hive::Hklm, own, "TCPNoDelay", 1));
    }
    return values;
}

} // namespace velkora::tweaks
