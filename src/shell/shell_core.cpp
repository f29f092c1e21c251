/*
 * Carries page messages to their handlers: receive checks the key with read_page_message, then
 * sends plugin: commands through the permission check to the shell's own queries or a registered
 * plugin, and all other commands to the command handler. Answers go to the caller's resolver or,
 * lacking one, through a PageOutbox shared with resolvers and channel senders. The outbox
 * evaluates script in the page and parks channel messages over 8192 bytes until the page fetches
 * them once.
 */
#include "shell/shell_core.hpp"

#include "app/command_bridge.hpp"
#include "platform/installer_type.hpp"
#include "shell/bootstrap_script.hpp"
#include "shell/page_message.hpp"
#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

namespace velkora::shell {
namespace {

// Commands that begin with this go to route_plugin_call; every other command goes to the command
// handler.
constexpr std::string_view plugin_prefix = "plugin:";
// The shell's own command through which the page fetches a large channel message; never ACL-checked.
constexpr std::string_view channel_fetch_command = "plugin:__channel__|fetch";

app::Reply resolved(Json value) {
    return app::Reply{true, to_json_text(value)};
}

} // namespace

// Until set_command_handler is called, the handler takes nothing, so every non-plugin command is
// rejected as not found.
ShellBuilder::ShellBuilder(RequestKey key, std::string bootstrap_script)
    : key_(std::move(key)), bootstrap_script_(std::move(bootstrap_script)),
      command_handler_([](app::CommandCall&) { return false; }) {}

void ShellBuilder::register_plugin(std::unique_ptr<Plugin> plugin) {
    // Removing any plugin of the same name first keeps names unique, which find_plugin relies on.
    std::erase_if(plugins_, [&](const auto& registered) { return registered->name() == plugin->name(); });
    plugins_.push_back(std::move(plugin));
}

void PageOutbox::answer(std::uint64_t call_id, const app::Reply& reply) {
    // Calls the page callback named for the call id with the ok flag and the reply's JSON text;
    // the ?. call does nothing when that callback is undefined in the page.
    evaluate_(page_callback(call_id) + "?.(" + (reply.ok ? "true" : "false") + ", " + reply.json + ")");
}

void PageOutbox::send(ChannelId channel, const Json& message) {
    std::string text = to_json_text(message);
    // The lock spans index and evaluation, so messages reach the page in the order of their indices.
    const std::scoped_lock lock(mutex_);
    // Each channel counts from 0, since the map creates a missing entry as zero; the same index
    // later names a parked large message.
    const std::uint64_t index = next_index_[channel.value]++;
    const std::string target = page_callback(channel.value) + "?.(" + std::to_string(index);
    // A text over 8192 bytes is parked under channel and index, and the page gets only null with
    // the flag true, telling it to fetch the text through channel_fetch_command.
    if (text.size() > inline_limit) {
        large_[{channel.value, index}] = std::move(text);
        evaluate_(target + ", null, true)");
    } else {
        evaluate_(target + ", " + text + ", false)");
    }
}

std::optional<std::string> PageOutbox::take_large_message(ChannelId channel, std::uint64_t index) {
    const std::scoped_lock lock(mutex_);
    const auto found = large_.find({channel.value, index});
    if (found == large_.end()) {
        return std::nullopt;
    }
    // Erased when taken, so each large message is handed out once and a second fetch finds
    // nothing.
    std::string text = std::move(found->second);
    large_.erase(found);
    return text;
}

ShellCore::ShellCore(ShellBuilder builder, const AppContext& context, std::string window_label, PageLink link)
    : key_(std::move(builder.key_)), bootstrap_script_(std::move(builder.bootstrap_script_)),
      plugins_(std::move(builder.plugins_)), command_handler_(std::move(builder.command_handler_)),
      context_(context), window_label_(std::move(window_label)), link_(std::move(link)),
      outbox_(std::make_shared<PageOutbox>(link_.evaluate)) {
    // Plugins with no section in the configuration get this null Json as their settings.
    const Json none;
    for (const auto& plugin : plugins_) {
        const std::string name(plugin->name());
        const Json& settings =
            context_.config.plugins.contains(name) ? context_.config.plugins.at(name) : none;
        plugin->setup(PluginSetup{settings, context_.config.version});
    }
}

std::vector<std::string> ShellCore::page_scripts() const {
    std::vector<std::string> scripts{bootstrap_script_};
    for (const auto& plugin : plugins_) {
        if (!plugin->page_script().empty()) {
            scripts.emplace_back(plugin->page_script());
        }
    }
    return scripts;
}

void ShellCore::receive(std::string_view text, bool local_page, app::Resolver reply) {
    auto message = read_page_message(text, key_);
    if (!message) {
        // A call of the page's that is past the bounds is rejected, so that its promise settles; any other
        // refused text is not answered.
        const MessageRefusal refusal = message.error();
        // Only these two refusals get an answer, and only when keyed_call_id finds a call id in
        // the text; the rejection goes the way a normal answer would.
        if (refusal == MessageRefusal::too_large || refusal == MessageRefusal::too_many) {
            if (const auto id = keyed_call_id(text, key_)) {
                const app::Reply rejected = app::reject_with_text(
                    refusal == MessageRefusal::too_large ? call_too_large_text : call_too_many_values_text);
                if (reply) {
                    reply(rejected);
                } else {
                    outbox_->answer(*id, rejected);
                }
            }
        }
        return;
    }
    // Without a resolver from the caller, answers go to the outbox under the message's id; the
    // lambda holds its own shared_ptr, keeping the outbox alive as long as the resolver.
    app::Resolver resolve = std::move(reply);
    if (!resolve) {
        resolve = [outbox = outbox_, id = message->id](app::Reply answer) { outbox->answer(id, answer); };
    }
    if (message->cmd.starts_with(plugin_prefix)) {
        route_plugin_call(std::move(message->cmd), std::move(message->args), std::move(resolve), local_page);
        return;
    }
    app::CommandCall call{std::move(message->cmd), std::move(message->args), std::move(resolve)};
    // A handler that returns false has not taken the call, so it is rejected with
    // command_not_found.
    if (!command_handler_(call)) {
        call.resolve(app::reject_with_text(app::command_not_found(call.name)));
    }
}

void ShellCore::route_plugin_call(std::string name, app::CallArgs args, app::Resolver resolve,
                                  bool local_page) {
    // The fetch is answered before the permission check, so it needs no grant.
    if (name == channel_fetch_command) {
        answer_channel_fetch(args, resolve);
        return;
    }
    // Permission is checked on the full name, the window label and whether the page is local; on
    // success the scope is handed to the plugin.
    auto scope = context_.permissions.check(name, window_label_, local_page);
    if (!scope) {
        resolve(app::reject_with_text(scope.error()));
        return;
    }
    // For plugin:app|version this yields plugin app and command version; a name with no bar gives
    // an empty command.
    const std::string_view rest = std::string_view(name).substr(plugin_prefix.size());
    const auto bar = rest.find('|');
    const std::string_view plugin_name = rest.substr(0, bar);
    const std::string_view command =
        bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    // Shell queries are tried only after the permission check, so they need a grant like any
    // plugin command.
    if (answer_shell_query(plugin_name, command, resolve)) {
        return;
    }
    Plugin* plugin = find_plugin(plugin_name);
    // A registered plugin still rejects a command it does not list.
    if (plugin == nullptr || std::ranges::find(plugin->commands(), command) == plugin->commands().end()) {
        resolve(app::reject_with_text(app::command_not_found(name)));
        return;
    }
    ChannelSender channels(
        [outbox = outbox_](ChannelId channel, Json message) { outbox->send(channel, message); });
    plugin->handle(PluginCall{std::string(command), std::move(args), std::move(*scope), std::move(resolve),
                              std::move(channels)});
}

// The granted app and window queries that the shell answers itself.
bool ShellCore::answer_shell_query(std::string_view plugin, std::string_view command,
                                   app::Resolver& resolve) {
    const Configuration& config = context_.config;
    if (plugin == "app") {
        if (command == "name") {
            resolve(resolved(Json(config.product_name)));
        } else if (command == "version") {
            resolve(resolved(Json(config.version)));
        } else if (command == "identifier") {
            resolve(resolved(Json(config.identifier)));
        } else if (command == "bundle_type") {
            const auto type = platform::bundle_type_name(platform::installer_type());
            resolve(resolved(type ? Json(*type) : Json(nullptr)));
        } else {
            return false;
        }
        return true;
    }
    if (plugin == "window") {
        if (command == "title") {
            resolve(resolved(Json(link_.window_title())));
        } else if (command == "is_maximized") {
            resolve(resolved(Json(link_.window_is_maximized())));
        } else {
            return false;
        }
        return true;
    }
    return false;
}

void ShellCore::answer_channel_fetch(const app::CallArgs& args, app::Resolver& resolve) {
    // Anything but a JSON object with unsigned channel and index, or a message already taken, gets
    // the same not-found rejection.
    const Json* object = std::get_if<Json>(&args);
    if (object != nullptr && object->is_object() && object->contains("channel") &&
        object->contains("index") && object->at("channel").is_number_unsigned() &&
        object->at("index").is_number_unsigned()) {
        auto text = outbox_->take_large_message(ChannelId{object->at("channel").get<std::uint64_t>()},
                                                object->at("index").get<std::uint64_t>());
        if (text) {
            resolve(app::Reply{true, std::move(*text)});
            return;
        }
    }
    resolve(app::reject_with_text("channel message not found"));
}

Plugin* ShellCore::find_plugin(std::string_view name) const {
    const auto found =
        std::ranges::find_if(plugins_, [&](const auto& plugin) { return plugin->name() == name; });
    return found == plugins_.end() ? nullptr : found->get();
}

} // namespace velkora::shell
