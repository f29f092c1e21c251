#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkora::platform {

// An environment variable's value in UTF-16; nullopt when it is unset or its value is not valid Unicode
// (an unpaired surrogate on Windows, invalid UTF-8 on Linux). A variable set to nothing gives "".
std::optional<std::u16string> environment_variable(std::string_view name);

} // namespace velkora::platform
