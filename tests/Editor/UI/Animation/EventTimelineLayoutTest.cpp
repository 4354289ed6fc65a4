/*
 * Checks the geometry of the event strip, and how presses and drags on it turn into events and
 * times. A layout is built once from the events, duration, playhead, selection and width, and hits
 * are then tested against it with the same event list. A time maps to x = 12 + U × time /
 * duration, where U is the width less 24. A drag instead keeps state between calls, from its first
 * change to its end.
 */
#include "UI/Animation/EventTimelineLayout.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Solvarin;

namespace {

// Leaves audioDuration at its default. Only events with a payload get an audio bar, so the default
// empty payload gives a dot alone.
SequenceEvent etlEvent(uint64_t id, const char* tag, float time, const char* payload = "")
{
    SequenceEvent e;
    e.id = id;
    e.eventTag = tag;
    e.time = time;
    e.payload = payload;
    return e;
}

TEST(EventTimelineLayout, TickListsAndLabels)
{
    // The count is the steps plus the tick at 0: 1.5 s at 0.1 s gives 16, and 2.5 s at 0.25 s
    // gives 11. At 0.03 s no step fits, leaving only start and end. Labels have three decimals up
    // to 2 s and two in the longer rows.
    const struct {
        float duration;
        size_t count;
        const char* first;
        const char* second;
        const char* last;
    } cases[] = {
        {0.03f, 2, "0.000", "0.030", "0.030"},
        {1.5f, 16, "0.000", "0.100", "1.500"},
        {2.0f, 21, "0.000", "0.100", "2.000"},
        {2.5f, 11, "0.00", "0.25", "2.50"},
        {10.0f, 21, "0.00", "0.50", "10.00"},
        // The cap: 499.5 s fits 1,000 ticks at 0.5 s; 500 s would need 1,001, so the step doubles.
        {499.5f, 1000, "0.00", "0.50", "499.50"},
        {500.0f, 501, "0.00", "1.00", "500.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        const EventTimelineLayout layout = EventTimelineLayout::build({}, c.duration, 0.0f, std::nullopt, 424.0);
        ASSERT_EQ(layout.ticks.size(), c.count);
        const auto label = [&](size_t i) { return EventTimelineLayout::tickLabel(layout.ticks[i].time, c.duration); };
        EXPECT_EQ(label(0), c.first);
        EXPECT_EQ(label(1), c.second);
        EXPECT_EQ(label(layout.ticks.size() - 1), c.last);
        EXPECT_EQ(layout.ticks.back().time, c.duration);
        // Only the end tick is drawn at 10%.
        EXPECT_EQ(layout.ticks.back().opacity, 0.10);
        EXPECT_EQ(layout.ticks[layout.ticks.size() - 2].opacity, 0.06);
    }
    for (const float huge : {5.0e6f, 3.0e38f}) {
        SCOPED_TRACE(huge);
        const std::vector<float> ticks = EventTimelineLayout::tickTimes(huge);
        EXPECT_LE(ticks.size(), EventTimelineLayout::kMaxTicks);
        // Doubling the step only until the count fits leaves more than half the cap in use. The
        // larger duration lies close to the float maximum, where careless arithmetic would
        // overflow.
        EXPECT_GT(ticks.size(), EventTimelineLayout::kMaxTicks / 2);
        EXPECT_EQ(ticks.back(), huge);
    }
    // Zero, negative, infinite and NaN durations give no ticks.
    for (const float none : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")})
        EXPECT_TRUE(EventTimelineLayout::tickTimes(none).empty());
}

TEST(EventTimelineLayout, PositionsOfTicksDotsBarsAndPlayhead)
{
    // W 424 → U 400.
    std::vector<SequenceEvent> events {etlEvent(1, "Step", 0.5f), etlEvent(2, "Blip", 1.0f, "Assets/Audio/Blip.wav"),
        etlEvent(3, "Late", 3.0f), etlEvent(4, "Long", 1.5f, "a/b/Long.wav")};
    events[3].audioDuration = 1.0f;
    const EventTimelineLayout layout = EventTimelineLayout::build(events, 2.0f, 3.0f, 2, 424.0);
    EXPECT_EQ(layout.usable, 400.0);
    EXPECT_EQ(layout.ticks[0].labelX, 24.0);
    EXPECT_EQ(layout.ticks.back().x, 412.0);
    // End labels are held 12 points inside their ticks: 400 for the tick at 412, and 24 at the
    // start.
    EXPECT_EQ(layout.ticks.back().labelX, 400.0);
    ASSERT_EQ(layout.dots.size(), 4u);
    EXPECT_EQ(layout.dots[0].x, 112.0);
    // Selection goes by event id: id 2 is the event at index 1. The bar below stores the index
    // instead.
    EXPECT_TRUE(layout.dots[1].selected);
    // 12 + 400 × 3 / 2 = 612, beyond the strip.
    EXPECT_EQ(layout.dots[2].x, 612.0); // dots are not clamped
    EXPECT_EQ(layout.playheadX, 412.0); // the playhead is
    ASSERT_EQ(layout.bars.size(), 2u);
    EXPECT_EQ(layout.bars[0].event, 1u);
    EXPECT_EQ(layout.bars[0].label, "Blip.wav");
    EXPECT_NEAR(layout.bars[0].width, 400.0 * 0.09, 1e-3); // the 0.18 s floor
    EXPECT_NEAR(layout.bars[0].centerX, 212.0 + 18.0, 1e-3);
    // The bar runs from 1.5 s to 2.0 s, a quarter of the duration, so 100 of 400.
    EXPECT_EQ(layout.bars[1].width, 100.0); // 1.5 + 1.0 clamps to the end
    EXPECT_EQ(layout.bars[1].label, "Long.wav");

    // Duration 0: everything at the left inset, bars 6 wide centred at 15.
    const EventTimelineLayout zero = EventTimelineLayout::build(events, 0.0f, 1.0f, std::nullopt, 424.0);
    EXPECT_TRUE(zero.ticks.empty());
    EXPECT_EQ(zero.playheadX, 12.0);
    for (const auto& dot : zero.dots)
        EXPECT_EQ(dot.x, 12.0);
    for (const auto& bar : zero.bars) {
        // With no time scale a bar would have no width; the minimum of 6 keeps it visible, centred
        // at 12 + 3.
        EXPECT_EQ(bar.width, 6.0);
        EXPECT_EQ(bar.centerX, 15.0);
    }
    // A strip narrower than the insets keeps U at 1.
    EXPECT_EQ(EventTimelineLayout::build(events, 2.0f, 0.0f, std::nullopt, 0.0).usable, 1.0);
}

TEST(EventTimelineLayout, PressesPreferDotsAndLaterEvents)
{
    const std::vector<SequenceEvent> events {etlEvent(1, "A", 1.0f, "x.wav"), etlEvent(2, "B", 1.0f)};
    const EventTimelineLayout layout = EventTimelineLayout::build(events, 2.0f, 0.0f, std::nullopt, 424.0);
    // hit() returns an index into the events, so 1 is event B.
    EXPECT_EQ(layout.hit(212.0, 26.0, events), 1u); // both dots there: the later wins
    // A's bar starts at 212 and takes the 0.18 s floor, 36 points, so 220 is on it and 300 is past
    // it.
    EXPECT_EQ(layout.hit(220.0, 62.0, events), 0u); // the bar
    EXPECT_FALSE(layout.hit(300.0, 62.0, events));
    EXPECT_FALSE(layout.hit(212.0, 100.0, events));
}

TEST(EventTimelineLayout, DragFollowsThePointerFromItsStart)
{
    EventTimelineDrag drag;
    // Under 6 points: a tap that never moves the event.
    EXPECT_FALSE(drag.change(7, 0.5f, 5.0, 0.0, 2.0f, 400.0));
    EXPECT_FALSE(drag.end(7, 0.5f, 5.9, 0.0, 2.0f, 400.0));
    // From 6 points on, the start is kept, so changes do not compound.
    EXPECT_EQ(drag.change(7, 0.5f, 6.0, 0.0, 2.0f, 400.0), 0.5f + 2.0f * float(6.0 / 400.0));
    // The time passed in has already moved to 0.53, but the result counts from the stored start:
    // 0.5 + 2 × 100 / 400 = 1.0, not 1.03.
    EXPECT_EQ(drag.change(7, 0.53f, 100.0, 0.0, 2.0f, 400.0), 1.0f);
    EXPECT_EQ(drag.end(7, 1.0f, 200.0, 0.0, 2.0f, 400.0), 1.5f);
    EXPECT_FALSE(drag.dragging(7));
    // Duration 0 scales the translation by 0.
    EXPECT_EQ(drag.end(8, 0.25f, 300.0, 0.0, 0.0f, 400.0), 0.25f);
}

} // namespace
