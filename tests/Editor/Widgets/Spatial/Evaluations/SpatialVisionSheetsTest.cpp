/*
 * Tests the vision task sheet, the comparison of two vision runs, the recorded camera panel and
 * the recording inspector against one workbench model per test. The fixture gives that model a
 * temporary project, a task with one camera and copied tool scripts, so a comparison goes through
 * the task runner while a file beside the scripts sets its outcome. Archived runs come from
 * visionRun and an open recording from recordVision, which writes straight into the model's
 * observable fields. Most steps change the model or a control, then settle or refresh, then read
 * the widgets by object name.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorState.h"
#include "Spatial/Workbench/SpatialTaskPanelState.h"
#include "Spatial/Workbench/SpatialWorkbenchViewState.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Spatial/Evaluations/SpatialVisionSheets.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchPanels.h"

#include "Support/TempFolder.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace Solvarin::Testing {
namespace {

const fs::path kVisionSheetSource = SOLVARIN_SOURCE_ROOT;

/// The two vision sheets offscreen over the editor's fakes and a workbench model whose vision tools are
/// the stand-ins run by the real task runner.
struct SpatialVisionSheetsTest : ::testing::Test {
    ModelFixture f;
    TempFolder temp;
    fs::path project, tools;
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        widgetTestApp();
        project = temp.path() / "Project";
        const fs::path toolRoot = temp.path() / "Tools";
        tools = toolRoot / SpatialToolLaunch::kToolFolder;
        fs::create_directories(project / "Tasks");
        fs::create_directories(tools);
        // One fixture script is copied under both tool names, so either tool answers from the same
        // code. The folder is filled before the model is built on toolRoot.
        for (const char* script : {"spatial_task_model.py", "spatial_compare_task_models.py"})
            fs::copy_file(kVisionSheetSource / "tests/fixtures/spatial_tools/fake_spatial_task_model.py", tools / script);
        writeFile((toolRoot / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        writeFile((project / "Project.sproj").string(), "{}");
        f.make();
        model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, kVisionSheetSource / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "State", toolRoot, std::nullopt}, &f.dialogs);
        // Has to come before any call to visionRun, which dereferences runFolder() without a
        // check.
        model->useProject(project);
        // nlohmann turns a braced list whose items are all pairs starting with a string into an
        // object. The extra braces around the camera therefore make "cameras" an array holding one
        // object, whose name the task sheet later shows as "Cam".
        Json task = {{"version", 3}, {"goal", {{"entity_id", 2}}}, {"bodies", Json::array()},
            {"cameras", {{{"id", 1}, {"name", "Cam"}}}}};
        model->editTask(task.dump());
        settle();
    }
    void TearDown() override
    {
        settle();
        // Reset while the scheduler and dialogs it was given still exist; the drain then clears
        // what the model left queued.
        model.reset();
        f.scheduler.drain();
    }
    void settle()
    {
        // Scheduler work can post Qt events and event handlers can schedule more work, so the two
        // queues are emptied in turn, several times over.
        for (int i = 0; i < 4; ++i) {
            f.scheduler.drain();
            QApplication::processEvents();
        }
    }
    // Creates the run's folder on disk and returns a report with one case. That case names no
    // trajectory, so a test that wants a replay has to add one. The caller must still put the run
    // into model->runs.
    SpatialArchivedRun visionRun(const std::string& name)
    {
        SpatialArchivedRun run;
        run.directory = *model->runFolder() / name;
        fs::create_directories(run.directory);
        run.report.taskName = "World.spatial.json";
        // Cannot be parsed as a date, so the run's label is expected to show the text as it is,
        // which also keeps the label free of locale and time zone.
        run.report.createdAt = "not a date";
        run.report.cases.push_back({});
        // The comparison sheet offers vision runs, and this value is what marks the case as one.
        run.report.cases.back().controller = "vision";
        return run;
    }
};

TEST_F(SpatialVisionSheetsTest, TheTaskSheetEmptiesItsTokenOnProviderChangeAndOnClose)
{
    SpatialVisionTaskSheet sheet(*f.editor, *model);
    sheet.show();
    settle();
    auto* source = sheet.findChild<QComboBox*>("modelSource");
    auto* provider = sheet.findChild<QComboBox*>("provider");
    auto* token = sheet.findChild<QLineEdit*>("token");
    auto* modelID = sheet.findChild<QLineEdit*>("modelID");
    auto* run = sheet.findChild<QPushButton*>("runModel");
    ASSERT_TRUE(source && provider && token && modelID && run);
    EXPECT_EQ(sheet.findChild<QComboBox*>("sensorCamera")->currentText(), "Cam");
    EXPECT_FALSE(run->isEnabled()) << "no instruction yet";
    source->setCurrentIndex(1);
    // Written to the state directly, not typed; the button is read only after the model ID and
    // token are set as well and the events have settled.
    sheet.state().instruction = "Push";
    modelID->setText("gpt");
    token->setText("key");
    settle();
    EXPECT_TRUE(run->isEnabled());
    // The typed model ID and token belonged to the former provider, so both must be gone
    // afterwards, the token from the field as well as from the state.
    provider->setCurrentIndex(3);
    settle();
    EXPECT_EQ(token->text(), "");
    bool optionalTitle = false;
    // The title is searched for by its text among all labels, so the check holds wherever in the
    // form it sits.
    for (auto* label : sheet.findChildren<QLabel*>())
        optionalTitle = optionalTitle || label->text() == "API token (optional)";
    EXPECT_TRUE(optionalTitle) << "a custom endpoint's token is optional";
    EXPECT_EQ(sheet.state().token, "");
    EXPECT_EQ(modelID->text(), "");
    auto* endpoint = sheet.findChild<QLineEdit*>("endpoint");
    endpoint->setText("http://models.example/v1");
    modelID->setText("m");
    token->setText("key");
    settle();
    // The token is optional for a custom endpoint, but once one is given a plain http address
    // blocks the run. The model ID and endpoint are both filled in, which leaves the transport as
    // the reason.
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(sheet.findChild<QLabel*>("transportRefusal")->text(), "Use an https endpoint to send an API token.");
    // Hiding is enough to clear the token; the sheet object lives on and is shown again below, so
    // a token left behind would reappear.
    sheet.hide();
    EXPECT_EQ(sheet.state().token, "");
    EXPECT_EQ(token->text(), "");

    // Without an executable llama-server the local source offers its settings, over this sheet.
    source->setCurrentIndex(0);
    sheet.show();
    settle();
    auto* configure = sheet.findChild<QPushButton*>("configureLlamaServer");
    // isVisibleTo asks whether the button would show if the sheet did, so the answer does not
    // depend on the state of the window itself.
    ASSERT_TRUE(configure && configure->isVisibleTo(&sheet));
    configure->click();
    settle();
    // The click has returned while the settings dialog is still open, so it does not block in a
    // modal loop and can be found as a child of the sheet.
    auto* settings = sheet.findChild<QDialog*>("localLlamaSheet");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(sheet.state().showRunnerSettings);
    settings->reject();
    settle();
    // The flag must follow the dialog when it is rejected; left true, the state would claim that
    // the settings are still showing.
    EXPECT_FALSE(sheet.state().showRunnerSettings);
}

TEST_F(SpatialVisionSheetsTest, EscapeCancelsARunningComparisonAndClosesOnlyWhenIdle)
{
    model->runs.set({visionRun("00000000-0000-4000-8000-000000000002"), visionRun("00000000-0000-4000-8000-000000000001")});
    SpatialTaskVisionComparisonSheet sheet(*model);
    sheet.show();
    settle();
    auto* compare = sheet.findChild<QPushButton*>("verifyAndCompare");
    ASSERT_TRUE(compare);
    EXPECT_TRUE(compare->isEnabled());
    EXPECT_EQ(sheet.findChild<QComboBox*>("baseline")->currentText(), "Vision Model · World.spatial.json · not a date");
    // Written before compare() starts the tool, to keep the comparison running long enough for
    // Escape to arrive in the middle of it.
    writeFile((tools / "behaviour.json").string(), R"({"sleep": 60})");
    sheet.compare();
    // Waits until the runner is really busy, because Escape on an idle sheet would close it and
    // the test would prove nothing about cancelling.
    ASSERT_TRUE(f.scheduler.pumpUntil([&] { return model->runner().isRunning(); }));
    settle();
    EXPECT_TRUE(sheet.findChild<QPushButton*>("cancelVerification")->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.findChild<QPushButton*>("done")->isVisibleTo(&sheet));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible()) << "a running comparison keeps the sheet";
    // Cancelling takes effect only as the scheduler is pumped, so the message and the re-enabled
    // choices are read after the run has ended.
    ASSERT_TRUE(f.scheduler.pumpUntil([&] { return !model->runner().isRunning(); })) << "the comparison was not cancelled";
    settle();
    EXPECT_EQ(sheet.findChild<QLabel*>("comparisonError")->text(), "Comparison cancelled.");
    EXPECT_TRUE(sheet.findChild<QComboBox*>("baseline")->isEnabled());
    // The same key now closes the sheet, since no comparison is running any more.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(SpatialVisionSheetsTest, AComparisonShowsBothRunsAndOpensAReplayAtTheDifferingTick)
{
    auto older = visionRun("00000000-0000-4000-8000-000000000001");
    auto newer = visionRun("00000000-0000-4000-8000-000000000002");
    // Only the newer run names a trajectory, so only its side can offer a replay.
    newer.report.cases.back().trajectory = "trajectory-vision-7.json";
    Json frames = Json::array();
    // The frames include tick 84, the tick of the differing decision, so the replay can stop
    // exactly there. The last hash digit is the tick modulo 10: 0, 84 and 90 give 0, 4 and 0. Only
    // the frame at tick 90 is marked done.
    for (int tick : {0, 84, 90})
        frames.push_back({{"tick", tick}, {"hash", "000000000000000" + std::to_string(tick % 10)}, {"reward", 0.0},
            {"done", tick == 90},
            {"entities", {{{"id", 3}, {"position", {0, 0, 0}}, {"rotation", {0, 0, 0, 1}}, {"velocity", {0, 0, 0}}}}}});
    writeFile((newer.directory / "trajectory-vision-7.json").string(),
        Json {{"controller", "vision"}, {"frames", frames}, {"actions", Json::array()}}.dump());
    // The newer run comes first. By default it becomes the candidate and the older one the
    // baseline, as the replay buttons checked below confirm.
    model->runs.set({newer, older});
    const Json run = {{"model_name", "m"}, {"success", false}, {"ticks", 90}, {"reward", 0.5}};
    // The candidate's decision has no action and no recorded request, which must read as "No
    // recorded reply", while the baseline's action is shown word for word.
    writeFile((tools / "behaviour.json").string(),
        Json {{"comparison", {{"version", 1}, {"seed", "7"}, {"camera_id", 1}, {"instruction", "Push"},
                  {"matched_actions", 1}, {"execution_error", false}, {"model_settings_differ", Json::array()},
                  {"baseline", run}, {"candidate", run},
                  {"decision", {{"kind", "action_changed"}, {"tick", 84},
                                   {"baseline", {{"frame", "baseline.png"}, {"action", "wait"}, {"request_recorded", true}}},
                                   {"candidate", {{"frame", "candidate.png"}, {"request_recorded", false}}}}}}}}
            .dump());
    SpatialTaskVisionComparisonSheet sheet(*model);
    sheet.show();
    settle();
    sheet.compare();
    // Set by compare() itself, before any event is processed, so the sheet counts as busy from the
    // first moment.
    ASSERT_TRUE(sheet.state().comparing);
    ASSERT_TRUE(f.scheduler.pumpUntil([&] { return !model->runner().isRunning(); })) << "the comparison never ended";
    settle();
    ASSERT_FALSE(sheet.state().comparing) << model->runner().output();
    settle();
    // Fatal, because the labels and buttons looked up next depend on a result; the error text is
    // printed to explain a failure.
    ASSERT_TRUE(sheet.state().result) << sheet.state().error.value_or("");
    EXPECT_EQ(sheet.findChild<QLabel*>("differenceHeadline")->text(), "First different action · Tick 84");
    EXPECT_EQ(sheet.findChild<QLabel*>("baselineReply")->text(), "wait");
    EXPECT_EQ(sheet.findChild<QLabel*>("candidateReply")->text(), "No recorded reply");
    // Along a card's top edge the fill starts where a 6-point corner ends (a square corner starts at 0).
    const QImage picture = sheet.grab().toImage();
    // The tolerance below is the sum over the three channels: 2 off in each makes 6 and still
    // matches, 3 off in each makes 9 and does not.
    const QColor fill = QColor::fromRgbF(0.155f, 0.173f, 0.207f);
    for (const char* name : {"baselineCard", "candidateCard"}) {
        SCOPED_TRACE(name);
        QWidget* card = sheet.findChild<QWidget*>(name);
        ASSERT_TRUE(card);
        const QPoint corner = card->mapTo(&sheet, QPoint(0, 0));
        int filled = 0;
        // Steps right from the card's top left pixel until the fill colour appears. A square
        // corner stops at 0 and fails the lower bound; if the fill never appears the count ends at
        // 12 and fails the upper one. Widget coordinates are used as image pixels, which holds at
        // a device pixel ratio of 1.
        while (filled < 12) {
            const QColor shown = picture.pixelColor(corner + QPoint(filled, 0));
            if (std::abs(shown.red() - fill.red()) + std::abs(shown.green() - fill.green())
                    + std::abs(shown.blue() - fill.blue()) <= 6)
                break;
            ++filled;
        }
        EXPECT_GE(filled, 5);
        EXPECT_LE(filled, 6);
    }
    picture.save(QString::fromStdString((temp.path() / "vision-comparison.png").string()));
    EXPECT_TRUE(sheet.findChild<QPushButton*>("revealComparison")->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.findChild<QPushButton*>("baselineOpenReplay"), nullptr) << "the baseline names no trajectory";
    auto* replay = sheet.findChild<QPushButton*>("candidateOpenReplay");
    ASSERT_TRUE(replay);
    replay->click();
    // The sheet closes within the click itself, while the trajectory is checked only after
    // settling.
    EXPECT_FALSE(sheet.isVisible());
    settle();
    ASSERT_FALSE(model->loadingTrajectory());
    ASSERT_TRUE(model->inspectingRecording()) << model->status();
    ASSERT_TRUE(model->current());
    EXPECT_EQ(model->current()->tick, 84);

    // A new choice drops the result.
    sheet.findChild<QComboBox*>("baseline")->setCurrentIndex(0);
    // QComboBox reports a change only when the index differs, so the step above works because the
    // baseline did not already stand on row 0.
    settle();
    EXPECT_FALSE(sheet.state().result);
    EXPECT_FALSE(sheet.findChild<QPushButton*>("revealComparison")->isVisibleTo(&sheet));
}

TEST_F(SpatialVisionSheetsTest, WithOneVisionRunTheComparisonShowsItsHint)
{
    model->runs.set({visionRun("00000000-0000-4000-8000-000000000001")});
    SpatialTaskVisionComparisonSheet sheet(*model);
    sheet.show();
    settle();
    EXPECT_TRUE(sheet.findChild<QLabel*>("comparisonHint")->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.findChild<QComboBox*>("baseline")->isVisibleTo(&sheet));
    // A comparison needs two vision runs, so with one the choices are hidden and the button stays
    // disabled.
    EXPECT_FALSE(sheet.findChild<QPushButton*>("verifyAndCompare")->isEnabled());
}

/// A vision recording with decisions at ticks 60 (an action) and 84 (an undecodable frame, no valid
/// action), shown at frames of ticks 50, 70 and 90, repeatable on the unchanged task.
fs::path recordVision(SpatialWorkbenchModel& model, const fs::path& run)
{
    QImage frame(8, 6, QImage::Format_RGBA8888);
    frame.fill(Qt::cyan);
    fs::create_directories(run / "frames");
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(frame.save(QString::fromStdString((run / "frames/000060.png").string())));
    writeFile((run / "frames/000084.png").string(), "not a png");
    model.recordedVisionDirectory.set(run);
    model.recordedVision.set(SpatialVisionRecording {{{60, "frames/000060.png", "impulse 0.400 0.000 0.000", true},
        {84, "frames/000084.png", std::nullopt, true}}});
    std::vector<SpatialFrame> frames(3);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Gives 50, 70 and 90. The decision in force is the latest one at or before the frame:
        // none for 50, the one at 60 for 70, and the one at 84 for 90.
        frames[i].tick = int64_t(50 + 20 * i);
        frames[i].hash = "h" + std::to_string(i);
        frames[i].entities.push_back({2, {1, 0, 0}, {0, 0, 0, 1}, {0, 0, 0}});
    }
    model.frames.set(frames);
    // Matches the entity in each frame, so the inspector has a position and velocity to show.
    model.selectedEntity.set(2);
    // Together with the next line this makes the recording repeatable: it is the latest run, and
    // the task stored with its input equals the current task text. If either stops matching, the
    // second run is no longer offered.
    model.latestRunID.set(run);
    model.previousVisionInput = SpatialWorkbenchModel::VisionInput {model.taskText(), "Push", 1};
    model.inspectingRecording.set(true);
    return run;
}

TEST_F(SpatialVisionSheetsTest, TheModelCameraShowsTheDecisionInForceFromTheFirstDecisionsTick)
{
    recordVision(*model, temp.path() / "run");
    SpatialVisionInputPanel panel(*model);
    QWidget* title = panel.findChild<QWidget*>("modelCameraTitle");
    ASSERT_TRUE(title);
    auto* camera = panel.findChild<SpatialRecordedCameraView*>("modelCamera");
    ASSERT_TRUE(camera);
    auto awaitFrame = [&] {
        // Allows about ten seconds, 2000 turns of 5 ms. qWait keeps the event loop going, so the
        // panel can take in the finished frame.
        for (int turn = 0; turn < 2000 && camera->loading(); ++turn)
            QTest::qWait(5); // the frame is read on a background thread
        // Inside a lambda a fatal assertion leaves only the lambda, so the test goes on with its
        // next check.
        ASSERT_FALSE(camera->loading()) << "the frame never loaded";
    };
    panel.show();
    panel.refresh();
    // The panel was shown explicitly, so it is refresh() that hides it while no decision applies.
    EXPECT_FALSE(panel.isVisible()) << "tick 50 comes before the first decision";

    model->frameIndex.set(1);
    panel.refresh();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(title->isVisibleTo(&panel));
    awaitFrame();
    EXPECT_TRUE(camera->hasImage());
    EXPECT_EQ(camera->accessibleName(), "Recorded model camera");
    EXPECT_EQ(panel.findChild<QLabel*>("decisionTick")->text(), "Decision tick  60") << "below the frame's tick 70";
    EXPECT_EQ(panel.findChild<QLabel*>("decisionAction")->text(), "Action  impulse 0.400 0.000 0.000");

    // Moves to tick 90 and so to the decision at tick 84, whose file is not an image and whose
    // action is empty.
    model->frameIndex.set(2);
    panel.refresh();
    awaitFrame();
    EXPECT_FALSE(camera->hasImage()) << "an undecodable frame keeps the placeholder";
    EXPECT_EQ(panel.findChild<QLabel*>("decisionAction")->text(), "Action  No valid action");
}

TEST_F(SpatialVisionSheetsTest, TheRecordingInspectorKeepsItsOrderAndRepeatsFromTheTask)
{
    recordVision(*model, temp.path() / "run");
    model->frameIndex.set(1);
    // The scene counts as open in the project but unsaved; the dirty flag is the one thing cleared
    // later to enable the button.
    f.editor->projectRootURL.set(project);
    f.editor->sceneURL.set(project / "Scenes/Main.sscene");
    f.editor->sceneDirty.set(true);
    SpatialWorkbenchViewState state;
    SpatialRecordingInspectorView view(*model, *f.editor, state);
    int presented = 0;
    view.onRunAnother = [&] { ++presented; };
    view.resize(300, 700);
    view.show();
    view.refresh();
    settle();

    EXPECT_EQ(view.findChild<QLabel*>("recordingHeading")->text(),
        EditorSymbols::glyph("clock.arrow.circlepath") + "  Recorded Environment");
    const char* const order[] = {"recordingHeading", "recordingCaption", "visionInput", "recordingHash",
        "recordedPosition", "recordedVelocity", "returnToTask", "runAnotherVisionModel"};
    // Starts below 0 so that a heading at the very top still passes. Each top must then exceed the
    // one before, so two widgets side by side would fail as well.
    int above = -1;
    for (const char* name : order) {
        SCOPED_TRACE(name);
        QWidget* widget = view.findChild<QWidget*>(name);
        ASSERT_TRUE(widget);
        ASSERT_TRUE(widget->isVisibleTo(&view));
        const int top = widget->mapTo(&view, QPoint(0, 0)).y();
        EXPECT_GT(top, above);
        above = top;
    }

    // Shown but disabled while the World scene has unsaved edits; pressing it then changes nothing.
    auto* again = view.findChild<QPushButton*>("runAnotherVisionModel");
    EXPECT_FALSE(again->isEnabled());
    // Calls the action directly, past the disabled button, to show that it refuses by itself when
    // the scene has unsaved edits.
    SpatialRecordingInspector::runAnother(*model, state, SpatialEditorFacts::of(*f.editor));
    EXPECT_TRUE(model->inspectingRecording());
    EXPECT_FALSE(state.showVisionTask);

    f.editor->sceneDirty.set(false);
    view.refresh();
    ASSERT_TRUE(again->isEnabled());
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_FALSE(model->inspectingRecording()) << "back to the task before the sheet";
    EXPECT_EQ(model->status(), "Ready to run the current task.");
    EXPECT_TRUE(state.showVisionTask);
    // Counts the callback over the whole test: once for the click, and not for the direct call
    // above.
    EXPECT_EQ(presented, 1);
}

TEST_F(SpatialVisionSheetsTest, ARecordingThatCannotBeRepeatedOffersNoSecondRun)
{
    f.editor->projectRootURL.set(project);
    f.editor->sceneURL.set(project / "Scenes/Main.sscene");
    SpatialWorkbenchViewState state;
    SpatialRecordingInspectorView view(*model, *f.editor, state);
    view.show();
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the task changed since", [&] { model->previousVisionInput->task += " "; }},
        {"not the latest run", [&] { model->latestRunID.set(temp.path() / "other"); }},
        {"no vision recording", [&] { model->recordedVisionDirectory.set(std::nullopt); }},
    };
    // recordVision runs again for each case and restores the fields that the previous change
    // altered. The button must first be visible, so its disappearance can only come from this
    // case's change. Even one space added to the stored task is enough, as the texts have to be
    // equal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recordVision(*model, temp.path() / "run");
        view.refresh();
        ASSERT_TRUE(view.findChild<QPushButton*>("runAnotherVisionModel")->isVisibleTo(&view));
        c.change();
        view.refresh();
        EXPECT_FALSE(view.findChild<QPushButton*>("runAnotherVisionModel")->isVisibleTo(&view));
        EXPECT_TRUE(view.findChild<QPushButton*>("returnToTask")->isVisibleTo(&view));
    }
}

} // namespace
} // namespace Solvarin::Testing
