#pragma once

// Scripts for the page, handed over from any thread to the UI thread. The UI thread is woken by one
// posted message when the queue goes from empty to non-empty, never once per script, so the queue's
// own wakes cannot fill the thread's message queue; a wake that cannot be posted (the message queue is
// full) is remembered, and the UI thread's loop takes the scripts after the message it is handling.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace velkora::shell::win32 {

class ScriptQueue {
  public:
    // `wake` posts the wake message; false when it could not be posted.
    explicit ScriptQueue(std::function<bool()> wake) : wake_(std::move(wake)) {}

    // Any thread.
    void push(std::string script);
    // UI thread: the scripts waiting, in the order they came; the queue is empty afterwards.
    std::deque<std::string> take();
    // UI thread: drops what waits, meant for a document that is gone.
    void drop_waiting() { take(); }
    // True when scripts wait with no wake on its way.
    bool wake_lost() const { return wake_lost_.load(std::memory_order_acquire); }

  private:
    std::function<bool()> wake_;
    std::mutex mutex_;
    std::deque<std::string> scripts_;
    std::atomic<bool> wake_lost_{false};
};

} // namespace velkora::shell::win32
