#pragma once

// The registry as the tweak tests see it: every key tree the tweaks touch is put aside when a test starts
// (the test then seeds what it needs into empty trees) and put back exactly when it ends. The same code
// runs against the simulated registry and against Wine's real one, whose prefix belongs to the tests.

#include "platform/registry.hpp"
#include "tweaks/hive.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace velkora::tweaks::testing {

using platform::RegValue;

// One key with its values and subkeys, as enumerated.
struct KeyTree {
    std::vector<std::pair<std::u16string, RegValue>> values;
    std::vector<std::pair<std::u16string, KeyTree>> subkeys;
};

class RegistryScratch {
  public:
    // Empty: the touched trees start out missing. AsFound: the machine as it is (the simulated registry's
    // own seed on Linux, the Wine prefix's registry on Windows).
    enum class Start { Empty, AsFound };

    explicit RegistryScratch(Start start = Start::Empty);
    RegistryScratch(const RegistryScratch&) = delete;
    RegistryScratch& operator=(const RegistryScratch&) = delete;
    ~RegistryScratch();

  private:
    struct Backend; // the simulated registry's own scratch folder on Linux
    std::shared_ptr<Backend> backend_;
    std::vector<std::optional<KeyTree>> saved_; // one per touched tree; none: it did not exist
    bool restore_on_exit_ = false;
};

// Per build: points the simulated registry at a scratch folder of its own (Linux); null on Windows,
// where the one registry of the Wine prefix is shared.
std::shared_ptr<void> use_scratch_registry();

// Deletes a key with everything below it; a missing key is fine. (Per build: RegDeleteTreeW, or the
// simulated registry's own hook.)
void remove_key_tree(Hive hive, std::string_view path);

void seed_key(Hive hive, std::string_view path);
void seed_value(Hive hive, std::string_view path, std::string_view name, std::uint32_t type,
                std::vector<std::uint8_t> bytes);
void seed_dword(Hive hive, std::string_view path, std::string_view name, std::uint32_t number);
// REG_SZ (or another string type) with one terminating NUL.
void seed_sz(Hive hive, std::string_view path, std::string_view name, std::string_view text,
             std::uint32_t type = platform::reg_type::sz);
// REG_MULTI_SZ: each item followed by a NUL, then the closing NUL.
void seed_multi_sz(Hive hive, std::string_view path, std::string_view name,
                   const std::vector<std::string>& items);

// The value as stored now; none when the key or value is missing.
std::optional<RegValue> value_at(Hive hive, std::string_view path, std::string_view name);
bool key_exists(Hive hive, std::string_view path);

std::vector<std::uint8_t> utf16_bytes(std::string_view utf8);

// Every value that any catalogue builder names on this machine now, with what it holds.
using ValueId = std::tuple<Hive, std::string, std::string>;
std::map<ValueId, std::optional<RegValue>> catalogue_values();

} // namespace velkora::tweaks::testing
