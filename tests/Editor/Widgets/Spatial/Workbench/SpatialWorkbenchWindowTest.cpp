/*
 * Tests the workbench window as a whole: clicks and menu actions change the model, the experiment
 * tool runs as a child process, and its results come back through the scheduler to the widgets.
 * The fixture builds a project and a tool folder on disk, with a scripted Python tool whose
 * behaviour a test can set. settle only moves queued work along, while finishTool waits for the
 * process, so a run needs both. The last test stands apart from the fixture and draws the preview
 * with the real engine.
 */
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/ScreenTestSupport.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorState.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Inspector/NativePropertyField.h"
#include "Widgets/Spatial/Comparisons/SpatialComparisonViews.h"
#include "Widgets/Spatial/Tasks/SpatialTaskAuthoringSheet.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchDialogs.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchPreview.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchWindow.h"

#include "Support/TempFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

const fs::path kSource = SOLVARIN_SOURCE_ROOT;

/// The workbench window over the editor's fakes and a workbench model whose experiment tool is the
/// stand-in tool run by the real task runner, bound to a project with the sample's push task.
struct SpatialWorkbenchWindowTest : ::testing::Test {
    // The fakes and the folder come first so that they outlive the model, and the model outlives
    // the window that refers to it.
    ModelFixture f;
    TempFolder temp;
    fs::path project, toolRoot, tools;
    std::unique_ptr<SpatialWorkbenchModel> model;
    std::unique_ptr<SpatialWorkbenchWindow> window;
    int named = 0;

    // The project and the tool folder are complete before the model binds to them, and the window
    // is created last, over a model that already has its startup task.
    void SetUp() override
    {
        widgetTestApp();
        project = temp.path() / "Project";
        toolRoot = temp.path() / "Tools";
        tools = toolRoot / SpatialToolLaunch::kToolFolder;
        fs::create_directories(project / "Tasks");
        fs::create_directories(tools);
        fs::copy_file(kSource / "tests/fixtures/spatial_tools/fake_spatial_experiments.py", tools / "spatial_experiments.py");
        writeFile((toolRoot / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        fs::copy_file(kSource / "samples/SpatialSample/Tasks/Push.spatial.json", project / "Tasks/Push.spatial.json");
        writeFile((project / "Project.sproj").string(), R"({"spatial": {"startupTask": "Tasks/Push.spatial.json"}})");
        f.make();
        model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, kSource / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "State", toolRoot, std::nullopt}, &f.dialogs);
        // Replaces the run names with a counted series, so a test knows the folder of its first
        // run: it ends in 000000000001. The prefix leaves room for one digit, so names keep their
        // length for up to nine runs in a test.
        model->newRunName = [this] { return "00000000-0000-4000-8000-00000000000" + std::to_string(++named); };
        model->useProject(project);
        window = std::make_unique<SpatialWorkbenchWindow>(*model, *f.editor);
        // A fixed size makes the column widths checked below comparable from run to run.
        window->resize(1280, 800);
        window->show();
        settle();
    }
    // The window goes before the model it refers to. The settling in between lets events from its
    // closing run while the model still exists.
    void TearDown() override
    {
        window.reset();
        settle();
        model.reset();
        f.scheduler.drain();
    }
    // Lets scheduler jobs and Qt events set each other off for four rounds. It does not wait for a
    // running tool.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            f.scheduler.drain();
            QApplication::processEvents();
        }
    }
    // Returns at once if the runner has not started yet, so tests click Run and settle before
    // calling this. The assertion leaves only this helper, not the test that called it.
    void finishTool()
    {
        ASSERT_TRUE(f.scheduler.pumpUntil([&] { return !model->runner().isRunning(); })) << "the tool hangs";
        settle();
    }
    // Finds hidden widgets too, so text can be read from a closed drawer. A missing name is
    // reported and null is returned.
    template <class T>
    T* find(const char* name) const
    {
        T* widget = window->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // A widget that does not exist counts as not shown. This suits rows that come and go with the
    // task, such as body:4.
    bool shown(const char* name) const
    {
        QWidget* widget = window->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(window.get());
    }
    // The scripted tool takes its behaviour from this file in its own folder. The file stays in
    // place, so it applies to every later run in the test as well.
    void behave(const std::string& json) { writeFile((tools / "behaviour.json").string(), json); }
};

