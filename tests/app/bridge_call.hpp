#pragma once

// Calls the bridge as the shell does and waits for the one answer.

#include "app/command_bridge.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace velkora::app::testing {

// nullopt: the bridge refused the name (dispatch answered false).
inline std::optional<Reply> call_bridge(std::string name, CallArgs args = Json::object()) {
    auto answered = std::make_shared<std::promise<Reply>>();
    auto future = answered->get_future();
    CommandCall call{std::move(name), std::move(args), [answered](Reply reply) { answered->set_value(std::move(reply)); }};
    if (!dispatch_command(call)) {
        return std::nullopt;
    }
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        return Reply{false, "\"test: no answer within 60 s\""};
    }
    return future.get();
}

} // namespace velkora::app::testing
