/*
 * Converts text between UTF-8 and UTF-16 and checks UTF-8 for validity. UTF-8 input is read one
 * code point at a time by decode_one, which enforces the well-formed byte ranges. The strict
 * conversions give nullopt at the first bad sequence, and the lossy ones write one U+FFFD for each
 * invalid subpart. UTF-16 input goes through walk_utf16, which joins surrogate pairs and passes
 * lone surrogates to its sink as nullopt. The strict and lossy forms differ only in what the sink
 * does with that nullopt.
 */
#include "base/utf.hpp"

namespace velkora {
namespace {

constexpr char32_t replacement = 0xFFFD;

struct Decoded {
    char32_t code_point;
    std::size_t length; // bytes consumed; for an invalid sequence, its maximal subpart (at least 1)
    bool valid;
};

// Well-formed UTF-8 byte sequences as Unicode lists them: the second byte's range depends on the first.
Decoded decode_one(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    // Lead bytes C0 and C1 fall to the else branch, because they could only encode values below
    // 0x80 in an overlong form.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, cp = b0 & 0x0F;
        // After E0 the second byte must be at least A0, which rejects overlong three-byte forms
        // below U+0800. After ED it may be at most 9F, which rejects the surrogates D800 to DFFF.
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, cp = b0 & 0x07;
        // After F0 the second byte must be at least 90, which rejects overlong forms below
        // U+10000. After F4 it may be at most 8F, so nothing above U+10FFFF decodes; F5 and higher
        // are rejected above.
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {replacement, 1, false};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // Input that ends early counts as one invalid subpart covering the k bytes seen. For
        // example, E2 82 at the end gives length 2 and one U+FFFD.
        if (i + k >= s.size()) {
            return {replacement, k, false};
        }
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        // The offending byte is not consumed: length k covers only the lead byte and the accepted
        // continuation bytes, so the next decode starts at the offending byte.
        if (b < min || b > max) {
            return {replacement, k, false};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // After the loop k equals need + 1, the full length. For example, E2 82 AC builds cp 2, then
    // 0x82, then 0x20AC, with length 3.
    return {cp, k, true};
}

// Chooses between 1 and 4 bytes by magnitude. The callers pass only values from decode_one or
// walk_utf16, or the replacement character.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Subtracting 0x10000 leaves 20 bits, split into a high half and a low half of ten bits
        // each. For example, U+1F600 becomes 0xF600, which gives D83D DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Walks UTF-16 code points; unpaired surrogates come out as nullopt.
template <class Sink> void walk_utf16(std::u16string_view text, Sink&& sink) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A high surrogate counts as paired only when a low surrogate follows it directly. A high
        // surrogate at the end or before another unit, and a low surrogate on its own, are both
        // reported as unpaired.
        if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
            sink(std::optional<char32_t>(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00)));
            ++i;
        } else if (is_high(u) || is_low(u)) {
            sink(std::optional<char32_t>());
        } else {
            sink(std::optional<char32_t>(u));
        }
    }
}

} // namespace

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // One unit per input byte is always enough, since no code point takes more UTF-16 units than
    // UTF-8 bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode_one(text, i);
        if (!d.valid) {
            return std::nullopt;
        }
        append_utf16(out, d.code_point);
        i += d.length;
    }
    return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    bool ok = true;
    // The walk runs to the end even after an unpaired surrogate. Only the flag decides the result,
    // and the partly built output is then discarded.
    walk_utf16(text, [&](std::optional<char32_t> cp) {
        if (cp) {
            append_utf8(out, *cp);
        } else {
            ok = false;
        }
    });
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    walk_utf16(text, [&](std::optional<char32_t> cp) { append_utf8(out, cp.value_or(replacement)); });
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_one(bytes, i);
        if (d.valid) {
            // Valid sequences are copied as their original bytes rather than re-encoded.
            out.append(bytes.substr(i, d.length));
        } else {
            // Each invalid subpart becomes one three-byte U+FFFD. For example, E2 82 41 gives
            // U+FFFD and then 'A'.
            append_utf8(out, replacement);
        }
        i += d.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_one(bytes, i);
        if (!d.valid) {
            return false;
        }
        i += d.length;
    }
    return true;
}

std::u16string utf16le_from_bytes(std::span<const std::uint8_t> bytes) {
    // Integer division drops an odd last byte, and each pair is read low byte first.
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] = static_cast<char16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    }
    return out;
}

} // namespace velkora
