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
// by a link by any program the user runs, and are walked with the user's own rights only; the machine's
// (under the Windows folder and ProgramData) are walked with the program's own rights.
enum class FolderOwner { user, machine };

// The system folders that the machine's folders lie under, as the system names them.
enum class MachineRoot { windows, program_data };

struct TargetFolder {
    // The user's: the folder as the environment names it. The machine's: its components below the root,
    // joined with the system's separator.
    NativePath path;
    FolderOwner owner;
    MachineRoot root = MachineRoot::windows; // the machine's only
    friend bool operator==(const TargetFolder&, const TargetFolder&) = default;
};

struct CleanupTarget {
    std::string_view id;
    std::string_view name;
    std::string_view desc;
    // Evaluated afresh on each call, so the user's folders follow the current environment.
    std::vector<TargetFolder> (*folders)();
    Prefix prefix; // when present, only files directly in each folder whose names begin with it
    bool default_selected;
};

// The table, built anew on every call, always in the same order.
std::vector<CleanupTarget> cleanup_targets();

// The folder an environment variable names, as it stands; empty when unset, empty or not valid Unicode.
NativePath env_dir(std::string_view variable);

// The base with further components; a backslash inside piece separates two of them. Nothing is appended
// to an empty base, and no separator is added after one that ends with a separator.
NativePath join_path(NativePath base, std::string_view piece);

// True without a prefix; with one, only when the path's last component is valid Unicode whose UTF-8
// bytes begin with the prefix's bytes.
bool name_has_prefix(NativeName path, Prefix prefix);

} // namespace velkora::cleanup
