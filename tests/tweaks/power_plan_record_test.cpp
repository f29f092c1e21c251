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

using testing::calls_of;
using testing::scheme_line;
using velkora::testing::Answer;
using velkora::testing::HelperScript;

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

// The copy's GUID is chosen first and saved: while -duplicatescheme runs (and whatever ends the program
// there, a crash, kill -9, a power cut), the record on disk names the copy that is being made.
TEST_F(PowerPlanRecord, NamesTheCopyBeforeTheCopyIsMade) {
    velkora::testing::TempFolder gate;
    const auto go = gate.path() / "go";
    HelperScript powercfg("powercfg");
    powercfg.on("/getactivescheme", scheme_line(balanced))
        .lines("on -duplicatescheme *\nwait-for " + velkora::testing::script_path(go) + "\nexit 1")
        .on("/delete *", Answer{})
        .on("/setactive *", Answer{});
    auto applied = std::async(std::launch::async, [] { return apply_by_id("power_plan"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (calls_of(powercfg).size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string duplicating = calls_of(powercfg).back();
    const std::string prefix = call("-duplicatescheme", ultimate_performance_scheme) + " ";
    ASSERT_TRUE(duplicating.starts_with(prefix)) << duplicating;
    const std::string chosen = duplicating.substr(prefix.size());
    EXPECT_EQ(load_backup().entries, plan_map(balanced, chosen, true));
    testing::write_file(go, "");
    EXPECT_TRUE(applied.get());
    // The copy failed: whatever it made under that GUID is deleted, and the record says so.
    EXPECT_EQ(calls_of(powercfg),
              (std::vector<std::string>{"/getactivescheme", duplicating, call("/delete", chosen),
                                        call("/setactive", high_performance_scheme)}));
    EXPECT_EQ(load_backup().entries, plan_map(balanced, high_performance_scheme, false));
}

// The copy that could not be made active is deleted, and the file holds what it held before: the
// earlier record, whose copy went before the new one was made, or nothing.
TEST_F(PowerPlanRecord, AFailedSwitchDeletesTheNewCopyAndPutsTheEarlierRecordBack) {
    struct Case {
        const char* what;
        std::optional<BackupMap> before;
        bool earlier_copy;
        bool copy_fails;
    };
    const std::vector<Case> cases{
        {"a first apply", std::nullopt, false, false},
        {"an apply after a switch", plan_map(balanced, copy_1, true), true, false},
        {"the fallback, which is never deleted", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::BackupSandbox sandbox;
        if (c.before) {
            ASSERT_TRUE(save_backup(*c.before, BackupFound::Missing));
        }
        const std::string file_before = backup_text(c.before.value_or(BackupMap{}));
        testing::PowercfgState schemes;
        if (c.earlier_copy) {
            schemes.add_unnamed_copy(copy_1);
            schemes.add_user_scheme(other);
            schemes.set_active(other);
        }
        const std::string active = schemes.active();
        HelperScript powercfg("powercfg");
        powercfg.on("/setactive *", Answer{"", "Acesso negado", 1});
        if (c.copy_fails) {
            powercfg.on("-duplicatescheme *", Answer{"", "falhou", 1});
        }
        powercfg.lines(schemes.lines());
        EXPECT_EQ(apply_by_id("power_plan"), command_error("powercfg falhou:  Acesso negado"));
        EXPECT_EQ(schemes.active(), active);
        EXPECT_TRUE(schemes.copies().empty()) << "neither copy is left";
        EXPECT_EQ(sandbox.file_bytes(), file_before);
        const auto calls = calls_of(powercfg);
        EXPECT_EQ(calls.back(), c.copy_fails ? call("/setactive", high_performance_scheme)
                                             : call("/delete", calls[calls.size() - 3].substr(12, 36)));
    }
}

TEST_F(PowerPlanRecord, ASaveThatFailsMakesNoCopyAndSwitchesNothing) {
    testing::write_file(backup.folder(), "a file where the folder should be");
    HelperScript powercfg("powercfg");
    powercfg.on("/getactivescheme", scheme_line(balanced)).on("*", Answer{});
    EXPECT_FALSE(apply_by_id("power_plan"));
    EXPECT_EQ(calls_of(powercfg), (std::vector<std::string>{"/getactivescheme"}));
}

} // namespace
} // namespace velkora::tweaks
