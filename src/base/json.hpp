#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

// Objects keep the order their keys were inserted in: replies list keys in their type's order.
using Json = nlohmann::ordered_json;

// Compact text: no blanks or line breaks, only the escapes JSON requires, non-ASCII as UTF-8.
// Invalid UTF-8 inside a string is replaced rather than thrown.
std::string to_json_text(const Json& value);

// parse_json refuses text that nests arrays and objects deeper than this: writing a value back out
// (and copying or comparing it) recurses once per level, and what the page sends is never deep.
inline constexpr int json_max_depth = 128;

// Parses text as strict JSON; nullopt when it is not valid JSON or nests deeper than json_max_depth.
// Never throws.
std::optional<Json> parse_json(std::string_view text);

enum class JsonRefusal { invalid, too_deep };

// Parses text as strict JSON that nests arrays and objects at most `max_depth` levels deep; what is
// deeper is cut off while it is read, so no depth of input costs more than that. Never throws.
std::expected<Json, JsonRefusal> parse_json_within(std::string_view text, int max_depth);

} // namespace velkora
