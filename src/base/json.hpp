#pragma once

#include <cstddef>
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

enum class JsonRefusal { invalid, too_deep, too_many_values, too_many_members };

// What one parse may build. Every value counts once, arrays and objects included; the defaults bound
// nothing but the depth.
struct JsonBounds {
    int max_depth = json_max_depth;
    std::size_t max_values = static_cast<std::size_t>(-1);
    std::size_t max_members = static_cast<std::size_t>(-1); // of any one object
};

// Parses text as strict JSON within `bounds`: the parse stops at the first value past a bound, so no
// input costs more than what the bounds allow, and it takes time linear in the text whatever its shape
// (an object's members are appended, not searched for one by one). Of two members of one name the later
// value counts, in the earlier one's place. Never throws.
std::expected<Json, JsonRefusal> parse_json_within(std::string_view text, const JsonBounds& bounds);

// The same with only the depth bounded.
std::expected<Json, JsonRefusal> parse_json_within(std::string_view text, int max_depth);

} // namespace velkora
