/*
 * Tests for list_startup_items: the fields each item carries, how the approved state decides
 * enabled, the sort order, which value types give a command, and which values are left out. Each
 * test writes values into the scratch Run keys through the fixture, lists once, and compares item
 * fields or the JSON from to_json.
 */
#include "base/utf.hpp"
#include "startup/startup_list.hpp"
#include "startup_fixture.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/registry_testing.hpp"
#endif

namespace velkora::startup {
namespace {

using namespace std::string_view_literals;

namespace reg_type = platform::reg_type;
using testing::Bytes;
using testing::utf16le;

// Keeps listing order, so the sort tests can compare whole sequences.
std::vector<std::string> names_of(const std::vector<StartupItem>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) {
        names.push_back(item.name);
    }
    return names;
}

class ListStartup : public testing::StartupTest {};

TEST_F(ListStartup, WithoutAnyRunKeyTheListIsEmpty) {
    EXPECT_TRUE(list_startup_items(places).empty());
}

TEST_F(ListStartup, AnEntryCarriesItsIdNameCommandScopeAndState) {
    put_command(user_run(), u"Agent", u"C:\\Agent\\agent.exe --tray");
    const auto items = list_startup_items(places);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(to_json(items[0]).dump(),
              R"({"id":"hkcu|Run|Agent","name":"Agent","command":"C:\\Agent\\agent.exe --tray",)"
              R"("scope":"Usuário atual","enabled":true})");
}

// Each case is a separate value in the user Run key, so one listing checks them all; items are
// then found by name because the listing is sorted rather than in case order.
TEST_F(ListStartup, TheFirstByteOfTheApprovedValueDecidesTheState) {
    struct Case {
        const char* what;
        std::u16string name;
        std::optional<Bytes> state; // nullopt: no StartupApproved value
        bool enabled;
        std::uint32_t type = reg_type::binary;
    };
    // Only bit 0 of the first byte counts. 0x06 is binary 110, bit 0 clear, so it is enabled
    // despite the other bits, while 0x07 is 111 and therefore off. Empty data, a missing value and
    // an unreadable type 12 all fall back to enabled.
    const Case cases[] = {
        {"0x02 as Windows writes it", u"two", Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"0x03 is switched off", u"three", Bytes{0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"0x06: only bit 0 counts", u"six", Bytes{0x06}, true},
        {"0x07: bit 0 set", u"seven", Bytes{0x07, 1, 2}, false},
        {"empty data", u"empty", Bytes{}, true},
        {"no approved value", u"absent", std::nullopt, true},
        {"a state of a type above REG_QWORD cannot be read", u"odd", Bytes{0x03}, true, 12},
        {"any readable type counts", u"dword", Bytes{0x03, 0, 0, 0}, false, reg_type::dword},
    };
    for (const auto& c : cases) {
        put_command(user_run(), c.name, u"x.exe");
        if (c.state) {
            put_state(user_run(), c.name, *c.state, c.type);
        }
    }
    const auto items = list_startup_items(places);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Converted to UTF-8 so it can be compared with item.name, which is a std::string.
        const auto name = utf16_to_utf8_lossy(c.name);
        const auto item =
            std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.name == name; });
        ASSERT_NE(item, items.end());
        EXPECT_EQ(item->enabled, c.enabled);
    }
}

// Run32 has its own approved key, so the 0x03 written for the machine Run source does not switch
// off the Run32 entry.
TEST_F(ListStartup, WithoutAnApprovedKeyEveryEntryOfThatSourceIsEnabled) {
    put_command(machine_run32(), u"Updater", u"u.exe");
    put_command(user_run(), u"Chat", u"c.exe");
    put_state(user_run(), u"Chat", {0x03});
    put_state(machine_run(), u"Updater", {0x03}); // the 64-bit key's switch does not reach Run32
    const auto items = list_startup_items(places);
    ASSERT_EQ(items.size(), 2u);
    // "Chat" sorts before "Updater", so index 1 is the Run32 entry.
    EXPECT_EQ(items[1].id, "hklm|Run32|Updater");
    EXPECT_TRUE(items[1].enabled);
    EXPECT_FALSE(items[0].enabled);
}

// One name in two hives gives two items told apart by id prefix and scope, each with its own
// state; on the name tie the user entry comes first because its source is first.
TEST_F(ListStartup, TheSameProgramInBothHivesIsListedTwice) {
    put_command(user_run(), u"Steam", u"steam.exe");
    put_command(machine_run(), u"Steam", u"steam.exe");
    put_state(machine_run(), u"Steam", {0x03});
    const auto items = list_startup_items(places);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "hkcu|Run|Steam");
    EXPECT_EQ(items[0].scope, "Usuário atual");
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].id, "hklm|Run|Steam");
    EXPECT_EQ(items[1].scope, "Todos os usuários");
    EXPECT_FALSE(items[1].enabled);
}

