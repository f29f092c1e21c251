/*
 * Declares the two system commands, each answering with JSON or a command error.
 */
#pragma once

#include "base/command_error.hpp"
#include "base/json.hpp"

namespace velkora::system {

CommandResult<Json> get_system_info();
CommandResult<Json> create_restore_point();

} // namespace velkora::system
