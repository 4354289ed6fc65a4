/*
 * Finds the surface a short segment hits first by walking two levels of boxes: renderers in world
 * space, then the triangles of the reached mesh in its own space. Synchronizing takes a snapshot
 * of renderers, matrices and boxes, and queries work on that snapshot, so it has to run first and
 * again after things move. Triangle trees are built on demand and cached by mesh address, shared
 * by the renderers that use the mesh. One distance limit runs through both levels, so a hit found
 * early prunes the boxes tested later.
 */
#include "Modules/Services/Views/ImpactSurfaceIndex.h"

#include "Core/Math/Vector4.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

constexpr uint32_t kLeafItems = 4;
// The segment starts this far from the queried point along the direction and is twice as long, so
// it reaches equally far to both sides.
constexpr float kReach = 0.75f;
constexpr float kSegment = 1.5f;
/// cos of about 75.5 degrees: flatter surfaces are not hit.
constexpr float kMinFacing = 0.25f;

using Bounds = ImpactBVH::Bounds;

Bounds unite(const Bounds& a, const Bounds& b)
{
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)},
        {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)}};
}

Bounds itemsBounds(const std::vector<Bounds>& bounds, const std::vector<uint32_t>& order, uint32_t first,
    uint32_t count)
{
    // Seeded from the first item, so `count` must be at least 1.
    Bounds out = bounds[order[first]];
    for (uint32_t i = first + 1; i < first + count; ++i)
        out = unite(out, bounds[order[i]]);
    return out;
}

float axisOf(const Math::Vector3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

bool activeChain(const Entity& entity)
{
    return entity.isActiveInHierarchy();
}

// A health on the entity or on any ancestor rules the surface out, so a part of a damageable
// object takes no decals either.
bool healthInChain(const Entity* entity)
{
    for (; entity; entity = entity->getParent()) {
        if (HealthAccess::direct(entity))
            return true;
    }
    return false;
}

/// The renderer whose surface may take decals, or null.
const MeshRenderer* eligibleRenderer(const Entity& entity)
{
    // Skinned meshes are left out because the index tests the stored vertices under one world
    // matrix, which does not follow a skeleton's pose.
    if (!activeChain(entity) || entity.isEditorOnly() || entity.isTransient()
        || entity.getComponent<SkinnedMeshRenderer>() || healthInChain(&entity))
        return nullptr;
    const auto* renderer = entity.getComponent<MeshRenderer>();
    if (!renderer || !renderer->isEnabled() || !renderer->isVisibleInCamera() || !renderer->getMesh())
        return nullptr;
    const auto material = renderer->getMaterial(0);
    // Material slot 0 decides for the whole renderer, and a renderer without a material there is
    // refused.
    return material && material->renderMode != Material::kTransparent ? renderer : nullptr;
}

} // namespace

// Narrows the range of t axis by axis until it is empty or all three axes agree. From the origin
// along +x, a box spanning x 2 to 3 around the axis leaves t 2 to 3, so it is hit with `maxT` 5
// and missed with 1.5. Touching counts as a hit.
bool ImpactRayBounds(const Math::Vector3& start, const Math::Vector3& dir, const Math::Vector3& min,
    const Math::Vector3& max, float maxT)
{
    float nearT = 0.0f, farT = maxT;
    for (int axis = 0; axis < 3; ++axis) {
        const float s = axisOf(start, axis), d = axisOf(dir, axis);
        const float lo = axisOf(min, axis), hi = axisOf(max, axis);
        // A segment parallel to this pair of planes never crosses them, so it is inside for its
        // whole length or not at all; dividing by `d` could give NaN.
        if (std::fabs(d) < 1e-12f) {
            if (s < lo || s > hi)
                return false;
            continue;
        }
        const float t1 = (lo - s) / d, t2 = (hi - s) / d;
        nearT = std::max(nearT, std::min(t1, t2));
        farT = std::min(farT, std::max(t1, t2));
        if (nearT > farT)
            return false;
    }
    return true;
}

