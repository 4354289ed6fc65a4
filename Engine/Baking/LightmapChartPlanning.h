#pragma once

// Chart planning of the static-lighting layout: a lightmap mesh and a chart
// resolution per receiver. Engine queue.

#include "Baking/LightmapReceiverGeometry.h"

#include <cstdint>
#include <vector>

namespace Solvarin {

struct SceneStaticLightingSettings;
struct StaticLightingLayoutResult;

/// Parameters both layout stages derive from the scene's settings.
struct StaticLightingLayoutParameters {
    /// max(atlasSize, 256).
    int32_t atlasResolution = 256;
    /// max(unwrapPadding, 1): texels free around each chart in the atlas.
    int32_t pad = 1;
    /// atlasResolution - 2 pad.
    int32_t innerLimit = 254;
    /// max(innerLimit, 1).
    int32_t maxInner = 254;
    /// clamp(unwrapPadding, 2, 4): the generator's chart padding.
    int32_t unwrapPad = 2;
    /// max(maxAtlasCount, 1).
    int32_t capPerCell = 1;

    static StaticLightingLayoutParameters from(const SceneStaticLightingSettings& settings);
};

/// Share of the unit square that the mesh's uv1 triangles cover, in [0, 1].
double ComputeLightmapUVCoverage(const Mesh* mesh);
/// Chart count, smallest chart, coverage and chart texels against `requiredTexels`.
bool MeetsLightmapQualityContract(const LightmapUVAtlasResult& result, double requiredTexels);

/// Plans every candidate in list order: sets `lightmapMesh` and
/// `chartResolution` of those it can serve (unwrapping where needed, once per
/// identical unwrap), counts and prints the others.
void PlanLightmapChartResolutions(std::vector<StaticLightingLayoutCandidate>& candidates,
    const SceneStaticLightingSettings& settings, StaticLightingLayoutResult& result);

} // namespace Solvarin
