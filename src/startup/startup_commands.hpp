/*
 * The two startup commands: listing the Run entries as JSON and switching one by its id.
 */
#pragma once

#include "base/command_error.hpp"
#include "base/json.hpp"

#include <string>

namespace velkora::startup {

CommandResult<Json> list_startup();
CommandResult<Json> set_startup(const std::string& id, bool enabled);

} // namespace velkora::startup
