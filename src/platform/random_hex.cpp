/*
 * Draws half as many random bytes as digits wanted, rounded up, and writes each as two lower-case
 * hexadecimal digits, high half first.
 */
#include "platform/random.hpp"

#include <vector>

namespace velkora::platform {

OsResult<std::string> random_hex_digits(std::size_t count) {
    // For count 5 three bytes are drawn, giving six digits that the resize below trims to five.
    std::vector<std::uint8_t> bytes((count + 1) / 2);
    if (auto filled = fill_random(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    std::string digits;
    for (const std::uint8_t byte : bytes) {
        digits += "0123456789abcdef"[byte >> 4];
        digits += "0123456789abcdef"[byte & 0xF];
    }
    digits.resize(count);
    return digits;
}

} // namespace velkora::platform
