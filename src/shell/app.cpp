/*
 * Builds the application and runs it. build starts the host, finds the window the configuration
 * marks for creation and builds the shell core with a link to the host's evaluator, title and
 * maximized state. run hands that window, the pages, the icon and the core's page scripts to the
 * host's event loop, passing each page message to the core. run needs the core that build creates.
 */
#include "shell/app.hpp"

#include <algorithm>

namespace velkora::shell {
namespace {

// The window that the configuration marks for creation; the shell has one.
const WindowConfig* created_window(const Configuration& config) {
    // The first window with create set; any later one is ignored.
    const auto found = std::ranges::find_if(config.windows, [](const WindowConfig& w) { return w.create; });
    return found == config.windows.end() ? nullptr : &*found;
}

} // namespace

std::expected<std::unique_ptr<App>, std::string> App::build(ShellBuilder builder, AppContext context) {
    auto host = Host::create();
    if (!host) {
        return std::unexpected(host.error());
    }
    std::unique_ptr<App> app(new App(std::move(context), std::move(*host)));
    const WindowConfig* window = created_window(app->context_.config);
    // Without a created window the core is still labelled "main"; run then reports the missing
    // window.
    const std::string label = window == nullptr ? "main" : window->label;
    Host* host_ptr = app->host_.get();
    // Answers and channel messages come from workers that may still run once the host has gone.
    PageLink link{host_ptr->evaluator(), [host_ptr] { return host_ptr->window_title(); },
                  [host_ptr] { return host_ptr->window_is_maximized(); }};
    app->core_ = std::make_unique<ShellCore>(std::move(builder), app->context_, label, std::move(link));
    return app;
}

std::expected<void, std::string> App::run() {
    const auto& windows = context_.config.windows;
    // The same search as created_window, but here a missing window is an error.
    const auto main_window = std::ranges::find_if(windows, [](const WindowConfig& w) { return w.create; });
    if (main_window == windows.end()) {
        return std::unexpected("the configuration creates no window");
    }
    // The handler holds the core's raw pointer; core_ lives as long as this App, which is alive
    // for the whole run call.
    ShellCore* core = core_.get();
    return host_->run(HostWindow{*main_window, context_.pages, context_.default_icon, core->page_scripts(),
                                 [core](std::string_view message, bool local_page, MessageReply reply) {
                                     core->receive(message, local_page, std::move(reply));
                                 },
                                 context_.config.identifier});
}

} // namespace velkora::shell
