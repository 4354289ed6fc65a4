/*
 * Cooks collision meshes for entity bodies and reads the cooked geometry back. A cook request is
 * checked, its geometry is copied from caller arrays or a render mesh, and the result is cooked
 * and tried at the entity's scale before the body is configured with it. Failures on that path
 * leave a status and message in the caller's result record. The read calls find the collider's
 * cooked mesh again and copy out its summary, vertices and indices.
 */
#include "Modules/Services/Physics/ModuleBodies.h"

#include "Modules/Services/Physics/ModuleBodyTargets.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Host/ModuleSlot.h"
#include "Physics/CollisionMesh.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

namespace Solvarin {

namespace {

using namespace Modules::Physics;
using Modules::Host::run;

// These limits apply to caller arrays and render meshes alike. The index limit is three times the
// vertex limit, which allows 262144 triangles; hulls have the much lower vertex limit.
constexpr uint64_t kMaxVertices = 262144;
constexpr uint64_t kMaxIndices = 786432;
constexpr uint64_t kMaxHullVertices = 4096;

constexpr const char* kInvalid = "Invalid collider request";

// Replaces the whole record, so a later report leaves nothing of an earlier one. A null `result`
// is allowed and simply drops the report.
void report(SVColliderCookResult* result, uint32_t status, std::string_view message)
{
    if (!result)
        return;
    // The copy below stops one byte short of the array, so this zero fill also ends the message
    // with a null character, even when a long text is cut.
    std::memset(result, 0, sizeof *result);
    result->status = status;
    // An empty view may hold no pointer at all, which memcpy must never be handed.
    const size_t length = std::min(message.size(), sizeof result->message - 1);
    if (length > 0)
        std::memcpy(result->message, message.data(), length);
}

} // namespace

// Copies positions, and indices for a triangle mesh, out of a render mesh. Skinned or oversized
// meshes return false before either output is touched.
bool Modules::Physics::renderMeshGeometry(
    const Mesh& mesh, bool hull, std::vector<Math::Vector3>& vertices, std::vector<uint32_t>& indices)
{
    if (mesh.hasSkinWeights || !mesh.skinWeights.empty() || mesh.vertices.size() > kMaxVertices
        || mesh.indices.size() > kMaxIndices || (hull && mesh.vertices.size() > kMaxHullVertices))
        return false;
    vertices.clear();
    vertices.reserve(mesh.vertices.size());
    for (const Vertex& vertex : mesh.vertices)
        vertices.push_back(vertex.position);
    // A hull is built from points alone, so the render mesh's triangles are dropped.
    if (hull)
        indices.clear();
    else
        indices = mesh.indices;
    return true;
}

namespace {

// The geometry of a cook: copied from the module's arrays or its render mesh, so later edits of
// either leave the cooked collider as it was.
bool gatherMesh(uint64_t entity, const SVCollisionMeshDescription& m, std::vector<Math::Vector3>& vertices,
    std::vector<uint32_t>& indices)
{
    const bool hull = m.kind == 2;
    // Source 0 means the caller's own arrays; any other value is looked up as a render mesh. The
    // counts are checked before `reserve` and the loop rely on them.
    if (m.source == 0) {
        if (!m.vertices || m.vertexCount < 3 || m.vertexCount > kMaxVertices || m.indexCount > kMaxIndices
            || (m.indexCount > 0 && !m.indices))
            return false;
        // For a hull even a non-null index pointer with a count of 0 is refused.
        if (hull && (m.vertexCount > kMaxHullVertices || m.indexCount != 0 || m.indices))
            return false;
        vertices.reserve(m.vertexCount);
        for (uint64_t i = 0; i < m.vertexCount; ++i)
            vertices.push_back(toVector(m.vertices[i]));
        // With no indices this is an empty range; adding 0 to a null pointer is valid in C++.
        indices.assign(m.indices, m.indices + m.indexCount);
        return true;
    }
    // A request that names a render mesh must leave every array field empty, so there is never a
    // doubt which geometry is meant.
    if (m.vertices || m.vertexCount || m.indices || m.indexCount)
        return false;
    // The shared pointer keeps the mesh alive while its data is copied.
    const std::shared_ptr<Mesh> mesh = ModuleRenderResources::collisionSource(entity, m.source);
    return mesh && renderMeshGeometry(*mesh, hull, vertices, indices);
}

// Returns 1 only after the body is configured. Status 1 marks a refused request, 2 a failed cook,
// 3 a scaled shape that could not be made, and 0 success.
uint32_t cookBody(uint64_t entity, const SVBodyDescription* body, const SVCollisionMeshDescription* mesh,
    SVColliderCookResult* result)
{
    // Reported up front so that each bare `return 0` below already leaves a valid refusal in
    // `result`; the more specific failures overwrite it.
    report(result, 1, kInvalid);
    Entity* resolved = liveTarget(entity);
    Entity* ignored = nullptr;
    if (!resolved || !mesh || !validBody(body, true) || body->shape != 5
        || mesh->structSize != sizeof(SVCollisionMeshDescription) || (mesh->kind != 1 && mesh->kind != 2)
        || !bodyAllowed(*resolved, *body, true, ignored))
        return 0;
    // Kind 1 is accepted only with motion 1. Kind 2, the hull, skips this test and may use
    // whatever motion `validBody` and `bodyAllowed` let through.
    if (mesh->kind == 1 && body->motion != 1) {
        report(result, 1, "Triangle colliders require static motion");
        return 0;
    }
    const Math::Vector3 scale = resolved->getTransform()->getScale();
    // The squared length is tested too, because components that are finite on their own can
    // overflow once squared. Mirrored scales fail the lower bound, since a negative component is
    // below 0.001.
    if (!Modules::Host::finite({scale.x, scale.y, scale.z}) || !std::isfinite(scale.lengthSquared())
        || scale.x < 0.001f || scale.y < 0.001f || scale.z < 0.001f) {
        report(result, 1, "Positive world scale >=0.001 is required");
        return 0;
    }
    std::vector<Math::Vector3> vertices;
    std::vector<uint32_t> indices;
    if (!gatherMesh(entity, *mesh, vertices, indices))
        return 0;
    std::string error;
    // The vectors are moved into the cook and must not be read afterwards.
    auto cooked = CollisionMesh::cook(
        static_cast<CollisionMesh::Kind>(mesh->kind), std::move(vertices), std::move(indices), error);
    if (!cooked) {
        report(result, 2, error);
        return 0;
    }
    // A trial at the entity's present scale; the returned shape is not kept. It runs before
    // `configureBody`, so a mesh that cooks but can't be scaled never reaches the body.
    if (!cooked->scaledShape(scale)) {
        report(result, 3, "Backend rejected scaled collision geometry");
        return 0;
    }
    if (!configureBody(entity, body, std::move(cooked)))
        return 0;
    report(result, 0, {});
    return 1;
}

// Turns exceptions into status 3 with their text, replacing whatever `cookBody` had reported, so a
// throw such as a failed allocation still gives the caller a reason.
uint32_t cook(uint64_t entity, const SVBodyDescription* body, const SVCollisionMeshDescription* mesh,
    SVColliderCookResult* result)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        try {
            return cookBody(entity, body, mesh, result);
        } catch (const std::exception& e) {
            report(result, 3, e.what());
        } catch (...) {
            report(result, 3, "Collision cooking failed");
        }
        return 0;
    });
}

