/*
 * Declares the tweak commands, each answering with JSON (rows, null or a notice, or batch
 * outcomes) or an error text.
 */
#pragma once

#include "base/command_error.hpp"
#include "base/json.hpp"
#include "tweaks/level.hpp"

#include <string>

namespace velkora::tweaks {

CommandResult<Json> list_tweaks();
CommandResult<Json> apply_tweak(const std::string& id);
CommandResult<Json> revert_tweak(const std::string& id);
CommandResult<Json> apply_level(Level level);
CommandResult<Json> revert_all();

} // namespace velkora::tweaks
