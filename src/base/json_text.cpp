/*
 * Dumps a Json value compactly, replacing invalid UTF-8 instead of failing.
 */
#include "base/json.hpp"

namespace velkora {

std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace velkora
