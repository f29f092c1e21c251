#pragma once

// The files the tweaks keep for themselves: where they lie, and reading and replacing one whole file.

#include "platform/os_error.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::platform {

// APPDATA when it is set and valid Unicode (it may be empty: a path relative to the current folder).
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

// The folder and every missing folder above it; existing folders are fine.
OsResult<void> create_folders(const std::filesystem::path& folder, FolderPlace place);

// The whole file `name` inside `folder`. On Windows a read that meets another program's exclusive hold
// on the file (a sharing or lock violation) is tried again for a moment before it fails.
OsResult<std::string> read_whole_file(const std::filesystem::path& folder, std::string_view name,
                                      FolderPlace place);

// Replaces `name` inside `folder` with `bytes` so that a crash or a full disk leaves the old file or the new
// one, never a torn one: a temporary file in the same folder is written and flushed, then moved over it,
// and the move is on disk before this returns. Readers may hold the old file open meanwhile. The
// temporary file has a random name, is created new and is held exclusively while it is written (on Linux
// an open-file lock, on Windows an open handle), so writers in other processes, containers or hosts never
// meet each other's. Temporary files of `name` that nobody holds, left by a save that was killed midway,
// are removed first.
OsResult<void> replace_file(const std::filesystem::path& folder, std::string_view name,
                            std::string_view bytes, FolderPlace place);

// Renames `from` to `to` inside `folder`, never replacing a file: when `to` is taken, fails with
// win_error::already_exists and changes nothing.
OsResult<void> rename_if_free(const std::filesystem::path& folder, std::string_view from, std::string_view to,
                              FolderPlace place);

// "<name>.unreadable-20261216T011500Z": what the file was, why it was kept and when (UTC).
std::string unreadable_name(std::string_view name, std::chrono::system_clock::time_point when);

// Keeps a file that could not be read, which would otherwise be replaced by what its reader made of it:
// moves `name` inside `folder` to unreadable_name(name, now), or with "-2", "-3"… after that when it is
// taken, never over an earlier one. A file that is gone by now leaves nothing to keep: success.
OsResult<void> move_unreadable_aside(const std::filesystem::path& folder, std::string_view name,
                                     FolderPlace place);

} // namespace velkora::platform
