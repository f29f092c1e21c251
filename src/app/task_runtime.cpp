/*
 * A fixed pool of detached worker threads sharing one FIFO queue behind a mutex. spawn appends a
 * task and wakes one worker. Each worker waits for a task, pops it from the front, and runs it
 * outside the lock.
 */
#include "app/task_runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velkora::app {

struct TaskRuntime::Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Task> tasks;

    void work() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex);
                // The predicate makes a spurious wakeup, or a wakeup taken by another worker, wait
                // again instead of popping an empty deque.
                ready.wait(lock, [&] { return !tasks.empty(); });
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // Run after the lock is released, so other workers can take tasks meanwhile.
            task();
        }
    }
};

TaskRuntime& TaskRuntime::instance() {
    // Never destroyed: the process ends by an immediate exit and running tasks are cut off there.
    static TaskRuntime* runtime = new TaskRuntime(std::max(1u, std::thread::hardware_concurrency()));
    return *runtime;
}

TaskRuntime::TaskRuntime(std::size_t workers) : queue_(new Queue), worker_count_(workers) {
    for (std::size_t i = 0; i < workers; ++i) {
        // Each thread copies the Queue pointer; the Queue is never freed, so it outlives every
        // worker.
        std::thread([queue = queue_] { queue->work(); }).detach();
    }
}

void TaskRuntime::spawn(Task task) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->tasks.push_back(std::move(task));
    }
    queue_->ready.notify_one();
}

} // namespace velkora::app
