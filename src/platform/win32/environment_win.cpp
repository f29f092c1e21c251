#include "base/utf.hpp"
#include "platform/environment.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

namespace velkora::platform {

std::optional<std::u16string> environment_variable(std::string_view name) {
    const std::wstring wide_name = widen(name);
    SetLastError(ERROR_SUCCESS);
    DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return u""; // set to nothing
    }
    std::wstring value;
    // The value may change between the two calls; ask again while it grows.
    while (true) {
        value.resize(needed);
        const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
        if (written == 0) {
            return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                            : std::optional<std::u16string>(u"");
        }
        if (written < needed) {
            value.resize(written);
            break;
        }
        needed = written;
    }
    std::u16string text = from_wide(value);
    if (!utf16_to_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace velkora::platform
