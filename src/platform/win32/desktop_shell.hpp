#pragma once

// The desktop's shell, the signed-in user's own process (explorer), asked to open an address: what
// it starts runs with that user's rights, not with this elevated program's.

#include "platform/os_error.hpp"
#include "platform/win32/windows.hpp"

#include <string>

namespace velkora::platform::win32 {

// Opens `address` with the "open" verb through the IShellDispatch2 of the desktop window that the
// class `shell_windows` (CLSID_ShellWindows; a test names one that nothing serves) lists. Nothing is
// started when any step of the way fails.
OsResult<void> open_through_desktop_shell(const std::wstring& address, const CLSID& shell_windows);

} // namespace velkora::platform::win32
