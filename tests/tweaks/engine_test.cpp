/*
 * Tests the engine's apply and revert by id against a scratch registry and a sandboxed backup
 * file. It covers unknown ids, the stored byte layout of values, what the backup records and how
 * revert restores or deletes it, and failures that must leave the file as it was. It also runs
 * concurrent applies through the command bridge and drives the power plan tweak through a scripted
 * powercfg helper. Apply records the previous value of each named value under the tweak id,
 * nullopt when it was absent. Revert writes those back and drops the entry, leaving "{}" once the
 * file is empty.
 */
#include "app/bridge_call.hpp"
#include "app/command_bridge.hpp"
#include "helpers/test_support.hpp"
#include "powercfg_script.hpp"
#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks/engine.hpp"
#include "tweaks/power_scheme.hpp"

#include <gtest/gtest.h>
#include <thread>

#ifndef _WIN32
#include "platform/registry_testing.hpp"
#endif

namespace velkora::tweaks {
namespace {

namespace reg = platform;
namespace t = platform::reg_type;
using testing::calls_of;
using testing::scheme_line;
using testing::seed_dword;
using testing::seed_sz;
using testing::seed_value;
using testing::value_at;
using velkora::testing::Answer;
using velkora::testing::HelperScript;

// Registry paths shared by several tests; game_mode writes under game_bar, and mmcss_games under
// the two SystemProfile keys.
constexpr std::string_view game_bar = R"(Software\Microsoft\GameBar)";
constexpr std::string_view games =
    R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Games)";
constexpr std::string_view system_profile =
    R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile)";

// Little-endian bytes of a 32-bit number, so 1 gives {1, 0, 0, 0} and 0x01020304 gives {4, 3, 2,
// 1}. dword_value pairs them with REG_DWORD to compare against value_at.
std::vector<std::uint8_t> le32(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

reg::RegValue dword_value(std::uint32_t n) {
    return {t::dword, le32(n)};
}

// Both members are built before and torn down after each test, so registry values and backup
// entries never carry over between tests.
class Engine : public ::testing::Test {
  protected:
    testing::RegistryScratch registry;
    testing::BackupSandbox backup;
};

// Ids match case-sensitively, so "Game_Mode" is refused. The file, which is not valid JSON, stays
// byte for byte, so an unknown id never rewrites it.
TEST_F(Engine, AnUnknownIdIsRefusedWithoutTouchingTheFile) {
    backup.write("not json");
    EXPECT_EQ(apply_by_id("turbo"), command_error("Ajuste desconhecido: turbo"));
    EXPECT_EQ(apply_by_id("Game_Mode"), command_error("Ajuste desconhecido: Game_Mode"));
    EXPECT_EQ(backup.file_bytes(), "not json");
}

// The empty scratch has no WSearch key, so the builder returns no changes and apply reports that
// the tweak does not apply. The file, with its extra field, is left exactly as written rather than
// rewritten.
TEST_F(Engine, ATweakThatDoesNotApplyLeavesTheFileByteForByte) {
    const std::string file = R"({"t":{"kind":"Registry","entries":[],"extra":1}})";
    backup.write(file);
    EXPECT_EQ(apply_by_id("search_index_off"), command_error("Este ajuste não se aplica a este PC"));
    EXPECT_EQ(backup.file_bytes(), file);
}

// HwSchMode 2 is stored as {2, 0, 0, 0}. The string "0" is stored as its UTF-16 unit plus a single
// NUL unit, four bytes in all.
TEST_F(Engine, WritesDwordsLittleEndianAndTextsWithOneTerminatingNul) {
    ASSERT_TRUE(apply_by_id("hags_on"));
    EXPECT_EQ(value_at(Hive::Hklm, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)", "HwSchMode"),
              (reg::RegValue{t::dword, {2, 0, 0, 0}}));
    ASSERT_TRUE(apply_by_id("mouse_accel_off"));
    EXPECT_EQ(value_at(Hive::Hkcu, R"(Control Panel\Mouse)", "MouseSpeed"),
              (reg::RegValue{t::sz, {0x30, 0, 0, 0}}));
}

// Nothing was seeded, so both game_mode values are captured as absent. Revert deletes them but
// keeps the GameBar key, and the file shrinks to "{}".
TEST_F(Engine, ApplyThenRevertDeletesValuesThatWereAbsentAndKeepsTheKeys) {
    ASSERT_TRUE(apply_by_id("game_mode"));
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), dword_value(1));
    EXPECT_EQ(
        load_backup().entries,
        (BackupMap{{"game_mode",
                    Registry{{{Hive::Hkcu, std::string(game_bar), "AutoGameModeEnabled", std::nullopt},
                              {Hive::Hkcu, std::string(game_bar), "AllowAutoGameMode", std::nullopt}}}}}));

    ASSERT_TRUE(revert_by_id("game_mode"));
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), std::nullopt);
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AllowAutoGameMode"), std::nullopt);
    EXPECT_TRUE(testing::key_exists(Hive::Hkcu, game_bar));
    EXPECT_EQ(backup.file_bytes(), "{}");
}

