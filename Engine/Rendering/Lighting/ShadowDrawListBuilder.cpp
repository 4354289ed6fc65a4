/*
 * Gathers the scene's shadow-casting mesh renderers into one sorted list and gives each cascade
 * the indices of the casters that may reach it. Each accepted entity becomes an entry with its
 * buffers, matrix, flags, world bounds and sort key. The entries are sorted before culling,
 * because the cascade lists store positions in the sorted list. Culling compares the bounds with
 * planes taken from each cascade's matrix and splits the survivors into static and dynamic lists.
 * First-person view models are left out by name.
 */
#include "Rendering/Shadows/ShadowDrawListBuilder.h"

#include "Physics/PhysicsWorld.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Visibility/EntityClassification.h"
#include "Rendering/Visibility/MaterialClassification.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace Solvarin {

using Math::Matrix4x4;
using Math::Vector3;
using Math::Vector4;

namespace {

// New phrases must be lower case and contain "fps" or "viewmodel"; otherwise the quick test in
// IsFirstPersonViewModel rejects the name before this list is searched.
constexpr const char* kViewModelNames[]
    = {"fps viewmodel", "fps arms", "fps main", "fps attachments", "viewmodel"};

bool windActive(const Material* material)
{
    return material && material->windEnabled && material->windStrength > 1e-4f
        && (material->windStrength + std::max(material->windGust, 0.0f)) * 1.5f > 0.0f;
}

// Materials whose depth can change while the transform stands still: wind, billboards and
// dithering. Build marks their casters as dynamic.
bool requiresDynamicShadowOverlay(const Material* material)
{
    if (!material)
        return false;
    if (windActive(material))
        return true;
    return material->billboardEnabled || material->ditherEnabled;
}

/// Bits 4.. of an address, `count` of them.
uint64_t addressBits(const void* p, int count)
{
    // For the address 0x12345 and a count of 12, the shift gives 0x1234 and the mask leaves 0x234.
    // The lowest four bits are dropped because aligned allocations tend to have them all zero.
    return (reinterpret_cast<uintptr_t>(p) >> 4) & ((uint64_t(1) << count) - 1);
}

const void* textureHandle(const std::shared_ptr<Texture2D>& texture)
{
    return texture ? texture->handle.get() : nullptr;
}

// Walks from the entity up to the root, so a wheel or door below a rig counts as well. `world`
// must not be null; Build calls this only when it has found a world with rigs.
bool isVehicleMember(const PhysicsWorld* world, Entity* entity)
{
    for (Entity* e = entity; e; e = e->getParent())
        if (world->getVehicleRigKind(e) != 0)
            return true;
    return false;
}

// Fills the entry's world centre, size and radius. The entity, mesh renderer and skinned renderer
// must already be set in the entry. Without a transform the mesh's local box is used as it is,
// which agrees with the identity matrix Build stores in that case.
void resolveBounds(ShadowCasterEntry& entry, const Mesh* renderMesh)
{
    Vector3 min, max;
    const MeshRenderer* renderer = entry.meshRenderer;
    const Mesh* mesh = renderer->getMesh().get();
    if (mesh) {
        min = mesh->bounds.min;
        max = mesh->bounds.max;
        if (const Transform* transform = entry.entity->getTransform())
            transform->getWorldMatrix().transformAABB(mesh->bounds.min, mesh->bounds.max, min, max);
    }
    const SkinnedMeshRenderer* skinned = entry.skinnedRenderer;
    if (skinned && skinned->isEnabled() && renderMesh && renderMesh->hasSkinWeights
        && !skinned->boneMatrices.empty()) {
        if (skinned->mesh) {
            skinned->getWorldBounds(min, max);
        } else {
            min = max = Vector3();
        }
    }
    Vector3 size = max - min;
    entry.boundsCenter = (min + max) * 0.5f;
    // Wind growth starts from this unpadded size for each material, so the strongest sway wins
    // instead of all adding up: paddings of 2.1 and 1.2 give 2.1, not 3.3.
    const Vector3 raw = size;
    for (const auto& material : renderer->getMaterials()) {
        if (!windActive(material.get()))
            continue;
        // A strength of 0.5 with a gust of 0.2 gives 3 * 0.7 = 2.1 on each axis, or 1.05 to each
        // side, as the centre stays put. A negative gust counts as 0.
        const float sway = 3.0f * (material->windStrength + std::max(material->windGust, 0.0f));
        size = Vector3::Max(size, raw + Vector3(sway, sway, sway));
    }
    entry.boundsSize = size;
    // Half the box diagonal: a size of 2, 2, 1 has length 3 and radius 1.5. An empty box gets 0.05
    // instead of zero.
    float radius = size.length() * 0.5f;
    if (radius <= 1e-6f)
        radius = 0.05f;
    entry.boundsRadius = std::max(radius, 0.001f);
}

} // namespace

