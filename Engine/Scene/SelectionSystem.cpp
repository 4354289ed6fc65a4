/*
 * Keeps one shared list of selected entities and finds the entity under a screen point. The front
 * of the list is the primary selection. For picking, screenPointToRay makes a world ray,
 * raycastAll filters the candidates, and raycastEntity tests the entity's world box before its
 * triangles. A ray that cannot be built comes back with a zero direction, which raycastEntity
 * treats as a miss. The list holds plain pointers without owning them, so an entity has to be
 * removed from it before it is destroyed, and nothing here locks it.
 */
#include "Scene/SelectionSystem.h"

#include "Core/Math/Finite.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector4.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/SceneMath.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace Solvarin {

using Math::Matrix4x4;
using Math::Vector3;
using Math::Vector4;

namespace {

constexpr float kLargest = 3.4028235e38f;
// Larger meshes are picked by their bounds so that a click stays cheap.
constexpr size_t kMaxPickTriangles = 200000;

// Exact, case-sensitive match: "Main Camera 2" does not match.
bool unpickableByName(std::string_view name)
{
    using namespace std::literals;
    return name == "Main Camera"sv || name == "Editor Gizmo"sv || name == "Directional Light"sv;
}

} // namespace

std::vector<Entity*> SelectionSystem::s_selectedEntities;

// Null leaves the selection empty rather than holding a null entry.
void SelectionSystem::setSelectedEntity(Entity* entity)
{
    s_selectedEntities.clear();
    if (entity)
        s_selectedEntities.push_back(entity);
}

// getSelection() hands out the list itself, so a caller may pass that same list back; it is then
// left as it is. Nulls and duplicates in `entities` are not filtered out.
void SelectionSystem::setSelection(const std::vector<Entity*>& entities)
{
    if (&entities != &s_selectedEntities)
        s_selectedEntities = entities;
}

// A newly added entity goes to the front and becomes the primary one: toggling C on [A, B] gives
// [C, A, B], and toggling C again gives [A, B].
void SelectionSystem::toggleSelection(Entity* entity)
{
    if (!entity)
        return;
    auto it = std::find(s_selectedEntities.begin(), s_selectedEntities.end(), entity);
    if (it == s_selectedEntities.end())
        s_selectedEntities.insert(s_selectedEntities.begin(), entity);
    else
        s_selectedEntities.erase(it);
}

// Drops all occurrences and keeps the order of the rest; if the front entity goes, the next one
// becomes primary.
void SelectionSystem::removeEntity(Entity* entity)
{
    if (!entity)
        return;
    s_selectedEntities.erase(
        std::remove(s_selectedEntities.begin(), s_selectedEntities.end(), entity), s_selectedEntities.end());
}

Entity* SelectionSystem::getSelectedEntity()
{
    return s_selectedEntities.empty() ? nullptr : s_selectedEntities.front();
}

// The live list, not a copy: changes made through the reference change the selection, and adding
// or removing entities can invalidate iterators into it.
std::vector<Entity*>& SelectionSystem::getSelection()
{
    return s_selectedEntities;
}

void SelectionSystem::clearSelection()
{
    s_selectedEntities.clear();
}

// Unprojects the point at depth 0 and depth 1; the first is the origin and the normalised
// difference the direction.
Ray SelectionSystem::screenPointToRay(
    const Math::Vector2& point, const Math::Vector2& viewSize, Camera* camera)
{
    // Written as "not above 0" so that a NaN size gives the zero ray too.
    if (!camera || !(viewSize.x > 0.0f) || !(viewSize.y > 0.0f))
        return {};
    // Maps 0..size to -1..1: x = 480 in a view 1920 wide gives -0.5. Y is not flipped, so point.y
    // = 0 maps to -1.
    const float ndcX = 2.0f * point.x / viewSize.x - 1.0f;
    const float ndcY = 2.0f * point.y / viewSize.y - 1.0f;
    const Matrix4x4 inverse = camera->getViewProjectionMatrix().inversed();
    auto unproject = [&](float depth) {
        const Vector4 r = inverse * Vector4(ndcX, ndcY, depth, 1.0f);
        return r.w != 0.0f ? Vector3(r.x / r.w, r.y / r.w, r.z / r.w) : Vector3(r.x, r.y, r.z);
    };
    const Vector3 nearPoint = unproject(0.0f);
    const Vector3 difference = unproject(1.0f) - nearPoint;
    // A NaN cursor or an unbounded unprojection must not leak NaN into the
    // tools that follow the ray.
    if (!Math::finite(nearPoint) || !Math::finite(difference))
        return {};
    // If both depths unproject to the same point the direction stays zero, avoiding a division by
    // zero.
    const float lengthSquared = difference.lengthSquared();
    Ray ray {nearPoint, Vector3::Zero};
    if (lengthSquared > 0.0f)
        ray.direction = difference / std::sqrt(lengthSquared);
    if (!Math::finite(ray.direction))
        return {};
    return ray;
}

