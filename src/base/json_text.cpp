#include "base/json.hpp"

namespace velkora {

std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parse_json(std::string_view text) {
    // The library takes a NUL byte for the end of the input and would ignore whatever follows it.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace velkora
