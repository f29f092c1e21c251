#include "base/json.hpp"

namespace velkora {
namespace {

// Cuts off every array or object below json_max_depth as it is read, and notes that it did.
Json::parser_callback_t depth_guard(bool& too_deep) {
    return [&too_deep](int depth, Json::parse_event_t event, Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= json_max_depth) {
            too_deep = true;
            return false;
        }
        return true;
    };
}

} // namespace

std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parse_json(std::string_view text) {
    // The library takes a NUL byte for the end of the input and would ignore whatever follows it.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    bool too_deep = false;
    Json parsed = Json::parse(text, depth_guard(too_deep), false);
    if (parsed.is_discarded() || too_deep) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace velkora