// Each captured type comes back by the restore table, with its bytes unchanged.
TEST_F(Engine, RevertRestoresEachCapturedTypeByTheRestoreTable) {
    // Each tuple gives a label, the seeded type, its bytes, and the type expected after revert.
    // Types without their own restore entry come back as REG_BINARY with the same bytes: REG_LINK
    // {'x', 0} returns as binary {'x', 0}. An empty DWORD returns as an empty DWORD.
    const std::vector<std::tuple<const char*, std::uint32_t, std::vector<std::uint8_t>, std::uint32_t>> cases{
        {"REG_SZ", t::sz, {'7', 0, 0, 0}, t::sz},
        {"REG_EXPAND_SZ", t::expand_sz, {'%', 0, 0, 0}, t::expand_sz},
        {"REG_BINARY", t::binary, {1, 2, 3}, t::binary},
        {"REG_DWORD", t::dword, {5, 0, 0, 0}, t::dword},
        {"REG_DWORD_BIG_ENDIAN", t::dword_big_endian, {0, 0, 0, 5}, t::binary},
        {"REG_LINK", t::link, {'x', 0}, t::binary},
        {"REG_MULTI_SZ", t::multi_sz, {'a', 0, 0, 0, 0, 0}, t::multi_sz},
        {"REG_RESOURCE_LIST", t::resource_list, {9, 9}, t::binary},
        {"REG_FULL_RESOURCE_DESCRIPTOR", t::full_resource_descriptor, {8}, t::binary},
        {"REG_RESOURCE_REQUIREMENTS_LIST", t::resource_requirements_list, {7}, t::binary},
        {"REG_QWORD", t::qword, {1, 0, 0, 0, 0, 0, 0, 0}, t::qword},
        {"REG_NONE", t::none, {}, t::binary},
        {"REG_DWORD with no bytes", t::dword, {}, t::dword},
    };
    // Every iteration applies and then reverts. Revert removes the entry, so the next apply
    // captures the newly seeded value instead of the previous case's.
    for (const auto& [why, type, bytes, restored] : cases) {
        SCOPED_TRACE(why);
        seed_value(Hive::Hkcu, game_bar, "AutoGameModeEnabled", type, bytes);
        ASSERT_TRUE(apply_by_id("game_mode"));
        EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), dword_value(1));
        ASSERT_TRUE(revert_by_id("game_mode"));
        EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), (reg::RegValue{restored, bytes}));
    }
}

// The second apply must not replace the captured 0 with the 1 the first apply wrote. Otherwise
// revert would leave AutoGameModeEnabled at 1.
TEST_F(Engine, ApplyingTwiceKeepsTheValuesFromBeforeTheFirstApply) {
    seed_dword(Hive::Hkcu, game_bar, "AutoGameModeEnabled", 0);
    ASSERT_TRUE(apply_by_id("game_mode"));
    ASSERT_TRUE(apply_by_id("game_mode"));
    ASSERT_TRUE(revert_by_id("game_mode"));
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), dword_value(0));
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AllowAutoGameMode"), std::nullopt);
}

