#include "shell/host_gate.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace velkora::shell {
namespace {

// Workers keep sending while the gate closes, as a command's answer may when the window has just
// closed: close waits for the one under way, and nothing gets through afterwards.
TEST(HostGate, WaitsForAHandOverUnderWayAndLetsNothingThroughOnceClosed) {
    std::atomic<bool> closed{false};
    std::atomic<int> inside{0};
    std::atomic<int> after_close{0};
    std::atomic<int> delivered{0};
    auto gate = std::make_unique<HostGate>([&](std::string) {
        ++inside;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (closed.load()) {
            ++after_close;
        }
        ++delivered;
        --inside;
    });
    const HostGate::Evaluate send = gate->sender();
    std::atomic<bool> stop{false};
    std::vector<std::jthread> workers;
    for (int at = 0; at < 4; ++at) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                send("answer");
            }
        });
    }
    while (delivered.load() < 20) {
        std::this_thread::yield();
    }
    gate.reset(); // the host ends
    EXPECT_EQ(inside.load(), 0) << "the gate closed while a script was being handed over";
    closed = true;
    const int before = delivered.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    workers.clear();
    send("late answer"); // from a thread that outlived the gate itself
    EXPECT_EQ(delivered.load(), before);
    EXPECT_EQ(after_close.load(), 0);
}

} // namespace
} // namespace velkora::shell
