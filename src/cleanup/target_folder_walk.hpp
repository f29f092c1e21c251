#pragma once

// The walks of one target folder with the rights that its owner calls for. The user's own folders are
// walked with the user's own rights only, so a link planted in the folder's place leads only where the
// user could delete anyway; the folder is then entered even when it is a link (a TEMP moved to another
// drive through a junction is cleaned as before). Where those rights cannot be had, the user's folders
// are skipped: never walked with the program's rights. The machine's folders are walked with the
// program's rights from their system root, opened one component at a time, and skipped when any
// component of that path is a reparse point.

#include "cleanup/cleanup_targets.hpp"
#include "cleanup/folder_walk.hpp"
#include "cleanup/machine_roots.hpp"
#include "platform/user_rights.hpp"

namespace velkora::cleanup {

enum class FolderWalk {
    as_user,           // with the user's own rights, entering the folder even when it is a link
    from_machine_root, // with the program's rights, no reparse point anywhere from the root down
    skipped,
};

FolderWalk folder_walk_for(FolderOwner owner, bool user_rights_available);

// The machine folder below root, opened one component at a time from it, each held as asked; refused
// when the root or any component is a reparse point or not a folder.
platform::OsResult<platform::Folder> open_machine_folder(const NativePath& root, const NativePath& below,
                                                         platform::FolderHold hold);

// Each answers how the folder was walked.
FolderWalk measure_target_folder(const TargetFolder& folder, Prefix prefix, Counters& counters,
                                 const platform::UserRights& rights, const MachineRoots& roots);
FolderWalk clean_target_folder(const TargetFolder& folder, Prefix prefix, Counters& counters,
                               const platform::UserRights& rights, const MachineRoots& roots);

} // namespace velkora::cleanup
