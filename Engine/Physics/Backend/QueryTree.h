#pragma once

#include "Physics/Backend/BackendMath.h"

#include <cstdint>
#include <vector>

namespace Solvarin::PhysicsBackend {

/// Bounding-volume tree over body bounds for the world's own ray and shape queries.
/// Rebuilt from scratch when the world moved, so queries never touch Bullet's broad
/// phase (whose internal order feeds the simulation). Storage is kept between builds.
class QueryTree {
public:
    static constexpr uint32_t None = 0xFFFFFFFFu;

    /// Starts a new build; previous leaves are dropped.
    void beginBuild();
    /// Adds one leaf carrying `index`.
    void addLeaf(uint32_t index, const Aabb& bounds);
    /// Builds the nodes over the added leaves.
    void finishBuild();

    /// Calls visit(index) for every leaf whose bounds the ray origin + t * vector meets
    /// for some t in 0..limit; `limit` may shrink while visiting (closest-hit pruning).
    template<typename Visit>
    void forEachRayCandidate(const Vec3& origin, const Vec3& vector, const float& limit, Visit&& visit) const;

    /// Calls visit(index) for every leaf whose bounds overlap `bounds`.
    template<typename Visit> void forEachOverlap(const Aabb& bounds, Visit&& visit) const;

private:
    struct Node {
        Aabb bounds;
        uint32_t first = 0; // first child node, or first leaf for a leaf node
        uint32_t count = 0; // leaves in a leaf node, 0 for an inner node
    };
    struct Leaf {
        Aabb bounds;
        Vec3 centre;
        uint32_t index = 0;
    };

    void build(uint32_t node, uint32_t begin, uint32_t end);
    static bool rayHitsBox(
        const Vec3& origin, const Vec3& inverse, const bool parallel[3], const Aabb& box, float limit);

    std::vector<Leaf> m_leaves;
    std::vector<Node> m_nodes;
};

template<typename Visit>
void QueryTree::forEachRayCandidate(
    const Vec3& origin, const Vec3& vector, const float& limit, Visit&& visit) const
{
    if (m_nodes.empty()) {
        return;
    }
    const bool parallel[3] = {vector.x == 0.0f, vector.y == 0.0f, vector.z == 0.0f};
    const Vec3 inverse {parallel[0] ? 0.0f : 1.0f / vector.x, parallel[1] ? 0.0f : 1.0f / vector.y,
        parallel[2] ? 0.0f : 1.0f / vector.z};
    uint32_t stack[64];
    uint32_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node& node = m_nodes[stack[--depth]];
        if (!rayHitsBox(origin, inverse, parallel, node.bounds, limit < 1.0f ? limit : 1.0f)) {
            continue;
        }
        if (node.count > 0) {
            for (uint32_t i = 0; i < node.count; ++i) {
                const Leaf& leaf = m_leaves[node.first + i];
                if (rayHitsBox(origin, inverse, parallel, leaf.bounds, limit < 1.0f ? limit : 1.0f)) {
                    visit(leaf.index);
                }
            }
        } else if (depth + 2 <= 64) {
            stack[depth++] = node.first + 1;
            stack[depth++] = node.first;
        }
    }
}

template<typename Visit> void QueryTree::forEachOverlap(const Aabb& bounds, Visit&& visit) const
{
    if (m_nodes.empty()) {
        return;
    }
    uint32_t stack[64];
    uint32_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node& node = m_nodes[stack[--depth]];
        if (!node.bounds.overlaps(bounds)) {
            continue;
        }
        if (node.count > 0) {
            for (uint32_t i = 0; i < node.count; ++i) {
                const Leaf& leaf = m_leaves[node.first + i];
                if (leaf.bounds.overlaps(bounds)) {
                    visit(leaf.index);
                }
            }
        } else if (depth + 2 <= 64) {
            stack[depth++] = node.first + 1;
            stack[depth++] = node.first;
        }
    }
}

} // namespace Solvarin::PhysicsBackend
