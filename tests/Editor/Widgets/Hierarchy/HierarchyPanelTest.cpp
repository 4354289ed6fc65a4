/*
 * Drives the hierarchy panel of the editor with real Qt mouse, key and drag events and checks the
 * shown rows, the selection and the calls that reach the engine. Most tests use PanelFixture:
 * publish puts JSON rows into a fake bridge, the model refreshes, settle runs the queued work, and
 * rows reads the tree back as short text. ScriptedDrag takes the place of the platform's drag
 * loop, so a drop runs synchronously inside the mouse move. The last two tests put the same panel
 * over the running engine through RealEnginePanel and are skipped when that engine cannot start.
 */
#include "Widgets/Hierarchy/HierarchyPanel.h"
#include "Bridge/SolvarinEngineBridge.h"
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/MouseInput.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Entity.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"
#include "Support/Quietly.h"
#include "Support/TempFolder.h"
#include "UI/Shell/EditorPaletteModel.h"
#include "UI/State/SharedEditorBridge.h"
#include "Widgets/Shell/EditorMenuBar.h"
#include "Widgets/World/EditorToolbar.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Hierarchy/HierarchyItem.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
using Calls = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// One engine list row. An empty parent makes a root. The parent is not checked, so tests can name
// a missing uuid or form a loop on purpose.
json entity(const std::string& uuid, const std::string& name, const std::string& parent = "",
    bool animator = false, bool skinned = false)
{
    return {{"uuid", uuid}, {"name", name}, {"parent", parent}, {"skinned", skinned}, {"animator", animator},
        {"clipCount", 0}};
}

/// A hierarchy panel in a shown test window over the fake engine.
struct PanelFixture : ModelFixture {
    // Members are built in this order, and a QWidget needs a QApplication to exist first, so this
    // has to stay above window.
    QApplication& application = widgetTestApp();
    EditorState& e = make();
    // Destroyed before the ModelFixture base, and the panel goes with it as its child, so the
    // panel does not outlive the model it refers to.
    QWidget window;
    HierarchyPanel* panel = nullptr;

    PanelFixture()
    {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        panel = new HierarchyPanel(e, &window);
        column->addWidget(panel);
        window.resize(320, 640);
        window.show();
        // Keyboard focus needs an active window; the rename test checks that the inline field has
        // it.
        window.activateWindow();
        settle();
    }
    /// Lets the model's queues and the panel's next turn run.
    void settle()
    {
        awaitModelImports();
        // Draining the scheduler can post Qt events, and handling those can queue more work, hence
        // several rounds. Deferred deletes are sent explicitly because processEvents leaves them
        // waiting here, and widgets passed to deleteLater would live on into the next check.
        for (int i = 0; i < 3; ++i) {
            scheduler.drain();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    /// The engine lists `rows`; the model refreshes and publishes them.
    void publish(const json& rows)
    {
        // Replaces the whole list, so a test that wants to keep earlier entities has to pass them
        // again. The 0 is just a result for locked to hand back; nothing reads it.
        bridge.locked([&] {
            bridge.entities = rows;
            return 0;
        });
        refresh();
    }
    void refresh()
    {
        e.refreshEntityList();
        settle();
    }
    /// The shown rows as "A0 B1".
    std::string rows() const
    {
        // Uuid and depth are joined without a separator, so "c010" is entity c01 at depth 0 and
        // "C12" is entity C1 at depth 2.
        std::string text;
        for (const VisibleHierarchyRow& row : panel->rows())
            text += (text.empty() ? "" : " ") + row.node->entity->uuid + std::to_string(row.depth);
        return text;
    }
    QWidget* viewport() const { return panel->list()->viewport(); }
    /// The presentation of the entity's row as painted now.
    HierarchyItem item(const std::string& uuid) const
    {
        // Looks among the shown rows, so an entity under a folded parent counts as a failure. The
        // default item returned then lets the test go on to its other checks.
        for (const VisibleHierarchyRow& row : panel->rows())
            if (row.node->entity->uuid == uuid)
                return panel->itemFor(row);
        ADD_FAILURE() << uuid << " has no row";
        return {};
    }
    // The row has to be shown: an entity inside a folded parent has an empty rectangle and gives
    // no useful point to click.
    QPoint at(const std::string& uuid) const { return panel->rowRect(uuid).center(); }
    void click(const std::string& uuid, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, at(uuid));
        settle();
    }
    void search(const QString& text)
    {
        // Typing an empty string sends no keys, so it is clear() that ends a search when the text
        // is "". With other text it keeps the new search from being appended to the last one.
        auto* field = panel->findChild<QLineEdit*>("searchField");
        field->clear();
        QTest::keyClicks(field, text);
        settle();
    }
    /// The parent the fake engine holds for an entity.
    std::string parentOf(const std::string& uuid)
    {
        // An empty result means a root, so an entity that is not in the list at all gives "?" to
        // keep the two apart.
        return bridge.locked([&] {
            for (const json& row : bridge.entities)
                if (row["uuid"] == uuid)
                    return row["parent"].get<std::string>();
            return std::string("?");
        });
    }
    // Taking the calls empties the bridge's record, so calls of other kinds are dropped as well.
    // Tests also use this, ignoring the result, to start from a clean record before a drag.
    std::vector<std::string> parentCalls()
    {
        std::vector<std::string> out;
        for (const std::string& call : bridge.takeCalls())
            if (call.rfind("parent ", 0) == 0)
                out.push_back(call);
        return out;
    }
    /// The titles of a menu as "Rename|Duplicate|-|Delete", submenus as "Title[...]".
    static std::string titles(const QMenu& menu)
    {
        // A separator becomes "-" and takes part in the joining like a title, so the expected
        // texts check grouping and order too. A submenu is written by the same function, so
        // nesting can go to any depth.
        std::string text;
        for (QAction* action : menu.actions()) {
            text += text.empty() ? "" : "|";
            if (action->isSeparator())
                text += "-";
            else if (action->menu())
                text += action->text().toStdString() + "[" + titles(*action->menu()) + "]";
            else
                text += action->text().toStdString();
        }
        return text;
    }
    // Depth-first search for the first match; an entry is compared before its own submenu is
    // entered. Gives null when the title is nowhere in the menu. It is static so that tests
    // without a PanelFixture can use it too.
    static QAction* action(const QMenu& menu, const QString& title)
    {
        for (QAction* a : menu.actions()) {
            if (a->text() == title)
                return a;
            if (a->menu())
                if (QAction* inner = action(*a->menu(), title))
                    return inner;
        }
        return nullptr;
    }
};

/// A drag that the test steers: it enters the list, moves over the given points and drops on the last
/// one (or leaves when `drop` is false), as the platform would during `QDrag::exec`.
struct ScriptedDrag {
    // The path must hold at least one point, because run enters at the first and drops at the
    // last. Points are in the coordinates of the target widget.
    explicit ScriptedDrag(std::vector<QPoint> points, bool dropAtEnd = true)
        : path(std::move(points))
        , drop(dropAtEnd)
    {
    }
    std::vector<QPoint> path;
    bool drop = true;
    // Runs once, after the last move and before the drop or leave. This is the one moment when a
    // test can look at drop target, hint and dragged uuids, as they are reset when the drag ends.
    std::function<void()> whileOver;
    bool dropAccepted = false;

