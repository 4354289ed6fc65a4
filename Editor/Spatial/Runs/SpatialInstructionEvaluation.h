#pragma once

#include "Spatial/Tools/SpatialFileError.h"
#include "Spatial/Runs/SpatialRunArchive.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// An archive the instruction evaluation tool left: "report.json", the camera images of the models'
/// observations (PNG) and one physics replay (JSON) per trial run. Read only; the editor never writes it.
struct SpatialInstructionEvaluation {
    static constexpr uintmax_t kLimitBytes = 4194304;

    struct Report {
        struct Model {
            struct Provider {
                std::string modelID;
                bool operator==(const Provider&) const = default;
            };
            Provider provider;
            bool operator==(const Model&) const = default;
        };
        struct Summary {
            int64_t pairs = 0;
            int64_t trials = 0;
            int64_t trialsReached = 0;
            int64_t bothReached = 0;
            int64_t bothReachedWithActionChange = 0;
            int64_t executionErrors = 0;
            std::optional<int64_t> forbiddenContacts;
            std::optional<int64_t> timeLimits;
            bool operator==(const Summary&) const = default;
        };
        struct Snapshot {
            double goalCenterDistanceM = 0;
            bool operator==(const Snapshot&) const = default;
        };
        struct Inspection {
            struct Reference {
                std::string kind;
                /// Absent when the physics reference from the simulator state served.
                std::optional<std::string> model;
                bool operator==(const Reference&) const = default;
            };
            struct Probe {
                struct Branch {
                    Snapshot end;
                    bool operator==(const Branch&) const = default;
                };
                Snapshot start;
                int64_t horizonTick = 0;
                /// "candidate" and "baseline".
                std::map<std::string, Branch> branches;
                bool operator==(const Probe&) const = default;
            };
            /// "first_divergence", "execution_error", "no_successful_reference"; anything else: the last decision.
            std::string status;
            int64_t tick = 0;
            std::string image;
            std::optional<std::string> chosenAction;
            std::optional<std::string> referenceAction;
            std::optional<Reference> reference;
            std::optional<Probe> probe;
            std::optional<std::string> error;
            bool operator==(const Inspection&) const = default;
        };
        struct Trial {
            std::string instruction;
            bool success = false;
            std::optional<SpatialTermination> termination;
            std::optional<std::string> error;
            std::string replay;
            std::optional<Inspection> inspection;
            bool operator==(const Trial&) const = default;
        };
        struct Pair {
            struct Outcome {
                struct ActionChange {
                    int64_t tick = 0;
                    std::string a;
                    std::string b;
                    bool operator==(const ActionChange&) const = default;
                };
                /// Keyed "a" and "b".
                std::map<std::string, Trial> trials;
                std::optional<ActionChange> firstActionChange;
                bool operator==(const Outcome&) const = default;
            };
            /// Read from the key "case".
            std::string layout;
            uint64_t seed = 0;
            /// Per model key; a model may be missing.
            std::map<std::string, Outcome> models;

            /// layout + "/" + seed in decimal.
            std::string id() const;
            bool operator==(const Pair&) const = default;
        };
        struct Observation {
            std::optional<std::string> action;
            std::string image;
            bool operator==(const Observation&) const = default;
        };
        struct Adaptation {
            struct Variant {
                bool success = false;
                std::optional<SpatialTermination> termination;
                std::optional<std::string> error;
                std::string replay;
                int64_t ticks = 0;
                std::optional<Observation> observation;
                bool operator==(const Variant&) const = default;
            };
            struct TimelineSample {
                int64_t tick = 0;
                std::optional<Observation> open;
                std::optional<Observation> closed;
                int64_t id() const { return tick; }
                bool operator==(const TimelineSample&) const = default;
            };
            struct Response {
                std::optional<int64_t> firstDifferentTick;
                int64_t pairedDecisions = 0;
                std::optional<int64_t> lastPairedTick;
                std::optional<int64_t> delayTicks;
                bool operator==(const Response&) const = default;
            };
            std::string model;
            std::string side;
            uint64_t seed = 0;
            int64_t tick = 0;
            std::string closedCase;
            std::string status;
            int64_t matchingPrefixObservations = 0;
            std::optional<int64_t> actionDifferenceTick;
            Variant open;
            Variant closed;
            std::optional<std::vector<TimelineSample>> timeline;
            std::optional<Response> response;

            /// closed_case + "/" + seed + "/" + model + "/" + side.
            std::string id() const;
            /// The one-line summary of the comparison.
            std::string label() const;
            bool operator==(const Adaptation&) const = default;
        };

        int64_t version = 1;
        std::string suite;
        std::map<std::string, Model> models;
        std::map<std::string, Summary> summary;
        std::vector<Pair> pairs;
        /// Absent in reports without route-closure comparisons.
        std::optional<std::vector<Adaptation>> adaptation;
        bool operator==(const Report&) const = default;
    };

    /// The archive folder, links resolved at read time.
    std::filesystem::path archive;
    Report report;

    /// The archive in `folder`: "report.json" a regular file of 1 to 4 MiB, version 1 to 3, a non-empty summary
    /// with exactly the models' keys, at least one pair. The file system's or the decoder's error, else the
    /// corrupt-file error. Stateless; any thread.
    static SpatialFileResult<SpatialInstructionEvaluation> read(const std::filesystem::path& folder);

    /// The archive file a report path names, links resolved: only inside the archive and only with exactly
    /// `extension` ("png", "json"); nothing otherwise.
    std::optional<std::filesystem::path> file(const std::string& relativePath, const std::string& extension) const;
    bool operator==(const SpatialInstructionEvaluation&) const = default;
};

} // namespace Solvarin
