/*
 * Makes the run's request key and checks page keys against it: generate fills 16 random bytes,
 * z85_encode writes them as 20 characters, and matches compares candidates with that text.
 */
#include "shell/request_key.hpp"

#include "platform/random.hpp"

namespace velkora::shell {

std::string z85_encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    // Only whole groups of four bytes are encoded; 16 bytes give four groups and so 20 characters.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        std::uint32_t group = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                              (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
        std::array<char, 5> digits{};
        // Filling from the back puts the first remainder, the least significant digit, in fifth
        // place.
        for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
            *digit = z85_alphabet[group % 85];
            group /= 85;
        }
        text.append(digits.data(), digits.size());
    }
    return text;
}

platform::OsResult<RequestKey> RequestKey::generate() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = platform::fill_random(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    return RequestKey(z85_encode(bytes));
}

bool RequestKey::matches(std::string_view candidate) const {
    if (candidate.size() != text_.size()) {
        return false;
    }
    // Differences are ORed together with no early exit, so every character is compared whatever
    // the texts hold.
    unsigned char difference = 0;
    for (std::size_t at = 0; at < text_.size(); ++at) {
        difference |= static_cast<unsigned char>(text_[at] ^ candidate[at]);
    }
    return difference == 0;
}

} // namespace velkora::shell