    Qt::DropAction run(QDrag& drag, QWidget* target)
    {
        // Handles what the start of the drag has posted, so the panel is up to date before the
        // enter event arrives.
        QApplication::processEvents();
        const QMimeData* data = drag.mimeData();
        QDragEnterEvent enter(path.front(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // The first point gets a move as well as the enter. A path of {E, D} therefore hovers E,
        // then D, and drops on D.
        for (const QPoint& point : path) {
            QDragMoveEvent move(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
        }
        if (whileOver)
            whileOver();
        // Without a drop the target just sees the drag leave, and the caller gets the result that
        // QDrag::exec gives when nothing took the data.
        if (!drop) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(target, &leave);
            return Qt::IgnoreAction;
        }
        QDropEvent dropped(path.back(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        dropAccepted = dropped.isAccepted();
        // A refused drop reports IgnoreAction whatever action was proposed, so the source side can
        // tell it from a completed move.
        return dropAccepted ? dropped.dropAction() : Qt::IgnoreAction;
    }
};

/// Presses on a row, moves past the drag distance and lets `drag` play the rest.
void dragRow(PanelFixture& f, const std::string& uuid, ScriptedDrag& drag)
{
    // The runner stays installed after this function returns and refers to both f and drag. A
    // later drag in the same test has to go through dragRow again, which replaces it.
    f.panel->setDragRunner([&](QDrag& d) { return drag.run(d, f.viewport()); });
    const QPoint from = f.at(uuid);
    QTest::mousePress(f.viewport(), Qt::LeftButton, {}, from);
    // Qt treats a press and move as a drag once the pointer has gone startDragDistance; the 4
    // extra pixels put it clearly past that. With Qt's default of 10 the pointer moves 14 pixels
    // down. The scripted enter, moves and drop all happen within this call.
    QTest::mouseMove(f.viewport(), from + QPoint(0, QApplication::startDragDistance() + 4));
    // Lets the button go again so that the next press in the test starts from a clean state.
    QTest::mouseRelease(
        f.viewport(), Qt::LeftButton, {}, from + QPoint(0, QApplication::startDragDistance() + 4));
    f.settle();
}

/// A hierarchy panel `height` high in a shown window, its model over the real engine's bridge.
struct RealEnginePanel {
    // The editor keeps using these services, so they are declared before it and destroyed after
    // it.
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    // The scheduler fills two of the service slots, so one drain in settle serves both.
    EditorState editor {EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT}};
    // Declared after the editor, so it goes first on destruction and takes the panel with it while
    // the model is still there.
    QWidget window;
    HierarchyPanel* panel = new HierarchyPanel(editor, &window);

    explicit RealEnginePanel(int height)
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(panel);
        window.resize(320, height);
        window.show();
    }
    void settle()
    {
        // Drained work can post events that queue further work, so the pair is repeated. This does
        // not wait for a model import, which is why the test that imports a model adds its own
        // wait.
        for (int i = 0; i < 4; ++i) {
            quietly([&] { scheduler.drain(); });
            QApplication::processEvents();
        }
    }
};

} // namespace

TEST(HierarchyPanel, TreeFollowsThePublishedListAndSearchListsMatchesFlat)
{
    PanelFixture f;
    // An empty list is a valid state and gives no rows.
    EXPECT_EQ(f.rows(), "");
    f.publish(
        json::array({entity("A", "A"), entity("B", "B", "A"), entity("C", "C"), entity("D", "D", "A")}));
    EXPECT_EQ(f.rows(), "A0 B1 D1 C0");

    // The new rows cover the odd parents: red names a parent that is not listed and is shown as a
    // root; self is its own parent, and x and y are each other's, so none of these three can be
    // reached from a root. c01 sits under the new, still folded cube. C had no child before but
    // already counts as expanded, so ct is visible at once.
    f.publish(json::array({entity("A", "A"), entity("B", "B", "A"), entity("C", "C"), entity("D", "D", "A"),
        entity("cube", "Cube", "A"), entity("red", "RedCUBE", "red-parent"), entity("c01", "cube_01", "cube"),
        entity("ct", "cube thing", "C"), entity("self", "Self cube", "self"), entity("x", "X cube", "y"),
        entity("y", "Y", "x")}));
    // Newcomers start collapsed; loops are left out of the tree.
    EXPECT_EQ(f.rows(), "A0 B1 D1 cube1 C0 ct1 red0");
    // Folding A hides B, D and cube together; the other roots stay as they are.
    f.panel->toggleExpanded("A");
    EXPECT_EQ(f.rows(), "A0 C0 ct1 red0");

    // Text made of blanks alone does not start a search, so the tree stays.
    f.search("   ");
    EXPECT_FALSE(f.panel->isSearching());
    EXPECT_EQ(f.rows(), "A0 C0 ct1 red0");

    // Matches stand alone at depth 0, without disclosure, loops included, whatever is collapsed above them.
    f.search("cube");
    EXPECT_EQ(f.rows(), "cube0 red0 c010 ct0 self0 x0");
    for (const char* uuid : {"cube", "self", "x"})
        EXPECT_FALSE(f.item(uuid).hasChildren) << uuid;
    // Although blanks alone are ignored, a trailing space after a word counts. "cube thing"
    // contains "cube " while "Cube", "RedCUBE", "cube_01" and the names that end in "cube" do not.
    f.search("cube ");
    EXPECT_EQ(f.rows(), "ct0");
    f.search("");
    EXPECT_EQ(f.rows(), "A0 C0 ct1 red0");
}

TEST(HierarchyPanel, AnOpenedSceneSharingNoEntityShowsCollapsedAndTheNextListChangeOpensIt)
{
    PanelFixture f;
    const TempFolder temp;
    const std::string project = temp / "P";
    writeFile(temp / "P/Project.sproj", R"({"startupScene":"Scenes/A.sscene"})");
    writeFile(temp / "P/Scenes/A.sscene", "{}");
    writeFile(temp / "P/Scenes/B.sscene", "{}");
    f.bridge.projectInfo = {{"name", "P"}, {"rootPath", project}};
    // Scene X: a group of ten children and a camera, uuids marked with X.
    auto scene = [](const std::string& x) {
        // For "A" this gives the group GA, its children A0 to A9 and the camera camA. Scenes made
        // with different marks therefore have no uuid in common, which is the condition under
        // test.
        json rows = json::array({entity("G" + x, "Group")});
        for (int i = 0; i < 10; ++i)
            rows.push_back(entity(x + std::to_string(i), "Child", "G" + x));
        rows.push_back(entity("cam" + x, "Main Camera"));
        return rows;
    };
    // The rows of such a scene with its group open: for "A" it reads "GA0 A01 A11 ... A91 camA0",
    // where "A01" is child A0 at depth 1.
    auto expanded = [](const std::string& x) {
        std::string text = "G" + x + "0";
        for (int i = 0; i < 10; ++i)
            text += " " + x + std::to_string(i) + "1";
        return text + " cam" + x + "0";
    };
    // The scene files hold just "{}", so the content comes from here: loading Scenes/B.sscene has
    // the stem "B" and lists scene("B").
    f.bridge.duringLoad = [&](const std::string& path) {
        f.bridge.locked([&] {
            f.bridge.entities = scene(std::filesystem::path(path).stem().string());
            return 0;
        });
    };
    // The engine's scene before the project's: what the window shows first.
    f.publish(json::array({entity("cam", "Main Camera"), entity("light", "Directional Light")}));
    EXPECT_EQ(f.rows(), "cam0 light0");

    // The project's scene shares no entity with the expanded set: it shows collapsed...
    f.e.openProject(project);
    f.settle();
    // If the project's startup scene had not been loaded, the row checks below would say nothing
    // about opening a scene.
    ASSERT_EQ(f.e.sceneName(), "A");
    EXPECT_EQ(f.rows(), "GA0 camA0");
    EXPECT_FALSE(f.item("GA").isExpanded);
    // ...and the next list change opens every node.
    json grown = scene("A");
    // The rows of scene A are all kept and one is added, so this is a change within the same scene
    // and not a switch to another.
    grown.push_back(entity("new", "New"));
    f.publish(grown);
    EXPECT_EQ(f.rows(), expanded("A") + " new0");
    EXPECT_TRUE(f.item("GA").isExpanded);
    for (int i = 0; i < 10; ++i) {
        // Group, ten children, camera and the new entity make thirteen rows, and the ten children
        // have to lie fully inside the viewport of the 640 pixel window.
        const QRect row = f.panel->rowRect("A" + std::to_string(i));
        EXPECT_TRUE(f.viewport()->rect().contains(row)) << i;
        EXPECT_EQ(f.item("A" + std::to_string(i)).depth, 1) << i;
    }

    // A fold survives ordinary rebuilds: a new entity, a save.
    f.panel->toggleExpanded("GA");
    // The list changes again, as it did when everything opened, but now the scene has already been
    // opened once, so the user's fold has to win.
    grown.push_back(entity("newer", "Newer"));
    f.publish(grown);
    EXPECT_EQ(f.rows(), "GA0 camA0 new0 newer0");
    // The answer has to be queued before saveSceneAs asks for a path. It saves over the scene that
    // is open, so the entities keep their uuids.
    f.dialogs.panelAnswers = {temp / "P/Scenes/A.sscene"};
    f.e.saveSceneAs();
    f.refresh();
    EXPECT_EQ(f.rows(), "GA0 camA0 new0 newer0");

    // Another scene: collapsed, then open with its next change.
    f.e.loadScene(temp / "P/Scenes/B.sscene", false);
    f.settle();
    EXPECT_EQ(f.rows(), "GB0 camB0");
    json grownB = scene("B");
    grownB.push_back(entity("newB", "New"));
    f.publish(grownB);
    EXPECT_EQ(f.rows(), expanded("B") + " newB0");
    // The same scene opened again keeps its entities' expansion: its uuids are the same.
    f.panel->toggleExpanded("GB");
    // The load lists scene B afresh, so newB is gone, while GB keeps the fold made just before.
    f.e.loadScene(temp / "P/Scenes/B.sscene", false);
    f.settle();
    EXPECT_EQ(f.rows(), "GB0 camB0");
    EXPECT_FALSE(f.item("GB").isExpanded);

    // A new scene sharing nothing starts collapsed too.
    f.bridge.locked([&] {
        // Set before newScene, so the list the model reads next shares no uuid with scene B.
        f.bridge.entities = scene("N");
        return 0;
    });
    f.e.newScene();
    f.settle();
    EXPECT_EQ(f.rows(), "GN0 camN0");
}

TEST(HierarchyPanel, SearchIgnoresCaseAndSpellingOfComposedLettersButNotDiacritics)
{
    struct Case {
        QString name;
        QString search;
        bool match;
    };
    const Case cases[] = {
        {"Cube", "cube", true},
        {"RedCUBE", "cube", true},
        {"cube_01", "CUBE", true},
        {"Cube", "cube ", false},
        {"Caf\u00e9 Sign", "cafe\u0301", true},
        {"Cafe Sign", "caf\u00e9", false},
        {"Sphere", "cube", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HierarchyPanel::nameMatchesSearch(c.name, c.search), c.match)
            << c.name.toStdString() << " / " << c.search.toStdString();
}

TEST(HierarchyItem, IconColourBadgeAndCameraMenuByName)
{
    using Named = EditorTheme::NamedColor;
    struct Case {
        const char* name;
        bool animator;
        bool skinned;
        const char* icon;
        Named color;
        const char* badge;
        bool lookThrough;
    };
    // The rows fix which rule wins. An animator beats the name and the skinned flag: Hero has both
    // and shows ANIM, and Main Camera gets the walking figure. "Camera" beats "Light" in
    // CameraLight. The icon looks at letter case, so camera_rig gets no camera icon, yet the
    // look-through offer ignores case and icon alike and includes it.
    const Case cases[] = {
        {"Main Camera", true, false, "figure.walk", Named::Teal, "ANIM", true},
        {"camera_rig", false, false, "cube.transparent", Named::Gray, "", true},
        {"CameraLight", false, false, "video.fill", Named::Blue, "", true},
        {"Point Light", false, false, "lightbulb.fill", Named::Yellow, "", false},
        {"Cubes", false, true, "cube.fill", Named::Gray, "SKIN", false},
        {"Ground Plane", false, false, "cube.fill", Named::Gray, "", false},
        {"Cylinder", false, false, "cube.fill", Named::Gray, "", false},
        {"Hero", true, true, "figure.walk", Named::Teal, "ANIM", false},
        {"Empty", false, false, "cube.transparent", Named::Gray, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bare item is enough: icon, colour and badge come from its name and flags, with no
        // panel or engine behind it.
        HierarchyItem item;
        item.name = c.name;
        item.hasAnimator = c.animator;
        item.hasSkinned = c.skinned;
        EXPECT_EQ(item.iconForEntity(item.name), c.icon);
        EXPECT_EQ(item.colorForEntity(item.name), EditorTheme::namedColor(c.color));
        EXPECT_EQ(item.badge(), c.badge);
        EXPECT_EQ(HierarchyItem::offersLookThroughCamera(item.name), c.lookThrough);
    }
}

TEST(HierarchyItem, FillOutlineAndIndentation)
{
    // Building the expected colour with setAlphaF gives it QColor's own rounding of the fraction,
    // so exact comparison works.
    auto alpha = [](QColor color, float a) {
        color.setAlphaF(a);
        return color;
    };
    const QColor accent = EditorTheme::accent();
    HierarchyItem item;
    item.isSelected = true;
    // Both flags are set so that the order shows: the drop target look wins over selection,
    // selection wins over hover, and without any of them fill and outline are fully transparent.
    // The argument of rowBackground is the hover state.
    item.isDropTarget = true;
    EXPECT_EQ(item.rowBackground(true), alpha(accent, 0.22f));
    EXPECT_EQ(item.rowStroke(), accent);
    item.isDropTarget = false;
    EXPECT_EQ(item.rowBackground(true), alpha(accent, 0.14f));
    EXPECT_EQ(item.rowStroke(), alpha(accent, 0.72f));
    item.isSelected = false;
    EXPECT_EQ(item.rowBackground(true), alpha(EditorTheme::hoverFill(), 0.72f));
    EXPECT_EQ(item.rowStroke().alpha(), 0);
    EXPECT_EQ(item.rowBackground(false).alpha(), 0);

    // A leaf three levels down starts 36 points further in and keeps the disclosure's room before its icon.
    const QRectF row(0, 0, 300, 25);
    // Both items are laid out in the same row rectangle, so the differences come from depth and
    // from having children alone.
    HierarchyItem root;
    root.hasChildren = true;
    HierarchyItem leaf;
    leaf.depth = 3;
    const auto rootParts = root.layout(row);
    const auto leafParts = leaf.layout(row);
    // Three levels give 36, so each level indents by 12.
    EXPECT_DOUBLE_EQ(leafParts.disclosure.left() - rootParts.disclosure.left(), 36.0);
    EXPECT_DOUBLE_EQ(leafParts.icon.left() - leafParts.disclosure.left(),
        rootParts.icon.left() - rootParts.disclosure.left());
    EXPECT_DOUBLE_EQ(rootParts.disclosure.width(), 14.0);
    // The icon must start at or after the right edge of the 14 wide disclosure, so the two do not
    // overlap and a click on the chevron cannot land on the icon.
    EXPECT_GE(rootParts.icon.left() - rootParts.disclosure.left(), 14.0);
}

TEST(HierarchyPanel, ClicksSelectCtrlTogglesAndTheDisclosureFolds)
{
    PanelFixture f;
    f.publish(json::array({entity("A", "A"), entity("B", "B", "A"), entity("C", "C"), entity("D", "D")}));
    using Set = std::set<std::string>;
    f.click("A");
    EXPECT_EQ(f.e.selectedEntityUUIDs(), Set({"A"}));
    // With Ctrl a click adds an unselected row and removes a selected one; a plain click, as on D
    // further down, replaces the whole selection.
    f.click("C", Qt::ControlModifier);
    EXPECT_EQ(f.e.selectedEntityUUIDs(), Set({"A", "C"}));
    f.click("A", Qt::ControlModifier);
    EXPECT_EQ(f.e.selectedEntityUUIDs(), Set({"C"}));
    f.click("D");
    EXPECT_EQ(f.e.selectedEntityUUIDs(), Set({"D"}));
    EXPECT_TRUE(f.item("D").isSelected);
    EXPECT_FALSE(f.item("C").isSelected);

    // The chevron folds and unfolds without touching the selection.
    const QRect a = f.panel->rowRect("A");
    // Computes the chevron's place with the item's own layout instead of fixed pixels, so the test
    // follows changes in spacing. Depth stays 0 because A is a root.
    HierarchyItem parent;
    parent.hasChildren = true;
    const QPoint chevron = parent.layout(QRectF(a)).disclosure.center().toPoint();
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, chevron);
    f.settle();
    EXPECT_EQ(f.rows(), "A0 C0 D0");
    // The same point serves twice because A is the first row and does not move when its children
    // go.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, chevron);
    f.settle();
    EXPECT_EQ(f.rows(), "A0 B1 C0 D0");
    EXPECT_EQ(f.e.selectedEntityUUIDs(), Set({"D"}));
}

TEST(HierarchyPanel, InlineRenameTrimsSendsOnlyARealChangeAndEscapeCancels)
{
    PanelFixture f;
    f.publish(json::array({entity("cube", "Cube"), entity("lamp", "Lamp")}));
    // Drops the calls made while publishing, so that the helper below sees just what a rename
    // sends.
    f.bridge.takeCalls();
    // Opens the field by a double click, types, ends with the given key and returns the name calls
    // that were sent. The row must still be called "Cube" when this runs, so the case that really
    // renames has to come last.
    auto rename = [&](const QString& typed, int key) {
        doubleClick(f.viewport(), f.at("cube"));
        f.settle();
        QLineEdit* field = f.panel->renameField();
        EXPECT_TRUE(field);
        // A fatal gtest assertion cannot be used in a lambda that returns a value, so a missing
        // field is reported above and the helper leaves by hand.
        if (!field)
            return Calls {};
        EXPECT_EQ(field->text(), "Cube");
        EXPECT_TRUE(field->hasFocus());
        // The typed text has to replace what is there, which needs the field to open with its text
        // selected; otherwise "Door" would end up as "CubeDoor".
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key(key));
        f.settle();
        EXPECT_FALSE(f.panel->renameField());
        EXPECT_FALSE(f.panel->renamingUUID());
        Calls names;
        for (const std::string& call : f.bridge.takeCalls())
            if (call.rfind("name ", 0) == 0)
                names.push_back(call);
        return names;
    };
    // Three ways to end without a call: the name as it was, nothing but blanks, and Escape after a
    // real change.
    EXPECT_EQ(rename("Cube", Qt::Key_Return), Calls {});
    EXPECT_EQ(rename("   ", Qt::Key_Return), Calls {});
    EXPECT_EQ(rename("Door", Qt::Key_Escape), Calls {});
    EXPECT_EQ(f.panel->rows().front().node->entity->name, "Cube");
    // The blanks and the tab around the word are cut before the name is sent, and the model shows
    // the new name afterwards.
    EXPECT_EQ(rename(" \tDoor  ", Qt::Key_Return), Calls {"name cube = Door"});
    EXPECT_EQ(f.panel->rows().front().node->entity->name, "Door");

    // Focus moving elsewhere keeps the field open with its text, also across a list refresh.
    f.panel->beginRename("lamp");
    f.settle();
    ASSERT_TRUE(f.panel->renameField());
    QTest::keyClicks(f.panel->renameField(), "Torch");
    f.panel->findChild<QLineEdit*>("searchField")->setFocus();
    // The fake's list is replaced as a whole, so cube has to be passed under its new name, and an
    // added row makes the list really change under the open field.
    f.publish(json::array({entity("cube", "Door"), entity("lamp", "Lamp"), entity("new", "New")}));
    ASSERT_TRUE(f.panel->renameField());
    EXPECT_EQ(f.panel->renameField()->text(), "Torch");
    QTest::keyClick(f.panel->renameField(), Qt::Key_Return);
    f.settle();
    // The record was last emptied by the rename helper, so finding this call at the front also
    // shows that opening the field, moving the focus and refreshing the list sent nothing before
    // it.
    EXPECT_EQ(f.bridge.takeCalls().front(), "name lamp = Torch");
}

TEST(HierarchyPanel, RowMenuOffersCamerasAndActsOnTheRowOutsideTheSelection)
{
    PanelFixture f;
    // The menu goes by the name and not by the icon: cam has an animator and rig a lower-case
    // name, and both get the camera entry.
    f.publish(json::array({entity("cam", "Main Camera", "", true), entity("rig", "camera_rig"),
        entity("A", "A"), entity("B", "B"), entity("C", "C")}));
    EXPECT_EQ(PanelFixture::titles(*f.panel->contextMenu("cam")),
        "Look Through Camera|-|Rename|Duplicate|-|Delete");
    EXPECT_EQ(PanelFixture::titles(*f.panel->contextMenu("rig")),
        "Look Through Camera|-|Rename|Duplicate|-|Delete");
    EXPECT_EQ(PanelFixture::titles(*f.panel->contextMenu("A")), "Rename|Duplicate|-|Delete");

    f.bridge.takeCalls();
    PanelFixture::action(*f.panel->contextMenu("rig"), "Look Through Camera")->trigger();
    // Both calls are expected in this order: the view mode first, then the camera to look through.
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"viewMode 0", "previewCamera rig"}));

    f.click("A");
    f.click("B", Qt::ControlModifier);
    PanelFixture::action(*f.panel->contextMenu("C"), "Delete")->trigger();
    f.settle();
    // Each delete request adds one list of uuids here, so the size counts requests and the entry
    // shows what was asked for. C is outside the selection of A and B and goes alone.
    ASSERT_EQ(f.bridge.deleted.size(), 1u);
    EXPECT_EQ(f.bridge.deleted[0], Calls {"C"});

    f.click("A");
    f.click("B", Qt::ControlModifier);
    // B belongs to the selection, so the same entry now acts on all of it, in a single request.
    PanelFixture::action(*f.panel->contextMenu("B"), "Delete")->trigger();
    f.settle();
    ASSERT_EQ(f.bridge.deleted.size(), 2u);
    EXPECT_EQ(f.bridge.deleted[1], (Calls {"A", "B"}));

    PanelFixture::action(*f.panel->contextMenu("A"), "Rename")->trigger();
    f.settle();
    EXPECT_EQ(f.panel->renamingUUID(), "A");
}

