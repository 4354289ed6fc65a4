/*
 * Drives the project hub and the new-project sheet through their named child widgets, and checks
 * both what they show and what they change in the EditorState they share. The first three tests
 * run on a ModelFixture: they change the state or the files, let settleScreens carry the change to
 * the widgets, then look. The last one runs on the real engine and waits for conditions instead,
 * following a project from the Create button to the files on disk. Projects are made in temporary
 * folders, so a test finds just what it wrote.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/ScreenTestSupport.h"
#include "Support/Quietly.h"
#include "Support/TempFolder.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/Project/ProjectHubModel.h"
#include "UI/State/SharedEditorBridge.h"
#include "Widgets/Project/ProjectHub.h"
#include "Widgets/Project/ProjectWizard.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
namespace fs = std::filesystem;

namespace {

// Keeps the buttons that carry a path and show inside the hub. A row that still exists but is
// hidden by the search does not count, so the result is what a user would see, in the order of the
// hub's children.
std::vector<QPushButton*> rows(ProjectHub& hub)
{
    std::vector<QPushButton*> found;
    for (QPushButton* button : hub.findChildren<QPushButton*>("projectRow"))
        if (!button->property("path").toString().isEmpty() && button->isVisibleTo(&hub))
            found.push_back(button);
    return found;
}

// The displayed names in row order. It reads a label called "name" in each row, so a row without
// one would crash here rather than fail a check.
QStringList rowNames(ProjectHub& hub)
{
    QStringList names;
    for (QPushButton* row : rows(hub))
        names << row->findChild<QLabel*>("name")->text();
    return names;
}

} // namespace

TEST(ProjectHubScreen, ListsScannedFoldersFiltersAndShowsTheEmptyStateOnlyWithoutProjects)
{
    widgetTestApp();
    TempFolder temp;
    ModelFixture f;
    // The hub looks for projects in the "projects" folder below this root. Pointing it at an empty
    // temporary folder makes the first hub below start with nothing to list.
    f.repositoryRoot = temp.path();
    EditorState& e = f.make();
    {
        // This hub has its own block so that it is gone before the project folders are written.
        // The second hub is then built over a folder that already holds them.
        ProjectHub hub(e);
        hub.resize(1200, 800);
        hub.show();
        settleScreens(f);
        EXPECT_TRUE(rows(hub).empty());
        EXPECT_TRUE(hub.findChild<QWidget*>("hubEmptyState")->isVisibleTo(&hub));
        EXPECT_FALSE(hub.findChild<QWidget*>("projectList")->isVisibleTo(&hub));
        EXPECT_FALSE(hub.findChild<QPushButton*>("returnToProject")->isVisibleTo(&hub));
    }

    writeFile((temp.path() / "projects/Alpha/Project.sproj").string(), R"({"name":"Alpha Field"})");
    writeFile((temp.path() / "projects/beta-folder/Project.sproj").string(), R"({"name":"Beta","editorWorkspace":"spatial"})");
    // This project lies outside the scanned folder and is known from the settings alone, so it
    // shows that recorded and scanned projects end up in one list.
    ProjectHubModel::record(f.settings, "/elsewhere/Recent", "Recent", "Spatial", 1.0e9);
    e.hasProject.set(true);
    e.projectName.set("Demo");
    ProjectHub hub(e);
    hub.resize(1200, 800);
    hub.show();
    settleScreens(f);
    // Two scanned folders and one recorded project make three. It is an assertion because front()
    // on an empty list is undefined.
    ASSERT_EQ(rowNames(hub).size(), 3);
    EXPECT_EQ(rowNames(hub).front(), "Recent");
    EXPECT_EQ(hub.findChild<QPushButton*>("returnToProject")->text().endsWith("Return to Demo"), true);
    for (QPushButton* row : rows(hub)) {
        const QString name = row->findChild<QLabel*>("name")->text();
        SCOPED_TRACE(name.toStdString());
        // Only the exact "spatial" is a Spatial project; "Spatial" shows as a game.
        EXPECT_EQ(row->findChild<QLabel*>("badge")->text(), name == "Beta" ? "SPATIAL" : "GAME");
    }

    auto* search = hub.findChild<QLineEdit*>("projectSearch");
    struct Case {
        const char* text;
        QStringList names;
    };
    const QStringList all = rowNames(hub);
    // The search ignores case and looks at the folder as well as the name: "BETA-FOLD" finds the
    // project shown as "Beta" through its folder "beta-folder". "e" occurs in all three names.
    // "zzz" leaves no row, yet the list stays and the empty state stays away, since projects do
    // exist.
    for (const Case& c : {Case {"aLPHA", {"Alpha Field"}}, Case {"BETA-FOLD", {"Beta"}}, Case {"e", all},
             Case {"zzz", {}}, Case {"", all}}) {
        SCOPED_TRACE(c.text);
        // Key presses add to the text already there, so the last query has to go first.
        search->clear();
        QTest::keyClicks(search, c.text);
        settleScreens(f);
        EXPECT_EQ(rowNames(hub), c.names);
        EXPECT_TRUE(hub.findChild<QWidget*>("projectList")->isVisibleTo(&hub));
        EXPECT_FALSE(hub.findChild<QWidget*>("hubEmptyState")->isVisibleTo(&hub));
    }

    // A purpose card stores its template and asks for the wizard; "New project" leaves the template.
    hub.findChild<QPushButton*>("purpose:spatial")->click();
    EXPECT_EQ(e.newProjectTemplate(), EditorWorkspace::Spatial);
    EXPECT_TRUE(e.showProjectWizard());
    // Lowered by hand, so that the next check proves "New project" raises the flag itself.
    e.showProjectWizard.set(false);
    hub.findChild<QPushButton*>("newProject")->click();
    EXPECT_TRUE(e.showProjectWizard());
    EXPECT_EQ(e.newProjectTemplate(), EditorWorkspace::Spatial);
    // Raised first, since the check after the click would otherwise pass without the button doing
    // a thing.
    e.showProjectHub.set(true);
    hub.findChild<QPushButton*>("returnToProject")->click();
    EXPECT_FALSE(e.showProjectHub());
}

TEST(ProjectWizardSheet, TypingShowsEachValidationMessage)
{
    widgetTestApp();
    TempFolder temp;
    // A folder and a plain file with a known name: either one takes the name, as the "Existing"
    // and "plain" rows below show.
    fs::create_directories(temp.path() / "Existing");
    writeFile((temp.path() / "plain").string(), "x");
    ModelFixture f;
    EditorState& e = f.make();
    ProjectWizard wizard(e);
    wizard.show();
    EXPECT_EQ(wizard.findChild<QLineEdit*>("projectName")->text(), "My Project");
    EXPECT_EQ(wizard.location(), QDir::home().filePath("Projects"));
    wizard.setLocation(QString::fromStdString(temp.path().string()));

    const QString enter = "Enter a project name.";
    const QString bad = QString::fromUtf8("Use a name of 1\u2013120 characters without path separators.");
    const QString exists = "This folder already exists. Choose a new project name.";
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        QString name;
        QString message; // empty: valid
        bool typed;
    };
    // Length counts visible characters: the family emoji is 8 UTF-16 units but one character, so
    // 120 of them (960 units) pass and 121 fail. Outer spaces are trimmed before the folder check,
    // so "  Existing " is refused too. Just "." and ".." are refused among the dot names. Untyped
    // rows go in through setText; a tab, for one, would move the focus as a key press. The "\x7f"
    // literal is split because the b after it would be read as another hex digit.
    const Case cases[] = {{"", enter, true}, {"   ", enter, true}, {QString(120, 'a'), {}, true},
        {QString(121, 'a'), bad, true}, {".", bad, true}, {"..", bad, true}, {"...", {}, true}, {"a/b", bad, true},
        {"a\\b", bad, true}, {"a\tb", bad, false}, {"a\nb", bad, false}, {"a\u2028b", bad, false},
        {"a\x7f" "b", {}, false}, {"Existing", exists, true}, {"  Existing ", exists, true}, {"plain", exists, true},
        {"Caf\u00E9: *\"x\"", {}, false}, {family.repeated(120), {}, false}, {family.repeated(121), bad, false}};
    auto* field = wizard.findChild<QLineEdit*>("projectName");
    auto* create = wizard.findChild<QPushButton*>("create");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        field->clear();
        if (c.typed)
            QTest::keyClicks(field, c.name);
        else
            field->setText(c.name);
        // Makes sure the message below judges the exact name of the row and not one the field has
        // changed.
        EXPECT_EQ(field->text(), c.name);
        EXPECT_EQ(shownText(&wizard, "validation"), c.message);
        // Create is enabled exactly when there is no message, so the two can't disagree.
        EXPECT_EQ(create->isEnabled(), c.message.isEmpty());
    }
    // The location preview uses the trimmed name, while the field keeps the spaces as typed, which
    // is checked again after the template switch.
    field->setText("  Word  ");
    EXPECT_EQ(shownText(&wizard, "location"), QString::fromStdString((temp.path() / "Word").string()));

    // Switching the template changes the title and the files, keeping name and location.
    e.newProjectTemplate.set(EditorWorkspace::Spatial);
    settleScreens(f);
    EXPECT_EQ(create->text(), "Create Spatial Project");
    EXPECT_TRUE(shownText(&wizard, "templateFileA").endsWith("Tasks/ReachTarget.spatial.json"));
    EXPECT_EQ(field->text(), "  Word  ");
    wizard.findChild<QPushButton*>("template:game")->click();
    settleScreens(f);
    EXPECT_EQ(e.newProjectTemplate(), EditorWorkspace::Game);
    EXPECT_EQ(create->text(), "Create Game Project");
}

TEST(ProjectWizardSheet, BusyDisablesButtonsAndDismissalAndAFailedCreationShowsItsOutput)
{
    widgetTestApp();
    TempFolder temp;
    ModelFixture f;
    EditorState& e = f.make();
    // A leftover from an earlier attempt, set before the sheet exists, so that showing the sheet
    // has something to clear.
    e.projectCreationError.set(std::string("old failure"));
    ProjectWizard wizard(e);
    wizard.show();
    settleScreens(f);
    EXPECT_EQ(shownText(&wizard, "creationError"), ""); // cleared when the sheet is shown
    wizard.setLocation(QString::fromStdString(temp.path().string()));
    auto* cancel = wizard.findChild<QPushButton*>("cancel");
    auto* create = wizard.findChild<QPushButton*>("create");

    e.activeOperation.set(std::string("Opening project"));
    settleScreens(f);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(create->isEnabled());
    EXPECT_EQ(shownText(&wizard, "operation").endsWith("Opening project"), true);
    // Escape and close() are separate ways out of a dialog, so both are tried while the operation
    // runs.
    QTest::keyClick(&wizard, Qt::Key_Escape);
    wizard.close();
    EXPECT_TRUE(wizard.isVisible());
    e.activeOperation.set(std::nullopt);
    settleScreens(f);
    EXPECT_TRUE(cancel->isEnabled());

    // Return creates; a failed creation (its location is a plain file) shows its output and the sheet stays usable.
    writeFile((temp.path() / "plain").string(), "x");
    wizard.setLocation(QString::fromStdString((temp.path() / "plain").string()));
    auto* field = wizard.findChild<QLineEdit*>("projectName");
    field->setText("Fresh");
    // Validation passes because "plain/Fresh" does not exist. That the location is itself a file
    // comes out later, when the creation task runs, and this is how the test reaches a failure
    // after the button was enabled.
    ASSERT_TRUE(create->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    // Checked before anything is pumped: the operation is set within the key press itself, so
    // there is no gap in which a second creation could start.
    EXPECT_EQ(e.activeOperation(), std::optional<std::string>("Creating project"));
    settleScreens(f);
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClick(&wizard, Qt::Key_Escape);
    EXPECT_TRUE(wizard.isVisible());
    // Waits for the task and the operation both, since the error and the enabled button are read
    // right after.
    ASSERT_TRUE(f.scheduler.pumpUntil([&] { return !e.projectTask().isRunning() && !e.activeOperation(); }));
    settleScreens(f);
    ASSERT_TRUE(e.projectCreationError());
    // One line naming the problem, and nothing made.
    const fs::path plain = temp.path() / "plain";
    EXPECT_EQ(*e.projectCreationError(),
        "game_modules: cannot create " + (plain / "Fresh").string() + ": " + plain.string() + " is not a folder\n");
    // The one entry is the plain file written above, so the failed creation left no folder behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(shownText(&wizard, "creationError").toStdString(), *e.projectCreationError());
    EXPECT_TRUE(create->isEnabled());
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(field->text(), "Fresh");
}

// The sheet over the real bridge, the real task runner and the game command line: Create asks first to save
// the open scene into its own project, makes what the sheet lists, builds the module, and opens the new
// project in place of the old one: its startup scene shows, and a save goes into that scene's file.
TEST(ProjectWizardSheet, CreateMakesWhatTheSheetListsAndOpensItInPlaceOfTheOpenProjectOnTheRealEngine)
{
    widgetTestApp();
    // Declared ahead of the bridge, the state and the sheet, so it is destroyed after them and the
    // engine shuts down last.
    RealEngineSession session;
    if (!session.started)
        GTEST_SKIP() << "the engine cannot start here";
    ASSERT_TRUE(session.project);
    TempFolder temp;
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    // The scheduler fills two of the services, so one pump moves both kinds of work. The state
    // comes after the objects it is given and is therefore destroyed before them.
    EditorState e(EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
    // One round drains the scheduler, lets Qt handle its events and then asks the condition. The
    // result is false when the scheduler gives up first, so callers assert on it where the rest
    // depends on the condition.
    auto settleUntil = [&](const std::function<bool()>& done) {
        return scheduler.pumpUntil([&] {
            quietly([&] { scheduler.drain(); });
            QApplication::processEvents();
            return done();
        });
    };
    // Sorted, so the comparisons don't depend on the order in which the engine lists its entities.
    auto names = [&] {
        std::vector<std::string> out;
        for (const EntityInfo& row : e.entityList())
            out.push_back(row.name);
        std::sort(out.begin(), out.end());
        return out;
    };
    // A file that can't be opened reads as empty text. A check that something is absent would then
    // pass, which is why the one on the new scene is paired with a check that "Main Camera" is
    // present.
    auto read = [](const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    // The old project, open in the editor with an unsaved cube in its untitled scene.
    const fs::path old = session.folder.path() / "Game";
    e.openProject(old);
    ASSERT_TRUE(settleUntil([&] { return e.hasProject() && !e.activeOperation(); }));
    // The cube is made directly on the bridge, past the state, so the two refreshes are needed
    // before the state can show the scene as changed and list the cube.
    quietly([&] { bridge.create(EditorCreateKind::Cube); });
    e.refreshEditorHistoryState();
    e.refreshEntityList();
    ASSERT_TRUE(settleUntil([&] { return e.sceneDirty() && names() == std::vector<std::string> {"Cube"}; }));

    const fs::path kept = old / "Scenes" / "Kept.sscene";
    // Both answers must be queued before the click. Answer 0 to the alert leads on to the save
    // panel, which then returns the Kept path.
    dialogs.alertAnswers = {0};
    dialogs.panelAnswers = {kept.string()};
    e.showProjectWizard.set(true);
    ProjectWizard wizard(e);
    wizard.show();
    wizard.setLocation(QString::fromStdString(temp.path().string()));
    wizard.findChild<QLineEdit*>("projectName")->setText("Fresh");
    const fs::path created = temp.path() / "Fresh";
    wizard.findChild<QPushButton*>("create")->click();
    // Nothing is pumped between the click and these checks: the question, the panel and the write
    // of the old scene all happen inside the click, before the new project opens.
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Save changes to Untitled?");
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(fs::path(dialogs.savePanels[0].directory), old / "Scenes");
    EXPECT_NE(read(kept).find("\"Cube\""), std::string::npos);

    const fs::path main = created / "Scenes" / "Main.sscene";
    ASSERT_TRUE(settleUntil([&] {
        return !e.showProjectWizard() && !e.activeOperation() && e.sceneURL() == main && !e.projectTask().isRunning();
    })) << "the new project did not open";
    // The entity list is waited for separately, as it may still show the old scene when the scene
    // path has already changed.
    ASSERT_TRUE(settleUntil([&] { return names() == std::vector<std::string> {"Directional Light", "Main Camera"}; }));
    EXPECT_EQ(e.projectName(), "Fresh");
    EXPECT_EQ(e.sceneName(), "Main");
    EXPECT_FALSE(e.sceneDirty());

    // What the sheet listed is there, the module built and listed.
    for (const char* label : {"Scenes/Main.sscene", "Source/GameLogic/Gameplay/", "Module.cpp + CMakeLists.txt",
             "Project.sproj"}) {
        bool shown = false;
        for (QLabel* l : wizard.findChildren<QLabel*>())
            shown = shown || l->text().endsWith(QString::fromUtf8(label));
        EXPECT_TRUE(shown) << label;
    }
    for (const char* file : {"Scenes/Main.sscene", "Source/GameLogic/Module.cpp", "Source/GameLogic/CMakeLists.txt",
             "Source/GameLogic/Gameplay/Spinner.cpp", "Project.sproj", "Library/Modules/Game.json"})
        EXPECT_TRUE(fs::is_regular_file(created / file)) << file;
    const nlohmann::json project = nlohmann::json::parse(read(created / "Project.sproj"));
    EXPECT_EQ(project["startupScene"], "Scenes/Main.sscene");
    EXPECT_EQ(project["gameModules"], nlohmann::json::parse(R"([{"id": "Game", "artifactManifest": "Library/Modules/Game.json"}])"));

    // Saving writes the new project's own scene, without the old scene's cube.
    e.saveActiveDocument();
    // The condition holds at once, so this is a single round that runs what the save has queued.
    settleUntil([] { return true; });
    // Still the one panel from saving the old scene: the new scene has a file, so this save must
    // not ask.
    EXPECT_TRUE(dialogs.savePanels.size() == 1u) << "the save asked for a file";
    EXPECT_EQ(read(main).find("\"Cube\""), std::string::npos);
    EXPECT_NE(read(main).find("\"Main Camera\""), std::string::npos);
    EXPECT_FALSE(fs::exists(created / "Scenes" / "Untitled.sscene"));
}
