#pragma once

// Starting things outside the program: the user's browser for a web address, and this program anew.

#include "platform/os_error.hpp"

#include <string>
#include <string_view>

namespace velkora::platform {

// Whether open_web_address takes `address`: "https://", a host (a DNS name, an IPv4 address or an IPv6
// address in brackets) with no user part before it and perhaps a port, at most 2,048 characters, all
// printable ASCII other than what a browser's command line or the system's handler could read as
// syntax of its own (space, double quote, angle brackets, braces, backslash, pipe, caret, backtick).
// A page's link arrives serialised, with the rest percent-encoded already.
bool is_openable_web_address(std::string_view address);

// Opens a secure web address in the signed-in user's browser, never with this program's rights: on
// Windows through the desktop's shell, which starts the handler that the user's own settings name
// (it answers an error and starts nothing where that shell cannot be reached); elsewhere through
// xdg-open. Any other address is refused with invalid_parameter before anything starts.
OsResult<void> open_web_address(const std::string& address);

// Starts this program's own executable again, detached; the caller then ends this process.
OsResult<void> start_self_again();

} // namespace velkora::platform
