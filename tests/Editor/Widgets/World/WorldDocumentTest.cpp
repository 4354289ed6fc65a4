/*
 * Drives the world editor's layout through Qt events, button clicks and state changes, then checks
 * the resulting geometry, state, pixels and calls sent to the engine bridge. WorldFixture supplies
 * most cases with an editor state over fake services and a shown layout. Widgets follow the state
 * only after queued work has run, so cases set state, call settle() and then look. takeCalls()
 * empties the fake bridge's record, so a case drains it before the action it measures. The last
 * case uses the real engine instead, with its own bridge, key router and frame source, and is
 * skipped where the engine cannot start.
 */
#include "Bridge/SolvarinEngineBridge.h"
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/IdleViewServices.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/GizmoSystem.h"
#include "Scene/Entity.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"
#include "Support/HangGuard.h"
#include "Support/Quietly.h"
#include "Support/TempFolder.h"
#include "UI/State/SharedEditorBridge.h"
#include "Views/FramePump.h"
#include "Views/MetalDisplayView.h"
#include "Views/QtScheduler.h"
#include "Widgets/Shell/EditorKeyboardRouter.h"
#include "UI/Shell/EditorPaletteModel.h"
#include "Editor/Widgets/Kit/FontChecks.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Widgets/World/ConsolePanel.h"
#include "Widgets/World/DockPanel.h"
#include "Widgets/Kit/EditorPanelFrame.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/PanelParts.h"
#include "Widgets/Kit/WidgetHelpers.h"
#include "Widgets/World/EditorToolbar.h"
#include "Widgets/Kit/PanelResizeHandle.h"
#include "Widgets/World/SceneViewport.h"
#include "Widgets/World/ToolbarPopovers.h"
#include "Widgets/World/ViewportPanel.h"
#include "Widgets/World/WorldEditorLayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;

namespace {

/// qWaitFor's limit: only a hang guard, the waits end on the condition.
const int kHangMs = int(std::chrono::milliseconds(HangGuard).count());

/// The world document over the fake engine in a shown window.
struct WorldFixture : ModelFixture {
    // Widgets need a living QApplication, so the member initialiser fetches it before the
    // constructor body builds the layout.
    QApplication& application = widgetTestApp();
    IdleViewServices views;
    EditorState& e = make();
    // Created in the constructor body, when the state it is built over is already there.
    std::unique_ptr<WorldEditorLayout> world;

    // The window is sized before it is shown, and the constructor returns settled, so a case can
    // read geometry straight away. The default 1500 x 900 is the basis of the pixel numbers in the
    // column case.
    explicit WorldFixture(QSize size = {1500, 900})
    {
        world = std::make_unique<WorldEditorLayout>(e);
        world->resize(size);
        world->show();
        settle();
    }
    // Destroys the layout while the state, the view services and the fakes in the base still
    // exist; widgets torn down later could reach for them.
    ~WorldFixture() { world.reset(); }
    // Runs queued work until the widgets have caught up with the state. A drained task can post Qt
    // events and those can queue further tasks, hence three rounds rather than one. Deferred
    // deletes are sent explicitly because processEvents() does not carry out deleteLater() outside
    // a running event loop; without that, replaced widgets would still be found by name.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            scheduler.drain();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Looks through the whole layout by object name and gives nullptr when nothing of that type
    // has the name, so callers assert before using the result.
    template <typename T>
    T* find(const char* name) const
    {
        return world->findChild<T*>(name);
    }
    // Plays a left-button drag from the handle's centre, sent directly to the handle so it does
    // not matter what lies under the pointer. The move comes in two steps: a drag by 1000 passes
    // through 500 first, so the handle must cope with intermediate positions.
    void drag(QWidget* handle, QPoint by)
    {
        const QPointF from(handle->width() / 2.0, handle->height() / 2.0);
        auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, from + QPointF(by) / 2, Qt::LeftButton);
        send(QEvent::MouseMove, from + QPointF(by), Qt::LeftButton);
        // Qt reports the buttons still held after the event, so the release carries none while the
        // presses and moves carry the left one.
        send(QEvent::MouseButtonRelease, from + QPointF(by), Qt::NoButton);
        settle();
    }
};

} // namespace

