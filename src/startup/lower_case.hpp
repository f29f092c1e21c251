#pragma once

#include <string>
#include <string_view>

namespace velkora::startup {

// The full Unicode lower-case mapping of each code point (U+0130 gives two), as code points:
// comparing the results compares in code-point order, which is UTF-8 byte order.
std::u32string full_lower_case(std::u16string_view text);

} // namespace velkora::startup
