// What the build comparison sheet shows of a finished comparison's report, as plain lines and rows.
#include "Spatial/Comparisons/SpatialBuildComparisonSheetState.h"

#include "UI/State/LocalizedText.h"

#include <cctype>
#include <utility>

namespace Solvarin {

using BuildResultLine = SpatialBuildComparisonSheetState::ResultLine;

namespace {

// The order here is the order of the timing rows. A phase the report holds under another key gets
// no row.
constexpr std::pair<const char*, const char*> kBuildResultsPhaseLabels[] = {
    {"physics_step_ms", "Physics step"},
    {"metal_capture_ms", "Metal camera capture"},
    {"observation_hash_ms", "Camera comparison hashes"},
    {"ipc_round_trip_ms", "Local policy round trip"},
};

} // namespace

std::string SpatialBuildComparisonSheetState::channelText(const std::optional<std::vector<std::string>>& channels)
{
    // None and an empty list differ: none means the frame is missing, while an empty list gives an
    // empty text. The channels "semantic" and "instance" together give "Semantic labels, Object
    // IDs".
    if (!channels)
        return "Missing frame";
    std::string text;
    for (const auto& channel : *channels) {
        if (!text.empty())
            text += ", ";
        text += channel == "semantic" ? std::string("Semantic labels")
            : channel == "instance"   ? std::string("Object IDs")
                                      : localizedCapitalized(channel);
    }
    return text;
}

// The verdict is always the first line and comes from `passed` alone. Each later line depends on
// its own field, so details can follow either verdict.
std::vector<BuildResultLine> SpatialBuildComparisonSheetState::resultLines(const SpatialBuildComparisonReport& report)
{
    using Style = BuildResultLine::Style;
    std::vector<BuildResultLine> lines;
    lines.push_back(report.passed ? BuildResultLine {Style::Passed, "Physics and camera match"}
                                  : BuildResultLine {Style::NeedsReview, "Builds need review"});
    if (const auto& mismatch = report.baselineRecordingMismatch)
        lines.push_back({Style::Plain,
            "The reference build differs from the original recording at tick " + std::to_string(mismatch->tick) + "."});
    if (const auto& physics = report.firstPhysicsDifference)
        lines.push_back({Style::Plain, "First physics or reward change · Tick " + std::to_string(physics->tick)});
    if (const auto& camera = report.firstCameraDifference) {
        lines.push_back({Style::Plain,
            "First camera change · Tick " + std::to_string(camera->tick) + " · " + channelText(camera->channels)});
        // Only an explicit true adds this line; an absent value says nothing about physics.
        if (camera->physicsStateMatches.value_or(false))
            lines.push_back({Style::Secondary, "Physics still matched at this frame."});
        // Sits inside the camera branch, so unavailable evidence is mentioned only when a camera
        // change was reported.
        if (report.cameraEvidence && report.cameraEvidence->status == "unavailable")
            lines.push_back(
                {Style::Secondary, "Camera evidence could not be reproduced. See the JSON report for details."});
    }
    // An interval of 1 means every tick was sampled and needs no caption; 0 or less adds none
    // either.
    if (report.cameraEveryTicks >= 2)
        lines.push_back({Style::Caption,
            "Camera sampled every " + std::to_string(report.cameraEveryTicks) + " ticks. Physics checked every tick."});
    // Adds one line per entry, and any side other than "baseline" is named Candidate.
    for (const auto& repeat : report.nonrepeatableRuns)
        lines.push_back({Style::Plain, std::string(repeat.side == "baseline" ? "Reference" : "Candidate")
                + " changed between repeats · Repeat " + std::to_string(repeat.repetition)});
    return lines;
}

// None means the timings must not be compared, whereas an empty list means they are comparable but
// hold none of the known phases. Callers should keep the two apart.
std::optional<std::vector<std::array<std::string, 3>>> SpatialBuildComparisonSheetState::timingRows(
    const SpatialBuildComparisonReport& report)
{
    if (!report.performance.comparable)
        return std::nullopt;
    std::vector<std::array<std::string, 3>> rows;
    for (const auto& [key, label] : kBuildResultsPhaseLabels) {
        const auto found = report.performance.phases.find(key);
        if (found == report.performance.phases.end())
            continue;
        // Columns are label, baseline and candidate, both 95th percentiles. A side without a value
        // shows a dash through `milliseconds`, so the row still appears.
        rows.push_back({label, milliseconds(found->second.baselineP95MS), milliseconds(found->second.candidateP95MS)});
    }
    return rows;
}

} // namespace Solvarin
