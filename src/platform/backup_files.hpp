#pragma once

// The files the tweaks keep for themselves: where they lie, and reading and replacing one whole file.

#include "platform/os_error.hpp"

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
// one, never a torn one: a temporary file in the same folder is written and flushed, then moved over it.
// Readers may hold the old file open meanwhile. Temporary files of `name` left by an earlier save that
// was killed midway are removed first.
OsResult<void> replace_file(const std::filesystem::path& folder, std::string_view name,
                            std::string_view bytes, FolderPlace place);

// Renames `from` to `to` inside `folder`, never replacing a file: when `to` is taken, fails with
// win_error::already_exists and changes nothing.
OsResult<void> rename_if_free(const std::filesystem::path& folder, std::string_view from, std::string_view to,
                              FolderPlace place);

} // namespace velkora::platform
