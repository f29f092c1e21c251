#pragma once

// The application context: the built-in configuration with everything the shell is built from.

#include "base/json.hpp"
#include "platform/window_icon.hpp"
#include "shell/page_table.hpp"
#include "shell/permissions.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::shell {

// One window's settings; every member not in the configuration keeps the default written here.
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = "Velkora";
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<int> max_width;
    std::optional<int> max_height;
    bool center = false;
    bool create = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool javascript_disabled = false;
    bool incognito = false;
    bool use_https_scheme = false;
};

struct SemVer {
    int major = 0;
    int minor = 0;
    int patch = 0;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string short_name;
};

struct Configuration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string page_folder;
    std::string dev_url;
    std::vector<WindowConfig> windows;
    std::optional<std::string> content_security_policy;
    Json plugins; // plugin name → its settings section
};

struct AppContext {
    Configuration config;
    PageTable pages;
    std::optional<platform::RgbaImage> default_icon;
    PackageInfo package;
    Permissions permissions;
};

// The built-in data, as compiled in from config/.
std::string_view builtin_configuration_text();
std::string_view builtin_permission_text();

// "0.2.0" → {0, 2, 0}; nullopt for anything else than three dot-separated numbers.
std::optional<SemVer> parse_version(std::string_view text);

// Builds the context from the built-in data; a fault in it (malformed data) throws.
AppContext build_app_context(PageTable pages);

} // namespace velkora::shell
