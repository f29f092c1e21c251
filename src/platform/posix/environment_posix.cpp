#include "base/utf.hpp"
#include "platform/environment.hpp"

#include <cstdlib>

namespace velkora::platform {

std::optional<std::u16string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return utf8_to_utf16(value);
}

} // namespace velkora::platform