// Lower-cased, the names are "beta", "ágape" and "alpha"; á is U+00E1, above every ASCII letter,
// so it sorts last, and the capital A does not push "Alpha" behind "beta".
TEST_F(ListStartup, NamesSortByTheirLowerCaseInCodePointOrder) {
    for (const auto* name : {u"beta", u"Ágape", u"Alpha"}) {
        put_command(user_run(), name, u"x.exe");
    }
    EXPECT_EQ(names_of(list_startup_items(places)), (std::vector<std::string>{"Alpha", "beta", "Ágape"}));
}

// All three lower-case to "app", so the order falls back to the source order (user Run, machine
// Run, machine Run32), not the order of writing.
TEST_F(ListStartup, NamesEqualOnceLowerCasedKeepSourceOrder) {
    put_command(machine_run(), u"App", u"x.exe");
    put_command(user_run(), u"app", u"x.exe");
    put_command(machine_run32(), u"APP", u"x.exe");
    EXPECT_EQ(names_of(list_startup_items(places)), (std::vector<std::string>{"app", "App", "APP"}));
}

TEST_F(ListStartup, TheCommandIsTheTextOfTextTypesOnly) {
    struct Case {
        const char* what;
        std::uint32_t type;
        Bytes data;
        std::string command;
    };
    const Case cases[] = {
        {"REG_SZ", reg_type::sz, utf16le(u"a.exe /quiet"), "a.exe /quiet"},
        {"REG_EXPAND_SZ stays unexpanded", reg_type::expand_sz, utf16le(u"%ProgramFiles%\\b.exe"),
         "%ProgramFiles%\\b.exe"},
        {"REG_MULTI_SZ gives lines", reg_type::multi_sz, utf16le(u"c.exe\0--flag"sv, 2), "c.exe\n--flag"},
        {"every trailing NUL goes", reg_type::sz, utf16le(u"d.exe", 3), "d.exe"},
        {"an odd last byte is dropped", reg_type::sz, Bytes{'e', 0, 'x'}, "e"},
        {"an unpaired surrogate becomes U+FFFD", reg_type::sz, Bytes{'f', 0, 0x00, 0xD8}, "f\xEF\xBF\xBD"},
        {"REG_DWORD has no text", reg_type::dword, Bytes{1, 0, 0, 0}, ""},
        {"REG_BINARY has no text", reg_type::binary, utf16le(u"g.exe"), ""},
    };
    // Names run from 'a' upward in case order, so the sorted listing lines up with the cases index
    // by index.
    char16_t name = u'a';
    for (const auto& c : cases) {
        testing::StartupTest::put(user_run().hive, user_run().path, std::u16string(1, name++), c.type,
                                  c.data);
    }
    const auto items = list_startup_items(places);
    ASSERT_EQ(items.size(), std::size(cases));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(items[i].command, cases[i].command);
    }
}

// Each is 3000 UTF-16 units long, and neither may come back cut short; "big" sorts before the run
// of 'n's, which fixes the indexes.
TEST_F(ListStartup, LargeCommandsAndLongNamesAreReadWhole) {
    const std::u16string long_command(3000, u'c');
    const std::u16string long_name(3000, u'n');
    put_command(user_run(), u"big", long_command);
    put_command(user_run(), long_name, u"x.exe");
    const auto items = list_startup_items(places);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].command, std::string(3000, 'c'));
    EXPECT_EQ(items[1].name, std::string(3000, 'n'));
}

// The name holding a lone low surrogate and the value of type 12 are both dropped, while a qword,
// although it has no text, is still listed.
TEST_F(ListStartup, ValuesThatCannotBeNamedOrTypedAreLeftOut) {
    put(user_run().hive, user_run().path, u"lone\xDC00", reg_type::sz, utf16le(u"x.exe"));
    put(user_run().hive, user_run().path, u"future", 12, utf16le(u"x.exe"));
    put(user_run().hive, user_run().path, u"qword", reg_type::qword, Bytes(8, 0));
    EXPECT_EQ(names_of(list_startup_items(places)), std::vector<std::string>{"qword"});
}

// The default value has an empty name, so its id ends with the second bar and it sorts first; bars
// inside a name are kept as they are, which is why a switch must split an id at its first two bars
// only.
TEST_F(ListStartup, BarsInNamesAndTheDefaultValueGoIntoTheIdUnescaped) {
    put_command(user_run(), u"a|b|c", u"x.exe");
    put_command(user_run(), u"", u"default.exe");
    const auto items = list_startup_items(places);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "hkcu|Run|");
    EXPECT_EQ(items[0].name, "");
    EXPECT_EQ(items[0].command, "default.exe");
    EXPECT_EQ(items[1].id, "hkcu|Run|a|b|c");
}

#ifndef _WIN32
// The handle is opened before the key is deleted; walking value names through it must then give an
// empty list.
TEST_F(ListStartup, AWalkEndsWhenItsKeyIsDeletedMeanwhile) {
    put_command(user_run(), u"Steam", u"steam.exe");
    auto run = platform::reg_open(user_run().hive, user_run().path, platform::reg_access::read);
    ASSERT_TRUE(run);
    platform::testing::delete_key(user_run().hive, user_run().path);
    EXPECT_TRUE(run_value_names(*run).empty());
}
#endif

} // namespace
} // namespace velkora::startup
