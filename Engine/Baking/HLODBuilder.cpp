/*
 * Merges the meshes of several entities into one simplified proxy mesh with one submesh per
 * material, and adds it to the scene as a new entity. buildHLOD first sorts the index ranges of
 * the sources into material buckets, then numbers all source vertices as if they stood in one
 * list. Each bucket is compacted to the world-space vertices it uses and simplified on its own,
 * and the results are joined. The scene gains its new entity only after a usable mesh exists, so
 * earlier exits add nothing to it.
 */
#include "Baking/HLODBuilder.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/MeshSimplifier.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace Solvarin {

namespace HLOD {

// Larger meshes keep a smaller share of their indices, and merging many entities lowers it
// further. For 3000 indices and 20 entities this gives 0.42 * 0.9 * 0.85 = 0.3213. The present
// tiers yield 0.153 to 0.5, so the clamp only takes effect if they are changed.
float simplificationRatio(size_t indexCount, size_t foundEntities)
{
    float ratio = indexCount < 1536 ? 0.5f : indexCount < 6144 ? 0.42f : indexCount < 24576 ? 0.3f : 0.2f;
    if (foundEntities >= 16)
        ratio *= 0.9f * 0.85f;
    else if (foundEntities >= 8)
        ratio *= 0.9f;
    return std::clamp(ratio, 0.12f, 0.85f);
}

// Returns the index count to aim for, or 0 to leave the mesh as it is. With 3000 indices and 20
// entities, 0.3213 * 3000 rounds to 964 and is cut to 963, a whole number of triangles. The floor
// of 96 stays below the smallest accepted input of 192.
size_t simplificationTarget(size_t indexCount, size_t foundEntities)
{
    if (indexCount < 192 || indexCount % 3 != 0)
        return 0;
    const float ratio = simplificationRatio(indexCount, foundEntities);
    const auto target = static_cast<size_t>(std::lround(ratio * static_cast<double>(indexCount))) / 3 * 3;
    if (target >= indexCount)
        return 0;
    return std::max<size_t>(target, 96);
}

// Per vertex: normal (3), uv0 (2), uv1 (2), tangent (3), bitangent (3), colour (4).
constexpr size_t kHLODAttributeFloats = 17;
// The weights follow the order in which simplificationRequest appends the attributes, so both must
// change together. The first UV set weighs most and vertex colour least.
constexpr float kHLODAttributeWeights[kHLODAttributeFloats] = {0.35f, 0.35f, 0.35f, 0.75f, 0.75f, 0.35f, 0.35f, 0.2f,
    0.2f, 0.2f, 0.1f, 0.1f, 0.1f, 0.05f, 0.05f, 0.05f, 0.05f};

// Flattens the vertex attributes into the caller's buffer, whose capacity is thereby reused from
// bucket to bucket.
MeshSimplifyRequest simplificationRequest(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
    size_t target, std::vector<float>& attributes)
{
    attributes.clear();
    attributes.reserve(vertices.size() * kHLODAttributeFloats);
    for (const Vertex& v : vertices)
        attributes.insert(attributes.end(), {v.normal.x, v.normal.y, v.normal.z, v.uv0.x, v.uv0.y, v.uv1.x, v.uv1.y,
            v.tangent.x, v.tangent.y, v.tangent.z, v.bitangent.x, v.bitangent.y, v.bitangent.z, v.color.x,
            v.color.y, v.color.z, v.color.w});
    MeshSimplifyRequest request = MeshSimplifyRequest::forVertices(
        vertices, indices.data(), indices.size(), attributes, kHLODAttributeWeights, kHLODAttributeFloats);
    request.targetIndexCount = target;
    request.targetError = 0.02f;
    // Buckets are simplified separately, so a seam between two materials is an open border in
    // each. Locking borders keeps the two sides from drifting apart.
    request.lockBorder = true;
    return request;
}

// A negative request selects the automatic distance, and zero counts as a real request. A size of
// 10 gives a start of 40 and an end of max(48, 60) = 60; a size of 5 gives 30 and 40.
void chooseDistances(float size, float requestedStart, float requestedEnd, float& lodStart, float& lodEnd)
{
    size = std::max(size, 0.1f);
    const float autoStart = std::max(30.0f, 4.0f * size);
    const float autoEnd = std::max(1.2f * autoStart, autoStart + 2.0f * size);
    lodStart = requestedStart >= 0.0f ? requestedStart : autoStart;
    lodEnd = requestedEnd >= 0.0f ? requestedEnd : autoEnd;
}

} // namespace HLOD

