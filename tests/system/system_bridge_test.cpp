// Through the command bridge, as the page calls them, from a folder without the helper
// programs. Linux has no PowerShell to find; on Windows the commands run the system's own, from
// System32\WindowsPowerShell\v1.0 whatever PATH holds (Wine's answers nothing and ends with 0).

#include "app/bridge_call.hpp"
#include "helpers/test_support.hpp"
#include "system/simulated_machine.hpp"

#include <gtest/gtest.h>

namespace velkora::app {
namespace {

using testing::call_bridge;

class SystemCommandsThroughTheBridge : public ::testing::Test {
  protected:
    velkora::system::SimulatedMachine machine_;
    velkora::testing::ScopedEnvironment path_{"PATH", std::nullopt};
};

#ifndef _WIN32
TEST_F(SystemCommandsThroughTheBridge, CreateRestorePointNamesTheMissingPowerShell) {
    const auto reply = call_bridge("create_restore_point");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->json, "\"Falha ao executar powershell: program not found\"");
}
#endif

TEST_F(SystemCommandsThroughTheBridge, GetSystemInfoAnswersWithNoAdaptersWhenPowerShellNamesNone) {
    const auto reply = call_bridge("get_system_info");
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->ok) << reply->json;
    const auto info = parse_json(reply->json);
    ASSERT_TRUE(info);
    EXPECT_EQ(to_json_text(*info), reply->json) << "compact, keys in order";
    std::vector<std::string> keys;
    for (const auto& [key, value] : info->items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"cpu", "cores", "ramGb", "os", "gpus", "hostname", "isAdmin"}));
    EXPECT_EQ(info->at("gpus"), Json::array());
}

} // namespace
} // namespace velkora::app
