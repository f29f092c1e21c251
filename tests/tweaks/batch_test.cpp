/*
 * Checks the batch commands: apply_level runs a level's tweaks in catalogue order and gives one
 * outcome per tweak that applies, and revert_all tries every id in the backup file and keeps only
 * the records whose revert failed. Each fixture test gets a scratch registry, a sandboxed backup
 * file and a scripted powercfg, built in that member order. Results are checked both from the
 * engine calls and from the bridge's JSON replies. The round trip runs extremo and then
 * revert_all, and compares every catalogue value before and after.
 */
#include "app/bridge_call.hpp"
#include "helpers/test_support.hpp"
#include "powercfg_script.hpp"
#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks/batch.hpp"
#include "tweaks/catalogue.hpp"
#include "tweaks/change_builders.hpp"
#include "tweaks/power_scheme.hpp"

#include <gtest/gtest.h>

namespace velkora::tweaks {
namespace {

using testing::scheme_line;
using velkora::testing::Answer;
using velkora::testing::HelperScript;

// The scheme powercfg reports as active, and the GUID its duplicate step answers with.
constexpr std::string_view balanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr std::string_view copy = "0f7a8e8e-1b1d-4c3e-9a2b-5d6e7f8a9b0c";

// powercfg as on a PC where every step works.
void play_working_powercfg(HelperScript& powercfg) {
    // A call matching no pattern is not answered here; setactive and delete answer with an empty
    // Answer.
    powercfg.on("/getactivescheme", scheme_line(balanced))
        .on("-duplicatescheme *", scheme_line(copy))
        .on("/setactive *", Answer{})
        .on("/delete *", Answer{});
}

constexpr std::string_view all_services[] = {"DiagTrack",     "dmwappushservice", "SysMain",
                                             "WSearch",       "XblAuthManager",   "XblGameSave",
                                             "XboxNetApiSvc", "Spooler"};

// The unseeded Extremo test shows what this adds: without these keys nagle_off, sysmain_off,
// search_index_off, xbox_services_off and print_spooler_off give no outcome at all. Each service
// gets Start set to 3.
void seed_services_and_an_interface() {
    for (std::string_view service : all_services) {
        testing::seed_dword(Hive::Hklm, std::string(services_key) + "\\" + std::string(service), "Start", 3);
    }
    testing::seed_sz(Hive::Hklm, std::string(interfaces_key) + R"(\{9f8e7d6c-0000-4000-8000-000000000001})",
                     "DhcpIPAddress", "192.168.0.20");
}

// Keeps outcome order, so that comparing the result checks catalogue order as well as membership.
std::vector<std::string> ids_of(const std::vector<TweakOutcome>& outcomes) {
    std::vector<std::string> ids;
    for (const TweakOutcome& outcome : outcomes) {
        ids.push_back(outcome.id);
    }
    return ids;
}

class Batch : public ::testing::Test {
  protected:
    testing::RegistryScratch registry;
    testing::BackupSandbox backup;
    HelperScript powercfg{"powercfg"};
};

// "Leve" is refused although "leve" is a level, so names must match the lowercase variants
// exactly, and an empty name is refused too. The last two checks prove the refusal comes before
// any tweak runs: powercfg was never called and no backup file was made.
TEST_F(Batch, AnUnknownLevelIsRefusedBeforeAnyTweakRuns) {
    play_working_powercfg(powercfg);
    for (const std::string level : {"Leve", "", "ultra"}) {
        SCOPED_TRACE(level);
        const auto reply = app::testing::call_bridge("apply_level", Json{{"level", level}});
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->json,
                  to_json_text(Json("invalid args `level` for command `apply_level`: unknown variant `" +
                                    level + "`, expected one of `leve`, `medio`, `extremo`")));
    }
    EXPECT_TRUE(powercfg.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(backup.file()));
}

// The three levels run one after another on the same fixture, so Medio and Extremo start from the
// state the level before them left.
TEST_F(Batch, EachLevelTriesItsTweaksInCatalogueOrderOnASeededMachine) {
    play_working_powercfg(powercfg);
    seed_services_and_an_interface();
    using V = std::vector<std::string>;
    const std::vector<std::tuple<Level, V>> cases{
        {Level::Leve, V{"power_plan", "game_mode", "game_dvr_off", "mouse_accel_off"}},
        {Level::Medio,
         V{"power_plan", "game_mode", "game_dvr_off", "hags_on", "mmcss_games", "background_apps_off",
           "mouse_accel_off", "fso_off", "network_throttling_off", "telemetry_off"}},
        {Level::Extremo,
         V{"power_plan", "game_mode", "game_dvr_off", "hags_on", "mmcss_games", "background_apps_off",
           "power_throttling_off", "mouse_accel_off", "fso_off", "network_throttling_off", "nagle_off",
           "telemetry_off", "sysmain_off", "search_index_off", "xbox_services_off", "print_spooler_off"}},
    };
    for (const auto& [level, expected] : cases) {
        SCOPED_TRACE(level_name(level));
        // value() makes the test fail if the batch itself fails; a single tweak's failure shows up
        // only in its outcome.
        const auto outcomes = apply_level_outcomes(level).value();
        EXPECT_EQ(ids_of(outcomes), expected);
        for (const TweakOutcome& outcome : outcomes) {
            EXPECT_EQ(outcome, (TweakOutcome{outcome.id, true, std::nullopt}));
        }
    }
}

// Nothing is seeded and every powercfg call exits 1, so power_plan fails but still has an outcome.
// The tweaks that need seeded keys are missing from the list, and telemetry_off, the last, still
// succeeds.
TEST_F(Batch, TweaksThatDoNotApplyHaveNoOutcomeButThePowerPlanAlwaysHasOne) {
    powercfg.on("*", Answer{"", "sem powercfg", 1});
    const auto outcomes = apply_level_outcomes(Level::Extremo).value();
    EXPECT_EQ(ids_of(outcomes),
              (std::vector<std::string>{"power_plan", "game_mode", "game_dvr_off", "hags_on", "mmcss_games",
                                        "background_apps_off", "power_throttling_off", "mouse_accel_off",
                                        "fso_off", "network_throttling_off", "telemetry_off"}));
    EXPECT_EQ(outcomes.front(), (TweakOutcome{"power_plan", false, "powercfg falhou:  sem powercfg"}));
    EXPECT_TRUE(outcomes.back().ok) << "a failure does not stop the walk";
}

// The key order id, ok, error is part of the reply text, and a success carries an explicit null
// error. The whole reply is ok even though one tweak failed.
TEST_F(Batch, RepliesCarryIdOkAndErrorInThisOrderWithErrorNullOnSuccess) {
    powercfg.on("*", Answer{"", "", 1});
    const auto reply = app::testing::call_bridge("apply_level", Json{{"level", "leve"}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->json,
              R"([{"id":"power_plan","ok":false,"error":"powercfg falhou:  "},)"
              R"({"id":"game_mode","ok":true,"error":null},{"id":"game_dvr_off","ok":true,"error":null},)"
              R"({"id":"mouse_accel_off","ok":true,"error":null}])");
}

// With no backup file there is nothing to revert: the reply is ok and holds no outcomes.
TEST_F(Batch, RevertAllWithNoFileAnswersAnEmptyArray) {
    const auto reply = app::testing::call_bridge("revert_all");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->json, "[]");
}

// The active scheme is the owned copy, so the power_plan revert tries to set balanced active and
// fails with "negado". game_mode's revert works, so only its record leaves the file.
TEST_F(Batch, RevertAllRevertsEveryIdOfTheFileAndKeepsOnlyTheFailures) {
    ASSERT_TRUE(save_backup({{"power_plan", PowerPlan{std::string(balanced), std::string(copy), true}},
                             {"game_mode", Registry{{{Hive::Hkcu, R"(Software\Microsoft\GameBar)",
                                                      "AllowAutoGameMode", std::nullopt}}}},
                             {"retired_tweak", Registry{}}},
                            BackupFound::Missing));
    powercfg.on("/getactivescheme", scheme_line(copy)).on("/setactive *", Answer{"", "negado", 1});
    auto outcomes = revert_all_outcomes().value();
    // Sorted by id because this test does not fix the order of revert_all's outcomes.
    std::ranges::sort(outcomes, {}, &TweakOutcome::id);
    // A record under an id the catalogue does not know names no value of a tweak of this program: it is
    // not undone, and says so.
    EXPECT_EQ(outcomes,
              (std::vector<TweakOutcome>{{"game_mode", true, std::nullopt},
                                         {"power_plan", false, "powercfg falhou:  negado"},
                                         {"retired_tweak", false, "Ajuste desconhecido: retired_tweak"}}));
    EXPECT_EQ(load_backup().entries,
              (BackupMap{{"power_plan", PowerPlan{std::string(balanced), std::string(copy), true}},
                         {"retired_tweak", Registry{}}}));
}

// A value of the same kind that is not the change's target.
void seed_off_target(const RegChange& change) {
    // One more than the target number, or the target text with "1" added, always differs from the
    // target. A target of 0 seeds 1, so the apply must write and the revert must put back 1.
    if (const auto* dword = std::get_if<Dword>(&change.value)) {
        testing::seed_dword(change.hive, change.path, change.name, dword->number + 1);
    } else {
        testing::seed_sz(change.hive, change.path, change.name, std::get<Sz>(change.value).text + "1");
    }
}

// Reads the list_tweaks reply and keeps the ids of the rows marked applied.
std::vector<std::string> applied_rows(const app::Reply& listing) {
    std::vector<std::string> applied;
    for (const Json& row : Json::parse(listing.json)) {
        if (row["applied"].get<bool>()) {
            applied.push_back(row["id"].get<std::string>());
        }
    }
    return applied;
}

TEST(BatchRoundTrip, ExtremoThenRevertAllLeavesEveryValueAsItWasAndNothingApplied) {
    testing::RegistryScratch registry(testing::RegistryScratch::Start::AsFound);
    testing::BackupSandbox backup;
    HelperScript powercfg("powercfg");
    play_working_powercfg(powercfg);
    seed_services_and_an_interface();
    for (const Tweak& tweak : catalogue()) {
        // Only the first change of each tweak is seeded, and tweaks with no changes or in the
        // jogos category are skipped.
        if (tweak.changes != nullptr && tweak.category != category::jogos) {
            seed_off_target(tweak.changes().front());
        }
    }
    const auto before = testing::catalogue_values();
    const auto listed_before = app::testing::call_bridge("list_tweaks");
    ASSERT_TRUE(listed_before && listed_before->ok);
    ASSERT_EQ(applied_rows(*listed_before), std::vector<std::string>{});

    const auto applied = app::testing::call_bridge("apply_level", Json{{"level", "extremo"}});
    ASSERT_TRUE(applied && applied->ok);
    const Json applied_outcomes = Json::parse(applied->json);
    // 16 is the length of Extremo's list on a seeded machine, the same list the order test checks.
    EXPECT_EQ(applied_outcomes.size(), 16u);
    for (const Json& outcome : applied_outcomes) {
        EXPECT_TRUE(outcome["ok"].get<bool>()) << outcome.dump();
    }
    const auto listed_applied = app::testing::call_bridge("list_tweaks");
    ASSERT_TRUE(listed_applied);
    // Applied by the batch, power_plan is still not listed as applied.
    EXPECT_EQ(applied_rows(*listed_applied).size(), 15u)
        << "every level tweak but power_plan, whose copy is not active";
    EXPECT_NE(testing::catalogue_values(), before);

    const auto reverted = app::testing::call_bridge("revert_all");
    ASSERT_TRUE(reverted && reverted->ok);
    for (const Json& outcome : Json::parse(reverted->json)) {
        EXPECT_TRUE(outcome["ok"].get<bool>()) << outcome.dump();
    }
    const auto after = testing::catalogue_values();
    for (const auto& [id, value] : before) {
        // The value's key is a tuple whose second and third parts are the path and the value name,
        // traced here as path\name.
        SCOPED_TRACE(std::get<1>(id) + "\\" + std::get<2>(id));
        EXPECT_EQ(after.at(id), value);
    }
    EXPECT_EQ(after, before);
    const auto listed_after = app::testing::call_bridge("list_tweaks");
    ASSERT_TRUE(listed_after);
    EXPECT_EQ(applied_rows(*listed_after), std::vector<std::string>{});
    // Every revert succeeded, so no record is kept and the file holds an empty object.
    EXPECT_EQ(backup.file_bytes(), "{}");
}

} // namespace
} // namespace velkora::tweaks
