#include "base/json.hpp"

namespace velkora {

std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<Json, JsonRefusal> parse_json_within(std::string_view text, int max_depth) {
    // The library takes a NUL byte for the end of the input and would ignore whatever follows it.
    if (text.find('\0') != std::string_view::npos) {
        return std::unexpected(JsonRefusal::invalid);
    }
    bool too_deep = false;
    const auto guard = [&too_deep, max_depth](int depth, Json::parse_event_t event, Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= max_depth) {
            too_deep = true;
            return false;
        }
        return true;
    };
    Json parsed = Json::parse(text, guard, false);
    if (too_deep) {
        return std::unexpected(JsonRefusal::too_deep);
    }
    if (parsed.is_discarded()) {
        return std::unexpected(JsonRefusal::invalid);
    }
    return parsed;
}

std::optional<Json> parse_json(std::string_view text) {
    auto parsed = parse_json_within(text, json_max_depth);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

} // namespace velkora
