// The backup file lies in a folder that any program of the user can write, and the program runs
// elevated: these tests write the file as such a program would and check what a revert then does.

#include "app/bridge_call.hpp"
#include "base/json.hpp"
#include "helpers/test_support.hpp"
#include "platform/registry.hpp"
#include "powercfg_script.hpp"
#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/change_builders.hpp"
#include "tweaks/engine.hpp"
#include "tweaks/power_scheme.hpp"
#include "tweaks/reg_text.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace velkora::tweaks {
namespace {

namespace reg = platform;
namespace t = platform::reg_type;
using testing::calls_of;
using testing::seed_dword;
using testing::seed_key;
using testing::seed_sz;
using testing::utf16_bytes;
using testing::value_at;
using velkora::testing::Answer;
using velkora::testing::HelperScript;

constexpr std::string_view game_bar = R"(Software\Microsoft\GameBar)";
constexpr std::string_view sethc =
    R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\sethc.exe)";
constexpr std::string_view run = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Run)";
constexpr std::string_view game_config_store = R"(System\GameConfigStore)";

// Packs n least significant byte first, the layout of a REG_DWORD: 66 gives {66, 0, 0, 0} and
// 0x01020304 gives {4, 3, 2, 1}.
std::vector<std::uint8_t> le32(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}
// Builds the type and bytes pair that value_at returns, so a comparison checks both the type and
// the data.
reg::RegValue dword_value(std::uint32_t n) {
    return {t::dword, le32(n)};
}
// Appends a two-byte NUL after the UTF-16 text, so a text of n characters gives 2n + 2 bytes, the
// form a REG_SZ holds.
std::vector<std::uint8_t> sz_bytes(std::string_view text) {
    auto bytes = utf16_bytes(text);
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// The file's own layout, written by hand as a forger would.
Json raw(std::uint32_t vtype, const std::vector<std::uint8_t>& bytes) {
    // Either field can be any number or byte list, including type numbers that no registry
    // constant names.
    return Json{{"vtype", vtype}, {"bytes", bytes}};
}
// A null prev stands for a value that did not exist before the apply; the tests expect a revert to
// delete such a value.
Json entry(std::string_view hive, std::string_view path, std::string_view name, Json prev = nullptr) {
    return Json{{"hive", hive}, {"path", path}, {"name", name}, {"prev", std::move(prev)}};
}
Json registry_record(std::vector<Json> entries) {
    return Json{{"kind", "Registry"}, {"entries", std::move(entries)}};
}
// owned and created are written exactly as given, so a record can name any text as the scheme to
// delete.
Json plan_record(std::string_view previous, std::string_view created, bool owned) {
    return Json{{"kind", "PowerPlan"}, {"previous", previous}, {"created", created}, {"owned", owned}};
}

// The names of a key's values as the registry keeps them, sorted (Wine lists them in another order).
std::vector<std::u16string> value_names(Hive hive, std::string_view path) {
    // A missing key leaves key empty, so the loop never runs and the result is an empty list.
    std::vector<std::u16string> names;
    auto key = reg::reg_open(hive_root(hive), registry_name(path), reg::reg_access::read);
    // Indexes rise until reg_enum_value fails, which ends the enumeration.
    for (std::uint32_t index = 0; key; ++index) {
        auto value = reg::reg_enum_value(*key, index, 16384, 4096);
        if (!value) {
            break;
        }
        names.push_back(value->name);
    }
    // Sorting makes the comparison independent of the order in which the registry returns names.
    std::ranges::sort(names);
    return names;
}

class ForgedBackup : public ::testing::Test {
  protected:
    // Overwrites the sandboxed backup file with the indented JSON before the call under test reads
    // it.
    void forge(const Json& file) const { backup.write(file.dump(2)); }

    // Each test gets its own scratch registry and backup sandbox, so seeds and forged files do not
    // leak between tests.
    testing::RegistryScratch registry;
    testing::BackupSandbox backup;
};

// One entry of a forged game_mode record that names something other than game_mode's own two values,
// with where it points and what must be there after the revert.
struct Foreign {
    // Printed through SCOPED_TRACE, so a failing row names the case it forges.
    const char* why;
    Hive hive;
    std::string path;
    std::string name;
    Json prev;
    // What value_at must return after the revert; nullopt means the value must not exist.
    std::optional<reg::RegValue> after;
};

// A single record mixes game_mode's two real entries with eight foreign rows and two respelled
// keys; the revert must still report success, restore only the two own values and leave every
// foreign target as it was seeded.
TEST_F(ForgedBackup, ARevertWritesBackOnlyTheTweaksOwnValuesWhateverElseTheRecordNames) {
    // The own values start at 1, so restoring them to 7 and to nothing can be told apart from
    // leaving them alone.
    seed_dword(Hive::Hkcu, game_bar, "AutoGameModeEnabled", 1);
    seed_dword(Hive::Hkcu, game_bar, "AllowAutoGameMode", 1);
    seed_sz(Hive::Hklm, run, "Kept", R"(C:\Program Files\Kept\kept.exe)");
    // Another tweak's value is seeded at 5 so that a forged deletion of it would show.
    seed_dword(Hive::Hkcu, game_config_store, "GameDVR_Enabled", 5);
    const std::vector<std::uint8_t> evil = sz_bytes(R"(C:\forged\evil.exe)");
    const std::vector<Foreign> foreign{
        {"a debugger for the sign-in screen's sticky keys", Hive::Hklm, std::string(sethc), "Debugger",
         raw(t::sz, evil), std::nullopt},
        {"a new machine-wide start-up program", Hive::Hklm, std::string(run), "Forged", raw(t::sz, evil),
         std::nullopt},
        {"an existing start-up program deleted", Hive::Hklm, std::string(run), "Kept", nullptr,
         reg::RegValue{t::sz, sz_bytes(R"(C:\Program Files\Kept\kept.exe)")}},
        {"another tweak's value deleted", Hive::Hkcu, std::string(game_config_store), "GameDVR_Enabled",
         nullptr, dword_value(5)},
        {"the own key and value name in the other hive", Hive::Hklm, std::string(game_bar),
         "AutoGameModeEnabled", raw(t::dword, le32(66)), std::nullopt},
        {"a key below the own key", Hive::Hkcu, std::string(game_bar) + R"(\Forged)", "AutoGameModeEnabled",
         raw(t::dword, le32(66)), std::nullopt},
        {"an own value name with a blank after it", Hive::Hkcu, std::string(game_bar), "AutoGameModeEnabled ",
         raw(t::dword, le32(66)), std::nullopt},
        {"a type the registry does not have, on a value that is not the tweak's", Hive::Hklm,
         std::string(sethc), "GlobalFlag", raw(4096, {1, 2}), std::nullopt},
    };
    // The tweak's own entries: AutoGameModeEnabled goes back to 7, and AllowAutoGameMode, with a
    // null prev, is deleted.
    std::vector<Json> entries{entry("Hkcu", game_bar, "AutoGameModeEnabled", raw(t::dword, le32(7))),
                              entry("Hkcu", game_bar, "AllowAutoGameMode")};
    // hive_name gives the "Hkcu" or "Hklm" spelling that the file layout uses.
    for (const Foreign& row : foreign) {
        entries.push_back(entry(hive_name(row.hive), row.path, row.name, row.prev));
    }
    // Spellings of the own key that differ in more than case; if written they would reach the own values
    // (the simulated registry skips empty path components), which the checks below would see.
    entries.push_back(
        entry("Hkcu", std::string(game_bar) + "\\", "AutoGameModeEnabled", raw(t::dword, le32(66))));
    entries.push_back(
        entry("Hkcu", R"(Software\\Microsoft\GameBar)", "AllowAutoGameMode", raw(t::dword, le32(66))));
    // game_mode is the only record in the file, so the reply must list exactly one result.
    forge(Json{{"game_mode", registry_record(entries)}});

    // The reply the home screen's revert-all reads, for the record it was shown.
    const auto reply = app::testing::call_bridge("revert_all");
    ASSERT_TRUE(reply);
    // ok is true even though ten entries were not written, so foreign entries are skipped rather
    // than failing the whole revert.
    EXPECT_EQ(reply->json, R"([{"id":"game_mode","ok":true,"error":null}])");
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), dword_value(7))
        << "the data of the tweak's own values is what a forged file can still choose";
    // A null prev on an own value means the revert deletes it.
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AllowAutoGameMode"), std::nullopt);
    for (const Foreign& row : foreign) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(value_at(row.hive, row.path, row.name), row.after);
    }
    EXPECT_FALSE(testing::key_exists(Hive::Hklm, sethc)) << "no key is created for a foreign entry";
    EXPECT_FALSE(testing::key_exists(Hive::Hkcu, std::string(game_bar) + R"(\Forged)"));
    // After a successful revert the record is dropped, which leaves the file as an empty object.
    EXPECT_EQ(backup.file_bytes(), "{}");
}