TEST(HierarchyPanel, HeaderCreatesDeletesImportsAndCollapses)
{
    PanelFixture f;
    f.publish(json::array({entity("A", "A"), entity("B", "B", "A")}));
    QMenu* menu = f.panel->createMenu();
    EXPECT_EQ(PanelFixture::titles(*menu),
        "Empty GameObject|-|Physics Proxy[Box Collider|Sphere Collider|Capsule Collider|Ramp / Stairs "
        "Collider]|"
        "Visibility[Cell Volume|Portal (Door / Window)]");
    // Pairs a menu title with the one call it must cause. Entries inside submenus are found by
    // title alone, since action searches them too.
    const std::pair<const char*, const char*> items[]
        = {{"Empty GameObject", "create 0"}, {"Box Collider", "proxy Box"},
            {"Ramp / Stairs Collider", "proxy Ramp"}, {"Capsule Collider", "proxy Capsule"},
            {"Cell Volume", "visibilityCell"}, {"Portal (Door / Window)", "visibilityPortal"}};
    for (const auto& [title, call] : items) {
        SCOPED_TRACE(title);
        f.bridge.takeCalls();
        // A creation has to read the entity list exactly once: no read would leave the panel
        // stale, and a second would be wasted work.
        const int reads = f.bridge.entityReads;
        PanelFixture::action(*menu, title)->trigger();
        f.settle();
        EXPECT_EQ(f.bridge.takeCalls(), Calls {call});
        EXPECT_EQ(f.bridge.entityReads, reads + 1);
    }

    auto* remove = f.panel->findChild<QToolButton*>("deleteSelection");
    // Nothing is selected yet, so the button is off and its symbol is drawn in the secondary text
    // colour; selecting B turns it on and red.
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(remove->property("symbolColor").value<QColor>(), EditorTheme::secondaryText());
    EXPECT_EQ(remove->toolTip(), "Delete selection");
    f.click("B");
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(remove->property("symbolColor").value<QColor>(),
        EditorTheme::namedColor(EditorTheme::NamedColor::Red));
    remove->click();
    f.settle();
    EXPECT_EQ(f.bridge.deleted, std::vector<Calls> {Calls {"B"}});

    // One model file of the 17 types goes to the model's import; cancelling imports nothing; a chooser
    // error is logged.
    TempFolder outside;
    const std::string rock = (outside.path() / "rock.fbx").string();
    // An empty file will do, because the test checks the calls that are sent and not the content
    // of a model.
    std::FILE* file = std::fopen(rock.c_str(), "wb");
    std::fclose(file);
    // The answers are used in order, one for each click: the first chooser returns the file and
    // the second is cancelled.
    f.dialogs.panelAnswers = {rock, std::nullopt};
    f.bridge.takeCalls();
    auto* import = f.panel->findChild<QToolButton*>("importModel");
    EXPECT_EQ(import->toolTip(), "Import Model");
    import->click();
    import->click();
    ASSERT_EQ(f.dialogs.openPanels.size(), 2u);
    EXPECT_EQ(f.dialogs.openPanels[0].allowedFileTypes,
        (Calls {"fbx", "obj", "gltf", "glb", "dae", "blend", "3ds", "stl", "ply", "x", "smd", "md5mesh",
            "md2", "md3", "ms3d", "lwo", "lws"}));
    EXPECT_FALSE(f.dialogs.openPanels[0].canChooseDirectories);
    // The asset is imported first, then the model with default options. The exact comparison below
    // also shows that the cancelled chooser sent nothing.
    const Calls importCalls = {"importAsset " + rock + " model",
        "importModel " + rock + " " + ModelImportOptions().toDictionary().dump()};
    f.settle();
    EXPECT_EQ(f.bridge.takeCalls(), importCalls);
    EXPECT_EQ(f.messages().back(), "Imported model: rock.fbx");
    EXPECT_FALSE(f.panel->showModelImporter());
    // A plain string stands for the chooser's error, while a list of paths stands for chosen
    // files. The error ends as a log message and sends no call to the engine.
    f.panel->handleModelImport(std::string("The file could not be opened."));
    f.settle();
    EXPECT_EQ(f.messages().back(), "Model import failed: The file could not be opened.");
    EXPECT_EQ(f.bridge.takeCalls(), Calls {});

    // Collapsing hides only the content; search and expansion come back as they were.
    f.panel->toggleExpanded("A");
    // A fold and a search are both set before collapsing, so there is state that the collapse
    // could lose.
    f.search("B");
    auto* collapse = f.panel->findChild<QToolButton*>("collapseHierarchy");
    EXPECT_EQ(collapse->toolTip(), "Collapse Hierarchy");
    EXPECT_EQ(collapse->property("symbol").toString(), "chevron.up");
    collapse->click();
    f.settle();
    EXPECT_TRUE(f.e.hierarchyCollapsed());
    EXPECT_EQ(collapse->toolTip(), "Expand Hierarchy");
    EXPECT_EQ(collapse->property("symbol").toString(), "chevron.down");
    QWidget* content = f.panel->findChild<QWidget*>("hierarchyContent");
    // The content is not hidden at once after the click, and settle alone may be too short, so the
    // test polls while it keeps events running.
    ASSERT_TRUE(pollUntil([&] {
        QApplication::processEvents();
        return content->isHidden();
    }));
    EXPECT_TRUE(f.panel->findChild<QWidget*>("hierarchyHeader")->isVisible());
    collapse->click();
    f.settle();
    // Being visible is not enough: the height limit put on while opening must be lifted too, or
    // the content would stay cut off at a fixed height.
    ASSERT_TRUE(pollUntil([&] {
        QApplication::processEvents();
        return content->isVisible() && content->maximumHeight() == QWIDGETSIZE_MAX;
    }));
    EXPECT_EQ(f.panel->searchText(), "B");
    f.search("");
    EXPECT_EQ(f.rows(), "A0");
}

