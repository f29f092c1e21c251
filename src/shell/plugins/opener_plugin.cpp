#include "app/command_args.hpp"
#include "app/command_bridge.hpp"
#include "app/task_runtime.hpp"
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

// The answer when an allowed address could not be opened without this program's rights (on Windows:
// no desktop shell to hand it to).
constexpr std::string_view link_not_opened = "Não foi possível abrir o link sem permissões de administrador.";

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
        // The grant's scope and the seam's own rule for what it hands to a browser.
        if (!url_in_scope(*url, call.scope) || !platform::is_openable_web_address(*url)) {
            call.resolve(app::reject_with_text("Not allowed to open url " + *url));
            return;
        }
        // The desktop's shell answers across processes: not on the UI thread.
        app::TaskRuntime::instance().spawn([url = std::move(*url), call = std::move(call)]() mutable {
            call.resolve(platform::open_web_address(url)
                             ? app::Reply{true, "null"}
                             : app::reject_with_text(std::string(link_not_opened)));
        });
    }
};

} // namespace

std::unique_ptr<Plugin> make_opener_plugin() {
    return std::make_unique<OpenerPlugin>();
}

} // namespace velkora::shell
