/*
 * Walks an entity tree and folds the mesh geometry it finds into values the caller owns: a nearest
 * ray hit, an extent along an axis or a world box. The three public walks share one traversal and
 * differ only in what they do at an entity. Their results are in-out parameters, so several roots
 * can be chained by passing the same variables again. The last function stands apart and turns a
 * world point into a collider's local centre.
 */
#include "Runtime/EditorGeometry.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Solvarin::EditorGeometry {
namespace {

// Pre-order over the entity and its descendants, children in order, through
// an explicit stack so a deep hierarchy cannot exhaust the call stack.
template<typename Visit> void forEachInHierarchy(Entity* root, Visit&& visit)
{
    std::vector<Entity*> stack {root};
    while (!stack.empty()) {
        Entity* entity = stack.back();
        stack.pop_back();
        // A null root ends here too, so the public functions need no check of their own.
        if (!entity)
            continue;
        Transform* transform = entity->getTransform();
        // Children are reached through the transform, so an entity without one also hides
        // everything below it.
        if (!transform)
            continue;
        visit(*entity, *transform);
        const auto& children = transform->getChildren();
        // Pushed last to first because the stack pops the newest: children A, B go in as B, A, and
        // A's whole subtree is visited before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (*it)
                stack.push_back((*it)->getEntity());
    }
}

/// The mesh renderer's mesh, else the skinned mesh renderer's.
const Mesh* renderableMesh(const Entity& entity)
{
    // A mesh renderer settles the answer even when its mesh is null; the skinned renderer is asked
    // only if there is no mesh renderer at all.
    if (const MeshRenderer* renderer = entity.getComponent<MeshRenderer>())
        return renderer->getMesh().get();
    if (const SkinnedMeshRenderer* skinned = entity.getComponent<SkinnedMeshRenderer>())
        return skinned->mesh.get();
    return nullptr;
}

// Möller-Trumbore test of each triangle in mesh space. `best` is both the limit a hit must beat
// and the place the new distance goes.
void raycastMesh(const Mesh& mesh, const Math::Matrix4x4& world, const Ray& ray, float& best,
    Math::Vector3& point, bool& hit)
{
    // The local ray is the exact image of the world ray, so its parameter is the world one.
    const Math::Matrix4x4 toLocal = world.inversedAffine();
    const Math::Vector3 origin = toLocal.transformPoint(ray.origin);
    // The direction must not be normalised. With a mesh scaled by 2, a unit direction becomes 0.5
    // long and a triangle 10 away lies 5 away locally; 5 / 0.5 gives the world parameter 10 again.
    const Math::Vector3 direction = toLocal.transformDirection(ray.direction);
    const size_t vertexCount = mesh.vertices.size();

    auto test = [&](size_t i0, size_t i1, size_t i2) {
        // A triangle with an index beyond the vertices is skipped instead of read out of range.
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            return;
        const Math::Vector3& v0 = mesh.vertices[i0].position;
        const Math::Vector3 e1 = mesh.vertices[i1].position - v0;
        const Math::Vector3 e2 = mesh.vertices[i2].position - v0;
        const Math::Vector3 p = direction.cross(e2);
        const float det = e1.dot(p);
        // Drops triangles parallel to the ray and degenerate ones. The negated comparison also
        // catches a NaN determinant, and taking the absolute value lets both facings count.
        if (!(std::fabs(det) >= 1e-7f))
            return;
        const Math::Vector3 s = origin - v0;
        const float u = s.dot(p) / det;
        if (u < 0.0f || u > 1.0f)
            return;
        const Math::Vector3 q = s.cross(e1);
        const float v = direction.dot(q) / det;
        // u and v are weights of the second and third vertex: 0.7 and 0.4 are each in range, but
        // their sum of 1.1 lies outside the triangle.
        if (v < 0.0f || u + v > 1.0f)
            return;
        const float t = e2.dot(q) / det;
        if (t <= 1e-7f)
            return;
        // The strict comparison lets the first of two equally distant triangles win. The point
        // comes from the world ray, so it needs no transform back.
        if (t < best) {
            best = t;
            point = ray.origin + ray.direction * t;
            hit = true;
        }
    };

    const std::vector<uint32_t>& indices = mesh.indices;
    // With fewer than three indices the vertices themselves are read in triples. Seven vertices
    // give two triangles and the seventh is ignored.
    if (indices.size() < 3) {
        for (size_t i = 0; i + 2 < vertexCount; i += 3)
            test(i, i + 1, i + 2);
    } else {
        for (size_t i = 0; i + 2 < indices.size(); i += 3)
            test(indices[i], indices[i + 1], indices[i + 2]);
    }
}

} // namespace

