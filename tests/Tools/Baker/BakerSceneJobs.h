#pragma once

#include "Support/TempFolder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

/// The baker jobs of a small scene, prepared by the runtime's own job preparation in a temporary folder.
struct PreparedSceneJobs {
    TempFolder folder;
    /// The folder holding the jobs' `.cycles` folder: the root their names stay inside.
    std::filesystem::path root = folder.path() / "Lighting";
    /// The lightmap jobs, one per atlas.
    std::vector<std::filesystem::path> lightmapJobs;
    /// The packed probe job of `probePositions` (when asked for), its atlas height and positions.
    std::filesystem::path probeJob;
    int32_t probeAtlasHeight = 0;
    size_t probeCount = 0;
    std::filesystem::path probeOutput;
    /// The preparation's failure message, empty on success.
    std::string error;
};

/// "ambient plane": the 10 m floor alone under ambient light (0.25, 0.5, 1), a 16 x 16 atlas.
/// "sun crates": the floor and two crates under a straight-down sun, a 64 x 64 atlas, and a packed probe job
/// of two probes above the floor.
std::unique_ptr<PreparedSceneJobs> prepareFixtureScene(const std::string& name);
