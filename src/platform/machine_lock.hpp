#pragma once

// One lock for every copy of the program on this machine, whoever started it: what a change reads,
// decides and writes back whole (the backup file, the simulated registry's file) is changed by one
// copy at a time. Windows: a lock (LockFileEx) on a file in %ProgramData%\Velkora, a folder only
// Administrators can change, checked through its own handle; a named object could be created first
// by any user. Linux: an open-file-description lock on a file beside the simulated registry's file.

#include "platform/os_error.hpp"

#include <chrono>
#include <memory>
#include <utility>

namespace velkora::platform {

// The open file whose lock is held; each build defines it, and closing it releases the lock.
struct MachineLockFile;
struct MachineLockFileRelease {
    void operator()(MachineLockFile* file) const noexcept;
};
using HeldMachineLockFile = std::unique_ptr<MachineLockFile, MachineLockFileRelease>;

// The lock taken on the file, waiting for another process that holds it until `deadline`, then
// failing with win_error::timeout. Any other failure (the folder or the file unusable) is its own.
OsResult<HeldMachineLockFile> lock_machine_file(std::chrono::steady_clock::time_point deadline);

// Held while it lives. Re-entrant within a thread: a thread that holds it takes it again at once (the
// simulated registry's writes take it inside an apply that holds it already). Other threads of the
// process wait as other processes do. It must be dropped by the thread that took it.
class MachineLock {
  public:
    MachineLock(MachineLock&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    MachineLock& operator=(MachineLock&&) = delete;
    ~MachineLock();

  private:
    friend OsResult<MachineLock> lock_machine(std::chrono::milliseconds bound);
    MachineLock() = default;
    bool held_ = true;
};

// Waits at most `bound` for the lock, then fails with win_error::timeout.
OsResult<MachineLock> lock_machine(std::chrono::milliseconds bound);

} // namespace velkora::platform
