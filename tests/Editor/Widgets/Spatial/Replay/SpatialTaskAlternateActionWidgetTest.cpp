/*
 * Drives the alternate action view through its real widgets, from a chosen decision to the
 * evidence that compares two branches. The fixture writes a run archive on disk and builds a model
 * over fake dialogs and a hand-driven scheduler, so playback moves only when a test advances the
 * clock. Tests publish a hand-built result on the model, settle, and read labels and buttons back
 * by object name. Dialog answers are queued before the click that opens the panel. The last test
 * starts from the custom task sheet and follows a recorded decision into the view.
 */
#include "Editor/Spatial/SpatialAlternateArchiveFixture.h"
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Spatial/Tasks/SpatialCustomTaskSheet.h"
#include "Widgets/Spatial/SpatialSheetParts.h"
#include "Widgets/Spatial/Runs/SpatialDecisionRecordingSheet.h"
#include "Widgets/Spatial/Replay/SpatialTaskActionPreview.h"
#include "Widgets/Spatial/Replay/SpatialTaskAlternateAction.h"

#include "Support/TempFolder.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

using json = nlohmann::json;
using Archive = SpatialAlternateArchiveFixture;
using Result = SpatialAlternateActionResult;

// Makes a branch whose applied steps and requested count are set apart, since the evidence shows
// one over the other, as in "2 / 2 actions applied". The first step has empty text and later ones
// "moved". The reward is fixed at 1.25 so that tests can look for it in the outcome line, while
// the outcome string is passed through as given.
Result::Branch alternateWidgetBranch(size_t steps, int64_t requested, const std::string& outcome)
{
    Result::Branch branch;
    for (size_t i = 0; i < steps; ++i)
        branch.steps.push_back({"{\n  \"action\": \"wait\"\n}", {std::nullopt, "{}"}, 0.25, i == 0 ? "" : "moved"});
    branch.requested = requested;
    branch.reward = 1.25;
    branch.outcome = outcome;
    return branch;
}

// Members are destroyed in reverse order, so the model, which is built on the scheduler, settings
// and dialogs in the first member, has to stay declared after it. The temporary folder holds the
// run and the tool state and lives as long as the fixture.
struct SpatialTaskAlternateActionWidgetTest : ::testing::Test {
    ModelFixture f;
    TempFolder temp;
    fs::path run;
    std::unique_ptr<SpatialWorkbenchModel> model;

    // The widget application comes first because Qt allows no widget without one. The archive is
    // written here so that it is on disk before a test body constructs a view for it.
    void SetUp() override
    {
        widgetTestApp();
        f.make();
        run = temp.path() / "runs" / "run";
        // The controller and seed must match those in selection() and result(), which name the
        // same trial.
        Archive::write(run, {{"model-a", "7", 9}});
        model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "State", SOLVARIN_SOURCE_ROOT, std::nullopt}, &f.dialogs);
    }
    // Settling first lets pool work and posted events finish while the model still exists. The
    // drain after the reset runs whatever is left on the scheduler before the members go away.
    void TearDown() override
    {
        settle();
        model.reset();
        f.scheduler.drain();
    }
    // Work can hop from the scheduler to a pool thread and back through the event queue, so one
    // pass may only start the next stage. Four rounds let such chains finish. Time does not
    // advance here, which is why playback needs its own calls to advance().
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            f.scheduler.drain();
            QThreadPool::globalInstance()->waitForDone();
            QApplication::processEvents();
            // Qt holds back deleteLater() objects when processEvents() runs outside an event loop,
            // so they are flushed by name. Without this, replaced widgets could still be found by
            // their object names.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Steps count from 1 while frames count from 0, so step 7 goes with 006.png. The same run path
    // fills both path fields.
    SpatialTaskDecisionSelection selection(int64_t step, const std::string& id = "sel") const
    {
        return SpatialTaskDecisionSelection {id, run, run, "model-a", "7", step, false};
    }
    // A plan result has 4 recorded steps against 2 alternate ones, which lets one fixture cover a
    // branch that ends early. From step 7 the offsets 0 to 3 stand for decisions 7 to 10, and the
    // alternate branch covers only 7 and 8. Without a plan both branches hold a single step.
    Result result(int64_t step, bool plan) const
    {
        Result r;
        r.archive = run;
        r.controller = "model-a";
        r.seed = "7";
        r.step = step;
        r.before.observation = "{}";
        r.recorded = alternateWidgetBranch(plan ? 4 : 1, plan ? 4 : 1, "Task Failure");
        r.alternate = alternateWidgetBranch(plan ? 2 : 1, plan ? 2 : 1, "Success");
        // The parent of this path counts as the replay's output folder, and the export test relies
        // on that when it picks a target in "out".
        r.reportURL = temp.path() / "out" / "report.html";
        r.comparesPlan = plan;
        return r;
    }
    // Uses EXPECT because the ASSERT macros of gtest work only in functions that return void. A
    // missing widget is reported under its name and comes back as null.
    template <class T>
    static T* child(QWidget& parent, const char* name)
    {
        T* widget = parent.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Gives an empty string when the label is missing, so the comparison in the caller fails as
    // well and the test does not crash here.
    static QString text(QWidget& parent, const char* name)
    {
        auto* label = child<QLabel>(parent, name);
        return label ? label->text() : QString();
    }
};