// Slab test: narrows [tNear, tFar] axis by axis until it is empty or all three are done. From z =
// -5 along +z, a box from -1 to 1 gives 4 and 6, so the distance is 4. As tNear starts at 0, an
// origin inside the box gives 0 and a box behind the ray misses. outDistance is written on a hit
// alone.
bool SelectionSystem::rayIntersectsAABB(const Ray& ray, const AABB& box, float& outDistance)
{
    float tNear = 0.0f;
    float tFar = kLargest;
    for (int axis = 0; axis < 3; ++axis) {
        const float origin = ray.origin[axis];
        const float d = ray.direction[axis];
        const float lo = box.min[axis];
        const float hi = box.max[axis];
        // Nearly parallel to this slab: dividing would be unstable, so the origin must already lie
        // between the two planes. A NaN bound fails the test.
        if (std::fabs(d) < 1e-8f) {
            if (!(origin >= lo && origin <= hi))
                return false;
            continue;
        }
        const float t1 = (lo - origin) / d;
        const float t2 = (hi - origin) / d;
        // With a NaN, std::min and std::max would depend on argument order, so it counts as a
        // miss.
        if (std::isnan(t1) || std::isnan(t2))
            return false;
        tNear = std::max(tNear, std::min(t1, t2));
        tFar = std::min(tFar, std::max(t1, t2));
        if (tNear > tFar)
            return false;
    }
    outDistance = tNear;
    return true;
}

