#include "base/utf.hpp"
#include "platform/environment.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace velkora::platform {

std::optional<std::u16string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return utf8_to_utf16(value);
}

// The Linux build has no WebView2: its variables go all the same, so that both builds behave alike.
// Everything else (WebKit's own variables among them) stays for the web view.
void harden_process_environment() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos && text.starts_with("WEBVIEW2_")) {
            names.emplace_back(text.substr(0, equals));
        }
    }
    for (const std::string& name : names) {
        unsetenv(name.c_str());
    }
}

} // namespace velkora::platform
