#pragma once

#include "base/command_error.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::tweaks {

// Serialises every apply and revert in the process, from reading the backup file to the last write.
// A plain mutex: a holder that ended abnormally released it on unwinding, and later callers go on.
std::mutex& tweak_lock();

// A successful apply or revert, and what the user is to be told besides.
struct TweakDone {
    std::optional<std::string> notice; // the earlier backup file could not be read: where it was kept
    friend bool operator==(const TweakDone&, const TweakDone&) = default;
};

// Refused, with nothing changed, when the backup file cannot be read.
CommandResult<TweakDone> apply_by_id(std::string_view id);

// Success when there is nothing to revert: no entry, and the tweak not in effect. A tweak in effect with no
// entry is an error, since nothing can undo it. Refused, with nothing changed, when the backup file cannot
// be read.
CommandResult<TweakDone> revert_by_id(std::string_view id);

} // namespace velkora::tweaks