// Boxes the eight transformed corners of the mesh bounds, so a rotated mesh gets a box that may be
// larger than its shape. Without usable bounds the result is a unit cube around the entity's
// position.
AABB SelectionSystem::getEntityBounds(Entity* entity)
{
    if (!entity)
        return {};
    Transform* transform = entity->getTransform();
    const MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
    const Mesh* mesh = renderer ? renderer->getMesh().get() : nullptr;
    // A mesh without vertices keeps its inverted initial bounds; its corners
    // would span all of space, so it is boxed like an entity without a mesh.
    if (mesh && mesh->bounds.min.x <= mesh->bounds.max.x && mesh->bounds.min.y <= mesh->bounds.max.y
        && mesh->bounds.min.z <= mesh->bounds.max.z) {
        const Matrix4x4& world = transform ? transform->getWorldMatrix() : Matrix4x4::Identity;
        const Vector3& lo = mesh->bounds.min;
        const Vector3& hi = mesh->bounds.max;
        // Starts inverted so that the first expand() sets both ends.
        AABB box {Vector3(kLargest, kLargest, kLargest), Vector3(-kLargest, -kLargest, -kLargest)};
        const float* m = world.m;
        if (m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f) {
            // w is exactly 1: the corners' products are shared, summed in the
            // order a full matrix-vector product uses, so the box is the same.
            float products[3][3][2];
            for (int row = 0; row < 3; ++row) {
                for (int axis = 0; axis < 3; ++axis) {
                    // Columns are stored one after another, with the translation at 12 to 14.
                    // Scale 2 and translation 10 on x with bounds -1..1 give products -2 and 2, so
                    // corners at x = 8 and 12.
                    products[row][axis][0] = m[4 * axis + row] * lo[axis];
                    products[row][axis][1] = m[4 * axis + row] * hi[axis];
                }
            }
            for (int i = 0; i < 8; ++i) {
                // Each bit of i picks the low or high end of one axis: i = 5 means high x, low y,
                // high z.
                const int sx = i & 1, sy = (i >> 1) & 1, sz = (i >> 2) & 1;
                Vector3 corner;
                for (int row = 0; row < 3; ++row)
                    corner[row]
                        = products[row][0][sx] + products[row][1][sy] + products[row][2][sz] + m[12 + row];
                box.expand(corner);
            }
            return box;
        }
        for (int i = 0; i < 8; ++i) {
            const Vector3 corner {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
            // General path for a matrix whose bottom row is not 0, 0, 0, 1, where each corner may
            // have its own w.
            box.expand(divideByW(world * Vector4(corner, 1.0f)));
        }
        return box;
    }
    Vector3 position;
    if (transform) {
        // The parent's matrix places the local position in the world; the entity's own rotation
        // and scale do not affect the cube.
        position = transform->getLocalPosition();
        if (const Transform* parent = transform->getParent())
            position = divideByW(parent->getWorldMatrix() * Vector4(position, 1.0f));
    }
    const Vector3 half(0.5f, 0.5f, 0.5f);
    return {position - half, position + half};
}

// Fills outHit just when it returns true. Distances are in units of the direction's length, so
// they equal world distances for a normalised ray.
bool SelectionSystem::raycastEntity(const Ray& ray, Entity* entity, RaycastHit& outHit)
{
    if (!entity || !Math::finite(ray.origin) || !Math::finite(ray.direction)
        || ray.direction == Vector3::Zero)
        return false;
    float boundsDistance = 0.0f;
    // Cheap rejection before the triangle loop; for a mesh that is not tested by triangles, this
    // distance is the result.
    if (!rayIntersectsAABB(ray, getEntityBounds(entity), boundsDistance))
        return false;

    const MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
    const Mesh* mesh = renderer ? renderer->getMesh().get() : nullptr;
    float distance = boundsDistance;
    if (mesh && !mesh->indices.empty() && mesh->indices.size() / 3 <= kMaxPickTriangles) {
        const Transform* transform = entity->getTransform();
        // The local direction is not normalised, so t means the same in both spaces.
        const Matrix4x4 inverse
            = transform ? transform->getWorldMatrix().inversedAffine() : Matrix4x4::Identity;
        const Vector3 origin = divideByW(inverse * Vector4(ray.origin, 1.0f));
        // With scale 2, a world ray from z = -10 along +z starts at -5 with direction 0.5 in mesh
        // space; a surface at local -1 gives t = 4 / 0.5 = 8, the world distance to z = -2.
        const Vector3 direction = inverse.transformDirection(ray.direction);

        const std::vector<uint32_t>& indices = mesh->indices;
        const std::vector<Vertex>& vertices = mesh->vertices;
        const size_t vertexCount = vertices.size();
        float best = kLargest;
        bool found = false;
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            const uint32_t i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2];
            // A bad index skips its triangle instead of reading past the vertex array.
            if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
                continue;
            const Vector3& v0 = vertices[i0].position;
            const Vector3 e1 = vertices[i1].position - v0;
            const Vector3 e2 = vertices[i2].position - v0;
            // Möller-Trumbore test: u and v are barycentric coordinates and t the distance. A det
            // near zero means a ray parallel to the triangle or a degenerate triangle; taking its
            // absolute value lets both faces be hit.
            const Vector3 p = direction.cross(e2);
            const float det = e1.dot(p);
            if (std::fabs(det) < 1e-7f)
                continue;
            const float inv = 1.0f / det;
            const Vector3 s = origin - v0;
            const float u = s.dot(p) * inv;
            if (u < 0.0f || u > 1.0f)
                continue;
            const Vector3 q = s.cross(e1);
            const float v = direction.dot(q) * inv;
            if (v < 0.0f || u + v > 1.0f)
                continue;
            const float t = e2.dot(q) * inv;
            if (t >= 0.0f && t < best) {
                best = t;
                found = true;
            }
        }
        // Crossing the box without touching a triangle is a miss, so a click through a gap in the
        // mesh reaches what lies behind.
        if (!found)
            return false;
        distance = best;
    }
    outHit.hit = true;
    outHit.distance = distance;
    outHit.point = ray.origin + ray.direction * distance;
    outHit.entity = entity;
    return true;
}

// Returns the nearest hit; at equal distances the earlier candidate stays, because the comparison
// is strict. With no hit the default RaycastHit comes back.
RaycastHit SelectionSystem::raycastAll(const Ray& ray, const std::vector<Entity*>& candidates)
{
    RaycastHit result;
    for (Entity* entity : candidates) {
        if (!entity || !entity->isActiveInHierarchy() || entity->isEditorOnly()
            || unpickableByName(entity->getName()) || entity->getComponent<Camera>())
            continue;
        // A light without a MeshRenderer would otherwise be hit through its unit cube.
        if (entity->getComponent<Light>() && !entity->getComponent<MeshRenderer>())
            continue;
        RaycastHit hit;
        if (raycastEntity(ray, entity, hit) && hit.distance < result.distance)
            result = hit;
    }
    return result;
}

} // namespace Solvarin
