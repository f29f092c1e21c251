/*
 * Lists the programs started at sign-in. Each Run key's value names are enumerated, and each name
 * is given its command text, its on/off state from the matching StartupApproved key, and an id
 * made of root, approved-key name and value name. The whole list is then stable-sorted by the full
 * lower case of the names. Enumeration grows its buffers on more-data errors and stops on errors
 * about the key itself.
 */
#include "startup/startup_list.hpp"

#include "base/utf.hpp"
#include "startup/lower_case.hpp"

#include <algorithm>

namespace velkora::startup {
namespace {

using platform::RegKey;
namespace win_error = platform::win_error;
namespace reg_type = platform::reg_type;

// Types 0 through 11 are accepted; REG_QWORD is 11.
constexpr std::uint32_t first_type_too_high = 12; // above REG_QWORD
constexpr std::uint32_t first_name_capacity = 2048;
constexpr std::uint32_t longest_name_capacity = 16384; // the registry's longest value name and its NUL
constexpr std::uint32_t first_data_capacity = 2048;

// Errors about the key rather than the index: every further index would answer the same.
bool ends_the_walk(std::uint32_t code) {
    return code == win_error::no_more_items || code == win_error::key_deleted ||
           code == win_error::invalid_handle;
}

// REG_SZ, REG_EXPAND_SZ (unexpanded) and REG_MULTI_SZ (lines) as text; anything else is empty.
std::string command_text(const RegKey& run, std::u16string_view name) {
    const auto value = platform::reg_query(run, name, first_data_capacity);
    if (!value || (value->type != reg_type::sz && value->type != reg_type::expand_sz &&
                   value->type != reg_type::multi_sz)) {
        return {};
    }
    std::u16string text = utf16le_from_bytes(value->bytes);
    // Stored strings end in one or more NULs, and a multi-string ends in two. They are dropped
    // before the inner NULs become line breaks, so "a\0b\0\0" becomes "a\nb".
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    if (value->type == reg_type::multi_sz) {
        std::replace(text.begin(), text.end(), u'\0', u'\n');
    }
    return utf16_to_utf8_lossy(text);
}

// Bit 0 of the first byte set means switched off; a state that cannot be read means on.
bool is_enabled(const platform::OsResult<RegKey>& approved, std::u16string_view name) {
    // A StartupApproved key that is missing or unreadable leaves every entry of this source on.
    if (!approved) {
        return true;
    }
    const auto state = platform::reg_query(*approved, name);
    if (!state || state->type >= first_type_too_high || state->bytes.empty()) {
        return true;
    }
    // For example, a first byte of 0x03 means off and 0x02 means on.
    return (state->bytes.front() & 0x01) == 0;
}

struct Collected {
    StartupItem item;
    // The full lower case of the raw UTF-16 name, so the order ignores case and follows code
    // points.
    std::u32string sort_key;
};

void collect_source(const StartupPlaces& places, const RunSource& source, std::vector<Collected>& collected) {
    const auto run = platform::reg_open(source.hive, source.path, platform::reg_access::read);
    // A Run key that cannot be opened adds nothing and reports nothing.
    if (!run) {
        return;
    }
    const auto approved = platform::reg_open(source.hive, approved_key_path(places, source.approved),
                                             platform::reg_access::read);
    for (const auto& name : run_value_names(*run)) {
        std::string name_text = utf16_to_utf8_lossy(name); // the names are valid UTF-16
        // For example, "hklm|Run32|Updater" for a value named Updater in the 32-bit machine key.
        std::string id = std::string(hive_tag(source.hive)) + "|" + source.approved + "|" + name_text;
        collected.push_back({StartupItem{std::move(id), std::move(name_text), command_text(*run, name),
                                         source.scope, is_enabled(approved, name)},
                             full_lower_case(name)});
    }
}

} // namespace

std::vector<std::u16string> run_value_names(const RegKey& run) {
    std::vector<std::u16string> names;
    std::uint32_t name_capacity = first_name_capacity;
    std::uint32_t data_capacity = first_data_capacity;
    // The index advances only once an entry is taken or given up; each retry with larger buffers
    // reads the same index again.
    for (std::uint32_t index = 0;;) {
        auto entry = platform::reg_enum_value(run, index, name_capacity, data_capacity);
        if (!entry) {
            const auto& failure = entry.error();
            if (ends_the_walk(failure.error.code)) {
                return names;
            }
            // The data size is reported, so the data buffer is grown to it first and the read
            // tried again.
            if (failure.error.code == win_error::more_data && failure.required_data_size > data_capacity) {
                data_capacity = failure.required_data_size;
                continue;
            }
            // The data fits, so the name does not: one more try with room for the longest name.
            if (failure.error.code == win_error::more_data && name_capacity < longest_name_capacity) {
                name_capacity = longest_name_capacity;
                continue;
            }
            // Any other error, or more data once the name room is already the longest, skips only
            // this value. The larger capacities stay for the rest of the walk.
            ++index;
            continue;
        }
        // Names that are not valid UTF-16, or whose type is 12 or above, are left out. This is why
        // collect_source's lossy conversion only ever sees valid names.
        if (utf16_to_utf8(entry->name) && entry->type < first_type_too_high) {
            names.push_back(std::move(entry->name));
        }
        ++index;
    }
}

Json to_json(const StartupItem& item) {
    Json object = Json::object();
    object["id"] = item.id;
    object["name"] = item.name;
    object["command"] = item.command;
    object["scope"] = item.scope;
    object["enabled"] = item.enabled;
    return object;
}

std::vector<StartupItem> list_startup_items(const StartupPlaces& places) {
    std::vector<Collected> collected;
    for (const auto& source : places.sources) {
        collect_source(places, source, collected);
    }
    // The sort is stable, so names that are equal after lower-casing keep their collected order:
    // current user, then machine, then 32-bit, each in enumeration order.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const Collected& a, const Collected& b) { return a.sort_key < b.sort_key; });
    std::vector<StartupItem> items;
    items.reserve(collected.size());
    for (auto& entry : collected) {
        items.push_back(std::move(entry.item));
    }
    return items;
}

} // namespace velkora::startup