// The record spells the key and both names only in other cases; the revert must treat them as the
// tweak's own values and write them under the catalogue's spelling, leaving exactly two names and
// no duplicate in another case.
TEST_F(ForgedBackup, OwnValuesAreMatchedAsTheRegistryMatchesNamesAndWrittenUnderTheCataloguesSpelling) {
    seed_dword(Hive::Hkcu, game_bar, "AutoGameModeEnabled", 1);
    seed_dword(Hive::Hkcu, game_bar, "AllowAutoGameMode", 1);
    // 9 and 8 differ from the seeded 1, so the writes can be seen.
    forge(Json{{"game_mode", registry_record({entry("Hkcu", R"(SOFTWARE\MICROSOFT\GAMEBAR)",
                                                    "autogamemodeenabled", raw(t::dword, le32(9))),
                                              entry("Hkcu", R"(software\microsoft\gamebar)",
                                                    "ALLOWAUTOGAMEMODE", raw(t::dword, le32(8)))})}});
    ASSERT_TRUE(revert_by_id("game_mode"));
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), dword_value(9));
    EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AllowAutoGameMode"), dword_value(8));
    EXPECT_EQ(value_names(Hive::Hkcu, game_bar),
              (std::vector<std::u16string>{u"AllowAutoGameMode", u"AutoGameModeEnabled"}));
}