// Checks the window right after the project is bound, before anything has been run or recorded.
TEST_F(SpatialWorkbenchWindowTest, OpensOnTheStartupTaskInThreeColumns)
{
    EXPECT_EQ(find<QLabel>("workbenchTitle")->text(), "Experiment");
    EXPECT_EQ(find<QLabel>("workbenchSubtitle")->text(), "Push.spatial.json");
    EXPECT_FALSE(shown("unsavedMarker"));
    auto* split = find<QSplitter>("taskSplit");
    ASSERT_TRUE(split->isVisible());
    const QList<int> sizes = split->sizes();
    ASSERT_EQ(sizes.size(), 3);
    // The side columns have a lower and an upper bound and the middle one only a lower bound, so
    // spare width goes to the middle.
    EXPECT_GE(sizes[0], 170);
    EXPECT_LE(sizes[0], 270);
    EXPECT_GE(sizes[1], 330);
    EXPECT_GE(sizes[2], 240);
    EXPECT_LE(sizes[2], 380);
    EXPECT_EQ(find<QLabel>("badgeText")->text(), "Initial state");
    // There are no frames yet, which is why the readout shows zeros and Play is off while Run is
    // on.
    EXPECT_EQ(find<QLabel>("tickReadout")->text(), "0 / 0");
    EXPECT_FALSE(find<QPushButton>("playButton")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("runButton")->isEnabled());
    EXPECT_FALSE(shown("toolOutput"));
    // The drawer is closed but its text can still be read, because the lookup ignores visibility.
    EXPECT_EQ(find<QPlainTextEdit>("toolOutput")->toPlainText(), "No output yet.");
    EXPECT_TRUE(shown("body:4"));
    // A click on a body row selects it for the inspector.
    QTest::mouseClick(find<QWidget>("body:3"), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->selectedEntity(), 3);
    EXPECT_EQ(find<QLabel>("entityHeading")->text(), "ENTITY 3");
    EXPECT_FALSE(shown("forbiddenContact")) << "body 3 is the goal's body";
}

