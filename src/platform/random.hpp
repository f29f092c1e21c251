#pragma once

#include "platform/os_error.hpp"

#include <cstdint>
#include <span>

namespace velkora::platform {

// Fills the buffer from the operating system's random source.
OsResult<void> fill_random(std::span<std::uint8_t> buffer);

} // namespace velkora::platform
