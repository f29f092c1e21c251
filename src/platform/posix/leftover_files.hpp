#pragma once

// Temporary files that a save killed midway leaves beside its target.

#include <functional>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace velkora::platform::posix {

// The process that wrote a temporary file of ours, read from its name; nullopt for any other name.
using WriterOfTemporary = std::function<std::optional<pid_t>(std::string_view name)>;

// Removes from the open folder the regular files (never links or folders, never followed) whose name
// names a writer that is this process or no longer runs: a running one may be saving right now.
// Failures are ignored: a leftover only takes space.
void remove_leftovers(int folder_fd, const WriterOfTemporary& writer_of);

// The decimal process number at the start of `text`, and what follows it; nullopt without digits.
std::optional<std::pair<pid_t, std::string_view>> leading_pid(std::string_view text);

} // namespace velkora::platform::posix
