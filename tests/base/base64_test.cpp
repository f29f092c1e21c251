/*
 * Tests decode_base64. Padded input decodes to its bytes, zero bytes included, and empty input
 * gives an empty result rather than none. Missing padding, spaces, foreign characters, padding
 * mid-text, trailing data or a newline each give no result.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace velkora {
namespace {

TEST(Base64, DecodesOnlyStrictPaddedBase64) {
    const auto text_of = [](std::string_view base64) {
        const auto bytes = decode_base64(base64);
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    };
    EXPECT_EQ(text_of("aGVsbG8="), "hello");
    EXPECT_EQ(text_of("aGVsbA=="), "hell");
    EXPECT_EQ(text_of("aGVs"), "hel");
    EXPECT_EQ(text_of("AP8A"), std::string("\0\xff\0", 3));
    EXPECT_EQ(text_of(""), "") << "no bytes";
    for (const char* text : {"aGVsbG8", "aGVs bG8=", "aGV*sbG8", "aGVsbG8=aGVs", "aG=sbG8=", "aGVsbG8\n", "===="}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decode_base64(text));
    }
}

} // namespace
} // namespace velkora
