#pragma once

// Starting things outside the program: the system's handler for an address, and this program anew.

#include "platform/os_error.hpp"

#include <string>

namespace velkora::platform {

// Hands the address to the system's handler (xdg-open / ShellExecuteW), with no shell in between.
OsResult<void> open_with_system_handler(const std::string& address);

// Starts this program's own executable again, detached; the caller then ends this process.
OsResult<void> start_self_again();

} // namespace velkora::platform
