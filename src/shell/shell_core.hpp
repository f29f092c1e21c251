#pragma once

// The platform-free core of the shell: checks each page message's request key, applies the command
// permissions and routes the call to the command bridge, a plugin or the shell's own queries.

#include "app/command_call.hpp"
#include "shell/app_context.hpp"
#include "shell/plugin.hpp"
#include "shell/request_key.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::shell {

// What the core needs from the host for the window whose page it serves.
struct PageLink {
    std::function<void(std::string script)> evaluate; // runs script in the page; callable from any thread
    std::function<std::string()> window_title;        // UI thread
    std::function<bool()> window_is_maximized;        // UI thread
};

using CommandHandler = std::function<bool(app::CommandCall&)>;

// What start-up assembles before the application context exists.
class ShellBuilder {
  public:
    ShellBuilder(RequestKey key, std::string bootstrap_script);

    // A plugin of a name already registered replaces the earlier one.
    void register_plugin(std::unique_ptr<Plugin> plugin);
    void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }

  private:
    friend class ShellCore;
    RequestKey key_;
    std::string bootstrap_script_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler command_handler_;
};

// Delivers answers and channel messages to the page, in the order they are sent.
class PageOutbox {
  public:
    explicit PageOutbox(std::function<void(std::string)> evaluate) : evaluate_(std::move(evaluate)) {}

    void answer(std::uint64_t call_id, const app::Reply& reply);
    void send(ChannelId channel, const Json& message);
    // A channel message too large to travel inline, fetched by the page once.
    std::optional<std::string> take_large_message(ChannelId channel, std::uint64_t index);

    static constexpr std::size_t inline_limit = 8192;

  private:
    std::function<void(std::string)> evaluate_;
    std::mutex mutex_;
    std::map<std::uint64_t, std::uint64_t> next_index_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> large_;
};

class ShellCore {
  public:
    ShellCore(ShellBuilder builder, const AppContext& context, std::string window_label, PageLink link);

    // The scripts injected at document start, in order: the bootstrap, then each plugin's.
    std::vector<std::string> page_scripts() const;

    // One message posted by a page; `local_page` when it is the program's own page. The answer goes
    // through `reply`, or without one to the page callback that the message names.
    void receive(std::string_view message, bool local_page, app::Resolver reply = {});

  private:
    void route_plugin_call(std::string name, app::CallArgs args, app::Resolver resolve, bool local_page);
    bool answer_shell_query(std::string_view plugin, std::string_view command, app::Resolver& resolve);
    void answer_channel_fetch(const app::CallArgs& args, app::Resolver& resolve);
    Plugin* find_plugin(std::string_view name) const;

    RequestKey key_;
    std::string bootstrap_script_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler command_handler_;
    const AppContext& context_;
    std::string window_label_;
    PageLink link_;
    std::shared_ptr<PageOutbox> outbox_;
};

} // namespace velkora::shell