// The first apply captures {a}, whose TCPNoDelay was 0. {b} is then given an address, and the
// second apply appends only {b}'s two values, for four entries. Index 1 is {a}'s TCPNoDelay,
// because TcpAckFrequency comes first for each interface.
TEST_F(Engine, ASecondApplyAddsOnlyValuesNamedForTheFirstTime) {
    const std::string first = R"(SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\{a})";
    const std::string second = R"(SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\{b})";
    seed_sz(Hive::Hklm, first, "DhcpIPAddress", "10.0.0.1");
    seed_dword(Hive::Hklm, first, "TCPNoDelay", 0);
    ASSERT_TRUE(apply_by_id("nagle_off"));
    seed_sz(Hive::Hklm, second, "DhcpIPAddress", "10.0.0.2");
    ASSERT_TRUE(apply_by_id("nagle_off"));
    const BackupMap saved = load_backup().entries;
    const auto& entries = std::get<Registry>(saved.at("nagle_off")).entries;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].prev, (RawVal{t::dword, {0, 0, 0, 0}})) << "the first capture is kept";
    EXPECT_EQ(entries[2].path, second);

    ASSERT_TRUE(revert_by_id("nagle_off"));
    EXPECT_EQ(value_at(Hive::Hklm, first, "TCPNoDelay"), dword_value(0));
    // {b} had no TCPNoDelay before its capture, so revert deletes it.
    EXPECT_EQ(value_at(Hive::Hklm, second, "TCPNoDelay"), std::nullopt);
}

// With no file, revert succeeds without even creating the folder. With a file lacking game_mode,
// the file, including its other entry, stays identical.
TEST_F(Engine, RevertingWithNothingToRevertSucceedsWithoutTouchingAnything) {
    EXPECT_TRUE(revert_by_id("game_mode"));
    EXPECT_FALSE(std::filesystem::exists(backup.folder())) << "no file: none is created";
    backup.write(R"({"x":{"kind":"Registry","entries":[]}})");
    EXPECT_TRUE(revert_by_id("game_mode"));
    EXPECT_EQ(backup.file_bytes(), R"({"x":{"kind":"Registry","entries":[]}})");
}

// The whole key is removed after apply. Revert counts values that are already gone as restored and
// still clears the entry.
TEST_F(Engine, RevertingAValueThatSomeoneDeletedMeanwhileSucceeds) {
    ASSERT_TRUE(apply_by_id("game_mode"));
    testing::remove_key_tree(Hive::Hkcu, game_bar);
    EXPECT_TRUE(revert_by_id("game_mode"));
    EXPECT_EQ(backup.file_bytes(), "{}");
}

#ifndef _WIN32
// The third registry write fails. mmcss_games writes in list order, so the first two values take
// their new settings and Priority keeps 2. All five captures were saved beforehand, so revert
// brings back every seeded value and deletes the unseeded SFIO Priority.
TEST_F(Engine, TheThirdOfFiveWritesFailingKeepsAllFiveCapturesSoARevertRestoresThemAll) {
    seed_dword(Hive::Hklm, system_profile, "SystemResponsiveness", 20);
    seed_dword(Hive::Hklm, games, "GPU Priority", 2);
    seed_dword(Hive::Hklm, games, "Priority", 2);
    seed_sz(Hive::Hklm, games, "Scheduling Category", "Medium");
    const auto before = testing::catalogue_values();

    reg::testing::fail_nth_write(3, reg::win_error::access_denied);
    EXPECT_EQ(apply_by_id("mmcss_games"),
              command_error(std::string(games) + "\\Priority: Access is denied. (os error 5)"));
    EXPECT_EQ(value_at(Hive::Hklm, system_profile, "SystemResponsiveness"), dword_value(10));
    EXPECT_EQ(value_at(Hive::Hklm, games, "GPU Priority"), dword_value(8));
    EXPECT_EQ(value_at(Hive::Hklm, games, "Priority"), dword_value(2));
    EXPECT_EQ(std::get<Registry>(load_backup().entries.at("mmcss_games")).entries.size(), 5u);

    ASSERT_TRUE(revert_by_id("mmcss_games"));
    EXPECT_EQ(testing::catalogue_values(), before);
    EXPECT_EQ(backup.file_bytes(), "{}");
}

