#pragma once

#include "base/command_error.hpp"
#include "tweaks/backup.hpp"

#include <filesystem>

namespace velkora::tweaks {

// APPDATA (or the system's temporary folder) \ Velkora \ backup.json, computed afresh on every call.
std::filesystem::path backup_path();

// The whole file as a map; an empty map when it is missing, unreadable or breaks any reading rule.
BackupMap load_backup();

// Rewrites the whole file from the map: either the old file or the new one survives a failure. A file that
// is there but unreadable or not valid is first moved aside as backup.json.unreadable-<UTC time>.
CommandResult<void> save_backup(const BackupMap& map);

} // namespace velkora::tweaks
