#pragma once

#include "tweaks/hive.hpp"
#include "tweaks/level.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velkora::tweaks {

// The two kinds of value a tweak writes: REG_DWORD and REG_SZ.
struct Dword {
    std::uint32_t number = 0;
    friend bool operator==(const Dword&, const Dword&) = default;
};
struct Sz {
    std::string text;
    friend bool operator==(const Sz&, const Sz&) = default;
};
using ChangeValue = std::variant<Dword, Sz>;

// One registry value a tweak sets. `path` is below the hive's root, backslash-separated.
struct RegChange {
    Hive hive = Hive::Hkcu;
    std::string path;
    std::string name;
    ChangeValue value;
    friend bool operator==(const RegChange&, const RegChange&) = default;
};

// Reads the registry now and says which values the tweak sets on this PC; empty: it does not apply.
using ChangeBuilder = std::vector<RegChange> (*)();

// Every value the tweak may have changed on any PC, under the key paths a record names, named without
// reading the registry: a read that fails must not make one of its values look like none of the tweak's.
using RevertibleValues = std::vector<RegChange> (*)(const std::vector<std::string>& record_paths);

namespace category {
inline constexpr std::string_view fps = "fps";
inline constexpr std::string_view latencia = "latencia";
inline constexpr std::string_view privacidade = "privacidade";
inline constexpr std::string_view servicos = "servicos";
inline constexpr std::string_view jogos = "jogos";
} // namespace category

struct Tweak {
    std::string_view id;
    std::string_view name;
    std::string_view desc;
    std::string_view category;
    ChangeBuilder changes = nullptr; // null only for power_plan, which the engine does with power schemes
    Level level = Level::Leve;
    bool reboot = false;
    // Set where the change list reads the registry: what a revert may write back (null: the change list,
    // which then reads nothing).
    RevertibleValues revertible_values = nullptr;
};

inline constexpr std::string_view power_plan_id = "power_plan";

// The 19 tweaks in their fixed order, a new list on every call.
std::vector<Tweak> catalogue();

RegChange dword_change(Hive hive, std::string_view path, std::string_view name, std::uint32_t number);
RegChange sz_change(Hive hive, std::string_view path, std::string_view name, std::string_view text);

} // namespace velkora::tweaks
