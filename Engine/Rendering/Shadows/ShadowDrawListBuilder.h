#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
} // namespace GPU

class Camera;
class Entity;
class LightingSystem;
class Material;
class Mesh;
class MeshRenderer;
class Scene;
class SkinnedMeshRenderer;

/// One mesh renderer that casts shadows this frame. Entity and renderer pointers are valid while the scene is
/// unchanged; the mesh, material and buffers are held.
struct ShadowCasterEntry {
    Entity* entity = nullptr;
    MeshRenderer* meshRenderer = nullptr;
    SkinnedMeshRenderer* skinnedRenderer = nullptr;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
    GPU::Ref<GPU::Buffer> vertexBuffer;
    GPU::Ref<GPU::Buffer> indexBuffer;
    GPU::Ref<GPU::Buffer> skinWeightBuffer;
    Math::Matrix4x4 worldMatrix;
    Math::Vector3 boundsCenter;
    Math::Vector3 boundsSize;
    float boundsRadius = 0.0f;
    uint64_t sortKey = 0;
    uint32_t indexCount = 0;
    bool cutout = false;
    bool gpuSkinned = false;
    /// Its shadow may be cached with a cascade's static content.
    bool staticCaster = false;
    bool movedThisFrame = false;
};

/// Collects the scene's shadow casters, sorts them for state changes and culls them against each cascade.
class ShadowDrawListBuilder {
public:
    /// Entity UUID texts the builder leaves out; each may be null.
    struct HiddenSets {
        const std::unordered_set<std::string>* extraHiddenEntities = nullptr;
        const std::unordered_set<std::string>* hlodReplacedSources = nullptr;
        /// HLOD proxies cast only when listed here.
        const std::unordered_set<std::string>* hlodActiveProxies = nullptr;
    };

    struct Result {
        /// Sorted by `sortKey`, stably.
        std::vector<ShadowCasterEntry> entries;
        /// Per cascade 0..3: indices into `entries`.
        std::array<std::vector<uint32_t>, 4> allCasters;
        std::array<std::vector<uint32_t>, 4> staticCasters;
        std::array<std::vector<uint32_t>, 4> dynamicCasters;
        std::array<uint32_t, 4> allCasterCounts {};
        std::array<uint32_t, 4> staticCasterCounts {};
        std::array<uint32_t, 4> dynamicCasterCounts {};
        std::array<uint32_t, 4> movedCasterCounts {};
        /// Sorting scratch, kept so a result rebuilt every frame does not allocate again.
        std::vector<std::pair<uint64_t, uint32_t>> order;
        std::vector<ShadowCasterEntry> unsorted;
    };

    /// Builds the frame's caster list (empty for a null scene). `skinnedOnly` keeps skinned and vehicle casters
    /// only. The camera is not used.
    static Result Build(Scene* scene, Camera* camera, const LightingSystem& lighting, const HiddenSets& hidden,
        bool skinnedOnly);
    /// The same into `result`, reusing its storage.
    static void Build(Scene* scene, Camera* camera, const LightingSystem& lighting, const HiddenSets& hidden,
        bool skinnedOnly, Result& result);

    /// The state key of an entry: mesh, material and texture address bits low, pipeline classes high.
    static uint64_t BuildShadowSortKey(const ShadowCasterEntry& entry);
};

/// True when the entity or one of its first seven ancestors has a view-model name ("fps viewmodel",
/// "fps arms", "fps main", "fps attachments", "viewmodel", any case). False for null.
bool IsFirstPersonViewModel(const Entity* entity);
/// A view model, or the entity or one of its first seven ancestors has a "FirstPersonController".
bool IsFirstPersonShadowCaster(const Entity* entity);
/// Six planes (a, b, c, d) of a depth-0..1 view-projection: left, right, bottom, top, near, far, normalised.
std::array<Math::Vector4, 6> ExtractShadowFrustumPlanes(const Math::Matrix4x4& viewProjection);

} // namespace Solvarin
