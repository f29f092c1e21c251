#pragma once

// A plugin answers the page's calls named "plugin:{name}|{command}".
//
// How a call reaches a plugin: the shell checks the request key, then the command permissions
// (a call that is not granted never reaches the plugin), then that the command is one of the
// plugin's commands() (otherwise the page gets "Command {full name} not found"). Only then does
// it call handle(), on the UI thread.
//
// How a plugin answers: exactly once, through call.resolve, from any thread:
//     call.resolve(app::Reply{true, to_json_text(value)});   // the page's promise resolves with value
//     call.resolve(app::reject_with_text("some error"));     // the page's promise rejects with the text
// handle() must not block the UI thread: long work (a download, an install) moves the whole call
// into a task, e.g. app::TaskRuntime::instance().spawn([call = std::move(call)]() mutable { ... });
//
// How a plugin sends channel messages: the page passes `new window.velkora.Channel(onmessage)` as
// an argument value; read it with channel_from_arg(args["onEvent"]) and send with
// call.channels.send(channel, message). Messages reach the page's handler in the order sent; the
// sender is copyable and may be used from any thread, before or after the call is answered.
//
// Ending the process (the updater after starting the installer, the process plugin): std::_Exit(code);
// nothing waits for running tasks.

#include "app/command_call.hpp"
#include "base/json.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::shell {

// A channel that the page created and passed as an argument value.
struct ChannelId {
    std::uint64_t value = 0;
    friend bool operator==(ChannelId, ChannelId) = default;
};

// The channel an argument value refers to; nullopt when the value is not a channel reference.
std::optional<ChannelId> channel_from_arg(const Json& value);

// Sends messages on the page's channels; thread-safe and cheap to copy.
class ChannelSender {
  public:
    using Send = std::function<void(ChannelId, Json)>;

    ChannelSender() = default;
    explicit ChannelSender(Send send) : send_(std::move(send)) {}

    void send(ChannelId channel, Json message) const {
        if (send_) {
            send_(channel, std::move(message));
        }
    }

  private:
    Send send_;
};

// One granted call of one of a plugin's commands.
struct PluginCall {
    std::string command; // the command's own name, e.g. "download_and_install"
    app::CallArgs args;  // a JSON object, or raw bytes when the page sent a byte array
    std::vector<Json>
        scope; // the grant's allowed scope entries, e.g. {"url": "https://*"}; empty when unscoped
    app::Resolver resolve;  // answers the page's call, exactly once
    ChannelSender channels; // messages to the page's channels
};

// What a plugin learns once, when the application is built.
struct PluginSetup {
    const Json& settings;         // its section of the built-in configuration; null when it has none
    std::string_view app_version; // the program's version, "0.2.0"
};

class Plugin {
  public:
    virtual ~Plugin() = default;

    virtual std::string_view name() const = 0;
    virtual std::span<const std::string_view> commands() const = 0;

    // Called once, on the UI thread, before the window opens.
    virtual void setup(const PluginSetup& setup) { (void)setup; }

    // A script injected into every page at document start, after the shell's bootstrap; empty for none.
    virtual std::string_view page_script() const { return {}; }

    // A granted call of one of commands(); runs on the UI thread and must not block it.
    virtual void handle(PluginCall call) = 0;
};

} // namespace velkora::shell
