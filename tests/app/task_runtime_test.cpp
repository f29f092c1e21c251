/*
 * Checks that TaskRuntime::instance() always hands back the same runtime, with one worker per
 * logical processor (at least one). It also checks that two spawned tasks run at the same time on
 * distinct threads, using a rendezvous that each task waits on.
 */
#include "app/task_runtime.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace velkora::app {
namespace {

TEST(TaskRuntime, HasOneWorkerPerLogicalProcessorAndRunsTasksSideBySide) {
    auto& runtime = TaskRuntime::instance();
    EXPECT_EQ(&runtime, &TaskRuntime::instance());
    EXPECT_EQ(runtime.worker_count(), std::max(1u, std::thread::hardware_concurrency()));
    if (runtime.worker_count() < 2) {
        GTEST_SKIP() << "one logical processor";
    }
    // Two tasks that each wait for the other can only finish on two workers at once.
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 2; ++i) {
        runtime.spawn([&] {
            std::unique_lock lock(mutex);
            ++arrived;
            threads.insert(std::this_thread::get_id());
            changed.notify_all();
            // Each task adds one to arrived on entry and one on leaving, so 4 means both got past
            // the rendezvous. The 30-second bound stops a one-worker runtime from hanging forever.
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return arrived >= 2; });
            ++arrived;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return arrived == 4; }));
    // Run one after the other, the tasks still reach 4 once the first wait times out, but they
    // leave a single thread id here.
    EXPECT_EQ(threads.size(), 2u);
}

} // namespace
} // namespace velkora::app
