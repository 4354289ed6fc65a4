#pragma once

// Atlas packing of the static-lighting layout: orders the planned receivers,
// packs their charts on shelves into square atlases per group and writes the
// renderers. Engine queue.

#include "Baking/LightmapReceiverGeometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

struct SceneStaticLightingSettings;
struct StaticLightingLayoutResult;

/// One atlas of the shelf packer.
struct ShelfAtlasState {
    int32_t atlasIndex = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t cursorX = 0;
    int32_t shelfY = 0;
    int32_t shelfHeight = 0;
    std::string group;
};

/// Drops unplanned candidates, gives each renderer its lightmap mesh, packs
/// them in sorted order (the list keeps its order) and writes every renderer's
/// lightmap index, scale-offset and sections.
void PackStaticLightingAtlases(std::vector<StaticLightingLayoutCandidate>& candidates,
    const SceneStaticLightingSettings& settings, StaticLightingLayoutResult& result);

} // namespace Solvarin
