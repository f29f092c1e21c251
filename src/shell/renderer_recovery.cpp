/*
 * Turns reports of an ended or hung renderer into wait, reload or give-up steps. Both paths reach
 * reload_if_allowed, which counts reloads in a sliding one-minute window. Once it has refused,
 * every later report gets give_up.
 */
#include "shell/renderer_recovery.hpp"

namespace velkora::shell {

RendererRecovery::Step RendererRecovery::renderer_ended(Clock::time_point now) {
    hang_.reset();
    return reload_if_allowed(now);
}

RendererRecovery::Step RendererRecovery::renderer_unresponsive(Clock::time_point now) {
    if (given_up_) {
        return Step::give_up;
    }
    // A first report, or one more than 30 seconds after the previous one, starts a new hang clock.
    if (!hang_ || now - hang_->last_report > hang_report_gap) {
        hang_ = Hang{now, now};
        return Step::wait;
    }
    hang_->last_report = now;
    if (now - hang_->since < hang_allowed) {
        return Step::wait;
    }
    hang_.reset();
    return reload_if_allowed(now);
}

RendererRecovery::Step RendererRecovery::reload_if_allowed(Clock::time_point now) {
    // Reloads a full minute old or older no longer count towards the limit of three.
    while (!reloads_.empty() && now - reloads_.front() >= reload_window) {
        reloads_.pop_front();
    }
    if (given_up_ || reloads_.size() >= reloads_allowed) {
        given_up_ = true;
        return Step::give_up;
    }
    reloads_.push_back(now);
    return Step::reload;
}

} // namespace velkora::shell
