#pragma once

#include "Spatial/Tools/SpatialFileError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The summary of one custom-task run folder (a task run or a suite run) that an outside tool left: its
/// "report.json" decoded and checked against the folder. Built only by `read`; the editor never writes it.
struct SpatialCustomRunArchive {
    static constexpr uintmax_t kReportLimitBytes = 4194304;

    struct Controller {
        struct Provider {
            std::string modelID;
            bool operator==(const Provider&) const = default;
        };
        /// The controller's name in the run; its identity in pickers.
        std::string id;
        std::optional<Provider> provider;
        bool operator==(const Controller&) const = default;
    };
    struct Case {
        std::string id;
        bool operator==(const Case&) const = default;
    };

    std::optional<std::string> suite;
    std::optional<std::string> partition;
    std::optional<std::string> task;
    /// Never empty in a record `read` returns.
    std::vector<Controller> controllers;
    std::optional<std::vector<Case>> cases;
    /// Not stored: a suite whose first case id is a safe path component and whose
    /// "cases/<id>/task/lighting-variant.json" is readable.
    bool isLightingSuite = false;

    /// Reads the run folder: Missing without a readable "manifest.json"; the bounded reader's and the
    /// decoder's errors for "report.json"; Corrupt when the evidence file ("suite.json" when the report names
    /// a suite, even an empty one, else "task/task.json") is unreadable, the run id is empty or there are no
    /// controllers. Only reads; any thread.
    static SpatialFileResult<SpatialCustomRunArchive> read(const std::filesystem::path& folder);

    bool operator==(const SpatialCustomRunArchive&) const = default;
};

/// The report of a run comparison: the trials in which a baseline and a candidate run part ways.
struct SpatialRunComparison {
    struct Trial {
        struct Difference {
            int64_t step = 0;
            bool baselineAccepted = false;
            bool candidateAccepted = false;
            bool operator==(const Difference&) const = default;
        };
        std::string caseID;
        std::string seed;
        std::optional<Difference> firstDifference;

        /// Case id, "/" and seed.
        std::string identity() const { return caseID + "/" + seed; }
        /// Case id, " · Seed ", seed, " · Step " and the step of the first difference (0 without one).
        std::string title() const;
        bool operator==(const Trial&) const = default;
    };
    std::vector<Trial> trials;

    /// The comparison decoded from its "report.json" bytes (keys and types exactly as the tools write them).
    static SpatialFileResult<SpatialRunComparison> decode(const std::string& bytes);
    /// The trials that may be opened: a case id that is a safe path component, a seed the standard decimal
    /// parser reads as unsigned 64-bit ("+7" included, 2^64 not) and a first difference; in report order.
    std::vector<Trial> differingTrials() const;
    /// "report.json" beside a comparison's "report.html" through the bounded reader (4 MiB), decoded.
    static SpatialFileResult<SpatialRunComparison> load(const std::filesystem::path& reportHTML);
};

/// True when `path` names a regular file this process may read (the file is not opened).
bool isReadableSpatialFile(const std::filesystem::path& path);

} // namespace Solvarin
