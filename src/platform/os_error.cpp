/*
 * Builds an OsError's readable text from the system's message and number.
 */
#include "platform/os_error.hpp"

namespace velkora::platform {

std::string OsError::message() const {
    return system_message(code) + " (os error " + std::to_string(code) + ")";
}

} // namespace velkora::platform
