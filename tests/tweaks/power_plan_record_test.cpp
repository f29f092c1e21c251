// The power plan's record is on disk before the active scheme changes, like a registry tweak's before its
// first write: whatever stops an apply midway, the record leads back to the scheme from before.

#include "helpers/test_support.hpp"
#include "powercfg_script.hpp"
#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/backup_json.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks/engine.hpp"
#include "tweaks/power_scheme.hpp"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace velkora::tweaks {
namespace {

using velkora::testing::Answer;
using velkora::testing::HelperScript;
using testing::scheme_line;
using testing::calls_of;

constexpr std::string_view balanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr std::string_view other = "a1b2c3d4-1111-4222-8333-944455556666";
constexpr std::string_view copy_1 = "0f7a8e8e-1b1d-4c3e-9a2b-5d6e7f8a9b0c";
constexpr std::string_view copy_2 = "0f7a8e8e-1b1d-4c3e-9a2b-5d6e7f8a9b0d";

std::string call(std::string_view verb, std::string_view guid) {
    return std::string(verb) + " " + std::string(guid);
}

BackupMap plan_map(std::string_view previous, std::string_view created, bool owned) {
    return {{"power_plan", PowerPlan{std::string(previous), std::string(created), owned}}};
}

class PowerPlanRecord : public ::testing::Test {
  protected:
    testing::RegistryScratch registry;
    testing::BackupSandbox backup;
};

// powercfg /setactive waits for a go: whatever ends the program there (a crash, kill -9, a power cut)
// finds the record on disk already.
TEST_F(PowerPlanRecord, IsOnDiskWhileTheSwitchRuns) {
    velkora::testing::TempFolder gate;
    const auto go = gate.path() / "go";
    HelperScript powercfg("powercfg");
    powercfg.on("/getactivescheme", scheme_line(balanced))
        .on("-duplicatescheme *", scheme_line(copy_1))
        .lines("on /setactive *\nwait-for " + velkora::testing::script_path(go) + "\nexit 0");
    auto applied = std::async(std::launch::async, [] { return apply_by_id("power_plan"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (calls_of(powercfg).size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(calls_of(powercfg).back(), call("/setactive", copy_1));
    EXPECT_EQ(load_backup().entries, plan_map(balanced, copy_1, true));
    testing::write_file(go, "");
    EXPECT_TRUE(applied.get());
    EXPECT_EQ(load_backup().entries, plan_map(balanced, copy_1, true));
}

// The copy that could not be made active is deleted, and the file holds what it held before: the
// earlier record with its copy, still there, or nothing.
TEST_F(PowerPlanRecord, AFailedSwitchDeletesTheNewCopyAndPutsTheEarlierRecordBack) {
    struct Case {
        const char* what;
        std::optional<BackupMap> before;
        std::string_view active;
        Answer duplicated;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {"a first apply",
         std::nullopt,
         balanced,
         scheme_line(copy_1),
         {"/getactivescheme", call("-duplicatescheme", ultimate_performance_scheme),
          call("/setactive", copy_1), call("/delete", copy_1)}},
        {"an apply after a switch, whose earlier copy stays",
         plan_map(balanced, copy_1, true),
         other,
         scheme_line(copy_2),
         {"/getactivescheme", call("-duplicatescheme", ultimate_performance_scheme),
          call("/setactive", copy_2), call("/delete", copy_2)}},
        {"the fallback, which is never deleted",
         std::nullopt,
         balanced,
         Answer{"", "falhou", 1},
         {"/getactivescheme", call("-duplicatescheme", ultimate_performance_scheme),
          call("/setactive", high_performance_scheme)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::BackupSandbox sandbox;
        if (c.before) {
            ASSERT_TRUE(save_backup(*c.before, BackupFound::Missing));
        }
        const std::string file_before = backup_text(c.before.value_or(BackupMap{}));
        HelperScript powercfg("powercfg");
        powercfg.on("/getactivescheme", scheme_line(c.active))
            .on("-duplicatescheme *", c.duplicated)
            .on("/setactive *", Answer{"", "Acesso negado", 1})
            .on("/delete *", Answer{});
        EXPECT_EQ(apply_by_id("power_plan"), command_error("powercfg falhou:  Acesso negado"));
        EXPECT_EQ(calls_of(powercfg), c.calls);
        EXPECT_EQ(sandbox.file_bytes(), file_before);
    }
}

TEST_F(PowerPlanRecord, ASaveThatFailsSwitchesNothingAndDeletesTheNewCopy) {
    testing::write_file(backup.folder(), "a file where the folder should be");
    HelperScript powercfg("powercfg");
    powercfg.on("/getactivescheme", scheme_line(balanced))
        .on("-duplicatescheme *", scheme_line(copy_1))
        .on("/setactive *", Answer{})
        .on("/delete *", Answer{});
    EXPECT_FALSE(apply_by_id("power_plan"));
    EXPECT_EQ(
        calls_of(powercfg),
        (std::vector<std::string>{"/getactivescheme", call("-duplicatescheme", ultimate_performance_scheme),
                                  call("/delete", copy_1)}));
}

} // namespace
} // namespace velkora::tweaks
