// Through the command bridge, as the page calls them, from a folder without the helper
// programs: on these machines there is no PowerShell to find.

#include "app/bridge_call.hpp"
#include "helpers/test_support.hpp"

#include <gtest/gtest.h>

namespace velkora::app {
namespace {

using testing::call_bridge;

// PATH holds no powershell here; Wine's own folders in PATH bring one, so PATH is cleared.
class SystemCommandsThroughTheBridge : public ::testing::Test {
  protected:
    velkora::testing::ScopedEnvironment path_{"PATH", std::nullopt};
};

TEST_F(SystemCommandsThroughTheBridge, CreateRestorePointNamesTheMissingPowerShell) {
    const auto reply = call_bridge("create_restore_point");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->json, "\"Falha ao executar powershell: program not found\"");
}

} // namespace
} // namespace velkora::app
