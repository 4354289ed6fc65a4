#pragma once

#include "SolvarinSpatial.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin::Spatial {

/// One box of a scene.
struct BodySpec {
    uint32_t id = 0;
    uint32_t semanticClass = 0;
    uint32_t cellId = 0;
    float position[3] {};
    float halfExtents[3] {};
    float mass = 0.0f;
    float spawnJitter = 0.0f;
    float friction = 0.5f;
};

/// Teleport of a static box at the end of a tick.
struct StaticMove {
    uint64_t tick = 0;
    uint32_t bodyIndex = 0;
    float position[3] {};
};

/// A loaded spatial scene; immutable once loaded. A box's index in `bodies`
/// (ascending id) is its index everywhere else.
struct SceneSpec {
    std::vector<BodySpec> bodies;
    std::vector<StaticMove> staticMoves; // by tick, then body index
    std::vector<uint32_t> forbiddenContacts; // ascending
    std::vector<std::pair<uint32_t, SVSpatialCameraConfig>> cameras; // document order
    float gravity[3] {};
    float goalPosition[3] {};
    uint32_t agentId = 0;
    uint32_t maxEpisodeSteps = 0;
    float goalRadius = 0.0f;

    /// Index of the box with `id` (binary search), or -1.
    int64_t indexOf(uint32_t id) const;
};

/// Reads and validates a `.spatial.json` file. Throws std::invalid_argument with the
/// first problem's text; nothing is kept on failure.
SceneSpec loadScene(const std::string& path);
/// Parses scene text already in memory (the checks after reading the file).
SceneSpec parseScene(const std::string& text);
/// The two-box scene used when no path is given.
SceneSpec builtInScene();

} // namespace Solvarin::Spatial
