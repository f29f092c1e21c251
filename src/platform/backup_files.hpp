#pragma once

// The files the tweaks keep for themselves: where they lie, and reading and replacing one whole file.

#include "platform/os_error.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::platform {

// APPDATA when it is set, valid Unicode and an absolute path; an empty or relative one counts as unset.
std::optional<std::filesystem::path> appdata_folder();

// The system's temporary folder: GetTempPath2W, else GetTempPathW; on Linux TMPDIR or /tmp.
std::filesystem::path temp_folder();

// `base` and `part` with the platform's separator between them, unless `base` is empty or already ends in
// one.
std::filesystem::path join_path(const std::filesystem::path& base, std::string_view part);

// Whether the folder of ours lies in a place that every user shares. On Linux such a folder is created
// private to the user, and one that is a link or belongs to someone else is refused; on Windows the
// temporary folder is the user's own and nothing changes.
enum class FolderPlace { Own, Shared };

// The folder that keeps the tweaks' files for the signed-in user.
struct TweaksFolder {
    std::filesystem::path path;
    FolderPlace place = FolderPlace::Own;
};

// Windows: <FOLDERID_RoamingAppData>\Velkora; APPDATA\Velkora only where the system cannot give the known
// folder; the temporary folder's Velkora where neither can be had. Linux: APPDATA/Velkora where APPDATA is
// set (the Windows layout, as tests set it; absolute only), else the user's state folder,
// $XDG_STATE_HOME/velkora (an absolute one only), else ~/.local/state/velkora: never the temporary folder,
// which a reboot empties.
TweaksFolder tweaks_folder();

// The folder and every missing folder above it; existing folders are fine. On Linux each folder it makes
// is on disk before this returns (its parent synced).
OsResult<void> create_folders(const std::filesystem::path& folder, FolderPlace place);

// What lies under a name that was read whole.
struct WholeFile {
    std::string bytes;
    bool regular = true; // false: a folder, a FIFO, a device or the like lies there, and nothing was read
};

// The whole file `name` inside `folder`. Opening never waits on a FIFO or a device: what is not a regular
// file is not read. On Windows a read that meets another program's exclusive hold on the file (a sharing
// or lock violation) is tried again for a moment before it fails.
OsResult<WholeFile> read_whole_file(const std::filesystem::path& folder, std::string_view name,
                                    FolderPlace place);

// What replace_file does with the file it replaces.
enum class OldFile {
    Replace,   // it is gone
    KeepAside, // it is kept under unreadable_name(name, now), or that with "-2", "-3"…, never over another
};

// Replaces `name` inside `folder` with `bytes` so that a crash or a full disk leaves the old file or the new
// one, never a torn one: a temporary file in the same folder is written and flushed, then moved over it,
// and the move is on disk before this returns (a folder sync that fails fails the call, unless the file
// system cannot sync folders at all). Readers may hold the old file open meanwhile. The temporary file has a
// random name, is created new and is held exclusively while it is written (on Linux an open-file lock, on
// Windows an open handle), so writers in other processes, containers or hosts never meet each other's.
// Temporary files of `name` that nobody holds, left by a save that was killed midway, are removed first.
// With OldFile::KeepAside the old file is kept only once the new one is written and flushed, so a full disk
// refuses the call before anything moves; it is linked under its new name where the file system can, so
// that `name` never stands empty. Answers the kept file's name, none when nothing was there to keep.
OsResult<std::optional<std::string>> replace_file(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view bytes, FolderPlace place, OldFile old);

// "<name>.unreadable-20261216T011500Z": what the file was, why it was kept and when (UTC).
std::string unreadable_name(std::string_view name, std::chrono::system_clock::time_point when);

// Tries `place_at` with unreadable_name(name, now), then with "-2", "-3"… after it while it answers
// win_error::already_exists: the name it placed the file under, or its first other failure.
OsResult<std::string> place_aside(std::string_view name,
                                  const std::function<OsResult<void>(const std::string&)>& place_at);

} // namespace velkora::platform
