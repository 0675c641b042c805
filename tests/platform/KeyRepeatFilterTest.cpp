/*
 * Feeds the key repeat filter timed presses and releases and checks which presses count as new
 * rather than as repeats of a held key. Each case is a list of events played in order, with one
 * expected answer per press; releases only change the filter's state.
 */
#include "platform/KeyRepeatFilter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrik::platform;

namespace {
struct Event
{
    bool press;
    std::uint8_t keycode;
    std::uint32_t time;
};

Event press(std::uint8_t keycode, std::uint32_t time)
{
    return {true, keycode, time};
}
Event release(std::uint8_t keycode, std::uint32_t time)
{
    return {false, keycode, time};
}

// The two codes need only differ, so that the filter has two keys to keep apart.
constexpr std::uint8_t space = 65;
constexpr std::uint8_t n = 57;
} // namespace

TEST(KeyRepeatFilter, OneHoldIsOnePressWhicheverWayTheServerRepeats)
{
    struct Case
    {
        const char *what;
        std::vector<Event> events;
        std::vector<bool> anew; // one per press, in order
    };
    // The window is 450. A press at 1200 after one at 1000, with no release between, is 200 later
    // and so a repeat; one at 5000 is 4000 later and so new. After a release the time stamps
    // decide: an equal one is a repeat, while 1041 after 1040 is new. In the wrapping case the
    // unsigned difference from 0xFFFFFF00 to 0x20 is 0x120, or 288, still inside the window.
    const std::vector<Case> cases{
        {"detectable repeat: presses without releases, then one release",
         {press(space, 1000), press(space, 1200), press(space, 1233), press(space, 1266), release(space, 1280)},
         {true, false, false, false}},
        {"plain repeat: release and press with one time stamp",
         {press(space, 1000), release(space, 1200), press(space, 1200), release(space, 1233), press(space, 1233),
          release(space, 1250)},
         {true, false, false}},
        {"two separate presses",
         {press(space, 1000), release(space, 1080), press(space, 1300), release(space, 1390)},
         {true, true}},
        {"a quick second press right after a release",
         {press(space, 1000), release(space, 1040), press(space, 1041)},
         {true, true}},
        {"a release that never came: the next press long after is the person's",
         {press(space, 1000), press(space, 5000)},
         {true, true}},
        {"another key held at the same time has its own state",
         {press(space, 1000), press(n, 1010), press(space, 1200), press(n, 1210), release(n, 1300), press(n, 1400)},
         {true, true, false, false, true}},
        {"the server clock wrapping around during a hold",
         {press(space, 0xFFFFFF00u), press(space, 0x00000020u), release(space, 0x00000040u),
          press(space, 0x00000400u)},
         {true, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A filter remembers held keys, so each case needs a fresh one.
        KeyRepeatFilter filter;
        filter.setRepeatWindow(450);
        std::vector<bool> anew;
        for (const Event &event : c.events) {
            if (event.press) {
                anew.push_back(filter.press(event.keycode, event.time));
            } else {
                filter.release(event.keycode, event.time);
            }
        }
        EXPECT_EQ(anew, c.anew);
    }
}
