#pragma once

#include "base/json.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace velkora::app {

// The answer to one page call: resolved (ok) or rejected, with a JSON text either way.
struct Reply {
    bool ok = false;
    std::string json;
};

using Resolver = std::move_only_function<void(Reply)>;

// The arguments as the page sent them: a JSON value, or raw bytes for a byte array.
using CallArgs = std::variant<Json, std::vector<std::uint8_t>>;

struct CommandCall {
    std::string name;
    CallArgs args;
    Resolver resolve; // answers the page's call exactly once
};

inline Reply reject_with_text(std::string_view text) { return Reply{false, to_json_text(Json(std::string(text)))}; }

} // namespace velkora::app
