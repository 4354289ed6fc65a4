/*
 * These tests drive the visual memory comparison sheet through its Qt child widgets, found by
 * object name, over a workbench model built on a fake scheduler, fake settings and fake dialogs.
 * The first test works on the connection form: which provider shows which fields, when a run is
 * allowed and when typed credentials are dropped. The second puts a hand-built archive into the
 * model, calls the sheet's refresh and then moves the replay from the first tick through the
 * decision to the end. No model request is sent, since nothing presses the run button.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Spatial/Evaluations/SpatialVisualMemorySheet.h"

#include "Support/TempFolder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

const fs::path kMemorySheetSource = SOLVARIN_SOURCE_ROOT;

struct SpatialVisualMemorySheetTest : ::testing::Test {
    ModelFixture f;
    TempFolder temp;
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        widgetTestApp();
        f.make();
        // The model and its task runner both take the fixture's scheduler, so f.make() has to run
        // before this line.
        model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, kMemorySheetSource / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "State", temp.path() / "Tools", std::nullopt}, &f.dialogs);
    }
    void TearDown() override
    {
        // The model goes before the drain, so that whatever its destruction leaves queued still
        // runs while the fixture's scheduler exists.
        model.reset();
        f.scheduler.drain();
    }
    // Builds a finished comparison in memory only. The PNG paths name files that are never
    // written, so tests on this archive can check labels and cards but not pictures.
    static SpatialVisualMemoryArchive archive(const fs::path& folder)
    {
        using Report = SpatialVisualMemoryArchive::Report;
        SpatialVisualMemoryArchive made;
        made.archive = folder;
        made.report.provider.model_id = "fake-vision";
        made.report.decision_tick = 20;
        // The sheet prints this as "2/4 exits · 2 complete pairs · 15 ms median": the leading 4 is
        // the denominator and 15.4 is shown without its fraction. Only "current" gets an entry,
        // which leaves the history lane without a summary.
        made.report.summary["current"] = {4, 2, 2, 15.4};
        // The frames carry the ticks 0, 20 and 60, and those are the replay positions the second
        // test walks through. Only the current/left run has a frame at 60, so a single lane is
        // enough to lengthen the replay for the whole pair.
        Report::Pair pair {"bay", "11", {{"left", {{0, "frames/l0.png"}}}, {"right", {{0, "frames/r0.png"}}}},
            {{"current", "left", "go_left", true, {{20, "frames/c.png"}, {60, "frames/c60.png"}}},
                {"current", "right", "go_left", false, {{20, "frames/c.png"}}},
                {"history", "left", "go_left", true, {{20, "frames/h.png"}}},
                {"history", "right", "go_right", true, {{20, "frames/h.png"}}}}};
        // The "deep" pair has no frames and no runs; it is there for the case of a replay with
        // nothing to play.
        made.report.pairs = {pair, Report::Pair {"deep", "12", {}, {}}};
        return made;
    }
    // Gives null for an unknown name, and the tests use the result at once, so the object names
    // set in the sheet must stay in step with these strings.
    template <typename T>
    T* child(QWidget& parent, const char* name)
    {
        return parent.findChild<T*>(name);
    }
};

TEST_F(SpatialVisualMemorySheetTest, OpensEmptyAndRunsOnlyWithAReadyEndpoint)
{
    model->openVisualMemory();
    SpatialVisualMemorySheet sheet(*model, f.dialogs);
    sheet.show();
    EXPECT_EQ(child<QComboBox>(sheet, "provider")->currentText(), "OpenAI");
    EXPECT_FALSE(child<QPushButton>(sheet, "runComparison")->isEnabled());
    EXPECT_TRUE(child<QLabel>(sheet, "memoryEmpty")->isVisible());
    EXPECT_TRUE(child<QLabel>(sheet, "memoryEmpty")->text().contains("Loading Bay"));
    // Sixteen requests over four starts make four per start, the same number of runs as the "bay"
    // pair in archive() holds: two conditions by two cues.
    EXPECT_EQ(child<QLabel>(sheet, "status")->text(), "2 layouts · 4 paired starts · 16 model requests");
    EXPECT_FALSE(child<QLineEdit>(sheet, "endpoint")->isVisible());
    EXPECT_EQ(child<QLineEdit>(sheet, "token")->placeholderText(), "API key");

    // This entry takes an endpoint of the user's own and makes the token optional, so an endpoint
    // and a model ID are enough to enable the run.
    child<QComboBox>(sheet, "provider")->setCurrentIndex(3);
    EXPECT_TRUE(child<QLineEdit>(sheet, "endpoint")->isVisible());
    EXPECT_EQ(child<QLineEdit>(sheet, "token")->placeholderText(), "Bearer token (optional)");
    // Key clicks go through the line edit's own input handling and so emit textEdited, which
    // setText() would not.
    QTest::keyClicks(child<QLineEdit>(sheet, "endpoint"), "http://127.0.0.1:9/v1/chat/completions");
    QTest::keyClicks(child<QLineEdit>(sheet, "modelID"), "fake");
    EXPECT_TRUE(child<QPushButton>(sheet, "runComparison")->isEnabled());
    QTest::keyClicks(child<QLineEdit>(sheet, "token"), "secret");
    EXPECT_EQ(sheet.state().connection.token, "secret");
    // Changing the provider drops the token and model ID typed for the previous one, which also
    // takes away the right to run.
    child<QComboBox>(sheet, "provider")->setCurrentIndex(2);
    EXPECT_TRUE(child<QLineEdit>(sheet, "token")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(sheet, "modelID")->text().isEmpty());
    EXPECT_FALSE(child<QPushButton>(sheet, "runComparison")->isEnabled());
    // The provider change has already emptied the token, so a new one is typed first; without it
    // the check after reject() would hold even if closing cleared nothing.
    QTest::keyClicks(child<QLineEdit>(sheet, "token"), "again");
    sheet.reject();
    EXPECT_TRUE(sheet.state().connection.token.empty()) << "closing empties the token";
}

TEST_F(SpatialVisualMemorySheetTest, ShowsTheLanesOfTheChosenPairAtTheReplayPosition)
{
    SpatialVisualMemorySheet sheet(*model, f.dialogs);
    sheet.show();
    // The archive arrives after the sheet is built, and refresh() is called directly so that the
    // checks below need no event loop turn.
    model->visualMemory.set(archive(temp.path() / "Run"));
    sheet.refresh();
    EXPECT_FALSE(child<QLabel>(sheet, "memoryEmpty")->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, "memoryModel")->text(), "fake-vision");
    auto* pairs = child<QComboBox>(sheet, "pair");
    ASSERT_EQ(pairs->count(), 2);
    EXPECT_EQ(pairs->itemText(0), "bay · 11");
    EXPECT_EQ(child<QLabel>(sheet, "tick")->text(), "Tick 0");
    EXPECT_EQ(child<QLabel>(sheet, "phase")->text(), "Scripted approach · The earlier blue signal selects the exit.");
    auto* current = sheet.findChild<QWidget*>("lane-current");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->findChild<QLabel*>("summary")->text(), "2/4 exits · 2 complete pairs · 15 ms median");
    EXPECT_TRUE(current->findChild<QWidget*>("card-current/left"));
    EXPECT_FALSE(sheet.findChild<QWidget*>("lane-history")->findChild<QLabel*>("summary"));
    // Tick 0 lies before the decision tick 20, so no card may give away the recorded action yet.
    EXPECT_FALSE(sheet.findChild<QLabel*>("action")) << "no action before the decision";

    QTest::mouseClick(child<QPushButton>(sheet, "decision"), Qt::LeftButton);
    EXPECT_EQ(child<QLabel>(sheet, "tick")->text(), "Tick 20");
    EXPECT_EQ(child<QLabel>(sheet, "phase")->text(), "The decision frame is identical across both cues.");
    // The recorded action "go_right" is shown with a space for its underscore. The current/right
    // run below holds "go_left" with a false flag, which becomes "Exit missed".
    auto* action = sheet.findChild<QWidget*>("card-history/right")->findChild<QLabel*>("action");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), "go right");
    EXPECT_EQ(sheet.findChild<QWidget*>("card-current/right")->findChild<QLabel*>("outcome")->text(), "Exit missed");

    QTest::mouseClick(child<QPushButton>(sheet, "play"), Qt::LeftButton);
    EXPECT_TRUE(sheet.state().playing);
    EXPECT_TRUE(child<QPushButton>(sheet, "play")->text().endsWith("Pause"));
    // One playback step is taken by hand, so the test waits for no timer. It moves from tick 20 to
    // 60, the last one, and that ends playback.
    sheet.playbackStep();
    EXPECT_EQ(child<QLabel>(sheet, "tick")->text(), "Tick 60");
    EXPECT_FALSE(sheet.state().playing) << "playback stops on the last tick";
    EXPECT_EQ(child<QLabel>(sheet, "phase")->text(), "Physics replay after the recorded model action.");

    // The pair without frames resets the position to 0 and disables playing, while the slider
    // keeps a maximum of 1, so its range never shrinks to nothing.
    pairs->setCurrentIndex(1);
    EXPECT_EQ(sheet.state().position, 0);
    EXPECT_FALSE(child<QPushButton>(sheet, "play")->isEnabled());
    EXPECT_EQ(child<QSlider>(sheet, "replayPosition")->maximum(), 1);
}

} // namespace
} // namespace Solvarin::Testing
