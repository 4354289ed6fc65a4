#pragma once

// Internal to the static lightmap bake: the lightmap bake on the processor,
// used when the offline baker did not succeed and the legacy bake is allowed.
// Fully deterministic: every random number comes from `HashToUnit`. Engine queue.

#include "Baking/StaticLightingBakeInputs.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Solvarin {

class Entity;
class Scene;
struct SceneSettings;
struct StaticLightingAtlasRecord;
struct StaticLightmapBakeResult;

/// Light from emissive surfaces at one point: irradiance, the luminance-weighted
/// direction sum, the luminance and the facing-weighted luminance.
struct EmissiveLightingEstimate {
    Math::Vector3 irradiance;
    Math::Vector3 directionSum;
    float luminance = 0.0f;
    float facingLuminance = 0.0f;
};

/// Integer hash of `n` as a float in [0, 1); 0 maps to 0.
float HashToUnit(uint32_t n);

/// Cosine-weighted direction around unit `normal` from two numbers in [0, 1).
Math::Vector3 SampleCosineHemisphere(const Math::Vector3& normal, float r1, float r2);

/// Light the emissive `surfaces` bring to `position` facing `normal`, from
/// `sampleCount` (at most 16) samples seeded by `seed`, occluded by the
/// scene's physics bodies.
EmissiveLightingEstimate EstimateEmissiveSurfaceLighting(const Scene* scene,
    const std::vector<EmissiveTriangleSurface>& surfaces, const Math::Vector3& position,
    const Math::Vector3& normal, uint32_t seed, uint32_t sampleCount);

/// Albedo, emission, occlusion and GI contribution of the entity's surface
/// nearest `position`; defaults (0.7 grey, black, 1, true) without a renderer.
void ResolveIndirectSurfaceProperties(const Entity* entity, const Math::Vector3& position,
    Math::Vector3& albedo, Math::Vector3& emission, float& occlusion, bool& contributesGI);

/// Sky, horizon and ground light from the environment settings along `normal`.
Math::Vector3 BakeEnvironmentTerm(const SceneSettings& settings, const Math::Vector3& normal);

/// Bakes one atlas: writes its EXR lightmap and, where the record asks for
/// them, its directional and shadowmask PNGs (each published whole, and
/// recorded only once complete), points the atlas's renderers at them and
/// raises the result's `atlasCount` and `bakedTexelCount`.
void BakeAtlasOnProcessor(Scene* scene, StaticLightingAtlasRecord& atlas,
    const StaticLightingCandidateMap& candidates, const std::vector<BakedDirectLight>& lights,
    const std::vector<EmissiveTriangleSurface>& surfaces, const SceneSettings& settings,
    StaticLightmapBakeResult& result);

/// Writes `width` x `height` RGBA floats (rows first to last) as a half-float
/// OpenEXR file, published atomically; parent folders are created. On failure
/// false with the library's reason in `error` when it gave one.
bool WriteLightmapEXR(const std::string& path, const std::vector<float>& rgba, int width, int height,
    std::string& error);

} // namespace Solvarin
