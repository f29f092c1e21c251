#pragma once

#include "base/command_error.hpp"

#include <string_view>

namespace velkora::system {

// Switches System Restore on for the system drive (its errors ignored), then creates the point.
inline constexpr std::string_view restore_point_script =
    "Enable-ComputerRestore -Drive ($env:SystemDrive + '\\') -ErrorAction SilentlyContinue; "
    "Checkpoint-Computer -Description 'Velkora' -RestorePointType 'MODIFY_SETTINGS' -ErrorAction Stop";

// Asks Windows for a restore point "Velkora" of type MODIFY_SETTINGS; the runner's text on failure.
CommandResult<void> create_restore_point_now();

} // namespace velkora::system
