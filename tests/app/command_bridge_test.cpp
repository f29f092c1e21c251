/*
 * Tests the command bridge through dispatch_command and call_bridge. They cover which names it
 * takes, the exact wording of its argument-decoding errors, that valid arguments reach a command's
 * body, and that many concurrent calls each get exactly one answer on a thread other than the
 * caller's. A rejection is read as the JSON string inside Reply::json.
 */
#include "app/bridge_call.hpp"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace velkora::app {
namespace {

using testing::call_bridge;

// Gives a fixed marker for refused or successful calls, so a failing EXPECT_EQ shows a readable
// mismatch instead of an error message.
std::string rejection(const std::optional<Reply>& reply) {
    if (!reply || reply->ok) {
        return "<not rejected>";
    }
    return parse_json(reply->json).value_or(Json()).get<std::string>();
}

TEST(CommandBridge, MatchesNamesExactlyAndLeavesOthersToTheShell) {
    const char* refused[] = {
        "Apply_tweak",  // one letter's case differs
        "apply_tweak ", // a trailing space
        "apply_twea",   // a prefix
        "apply_tweaks", // a longer name of a known length
        "",             // nothing at all
        "plugin:updater|check",
    };
    // For each near-miss name, dispatch must return false and leave the resolve callback in the
    // call, so the shell can still answer it.
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        CommandCall call{name, Json::object(), [](Reply) { ADD_FAILURE() << "a refused call was answered"; }};
        EXPECT_FALSE(dispatch_command(call));
        EXPECT_TRUE(call.resolve) << "the call stays with the shell";
    }
    // The name is copied verbatim, trailing space included, which leaves two spaces before "not
    // found".
    EXPECT_EQ(command_not_found("apply_tweak "), "Command apply_tweak  not found");
}

// create_restore_point and revert_all take no arguments, so any call of theirs runs a body that changes the
// machine; they are left out here and answered by the tests of their own subsystems.
TEST(CommandBridge, AcceptsEachOfTheNamesWhoseBodiesChangeNothingHere) {
    for (const char* name : {"get_system_info", "list_tweaks", "apply_tweak", "revert_tweak", "apply_level",
                             "scan_cleanup", "run_cleanup", "list_startup", "set_startup"}) {
        SCOPED_TRACE(name);
        // Arguments are deliberately wrong so that no body changes the machine; the others only read.
        auto reply = call_bridge(name, std::vector<std::uint8_t>{1, 2});
        // Checks only that the bridge accepted the name and answered, not what it answered.
        ASSERT_TRUE(reply.has_value());
    }
}

// comment labels each case in SCOPED_TRACE, and error is the full expected rejection text.
struct ArgumentCase {
    const char* comment;
    const char* command;
    CallArgs args;
    const char* error;
};

