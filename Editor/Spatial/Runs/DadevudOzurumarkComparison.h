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

/// One verified comparison of two recorded benchmark runs, a baseline and a candidate, as an outside tool
/// wrote it ("report.json" of a comparison folder), with the evidence bundle it was read from, if any. The
/// editor never recomputes or writes a comparison. A plain value owned by whoever read it; any thread.
struct DadevudOzurumarkComparison {
    struct Report {
        struct Method {
            /// "across_api_providers" for a comparison of two model API providers.
            std::string mode;
            bool operator==(const Method&) const = default;
        };
        struct Run {
            /// The model's name as the run recorded it.
            std::string model;
            /// The endpoint the run called, for API runs.
            std::optional<std::string> providerEndpoint;
            std::optional<double> medianInferenceMS;
            bool operator==(const Run&) const = default;
        };
        struct Totals {
            int64_t trials = 0;
            int64_t comparableTrials = 0;
            int64_t baselineSuccesses = 0;
            int64_t candidateSuccesses = 0;
            int64_t gain = 0;
            int64_t regression = 0;
            int64_t executionFailure = 0;
            bool operator==(const Totals&) const = default;
        };
        struct Trial {
            struct Decision {
                int64_t tick = 0;
                std::optional<std::string> baselineAction;
                std::optional<std::string> candidateAction;
                bool operator==(const Decision&) const = default;
            };
            std::string pair;
            std::string condition;
            std::string seed;
            std::string outcome;
            std::optional<Decision> firstDifferingDecision;

            /// The display text of `outcome`, matched exactly; an unknown code is an execution failure.
            std::string outcomeLabel() const;
            bool operator==(const Trial&) const = default;
        };

        int64_t version = 0;
        std::string suite;
        std::string partition;
        std::optional<Method> comparison;
        Run baseline;
        Run candidate;
        std::map<std::string, Totals> summary;
        std::vector<Trial> trials;

        /// Version 1, at least one trial, and the conditions "open" and "barrier" in the summary.
        bool acceptable() const;
        bool operator==(const Report&) const = default;
    };

    static constexpr const char* kAcrossAPIProviders = "across_api_providers";

    std::filesystem::path directory;
    std::filesystem::path baselineArchive;
    std::filesystem::path candidateArchive;
    std::optional<std::filesystem::path> evidenceBundle;
    Report report;

    /// The bundle folder's "comparison/report.json" (1 byte to 4 MiB, accepted as above), with the bundle's
    /// "comparison", "baseline" and "candidate" folders; those need not exist. Corrupt for a bound or rule
    /// broken; file and decoding errors pass through.
    static SpatialFileResult<DadevudOzurumarkComparison> readEvidence(const std::filesystem::path& bundle);
    /// A comparison tool's output folder's "report.json" under the same rules, with the two run folders
    /// it compared; no evidence bundle.
    static SpatialFileResult<DadevudOzurumarkComparison> readComparison(const std::filesystem::path& folder,
        const std::filesystem::path& baseline, const std::filesystem::path& candidate);

    bool operator==(const DadevudOzurumarkComparison&) const = default;
};

void from_json(const nlohmann::json& json, DadevudOzurumarkComparison::Report& report);

} // namespace Solvarin
