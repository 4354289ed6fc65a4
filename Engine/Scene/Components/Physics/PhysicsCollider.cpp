/*
 * Keeps an entity's collision shape, surface response and layer filter, and tells the scene's
 * physics world when they change. Most setters bring the value into range, pass it through store
 * and call notifyChanged only when the stored field really differed. notifyChanged queues a
 * rebuild under the entity's UUID, so several edits in a row touch no body here. Creation may
 * first fit untouched default dimensions to the render mesh, while disabling and destroying take
 * the body out directly instead of queueing.
 */
#include "Scene/Components/Physics/PhysicsCollider.h"

#include "Scene/Entity.h"
#include "Physics/CollisionMesh.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Scene.h"
#include "Scene/SceneMath.h"

#include <algorithm>

namespace Solvarin {

namespace {

// Writes only on a difference and reports it, which lets callers skip a costly rebuild when a
// value is set again.
template<typename T> bool store(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void PhysicsCollider::notifyChanged()
{
    // Without an entity, a scene or a physics world the request is dropped, not remembered; the
    // field itself keeps its new value.
    Entity* entity = getEntity();
    if (!entity || !entity->getScene())
        return;
    if (PhysicsWorld* world = entity->getScene()->getPhysicsWorld())
        world->queueBodyRebuild(entity->getUUID());
}

void PhysicsCollider::OnCreate()
{
    Entity* entity = getEntity();
    if (autoFitOnCreate && entity) {
        std::shared_ptr<Mesh> mesh;
        // A MeshRenderer takes precedence even when it holds no mesh; the skinned renderer is
        // looked at only when there is no MeshRenderer.
        if (const MeshRenderer* renderer = entity->getComponent<MeshRenderer>())
            mesh = renderer->getMesh();
        else if (const SkinnedMeshRenderer* skinned = entity->getComponent<SkinnedMeshRenderer>())
            mesh = skinned->mesh;
        if (mesh) {
            const Math::Vector3 extent = mesh->bounds.max - mesh->bounds.min;
            const Math::Vector3 middle = (mesh->bounds.min + mesh->bounds.max) * 0.5f;
            switch (m_shapeType) {
            case ShapeType::Box:
            case ShapeType::Ramp:
                // Only dimensions still at their defaults are fitted, so authored sizes survive
                // creation. Bounds from (-1, 0, -1) to (1, 2, 1) give size (2, 2, 2) and centre
                // (0, 1, 0).
                if (m_size == Math::Vector3(1.0f, 1.0f, 1.0f)) {
                    m_size = extent;
                    m_center = middle;
                }
                break;
            case ShapeType::Sphere:
                if (m_radius == 0.5f)
                    m_radius = 0.5f * std::max({extent.x, extent.y, extent.z});
                break;
            case ShapeType::Capsule:
                // Both values must be at their defaults, since they are fitted as a pair. A mesh
                // 0.6 wide, 1.8 tall and 0.4 deep gives height 1.8 and radius 0.3.
                if (m_height == 1.0f && m_radius == 0.5f) {
                    m_height = extent.y;
                    m_radius = 0.5f * std::max(extent.x, extent.z);
                }
                break;
            default:
                break;
            }
        }
    }
    notifyChanged();
}

void PhysicsCollider::OnEnable()
{
    notifyChanged();
}

void PhysicsCollider::OnDisable()
{
    Entity* entity = getEntity();
    if (!entity || !entity->getScene())
        return;
    if (PhysicsWorld* world = entity->getScene()->getPhysicsWorld())
        world->removeBody(entity);
}

void PhysicsCollider::OnDestroy()
{
    OnDisable();
}

void PhysicsCollider::setShapeType(ShapeType type)
{
    if (type != ShapeType::Mesh)
        m_collisionMesh.reset();
    if (store(m_shapeType, type))
        notifyChanged();
}

// There is no comparison here: a null pointer is stored as well, and the shape becomes Mesh either
// way.
void PhysicsCollider::setCollisionMesh(std::shared_ptr<const CollisionMesh> mesh)
{
    m_collisionMesh = std::move(mesh);
    m_shapeType = ShapeType::Mesh;
    autoFitOnCreate = false;
    notifyChanged();
}

void PhysicsCollider::setSize(const Math::Vector3& size)
{
    // Clamping comes before the comparison, so asking twice for a size of 0 stores 0.001 once and
    // queues one rebuild. The other clamped setters rely on the same order.
    const Math::Vector3 clamped {atLeast(size.x, 0.001f), atLeast(size.y, 0.001f), atLeast(size.z, 0.001f)};
    if (store(m_size, clamped))
        notifyChanged();
}

void PhysicsCollider::setRadius(float radius)
{
    if (store(m_radius, atLeast(radius, 0.001f)))
        notifyChanged();
}

void PhysicsCollider::setHeight(float height)
{
    if (store(m_height, atLeast(height, 0.001f)))
        notifyChanged();
}

void PhysicsCollider::setCenter(const Math::Vector3& center)
{
    if (store(m_center, center))
        notifyChanged();
}

void PhysicsCollider::setRotation(const Math::Vector3& degrees)
{
    if (store(m_rotation, degrees))
        notifyChanged();
}

void PhysicsCollider::setTrigger(bool trigger)
{
    if (store(m_trigger, trigger))
        notifyChanged();
}

void PhysicsCollider::setFriction(float friction)
{
    if (store(m_friction, atLeast(friction, 0.0f)))
        notifyChanged();
}

void PhysicsCollider::setRestitution(float restitution)
{
    if (store(m_restitution, atLeast(restitution, 0.0f)))
        notifyChanged();
}

void PhysicsCollider::setFrictionCombine(CombineMode mode)
{
    if (store(m_frictionCombine, mode))
        notifyChanged();
}

void PhysicsCollider::setRestitutionCombine(CombineMode mode)
{
    if (store(m_restitutionCombine, mode))
        notifyChanged();
}

void PhysicsCollider::setCollisionLayer(uint32_t layer)
{
    // The mask has 32 bits, one per layer, so 31 is the highest layer it can address.
    if (store(m_collisionLayer, std::min(layer, 31u)))
        notifyChanged();
}

void PhysicsCollider::setCollisionMask(uint32_t mask)
{
    if (store(m_collisionMask, mask))
        notifyChanged();
}

} // namespace Solvarin
