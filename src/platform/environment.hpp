#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkora::platform {

// An environment variable's value in UTF-16; nullopt when it is unset or its value is not valid Unicode
// (an unpaired surrogate on Windows, invalid UTF-8 on Linux). A variable set to nothing gives "".
std::optional<std::u16string> environment_variable(std::string_view name);

// Takes out of the process's own environment what a standard user could set to steer the elevated
// program and the children it starts: every variable whose name begins with "WEBVIEW2_" (the web view's
// loader lets them override the host's choices), and on Windows a PSModulePath of the user's (replaced
// by the system's own module folder, so PowerShell autoloads modules from there only). Children inherit
// the result. Called once, before any other thread runs.
void harden_process_environment();

} // namespace velkora::platform
