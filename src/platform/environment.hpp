#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkora::platform {

// An environment variable's value in UTF-16; nullopt when it is unset or its value is not valid Unicode
// (an unpaired surrogate on Windows, invalid UTF-8 on Linux). A variable set to nothing gives "".
std::optional<std::u16string> environment_variable(std::string_view name);

// Takes out of the process's own environment what a standard user could set to steer the elevated
// program's web view: every variable whose name begins with "WEBVIEW2_" (the web view's loader lets
// them override the host's choices). Children inherit nothing of it: theirs is built by
// child_environment(). Called once, before any other thread runs.
void harden_process_environment();

} // namespace velkora::platform
