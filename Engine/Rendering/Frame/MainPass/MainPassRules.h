#pragma once

// The rules of a main-pass mesh draw that need no GPU: the per-draw records, the pipeline key members, the
// project shader resolution and the category statistics. Engine thread only.
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Materials/MaterialPipelineCache.h"
#include "Rendering/RendererFrameState.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Solvarin {

class Material;
class Scene;

/// Vertex bytes 1 of every entity draw: the world matrix and the normal matrix (transpose of its inverse;
/// affine inverse when the bottom row is (0, 0, 0, 1) within 1e-6, general inverse otherwise), columns.
struct ObjectTransformGPU {
    float world[16] {};
    float normalMatrix[16] {};
};
static_assert(sizeof(ObjectTransformGPU) == 128, "object transform layout");

/// The record for a world matrix; empty when an element is not finite (such an entity draws nothing).
std::optional<ObjectTransformGPU> MakeObjectTransformGPU(const Math::Matrix4x4& world);

/// Vertex bytes 4 of every draw that is not skinned.
struct StaticLightingDrawGPU {
    float boundsCenter[3] {};
    /// Batch draws: 1.0 when the batch draws the billboard quad, which the instanced vertex functions turn
    /// to the camera.
    float billboard = 0.0f;
    float boundsSize[3] {};
    float reserved28 = 0.0f;
    /// Batch draws: the instances carry static lighting (1.0 / 0.0).
    float instanceStaticLighting = 0.0f;
    /// Entity draws: the renderer's baked vertex lighting flag.
    float bakedVertexLighting = 0.0f;
    float lightmapBound = 0.0f;
    /// The encoding flag of the lightmap path, plus 10 when the scene bakes direct light.
    float lightmapEncoding = 0.0f;
    float lightmapScaleOffset[4] {1.0f, 1.0f, 0.0f, 0.0f};
};
static_assert(sizeof(StaticLightingDrawGPU) == 64, "static lighting draw layout");

/// Vertex bytes 5 of skinned draws: the number of matrices in the bound palette (x; y, z, w zero). The
/// skinning shader clamps joint indices to it.
struct SkinPaletteGPU {
    uint32_t jointCount[4] {};
};

/// Material feature bits 0-6 of the pipeline key: normal map, parallax height map, terrain, clearcoat or
/// wounds or effects, emission, wounds, effects. Zero without a material.
uint8_t MaterialFeatureMask(const Material* material, bool wounds);
/// Wind (bit 0), billboard (bit 1) and LOD fade (bit 2) of the material; zero for skinned draws or without
/// a material.
uint8_t MaterialVertexFeatureMask(const Material* material, bool skinned);
/// The material has a project shader and is transparent (drawn last, unsorted).
bool IsProjectTransparentMaterial(const Material* material);
/// Whether the main pass draws the material with the transparent draws (false without a material).
bool IsMainPassTransparent(const Material* material);
/// The draw may test depth for equality against the prepass: opaque, with a material, while the prepass
/// depth is valid, and not a parallax or terrain surface of a render mode other than opaque.
bool IsDepthEqualEligible(const Material* material, bool transparent, bool prepassValid);
/// Back without a material; none for two-sided materials and cull mode 0; front for 1; back otherwise.
GPU::CullMode MainPassCullMode(const Material* material);

/// The frame-wide members of a main-pass pipeline key.
struct MainPassKeyFrame {
    bool hdr = false;
    uint8_t sampleCount = 1;
    /// The decal buffer is active: feature bit 7.
    bool decalBuffer = false;
    /// Selects "fragment_main" (clamped colour) over "fragment_main_unbounded".
    bool boundedLighting = true;
    bool shadowDebug = false;
    /// The environment's sky lighting.
    bool skyLighting = false;
};

/// What one draw puts into its key besides the frame's members.
struct MainPassKeyDraw {
    const Material* material = nullptr;
    bool transparent = false;
    bool skinned = false;
    bool instanced = false;
    bool depthEqual = false;
    bool lightmapped = false;
    bool wounds = false;
    /// Extra feature bits OR-ed in (the warm-up's skinned-mark bits).
    uint8_t extraFeatureBits = 0;
};

/// The main pass's pipeline key for a draw; the project shader member stays empty.
PipelineStateKey MakeMainPassKey(const MainPassKeyFrame& frame, const MainPassKeyDraw& draw);

/// Fills the key's project shader member: empty for no material or no project shader (true); the binding's
/// resolved definition when it was resolved for this scene and still fits; otherwise the scene catalog's
/// definition of the binding's name, resolved, stamped with the scene and installed on the material. False
/// when the shader cannot be resolved: the draw is skipped.
bool ResolveProjectShaderKey(const Scene* scene, const std::shared_ptr<Material>& material, PipelineStateKey& key);

/// Adds one draw call of `triangles` triangles to the category counters of the frame statistics.
void RecordMainPassCategory(
    MainPassCategoryStatistics& statistics, const Material* material, uint64_t triangles, bool transparent,
    bool skinned);

} // namespace Solvarin
