#pragma once

// The environment every child of the program starts with, built here and nowhere else. Nothing of
// the program's own environment passes: the program runs elevated, and every variable it inherited
// (HKCU\Environment among them) is the signed-in user's to set. COR_PROFILER_PATH, for one, makes
// the .NET Framework load a DLL into each managed child, Windows PowerShell included.
//
// Windows: an allow-list with the system's values. SystemRoot and windir (the Windows folder),
// SystemDrive (its drive), ProgramData and ALLUSERSPROFILE, ProgramFiles, ProgramFiles(x86) and
// ProgramW6432 (the known folders), PATH of the system's own folders (System32, the Windows folder,
// System32\Wbem, System32\WindowsPowerShell\v1.0), PATHEXT at Windows' default, PSModulePath at the
// system's module folder alone, TEMP and TMP at a fresh folder of the child's own (see
// temporary_folder()), COMPUTERNAME, USERNAME, USERDOMAIN and
// USERPROFILE (the running user's, from the system), OS, and NUMBER_OF_PROCESSORS with the
// PROCESSOR_* names as the machine's environment in HKLM holds them.
// Linux: PATH at the system's standard search path (confstr), HOME, USER and LOGNAME from the
// password database.

#include "platform/os_error.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velkora::platform {

class ChildEnvironment {
  public:
    using Text = std::filesystem::path::string_type; // UTF-16 on Windows, bytes on Linux

    ChildEnvironment(ChildEnvironment&& other) noexcept;
    ChildEnvironment& operator=(ChildEnvironment&&) = delete;
    // Removes the temporary folder with what the child left in it, unless it was kept, by the
    // handle-relative steps of remove_tree(): never through a link, read-only files included.
    ~ChildEnvironment();

    // "NAME=value" each, ordered by name (on Windows without regard to case, as Windows sorts a block).
    const std::vector<Text>& entries() const { return entries_; }

    // Windows: where TEMP and TMP point and the child starts, <Windows folder>\Temp\velkora-<16 hex>,
    // made just now under a name refused when anything stands there already, and held open against
    // renaming and deleting. Run as an elevated administrator, its descriptor lets only Administrators
    // and SYSTEM change it (so nothing there needs checking: nobody else can have made or changed it).
    // Run otherwise, the system refuses Administrators as the owner, and the folder is the running
    // user's own (see child_environment_folders.hpp). Empty on Linux.
    const std::filesystem::path& temporary_folder() const { return temporary_folder_; }
    // For a child that outlives this process (the setup program): the folder stays when this ends.
    void keep_temporary_folder() { keep_ = true; }

  private:
    friend OsResult<ChildEnvironment> child_environment();
    ChildEnvironment(std::vector<Text> entries, std::filesystem::path temporary_folder, std::intptr_t hold)
        : entries_(std::move(entries)), temporary_folder_(std::move(temporary_folder)), hold_(hold) {}

    std::vector<Text> entries_;
    std::filesystem::path temporary_folder_;
    std::intptr_t hold_; // a HANDLE on Windows, unused on Linux
    bool keep_ = false;
};

// Removes the temporary folders that children of earlier runs left (Windows: the admin-only
// <Windows folder>\Temp\velkora-<16 hex> of a setup program, which outlives the copy that started it),
// those in use excepted. Slow on a full Temp folder: start-up runs it on a worker. Nothing on Linux.
void remove_left_temporary_folders();

// Builds the environment for one child. Fails when a value the child cannot do without (the
// Windows folder, its temporary folder) cannot be had.
OsResult<ChildEnvironment> child_environment();

} // namespace velkora::platform
