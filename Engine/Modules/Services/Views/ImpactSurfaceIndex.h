#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Entity;
class Mesh;
class Scene;

/// A bounding volume hierarchy over items whose boxes its owner keeps. Node 0 is the root and every node is
/// stored before its children; a leaf covers `order[first] .. order[first + count - 1]`.
struct ImpactBVH {
    struct Bounds {
        Math::Vector3 min;
        Math::Vector3 max;
    };
    struct Node {
        Bounds bounds;
        /// Leaf: first position in `order`.
        uint32_t first = 0;
        /// Leaf: number of items (1 or more); 0 marks an inner node.
        uint32_t count = 0;
        uint32_t left = 0;
        uint32_t right = 0;
    };
    /// Called with an item index; may lower the max distance it is handed, pruning what is tested after.
    using Visitor = std::function<void(uint32_t item, float& maxT)>;

    std::vector<Node> nodes;
    std::vector<uint32_t> order;

    /// Appends the node over `order[first, first + count)` and its subtree, splitting at the median of the
    /// longest axis by selection (leaves of at most 4 items); returns its index.
    uint32_t buildNode(const std::vector<Bounds>& bounds, uint32_t first, uint32_t count);
    /// As `buildNode`, but halves in stored order and reorders nothing.
    uint32_t buildOrderedNode(const std::vector<Bounds>& bounds, uint32_t first, uint32_t count);
    /// Hands the visitor the items of every leaf whose box the segment start + t dir, t in [0, maxT],
    /// reaches; left subtrees before right ones.
    void queryNode(uint32_t index, const Math::Vector3& start, const Math::Vector3& dir, float& maxT,
        const Visitor& visitor) const;

    /// Templated traversal without the type-erased visitor; what the index itself runs.
    template<class Visit>
    void traverse(uint32_t index, const Math::Vector3& start, const Math::Vector3& dir, float& maxT,
        Visit&& visit) const;
};

/// The slab test: true when the segment start + t dir, t in [0, maxT], overlaps the box.
bool ImpactRayBounds(const Math::Vector3& start, const Math::Vector3& dir, const Math::Vector3& min,
    const Math::Vector3& max, float maxT);

/// Which static mesh surface of a scene a short segment through a point hits first: a top level over the
/// world bounds of the eligible mesh renderers and, per mesh object, a triangle hierarchy built on the
/// first query that reaches it. Scene execution thread only; owned by the scene's projected-decal record.
class ImpactSurfaceIndex {
public:
    struct Entry {
        uint64_t uuid = 0;
        std::shared_ptr<Mesh> mesh;
        Math::Matrix4x4 world;
    };
    struct Geometry {
        std::weak_ptr<Mesh> mesh;
        uint64_t vertexCount = 0;
        uint64_t indexCount = 0;
        /// Per accepted triangle, the position of its first index in the mesh's index array.
        std::vector<uint64_t> triangles;
        ImpactBVH bvh;
    };

    /// Takes the eligible renderers of the scene: refits the top level when the (UUID, mesh) list is
    /// unchanged, else rebuilds it; drops geometry of meshes that are gone.
    void synchronize(Scene& scene);
    /// The nearest surface along the segment from origin + 0.75 direction to origin - 0.75 direction that
    /// faces the direction (within about 75.5 degrees, either side of a triangle); null on a miss, and then
    /// neither output is written.
    Entity* query(Scene& scene, const Math::Vector3& origin, const Math::Vector3& direction,
        Math::Vector3& outPoint, Math::Vector3& outNormal);

    const std::vector<Entry>& entries() const { return m_entries; }
    const ImpactBVH& bvh() const { return m_bvh; }
    const std::unordered_map<const Mesh*, Geometry>& geometry() const { return m_geometry; }

private:
    Geometry& geometryFor(const std::shared_ptr<Mesh>& mesh);

    std::vector<Entry> m_entries;
    std::vector<ImpactBVH::Bounds> m_bounds;
    ImpactBVH m_bvh;
    std::unordered_map<const Mesh*, Geometry> m_geometry;
};

template<class Visit>
void ImpactBVH::traverse(
    uint32_t index, const Math::Vector3& start, const Math::Vector3& dir, float& maxT, Visit&& visit) const
{
    const Node& node = nodes[index];
    if (!ImpactRayBounds(start, dir, node.bounds.min, node.bounds.max, maxT))
        return;
    if (node.count > 0) {
        for (uint32_t i = node.first; i < node.first + node.count; ++i)
            visit(order[i], maxT);
        return;
    }
    traverse(node.left, start, dir, maxT, visit);
    traverse(node.right, start, dir, maxT, visit);
}

} // namespace Solvarin
