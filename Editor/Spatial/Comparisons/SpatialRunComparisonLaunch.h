#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class SpatialToolLaunch;

/// One comparison of two custom-task run archives: a run comparison of two task runs or two suite runs,
/// or a lighting comparison of a World task run against a run of its lighting-variant suite.
struct SpatialRunComparisonRequest {
    static constexpr const char* kRunScript = "spatial_compare_custom_task_suites.py";
    static constexpr const char* kLightingScript = "spatial_compare_lighting.py";
    static constexpr const char* kRunRunning = "Replaying both runs and comparing matched trials…";
    static constexpr const char* kLightingRunning = "Replaying the original and each lighting variant…";
    static constexpr const char* kRunCompleted = "Run comparison verified.";
    static constexpr const char* kLightingCompleted = "Lighting comparison verified.";

    std::filesystem::path baseline;
    std::string baselineController;
    bool baselineSuite = false;
    std::filesystem::path candidate;
    std::string candidateController;
    bool lighting = false;
    /// The output folder as it was chosen.
    std::filesystem::path output;

    /// The tool's arguments after the runtime arguments, for the checked `destination`: the two sides,
    /// "--output", then "--single-task" for two task runs. Controller ids go as they are, empty ones too.
    std::vector<std::string> arguments(const std::filesystem::path& destination) const;
    /// Checks the output folder (new, outside both archives) and starts the tool; the checked destination,
    /// or none when the folder was refused (the status says so). Main thread.
    std::optional<std::filesystem::path> launch(SpatialToolLaunch& launch) const;
};

} // namespace Solvarin
