/*
 * Turns a Windows error number into the system's message text, narrowed from UTF-16, or "Unknown
 * error" when the system has none.
 */
#include "platform/os_error.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

namespace velkora::platform {

std::string system_message(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return "Unknown error";
    }
    std::wstring text(buffer, length);
    LocalFree(buffer);
    // Trailing CR, LF and spaces are trimmed, so "Access is denied.\r\n" becomes "Access is
    // denied.".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return narrow(text);
}

} // namespace velkora::platform
