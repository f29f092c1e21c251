#pragma once

// Folders as the system itself names them, never as the environment says: the program runs elevated
// and every variable it inherited is the signed-in user's to set.

#include "platform/os_error.hpp"

#include <filesystem>

namespace velkora::platform {

enum class SystemFolder {
    Windows,         // GetSystemWindowsDirectoryW
    System32,        // GetSystemDirectoryW
    ProgramData,     // FOLDERID_ProgramData
    ProgramFiles,    // FOLDERID_ProgramFiles
    ProgramFilesX86, // FOLDERID_ProgramFilesX86
    RoamingAppData,  // FOLDERID_RoamingAppData, the signed-in user's own
    LocalAppData,    // FOLDERID_LocalAppData, the signed-in user's own
    UserProfile,     // FOLDERID_Profile, the running user's profile folder
};

// Windows: the system's answer. Linux, which has none of these, reads the simulated layout from the
// variables the Windows names stand for (SystemRoot, PROGRAMDATA, ProgramFiles, APPDATA, LOCALAPPDATA,
// USERPROFILE; System32 is SystemRoot's "System32"): an error when the variable is unset or empty.
OsResult<std::filesystem::path> system_folder(SystemFolder which);

} // namespace velkora::platform
