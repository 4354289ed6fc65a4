/*
 * Pins the exact text that a finished comparison report becomes on the sheet. Both tests fill a
 * SpatialBuildComparisonReport by hand and pass it to static functions of the sheet state, so no
 * tool, scheduler or folder is involved. One covers the list of findings, the other the grid of
 * timings.
 */
#include "Spatial/Comparisons/SpatialBuildComparisonSheetState.h"

#include <gtest/gtest.h>

using namespace Solvarin;

namespace {

using ResultsSheet = SpatialBuildComparisonSheetState;
using ResultsLine = SpatialBuildComparisonSheetState::ResultLine;
using ResultsStyle = SpatialBuildComparisonSheetState::ResultLine::Style;

TEST(SpatialBuildComparisonResults, ListsEachFindingInOrderOnlyWhenTheReportHoldsIt)
{
    SpatialBuildComparisonReport passed;
    passed.passed = true;
    passed.cameraEveryTicks = 1;
    EXPECT_EQ(ResultsSheet::resultLines(passed), (std::vector<ResultsLine> {{ResultsStyle::Passed, "Physics and camera match"}}))
        << "a camera sampled every tick gets no sampling line";

    SpatialBuildComparisonReport review;
    review.cameraEveryTicks = 2;
    review.baselineRecordingMismatch = SpatialBuildComparisonReport::Change {4, std::nullopt, std::nullopt};
    review.firstPhysicsDifference = SpatialBuildComparisonReport::Change {61, std::nullopt, std::nullopt};
    // The last field is physicsStateMatches, which brings the physics note under the camera
    // change. Three of the channels have display names, such as Object IDs for instance, while
    // "rgb NORMALS" has none and is recased word by word to "Rgb Normals".
    review.firstCameraDifference = SpatialBuildComparisonReport::Change {
        80, std::vector<std::string> {"semantic", "depth", "instance", "rgb NORMALS"}, true};
    review.cameraEvidence = SpatialBuildComparisonReport::CameraEvidence {"unavailable", std::nullopt};
    review.nonrepeatableRuns = {{"baseline", 2}, {"candidate", 1}};
    EXPECT_EQ(ResultsSheet::resultLines(review), (std::vector<ResultsLine> {
        {ResultsStyle::NeedsReview, "Builds need review"},
        {ResultsStyle::Plain, "The reference build differs from the original recording at tick 4."},
        {ResultsStyle::Plain, "First physics or reward change · Tick 61"},
        {ResultsStyle::Plain, "First camera change · Tick 80 · Semantic labels, Depth, Object IDs, Rgb Normals"},
        {ResultsStyle::Secondary, "Physics still matched at this frame."},
        {ResultsStyle::Secondary, "Camera evidence could not be reproduced. See the JSON report for details."},
        {ResultsStyle::Caption, "Camera sampled every 2 ticks. Physics checked every tick."},
        {ResultsStyle::Plain, "Reference changed between repeats · Repeat 2"},
        {ResultsStyle::Plain, "Candidate changed between repeats · Repeat 1"},
    }));
    EXPECT_EQ(ResultsSheet::channelText(std::nullopt), "Missing frame");
    // Recasing has to work beyond ASCII: é becomes É at the start of a word, and the rest of
    // ÉMISSION is lowered.
    EXPECT_EQ(ResultsSheet::channelText(std::vector<std::string> {"éclat", "ÉMISSION brute"}), "Éclat, Émission Brute");
    review.firstCameraDifference->physicsStateMatches = false;
    review.cameraEvidence->status = "available";
    // Nine lines were expected above. The false match drops the physics note and the available
    // status drops the evidence note, which leaves seven.
    EXPECT_EQ(ResultsSheet::resultLines(review).size(), 7u) << "neither note under the camera change";
}

TEST(SpatialBuildComparisonResults, TimingsFollowTheFixedPhaseOrderAndOnlyWhenComparable)
{
    SpatialBuildComparisonReport report;
    // The round trip is given first but its row comes second, and gpu_upload_ms gets no row. A
    // phase without a candidate time keeps its row and shows a dash there.
    report.performance.phases = {{"ipc_round_trip_ms", {2.25, std::nullopt}}, {"physics_step_ms", {0.5, 0.75}},
        {"gpu_upload_ms", {9, 9}}};
    EXPECT_FALSE(ResultsSheet::timingRows(report)) << "not comparable: no grid";
    report.performance.comparable = true;
    const auto rows = ResultsSheet::timingRows(report);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<std::array<std::string, 3>> {
        {"Physics step", "0.500 ms", "0.750 ms"}, {"Local policy round trip", "2.250 ms", "\u2014"}}));
}

} // namespace