TEST(HierarchyPanel, DraggingASelectedRowMovesTheSelectionOneCallEach)
{
    PanelFixture f;
    // List order differs from uuid order: the dragged selection goes in list order.
    f.publish(json::array({entity("B", "B"), entity("A", "A"), entity("C", "C"), entity("C1", "C1", "C"),
        entity("D", "D"), entity("E", "E")}));
    // Selected in the order C, A, B, which is neither list order (B, A, C) nor uuid order, so the
    // calls expected below can come from list order alone.
    f.click("C");
    f.click("A", Qt::ControlModifier);
    f.click("B", Qt::ControlModifier);
    f.parentCalls();

    // Onto a descendant of a dragged entity: refused, nothing sent.
    ScriptedDrag refused({f.at("D"), f.at("C1")});
    // C1 is a child of the dragged C, so this drop would put C beneath itself. The path crosses D,
    // a valid target, which shows that the last position decides.
    dragRow(f, "A", refused);
    EXPECT_FALSE(refused.dropAccepted);
    EXPECT_EQ(f.parentCalls(), Calls {});
    EXPECT_TRUE(f.panel->dragState().isIdle());

    // Onto an unrelated row: one call per selected entity, in list order; the selection stays.
    ScriptedDrag onto({f.at("E"), f.at("D")});
    // By now the pointer has gone from E to D, so E must have lost its drop mark.
    onto.whileOver = [&] {
        EXPECT_EQ(f.panel->dragState().dropTargetUUID, "D");
        EXPECT_FALSE(f.panel->isRootDropHintShown());
        EXPECT_TRUE(f.item("D").isDropTarget);
        EXPECT_FALSE(f.item("E").isDropTarget);
    };
    dragRow(f, "A", onto);
    EXPECT_TRUE(onto.dropAccepted);
    EXPECT_EQ(f.parentCalls(), (Calls {"parent B -> D", "parent A -> D", "parent C -> D"}));
    EXPECT_EQ(f.parentOf("A"), "D");
    EXPECT_EQ(f.parentOf("C"), "D");
    // C1 gets no call of its own; it moves along with C and ends at depth 2, shown as "C12".
    EXPECT_EQ(f.rows(), "D0 B1 A1 C1 C12 E0");
    EXPECT_EQ(f.e.selectedEntityUUIDs(), (std::set<std::string> {"A", "B", "C"}));
    EXPECT_TRUE(f.panel->dragState().isIdle());

    // An unselected row moves alone, onto itself nothing happens, and the free area makes roots.
    ScriptedDrag self({f.at("E")});
    dragRow(f, "E", self);
    EXPECT_FALSE(self.dropAccepted);
    ScriptedDrag alone({f.at("A")});
    // E is outside the selection, so it is the one entity moved, and starting a drag on it does
    // not change what is selected.
    dragRow(f, "E", alone);
    EXPECT_EQ(f.parentCalls(), Calls {"parent E -> A"});
    EXPECT_EQ(f.e.selectedEntityUUIDs(), (std::set<std::string> {"A", "B", "C"}));
    // Five pixels above the bottom edge; six rows leave this part of the viewport empty, and a
    // drop there has no row as its target.
    const QPoint below(f.viewport()->width() / 2, f.viewport()->height() - 5);
    ScriptedDrag free({below});
    free.whileOver = [&] { EXPECT_TRUE(f.panel->isRootDropHintShown()); };
    dragRow(f, "B", free);
    EXPECT_TRUE(free.dropAccepted);
    // An empty parent makes a root, so each call ends right after the arrow. The drag started on
    // B, which is selected, so all three move, while E stays under A.
    EXPECT_EQ(f.parentCalls(), (Calls {"parent B -> ", "parent A -> ", "parent C -> "}));
    EXPECT_EQ(f.rows(), "B0 A0 E1 C0 C11 D0");
}