// Runs the tool three times: once with success, which switches to the replay, and twice with a
// failure, which has to open the output drawer each time.
TEST_F(SpatialWorkbenchWindowTest, RunRecordsAndPlaysThenAFailureOpensTheOutput)
{
    QTest::mouseClick(find<QPushButton>("runButton"), Qt::LeftButton);
    settle();
    finishTool();
    // The end of the process is not the end of the run: the recording still has to be read, so the
    // test waits a second time, now on the model.
    ASSERT_TRUE(f.scheduler.pumpUntil([&] { return model->inspectingRecording(); })) << model->status();
    settle();
    EXPECT_EQ(find<QLabel>("workbenchTitle")->text(), "Replay");
    EXPECT_FALSE(shown("toolOutput")) << "exit 0 leaves the drawer closed";
    EXPECT_TRUE(shown("recordingInspector"));
    EXPECT_TRUE(shown("replaySpeed"));
    EXPECT_FALSE(find<QPushButton>("runButton")->isEnabled()) << "a recording is shown";
    // Slider to the last frame, then Replay starts over.
    find<QSlider>("replayPosition")->setValue(1);
    settle();
    EXPECT_FALSE(model->playing());
    // Two frames have the indices 0 and 1, so the readout gives the last index while the caption
    // gives the number of frames.
    EXPECT_EQ(find<QLabel>("tickReadout")->text(), "1 / 1");
    EXPECT_EQ(find<QLabel>("recordingCaption")->text(), "Tick 1 · 2 frames");

    // Run is off while a recording is shown, so the test returns to the task before it starts the
    // next run.
    QTest::mouseClick(find<QPushButton>("returnToTask"), Qt::LeftButton);
    settle();
    behave(R"({"exit": 1})");
    // The seed is changed and the task text noted before the run, so the checks below can tell
    // whether a failure resets either of them.
    model->seed.set("11");
    const std::string typed = model->taskText();
    QTest::mouseClick(find<QPushButton>("runButton"), Qt::LeftButton);
    settle();
    finishTool();
    EXPECT_TRUE(shown("toolOutput"));
    EXPECT_EQ(model->taskText(), typed) << "a failed tool keeps what was typed";
    EXPECT_EQ(model->seed(), "11");
    EXPECT_NE(find<QPlainTextEdit>("toolOutput")->toPlainText().indexOf("fake experiment tool ran"), -1);
    EXPECT_EQ(model->status(), "Experiment failed. See tool output for details.");
    // Closed by hand, the next failure opens it again.
    QTest::mouseClick(find<QWidget>("outputButton"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(shown("toolOutput"));
    QTest::mouseClick(find<QPushButton>("runButton"), Qt::LeftButton);
    settle();
    finishTool();
    EXPECT_TRUE(shown("toolOutput"));
}

// A cancelled process also ends abnormally. The status must keep saying that it was cancelled and
// not turn into a failure when the exit arrives.
TEST_F(SpatialWorkbenchWindowTest, CancelShowsCancelledAndNoLaterFailure)
{
    // The tool now sleeps for a minute, so within the test the run can end only through Cancel.
    writeFile((tools / "spatial_experiments.py").string(), "import time\ntime.sleep(60)\n");
    QTest::mouseClick(find<QPushButton>("runButton"), Qt::LeftButton);
    // Waits for the process to be running, as Cancel takes the place of Run only during a run.
    ASSERT_TRUE(f.scheduler.pumpUntil([&] { return model->runner().isRunning(); }));
    settle();
    EXPECT_TRUE(shown("cancelButton"));
    EXPECT_FALSE(shown("runButton"));
    EXPECT_FALSE(find<QComboBox>("controllerPicker")->isEnabled());
    EXPECT_FALSE(find<QWidget>("taskMenu")->isEnabled());
    QTest::mouseClick(find<QPushButton>("cancelButton"), Qt::LeftButton);
    finishTool();
    EXPECT_EQ(model->status(), "Experiment cancelled.");
    EXPECT_TRUE(shown("runButton"));
}

// Run cannot start this controller without a weights file, so it opens the settings sheet. The
// test then stores only the usable one of two chosen files.
TEST_F(SpatialWorkbenchWindowTest, LocalLlamaWithoutWeightsOpensItsSheetWhichStoresThePaths)
{
    auto* picker = find<QComboBox>("controllerPicker");
    picker->setCurrentIndex(2);
    // Sent by hand, because setting the index from code does not count as a choice by the user.
    emit picker->activated(2);
    const std::string status = model->status();
    QTest::mouseClick(find<QPushButton>("runButton"), Qt::LeftButton);
    settle();
    auto* sheet = dynamic_cast<SpatialLocalLlamaSheet*>(window->sheet());
    ASSERT_NE(sheet, nullptr);
    // Asking for the missing paths is not a failure: the status is the same as before the click
    // and no process has been started.
    EXPECT_EQ(model->status(), status);
    EXPECT_FALSE(model->runner().isRunning());
    EXPECT_EQ(sheet->findChild<QLabel*>("weightsFile")->toolTip(), "");
    EXPECT_FALSE(sheet->findChild<QPushButton*>("saveSettings")->isEnabled());

    const fs::path plain = temp.path() / "notes.txt";
    const fs::path weights = temp.path() / "text.gguf";
    writeFile(plain.string(), "x");
    writeFile(weights.string(), "gguf");
    // The answers are used up in this order: the text file goes to the server chooser, the weights
    // file to the weights chooser.
    f.dialogs.panelAnswers = {plain.string(), weights.string()};
    QTest::mouseClick(sheet->findChild<QPushButton*>("serverFileChoose"), Qt::LeftButton);
    // The text file is refused as a server, which shows the issue label. Save stays off while
    // there are no weights.
    EXPECT_TRUE(sheet->findChild<QLabel*>("llamaIssue")->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->findChild<QPushButton*>("saveSettings")->isEnabled());
    QTest::mouseClick(sheet->findChild<QPushButton*>("weightsFileChoose"), Qt::LeftButton);
    EXPECT_EQ(f.dialogs.openPanels.back().allowedFileTypes, std::vector<std::string> {"gguf"});
    EXPECT_EQ(sheet->findChild<QLabel*>("weightsFile")->toolTip().toStdString(), weights.string());
    QTest::mouseClick(sheet->findChild<QPushButton*>("saveSettings"), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->sheet(), nullptr);
    EXPECT_FALSE(window->viewState().showLocalLlamaSettings);
    EXPECT_EQ(f.settings.stringValue(SpatialToolLaunch::kLlamaModelKey), weights.string());
    // Save stored the weights alone. The refused server path must not end up in the settings.
    EXPECT_FALSE(f.settings.stringValue(SpatialToolLaunch::kLlamaServerKey));
}

// Asks twice, because the request is kept in the view state. If closing the sheet left it there,
// the second request could not be told from the first.
TEST_F(SpatialWorkbenchWindowTest, CompareEngineBuildsPresentsItsSheetEachTimeItIsAsked)
{
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        window->trigger(SpatialMenuItem::Action::CompareEngineBuilds);
        settle();
        auto* sheet = dynamic_cast<SpatialBuildComparisonSheet*>(window->sheet());
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(window->viewState().buildComparison);
        // Two levels are checked: the request itself is present, while the run inside it is empty.
        EXPECT_FALSE(window->viewState().buildComparison->runID) << "the menu preselects no run";
        EXPECT_FALSE(sheet->state().selectedRun()) << "the project has no vision run";
        QTest::mouseClick(sheet->findChild<QPushButton*>("done"), Qt::LeftButton);
        settle();
        EXPECT_EQ(window->sheet(), nullptr);
        EXPECT_FALSE(window->viewState().buildComparison);
    }
}

// Covers two actions of the task menu that ask the engine, here answered with prepared replies
// from the fake bridge.
TEST_F(SpatialWorkbenchWindowTest, TheTaskMenuOpensTheAuthoringSheetAndCapturesTheSelectedAgent)
{
    using Action = SpatialMenuItem::Action;
    window->trigger(Action::CreateTaskFromWorld);
    settle();
    EXPECT_EQ(window->sheet(), nullptr) << "no project open in the editor";
    f.editor->projectRootURL.set(project);
    // The same entity is listed as agent, marker and obstacle. As the only agent it is chosen, and
    // the agent cannot be its own goal or obstacle, so no marker is left and Create stays off.
    f.bridge.inspectorAnswers["spatialTaskCatalog"] = {{"info", {{"ok", true}, {"scene_uuid", "00000000000000aa"},
        {"scene_name", "Push"}, {"revision", 0}, {"agents", {{{"uuid", "00000000000000c1"}, {"name", "Crate"}}}},
        {"markers", {{{"uuid", "00000000000000c1"}, {"name", "Crate"}}}},
        {"obstacles", {{{"uuid", "00000000000000c1"}, {"name", "Crate"}}}}, {"cameras", nlohmann::json::array()}}}};
    window->trigger(Action::CreateTaskFromWorld);
    settle();
    auto* sheet = dynamic_cast<SpatialTaskAuthoringSheet*>(window->sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>("sceneName")->text(), "Push");
    EXPECT_TRUE(sheet->findChild<QLabel*>("noBodies")->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->findChild<QPushButton*>("createTask")->isEnabled()) << "no goal marker to choose";
    QTest::mouseClick(sheet->findChild<QPushButton*>("cancel"), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->sheet(), nullptr);
    EXPECT_FALSE(window->viewState().showTaskAuthoring);

    // A refused export carries its reasons for each entity. The status has to name the entity and
    // the reason, joined by a colon.
    f.bridge.inspectorAnswers["spatialExport"] = {{"info", {{"ok", false},
        {"errors", {{{"entity", "Crate"}, {"reasons", {"rotated colliders are unsupported"}}}}}}}};
    f.editor->primarySelectionUUID.set(std::string("00000000000000c1"));
    window->trigger(Action::CaptureSelectedAgent);
    settle();
    EXPECT_EQ(model->status(), "Crate: rotated colliders are unsupported");
}

// Follows a comparison from the sheet through the tool's command line to the table of trials, and
// ends with the folder of runs removed.
TEST_F(SpatialWorkbenchWindowTest, CompareRunsTheChosenControllersInTheirFixedOrder)
{
    // Written before the sheet opens, so that the project has a policy for the comparison to
    // offer.
    writeFile((project / "Source/Agents/policy.py").string(), "def act(o):\n    return [0, 0, 0]\n");
    window->trigger(SpatialMenuItem::Action::CompareControllers);
    settle();
    auto* sheet = dynamic_cast<SpatialCompareSheet*>(window->sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QSpinBox*>("seedsPerController")->value(), 3);
    // Policy off and on again: the order stays Reference PD, Project Policy.
    auto* policy = sheet->findChild<QCheckBox*>("controller:policy");
    policy->click();
    policy->click();
    sheet->findChild<QSpinBox*>("seedsPerController")->setValue(2);
    auto* seed = sheet->findChild<QLineEdit*>("firstSeed");
    seed->clear();
    // This is the largest unsigned 64-bit number. It is a valid first seed by itself, but with two
    // seeds per controller the next one would overflow, so the sheet warns and blocks the run.
    // Starting from 7, the seeds 7 and 8 fit.
    QTest::keyClicks(seed, "18446744073709551615");
    settle();
    EXPECT_TRUE(sheet->findChild<QLabel*>("seedWarning")->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->findChild<QPushButton*>("runComparison")->isEnabled());
    seed->clear();
    QTest::keyClicks(seed, "7");
    settle();
    QTest::mouseClick(sheet->findChild<QPushButton*>("runComparison"), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->sheet(), nullptr);
    finishTool();
    ASSERT_TRUE(f.scheduler.pumpUntil([&] { return model->showRuns(); })) << model->status();
    settle();
    const auto argv = nlohmann::json::parse(
        readFile((*model->runFolder() / "00000000-0000-4000-8000-000000000001" / "argv.json").string()));
    std::vector<std::string> controllers;
    // Stops one short of the end, as the value follows its flag. A flag at the very end would have
    // no value to read.
    for (size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == "--controller")
            controllers.push_back(argv[i + 1]);
    EXPECT_EQ(controllers, (std::vector<std::string> {"reference", "policy"}));
    // Two controllers with two seeds each give four trials, which is also the number of rows
    // below.
    EXPECT_EQ(model->status(), "Recorded 4 trials.");
    EXPECT_EQ(find<QLabel>("workbenchTitle")->text(), "Runs");
    auto* table = find<QTableWidget>("trialTable");
    EXPECT_EQ(table->rowCount(), 4);
    // The table grows with its rows, 26 pixels each plus a fixed 34: four rows give 138.
    EXPECT_EQ(table->height(), 26 * 4 + 34);
    EXPECT_EQ(find<QLabel>("runFooter")->text(), "Task t · Runtime r");
    EXPECT_TRUE(find<QPushButton>("playRecording")->isEnabled());

    // The runs folder vanishes while shown: going back in reads the list again and shows the empty state.
    fs::remove_all(*model->runFolder());
    // The button switches between the two modes, so the first click leaves the runs and the second
    // comes back, which is when the list is read again.
    QTest::mouseClick(find<QPushButton>("modeButton"), Qt::LeftButton);
    settle();
    QTest::mouseClick(find<QPushButton>("modeButton"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(shown("trialTable"));
    // The empty state is found by its text among all labels, and it counts only if it is visible
    // in the window.
    bool emptyState = false;
    for (QLabel* label : window->findChildren<QLabel*>())
        emptyState = emptyState || (label->text() == "No recorded experiments" && label->isVisibleTo(window.get()));
    EXPECT_TRUE(emptyState);
}

// Two editors work on the same task text: a property row that changes one value, and a free text
// field whose content is taken over as it is.
TEST_F(SpatialWorkbenchWindowTest, AdvancedJSONHandsOnTheTextAsTypedAndPropertyRowsStoreNumbers)
{
    // Selecting the body brings up its property rows. Body 2 is the second in the list, so its
    // values are read at index 1.
    model->selectedEntity.set(2);
    settle();
    auto* field = find<NativePropertyField>("property:body:2:mass");
    ASSERT_NE(field, nullptr);
    // A number is edited as JSON text.
    auto* text = field->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    text->clear();
    QTest::keyClicks(text, "2");
    QTest::mouseClick(field->findChild<QPushButton*>("apply"), Qt::LeftButton);
    settle();
    // The type is checked separately, because the JSON library treats 2 and 2.0 as equal and the
    // comparison below would not notice a change to a floating-point number.
    EXPECT_TRUE(model->spec()["bodies"][1]["mass"].is_number_integer());
    EXPECT_EQ(model->spec()["bodies"][1]["mass"], 2);
    EXPECT_TRUE(shown("unsavedMarker"));

    QTest::mouseClick(find<QWidget>("advancedJSONToggle"), Qt::LeftButton);
    settle();
    auto* editor = find<QPlainTextEdit>("advancedJSON");
    ASSERT_TRUE(editor->isVisibleTo(window.get()));
    EXPECT_EQ(editor->toPlainText().toStdString(), model->taskText());
    // Typed text goes to the task as it stands, parsed or not; Save refuses a text cut in half.
    const fs::path file = project / "Tasks/Push.spatial.json";
    const std::string onDisk = readFile(file.string());
    // Cutting the text in half leaves the outer brace open, so the result is sure not to parse.
    const std::string typed = model->taskText().substr(0, model->taskText().size() / 2);
    editor->setPlainText(QString::fromStdString(typed));
    settle();
    EXPECT_EQ(model->taskText(), typed);
    // The editor must keep the same text after the refresh. Writing back a tidied version would
    // disturb someone who is still typing.
    EXPECT_EQ(editor->toPlainText().toStdString(), typed);
    EXPECT_FALSE(shown("body:4")) << "the rows follow the text";
    model->save(false);
    settle();
    EXPECT_NE(model->status().find("parse error"), std::string::npos) << model->status();
    // The refused save must leave the file as it was, and the typed text stays in the editor to be
    // corrected.
    EXPECT_EQ(readFile(file.string()), onDisk);
    EXPECT_EQ(editor->toPlainText().toStdString(), typed);
    editor->setPlainText(R"({"bodies": [{"id": 2, "mass": 1}]})");
    settle();
    // Text that does parse is kept character for character too, with its spacing and order, and
    // not written out anew.
    EXPECT_EQ(model->taskText(), R"({"bodies": [{"id": 2, "mass": 1}]})");
}

// Checks a task without text, and then that destroying the window stops a running playback.
TEST_F(SpatialWorkbenchWindowTest, AnEmptiedTaskShowsTheEmptyStateAndLeavingPausesPlayback)
{
    model->editTask("");
    settle();
    EXPECT_TRUE(shown("emptyStatus"));
    // Only the text was emptied. The task file is still the open one, so its name stays in the
    // subtitle.
    EXPECT_EQ(find<QLabel>("workbenchSubtitle")->text(), "Push.spatial.json");
    EXPECT_FALSE(find<QPushButton>("runButton")->isEnabled());
    EXPECT_TRUE(find<QComboBox>("controllerPicker")->isEnabled());
    QTest::mouseClick(find<QPushButton>("modeButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(find<QPushButton>("modeButton")->text(), "Back to Experiment");
    EXPECT_TRUE(model->showRuns());

    SpatialFrame frame;
    // Frames are put into the model directly, since there must be something to play before
    // playback can start.
    model->frames.set({frame, frame, frame});
    model->togglePlayback();
    ASSERT_TRUE(model->playing());
    EXPECT_TRUE(model->workspaceVisible);
    // The model lives on without its window, so it has to be told to pause and that nothing shows
    // it any more. TearDown resets the window again, which does nothing on an empty pointer.
    window.reset();
    EXPECT_FALSE(model->playing());
    EXPECT_FALSE(model->workspaceVisible);
}

// Checks the real picture by counting colours instead of comparing with a stored image, so small
// differences in rendering do not matter.
TEST(SpatialWorkbenchPreviewTest, DrawsDynamicBodiesTealAndStaticOnesDarkGreyOnThePlainBackground)
{
    widgetTestApp();
    RealEngineSession session;
    if (!session.started)
        GTEST_SKIP() << "the engine cannot start here";
    // make() is not called on the fakes, as the model here takes only their scheduler, settings
    // and dialogs.
    ModelFixture f;
    TempFolder temp;
    auto model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
        std::make_unique<EditorTaskRunner>(f.scheduler, kSource / "scripts/editor_task_host.py"),
        SpatialToolRoots {temp.path(), temp.path(), std::nullopt}, &f.dialogs);
    // A large dynamic box left of the target and a static one right of it, seen from (7, 6, 8).
    model->editTask(R"({"bodies": [{"id": 1, "mass": 1, "half_extents": [1, 1, 1], "position": [0, 0, 2]},
        {"id": 2, "mass": 0, "half_extents": [1, 1, 1], "position": [2, 0, -2]}]})");
    auto preview = std::make_unique<SpatialWorkbenchPreview>(*model);
    preview->resize(240, 180);
    preview->show();
    preview->refresh();
    // The picture arrives later, so the test polls for it: 2000 turns of 5 ms allow about ten
    // seconds.
    for (int step = 0; step < 2000 && preview->pictures() == 0; ++step)
        QTest::qWait(5);
    ASSERT_GT(preview->pictures(), 0u) << "no picture arrived";
    const QImage image = preview->image().convertToFormat(QImage::Format_RGBA8888);
    // The picture is in device pixels: at a ratio of 2 the 240 by 180 widget gives 480 by 360.
    EXPECT_EQ(image.size(), QSize(240, 180) * image.devicePixelRatio());
    int teal = 0, grey = 0, background = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The background is tested first, because its three equal channels would also pass as
            // grey. A pixel counts as teal when green and blue both exceed red by more than 30,
            // and as grey when neighbouring channels differ by less than 8. Blended edge pixels
            // may fall into none of the groups.
            if (c == QColor(14, 14, 14))
                ++background;
            else if (c.blue() > c.red() + 30 && c.green() > c.red() + 30)
                ++teal;
            else if (std::abs(c.red() - c.green()) < 8 && std::abs(c.green() - c.blue()) < 8)
                ++grey;
        }
    // The limits are loose on purpose: a third of the picture is background, and each box covers
    // more than a hundred pixels.
    EXPECT_GT(background, image.width() * image.height() / 3);
    EXPECT_GT(teal, 100);
    EXPECT_GT(grey, 100);
    EXPECT_EQ(preview->shownScene().boxes.size(), 2u);

    // A drag orbits the camera: a new picture of the same scene from elsewhere.
    QTest::mousePress(preview.get(), Qt::LeftButton, {}, QPoint(100, 90));
    // QTest::mouseMove takes no button, so the event is built by hand. A move changes no button
    // itself but reports the left one as held, which is what makes it a drag, here 60 pixels to
    // the right.
    QMouseEvent move(QEvent::MouseMove, QPointF(160, 90), QPointF(160, 90), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(preview.get(), &move);
    // Waits for a second picture and also for the renderer to be idle, so the image does not
    // change between the checks below.
    for (int step = 0; step < 2000 && (preview->pictures() < 2 || preview->rendering()); ++step)
        QTest::qWait(5);
    EXPECT_GE(preview->pictures(), 2u);
    // Images in different formats compare as unequal, so the first picture is converted back.
    // Otherwise the check would pass without the view having moved.
    EXPECT_NE(preview->image(), image.convertToFormat(preview->image().format()));
    // The drag moves only the camera. The scene built for the first picture still belongs to the
    // model's current revision.
    EXPECT_EQ(model->previewRevision(), *preview->builtRevision()) << "the drag rebuilt nothing";
    preview.reset();
    // The preview's scene goes on the engine queue; wait for it before the engine stops.
    SolvarinEngineBridge::shared().performSync([] {});
}

} // namespace
} // namespace Solvarin::Testing
