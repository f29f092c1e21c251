/*
 * Tests the tweak catalogue and its change builders against a scratch registry. It covers the
 * fixed list of tweaks with its metadata, the exact registry changes each builder returns, and
 * which services and network interfaces count as present. Builders read the registry when they are
 * called, so each test builds a RegistryScratch first and seeds only the keys its case needs. The
 * later tests drive walk_subkey_names with an injected enumerator and read_reg_text on raw values
 * of each registry type.
 */
#include "registry_scratch.hpp"
#include "tweaks/catalogue.hpp"
#include "tweaks/change_builders.hpp"
#include "tweaks/reg_text.hpp"

#include <gtest/gtest.h>

namespace velkora::tweaks {
namespace {

namespace reg = platform;
using namespace testing;

// Searches linearly for an exact, case-sensitive id match. An unknown id throws std::out_of_range
// carrying that id, which gtest reports as a failure of the calling test, so a reference is only
// ever returned to an element of the passed vector.
const Tweak& tweak_named(const std::vector<Tweak>& tweaks, std::string_view id) {
    for (const Tweak& tweak : tweaks) {
        if (tweak.id == id) {
            return tweak;
        }
    }
    throw std::out_of_range(std::string(id));
}

// Builds a fresh catalogue on each call and runs the tweak's changes builder against whatever the
// scratch registry holds at that moment. It must not be used for power_plan, because the listing
// test requires that tweak's changes member to be null.
std::vector<RegChange> changes_of(std::string_view id) {
    return tweak_named(catalogue(), id).changes();
}

// Joins with one backslash, so service "WSearch" gives services_key followed by "\WSearch". The
// service tests seed Start under this path and expect it in the builder output.
std::string service_path(std::string_view service) {
    return std::string(services_key) + "\\" + std::string(service);
}
// Builds the key of one interface under interfaces_key, the same way as service_path.
std::string interface_path(std::string_view name) {
    return std::string(interfaces_key) + "\\" + std::string(name);
}

// Pins the whole catalogue row by row: count, order, id, category, level and reboot flag. Adding,
// removing or reordering a tweak means editing this table.
TEST(Catalogue, ListsTheNineteenTweaksInTheirOrderWithLevelsCategoriesAndRestarts) {
    using enum Level;
    struct Row {
        std::string_view id;
        std::string_view category;
        Level level;
        bool reboot;
    };
    // The table order is the catalogue order. Index 0 must stay power_plan and index 7
    // mouse_accel_off, because the checks after the loop use those positions.
    const Row expected[] = {
        {"power_plan", "fps", Leve, false},
        {"game_mode", "fps", Leve, false},
        {"game_dvr_off", "fps", Leve, false},
        {"hags_on", "fps", Medio, true},
        {"mmcss_games", "fps", Medio, true},
        {"background_apps_off", "fps", Medio, false},
        {"power_throttling_off", "fps", Extremo, true},
        {"mouse_accel_off", "latencia", Leve, true},
        {"fso_off", "latencia", Medio, false},
        {"network_throttling_off", "latencia", Medio, true},
        {"nagle_off", "latencia", Extremo, true},
        {"telemetry_off", "privacidade", Medio, true},
        {"sysmain_off", "servicos", Extremo, true},
        {"search_index_off", "servicos", Extremo, true},
        {"xbox_services_off", "servicos", Extremo, true},
        {"print_spooler_off", "servicos", Extremo, true},
        {"cs2_priority", "jogos", Leve, false},
        {"valorant_priority", "jogos", Leve, false},
        {"fortnite_priority", "jogos", Leve, false},
    };
    const std::vector<Tweak> tweaks = catalogue();
    // ASSERT rather than EXPECT, so a shorter vector ends the test before the loop indexes past
    // its end.
    ASSERT_EQ(tweaks.size(), std::size(expected));
    for (std::size_t i = 0; i < tweaks.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(tweaks[i].id, expected[i].id);
        EXPECT_EQ(tweaks[i].category, expected[i].category);
        EXPECT_EQ(tweaks[i].level, expected[i].level);
        EXPECT_EQ(tweaks[i].reboot, expected[i].reboot);
        // Requires the builder to be null for index 0 and set for every other row.
        EXPECT_EQ(tweaks[i].changes == nullptr, i == 0) << "only power_plan lacks a builder";
    }
    // Compares one name and one description text exactly, accented characters included, so the
    // stored text of those strings is pinned as well.
    EXPECT_EQ(tweaks[0].name, "Plano de energia Desempenho Máximo");
    EXPECT_EQ(tweaks[7].desc,
              "Remove o 'Aumentar precisão do ponteiro' para a mira responder 1:1 ao movimento.");
}

// Compares whole change lists. RegChange equality covers hive, path, name, value type and value,
// so order, DWORD versus string, and the letter case of names all have to match.
TEST(Catalogue, FixedListsKeepTheirOrderTypesAndLetterCase) {
    // The scratch registry is in place while the builders run, as in every test here that calls
    // them.
    RegistryScratch scratch;
    const std::string games =
        R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Games)";
    EXPECT_EQ(changes_of("mmcss_games"),
              (std::vector<RegChange>{
                  dword_change(Hive::Hklm,
                               R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile)",
                               "SystemResponsiveness", 10),
                  dword_change(Hive::Hklm, games, "GPU Priority", 8),
                  dword_change(Hive::Hklm, games, "Priority", 6),
                  sz_change(Hive::Hklm, games, "Scheduling Category", "High"),
                  sz_change(Hive::Hklm, games, "SFIO Priority", "High")}));
    // The full 32-bit literal must come back unchanged as a Dword in the first change of
    // network_throttling_off.
    EXPECT_EQ(changes_of("network_throttling_off").at(0).value, ChangeValue(Dword{0xFFFFFFFF}));
    // Checks only the third change of mouse_accel_off: a string "0" under HKCU, not a DWORD.
    EXPECT_EQ(changes_of("mouse_accel_off").at(2),
              sz_change(Hive::Hkcu, R"(Control Panel\Mouse)", "MouseThreshold2", "0"));
}