TEST(HierarchyPanel, AFailedCallFailsTheDropAndForeignOrAbandonedDragsChangeNothing)
{
    PanelFixture f;
    f.publish(json::array({entity("A", "A"), entity("B", "B"), entity("D", "D")}));
    f.click("A");
    f.click("B", Qt::ControlModifier);
    f.parentCalls();
    // The fake engine will refuse to reparent A. The panel must still send the call for B, and one
    // refusal is enough for the whole drop to count as not accepted even though B has moved.
    f.bridge.refusedParents = {"A"};
    ScriptedDrag drag({f.at("D")});
    dragRow(f, "B", drag);
    EXPECT_FALSE(drag.dropAccepted);
    EXPECT_EQ(f.parentCalls(), (Calls {"parent A -> D", "parent B -> D"}));
    EXPECT_EQ(f.rows(), "A0 D0 B1");

    // A plain-text drag from elsewhere: every target refuses it.
    QMimeData foreign;
    // The text is the uuid of an existing row, so a panel that read plain text as its own data
    // would move A.
    foreign.setText("A");
    // Tries a row and then the free area, because the two are separate kinds of target.
    for (QPoint point : {f.at("D"), QPoint(f.viewport()->width() / 2, f.viewport()->height() - 5)}) {
        QDragEnterEvent enter(point, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.viewport(), &enter);
        QDropEvent drop(point, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.viewport(), &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    EXPECT_EQ(f.parentCalls(), Calls {});

    // A drag that leaves and ends elsewhere returns the panel to idle, hint gone.
    ScriptedDrag away({f.at("A")}, false);
    // The drag starts on A, which is selected together with B, so both are recorded as dragged
    // while it lasts.
    away.whileOver = [&] { EXPECT_EQ(f.panel->dragState().draggingUUIDs, (Calls {"A", "B"})); };
    dragRow(f, "A", away);
    EXPECT_TRUE(f.panel->dragState().isIdle());
    EXPECT_FALSE(f.panel->isRootDropHintShown());
}

TEST(HierarchyPanel, ADropOnTheRealEngineMovesEachSelectedEntityAsItsOwnUndoStep)
{
    widgetTestApp();
    RealEngineSession session;
    // Not every machine can start the engine, so this counts as a skip and not a failure. The
    // project and scene checks below are different: once the engine runs, they must hold.
    if (!session.started)
        GTEST_SKIP() << "the engine cannot start here";
    ASSERT_TRUE(session.project);
    ASSERT_TRUE(session.scene);
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    // Scene objects are touched only inside performSync; outside it the test works with uuids and
    // info rows.
    engine.performSync([] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        for (const char* name : {"A", "B", "C", "D"})
            SceneCommands::createEmpty(scene, name);
    });
    auto uuidOf = [&](const std::string& name) {
        for (const EntityInfoRow& row : engine.getAllEntityInfo())
            if (row.name == name)
                return row.uuid;
        return std::string();
    };
    // An info row holds the parent's uuid, so the first pass finds that uuid and the second turns
    // it into a name. No parent, or one that is not listed, gives "(root)".
    auto parentName = [&](const std::string& name) {
        std::string parent;
        for (const EntityInfoRow& row : engine.getAllEntityInfo())
            if (row.name == name)
                parent = row.parent;
        for (const EntityInfoRow& row : engine.getAllEntityInfo())
            if (!parent.empty() && row.uuid == parent)
                return row.name;
        return std::string("(root)");
    };

    // Created after the session, so it is destroyed before it and the panel does not outlast the
    // engine session.
    RealEnginePanel real(480);
    EditorState& editor = real.editor;
    HierarchyPanel* panel = real.panel;
    const auto settle = [&] { real.settle(); };
    editor.refreshEntityList();
    settle();
    // The four entities just created have to be the entire list; the row counts below rely on it.
    ASSERT_EQ(panel->rows().size(), 4u);
    QWidget* viewport = panel->list()->viewport();
    const std::string a = uuidOf("A"), b = uuidOf("B"), c = uuidOf("C"), d = uuidOf("D");
    QTest::mouseClick(viewport, Qt::LeftButton, {}, panel->rowRect(a).center());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, panel->rowRect(b).center());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, panel->rowRect(c).center());
    settle();

    ScriptedDrag drag({panel->rowRect(d).center()});
    // Done by hand because dragRow needs a PanelFixture. The drop plays out inside the mouse move
    // further down.
    panel->setDragRunner([&](QDrag& running) { return drag.run(running, viewport); });
    const QPoint from = panel->rowRect(a).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, from + QPoint(0, QApplication::startDragDistance() + 4));
    settle();
    // The drop ends with the button up, as it does under a real drag.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, panel->rowRect(d).center());
    EXPECT_TRUE(drag.dropAccepted);
    for (const char* name : {"A", "B", "C"})
        EXPECT_EQ(parentName(name), "D") << name;
    // With A, B and C beneath it, D is the first root. All four rows are still shown, so D is open
    // after the drop.
    EXPECT_EQ(panel->rows().front().node->entity->name, "D");
    EXPECT_EQ(panel->rows().size(), 4u);

    // Three calls, three steps: each undo puts back one entity, the last sent first.
    EXPECT_EQ(engine.getEditorHistoryState()["undoLabel"], "Reparent");
    // In spite of its name this call takes back a reparent as well. The drop sent A, B, C in that
    // order, so C returns first while B is still under D.
    ASSERT_TRUE(engine.undoEditorTransform());
    EXPECT_EQ(parentName("C"), "(root)");
    EXPECT_EQ(parentName("B"), "D");
    ASSERT_TRUE(engine.undoEditorTransform());
    EXPECT_EQ(parentName("B"), "(root)");
    EXPECT_EQ(parentName("A"), "D");
    ASSERT_TRUE(engine.undoEditorTransform());
    EXPECT_EQ(parentName("A"), "(root)");
}

