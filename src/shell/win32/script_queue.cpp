#include "shell/win32/script_queue.hpp"

#include <utility>

namespace velkora::shell::win32 {

void ScriptQueue::push(std::string script) {
    const std::scoped_lock lock(mutex_);
    const bool was_empty = scripts_.empty();
    scripts_.push_back(std::move(script));
    // Posting under the lock keeps one wake per filling of the queue; posting never waits for the UI
    // thread.
    if (was_empty && !wake_()) {
        wake_lost_.store(true, std::memory_order_release);
    }
}

std::deque<std::string> ScriptQueue::take() {
    const std::scoped_lock lock(mutex_);
    wake_lost_.store(false, std::memory_order_release);
    return std::exchange(scripts_, {});
}

} // namespace velkora::shell::win32
