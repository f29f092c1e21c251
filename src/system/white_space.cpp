/*
 * Trims Unicode white space from both ends of UTF-8 text by walking it one encoded character at a
 * time. The lead byte gives the sequence length, and the bytes are decoded to a code point. The
 * first and last characters that are not white space bound the returned substring. Continuation
 * bytes are not checked; the walk only needs each sequence's length.
 */
#include "system/white_space.hpp"

#include <algorithm>

namespace velkora::system {
namespace {

// The Unicode White_Space property, all of it.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xF0) {
        return 4;
    }
    return lead >= 0xE0 ? 3 : 2;
}

char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    constexpr unsigned char lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = byte(0) & lead_mask[length];
    for (std::size_t k = 1; k < length; ++k) {
        c = (c << 6) | (byte(k) & 0x3F);
    }
    return c;
}

} // namespace

std::string trim_white_space(std::string_view text) {
    std::size_t first = text.size();
    std::size_t last = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length =
            std::min(sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
        if (!is_white_space(decode_at(text, at, length))) {
            first = std::min(first, at);
            last = at + length;
        }
        at += length;
    }
    return first < last ? std::string(text.substr(first, last - first)) : std::string();
}

} // namespace velkora::system
