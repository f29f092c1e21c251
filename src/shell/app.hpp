#pragma once

// The application: the context, the host and the shell core, built once and run until the window closes.

#include "shell/app_context.hpp"
#include "shell/host.hpp"
#include "shell/shell_core.hpp"

#include <expected>
#include <memory>
#include <string>

namespace velkora::shell {

class App {
  public:
    // Sets up the host; fails when the toolkit cannot start.
    static std::expected<std::unique_ptr<App>, std::string> build(ShellBuilder builder, AppContext context);

    // Runs the event loop until the last window has closed; the error text when the window that the
    // configuration creates, or its web view, cannot be set up.
    std::expected<void, std::string> run();

    Host& host() { return *host_; }
    const AppContext& context() const { return context_; }

  private:
    App(AppContext context, std::unique_ptr<Host> host)
        : context_(std::move(context)), host_(std::move(host)) {}

    AppContext context_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<ShellCore> core_;
};

} // namespace velkora::shell
