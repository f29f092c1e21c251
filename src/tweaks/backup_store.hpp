#pragma once

#include "base/command_error.hpp"
#include "tweaks/backup.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace velkora::tweaks {

// The tweaks' folder of the user's own (platform::tweaks_folder) \ backup.json, computed afresh on every
// call.
std::filesystem::path backup_path();

// What a load found where the file lies. The save that follows acts on this, never on a second look: a
// file replaced meanwhile must not look readable to the save when it looked unreadable to the load.
enum class BackupFound {
    Missing,    // no file (or no folder): nothing to lose
    Read,       // read and valid, or holding only blanks
    Unreadable, // read whole but breaks a reading rule, or no regular file: counts as empty, kept aside
    ReadFailed, // there, but the read itself failed (I/O error, held, refused): nothing may replace it
};

struct LoadedBackup {
    BackupMap entries; // empty unless `found` is Read
    BackupFound found = BackupFound::Missing;
    std::string failure; // ReadFailed: the text that refuses the operation
};

// The whole file as a map, and what was found.
LoadedBackup load_backup();

// One operation's view of the file between its load and its saves.
struct BackupFile {
    BackupFound found = BackupFound::Missing;
    std::optional<std::filesystem::path> kept; // where a save kept the file that the load found unreadable
};

// Rewrites the whole file from the map: either the old file or the new one survives a failure. After a
// load that found the file unreadable, the new file is written and flushed first, then whatever lies
// there is kept as backup.json.unreadable-<UTC time> (file.kept), then the new one put in place; after
// that the file counts as read, so a second save of the operation replaces it as usual. After a load whose
// read failed nothing is written.
CommandResult<void> save_backup(const BackupMap& map, BackupFile& file);

// The same for one save with nothing to remember after it.
CommandResult<void> save_backup(const BackupMap& map, BackupFound loaded);

// What the user is told once a save has kept an unreadable file aside.
std::string kept_aside_notice(const std::filesystem::path& kept);

// What the user is told of an unreadable file that no save has kept aside yet: where it is, and where the
// next save keeps it.
std::string unreadable_notice();

} // namespace velkora::tweaks
