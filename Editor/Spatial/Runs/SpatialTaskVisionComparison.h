#pragma once

#include "Spatial/Tools/SpatialFileError.h"
#include "Spatial/Runs/SpatialRunArchive.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// A folder the vision comparison tool wrote: "report.json" and the two runs' camera images at the first
/// decision where they part. Read only; the tool has verified both recordings.
struct SpatialTaskVisionComparison {
    static constexpr uintmax_t kLimitBytes = 4194304;
    static constexpr const char* kBaselineFrame = "baseline.png";
    static constexpr const char* kCandidateFrame = "candidate.png";

    struct Report {
        struct Run {
            std::string modelName;
            bool success = false;
            int64_t ticks = 0;
            double reward = 0;
            std::optional<SpatialTermination> termination;
            std::optional<std::string> error;
            bool operator==(const Run&) const = default;
        };
        struct Decision {
            struct Side {
                std::string frame;
                std::optional<std::string> action;
                bool requestRecorded = false;
                bool operator==(const Side&) const = default;
            };
            /// "action_changed" or "incomplete".
            std::string kind;
            int64_t tick = 0;
            Side baseline;
            Side candidate;
            bool operator==(const Decision&) const = default;
        };
        int64_t version = 1;
        std::string seed;
        int64_t cameraID = 0;
        std::string instruction;
        int64_t matchedActions = 0;
        bool executionError = false;
        std::vector<std::string> modelSettingsDiffer;
        Run baseline;
        Run candidate;
        std::optional<Decision> decision;
        bool operator==(const Report&) const = default;
    };

    std::filesystem::path directory;
    Report report;

    /// The comparison in `directory` ("report.json" a regular file of 1 to 4 MiB, version 1, a decision's
    /// kind, tick 60 to 720 and frame names as the tool writes them); the file system's or the decoder's
    /// error, else the corrupt-file error. Stateless; any thread.
    static SpatialFileResult<SpatialTaskVisionComparison> read(const std::filesystem::path& directory);

    // Display texts of a report.
    /// "Seed <seed> · Camera <id> · <n> matching actions".
    static std::string summaryLine(const Report& report);
    /// "Model connection settings differ across these runs." when some differ.
    static std::optional<std::string> settingsNote(const Report& report);
    static std::string differenceHeadline(const Report& report);
    /// Only with a decision.
    static std::optional<std::string> imageNote(const Report& report);
    /// The side's action, else "No valid action" or "No recorded reply".
    static std::string replyText(const Report::Decision::Side& side);
    /// The run's outcome; `isError` tells whether it is the run's error.
    static std::string outcomeText(const Report::Run& run, bool* isError = nullptr);
    /// "<ticks> ticks · Reward <reward with two fraction digits>".
    static std::string scoreLine(const Report::Run& run);
};

} // namespace Solvarin
