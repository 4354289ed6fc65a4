#pragma once

#include "Baker/ContractReader.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin::Baker {

/// One checked bake job: what every later step of the bake reads.
struct BakeConfig {
    std::string jobType = "lightmap";
    std::filesystem::path sceneContract;
    std::string sceneContractHash;
    std::filesystem::path outputExr;
    std::string bakeTarget;
    std::string device = "METAL";
    int32_t width = 0;
    int32_t height = 0;
    int32_t samples = 256;
    int32_t maxBounces = 4;
    int32_t padding = 8;
    bool bakeDirect = true;
    bool denoise = true;
    bool probeTarget = false;
    std::string bakePass = "diffuse";
    std::string lightMobilityFilter = "all";
    /// Six floats per UV triangle, lightmap-atlas space.
    std::vector<float> atlasUVs;
    std::vector<uint32_t> targetMaterialIds;
    int32_t targetAtlasIndex = -1;
    uint64_t targetVertexCount = 0;
    std::vector<float> targetPositions;
    std::vector<float> targetNormals;
    std::vector<float> targetSurfaceUVs;
    std::vector<uint32_t> targetIndices;
    float3 cameraPosition {};

    bool isPanorama() const { return jobType == "reflection_panorama"; }
    size_t triangleCount() const { return targetIndices.size() / 3; }
};

/// Reads and checks the job at `path`; the first failure throws std::runtime_error with its message (JSON
/// errors with the library's text). Payload names are confined to the job folder (an absolute name, one
/// leading out by "..", or one through a link is refused with "Bake job <path>: <key> ..."); a payload that is
/// missing, no regular file or of the wrong size fails with "Invalid binary payload size: <payload>", checked
/// before its array is allocated. "sceneContract" and "outputExr" are relative to the job folder and
/// stay inside `root` (the job folder when empty; else a folder that holds it): an absolute name, one that
/// leads out of the root by "..", or one through a link below it is refused, since a job may come from
/// another machine. "outputExr" must name an ".exr" file, not a folder.
BakeConfig load_config(const std::filesystem::path& path, const std::filesystem::path& root = {});

} // namespace Solvarin::Baker
