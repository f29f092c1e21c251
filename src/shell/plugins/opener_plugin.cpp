#include "app/command_args.hpp"
#include "app/command_bridge.hpp"
#include "platform/launch.hpp"
#include "shell/permissions.hpp"
#include "shell/plugins/link_script.hpp"
#include "shell/plugins/opener_scope.hpp"
#include "shell/plugins/plugins.hpp"

#include <algorithm>
#include <array>

namespace velkora::shell {

bool url_in_scope(std::string_view url, std::span<const Json> scope) {
    return std::ranges::any_of(scope, [&](const Json& entry) {
        return entry.is_object() && entry.contains("url") && entry.at("url").is_string() &&
               glob_match(entry.at("url").get_ref<const std::string&>(), url);
    });
}

namespace {

constexpr std::array<std::string_view, 3> opener_commands{"open_url", "open_path", "reveal_item_in_dir"};

class OpenerPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "opener"; }
    std::span<const std::string_view> commands() const override { return opener_commands; }
    std::string_view page_script() const override { return link_script; }

    void handle(PluginCall call) override {
        if (call.command != "open_url") {
            // Never granted to the page; nothing here opens paths.
            call.resolve(app::reject_with_text(app::command_not_found("plugin:opener|" + call.command)));
            return;
        }
        auto url = app::read_text(call.args, "open_url", "url");
        if (!url) {
            call.resolve(app::reject_with_text(url.error()));
            return;
        }
        if (!url_in_scope(*url, call.scope)) {
            call.resolve(app::reject_with_text("Not allowed to open url " + *url));
            return;
        }
        auto opened = platform::open_with_system_handler(*url);
        call.resolve(opened ? app::Reply{true, "null"} : app::reject_with_text(opened.error().message()));
    }
};

} // namespace

std::unique_ptr<Plugin> make_opener_plugin() {
    return std::make_unique<OpenerPlugin>();
}

} // namespace velkora::shell
