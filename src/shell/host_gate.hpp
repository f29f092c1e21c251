#pragma once

// Scripts for the page from threads that may outlive the host (a command, an update download): they
// reach the host only while it stands. The host closes the gate first when it ends, which waits for a
// hand-over under way; what comes after is dropped, as the page it was meant for has gone.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velkora::shell {

class HostGate {
  public:
    using Evaluate = std::function<void(std::string script)>;

    explicit HostGate(Evaluate evaluate) : state_(std::make_shared<State>(std::move(evaluate))) {}
    ~HostGate() { close(); }
    HostGate(const HostGate&) = delete;
    HostGate& operator=(const HostGate&) = delete;

    // Hands a script to the host while the gate is open; callable from any thread, also once the gate
    // itself has gone.
    Evaluate sender() const;
    // Once it returns, no thread is inside `evaluate` and none will enter it.
    void close();

  private:
    struct State {
        explicit State(Evaluate target) : evaluate(std::move(target)) {}
        std::mutex mutex;
        Evaluate evaluate; // empty once closed
    };
    std::shared_ptr<State> state_;
};

} // namespace velkora::shell
