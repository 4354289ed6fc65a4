#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

/// Outcome of `SceneCommands::bakeStaticLightmaps`: a success flag, a message
/// and the bake's counts (all 0 at the start). Plain value.
struct StaticLightmapBakeResult {
    bool succeeded = false;
    std::string message;
    int32_t atlasCount = 0;
    int32_t bakedRendererCount = 0;
    /// Lights of the bake, plus one when emissive surfaces were found.
    int32_t bakedLightCount = 0;
    int32_t bakedTexelCount = 0;
    int32_t staticGeometryRendererCount = 0;
    int32_t layoutRendererCount = 0;
    int32_t layoutSkippedRendererCount = 0;
    int32_t layoutOutOfInfluenceRendererCount = 0;
    int32_t layoutPreviewCellFilteredRendererCount = 0;
    int32_t layoutInvalidGeometryRendererCount = 0;
    int32_t layoutUVFailedRendererCount = 0;
    int32_t layoutAtlasCapacityRendererCount = 0;
    int32_t generatedUVRendererCount = 0;
    int32_t reusedUVRendererCount = 0;
};

/// Outcome of `SceneCommands::bakeStaticProbes`. Plain value.
struct StaticProbeBakeResult {
    bool succeeded = false;
    std::string message;
    uint32_t probeCount = 0;
};

} // namespace Solvarin
