/*
 * Turns the built-in configuration and permission texts into an AppContext. build_app_context
 * parses the JSON, reads the configuration and package details from it, parses the permissions and
 * reads the default window icon. Invalid JSON, a version that is not three numbers or permissions
 * that do not parse throw, while an icon that cannot be read only leaves the icon empty. Window
 * settings go through read_if_present, so absent keys keep the WindowConfig defaults.
 */
#include "shell/app_context.hpp"

#include <charconv>
#include <stdexcept>

namespace velkora::shell {
namespace {

// An absent key leaves the target untouched; a present one replaces it.
template <class T> void read_if_present(const Json& object, const char* key, T& into) {
    if (object.contains(key)) {
        into = object.at(key).get<T>();
    }
}

// The overload for optional ints, preferred to the template as a non-template match: a null value
// counts as absent, so "minWidth": null leaves the option empty instead of being read as a number.
void read_if_present(const Json& object, const char* key, std::optional<int>& into) {
    if (object.contains(key) && !object.at(key).is_null()) {
        into = object.at(key).get<int>();
    }
}

// Each camelCase key fills the matching member; absent "create", for example, leaves it true.
WindowConfig window_from(const Json& settings) {
    WindowConfig window;
    read_if_present(settings, "label", window.label);
    read_if_present(settings, "url", window.url);
    read_if_present(settings, "title", window.title);
    read_if_present(settings, "width", window.width);
    read_if_present(settings, "height", window.height);
    read_if_present(settings, "minWidth", window.min_width);
    read_if_present(settings, "minHeight", window.min_height);
    read_if_present(settings, "maxWidth", window.max_width);
    read_if_present(settings, "maxHeight", window.max_height);
    read_if_present(settings, "center", window.center);
    read_if_present(settings, "create", window.create);
    read_if_present(settings, "resizable", window.resizable);
    read_if_present(settings, "maximizable", window.maximizable);
    read_if_present(settings, "minimizable", window.minimizable);
    read_if_present(settings, "closable", window.closable);
    read_if_present(settings, "fullscreen", window.fullscreen);
    read_if_present(settings, "maximized", window.maximized);
    read_if_present(settings, "visible", window.visible);
    read_if_present(settings, "focus", window.focus);
    read_if_present(settings, "decorations", window.decorations);
    read_if_present(settings, "transparent", window.transparent);
    read_if_present(settings, "alwaysOnTop", window.always_on_top);
    read_if_present(settings, "skipTaskbar", window.skip_taskbar);
    read_if_present(settings, "dragDropEnabled", window.drag_drop_enabled);
    read_if_present(settings, "zoomHotkeysEnabled", window.zoom_hotkeys_enabled);
    read_if_present(settings, "javascriptDisabled", window.javascript_disabled);
    read_if_present(settings, "incognito", window.incognito);
    read_if_present(settings, "useHttpsScheme", window.use_https_scheme);
    return window;
}

// A failed parse becomes an exception naming the text, as in "the built-in configuration is not
// valid JSON".
Json parse_or_throw(std::string_view text, const char* what) {
    auto parsed = parse_json(text);
    if (!parsed) {
        throw std::runtime_error(std::string(what) + " is not valid JSON");
    }
    return std::move(*parsed);
}

Configuration configuration_from(const Json& data) {
    Configuration config;
    // These keys are read with at and get no defaults, unlike a window's settings.
    config.product_name = data.at("productName").get<std::string>();
    config.version = data.at("version").get<std::string>();
    config.identifier = data.at("identifier").get<std::string>();
    config.page_folder = data.at("build").at("frontendDist").get<std::string>();
    config.dev_url = data.at("build").at("devUrl").get<std::string>();
    for (const Json& window : data.at("app").at("windows")) {
        config.windows.push_back(window_from(window));
    }
    // The csp key itself is read with at, but its value may be null, which leaves no policy.
    const Json& csp = data.at("app").at("security").at("csp");
    if (!csp.is_null()) {
        config.content_security_policy = csp.get<std::string>();
    }
    // The plugins section is kept whole as JSON, for each plugin to read its own settings.
    config.plugins = data.at("plugins");
    return config;
}

PackageInfo package_from(const Json& data, const Configuration& config) {
    // "1.2" or "1.2.3-beta" fails here and throws, naming the version.
    const auto version = parse_version(config.version);
    if (!version) {
        throw std::runtime_error("the version " + config.version + " is not a semantic version");
    }
    const Json& package = data.at("package");
    return PackageInfo{config.product_name, *version, package.at("authors").get<std::string>(),
                       package.at("description").get<std::string>(),
                       package.at("shortName").get<std::string>()};
}

std::optional<platform::RgbaImage> default_window_icon() {
    auto icon = platform::read_default_window_icon();
    if (!icon) {
        return std::nullopt; // an icon that cannot be read is simply absent
    }
    return std::move(*icon);
}

} // namespace

std::optional<SemVer> parse_version(std::string_view text) {
    SemVer version;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    // Pointers to the three parts let one loop fill them in order.
    int* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t index = 0; index < 3; ++index) {
        // A dot must come before the second and third numbers, never before the first.
        if (index > 0) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
        // from_chars fails on a part with no digits or one too large for an int.
        const auto [next, error] = std::from_chars(at, end, *parts[index]);
        if (error != std::errc{} || next == at) {
            return std::nullopt;
        }
        at = next;
    }
    // Trailing text is rejected: for "1.2.3-beta" the three numbers are read, then at points at
    // '-' and not at the end.
    if (at != end) {
        return std::nullopt;
    }
    return version;
}

AppContext build_app_context(PageTable pages) {
    const Json data = parse_or_throw(builtin_configuration_text(), "the built-in configuration");
    Configuration config = configuration_from(data);
    PackageInfo package = package_from(data, config);
    // A permission text that does not parse throws with the parser's own error text.
    auto permissions = Permissions::parse(builtin_permission_text());
    if (!permissions) {
        throw std::runtime_error(permissions.error());
    }
    // default_window_icon may be nullopt; the context is built either way.
    return AppContext{std::move(config), pages, default_window_icon(), std::move(package),
                      std::move(*permissions)};
}

} // namespace velkora::shell
