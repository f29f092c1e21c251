#pragma once

#include <optional>
#include <string_view>

namespace velkora::tweaks {

// Ascending: a level includes every tweak of the levels below it.
enum class Level { Leve, Medio, Extremo };

inline constexpr std::string_view level_name(Level level) {
    switch (level) {
    case Level::Leve:
        return "leve";
    case Level::Medio:
        return "medio";
    case Level::Extremo:
        return "extremo";
    }
    return "";
}

// Exact, case-sensitive.
inline std::optional<Level> parse_level(std::string_view text) {
    for (Level level : {Level::Leve, Level::Medio, Level::Extremo}) {
        if (text == level_name(level)) {
            return level;
        }
    }
    return std::nullopt;
}

} // namespace velkora::tweaks
