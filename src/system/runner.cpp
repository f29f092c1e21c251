/*
 * Locates a program by bare name, runs it as a child and turns the outcome into a CommandResult:
 * its standard output on exit code 0, otherwise a Portuguese failure text naming the program. The
 * PowerShell helper only fixes the arguments and hands the whole script to the general runner as a
 * single -Command argument.
 */
#include "system/runner.hpp"

#include "base/utf.hpp"
#include "platform/process.hpp"
#include "system/white_space.hpp"

namespace velkora::system {
namespace {

std::string could_not_run(std::string_view program, std::string_view error) {
    return "Falha ao executar " + std::string(program) + ": " + std::string(error);
}

// Exactly one space joins the two texts, also when either is empty.
std::string failed(std::string_view program, const platform::ChildOutput& output) {
    return std::string(program) + " falhou: " + trim_white_space(utf8_lossy(output.out)) + " " +
           trim_white_space(utf8_lossy(output.err));
}

} // namespace

CommandResult<std::string> run_program(std::string_view program, const std::vector<std::string>& args) {
    const auto path = platform::find_program(program);
    if (!path) {
        return command_error(could_not_run(program, "program not found"));
    }
    const auto output = platform::run_child(*path, program, args);
    if (!output) {
        return command_error(could_not_run(program, output.error().message()));
    }
    // A nonzero exit code is a failure even when the child wrote to standard output; both outputs
    // then only feed the message.
    if (output->exit_code != 0) {
        return command_error(failed(program, *output));
    }
    return utf8_lossy(output->out);
}

CommandResult<std::string> run_powershell(std::string_view script) {
    return run_program("powershell", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-Command", std::string(script)});
}

} // namespace velkora::system
