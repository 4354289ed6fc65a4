/*
 * Selects the mesh renderers of a scene that receive a lightmap, sizes them and passes the list to
 * the chart planner and the atlas packer. Light reach and visibility cells are gathered first,
 * because the walk over the entities tests receivers against them. In that walk a renderer either
 * drops out at a test or becomes a candidate holding its mesh, areas, resolutions and cell group.
 * Two caches share surface areas between instances for the length of one layout. Lighting records
 * and meshes are changed on the renderers themselves, so the scene differs afterwards even where a
 * renderer drops out.
 */
#include "Baking/StaticLightingLayout.h"

#include "Baking/LightmapAtlasPacking.h"
#include "Baking/LightmapChartPlanning.h"
#include "Baking/LightmapReceiverGeometry.h"
#include "Core/Log.h"
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/ProjectPaths.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

namespace Solvarin {

namespace {

// Group of the receivers whose centre lies in no cell; the other groups carry the UUID string of
// their cell's entity.
constexpr const char* kGlobalGroup = "__global__";

// Box of a visibility cell, kept in the local space of its entity. Points are brought into that
// space by the inverse matrix, so a rotated or scaled cell needs no box of its own in world space.
struct BakeCellVolume {
    std::string cellId;
    Math::Matrix4x4 worldToCell;
    Math::Vector3 center;
    Math::Vector3 halfExtents;
    int32_t priority = 0;

