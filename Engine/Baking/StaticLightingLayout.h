#pragma once

#include <cstdint>

namespace Solvarin {

/// Largest `atlasSize` the layout accepts; a larger one is refused with a
/// message before anything is allocated for it.
inline constexpr int32_t kMaxStaticLightingAtlasSize = 16384;

/// Counts of one static-lighting layout (`SceneCommands::buildStaticLightingLayout`).
/// All 0 at the start; the skip reasons are parts of `skippedRendererCount`.
struct StaticLightingLayoutResult {
    /// Renderers classified as static geometry.
    int32_t staticGeometryRendererCount = 0;
    /// Renderers that received a lightmap.
    int32_t rendererCount = 0;
    int32_t atlasCount = 0;
    /// Receivers laid out on lightmap UVs unwrapped in this run.
    int32_t generatedUVRendererCount = 0;
    /// Receivers laid out on lightmap UVs they already had.
    int32_t reusedUVRendererCount = 0;
    /// Static renderers left without a lightmap, for any reason.
    int32_t skippedRendererCount = 0;
    int32_t outOfInfluenceRendererCount = 0;
    int32_t previewCellFilteredRendererCount = 0;
    int32_t invalidGeometryRendererCount = 0;
    int32_t uvFailedRendererCount = 0;
    int32_t atlasCapacityRendererCount = 0;
    bool operator==(const StaticLightingLayoutResult&) const = default;
};

} // namespace Solvarin
