#pragma once

// The web-view host: one native window with its web view, the program's own scheme, script
// injection, page messages and the event loop. One implementation per backend (gtk/, win32/);
// backend and toolkit version differences stay behind this class.

#include "app/command_call.hpp"
#include "platform/window_icon.hpp"
#include "shell/app_context.hpp"
#include "shell/host_gate.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::shell {

// The origin of the program's own page: the plain (not TLS) form of its scheme.
inline constexpr std::string_view page_scheme = "velkora";
inline constexpr std::string_view page_origin = "velkora://localhost";

// Answers one page message through the transport's own reply, once; callable from any thread. Empty
// when the transport has no reply, and the answer then goes to the page callback the message names.
using MessageReply = app::Resolver;

struct HostWindow {
    const WindowConfig& config;
    const PageTable& pages;
    const std::optional<platform::RgbaImage>& icon;
    std::vector<std::string> document_start_scripts;
    // A message the page posted; `local_page` when the page is the program's own.
    std::function<void(std::string_view message, bool local_page, MessageReply reply)> on_message;
    // The program's identifier, which names the web view's own data folder where it keeps one.
    std::string identifier;
};

class Host {
  public:
    // Sets up the toolkit and its event loop. Fails when there is no display to show a window on.
    static std::expected<std::unique_ptr<Host>, std::string> create();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Runs the event loop; once it is ready, creates the window and loads its page. Returns when the
    // last window has closed, or the error text when the window or its web view cannot be created.
    std::expected<void, std::string> run(HostWindow window);

    // Runs a script in the page; callable from any thread while the host stands (it is carried over to
    // the UI thread).
    void evaluate(std::string script);
    // The same for threads that may outlive the host: once the host has begun to end, their scripts are
    // dropped, and none is half-way in.
    std::function<void(std::string)> evaluator() const { return gate_.sender(); }

    // UI thread only.
    std::string window_title() const;
    bool window_is_maximized() const;

    // Calls `on_loaded` on the UI thread each time the page has finished loading.
    void on_page_loaded(std::function<void()> on_loaded);
    // Runs an async function body in the page and hands its settled value, as JSON text, to `done`
    // (UI thread). Rejections arrive as unexpected with the error's text.
    void call_page_function(std::string body,
                            std::function<void(std::expected<std::string, std::string>)> done);
    // Closes the window as the user would.
    void close_window();

  private:
    Host();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    // Declared last, so that it closes first: nothing of the host goes while another thread is in it.
    HostGate gate_{[this](std::string script) { evaluate(std::move(script)); }};
};

} // namespace velkora::shell
