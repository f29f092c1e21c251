#pragma once

// The simulated registry's data: a tree of keys holding typed values. Names are kept as written
// and compared case-insensitively, unit by unit, as Windows does.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::platform::posix {

char16_t fold_case(char16_t unit);
std::u16string fold_case(std::u16string_view name);
bool same_name(std::u16string_view a, std::u16string_view b);

// A key path's components; empty components (doubled or edge backslashes) are ignored.
std::vector<std::u16string_view> path_components(std::u16string_view path);

struct SimValue {
    std::u16string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

struct SimKey {
    std::u16string name;
    std::vector<SimValue> values;                 // in the order they were first set
    std::vector<std::shared_ptr<SimKey>> subkeys; // ordered by folded name, as Windows enumerates
    bool deleted = false;                         // open handles of a deleted key answer 1018

    std::shared_ptr<SimKey> subkey(std::u16string_view key_name) const;
    std::shared_ptr<SimKey> add_subkey(std::u16string_view key_name);
    // Removes a subkey and marks it and everything below it deleted.
    void remove_subkey(std::u16string_view key_name);

    const SimValue* value(std::u16string_view value_name) const;
    std::size_t value_index(std::u16string_view value_name) const; // values.size() when absent
    void set_value(std::u16string_view value_name, std::uint32_t type, std::vector<std::uint8_t> bytes);
};

// Makes `current` hold what `fresh` holds (another program rewrote the file), keeping every key that is
// in both: a handle open on it still reaches it, and one open on a key that is gone answers 1018.
// `fresh` is taken apart.
void refresh_key(SimKey& current, SimKey& fresh);

} // namespace velkora::platform::posix
