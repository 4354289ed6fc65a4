#pragma once

// Internal to the static lightmap bake: the directional and shadowmask atlas
// pass that follows the offline lightmap bake. Engine queue, one thread.

#include "Baking/StaticLightingBakeInputs.h"

#include <vector>

namespace Solvarin {

class Scene;
struct StaticLightingManifest;

/// For every atlas of the manifest, rasterises its candidates, accumulates the
/// static lights' mean direction and the stationary lights' visibility per
/// texel, dilates four texels over chart edges and publishes the directional
/// PNG (when `directional`) and the shadowmask PNG (when `shadowmask`) at the
/// atlas's expected paths, then records them on the atlas and its renderers.
/// False as soon as one PNG cannot be written; what was recorded before stays.
bool WriteDirectionalAndShadowmaskAtlases(Scene* scene, StaticLightingManifest& manifest,
    const StaticLightingCandidateMap& candidates, const std::vector<BakedDirectLight>& lights, bool directional,
    bool shadowmask);

} // namespace Solvarin
