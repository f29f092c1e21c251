#pragma once

// Temporary files that a save killed midway leaves beside its target.

#include <functional>
#include <string_view>

namespace velkora::platform::posix {

// Whether what follows the writer's number in a temporary file's name is of our own pattern.
using TemporarySuffix = std::function<bool(std::string_view suffix)>;

// Removes from the open folder our temporary files, named `prefix`, the writer's process number, then a
// suffix that `is_own_suffix` accepts: only regular files (never links or folders, never followed), and
// only those whose writer is this process or no longer runs, since a running one may be saving right now.
// Failures are ignored: a leftover only takes space.
void remove_leftovers(int folder_fd, std::string_view prefix, const TemporarySuffix& is_own_suffix);

} // namespace velkora::platform::posix
