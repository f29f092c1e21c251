#pragma once

#include "platform/os_error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velkora::platform {

// Fills the buffer from the operating system's random source.
OsResult<void> fill_random(std::span<std::uint8_t> buffer);

// `count` random lower-case hexadecimal digits, for names nobody else picks.
OsResult<std::string> random_hex_digits(std::size_t count);

} // namespace velkora::platform