namespace {

// Marks a merged vertex that the current bucket has not used yet.
constexpr uint32_t kUnseen = std::numeric_limits<uint32_t>::max();

// Triangles of one material, gathered from all sources. The indices use the merged numbering, not
// that of a single mesh.
struct Bucket {
    uint32_t materialIndex = 0;
    std::vector<uint32_t> indices;
};

// One bucket after compaction: its indices refer to its own vertex list and start from zero.
struct BucketMesh {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
};

// Decides whether an entity adds geometry, and hands out its renderer. The renderer is only
// meaningful when the result is true, which also guarantees a mesh with vertices and indices.
bool contributes(Entity& entity, MeshRenderer*& renderer)
{
    if (!entity.isActiveInHierarchy() || entity.getComponent<SkinnedMeshRenderer>()
        || entity.getComponent<InstancedMeshRenderer>())
        return false;
    renderer = entity.getComponent<MeshRenderer>();
    if (!renderer || !renderer->isEnabled())
        return false;
    const auto& mesh = renderer->getMesh();
    return mesh && !mesh->vertices.empty() && !mesh->indices.empty();
}

// A zero vector comes back unchanged, which avoids a division by zero for meshes without tangents.
Math::Vector3 normalised(const Math::Vector3& v)
{
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    return lengthSquared > 0.0f ? v * (1.0f / std::sqrt(lengthSquared)) : v;
}

/// Vertices the bucket uses, in first-use order, with indices local to them. `remap` is
/// all kUnseen on entry and on return.
/// The sources in merge order: each one's mesh, first merged vertex and world-space transforms.
struct MergedSources {
    // The four arrays run in parallel, one entry per source. The mesh pointers do not own
    // anything; the renderers must keep their meshes during the build.
    std::vector<const Mesh*> meshes;
    std::vector<uint32_t> bases;
    std::vector<Math::Matrix4x4> worlds;
    std::vector<Math::Matrix4x4> normals;
    uint32_t vertexCount = 0;

    /// Merged vertex `id` in world space.
    Vertex vertex(uint32_t id) const
    {
        // Finds the last base not above `id`. With bases 0, 100 and 250, id 120 belongs to source
        // 1 as its vertex 20. This needs ascending bases that start at zero, and ids below
        // vertexCount.
        const size_t source = size_t(std::upper_bound(bases.begin(), bases.end(), id) - bases.begin()) - 1;
        Vertex v = meshes[source]->vertices[id - bases[source]];
        v.position = worlds[source].transformPoint(v.position);
        v.normal = normalised(normals[source].transformDirection(v.normal));
        v.tangent = normalised(normals[source].transformDirection(v.tangent));
        v.bitangent = normalised(normals[source].transformDirection(v.bitangent));
        return v;
    }
};

/// Vertices the bucket uses, in first-use order, with indices local to them. Merged vertices are
/// made only as a bucket first uses them, so the merged list itself is never built. `remap` is all
/// kUnseen on entry and on return.
BucketMesh compact(const Bucket& bucket, const MergedSources& merged, std::vector<uint32_t>& remap)
{
    BucketMesh out;
    out.indices.reserve(bucket.indices.size());
    out.vertices.reserve(std::min<size_t>(bucket.indices.size(), merged.vertexCount));
    for (uint32_t index : bucket.indices) {
        if (index >= merged.vertexCount)
            continue;
        // The first use of a vertex gives it the next local number and later uses repeat it.
        // Merged indices 7, 9, 7, 12 become 0, 1, 0, 2 with three vertices.
        if (remap[index] == kUnseen) {
            remap[index] = static_cast<uint32_t>(out.vertices.size());
            out.vertices.push_back(merged.vertex(index));
        }
        out.indices.push_back(remap[index]);
    }
    // Resets only the entries this bucket touched, which costs less than clearing the table for
    // all merged vertices. The next bucket would otherwise pick up local numbers from this one.
    for (uint32_t index : bucket.indices)
        if (index < merged.vertexCount)
            remap[index] = kUnseen;
    return out;
}

/// The buckets of one build are simplified one after another: `scratch` and `attributes` carry the
/// memory of one to the next.
void simplify(BucketMesh& mesh, size_t foundEntities, MeshSimplifier::Scratch& scratch, std::vector<float>& attributes)
{
    // Replaces the mesh only when the simplifier returns fewer indices and at least one triangle;
    // in other cases the compacted mesh stays as it was.
    const size_t n = mesh.indices.size();
    const size_t target = HLOD::simplificationTarget(n, foundEntities);
    if (target == 0)
        return;
    MeshSimplifyRequest request = HLOD::simplificationRequest(mesh.vertices, mesh.indices, target, attributes);
    request.scratch = &scratch;
    std::vector<uint32_t> simplified = MeshSimplifier::simplifyWithAttributes(request).indices;
    const size_t m = simplified.size();
    if (m == 0 || m >= n)
        return;
    simplified.resize(m / 3 * 3);
    if (simplified.size() < 3)
        return;
    const size_t count = simplified.size();
    // Triangle order is settled before the vertex remap is built, because the remap numbers
    // vertices by their first use in that order.
    meshopt_optimizeVertexCache(simplified.data(), simplified.data(), count, mesh.vertices.size());
    std::vector<uint32_t> remap(mesh.vertices.size());
    const size_t unique
        = meshopt_optimizeVertexFetchRemap(remap.data(), simplified.data(), count, mesh.vertices.size());
    // The remap sends every kept vertex below `unique` and skips the rest.
    std::vector<Vertex> vertices(unique);
    meshopt_remapVertexBuffer(vertices.data(), mesh.vertices.data(), mesh.vertices.size(), sizeof(Vertex), remap.data());
    meshopt_remapIndexBuffer(simplified.data(), simplified.data(), count, remap.data());
    mesh.vertices = std::move(vertices);
    mesh.indices = std::move(simplified);
}

} // namespace

