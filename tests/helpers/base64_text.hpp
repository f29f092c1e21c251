/*
 * Encodes bytes as standard padded Base64, turning each three input bytes into four output
 * characters, so tests can write inputs the program decodes; the string_view overload reads its
 * characters as raw bytes and forwards them to the span overload.
 */
#pragma once

// Standard padded Base64, for writing test inputs that the program decodes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velkora::testing {

inline std::string base64(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[at]} << 16) |
                                    (at + 1 < bytes.size() ? std::uint32_t{bytes[at + 1]} << 8 : 0) |
                                    (at + 2 < bytes.size() ? std::uint32_t{bytes[at + 2]} : 0);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        // A short final group is padded with '=': one leftover byte gives two characters and "==",
        // and two give three and "=". For example, "M" (0x4D) makes the group 0x4D0000, which
        // gives 19 and 16, so the output is "TQ==".
        text += at + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        text += at + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

inline std::string base64(std::string_view bytes) {
    return base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace velkora::testing
