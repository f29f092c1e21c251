#pragma once

#include "base/command_error.hpp"

#include <mutex>
#include <string_view>

namespace velkora::tweaks {

// Serialises every apply and revert in the process, from reading the backup file to the last write.
// A plain mutex: a holder that ended abnormally released it on unwinding, and later callers go on.
std::mutex& tweak_lock();

CommandResult<void> apply_by_id(std::string_view id);

// Success when there is nothing to revert.
CommandResult<void> revert_by_id(std::string_view id);

} // namespace velkora::tweaks