// The second restore fails. The first restore stays done, the file keeps the entry unchanged, and
// the next revert runs the whole entry again from the start.
TEST_F(Engine, AFailedRevertKeepsTheEntryWholeAndALaterRevertStartsAgain) {
    seed_dword(Hive::Hkcu, game_bar, "AutoGameModeEnabled", 0);
    seed_dword(Hive::Hkcu, game_bar, "AllowAutoGameMode", 0);
    ASSERT_TRUE(apply_by_id("game_mode"));
    const auto saved = backup.file_bytes();

    reg::testing::fail_nth_write(2, reg::win_error::access_denied);
    EXPECT_EQ(revert_by_id("game_mode"),
              command_error(std::string(game_bar) + "\\AllowAutoGameMode: Access is denied. (os error 5)"));
    EXPECT_EQ(backup.file_bytes(), saved);
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), dword_value(0))
        << "earlier restores stay";

    ASSERT_TRUE(revert_by_id("game_mode"));
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AllowAutoGameMode"), dword_value(0));
}

#endif

// A plain file where the backup folder should be makes the save fail. AutoGameModeEnabled is never
// written, which shows the capture is saved before any registry write.
TEST_F(Engine, ASaveThatFailsWritesNoRegistryValue) {
    testing::write_file(backup.folder(), "a file where the folder should be");
    const auto applied = apply_by_id("game_mode");
    ASSERT_FALSE(applied);
    EXPECT_FALSE(applied.error().text.starts_with("Não foi possível")) << applied.error().text;
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), std::nullopt);
}
// Six threads call apply_tweak through the bridge at once with different ids. Every reply must be
// ok with JSON null, and every id must end up in the file, so concurrent load, modify and save
// cycles must not drop each other's entries.
TEST_F(Engine, TwoApplyCallsAtTheSameMomentBothEndInTheFile) {
    const std::vector<std::string> ids{"game_mode", "game_dvr_off",    "hags_on",
                                       "fso_off",   "mouse_accel_off", "background_apps_off"};
    std::vector<std::thread> callers;
    std::vector<std::optional<app::Reply>> replies(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // i is captured by value. Each thread writes only its own slot of replies, which is sized
        // up front and never reallocated.
        callers.emplace_back([&, i] {
            replies[i] = app::testing::call_bridge("apply_tweak", Json{{"id", ids[i]}});
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    const BackupMap saved = load_backup().entries;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        ASSERT_TRUE(replies[i]);
        EXPECT_TRUE(replies[i]->ok);
        EXPECT_EQ(replies[i]->json, "null");
        EXPECT_TRUE(saved.contains(ids[i]));
    }
}

// ---- The power plan -------------------------------------------------------------------------------------

constexpr std::string_view balanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
// GUIDs the scripted powercfg reports or the tests place in saved records.
constexpr std::string_view other = "a1b2c3d4-1111-4222-8333-944455556666";
constexpr std::string_view copy_1 = "0f7a8e8e-1b1d-4c3e-9a2b-5d6e7f8a9b0c";
constexpr std::string_view copy_2 = "0f7a8e8e-1b1d-4c3e-9a2b-5d6e7f8a9b0d";

// Joins two arguments with one space, or returns a alone when b is empty. args("/setactive", copy)
// gives "/setactive " followed by the copy GUID.
std::string args(std::string_view a, std::string_view b = "") {
    return b.empty() ? std::string(a) : std::string(a) + " " + std::string(b);
}

// The copy's GUID is the program's own choice, and its name says whose copy it is and of what plan.
TEST_F(Engine, PowerPlanMakesANamedCopyActiveAndRevertDeletesIt) {
    // The helper answers from this simulated scheme list, so schemes reflects what the engine's
    // calls did.
    testing::PowercfgState schemes;
    HelperScript powercfg("powercfg");
    powercfg.lines(schemes.lines());
    ASSERT_TRUE(apply_by_id("power_plan"));
    ASSERT_EQ(schemes.copies().size(), 1u);
    const std::string copy = schemes.copies().front();
    EXPECT_TRUE(is_scheme_guid(copy));
    EXPECT_EQ(schemes.active(), copy);
    EXPECT_EQ(schemes.name_of(copy), copy_name(balanced));
    EXPECT_EQ(copy_source(schemes.name_of(copy)), std::string(balanced));
    EXPECT_EQ(load_backup().entries,
              (BackupMap{{"power_plan", PowerPlan{std::string(balanced), copy, true}}}));
    // Apply makes four calls in order. It reads the active scheme and duplicates
    // ultimate_performance_scheme into the GUID it chose. It then renames the copy with copy_name
    // of the previous scheme, checked only as a prefix because more arguments follow, and makes
    // the copy active.
    const auto applied = calls_of(powercfg);
    ASSERT_EQ(applied.size(), 4u);
    EXPECT_EQ(applied[0], "/getactivescheme");
    EXPECT_EQ(applied[1], args("-duplicatescheme", ultimate_performance_scheme) + " " + copy);
    EXPECT_TRUE(applied[2].starts_with("-changename " + copy + " " + copy_name(balanced) + " "))
        << applied[2];
    EXPECT_EQ(applied[3], args("/setactive", copy));

    // Revert reads the active scheme, makes balanced active, and only then deletes the copy.
    HelperScript reverting("powercfg");
    reverting.lines(schemes.lines());
    ASSERT_TRUE(revert_by_id("power_plan"));
    EXPECT_EQ(calls_of(reverting), (std::vector<std::string>{"/getactivescheme", args("/setactive", balanced),
                                                             args("/delete", copy)}));
    EXPECT_EQ(schemes.active(), balanced);
    EXPECT_TRUE(schemes.copies().empty());
    EXPECT_EQ(backup.file_bytes(), "{}");
}

// New GUIDs are version-4 ones, each a new draw.
TEST(PowerScheme, NewSchemeGuidsAreRandomVersion4Guids) {
    // Index 14 is the version digit and index 19 the variant digit in the 8-4-4-4-12 text form.
    // Two draws must differ.
    const auto first = new_scheme_guid();
    const auto second = new_scheme_guid();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(is_scheme_guid(*first)) << *first;
    EXPECT_EQ((*first)[14], '4');
    EXPECT_NE(std::string_view("89ab").find((*first)[19]), std::string_view::npos) << *first;
    EXPECT_NE(*first, *second);
}

TEST(PowerScheme, OnlyACopyNameWithAPlanGuidIsOneOfOurs) {
    // copy_source returns the previous GUID only from a name in copy_name's exact form, keeping
    // the GUID's letter case. A trailing space, a GUID one digit short, or another prefix gives
    // nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {copy_name(balanced), std::string(balanced)},
        {copy_name("381B4222-F694-41F0-9685-FF5BB260DF2E"), "381B4222-F694-41F0-9685-FF5BB260DF2E"},
        {"Desempenho Máximo", std::nullopt},       // an older version's copy, or Windows' own
        {copy_name(balanced) + " ", std::nullopt}, // nothing after the GUID
        {copy_name("381b4222-f694-41f0-9685-ff5bb260df2"), std::nullopt}, // no GUID
        {"xVelkora Desempenho Maximo, anterior 381b4222-f694-41f0-9685-ff5bb260df2e", std::nullopt},
    };
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(copy_source(name), source);
    }
}

