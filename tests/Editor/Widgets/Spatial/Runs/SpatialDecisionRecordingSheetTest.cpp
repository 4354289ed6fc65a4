/*
 * Plays, hands over and exports a decision recording from a small trial written to a temporary
 * folder. A helper writes the frames and trial.json and reads them back as a recording, which each
 * test passes to a sheet it never shows. Playback follows the fake scheduler's clock, so advancing
 * one second moves one frame. Decisions handed over by the sheet land in a vector of the fixture,
 * and panel answers are queued before the export click.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Assets/Images/PngWriter.h"
#include "Widgets/Spatial/Runs/SpatialDecisionRecordingSheet.h"

#include "Support/TempFolder.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

/// A trial of `decisions` at run/trials/reference/7 (with the run's manifest unless told otherwise).
SpatialDecisionRecording recordingSheetTrial(const TempFolder& temp, size_t decisions, bool inRun = true,
    const std::string& reason = "goal reached")
{
    const fs::path folder = temp.path() / "run" / "trials" / "reference" / "7";
    fs::create_directories(folder);
    // The manifest is what makes the folder count as part of a run. A trial without it can still
    // be played but offers no hand-over.
    if (inRun)
        writeFile((temp.path() / "run" / "manifest.json").string(), "{}");
    nlohmann::json document = {{"controller", "reference"}, {"seed", "7"}, {"outcome", "success"},
        {"actions", nlohmann::json::array()}, {"steps", nlohmann::json::array()}};
    const std::vector<uint8_t> pixels(16 * 16 * 4, 200);
    // Writes one frame more than there are decisions, since the last one shows the result of the
    // final action. With 4 decisions the frames are 000.png to 004.png, and 004.png has no action.
    for (size_t i = 0; i <= decisions; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03zu.png", i);
        WriteRGBA8PNG((folder / name).string(), pixels.data(), 16, 16);
        if (i < decisions)
            document["actions"].push_back({{"action", "move"}, {"args", {{"step", static_cast<int>(i)}}}});
        // Only the final step carries the caller's reason, so a test can tell that the label shows
        // the end of the trial and not an earlier step.
        document["steps"].push_back({{"image", name}, {"feedback", {{"reason", i == decisions ? reason : "r"}}}});
    }
    writeFile((folder / "trial.json").string(), document.dump());
    SpatialDecisionRecordingError error;
    auto recording = SpatialDecisionRecording::read(folder / "trial.json", error);
    EXPECT_TRUE(recording) << error.description();
    return *recording;
}

// The sheet needs just the scheduler and the dialogs, so no model is built. The vector belongs to
// the fixture and so outlives the sheets in the test bodies, whose callbacks write to it.
struct SpatialDecisionRecordingSheetTest : ::testing::Test {
    ModelFixture f;
    TempFolder temp;
    std::vector<SpatialTaskDecisionSelection> handed;

    void SetUp() override { widgetTestApp(); }
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            f.scheduler.drain();
            QApplication::processEvents();
        }
    }
    template <typename W>
    W* child(QWidget& sheet, const char* name)
    {
        auto* widget = sheet.findChild<W*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }
};

// With 4 decisions the index runs from 0 to 4. Seconds 1 to 3 land on decisions and keep playing,
// while the fourth lands on the final observation and stops.
TEST_F(SpatialDecisionRecordingSheetTest, PlaysOneFramePerSecondAndStopsOnTheFinalObservation)
{
    SpatialDecisionRecordingSheet sheet(recordingSheetTrial(temp, 4), f.scheduler, f.dialogs,
        [this](const SpatialTaskDecisionSelection& s) { handed.push_back(s); });
    auto* play = child<QPushButton>(sheet, "play");
    auto* position = child<QLabel>(sheet, "position");
    EXPECT_EQ(position->text(), "Decision 1 / 4");
    EXPECT_EQ(child<QLabel>(sheet, "action")->text(), "move · step 0");
    play->click();
    EXPECT_EQ(play->text(), "Pause");
    for (int second = 1; second <= 3; ++second) {
        f.scheduler.advance(1.0);
        EXPECT_EQ(sheet.state().index(), static_cast<size_t>(second));
        EXPECT_TRUE(sheet.state().playing());
    }
    f.scheduler.advance(1.0);
    EXPECT_EQ(position->text(), "Final observation");
    EXPECT_EQ(child<QLabel>(sheet, "action")->text(), "goal reached");
    EXPECT_EQ(play->text(), "Play");
    // The sheet is never shown, so isVisible() would be false for every child. isVisibleTo() tells
    // whether the button would appear if the sheet were shown.
    EXPECT_FALSE(child<QPushButton>(sheet, "tryAlternate")->isVisibleTo(&sheet)) << "the final frame has no decision";

    // Play on the last frame starts over; the slider stops playback where it is put.
    play->click();
    EXPECT_EQ(sheet.state().index(), 0u);
    // This second brings the index to 1 with playback running, so the slider's jump to 2
    // interrupts it. Three more seconds must then leave it at 2.
    f.scheduler.advance(1.0);
    child<QSlider>(sheet, "decision")->setValue(2);
    EXPECT_FALSE(sheet.state().playing());
    f.scheduler.advance(3.0);
    EXPECT_EQ(sheet.state().index(), 2u);

    auto* alternate = child<QPushButton>(sheet, "tryAlternate");
    ASSERT_TRUE(alternate->isVisibleTo(&sheet));
    alternate->click();
    ASSERT_EQ(handed.size(), 1u);
    // Index 2 is handed over as step 3, because steps count from 1.
    EXPECT_EQ(handed[0].step, 3);
    EXPECT_EQ(handed[0].controller, "reference");
}

// Covers three cases: a single frame, a trial without a manifest, and a sheet built without a
// callback. The last one uses a trial within a run, so the missing callback alone hides the
// button.
TEST_F(SpatialDecisionRecordingSheetTest, OneFrameAndCopiesOutsideARunOfferNoPlaybackOrHandOver)
{
    SpatialDecisionRecordingSheet single(recordingSheetTrial(temp, 0, true, ""), f.scheduler, f.dialogs,
        [this](const SpatialTaskDecisionSelection& s) { handed.push_back(s); });
    EXPECT_FALSE(child<QPushButton>(single, "play")->isEnabled());
    EXPECT_FALSE(child<QSlider>(single, "decision")->isEnabled());
    EXPECT_EQ(child<QLabel>(single, "position")->text(), "Final observation");
    EXPECT_EQ(child<QLabel>(single, "action")->text(), "success") << "the outcome stands in for an empty reason";

    // A folder of its own is needed because the first recording already left a manifest in the
    // fixture's folder, which would make this trial count as part of a run.
    TempFolder copy;
    SpatialDecisionRecordingSheet outside(recordingSheetTrial(copy, 2, false), f.scheduler, f.dialogs,
        [this](const SpatialTaskDecisionSelection& s) { handed.push_back(s); });
    EXPECT_FALSE(child<QPushButton>(outside, "tryAlternate")->isVisibleTo(&outside));
    SpatialDecisionRecordingSheet noHandOver(recordingSheetTrial(temp, 2), f.scheduler, f.dialogs);
    EXPECT_FALSE(child<QPushButton>(noHandOver, "tryAlternate")->isVisibleTo(&noHandOver));
}

TEST_F(SpatialDecisionRecordingSheetTest, ExportsOffTheMainThreadAndReportsTheOutcome)
{
    SpatialDecisionRecordingSheet sheet(recordingSheetTrial(temp, 2), f.scheduler, f.dialogs,
        [this](const SpatialTaskDecisionSelection& s) { handed.push_back(s); });
    auto* exportButton = child<QPushButton>(sheet, "exportMP4");
    // No answer is queued, so the fake panel acts as cancelled and the status must stay empty.
    exportButton->click();
    ASSERT_EQ(f.dialogs.savePanels.size(), 1u);
    EXPECT_EQ(f.dialogs.savePanels[0].proposedName, "reference-7.mp4");
    EXPECT_EQ(child<QLabel>(sheet, "status")->text(), "") << "a cancelled panel changes nothing";

    f.dialogs.panelAnswers.push_back((temp.path() / "reference-7.mp4").string());
    exportButton->click();
    // These checks come before settle(), while the export is still pending. Settling first would
    // show only the finished state.
    EXPECT_EQ(child<QLabel>(sheet, "status")->text(), "Exporting…");
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_FALSE(child<QPushButton>(sheet, "done")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(sheet, "tryAlternate")->isEnabled());
    EXPECT_TRUE(child<QSlider>(sheet, "decision")->isEnabled()) << "playback stays usable";
    settle();
    EXPECT_EQ(child<QLabel>(sheet, "status")->text(), "Video exported.");
    EXPECT_TRUE(exportButton->isEnabled());
    EXPECT_TRUE(fs::exists(temp.path() / "reference-7.mp4"));

    // The recording was read while all frames existed, so the gap is found during the export. The
    // button must be enabled again after a failure too, or the user could not retry.
    fs::remove(temp.path() / "run" / "trials" / "reference" / "7" / "001.png");
    f.dialogs.panelAnswers.push_back((temp.path() / "again.mp4").string());
    exportButton->click();
    settle();
    EXPECT_EQ(child<QLabel>(sheet, "status")->text(),
        "This recording does not contain a complete sequence of camera frames.");
    EXPECT_TRUE(exportButton->isEnabled());
}

} // namespace
} // namespace Solvarin::Testing