// Follows a plan result from hidden evidence through playback, restart and slider to a change of
// decision. The offset runs over the longer branch, so it can reach 3 although the alternate
// branch has only offsets 0 and 1.
TEST_F(SpatialTaskAlternateActionWidgetTest, PlanEvidencePlaysOneDecisionASecondAndStopsOnTheLast)
{
    // The picture has to be in the trial folder before the view is built and settled, because
    // hasImage() is checked right after that first load.
    QImage seen(8, 4, QImage::Format_RGB32);
    seen.fill(QColor(40, 120, 200));
    seen.save(QString::fromStdString((run / "trials/model-a/7/006.png").string()));
    SpatialTaskAlternateAction view(*model, f.scheduler, f.dialogs, selection(7));
    SpatialSheetParts::paintDark(&view);
    view.resize(760, 1200);
    view.show();
    settle();
    ASSERT_FALSE(view.screen().rules.error) << *view.screen().rules.error;
    EXPECT_EQ(text(view, "alternateTitle"), "Dispatch");
    EXPECT_EQ(child<QComboBox>(view, "decision")->currentText(), "7 · wait");
    auto* saw = dynamic_cast<SpatialPlaytestFrame*>(child<QWidget>(view, "controllerSaw"));
    ASSERT_NE(saw, nullptr);
    EXPECT_TRUE(saw->hasImage()) << "the frame of decision 7 is 006.png";
    EXPECT_FALSE(child<QWidget>(view, "alternateEvidence")->isVisible());

    // Publishing on the model stands in for a finished replay, so no tool process is needed. The
    // step in the result equals the selected one, which the view requires before it shows the
    // evidence.
    model->customTaskAlternateResult.set(result(7, true));
    settle();
    auto* evidence = child<QWidget>(view, "alternateEvidence");
    ASSERT_TRUE(evidence->isVisible());
    EXPECT_EQ(text(*evidence, "evidenceExplanation"), "Rewards include only the decisions after the shared input.");
    EXPECT_EQ(text(*evidence, "evidenceDecision"), "Decision 7");
    EXPECT_NE(evidence->findChild<QToolButton*>("evidenceTools"), nullptr) << "archive and access are set";
    // Looks the branch up again on each call, so no pointer is kept across a settle() that may
    // rebuild the row.
    auto alternate = [&] { return evidence->findChild<QWidget*>("alternateBranch"); };
    EXPECT_EQ(text(*alternate(), "branchApplied"), "2 / 2 actions applied");
    EXPECT_EQ(text(*alternate(), "branchOutcome"), "Success · Branch reward 1.25");

    child<QPushButton>(*evidence, "evidencePlay")->click();
    settle();
    EXPECT_TRUE(view.screen().rules.playing);
    // Two seconds move the offset from 0 to 2, which is decision 7 + 2 = 9. The alternate branch
    // has 2 steps, so offset 2 lies past its end and its row says so.
    f.scheduler.advance(1.0);
    f.scheduler.advance(1.0);
    settle();
    EXPECT_EQ(text(*evidence, "evidenceDecision"), "Decision 9");
    EXPECT_EQ(text(*alternate(), "branchEnded"), "Ended before this decision.");
    view.grab().save(QString::fromStdString((fs::temp_directory_path() / "solvarin-alternate-action.png").string()));
    // One step is left, from offset 2 to 3, yet two seconds pass. The extra second shows that
    // playback stays on the last decision and does not run past it or wrap.
    f.scheduler.advance(1.0);
    f.scheduler.advance(1.0);
    settle();
    EXPECT_EQ(view.screen().rules.resultOffset, 3) << "stops on the last decision of the longer branch";
    EXPECT_FALSE(view.screen().rules.playing);
    child<QPushButton>(*evidence, "evidencePlay")->click();
    settle();
    EXPECT_EQ(text(*evidence, "evidenceDecision"), "Decision 7") << "Play on the last decision starts over";
    // The slider moves while playback is running, since Play was just pressed. The three seconds
    // that follow would change the offset if the timer were still active.
    child<QSlider>(*evidence, "comparisonDecision")->setValue(2);
    settle();
    EXPECT_FALSE(view.screen().rules.playing) << "the slider stops playback";
    f.scheduler.advance(3.0);
    settle();
    EXPECT_EQ(view.screen().rules.resultOffset, 2);

    child<QComboBox>(view, "decision")->setCurrentIndex(7);
    // QComboBox emits activated() only for a user's choice and not for setCurrentIndex(), so the
    // test emits it by hand. Index 7 is decision 8 because the entries start at decision 1.
    emit child<QComboBox>(view, "decision")->activated(7);
    settle();
    EXPECT_FALSE(child<QWidget>(view, "alternateEvidence")->isVisible()) << "the result of decision 7 is hidden at 8";
}

