/*
 * Opens a web address through the desktop shell and starts a fresh copy of the running program.
 * Both functions fail early on bad input or a failed OS call, reporting the call name and code as
 * an OsError.
 */
#include "platform/launch.hpp"
#include "platform/win32/desktop_shell.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <exdisp.h>
#include <vector>

namespace velkora::platform {

OsResult<void> open_web_address(const std::string& address) {
    if (!is_openable_web_address(address)) {
        return os_failure("open_web_address", ERROR_INVALID_PARAMETER);
    }
    // ShellExecuteW from here would start the handler that HKCU names with this program's rights.
    return win32::open_through_desktop_shell(widen(address), CLSID_ShellWindows);
}

// Quotes the executable's own path as the child's entire command line, with no arguments. A length
// of 0, or one that fills the 32768-character buffer, counts as failure.
OsResult<void> start_self_again() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return os_failure("GetModuleFileNameW", GetLastError());
    }
    std::wstring command_line = L"\"" + std::wstring(path.data(), length) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.data(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return os_failure("CreateProcessW", GetLastError());
    }
    // Nothing waits for the new copy: its handles are only closed.
    const win32::unique_kernel_handle thread(process.hThread);
    const win32::unique_kernel_handle child(process.hProcess);
    return {};
}

} // namespace velkora::platform
