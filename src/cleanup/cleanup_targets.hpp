#pragma once

// The ten cleanup targets and how their folders are found.

#include "platform/file_system.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace velkora::cleanup {

using platform::NativeName;
using platform::NativePath;
using Prefix = std::optional<std::string_view>;

// Whose folder one of a target's folders is. The user's own (under TEMP or LOCALAPPDATA) can be replaced
// by a link by any program the user runs; the machine's (the Windows folder, PROGRAMDATA) are walked with
// the program's own rights.
enum class FolderOwner { user, machine };

struct TargetFolder {
    NativePath path;
    FolderOwner owner;
    friend bool operator==(const TargetFolder&, const TargetFolder&) = default;
};

struct CleanupTarget {
    std::string_view id;
    std::string_view name;
    std::string_view desc;
    // Evaluated afresh on each call, so the folders follow the current environment.
    std::vector<TargetFolder> (*folders)();
    Prefix prefix; // when present, only files directly in each folder whose names begin with it
    bool default_selected;
};

// The table, built anew on every call, always in the same order.
std::vector<CleanupTarget> cleanup_targets();

// SystemRoot; "C:\Windows" when it is unset or not valid Unicode, empty when it is set to nothing.
NativePath windows_dir();

// The folder an environment variable names, as it stands; empty when unset, empty or not valid Unicode.
NativePath env_dir(std::string_view variable);

// The base with further components; a backslash inside piece separates two of them. Nothing is appended
// to an empty base, and no separator is added after one that ends with a separator.
NativePath join_path(NativePath base, std::string_view piece);

// True without a prefix; with one, only when the path's last component is valid Unicode whose UTF-8
// bytes begin with the prefix's bytes.
bool name_has_prefix(NativeName path, Prefix prefix);

} // namespace velkora::cleanup
