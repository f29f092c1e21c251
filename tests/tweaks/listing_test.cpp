/*
 * Checks how the tweak listing builds one JSON row per catalogue entry, with the applied and
 * available flags worked out from the scratch registry, the backup file and scripted powercfg
 * output. change_holds decides whether a single registry value matches its target, and a registry
 * tweak counts as applied only when every change holds. The power plan counts as applied only when
 * its PowerPlan record names the active scheme that find_guid and active_scheme read from
 * powercfg. Listing must also finish while another thread holds the tweak lock.
 */
#include "helpers/test_support.hpp"
#include "registry_scratch.hpp"
#include "scratch_files.hpp"
#include "tweaks/backup_store.hpp"
#include "tweaks/engine.hpp"
#include "tweaks/power_scheme.hpp"
#include "tweaks/tweak_listing.hpp"

#include <future>
#include <gtest/gtest.h>
#include <mutex>

namespace velkora::tweaks {
namespace {

namespace reg = platform;
using velkora::testing::Answer;
using velkora::testing::HelperScript;

// The GUID stored as the scheme that was active before the apply in the power-plan cases.
constexpr std::string_view balanced = "381b4222-f694-41f0-9685-ff5bb260df2e";

// Mimics one line of /getactivescheme output; the name in parentheses is always "Balanced",
// whatever GUID is passed.
std::string active_scheme_line(std::string_view guid) {
    return "Power Scheme GUID: " + std::string(guid) + "  (Balanced)\r\n";
}

// A linear search by id that throws out_of_range carrying the id, so a missing row fails the test
// with its name.
const Json& row_of(const Json& rows, std::string_view id) {
    for (const Json& row : rows) {
        if (row["id"].get<std::string>() == id) {
            return row;
        }
    }
    throw std::out_of_range(std::string(id));
}

// Defines equality and printing so that EXPECT_EQ can compare both flags at once and show them on
// failure.
struct Flags {
    bool applied;
    bool available;
    friend bool operator==(const Flags&, const Flags&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Flags& f) {
        return out << "{applied " << f.applied << ", available " << f.available << "}";
    }
};

// Calls tweak_rows afresh each time, so the flags reflect the registry and files as they are at
// that moment.
Flags flags_of(std::string_view id) {
    const Json rows = tweak_rows();
    const Json& row = row_of(rows, id);
    return {row["applied"].get<bool>(), row["available"].get<bool>()};
}

class Listing : public ::testing::Test {
  protected:
    testing::RegistryScratch registry;
    testing::BackupSandbox backup;
    // Each test scripts its own answers on this powercfg before listing.
    HelperScript powercfg{"powercfg"};
};

// powercfg fails every call with exit status 1, yet the listing still returns all 19 rows.
TEST_F(Listing, AlwaysAnswersNineteenRowsInCatalogueOrderWithTheirKeysInOrder) {
    powercfg.on("*", Answer{"", "", 1});
    const Json rows = tweak_rows();
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows.front()["id"], "power_plan");
    EXPECT_EQ(rows.back()["id"], "fortnite_priority");
    // Pins the key order and the flags: with powercfg failing, power_plan is available but not
    // applied.
    EXPECT_EQ(
        to_json_text(rows.front()),
        R"({"id":"power_plan","name":"Plano de energia Desempenho Máximo","desc":"Ativa o plano Ultimate )"
        R"(Performance (ou Alto Desempenho), sem economia de energia na CPU.","category":"fps","level":"leve",)"
        R"("reboot":false,"applied":false,"available":true})");
    EXPECT_EQ(row_of(rows, "hags_on")["level"], "medio");
    EXPECT_EQ(row_of(rows, "nagle_off")["level"], "extremo");
}

