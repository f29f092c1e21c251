// Wine sets APPDATA, TEMP and the like from its own registry over the Unix environment, so the
// folders that the test helper gives a test arrive as VELKORA_TEST_SET_<NAME>=<path> and are set
// here, before any test runs. Nothing else in the test program reads them before this.
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::wstring_view prefix = L"VELKORA_TEST_SET_";

void apply_test_folders() {
    std::vector<std::pair<std::wstring, std::wstring>> changes;
    const LPWCH block = GetEnvironmentStringsW();
    if (block == nullptr) {
        return;
    }
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        const auto equals = text.find(L'=', prefix.size());
        if (text.starts_with(prefix) && equals != std::wstring_view::npos) {
            std::wstring value(text.substr(equals + 1));
            std::ranges::replace(value, L'/', L'\\');
            changes.emplace_back(text.substr(prefix.size(), equals - prefix.size()), std::move(value));
        }
    }
    FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : changes) {
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
}

[[maybe_unused]] const bool applied = (apply_test_folders(), true);

} // namespace
