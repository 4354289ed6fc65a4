/*
 * Drives the editor's main window, status bar, build workspace and workbench header as a user
 * would, over a model whose bridge, dialogs and scheduler are test doubles. A test changes model
 * state or sends key and mouse events, calls settle() so that queued work and Qt events run, and
 * then reads widgets, recorded bridge calls, alerts or console messages. WindowFixture serves the
 * tests that need the whole window with its key filter; the others build one widget over a plain
 * ModelFixture. Bridge calls, alerts and dock state carry over from step to step within a test, so
 * the order of its blocks matters.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/IdleViewServices.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Core/Log.h"
#include "Support/TempFolder.h"
#include "UI/Assets/AssetBrowserModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Assets/AssetBrowserPanel.h"
#include "UI/State/ModuleLogConsole.h"
#include "Widgets/Assets/AssetBrowserParts.h"
#include "Widgets/Build/BuildWorkspace.h"
#include "Widgets/Kit/PanelResizeHandle.h"
#include "Widgets/Shell/EditorCommandPalette.h"
#include "Widgets/Shell/EditorKeyboardRouter.h"
#include "Widgets/Shell/EditorMainWindow.h"
#include "Widgets/Shell/EditorMenuBar.h"
#include "Widgets/Shell/EditorStatusBar.h"
#include "Widgets/Shell/WorkbenchHeader.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGraphicsEffect>
#include <QToolButton>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace Solvarin;
using namespace Solvarin::Testing;
using Calls = std::vector<std::string>;

namespace {

/// Lets the window follow the model (its refreshes run one turn after a change).
void settle(ModelFixture& f)
{
    // A drained task can post Qt events, and handling those can queue further tasks, so one pass
    // may not be enough. Three rounds are a fixed bound, not a wait for idleness: tests that
    // depend on slower work repeat settle() until their condition holds.
    for (int i = 0; i < 3; ++i) {
        f.scheduler.drain();
        QApplication::processEvents();
        // processEvents() does not by itself carry out a deleteLater() requested outside a running
        // event loop, so those deletions are forced here. A pointer to a widget the window may
        // have dropped must not be used after settle().
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

/// A shown main window over a model with an open project, the key filter installed and the keyboard on a
/// plain (non-text) widget of the workbench.
struct WindowFixture : ModelFixture {
    // Members are built in the order written, and this order matters: the application has to exist
    // before the first widget, the scratch folder before the model that uses its path, and the
    // window before the router that receives its address.
    QApplication& application = widgetTestApp();
    IdleViewServices views;
    /// The recovery copies of a scene without a project go here, never into the checkout.
    TempFolder scratch;
    // The comma expression stores the scratch path first and calls make() second, so the model is
    // already created with that root. Swapping the two would build it with the earlier value.
    EditorState& e = (repositoryRoot = scratch.path(), make());
    EditorMainWindow window {e};
    EditorKeyboardRouter router {e, &window};

    // Passing false leaves the window at the project hub with no workbench, which the first test
    // needs; the default opens the workbench at once.
    explicit WindowFixture(bool project = true)
    {
        // Installed on the application rather than on one widget, the router sees a key event
        // before the widget it is addressed to.
        application.installEventFilter(&router);
        e.hasProject.set(project);
        window.show();
        // A widget gets the keyboard focus only inside the active window, so the window is
        // activated and settled before setFocus() below.
        window.activateWindow();
        settle(*this);
        // Without a project there is no workbench, and the focus stays where the window put it.
        if (window.workbench()) {
            window.workbench()->setFocusPolicy(Qt::StrongFocus);
            window.workbench()->setFocus();
        }
        // Drops what the setup itself recorded, so a test can compare the complete list of calls
        // it caused.
        bridge.takeCalls();
    }
    // The application is merely referenced here and is not destroyed with the fixture, so the
    // filter comes off before the router it points to is gone.
    ~WindowFixture() { application.removeEventFilter(&router); }
    // Sends a press and a release, then settles. With modifiers, QTest also sends press and
    // release events for the modifier keys themselves, which is why a shortcut containing Shift
    // can show up as Shift events in the bridge's list.
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The focus is looked up at the time of each call, so keys follow it from the workbench to
        // the palette's search field or a text field without the test naming a target.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key(k), modifiers);
        settle(*this);
    }
};

// Returns the label's text, or an empty string if the label is absent or hidden inside root. An
// expected "" therefore covers a hidden label as well as a blank one. Visibility is judged
// relative to root, so root itself need not be on screen.
QString text(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(name);
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

/// Writes the files (paths below the project's Assets folder) and shows the Explorer in the dock; the panel
/// has no meta-object of its own, so it is told apart by a cast.
AssetBrowserPanel* showExplorer(WindowFixture& f, const std::filesystem::path& assets, std::initializer_list<const char*> files)
{
    // The files are written before the rescan below, so that the scan finds them.
    for (const char* file : files)
        writeFile((assets / file).string(), "x");
    // The project root is taken to be the parent of the assets folder: ".../Game/Assets" gives
    // ".../Game".
    f.e.projectRootURL.set(assets.parent_path());
    f.e.projectAssetsURL.set(assets);
    f.e.dockTab.set(DockTab::Assets);
    f.e.rescanAssetRoot();
    settle(f);
    // Stays null if the dock holds no explorer, so callers assert the result before using it. If
    // several matched, the last would be returned.
    AssetBrowserPanel* explorer = nullptr;
    for (QWidget* w : f.window.documentView(EditorDocument::World)->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<AssetBrowserPanel*>(w))
            explorer = found;
    return explorer;
}

} // namespace

// Follows one window from the hub to a project and back over the hub. It separates views that are
// destroyed when left from views that are kept, by checking for null or for the same pointer.
TEST(EditorMainWindow, HubWithoutProjectWorkbenchUnderTheHubAndDocumentLifetimes)
{
    WindowFixture f(false);
    EXPECT_EQ(f.window.windowTitle(), "Solvarin Engine");
    EXPECT_EQ(f.window.minimumSize(), QSize(1000, 700));
    EXPECT_EQ(f.window.size(), QSize(1280, 800));
    EXPECT_FALSE(f.window.workbench());
    EXPECT_TRUE(f.window.hub()->isVisible());
    const auto lines = f.messages();
    // Counts exact matches, so a second announcement would fail the test just as a missing one
    // would.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Project Hub ready"), 1);
    // The hub's message line says why a project did not open.
    const QString idle = text(f.window.hub(), "message");
    f.e.projectHubMessage.set(std::string("Project not found: /nowhere"));
    settle(f);
    EXPECT_EQ(text(f.window.hub(), "message"), "Project not found: /nowhere");
    f.e.projectHubMessage.set(std::nullopt);
    settle(f);
    EXPECT_EQ(text(f.window.hub(), "message"), idle);

    f.e.hasProject.set(true);
    settle(f);
    ASSERT_TRUE(f.window.workbench());
    // The hub is gone, not just hidden. When it is asked for below, it appears while the workbench
    // goes on existing underneath.
    EXPECT_FALSE(f.window.hub());
    f.e.showProjectHub.set(true);
    settle(f);
    EXPECT_TRUE(f.window.hub()->isVisible());
    EXPECT_TRUE(f.window.workbench());

    f.e.showProjectHub.set(false);
    // Both pointers are kept to prove later that switching documents did not recreate these two
    // views.
    QWidget* world = f.window.documentView(EditorDocument::World);
    QWidget* source = f.window.documentView(EditorDocument::Source);
    f.e.openDocument(EditorDocument::Build);
    settle(f);
    QWidget* build = f.window.documentView(EditorDocument::Build);
    ASSERT_TRUE(build);
    EXPECT_TRUE(build->isVisible());
    f.e.openDocument(EditorDocument::World);
    settle(f);
    // The Build view exists only while it is in front, so the pointer in build is stale from here
    // on and is not touched again.
    EXPECT_FALSE(f.window.documentView(EditorDocument::Build));
    EXPECT_EQ(f.window.documentView(EditorDocument::World), world);
    EXPECT_EQ(f.window.documentView(EditorDocument::Source), source);
    EXPECT_TRUE(world->isVisible());

    // The dock shows whichever of explorer and console is alone on; both or neither leave it.
    for (auto [assets, console, expected] : {std::tuple {true, false, DockTab::Assets}, {false, true, DockTab::Console},
             {true, true, DockTab::Console}, {false, false, DockTab::Console}}) {
        // The four cases share one window and build on each other: the second leaves the dock on
        // Console, and the last two expect that tab to stay. Both flags are set before settling,
        // so the window's refresh meets the finished pair. Reordering the cases would change the
        // expected tabs.
        f.e.showAssets.set(assets);
        f.e.showConsole.set(console);
        settle(f);
        EXPECT_EQ(f.e.dockTab(), expected);
    }

    // The new-project sheet follows its flag both ways.
    f.e.showProjectWizard.set(true);
    settle(f);
    auto* sheet = f.window.findChild<QDialog*>("projectWizard");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Closes the sheet from its own side, which has to clear the flag in the model; otherwise the
    // flag would still ask for a sheet that the user dismissed.
    sheet->reject();
    settle(f);
    EXPECT_FALSE(f.e.showProjectWizard());
}

// Opens the palette by shortcut and by flag, and closes it by Return, a row click, a backdrop
// click and Escape. Each way must clear the request flag; the bridge's list tells whether a
// command ran.
TEST(EditorMainWindow, PaletteOpensFiltersMovesAndRuns)
{
    WindowFixture f;
    f.key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    // The viewport had the keyboard, so the Shift of the shortcut reached the engine; Ctrl never does.
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"keyDown 56", "keyUp 56"}));
    EXPECT_TRUE(f.e.commandPaletteRequested());
    ASSERT_TRUE(f.window.palette());
    QLineEdit* search = f.window.palette()->searchField();
    EXPECT_EQ(QApplication::focusWidget(), search);
    // The letters go straight to the search field, and the count label then shows how many
    // commands match.
    QTest::keyClicks(search, "light");
    settle(f);
    EXPECT_EQ(text(f.window.palette(), "commandCount"), "4 commands");
    // Counting from row 0, four Downs give 1, 2, 3 and again 3, as the list of four ends there; Up
    // then gives 2. A selection that wrapped round would go 1, 2, 3, 0 and end at 3.
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Up);
    EXPECT_EQ(f.window.palette()->model().selection(), 2);
    f.key(Qt::Key_Return);
    EXPECT_FALSE(f.e.commandPaletteRequested());
    EXPECT_FALSE(f.window.palette());
    // The list was last emptied right after opening, so this also proves that the typed letters,
    // the arrows and Return were not passed to the engine. The number comes from the enum, so
    // reordering the kinds does not break the test.
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"create " + std::to_string(static_cast<int>(EditorCreateKind::SpotLight))}));

    // A click on a row runs it; a click on the dimmed backdrop only closes.
    f.e.commandPaletteRequested.set(true);
    settle(f);
    // A row's object name is "row:" followed by its command's identifier, which lets a test find
    // it whatever its position in the list.
    QWidget* cube = f.window.palette()->findChild<QWidget*>("row:create.cube");
    ASSERT_TRUE(cube);
    QTest::mouseClick(cube, Qt::LeftButton);
    settle(f);
    EXPECT_FALSE(f.e.commandPaletteRequested());
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"create " + std::to_string(static_cast<int>(EditorCreateKind::Cube))}));
    f.e.commandPaletteRequested.set(true);
    settle(f);
    // The point lies 5 pixels from the left edge and far down, beside the palette's panel. It
    // relies on the window's default size of 1280 x 800.
    QTest::mouseClick(f.window.palette(), Qt::LeftButton, {}, QPoint(5, 700));
    settle(f);
    EXPECT_FALSE(f.e.commandPaletteRequested());
    EXPECT_TRUE(f.bridge.takeCalls().empty());

    // Escape closes without running anything.
    f.e.commandPaletteRequested.set(true);
    settle(f);
    f.key(Qt::Key_Escape);
    EXPECT_FALSE(f.e.commandPaletteRequested());
    EXPECT_TRUE(f.bridge.takeCalls().empty());
}

// Checks who gets a key: the menu, the tool shortcuts, the engine or a text field. The exact call
// lists matter, since a key handled twice would show up as an extra entry.
TEST(EditorMainWindow, MenuShortcutsAndViewportKeys)
{
    WindowFixture f;
    f.key(Qt::Key_N, Qt::ControlModifier);
    // No keyDown or keyUp appears here: the whole shortcut went to the menu.
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"newScene Untitled", "physicsDebugDraw 0"}));

    // Ctrl+S reaches the menu although the viewport has the keyboard.
    f.key(Qt::Key_S, Qt::ControlModifier);
    // The new scene has no file yet, so saving it asks for a place through one save panel.
    EXPECT_EQ(f.dialogs.savePanels.size(), 1u);

    // Starts from another tool, so that the switch to Move is a real change.
    f.e.gizmoTool.set(GizmoTool::Scale);
    f.key(Qt::Key_W);
    EXPECT_EQ(f.e.gizmoTool(), GizmoTool::Move);
    // The press of W is used up as the tool shortcut, so there is no "keyDown 13"; its release is
    // still passed on.
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"gizmoMode 0", "keyUp 13"}));

    // While playing, Delete goes to the engine once and the menu's Delete stays quiet.
    f.e.selectEntity("A", false);
    f.e.isPlaying.set(true);
    // Discards anything that selecting and starting play recorded, leaving just the effect of
    // Delete below.
    f.bridge.takeCalls();
    f.key(Qt::Key_Delete);
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"keyDown 117", "keyUp 117"}));
    // An entity is selected, so the menu's Delete would have had something to remove had it fired.
    EXPECT_TRUE(f.bridge.deleted.empty());
    // Left Shift goes down and up as 56; Caps Lock sends nothing.
    f.key(Qt::Key_Shift);
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"keyDown 56", "keyUp 56"}));
    f.key(Qt::Key_CapsLock);
    EXPECT_TRUE(f.bridge.takeCalls().empty());

    // A text field keeps its keys.
    auto* field = new QLineEdit(f.window.workbench());
    field->show();
    // key() sends to the focused widget, so the W below arrives at this field rather than at the
    // workbench.
    field->setFocus();
    settle(f);
    f.key(Qt::Key_W);
    EXPECT_EQ(field->text(), "w");
    EXPECT_TRUE(f.bridge.takeCalls().empty());
}

// Closing is refused outright during a build and needs an answer for unsaved changes; an accepted
// answer is remembered by the window.
TEST(EditorMainWindow, CloseGuardRefusesDuringABuildAndAsksOnlyOnce)
{
    WindowFixture f;
    f.e.isBuildingGame.set(true);
    // close() returns false when the window ignores the close event.
    EXPECT_FALSE(f.window.close());
    // The refusal is reported through the scheduler, so it has to be drained before the message
    // can be read.
    f.scheduler.drain();
    EXPECT_EQ(f.messages().back(), "Finish or cancel the running build before closing.");
    EXPECT_TRUE(f.window.isVisible());

    f.e.isBuildingGame.set(false);
    f.bridge.history["dirty"] = true;
    // Answers are given as button positions; 1 discards the changes and lets the close go on.
    f.dialogs.alertAnswers = {1};
    EXPECT_TRUE(f.window.close());
    EXPECT_EQ(f.dialogs.alerts.size(), 1u);
    // The scene is still marked dirty and no further answer is queued, yet the second close
    // succeeds with the alert count unchanged. The earlier decision to discard therefore still
    // holds after the window is shown again.
    f.window.show();
    EXPECT_TRUE(f.window.close());
    EXPECT_EQ(f.dialogs.alerts.size(), 1u);
}

// Quit has to take the same path as closing the window: a refusal during a build, a question for
// unsaved changes, and a close once they are discarded. Alerts add up through the test, so index 0
// is the About box and index 1 the first save question.
TEST(EditorMainWindow, QuitEndsFileAndClosesAsTheWindowDoesAndHelpShowsAbout)
{
    WindowFixture f;
    // Separators become "-", so that their place in a menu can be compared along with the entries.
    auto titles = [](const QList<QAction*>& actions) {
        std::vector<std::string> out;
        for (QAction* a : actions)
            out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return out;
    };
    EXPECT_EQ(titles(f.window.menuBar()->actions()),
        (std::vector<std::string> {"File", "Edit", "GameObject", "Build", "Window", "Help"}));
    // The menus are rebuilt after model changes: look the item up each time.
    auto quit = [&] { return f.window.menus().menu("File")->actions().back(); };
    const std::vector<std::string> file = titles(f.window.menus().menu("File")->actions());
    // Guards the end() - 3 below, which would reach before the start of a shorter list.
    ASSERT_GE(file.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(file.end() - 3, file.end()),
        (std::vector<std::string> {"Save Scene As...", "-", "Quit"}));
    EXPECT_EQ(quit()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Settings stay where the design has them, among the documents of the Window menu.
    const std::vector<std::string> window = titles(f.window.menus().menu("Window")->actions());
    EXPECT_NE(std::find(window.begin(), window.end(), "Project Settings"), window.end());

    const QList<QAction*> help = f.window.menus().menu("Help")->actions();
    ASSERT_EQ(titles(help), (std::vector<std::string> {"About Solvarin Engine"}));
    help.front()->trigger();
    ASSERT_EQ(f.dialogs.alerts.size(), 1u);
    EXPECT_EQ(f.dialogs.alerts[0].message, "Solvarin Engine");
    // The two literals are joined by the compiler, so SOLVARIN_VERSION has to be defined as a
    // string literal.
    EXPECT_EQ(f.dialogs.alerts[0].informativeText, "Version " SOLVARIN_VERSION);
    EXPECT_EQ(f.dialogs.alerts[0].buttons, (std::vector<std::string> {"OK"}));
    EXPECT_TRUE(f.dialogs.alerts[0].informational);

    // An unsaved scene: Ctrl+Q asks as closing does, and Cancel keeps the window.
    f.bridge.history["dirty"] = true;
    f.dialogs.alertAnswers = {2};
    f.key(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(f.dialogs.alerts.size(), 2u);
    EXPECT_EQ(f.dialogs.alerts[1].message, "Save changes to Untitled?");
    EXPECT_TRUE(f.window.isVisible());

    // A running build: refused without a question.
    f.e.isBuildingGame.set(true);
    // The menus may be rebuilt while settling; quit() fetches its action only afterwards, so it
    // does not hold a deleted one.
    settle(f);
    quit()->trigger();
    settle(f);
    EXPECT_EQ(f.dialogs.alerts.size(), 2u);
    EXPECT_EQ(f.messages().back(), "Finish or cancel the running build before closing.");
    EXPECT_TRUE(f.window.isVisible());

    // Discarding the changes lets the window close.
    f.e.isBuildingGame.set(false);
    settle(f);
    f.dialogs.alertAnswers = {1};
    quit()->trigger();
    // The question comes a third time overall: About, the cancelled question and this one. Cancel
    // was not remembered as an answer, whereas a discard is.
    EXPECT_EQ(f.dialogs.alerts.size(), 3u);
    // Read without settling: the window closes within the trigger itself.
    EXPECT_FALSE(f.window.isVisible());
}

// The menu bar is built once at the start; a scene opened or saved since then shows in File > Open Recent
// without a restart.
TEST(EditorMainWindow, OpenRecentFollowsTheScenesOpenedSinceTheStart)
{
    WindowFixture f;
    // Returns the entries below the first separator of Open Recent, or an empty list if there is
    // no such submenu. It searches the File menu anew on each call, since a rebuild can replace
    // the submenu.
    const auto scenes = [&] {
        std::vector<std::string> out;
        QMenu* recent = nullptr;
        for (QAction* action : f.window.menus().menu("File")->actions())
            if (action->menu() && action->text() == "Open Recent")
                recent = action->menu();
        if (!recent)
            return out;
        bool below = false;
        for (QAction* action : recent->actions()) {
            if (below)
                out.push_back(action->text().toStdString());
            // Updated after the entry was handled, so the first separator is not listed itself;
            // collecting starts with the entry that follows it.
            below = below || action->isSeparator();
        }
        return out;
    };
    EXPECT_EQ(scenes(), (std::vector<std::string> {"No Recent Scenes"}));
    const std::filesystem::path side = f.scratch.path() / "Scenes" / "Side.sscene";
    writeFile(side.string(), "{}");
    f.e.loadScene(side, false);
    settle(f);
    // An entry shows the file name without its extension, then the full path, so two scenes of the
    // same name can be told apart.
    EXPECT_EQ(scenes(), (std::vector<std::string> {"Side \u2014 " + side.string()}));
    const std::filesystem::path copy = f.scratch.path() / "Scenes" / "Copy.sscene";
    // The answer is queued before saveSceneAs() runs, because the save panel is answered during
    // that call.
    f.dialogs.panelAnswers = {copy.string()};
    ASSERT_TRUE(f.e.saveSceneAs());
    settle(f);
    // Saving under a new name counts as a use of that file, and the newest entry comes first.
    EXPECT_EQ(scenes(),
        (std::vector<std::string> {"Copy \u2014 " + copy.string(), "Side \u2014 " + side.string()}));
}

// Losing the active state can be signalled several times in a row, by the application and by
// minimizing; together they must write one recovery copy until the window becomes active again.
TEST(EditorMainWindow, LeavingTheActiveStateFlushesRecoveryOnce)
{
    // Declared before the fixture, so the setting is in force while the model and the window are
    // created and until both are gone.
    EnvGuard autosave("SOLVARIN_DISABLE_EDITOR_AUTOSAVE", nullptr);
    WindowFixture f;
    f.e.sceneDirty.set(true);
    f.bridge.history["dirty"] = true;
    // rfind with position 0 tests for a prefix. The calls are counted without being removed, so
    // the results are running totals over the test.
    auto flushes = [&] {
        return std::count_if(f.bridge.calls.begin(), f.bridge.calls.end(),
            [](const std::string& call) { return call.rfind("recovery ", 0) == 0; });
    };
    // Three signs of leaving follow without a return in between: inactive, minimized, inactive
    // again. The first is enough for the copy, and the other two must not add one.
    f.window.noteApplicationActive(false);
    f.window.showMinimized();
    f.window.noteApplicationActive(false);
    EXPECT_EQ(flushes(), 1);
    f.window.showNormal();
    // Becoming active again is what allows the next flush, taking the total from 1 to 2.
    f.window.noteApplicationActive(true);
    f.window.noteApplicationActive(false);
    EXPECT_EQ(flushes(), 2);
}

// The tint widget exists from the start and is merely shown and hidden, so its pointer stays
// usable through the test.
TEST(EditorMainWindow, PlayingTintsTheWholeWindowAndStoppingClearsIt)
{
    WindowFixture f;
    auto* tint = f.window.findChild<QWidget*>("playTint");
    ASSERT_TRUE(tint);
    EXPECT_FALSE(tint->isVisible());
    // Samples a point 1 pixel from the left edge and halfway down the 800 high window. The same
    // point is read again while playing, so the difference comes from the tint.
    const QColor edited = f.window.grab().toImage().pixelColor(1, 400);
    f.e.isPlaying.set(true);
    settle(f);
    EXPECT_TRUE(tint->isVisible());
    EXPECT_EQ(tint->geometry(), f.window.centralWidget()->rect());
    const QColor playing = f.window.grab().toImage().pixelColor(1, 400);
    EXPECT_GT(playing.green(), edited.green() + 60) << "the window's edge shows the play colour";
    f.e.isPlaying.set(false);
    settle(f);
    EXPECT_FALSE(tint->isVisible());
}

// Works on a bare status bar without a window: model values go in, the labels are read after
// settling, and at the end a click changes the model back.
TEST(EditorStatusBar, SceneMarksAndRecovery)
{
    widgetTestApp();
    ModelFixture f;
    EditorState& e = f.make();
    EditorStatusBar bar(e);
    bar.show();
    // An empty name is shown as "Untitled", and the dot in front marks unsaved changes.
    e.sceneName.set("");
    e.sceneDirty.set(true);
    settle(f);
    EXPECT_EQ(text(&bar, "sceneName"), QString::fromUtf8("\u25CF Untitled"));
    EXPECT_EQ(text(&bar, "unsavedState"), "Unsaved");
    EXPECT_EQ(text(&bar, "recoveryState"), "");
    EXPECT_EQ(text(&bar, "playState"), "Ready");
    EXPECT_EQ(text(&bar, "selection"), "No selection");
    e.lastRecoverySaveDate.set(1.0);
    // Paused is set without playing, and the play state must go on saying "Ready".
    e.isPaused.set(true);
    e.selectedEntityUUIDs.set({"A"});
    settle(f);
    EXPECT_EQ(text(&bar, "unsavedState"), "Unsaved") << "the recovery copy hides nothing";
    EXPECT_EQ(text(&bar, "recoveryState"), "Recovery saved");
    EXPECT_EQ(text(&bar, "playState"), "Ready");
    EXPECT_EQ(text(&bar, "selection"), "1 selected");
    // The recovery date stays set in the model. Its label still disappears, because it is shown
    // just for a scene with unsaved changes.
    e.sceneDirty.set(false);
    e.sceneName.set("Main");
    settle(f);
    EXPECT_EQ(text(&bar, "sceneName"), "Main");
    EXPECT_EQ(text(&bar, "unsavedState"), "");
    EXPECT_EQ(text(&bar, "recoveryState"), "");

    // Sets up the opposite of what the button should bring about: a collapsed dock, the other tab
    // and the console switched off. The click has to change all three, and does so at once,
    // without settling.
    e.dockCollapsed.set(true);
    e.dockTab.set(DockTab::Assets);
    e.showConsole.set(false);
    bar.findChild<QToolButton*>("consoleButton")->click();
    EXPECT_TRUE(e.showConsole());
    EXPECT_EQ(e.dockTab(), DockTab::Console);
    EXPECT_FALSE(e.dockCollapsed());
}

// The game's lines and the materials' warnings, logged on any thread, join the console with their severity
// and the badge counts them; the engine's other lines stay out, and nothing arrives once the console lets go.
TEST(EditorStatusBar, GameLinesAndFaultsReachTheConsoleAndItsBadge)
{
    widgetTestApp();
    ModelFixture f;
    EditorState& e = f.make();
    EditorStatusBar bar(e);
    settle(f);
    // Clears what the setup logged, so the comparison below can expect an exact list.
    e.consoleLogs.set({});
    // Held by pointer so that it can be destroyed in the middle of the test, while the model and
    // the bar live on.
    auto moduleLines = std::make_unique<ModuleLogConsole>(e);
    {
        const LogCapture quiet;
        std::thread engine([] {
            Log::write(LogLevel::Info, "[GameModule] Prober: crate at 0 1 0");
            Log::write(LogLevel::Warning, "[GameModule] Saver: slot 3 is old");
            Log::error("GameModule", "SampleGame.Faulty: Update callback threw: Faulty gave up at frame 10");
            Log::error("GameModule", "SampleCrash.Crasher: Module code crashed (SIGSEGV)");
            Log::error("TextureLoader", "Cannot read Textures/Missing.png");
            Log::info("Renderer", "Frame 12");
            Log::warning("Material", "Material \"Crate Wood\": the albedo texture file is missing: Checker.png");
            Log::info("Material", "Material \"Crate Wood\" cooked");
        });
        // The thread must have finished before settling, or some of its lines might arrive after
        // the list is read.
        engine.join();
    }
    settle(f);
    std::vector<std::pair<ConsoleLog::LogType, std::string>> shown;
    for (const ConsoleLog& log : e.consoleLogs())
        shown.emplace_back(log.type, log.message);
    using T = ConsoleLog::LogType;
    // Of the eight lines five remain: the four of the game module and the material's warning. The
    // texture loader's error, the renderer's line and the material's plain information are left
    // out. A tag written inside the text and one passed as a category give the same "[GameModule]"
    // prefix.
    EXPECT_EQ(shown, (std::vector<std::pair<T, std::string>> {{T::Info, "[GameModule] Prober: crate at 0 1 0"},
                         {T::Warning, "[GameModule] Saver: slot 3 is old"},
                         {T::Error, "[GameModule] SampleGame.Faulty: Update callback threw: Faulty gave up at frame 10"},
                         {T::Error, "[GameModule] SampleCrash.Crasher: Module code crashed (SIGSEGV)"},
                         {T::Warning, "[Material] Material \"Crate Wood\": the albedo texture file is missing: "
                                      "Checker.png"}}));
    // Counts the lines above by severity: Saver and the material are the two warnings, Faulty and
    // Crasher the two errors; the Info line is not counted.
    EXPECT_EQ(bar.findChild<QToolButton*>("consoleButton")->accessibleName(), "2 warnings 2 errors");

    // From here on the console no longer listens, so the error logged next must leave the count at
    // five.
    moduleLines.reset();
    {
        const LogCapture quiet;
        Log::error("GameModule", "SampleGame.Faulty: Lifecycle callback threw");
    }
    settle(f);
    EXPECT_EQ(e.consoleLogs().size(), 5u);
}

// The filter changes what is displayed but not what is copied, and the placeholder is not filtered
// away.
TEST(BuildWorkspace, OutputFilterAndCopy)
{
    widgetTestApp();
    ModelFixture f;
    EditorState& e = f.make();
    BuildWorkspace document(e);
    document.show();
    auto* output = document.findChild<QPlainTextEdit*>("output");
    EXPECT_EQ(output->toPlainText(), "No build output yet.");
    document.findChild<QCheckBox*>("errorsOnly")->setChecked(true);
    settle(f);
    EXPECT_EQ(output->toPlainText(), "No build output yet.");
    // Four lines, of which the filter drops "Compiling" and keeps the warning, the error and the
    // failure.
    const std::string whole = "Compiling\nwarning: x\nERROR y\nBuild FAILED";
    e.packagingTask().output.set(whole);
    e.packagingTask().exitStatus.set(130);
    settle(f);
    EXPECT_EQ(output->toPlainText(), "warning: x\nERROR y\nBuild FAILED");
    EXPECT_EQ(text(&document, "exitStatus"), "Exit 130");
    document.findChild<QPushButton*>("copyOutput")->click();
    // The copy button takes the full output, including the line hidden by the filter.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), whole);
    EXPECT_FALSE(document.findChild<QPushButton*>("reloadBakedScene")->isVisibleTo(&document));
}

// Compares the header before and after a project with spatial tools is set on the model.
TEST(WorkbenchHeader, TitleToolsAndProjectMenus)
{
    widgetTestApp();
    ModelFixture f;
    EditorState& e = f.make();
    WorkbenchHeader header(e);
    header.show();
    // Returns a menu's entries as text, with "|" for a separator. Emitting aboutToShow() by hand
    // lets the menu prepare itself as it would on opening, without a popup that blocks the test.
    auto entries = [&](const char* button) {
        QStringList out;
        QMenu* menu = header.findChild<QToolButton*>(button)->menu();
        emit menu->aboutToShow();
        // Qt needs "&&" in an action's text to display one ampersand, so it is turned back here
        // and the lists can be written as the user reads them.
        for (QAction* action : menu->actions())
            out << (action->isSeparator() ? QString("|") : action->text().replace("&&", "&"));
        return out;
    };
    EXPECT_EQ(text(&header, "projectName"), "SOLVARIN");
    EXPECT_EQ(entries("toolsMenu"), (QStringList {"World", "Source", "Animation", "Build & Bake", "Project Settings", "|",
                                        QString::fromUtf8("Add Spatial Tools\u2026")}));
    EXPECT_EQ(entries("projectMenu").size(), 3);
    EXPECT_FALSE(header.findChild<QLabel*>("activeOperation")->isVisibleTo(&header));

    e.projectName.set("Arena");
    e.spatialEnabled.set(true);
    e.projectRootURL.set(std::filesystem::path("/work/Arena"));
    // An empty string is a value and differs from no operation at all; the indicator depends on
    // whether a value is present.
    e.activeOperation.set(std::string());
    settle(f);
    EXPECT_EQ(text(&header, "projectName"), "Arena");
    EXPECT_TRUE(header.findChild<QLabel*>("spatialMark")->isVisibleTo(&header));
    // With spatial tools on, "Experiments" joins the documents, and the separator with the offer
    // to add the tools is gone.
    EXPECT_EQ(entries("toolsMenu"),
        (QStringList {"World", "Source", "Experiments", "Animation", "Build & Bake", "Project Settings"}));
    EXPECT_EQ(entries("projectMenu").back(), "Reveal in Finder");
    // An empty operation still shows the indicator.
    EXPECT_TRUE(header.findChild<QLabel*>("activeOperation")->isVisibleTo(&header));

    header.findChild<QPushButton*>("commandSearch")->click();
    EXPECT_TRUE(e.commandPaletteRequested());
}

// A kept document in the back stays on screen, only fully transparent and out of reach: the explorer in the
// world document keeps its chosen folder and its open rows while another document is in front.
TEST(EditorMainWindow, TheExplorerKeepsItsFoldersWhileTheWorldDocumentIsInTheBack)
{
    WindowFixture f;
    const std::filesystem::path assets = f.scratch.path() / "Game/Assets";
    AssetBrowserPanel* explorer = showExplorer(f, assets, {"Textures/Rock/rock.txt", "Models/ship.fbx"});
    ASSERT_TRUE(explorer);
    QWidget* world = f.window.documentView(EditorDocument::World);
    AssetBrowserModel& m = explorer->model();
    // The folder tree is not ready at once, so the test settles up to 50 times and stops as soon
    // as it exists. The bound turns a tree that never comes into a failure instead of a hang.
    for (int i = 0; i < 50 && !m.folderTree; ++i)
        settle(f);
    ASSERT_TRUE(m.folderTree) << "the folder tree was never built";
    const std::string textures = (assets / "Textures").string();
    // Chooses a state that a fresh explorer would not have by itself: a subfolder selected and
    // open, and the root folder closed. A rebuilt panel would thus be noticed.
    m.selectedFolderURL = textures;
    m.expandedFolders.insert(textures);
    m.expandedFolders.erase(assets.string());
    const std::set<std::string> expanded = m.expandedFolders;
    // Remembers which load produced the tree; an equal number at the end means that no new load
    // was started.
    const uint64_t load = m.folderTreeLoadID();

    f.e.openDocument(EditorDocument::Source);
    settle(f);
    QWidget* source = f.window.documentView(EditorDocument::Source);
    EXPECT_TRUE(world->isVisible()) << "the world document stays on screen";
    // qobject_cast gives null for a missing effect or one of another kind, and the check below
    // tests for that before reading the opacity.
    auto* clear = qobject_cast<QGraphicsOpacityEffect*>(world->graphicsEffect());
    EXPECT_TRUE(clear && clear->opacity() == 0.0) << "the world document is fully transparent";
    // Transparent widgets still receive the mouse, so this attribute is needed to let clicks
    // through to the document in front.
    EXPECT_TRUE(world->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(source->graphicsEffect());

    f.e.openDocument(EditorDocument::World);
    settle(f);
    EXPECT_FALSE(world->graphicsEffect());
    EXPECT_FALSE(world->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The roles are swapped: now the source document carries the effect.
    EXPECT_TRUE(qobject_cast<QGraphicsOpacityEffect*>(source->graphicsEffect()));
    EXPECT_EQ(m.folderTreeLoadID(), load) << "the tree was not reloaded";
    EXPECT_EQ(m.selectedFolderURL, textures);
    EXPECT_EQ(m.expandedFolders, expanded);
}

// At the window's default 1280 x 800 the dock has its least height (190) and clips the explorer (at least 170
// high) to it: the rows above the grid are small controls and the filter tabs their padded line, so the grid
// keeps the rest, enough for a whole row of pictures at the smallest tile and, in the list, a whole row and the
// start of the next.
TEST(EditorMainWindow, TheExplorerGridKeepsTheDockAtTheDefaultSize)
{
    WindowFixture f;
    AssetBrowserPanel* explorer = showExplorer(f, f.scratch.path() / "Game/Assets", {"Models/boat.fbx", "Models/ship.fbx"});
    ASSERT_EQ(f.window.size(), QSize(1280, 800));
    ASSERT_TRUE(explorer);
    // Waits for both files to be listed, since their positions are read below; gives up after 50
    // rounds.
    for (int i = 0; i < 50 && explorer->items().size() < 2; ++i)
        settle(f);
    ASSERT_EQ(explorer->items().size(), 2u);
    QWidget* dock = explorer->parentWidget();
    ASSERT_EQ(dock->height(), 190);
    QWidget* grid = explorer->assetView()->viewport();

    // The height needed to show the first tile's picture: an offset of 6 plus 0.6 of the smallest
    // tile size, with the fraction cut off.
    const int picture = 6 + int(0.6 * AssetBrowserModel::kGridMinimum);
    // The third value says how much of the item must be visible: 0 asks for the whole item,
    // another number for that many pixels from its top. So the first list row must be seen whole,
    // and of the second its upper 12 pixels.
    for (const auto& [mode, item, bottom] : std::vector<std::tuple<AssetViewMode, size_t, int>> {
             {AssetViewMode::Grid, 0, picture}, {AssetViewMode::List, 0, 0}, {AssetViewMode::List, 1, 12}}) {
        SCOPED_TRACE(rawValue(mode));
        explorer->model().viewMode = mode;
        explorer->model().setGridSize(AssetBrowserModel::kGridMinimum);
        explorer->refresh();
        settle(f);
        // Both areas are brought into the dock's coordinates and intersected, because a widget's
        // own size does not tell how much of it its parent cuts off.
        const QRect shown = QRect(grid->mapTo(dock, QPoint(0, 0)), grid->size()).intersected(dock->rect());
        const QRect rect = explorer->itemRect(explorer->items()[item].path);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: an item at top 0
        // with height 30 has bottom 29 and needs 30 pixels.
        const int needed = bottom ? rect.top() + bottom : rect.bottom() + 1;
        EXPECT_GE(shown.height(), needed) << "the grid shows " << shown.height() << " of the dock's 190";
    }
}

// The selected texture's settings stand below the grid in its column while the explorer is no wider than
// 1040: at the default size and with the dock raised, the form never lies over the grid's search and filter
// row, and its three toggles are drawn whole, one under another, 10 apart, where the dock shows them.
TEST(EditorMainWindow, ATexturesSettingsStandBelowTheGridWithReadableToggles)
{
    WindowFixture f;
    const std::filesystem::path assets = f.scratch.path() / "Game/Assets";
    AssetBrowserPanel* explorer = showExplorer(f, assets, {"Models/boat.fbx", "Textures/Checker.png"});
    ASSERT_TRUE(explorer);
    for (int i = 0; i < 50 && explorer->items().size() < 2; ++i)
        settle(f);
    ASSERT_EQ(explorer->items().size(), 2u);
    const std::string checker = (assets / "Textures/Checker.png").string();
    // The metadata has to be in place before the click, as selecting the texture brings up its
    // settings. It is stored under the file's full path.
    f.bridge.metas[checker] = {{"guid", "G"}, {"texture", nlohmann::json::object()}};
    // itemRect() is in the viewport's coordinates, so the click goes to the viewport and not to
    // the view around it.
    QTest::mouseClick(explorer->assetView()->viewport(), Qt::LeftButton, {}, explorer->itemRect(checker).center());
    settle(f);
    QWidget* dock = explorer->parentWidget();
    // Both cases use the same window, with the texture still selected; the second raises the dock
    // from where the first left it.
    for (const auto& [name, raise] : std::vector<std::pair<const char*, int>> {{"default", 0}, {"raised", 240}}) {
        SCOPED_TRACE(name);
        if (raise) {
            PanelResizeHandle* handle = nullptr;
            // Looks for the handle with the horizontal axis; handles of the other axis leave the
            // one found so far unchanged.
            for (QWidget* w : f.window.findChildren<QWidget*>())
                if (auto* found = dynamic_cast<PanelResizeHandle*>(w))
                    handle = found->axis() == PanelResizeHandle::Axis::Horizontal ? found : handle;
            ASSERT_TRUE(handle);
            const QPoint at(handle->width() / 2, handle->height() / 2);
            QTest::mousePress(handle, Qt::LeftButton, {}, at);
            // Drags upwards in two steps, by 120 and then 240 pixels; y grows downwards in Qt, so
            // the distance is subtracted.
            QTest::mouseMove(handle, at - QPoint(0, raise / 2));
            QTest::mouseMove(handle, at - QPoint(0, raise));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, at - QPoint(0, raise));
            settle(f);
            // Confirms that the drag took effect, without fixing an exact height.
            ASSERT_GT(dock->height(), 250);
        }
        // Saves a picture of the window for each case if this variable names a folder. The checks
        // do not depend on it.
        if (const char* folder = std::getenv("SOLVARIN_WIDGET_SHOTS"))
            f.window.grab().save(QString(folder) + "/explorer-settings-" + name + ".png");
        AssetImportSettingsPanel* form = explorer->settingsPanel();
        ASSERT_TRUE(form->isVisible());
        EXPECT_FALSE(explorer->settingsBeside());
        auto* grid = explorer->findChild<QWidget*>("assetGridPanel");
        auto* tabs = explorer->findChild<QWidget*>("filterTabs");
        // The rectangles of grid, form and tabs are all mapped to the dock, since their own
        // positions relate to different parents and could not be compared.
        const QRect gridRect(grid->mapTo(dock, QPoint(0, 0)), grid->size());
        const QRect formRect(form->mapTo(dock, QPoint(0, 0)), form->size());
        const QRect tabsRect(tabs->mapTo(dock, QPoint(0, 0)), tabs->size());
        // The + 1 steps past the inclusive bottom row, and the 5 is the least gap wanted between
        // grid and form.
        EXPECT_GE(formRect.top(), gridRect.bottom() + 1 + 5) << "the form lies over the grid";
        EXPECT_GE(formRect.top(), tabsRect.bottom() + 1) << "the form lies over the filter row";
        EXPECT_EQ(formRect.left(), gridRect.left());
        EXPECT_EQ(formRect.width(), gridRect.width());
        auto* column = explorer->findChild<QScrollArea*>("assetCentreColumn");
        ASSERT_TRUE(column);
        // The part of the scrolling column that can be seen; anything outside it is scrolled away
        // even if it lies within the dock.
        const QRect viewport(column->viewport()->mapTo(dock, QPoint(0, 0)), column->viewport()->size());
        if (raise) {
            EXPECT_GE(tabsRect.top(), viewport.top()) << "the raised dock hides the search and filter row";
        }
        // Starts as a null rectangle in each case, so the first toggle is not compared with one
        // above it.
        QRect previous;
        for (const char* title : {"sRGB", "Flip Y", "Normal Map"}) {
            SCOPED_TRACE(title);
            auto* toggle = form->findChild<QCheckBox*>(title);
            ASSERT_TRUE(toggle);
            const QRect rect(toggle->mapTo(dock, QPoint(0, 0)), toggle->size());
            // A toggle squeezed below its size hint would have its text or box cut, even without
            // overlapping a neighbour.
            EXPECT_GE(rect.height(), toggle->sizeHint().height());
            // The toggle must lie inside both areas, because either the dock or the scrolling
            // column could clip it.
            EXPECT_TRUE(dock->rect().contains(rect) && viewport.contains(rect)) << "cut off";
            if (!previous.isNull()) {
                EXPECT_GT(rect.top(), previous.bottom()) << "over the toggle above";
            }
            previous = rect;
        }
        // The form's rows stand 10 apart: the header, its divider, the section and the buttons.
        auto* section = form->findChild<QWidget*>("settingsSection");
        auto* apply = form->findChild<QPushButton*>("applySettings");
        ASSERT_TRUE(section && apply);
        // Mapping a point at the section's full height gives the edge just below it. For example,
        // a section at 60 with height 90 ends at 150, and the button must start at 160.
        EXPECT_EQ(apply->mapTo(form, QPoint(0, 0)).y(), section->mapTo(form, QPoint(0, section->height())).y() + 10);
    }
}
