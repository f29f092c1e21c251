/*
 * Exposes the updater to the page as four commands, each run as a task so that downloads and
 * installer starts never hold the UI thread. setup builds one Updater from the configuration
 * section unless one was given directly, and handle shares it with each task, so the handles that
 * check hands out stay valid for later calls. Arguments are read from the call's JSON object, with
 * error texts that name the command and the key, and results become replies: a value as JSON text,
 * success as null, a failure as a rejection.
 */
#include "shell/plugins/updater_plugin.hpp"

#include "app/command_args.hpp"
#include "app/task_runtime.hpp"
#include "shell/plugins/plugins.hpp"
#include "updater/updater.hpp"

#include <array>
#include <expected>
#include <memory>
#include <new>

namespace velkora::shell {
namespace {

constexpr std::array<std::string_view, 4> updater_commands{"check", "download", "install",
                                                           "download_and_install"};

std::string argument_error(std::string_view cmd, std::string_view key, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
           "`: " + std::string(detail);
}

std::expected<const Json*, std::string> argument(const app::CallArgs& args, std::string_view cmd,
                                                 std::string_view key) {
    // Byte-array arguments and non-object JSON give the same missing-key error as an absent key.
    const auto* json = std::get_if<Json>(&args);
    if (json != nullptr && json->is_object()) {
        if (const auto found = json->find(std::string(key)); found != json->end()) {
            return &*found;
        }
    }
    // For cmd "install" and key "rid" the text reads: invalid args `rid` for command `install`:
    // command install missing required key rid.
    return std::unexpected(argument_error(
        cmd, key, "command " + std::string(cmd) + " missing required key " + std::string(key)));
}

std::expected<std::uint64_t, std::string> read_rid(const app::CallArgs& args, std::string_view cmd) {
    const auto value = argument(args, cmd, "rid");
    if (!value) {
        return std::unexpected(value.error());
    }
    const Json& rid = **value;
    // Accepts any non-negative integer: unsigned values directly, signed ones only when not below
    // zero; a float or -1 gets the u64 type mismatch.
    if (!rid.is_number_integer() || (!rid.is_number_unsigned() && rid.get<std::int64_t>() < 0)) {
        return std::unexpected(argument_error(cmd, "rid", app::type_mismatch(rid, "u64")));
    }
    return rid.get<std::uint64_t>();
}

std::expected<ChannelId, std::string> read_channel(const app::CallArgs& args, std::string_view cmd) {
    const auto value = argument(args, cmd, "onEvent");
    if (!value) {
        return std::unexpected(value.error());
    }
    const auto channel = channel_from_arg(**value);
    if (!channel) {
        return std::unexpected(argument_error(cmd, "onEvent", app::type_mismatch(**value, "a channel")));
    }
    return *channel;
}

// A result with a value replies with its JSON text; an error rejects with the error's text.
app::Reply reply(const CommandResult<Json>& result) {
    return result ? app::Reply{true, to_json_text(*result)} : app::reject_with_text(result.error().text);
}

app::Reply reply(const CommandResult<void>& result) {
    return result ? app::Reply{true, "null"} : app::reject_with_text(result.error().text);
}

// One call, on a worker: the download and the installer's start take their time.
app::Reply run(updater::Updater& updater, const PluginCall& call) {
    const std::string& cmd = call.command;
    if (cmd == "check") {
        return reply(updater.check());
    }
    // Both download commands need onEvent, which is read before rid, so a call missing both
    // reports onEvent; install takes no channel.
    std::optional<ChannelId> channel;
    if (cmd != "install") {
        const auto read = read_channel(call.args, cmd);
        if (!read) {
            return app::reject_with_text(read.error());
        }
        channel = *read;
    }
    const auto rid = read_rid(call.args, cmd);
    if (!rid) {
        return app::reject_with_text(rid.error());
    }
    if (cmd == "install") {
        return reply(updater.install(*rid));
    }
    // on_event captures the channel by reference and runs only within the call below, while the
    // channel is set.
    const auto on_event = [&](const Json& message) { call.channels.send(*channel, message); };
    // Anything other than download here is download_and_install, the only command left once check
    // and install have returned.
    return reply(cmd == "download" ? updater.download(*rid, on_event)
                                   : updater.download_and_install(*rid, on_event));
}

// A hostile server or package must not end the program through a failed allocation (a manifest
// or a download far larger than any real one): the call fails instead.
app::Reply run_within_memory(updater::Updater& updater, const PluginCall& call) {
    try {
        return run(updater, call);
    } catch (const std::bad_alloc&) {
        return app::reject_with_text("Não há memória suficiente para concluir esta operação do atualizador.");
    }
}

class UpdaterPlugin final : public Plugin {
  public:
    UpdaterPlugin() = default;
    explicit UpdaterPlugin(updater::Settings settings)
        : updater_(std::make_shared<updater::Updater>(std::move(settings))) {}

    std::string_view name() const override { return "updater"; }
    std::span<const std::string_view> commands() const override { return updater_commands; }

    void setup(const PluginSetup& setup) override {
        // A plugin built with settings keeps them, and the configuration section is not read.
        if (updater_) {
            return; // given its settings directly
        }
        auto settings = updater::settings_from_section(setup.settings, setup.app_version);
        if (settings) {
            updater_ = std::make_shared<updater::Updater>(std::move(*settings));
        } else {
            // The error is kept so that every later call rejects with the reason setup failed.
            setup_error_ = settings.error();
        }
    }

    void handle(PluginCall call) override {
        if (!updater_) {
            // An empty setup error falls back to the fixed not-configured text.
            call.resolve(app::reject_with_text(setup_error_.empty() ? "O atualizador não foi configurado."
                                                                    : setup_error_));
            return;
        }
        // The task holds its own share of the Updater, which therefore lives as long as any task
        // that uses it; the call moves into the task whole and is resolved there once.
        app::TaskRuntime::instance().spawn([updater = updater_, call = std::move(call)]() mutable {
            call.resolve(run_within_memory(*updater, call));
        });
    }

  private:
    // Shared with the tasks: the handles that check hands out live here between the calls.
    std::shared_ptr<updater::Updater> updater_;
    // Empty unless setup failed to build the Updater.
    std::string setup_error_;
};

} // namespace

std::unique_ptr<Plugin> make_updater_plugin() {
    return std::make_unique<UpdaterPlugin>();
}

// With settings given here, setup leaves the configuration section unread; the overload above
// builds the Updater in setup.
std::unique_ptr<Plugin> make_updater_plugin(updater::Settings settings) {
    return std::make_unique<UpdaterPlugin>(std::move(settings));
}

} // namespace velkora::shell
