#pragma once

#include <cstdint>

namespace Solvarin {

/// How a model file is imported. Field names are the meta file's keys.
struct ModelImportSettings {
    float scale = 1.0f;
    bool flipUVs = false;
    bool onlyLOD0 = false;
    bool mergeStaticMeshes = false;
    bool preserveNodeHierarchy = false;
};

/// How an 8-bit or compressed texture file is imported.
struct TextureImportSettings {
    bool srgb = true;
    bool generateMipmaps = true;
    bool flipY = false;
    int32_t maxSize = 4096;
    bool normalMap = false;
};

/// How a high-dynamic-range environment image is imported.
struct HdriImportSettings {
    bool flipY = false;
    int32_t maxSize = 2048;
};

} // namespace Solvarin
