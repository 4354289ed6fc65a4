#pragma once

#include "Spatial/Tools/SpatialFileError.h"
#include "Spatial/Runs/SpatialRunArchive.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// One benchmark run folder as read back from what an outside benchmark tool left: a model run
/// ("results/report.json" and "model-run.json") or a physics-reference run ("report.json"). A plain value
/// owned by whoever read it; the readers keep no state and run on any thread.
struct DadevudOzurumarkResult {
    /// The decoded benchmark report.
    struct Report {
        struct Outcome {
            bool success = false;
            /// "complete", "policy_timeout" or another failure status.
            std::string status;
            int64_t ticks = 0;
            int64_t actions = 0;
            std::optional<SpatialTermination> termination;

            /// The display text: the termination's label or a fixed text by status, success and actions.
            std::string label() const;
            bool operator==(const Outcome&) const = default;
        };
        struct Pair {
            /// Joins pairs of two results by scenario and seed, whatever their policy.
            struct Key {
                std::string scenario;
                std::string seed;
                bool operator==(const Key&) const = default;
            };
            struct KeyHash {
                size_t operator()(const Key& key) const;
            };

            std::string policy;
            std::string pair;
            std::string seed;
            Outcome open;
            Outcome barrier;

            Key key() const { return {pair, seed}; }
            bool operator==(const Pair&) const = default;
        };

        int64_t version = 0;
        std::string suite;
        std::string partition;
        std::vector<Pair> pairs;
        bool operator==(const Report&) const = default;
    };

    /// The model-run record "model-run.json".
    struct ModelRun {
        struct Provider {
            std::string kind;
            std::string modelID;
        };
        int64_t version = 0;
        /// Artifact name to file name.
        std::map<std::string, std::string> artifacts;
        std::optional<Provider> provider;
        int64_t acceptedActions = 0;
        std::optional<double> medianInferenceMS;
        std::optional<std::map<std::string, int64_t>> endpointErrors;

        /// A chat-completions provider's model id, else (no provider) the "model" artifact's file name;
        /// none otherwise. An empty file name counts as a name.
        std::optional<std::string> modelName() const;
    };

    static constexpr const char* kReferenceModel = "Physics Reference";
    static constexpr const char* kVisionPolicy = "vision";
    static constexpr const char* kReferencePolicy = "physics_reference";

    std::filesystem::path archive;
    Report report;
    std::string model;
    int64_t actions = 0;
    std::optional<double> medianInferenceMS;
    std::map<std::string, int64_t> endpointErrors;
    bool isReferenceOnly = false;

    /// A model-run folder. Fails corrupt for a file out of bounds, a version other than 1 in either file,
    /// no model name or no "vision" pair; file and decoding errors pass through, the report's first.
    static SpatialFileResult<DadevudOzurumarkResult> read(const std::filesystem::path& folder);
    /// A physics-reference folder: version 1 and at least one "physics_reference" pair, whose open and
    /// barrier actions are summed (a sum past 64 bits fails corrupt).
    static SpatialFileResult<DadevudOzurumarkResult> readReference(const std::filesystem::path& folder);

    bool operator==(const DadevudOzurumarkResult&) const = default;
};

void from_json(const nlohmann::json& json, DadevudOzurumarkResult::Report& report);
void from_json(const nlohmann::json& json, DadevudOzurumarkResult::ModelRun& run);

} // namespace Solvarin