// The change probe: what the registry holds against one change's target.
TEST_F(Listing, AChangeHoldsOnlyWhenTypeLengthAndBytesMatchItsTarget) {
    const std::string path = R"(Control Panel\Mouse)";
    const RegChange dword_1 = dword_change(Hive::Hkcu, path, "Probe", 1);
    const RegChange dword_max = dword_change(Hive::Hkcu, path, "Probe", 0xFFFFFFFF);
    const RegChange sz_0 = sz_change(Hive::Hkcu, path, "Probe", "0");
    const RegChange sz_high = sz_change(Hive::Hkcu, path, "Probe", "High");
    namespace t = reg::reg_type;
    struct Case {
        const char* why;
        // Refers to the RegChange locals above, which outlive the cases vector.
        const RegChange& change;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        bool holds;
    };
    const std::vector<Case> cases{
        {"REG_DWORD 1", dword_1, t::dword, {1, 0, 0, 0}, true},
        {"REG_DWORD_BIG_ENDIAN 0 0 0 1", dword_1, t::dword_big_endian, {0, 0, 0, 1}, true},
        {"REG_DWORD_BIG_ENDIAN 1 0 0 0 is 16777216", dword_1, t::dword_big_endian, {1, 0, 0, 0}, false},
        {"REG_QWORD 1", dword_1, t::qword, {1, 0, 0, 0, 0, 0, 0, 0}, false},
        {"REG_DWORD of three bytes", dword_1, t::dword, {1, 0, 0}, false},
        {"REG_DWORD of five bytes", dword_1, t::dword, {1, 0, 0, 0, 0}, false},
        {"REG_BINARY 1 0 0 0", dword_1, t::binary, {1, 0, 0, 0}, false},
        {"REG_SZ holding 1", dword_1, t::sz, {'1', 0, 0, 0}, false},
        {"all four bytes 255 is 4294967295", dword_max, t::dword, {255, 255, 255, 255}, true},
        {"REG_SZ 0 with its NUL", sz_0, t::sz, {'0', 0, 0, 0}, true},
        {"REG_SZ 0 without a NUL", sz_0, t::sz, {'0', 0}, true},
        {"REG_SZ 0 with several NULs", sz_0, t::sz, {'0', 0, 0, 0, 0, 0}, true},
        {"REG_EXPAND_SZ 0", sz_0, t::expand_sz, {'0', 0, 0, 0}, true},
        {"two zeros", sz_0, t::sz, {'0', 0, '0', 0, 0, 0}, false},
        {"a zero and a blank", sz_0, t::sz, {'0', 0, ' ', 0, 0, 0}, false},
        {"REG_DWORD 0", sz_0, t::dword, {0, 0, 0, 0}, false},
        {"the text in lower case", sz_high, t::sz, {'h', 0, 'i', 0, 'g', 0, 'h', 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case overwrites the same value, so only the current case's type and bytes are
        // probed.
        testing::seed_value(Hive::Hkcu, path, "Probe", c.type, c.bytes);
        EXPECT_EQ(change_holds(c.change), c.holds);
    }
    // A missing value or a missing key never holds.
    EXPECT_FALSE(change_holds(dword_change(Hive::Hkcu, path, "Missing", 0))) << "a missing value";
    EXPECT_FALSE(change_holds(dword_change(Hive::Hkcu, R"(Control Panel\Nowhere)", "Probe", 1)))
        << "a missing key";
}

// A registry tweak counts as applied only when all of its values hold; a tweak whose key is
// missing is still available.
TEST_F(Listing, ARegistryTweakIsAppliedOnlyWhenEveryOneOfItsValuesHolds) {
    powercfg.on("*", Answer{"", "", 1});
    const std::string games =
        R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Games)";
    {
        SCOPED_TRACE("game_mode without its key: available, not applied");
        EXPECT_EQ(flags_of("game_mode"), (Flags{false, true}));
    }
    {
        SCOPED_TRACE("game_mode with both values 1");
        testing::seed_dword(Hive::Hkcu, R"(Software\Microsoft\GameBar)", "AutoGameModeEnabled", 1);
        testing::seed_dword(Hive::Hkcu, R"(Software\Microsoft\GameBar)", "AllowAutoGameMode", 1);
        EXPECT_EQ(flags_of("game_mode"), (Flags{true, true}));
    }
    // Four of mmcss_games' five values are set correctly; SFIO Priority is still missing.
    testing::seed_dword(Hive::Hklm,
                        R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile)",
                        "SystemResponsiveness", 10);
    testing::seed_dword(Hive::Hklm, games, "GPU Priority", 8);
    testing::seed_dword(Hive::Hklm, games, "Priority", 6);
    testing::seed_sz(Hive::Hklm, games, "Scheduling Category", "High");
    {
        SCOPED_TRACE("mmcss_games with four of its five values right");
        EXPECT_EQ(flags_of("mmcss_games"), (Flags{false, true}));
    }
    {
        SCOPED_TRACE("mmcss_games with its fifth value in lower case");
        // A lower-case text fails change_holds, so the tweak stays not applied.
        testing::seed_sz(Hive::Hklm, games, "SFIO Priority", "high");
        EXPECT_EQ(flags_of("mmcss_games"), (Flags{false, true}));
    }
    {
        SCOPED_TRACE("mmcss_games with all five right");
        testing::seed_sz(Hive::Hklm, games, "SFIO Priority", "High");
        EXPECT_EQ(flags_of("mmcss_games"), (Flags{true, true}));
    }
}

TEST_F(Listing, ATweakWithNoChangesOnThisPcIsNeitherAvailableNorApplied) {
    powercfg.on("*", Answer{"", "", 1});
    testing::seed_sz(Hive::Hklm,
                     std::string(R"(SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\{a})"),
                     "DhcpIPAddress", "0.0.0.0");
    EXPECT_EQ(flags_of("nagle_off"), (Flags{false, false}));
    EXPECT_EQ(flags_of("search_index_off"), (Flags{false, false}));
}