TEST(HierarchyPanel, OnTheRealEngineOnlyWhatSelectsItsMakeMovesTheSelectionAndNoFoldedRowOpens)
{
    widgetTestApp();
    RealEngineSession session;
    if (!session.started)
        GTEST_SKIP() << "the engine cannot start here";
    ASSERT_TRUE(session.project);
    ASSERT_TRUE(session.scene);
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    std::string crate, p, c;
    engine.performSync([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        crate = SceneCommands::createEmpty(scene, "Crate")->getUUID().toString();
        p = SceneCommands::createEmpty(scene, "P")->getUUID().toString();
        c = SceneCommands::createEmpty(scene, "C")->getUUID().toString();
        // C is the one nested entity. It serves as the start of the duplicate case, where its
        // parent P is folded.
        SceneCommands::setParent(scene, c, p);
        SceneCommands::createEmpty(scene, "Q");
    });

    RealEnginePanel real(480);
    EditorState& editor = real.editor;
    HierarchyPanel* panel = real.panel;
    // Menu bar, toolbar and palette share the panel's editor model, so a creation from any of them
    // goes through the same selection and list.
    QMainWindow window;
    EditorMenuBar menus(editor, window);
    EditorToolbar toolbar(editor);
    const EditorPaletteModel palette(editor);
    // A model import can finish later than the queued work, so this waits until none is pending
    // and then settles again to bring its result into the list.
    const auto settle = [&] {
        real.settle();
        quietly([&] {
            EXPECT_TRUE(real.scheduler.pumpUntil([&] { return !editor.modelImportsPending(); }))
                << "a model import hangs";
        });
        real.settle();
    };
    editor.refreshEntityList();
    settle();
    // Crate, P, C and Q: P is open after the first list, so its child counts as a row.
    ASSERT_EQ(panel->rows().size(), 4u);

    const auto paletteRow = [&](const std::string& id) {
        // The id is captured by value because the parameter ends with the outer call, long before
        // the case runs. The command is looked up at that time, and an unknown id is reported as a
        // failure.
        return [&, id] {
            for (const EditorPaletteCommand& command : palette.commands())
                if (command.id == id)
                    return command.action();
            ADD_FAILURE() << "no palette row " << id;
        };
    };
    const auto menuItem = [](QMenu* menu, const char* title) {
        // The entry is searched for when the case runs, not when the table is built. The fatal
        // assertion leaves just this lambda; the loop then stops at its own check that something
        // was made.
        return [menu, title] {
            QAction* item = menu ? PanelFixture::action(*menu, title) : nullptr;
            ASSERT_TRUE(item) << title;
            item->trigger();
        };
    };
    TempFolder outside;
    const fs::path model = outside.path() / "crate_model.gltf";
    // The import works on a copy in a temporary folder, which keeps the shared fixture untouched.
    fs::copy_file(fs::path(SOLVARIN_SOURCE_ROOT) / "tests/fixtures/tools/model.gltf", model);

    struct Case {
        const char* path;
        std::function<void()> run;
        /// The creation selects the root of what it made; otherwise the selection stays.
        bool selectsWhatItMade;
    };
    // The same creation is reached by several routes, such as Empty GameObject from the menu bar,
    // the panel and the palette, because the outcome must depend on what is made and not on where
    // it was asked for. Plain objects and imports leave the selection; colliders, cell volumes,
    // portals and duplicates take it.
    const std::vector<Case> cases {
        {"GameObject > Empty GameObject", menuItem(menus.menu("GameObject"), "Empty GameObject"), false},
        {"GameObject > Cube", menuItem(menus.menu("GameObject"), "Cube"), false},
        {"hierarchy + Empty GameObject", menuItem(panel->createMenu(), "Empty GameObject"), false},
        {"palette Empty GameObject", paletteRow("create.empty"), false},
        {"palette Point Light", paletteRow("create.pointLight"), false},
        {"toolbar Camera", menuItem(toolbar.findChild<QToolButton*>("toolbar:create")->menu(), "Camera"), false},
        {"toolbar Decal", menuItem(toolbar.findChild<QToolButton*>("toolbar:create")->menu(), "Decal"), false},
        {"model import", [&] { panel->handleModelImport(std::vector<std::string> {model.string()}); }, false},
        {"hierarchy + Box Collider", menuItem(panel->createMenu(), "Box Collider"), true},
        {"hierarchy + Cell Volume", menuItem(panel->createMenu(), "Cell Volume"), true},
        {"palette Sphere Collider Proxy", paletteRow("create.physics.sphere"), true},
        {"toolbar Portal", menuItem(toolbar.findChild<QToolButton*>("toolbar:create")->menu(), "Portal (Door / Window)"), true},
        // With P folded and its child C selected: the copy is selected, under the parent that stays folded.
        {"duplicate", [&] { editor.duplicateSelected(); }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        // The duplicate case starts from the nested C and the others from Crate, so that a
        // selection that stays can be told from one that moves.
        const bool duplicate = std::string(test.path) == "duplicate";
        const std::string start = duplicate ? c : crate;
        editor.selectEntity(start, false);
        // Folded after selecting, and only if open, because toggling a P that is already folded
        // would open it. Each pass starts from the same fold this way.
        if (panel->tree().isExpanded(p))
            panel->toggleExpanded(p);
        settle();
        ASSERT_FALSE(panel->tree().isExpanded(p));
        // The cases run in one scene and add up, so what a case made is found by comparing uuids
        // with this snapshot.
        std::set<std::string> before;
        for (const EntityInfo& entity : editor.entityList())
            before.insert(entity.uuid);
        const size_t rowsBefore = panel->rows().size();

        quietly([&] { test.run(); });
        settle();
        // Holds pointers into the model's list, so nothing may refresh the list between here and
        // the end of the checks.
        std::vector<const EntityInfo*> made;
        for (const EntityInfo& entity : editor.entityList())
            if (!before.count(entity.uuid))
                made.push_back(&entity);
        ASSERT_FALSE(made.empty()) << "nothing was made";
        // One action may create several entities. The first new one in list order is taken as
        // their root.
        const EntityInfo& root = *made.front();
        const std::set<std::string> expected {test.selectsWhatItMade ? root.uuid : start};
        EXPECT_EQ(editor.selectedEntityUUIDs(), expected);
        EXPECT_EQ(editor.primarySelectionUUID(), *expected.begin());
        // The model's set, its primary entity and the engine's own selection must agree, so a
        // change that reached one side alone would show up here.
        EXPECT_EQ(engine.getAllSelectedEntityUUIDs(), json(std::vector<std::string>(expected.begin(), expected.end())));

        // No row the user folded opens; what is new starts collapsed.
        EXPECT_FALSE(panel->tree().isExpanded(p));
        // An empty rectangle for C confirms that the panel itself hides the row, in addition to
        // what the tree says about P.
        EXPECT_TRUE(panel->rowRect(c).isEmpty());
        for (const EntityInfo* entity : made)
            EXPECT_FALSE(panel->tree().isExpanded(entity->uuid)) << entity->name;
        if (duplicate) {
            EXPECT_EQ(root.parentUUID, p);
            EXPECT_EQ(panel->rows().size(), rowsBefore) << "the copy is inside the folded P";
        } else {
            // However many entities were made, the new root starts folded and adds a single row.
            EXPECT_EQ(panel->rows().size(), rowsBefore + 1) << "one new root row";
            EXPECT_FALSE(panel->rowRect(root.uuid).isEmpty());
        }
    }
}
