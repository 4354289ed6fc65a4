#pragma once

// The depth-normal prepass's draw list: one reference per draw, ordered so that solid draws go first and
// near to far, and the rules that pick a split point, the late occlusion phase and a fallback pipeline. The pass itself is
// `RendererFrameStages::encodeDepthPrepass` (Rendering/Passes/DepthPrepass.cpp).
#include "Core/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Solvarin {

class Material;

/// What a prepass reference points at.
enum class PrepassDrawKind : uint8_t {
    /// A mesh renderer of a single entity.
    Regular = 0,
    /// A GPU-culled instanced batch, drawn indirectly.
    CulledBatch = 1,
    /// A batch drawn straight from the instance buffer.
    InstancedDraw = 2,
};

/// One draw of the prepass (CPU side only).
struct PrepassDrawRef {
    PrepassDrawKind kind = PrepassDrawKind::Regular;
    /// Position in the list named by `kind`.
    uint64_t index = 0;
    /// The draw may discard fragments (cutout, dithered fades).
    bool coverage = false;
    /// Distance of the draw's nearest point along the view direction.
    float sortDepth = 0.0f;
};

/// Solid draws before coverage draws, each group near to far; infinite and NaN depths count as the
/// largest float; equal references keep their order.
void SortPrepassDraws(std::vector<PrepassDrawRef>& refs);

/// The material discards fragments: cutout, or dithered with a distance fade or billboard band.
bool PrepassCoverage(const Material* material);

/// max(0, distance of the centre along `forward` minus the box's half extent along it).
float PrepassSortDepth(const Math::Vector3& centre, const Math::Vector3& size, const Math::Vector3& cameraPosition,
    const Math::Vector3& forward);

/// The split around the early occlusion phase pays off: allowed, solid draws come first, and a culled
/// batch that is not a billboard comes among the coverage draws. `billboardBatch[i]` tells whether batch
/// i draws the billboard quad.
bool ShouldSplitPrepass(const std::vector<PrepassDrawRef>& sorted, bool occlusionCulling, bool msaa,
    bool hzbPossible, const std::vector<bool>& billboardBatch);

/// Triangle corners the culled batches must draw per texel of level 0 of the depth pyramid before the late
/// occlusion phase runs on its own. Building the pyramid visits every texel of every level, while culling can
/// at most spare the vertex work of the instances it hides. On llvmpipe a corner costs about 33 ns and a
/// pyramid texel 8-35 ns, so with about half the instances hidden culling pays from two corners a texel; the
/// pyramid of a 1280x720 view (6-7 ms) cost more than it spared for a grid of 10,000 boxes.
inline constexpr uint64_t kOcclusionCornersPerPyramidTexel = 2;

/// The late occlusion phase pays off: it completes the two-phase culling after an early phase (`split`), or
/// the culled batches draw at least `kOcclusionCornersPerPyramidTexel` triangle corners (instances x
/// indices) per texel of a pyramid whose level 0 has `pyramidTexels` texels.
bool ShouldRunLateOcclusionPhase(bool split, uint64_t culledCorners, uint64_t pyramidTexels);

/// Index into the renderer's prebuilt prepass pipelines for a draw whose own variant is missing:
/// 3 x flag set + vertex kind (0 static, 1 skinned, 2 instanced).
size_t FallbackPrepassPipelineIndex(
    uint32_t vertexKind, bool normalOutput, bool reflections, bool foliage, bool coverage);

/// The prebuilt variant whose presence enables the prepass: the plain static one for the frame's flags.
size_t PlainPrepassPipelineIndex(bool normalOutput, bool reflections);

} // namespace Solvarin