// power_plan counts as applied only when a PowerPlan record's created GUID equals the printed
// active GUID exactly, case included. A missing file, a record of another kind, a failing powercfg
// or output without a GUID all give false, while available stays true.
TEST_F(Listing, PowerPlanIsAppliedOnlyWhenItsRecordNamesTheActiveSchemeExactly) {
    const std::string created = "1a2b3c4d-0000-4000-8000-00000000abcd";
    struct Case {
        const char* why;
        std::optional<TweakBackup> entry;
        Answer active;
        bool applied;
    };
    const std::vector<Case> cases{
        {"no backup file", std::nullopt, Answer{active_scheme_line(created), "", 0}, false},
        {"its record names the active scheme", PowerPlan{std::string(balanced), created, true},
         Answer{active_scheme_line(created), "", 0}, true},
        {"the same GUID in capitals", PowerPlan{std::string(balanced), created, true},
         Answer{active_scheme_line("1A2B3C4D-0000-4000-8000-00000000ABCD"), "", 0}, false},
        {"another scheme is active", PowerPlan{std::string(balanced), created, true},
         Answer{active_scheme_line(balanced), "", 0}, false},
        {"a Registry record under its id", Registry{}, Answer{active_scheme_line(created), "", 0}, false},
        {"powercfg fails", PowerPlan{std::string(balanced), created, true}, Answer{"", "boom", 1}, false},
        {"powercfg prints no GUID", PowerPlan{std::string(balanced), created, true},
         Answer{"nada\r\n", "", 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets a fresh sandbox, so a record saved by one case cannot reach the next.
        testing::BackupSandbox sandbox;
        if (c.entry) {
            ASSERT_TRUE(save_backup({{"power_plan", *c.entry}}, BackupFound::Missing));
        }
        HelperScript script("powercfg");
        // Each case scripts its own /getactivescheme answer.
        script.on("/getactivescheme", c.active);
        EXPECT_EQ(flags_of("power_plan"), (Flags{c.applied, true}));
    }
}

// This thread holds the tweak lock while tweak_rows runs on another thread; a listing that waited
// for the lock would miss the 30-second limit.
TEST_F(Listing, DoesNotWaitForAnApplyOrRevertThatHoldsTheLock) {
    powercfg.on("*", Answer{"", "", 1});
    const auto held = tweak_lock();
    ASSERT_TRUE(held);
    auto listing = std::async(std::launch::async, [] { return tweak_rows(); });
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(listing.get().size(), 19u);
}

// Tokens are split on whitespace, including tab, CR, LF, U+00A0 and U+3000, and on parentheses,
// but not on a colon. A token matches by byte length and hyphen count alone, so braces, an extra
// hyphen or a two-byte letter rule a token out, while non-hex letters do not.
TEST(FindGuid, ReturnsTheFirstTokenOfThirtySixBytesWithFourHyphens) {
    const std::string guid = "381b4222-f694-41f0-9685-ff5bb260df2e";
    const std::vector<std::tuple<const char*, std::string, std::optional<std::string>>> cases{
        {"label, GUID and name in parentheses", "Power Scheme GUID: " + guid + "  (Balanced)", guid},
        {"the GUID itself in parentheses", "Esquema (" + guid + ")", guid},
        {"two GUIDs: the first", "a " + guid + " b 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", guid},
        {"a GUID in braces is 38 bytes", "{" + guid + "}", std::nullopt},
        {"no hexadecimal digits needed", "x zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz y",
         "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz"},
        {"five hyphens do not match", "381b4222-f694-41f0-9685-ff5bb260d-2e", std::nullopt},
        {"tabs, line ends and no-break spaces separate", "\t" + guid + "\xC2\xA0(x)\r\n", guid},
        {"an ideographic space separates", "\xE3\x80\x80" + guid + "\xE3\x80\x80", guid},
        {"a colon does not separate", "GUID:" + guid, std::nullopt},
        {"36 characters, but 37 bytes", "á" + guid.substr(1), std::nullopt},
        {"an empty text", "", std::nullopt},
    };
    for (const auto& [why, text, expected] : cases) {
        SCOPED_TRACE(why);
        EXPECT_EQ(find_guid(text), expected);
    }
}

// The GUID keeps the case powercfg printed it in, and the name comes from inside the parentheses.
// A non-zero exit gives one error text, while output without a GUID gives another.
TEST_F(Listing, ActiveSchemeGivesTheGuidAsPrintedOrTheRightFailureText) {
    powercfg.on("/getactivescheme",
                Answer{"Power Scheme GUID: 381B4222-F694-41F0-9685-FF5BB260DF2E  (Equilibrado)\r\n", "", 0});
    EXPECT_EQ(active_scheme(), (Scheme{"381B4222-F694-41F0-9685-FF5BB260DF2E", "Equilibrado"}));

    HelperScript failing("powercfg");
    failing.on("/getactivescheme", Answer{"", "", 1});
    EXPECT_EQ(active_scheme(), command_error("powercfg falhou:  "));

    HelperScript no_guid("powercfg");
    no_guid.on("/getactivescheme", Answer{"Nenhum esquema\r\n", "", 0});
    EXPECT_EQ(active_scheme(), command_error("Não foi possível ler o plano de energia atual"));
}

} // namespace
} // namespace velkora::tweaks
