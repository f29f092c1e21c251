#pragma once

// The temporary files a whole-file rewrite writes beside its target, and those a killed one leaves behind.
// Each is named prefix, 16 random hexadecimal digits, suffix; it is created new (never opened) and held
// under an exclusive open-file lock for as long as its writer keeps it open. A sweep removes only files
// whose lock it can take, so it never takes the file of a writer that is still running, whatever process,
// container or host that writer runs in.

#include "platform/os_error.hpp"
#include "platform/posix/fd.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velkora::platform::posix {

struct TemporaryFile {
    unique_fd fd; // open for writing; closing it releases the lock
    std::string name;
};

// A new temporary file in the open folder, locked. Where the file system has no locks it stays unlocked,
// which is safe too: a sweep removes nothing it cannot lock.
OsResult<TemporaryFile> create_temporary(int folder_fd, std::string_view prefix, std::string_view suffix,
                                         mode_t mode);

// Removes from the open folder the temporary files of `prefix` and `suffix` (with 1 to 16 hexadecimal
// digits between them, so an older build's process-numbered ones too) that nobody holds: only regular
// files, never links or folders, never followed. Failures are ignored: a leftover only takes space.
void remove_leftovers(int folder_fd, std::string_view prefix, std::string_view suffix);

// Keeps what lies under `name` in the open folder under unreadable_name(name, now), or with "-2", "-3"…
// after it, never over another: as a second link where the file system allows one, so that `name` still
// holds it until it is replaced, else moved there. The name it was kept under; none when `name` is gone.
OsResult<std::optional<std::string>> keep_aside(int folder_fd, std::string_view name);

// Puts the open folder's entries on disk. Fails on every error but those of a file system that cannot
// sync a folder at all (EINVAL, ENOTSUP), which have nothing more to give.
OsResult<void> sync_folder(int folder_fd);

} // namespace velkora::platform::posix
