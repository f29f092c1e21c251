/*
 * Takes the program from process start to its end: prepare_app hardens the process, makes the
 * request key and bootstrap script, registers plugins and the command handler, builds the context
 * on a larger-stack thread and builds the App, which start_app runs. Each start-up failure reports
 * to standard error and ends the process with 101.
 */
#include "shell/start_app.hpp"

#include "app/command_bridge.hpp"
#include "app/task_runtime.hpp"
#include "platform/child_environment.hpp"
#include "platform/environment.hpp"
#include "platform/library_search.hpp"
#include "shell/bootstrap_script.hpp"
#include "shell/plugins/plugins.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <pthread.h>
#include <source_location>
#include <string>

namespace velkora::shell {
namespace {

constexpr std::size_t startup_stack_size = 8 * 1024 * 1024;
constexpr const char* startup_thread_name = "app-context";
constexpr int startup_failure_code = 101;

std::string_view source_file(const std::source_location& where) {
    const std::string_view path = where.file_name();
    // Trims the path to its part from src/, so /build/src/shell/start_app.cpp prints as
    // src/shell/start_app.cpp; a path without src/ is printed whole.
    const auto src = path.rfind("src/");
    return src == std::string_view::npos ? path : path.substr(src);
}

// A fatal-error report: the failing thread, the source position, then the message.
void report(const char* thread, const std::string& message,
            const std::source_location where = std::source_location::current()) {
    std::fprintf(stderr, "thread '%s' failed at %.*s:%u:\n%s\n", thread,
                 static_cast<int>(source_file(where).size()), source_file(where).data(),
                 static_cast<unsigned>(where.line()), message.c_str());
    std::fflush(stderr);
}

[[noreturn]] void fail(const std::string& message,
                       const std::source_location where = std::source_location::current()) {
    report("main", message, where);
    // _Exit ends without running destructors or atexit handlers, so no half-built state is torn
    // down.
    std::_Exit(startup_failure_code);
}

// Shared by the calling thread and the startup thread; context stays empty unless build returns
// normally.
struct StartupJob {
    PageTable pages;
    AppContext (*build)(PageTable);
    std::optional<AppContext> context;
};

void* run_startup_job(void* data) {
    auto& job = *static_cast<StartupJob*>(data);
    try {
        // A throw is reported under the startup thread's name and leaves context empty, which the
        // joining thread then checks.
        job.context.emplace(job.build(job.pages));
    } catch (const std::exception& fault) {
        report(startup_thread_name, fault.what());
    } catch (...) {
        report(startup_thread_name, "unknown fault");
    }
    return nullptr;
}

} // namespace

void install_fault_report() {
    // An uncaught exception on any thread lands here; the message of a std::exception, if any, is
    // reported with the current thread's name before the process ends with 101.
    std::set_terminate([] {
        std::string message = "unknown fault";
        if (const std::exception_ptr fault = std::current_exception()) {
            try {
                std::rethrow_exception(fault);
            } catch (const std::exception& error) {
                message = error.what();
            } catch (...) {
            }
        }
        std::array<char, 16> name{};
        // The 16-byte buffer holds a thread name with its terminator; an empty name is reported as
        // main.
        pthread_getname_np(pthread_self(), name.data(), name.size());
        report(name[0] != '\0' ? name.data() : "main", message);
        std::_Exit(startup_failure_code);
    });
}

AppContext build_context_on_startup_thread(PageTable pages, AppContext (*build)(PageTable)) {
    // The job lives on this stack, which stays valid because the thread is joined before this
    // function returns.
    StartupJob job{pages, build, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, startup_stack_size);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, run_startup_job, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error) + " (os error " +
             std::to_string(error) + ")");
    }
    // The terminate handler reports under this name when a fault escapes this thread.
    pthread_setname_np(thread, startup_thread_name);
    pthread_join(thread, nullptr);
    // An empty context means build threw; its report is already on standard error, so only this
    // line follows.
    if (!job.context) {
        std::fputs("the generated application context failed during its creation\n", stderr);
        std::_Exit(startup_failure_code);
    }
    return std::move(*job.context);
}

std::unique_ptr<App> prepare_app() {
    platform::restrict_library_search();
    install_fault_report();
    // Before any thread, child or web view exists: nothing the user's environment holds may steer them.
    platform::harden_process_environment();
    // What children of earlier runs left: on a worker, since a full Temp folder takes its time.
    app::TaskRuntime::instance().spawn([] { platform::remove_left_temporary_folders(); });
    auto key = RequestKey::generate();
    if (!key) {
        fail("unable to create the request key: " + key.error().message());
    }
    std::string bootstrap = render_bootstrap_script(*key);
    ShellBuilder builder(std::move(*key), std::move(bootstrap));
    // Registration order is the order of plugin setup and of plugin page scripts.
    builder.register_plugin(make_updater_plugin());
    builder.register_plugin(make_process_plugin());
    builder.register_plugin(make_opener_plugin());
    builder.set_command_handler(app::dispatch_command);

    AppContext context = build_context_on_startup_thread(embedded_page_files(), build_app_context);
    auto app = App::build(std::move(builder), std::move(context));
    if (!app) {
        fail("erro ao iniciar o Velkora: " + app.error());
    }
    return std::move(*app);
}

void start_app() {
    try {
        std::unique_ptr<App> app = prepare_app();
        if (auto ran = app->run(); !ran) {
            fail("Failed to setup app: " + ran.error());
        }
    } catch (const std::exception& fault) {
        fail(fault.what());
    }
    // The last window has closed: end at once, without waiting for command tasks still running. Those
    // reach the host only through its gate, which the host's end has closed.
    std::_Exit(0);
}

} // namespace velkora::shell
