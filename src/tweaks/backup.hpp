#pragma once

// What the backup file holds. Kept free of the platform layer and of std::expected so that its reader
// and writer also build with the fuzzing compiler.

#include "tweaks/hive.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velkora::tweaks {

// A registry value exactly as the registry reported it.
struct RawVal {
    std::uint32_t vtype = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const RawVal&, const RawVal&) = default;
};

// One value a registry tweak changes, with what it held before the first apply (none: it did not exist).
struct RegBackup {
    Hive hive = Hive::Hkcu;
    std::string path;
    std::string name;
    std::optional<RawVal> prev;
    friend bool operator==(const RegBackup&, const RegBackup&) = default;
};

struct Registry {
    std::vector<RegBackup> entries;
    friend bool operator==(const Registry&, const Registry&) = default;
};

// `owned`: the program made `created` itself, so a revert deletes it.
struct PowerPlan {
    std::string previous;
    std::string created;
    bool owned = false;
    friend bool operator==(const PowerPlan&, const PowerPlan&) = default;
};

using TweakBackup = std::variant<Registry, PowerPlan>;

// Tweak id → its record. Nothing may rely on the order of the entries.
using BackupMap = std::map<std::string, TweakBackup>;

} // namespace velkora::tweaks
