#include "Views/PresentedFrameRate.h"

#include <gtest/gtest.h>

using namespace Solvarin;

namespace {

/// `count` presentations `interval` apart from `start`; the time of the last.
double present(PresentedFrameRate& rate, double start, double interval, int count)
{
    double at = start;
    for (int i = 0; i < count; ++i) {
        at = start + i * interval;
        rate.notePresented(at);
    }
    return at;
}

} // namespace

// Powers of two keep the times exact, so the window's edge is where the test puts it.
TEST(PresentedFrameRateTest, CountsThePresentationsOfTheLastSecond)
{
    for (const int perSecond : {64, 32, 8}) {
        SCOPED_TRACE(perSecond);
        PresentedFrameRate rate;
        const double last = present(rate, 100.0, 1.0 / perSecond, 3 * perSecond);
        EXPECT_EQ(rate.framesPerSecond(last), perSecond);
    }
}

TEST(PresentedFrameRateTest, AYoungMeterAndAStallReadAsWhatWasPresented)
{
    PresentedFrameRate rate;
    EXPECT_EQ(rate.framesPerSecond(5.0), 0);
    rate.notePresented(5.0);
    EXPECT_EQ(rate.framesPerSecond(5.0), 0);
    // A quarter second of 64 per second: 16 intervals over 0.25 s.
    const double last = present(rate, 5.0 + 1.0 / 64, 1.0 / 64, 16);
    EXPECT_EQ(rate.framesPerSecond(last), 64);
    // Nothing presented since: the rate falls, and is gone once the last picture is a window old.
    const double steady = present(rate, last + 1.0 / 64, 1.0 / 64, 64);
    EXPECT_EQ(rate.framesPerSecond(steady + 0.5), 32);
    EXPECT_EQ(rate.framesPerSecond(steady + PresentedFrameRate::kWindowSeconds - 1.0 / 1024), 1);
    EXPECT_EQ(rate.framesPerSecond(steady + PresentedFrameRate::kWindowSeconds), 0);
    rate.reset();
    EXPECT_EQ(rate.framesPerSecond(steady), 0);
}
