#pragma once

#include "Core/Math/Vector4.h"
#include "Rendering/Visibility/EntityClassification.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace Solvarin {

class Scene;
class Texture2D;
class TextureResidency;
struct PortalVisibilityResult;
struct TextureResidencyDiagnostics;

/// What one view hands the texture residency pass. Pointers are borrowed for the call.
struct TextureResidencyPassInputs {
    const Scene* scene = nullptr;
    /// The view's portal result after the visibility grace; null or inactive: nothing is portal-managed.
    const PortalVisibilityResult* portal = nullptr;
    std::array<Math::Vector4, 6> frustumPlanes {};
    /// Unscaled time of the frame.
    float now = 0.0f;
    /// The texture quality setting clamped to 0..3, and the quality of visible managed textures.
    int qualityCap = 3;
    int visibleQuality = 1;
    /// Baked lightmaps are drawn this view.
    bool staticLightingActive = false;
    /// Entity UUID text to prewarm deadline; expired entries are removed here.
    std::unordered_map<std::string, float>* prewarm = nullptr;
    FirstPersonViewmodelCache* viewmodelCache = nullptr;
    /// The lightmap texture of a static-lighting path at a quality, or null.
    std::function<std::shared_ptr<Texture2D>(const std::string& path, int quality)> resolveLightmap;
    /// Filled on frames with a GPU memory snapshot request.
    TextureResidencyDiagnostics* diagnostics = nullptr;
};

/// Keeps entities that were outside `hiddenEntities` within the last 0.45 s drawn and resident: removes them
/// from `hiddenEntities` and `evictionCandidates`. An inactive or missing result empties the grace map.
void ApplyTextureVisibilityGrace(TextureResidency& residency, PortalVisibilityResult* portal, const Scene& scene, float now);

/// Starts the residency pass and adds every material, decal and baked-lightmap use of the scene's
/// renderers; the caller then sends the requests with `TextureResidency::finishPass`.
void CollectTextureResidencyUses(TextureResidency& residency, const TextureResidencyPassInputs& inputs);

} // namespace Solvarin
