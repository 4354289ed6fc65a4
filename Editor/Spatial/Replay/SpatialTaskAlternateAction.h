#pragma once

#include "Spatial/Runs/SpatialDecisionArchive.h"
#include "Spatial/Tools/SpatialFileError.h"
#include "Spatial/Replay/SpatialTaskActionPreview.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin {

/// What a replay from a recorded decision left in its output folder: the input at the decision and the
/// recorded and alternate branches from it, checked against the selection that started the replay.
struct SpatialAlternateActionResult {
    using Frame = SpatialTaskPreviewResult::Frame;
    struct Transition {
        /// The action object as pretty-printed JSON with sorted keys.
        std::string action;
        Frame frame;
        double reward = 0;
        std::string reason;
        bool operator==(const Transition&) const = default;
    };
    struct Branch {
        std::vector<Transition> steps;
        int64_t requested = 0;
        double reward = 0;
        std::string reason;
        /// A display label ("Success", "Task failed", "Episode continues", "Recorded actions exhausted", or
        /// the outcome code in words).
        std::string outcome;
        bool operator==(const Branch&) const = default;
    };

    std::filesystem::path archive;
    std::string controller;
    std::string seed;
    int64_t step = 0;
    Frame before;
    Branch recorded;
    Branch alternate;
    std::filesystem::path reportURL;
    bool comparesPlan = false;
    bool replaysRecordedContinuation = false;
    bool startsAtControllerError = false;

    bool operator==(const SpatialAlternateActionResult&) const = default;

    /// The bound of a replay's "report.json": 8 MiB.
    static constexpr uintmax_t kReportLimitBytes = 8388608;
    /// The most steps and actions of one branch.
    static constexpr size_t kBranchStepLimit = 256;

    /// Reads `output`/"report.json": open and parse errors pass through; a larger or empty file, another
    /// trial or decision than `selection`'s and every content rule give the corrupt error. Any thread.
    static SpatialFileResult<SpatialAlternateActionResult> read(
        const std::filesystem::path& output, const SpatialTaskDecisionSelection& selection);
};

} // namespace Solvarin
