/*
 * Turns a scene into the flat lists a static-lighting bake reads, and casts shadow rays against
 * its physics world. The collectors walk the entities in scene order and copy what they need from
 * the eligible ones. AssignShadowmaskChannels has to run before CollectBakedDirectLights, which
 * copies the channel stored on each light. Visibility tests go through BakeRaycast, so a
 * process-wide counter and an optional log see their rays.
 */
#include "Baking/StaticLightingBakeInputs.h"

#include "Baking/BakeSampling.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/DayNightSun.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Solvarin {

using Math::Vector3;

namespace {

// Relaxed ordering is enough, because this is a plain tally that orders no other data.
std::atomic<uint64_t> s_bakeRays {0};
// Borrowed from the caller, who must keep the vector alive until SetBakeRayLog swaps it out.
std::vector<BakeRay>* s_rayLog = nullptr;

bool hasPlacement(const Light* light)
{
    const Entity* entity = light ? light->getEntity() : nullptr;
    return entity && entity->getTransform();
}

// Touching spheres overlap; a directional light or one without a place overlaps everything.
bool lightsOverlap(const Light* a, const Light* b)
{
    if (a->type == Light::Type::Directional || b->type == Light::Type::Directional)
        return true;
    if (!hasPlacement(a) || !hasPlacement(b))
        return true;
    const Vector3 d = BakeEntityWorldPosition(*a->getEntity()) - BakeEntityWorldPosition(*b->getEntity());
    // Negative ranges count as 0. Comparing squares avoids a root: ranges 3 and 2 at distance 5
    // give 25 >= 25, an overlap.
    const float reach = std::max(a->range, 0.0f) + std::max(b->range, 0.0f);
    return reach * reach >= d.lengthSquared();
}

int overlapCount(const std::vector<Light*>& candidates, const Light* light)
{
    int count = 0;
    for (const Light* other : candidates)
        if (other && other != light && lightsOverlap(other, light))
            ++count;
    return count;
}

bool hasUsableMesh(const MeshRenderer* renderer)
{
    const auto& mesh = renderer ? renderer->getMesh() : nullptr;
    return mesh && !mesh->vertices.empty() && mesh->indices.size() >= 3;
}

Math::Matrix4x4 worldMatrixOf(const Entity& entity)
{
    const Transform* transform = entity.getTransform();
    return transform ? transform->getWorldMatrix() : Math::Matrix4x4();
}

} // namespace

bool IsBakeEligibleEntity(const Entity* entity)
{
    return entity && entity->isActiveInHierarchy() && !entity->isEditorOnly();
}

Vector3 BakeEntityWorldPosition(const Entity& entity)
{
    const Transform* transform = entity.getTransform();
    if (!transform)
        return Vector3::Zero;
    const Transform* parent = transform->getParent();
    if (!parent)
        return transform->getLocalPosition();
    return parent->getWorldMatrix().transformPoint(transform->getLocalPosition());
}

// Recounts both lights' overlaps on each call. AssignShadowmaskChannels sorts by the same rule
// with cached counts, so a change to one belongs in the other too.
bool ShadowmaskLightOrder(const std::vector<Light*>& candidates, const Light* a, const Light* b)
{
    const int countA = overlapCount(candidates, a);
    const int countB = overlapCount(candidates, b);
    if (countA != countB)
        return countA > countB;
    return a->range > b->range;
}