// Covers a result for one action, the tools menu on its evidence, and then a plan comparison with
// one decision on each side. The last two look alike in size but differ: the first has no Play
// button at all, the second has a disabled one.
TEST_F(SpatialTaskAlternateActionWidgetTest, SingleActionEvidenceHasNoPlaybackAndPlainRewards)
{
    SpatialTaskAlternateAction view(*model, f.scheduler, f.dialogs, selection(3));
    view.show();
    model->customTaskAlternateResult.set(result(3, false));
    settle();
    auto* evidence = child<QWidget>(view, "alternateEvidence");
    ASSERT_TRUE(evidence->isVisible());
    EXPECT_EQ(evidence->findChild<QPushButton*>("evidencePlay"), nullptr);
    EXPECT_EQ(text(*evidence, "evidenceExplanation"), "Each result covers the selected action.");
    EXPECT_NE(evidence->findChild<QWidget*>("evidenceBefore"), nullptr);
    auto* recorded = evidence->findChild<QWidget*>("recordedBranch");
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(text(*recorded, "branchTitle"), "Recorded action");
    EXPECT_EQ(text(*recorded, "branchOutcome"), "Task Failure · Reward 1.25");
    EXPECT_EQ(recorded->findChild<QLabel*>("branchApplied"), nullptr);
    EXPECT_EQ(recorded->findChild<QLabel*>("branchStepReward"), nullptr);

    // The package goes through a save panel and the output rule before any tool runs.
    auto* tools = evidence->findChild<QToolButton*>("evidenceTools");
    ASSERT_TRUE(tools && tools->menu());
    ASSERT_EQ(tools->menu()->actions().size(), 3);
    EXPECT_EQ(tools->menu()->actions()[0]->text(), "Export Branch Package…");
    EXPECT_EQ(tools->menu()->actions()[1]->text(), "Verify Against Source Run");
    EXPECT_EQ(tools->menu()->actions()[2]->text(), "Reveal Source Run");
    // The answer lies beside report.html in "out", so it is outside the run but still inside the
    // replay's output folder. The panel opens and takes the answer within trigger(), so the checks
    // below need no settle().
    f.dialogs.panelAnswers.push_back((temp.path() / "out" / "package").string());
    tools->menu()->actions()[0]->trigger();
    ASSERT_FALSE(f.dialogs.savePanels.empty());
    EXPECT_EQ(f.dialogs.savePanels.back().proposedName, "Branch Decision 3 — Seed 7");
    EXPECT_EQ(f.dialogs.savePanels.back().prompt, "Export Package");
    EXPECT_EQ(f.dialogs.savePanels.back().message,
        "The package includes the task code, scene assets and original observations so recipients can verify the replay.");
    EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.")
        << "inside the replay's own output folder";
    EXPECT_FALSE(model->runner().isRunning());
    std::vector<fs::path> revealed;
    // The hook collects the paths in call order: the menu item gives the source run, then the
    // button gives the report.
    view.reveal = [&](const fs::path& item) { revealed.push_back(item); };
    tools->menu()->actions()[2]->trigger();
    child<QPushButton>(*evidence, "revealEvidence")->click();
    EXPECT_EQ(revealed, (std::vector<fs::path> {run, temp.path() / "out" / "report.html"}));

    // Keeps the plan flag from result() but cuts both branches to one step, so the only offset is
    // 0 and there is nothing to play.
    Result single = result(3, true);
    single.recorded = alternateWidgetBranch(1, 1, "Task Failure");
    single.alternate = alternateWidgetBranch(1, 1, "Success");
    model->customTaskAlternateResult.set(single);
    settle();
    // The earlier pointer may belong to evidence that the new result replaced, so it is fetched
    // again after settling.
    evidence = child<QWidget>(view, "alternateEvidence");
    EXPECT_FALSE(child<QPushButton>(*evidence, "evidencePlay")->isEnabled()) << "one decision in each plan";
    auto* slider = child<QSlider>(*evidence, "comparisonDecision");
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->maximum(), 1) << "the range stays 0 to 1";
}

