/*
 * Maps a page call's name to one of eleven command runners, runs it on the task runtime, and
 * answers the page once. find_command picks a runner by name length and then by exact name, and
 * dispatch_command moves the call into a spawned task. run_command_task runs the runner: with_args
 * reads the arguments and calls the body. It then turns the Outcome into a Reply, either resolved
 * with the value's JSON text or rejected with the error as a JSON string.
 */
#include "app/command_bridge.hpp"

#include "app/command_args.hpp"
#include "app/task_runtime.hpp"
#include "cleanup/cleanup_commands.hpp"
#include "startup/startup_commands.hpp"
#include "system/system_commands.hpp"
#include "tweaks/tweak_commands.hpp"

#include <array>
#include <exception>

namespace velkora::app {
namespace {

// A command's whole run: its arguments read by key, then its body. Either error is the page's rejection.
using Outcome = std::expected<Json, std::string>;
using Runner = Outcome (*)(const CallArgs&);

// The body's CommandError text becomes the rejection text as it stands.
Outcome from_body(CommandResult<Json> result) {
    if (!result) {
        return std::unexpected(std::move(result.error().text));
    }
    return std::move(*result);
}

// Reads each argument in the row's order, stopping at the first that fails, then runs the body.
template <class Body, class... Readers> Outcome with_args(const CallArgs& args, Body body, Readers... readers) {
    // Holds only the first reader's error; an empty string means nothing has failed yet.
    std::string failure;
    auto take = [&](auto reader) {
        auto value = reader(args);
        // Every reader still runs after a failure, because the tuple is built from all of them;
        // later errors are dropped.
        if (!value && failure.empty()) {
            failure = value.error();
        }
        return value;
    };
    // Braced initialisation evaluates left to right, so arguments are read in order.
    std::tuple values{take(readers)...};
    if (!failure.empty()) {
        return std::unexpected(failure);
    }
    // Reached only when every reader succeeded, so each *value holds a value and the body gets
    // them in reader order.
    return std::apply([&](auto&... value) { return from_body(body(*value...)); }, values);
}

// Builds the text-reading lambda for a command and key; it is undefined once the runners are
// written.
#define VELKORA_TEXT(cmd, key) [](const CallArgs& a) { return read_text(a, cmd, key); }

Outcome run_get_system_info(const CallArgs&) { return from_body(system::get_system_info()); }
Outcome run_create_restore_point(const CallArgs&) { return from_body(system::create_restore_point()); }
Outcome run_list_tweaks(const CallArgs&) { return from_body(tweaks::list_tweaks()); }
Outcome run_apply_tweak(const CallArgs& args) {
    return with_args(args, tweaks::apply_tweak, VELKORA_TEXT("apply_tweak", "id"));
}
Outcome run_revert_tweak(const CallArgs& args) {
    return with_args(args, tweaks::revert_tweak, VELKORA_TEXT("revert_tweak", "id"));
}
Outcome run_apply_level(const CallArgs& args) {
    return with_args(args, tweaks::apply_level,
                     [](const CallArgs& a) { return read_level(a, "apply_level", "level"); });
}
Outcome run_revert_all(const CallArgs&) { return from_body(tweaks::revert_all()); }
Outcome run_scan_cleanup(const CallArgs&) { return from_body(cleanup::scan_cleanup()); }
Outcome run_run_cleanup(const CallArgs& args) {
    return with_args(args, cleanup::run_cleanup, [](const CallArgs& a) { return read_texts(a, "run_cleanup", "ids"); });
}
Outcome run_list_startup(const CallArgs&) { return from_body(startup::list_startup()); }
Outcome run_set_startup(const CallArgs& args) {
    return with_args(args, startup::set_startup, VELKORA_TEXT("set_startup", "id"),
                     [](const CallArgs& a) { return read_bool(a, "set_startup", "enabled"); });
}

#undef VELKORA_TEXT

struct CommandRow {
    std::string_view name;
    Runner run;
};

// The eleven commands grouped by name length, so a name is refused by its length before any comparison.
constexpr std::array<CommandRow, 1> length10{{{"revert_all", run_revert_all}}};
constexpr std::array<CommandRow, 5> length11{{{"list_tweaks", run_list_tweaks},
                                              {"apply_tweak", run_apply_tweak},
                                              {"apply_level", run_apply_level},
                                              {"run_cleanup", run_run_cleanup},
                                              {"set_startup", run_set_startup}}};
constexpr std::array<CommandRow, 3> length12{{{"revert_tweak", run_revert_tweak},
                                              {"scan_cleanup", run_scan_cleanup},
                                              {"list_startup", run_list_startup}}};
constexpr std::array<CommandRow, 1> length15{{{"get_system_info", run_get_system_info}}};
constexpr std::array<CommandRow, 1> length20{{{"create_restore_point", run_create_restore_point}}};

// Compares the name with each row of one length group in turn; nullptr when none is equal.
template <std::size_t N> Runner match(const std::array<CommandRow, N>& rows, std::string_view name) {
    for (const CommandRow& row : rows) {
        if (row.name == name) {
            return row.run;
        }
    }
    return nullptr;
}

// Example: "apply_level" has size 11, so only the length11 rows are searched and the third one
// matches; a 9-byte name takes the default and is refused with no comparison.
Runner find_command(std::string_view name) {
    switch (name.size()) {
    case 10:
        return match(length10, name);
    case 11:
        return match(length11, name);
    case 12:
        return match(length12, name);
    case 15:
        return match(length15, name);
    case 20:
        return match(length20, name);
    default:
        return nullptr;
    }
}

// Success resolves with the value's compact JSON text; failure rejects with the error wrapped as a
// JSON string.
Reply answer(const Outcome& outcome) {
    if (!outcome) {
        return reject_with_text(outcome.error());
    }
    return Reply{true, to_json_text(*outcome)};
}

// Only std::exception is caught, and its what() text is appended to the fixed prefix.
void run_command_task(Runner run, CommandCall& call) {
    Reply reply;
    try {
        reply = answer(run(call.args));
    } catch (const std::exception& fault) {
        // An internal fault still answers, so the page's promise never hangs.
        reply = reject_with_text(std::string("erro interno: ") + fault.what());
    }
    // Both paths reach this single resolve, so the page is answered once per task.
    call.resolve(std::move(reply));
}

} // namespace

// On false the call is untouched; on true it has been moved into the task.
bool dispatch_command(CommandCall& call) {
    const Runner run = find_command(call.name);
    if (run == nullptr) {
        return false;
    }
    // The task owns the call by move, and mutable lets run_command_task take it by non-const
    // reference and invoke its move-only resolver.
    TaskRuntime::instance().spawn([run, task_call = std::move(call)]() mutable { run_command_task(run, task_call); });
    return true;
}

// Example: name "foo" gives "Command foo not found".
std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

} // namespace velkora::app
