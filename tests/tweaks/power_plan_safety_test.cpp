// The power plan's copies are never left behind: not by a program killed at any step, not by two Windows
// accounts that apply and revert in any order, and not when the backup file does not parse. The scripted
// powercfg keeps its schemes between calls, as Windows does.

#include "app/bridge_call.hpp"
#include "helpers/test_support.hpp"
#include "platform/process.hpp"
#include "powercfg_script.hpp"
#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks/batch.hpp"
#include "tweaks/engine.hpp"
#include "tweaks/power_scheme.hpp"
#include "tweaks/tweak_listing.hpp"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/registry_testing.hpp"
#endif

namespace velkora::tweaks {
namespace {

using testing::PowercfgState;
using velkora::testing::HelperScript;
using velkora::testing::TempFolder;

// The same GUID PowercfgState makes active when built with no argument, so a revert that ends on
// it ends on the plan from before any apply.
constexpr std::string_view balanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
// Tests add it with user_plan_name, which copies() leaves out, so counting it in guids() tells
// whether a revert deleted a plan of the user's.
constexpr std::string_view user_plan = "a1b2c3d4-1111-4222-8333-944455556666";

// u8string gives char8_t text in C++20; copying it element by element keeps the UTF-8 bytes in a
// std::string, so non-ASCII folder names reach the child unchanged.
std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// tweak_copy, as another run of the program: on Linux it is told the registry and backup folders.
platform::OsResult<platform::ChildOutput> run_copy(std::string_view mode) {
    // Both gate paths are handed to the child, and go is written beforehand, so it already exists
    // when the child looks for it.
    TempFolder gate;
    testing::write_file(gate.path() / "go", "");
#ifdef _WIN32
    const std::string registry = "-";
    const std::string appdata = "-";
#else
    // The folder of this process's scratch registry file, so the child's writes land where the
    // revert run here reads them.
    const std::string registry = utf8(platform::testing::registry_file().parent_path());
    // An unset APPDATA becomes an empty argument, because building a std::string from a null
    // pointer is undefined.
    const char* set = std::getenv("APPDATA");
    const std::string appdata = set != nullptr ? set : "";
#endif
    // An error comes back only if the child could not be run; its exit code and output are left to
    // the caller to judge.
    return platform::run_child(
        velkora::testing::own_folder() / velkora::testing::executable_name("tweak_copy"), "tweak_copy",
        {utf8(gate.path() / "ready"), utf8(gate.path() / "go"), registry, appdata, std::string(mode),
         "power_plan"});
}

// One Windows account's own backup folder (its roaming AppData), for as long as it acts.
class Account {
  public:
    // Holds both redirections as members, so they last exactly as long as an Acting does, and
    // load_backup and save_backup see this account's file meanwhile.
    class Acting {
      public:
        // Members are built in declaration order: APPDATA first, then, on Windows, the known
        // folder, both pointing at the account's own folder.
        explicit Acting(const Account& account)
            : appdata_(VELKORA_NATIVE_TEXT("APPDATA"), account.folder_.path().native())
#ifdef _WIN32
              ,
              known_folder_(account.folder_.path())
#endif
        {
        }

      private:
        velkora::testing::ScopedNativeEnvironment appdata_;
#ifdef _WIN32
        testing::RoamingAppDataRedirect known_folder_;
#endif
    };
    // Returned by value for a caller that keeps it in a local and calls the backup functions
    // itself, as the test of an older record does.
    Acting acting() const {
        return Acting(*this);
    }
    // Each call acts only for its own duration, so two Accounts in one process take turns without
    // one's folder staying set during the other's call.
    CommandResult<TweakDone> apply() const {
        const Acting as(*this);
        return apply_by_id("power_plan");
    }
    CommandResult<TweakDone> revert() const {
        const Acting as(*this);
        return revert_by_id("power_plan");
    }
    BackupMap entries() const {
        const Acting as(*this);
        return load_backup().entries;
    }

