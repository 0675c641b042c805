#include "platform/recording/MicrophoneTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace kestrik::platform;
using std::chrono::microseconds;

namespace {

constexpr int rate = 48'000;
constexpr int bufferFrames = 960;  // 20 ms

// A device that takes 20 ms buffers, read by a reader that may come late. The true time of
// a buffer's first sample runs with the device's own clock (`clockRate` samples a second by
// the recording clock); the reader gets each buffer `delay` after its last sample was taken.
struct Device
{
    double clockRate = rate;
    std::function<microseconds(int buffer)> delay = [](int) { return microseconds(300); };
    // Sound lost on the way: this many buffers after `lostAfter` never arrive.
    int lostAfter = -1;
    int lostBuffers = 0;
};

// How far, at worst, the timeline's times stray from the true ones over a minute, leaving
// out the first `settling` buffers.
microseconds worstError(const Device &device, int settling)
{
    MicrophoneTimeline timeline(rate);
    microseconds worst{0};
    const int buffers = 60 * rate / bufferFrames;
    for (int i = 0; i < buffers; ++i) {
        if (i > device.lostAfter && i <= device.lostAfter + device.lostBuffers) {
            continue;
        }
        const auto truth = microseconds(std::llround(1e6 * i * bufferFrames / device.clockRate)) + microseconds(5'000'000);
        const auto end = truth + microseconds(std::llround(1e6 * bufferFrames / device.clockRate));
        const microseconds placed = timeline.place(end + device.delay(i), bufferFrames);
        if (i >= settling) {
            worst = std::max(worst, microseconds(std::abs((placed - truth).count())));
        }
    }
    return worst;
}

} // namespace

TEST(MicrophoneTimelineTest, TimesFollowTheDeviceBothWaysWhateverTheReadersDelays)
{
    const struct
    {
        const char *name;
        Device device;
        int settling;
        microseconds within;
    } cases[] = {
        {"a steady device", {}, 0, microseconds(1'000)},
        {"a reader that comes late at random", {rate, [](int i) { return microseconds((i * 7919 % 13) * 3'000); }}, 0,
         microseconds(1'000)},
        // Sound waited in the server before the first read: the buffers came in a burst.
        {"a backlog at the start",
         {rate, [](int i) { return std::max(microseconds(300), microseconds(300'000 - i * 20'000)); }}, 16,
         microseconds(1'000)},
        {"a device clock 0.5% fast", {rate * 1.005}, 0, microseconds(2'000)},
        {"a device clock 0.5% slow", {rate * 0.995}, 0, microseconds(10'000)},
        {"a reader held up for a quarter of a second now and then",
         {rate, [](int i) { return microseconds(i % 100 >= 50 && i % 100 < 62 ? 30'000 : 300); }}, 0, microseconds(1'000)},
        // Moved on within a second (two half-second spans).
        {"200 ms of sound lost", {rate, [](int) { return microseconds(300); }, 1000, 10}, 1011 + 50,
         microseconds(1'000)},
    };
    for (const auto &c : cases) {
        EXPECT_LE(worstError(c.device, c.settling).count(), c.within.count()) << c.name;
    }
}
