// The two commands through the bridge, on the program's own Run keys: the simulated registry's
// first-run contents on Linux; on Windows only calls that leave the real keys alone.

#include "app/bridge_call.hpp"
#include "platform/scratch_registry.hpp"

#include <gtest/gtest.h>

namespace velkora::startup {
namespace {

using app::testing::call_bridge;

// Each test gets its own ScratchRegistry, so a switch made in one test is not seen by the next.
class StartupCommands : public ::testing::Test {
  protected:
    platform::testing::ScratchRegistry scratch;
};

// The key name "run" is in lower case, which the switch refuses; the bridge still replies, with ok
// false and the error text as a JSON string.
TEST_F(StartupCommands, AMalformedIdIsRefusedWithItsText) {
    const auto reply = call_bridge("set_startup", Json{{"id", "hkcu|run|Steam"}, {"enabled", false}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->json, "\"Item inválido\"");
}

// Checks only the opening bracket, so it holds whatever entries the platform's registry has.
TEST_F(StartupCommands, TheListingIsAnArray) {
    const auto reply = call_bridge("list_startup");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_TRUE(reply->json.starts_with("[")) << reply->json;
}

#ifndef _WIN32
// Expects the current user's Run entry to be listed first and switched off, and a machine Run32
// entry somewhere further on.
TEST_F(StartupCommands, ListAndSwitchTheEntriesOfATypicalPc) {
    const auto listed = call_bridge("list_startup");
    ASSERT_TRUE(listed && listed->ok);
    EXPECT_TRUE(listed->json.starts_with(
        R"([{"id":"hkcu|Run|Discord","name":"Discord","command":"C:\\Users\\Jogador\\AppData\\Local\\Discord\\)"
        R"(Update.exe --processStart Discord.exe","scope":"Usuário atual","enabled":false},)"))
        << listed->json;
    EXPECT_NE(listed->json.find(R"("id":"hklm|Run32|NvBackend")"), std::string::npos);

    // Switching on answers JSON null with ok true; the later listings still show the same entry
    // first, now enabled, so the switch changes the state without moving the item.
    const auto switched = call_bridge("set_startup", Json{{"id", "hkcu|Run|Discord"}, {"enabled", true}});
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->json, "null");
    EXPECT_TRUE(switched->ok);
    EXPECT_TRUE(call_bridge("list_startup")->json.starts_with(R"([{"id":"hkcu|Run|Discord")"));
    EXPECT_NE(
        call_bridge("list_startup")->json.find(R"(Discord.exe","scope":"Usuário atual","enabled":true})"),
        std::string::npos);
}
#endif

} // namespace
} // namespace velkora::startup
