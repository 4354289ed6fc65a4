#pragma once

// Internal to the static-lighting bakes: the plain lists a bake turns a scene
// into before it casts a ray. Built and read on the engine queue inside one
// bake command; nothing here logs, throws or touches files.

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Scene/Components/Meshes/StaticLightingData.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Entity;
class Light;
class Material;
class Mesh;
class MeshRenderer;
class PhysicsWorld;
class Scene;
struct PhysicsRaycastHit;

/// One light of a bake, in world space.
struct BakedDirectLight {
    int32_t type = 0;
    /// 0 static, 1 stationary, 2 movable.
    int32_t mobility = 2;
    Math::Vector3 position;
    /// Unit forward of the light's entity; zero when degenerate.
    Math::Vector3 direction;
    /// Each channel in [0, 8].
    Math::Vector3 color;
    /// 0 for a switched-off light; never negative.
    float intensity = 0.0f;
    float range = 0.0f;
    float cosInnerCone = 1.0f;
    float cosOuterCone = 1.0f;
    float sourceRadius = 0.0f;
    bool castsShadows = false;
    float shadowBias = 0.0f;
    float shadowNormalBias = 0.0f;
    float shadowDistance = 0.0f;
    /// -1 or 0..3 after the channel assignment.
    int32_t shadowmaskChannel = -1;
};

/// One emissive triangle of a static mesh, in world space. The list of a bake
/// is a cumulative distribution over `weight` in gathering order.
struct EmissiveTriangleSurface {
    Entity* entity = nullptr;
    MeshRenderer* renderer = nullptr;
    std::array<Math::Vector3, 3> positions;
    /// Unit world normals of the corners.
    std::array<Math::Vector3, 3> normals;
    std::array<Math::Vector2, 3> uvs;
    int32_t materialSlot = 0;
    bool twoSided = false;
    float area = 0.0f;
    float weight = 0.0f;
    float cumulativeWeight = 0.0f;
};

/// One lightmapped renderer, or one section of it.
struct StaticLightingBakeCandidate {
    Entity* entity = nullptr;
    MeshRenderer* renderer = nullptr;
    /// Held for the whole bake.
    std::shared_ptr<Mesh> mesh;
    Math::Matrix4x4 worldMatrix;
    Math::Matrix4x4 normalMatrix;
    /// The renderer's data; a section's index and scale-offset replace its own.
    StaticLightingData staticLighting;
    uint32_t indexStart = 0;
    /// 0: to the end of the index list.
    uint32_t indexCount = 0;
};

/// Lightmap index to the candidates that draw into that atlas, in gathering order.
using StaticLightingCandidateMap = std::unordered_map<int32_t, std::vector<StaticLightingBakeCandidate>>;

/// Active with every ancestor, and not editor-only.
bool IsBakeEligibleEntity(const Entity* entity);

/// The entity's local position through its parent's world matrix (divided by w).
Math::Vector3 BakeEntityWorldPosition(const Entity& entity);

/// Resets every light's shadowmask channel to -1, then gives the eligible
/// stationary shadow-casting lights (never point lights) one of four channels
/// by a largest-degree-first colouring of their overlaps. Returns the lights
/// that hold a channel, in assignment order.
std::vector<Light*> AssignShadowmaskChannels(Scene* scene);

/// True when light `a` takes a channel before light `b`: more overlaps within
/// `candidates` first, then the larger range.
bool ShadowmaskLightOrder(const std::vector<Light*>& candidates, const Light* a, const Light* b);

/// Every eligible light that contributes to the bake, in scene order.
std::vector<BakedDirectLight> CollectBakedDirectLights(Scene* scene);

/// The lightmapped renderers and sections by lightmap index; raises
/// `bakedRendererCount` once per accepted renderer.
StaticLightingCandidateMap CollectStaticLightingBakeCandidates(
    Scene* scene, size_t atlasRecordCount, int32_t& bakedRendererCount);

/// The emissive triangles of static GI-contributing meshes; empty unless the
/// scene's `bakeEmissiveLighting` is on.
std::vector<EmissiveTriangleSurface> CollectEmissiveTriangleSurfaces(Scene* scene);

/// Index positions [start, end) a candidate covers in a list of `indexCount`.
struct BakeIndexRange {
    size_t start = 0;
    size_t end = 0;
};
BakeIndexRange CandidateIndexRange(const StaticLightingBakeCandidate& candidate, size_t indexCount);

/// Material index of the first submesh whose range holds `indexPosition`; 0 when none does.
int32_t BakeMaterialSlot(const Mesh& mesh, size_t indexPosition);

/// The renderer's material in `slot` (negative raised to 0); null when out of range.
std::shared_ptr<Material> BakeMaterialAt(const MeshRenderer& renderer, int32_t slot);

/// Whether `light` reaches the surface point `p` (surface normal `n`) past the
/// scene's physics bodies. Visible when the light casts no shadows or there is
/// no built physics world.
bool BakeLightVisible(const Scene* scene, const BakedDirectLight& light, const Math::Vector3& p,
    const Math::Vector3& n);

/// The bakes' closest-hit ray: every layer, trigger bodies left out, no entity ignored.
bool BakeRaycast(const PhysicsWorld& world, const Math::Vector3& origin, const Math::Vector3& direction,
    float maxDistance, PhysicsRaycastHit& hit);

/// Rays `BakeRaycast` has cast in this process (measurements compare against it). Any thread.
uint64_t BakeRayCount();

/// One ray as `BakeRaycast` cast it.
struct BakeRay {
    Math::Vector3 origin;
    Math::Vector3 direction;
    float maxDistance = 0.0f;
};

/// Makes `BakeRaycast` append every ray to `log` (null: stop), so that a
/// measurement can replay the bake's own rays. Returns the previous log.
/// Engine queue.
std::vector<BakeRay>* SetBakeRayLog(std::vector<BakeRay>* log);

/// Luminance with the Rec. 709 weights.
inline float BakeLuminance(const Math::Vector3& c)
{
    return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
}

/// v / |v|, or zero when |v| is 0.
inline Math::Vector3 BakeNormalizeOrZero(const Math::Vector3& v)
{
    return v.normalized();
}

} // namespace Solvarin
