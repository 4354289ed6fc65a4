/*
 * Checks how the static clock in Time advances under scaling, pause and freeze, and how restart
 * resets it. As that state is shared by the whole process, a fixture saves it before a test and
 * puts it back afterwards.
 */
#include "Core/Time.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using Solvarin::Time;

namespace {

// Leaves the process-wide clock as the test found it.
class TimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = {Time::s_DeltaTime, Time::s_UnscaledDeltaTime, Time::s_Time, Time::s_UnscaledTime};
        m_frames = Time::s_FrameCount;
        m_paused = Time::s_Paused;
        m_scale = Time::s_TimeScale;
    }
    // The indexes must follow the order used in SetUp. TearDown also runs when an assertion in the
    // test has failed.
    void TearDown() override
    {
        Time::s_DeltaTime = m_saved[0];
        Time::s_UnscaledDeltaTime = m_saved[1];
        Time::s_Time = m_saved[2];
        Time::s_UnscaledTime = m_saved[3];
        Time::s_FrameCount = m_frames;
        Time::s_Paused = m_paused;
        Time::s_TimeScale = m_scale;
    }

private:
    std::array<float, 4> m_saved {};
    uint64_t m_frames = 0;
    bool m_paused = false;
    float m_scale = 1.0f;
};

TEST_F(TimeTest, AdvanceFollowsScalePauseAndFreeze)
{
    struct Case {
        const char* name;
        float delta;
        bool paused;
        bool frozen;
        float expectedDelta, expectedUnscaled;
    };
    const Case cases[] = {
        {"scaled", 0.1f, false, false, 0.05f, 0.1f},
        {"paused", 0.1f, true, false, 0.0f, 0.1f},
        {"frozen", 0.1f, false, true, 0.0f, 0.1f},
        {"negative", -1.0f, false, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restart sets the scale to 0.5 and clears the totals left by the previous case. The pause
        // flag is set afterwards because restart leaves the clock running.
        Time::restart(0.5f);
        Time::s_Paused = c.paused;
        Time::advance(c.delta, c.frozen);
        // The second step tells totals from deltas: at scale 0.5, two steps of 0.1 give a delta of
        // 0.05 but a time of 0.1. Frames count even while paused, and a negative delta counts as
        // zero.
        Time::advance(c.delta, c.frozen);
        EXPECT_FLOAT_EQ(Time::s_DeltaTime, c.expectedDelta);
        EXPECT_FLOAT_EQ(Time::s_UnscaledDeltaTime, c.expectedUnscaled);
        EXPECT_FLOAT_EQ(Time::s_Time, 2.0f * c.expectedDelta);
        EXPECT_FLOAT_EQ(Time::s_UnscaledTime, 2.0f * c.expectedUnscaled);
        EXPECT_EQ(Time::s_FrameCount, 2u);
    }
    Time::restart(2.0f);
    EXPECT_EQ(Time::s_Time, 0.0f);
    EXPECT_EQ(Time::s_FrameCount, 0u);
    EXPECT_FALSE(Time::s_Paused);
    EXPECT_EQ(Time::s_TimeScale, 2.0f);
}

} // namespace
