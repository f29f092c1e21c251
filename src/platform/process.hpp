#pragma once

// The process seam: a program found by its bare name and run as a child without a window, its
// standard input the null device, both outputs collected at once, waited for without a time limit.
// Every child gets the environment built by child_environment(), never this process's own.

#include "platform/os_error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::platform {

struct ChildOutput {
    std::string out; // standard output, the bytes as written
    std::string err; // standard error, the bytes as written
    std::uint32_t exit_code = 0;
};

// The running program's own folder first (the install folder, which only administrators can
// change), then the system's place for the program. Windows: System32, and for powershell
// System32\WindowsPowerShell\v1.0; ".exe" is added to a name without a ".". Linux: the system's
// standard search path (confstr's _CS_PATH). Never the PATH this process inherited, never the
// current folder. nullopt when neither holds the name.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Runs the program at `path` with the environment of child_environment() (Windows: in the
// temporary folder it names). `name` is the caller's name for it, the child's first argument.
// Fails only when the environment cannot be built or the child cannot be started or waited for;
// its exit code is part of the output.
OsResult<ChildOutput> run_child(const std::filesystem::path& path, std::string_view name,
                                const std::vector<std::string>& args);

// What run_child answers once the child has ended and been waited for: the wait's error first,
// then a failed read of its outputs, else the output with its exit code.
OsResult<ChildOutput> ended_child(ChildOutput output, const OsResult<std::uint32_t>& exit_code,
                                  const std::optional<OsError>& read_failure);

// Windows' command line for a child: the name in double quotes, then each argument after one
// space, quoted so that CommandLineToArgvW gives it back unchanged. Text is UTF-8.
std::u16string windows_command_line(std::string_view name, const std::vector<std::string>& args);

} // namespace velkora::platform