// Returns the proxy entity, or null when nothing resolves, contributes or remains after merging.
// The source entities are only read. Negative distances ask for automatic ones.
Entity* SceneCommands::buildHLOD(
    Scene* scene, const std::vector<std::string>& uuidTexts, float lodStart, float lodEnd)
{
    static_assert(sizeof(Vertex) == 80, "the simplifier reads 80-byte vertices");
    if (!scene || uuidTexts.empty())
        return nullptr;
    // Texts that match no entity are dropped here, and the build goes on with the rest.
    std::vector<Entity*> found;
    for (const std::string& text : uuidTexts)
        if (Entity* entity = getEntityByUUID(scene, text))
            found.push_back(entity);
    if (found.empty())
        return nullptr;

    std::vector<Bucket> buckets;
    std::vector<std::shared_ptr<Material>> materials;
    std::unordered_map<const Material*, size_t> bucketOf;
    // Buckets and materials grow together, so a bucket's number is also its material slot on the
    // proxy. All missing materials share the null key and therefore one default material.
    auto bucketFor = [&](const std::shared_ptr<Material>& material) -> size_t {
        // Keyed by object identity: equal settings in two materials stay two draws.
        const auto [it, added] = bucketOf.try_emplace(material.get(), buckets.size());
        if (added) {
            materials.push_back(material ? material : Material::CreateDefault());
            buckets.push_back({static_cast<uint32_t>(materials.size() - 1), {}});
        }
        return it->second;
    };

    // One index range of a source's mesh going to one bucket.
    struct Range {
        size_t bucket, start, end;
    };
    // The first pass only records ranges and sizes, so that the second can reserve each bucket's
    // exact index count before copying.
    std::vector<MeshRenderer*> contributing;
    std::vector<Range> ranges;
    std::vector<size_t> bucketSizes;
    for (Entity* entity : found) {
        MeshRenderer* renderer = nullptr;
        if (!contributes(*entity, renderer))
            continue;
        contributing.push_back(renderer);
        const Mesh& mesh = *renderer->getMesh();
        const auto& slots = renderer->getMaterials();
        auto addRange = [&](size_t bucket, size_t start, size_t count) {
            // Clamps the range to the index buffer. With 100 indices, start 90 and count 30 give
            // 90 to 100, and start 120 gives an empty range. Comparing against the remaining
            // length avoids overflow in start plus count.
            start = std::min(start, mesh.indices.size());
            const size_t end = start + std::min(count, mesh.indices.size() - start);
            // Empty ranges are recorded too, since the second pass expects one range per submesh.
            ranges.push_back({bucket, start, end});
            // The bucket may have been created just before this call, so the size list has to
            // catch up first.
            bucketSizes.resize(buckets.size());
            bucketSizes[bucket] += end - start;
        };
        // A mesh without submeshes counts as one range that uses the first material slot.
        if (mesh.submeshes.empty()) {
            addRange(bucketFor(slots.empty() ? nullptr : slots[0]), 0, mesh.indices.size());
            continue;
        }
        for (const Submesh& submesh : mesh.submeshes)
            addRange(bucketFor(submesh.materialIndex < slots.size() ? slots[submesh.materialIndex] : nullptr),
                submesh.indexStart, submesh.indexCount);
    }

    MergedSources merged;
    for (size_t b = 0; b < buckets.size(); ++b)
        buckets[b].indices.reserve(bucketSizes[b]);
    // Walks the recorded ranges in the order they were made. The renderer order and the range
    // count per mesh must match the first pass, or indices would land in the wrong bucket.
    size_t nextRange = 0;
    for (MeshRenderer* renderer : contributing) {
        const Mesh& mesh = *renderer->getMesh();
        const Math::Matrix4x4& world = renderer->getEntity()->getTransform()->getWorldMatrix();
        const uint32_t base = merged.vertexCount;
        merged.meshes.push_back(&mesh);
        merged.bases.push_back(base);
        merged.worlds.push_back(world);
        merged.normals.push_back(world.normalMatrix());
        merged.vertexCount += static_cast<uint32_t>(mesh.vertices.size());
        const size_t rangeCount = mesh.submeshes.empty() ? 1 : mesh.submeshes.size();
        for (size_t r = 0; r < rangeCount; ++r, ++nextRange) {
            const Range& range = ranges[nextRange];
            std::vector<uint32_t>& indices = buckets[range.bucket].indices;
            // Shifting by the source's base turns a mesh index into a merged id, which
            // MergedSources::vertex later maps back.
            for (size_t i = range.start; i < range.end; ++i)
                indices.push_back(base + mesh.indices[i]);
        }
    }
    if (merged.vertexCount == 0 || buckets.empty())
        return nullptr;

    std::vector<BucketMesh> results(buckets.size());
    // One table serves all buckets, because compact leaves it fully unseen again.
    std::vector<uint32_t> remap(merged.vertexCount, kUnseen);
    size_t vertexTotal = 0, indexTotal = 0;
    MeshSimplifier::Scratch scratch;
    std::vector<float> attributes;
    for (size_t b = 0; b < buckets.size(); ++b) {
        if (buckets[b].indices.empty())
            continue;
        results[b] = compact(buckets[b], merged, remap);
        // The entity count includes resolved entities that contributed no geometry, and it affects
        // how strongly each bucket is reduced.
        simplify(results[b], found.size(), scratch, attributes);
        vertexTotal += results[b].vertices.size();
        indexTotal += results[b].indices.size();
    }
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Submesh> submeshes;
    vertices.reserve(vertexTotal);
    indices.reserve(indexTotal);
    for (size_t b = 0; b < buckets.size(); ++b) {
        const Bucket& bucket = buckets[b];
        const BucketMesh& result = results[b];
        // An empty bucket gets no submesh, but its material keeps its slot, so the other material
        // indices stay valid.
        if (result.indices.empty())
            continue;
        // Bases are taken before appending. If the first bucket left 40 vertices, index 3 of the
        // second becomes 43.
        const auto vertexBase = static_cast<uint32_t>(vertices.size());
        submeshes.push_back({static_cast<uint32_t>(indices.size()), static_cast<uint32_t>(result.indices.size()),
            bucket.materialIndex});
        vertices.insert(vertices.end(), result.vertices.begin(), result.vertices.end());
        for (uint32_t index : result.indices)
            indices.push_back(vertexBase + index);
    }
    if (vertices.empty() || indices.empty())
        return nullptr;

    auto mesh = std::make_shared<Mesh>();
    mesh->setName("HLOD_Mesh");
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    mesh->setSubmeshes(std::move(submeshes));
    // The longest side of the mesh's bounds is the size from which automatic distances are
    // derived.
    const Math::Vector3 extent = mesh->bounds.max - mesh->bounds.min;
    float start = 0.0f, end = 0.0f;
    HLOD::chooseDistances(std::max({extent.x, extent.y, extent.z}), lodStart, lodEnd, start, end);

    Entity* proxy = scene->createEntityWithState("HLOD_Proxy", true);
    if (!proxy)
        return nullptr;
    // The merged vertices are in world space already.
    Transform* transform = proxy->getTransform();
    transform->setLocalPosition(Math::Vector3(0.0f, 0.0f, 0.0f));
    transform->markDirty();
    transform->setLocalRotation(Math::Quaternion::Identity);
    transform->markDirty();
    transform->setLocalScale(Math::Vector3(1.0f, 1.0f, 1.0f));
    transform->markDirty();

    auto* renderer = proxy->addComponent<MeshRenderer>();
    renderer->setMesh(std::move(mesh));
    // Slots are filled in bucket order, which is what the submesh material indices refer to.
    for (size_t i = 0; i < materials.size(); ++i)
        renderer->setMaterial(static_cast<uint32_t>(i), materials[i] ? materials[i] : Material::CreateDefault());
    renderer->setCastShadows(true);
    renderer->setReceiveShadows(true);

    auto* hlod = proxy->addComponent<HLODProxy>();
    // Keeps the full requested list, including texts that found no entity or whose entity added no
    // geometry.
    hlod->sources = uuidTexts;
    hlod->lodStart = start;
    hlod->lodEnd = end;
    hlod->enabled = true;
    return proxy;
}

} // namespace Solvarin
