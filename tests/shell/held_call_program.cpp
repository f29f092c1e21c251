// A call still running when the window closes, as an update download or a restore point may be: it
// sends on its channel and answers only once the application, and with it the host, has gone, as at
// the program's end. Assembled as start-up assembles the program, with the updater's download held.
// Ends with 0 when that touched nothing freed; under AddressSanitizer a use of the freed host ends it
// with the sanitizer's report instead.
#include "app/command_bridge.hpp"
#include "app/task_runtime.hpp"
#include "shell/app.hpp"
#include "shell/bootstrap_script.hpp"
#include "shell/plugins/plugins.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#ifdef _WIN32
#include "platform/win32/windows.hpp"
#endif

namespace velkora::shell {
namespace {

constexpr std::string_view start_download = R"js(
window.velkora.invoke("plugin:updater|download", { rid: 1, onEvent: new window.velkora.Channel(() => {}) });
return true;
)js";

struct HeldCall {
    std::function<void()> close_window;
    std::atomic<bool> received{false};
    std::latch released{1};
    std::latch finished{1};
};

// Takes the place of the updater: its download runs on a worker until it is let go.
class HeldDownload final : public Plugin {
  public:
    explicit HeldDownload(std::shared_ptr<HeldCall> held) : held_(std::move(held)) {}
    std::string_view name() const override { return "updater"; }
    std::span<const std::string_view> commands() const override { return commands_; }

    void handle(PluginCall call) override {
        if (held_->received.exchange(true)) {
            return;
        }
        app::TaskRuntime::instance().spawn([held = held_, call = std::move(call)]() mutable {
            held->released.wait();
            const auto* args = std::get_if<Json>(&call.args);
            const auto channel = args != nullptr ? channel_from_arg(args->value("onEvent", Json())) : std::nullopt;
            for (int chunk = 0; channel && chunk < 100; ++chunk) {
                call.channels.send(*channel, Json{{"event", "Progress"}, {"chunk", chunk}});
            }
            call.resolve(app::Reply{true, "null"});
            call = PluginCall{};
            held->finished.count_down();
        });
        held_->close_window();
    }

  private:
    static constexpr std::array<std::string_view, 1> commands_{"download"};
    std::shared_ptr<HeldCall> held_;
};

int run() {
    auto held = std::make_shared<HeldCall>();
    auto key = RequestKey::generate();
    if (!key) {
        std::fprintf(stderr, "no request key: %s\n", key.error().message().c_str());
        return 2;
    }
    std::string bootstrap = render_bootstrap_script(*key);
    ShellBuilder builder(std::move(*key), std::move(bootstrap));
    builder.register_plugin(make_updater_plugin());
    builder.register_plugin(make_process_plugin());
    builder.register_plugin(make_opener_plugin());
    builder.register_plugin(std::make_unique<HeldDownload>(held));
    builder.set_command_handler(app::dispatch_command);
    auto app = App::build(std::move(builder), build_app_context(embedded_page_files()));
    if (!app) {
        std::fprintf(stderr, "the application could not be built: %s\n", app.error().c_str());
        return 2;
    }
    Host& host = (*app)->host();
    held->close_window = [&host] { host.close_window(); };
    // The GTK host runs the page's call itself; under Wine the WebView2 stand-in posts it.
    host.on_page_loaded([&host] { host.call_page_function(std::string(start_download), [](auto) {}); });
    if (auto ran = (*app)->run(); !ran) {
        std::fprintf(stderr, "the window could not be set up: %s\n", ran.error().c_str());
        return 2;
    }
    if (!held->received) {
        std::fputs("the held call never arrived\n", stderr);
        return 3;
    }
    app->reset();
    held->released.count_down();
    held->finished.wait();
    std::puts("the held call answered after the application had gone");
    std::fflush(stdout);
    return 0;
}

} // namespace
} // namespace velkora::shell

int main() {
#ifdef _WIN32
    // A fault ends the program with its own code at once, rather than in Wine's debugger.
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG {
        std::fputs("the program faulted\n", stderr);
        std::_Exit(70);
    });
#endif
    // As the program ends: at once, without the destructors of what the workers may still use.
    std::_Exit(velkora::shell::run());
}