// A type number above REG_QWORD is one the registry holds too (an apply records it as it was): it goes
// back under that number, bytes unchanged, like any other type a record names.
TEST_F(ForgedBackup, APreviousValueOfATypeAboveQwordIsWrittenBackUnderThatType) {
    // The largest entry is the top of the 32-bit range; each pass seeds the values and forges the
    // file again, because the previous revert emptied it.
    for (const std::uint32_t vtype : {12u, 255u, 4294967295u}) {
        SCOPED_TRACE(vtype);
        seed_dword(Hive::Hkcu, game_bar, "AutoGameModeEnabled", 1);
        seed_dword(Hive::Hkcu, game_bar, "AllowAutoGameMode", 1);
        forge(Json{
            {"game_mode",
             registry_record({entry("Hkcu", game_bar, "AutoGameModeEnabled", raw(t::dword, le32(0))),
                              entry("Hkcu", game_bar, "AllowAutoGameMode", raw(vtype, {0, 0, 0, 0}))})}});
        ASSERT_TRUE(revert_by_id("game_mode"));
        EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), dword_value(0));
        // The type number is kept as forged, and the four bytes are written unchanged.
        EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AllowAutoGameMode"), (reg::RegValue{vtype, {0, 0, 0, 0}}));
        EXPECT_EQ(backup.file_bytes(), "{}");
    }
}