// Tells by name whether the entity or one of its seven nearest ancestors belongs to a view model.
// "Left FPS Arms" matches, while "FPS_Arms" passes the quick test but holds none of the phrases.
bool IsFirstPersonViewModel(const Entity* entity)
{
    // Every caster asks once a frame. Each phrase holds "fps" or "viewmodel", so one pass over a name without
    // copying it rules out nearly every name; only the rest is lower-cased and searched phrase by phrase.
    auto mayHoldPhrase = [](const std::string& name) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; };
        auto at = [&](size_t i, std::string_view word) {
            if (i + word.size() > name.size())
                return false;
            for (size_t k = 0; k < word.size(); ++k)
                if (lower(name[i + k]) != word[k])
                    return false;
            return true;
        };
        for (size_t i = 0; i < name.size(); ++i) {
            const char c = lower(name[i]);
            if ((c == 'f' && at(i, "fps")) || (c == 'v' && at(i, "viewmodel")))
                return true;
        }
        return false;
    };
    // Declared outside the loop so that its storage is reused from one ancestor to the next.
    std::string lower;
    int depth = 0;
    for (const Entity* e = entity; e && depth < 8; e = e->getParent(), ++depth) {
        const std::string& name = e->getName();
        if (!mayHoldPhrase(name))
            continue;
        lower.resize(name.size());
        for (size_t i = 0; i < name.size(); ++i)
            lower[i] = (name[i] >= 'A' && name[i] <= 'Z') ? static_cast<char>(name[i] + ('a' - 'A')) : name[i];
        for (const char* phrase : kViewModelNames)
            if (lower.find(phrase) != std::string::npos)
                return true;
    }
    return false;
}

// Wider than the name test: it also accepts an entity that has, or sits within seven levels below,
// a FirstPersonController component. A null entity gives false.
bool IsFirstPersonShadowCaster(const Entity* entity)
{
    if (!entity)
        return false;
    if (IsFirstPersonViewModel(entity))
        return true;
    int depth = 0;
    for (const Entity* e = entity; e && depth < 8; e = e->getParent(), ++depth)
        for (const auto& component : e->getComponents())
            if (component && component->getTypeName() == "FirstPersonController")
                return true;
    return false;
}

// Combines the matrix rows into planes whose positive side is inside the volume. A point is inside
// when -w <= x <= w, -w <= y <= w and 0 <= z <= w, which is why the near plane is r2 alone and not
// r3 + r2.
std::array<Vector4, 6> ExtractShadowFrustumPlanes(const Matrix4x4& m)
{
    auto row = [&](int r) { return Vector4(m(r, 0), m(r, 1), m(r, 2), m(r, 3)); };
    const Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    std::array<Vector4, 6> planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r2, r3 - r2};
    for (Vector4& p : planes) {
        // Unit normals turn plane results into world distances, which Build needs when it adds a
        // margin in world units. A plane with a zero normal is left alone to avoid dividing by
        // zero.
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        if (length > 0.0f)
            p = Vector4(p.x / length, p.y / length, p.z / length, p.w / length);
    }
    return planes;
}

// Packs the draw state so that sorting puts similar draws side by side: mesh in bits 0 to 11,
// material 12 to 23, opacity texture 24 to 39, albedo texture 40 to 55, cull from 56, flags 59 to
// 62. Higher bits weigh more, so skinned casters come last, and an opaque dynamic caster precedes
// a static cutout one. Address parts are cut short, so equal keys do not prove equal meshes or
// materials.
uint64_t ShadowDrawListBuilder::BuildShadowSortKey(const ShadowCasterEntry& entry)
{
    const Material* material = entry.material.get();
    const void* opacity = material ? textureHandle(material->opacityTexture) : nullptr;
    const void* albedo = material ? textureHandle(material->albedoTexture) : nullptr;
    uint64_t cull = 0;
    if (material) {
        // twoSided wins over cullMode. A missing material keeps 0, the same group as the remaining
        // modes.
        if (material->twoSided || material->cullMode == 0)
            cull = 2;
        else if (material->cullMode == 1)
            cull = 1;
    }
    uint64_t key = addressBits(entry.mesh.get(), 12);
    key |= (material ? addressBits(material, 12) : 0) << 12;
    key |= (opacity ? addressBits(opacity, 16) : 0) << 24;
    key |= (albedo ? addressBits(albedo, 16) : 0) << 40;
    key |= cull << 56;
    key |= uint64_t(!entry.staticCaster) << 59;
    key |= uint64_t(entry.cutout) << 60;
    key |= uint64_t(entry.cutout && material && material->albedoTexture && !material->opacityTexture) << 61;
    key |= uint64_t(entry.gpuSkinned) << 62;
    return key;
}

