#pragma once

#include "Spatial/Tools/SpatialFileError.h"
#include "Spatial/Runs/SpatialRecordedAction.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// One recorded decision to branch from. A value; its identity is `id` alone, fresh for every selection.
struct SpatialTaskDecisionSelection {
    std::string id;
    /// The run or case folder that holds "report.json".
    std::filesystem::path archive;
    /// The folder the user picked (equal to `archive` when the archive itself was picked).
    std::filesystem::path access;
    std::string controller;
    std::string seed;
    /// 1-based decision.
    int64_t step = 0;
    bool isLastRecordedAction = false;
    /// The reference run's action at this step, offered as a starting point.
    std::optional<SpatialRecordedAction> referenceAction = std::nullopt;
};

/// A run archive's "report.json" as far as decisions go: its trials and their controller failures.
struct SpatialDecisionArchive {
    static constexpr uintmax_t kReportLimitBytes = 4194304;

    struct Trial {
        struct ControllerFailure {
            int64_t step = 0;
            std::string code;
            double elapsedMS = 0;
            std::optional<int64_t> httpStatus;
            bool operator==(const ControllerFailure&) const = default;
        };
        std::string controller;
        std::string seed;
        /// Accepted decisions, 0 to 256.
        int64_t decisions = 0;
        std::string outcome;
        std::optional<ControllerFailure> controllerFailure;

        /// Controller, "/" and seed.
        std::string key() const { return controller + "/" + seed; }
        /// A controller matching "^[a-z][a-z0-9_-]{0,47}$", a canonical unsigned 64-bit seed, 0 to 256 decisions.
        bool isAdmitted() const;
        bool operator==(const Trial&) const = default;
    };
    struct Comparison {
        std::string controller;
        std::string seed;
        /// The 1-based step of the first difference from the reference, when there is one.
        std::optional<int64_t> firstDifferenceStep;
        /// The reference run's action at the first difference, when the archive records it.
        std::optional<SpatialRecordedAction> reference = std::nullopt;
    };
    /// The first controller failure of an archive, with where its trial's failure report lies.
    struct ControllerError {
        Trial trial;
        Trial::ControllerFailure failure;
        std::filesystem::path archive;
        /// "trial.html" in archive/trials/<controller>/<seed>/; it need not exist.
        std::filesystem::path report;
    };

    int64_t version = 0;
    std::string task;
    std::vector<Trial> trials;
    std::vector<Comparison> comparisons;

    /// Reads the folder's "report.json" (bounded, 4 MiB): version 1, a readable "manifest.json", every trial
    /// admitted and no two with one key; otherwise corrupt. Open and parse errors pass through.
    static SpatialFileResult<SpatialDecisionArchive> read(const std::filesystem::path& folder);
    /// The first compared trial that failed at or after its first difference, else the last recorded decision
    /// of the first failed trial with a decision; none otherwise. `newID` makes each selection's identity.
    std::optional<SpatialTaskDecisionSelection> failedDecision(const std::filesystem::path& folder,
        const std::function<std::string()>& newID) const;
    /// The first "policy_error" trial with a controller failure.
    std::optional<ControllerError> firstControllerError(const std::filesystem::path& folder) const;
    /// The suite run folder of a case folder "cases/<id>" (links resolved) whose run folder holds readable
    /// "suite.json" and "manifest.json"; the given folder otherwise.
    static std::filesystem::path containingRun(const std::filesystem::path& folder);
};

} // namespace Solvarin
