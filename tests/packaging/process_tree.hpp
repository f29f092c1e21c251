#pragma once

// Runs a program together with every process it starts, and waits until all of them have ended:
// a setup program relaunches Velkora, an uninstaller hands over to a copy of itself, the updater
// ends once the setup program runs. Each process is kept in one job object, which ends whatever
// still runs when the wait gives up.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velkora::testing {

struct TreeProcess {
    std::filesystem::path image; // empty when it ended before it could be opened
    std::optional<unsigned long> exit_code;
};

struct TreeOutcome {
    unsigned long exit_code = ~0ul;   // of the program started; ~0 when it could not be started
    std::vector<TreeProcess> started; // every process that it and its children started
    bool ended = false;               // false: the time ran out, the rest was ended
};

// `arguments` is appended to the quoted program path as it stands (NSIS reads its own switches).
// With `output`, the program's standard output and error go to that file.
TreeOutcome run_process_tree(const std::filesystem::path& program, const std::wstring& arguments,
                             const std::optional<std::filesystem::path>& output = std::nullopt,
                             std::chrono::seconds limit = std::chrono::seconds(120));

// The started processes, one a line, for failure messages.
std::string describe(const TreeOutcome& outcome);

// How many of `outcome.started` ran this image (compared as Windows compares paths).
std::size_t count_started(const TreeOutcome& outcome, const std::filesystem::path& image);

} // namespace velkora::testing