// Checks the limits that apply before a replay starts: where the output may go and how many
// decisions a plan may hold. It then edits an accepted plan and opens the package verification
// panel.
TEST_F(SpatialTaskAlternateActionWidgetTest, PanelsRefuseOutputsInsideTheRunAndPlansPastTheBudget)
{
    SpatialTaskAlternateAction view(*model, f.scheduler, f.dialogs, selection(8));
    view.show();
    settle();
    const std::string before = model->benchmarkStatus();

    // A folder inside the run archive must be refused. The test checks the status, the idle runner
    // and the disk, so a refusal that came only after writing would still fail.
    f.dialogs.panelAnswers.push_back((run / "branch").string());
    child<QPushButton>(view, "replayAlternate")->click();
    settle();
    ASSERT_FALSE(f.dialogs.savePanels.empty());
    EXPECT_EQ(f.dialogs.savePanels.back().proposedName, "Alternate Action Step 8");
    EXPECT_EQ(f.dialogs.savePanels.back().directory, run.parent_path().string());
    EXPECT_EQ(f.dialogs.savePanels.back().prompt, "Replay");
    EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.");
    EXPECT_FALSE(model->runner().isRunning());
    EXPECT_FALSE(fs::exists(run / "branch")) << "nothing written inside the run";

    const json wait = {{"action", "wait"}, {"args", json::object()}};
    const fs::path four = temp.path() / "four.json";
    // Step 8 of 10 leaves decisions 8, 9 and 10, a budget of 3, so four actions are one too many.
    // The refusal leaves the plan empty and does not keep the first three.
    writeFile(four.string(), json {wait, wait, wait, wait}.dump());
    f.dialogs.panelAnswers.push_back(four.string());
    child<QPushButton>(view, "loadPlan")->click();
    settle();
    EXPECT_EQ(text(view, "alternateError").toStdString(), SpatialTaskAlternateActionState::kPlanRefused)
        << "budget 3 at step 8 of 10";
    EXPECT_TRUE(view.screen().rules.plan.empty());
    const fs::path two = temp.path() / "two.json";
    // The braces make a JSON array because the first element is an object and not a key and value
    // pair. Two actions fit the budget of 3, and loading them also clears the error from the
    // refused plan.
    writeFile(two.string(), json {wait, {{"action", "push"}, {"args", {{"force", 2}}}}}.dump());
    f.dialogs.panelAnswers.push_back(two.string());
    child<QPushButton>(view, "loadPlan")->click();
    settle();
    EXPECT_FALSE(child<QLabel>(view, "alternateError")->isVisible());
    EXPECT_EQ(text(view, "planCount").toStdString(), "Queued plan \u00b7 2 / 3 available decisions");
    EXPECT_TRUE(child<QPushButton>(view, "replayAlternate")->text().endsWith("Run Alternate Plan…"));
    EXPECT_EQ(view.findChild<QWidget*>("replayContinuation"), nullptr) << "no continuation toggle with a plan";
    // Rows are numbered from 0. The first one cannot move up, and moving it down swaps "wait" with
    // "push", which is read from the state because the row widgets may have been rebuilt.
    auto* first = child<QWidget>(view, "planRow:0");
    EXPECT_FALSE(child<QToolButton>(*first, "moveUp")->isEnabled());
    child<QToolButton>(*first, "moveDown")->click();
    settle();
    EXPECT_EQ(view.screen().rules.plan[0].name, "push");

    // Only the wording of the open panel is checked, so the chosen folder does not need to exist.
    f.dialogs.panelAnswers.push_back((temp.path() / "package").string());
    child<QPushButton>(view, "verifyBranchPackage")->click();
    ASSERT_FALSE(f.dialogs.openPanels.empty());
    EXPECT_EQ(f.dialogs.openPanels.back().message,
        "Verification runs the package\u2019s Python task in a sandbox without network and checks the recorded results.");
    EXPECT_EQ(f.dialogs.openPanels.back().prompt, "Verify Package");
    (void)before;
}

