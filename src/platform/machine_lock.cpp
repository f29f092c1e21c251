#include "platform/machine_lock.hpp"

#include <mutex>

namespace velkora::platform {
namespace {

// The process's share of the lock: threads take turns here, and the outermost holder takes the file.
struct ProcessShare {
    std::recursive_timed_mutex turn;
    std::size_t depth = 0; // only the thread holding `turn` touches these
    HeldMachineLockFile file;
};

ProcessShare& process_share() {
    static ProcessShare share;
    return share;
}

} // namespace

OsResult<MachineLock> lock_machine(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    ProcessShare& share = process_share();
    if (!share.turn.try_lock_until(deadline)) {
        return os_failure("lock_machine", win_error::timeout);
    }
    if (share.depth == 0) {
        auto file = lock_machine_file(deadline);
        if (!file) {
            share.turn.unlock();
            return std::unexpected(file.error());
        }
        share.file = std::move(*file);
    }
    ++share.depth;
    return MachineLock();
}

MachineLock::~MachineLock() {
    if (!held_) {
        return;
    }
    ProcessShare& share = process_share();
    if (--share.depth == 0) {
        share.file.reset();
    }
    share.turn.unlock();
}

} // namespace velkora::platform