uint32_t ImpactBVH::buildNode(const std::vector<Bounds>& bounds, uint32_t first, uint32_t count)
{
    // The node is kept by index, not by reference, because the recursive calls grow `nodes` and
    // may move its storage.
    const uint32_t index = uint32_t(nodes.size());
    Node made;
    made.bounds = itemsBounds(bounds, order, first, count);
    nodes.push_back(made);
    if (count <= kLeafItems) {
        nodes[index].first = first;
        nodes[index].count = count;
        return index;
    }
    const Math::Vector3 extent = made.bounds.max - made.bounds.min;
    const int axis = extent.z > std::max(extent.x, extent.y) ? 2 : extent.y > extent.x ? 1 : 0;
    // The split goes by count, not by position, so it ends even when all boxes coincide. Ten items
    // become 5 and 5, then each 5 becomes leaves of 2 and 3.
    const uint32_t half = count / 2;
    const auto key = [&](uint32_t item) {
        // Twice the box centre; the factor does not affect the ordering.
        return axisOf(bounds[item].min, axis) + axisOf(bounds[item].max, axis);
    };
    // Moves the smaller half in front without sorting either side, which is all the split needs.
    std::nth_element(order.begin() + first, order.begin() + first + half, order.begin() + first + count,
        [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    const uint32_t left = buildNode(bounds, first, half);
    const uint32_t right = buildNode(bounds, first + half, count - half);
    nodes[index].left = left;
    nodes[index].right = right;
    return index;
}

uint32_t ImpactBVH::buildOrderedNode(const std::vector<Bounds>& bounds, uint32_t first, uint32_t count)
{
    const uint32_t index = uint32_t(nodes.size());
    // The slot is taken before the children are built, which keeps parents ahead of their
    // children; the box is filled in afterwards from the two child boxes.
    nodes.emplace_back();
    if (count > kLeafItems) {
        const uint32_t left = buildOrderedNode(bounds, first, count / 2);
        const uint32_t right = buildOrderedNode(bounds, first + count / 2, count - count / 2);
        nodes[index].bounds = unite(nodes[left].bounds, nodes[right].bounds);
        nodes[index].left = left;
        nodes[index].right = right;
        return index;
    }
    nodes[index].first = first;
    nodes[index].count = count;
    nodes[index].bounds = itemsBounds(bounds, order, first, count);
    return index;
}

void ImpactBVH::queryNode(uint32_t index, const Math::Vector3& start, const Math::Vector3& dir, float& maxT,
    const Visitor& visitor) const
{
    traverse(index, start, dir, maxT, [&](uint32_t item, float& t) { visitor(item, t); });
}

void ImpactSurfaceIndex::synchronize(Scene& scene)
{
    std::vector<Entry> entries;
    std::vector<Bounds> bounds;
    for (const auto& owned : scene.getEntities()) {
        const Entity* entity = owned.get();
        const MeshRenderer* renderer = entity ? eligibleRenderer(*entity) : nullptr;
        if (!renderer)
            continue;
        const Transform* transform = entity->getTransform();
        const Math::Matrix4x4 world = transform ? transform->getWorldMatrix() : Math::Matrix4x4::Identity;
        // A flattened matrix has no usable inverse for the query. Written as a negated comparison
        // so that a NaN determinant is skipped too.
        if (!(std::fabs(world.determinant()) >= 1e-12f))
            continue;
        const Mesh& mesh = *renderer->getMesh();
        Bounds box;
        world.transformAABB(mesh.bounds.min, mesh.bounds.max, box.min, box.max);
        entries.push_back({entity->getUUID().value(), renderer->getMesh(), world});
        // `bounds` and `entries` grow together: an item number of the top level indexes both.
        bounds.push_back(box);
    }

    // Order counts as well: the same renderers listed in another sequence lead to a rebuild. The
    // comparison has to come before the new list replaces the old one.
    const bool sameList = entries.size() == m_entries.size()
        && std::equal(entries.begin(), entries.end(), m_entries.begin(), [](const Entry& a, const Entry& b) {
               return a.uuid == b.uuid && a.mesh == b.mesh;
           });
    m_entries = std::move(entries);
    m_bounds = std::move(bounds);
    if (sameList && m_bvh.order.size() == m_entries.size()) {
        // Moved renderers: new boxes bottom-up, the tree shape kept.
        for (size_t i = m_bvh.nodes.size(); i-- > 0;) {
            // Walking backwards works because children are stored after their parent, so both
            // child boxes are already fresh here.
            ImpactBVH::Node& node = m_bvh.nodes[i];
            node.bounds = node.count > 0
                ? itemsBounds(m_bounds, m_bvh.order, node.first, node.count)
                : unite(m_bvh.nodes[node.left].bounds, m_bvh.nodes[node.right].bounds);
        }
    } else {
        m_bvh.nodes.clear();
        m_bvh.order.resize(m_entries.size());
        for (uint32_t i = 0; i < m_bvh.order.size(); ++i)
            m_bvh.order[i] = i;
        if (!m_entries.empty())
            m_bvh.buildNode(m_bounds, 0, uint32_t(m_entries.size()));
    }
    // Entries hold their meshes strongly and the cache weakly, so geometry of a mesh still listed
    // survives this.
    std::erase_if(m_geometry, [](const auto& item) { return item.second.mesh.expired(); });
}

// The returned reference stays valid while other meshes are added to the map, until the entry
// itself is erased.
ImpactSurfaceIndex::Geometry& ImpactSurfaceIndex::geometryFor(const std::shared_ptr<Mesh>& mesh)
{
    Geometry& geometry = m_geometry[mesh.get()];
    // The address alone is not enough, since a new mesh may reuse that of a destroyed one; the
    // weak pointer tells them apart. A changed vertex or index count also forces a rebuild.
    const auto held = geometry.mesh.lock();
    if (held == mesh && geometry.vertexCount == mesh->vertices.size()
        && geometry.indexCount == mesh->indices.size())
        return geometry;

    geometry = Geometry {};
    geometry.mesh = mesh;
    geometry.vertexCount = mesh->vertices.size();
    geometry.indexCount = mesh->indices.size();
    std::vector<Bounds> bounds;
    const auto& indices = mesh->indices;
    const auto& vertices = mesh->vertices;
    // Leftover indices that make no full triangle are ignored: with 7, the loop visits 0 and 3.
    // Adding to `at` avoids the wrap that subtracting from a count of 0 would cause.
    for (uint64_t at = 0; at + 2 < geometry.indexCount; at += 3) {
        const uint32_t a = indices[at], b = indices[at + 1], c = indices[at + 2];
        // Triangles with an index out of range are dropped here, which lets the query read
        // vertices without checking again.
        if (a >= geometry.vertexCount || b >= geometry.vertexCount || c >= geometry.vertexCount)
            continue;
        const Math::Vector3 &p0 = vertices[a].position, &p1 = vertices[b].position,
                            &p2 = vertices[c].position;
        bounds.push_back(
            {{std::min({p0.x, p1.x, p2.x}), std::min({p0.y, p1.y, p2.y}), std::min({p0.z, p1.z, p2.z})},
                {std::max({p0.x, p1.x, p2.x}), std::max({p0.y, p1.y, p2.y}), std::max({p0.z, p1.z, p2.z})}});
        geometry.triangles.push_back(at);
    }
    geometry.bvh.order.resize(geometry.triangles.size());
    for (uint32_t i = 0; i < geometry.bvh.order.size(); ++i)
        geometry.bvh.order[i] = i;
    if (!geometry.triangles.empty())
        geometry.bvh.buildOrderedNode(bounds, 0, uint32_t(geometry.triangles.size()));
    return geometry;
}

// `direction` points away from the surface and should have unit length, since both the reach and
// the facing limit are measured against it. With origin 0 and direction +y the segment runs from y
// 0.75 down to -0.75, and a floor at y 0 is hit at t 0.75.
Entity* ImpactSurfaceIndex::query(Scene& scene, const Math::Vector3& origin, const Math::Vector3& direction,
    Math::Vector3& outPoint, Math::Vector3& outNormal)
{
    if (m_bvh.nodes.empty())
        return nullptr;
    const Math::Vector3 start = origin + direction * kReach;
    const Math::Vector3 rayDir = -direction;
    float maxT = kSegment;
    Entity* hit = nullptr;

    m_bvh.traverse(0, start, rayDir, maxT, [&](uint32_t item, float& entryMaxT) {
        const Entry& entry = m_entries[item];
        // The entity may have gone or been switched off since the last synchronization, so it is
        // looked up again by UUID.
        Entity* entity = scene.findEntity(UUID(entry.uuid));
        if (!entity || !entity->isActiveInHierarchy())
            return;
        const Geometry& geometry = geometryFor(entry.mesh);
        if (geometry.bvh.nodes.empty())
            return;
        const Math::Matrix4x4 inverse = entry.world.inversed();
        const Math::Vector3 localStart = inverse.transformPoint(start);
        // Deliberately not normalised, so t means the same distance in both spaces and the limit
        // can be shared. Under a scale of 2 the local direction has length 0.5, and t 0.6 still
        // stands for 0.6 in the world.
        const Math::Vector3 localDir = inverse.transformPoint(start + rayDir) - localStart;
        const auto& indices = entry.mesh->indices;
        const auto& vertices = entry.mesh->vertices;

        geometry.bvh.traverse(0, localStart, localDir, entryMaxT, [&](uint32_t triangle, float& t) {
            const uint64_t at = geometry.triangles[triangle];
            const Math::Vector3& v0 = vertices[indices[at]].position;
            const Math::Vector3& v1 = vertices[indices[at + 1]].position;
            const Math::Vector3& v2 = vertices[indices[at + 2]].position;
            const Math::Vector3 e1 = v1 - v0, e2 = v2 - v0;
            // The Möller-Trumbore test: `u` and `v` are the hit's barycentric coordinates. The
            // sign of `det` is not examined, so both sides of a triangle can be hit.
            const Math::Vector3 p = localDir.cross(e2);
            const float det = e1.dot(p);
            // The second limit is relative to the lengths involved, so a segment nearly parallel
            // to the triangle is refused whatever the mesh's scale.
            if (std::fabs(det) < 1e-20f
                || std::fabs(det) <= 1e-7f * std::sqrt(e1.lengthSquared() * p.lengthSquared()))
                return;
            const Math::Vector3 s = localStart - v0;
            const float u = s.dot(p) / det;
            if (u < 0.0f || u > 1.0f)
                return;
            const Math::Vector3 q = s.cross(e1);
            const float v = localDir.dot(q) / det;
            if (v < 0.0f || u + v > 1.0f)
                return;
            const float distance = e2.dot(q) / det;
            if (distance < 0.0f || distance > t)
                return;
            // The normal is built from world-space corners, so it stays perpendicular to the
            // surface under uneven scaling.
            const Math::Vector3 w0 = entry.world.transformPoint(v0);
            Math::Vector3 n
                = (entry.world.transformPoint(v1) - w0).cross(entry.world.transformPoint(v2) - w0);
            const float lengthSquared = n.lengthSquared();
            // A triangle without area gets a zero normal, which then fails the facing test.
            n = lengthSquared > 0.0f ? n / std::sqrt(lengthSquared) : Math::Vector3 {};
            if (n.dot(direction) < 0.0f)
                n = -n;
            if (n.dot(direction) < kMinFacing)
                return;
            // The limit drops only after the facing test has passed, so a surface that is too
            // steep does not hide one behind it.
            t = distance;
            outPoint = start + rayDir * distance;
            outNormal = n;
            hit = entity;
        });
    });
    return hit;
}

} // namespace Solvarin