// For each case, Start is seeded under every installed service in a fresh scratch. The builder
// output must then equal the list built from expected.
TEST(ChangeBuilders, ServiceTweaksNameOnlyTheServicesWhoseKeysExist) {
    struct Case {
        const char* why;
        std::vector<std::string_view> installed;
        std::string_view tweak;
        std::vector<std::string_view>
            expected; // services whose Start is set, in order; "" for AllowTelemetry
    };
    // A missing key drops that service without error, and an unrelated installed service does not
    // count. Output follows the builder's own order, not the seeding order: the xbox case seeds
    // XboxNetApiSvc first but expects XblAuthManager first. Telemetry yields AllowTelemetry even
    // with no service present, and always puts it first.
    const std::vector<Case> cases{
        {"no WSearch key: search indexing does not apply", {}, "search_index_off", {}},
        {"WSearch present", {"WSearch"}, "search_index_off", {"WSearch"}},
        {"no SysMain key", {"Spooler"}, "sysmain_off", {}},
        {"no Spooler key", {"SysMain"}, "print_spooler_off", {}},
        {"only XblGameSave missing: the other two in order",
         {"XboxNetApiSvc", "XblAuthManager"},
         "xbox_services_off",
         {"XblAuthManager", "XboxNetApiSvc"}},
        {"telemetry without either service: AllowTelemetry alone", {}, "telemetry_off", {""}},
        {"telemetry with both services: AllowTelemetry first",
         {"dmwappushservice", "DiagTrack"},
         "telemetry_off",
         {"", "DiagTrack", "dmwappushservice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new scratch per case keeps services seeded by one case out of the next one.
        RegistryScratch scratch;
        for (std::string_view service : c.installed) {
            // The seeded value only makes the key exist. The expected changes set Start to 4
            // whatever was seeded.
            seed_dword(Hive::Hklm, service_path(service), "Start", 2);
        }
        std::vector<RegChange> expected;
        for (std::string_view service : c.expected) {
            // Each named service becomes a Start=4 DWORD change under its own key. The empty
            // marker becomes AllowTelemetry=0 under the DataCollection policy key.
            expected.push_back(service.empty()
                                   ? dword_change(Hive::Hklm,
                                                  R"(SOFTWARE\Policies\Microsoft\Windows\DataCollection)",
                                                  "AllowTelemetry", 0)
                                   : dword_change(Hive::Hklm, service_path(service), "Start", 4));
        }
        EXPECT_EQ(changes_of(c.tweak), expected);
    }
}

// Unlike the service tweaks, the per-game change is returned with an empty scratch, so this
// builder does not require the PerfOptions key to exist.
TEST(ChangeBuilders, PerGamePriorityIsNamedEvenWhenItsKeyIsMissing) {
    RegistryScratch scratch;
    EXPECT_EQ(
        changes_of("cs2_priority"),
        std::vector<RegChange>{dword_change(
            Hive::Hklm,
            R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\cs2.exe\PerfOptions)",
            "CpuPriorityClass", 3)});
}

TEST(ChangeBuilders, NagleQualifiesOnlyInterfacesThatHaveAnAddress) {
    struct Case {
        const char* why;
        std::optional<std::pair<std::uint32_t, std::vector<std::string>>> dhcp; // type and items
        // nullopt means the value is not written at all, unlike an item list holding an empty
        // string.
        std::optional<std::pair<std::uint32_t, std::vector<std::string>>> ip;
        bool qualifies;
    };
    constexpr auto sz = reg::reg_type::sz;
    constexpr auto multi = reg::reg_type::multi_sz;
    const std::vector<Case> cases{
        {"DHCP and static both 0.0.0.0", {{sz, {"0.0.0.0"}}}, {{multi, {"0.0.0.0"}}}, false},
        {"a second static item that is an address",
         {{sz, {"0.0.0.0"}}},
         {{multi, {"0.0.0.0", "10.0.0.7"}}},
         true},
        {"no DHCP value, an empty first static item", std::nullopt, {{multi, {"", "10.0.0.7"}}}, true},
        {"static address stored as REG_SZ does not count", std::nullopt, {{sz, {"10.0.0.7"}}}, false},
        {"a DHCP address stored as REG_MULTI_SZ", {{multi, {"192.168.0.9"}}}, std::nullopt, true},
        {"a DHCP address", {{sz, {"192.168.0.9"}}}, std::nullopt, true},
        {"an empty DHCP value and no static list", {{sz, {""}}}, std::nullopt, false},
        {"a DHCP address with a blank is not trimmed", {{sz, {" 0.0.0.0"}}}, std::nullopt, true},
        {"nothing at all", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RegistryScratch scratch;
        // Only one interface exists per case, so the expected list is either both changes or none.
        const std::string path = interface_path("{11111111-2222-3333-4444-555555555555}");
        // The key is created first, so the interface exists even in the "nothing at all" case
        // where no value is seeded.
        seed_key(Hive::Hklm, path);
        // Skips a nullopt value. A REG_MULTI_SZ pair writes every item. Any other type writes only
        // the first item, as a string tagged with that type, which is how the REG_SZ
        // static-address case is built.
        const auto seed = [&](std::string_view name, const auto& value) {
            if (!value) {
                return;
            }
            if (value->first == multi) {
                seed_multi_sz(Hive::Hklm, path, name, value->second);
            } else {
                seed_sz(Hive::Hklm, path, name, value->second.at(0), value->first);
            }
        };
        seed("DhcpIPAddress", c.dhcp);
        seed("IPAddress", c.ip);
        // A qualifying interface gives TcpAckFrequency then TCPNoDelay, both DWORD 1, in that
        // order.
        const std::vector<RegChange> expected =
            c.qualifies ? std::vector<RegChange>{dword_change(Hive::Hklm, path, "TcpAckFrequency", 1),
                                                 dword_change(Hive::Hklm, path, "TCPNoDelay", 1)}
                        : std::vector<RegChange>{};
        EXPECT_EQ(nagle_changes(), expected);
    }
}

TEST(ChangeBuilders, NagleGivesTwoChangesPerQualifyingInterfaceInEnumerationOrder) {
    RegistryScratch scratch;
    // With no Interfaces key at all, the builder returns an empty list rather than failing.
    EXPECT_TRUE(nagle_changes().empty()) << "no Interfaces key";
    seed_sz(Hive::Hklm, interface_path("{aaaa}"), "DhcpIPAddress", "10.1.1.1");
    seed_sz(Hive::Hklm, interface_path("{bbbb}"), "DhcpIPAddress", "0.0.0.0");
    seed_multi_sz(Hive::Hklm, interface_path("{cccc}"), "IPAddress", {"10.2.2.2"});
    const std::vector<RegChange> changes = nagle_changes();
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0], dword_change(Hive::Hklm, interface_path("{aaaa}"), "TcpAckFrequency", 1));
    EXPECT_EQ(changes[1], dword_change(Hive::Hklm, interface_path("{aaaa}"), "TCPNoDelay", 1));
    EXPECT_EQ(changes[2], dword_change(Hive::Hklm, interface_path("{cccc}"), "TcpAckFrequency", 1));
    EXPECT_EQ(changes[3], dword_change(Hive::Hklm, interface_path("{cccc}"), "TCPNoDelay", 1));
}

