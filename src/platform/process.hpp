#pragma once

// The process seam: a program found by its bare name and run as a child without a window, its
// standard input the null device, both outputs collected at once, waited for without a time limit.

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

// The searched folders, in order: the running program's own folder, then (Windows) the system
// folder and the Windows folder, then the PATH entries read now. The current folder never.
// Windows adds ".exe" to a name without a ".". nullopt when no folder holds the name.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Runs the program at `path`. `name` is the caller's name for it, the child's first argument.
// Fails only when the child cannot be started or waited for; its exit code is part of the output.
OsResult<ChildOutput> run_child(const std::filesystem::path& path, std::string_view name,
                                const std::vector<std::string>& args);

// What run_child answers once the child has ended and been waited for: the wait's error first,
// then a failed read of its outputs, else the output with its exit code.
OsResult<ChildOutput> ended_child(ChildOutput output, const OsResult<std::uint32_t>& exit_code,
                                  const std::optional<OsError>& read_failure);

// Windows' command line for a child: the name in double quotes, then each argument after one
// space, quoted so that CommandLineToArgvW gives it back unchanged. Text is UTF-8.
std::u16string windows_command_line(std::string_view name, const std::vector<std::string>& args);

// A Windows PATH value split at ";" outside double quotes, the quotes dropped, empty entries skipped.
std::vector<std::u16string> split_windows_path_list(std::u16string_view value);

} // namespace velkora::platform
