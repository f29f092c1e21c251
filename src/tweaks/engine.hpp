#pragma once

#include "base/command_error.hpp"
#include "platform/machine_lock.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::tweaks {

// Serialises every apply and revert on the machine, those of other copies of the program included, from
// reading the backup file to its save and the last registry change: each one loads the whole file,
// changes it and writes it back, so two at once would lose one's entry. Held while it lives, by the
// thread that took it; a holder that ended abnormally released it on unwinding (or, in another process,
// on ending), and later callers go on.
class TweakLock {
  public:
    explicit TweakLock(platform::MachineLock machine) : machine_(std::move(machine)) {}

  private:
    platform::MachineLock machine_;
};

// How long a caller waits for another copy's apply, revert or batch before it gives up.
inline constexpr std::chrono::milliseconds tweak_lock_wait{std::chrono::seconds(30)};

// Waits at most `bound`; then "Outra cópia do Velkora está alterando ajustes; tente de novo.".
CommandResult<TweakLock> tweak_lock(std::chrono::milliseconds bound = tweak_lock_wait);

// A successful apply or revert, and what the user is to be told besides.
struct TweakDone {
    std::optional<std::string> notice; // the backup file could not be read: where it was or will be kept
    friend bool operator==(const TweakDone&, const TweakDone&) = default;
};

// Each takes the lock for itself, or runs under one the caller holds (a batch takes it once). Refused, with
// nothing changed, when the backup file cannot be read.
CommandResult<TweakDone> apply_by_id(std::string_view id);
CommandResult<TweakDone> apply_by_id(std::string_view id, const TweakLock& held);

// Success when there is nothing to revert: no entry, and the tweak not in effect. A tweak in effect with no
// entry is an error, since nothing can undo it. Refused, with nothing changed, when the backup file cannot
// be read. Over a file that does not parse, the tweak is undone as far as it can be without its record (the
// power plan's copies are known by their names), and the answer tells of the file, and where the next
// save keeps it.
CommandResult<TweakDone> revert_by_id(std::string_view id);
CommandResult<TweakDone> revert_by_id(std::string_view id, const TweakLock& held);

} // namespace velkora::tweaks
