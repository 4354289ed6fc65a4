#include "Player/GameRuntimeView.h"

#include "GameRuntimeStateFixture.h"
#include "Host/AppleEngineHost.h"
#include "Views/MetalDisplayView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace Solvarin;
using namespace Solvarin::PlayerTesting;

namespace {

/// The test program's one application, offscreen unless told otherwise; never destroyed, as Qt's globals may
/// be gone before function statics are.
QApplication& application()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_Player";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

/// A running game on the fake engine host, in a headless view: the pointer stays free.
struct RunningView {
    Fixture project;
    GameRuntimeState state = project.make();
    QSettings defaults {QString::fromStdString((project.folder.path() / "player.ini").string()), QSettings::IniFormat};
    std::unique_ptr<GameRuntimeView> view;
    MetalDisplayView* game = nullptr;

    RunningView()
    {
        application();
        state.bootstrapIfNeeded();
        EXPECT_TRUE(state.isRunning()) << state.errorMessage().value_or("");
        GameRuntimeView::Options options;
        options.headless = true;
        view = std::make_unique<GameRuntimeView>(state, defaults, options);
        game = view->findChild<MetalDisplayView*>();
        AppleEngineHost::shared().takePendingInput();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, game->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(game, &event);
    }
};

} // namespace

// A turn of the wheel over the running game tells the engine where the pointer is first, as a button does:
// the runtime UI scrolls what lies under the pointer, also when no motion came before the wheel. A mouse wheel
// turns in lines of 120 eighths of a degree, one each; a trackpad's fine scroll comes in pixels, scaled by 0.12.
TEST(GameRuntimeViewTest, TheWheelSendsThePointersPositionWithTheScroll)
{
    struct Case {
        const char* name;
        QPoint pixels, angle;
        float scroll;
    };
    const Case cases[] = {
        {"a wheel's line", {}, {0, 120}, 1.0f},
        {"a wheel's line down", {}, {0, -120}, -1.0f},
        {"a trackpad's 10 pixels", {0, 10}, {0, 80}, 1.2f},
        {"a trackpad's pixels alone", {0, -25}, {}, -3.0f},
    };
    RunningView running;
    ASSERT_NE(running.game, nullptr);
    AppleEngineHost& host = AppleEngineHost::shared();
    const QPointF at(120, 80);
    const MetalDisplayView::PointerMapping expected = running.game->mapPointer(at);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWheelEvent wheel(at, running.game->mapToGlobal(at), c.pixels, c.angle, Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(running.game, &wheel);
        const AppleEngineHost::PendingInput taken = host.takePendingInput();
        EXPECT_TRUE(taken.hasMouseScroll);
        EXPECT_NEAR(taken.mouseScrollY, c.scroll, 1e-5f);
        ASSERT_TRUE(taken.hasMousePosition) << "the scroll came without the pointer's position";
        EXPECT_EQ(taken.mousePositionX, expected.x);
        EXPECT_EQ(taken.mousePositionY, expected.yDown);
    }
}

// While the pointer is free (the runtime UI's screens, the front end, a headless run), a drag with the right
// button held is still the look: each move sends the pointer's position and then its motion since the last one.
// A move with no button held, or the left one, sends the position alone.
TEST(GameRuntimeViewTest, ARightDragWithAFreePointerSendsItsDeltas)
{
    RunningView running;
    ASSERT_NE(running.game, nullptr);
    AppleEngineHost& host = AppleEngineHost::shared();
    running.mouse(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
    host.takePendingInput();
    running.mouse(QEvent::MouseMove, {130, 90}, Qt::NoButton, Qt::RightButton);
    AppleEngineHost::PendingInput taken = host.takePendingInput();
    ASSERT_TRUE(taken.hasMouseDelta) << "the right drag reached the engine as no motion";
    EXPECT_EQ(taken.mouseDeltaX, 30.0f);
    EXPECT_EQ(taken.mouseDeltaY, -10.0f);
    ASSERT_TRUE(taken.hasMousePosition);
    const MetalDisplayView::PointerMapping at = running.game->mapPointer({130, 90});
    EXPECT_EQ(taken.mousePositionX, at.x);
    EXPECT_EQ(taken.mousePositionY, at.yDown);
    // The next step of the drag is measured from where the last one ended.
    running.mouse(QEvent::MouseMove, {125, 97}, Qt::NoButton, Qt::RightButton);
    taken = host.takePendingInput();
    EXPECT_TRUE(taken.hasMouseDelta);
    EXPECT_EQ(taken.mouseDeltaX, -5.0f);
    EXPECT_EQ(taken.mouseDeltaY, 7.0f);
    running.mouse(QEvent::MouseButtonRelease, {125, 97}, Qt::RightButton, Qt::NoButton);
    host.takePendingInput();

    for (const Qt::MouseButtons held : {Qt::MouseButtons(Qt::NoButton), Qt::MouseButtons(Qt::LeftButton)}) {
        SCOPED_TRACE(held == Qt::NoButton ? "no button" : "the left button");
        running.mouse(QEvent::MouseMove, {140, 60}, Qt::NoButton, held);
        taken = host.takePendingInput();
        EXPECT_TRUE(taken.hasMousePosition);
        EXPECT_FALSE(taken.hasMouseDelta);
    }
}
