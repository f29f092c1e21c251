#pragma once

// A whole folder removed with what it holds, by the same handle-relative steps as the cleanup's walk:
// nothing below the folder is reached by a path, no link is followed, and read-only files go too.

#include <filesystem>

namespace velkora::platform {

// Removes the folder at path and everything in it; the folder itself is not entered when it is a link.
// A link inside is removed as itself on Linux; on Windows it is left, with the folders above it, since
// under Wine every way of deleting a Unix link deletes what it points at. What is open elsewhere and
// cannot be deleted stays too. Whether the folder is gone.
bool remove_tree(const std::filesystem::path& folder);

} // namespace velkora::platform
