// A revert decides before it opens anything whether a backup entry names one of the tweak's own values,
// so its comparison of names must agree with the registry's own: asked here of the registry itself.

#include "platform/registry.hpp"
#include "platform/registry_names.hpp"
#include "registry_scratch.hpp"

#include <gtest/gtest.h>

namespace velkora::tweaks {
namespace {

namespace reg = platform;

// The key each test creates below HKCU and removes again.
constexpr std::u16string_view game_bar = u"Software\\Microsoft\\GameBar";

std::u16string below_game_bar(std::u16string_view name) {
    return std::u16string(game_bar) + u"\\" + std::u16string(name);
}

// written is the name the key or value is made under; asked is the one it is then looked up by.
struct NamePair {
    const char* why;
    std::u16string written;
    std::u16string asked;
};

// No expected answer is given for any pair: each is judged by what the registry itself does, so
// rarer letters are checked against the registry's own case table.
const std::vector<NamePair> name_pairs{
    {"letter case of ASCII", u"AutoGameModeEnabled", u"autogamemodeENABLED"},
    {"a Latin letter with a diaeresis", u"Jogo\u00C4", u"jogo\u00E4"},
    {"a title-case digraph", u"\u01C5", u"\u01C6"},
    {"final and medial sigma", u"\u03A3", u"\u03C2"},
    {"the Kelvin sign and k", u"\u212A", u"k"},
    {"dotless i and i", u"\u0131", u"i"},
    {"capital I with a dot and i", u"\u0130", u"i"},
    {"sharp s and ss, which only full case folding joins", u"\u00DF", u"ss"},
    {"a ligature and its letters", u"\uFB00", u"ff"},
    {"two different letters", u"a", u"b"},
    {"a name and the same with a blank after it", u"Priority", u"Priority "},
};

class RegistryNames : public ::testing::Test {
  protected:
    testing::RegistryScratch registry;
};

TEST_F(RegistryNames, AreTheSameExactlyWhenTheRegistryOpensOneKeyByTheOthersName) {
    for (const NamePair& pair : name_pairs) {
        SCOPED_TRACE(pair.why);
        // The key is made under the written name before the lookup.
        ASSERT_TRUE(reg::reg_create(reg::RegRoot::CurrentUser, below_game_bar(pair.written),
                                    reg::reg_access::all_access));
        const bool opens =
            reg::reg_open(reg::RegRoot::CurrentUser, below_game_bar(pair.asked), reg::reg_access::read)
                .has_value();
        // Both argument orders are checked, since a revert may hold either name as the first.
        EXPECT_EQ(reg::same_registry_name(pair.written, pair.asked), opens);
        EXPECT_EQ(reg::same_registry_name(pair.asked, pair.written), opens);
        // The whole tree goes, so the next pair's asked name cannot open a key an earlier pair
        // left.
        testing::remove_key_tree(Hive::Hkcu, R"(Software\Microsoft\GameBar)");
    }
}

TEST_F(RegistryNames, AreTheSameExactlyWhenTheRegistryFindsOneValueByTheOthersName) {
    for (const NamePair& pair : name_pairs) {
        SCOPED_TRACE(pair.why);
        auto key =
            reg::reg_create(reg::RegRoot::CurrentUser, std::u16string(game_bar), reg::reg_access::all_access);
        ASSERT_TRUE(key);
        // Only the name matters; the data is a DWORD of 1 in little-endian bytes.
        ASSERT_TRUE(reg::reg_set(*key, pair.written, reg::reg_type::dword, {1, 0, 0, 0}));
        const bool found = reg::reg_query(*key, pair.asked).has_value();
        EXPECT_EQ(reg::same_registry_name(pair.written, pair.asked), found);
        // Deleting the value keeps a later pair's asked name from finding one left by this pair.
        ASSERT_TRUE(reg::reg_delete_value(*key, pair.written));
    }
}

// Whatever the registry's table says of the rarer letters, these hold on every registry.
TEST(RegistryNamesOnTheirOwn, IgnoreCaseButNothingElse) {
    EXPECT_TRUE(reg::same_registry_name(u"SOFTWARE\\Microsoft\\GameBar", u"software\\microsoft\\gamebar"));
    EXPECT_TRUE(reg::same_registry_name(u"", u""));
    // Names are compared as whole strings: a trailing separator is not dropped.
    EXPECT_FALSE(reg::same_registry_name(u"Software\\Microsoft\\GameBar", u"Software\\Microsoft\\GameBar\\"));
    // Nor are doubled separators joined into one.
    EXPECT_FALSE(reg::same_registry_name(u"Software\\\\Microsoft", u"Software\\Microsoft"));
    // Unlike full case folding, which would match them, this comparison does not count ß and ss as
    // the same.
    EXPECT_FALSE(reg::same_registry_name(u"\u00DF", u"ss"));
    // A prefix of a name is not the same name.
    EXPECT_FALSE(reg::same_registry_name(u"GameBar", u"GameBa"));
}

} // namespace
} // namespace velkora::tweaks