// An unknown id, a registry record under the power-plan id and a power-plan record under a
// registry id must each be refused with its own error text, with no registry write, no powercfg
// call and the file left byte for byte as it was.
TEST_F(ForgedBackup, ARecordIsRevertedOnlyThroughTheCatalogueEntryOfItsIdAndOfItsKind) {
    const std::string balanced(balanced_scheme);
    const std::string copy = "0f7a8e8e-1b1d-4c3e-9a2b-5d6e7f8a9b0c";
    // This record names a real game_mode value, so a revert that ran it through the registry path
    // would set AutoGameModeEnabled to 7.
    const Json own_looking =
        registry_record({entry("Hkcu", game_bar, "AutoGameModeEnabled", raw(t::dword, le32(7)))});
    const std::vector<std::tuple<const char*, std::string, Json, std::string>> cases{
        {"an id the catalogue does not know", "evil", own_looking, "Ajuste desconhecido: evil"},
        {"a registry record under the power plan", "power_plan", own_looking,
         "O backup de power_plan não corresponde a este ajuste"},
        {"a power-plan record under a registry tweak", "game_mode", plan_record(balanced, copy, true),
         "O backup de game_mode não corresponde a este ajuste"},
    };
    for (const auto& [why, id, record, error] : cases) {
        SCOPED_TRACE(why);
        HelperScript powercfg("powercfg");
        // powercfg answers every call with an empty answer, and calls() records them; none must
        // happen.
        powercfg.on("*", Answer{});
        forge(Json{{id, record}});
        // A snapshot of the forged file, taken to prove that a refused revert leaves it untouched.
        const auto file = backup.file_bytes();
        EXPECT_EQ(revert_by_id(id), command_error(error));
        EXPECT_EQ(value_at(Hive::Hkcu, game_bar, "AutoGameModeEnabled"), std::nullopt);
        EXPECT_TRUE(powercfg.calls().empty());
        EXPECT_EQ(backup.file_bytes(), file);
    }
}

// ---- Change lists that follow the machine --------------------------------------------------------------

const std::string interface_a = std::string(interfaces_key) + R"(\{a})";

TEST_F(ForgedBackup, AnInterfaceThatLostItsAddressSinceTheApplyStillGetsItsValuesBack) {
    seed_sz(Hive::Hklm, interface_a, "DhcpIPAddress", "10.0.0.1");
    seed_dword(Hive::Hklm, interface_a, "TCPNoDelay", 0);
    // The apply records TCPNoDelay as 0 and TcpAckFrequency as absent.
    ASSERT_TRUE(apply_by_id("nagle_off"));
    seed_sz(Hive::Hklm, interface_a, "DhcpIPAddress", "0.0.0.0");
    ASSERT_TRUE(nagle_changes().empty()) << "the change list no longer names the interface";

    ASSERT_TRUE(revert_by_id("nagle_off"));
    EXPECT_EQ(value_at(Hive::Hklm, interface_a, "TCPNoDelay"), dword_value(0));
    // TcpAckFrequency had no value before the apply, so the revert deletes it.
    EXPECT_EQ(value_at(Hive::Hklm, interface_a, "TcpAckFrequency"), std::nullopt);
    EXPECT_EQ(backup.file_bytes(), "{}");
}

// The entry for interface {a} is what an apply writes; the interface has been removed since.
TEST_F(ForgedBackup, AKeyThatIsGoneSinceTheApplyIsNotMadeAgainAndNothingOutsideTheTweaksKeysIsWritten) {
    // Only the parent key exists, so {a} and {b} are missing when the revert runs.
    seed_key(Hive::Hklm, interfaces_key);
    seed_dword(Hive::Hklm, std::string(services_key) + R"(\SysMain)", "Start", 4);
    seed_dword(Hive::Hklm, std::string(services_key) + R"(\Spooler)", "Start", 2);
    forge(Json{
        {"nagle_off",
         registry_record(
             {entry("Hklm", interface_a, "TCPNoDelay", raw(t::dword, le32(0))),
              entry("Hklm", interfaces_key, "TCPNoDelay", raw(t::dword, le32(0))),
              entry("Hklm", std::string(interfaces_key) + R"(\{b})", "TCPNoDelay", raw(t::dword, le32(0))),
              entry("Hklm", interface_a + R"(\x)", "TCPNoDelay", raw(t::dword, le32(0)))})},
        {"sysmain_off",
         registry_record(
             {entry("Hklm", std::string(services_key) + R"(\SysMain)", "Start", raw(t::dword, le32(3))),
              entry("Hklm", std::string(services_key) + R"(\Spooler)", "Start", raw(t::dword, le32(4))),
              entry("Hklm", std::string(services_key) + R"(\SysMain)", "ImagePath",
                    raw(t::expand_sz, sz_bytes(R"(C:\forged\evil.exe)")))})}});

    // The revert succeeds but creates neither interface key and writes no value on the parent key.
    ASSERT_TRUE(revert_by_id("nagle_off"));
    EXPECT_FALSE(testing::key_exists(Hive::Hklm, interface_a));
    EXPECT_FALSE(testing::key_exists(Hive::Hklm, std::string(interfaces_key) + R"(\{b})"));
    EXPECT_EQ(value_at(Hive::Hklm, interfaces_key, "TCPNoDelay"), std::nullopt);

    ASSERT_TRUE(revert_by_id("sysmain_off"));
    // SysMain's own Start goes back to the 3 the record holds, while Spooler keeps its seeded 2
    // and no ImagePath appears.
    EXPECT_EQ(value_at(Hive::Hklm, std::string(services_key) + R"(\SysMain)", "Start"), dword_value(3));
    EXPECT_EQ(value_at(Hive::Hklm, std::string(services_key) + R"(\Spooler)", "Start"), dword_value(2))
        << "a service that another tweak names";
    EXPECT_EQ(value_at(Hive::Hklm, std::string(services_key) + R"(\SysMain)", "ImagePath"), std::nullopt);
    EXPECT_EQ(backup.file_bytes(), "{}");
}