// Each drag of 1000 goes far past the limit, so the size read afterwards is the clamp itself: 220
// to 460 for the hierarchy, at most 500 for the inspector.
TEST(WorldDocument, ColumnsFollowTheBandsAndHandlesResizeWithinTheClamps)
{
    WorldFixture f;
    EXPECT_EQ(f.world->hierarchy()->width(), 283);
    EXPECT_EQ(f.world->inspector()->width(), 283);
    EXPECT_EQ(f.world->dock()->height(), 252);
    EXPECT_TRUE(f.world->inspector()->findChild<QLabel*>() != nullptr);

    f.drag(f.world->hierarchyHandle(), {1000, 0});
    EXPECT_EQ(f.world->hierarchy()->width(), 460);
    f.drag(f.world->hierarchyHandle(), {-1000, 0});
    EXPECT_EQ(f.world->hierarchy()->width(), 220);
    // The inspector lies to the right of its handle and the dock below its own, so leftward and
    // upward drags, both negative, make them larger.
    f.drag(f.world->inspectorHandle(), {-1000, 0});
    EXPECT_EQ(f.world->inspector()->width(), 500);
    // Two limits compete here: 0.48 of 900 is 432, the room left over is 430, and the smaller one
    // wins.
    f.drag(f.world->dockHandle(), {0, -1000});
    // The room above the viewport's least height (900 - 378 - 92) is below 0.48 of the height.
    EXPECT_EQ(f.world->dock()->height(), 430);

    // A handle removed while hovered pops its cursor: the stack is as before.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    // Puts the handle into its hovered state without a real pointer, which pushes an override
    // cursor on the application-wide stack. If collapsing the panel did not pop it, the resize
    // cursor would stay over the whole application.
    f.world->hierarchyHandle()->updateCursor(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    f.e.hierarchyCollapsed.set(true);
    f.settle();
    EXPECT_FALSE(f.world->hierarchyHandle()->isVisible());
    // Collapsing hides the handle but leaves the hierarchy's width at the 220 the last drag gave
    // it.
    EXPECT_EQ(f.world->hierarchy()->width(), 220);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    f.e.dockCollapsed.set(true);
    f.settle();
    // A collapsed dock keeps a strip 36 high instead of vanishing.
    EXPECT_EQ(f.world->dock()->height(), 36);
    EXPECT_FALSE(f.world->dockHandle()->isVisible());
}

// The inspector is the first column to go as the window narrows: 1180 holds both, 1080 just the
// hierarchy and 1000 neither. Each width gets a fresh fixture, so no column state carries over
// from the one before.
TEST(WorldDocument, NarrowWindowsDropTheSideColumns)
{
    for (const auto& [width, hierarchy, inspector] :
        std::vector<std::tuple<int, bool, bool>> {{1000, false, false}, {1080, true, false}, {1180, true, true}}) {
        SCOPED_TRACE(width);
        WorldFixture f({width, 900});
        EXPECT_EQ(f.world->hierarchy()->isVisible(), hierarchy);
        EXPECT_EQ(f.world->inspector()->isVisible(), inspector);
        if (!hierarchy) {
            // With the hierarchy gone the viewport moves to the left edge, keeping a margin of 4.
            EXPECT_EQ(f.world->viewport()->geometry().left(), 4);
        }
    }
}

TEST(WorldDocument, OnlyTheActivePanelPollsAndTheGamePanelNeverAsksForTheBasis)
{
    WorldFixture f;
    f.bridge.cameraBasis = {{"right", {0, 0, 1}}, {"up", {0, 1, 0}}, {"forward", {1, 0, 0}}};
    f.bridge.renderStats = {{"frameTimeMs", 16.67}};
    // Showing the window may already have read the basis, so the count is compared with this
    // starting value rather than with zero.
    const int basisAtStart = f.bridge.cameraBasisReads;
    // Time moves just past one polling interval, enough for a single tick. A second tick would
    // break the exact counts below.
    f.scheduler.advance(ViewportPanel::kPerformanceInterval + 0.01);
    f.settle();
    EXPECT_EQ(f.bridge.cameraBasisReads, basisAtStart + 1);
    EXPECT_EQ(f.bridge.renderStatsReads, 1);
    ViewportPanel* scene = f.world->viewport()->scenePanel();
    // The forward vector (1, 0, 0) set on the bridge must arrive in the panel unchanged, which
    // shows that the read was also stored.
    EXPECT_EQ(scene->cameraBasis().forward, (CameraBasis::Vector {1, 0, 0}));
    // The CPU time is no frame rate: no picture reached this view, so it shows none.
    EXPECT_DOUBLE_EQ(scene->performanceMetrics().frameTimeMs, 16.67);
    EXPECT_EQ(scene->performanceMetrics().fps, 0);

    f.e.setViewMode(ViewMode::Game);
    f.settle();
    // Taken after the switch has settled, so reads made by the switch itself are not charged to
    // the game panel.
    const int basis = f.bridge.cameraBasisReads;
    f.scheduler.advance(1.0);
    f.settle();
    EXPECT_EQ(f.bridge.cameraBasisReads, basis);
    // Statistics go on being read in the game view, which proves that the game panel is polling
    // and the unchanged basis count is not just a stopped timer.
    EXPECT_GT(f.bridge.renderStatsReads, 1);

    // Another document now covers the world one. A further second must add no statistics read, so
    // neither panel polls behind it.
    f.e.activeDocument.set(EditorDocument::Build);
    f.settle();
    const int stats = f.bridge.renderStatsReads;
    f.scheduler.advance(1.0);
    f.settle();
    EXPECT_EQ(f.bridge.renderStatsReads, stats);
    EXPECT_FALSE(f.world->viewport()->gamePanel()->isActive());
}

// At the editor's default 1280 x 800 the scene view is narrower than its statistics: the line wraps inside the
// view, its cascade figures included, instead of running past its edge.
TEST(WorldDocument, TheStatisticsLineWrapsInsideANarrowView)
{
    WorldFixture f({1280, 800});
    // Fills in every group of figures so that the line reaches its full length; fewer entries
    // could make it short enough to fit without wrapping.
    f.bridge.renderStats = {{"frameTimeMs", 16.67}, {"gpuFrameTimeMs", 9.5}, {"inFlightWaitMs", 1.25},
        {"drawableWaitMs", 0.5}, {"drawCalls", 123}, {"triangles", 456789}, {"instanceInput", 40},
        {"instanceVisible", 32}, {"renderWidth", 960}, {"renderHeight", 540}, {"outputWidth", 1280},
        {"outputHeight", 720}, {"shadowCascadeCount", 4}, {"shadowTileResolution", 2048}};
    f.scheduler.advance(ViewportPanel::kPerformanceInterval + 0.01);
    f.settle();
    ViewportPanel* scene = f.world->viewport()->scenePanel();
    auto* line = scene->findChild<QLabel*>("performanceLine");
    ASSERT_TRUE(line);
    // The cascade count of 4 must show up as "CSM 4"; otherwise the layout checks would pass on a
    // line that lacks those figures.
    ASSERT_TRUE(line->text().contains("CSM 4"));
    // The width the text would take on one line. It has to exceed the view's width, or the
    // wrapping checks would prove nothing.
    const int natural = line->fontMetrics().horizontalAdvance(line->text());
    ASSERT_GT(natural, scene->width()) << "the case needs a view narrower than the line";
    EXPECT_TRUE(scene->rect().contains(line->geometry())) << line->geometry().width() << " in " << scene->width();
    // Two font heights are the least a wrapped label can take, so this tells wrapping apart from
    // text that is merely cut off at the edge.
    EXPECT_GE(line->height(), 2 * line->fontMetrics().height()) << "the line did not wrap";
}

TEST(WorldDocument, ShowingTheViewportResendsTheViewModeAndTabsSendItAgain)
{
    WorldFixture f;
    // Throws away the calls made while the fixture was built, leaving only those caused by hiding
    // and showing.
    f.bridge.takeCalls();
    f.world->hide();
    f.world->show();
    f.settle();
    // Picks the view mode calls out of the record by prefix and empties the record as it does so.
    // Each use therefore sees just what was sent since the previous one.
    auto modes = [&] {
        std::vector<std::string> sent;
        for (const std::string& call : f.bridge.takeCalls())
            if (call.rfind("viewMode", 0) == 0)
                sent.push_back(call);
        return sent;
    };
    EXPECT_EQ(modes(), (std::vector<std::string> {"viewMode 0"}));
    // The Scene tab is already the current one, yet clicking it must send the mode again: the
    // click is not dropped as a change to the same value.
    f.find<QToolButton>("viewTab:Scene")->click();
    EXPECT_EQ(modes(), (std::vector<std::string> {"viewMode 0"}));
    // A click on a panel while playing leaves the mode alone.
    f.e.isPlaying.set(true);
    QTest::mouseClick(f.world->viewport()->gamePanel(), Qt::LeftButton);
    EXPECT_EQ(f.e.viewMode(), ViewMode::Scene);
}

TEST(WorldDocument, ResolutionMenusChangeOnlyTheirOwnView)
{
    WorldFixture f;
    // Searched below the scene panel, so the button found cannot be the game view's.
    auto* menu = f.world->viewport()->scenePanel()->findChild<QToolButton*>("resolutionMenu");
    ASSERT_TRUE(menu);
    for (QAction* action : menu->menu()->actions())
        if (action->text() == "2560 x 1440")
            action->trigger();
    EXPECT_EQ(f.e.sceneRenderResolution(), RenderTargetResolution::Qhd1440);
    EXPECT_EQ(f.e.gameRenderResolution(), RenderTargetResolution::Hd1080);
    // An absent key reads as an empty string, which makes this check fail and the next one pass:
    // the scene's choice must have been stored, while the game's key may be missing or hold
    // another size.
    EXPECT_EQ(f.settings.stringValue("solvarin.editor.sceneRenderResolution").value_or(""), "2560 x 1440");
    EXPECT_NE(f.settings.stringValue("solvarin.editor.gameRenderResolution").value_or(""), "2560 x 1440");
}

TEST(WorldDocument, DropsOnTheSceneViewBecomeSkyboxesModelsOrWarnings)
{
    WorldFixture f;
    // Empties the log so that the first message of the drop has index 0.
    f.e.consoleLogs.set({});
    SceneViewport* viewport = f.world->viewport();
    QMimeData data;
    // One drop with four kinds of address: an image with its extension in capitals, a web address,
    // an unsupported picture and a model. Three log lines come out, so the web address is passed
    // over silently while the other three each report.
    data.setUrls({QUrl::fromLocalFile("/tmp/sky.HDR"), QUrl("https://example.invalid/x.hdr"),
        QUrl::fromLocalFile("/tmp/t.png"), QUrl::fromLocalFile("/tmp/tree.glb")});
    const QPoint at(viewport->width() / 2, viewport->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The events go straight to the viewport widget, without a platform drag. They refer to the
    // mime data by pointer, so it has to outlive them.
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The dropping mark is set on entry and has to be cleared by the drop, or the scene panel
    // would go on showing a drag that has ended.
    EXPECT_TRUE(viewport->scenePanel()->isDropping());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    f.settle();
    EXPECT_FALSE(viewport->scenePanel()->isDropping());
    const auto lines = f.messages();
    // A hard stop, because the lines below index the list and would read past its end if messages
    // were missing.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Skybox set: sky.HDR");
    EXPECT_EQ(lines[1], "Unsupported drop: t.png");
    // The model goes to the model import, which reports it in its own words.
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_NE(lines.back().find("tree.glb"), std::string::npos) << lines.back();

    // The game view takes no drops.
    f.e.setViewMode(ViewMode::Game);
    f.settle();
    QDragEnterEvent refused(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST(WorldDocument, ConsoleFiltersMessagesAndClearsToOneLine)
{
    WorldFixture f;
    f.e.dockTab.set(DockTab::Console);
    f.settle();
    // The dock holds the widget of the current tab, so the cast succeeds only after the Console
    // tab has been chosen and settled.
    auto* console = dynamic_cast<ConsolePanel*>(f.world->dock()->content());
    ASSERT_TRUE(console);
    f.e.consoleLogs.set({});
    // The texts and types are crossed on purpose: the info entry contains the word "error" and the
    // error entry does not. Filtering for "error" must give index 0 alone, which shows that the
    // text is searched, ignoring case, and the type is not.
    f.e.addLog(ConsoleLog::LogType::Info, "An ERROR in words");
    f.e.addLog(ConsoleLog::LogType::Error, "Failed to load HDRI: a.hdr");
    f.e.addLog(ConsoleLog::LogType::Warning, "Skybox set: b.hdr");
    f.settle();
    console->filterField()->setText("error");
    EXPECT_EQ(console->listModel().shown(), (std::vector<int> {0}));
    console->filterField()->setText("SKYBOX ");
    EXPECT_EQ(console->listModel().shown(), (std::vector<int> {2}));
    console->clear();
    f.settle();
    // Clearing leaves one new entry in the log, but the filter still reads "SKYBOX ", so that
    // entry does not match and the list shows no rows.
    EXPECT_EQ(f.messages(), (std::vector<std::string> {"Console cleared"}));
    EXPECT_EQ(console->listModel().rowCount(), 0);
}

TEST(WorldDocument, DockTabsContentAndCollapse)
{
    WorldFixture f;
    auto* assets = f.find<QToolButton>("dockTab:assets");
    auto* console = f.find<QToolButton>("dockTab:console");
    ASSERT_TRUE(assets && console);
    // Compares positions on screen, since finding both tabs by name says nothing about their
    // order.
    EXPECT_LT(assets->x(), console->x());
    EXPECT_EQ(f.world->dock()->contentTab(), DockTab::Assets);
    f.e.consoleLogs.set({});
    console->click();
    f.settle();
    EXPECT_EQ(f.world->dock()->contentTab(), DockTab::Console);
    EXPECT_EQ(f.find<QLabel>("dockLogCount")->text().endsWith("0 logs"), true);
    // With the assets hidden, asking for their tab must not bring them up; the dock keeps showing
    // the console.
    f.e.showAssets.set(false);
    f.e.dockTab.set(DockTab::Assets);
    f.settle();
    EXPECT_EQ(f.world->dock()->contentTab(), DockTab::Console);
    f.e.dockCollapsed.set(true);
    f.settle();
    // A collapsed dock has no content widget at all, so code using content() must expect null
    // here.
    EXPECT_EQ(f.world->dock()->content(), nullptr);
    // A tab click while collapsed chooses the tab but does not open the dock.
    console->click();
    f.settle();
    EXPECT_TRUE(f.e.dockCollapsed());
    EXPECT_EQ(f.e.dockTab(), DockTab::Console);
}

// The command is looked up by its title and run without opening the palette. The dock starts on
// the assets, so the console can appear only because of the command; a renamed title would leave
// the loop without a match and fail the check.
TEST(WorldDocument, ThePalettesShowConsoleBringsTheConsoleTab)
{
    WorldFixture f;
    for (const EditorPaletteCommand& command : EditorPaletteModel(f.e).commands())
        if (command.title == "Show Console")
            command.action();
    f.settle();
    EXPECT_EQ(f.world->dock()->contentTab(), DockTab::Console);
}

TEST(WorldDocument, ToolbarDisablesAuthoringInPlayAndTheGameView)
{
    WorldFixture f;
    auto* create = f.find<QToolButton>("toolbar:create");
    auto* tools = f.find<QToolButton>("toolbar:tools");
    auto* physics = f.find<QToolButton>("toolbar:physics");
    ASSERT_TRUE(create && tools && physics);
    // Writes the menu as a list with "-" for each separator, so one comparison covers the wording,
    // the order and the grouping.
    QStringList order;
    for (QAction* action : create->menu()->actions())
        order << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(order, (QStringList {"3D Object", "Light", "Effects", "Physics Proxy", "Visibility", "-", "Camera", "-",
                         "Empty GameObject"}));
    // The three tool tiles share one object name, so they are fetched together and told apart by
    // index; the tooltip confirms that index 0 is the Move tool.
    const auto tiles = f.world->findChildren<QToolButton*>("toolbar:tool");
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles[0]->toolTip(), "Move (W)");
    EXPECT_TRUE(create->isEnabled());
    // Playing is not needed for this: switching to the game view is enough to disable all four
    // controls.
    f.e.setViewMode(ViewMode::Game);
    f.settle();
    for (QWidget* control : {static_cast<QWidget*>(create), static_cast<QWidget*>(tools),
             static_cast<QWidget*>(physics), static_cast<QWidget*>(tiles[0])})
        EXPECT_FALSE(control->isEnabled());
    f.e.isBuildingGame.set(true);
    f.settle();
    EXPECT_TRUE(f.find<QToolButton>("toolbar:build")->text().endsWith(QString::fromUtf8("Building\u2026")));
}

TEST(WorldDocument, SnappingReachesTheEngineAndTheRowKeepsItsOrder)
{
    WorldFixture f;
    f.bridge.takeCalls();
    auto* snap = f.find<QToolButton>("toolbar:snap");
    ASSERT_TRUE(snap);
    snap->click();
    EXPECT_TRUE(f.e.gizmoSnapEnabled());
    snap->click();
    EXPECT_FALSE(f.e.gizmoSnapEnabled());
    // Comparing the whole record also shows that each click sends exactly one call.
    EXPECT_EQ(f.bridge.takeCalls(), (std::vector<std::string> {"gizmoSnap 1", "gizmoSnap 0"}));

    // As the menu shows them: a lone "&" would be taken for a shortcut mark and vanish.
    QStringList tools;
    for (QAction* action : f.find<QToolButton>("toolbar:tools")->menu()->actions())
        tools << (action->isSeparator() ? "-" : action->iconText());
    EXPECT_EQ(tools, (QStringList {"Enable Terrain Brush", QString::fromUtf8("Foliage Brush Settings\u2026"), "-",
                         "Build HLOD from Selection", "-", "Bake Static Lighting", "Lighting & Capture Settings"}));

    // The row: physics, one flexible space of at least 8, undo, redo, a separator, play; no other stretch.
    auto* toolbar = f.world->findChild<EditorToolbar*>();
    // The row is read from the layout rather than from widget positions, because spacers exist
    // only as layout items. The cast relies on the toolbar having a horizontal box layout.
    auto* row = static_cast<QHBoxLayout*>(toolbar->layout());
    // Turns the row into words that can be compared: a spacer becomes "flex" or "fixed", a widget
    // without an object name "|" for a separator, and any other widget the part after the colon,
    // so "toolbar:undo" reads "undo".
    QStringList items;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        if (QSpacerItem* spacer = item->spacerItem()) {
            EXPECT_GE(spacer->sizeHint().width(), 8);
            items << (spacer->expandingDirections() & Qt::Horizontal ? "flex" : "fixed");
        } else if (QWidget* widget = item->widget()) {
            items << (widget->objectName().isEmpty() ? QString("|") : widget->objectName().section(':', 1));
        }
    }
    // The transform group's five controls stand 2 apart, the row's items 9.
    EXPECT_TRUE(items.join(' ').contains("create | transform | tools camera physics")) << items.join(' ').toStdString();
    auto* transform = f.find<QWidget>("toolbar:transform");
    ASSERT_TRUE(transform);
    QList<QWidget*> group;
    // Direct children only, so parts inside a control are not counted as controls. They arrive in
    // the order of the child list, and the sort by x puts them in the order seen on screen.
    for (QWidget* child : transform->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        group << child;
    std::sort(group.begin(), group.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    QStringList names;
    for (QWidget* control : group)
        names << control->objectName().section(':', 1);
    EXPECT_EQ(names, (QStringList {"tool", "tool", "tool", "space", "snap"}));
    // The space is the next control's left edge minus the previous one's right edge: a control at
    // 0 that is 28 wide puts its neighbour at 30.
    for (int i = 1; i < group.size(); ++i)
        EXPECT_EQ(group[i]->x() - (group[i - 1]->x() + group[i - 1]->width()), 2) << i;
    // Keeps what follows the first "physics", so the check for the flexible space and the controls
    // after it starts right there.
    const QString physics = items.join(' ').section("physics", 1).trimmed();
    EXPECT_TRUE(physics.startsWith("flex undo redo | play pause")) << physics.toStdString();
    // A second flexible space would share the free width and pull the groups apart.
    EXPECT_EQ(items.count("flex"), 1);

    // Icon colours: the play green, the stop red while playing, orange for pause and the overlay when on.
    auto colour = [&](const char* name) { return f.find<QToolButton>(name)->property("symbolColor").value<QColor>(); };
    EXPECT_EQ(colour("toolbar:play"), QColor::fromRgbF(0.32f, 0.86f, 0.55f));
    EXPECT_EQ(colour("toolbar:pause"), EditorTheme::secondaryText());
    EXPECT_EQ(colour("toolbar:physics"), EditorTheme::secondaryText());
    f.e.isPlaying.set(true);
    // Pause is set together with play, so the play button's red and the pause button's orange are
    // seen in the same state.
    f.e.isPaused.set(true);
    f.e.physicsDebugDraw.set(true);
    f.settle();
    EXPECT_EQ(colour("toolbar:play"), QColor::fromRgbF(1.0f, 0.4f, 0.42f));
    EXPECT_EQ(colour("toolbar:pause"), EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
    EXPECT_EQ(colour("toolbar:physics"), EditorTheme::namedColor(EditorTheme::NamedColor::Orange));
}

TEST(WorldDocument, SaveSceneWritesTheScenesFileOrAsksForOne)
{
    WorldFixture f;
    // Picked by its text from the scene menu and then triggered twice: once without a file and
    // once with one.
    QAction* save = nullptr;
    for (QAction* action : f.find<QToolButton>("toolbar:scene")->menu()->actions())
        if (action->text() == "Save Scene")
            save = action;
    ASSERT_TRUE(save);
    // No file yet: Save As asks where.
    save->trigger();
    EXPECT_EQ(f.dialogs.savePanels.size(), 1u);
    TempFolder folder;
    const std::filesystem::path file = folder.path() / "Saved.sscene";
    f.e.sceneURL.set(file);
    // The scene's own save, whichever document had the menus last.
    f.e.animationHasUnsavedChanges.set(true);
    f.bridge.takeCalls();
    save->trigger();
    // Still one panel in total: with a file known, the second save does not ask again.
    EXPECT_EQ(f.dialogs.savePanels.size(), 1u);
    const std::vector<std::string> calls = f.bridge.takeCalls();
    // Looks for the save among the calls instead of comparing the whole record, so other calls
    // made while saving do not matter.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "save " + file.string()), calls.end());
}

TEST(WorldDocument, TheTerrainItemTurnsFoliageOffFirstAndTimeScaleAppliesOnce)
{
    WorldFixture f;
    f.e.primarySelectionUUID.set("plane");
    // Foliage painting is on beforehand, since the switch to terrain has to end it; the two
    // brushes must not be active together.
    f.e.foliagePaintEnabled.set(true);
    f.settle();
    f.bridge.takeCalls();
    auto* tools = f.find<QToolButton>("toolbar:tools");
    for (QAction* action : tools->menu()->actions())
        if (action->text() == "Enable Terrain Brush")
            action->trigger();
    EXPECT_FALSE(f.e.foliagePaintEnabled());
    EXPECT_TRUE(f.e.terrainPaintEnabled());
    // The record holds the end of the foliage stroke and nothing else: enabling the terrain brush
    // sends no call of its own at this point.
    EXPECT_EQ(f.bridge.takeCalls(), (std::vector<std::string> {"endFoliagePaint"}));

    f.e.isPlaying.set(true);
    f.settle();
    auto* scale = f.find<QToolButton>("toolbar:timeScale");
    QStringList titles;
    for (QAction* action : scale->menu()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList {QString::fromUtf8("0.25\u00d7"), QString::fromUtf8("0.5\u00d7"),
                          QString::fromUtf8("1\u00d7"), QString::fromUtf8("2\u00d7")}));
    f.bridge.takeCalls();
    scale->menu()->actions()[0]->trigger();
    f.settle();
    int applied = 0;
    // Counts the calls that begin with "timeScale"; each match adds one. Two would mean that one
    // choice reached the engine both from the menu action and from the state change.
    for (const std::string& call : f.bridge.takeCalls())
        applied += call.rfind("timeScale", 0) == 0;
    EXPECT_EQ(applied, 1);
}

TEST(WorldDocument, PopoversKeepToTheirRules)
{
    WorldFixture f;
    FoliageBrushPopover foliage(f.e);
    f.e.terrainPaintEnabled.set(true);
    // Asking for the foliage brush turns terrain painting off even though foliage painting itself
    // does not come on here.
    foliage.setBrushEnabled(true);
    EXPECT_FALSE(f.e.foliagePaintEnabled());
    EXPECT_FALSE(f.e.terrainPaintEnabled());
    EXPECT_EQ(FoliageBrushPopover::modelName("/a/Trees/Oak.glb"), "Oak.glb");
    EXPECT_EQ(FoliageBrushPopover::modelName(""), "No model selected");
    // The stepper is labelled with its count, right-aligned in 26 points of mono, and keeps to 1 to 16.
    auto* count = foliage.findChild<QLabel*>("foliageInstances");
    auto* up = foliage.findChild<QToolButton*>("foliageInstancesUp");
    auto* down = foliage.findChild<QToolButton*>("foliageInstancesDown");
    ASSERT_TRUE(count && up && down);
    EXPECT_EQ(count->text(), "4");
    EXPECT_EQ(count->width(), 26);
    EXPECT_EQ(count->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_TRUE(Testing::isMonospaced(count->font()));
    up->click();
    EXPECT_EQ(f.e.foliageInstancesPerStamp(), 5);
    // From 5, thirteen steps would reach 18, so the value has to stop at 16.
    for (int i = 0; i < 13; ++i)
        up->click();
    EXPECT_EQ(f.e.foliageInstancesPerStamp(), 16);
    EXPECT_EQ(count->text(), "16");
    down->click();
    EXPECT_EQ(f.e.foliageInstancesPerStamp(), 15);
    // Twenty steps down from 15 would pass zero; the floor of 1 keeps at least one instance per
    // stamp.
    for (int i = 0; i < 20; ++i)
        down->click();
    EXPECT_EQ(f.e.foliageInstancesPerStamp(), 1);
    EXPECT_EQ(count->text(), "1");
    auto* maxScale = foliage.findChild<QLineEdit*>("field:Max Scale");
    maxScale->setText("tall");
    // setText() does not emit editingFinished, so the signal that commits the field is sent by
    // hand. Text that is not a number leaves the value at 1.2.
    emit maxScale->editingFinished();
    EXPECT_FLOAT_EQ(f.e.foliageMaximumScale(), 1.2f);
    maxScale->setText("2.5");
    emit maxScale->editingFinished();
    EXPECT_FLOAT_EQ(f.e.foliageMaximumScale(), 2.5f);
    // Shown with at most three fraction digits; the value keeps what was typed.
    maxScale->setText("1.23456");
    emit maxScale->editingFinished();
    EXPECT_FLOAT_EQ(f.e.foliageMaximumScale(), 1.23456f);
    EXPECT_EQ(maxScale->text(), "1.235");
    // Here the change comes from the state instead of the field, and the field has to follow it
    // after settling.
    f.e.foliageMinimumScale.set(2.0f);
    f.settle();
    EXPECT_EQ(foliage.findChild<QLineEdit*>("field:Min Scale")->text(), "2");
    // Values the model takes from elsewhere show rounded to three fraction digits, trailing zeros dropped.
    for (const auto& [value, shown] : std::vector<std::pair<float, QString>> {
             {0.123456f, "0.123"}, {1.98765f, "1.988"}, {1.9996f, "2"}, {0.0004f, "0"}}) {
        // Rounding to three digits gives 2.000 for 1.9996 and 0.000 for 0.0004; with the trailing
        // zeros and the point removed they read "2" and "0".
        SCOPED_TRACE(shown.toStdString());
        f.e.foliageMinimumScale.set(value);
        f.e.foliageMaximumScale.set(value);
        f.settle();
        EXPECT_EQ(foliage.findChild<QLineEdit*>("field:Min Scale")->text(), shown);
        EXPECT_EQ(foliage.findChild<QLineEdit*>("field:Max Scale")->text(), shown);
    }

    EXPECT_EQ(CameraSettingsPopover::speedFromAnswer({{"speed", 12.5}}), 12.5f);
    // A missing speed and one that is not a number both fall back to 5, so an incomplete answer
    // still opens a usable popover.
    EXPECT_EQ(CameraSettingsPopover::speedFromAnswer(nlohmann::json::object()), 5.0f);
    EXPECT_EQ(CameraSettingsPopover::speedFromAnswer({{"speed", "fast"}}), 5.0f);
    // A preset counts as selected when the speed is close to it: 24.6 marks the 25 tile although
    // it is 0.4 away.
    EXPECT_TRUE(CameraSettingsPopover::presetSelected(24.6f, 25));
    CameraSettingsPopover camera(f.e, 24.6f);
    f.bridge.takeCalls();
    camera.findChild<QToolButton*>("cameraPreset:50")->click();
    EXPECT_EQ(f.bridge.takeCalls(), (std::vector<std::string> {"cameraSpeed 50.0"}));

    // Set before the popover opens, because the toolbar's popover takes its starting speed from
    // the bridge's answer. 12.5 differs from the fallback of 5, so the check can tell an answer
    // from a default.
    f.bridge.viewportSettings = {{"speed", 12.5}};
    auto* toolbar = f.world->findChild<EditorToolbar*>();
    ASSERT_TRUE(toolbar);
    toolbar->openCameraPopover();
    f.settle();
    auto* opened = dynamic_cast<CameraSettingsPopover*>(toolbar->cameraPopover());
    ASSERT_TRUE(opened);
    EXPECT_FLOAT_EQ(opened->cameraSpeed(), 12.5f);
    opened->close();
}

/// The first descendant of the class: the kit's widgets carry no meta-object of their own, so `findChild`
/// cannot tell them apart.
template <typename T>
T* childOfClass(QWidget* root)
{
    // Uses C++ type information instead of Qt's. The root itself is not tested, a parent is met
    // before its own children, and nullptr comes back when there is no match.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(w))
            return found;
    return nullptr;
}

// Each popover is a dark panel: the content framed with radius 5 on the panel colour, 14 in from the popover's
// edges, every text light on it; the camera presets are monospaced tiles, the selected one on the accent.
TEST(WorldDocument, PopoversAreDarkFramedPanels)
{
    WorldFixture f;
    FoliageBrushPopover foliage(f.e);
    CameraSettingsPopover camera(f.e, 24.6f);
    // The widths are those of the framed content. With 14 on either side, the popovers themselves
    // are 308 and 228 wide.
    const struct {
        QWidget* popover;
        int width;
    } popovers[] = {{&foliage, 280}, {&camera, 200}};
    const QColor panel = WidgetHelpers::rgb(0.09, 0.10, 0.12);
    for (const auto& p : popovers) {
        SCOPED_TRACE(p.popover->objectName().toStdString());
        p.popover->show();
        f.settle();
        auto* frame = childOfClass<EditorPanelFrame>(p.popover);
        ASSERT_TRUE(frame) << "not framed as a panel";
        EXPECT_EQ(frame->cornerRadius(), 5.0);
        EXPECT_EQ(frame->geometry(), p.popover->rect().adjusted(14, 14, -14, -14));
        EXPECT_EQ(frame->width(), p.width);
        // Widget coordinates are used directly as pixel coordinates below, which holds at a device
        // pixel ratio of 1.
        const QImage image = p.popover->grab().toImage();
        // In the gap above the header's divider, midway across: the panel colour.
        auto* divider = childOfClass<PanelParts::Divider>(frame);
        ASSERT_TRUE(divider);
        // Three above the divider lies between the header's text and the line, so the sample meets
        // neither. The point is mapped because the divider need not be a direct child of the
        // frame.
        const QPoint gap(frame->width() / 2, divider->mapTo(frame, QPoint(0, 0)).y() - 3);
        const QColor inside = image.pixelColor(frame->mapTo(p.popover, gap));
        EXPECT_NEAR(inside.redF(), panel.redF(), 0.02);
        EXPECT_NEAR(inside.blueF(), panel.blueF(), 0.02);
        // Averages the lightness of the whole image, text included. A few light letters hardly
        // raise it, while a light background would push it well above 0.25.
        double lightness = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lightness += image.pixelColor(x, y).lightnessF();
        EXPECT_LT(lightness / (image.width() * image.height()), 0.25) << "a light popover";
        for (QWidget* text : p.popover->findChildren<QWidget*>()) {
            if (!qobject_cast<QLabel*>(text) && !qobject_cast<QAbstractButton*>(text))
                continue;
            SCOPED_TRACE(text->objectName().toStdString());
            // Labels and buttons draw their text with different palette roles, so each is asked
            // for its own; reading the wrong one could hide dark text.
            const QPalette::ColorRole role = qobject_cast<QLabel*>(text) ? QPalette::WindowText : QPalette::ButtonText;
            EXPECT_GT(text->palette().color(role).lightnessF(), 0.5);
        }
    }
    // The brush sliders are tinted green.
    for (const char* title : {"slider:Radius", "slider:Stroke Spacing", "slider:Ground Offset"}) {
        auto* slider = foliage.findChild<QSlider*>(title);
        ASSERT_TRUE(slider) << title;
        EXPECT_EQ(slider->palette().color(QPalette::Highlight), EditorTheme::namedColor(EditorTheme::NamedColor::Green));
    }
    // A preset tile: 10-point monospaced, its fill the accent at 0.22 when selected and the tile colour at 0.92
    // otherwise, over the panel.
    auto over = [&](QColor top, double alpha) {
        // Ordinary blending over the panel, channel by channel. For the 50 tile's red: 0.105 *
        // 0.92 + 0.09 * 0.08 = 0.1038.
        return QColor::fromRgbF(float(top.redF() * alpha + panel.redF() * (1 - alpha)),
            float(top.greenF() * alpha + panel.greenF() * (1 - alpha)), float(top.blueF() * alpha + panel.blueF() * (1 - alpha)));
    };
    const QImage image = camera.grab().toImage();
    // The popover was opened at 24.6, so 25 is the selected tile and 50 stands for the others.
    for (const auto& [preset, fill] : std::vector<std::pair<int, QColor>> {
             {25, over(EditorTheme::accent(), 0.22)}, {50, over(WidgetHelpers::rgb(0.105, 0.115, 0.138), 0.92)}}) {
        SCOPED_TRACE(preset);
        auto* button = camera.findChild<QToolButton*>(QString("cameraPreset:%1").arg(preset));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->font().pointSizeF(), 10.0);
        EXPECT_TRUE(isMonospaced(button->font()));
        // Sampled 3 in from the left edge at half height, inside the border and clear of the
        // centred number.
        const QColor shown = image.pixelColor(button->mapTo(&camera, QPoint(3, button->height() / 2)));
        EXPECT_NEAR(shown.redF(), fill.redF(), 0.015);
        EXPECT_NEAR(shown.greenF(), fill.greenF(), 0.015);
        EXPECT_NEAR(shown.blueF(), fill.blueF(), 0.015);
    }
    // Pictures are written only when the variable names a folder. The folder has to exist already,
    // since saving does not create it.
    if (const char* folder = std::getenv("SOLVARIN_WIDGET_SHOTS")) {
        foliage.grab().save(QString(folder) + "/foliagePopover.png");
        camera.grab().save(QString(folder) + "/cameraPopover.png");
    }
}

/// The visible label of `root` that reads `text`.
QLabel* popoverLabel(QWidget* root, const QString& text)
{
    // The whole text has to match, case included. The first match in child order is returned, or
    // nullptr if there is none.
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// The counterpart of popoverLabel for buttons; searching by the common base class finds push
// buttons and tool buttons alike.
QAbstractButton* popoverButton(QWidget* root, const QString& text)
{
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Each header keeps its title beside its symbol at the leading edge; the model and speed blocks are 6 apart inside;
// the scale fields are editor inputs: the input fill and a hairline border, the text 6 and 4 in.
TEST(WorldDocument, PopoverHeadersBlocksAndScaleFieldsKeepTheirLayout)
{
    WorldFixture f;
    FoliageBrushPopover foliage(f.e);
    CameraSettingsPopover camera(f.e, 24.6f);
    for (const auto& [popover, title] : {std::pair<QWidget*, QString> {&foliage, "Foliage Brush"}, {&camera, "Camera"}}) {
        SCOPED_TRACE(title.toStdString());
        popover->show();
        f.settle();
        QLabel* label = popoverLabel(popover, title);
        ASSERT_TRUE(label);
        QLabel* symbol = nullptr;
        // The symbol is itself a label holding a glyph, so it is found as the title's neighbour
        // under the same parent.
        for (QLabel* sibling : label->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (sibling != label)
                symbol = sibling;
        ASSERT_TRUE(symbol);
        // From the end of the drawn symbol to the start of the drawn title.
        const int symbolEnd = symbol->x() + QFontMetrics(symbol->font()).horizontalAdvance(symbol->text());
        // Measured from the glyph's advance rather than the symbol label's right edge, because a
        // stretched label would hide a visible gap. The title has to start 4 to 8 after it.
        EXPECT_LE(label->x() - symbolEnd, 8);
        EXPECT_GE(label->x() - symbolEnd, 4);
    }
    // The lower widget's top minus the upper one's bottom, both in window coordinates, so the two
    // may sit in different containers of the same popover. A widget at 40 that is 14 high,
    // followed by one at 60, gives 6.
    const auto gapBelow = [](QWidget* upper, QWidget* lower) {
        return lower->mapTo(lower->window(), QPoint(0, 0)).y()
            - upper->mapTo(upper->window(), QPoint(0, upper->height())).y();
    };
    QLabel* model = popoverLabel(&foliage, "MODEL");
    auto* name = foliage.findChild<QLabel*>("foliageModelName");
    auto* choose = popoverButton(&foliage, QString::fromUtf8("Choose Model\u2026"));
    QLabel* speed = popoverLabel(&camera, "Move Speed");
    auto* slider = camera.findChild<QSlider*>("cameraSpeedSlider");
    auto* preset = camera.findChild<QWidget*>("cameraPreset:5");
    ASSERT_TRUE(model && name && choose && speed && slider && preset);
    EXPECT_EQ(gapBelow(model, name), 6);
    EXPECT_EQ(gapBelow(name, choose), 6);
    EXPECT_EQ(gapBelow(speed, slider), 6);
    EXPECT_EQ(gapBelow(slider, preset), 6);

    const QImage image = foliage.grab().toImage();
    const QColor fill = WidgetHelpers::rgb(0.105, 0.115, 0.138);
    for (const char* title : {"Min Scale", "Max Scale"}) {
        SCOPED_TRACE(title);
        auto* edit = foliage.findChild<QLineEdit*>(QString("field:") + title);
        ASSERT_TRUE(edit);
        // The edit's parent must be the input row, since that is what draws the fill and the
        // border around the text.
        auto* frame = dynamic_cast<PanelParts::InputRow*>(edit->parentWidget());
        ASSERT_TRUE(frame) << "not framed as an input";
        EXPECT_EQ(edit->geometry(), frame->rect().adjusted(6, 4, -6, -4));
        // Beside the text, inside the field: the input fill; on the frame's top edge: the hairline over it.
        const QColor inside = image.pixelColor(edit->mapTo(&foliage, QPoint(edit->width() - 3, edit->height() / 2)));
        // Compared in steps of 0 to 255, with one step allowed for rounding.
        EXPECT_NEAR(inside.red(), fill.red(), 1);
        EXPECT_NEAR(inside.green(), fill.green(), 1);
        EXPECT_NEAR(inside.blue(), fill.blue(), 1);
        const QColor edge = image.pixelColor(frame->mapTo(&foliage, QPoint(frame->width() / 2, 0)));
        // The hairline must be visible yet faint: with the fill's red near 27, the edge has to lie
        // at roughly 32 to 47.
        EXPECT_GE(edge.red(), fill.red() + 5) << "no hairline";
        EXPECT_LE(edge.red(), fill.red() + 20);
    }
}

TEST(WorldDocument, OnTheRealEngineAViewportClickSelectsTheCubeAndWPicksTheMoveTile)
{
    widgetTestApp();
    RealEngineSession session;
    // A machine that cannot start the engine skips the case. A missing project or scene after a
    // successful start is a failure.
    if (!session.started)
        GTEST_SKIP() << "the engine cannot start here";
    ASSERT_TRUE(session.project);
    ASSERT_TRUE(session.scene);
    // Undoes the process-wide changes made below even when an assertion leaves the function early.
    // Declared before the layout, it is destroyed after it, so the views are gone by the time the
    // factory is reset.
    struct Restore {
        ~Restore()
        {
            ViewportPanel::setServicesFactory({});
            MetalView::Coordinator::resetEngineInitialized();
        }
    } restore;
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    std::string cube;
    // Scene changes run through the engine's performSync, which has finished when it returns, so
    // the cube's identifier can be used on the next line.
    engine.performSync([&] {
        cube = SceneCommands::createCube(SceneManager::getInstance().getActiveScene(), "Crate")->getUUIDString();
    });
    // Brings the cube to the middle of the picture, which is where the click lands later.
    quietly([&] { engine.focusSceneCameraOnEntity(cube); });

    // Installed before the layout is built, so that its panels get these services: the real
    // main-thread scheduler, and a FramePump in place of the display link to drive the frames.
    ViewportPanel::setServicesFactory([](RenderViewKind) {
        MetalView::Services services;
        services.scheduler = &QtScheduler::mainThread();
        services.displayLink = [](DisplayLink::Callback callback) {
            return std::unique_ptr<DisplayLink>(std::make_unique<FramePump>(std::move(callback)));
        };
        return services;
    });
    MetalView::Coordinator::resetEngineInitialized();
    // The bridge is the real one, while time, dialogs and settings stay fakes. The manual
    // scheduler fills two of the service slots, so the editor's own timers move only when the case
    // advances them.
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    EditorState editor(EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
    editor.hasProject.set(true);
    // Starts on Rotate, so that Move can later be put down to the W key.
    editor.gizmoTool.set(GizmoTool::Rotate);
    auto world = std::make_unique<WorldEditorLayout>(editor);
    EditorKeyboardRouter router(editor, world.get());
    // Installed on the application, so the router sees key events before the focused widget does,
    // whichever one that is.
    QApplication::instance()->installEventFilter(&router);
    world->resize(1500, 900);
    world->show();
    world->activateWindow();
    auto settle = [&] {
        quietly([&] { scheduler.drain(); });
        QApplication::processEvents();
    };
    MetalDisplayView* view = world->viewport()->scenePanel()->metalView();
    // Waits for a first picture, so the click goes to a view that has already drawn the scene. The
    // condition pumps the queues itself on each try.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !view->latestImage().isNull(); }, kHangMs));

    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    // The click's result reaches the editor through its timed selection check, so every try moves
    // the manual clock on by one interval. Waiting in real time alone would not trigger that
    // check.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        quietly([&] { scheduler.advance(EditorState::kSelectionInterval); });
        settle();
        return editor.selectedEntityUUIDs().count(cube) == 1;
    }, kHangMs));

    // The key goes to whichever widget has the focus, as real typing would, or to the view when
    // the platform gave the window no focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view, Qt::Key_W);
    settle();
    QApplication::processEvents();
    EXPECT_EQ(editor.gizmoTool(), GizmoTool::Move);
    const auto tiles = world->findChildren<QToolButton*>("toolbar:tool");
    ASSERT_EQ(tiles.size(), 3);
    // The tile has to follow the tool as well: the first is marked and the second is not.
    EXPECT_TRUE(tiles[0]->property("selected").toBool());
    EXPECT_FALSE(tiles[1]->property("selected").toBool());

    // The snapping button turns the engine's gizmo snapping on, so drags move in steps.
    world->findChild<QToolButton*>("toolbar:snap")->click();
    bool snapping = false;
    // Read from the engine's own gizmo system rather than the editor state, so it shows that the
    // setting arrived there.
    engine.performSync([&] { snapping = Engine::getInstance().getGizmoSystem()->isSnapping(); });
    EXPECT_TRUE(snapping);
    // The second click checks the way back and also leaves snapping off in the engine, which is
    // shared by the whole process.
    world->findChild<QToolButton*>("toolbar:snap")->click();
    engine.performSync([&] { snapping = Engine::getInstance().getGizmoSystem()->isSnapping(); });
    EXPECT_FALSE(snapping);
    // The filter comes off before the layout is destroyed, because the router was given a plain
    // pointer to it and would still receive events during the teardown.
    QApplication::instance()->removeEventFilter(&router);
    world.reset();
}
