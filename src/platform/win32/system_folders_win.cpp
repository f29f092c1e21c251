/*
 * Resolves system folders to paths. The Windows and System32 folders come from calls that report
 * the size they need, so folder_from grows its buffer until the answer fits; the others come from
 * the shell's known-folder lookup. Each failure returns an OsResult error naming the call.
 */
#include "platform/system_folders.hpp"

#include "platform/win32/handles.hpp"
#include "platform/win32/windows.hpp"

#include <shlobj.h>

#include <string>

namespace velkora::platform {
namespace {

using FolderCall = UINT(WINAPI*)(LPWSTR, UINT);

// Starts at MAX_PATH and retries at the reported size: a call answering 300 for a 260-unit buffer
// runs again with 300 units, then returns 299 characters, less than the size, and the string is
// trimmed to them.
OsResult<std::filesystem::path> folder_from(FolderCall call, const char* name) {
    std::wstring folder(MAX_PATH, L'\0');
    while (true) {
        const UINT written = call(folder.data(), static_cast<UINT>(folder.size()));
        if (written == 0) {
            return os_failure(name, GetLastError());
        }
        if (written < folder.size()) {
            folder.resize(written);
            return std::filesystem::path(folder);
        }
        folder.resize(written); // too small: the answer is the size needed, terminator included
    }
}

OsResult<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    wchar_t* raw = nullptr;
    // KF_FLAG_DONT_VERIFY returns the path without checking that the folder exists.
    const HRESULT found = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw);
    // Taken by the wrapper before the result is checked, so the failure path below holds it too.
    const win32::unique_cotaskmem_string folder(raw);
    if (FAILED(found) || !folder) {
        // Any failing HRESULT, or a null string, is reported as ERROR_PATH_NOT_FOUND.
        return os_failure("SHGetKnownFolderPath", ERROR_PATH_NOT_FOUND);
    }
    return std::filesystem::path(folder.get());
}

} // namespace

OsResult<std::filesystem::path> system_folder(SystemFolder which) {
    switch (which) {
    case SystemFolder::Windows:
        return folder_from(GetSystemWindowsDirectoryW, "GetSystemWindowsDirectoryW");
    case SystemFolder::System32:
        return folder_from(GetSystemDirectoryW, "GetSystemDirectoryW");
    case SystemFolder::ProgramData:
        return known_folder(FOLDERID_ProgramData);
    case SystemFolder::ProgramFiles:
        return known_folder(FOLDERID_ProgramFiles);
    case SystemFolder::ProgramFilesX86:
        return known_folder(FOLDERID_ProgramFilesX86);
    case SystemFolder::RoamingAppData:
        return known_folder(FOLDERID_RoamingAppData);
    case SystemFolder::LocalAppData:
        return known_folder(FOLDERID_LocalAppData);
    case SystemFolder::UserProfile:
        return known_folder(FOLDERID_Profile);
    }
    // Reached only for a value outside the listed enumerators.
    return os_failure("system_folder", ERROR_INVALID_PARAMETER);
}

} // namespace velkora::platform
