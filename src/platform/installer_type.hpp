#pragma once

// How this program file was installed, as the marker inside the file says. The marker is 24 bytes
// in the program's data: the tag "VELKORA:INSTALLER:" (18 bytes), then a 6-byte type field holding
// the type's name padded with NUL bytes. The build writes "none"; the packaging step
// (packaging/nsis/stamp_installer_type.sh) rewrites the field of the copy that the NSIS setup
// program carries to "nsis". The tag occurs once in the program file.

#include <array>
#include <optional>
#include <string_view>

namespace velkora::platform {

enum class InstallerType { None, Nsis };

inline constexpr std::string_view installer_marker_tag = "VELKORA:INSTALLER:";
inline constexpr std::size_t installer_type_field_size = 6;

// The type that this program file's own marker holds.
InstallerType installer_type();

// A type field as the marker holds it; nullopt when it names no type.
std::optional<InstallerType>
installer_type_from_field(const std::array<char, installer_type_field_size>& field);

// The name that the app plugin's "bundle_type" answers: "nsis", or nullopt for a program that no
// installer put in place.
std::optional<std::string_view> bundle_type_name(InstallerType type);

} // namespace velkora::platform
