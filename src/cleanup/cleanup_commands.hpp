#pragma once

#include "base/command_error.hpp"
#include "base/json.hpp"

#include <string>
#include <vector>

namespace velkora::cleanup {

CommandResult<Json> scan_cleanup();
CommandResult<Json> run_cleanup(const std::vector<std::string>& ids);

} // namespace velkora::cleanup
