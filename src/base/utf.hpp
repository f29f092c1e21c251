#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velkora {

// UTF-8 → UTF-16; nullopt when the input is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// UTF-16 → UTF-8; nullopt when the input holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// UTF-16 → UTF-8 with every unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Bytes taken as UTF-8, one U+FFFD for each maximal invalid subsequence.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Raw little-endian UTF-16 bytes (an odd last byte dropped) as UTF-16 units.
std::u16string utf16le_from_bytes(std::span<const std::uint8_t> bytes);

} // namespace velkora
