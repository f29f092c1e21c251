#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velkora {

// Standard Base64 with padding, nothing else (no blanks, no line breaks); the empty text is zero
// bytes. nullopt for anything else.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

} // namespace velkora
