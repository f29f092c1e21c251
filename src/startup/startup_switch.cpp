/*
 * Turns a startup entry on or off by its id. The id is first split into hive, approved-key name
 * and value name, and only then is the StartupApproved value of that name written under the
 * matching key. Because parsing comes first, a malformed id never reaches the registry at all.
 */
#include "startup/startup_switch.hpp"

#include "base/utf.hpp"

#include <vector>

namespace velkora::startup {

std::optional<StartupId> parse_startup_id(std::string_view id) {
    const auto first_bar = id.find('|');
    if (first_bar == std::string_view::npos) {
        return std::nullopt;
    }
    const auto second_bar = id.find('|', first_bar + 1);
    if (second_bar == std::string_view::npos) {
        return std::nullopt;
    }
    const auto tag = id.substr(0, first_bar);
    const auto approved = id.substr(first_bar + 1, second_bar - first_bar - 1);
    // Only these two tags and two approved names pass; for example "hkcu|Run|Foo" is accepted,
    // while "hkcu|RunOnce|Foo" or "HKCU|Run|Foo" yield nullopt.
    if ((tag != "hkcu" && tag != "hklm") || (approved != "Run" && approved != "Run32")) {
        return std::nullopt;
    }
    auto name = utf8_to_utf16(id.substr(second_bar + 1));
    if (!name) {
        return std::nullopt;
    }
    const auto hive = tag == "hkcu" ? platform::RegRoot::CurrentUser : platform::RegRoot::LocalMachine;
    return StartupId{hive, std::string(approved), std::move(*name)};
}

CommandResult<void> switch_startup_item(const StartupPlaces& places, std::string_view id, bool enabled) {
    const auto entry = parse_startup_id(id);
    if (!entry) {
        return command_error("Item inválido");
    }
    const auto key = platform::reg_create(entry->hive, approved_key_path(places, entry->approved),
                                          platform::reg_access::all_access);
    if (!key) {
        return command_error(key.error().message());
    }
    // Only the first byte carries the state; the other eleven bytes stay zero whichever way the
    // item is switched.
    std::vector<std::uint8_t> state(12, 0);
    state[0] = enabled ? 0x02 : 0x03;
    if (auto written = platform::reg_set(*key, entry->name, platform::reg_type::binary, state); !written) {
        return command_error(written.error().message());
    }
    return {};
}

} // namespace velkora::startup