  private:
    // A scratch folder for each Account, so two accounts made in one test keep separate backup
    // files.
    testing::ScratchFolder folder_;
};

class PowerPlanSafety : public ::testing::Test {
  protected:
    testing::RegistryScratch registry;
};

// ---- A program killed at any step -------------------------------------------------------------------

struct KillScenario {
    // Traced for each scenario; the prefix "an apply again" also decides at the end whether the
    // user's plan must still exist.
    const char* what;
    std::function<void(PowercfgState&)> before; // in this process, with powercfg over the state
    std::string_view mode;                      // what the killed copy does
};

// ASSERT_TRUE in a void helper returns only from the helper on failure, and the test then goes on
// from the state as it stands.
void apply_here(PowercfgState& schemes) {
    HelperScript powercfg("powercfg");
    powercfg.lines(schemes.lines());
    ASSERT_TRUE(apply_by_id("power_plan"));
}

// Each scenario's before runs once for the counting run and again for every kill point, each time
// on a fresh PowercfgState, so every run starts from the same schemes.
const std::vector<KillScenario> kill_scenarios{
    {"a first apply", [](PowercfgState&) {}, "apply"},
    {"an apply again after the user switched plans",
     [](PowercfgState& schemes) {
         // The first apply's record stays in the backup, so the second apply starts from a record
         // whose copy is no longer the active scheme.
         apply_here(schemes);
         schemes.add_user_scheme(user_plan);
         schemes.set_active(user_plan);
     },
     "apply"},
    {"a revert", [](PowercfgState& schemes) { apply_here(schemes); }, "revert"},
};

TEST_F(PowerPlanSafety, AProgramKilledAtAnyStepLeavesARevertThatEndsOnTheOriginalPlanWithNoCopyLeft) {
    for (const KillScenario& scenario : kill_scenarios) {
        SCOPED_TRACE(scenario.what);
        long long steps = 0;
        {
            testing::BackupSandbox backup;
            PowercfgState schemes;
            scenario.before(schemes);
            // Calls made by before are subtracted, so steps counts only the child's own powercfg
            // calls.
            const long long start = schemes.calls();
            HelperScript powercfg("powercfg");
            powercfg.lines(schemes.lines());
            const auto ran = run_copy(scenario.mode);
            // A counting run that failed or stopped early would give a wrong number of kill
            // points.
            ASSERT_TRUE(ran && ran->exit_code == 0) << (ran ? ran->out + ran->err : ran.error().message());
            steps = schemes.calls() - start;
        }
        ASSERT_GE(steps, 3);
        // Each of the child's calls is killed once before its change and once after, so every
        // state between two calls is left behind once.
        for (long long step = 1; step <= steps; ++step) {
            for (const std::string_view when : {"before", "after"}) {
                SCOPED_TRACE(std::to_string(step) + " " + std::string(when));
                testing::BackupSandbox backup;
                PowercfgState schemes;
                scenario.before(schemes);
                {
                    HelperScript powercfg("powercfg");
                    // Kill points count from the state's start, so before's calls are added: with
                    // four calls made by before and step 2, the child dies at call 6, its own
                    // second.
                    powercfg.lines(schemes.lines(schemes.calls() + step, when));
                    const auto ran = run_copy(scenario.mode);
                    ASSERT_TRUE(ran);
                    // A nonzero exit with nothing printed shows the kill struck before the child
                    // could report; a child that finished would not count as killed.
                    ASSERT_NE(ran->exit_code, 0u);
                    ASSERT_EQ(ran->out, "") << "killed before it could answer";
                }
                // The revert runs here over the same schemes, with no kill.
                HelperScript powercfg("powercfg");
                powercfg.lines(schemes.lines());
                const auto reverted = revert_by_id("power_plan");
                ASSERT_TRUE(reverted) << reverted.error().text;
                EXPECT_EQ(schemes.active(), balanced);
                EXPECT_EQ(schemes.copies(), std::vector<std::string>{});
                // The record goes with the revert, so nothing is left for a later one.
                EXPECT_EQ(load_backup().entries, BackupMap{});
                // user_plan exists only in the "an apply again" scenario, so 1 is expected there
                // and 0 elsewhere; a revert that deleted it would give 0 there.
                EXPECT_EQ(std::ranges::count(schemes.guids(), std::string(user_plan)),
                          std::string_view(scenario.what).starts_with("an apply again") ? 1 : 0)
                    << "no plan of the user's is deleted";
            }
        }
    }
}

// ---- Two Windows accounts ---------------------------------------------------------------------------

TEST_F(PowerPlanSafety, TwoAccountsEndOnTheOriginalPlanWithNoCopyLeftWhicheverRevertsFirst) {
    for (const bool first_reverts_first : {true, false}) {
        SCOPED_TRACE(first_reverts_first ? "A reverts first" : "B reverts first");
        PowercfgState schemes;
        HelperScript powercfg("powercfg");
        powercfg.lines(schemes.lines());
        // Both accounts share one PowercfgState, as accounts share one machine's schemes, but each
        // has its own backup folder.
        const Account a;
        const Account b;
        ASSERT_TRUE(a.apply());
        ASSERT_TRUE(b.apply());
        const BackupMap b_entries = b.entries();
        const auto* recorded = std::get_if<PowerPlan>(&b_entries.at("power_plan"));
        ASSERT_NE(recorded, nullptr);
        EXPECT_EQ(recorded->previous, balanced) << "the plan A's copy was made in place of, not A's copy";
        // B makes its own copy rather than taking A's, so both exist until the reverts.
        EXPECT_EQ(schemes.copies().size(), 2u);
        for (const Account* account : first_reverts_first ? std::vector{&a, &b} : std::vector{&b, &a}) {
            const auto reverted = account->revert();
            ASSERT_TRUE(reverted) << reverted.error().text;
        }
        EXPECT_EQ(schemes.active(), balanced);
        EXPECT_EQ(schemes.copies(), std::vector<std::string>{});
        EXPECT_EQ(a.entries(), BackupMap{});
        EXPECT_EQ(b.entries(), BackupMap{});
    }
}

// A record of an older version names A's copy as B's previous, and B's copy has no name of ours.
TEST_F(PowerPlanSafety, AnOlderRecordWhosePreviousIsAnotherAccountsCopyStillRevertsInEitherOrder) {
    constexpr std::string_view b_copy = "0f7a8e8e-1b1d-4c3e-9a2b-5d6e7f8a9b0c";
    for (const bool first_reverts_first : {true, false}) {
        SCOPED_TRACE(first_reverts_first ? "A reverts first" : "B reverts first");
        PowercfgState schemes;
        HelperScript powercfg("powercfg");
        powercfg.lines(schemes.lines());
        const Account a;
        const Account b;
        ASSERT_TRUE(a.apply());
        // After A's apply, the active scheme is A's copy.
        const std::string a_copy = schemes.active();
        // A copy with Ultimate Performance's own name is not Windows' and not the user's, so
        // copies() counts it.
        schemes.add_unnamed_copy(b_copy);
        schemes.set_active(b_copy);
        {
            // The record is saved as B, and the scope closes before the reverts, so each revert
            // sets only its own account's folder.
            const auto as = b.acting();
            ASSERT_TRUE(save_backup({{"power_plan", PowerPlan{a_copy, std::string(b_copy), true}}},
                                    BackupFound::Missing));
        }
        for (const Account* account : first_reverts_first ? std::vector{&a, &b} : std::vector{&b, &a}) {
            const auto reverted = account->revert();
            ASSERT_TRUE(reverted) << reverted.error().text;
        }
        EXPECT_EQ(schemes.active(), balanced);
        EXPECT_EQ(schemes.copies(), std::vector<std::string>{});
    }
}

// ---- A backup file that does not parse -------------------------------------------------------------

// As a crash on a disk without journaling leaves it.
void cut_short(const testing::BackupSandbox& backup) {
    // value() throws if there is no file; here the apply has just written one.
    const std::string whole = backup.file_bytes().value();
    // Keeping the first 50 bytes of a longer file leaves JSON that does not parse.
    backup.write(whole.substr(0, 50));
}

// False too when the listing has no power_plan row.
bool power_plan_row_applied() {
    for (const Json& row : tweak_rows()) {
        if (row.at("id") == "power_plan") {
            return row.at("applied").get<bool>();
        }
    }
    return false;
}

TEST_F(PowerPlanSafety, RevertAllOverAFileThatDoesNotParseFindsTheCopyByItsNameAndSaysSo) {
    testing::BackupSandbox backup;
    PowercfgState schemes;
    HelperScript powercfg("powercfg");
    powercfg.lines(schemes.lines());
    ASSERT_TRUE(apply_by_id("power_plan"));
    cut_short(backup);
    // Kept so the file's bytes can be compared after the reverts.
    const auto cut = backup.file_bytes();
    EXPECT_TRUE(power_plan_row_applied()) << "the list shows the copy in effect, so its switch can revert it";

    // Called through the bridge as the app's front end calls it; the reply lists each tweak
    // reverted.
    const auto reply = app::testing::call_bridge("revert_all", Json::object());
    ASSERT_TRUE(reply && reply->ok);
    EXPECT_EQ(
        Json::parse(reply->json),
        (Json::array({Json{
            {"id", "power_plan"}, {"ok", true}, {"error", nullptr}, {"notice", unreadable_notice()}}})));
    EXPECT_EQ(schemes.active(), balanced);
    EXPECT_EQ(schemes.copies(), std::vector<std::string>{});
    EXPECT_EQ(backup.file_bytes(), cut) << "nothing saved, so the file is not kept aside yet";
    EXPECT_FALSE(power_plan_row_applied());
    // The notice names both the file and the name it will be kept aside under.
    EXPECT_NE(unreadable_notice().find(utf8(backup.file())), std::string::npos) << unreadable_notice();
    EXPECT_NE(unreadable_notice().find("backup.json.unreadable-"), std::string::npos);

    // Each revert says so again, until a save keeps the file aside.
    const auto single = app::testing::call_bridge("revert_tweak", Json{{"id", "power_plan"}});
    ASSERT_TRUE(single && single->ok);
    EXPECT_EQ(Json::parse(single->json), Json(unreadable_notice()));
}

// Without the record, a copy of ours that is not active goes too, and the plan the user chose stays.
TEST_F(PowerPlanSafety, ARevertWithoutTheRecordDeletesEveryCopyOfOursAndLeavesTheUsersPlan) {
    testing::BackupSandbox backup;
    PowercfgState schemes;
    HelperScript powercfg("powercfg");
    powercfg.lines(schemes.lines());
    ASSERT_TRUE(apply_by_id("power_plan"));
    schemes.add_user_scheme(user_plan);
    schemes.set_active(user_plan);
    // Truncated JSON, so the revert has no record to go by.
    backup.write("{\"power_plan\":");
    const auto reverted = revert_by_id("power_plan");
    ASSERT_TRUE(reverted);
    EXPECT_EQ(reverted->notice, unreadable_notice());
    // The user's plan stays active while the inactive copy is deleted.
    EXPECT_EQ(schemes.active(), user_plan);
    EXPECT_EQ(schemes.copies(), std::vector<std::string>{});
}

// A readable file without the entry leaves the plan alone: the copy is another account's.
TEST_F(PowerPlanSafety, ARevertWithAReadableFileAndNoEntryLeavesAnotherAccountsCopy) {
    // No sandbox here: each Account's own folder holds its backup.
    PowercfgState schemes;
    HelperScript powercfg("powercfg");
    powercfg.lines(schemes.lines());
    const Account a;
    const Account b;
    ASSERT_TRUE(a.apply());
    const std::string copy = schemes.active();
    // B has saved no record, and the revert finds no entry for the power plan.
    const auto reverted = b.revert();
    ASSERT_TRUE(reverted);
    // No notice, since no file failed to parse.
    EXPECT_EQ(reverted->notice, std::nullopt);
    EXPECT_EQ(schemes.active(), copy);
    // A's copy stays active and is the only copy left.
    EXPECT_EQ(schemes.copies(), std::vector<std::string>{copy});
}

} // namespace
} // namespace velkora::tweaks
