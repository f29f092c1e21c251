#pragma once

#include "base/command_error.hpp"
#include "tweaks/backup.hpp"

#include <filesystem>

namespace velkora::tweaks {

// APPDATA (or the system's temporary folder) \ Velkora \ backup.json, computed afresh on every call.
std::filesystem::path backup_path();

// What a load found where the file lies. The save that follows acts on this, never on a second look: a
// file held by another program past the read's retries, or replaced meanwhile, must not look readable
// to the save when it looked unreadable to the load.
enum class BackupFound {
    Missing,    // no file (or no folder): nothing to lose
    Read,       // read and valid, or holding only blanks
    Unreadable, // there, but it could not be read or breaks a reading rule: it counts as empty
};

struct LoadedBackup {
    BackupMap entries; // empty unless `found` is Read
    BackupFound found = BackupFound::Missing;
};

// The whole file as a map, and what was found.
LoadedBackup load_backup();

// Rewrites the whole file from the map: either the old file or the new one survives a failure. After a
// load that found the file unreadable, whatever lies there now is first moved aside as
// backup.json.unreadable-<UTC time>; when that fails nothing is written.
CommandResult<void> save_backup(const BackupMap& map, BackupFound loaded);

} // namespace velkora::tweaks