    // The margin of 0.02 is in cell units, not world units: with half extents of 5 a local offset
    // of 5.01 is inside and 5.03 outside, and under a cell scale of 10 the margin spans 0.2 world
    // units.
    bool contains(const Math::Vector3& p) const
    {
        const Math::Vector3 q = worldToCell.transformPointAffine(p);
        return std::fabs(q.x - center.x) <= halfExtents.x + 0.02f && std::fabs(q.y - center.y) <= halfExtents.y + 0.02f
            && std::fabs(q.z - center.z) <= halfExtents.z + 0.02f;
    }
};

// False for null, and false as soon as the entity or one of its ancestors is inactive.
bool isLive(const Entity* entity)
{
    for (const Entity* e = entity; e; e = e->getParent())
        if (!e->isActive())
            return false;
    return entity != nullptr;
}

// Applies the parent's world matrix to the local position; a root uses its local position as it
// stands, and an entity without a transform counts as sitting at the origin.
Math::Vector3 worldPosition(const Entity& entity)
{
    const Transform* transform = entity.getTransform();
    if (!transform)
        return {0.0f, 0.0f, 0.0f};
    const Transform* parent = transform->getParent();
    return parent ? parent->getWorldMatrix().transformPoint(transform->getLocalPosition())
                  : transform->getLocalPosition();
}

Math::Matrix4x4 worldMatrix(const Entity& entity)
{
    return entity.getTransform() ? entity.getTransform()->getWorldMatrix() : Math::Matrix4x4::Identity;
}

// Collects one sphere per light that takes part in the bake, or the unbounded flag alone.
// BoundsIntersectStaticBakeInfluence later drops receivers by this set.
StaticBakeInfluenceSet gatherInfluence(const Scene& scene)
{
    StaticBakeInfluenceSet set;
    for (const auto& owned : scene.getEntities()) {
        const Entity* entity = owned.get();
        if (!isLive(entity) || entity->isEditorOnly())
            continue;
        const Light* light = entity->getComponent<Light>();
        // The negated comparison also turns away an intensity that is not a number.
        if (!light || !light->contributeToStaticBake || light->mobility != 0 || light->runtimeSuppressed
            || !(light->intensity > 0.0f))
            continue;
        const int32_t type = static_cast<int32_t>(light->type);
        // One light of these types makes the whole set unbounded, so the spheres found so far no
        // longer matter and the search ends.
        if (type == 0 || type == 5) {
            set.unbounded = true;
            set.spheres.clear();
            return set;
        }
        // The size of the emitter is added to its range, since light can start from its edge. An
        // area of 6 by 8 has a half diagonal of 5, so with a range of 10 and no larger source size
        // the sphere gets a radius of 15.
        float reach = std::max(light->sourceRadius, 0.5f * light->sourceLength);
        if (type == 3 || type == 4)
            reach = std::max(reach,
                0.5f * std::sqrt(light->areaSize.x * light->areaSize.x + light->areaSize.y * light->areaSize.y));
        set.spheres.push_back({worldPosition(*entity), reach + std::max(light->range, 0.01f)});
    }
    return set;
}

// Returns the enabled cells in the order that holdingCell relies on: it takes the first hit and
// compares no priorities itself.
std::vector<BakeCellVolume> gatherCells(const Scene& scene)
{
    std::vector<BakeCellVolume> cells;
    for (const auto& owned : scene.getEntities()) {
        const Entity* entity = owned.get();
        if (!isLive(entity))
            continue;
        const VisibilityCell* cell = entity->getComponent<VisibilityCell>();
        if (!cell || !cell->isEnabled())
            continue;
        BakeCellVolume volume;
        volume.cellId = entity->getUUIDString();
        volume.worldToCell = worldMatrix(*entity).inversedAffine();
        volume.center = cell->center;
        volume.halfExtents = cell->size * 0.5f;
        volume.priority = cell->priority;
        cells.push_back(volume);
    }
    // The id breaks ties between equal priorities, so the choice of cell does not depend on the
    // order of the entities in the scene.
    std::sort(cells.begin(), cells.end(), [](const BakeCellVolume& a, const BakeCellVolume& b) {
        return a.priority != b.priority ? a.priority > b.priority : a.cellId < b.cellId;
    });
    return cells;
}

/// The holding cell of highest priority, smallest id first; empty for none.
std::string holdingCell(const std::vector<BakeCellVolume>& sortedCells, const Math::Vector3& point)
{
    for (const BakeCellVolume& cell : sortedCells)
        if (cell.contains(point))
            return cell.cellId;
    return {};
}

/// Whether the entity and its ancestors form static geometry, given the entity's own answers.
bool staticHierarchy(const Entity* entity, const StaticLightingNodeAnswers& own)
{
    if (!own.hierarchyNode || entity->getComponent<Decal>())
        return false;
    // A single ancestor that fails takes everything below it out of static geometry.
    for (const Entity* ancestor = entity->getParent(); ancestor; ancestor = ancestor->getParent())
        if (!IsStaticLightingHierarchyNode(ancestor))
            return false;
    return true;
}

// Rounds up to a multiple of 4: 61.2 becomes 62, then 64. The clamp keeps huge values within
// int32_t, where the cast would otherwise be undefined; 2.0e9 is itself a multiple of 4, so the
// second rounding cannot pass the limit.
int32_t ceil4(double x)
{
    const double c = std::ceil(std::clamp(x, -2.0e9, 2.0e9));
    return static_cast<int32_t>(std::ceil(c / 4.0) * 4.0);
}

/// World areas of receivers by mesh and the linear part of their world matrix: instances of one mesh
/// that differ only in position share one sum, which under an affine matrix ignores the translation.
/// Holds the meshes, so that no address is reused by another mesh while the layout runs.
class ReceiverAreaCache {
public:
    float of(const std::shared_ptr<Mesh>& mesh, const Math::Matrix4x4& world)
    {
        // The translation can be left out of the key only for an affine matrix; others are summed
        // anew on each call.
        if (!IsAffineSurfaceTransform(world))
            return ComputeWorldSurfaceArea(mesh.get(), world);
        Key key;
        key.mesh = mesh.get();
        // Takes the first three floats of each of the first three groups of four. The translation
        // stays out of the key, which is what lets moved instances meet in one entry.
        std::memcpy(key.linear, world.m, sizeof(float) * 3);
        std::memcpy(key.linear + 3, world.m + 4, sizeof(float) * 3);
        std::memcpy(key.linear + 6, world.m + 8, sizeof(float) * 3);
        auto [it, fresh] = m_areas.try_emplace(key);
        // The sum runs once per key; the entry then keeps the mesh alive, and with it the address
        // stored in the key.
        if (fresh) {
            it->second.area = ComputeWorldSurfaceArea(mesh.get(), world);
            it->second.mesh = mesh;
        }
        return it->second.area;
    }

private:
    struct Key {
        const Mesh* mesh = nullptr;
        float linear[9] = {};
        bool operator==(const Key& o) const
        {
            // Compares bits, in step with the hash, which also reads bits. 0.0 and -0.0 thus make
            // two keys, which costs one more sum but gives no wrong area, and a value that is not
            // a number still finds its own entry.
            return mesh == o.mesh && std::memcmp(linear, o.linear, sizeof(linear)) == 0;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept
        {
            uint64_t h = std::hash<const Mesh*> {}(k.mesh);
            for (float f : k.linear) {
                uint32_t bits = 0;
                std::memcpy(&bits, &f, sizeof(bits));
                // The shifted terms make the result depend on the order of the floats, so matrices
                // with the same values in other places tend to get different hashes.
                h ^= bits + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            }
            return static_cast<size_t>(h);
        }
    };
    struct Entry {
        float area = 0.0f;
        std::shared_ptr<const Mesh> mesh;
    };
    std::unordered_map<Key, Entry, KeyHash> m_areas;
};

// The comparison is exact on purpose: a scale of 1.0001 must not borrow the local area.
// Translation is not looked at, as it leaves the area unchanged.
bool hasIdentityLinearPart(const Math::Matrix4x4& world)
{
    const float* m = world.m;
    return IsAffineSurfaceTransform(world) && m[0] == 1.0f && m[5] == 1.0f && m[10] == 1.0f && m[1] == 0.0f
        && m[2] == 0.0f && m[4] == 0.0f && m[6] == 0.0f && m[8] == 0.0f && m[9] == 0.0f;
}

/// Local areas by mesh. Scenes repeat a handful of meshes over many receivers: those few are found by a
/// scan of a short list, the rest in a map.
class LocalAreaCache {
public:
    // The first eight distinct meshes enter both the list and the map; a ninth is found through
    // the map alone, after the scan of the list has missed.
    float of(const Mesh* mesh)
    {
        for (const auto& [known, area] : m_recent)
            if (known == mesh)
                return area;
        auto [it, fresh] = m_others.try_emplace(mesh, 0.0f);
        if (fresh)
            it->second = ComputeLocalSurfaceArea(mesh);
        if (m_recent.size() < kRecent)
            m_recent.emplace_back(mesh, it->second);
        return it->second;
    }

private:
    static constexpr size_t kRecent = 8;
    std::vector<std::pair<const Mesh*, float>> m_recent;
    std::unordered_map<const Mesh*, float> m_others;
};

std::string labelOf(const Entity& entity, const std::string& meshName)
{
    return "entity=" + entity.getUUIDString() + " name='" + entity.getName() + "' mesh='" + meshName + "'";
}

} // namespace

// Returns all zeros for a null scene or a refused atlas size; otherwise the counts cover this run
// alone.
StaticLightingLayoutResult SceneCommands::buildStaticLightingLayout(Scene* scene, const std::string& scenePath)
{
    StaticLightingLayoutResult result;
    if (!scene)
        return result;

    // The settings are stored before the walk starts, with an empty lastBakeHash. A bake that
    // reaches its end writes a new one in its place.
    SceneSettings settingsCopy = scene->getSettings();
    settingsCopy.staticLighting.enabled = true;
    settingsCopy.staticLighting.lastBakeHash.clear();
    scene->setSettings(settingsCopy);
    const SceneStaticLightingSettings& settings = settingsCopy.staticLighting;
    if (settings.atlasSize > kMaxStaticLightingAtlasSize) {
        Log::error("StaticLighting", "atlasSize=" + std::to_string(settings.atlasSize)
                + " exceeds the largest atlas of " + std::to_string(kMaxStaticLightingAtlasSize) + "; nothing laid out");
        return result;
    }

    const StaticBakeInfluenceSet influence = gatherInfluence(*scene);
    const std::vector<BakeCellVolume> cells = gatherCells(*scene);
    std::string previewCell;
    // With one atlas and a single bounded light, only the cell that holds this light is laid out.
    // A light outside all cells leaves the name empty, which turns the filter below off.
    if (settings.maxAtlasCount == 1 && !influence.unbounded && influence.spheres.size() == 1 && !cells.empty())
        previewCell = holdingCell(cells, influence.spheres.front().center);

    // 64-bit so that a huge padding from the document cannot wrap around.
    const int64_t innerSize = int64_t(settings.atlasSize) - 2 * int64_t(settings.unwrapPadding);
    // An infinite or undefined density becomes 0 here and is raised to 1 where the texel density
    // is formed.
    const float texelsPerUnit = std::isfinite(settings.texelsPerUnit) ? settings.texelsPerUnit : 0.0f;
    std::vector<StaticLightingLayoutCandidate> candidates;
    candidates.reserve(scene->getEntities().size());
    // Receiver bounds serve only the light-reach test and the cell lookup; without bounded lights and
    // without cells neither reads them.
    const bool needBounds = !(influence.unbounded || influence.spheres.empty()) || !cells.empty();
    // Instances share mesh objects, and nothing edits a mesh during the layout.
    LocalAreaCache localAreas;
    ReceiverAreaCache worldAreas;
    LightmapUnwrapIdentities identities;
    for (const auto& owned : scene->getEntities()) {
        Entity* entity = owned.get();
        if (!isLive(entity) || entity->isEditorOnly())
            continue;
        MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || entity->getComponent<SkinnedMeshRenderer>())
            continue;
        const std::shared_ptr<Mesh> mesh = renderer->getMesh();
        // Fewer than three indices make no triangle. Renderers that drop out up to this point
        // appear in no count.
        if (!mesh || mesh->vertices.empty() || mesh->indices.size() < 3)
            continue;

        // Every path below keeps what it changes: the record is changed where it lives.
        StaticLightingData& data = renderer->editStaticLighting();
        // Cleared before the static tests, so that a renderer dropped further down does not keep
        // pointing into an atlas of an earlier layout. The scale of 1 and offset of 0 leave UVs
        // unchanged.
        data.lightmapIndex = -1;
        data.lightmapUVChannel = 1;
        data.lightmapScaleOffset = {1.0f, 1.0f, 0.0f, 0.0f};
        data.lightmap.clear();
        data.directionalLightmap.clear();
        data.shadowmask.clear();
        // Only the lightmap references of the sections go; their index ranges stay, because the
        // reuse check further down reads them.
        for (StaticLightingSection& section : data.sections) {
            section.lightmapIndex = -1;
            section.lightmap.clear();
            section.directionalLightmap.clear();
            section.shadowmask.clear();
        }

        // The entity's components are read once for both of its answers.
        const StaticLightingNodeAnswers node = ClassifyStaticLightingNode(entity);
        if (!staticHierarchy(entity, node)) {
            // A renderer outside static geometry loses its flags and its sections, so ranges from
            // a time when it was static cannot be reused later.
            data.staticGeometry = data.contributeGI = data.receiveGI = false;
            data.sections.clear();
            continue;
        }
        // Only an unmarked renderer is promoted, with all three flags. One that is already static
        // keeps its own choices for contributeGI and receiveGI.
        if (!data.staticGeometry && node.automaticCandidate)
            data.staticGeometry = data.contributeGI = data.receiveGI = true;
        if (!data.staticGeometry)
            continue;
        result.staticGeometryRendererCount += 1;
        // Still counted as static geometry, but also as skipped. A scale that is zero, negative or
        // not a number ends here.
        if (!data.receiveGI || !(data.lightmapScale > 0.0f)) {
            result.skippedRendererCount += 1;
            continue;
        }
        Math::Vector3 boundsMin(0.0f, 0.0f, 0.0f), boundsMax(0.0f, 0.0f, 0.0f);
        if (needBounds)
            renderer->getWorldBounds(boundsMin, boundsMax);
        // A receiver that no baked light can reach takes no atlas space.
        if (!BoundsIntersectStaticBakeInfluence(boundsMin, boundsMax, influence)) {
            result.skippedRendererCount += 1;
            result.outOfInfluenceRendererCount += 1;
            continue;
        }
        auto localArea = [&] { return localAreas.of(mesh.get()); };
        const Math::Matrix4x4 world = worldMatrix(*entity);
        // Under an affine matrix whose linear part is the identity the world sum takes exactly the steps
        // of the local one: instances that are only moved share the local area of their mesh.
        const float worldArea = hasIdentityLinearPart(world) ? localArea() : worldAreas.of(mesh, world);
        // Also catches an area that is not a number, which would otherwise reach the casts to
        // int32_t below.
        if (!(worldArea > 1e-4f)) {
            Log::error("StaticLighting", "invalid receiver geometry fallback " + labelOf(*entity, mesh->name));
            result.skippedRendererCount += 1;
            result.invalidGeometryRendererCount += 1;
            continue;
        }
        // The scale is held between 0.0625 and 16. At 10 texels per unit a scale of 0.5 gives 5,
        // while 0.01 counts as 0.0625 and gives 0.625, which the next step treats as 1.
        const float texelDensity
            = std::max(texelsPerUnit, 1.0f) * std::clamp(data.lightmapScale, 0.0625f, 16.0f);
        // Resolution wanted by the area: 100 square units at density 5 give 10 * 5 / 0.80622577,
        // about 62.02, then 63 and, as a multiple of 4, 64. The atlas size less its padding caps
        // it, but never below 32, even when a large padding makes innerSize negative.
        const int32_t areaResolution = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(innerSize, 32),
            std::max(ceil4(std::ceil(double(std::sqrt(std::max(worldArea, 1e-4f)) * std::max(texelDensity, 1.0f)
                                         / 0.80622577f))),
                32)));
        const double quarterTriangles = double(mesh->indices.size() / 3) / 4.0;
        // Resolution wanted by the triangle count: 30000 indices are 10000 triangles, a quarter is
        // 2500, the root is 50 and the next multiple of 4 is 52. The floor is 16, so small meshes
        // still get room.
        const int32_t triangleResolution = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(innerSize, 16),
            std::max(ceil4(std::ceil(std::sqrt(std::max(quarterTriangles, 1.0)))), 16)));

        // Only generated UVs depend on the density they were made for. The tolerance is 0.1
        // percent but at least 0.01: at density 5 a change of 0.005 is ignored, at density 40 the
        // limit is 0.04.
        const bool densityChanged = data.generatedLightmapUVs
            && std::fabs(data.generatedLightmapTexelsPerUnit - texelDensity)
                > std::max(0.001f * texelDensity, 0.01f);
        // When this holds, HasUsableLightmapUVs is run neither on the mesh nor on its normalized
        // form.
        const bool trusted = data.generatedLightmapUVs && data.generatedLightmapUVVersion == 2
            && mesh->hasExplicitLightmapUVs && mesh->sourceVertexIndices.size() == mesh->vertices.size();
        // The UV check stands last, so it runs only when the cheaper flags have not already
        // settled the matter.
        const bool needsUnwrap = (data.generatedLightmapUVs && data.generatedLightmapUVVersion <= 1) || densityChanged
            || !mesh->hasExplicitLightmapUVs || (!trusted && !HasUsableLightmapUVs(mesh.get()));

        if (needsUnwrap && !settings.autoUnwrap) {
            Log::error("StaticLighting",
                "missing/overlapping UV1 fallback " + labelOf(*entity, mesh->name) + " autoUnwrap=false");
            result.skippedRendererCount += 1;
            result.uvFailedRendererCount += 1;
            continue;
        }
        std::shared_ptr<Mesh> laidOut = mesh;
        // A mesh to be unwrapped goes on unchanged; only UVs that are kept get normalized, and
        // they are checked again because the normalized mesh is the one laid out.
        if (!needsUnwrap) {
            std::shared_ptr<Mesh> normalized = CreateNormalizedLightmapMesh(mesh);
            if (!normalized || (!trusted && !HasUsableLightmapUVs(normalized.get()))) {
                Log::error("StaticLighting", "unusable lightmap UV fallback "
                        + labelOf(*entity, normalized ? normalized->name : std::string("<null>")));
                result.skippedRendererCount += 1;
                result.uvFailedRendererCount += 1;
                continue;
            }
            // The renderer must get the new mesh before the pointer is moved from below.
            if (normalized != mesh)
                renderer->setMesh(normalized);
            laidOut = std::move(normalized);
        }

        // Made in place: the list is reserved for every entity.
        StaticLightingLayoutCandidate& candidate = candidates.emplace_back();
        candidate.mesh = std::move(laidOut);
        candidate.entity = entity;
        candidate.renderer = renderer;
        candidate.entityId = entity->getUUIDString();
        candidate.assetIdentity = identities.of(entity);
        candidate.worldSurfaceArea = worldArea;
        candidate.localSurfaceArea = localArea();
        candidate.texelDensity = texelDensity;
        candidate.areaResolution = areaResolution;
        candidate.triangleResolution = triangleResolution;
        candidate.needsUnwrap = needsUnwrap;
        candidate.generateLightmapUVs = needsUnwrap ? 1 : (data.generatedLightmapUVs ? 1 : 0);

        // Tries to keep the sections of the last layout. They must follow each other without a gap
        // and cover the whole index buffer: for 300 indices, 0+120 and 120+180 pass, while 0+120
        // and 123+177 fail at the second section.
        if (!needsUnwrap && data.generatedLightmapUVs && data.generatedLightmapUVVersion == 2 && !densityChanged
            && !data.sections.empty()) {
            const uint32_t indexCount = static_cast<uint32_t>(candidate.mesh->indices.size());
            // 64-bit, so that adding a large stored count cannot wrap around and slip under
            // indexCount.
            uint64_t total = 0;
            bool reusable = true;
            for (uint32_t i = 0; i < data.sections.size(); ++i) {
                const StaticLightingSection& s = data.sections[i];
                if (s.indexStart != total || s.indexCount == 0 || s.indexCount % 3 != 0
                    || total + s.indexCount > indexCount) {
                    reusable = false;
                    break;
                }
                candidate.sections.push_back({i, s.indexStart, s.indexCount});
                total += s.indexCount;
            }
            // The total is compared too, since sections that stop short would leave the last
            // triangles without a lightmap.
            if (reusable && total == indexCount) {
                candidate.lightmapMesh = candidate.mesh;
                candidate.chartResolution = settings.atlasSize;
            } else {
                // Sections pushed before the mismatch are dropped, and the receiver is unwrapped
                // like a new one.
                candidate.sections.clear();
                candidate.needsUnwrap = true;
            }
        }

        // A receiver that spans several cells belongs to the one at its centre. Without cells the
        // bounds may still be zero here, but then the group is the global one anyway.
        const Math::Vector3 centre = (boundsMin + boundsMax) * 0.5f;
        candidate.group = holdingCell(cells, centre);
        if (candidate.group.empty())
            candidate.group = kGlobalGroup;
    }

    if (!previewCell.empty()) {
        const size_t before = candidates.size();
        // Runs after the walk, when the groups are known, and keeps the order of the remaining
        // candidates.
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                             [&](const StaticLightingLayoutCandidate& c) { return c.group != previewCell; }),
            candidates.end());
        const int32_t removed = static_cast<int32_t>(before - candidates.size());
        result.skippedRendererCount += removed;
        result.previewCellFilteredRendererCount += removed;
    }

    // Planning comes first, as packing works on the planned candidates. The rendererCount tested
    // below is set nowhere in this function, so it comes from these calls.
    PlanLightmapChartResolutions(candidates, settings, result);
    PackStaticLightingAtlases(candidates, settings, result);

    // Without a scene file and a project the manifest has no home but the working folder: skip it.
    if (result.rendererCount >= 1 && !(scenePath.empty() && SceneSerialization::GetProjectRootPath().empty()))
        SceneSerializer::SaveStaticLightingManifest(scene, scenePath);
    return result;
}

} // namespace Solvarin
