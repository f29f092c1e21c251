#pragma once

#include <cstddef>
#include <functional>

namespace velkora::app {

// The process-wide task runtime: one pool, created on first use, one worker per logical processor.
// Tasks are handed over and never waited for; the process ends without waiting for them.
class TaskRuntime {
  public:
    using Task = std::move_only_function<void()>;

    static TaskRuntime& instance();

    void spawn(Task task);
    std::size_t worker_count() const { return worker_count_; }

  private:
    explicit TaskRuntime(std::size_t workers);
    struct Queue;
    Queue* queue_;
    std::size_t worker_count_;
};

} // namespace velkora::app