TEST(ChangeBuilders, TheInterfaceWalkSkipsAFailedIndexButEndsWhenEveryFurtherIndexFails) {
    // Builds an OS failure as if RegEnumKeyExW had returned the given code, so the walk sees the
    // same error shape a real enumeration gives.
    const auto failure = [](std::uint32_t code) { return reg::os_failure("RegEnumKeyExW", code); };
    {
        SCOPED_TRACE("a failed index between two names is skipped; no more items ends the walk");
        // Index 1 fails with more_data and is skipped, index 2 still gets asked, and no_more_items
        // at index 3 ends the walk. The result is {a, c}.
        const auto names = walk_subkey_names([&](std::uint32_t index) -> reg::OsResult<std::u16string> {
            switch (index) {
            case 0:
                return u"a";
            case 1:
                return failure(reg::win_error::more_data);
            case 2:
                return u"c";
            default:
                return failure(reg::win_error::no_more_items);
            }
        });
        EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"c"}));
    }
    {
        SCOPED_TRACE("the key deleted during the walk: every further index fails");
        // Counts calls to show how the walk stops when every index after 0 fails with key_deleted.
        std::uint32_t calls = 0;
        const auto names = walk_subkey_names([&](std::uint32_t index) -> reg::OsResult<std::u16string> {
            ++calls;
            if (index == 0) {
                return u"a";
            }
            return failure(reg::win_error::key_deleted);
        });
        EXPECT_EQ(names, std::vector<std::u16string>{u"a"});
        // One successful call plus failures_in_a_row_ending_walk failing ones. The walk gives up
        // after that many consecutive failures, instead of enumerating forever or stopping at the
        // first failure.
        EXPECT_EQ(calls, 1 + failures_in_a_row_ending_walk);
    }
}