// Goes from a recording to the alternate action mode twice with different decisions, to show that
// the second hand-over does not keep the view of the first.
TEST_F(SpatialTaskAlternateActionWidgetTest, TheRecordingSheetHandsItsDecisionToAlternateAction)
{
    // A trial file both readers accept: the recording's frames beside it, the alternate view's steps.
    const fs::path trial = run / "trials/model-a/7";
    json document = {{"controller", "model-a"}, {"seed", "7"}, {"outcome", "task_failure"}, {"actions", json::array()},
        {"steps", json::array()}};
    QImage frame(8, 8, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    // Ten frames and steps go with nine actions: frame i is what was seen before action i, and the
    // last frame only shows where the trial ended. An action for i = 9 would break that pairing.
    for (int i = 0; i <= 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.png", i);
        frame.save(QString::fromStdString((trial / name).string()));
        if (i < 9)
            document["actions"].push_back({{"action", "wait"}, {"args", json::object()}});
        document["steps"].push_back({{"data", {{"tick", i}}}, {"image", name}, {"feedback", {{"reason", "r"}}}});
    }
    writeFile((trial / "trial.json").string(), document.dump());

    SpatialCustomTaskSheet sheet(*model, f.settings, f.scheduler, f.dialogs);
    sheet.show();
    settle();
    // Opens the recording, moves to a frame and hands that decision over. The index counts from 0
    // and the step from 1, so index 2 arrives as step 3 and index 4 as step 5.
    auto handOver = [&](int index) {
        f.dialogs.panelAnswers.push_back((trial / "trial.json").string());
        child<QPushButton>(sheet, "openRecording")->click();
        settle();
        // The cast gives null both when no such child exists and when it has another type, so one
        // check covers both.
        auto* recording = dynamic_cast<SpatialDecisionRecordingSheet*>(sheet.findChild<QWidget*>("recordingSheet"));
        EXPECT_NE(recording, nullptr) << "the recording sheet opens";
        if (!recording)
            return;
        EXPECT_EQ(f.dialogs.openPanels.back().prompt, "Play");
        recording->state().setSlider(index);
        child<QPushButton>(*recording, "tryAlternate")->click();
        settle();
    };
    handOver(2);
    EXPECT_TRUE(child<QPushButton>(sheet, "mode:Alternate Action")->isChecked());
    // findChild() also returns hidden children, so null here means that the recording sheet is
    // gone and not just out of sight.
    EXPECT_EQ(dynamic_cast<SpatialDecisionRecordingSheet*>(sheet.findChild<QWidget*>("recordingSheet")), nullptr) << "the hand-over closes it";
    auto* view = dynamic_cast<SpatialTaskAlternateAction*>(sheet.findChild<QWidget*>("alternateAction"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->screen().step, 3);
    EXPECT_EQ(child<QComboBox>(*view, "decision")->currentText(), "3 · wait");

    // A QPointer turns null when its object is deleted. A raw pointer could match by chance if the
    // new view were allocated at the old address, and the comparison below would then fail.
    const QPointer<SpatialTaskAlternateAction> first(view);
    handOver(4);
    view = dynamic_cast<SpatialTaskAlternateAction*>(sheet.findChild<QWidget*>("alternateAction"));
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view, first.data()) << "another decision builds a fresh view";
    EXPECT_EQ(view->screen().step, 5);
}

} // namespace
} // namespace Solvarin::Testing
