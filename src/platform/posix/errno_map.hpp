#pragma once

#include <cstdint>

namespace velkora::platform {

// The Windows error number that stands for an errno value, so messages read as on Windows.
std::uint32_t win_error_from_errno(int error_number);

} // namespace velkora::platform
