#pragma once

#include "Spatial/Tools/SpatialFileError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// One build comparison as the regression tool wrote it: a recorded episode replayed in a reference build
/// (the tool's "baseline") and a candidate build, physics and reward compared every tick and the camera
/// every N ticks. Decode-only; a plain value, any thread.
struct SpatialBuildComparisonReport {
    struct Change {
        int64_t tick = 0;
        /// The camera channels that differ; none when a frame was missing on one side.
        std::optional<std::vector<std::string>> channels;
        std::optional<bool> physicsStateMatches;
        bool operator==(const Change&) const = default;
    };
    struct CameraEvidence {
        /// "available" when the tool wrote an evidence page.
        std::string status;
        /// The page's path relative to the report's folder.
        std::optional<std::string> html;
        bool operator==(const CameraEvidence&) const = default;
    };
    struct Repeatability {
        /// "baseline" is the reference build; anything else the candidate.
        std::string side;
        int64_t repetition = 0;
        bool operator==(const Repeatability&) const = default;
    };
    struct Phase {
        std::optional<double> baselineP95MS;
        std::optional<double> candidateP95MS;
        bool operator==(const Phase&) const = default;
    };
    struct Performance {
        bool comparable = false;
        std::map<std::string, Phase> phases;
        bool operator==(const Performance&) const = default;
    };

    /// The phases shown, in display order; other keys are kept and not shown.
    static constexpr const char* kShownPhases[] = {
        "physics_step_ms", "metal_capture_ms", "observation_hash_ms", "ipc_round_trip_ms"};

    bool passed = false;
    int64_t cameraEveryTicks = 0;
    std::optional<Change> firstPhysicsDifference;
    std::optional<Change> firstCameraDifference;
    std::optional<CameraEvidence> cameraEvidence;
    std::optional<Change> baselineRecordingMismatch;
    std::vector<Repeatability> nonrepeatableRuns;
    Performance performance;

    /// The whole file, with no size bound, decoded strictly: a required key absent or null, or any value of
    /// another type, fails the report as a whole (a decode error); file errors pass through.
    static SpatialFileResult<SpatialBuildComparisonReport> read(const std::filesystem::path& file);
    /// The camera evidence page of `report` read from `file`: only "<report name>-camera/index.html" beside
    /// it, offered when the status is exactly "available", the report names exactly that path and the page
    /// is readable.
    static std::optional<std::filesystem::path> evidenceURL(
        const std::optional<SpatialBuildComparisonReport>& report, const std::optional<std::filesystem::path>& file);

    bool operator==(const SpatialBuildComparisonReport&) const = default;
};

void from_json(const nlohmann::json& json, SpatialBuildComparisonReport& report);

} // namespace Solvarin