std::vector<Light*> AssignShadowmaskChannels(Scene* scene)
{
    std::vector<Light*> assigned;
    if (!scene)
        return assigned;
    const bool bakeDirect = scene->getSettings().staticLighting.bakeDirectLighting;
    std::vector<Light*> candidates;
    for (const auto& owned : scene->getEntities()) {
        Entity* entity = owned.get();
        Light* light = entity ? entity->getComponent<Light>() : nullptr;
        if (!light)
            continue;
        // The reset comes before the filter, so lights that no longer qualify lose an old channel,
        // also when direct baking is off.
        light->shadowmaskChannel = -1;
        if (IsBakeEligibleEntity(entity) && light->contributeToStaticBake && bakeDirect && light->mobility == 1
            && light->type != Light::Type::Point && light->castsShadows)
            candidates.push_back(light);
    }
    // Overlap counts do not change while sorting: rank once, then order stably.
    std::vector<std::pair<int, Light*>> ranked;
    ranked.reserve(candidates.size());
    for (Light* light : candidates)
        ranked.emplace_back(overlapCount(candidates, light), light);
    // Lights with equal counts and ranges keep their scene order, which makes the assignment
    // repeatable for the same scene.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second->range > b.second->range;
    });
    for (const auto& [count, light] : ranked) {
        // Greedy colouring: lights placed earlier that overlap this one block their channels, and
        // the lowest free channel is taken. Of five lights that all overlap, the first four get 0
        // to 3; the fifth keeps -1, stays out of the result and blocks nobody. Lights that do not
        // overlap can share a channel.
        bool used[4] = {false, false, false, false};
        for (const Light* holder : assigned)
            if (lightsOverlap(holder, light) && holder->shadowmaskChannel >= 0 && holder->shadowmaskChannel <= 3)
                used[holder->shadowmaskChannel] = true;
        for (int channel = 0; channel < 4; ++channel) {
            if (!used[channel]) {
                light->shadowmaskChannel = channel;
                assigned.push_back(light);
                break;
            }
        }
    }
    return assigned;
}

std::vector<BakedDirectLight> CollectBakedDirectLights(Scene* scene)
{
    std::vector<BakedDirectLight> lights;
    lights.reserve(8);
    if (!scene)
        return lights;
    constexpr float kDegreesToRadians = 0.017453292f;
    for (const auto& owned : scene->getEntities()) {
        const Entity* entity = owned.get();
        if (!IsBakeEligibleEntity(entity))
            continue;
        const Light* light = entity->getComponent<Light>();
        if (!light || !light->contributeToStaticBake)
            continue;
        BakedDirectLight baked;
        baked.type = static_cast<int32_t>(light->type);
        baked.mobility = light->mobility;
        baked.position = BakeEntityWorldPosition(*entity);
        // The frame's direction: the day-night sun aims the main light before any frame is drawn.
        if (entity->getTransform())
            baked.direction = FrameLightDirection(*light);
        baked.color = ClampChannels(light->color, 0.0f, 8.0f);
        // A suppressed light keeps its entry in the list, with intensity 0.
        baked.intensity = std::max(light->runtimeSuppressed ? 0.0f : light->intensity, 0.0f);
        baked.range = std::max(light->range, 0.0f);
        // The light holds full cone angles in degrees, hence the half: 60 becomes the cosine of 30
        // degrees, about 0.866.
        baked.cosInnerCone = std::cos(light->innerSpotAngle * kDegreesToRadians * 0.5f);
        baked.cosOuterCone = std::cos(light->spotAngle * kDegreesToRadians * 0.5f);
        baked.sourceRadius = std::max(light->sourceRadius, 0.0f);
        baked.castsShadows = light->castsShadows;
        baked.shadowBias = std::max(light->shadowBias, 0.0f);
        baked.shadowNormalBias = std::max(light->shadowNormalBias, 0.0f);
        baked.shadowDistance = std::max(light->shadowFarPlane, light->range);
        baked.shadowmaskChannel = light->shadowmaskChannel;
        lights.push_back(baked);
    }
    return lights;
}

StaticLightingCandidateMap CollectStaticLightingBakeCandidates(
    Scene* scene, size_t atlasRecordCount, int32_t& bakedRendererCount)
{
    StaticLightingCandidateMap map;
    map.reserve(atlasRecordCount);
    if (!scene)
        return map;
    for (const auto& owned : scene->getEntities()) {
        Entity* entity = owned.get();
        if (!IsBakeEligibleEntity(entity) || entity->getComponent<SkinnedMeshRenderer>())
            continue;
        MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !hasUsableMesh(renderer))
            continue;
        const StaticLightingData& data = renderer->getStaticLighting();
        // The renderer's own index must be set even when its sections carry theirs, and only
        // lightmap UVs in channel 1 are accepted.
        if (!data.staticGeometry || data.lightmapIndex < 0 || data.lightmapUVChannel != 1)
            continue;
        // Template for the renderer's candidates: each one is a copy with its own shared reference
        // to the mesh.
        StaticLightingBakeCandidate base;
        base.entity = entity;
        base.renderer = renderer;
        base.mesh = renderer->getMesh();
        base.worldMatrix = worldMatrixOf(*entity);
        base.normalMatrix = base.worldMatrix.normalMatrix();
        base.staticLighting = data;
        // Without sections indexStart and indexCount stay 0, which CandidateIndexRange reads as
        // the full index list.
        if (data.sections.empty()) {
            map[data.lightmapIndex].push_back(base);
        } else {
            for (const StaticLightingSection& section : data.sections) {
                if (section.lightmapIndex < 0 || section.indexCount < 3)
                    continue;
                StaticLightingBakeCandidate candidate = base;
                candidate.indexStart = section.indexStart;
                candidate.indexCount = section.indexCount;
                // The copied data takes the section's index too, so that it agrees with the map
                // key.
                candidate.staticLighting.lightmapIndex = section.lightmapIndex;
                candidate.staticLighting.lightmapScaleOffset = section.lightmapScaleOffset;
                map[section.lightmapIndex].push_back(std::move(candidate));
            }
        }
        // Added to the caller's running value once per renderer, however many sections it has and
        // even if the loop skipped them all.
        ++bakedRendererCount;
    }
    return map;
}

