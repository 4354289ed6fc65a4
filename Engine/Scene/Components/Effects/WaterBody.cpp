/*
 * Keeps the process-wide list of water bodies, builds a ringed surface mesh from the shoreline and
 * tells whether a world point lies over the water. Starting a body lists it, builds its mesh, then
 * fills the cached inverse matrix and box. Each update first moves an ocean under the main camera
 * and only then refreshes that cache. The containment test relies on the cached box and matrix, so
 * a moved entity is tested at its old place until the next refresh.
 */
#include "Scene/Components/Effects/WaterBody.h"

#include "Scene/Entity.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cstdint>

namespace Solvarin {

namespace {

constexpr uint32_t kRings = 32;
/// Fraction of the way to the shore over which the surface fades out.
constexpr float kShoreFade = 0.15f;

// With 8 points, a mesh of 9 vertices and 24 indices counts as the plain fan. The generated
// surface has 32 × 8 + 1 = 257 vertices, so calling `ensureSurfaceMesh` again leaves it in place.
bool needsSurface(const Mesh* mesh, size_t points)
{
    if (!mesh || mesh->indices.empty())
        return true;
    // A single fan over this outline is replaced by the ringed surface.
    return mesh->vertices.size() == points + 1 && mesh->indices.size() == 3 * points;
}

} // namespace

std::vector<WaterBody*> WaterBody::s_Bodies;

namespace {

/// The entity's world position: the parent's world matrix applied to the local position (divided by w), or
/// the local position without a parent.
Math::Vector3 waterWorldPosition(const Transform& transform)
{
    const Transform* parent = transform.getParent();
    return parent ? parent->getWorldMatrix().transformPoint(transform.getLocalPosition())
                  : transform.getLocalPosition();
}

} // namespace

void WaterBody::listBody()
{
    // Both `OnEnable` and `OnStart` come here, so a body already listed must not be added twice.
    if (std::find(s_Bodies.begin(), s_Bodies.end(), this) == s_Bodies.end())
        s_Bodies.push_back(this);
}

void WaterBody::unlistBody()
{
    // Does nothing for a body that is not listed, so disable, destroy and the destructor may all
    // run in turn.
    s_Bodies.erase(std::remove(s_Bodies.begin(), s_Bodies.end(), this), s_Bodies.end());
}

WaterBody::~WaterBody()
{
    unlistBody();
}

void WaterBody::OnEnable()
{
    listBody();
}

void WaterBody::OnDisable()
{
    unlistBody();
}

void WaterBody::OnDestroy()
{
    unlistBody();
}

void WaterBody::OnStart()
{
    listBody();
    ensureSurfaceMesh();
    refreshCachedGeometry();
}

void WaterBody::OnUpdate(float dt)
{
    Entity* entity = getEntity();
    // Written as a negated comparison so that a NaN step is rejected too.
    if (!entity || !entity->getScene() || !(dt > 0.0f))
        return;
    Transform* transform = entity->getTransform();
    const Camera* camera = Camera::s_MainCamera;
    const Entity* cameraEntity = camera ? camera->getEntity() : nullptr;
    if (ocean && transform && cameraEntity && cameraEntity->getTransform()) {
        const Math::Vector3 eye = waterWorldPosition(*cameraEntity->getTransform());
        const Math::Vector3 own = waterWorldPosition(*transform);
        // Only x and z follow the camera; the water keeps its own height.
        const Math::Vector3 target {eye.x, own.y, eye.z};
        const Transform* parent = transform->getParent();
        // The local position is relative to the parent, so the world target goes back through the
        // parent's inverse matrix.
        transform->setLocalPosition(parent ? parent->getWorldMatrix().inversed().transformPoint(target) : target);
        transform->markDirty();
    }
    refreshCachedGeometry();
}

void WaterBody::refreshCachedGeometry()
{
    const Entity* entity = getEntity();
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    const Math::Matrix4x4 world = transform ? transform->getWorldMatrix() : Math::Matrix4x4::Identity;
    worldToLocal = world.inversed();
    // Starts from the inverted box so the first point sets both minimum and maximum.
    worldBounds = emptyBounds();
    for (const Math::Vector2& point : shoreline) {
        const Math::Vector3 p = world.transformPoint({point.x, 0.0f, point.y});
        worldBounds[0] = std::min(worldBounds[0], p.x);
        worldBounds[2] = std::min(worldBounds[2], p.z);
        worldBounds[3] = std::max(worldBounds[3], p.x);
        worldBounds[5] = std::max(worldBounds[5], p.z);
    }
}

bool WaterBody::contains(float x, float z) const
{
    const Entity* entity = getEntity();
    const size_t n = shoreline.size();
    if (n < 3 || !entity)
        return false;
    if (x < worldBounds[0] || x > worldBounds[3] || z < worldBounds[2] || z > worldBounds[5])
        return false;
    const Transform* transform = entity->getTransform();
    // The query has no height, so the body's own stands in for it.
    const float y = transform ? waterWorldPosition(*transform).y : 0.0f;
    const Math::Vector3 local = worldToLocal.transformPoint({x, y, z});
    bool inside = false;
    // `j` trails `i` by one and starts at the last point, which closes the outline.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Math::Vector2& a = shoreline[i];
        const Math::Vector2& b = shoreline[j];
        // An edge counts only when its ends lie on different sides of the point's z, so the
        // divisor is never zero. For the square (0,0), (4,0), (4,4), (0,4) and the point (1,2),
        // only the edge at x = 4 lies to the right: one flip, so inside.
        if ((local.z < b.y) != (local.z < a.y) && local.x < a.x + (local.z - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

void WaterBody::ensureSurfaceMesh()
{
    Entity* entity = getEntity();
    const size_t n = shoreline.size();
    if (!entity || n < 3)
        return;
    MeshRenderer* renderer = entity->addComponent<MeshRenderer>();
    if (!needsSurface(renderer->getMesh().get(), n))
        return;

    Vertex blank;
    blank.normal = {0.0f, 1.0f, 0.0f};
    blank.tangent = {1.0f, 0.0f, 0.0f};
    blank.bitangent = {0.0f, 0.0f, -1.0f};
    blank.color = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<Vertex> vertices(kRings * n + 1, blank);
    vertices[0].uv0 = vertices[0].uv1 = {0.5f, 0.5f};
    for (uint32_t i = 0; i < kRings; ++i) {
        const float g = float(i + 1) / float(kRings);
        // Full opacity up to 85 % of the way out, then a smooth fall to 0 on the shoreline. Ring
        // 28 has g = 0.875, f = 0.833 and alpha of about 0.93.
        const float f = std::clamp((1.0f - g) / kShoreFade, 0.0f, 1.0f);
        const float alpha = f * f * (3.0f - 2.0f * f);
        for (size_t j = 0; j < n; ++j) {
            Vertex& v = vertices[i * n + j + 1];
            const Math::Vector2 p = shoreline[j];
            // Rings shrink towards the entity's local origin, not towards the middle of the
            // outline.
            v.position = {g * p.x, 0.0f, g * p.y};
            v.uv0 = v.uv1 = {g * p.x, g * p.y};
            v.bitangent = {0.0f, 0.0f, 1.0f};
            v.color = {1.0f, 1.0f, 1.0f, alpha};
        }
    }

    std::vector<uint32_t> indices;
    // Per shoreline point: 3 indices for the centre fan and 6 for each of the 31 gaps between
    // rings. The number depends on `kRings`.
    indices.reserve(189 * n);
    // Ring positions count from 1 because vertex 0 is the centre; the last one wraps to 1.
    const auto next = [n](size_t j) { return j == n ? size_t(1) : j + 1; };
    for (size_t j = 1; j <= n; ++j)
        indices.insert(indices.end(), {0u, uint32_t(next(j)), uint32_t(j)});
    for (size_t i = 1; i < kRings; ++i) {
        for (size_t j = 1; j <= n; ++j) {
            const auto c = uint32_t(i * n + j);
            const auto cn = uint32_t(i * n + next(j));
            const auto p = uint32_t((i - 1) * n + j);
            const auto pn = uint32_t(cn - n);
            // Two triangles fill the quad between neighbouring rings. With n = 4, i = 1, j = 4: c
            // = 8, cn = 5, p = 4, pn = 1.
            indices.insert(indices.end(), {p, cn, c, p, pn, cn});
        }
    }

    auto mesh = std::make_shared<Mesh>();
    mesh->setName(kSurfaceMeshName);
    mesh->setVertices(std::move(vertices));
    // Must be read before the indices are moved away.
    const auto count = uint32_t(indices.size());
    mesh->setIndices(std::move(indices));
    mesh->setSubmeshes({Submesh {0, count, 0}});
    mesh->doubleSided = true;
    renderer->setMesh(std::move(mesh));
}

} // namespace Solvarin
