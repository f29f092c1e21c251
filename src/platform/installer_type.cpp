#include "platform/installer_type.hpp"

#include <algorithm>

namespace velkora::platform {
namespace {

// Sizes fixed at compile time: code that reads the tag at run time would put a second copy of it in
// the program file, which the packaging step refuses.
constexpr std::size_t tag_size = installer_marker_tag.size();
constexpr std::size_t marker_size = tag_size + installer_type_field_size;

// volatile: the type is read from the program file's data at run time, never folded in from the
// value it was built with, since the packaging step rewrites those bytes after the build.
[[gnu::used]] volatile const char installer_marker[marker_size + 1] = "VELKORA:INSTALLER:none\0\0";

} // namespace

std::optional<InstallerType>
installer_type_from_field(const std::array<char, installer_type_field_size>& field) {
    constexpr std::array<std::pair<std::string_view, InstallerType>, 2> names{{
        {"none", InstallerType::None},
        {"nsis", InstallerType::Nsis},
    }};
    for (const auto& [name, type] : names) {
        const bool padded = std::all_of(field.begin() + static_cast<std::ptrdiff_t>(name.size()), field.end(),
                                        [](char c) { return c == '\0'; });
        if (padded && std::string_view(field.data(), name.size()) == name) {
            return type;
        }
    }
    return std::nullopt;
}

InstallerType installer_type() {
    std::array<char, installer_type_field_size> field{};
    for (std::size_t i = 0; i < field.size(); ++i) {
        field[i] = installer_marker[tag_size + i];
    }
    // A field that the packaging step did not write counts as no installer.
    return installer_type_from_field(field).value_or(InstallerType::None);
}

std::optional<std::string_view> bundle_type_name(InstallerType type) {
    switch (type) {
    case InstallerType::Nsis:
        return "nsis";
    case InstallerType::None:
        break;
    }
    return std::nullopt;
}

} // namespace velkora::platform
