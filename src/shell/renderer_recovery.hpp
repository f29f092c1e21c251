#pragma once

// What the window does when the process that renders its page ends or hangs: the page is loaded
// again, at most three times within a minute; past that the renderer keeps failing and the window
// ends. A hang is given time to pass: the page is loaded again only once its renderer has been
// unresponsive for ten seconds, however often the web view reports it meanwhile. Both hosts decide
// this here, with the time passed in: WebView2 reports a hang again every few seconds by itself, and
// the GTK host, which WebKit tells of a change only, reports it again on a timer.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

namespace velkora::shell {

// Why the window ends when its page's process keeps failing.
inline constexpr std::string_view renderer_keeps_failing_text =
    "the page's process keeps ending: the page was loaded again 3 times within a minute";

class RendererRecovery {
  public:
    using Clock = std::chrono::steady_clock;

    enum class Step {
        wait,    // nothing to do yet
        reload,  // load the page again
        give_up, // end the window
    };

    static constexpr std::size_t reloads_allowed = 3;
    static constexpr Clock::duration reload_window = std::chrono::minutes(1);
    static constexpr Clock::duration hang_allowed = std::chrono::seconds(10);
    // Reports further apart than this belong to two hangs: the renderer answered in between.
    static constexpr Clock::duration hang_report_gap = std::chrono::seconds(30);

    // The renderer has ended (crashed, run out of memory, was killed).
    Step renderer_ended(Clock::time_point now);
    // The web view reports the renderer unresponsive; it may report one hang many times.
    Step renderer_unresponsive(Clock::time_point now);
    // The renderer has shown it works (a page loaded, a message came): a hang, if any, is over.
    void renderer_answered() { hang_.reset(); }

  private:
    struct Hang {
        Clock::time_point since;
        Clock::time_point last_report;
    };

    Step reload_if_allowed(Clock::time_point now);

    std::deque<Clock::time_point> reloads_;
    std::optional<Hang> hang_;
    bool given_up_ = false;
};

} // namespace velkora::shell
