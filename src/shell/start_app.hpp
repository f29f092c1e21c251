#pragma once

#include "shell/app.hpp"

#include <memory>

namespace velkora::shell {

// The program's entry point: prepares the application and runs it; never returns. The process ends
// with 0 when the last window has closed and with 101 on any start-up failure.
[[noreturn]] void start_app();

// Every start-up step up to running the application: request key, bootstrap script, plugins, command
// bridge, the context built on the start-up thread, the application. Ends the process with 101 on failure.
std::unique_ptr<App> prepare_app();

// From then on a fault that escapes any thread ends the process with 101 and a report on standard error.
void install_fault_report();

// Runs `build` with the page table on a thread of its own with an 8 MiB stack and waits for it. A fault
// there ends the process with 101 after both threads have reported it.
AppContext build_context_on_startup_thread(PageTable pages, AppContext (*build)(PageTable));

} // namespace velkora::shell
