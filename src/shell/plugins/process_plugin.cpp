/*
 * Ends or restarts the process at the page's request. exit ends at once with the page's code;
 * restart first starts a new copy and ends with 0 only when that start succeeds, otherwise
 * rejecting the call with the launch error. std::_Exit runs no destructors or exit handlers.
 */
#include "platform/launch.hpp"
#include "shell/plugins/plugins.hpp"

#include <array>
#include <cstdlib>

namespace velkora::shell {
namespace {

constexpr std::array<std::string_view, 2> process_commands{"exit", "restart"};

// The exit code of "exit": `code`, an integer; absent or of another type ends with 0.
int exit_code_from(const app::CallArgs& args) {
    // Byte-array arguments hold no Json, so such a call also exits with 0.
    const Json* object = std::get_if<Json>(&args);
    if (object == nullptr || !object->is_object() || !object->contains("code") ||
        !object->at("code").is_number_integer()) {
        return 0;
    }
    return object->at("code").get<int>();
}

class ProcessPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "process"; }
    std::span<const std::string_view> commands() const override { return process_commands; }

    void handle(PluginCall call) override {
        // Any command other than exit is taken as restart; the shell passes only the names in
        // commands().
        if (call.command == "exit") {
            std::_Exit(exit_code_from(call.args));
        }
        if (auto started = platform::start_self_again(); !started) {
            call.resolve(app::reject_with_text(started.error().message()));
            return;
        }
        std::_Exit(0);
    }
};

} // namespace

std::unique_ptr<Plugin> make_process_plugin() {
    return std::make_unique<ProcessPlugin>();
}

} // namespace velkora::shell
