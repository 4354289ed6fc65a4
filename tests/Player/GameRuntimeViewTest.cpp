#include "Player/GameRuntimeView.h"

#include "GameRuntimeStateFixture.h"
#include "Host/AppleEngineHost.h"
#include "Views/MetalDisplayView.h"

#include <QApplication>
#include <QSettings>
#include <QWheelEvent>

#include <gtest/gtest.h>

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

} // namespace

// A turn of the wheel over the running game tells the engine where the pointer is first, as a button does:
// the runtime UI scrolls what lies under the pointer, also when no motion came before the wheel.
TEST(GameRuntimeViewTest, TheWheelSendsThePointersPositionWithTheScroll)
{
    application();
    Fixture project;
    GameRuntimeState state = project.make();
    state.bootstrapIfNeeded();
    ASSERT_TRUE(state.isRunning()) << state.errorMessage().value_or("");
    QSettings defaults(QString::fromStdString((project.folder.path() / "player.ini").string()), QSettings::IniFormat);
    GameRuntimeView::Options options;
    options.headless = true;
    GameRuntimeView view(state, defaults, options);
    auto* game = view.findChild<MetalDisplayView*>();
    ASSERT_NE(game, nullptr);

    AppleEngineHost& host = AppleEngineHost::shared();
    host.takePendingInput();
    const QPointF at(120, 80);
    QWheelEvent wheel(at, game->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(game, &wheel);
    const AppleEngineHost::PendingInput taken = host.takePendingInput();
    const MetalDisplayView::PointerMapping expected = game->mapPointer(at);
    EXPECT_TRUE(taken.hasMouseScroll);
    EXPECT_EQ(taken.mouseScrollY, MetalDisplayView::scrollDelta(wheel));
    ASSERT_TRUE(taken.hasMousePosition) << "the scroll came without the pointer's position";
    EXPECT_EQ(taken.mousePositionX, expected.x);
    EXPECT_EQ(taken.mousePositionY, expected.yDown);
}
