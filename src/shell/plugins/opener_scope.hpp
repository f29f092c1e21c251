#pragma once

#include "base/json.hpp"

#include <span>
#include <string_view>

namespace velkora::shell {

// Whether an allowed entry of the grant's scope matches the address ({"url": pattern}).
bool url_in_scope(std::string_view url, std::span<const Json> scope);

} // namespace velkora::shell