// `hit` is never cleared here, so the caller sets it to false and `best` to the longest distance
// wanted before the first call.
void RaycastRenderableHierarchy(Entity* entity, const Ray& ray, float& best, Math::Vector3& point, bool& hit)
{
    forEachInHierarchy(entity, [&](Entity& e, Transform& transform) {
        const Mesh* mesh = renderableMesh(e);
        if (mesh && !mesh->vertices.empty())
            raycastMesh(*mesh, transform.getWorldMatrix(), ray, best, point, hit);
    });
}

void AccumulateRenderableProjection(
    Entity* entity, const Math::Vector3& axis, float& minimum, float& maximum, bool& found)
{
    forEachInHierarchy(entity, [&](Entity& e, Transform& transform) {
        const Mesh* mesh = renderableMesh(e);
        // An empty mesh's bounds are inverted and would project to the float limits.
        if (!mesh || mesh->vertices.empty())
            return;
        const Math::Matrix4x4& world = transform.getWorldMatrix();
        const Math::Vector3 lo = mesh->bounds.min, hi = mesh->bounds.max;
        // All eight corners are needed because a rotated box can reach its extreme along the axis
        // at any of them. The bits of `corner` pick the sides: 5 is binary 101, hence hi.x, lo.y,
        // hi.z.
        for (int corner = 0; corner < 8; ++corner) {
            const Math::Vector3 local {
                (corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z};
            // The axis is used as given, so the values are distances only if it has unit length.
            const float d = world.transformPoint(local).dot(axis);
            if (!found) {
                minimum = maximum = d;
                found = true;
            } else {
                minimum = std::min(minimum, d);
                maximum = std::max(maximum, d);
            }
        }
    });
}

void AccumulateRenderableHierarchyBounds(Entity* entity, AABB& box, bool& found)
{
    auto add = [&](const Math::Vector3& lo, const Math::Vector3& hi) {
        if (!found) {
            box = {lo, hi};
            found = true;
        } else {
            box.min = Math::Vector3::Min(box.min, lo);
            box.max = Math::Vector3::Max(box.max, hi);
        }
    };
    // Unlike the other two walks, this one asks for both renderer kinds, so an entity carrying
    // both contributes twice.
    forEachInHierarchy(entity, [&](Entity& e, Transform& transform) {
        if (const MeshRenderer* renderer = e.getComponent<MeshRenderer>()) {
            const Mesh* mesh = renderer->getMesh().get();
            if (mesh && !mesh->vertices.empty()) {
                Math::Vector3 lo, hi;
                transform.getWorldMatrix().transformAABB(mesh->bounds.min, mesh->bounds.max, lo, hi);
                add(lo, hi);
            }
        }
        if (const SkinnedMeshRenderer* skinned = e.getComponent<SkinnedMeshRenderer>(); skinned && skinned->mesh)
            add(skinned->getBoundsMin(), skinned->getBoundsMax());
    });
}

void SetColliderCenterWorld(Entity* entity, PhysicsCollider& collider, const Math::Vector3& worldPoint)
{
    Transform* transform = entity ? entity->getTransform() : nullptr;
    if (!transform)
        return;
    const Math::Vector3 scale = transform->getScale();
    const Math::Quaternion rotation = transform->getRotation();
    const float norm = rotation.lengthSquared();
    Math::Quaternion inverse = Math::Quaternion::Identity;
    // Conjugate over squared length, which inverts a quaternion that is not of unit length too. A
    // zero or non-finite one falls back to identity.
    if (std::isfinite(norm) && norm > 1e-12f)
        inverse = {-rotation.x / norm, -rotation.y / norm, -rotation.z / norm, rotation.w / norm};

    Math::Vector3 position = transform->getLocalPosition();
    if (const Transform* parent = transform->getParent()) {
        const Math::Vector4 p = parent->getWorldMatrix() * Math::Vector4(position.x, position.y, position.z, 1.0f);
        position = {p.x, p.y, p.z};
        if (std::fabs(p.w) > 1e-8f)
            position = position / p.w;
    }

    // Undoes translation, then rotation, then scale. For an unrotated entity at x = 10 with scale
    // 2, the world point x = 14 gives an offset of 4 and a centre of 2.
    const Math::Vector3 offset = inverse * (worldPoint - position);
    Math::Vector3 center = collider.getCenter();
    if (std::fabs(scale.x) > 1e-6f)
        center.x = offset.x / scale.x;
    if (std::fabs(scale.y) > 1e-6f)
        center.y = offset.y / scale.y;
    if (std::fabs(scale.z) > 1e-6f)
        center.z = offset.z / scale.z;
    // A NaN from a bad point must never reach the collider.
    if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(center.z))
        return;
    // An unchanged centre leaves the collider untouched.
    if (center.x == collider.getCenter().x && center.y == collider.getCenter().y
        && center.z == collider.getCenter().z)
        return;
    collider.setCenter(center);
}

} // namespace Solvarin::EditorGeometry
