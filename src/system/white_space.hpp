#pragma once

#include <string>
#include <string_view>

namespace velkora::system {

// Valid UTF-8 text without the characters of the Unicode White_Space property at either end.
std::string trim_white_space(std::string_view text);

} // namespace velkora::system