std::vector<EmissiveTriangleSurface> CollectEmissiveTriangleSurfaces(Scene* scene)
{
    std::vector<EmissiveTriangleSurface> surfaces;
    if (!scene || !scene->getSettings().staticLighting.bakeEmissiveLighting)
        return surfaces;
    // Runs on across renderers, so the last entry's cumulativeWeight is the total of the list.
    float cumulative = 0.0f;
    for (const auto& owned : scene->getEntities()) {
        Entity* entity = owned.get();
        if (!IsBakeEligibleEntity(entity) || entity->getComponent<SkinnedMeshRenderer>())
            continue;
        MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !hasUsableMesh(renderer))
            continue;
        const StaticLightingData& data = renderer->getStaticLighting();
        if (!data.staticGeometry || !data.contributeGI)
            continue;
        const Mesh& mesh = *renderer->getMesh();
        const Math::Matrix4x4 world = worldMatrixOf(*entity);
        const Math::Matrix4x4 normals = world.normalMatrix();
        const size_t vertexCount = mesh.vertices.size();
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const uint32_t idx[3] = {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
            if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount)
                continue;
            const int32_t slot = BakeMaterialSlot(mesh, i);
            const std::shared_ptr<Material> material = BakeMaterialAt(*renderer, slot);
            // The negated comparison also rejects NaN, as do the area and luminance tests below.
            if (!material || !(material->emissionStrength > 0.0f))
                continue;
            EmissiveTriangleSurface surface;
            for (int c = 0; c < 3; ++c) {
                surface.positions[c] = world.transformPoint(mesh.vertices[idx[c]].position);
                surface.uvs[c] = mesh.vertices[idx[c]].uv0;
            }
            // The cross product of two edges is twice the triangle's area long and points along
            // the face normal, so it serves both the size test and the fallback normal.
            const Vector3 cross
                = (surface.positions[1] - surface.positions[0]).cross(surface.positions[2] - surface.positions[0]);
            const float area = 0.5f * cross.length();
            if (!(area > 1e-5f))
                continue;
            // One material sample at the UV centroid stands for the whole triangle.
            const Math::Vector2 uv((surface.uvs[0].x + surface.uvs[1].x + surface.uvs[2].x) / 3.0f,
                (surface.uvs[0].y + surface.uvs[1].y + surface.uvs[2].y) / 3.0f);
            Vector3 albedo, emission;
            float occlusion = 1.0f;
            ResolveMaterialSample(material.get(), uv, albedo, emission, occlusion);
            const float luminance = BakeLuminance(emission);
            if (!(luminance > 0.01f))
                continue;
            const Vector3 face = cross.normalized();
            for (int c = 0; c < 3; ++c) {
                // A degenerate vertex normal falls back to the face normal and last to +Y, so no
                // zero normal is stored.
                Vector3 n = normals.transformDirection(mesh.vertices[idx[c]].normal).normalized();
                if (n.lengthSquared() <= 1e-6f)
                    n = face;
                if (n.lengthSquared() <= 1e-6f)
                    n = Vector3(0.0f, 1.0f, 0.0f);
                surface.normals[c] = n;
            }
            surface.entity = entity;
            surface.renderer = renderer;
            surface.materialSlot = slot;
            surface.twoSided = material->twoSided || material->cullMode == 0 || mesh.doubleSided;
            surface.area = area;
            // Area 2 at luminance 0.5 weighs 1. The floor acts on tiny, faint triangles: 2e-5 *
            // 0.02 = 4e-7 is raised to 1e-5.
            surface.weight = std::max(area * luminance, 1e-5f);
            cumulative += surface.weight;
            surface.cumulativeWeight = cumulative;
            surfaces.push_back(surface);
        }
    }
    return surfaces;
}

