/*
 * Tests the UTF helpers. utf8_lossy puts one U+FFFD in place of each maximal invalid subsequence
 * and keeps valid text, and is_valid_utf8 agrees with whether anything was replaced. The
 * UTF-16/UTF-8 converters round-trip, refuse unpaired surrogates and truncated input unless lossy,
 * and utf16le_from_bytes reads little-endian pairs.
 */
#include "base/utf.hpp"

#include <gtest/gtest.h>

namespace velkora {
namespace {

struct LossyCase {
    const char* comment;
    std::string input;
    std::string expected;
};

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequenceOnce) {
    const std::string fffd = "\xEF\xBF\xBD";
    // E2 82 is a valid start cut short, so it takes one replacement. C0 is never a lead byte, A0
    // cannot follow ED, and 90 cannot follow F4, so each byte in those cases is replaced on its
    // own: 2, 3 and 4 replacements.
    const LossyCase cases[] = {
        {"plain ASCII is kept", "abc", "abc"},
        {"valid multi-byte text is kept", "a\xC3\xA9\xF0\x9F\x98\x80", "a\xC3\xA9\xF0\x9F\x98\x80"},
        {"a lone continuation byte", "a\x80z", "a" + fffd + "z"},
        {"a truncated three-byte sequence is one subpart", "\xE2\x82z", fffd + "z"},
        {"an overlong lead byte is invalid by itself", "\xC0\xAF", fffd + fffd},
        {"a surrogate encoding: ED then A0 is out of range", "\xED\xA0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"truncated at the end of input", "ok\xF0\x9F\x98", "ok" + fffd},
        {"FF is never valid", "\xFF\xFE", fffd + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(utf8_lossy(c.input), c.expected);
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    }
}

TEST(Utf16, RoundTripsAndRefusesUnpairedSurrogates) {
    const std::u16string text = u"Ágape \U0001F600";
    auto utf8 = utf16_to_utf8(text);
    ASSERT_TRUE(utf8);
    EXPECT_EQ(*utf8, "\xC3\x81gape \xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_to_utf16(*utf8), text);

    const std::u16string unpaired{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
    EXPECT_FALSE(utf16_to_utf8(unpaired));
    EXPECT_EQ(utf16_to_utf8_lossy(unpaired), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_FALSE(utf8_to_utf16("\xC3"));
}

TEST(Utf16, ReadsLittleEndianBytesDroppingAnOddLastByte) {
    // After the two full pairs, the lone 0x41 is dropped.
    const std::uint8_t bytes[] = {'h', 0, 'i', 0, 0x41};
    EXPECT_EQ(utf16le_from_bytes(bytes), u"hi");
}

} // namespace
} // namespace velkora
