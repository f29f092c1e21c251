/*
 * Tests for switch_startup_item: which ids it accepts, where it writes the 12-byte state value,
 * how the listing sees the change, and how access-denied and write failures come back as error
 * text. An id is hive tag, Run source key name and value name joined by bars, with exact
 * lower-case hive tags and exact key names.
 */
#include "startup/startup_list.hpp"
#include "startup/startup_switch.hpp"
#include "startup_fixture.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/registry_testing.hpp"
#endif

namespace velkora::startup {
namespace {

using platform::RegValue;
namespace reg_type = platform::reg_type;
using testing::Bytes;
using testing::RegRoot;
using testing::utf16le;

// The states the switch is expected to write: first byte 0x02 for on and 0x03 for off, the other
// eleven bytes zero.
const Bytes switched_on{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes switched_off{0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class SetStartup : public testing::StartupTest {};

// Every case fails with the same text; the loop afterwards finds no approved key in either hive,
// so the id is checked before anything is created.
TEST_F(SetStartup, MalformedIdsAreRefusedBeforeAnythingIsWritten) {
    const std::pair<const char*, std::string_view> cases[] = {
        {"empty", ""},
        {"one part", "hkcu"},
        {"two parts", "hkcu|Run"},
        {"hive tag in capitals", "HKCU|Run|Steam"},
        {"unknown hive tag", "hkcr|Run|Steam"},
        {"hive tag with a blank", "hkcu |Run|Steam"},
        {"key name in lower case", "hkcu|run|Steam"},
        {"key name in capitals", "hklm|RUN32|Steam"},
        {"unknown key name", "hkcu|RunOnce|Steam"},
        {"empty key name", "hkcu||Steam"},
    };
    for (const auto& [what, id] : cases) {
        SCOPED_TRACE(what);
        const auto result = switch_startup_item(places, id, false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, "Item inválido");
    }
    for (const auto root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        EXPECT_FALSE(platform::reg_open(root, places.approved_parent, platform::reg_access::read));
    }
}

// Only the first two bars split the id; everything after them, bars included, is the value name,
// and an empty rest means the default value. Any hive can pair with any key name, so hkcu with
// Run32 is accepted.
TEST_F(SetStartup, TheIdSplitsAtTheFirstTwoBarsOnly) {
    struct Case {
        const char* what;
        std::string id;
        RegRoot root;
        std::string approved;
        std::u16string name;
    };
    const Case cases[] = {
        {"a plain name", "hkcu|Run|Steam", RegRoot::CurrentUser, "Run", u"Steam"},
        {"a name with bars", "hklm|Run|a|b|", RegRoot::LocalMachine, "Run", u"a|b|"},
        {"the default value", "hklm|Run32|", RegRoot::LocalMachine, "Run32", u""},
        {"either hive with either key", "hkcu|Run32|Ágape", RegRoot::CurrentUser, "Run32", u"Ágape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(switch_startup_item(places, c.id, false));
        EXPECT_EQ(state_of(c.root, c.approved, c.name), (RegValue{reg_type::binary, switched_off}));
    }
}

// The earlier state 0x06 with extra bytes is replaced by the full 12-byte form, not patched; the
// Run value stays unchanged through both switches.
TEST_F(SetStartup, SwitchingOffAndOnShowsInTheListAndLeavesTheRunValue) {
    put_command(machine_run(), u"Steam", u"steam.exe -silent");
    put_state(machine_run(), u"Steam", {0x06, 9, 9});

    ASSERT_TRUE(switch_startup_item(places, "hklm|Run|Steam", false));
    auto items = list_startup_items(places);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(items[0].command, "steam.exe -silent");
    EXPECT_EQ(state_of(RegRoot::LocalMachine, "Run", u"Steam"), (RegValue{reg_type::binary, switched_off}));

    ASSERT_TRUE(switch_startup_item(places, "hklm|Run|Steam", true));
    EXPECT_TRUE(list_startup_items(places)[0].enabled);
    EXPECT_EQ(state_of(RegRoot::LocalMachine, "Run", u"Steam"), (RegValue{reg_type::binary, switched_on}));

    auto run = platform::reg_open(RegRoot::LocalMachine, machine_run().path, platform::reg_access::read);
    ASSERT_TRUE(run);
    EXPECT_EQ(platform::reg_query(*run, u"Steam").value(),
              (RegValue{reg_type::sz, utf16le(u"steam.exe -silent")}));
}

// No Run value is needed: the state is written under the given name all the same.
TEST_F(SetStartup, AnEntryWithoutARunValueIsSwitchedAll) {
    ASSERT_TRUE(switch_startup_item(places, "hkcu|Run|Ghost", true));
    EXPECT_EQ(state_of(RegRoot::CurrentUser, "Run", u"Ghost"), (RegValue{reg_type::binary, switched_on}));
}

#ifndef _WIN32
// The machine entry fails with the system's access-denied text, while the user entry still
// switches. The listing shows only the machine entry, still enabled, because the user switch wrote
// a state for a name with no Run value.
TEST_F(SetStartup, WithoutAdministratorRightsTheMachineEntriesCannotBeSwitched) {
    put_command(machine_run(), u"Steam", u"steam.exe");
    platform::testing::act_as_administrator(false);
    const auto result = switch_startup_item(places, "hklm|Run|Steam", false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "Access is denied. (os error 5)");
    EXPECT_TRUE(switch_startup_item(places, "hkcu|Run|Steam", false))
        << "the user's own entries still switch";
    const auto items = list_startup_items(places);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].enabled);
}

// The first write is made to fail: the approved key created before it remains, but no state value
// is left, and the error carries the system's message.
TEST_F(SetStartup, AFailedWriteAnswersTheSystemsTextAndKeepsTheCreatedKey) {
    platform::testing::fail_nth_write(1, platform::win_error::write_fault);
    const auto result = switch_startup_item(places, "hkcu|Run|Steam", false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "The system cannot write to the specified device. (os error 29)");
    EXPECT_TRUE(platform::reg_open(RegRoot::CurrentUser, approved_key_path(places, "Run"),
                                   platform::reg_access::read));
    EXPECT_EQ(state_of(RegRoot::CurrentUser, "Run", u"Steam"), std::nullopt);
}
#endif

} // namespace
} // namespace velkora::startup
