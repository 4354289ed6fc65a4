/*
 * Builds a binary tree of boxes in one flat node array and tests rays against those boxes. A build
 * must run beginBuild(), then addLeaf() per body, then finishBuild(), which recursively reorders
 * the leaves so that each leaf node owns a contiguous run of them. The traversal templates in the
 * header read both arrays and call rayHitsBox() for nodes and leaves alike.
 */
#include "Physics/Backend/QueryTree.h"

#include <algorithm>

namespace Solvarin::PhysicsBackend {

namespace {

constexpr uint32_t LeafSize = 2;

float axisOf(const Vec3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

Aabb merge(const Aabb& a, const Aabb& b)
{
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)},
        {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)}};
}

} // namespace

void QueryTree::beginBuild()
{
    m_leaves.clear();
    m_nodes.clear();
}

void QueryTree::addLeaf(uint32_t index, const Aabb& bounds)
{
    Leaf leaf;
    leaf.bounds = bounds;
    leaf.centre = {0.5f * (bounds.min.x + bounds.max.x), 0.5f * (bounds.min.y + bounds.max.y),
        0.5f * (bounds.min.z + bounds.max.z)};
    leaf.index = index;
    m_leaves.push_back(leaf);
}

void QueryTree::finishBuild()
{
    if (m_leaves.empty()) {
        return;
    }
    // Each split leaves both halves non-empty, so n leaves need at most 2n - 1 nodes and the array
    // does not reallocate during the recursion.
    m_nodes.reserve(2 * m_leaves.size());
    m_nodes.emplace_back();
    build(0, 0, uint32_t(m_leaves.size()));
}

void QueryTree::build(uint32_t node, uint32_t begin, uint32_t end)
{
    // Needs begin < end, which the empty check in finishBuild() and the halving below guarantee.
    Aabb bounds = m_leaves[begin].bounds;
    Aabb centres {m_leaves[begin].centre, m_leaves[begin].centre};
    for (uint32_t i = begin + 1; i < end; ++i) {
        bounds = merge(bounds, m_leaves[i].bounds);
        centres = merge(centres, {m_leaves[i].centre, m_leaves[i].centre});
    }
    m_nodes[node].bounds = bounds;
    if (end - begin <= LeafSize) {
        m_nodes[node].first = begin;
        m_nodes[node].count = end - begin;
        return;
    }
    const float ex = centres.max.x - centres.min.x;
    const float ey = centres.max.y - centres.min.y;
    const float ez = centres.max.z - centres.min.z;
    const int axis = (ex >= ey && ex >= ez) ? 0 : (ey >= ez ? 1 : 2);
    // Halving by count, not by position, keeps the depth logarithmic even when centres coincide,
    // so the fixed 64-entry traversal stacks suffice. Five leaves split into 2 and 3, and the 3
    // into 1 and 2.
    const uint32_t middle = begin + (end - begin) / 2;
    // Ties broken by index keep the split independent of the selection's internals.
    std::nth_element(m_leaves.begin() + begin, m_leaves.begin() + middle, m_leaves.begin() + end,
        [axis](const Leaf& a, const Leaf& b) {
            const float ca = axisOf(a.centre, axis);
            const float cb = axisOf(b.centre, axis);
            return ca < cb || (ca == cb && a.index < b.index);
        });
    // Children are allocated as a pair so the right one follows the left.
    const uint32_t left = uint32_t(m_nodes.size());
    m_nodes.emplace_back();
    m_nodes.emplace_back();
    m_nodes[node].first = left;
    m_nodes[node].count = 0;
    build(left, begin, middle);
    build(left + 1, middle, end);
}

bool QueryTree::rayHitsBox(
    const Vec3& origin, const Vec3& inverse, const bool parallel[3], const Aabb& box, float limit)
{
    // Starting at 0 rejects boxes wholly behind the origin. Slabs of 2..5 and 3..7 leave the
    // overlap 3..5, a hit unless limit is below 3.
    float enter = 0.0f;
    float exit = limit;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float inv[3] = {inverse.x, inverse.y, inverse.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int k = 0; k < 3; ++k) {
        // The inverse is stored as 0 for such an axis, so the slab arithmetic would mean nothing;
        // the origin must already lie between the two planes.
        if (parallel[k]) {
            if (o[k] < lo[k] || o[k] > hi[k]) {
                return false;
            }
            continue;
        }
        float t1 = (lo[k] - o[k]) * inv[k];
        float t2 = (hi[k] - o[k]) * inv[k];
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        enter = std::max(enter, t1);
        exit = std::min(exit, t2);
        if (enter > exit) {
            return false;
        }
    }
    return true;
}

} // namespace Solvarin::PhysicsBackend
