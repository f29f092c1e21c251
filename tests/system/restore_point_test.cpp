/*
 * Tests create_restore_point, which hands the fixed restore_point_script to PowerShell through the
 * runner; a fake powershell helper records the arguments it gets and replays set answers, so the
 * tests check both the exact script sent and how the outcome becomes a Json null or a command
 * error.
 */
#include "helpers/test_support.hpp"
#include "system/restore_point.hpp"
#include "system/system_commands.hpp"

#include <gtest/gtest.h>

namespace velkora::system {
namespace {

using testing::HelperScript;

TEST(RestorePoint, SendsTheWholeScriptAsTheArgumentAfterCommand) {
    const std::string script =
        "Enable-ComputerRestore -Drive ($env:SystemDrive + '\\') -ErrorAction SilentlyContinue; "
        "Checkpoint-Computer -Description 'Velkora' -RestorePointType 'MODIFY_SETTINGS' "
        "-ErrorAction Stop";
    // The length pins the expected text, so an edit to either copy of the script shows up here.
    ASSERT_EQ(script.size(), 182u);
    EXPECT_EQ(restore_point_script, script);

    HelperScript powershell("powershell");
    powershell.on("*", {"", "", 0});
    ASSERT_EQ(create_restore_point(), Json(nullptr));
    const auto calls = powershell.calls();
    ASSERT_EQ(calls.size(), 1u);
    // Six arguments: the fixed switches first, then -Command and the whole script as a single
    // argument, never split on its spaces.
    ASSERT_EQ(calls[0].args.size(), 6u);
    EXPECT_EQ(calls[0].args[4], "-Command");
    EXPECT_EQ(calls[0].args[5], script);
}

struct OutcomeCase {
    const char* comment;
    testing::Answer answer;
    CommandResult<Json> expected;
};

TEST(RestorePoint, RepliesNullOnSuccessAndTheRunnersTextOtherwise) {
    const OutcomeCase cases[] = {
        {"output on both streams is dropped", {"WARNING: done\r\n", "note\r\n", 0}, Json(nullptr)},
        {"a failing script gives the runner's text unchanged",
         {"\r\n", "Checkpoint-Computer : access denied\r\n", 1},
         command_error("powershell falhou:  Checkpoint-Computer : access denied")},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.comment);
        HelperScript powershell("powershell");
        powershell.on("*", c.answer);
        EXPECT_EQ(create_restore_point(), c.expected);
    }
}

} // namespace
} // namespace velkora::system
