/*
 * Drives an event timeline with synthetic mouse input and logs its select and move callbacks as
 * strings, so a comparison shows both what was reported and in which order. The view is filled
 * once through setState, and the same log is cleared between the tap, the drag and the lane
 * clicks.
 */
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Widgets/Animation/EventTimelineView.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;

namespace {

TEST(EventTimelineViewWidget, TapSelectsAndADragMovesWithOneCommit)
{
    widgetTestApp();
    EventTimelineView view;
    // The 424 pixel width leaves a 400 pixel track once 12 is taken off at either side, which
    // keeps the positions below whole numbers.
    view.resize(424, 120);
    SequenceEvent step;
    step.id = 11;
    step.eventTag = "Step";
    step.time = 0.2f;
    SequenceEvent blip;
    blip.id = 12;
    blip.eventTag = "Blip";
    blip.time = 0.5f;
    blip.payload = "Assets/Audio/Blip.wav";
    view.setState({step, blip}, 1.0f, 0.0f, std::nullopt);
    std::vector<std::string> calls;
    view.onSelectEvent = [&](uint64_t id) { calls.push_back("select " + std::to_string(id)); };
    view.onMoveEvent = [&](uint64_t id, float time, bool commit) {
        calls.push_back("move " + std::to_string(id) + " " + std::to_string(time).substr(0, 4) + (commit ? " commit" : ""));
    };
    // "Step" sits at x 12 + 400 × 0.2 = 92.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(92, 26));
    // Three pixels of travel between press and release still count as a tap, so no move is
    // reported.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(95, 26));
    EXPECT_EQ(calls, (std::vector<std::string> {"select 11"}));
    calls.clear();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(92, 26));
    // x 332 is time (332 - 12) / 400 = 0.8. The move goes out uncommitted, and only the release
    // adds the committing call.
    QMouseEvent move(QEvent::MouseMove, QPointF(332, 26), view.mapToGlobal(QPointF(332, 26)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(332, 26));
    EXPECT_EQ(calls, (std::vector<std::string> {"select 11", "move 11 0.80", "move 11 0.80 commit"}));
    // The sound cue's bar takes presses in the audio lane; empty track does nothing.
    calls.clear();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(220, 62));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(380, 62));
    EXPECT_EQ(calls, (std::vector<std::string> {"select 12"}));
    EXPECT_EQ(view.layout().ticks.size(), 11u);
}

} // namespace
