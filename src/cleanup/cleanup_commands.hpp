#pragma once

#include "base/command_error.hpp"
#include "base/json.hpp"
#include "platform/user_rights.hpp"

#include <string>
#include <vector>

namespace velkora::cleanup {

// The commands; the user's own folders are walked with the system's user rights.
CommandResult<Json> scan_cleanup();
CommandResult<Json> run_cleanup(const std::vector<std::string>& ids);

// The same with the user's own rights taken from rights.
CommandResult<Json> scan_cleanup_with(const platform::UserRights& rights);
CommandResult<Json> run_cleanup_with(const std::vector<std::string>& ids, const platform::UserRights& rights);

} // namespace velkora::cleanup