TEST(CommandBridge, RejectsUnreadableArgumentsWithTheArgumentError) {
    // Several set_startup cases show the decoding order: id is read before enabled, so a missing
    // id is reported even when enabled is also absent.
    const ArgumentCase cases[] = {
        {"empty object: the missing key", "apply_tweak", Json::object(),
         "invalid args `id` for command `apply_tweak`: command apply_tweak missing required key id"},
        {"arguments that are not an object hold no key", "revert_tweak", Json::array({"id"}),
         "invalid args `id` for command `revert_tweak`: command revert_tweak missing required key id"},
        {"a number for a text", "apply_tweak", Json{{"id", 5}},
         "invalid args `id` for command `apply_tweak`: invalid type: integer `5`, expected a string"},
        {"null is a type mismatch too", "apply_tweak", Json{{"id", nullptr}},
         "invalid args `id` for command `apply_tweak`: invalid type: null, expected a string"},
        {"the key is case-sensitive", "apply_tweak", Json{{"ID", "game_mode"}},
         "invalid args `id` for command `apply_tweak`: command apply_tweak missing required key id"},
        {"a bytes payload", "apply_tweak", std::vector<std::uint8_t>{1},
         "invalid args `id` for command `apply_tweak`: command apply_tweak expected a value for key id but "
         "the "
         "IPC call used a bytes payload"},
        {"set_startup reads id first", "set_startup", Json::object(),
         "invalid args `id` for command `set_startup`: command set_startup missing required key id"},
        {"the string \"true\" is no bool", "set_startup", Json{{"id", "x"}, {"enabled", "true"}},
         "invalid args `enabled` for command `set_startup`: invalid type: string \"true\", expected a "
         "boolean"},
        {"a number is no bool", "set_startup", Json{{"id", "x"}, {"enabled", 1}},
         "invalid args `enabled` for command `set_startup`: invalid type: integer `1`, expected a boolean"},
        {"ids must be a list", "run_cleanup", Json{{"ids", "temp_user"}},
         "invalid args `ids` for command `run_cleanup`: invalid type: string \"temp_user\", expected a "
         "sequence"},
        {"every element a string", "run_cleanup", Json{{"ids", Json::array({"temp_user", 2.5})}},
         "invalid args `ids` for command `run_cleanup`: invalid type: floating point `2.5`, expected a "
         "string"},
        {"an object element", "run_cleanup", Json{{"ids", Json::array({Json::object()})}},
         "invalid args `ids` for command `run_cleanup`: invalid type: map, expected a string"},
        {"a level with a capital letter", "apply_level", Json{{"level", "Leve"}},
         "invalid args `level` for command `apply_level`: unknown variant `Leve`, expected one of `leve`, "
         "`medio`, `extremo`"},
        {"an empty level", "apply_level", Json{{"level", ""}},
         "invalid args `level` for command `apply_level`: unknown variant ``, expected one of `leve`, "
         "`medio`, "
         "`extremo`"},
        {"a level that is not a string", "apply_level", Json{{"level", true}},
         "invalid args `level` for command `apply_level`: invalid type: boolean `true`, expected a string"},
        {"a list for a level", "apply_level", Json{{"level", Json::array()}},
         "invalid args `level` for command `apply_level`: invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(rejection(call_bridge(c.command, c.args)), c.error);
    }
}

// Only replies whose message starts with "invalid args" count. An error returned by the command
// body itself shows that decoding succeeded.
bool is_argument_error(const std::optional<Reply>& reply) {
    return reply && !reply->ok && rejection(reply).starts_with("invalid args");
}

TEST(CommandBridge, ReachesTheBodyWithValidArgumentsAndIgnoresExtraKeys) {
    // The body's own answer, whatever it is, shows that decoding succeeded.
    EXPECT_FALSE(is_argument_error(call_bridge("run_cleanup", Json{{"ids", Json::array()}})));
    EXPECT_FALSE(
        is_argument_error(call_bridge("set_startup", Json{{"id", "bad"}, {"enabled", false}, {"x", 1}})));
    EXPECT_FALSE(
        is_argument_error(call_bridge("apply_tweak", Json{{"id", "no_such_tweak"}, {"extra", true}})));
    // Commands without arguments ignore whatever they are sent, bytes included.
    for (CallArgs args :
         {CallArgs(Json(42)), CallArgs(std::vector<std::uint8_t>{1, 2, 3}), CallArgs(Json{{"a", 1}})}) {
        EXPECT_FALSE(is_argument_error(call_bridge("list_tweaks", args)));
    }
}

TEST(CommandBridge, AnswersEveryOneOfManyConcurrentCallsExactlyOnce) {
    // 400 calls, enough to make the bridge answer from its workers while later calls are still
    // being dispatched.
    constexpr int calls = 400;
    std::mutex mutex;
    std::condition_variable done;
    std::multiset<int> answered;
    std::set<std::thread::id> workers;
    for (int i = 0; i < calls; ++i) {
        // id is an integer, so every apply_tweak call fails decoding and must answer with ok
        // false, never running a tweak.
        CommandCall call{"apply_tweak", Json{{"id", i}}, [&, i](Reply reply) {
                             std::lock_guard lock(mutex);
                             EXPECT_FALSE(reply.ok);
                             // A multiset, so an answer given twice shows up as a count of 2
                             // below.
                             answered.insert(i);
                             workers.insert(std::this_thread::get_id());
                             done.notify_one();
                         }};
        ASSERT_TRUE(dispatch_command(call));
    }
    std::unique_lock lock(mutex);
    // The predicate guards against spurious wakeups and stops at 60 seconds, so a lost answer
    // fails instead of hanging.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return answered.size() == calls; }));
    for (int i = 0; i < calls; ++i) {
        EXPECT_EQ(answered.count(i), 1u);
    }
    // The calling thread's id must never appear among the answering threads.
    EXPECT_FALSE(workers.contains(std::this_thread::get_id())) << "the calling thread ran no command";
}

} // namespace
} // namespace velkora::app
