#include "base/utf.hpp"
#include "platform/launch.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <shellapi.h>
#include <vector>

namespace velkora::platform {

OsResult<void> open_with_system_handler(const std::string& address) {
    const std::wstring wide = widen(address);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports failure as a value of 32 or less, which is then a Windows error number.
    if (result <= 32) {
        return os_failure("ShellExecuteW", static_cast<std::uint32_t>(result));
    }
    return {};
}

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
