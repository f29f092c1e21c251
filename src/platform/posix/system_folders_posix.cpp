/*
 * Finds each Windows system folder through the environment variable Windows uses for it, failing
 * with path not found when the variable is unset or empty; System32 is built under the SystemRoot
 * folder.
 */
#include "platform/system_folders.hpp"

#include <cstdlib>
#include <string_view>

namespace velkora::platform {
namespace {

OsResult<std::filesystem::path> from_variable(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as unset, so no empty path is ever returned.
    if (value == nullptr || *value == '\0') {
        return os_failure("getenv", win_error::path_not_found);
    }
    return std::filesystem::path(value);
}

} // namespace

OsResult<std::filesystem::path> system_folder(SystemFolder which) {
    switch (which) {
    case SystemFolder::Windows:
        return from_variable("SystemRoot");
    case SystemFolder::System32: {
        auto root = from_variable("SystemRoot");
        if (!root) {
            return root;
        }
        // For example SystemRoot=/opt/win gives /opt/win/System32; a failure to read SystemRoot is
        // passed on unchanged.
        return *root / "System32";
    }
    case SystemFolder::ProgramData:
        return from_variable("PROGRAMDATA");
    case SystemFolder::ProgramFiles:
        return from_variable("ProgramFiles");
    case SystemFolder::ProgramFilesX86:
        return from_variable("ProgramFiles(x86)");
    case SystemFolder::RoamingAppData:
        return from_variable("APPDATA");
    case SystemFolder::LocalAppData:
        return from_variable("LOCALAPPDATA");
    case SystemFolder::UserProfile:
        return from_variable("USERPROFILE");
    }
    // Reached only for a value outside the listed enumerators.
    return os_failure("system_folder", win_error::invalid_parameter);
}

} // namespace velkora::platform
