#pragma once

// The Recycle Bins of all drives; on Linux the user's freedesktop Trash ($XDG_DATA_HOME/Trash, by
// default ~/.local/share/Trash), whose items are the entries of its files/ folder.

#include "platform/os_error.hpp"

#include <cstdint>

namespace velkora::platform {

struct RecycleBinContents {
    std::int64_t bytes = 0; // total size of the items, as the system reports it
    std::int64_t items = 0;
};

OsResult<RecycleBinContents> query_recycle_bin();

// Empties it without any dialog, progress window or sound.
OsResult<void> empty_recycle_bin();

} // namespace velkora::platform
