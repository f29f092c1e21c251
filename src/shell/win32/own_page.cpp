/*
 * Builds the program's origin from page_scheme and matches addresses against it by prefix, for
 * navigation, message and request checks.
 */
#include "shell/win32/own_page.hpp"

#include "base/json.hpp"
#include "shell/host.hpp"

namespace velkora::shell::win32 {

std::string own_origin() {
    return "http://" + std::string(page_scheme) + ".localhost";
}

std::optional<std::string> own_page_path(std::string_view uri) {
    const std::string prefix = own_origin() + "/";
    // The prefix includes the slash, so a host that merely begins with the origin's text does not
    // match.
    if (!uri.starts_with(prefix)) {
        return std::nullopt;
    }
    // Keeps the slash: "<origin>/a.html?x" gives "/a.html".
    std::string_view path = uri.substr(prefix.size() - 1);
    path = path.substr(0, path.find_first_of("?#"));
    return std::string(path);
}

bool is_own_page(std::string_view uri) {
    return own_page_path(uri).has_value();
}

std::string guarded_page_script(std::string_view script) {
    // The origin goes in as a JSON string literal.
    return "if (window === window.top && window.location.origin === " + to_json_text(Json(own_origin())) +
           ") {\n" + std::string(script) + "\n}\n";
}

} // namespace velkora::shell::win32
