/*
 * Each sender holds its own share of the state, not the gate, so it outlives the gate; close takes
 * the same mutex, so it waits for a hand-over under way.
 */
#include "shell/host_gate.hpp"

namespace velkora::shell {

HostGate::Evaluate HostGate::sender() const {
    return [state = state_](std::string script) {
        const std::scoped_lock lock(state->mutex);
        if (state->evaluate) {
            state->evaluate(std::move(script));
        }
    };
}

void HostGate::close() {
    const std::scoped_lock lock(state_->mutex);
    state_->evaluate = nullptr;
}

} // namespace velkora::shell