// The bytes are little-endian UTF-16 units, so {'0', 0} is the one character 0. Trailing NUL units
// are stripped, a dangling odd byte is dropped, and REG_EXPAND_SZ comes back unexpanded.
// REG_MULTI_SZ parts are joined with a line feed. Non-string types and a missing value give
// nullopt.
TEST(RegText, ReadsStringTypesWithoutTheirTrailingNulsAndRefusesTheRest) {
    RegistryScratch scratch;
    const std::string path = R"(Control Panel\Mouse)";
    struct Case {
        const char* why;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"REG_SZ with its NUL", reg::reg_type::sz, {'0', 0, 0, 0}, "0"},
        {"REG_SZ without a NUL", reg::reg_type::sz, {'0', 0}, "0"},
        {"REG_SZ with several NULs", reg::reg_type::sz, {'0', 0, 0, 0, 0, 0, 0, 0}, "0"},
        {"an odd last byte is ignored", reg::reg_type::sz, {'0', 0, 'x'}, "0"},
        {"REG_EXPAND_SZ is not expanded", reg::reg_type::expand_sz, {'%', 0, 'X', 0, '%', 0, 0, 0}, "%X%"},
        {"REG_MULTI_SZ joins its strings with a line feed",
         reg::reg_type::multi_sz,
         {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0},
         "a\nb"},
        {"an unpaired surrogate becomes U+FFFD",
         reg::reg_type::sz,
         {'a', 0, 0x00, 0xD8, 0, 0},
         "a\xEF\xBF\xBD"},
        {"REG_DWORD is not text", reg::reg_type::dword, {'0', 0, 0, 0}, std::nullopt},
        {"REG_BINARY is not text", reg::reg_type::binary, {'0', 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The same value name "Probe" is overwritten in one scratch for every case. The key is
        // reopened after each seed, and read-only access is enough for read_reg_text.
        seed_value(Hive::Hkcu, path, "Probe", c.type, c.bytes);
        auto key = reg::reg_open(reg::RegRoot::CurrentUser, registry_name(path), reg::reg_access::read);
        ASSERT_TRUE(key);
        EXPECT_EQ(read_reg_text(*key, u"Probe"), c.expected);
    }
    // A value name that was never written reads as nullopt, not as an error.
    auto key = reg::reg_open(reg::RegRoot::CurrentUser, registry_name(path), reg::reg_access::read);
    ASSERT_TRUE(key);
    EXPECT_EQ(read_reg_text(*key, u"Missing"), std::nullopt);
}

} // namespace
} // namespace velkora::tweaks
