/*
 * Keeps the simulated registry tree and the name rules it is searched by: folding a name unit by
 * unit through a sorted table, comparing folded names, and splitting paths at backslashes. Keys
 * hold their subkeys through shared pointers, so a holder of a key keeps it alive after it leaves
 * the tree. Removing a key, or refreshing a tree from a fresh copy, marks each dropped key and
 * everything below it deleted rather than destroying it. Subkeys stay sorted by folded name on
 * insertion, while values stay in the order first set and are found by a linear search.
 */
#include "platform/posix/registry_sim_tree.hpp"

#include "case_fold_table.hpp"

#include <algorithm>

namespace velkora::platform::posix {

char16_t fold_case(char16_t unit) {
    const auto* end = std::end(case_fold_table);
    // lower_bound needs case_fold_table sorted ascending by its first member; a unit with no row
    // folds to itself.
    const auto* row =
        std::lower_bound(std::begin(case_fold_table), end, unit,
                         [](const auto& entry, char16_t wanted) { return entry.first < wanted; });
    return row != end && row->first == unit ? row->second : unit;
}

std::u16string fold_case(std::u16string_view name) {
    std::u16string folded(name);
    for (auto& unit : folded) {
        unit = fold_case(unit);
    }
    return folded;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
    // Folding maps one unit to one unit, so names of different lengths can never match and are
    // rejected before any unit is folded.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return fold_case(x) == fold_case(y);
           });
}

// The views point into `path`, which must outlive them; for example u"\\A\\\\B\\" gives {"A",
// "B"}.
std::vector<std::u16string_view> path_components(std::u16string_view path) {
    std::vector<std::u16string_view> components;
    while (!path.empty()) {
        const auto bar = path.find(u'\\');
        const auto component = path.substr(0, bar);
        if (!component.empty()) {
            components.push_back(component);
        }
        // With no backslash left the whole rest was the last component, so the view is emptied to
        // end the loop.
        path = bar == std::u16string_view::npos ? std::u16string_view{} : path.substr(bar + 1);
    }
    return components;
}

namespace {

// Orders by folded units, and a name that is a prefix of another sorts first.
bool folded_less(std::u16string_view a, std::u16string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return fold_case(x) < fold_case(y); });
}

// Recurses once per key below, so the depth of the tree sets the depth of recursion.
void mark_deleted(SimKey& key) {
    key.deleted = true;
    for (const auto& child : key.subkeys) {
        mark_deleted(*child);
    }
}

} // namespace

// The shared pointer is returned, not a reference, so the caller keeps the key alive even if it is
// later removed.
std::shared_ptr<SimKey> SimKey::subkey(std::u16string_view key_name) const {
    const auto found = std::find_if(subkeys.begin(), subkeys.end(),
                                    [&](const auto& child) { return same_name(child->name, key_name); });
    return found == subkeys.end() ? nullptr : *found;
}

std::shared_ptr<SimKey> SimKey::add_subkey(std::u16string_view key_name) {
    auto child = std::make_shared<SimKey>();
    child->name = std::u16string(key_name);
    // upper_bound keeps subkeys sorted by folded name; a name folding equal to existing ones goes
    // after them.
    const auto place = std::upper_bound(
        subkeys.begin(), subkeys.end(), key_name,
        [](std::u16string_view wanted, const auto& other) { return folded_less(wanted, other->name); });
    subkeys.insert(place, child);
    return child;
}

void SimKey::remove_subkey(std::u16string_view key_name) {
    const auto found = std::find_if(subkeys.begin(), subkeys.end(),
                                    [&](const auto& child) { return same_name(child->name, key_name); });
    if (found != subkeys.end()) {
        // Marked before being erased, so anyone still holding the key or a key below it sees it as
        // deleted.
        mark_deleted(**found);
        subkeys.erase(found);
    }
}

std::size_t SimKey::value_index(std::u16string_view value_name) const {
    const auto found = std::find_if(values.begin(), values.end(),
                                    [&](const SimValue& v) { return same_name(v.name, value_name); });
    // An absent name gives values.size(), which value and set_value test for.
    return static_cast<std::size_t>(found - values.begin());
}

const SimValue* SimKey::value(std::u16string_view value_name) const {
    const auto index = value_index(value_name);
    return index < values.size() ? &values[index] : nullptr;
}

void SimKey::set_value(std::u16string_view value_name, std::uint32_t type, std::vector<std::uint8_t> bytes) {
    const auto index = value_index(value_name);
    if (index < values.size()) {
        // Windows keeps the name as first written when a value is overwritten.
        values[index].type = type;
        values[index].bytes = std::move(bytes);
        return;
    }
    values.push_back(SimValue{std::u16string(value_name), type, std::move(bytes)});
}

void refresh_key(SimKey& current, SimKey& fresh) {
    // The name is taken from `fresh`, so a change in its case alone is carried over.
    current.name = std::move(fresh.name);
    current.values = std::move(fresh.values);
    std::vector<std::shared_ptr<SimKey>> subkeys;
    subkeys.reserve(fresh.subkeys.size());
    for (auto& child : fresh.subkeys) {
        // A key present in both keeps its own object, refreshed in place, so holders of it reach
        // the new contents; the new list follows the order of `fresh`.
        if (auto kept = current.subkey(child->name)) {
            refresh_key(*kept, *child);
            subkeys.push_back(std::move(kept));
        } else {
            // A key only in `fresh` is adopted as it is.
            subkeys.push_back(std::move(child));
        }
    }
    // Old subkeys are compared by pointer; any not carried into the new list is gone from the file
    // and is marked deleted with all below it.
    for (const auto& old : current.subkeys) {
        if (std::ranges::find(subkeys, old) == subkeys.end()) {
            mark_deleted(*old);
        }
    }
    current.subkeys = std::move(subkeys);
}

} // namespace velkora::platform::posix
