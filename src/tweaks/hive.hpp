#pragma once

// Kept free of the platform layer so the backup file's reader builds on its own (the fuzz target).

#include <optional>
#include <string_view>

namespace velkora::tweaks {

// The registry root of a change or a backup entry: HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
enum class Hive { Hkcu, Hklm };

// The name the backup file writes: "Hkcu" or "Hklm".
inline constexpr std::string_view hive_name(Hive hive) {
    return hive == Hive::Hkcu ? "Hkcu" : "Hklm";
}

// Exact, case-sensitive.
inline std::optional<Hive> parse_hive_name(std::string_view text) {
    if (text == "Hkcu") {
        return Hive::Hkcu;
    }
    if (text == "Hklm") {
        return Hive::Hklm;
    }
    return std::nullopt;
}

} // namespace velkora::tweaks
