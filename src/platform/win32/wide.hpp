#pragma once

// Windows' wchar_t is UTF-16: the seam's std::u16string and the API's wide strings are the same units.

#include "base/utf.hpp"

#include <string>
#include <string_view>

namespace velkora::platform {

inline std::wstring to_wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}
inline std::u16string from_wide(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}
inline std::string narrow(std::wstring_view text) {
    return utf16_to_utf8_lossy(from_wide(text));
}
// UTF-8 as the API's wide text; text that is not UTF-8 becomes empty.
inline std::wstring widen(std::string_view utf8) {
    return to_wide(utf8_to_utf16(utf8).value_or(u""));
}

} // namespace velkora::platform
