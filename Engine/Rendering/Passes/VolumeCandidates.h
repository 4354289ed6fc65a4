#pragma once

// The choice of the volume effects a view draws: visibility, distance and scissor of each, the nearest kept.
// Internal to the volume pass's view drawing and its tests.

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Volumes/VolumeRenderPass.h"

#include <memory>
#include <vector>

namespace Solvarin {

struct LightGPUData;
struct PreparedLight;

class VolumeAsset;
class VolumeEffect;

/// One effect considered for drawing.
struct VolumeCandidate {
    VolumeEffect* effect = nullptr;
    std::shared_ptr<VolumeAsset> asset;
    /// World space to the asset's box mapped onto 0..1.
    Math::Matrix4x4 worldToVolume = Math::Matrix4x4::Identity;
    Math::Vector3 centre {0.0f, 0.0f, 0.0f};
    /// Camera to the world box, 0 inside it.
    float distance = 0.0f;
    /// 0.75 x the smallest world-space voxel edge.
    float step = 0.0f;
    /// In pixels of the scaled targets.
    GPU::ScissorRect scissor;
};

/// The scene's drawable effects in entity order, culled against the view, by `maxDistance` and by scissor;
/// then the `maxVolumes` nearest, ordered by increasing distance.
std::vector<VolumeCandidate> GatherVolumeCandidates(Scene& scene, const VolumeRenderInputs& inputs,
    uint32_t maxVolumes, uint32_t scaledWidth, uint32_t scaledHeight);

/// Up to four lights for a volume centred at `centre` whose box diagonal is `diagonal`, heaviest first:
/// directional lights weigh their intensity; others are skipped beyond their range plus the diagonal and
/// weigh intensity / max(d^2, 0.25). A light passes one already chosen only when strictly heavier. The
/// walk is bounded by the shorter list; returns indices into them.
std::vector<size_t> SelectVolumeLights(const Math::Vector3& centre, float diagonal,
    const std::vector<PreparedLight>& prepared, const std::vector<LightGPUData>& data);

} // namespace Solvarin
