#pragma once

#include "app/command_call.hpp"

#include <string>
#include <string_view>

namespace velkora::app {

// Matches the call's name against the eleven commands. True: a command task now owns the call
// (it has been moved from). False: no such command; the call is untouched for the shell to refuse.
bool dispatch_command(CommandCall& call);

// The shell's refusal of a name that no command or plugin answers.
std::string command_not_found(std::string_view name);

} // namespace velkora::app
