#pragma once

// The program runner: every external program a command runs goes through it.

#include "base/command_error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velkora::system {

// Runs `program` (a bare name such as "powercfg") without a window, blocking until it ends.
// Exit code 0: its standard output, UTF-8 decoded, unchanged. Otherwise the failure text that
// names the program: "Falha ao executar {program}: {error}" when it could not be started or
// waited for, "{program} falhou: {stdout} {stderr}" with both outputs trimmed when it failed.
CommandResult<std::string> run_program(std::string_view program, const std::vector<std::string>& args);

// Runs a PowerShell script as one argument, without profile, prompts or execution policy.
CommandResult<std::string> run_powershell(std::string_view script);

} // namespace velkora::system