BakeIndexRange CandidateIndexRange(const StaticLightingBakeCandidate& candidate, size_t indexCount)
{
    BakeIndexRange range;
    range.start = std::min<size_t>(indexCount, candidate.indexStart);
    // A count of 0, or one that passes the end, runs to the end of the list: start 24 and count 12
    // in 30 indices give [24, 30). A start beyond the list gives an empty range.
    range.end = candidate.indexCount != 0 && range.start + candidate.indexCount <= indexCount
        ? range.start + candidate.indexCount
        : indexCount;
    return range;
}

int32_t BakeMaterialSlot(const Mesh& mesh, size_t indexPosition)
{
    for (const Submesh& submesh : mesh.submeshes) {
        // The cast makes the addition run in size_t, so on a 64-bit build it does not wrap at 32
        // bits.
        if (indexPosition >= submesh.indexStart
            && indexPosition < static_cast<size_t>(submesh.indexStart) + submesh.indexCount)
            return static_cast<int32_t>(submesh.materialIndex);
    }
    return 0;
}

std::shared_ptr<Material> BakeMaterialAt(const MeshRenderer& renderer, int32_t slot)
{
    const auto& materials = renderer.getMaterials();
    const size_t index = static_cast<size_t>(std::max(slot, 0));
    return index < materials.size() ? materials[index] : nullptr;
}

// Casts one ray from just off the surface towards the light and reports it blocked only for a hit
// beyond the tolerance. Cases that give no usable ray count as visible.
bool BakeLightVisible(const Scene* scene, const BakedDirectLight& light, const Vector3& p, const Vector3& n)
{
    if (!light.castsShadows)
        return true;
    const PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    if (!world || !world->isInitialized())
        return true;
    // Lifting the origin along n keeps the ray from starting on its own surface. A
    // shadowNormalBias of 0.001 lifts it by 0.008, a bias of 0 by the floor of 0.0025.
    const Vector3 origin = p + n * std::max(light.shadowNormalBias * 8.0f, 0.0025f);
    // Works at both ends: hits this close to the origin are ignored, and a ray to a positioned
    // light stops this far short of it, so geometry right at the light does not block it. A
    // shadowBias of 0.001 gives 0.032.
    const float tolerance = std::max(light.shadowBias * 32.0f, 0.01f);
    Vector3 direction;
    float length = 0.0f;
    if (light.type >= 1 && light.type <= 5) {
        const Vector3 toLight = light.position - origin;
        const float d = toLight.length();
        if (d <= 1e-6f || d - tolerance <= 1e-6f)
            return true;
        direction = toLight / d;
        length = d - tolerance;
    } else if (light.type == 0) {
        // direction points the way the light travels, so the ray runs against it.
        direction = (-light.direction).normalized();
        if (direction.lengthSquared() <= 0.0f)
            return true;
        length = std::max(light.shadowDistance, 200.0f);
    } else {
        return true;
    }
    PhysicsRaycastHit hit;
    if (!BakeRaycast(*world, origin, direction, length, hit))
        return true;
    // With a tolerance of 0.032 a hit at 0.02 is taken as the surface itself, one at 0.5 as a
    // blocker.
    return hit.distance <= tolerance;
}

bool BakeRaycast(const PhysicsWorld& world, const Vector3& origin, const Vector3& direction, float maxDistance,
    PhysicsRaycastHit& hit)
{
    // Counted and logged before the cast, so rays that miss are included.
    s_bakeRays.fetch_add(1, std::memory_order_relaxed);
    if (s_rayLog)
        s_rayLog->push_back({origin, direction, maxDistance});
    return world.raycast(origin, direction, maxDistance, hit, 0xFFFFFFFFu, false, nullptr);
}

uint64_t BakeRayCount()
{
    return s_bakeRays.load(std::memory_order_relaxed);
}

std::vector<BakeRay>* SetBakeRayLog(std::vector<BakeRay>* log)
{
    // After the swap log holds the previous pointer; passing that back later restores the earlier
    // log.
    std::swap(s_rayLog, log);
    return log;
}

} // namespace Solvarin
