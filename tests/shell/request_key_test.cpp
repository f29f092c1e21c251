/*
 * Checks RequestKey, a fresh per-run key of twenty Z85 characters, along with its Z85 encoder, its
 * whole-text matching, and its embedding in the rendered bootstrap script.
 */
#include "shell/bootstrap_script.hpp"
#include "shell/request_key.hpp"

#include <gtest/gtest.h>

namespace velkora::shell {
namespace {

TEST(RequestKey, Z85MatchesThePublishedTestVector) {
    // Eight bytes are two four-byte groups, and each group is written as five characters, so ten
    // characters come out.
    const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(bytes), "HelloWorld");
}

TEST(RequestKey, Z85WritesTheExtremesOfAGroup) {
    // The all-zero and all-ones groups are the two extremes of one group, and each still encodes
    // to exactly five characters.
    EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{0, 0, 0, 0}), "00000");
    EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
}

TEST(RequestKey, IsTwentyCharactersOfTheZ85Alphabet) {
    const auto key = RequestKey::generate();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->text().size(), 20u);
    for (const char c : key->text()) {
        EXPECT_NE(z85_alphabet.find(c), std::string_view::npos) << c;
    }
}

// Two keys generated in one process must differ, so generate() draws new randomness each time.
TEST(RequestKey, IsNewOnEveryRun) {
    const auto first = RequestKey::generate();
    const auto second = RequestKey::generate();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->text(), second->text());
}

TEST(RequestKey, MatchesOnlyItsOwnTextWhole) {
    const auto key = RequestKey::generate();
    ASSERT_TRUE(key.has_value());
    std::string last_changed = key->text();
    // Flips the last character between '0' and '1', both in the alphabet, so the result keeps the
    // key's length but differs from it.
    last_changed.back() = last_changed.back() == '0' ? '1' : '0';
    struct Case {
        const char* why;
        std::string candidate;
        bool matches;
    } cases[] = {
        {"the key itself", key->text(), true},
        {"empty", "", false},
        {"a prefix", key->text().substr(0, 19), false},
        {"one character longer", key->text() + "0", false},
        {"the last character changed", last_changed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // matches compares the whole text, so prefixes, longer texts and same-length variants all
        // fail.
        EXPECT_EQ(key->matches(c.candidate), c.matches);
    }
}

TEST(BootstrapScript, CarriesTheKeyInsideItsClosureOnly) {
    const auto key = RequestKey::generate();
    ASSERT_TRUE(key.has_value());
    const std::string script = render_bootstrap_script(*key);
    // The key is bound as a const inside the strict-mode arrow function, so it does not leak onto
    // the page's global scope, and no @KEY@ or @CHANNEL@ marker may be left in the rendered text.
    EXPECT_NE(script.find("const key = \"" + key->text() + "\";"), std::string::npos);
    EXPECT_TRUE(script.starts_with("(() => {\n  \"use strict\";\n")) << "strict mode for the whole script";
    EXPECT_EQ(script.find("@KEY@"), std::string::npos);
    EXPECT_EQ(script.find("@CHANNEL@"), std::string::npos);
}

} // namespace
} // namespace velkora::shell
