/*
 * Reads one environment variable as UTF-16 text and removes from the process every variable whose
 * name starts with WEBVIEW2_, ignoring case. The names are gathered from a copy of the environment
 * block, which is freed before any variable is deleted.
 */
#include "base/utf.hpp"
#include "platform/environment.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

#include <cwchar>
#include <cwctype>
#include <vector>

namespace velkora::platform {
namespace {

constexpr std::wstring_view web_view_prefix = L"WEBVIEW2_";

// Environment names compare without regard to case, as Windows looks them up.
bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view prefix) {
    // Text shorter than the prefix cannot start with it.
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t at = 0; at < prefix.size(); ++at) {
        if (std::towupper(text[at]) != std::towupper(prefix[at])) {
            return false;
        }
    }
    return true;
}

std::vector<std::wstring> web_view_variable_names() {
    std::vector<std::wstring> names;
    const win32::unique_environment_block block(GetEnvironmentStringsW());
    if (!block) {
        return names;
    }
    // The block is a run of NUL-ended entries that ends with an empty one; each step moves past
    // the entry and its NUL.
    for (const wchar_t* entry = block.get(); *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // Entries such as "=C:=C:\" (the current folder of each drive) start with "=": never ours.
        const auto equals = text.find(L'=', 1);
        // "WebView2_Flag=1" matches, and the name kept is "WebView2_Flag"; an entry with no "="
        // after its first character is skipped.
        if (equals != std::wstring_view::npos && starts_with_ignoring_case(text, web_view_prefix)) {
            names.emplace_back(text.substr(0, equals));
        }
    }
    return names;
}

} // namespace

std::optional<std::u16string> environment_variable(std::string_view name) {
    const std::wstring wide_name = widen(name);
    // Cleared first, so that a zero answer can be told apart as missing or empty.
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
        // If the buffer is too small, the call answers the size it needs, counting the NUL; if the
        // value fits, it answers the length without the NUL. For "abc", the first call answers 4
        // and the second writes 3, which is less, so the loop ends.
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
        // The value grew between the calls, so the loop tries again with the larger size.
        needed = written;
    }
    std::u16string text = from_wide(value);
    // If utf16_to_utf8 rejects the text, the variable reads as unset.
    if (!utf16_to_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

void harden_process_environment() {
    for (const std::wstring& name : web_view_variable_names()) {
        // A null value deletes the variable; a failure is ignored.
        SetEnvironmentVariableW(name.c_str(), nullptr);
    }
}

} // namespace velkora::platform