ShadowDrawListBuilder::Result ShadowDrawListBuilder::Build(
    Scene* scene, Camera* camera, const LightingSystem& lighting, const HiddenSets& hidden, bool skinnedOnly)
{
    Result result;
    Build(scene, camera, lighting, hidden, skinnedOnly, result);
    return result;
}

// Refills `result` in place. Clearing a vector keeps its storage, so passing the same object again
// saves allocations, and a null scene yields an empty result instead of the previous lists.
void ShadowDrawListBuilder::Build(Scene* scene, Camera*, const LightingSystem& lighting, const HiddenSets& hidden,
    bool skinnedOnly, Result& result)
{
    result.entries.clear();
    for (size_t c = 0; c < 4; ++c) {
        result.allCasters[c].clear();
        result.staticCasters[c].clear();
        result.dynamicCasters[c].clear();
    }
    result.allCasterCounts = result.staticCasterCounts = result.dynamicCasterCounts = result.movedCasterCounts = {};
    if (!scene)
        return;
    const PhysicsWorld* physics = scene->getPhysicsWorld();
    // Checked once, so that a scene without rigs skips the walk through the ancestors of every
    // entity.
    const bool vehicles = physics && physics->hasVehicleRigs();
    const auto& entities = scene->getEntities();
    result.entries.reserve(skinnedOnly ? 32 : entities.size());

    for (const auto& owned : entities) {
        Entity* entity = owned.get();
        // The skip tests are independent; the cheap component lookup goes first.
        MeshRenderer* renderer = entity ? entity->getComponent<MeshRenderer>() : nullptr;
        if (!renderer || !renderer->isEnabled() || !renderer->getCastShadows() || !entity->isActiveInHierarchy())
            continue;
        const std::string& uuid = entity->getUUIDString();
        auto listed = [&uuid](const std::unordered_set<std::string>* set) {
            return set && !set->empty() && set->count(uuid) != 0;
        };
        if (listed(hidden.extraHiddenEntities) || listed(hidden.hlodReplacedSources))
            continue;
        // A proxy casts only while it is listed as active. Sources it replaces are dropped by the
        // test above, which keeps both from casting at once.
        if (entity->getComponent<HLODProxy>() && !listed(hidden.hlodActiveProxies))
            continue;
        if (IsFirstPersonViewModel(entity))
            continue;
        SkinnedMeshRenderer* skinned = entity->getComponent<SkinnedMeshRenderer>();
        const bool vehicle = vehicles && isVehicleMember(physics, entity);
        if (skinnedOnly && !skinned && !vehicle)
            continue;
        const std::shared_ptr<Mesh>& mesh = renderer->getRenderMesh();
        if (!mesh || !mesh->uploaded || !mesh->vertexBuffer || !mesh->indexBuffer || mesh->indices.empty())
            continue;
        // A skinned renderer that fails one of these conditions is still listed, but without the
        // GPU skinning flag; it remains a dynamic caster.
        const bool gpuSkinned = skinned && skinned->isEnabled() && mesh->hasSkinWeights && mesh->skinWeightBuffer
            && !skinned->boneMatrices.empty();
        const auto& materials = renderer->getMaterials();
        // The first material alone decides the flags, sort key and cutout state, whereas
        // resolveBounds looks at all materials for wind.
        Material* material = materials.empty() ? nullptr : materials.front().get();
        if (material && material->projectShader && material->renderMode == 1)
            continue;

        ShadowCasterEntry& entry = result.entries.emplace_back();
        entry.entity = entity;
        entry.meshRenderer = renderer;
        entry.skinnedRenderer = skinned;
        entry.mesh = mesh;
        if (material)
            entry.material = materials.front();
        entry.vertexBuffer = mesh->vertexBuffer;
        entry.indexBuffer = mesh->indexBuffer;
        entry.skinWeightBuffer = mesh->skinWeightBuffer;
        const Transform* transform = entity->getTransform();
        entry.worldMatrix = transform ? transform->getWorldMatrix() : Matrix4x4::Identity;
        entry.indexCount = static_cast<uint32_t>(mesh->indices.size());
        entry.gpuSkinned = gpuSkinned;
        // Skinned and windy casters count as moved every frame, since their shape can change
        // without any change to the transform.
        entry.movedThisFrame = gpuSkinned || TransformMovedSinceFrameStart(transform) || windActive(material);
        entry.cutout = IsCutoutMaterial(material);
        entry.staticCaster = !(skinned || vehicle) && !requiresDynamicShadowOverlay(material);
        // The order matters: the bounds need the renderers set above, and the sort key reads the
        // mesh, material and all flags except movedThisFrame.
        resolveBounds(entry, mesh.get());
        entry.sortKey = BuildShadowSortKey(entry);
    }
    // Sorted through (key, position) pairs: each entry then moves once instead of at every merge step. The
    // position breaks ties, which keeps equal keys in gathering order.
    result.order.clear();
    for (uint32_t i = 0; i < result.entries.size(); ++i)
        result.order.emplace_back(result.entries[i].sortKey, i);
    std::sort(result.order.begin(), result.order.end());
    result.unsorted.clear();
    // The indices in `order` refer to gathering positions, so the entries are swapped aside
    // unchanged and then moved back one by one in key order.
    result.unsorted.swap(result.entries);
    result.entries.reserve(result.unsorted.size());
    for (const auto& [key, index] : result.order)
        result.entries.push_back(std::move(result.unsorted[index]));
    result.unsorted.clear();

    // The result has room for four cascades, so further ones are ignored. Without cascades the
    // sorted entries are still returned, with empty cascade lists.
    const size_t cascadeCount = std::min<size_t>(lighting.cascades().size(), 4);
    if (result.entries.empty() || cascadeCount == 0)
        return;
    std::array<std::array<Vector4, 6>, 4> planes;
    for (size_t c = 0; c < cascadeCount; ++c)
        planes[c] = ExtractShadowFrustumPlanes(lighting.cascades()[c].viewProjection);
    for (uint32_t i = 0; i < result.entries.size(); ++i) {
        const ShadowCasterEntry& e = result.entries[i];
        // Half extents of at least 0.001 give flat meshes such as planes some thickness.
        const Vector3 h(std::max(std::abs(e.boundsSize.x * 0.5f), 0.001f),
            std::max(std::abs(e.boundsSize.y * 0.5f), 0.001f), std::max(std::abs(e.boundsSize.z * 0.5f), 0.001f));
        // A radius of 10 gives a margin of 0.25; up to a radius of 2 the floor of 0.05 applies.
        const float margin = std::max(0.025f * e.boundsRadius, 0.05f);
        for (size_t c = 0; c < cascadeCount; ++c) {
            bool outside = false;
            for (const Vector4& p : planes[c]) {
                // The box's extent along the plane normal plus the margin. With normal (1, 0, 0),
                // w = 10, h.x = 1 and a margin of 0.05, reach is 1.05: a centre at x = -11 lies at
                // distance -1 and stays, one at x = -12 lies at -2 and is culled.
                const float reach = margin + h.x * std::abs(p.x) + h.y * std::abs(p.y) + h.z * std::abs(p.z);
                if (p.x * e.boundsCenter.x + p.y * e.boundsCenter.y + p.z * e.boundsCenter.z + p.w < -reach) {
                    outside = true;
                    break;
                }
            }
            // A box near a corner can lie outside the volume without being fully behind one plane.
            // It is then kept, which costs a draw but loses no shadow.
            if (outside)
                continue;
            // Indices are added in ascending order, so each cascade list keeps the sort order of
            // the entries.
            result.allCasters[c].push_back(i);
            (e.staticCaster ? result.staticCasters[c] : result.dynamicCasters[c]).push_back(i);
            // Counts moved casters of both kinds, as a static caster can have moved this frame
            // too.
            if (e.movedThisFrame)
                ++result.movedCasterCounts[c];
        }
    }
    // Runs over all four slots, so cascades that are not in use report zero.
    for (size_t c = 0; c < 4; ++c) {
        result.allCasterCounts[c] = static_cast<uint32_t>(result.allCasters[c].size());
        result.staticCasterCounts[c] = static_cast<uint32_t>(result.staticCasters[c].size());
        result.dynamicCasterCounts[c] = static_cast<uint32_t>(result.dynamicCasters[c].size());
    }
}

} // namespace Solvarin
