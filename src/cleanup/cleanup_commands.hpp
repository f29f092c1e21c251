#pragma once

#include "base/command_error.hpp"
#include "base/json.hpp"
#include "cleanup/machine_roots.hpp"
#include "platform/user_rights.hpp"

#include <string>
#include <vector>

namespace velkora::cleanup {

// The commands; the user's own folders are walked with the system's user rights, the machine's from the
// system's own folders.
CommandResult<Json> scan_cleanup();
CommandResult<Json> run_cleanup(const std::vector<std::string>& ids);

// The same with the user's own rights taken from rights and the machine's folders found under roots.
CommandResult<Json> scan_cleanup_with(const platform::UserRights& rights, const MachineRoots& roots);
CommandResult<Json> run_cleanup_with(const std::vector<std::string>& ids, const platform::UserRights& rights,
                                     const MachineRoots& roots);

} // namespace velkora::cleanup