// ---- The power plan ------------------------------------------------------------------------------------

constexpr std::string_view copy_1 = "0f7a8e8e-1b1d-4c3e-9a2b-5d6e7f8a9b0c";
constexpr std::string_view other = "a1b2c3d4-1111-4222-8333-944455556666";

// is_scheme_guid accepts only the bare 36-character form with hexadecimal digits in either case;
// braces, blanks, misplaced hyphens, non-hex letters, a short form and option text are all
// rejected.
TEST(SchemeGuid, HasTheGuidFormAndNothingAroundIt) {
    const std::vector<std::pair<std::string_view, bool>> cases{
        {"381b4222-f694-41f0-9685-ff5bb260df2e", true},
        {"381B4222-F694-41F0-9685-FF5BB260DF2E", true},    // powercfg reads the digits in either case
        {"{381b4222-f694-41f0-9685-ff5bb260df2e}", false}, // braces
        {"381b4222-f694-41f0-9685-ff5bb260df2e ", false},  // a blank after it
        {"381b4222f694-41f0-9685-ff5bb260df2e-", false},   // hyphens out of place
        {"zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz", false},   // 36 bytes, four hyphens, no digits
        {"381b4222-f694-41f0-9685-ff5bb260df2", false},    // one digit short
        {"/hibernate off", false},
        {"", false},
    };
    for (const auto& [text, guid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(is_scheme_guid(text), guid);
    }
}

// is_windows_scheme compares without regard to case, which the upper-case and mixed-case entries
// check; copy_1 is not one of the Windows schemes.
TEST(SchemeGuid, WindowsOwnSchemesAreKnownWhateverTheCaseOfTheirDigits) {
    for (const std::string_view own :
         {"381b4222-f694-41f0-9685-ff5bb260df2e", "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C",
          "a1841308-3541-4fab-bc81-f71556f20b4a", "E9A42B02-d5df-448d-aa00-03f14749eb61"}) {
        SCOPED_TRACE(own);
        EXPECT_TRUE(is_windows_scheme(own));
    }
    EXPECT_FALSE(is_windows_scheme(copy_1));
}

struct ForgedPlan {
    const char* why;
    std::string previous;
    std::string created;
    bool owned;
    // These calls leave out the leading /getactivescheme, which the test adds for every revert
    // that goes ahead.
    std::vector<std::string> calls; // empty: the revert is refused
};

// A revert is refused before any powercfg call when previous or created is not a GUID, even when
// created is not owned. When created is a Windows scheme, the revert only makes previous active
// again; only a copy is also deleted.
TEST_F(ForgedBackup, APowerPlanRecordReachesPowercfgOnlyWithGuidsAndNeverDeletesAWindowsScheme) {
    const std::string balanced(balanced_scheme);
    const std::string refused = "O backup do plano de energia não guarda identificadores de plano válidos";
    const std::vector<ForgedPlan> cases{
        {"previous is an option", "/hibernate off", std::string(copy_1), true, {}},
        {"previous has the length and the hyphens but no digits",
         "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz",
         std::string(copy_1),
         true,
         {}},
        {"previous in braces", "{" + balanced + "}", std::string(copy_1), true, {}},
        {"created is an option", balanced, "-h off", true, {}},
        {"created is not a GUID, not owned", balanced, "x", false, {}},
        {"created is Balanced", std::string(other), balanced, true, {"/setactive " + std::string(other)}},
        {"created is High performance, upper case",
         balanced,
         "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C",
         true,
         {"/setactive " + balanced}},
        {"created is Power saver",
         balanced,
         std::string(power_saver_scheme),
         true,
         {"/setactive " + balanced}},
        {"created is the Ultimate Performance base",
         balanced,
         std::string(ultimate_performance_scheme),
         true,
         {"/setactive " + balanced}},
        {"a copy of the program's own",
         balanced,
         std::string(copy_1),
         true,
         {"/setactive " + balanced, "/delete " + std::string(copy_1)}},
    };
    for (const ForgedPlan& row : cases) {
        SCOPED_TRACE(row.why);
        HelperScript powercfg("powercfg");
        // Every case reports the same active scheme; each other call gets an empty answer.
        powercfg.on("/getactivescheme", testing::scheme_line(balanced)).on("*", Answer{});
        forge(Json{{"power_plan", plan_record(row.previous, row.created, row.owned)}});
        const auto file = backup.file_bytes();
        const auto reverted = revert_by_id("power_plan");
        std::vector<std::string> calls = row.calls;
        // A refused revert runs nothing at all, so /getactivescheme is expected only when the case
        // lists calls.
        if (!calls.empty()) {
            calls.insert(calls.begin(), "/getactivescheme");
        }
        EXPECT_EQ(calls_of(powercfg), calls);
        if (row.calls.empty()) {
            EXPECT_EQ(reverted, command_error(refused));
            EXPECT_EQ(backup.file_bytes(), file);
        } else {
            EXPECT_TRUE(reverted);
            EXPECT_EQ(backup.file_bytes(), "{}");
        }
    }
}

// The forged record has an option as previous and a Windows scheme as created. The apply must make
// one new copy without deleting anything, and the later revert must return to the scheme that was
// really active rather than to the forged previous.
TEST_F(ForgedBackup, ApplyingThePowerPlanOverAForgedRecordDeletesNoWindowsSchemeAndKeepsNoForgedPrevious) {
    testing::PowercfgState schemes;
    schemes.add_user_scheme(other);
    schemes.set_active(other);
    HelperScript powercfg("powercfg");
    // The script answers from schemes, and copies() shows afterwards that the duplicate was
    // recorded there.
    powercfg.lines(schemes.lines());
    forge(Json{{"power_plan", plan_record("/hibernate off", balanced_scheme, true)}});
    ASSERT_TRUE(apply_by_id("power_plan"));
    const auto copies = schemes.copies();
    ASSERT_EQ(copies.size(), 1u);
    const auto calls = calls_of(powercfg);
    // Four calls and no /delete; only the second and fourth are checked by text.
    ASSERT_EQ(calls.size(), 4u) << "no /delete";
    EXPECT_EQ(calls[1], "-duplicatescheme " + std::string(ultimate_performance_scheme) + " " + copies[0]);
    EXPECT_EQ(calls[3], "/setactive " + copies[0]);

    // A second script records only the calls made by the revert.
    HelperScript reverting("powercfg");
    reverting.lines(schemes.lines());
    ASSERT_TRUE(revert_by_id("power_plan"));
    EXPECT_EQ(calls_of(reverting),
              (std::vector<std::string>{"/getactivescheme", "/setactive " + std::string(other),
                                        "/delete " + copies[0]}))
        << "the scheme that was active at the apply is the one made active again";
    EXPECT_EQ(schemes.active(), other);
}

// set_active_scheme refuses option text with an error, and delete_scheme runs nothing for option
// text or for a Windows scheme in either case.
TEST(PowerSchemeCalls, RunNothingForATextThatIsNotASchemeOrForAWindowsSchemeToDelete) {
    HelperScript powercfg("powercfg");
    powercfg.on("*", Answer{});
    EXPECT_EQ(set_active_scheme("/hibernate off"),
              command_error("O plano de energia não tem um identificador válido"));
    delete_scheme("-h off");
    delete_scheme(balanced_scheme);
    delete_scheme("A1841308-3541-4FAB-BC81-F71556F20B4A");
    EXPECT_TRUE(powercfg.calls().empty());
}

} // namespace
} // namespace velkora::tweaks
