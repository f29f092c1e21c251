#pragma once

// The two walks over a target's folder: measuring (dir_usage) and deleting (clean_dir). Both go
// depth-first, skip links, junctions and mount points without following them, and with a prefix look
// only at the files lying directly in the folder. They count the same files: a file with other names
// (hard links) is neither counted nor deleted, since deleting it would free nothing. Neither fails: what
// cannot be read or deleted is left out of the counters. The folder they are handed is not entered either
// when it is itself a link; the _following_link forms enter it, for walks that run with the user's own
// rights.

#include "cleanup/cleanup_targets.hpp"

#include <cstddef>
#include <cstdint>

namespace velkora::cleanup {

// How far down the walks go: the folders this many levels below the one they are handed are walked, those
// deeper are left as they are and counted by neither walk. Each level holds a handle or descriptor while
// the walk is below it, and under Wine opens more slowly the deeper it lies, so no tree a user can make
// holds the cleanup for long.
inline constexpr std::size_t deepest_level = 32;

// Running totals owned by the caller; the walks only add to them.
struct Counters {
    std::uint64_t bytes = 0; // logical lengths
    std::uint64_t files = 0;
};

// Adds the files under folder that belong to the target.
void dir_usage(const NativePath& folder, Prefix prefix, Counters& counters);
void dir_usage_following_link(const NativePath& folder, Prefix prefix, Counters& counters);

// Deletes the files under folder that belong to the target and the subfolders it empties, adding what
// it deleted. The folder itself is never removed.
void clean_dir(const NativePath& folder, Prefix prefix, Counters& counters);
void clean_dir_following_link(const NativePath& folder, Prefix prefix, Counters& counters);

// The same walks of a folder already open: held shared for measuring, pinned for cleaning.
void measure_open_folder(platform::Folder folder, Prefix prefix, Counters& counters);
void clean_open_folder(platform::Folder folder, Prefix prefix, Counters& counters);

} // namespace velkora::cleanup
