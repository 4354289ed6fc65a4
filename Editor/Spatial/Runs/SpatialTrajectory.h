#pragma once

#include "Spatial/Tools/SpatialFileError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin {

/// One frame of a recorded episode, as the spatial tools write it.
struct SpatialFrame {
    struct Body {
        int64_t id = 0;
        std::vector<double> position;
        std::vector<double> rotation;
        std::vector<double> velocity;
        bool operator==(const Body&) const = default;
    };

    int64_t tick = 0;
    /// The state hash text as the tool wrote it.
    std::string hash;
    double reward = 0;
    bool done = false;
    std::vector<Body> entities;
    bool operator==(const SpatialFrame&) const = default;
};

/// A trajectory file as read: its frames, the rest of the document and the folder it lies in.
struct SpatialTrajectory {
    std::vector<SpatialFrame> frames;
    /// The top-level object without "frames" and "actions".
    nlohmann::json result = nlohmann::json::object();
    /// The file's folder, links resolved.
    std::filesystem::path folder;
};

/// Readers of trajectory files. Stateless; any thread.
namespace SpatialTrajectoryFile {

constexpr uintmax_t kLimitBytes = 96000000;
constexpr size_t kMaximumFrames = 10001;

/// Reads the whole file: at most 96,000,000 bytes, a JSON object whose "frames" holds 1 to 10,001 objects,
/// each decoding as a `SpatialFrame`.
SpatialFileResult<SpatialTrajectory> read(const std::filesystem::path& file);
/// The typed decoding of a "frames" array. Every key is required (null counts as missing), integers are
/// whole numbers within the signed 64-bit range, other keys are ignored.
SpatialFileResult<std::vector<SpatialFrame>> decodeFrames(const nlohmann::json& frames);

} // namespace SpatialTrajectoryFile

} // namespace Solvarin
