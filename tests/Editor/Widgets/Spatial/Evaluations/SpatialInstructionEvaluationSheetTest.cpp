/*
 * Drives the instruction evaluation sheet through its widgets, found by object name, and checks
 * their text, their enabled state and the sheet's own state against a workbench model held by the
 * fixture. One test starts without results and fills in model cards until the evaluation may run.
 * The other places a hand-built report in the model and walks from its summary to a trial, a route
 * closure and a second model. Both act on a control and, where the view has to catch up, process
 * events before reading it again.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Spatial/Evaluations/SpatialInstructionEvaluationSheet.h"

#include "Support/TempFolder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

const fs::path kInstructionSheetSource = SOLVARIN_SOURCE_ROOT;

struct SpatialInstructionEvaluationSheetTest : ::testing::Test {
    // Declared before the model, which is built on this fixture's scheduler, settings and dialogs.
    // Members are destroyed in reverse order, so these outlive it.
    ModelFixture f;
    TempFolder temp;
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        widgetTestApp();
        f.make();
        model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, kInstructionSheetSource / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "State", temp.path() / "Tools", std::nullopt}, &f.dialogs);
    }
    void TearDown() override
    {
        // The model goes while the scheduler it was given still exists; draining afterwards lets
        // work it left queued finish before the fixture is destroyed.
        model.reset();
        f.scheduler.drain();
    }
    static void settle()
    {
        // Handling one event can post another, such as a deferred update, so a single pass could
        // leave the sheet half refreshed; four passes allow for short chains.
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    // Builds the report that the results test reads: two models, one pair for each, and a route
    // closure that belongs to custom-2 alone. The test relies on these differences, so a value
    // changed here has to be matched by the texts expected there.
    SpatialInstructionEvaluation evaluation()
    {
        using Report = SpatialInstructionEvaluation::Report;
        const fs::path archive = temp.path() / "Eval";
        writeFile((archive / "replays" / "a.json").string(), "{}");
        SpatialInstructionEvaluation made;
        made.archive = archive;
        made.report.version = 1;
        made.report.models = {{"openai-1", {{"gpt"}}}, {"custom-2", {{"fake"}}}};
        // Read against the expected texts, these are 2 pairs, 4 trials, 1 target reached, zeros
        // for completed pairs and differing actions, 2 execution errors, 1 barrier contact and 3
        // time limits.
        made.report.summary["custom-2"] = {2, 4, 1, 0, 0, 2, 1, 3};
        // An empty optional is not a count of 0: without contact and time limit figures the sheet
        // leaves out that line altogether, and with 0 errors it leaves out the error line too.
        made.report.summary["openai-1"] = {2, 4, 3, 1, 1, 0, std::nullopt, std::nullopt};
        // Only this trial carries an Inspection, which turns its button into "Inspect A" while the
        // plain trial gets "Replay B". Its tick, 84, reappears on the button that opens the
        // replay.
        Report::Trial inspected {"Go left", false, SpatialTermination {"time_limit", std::nullopt}, std::nullopt,
            "replays/a.json", Report::Inspection {"first_divergence", 84, "frames/x.png", std::string("left"),
                                  std::string("right"), Report::Inspection::Reference {"physics", std::nullopt},
                                  std::nullopt, std::nullopt}};
        Report::Trial plain {"Go right", true, std::nullopt, std::nullopt, "replays/a.json", std::nullopt};
        // The text and number of a pair make up its widget name, as in pair-L/7. Pair M has an
        // outcome for openai-1 only, which lets the test show that pairs are filtered by the
        // selected model.
        made.report.pairs = {{"L", 7, {{"custom-2", {{{"a", inspected}, {"b", plain}}, std::nullopt}}}},
            {"M", 8, {{"openai-1", {{{"a", plain}}, std::nullopt}}}}};
        Report::Adaptation closure;
        closure.model = "custom-2";
        closure.side = "left";
        closure.seed = 3;
        closure.tick = 40;
        closure.closedCase = "Closed";
        closure.status = "ended";
        // The only sample is at tick 16, earlier than the closure at tick 40; the decision list is
        // expected to start with the closure all the same.
        closure.timeline = std::vector<Report::Adaptation::TimelineSample> {{16, std::nullopt, std::nullopt}};
        made.report.adaptation = std::vector<Report::Adaptation> {closure};
        return made;
    }
};

TEST_F(SpatialInstructionEvaluationSheetTest, ConfiguresModelsAndSuiteAndEmptiesTokensOnClose)
{
    SpatialInstructionEvaluationSheetState::prepare(*model);
    SpatialInstructionEvaluationSheet sheet(*model, f.dialogs);
    sheet.show();
    settle();
    EXPECT_EQ(sheet.findChild<QLabel*>("status")->text(), "Configure one or more vision models, or verify a saved evaluation.");
    EXPECT_EQ(sheet.findChild<QLabel*>("suiteCaption")->text(), "4 layouts · 8 paired starts · 16 trials per model");
    EXPECT_FALSE(sheet.findChild<QPushButton*>("runEvaluation")->isEnabled());
    EXPECT_FALSE(sheet.findChild<QWidget*>("log")->isVisible());
    EXPECT_FALSE(sheet.findChild<QToolButton*>("removeModel")->isEnabled());
    // findChild returns null when no such widget exists, so this checks that the field is absent,
    // not just hidden. Choosing provider 3 below brings it in.
    EXPECT_FALSE(sheet.findChild<QLineEdit*>("endpoint"));

    sheet.findChild<QComboBox*>("includedSuite")->setCurrentIndex(1);
    EXPECT_EQ(sheet.findChild<QLabel*>("suiteCaption")->text(), "3 conditions · 12 trials per model · contact ends the trial");
    QTest::mouseClick(sheet.findChild<QPushButton*>("addModel"), Qt::LeftButton);
    // Fatal on purpose, since the lookups at index 1 below would be out of range with a single
    // card.
    ASSERT_EQ(sheet.state().models.size(), 2u);
    EXPECT_EQ(sheet.findChildren<QComboBox*>("provider").at(1)->currentText(), "Google Gemini");
    sheet.findChildren<QComboBox*>("provider").at(0)->setCurrentIndex(3);
    settle();
    auto* endpoint = sheet.findChild<QLineEdit*>("endpoint");
    ASSERT_TRUE(endpoint);
    QTest::keyClicks(endpoint, "https://h.example/v1/chat/completions");
    QTest::keyClicks(sheet.findChildren<QLineEdit*>("modelID").at(0), "fake");
    EXPECT_FALSE(sheet.findChild<QPushButton*>("runEvaluation")->isEnabled()) << "the Gemini card has no token";
    QTest::keyClicks(sheet.findChildren<QLineEdit*>("modelID").at(1), "gem");
    QTest::keyClicks(sheet.findChildren<QLineEdit*>("token").at(1), "secret");
    // The first card's token was left empty throughout, so a custom endpoint can run without one;
    // the second card had to get its model ID and token first.
    EXPECT_TRUE(sheet.findChild<QPushButton*>("runEvaluation")->isEnabled());
    QTest::mouseClick(sheet.findChild<QPushButton*>("logButton"), Qt::LeftButton);
    EXPECT_TRUE(sheet.findChild<QWidget*>("log")->isVisible());
    EXPECT_EQ(sheet.findChild<QPushButton*>("logButton")->text(), "Hide Log");
    sheet.reject();
    // Closing keeps the cards in the state but clears what was typed as a token; index 1 is the
    // card that held one.
    EXPECT_TRUE(sheet.state().models[1].token.empty());
}

TEST_F(SpatialInstructionEvaluationSheetTest, ShowsTheSelectedModelsResultsAndOneInspectionAtATime)
{
    model->instructionEvaluation.set(evaluation());
    SpatialInstructionEvaluationSheet sheet(*model, f.dialogs);
    sheet.show();
    settle();
    // custom-2 comes first although report.models was filled the other way round. The later switch
    // to index 1 of the results box relies on the same order.
    EXPECT_EQ(sheet.state().selectedModel, "custom-2");
    EXPECT_EQ(sheet.findChild<QPushButton*>("buildEvidence")->text(), "Build Failure Inspection…");
    EXPECT_EQ(sheet.findChild<QComboBox*>("modelResults")->currentText(), "fake · custom-2");
    EXPECT_EQ(sheet.findChild<QLabel*>("summaryLine")->text(), "1/4 targets · 0/2 pairs completed · 0 with different actions");
    EXPECT_EQ(sheet.findChild<QLabel*>("contactsLine")->text(), "1 barrier contacts · 3 time limits");
    EXPECT_TRUE(sheet.findChild<QLabel*>("errorsLine")->text().endsWith("2 execution errors"));
    EXPECT_FALSE(sheet.findChild<QWidget*>("pair-M/8")) << "no outcome for the selected model";
    auto* inspect = sheet.findChild<QWidget*>("pair-L/7")->findChild<QPushButton*>("trial-a");
    ASSERT_TRUE(inspect);
    EXPECT_EQ(inspect->text(), "Inspect A");
    EXPECT_EQ(inspect->toolTip(), "Time limit reached");
    EXPECT_EQ(sheet.findChild<QWidget*>("pair-L/7")->findChild<QPushButton*>("trial-b")->text(), "Replay B");
    QTest::mouseClick(inspect, Qt::LeftButton);
    settle();
    // The key joins model, pair and trial, so a single string names the one inspection that is
    // open.
    EXPECT_EQ(sheet.state().selectedInspection, "custom-2/L/7/a");
    auto* details = sheet.findChild<QWidget*>("failureInspection");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->findChild<QPushButton*>("openReplayAtTick")->text(), "Open Replay at Tick 84");
    // Looked up again rather than read through the earlier pointer, so the check does not depend
    // on that button surviving the refresh.
    EXPECT_EQ(sheet.findChild<QWidget*>("pair-L/7")->findChild<QPushButton*>("trial-a")->text(), "Hide A");

    auto* closure = sheet.findChild<QToolButton*>("closureCase");
    ASSERT_TRUE(closure);
    EXPECT_TRUE(closure->text().endsWith("Seed 3 · LEFT · Trial ended before closure"));
    QTest::mouseClick(closure, Qt::LeftButton);
    settle();
    auto* decision = sheet.findChild<QComboBox*>("decision");
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->itemText(0), "Tick 40 · Closure");
    EXPECT_EQ(decision->currentText(), "Tick 40 · Closure");
    EXPECT_TRUE(sheet.findChild<QWidget*>("openRoute")->findChild<QLabel*>("observationUnavailable"));

    sheet.findChild<QComboBox*>("modelResults")->setCurrentIndex(1);
    settle();
    EXPECT_EQ(sheet.state().selectedModel, "openai-1");
    EXPECT_FALSE(sheet.findChild<QLabel*>("contactsLine"));
    EXPECT_FALSE(sheet.findChild<QLabel*>("errorsLine"));
    EXPECT_FALSE(sheet.findChild<QToolButton*>("closureCase")) << "the route-closure card has only its title";
    // The closure case belongs to custom-2, so for openai-1 the card itself stays but has no case
    // button.
    EXPECT_TRUE(sheet.findChild<QWidget*>("routeClosure"));
}

} // namespace
} // namespace Solvarin::Testing
