#pragma once

#include "Spatial/Tools/SpatialFileError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The probe cases of a suite ("suite.json"): each case with the seeds of its two partitions.
struct SpatialProbeSuite {
    static constexpr uintmax_t kLimitBytes = 4194304;

    struct Case {
        std::string id;
        std::vector<uint64_t> development;
        std::vector<uint64_t> evaluation;
        bool operator==(const Case&) const = default;
    };
    std::vector<Case> cases;

    /// Decodes suite bytes; a seed that is negative, fractional or above 2^64 - 1 fails the whole suite.
    static SpatialFileResult<SpatialProbeSuite> decode(const std::string& bytes);
    /// "suite.json" of the folder through the bounded reader (4 MiB), decoded.
    static SpatialFileResult<SpatialProbeSuite> read(const std::filesystem::path& folder);
};

/// The lights of a World task's saved scene, from which a lighting-variant suite picks the one to vary.
struct SpatialLightingSource {
    static constexpr uintmax_t kWorldLimitBytes = 4194304;
    static constexpr uintmax_t kSceneLimitBytes = 16777216;

    struct Entity {
        struct Light {
            std::optional<double> intensity;
            bool operator==(const Light&) const = default;
        };
        std::string uuid;
        std::optional<std::string> name;
        std::optional<Light> light;

        /// The name when there is one (an empty one included), else the uuid.
        const std::string& displayName() const { return name ? *name : uuid; }
        bool operator==(const Entity&) const = default;
    };

    /// The entities whose light has a positive intensity, sorted by display name and then uuid (code point
    /// order), file order kept for equal pairs. Fails with the bounded reader's or the decoder's error for
    /// "world.json" and the scene, and as corrupt when the scene, links resolved, is not an ".sscene" inside
    /// the bundle's "Project" folder. Only reads; any thread.
    static SpatialFileResult<std::vector<Entity>> read(const std::filesystem::path& bundle);
};

/// The report of a model check ("model-check.json"): one answer or failure per model entry.
struct SpatialCustomModelProbe {
    static constexpr uintmax_t kLimitBytes = 65536;
    static constexpr size_t kMaximumResults = 16;

    struct Result {
        std::string id;
        std::optional<std::string> action;
        std::optional<double> milliseconds;
        std::optional<std::string> error;
        bool operator==(const Result&) const = default;
    };
    int64_t version = 0;
    std::string task;
    std::string seed;
    std::string observation;
    std::vector<Result> results;

    /// Reads and checks the file: version 1, 1 to 16 results with distinct ids, each either an error alone or
    /// an action with its milliseconds; anything else is corrupt.
    static SpatialFileResult<SpatialCustomModelProbe> read(const std::filesystem::path& file);
    bool operator==(const SpatialCustomModelProbe&) const = default;
};

} // namespace Solvarin
