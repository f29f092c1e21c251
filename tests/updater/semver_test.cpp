/*
 * Tests SemVer::parse and the comparison of parsed versions: ordering by semantic-version
 * precedence, equality that ignores build metadata, and refusal of malformed or out-of-range text.
 */
#include "updater/semver.hpp"

#include <gtest/gtest.h>

namespace velkora::updater {
namespace {

TEST(SemVer, OrdersVersionsByPrecedence) {
    struct Case {
        const char* lower;
        const char* higher;
        const char* why;
    };
    // Each pair names the lower version first, with the precedence rule it exercises.
    const Case cases[] = {
        {"0.2.0", "0.2.1", "patch"},
        {"0.2.9", "0.10.0", "minor compares as a number, not as text"},
        {"0.9.9", "1.0.0", "major"},
        {"1.0.0-rc.1", "1.0.0", "a release ranks above its pre-release"},
        {"1.0.0-alpha", "1.0.0-alpha.1", "more identifiers rank higher when the rest is equal"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", "numeric identifiers rank below alphanumeric ones"},
        {"1.0.0-beta.2", "1.0.0-beta.11", "numeric identifiers compare as numbers"},
        {"1.0.0-beta.11", "1.0.0-rc.1", "alphanumeric identifiers compare as ASCII text"},
        {"0.2.0", "0.2.1-rc.1", "a pre-release of a later version is still later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lower) + " < " + c.higher + ": " + c.why);
        const auto lower = SemVer::parse(c.lower);
        const auto higher = SemVer::parse(c.higher);
        // A parse failure stops the test here, before either result is dereferenced.
        ASSERT_TRUE(lower && higher);
        // Both operators are checked, so each pair holds in both directions.
        EXPECT_LT(*lower, *higher);
        EXPECT_GT(*higher, *lower);
    }
}

TEST(SemVer, IgnoresTheBuildPartWhenComparing) {
    // Versions differing only after '+' compare equal, while the build text is still kept, as the
    // next line shows.
    EXPECT_EQ(*SemVer::parse("1.0.0+build.1"), *SemVer::parse("1.0.0+build.2"));
    EXPECT_EQ(SemVer::parse("1.0.0-rc.1+exp.sha.5114f85")->build, "exp.sha.5114f85");
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
    // Refused forms include missing or extra parts, a prefix, leading zeros in a number or numeric
    // pre-release identifier, an empty pre-release, build or identifier, a non-ASCII character,
    // surrounding spaces, a sign, and a twenty-digit major above the largest 64-bit unsigned
    // value.
    for (const char* text :
         {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
          "1.2.3+", "1.2.3-ä", " 1.2.3", "1.2.3 ", "1.-2.3", "99999999999999999999.0.0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SemVer::parse(text));
    }
}

} // namespace
} // namespace velkora::updater
