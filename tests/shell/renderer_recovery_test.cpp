/*
 * Checks RendererRecovery, which turns reports that a page's renderer ended or hung into a step:
 * wait, reload, or give up. play() feeds timed events to one fresh instance and compares each step
 * it returns. The cases expect at most three reloads within any sixty seconds, shared between ends
 * and hangs, and the fourth gives up for good. A hang reloads only at a report ten or more seconds
 * after its first report. An answer from the renderer, a reload, an end, or a report long after
 * the previous one closes the current hang.
 */
#include "shell/renderer_recovery.hpp"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace velkora::shell {
namespace {

using namespace std::chrono_literals;
using Step = RendererRecovery::Step;
using Clock = RendererRecovery::Clock;

// These are the three kinds of report play() can feed, each mapped to one RendererRecovery method.
enum class Event { ended, unresponsive, answered };

struct At {
    // Each time is an offset from the start of play rather than a clock reading, so the cases are
    // written in plain seconds.
    Clock::duration time;
    Event event;
    Step expected; // ignored for `answered`
};

// Plays the events in order on one recovery, from an arbitrary start.
void play(const char* why, const std::vector<At>& events) {
    SCOPED_TRACE(why);
    // Each play call gets a fresh instance, so no reload count or open hang carries over between
    // scenarios.
    RendererRecovery recovery;
    // Now() serves only as a base, and every event time is start plus an offset, so the test never
    // sleeps.
    const Clock::time_point start = Clock::now();
    for (std::size_t at = 0; at < events.size(); ++at) {
        const At& event = events[at];
        // With this nested trace, a failure names both the scenario and the index of the event.
        SCOPED_TRACE("event " + std::to_string(at));
        switch (event.event) {
        case Event::ended:
            EXPECT_EQ(recovery.renderer_ended(start + event.time), event.expected);
            break;
        case Event::unresponsive:
            EXPECT_EQ(recovery.renderer_unresponsive(start + event.time), event.expected);
            break;
        case Event::answered:
            recovery.renderer_answered();
            break;
        }
    }
}

TEST(RendererRecovery, LoadsThePageAgainThreeTimesWithinAMinuteThenGivesUp) {
    play("four ends in quick succession", {{0s, Event::ended, Step::reload},
                                           {1s, Event::ended, Step::reload},
                                           {2s, Event::ended, Step::reload},
                                           {3s, Event::ended, Step::give_up}});
    // 59s is still within the minute of 0s, so four ends count and the fourth gives up.
    play("the fourth end just inside the minute of the first", {{0s, Event::ended, Step::reload},
                                                                {20s, Event::ended, Step::reload},
                                                                {40s, Event::ended, Step::reload},
                                                                {59s, Event::ended, Step::give_up}});
    // At 60s the end at 0s is exactly a minute old and drops out, leaving 20s and 40s, so the step
    // is a reload. At 61s the ends at 20s, 40s and 60s fill the three, so it gives up.
    play("the fourth end a minute after the first: the first no longer counts",
         {{0s, Event::ended, Step::reload},
          {20s, Event::ended, Step::reload},
          {40s, Event::ended, Step::reload},
          {60s, Event::ended, Step::reload},
          {61s, Event::ended, Step::give_up}});
    // With 25 seconds between ends, no minute holds four of them. At 75s only the ends at 25s and
    // 50s still count, so every step reloads.
    play("ends spread out over a long run never give up", {{0s, Event::ended, Step::reload},
                                                           {25s, Event::ended, Step::reload},
                                                           {50s, Event::ended, Step::reload},
                                                           {75s, Event::ended, Step::reload},
                                                           {100s, Event::ended, Step::reload},
                                                           {125s, Event::ended, Step::reload}});
    // All four ends arrive at the same instant, so the fourth gives up. Later ends or hangs, even
    // ten minutes on, keep giving up.
    play("once given up, it stays given up", {{0s, Event::ended, Step::reload},
                                              {0s, Event::ended, Step::reload},
                                              {0s, Event::ended, Step::reload},
                                              {0s, Event::ended, Step::give_up},
                                              {10min, Event::ended, Step::give_up},
                                              {10min, Event::unresponsive, Step::give_up}});
}

TEST(RendererRecovery, LoadsAHangingPageAgainOnlyOnceItHasHungForTenSeconds) {
    // The hang starts at the report at 0s: 9s is short of ten seconds, and 10s reaches them. After
    // that reload, the report at 13s opens a new hang, so 16s waits and 23s, ten seconds after
    // 13s, reloads.
    play("reports every few seconds: one reload, at the first report ten seconds into the hang",
         {{0s, Event::unresponsive, Step::wait},
          {3s, Event::unresponsive, Step::wait},
          {6s, Event::unresponsive, Step::wait},
          {9s, Event::unresponsive, Step::wait},
          {10s, Event::unresponsive, Step::reload},
          // The reloaded page's renderer hangs as well: a hang of its own, counted from its first report.
          {13s, Event::unresponsive, Step::wait},
          {16s, Event::unresponsive, Step::wait},
          {23s, Event::unresponsive, Step::reload}});
    // Each answer closes the hang. After the answer at 5s the hang restarts at 8s, so 12s is only
    // 4 seconds in. After the one at 13s it restarts at 14s, so 20s is only 6 seconds in.
    play("a renderer that answers between reports never hangs for long",
         {{0s, Event::unresponsive, Step::wait},
          {5s, Event::answered, Step::wait},
          {8s, Event::unresponsive, Step::wait},
          {12s, Event::unresponsive, Step::wait},
          {13s, Event::answered, Step::wait},
          {14s, Event::unresponsive, Step::wait},
          {20s, Event::unresponsive, Step::wait}});
    // The report at 45s starts a new hang rather than counting as 45 seconds into the first, so
    // the reload comes at 55s, ten seconds after 45s.
    play("reports far apart belong to two short hangs", {{0s, Event::unresponsive, Step::wait},
                                                         {45s, Event::unresponsive, Step::wait},
                                                         {50s, Event::unresponsive, Step::wait},
                                                         {55s, Event::unresponsive, Step::reload}});
    // The end reloads at once. The report at 12s is counted from itself, not from 0s, so it waits.
    play("a renderer that ends during a hang is loaded again at once, and the hang is over",
         {{0s, Event::unresponsive, Step::wait},
          {4s, Event::ended, Step::reload},
          {12s, Event::unresponsive, Step::wait}});
    // The reloads at 0s, 11s and 12s use up the three of the minute. The hang that starts at 13s
    // reaches ten seconds at 23s and gives up instead of reloading.
    play("hangs and ends share the three reloads of a minute", {{0s, Event::ended, Step::reload},
                                                                {1s, Event::unresponsive, Step::wait},
                                                                {11s, Event::unresponsive, Step::reload},
                                                                {12s, Event::ended, Step::reload},
                                                                {13s, Event::unresponsive, Step::wait},
                                                                {23s, Event::unresponsive, Step::give_up}});
}

} // namespace
} // namespace velkora::shell