// The cooked mesh of a live target's collider, while neither its collider nor its rigid body
// waits for removal.
const CollisionMesh* collision(uint64_t entity)
{
    Entity* resolved = nullptr;
    const PhysicsCollider* collider = colliderOf(entity, resolved);
    if (!collider || pendingRemoval(collider) || collider->getShapeType() != PhysicsCollider::ShapeType::Mesh
        || !collider->getCollisionMesh() || pendingRemoval(resolved->getComponent<Rigidbody>()))
        return nullptr;
    // A borrowed pointer: the collider keeps ownership, so the callers below copy what they need
    // within the same call and don't store it.
    return collider->getCollisionMesh().get();
}

SVCollisionMeshInfo infoOf(const CollisionMesh& mesh)
{
    SVCollisionMeshInfo info {};
    info.kind = static_cast<uint32_t>(mesh.getKind());
    info.vertexCount = mesh.getVertices().size();
    info.indexCount = mesh.getIndices().size();
    info.boundsMin = toRecord(mesh.getBoundsMin());
    info.boundsMax = toRecord(mesh.getBoundsMax());
    return info;
}

uint32_t info(uint64_t entity, SVCollisionMeshInfo* out)
{
    return run<uint32_t>(
        0,
        [&]() -> uint32_t {
            const CollisionMesh* mesh = out ? collision(entity) : nullptr;
            if (!mesh)
                return 0;
            *out = infoOf(*mesh);
            return 1;
        },
        out);
}

// Returns -1 for a refused request, 0 when the buffers don't fit and 1 when done. For a mesh of 8
// vertices and 36 indices, capacities of 8 and 30 give 0: `info` holds the needed counts and
// neither buffer is written.
int32_t readCollisionMesh(uint64_t entity, SVCollisionMeshInfo* info, SVVec3* vertices, size_t vertexCapacity,
    uint32_t* indices, size_t indexCapacity)
{
    return run<int32_t>(
        -1,
        [&]() -> int32_t {
            const CollisionMesh* mesh = info ? collision(entity) : nullptr;
            if (!mesh || (!vertices && vertexCapacity != 0) || (!indices && indexCapacity != 0))
                return -1;
            *info = infoOf(*mesh);
            // Both buffers null is a size query, answered by `info` alone.
            if (!vertices && !indices)
                return 1;
            const auto& points = mesh->getVertices();
            const auto& triangles = mesh->getIndices();
            // A list that is empty may have a null buffer. Both lists are checked before either is
            // copied, so a partial result is never written.
            if ((!points.empty() && !vertices) || (!triangles.empty() && !indices)
                || vertexCapacity < points.size() || indexCapacity < triangles.size())
                return 0;
            for (size_t i = 0; i < points.size(); ++i)
                vertices[i] = toRecord(points[i]);
            std::copy(triangles.begin(), triangles.end(), indices);
            return 1;
        },
        info);
}

const SVMeshCollidersService kMeshes {sizeof(SVMeshCollidersService), 1, cook, info, readCollisionMesh};

} // namespace

const SVMeshCollidersService* ModulePhysicsComponents::meshes()
{
    return &kMeshes;
}

} // namespace Solvarin
