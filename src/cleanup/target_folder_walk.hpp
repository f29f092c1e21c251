#pragma once

// The walks of one target folder with the rights that its owner calls for. The user's own folders are
// walked with the user's own rights where those can be had, so a link planted in the folder's place leads
// only where the user could delete anyway, and the folder is then entered even when it is a link (a TEMP
// moved to another drive through a junction is cleaned as before). Without those rights, and always for
// the machine's folders, a folder that is itself a link is not entered.

#include "cleanup/cleanup_targets.hpp"
#include "cleanup/folder_walk.hpp"
#include "platform/user_rights.hpp"

namespace velkora::cleanup {

// Whether a target folder that is itself a link is entered.
bool enters_folder_link(FolderOwner owner, bool with_user_rights);

void measure_target_folder(const TargetFolder& folder, Prefix prefix, Counters& counters,
                           const platform::UserRights& rights);
void clean_target_folder(const TargetFolder& folder, Prefix prefix, Counters& counters,
                         const platform::UserRights& rights);

} // namespace velkora::cleanup