TEST_F(Engine, PowerPlanAppliedAgainWhileItsSchemeIsActiveDoesNothingMore) {
    // The record names copy_1, and powercfg reports copy_1 as active. Apply stops after that one
    // query and neither calls powercfg again nor changes the file.
    ASSERT_TRUE(save_backup({{"power_plan", PowerPlan{std::string(balanced), std::string(copy_1), true}}},
                            BackupFound::Missing));
    const auto saved = backup.file_bytes();
    HelperScript powercfg("powercfg");
    powercfg.on("/getactivescheme", scheme_line(copy_1));
    ASSERT_TRUE(apply_by_id("power_plan"));
    EXPECT_EQ(calls_of(powercfg), std::vector<std::string>{"/getactivescheme"});
    EXPECT_EQ(backup.file_bytes(), saved);
}

// The earlier copy, not active, goes first, while the record still names it.
TEST_F(Engine, PowerPlanAppliedAgainAfterASwitchReplacesItsCopyAndKeepsTheFirstPrevious) {
    // The record names copy_1, but other is active. Apply deletes copy_1 first, then duplicates,
    // renames and activates a new copy: five calls. The record keeps balanced as the previous
    // scheme, not other.
    ASSERT_TRUE(save_backup({{"power_plan", PowerPlan{std::string(balanced), std::string(copy_1), true}}},
                            BackupFound::Missing));
    testing::PowercfgState schemes;
    schemes.add_unnamed_copy(copy_1);
    schemes.add_user_scheme(other);
    schemes.set_active(other);
    HelperScript powercfg("powercfg");
    powercfg.lines(schemes.lines());
    ASSERT_TRUE(apply_by_id("power_plan"));
    ASSERT_EQ(schemes.copies().size(), 1u);
    const std::string copy = schemes.copies().front();
    EXPECT_NE(copy, copy_1);
    const auto calls = calls_of(powercfg);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1], args("/delete", copy_1));
    EXPECT_EQ(calls[2], args("-duplicatescheme", ultimate_performance_scheme) + " " + copy);
    EXPECT_EQ(calls[4], args("/setactive", copy));
    EXPECT_EQ(load_backup().entries,
              (BackupMap{{"power_plan", PowerPlan{std::string(balanced), copy, true}}}));
}

TEST_F(Engine, PowerPlanFallsBackToHighPerformanceWhichRevertNeverDeletes) {
    // In both cases the duplicate yields no usable GUID: one fails outright, and the other
    // succeeds but prints no GUID.
    const std::vector<std::pair<const char*, Answer>> failed_copies{
        {"the copy fails", Answer{"", "Invalid Parameters", 1}},
        {"the copy prints no GUID", Answer{"ok\r\n", "", 0}},
    };
    for (const auto& [why, copy] : failed_copies) {
        SCOPED_TRACE(why);
        // A new sandbox per case gives each pass its own empty backup file.
        testing::BackupSandbox sandbox;
        HelperScript powercfg("powercfg");
        powercfg.on("/getactivescheme", scheme_line(balanced))
            .on("-duplicatescheme *", copy)
            .on("/setactive *", Answer{});
        ASSERT_TRUE(apply_by_id("power_plan"));
        // The fallback is the built-in high_performance_scheme with the flag false, so revert only
        // reactivates balanced and deletes nothing.
        EXPECT_EQ(load_backup().entries,
                  (BackupMap{{"power_plan", PowerPlan{std::string(balanced),
                                                      std::string(high_performance_scheme), false}}}));
        ASSERT_TRUE(revert_by_id("power_plan"));
        EXPECT_EQ(calls_of(powercfg).back(), args("/setactive", balanced)) << "nothing deleted";
        EXPECT_EQ(sandbox.file_bytes(), "{}");
    }
}

TEST_F(Engine, PowerPlanFailuresLeaveTheFileAsItWas) {
    {
        SCOPED_TRACE("the active scheme cannot be read");
        HelperScript powercfg("powercfg");
        // A failed active-scheme query ends apply after that single call, and no backup file is
        // created.
        powercfg.on("/getactivescheme", Answer{"", "", 1});
        EXPECT_EQ(apply_by_id("power_plan"), command_error("powercfg falhou:  "));
        EXPECT_EQ(calls_of(powercfg).size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(backup.file()));
    }
    {
        SCOPED_TRACE("making the previous scheme active again fails: the entry stays");
        ASSERT_TRUE(save_backup({{"power_plan", PowerPlan{std::string(balanced), std::string(copy_1), true}}},
                                BackupFound::Missing));
        const auto saved = backup.file_bytes();
        HelperScript powercfg("powercfg");
        // Revert's /setactive fails. The engine then calls /list instead of deleting, and the
        // saved record stays exactly as it was.
        powercfg.on("/getactivescheme", scheme_line(copy_1)).on("/setactive *", Answer{"x\r\n", "", 1});
        EXPECT_EQ(revert_by_id("power_plan"), command_error("powercfg falhou: x "));
        EXPECT_EQ(calls_of(powercfg),
                  (std::vector<std::string>{"/getactivescheme", args("/setactive", balanced), "/list"}))
            << "the copy is not deleted";
        EXPECT_EQ(backup.file_bytes(), saved);
    }
}

} // namespace
} // namespace velkora::tweaks
