/*
 * Stores a collider's shape, size, centre and rotation, and queues a rebuild of the entity's body
 * when a setter changes one of them. Setters return early on an equal value; otherwise they write
 * the field first and then call queueRebuild, which hands the entity to the physics world.
 */
#include "Scene/Components/PhysicsCollider.h"

#include "Core/Entity.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Scene.h"

#include <algorithm>

namespace Solvarin {

void PhysicsCollider::queueRebuild()
{
    // With no entity, scene or physics world the edit is kept but no rebuild is queued.
    Entity* entity = getEntity();
    if (!entity || !entity->getScene())
        return;
    if (PhysicsWorld* world = entity->getScene()->getPhysicsWorld())
        world->queueBodyRebuild(entity);
}

void PhysicsCollider::setShapeType(ShapeType type)
{
    if (type == m_shapeType)
        return;
    m_shapeType = type;
    queueRebuild();
}

void PhysicsCollider::setSize(const Math::Vector3& size)
{
    const Math::Vector3 clamped {
        std::max(size.x, 0.001f), std::max(size.y, 0.001f), std::max(size.z, 0.001f)};
    if (clamped == m_size)
        return;
    m_size = clamped;
    queueRebuild();
}

void PhysicsCollider::setCenter(const Math::Vector3& center)
{
    if (center == m_center)
        return;
    m_center = center;
    queueRebuild();
}

void PhysicsCollider::setRotation(const Math::Vector3& degrees)
{
    if (degrees == m_rotation)
        return;
    m_rotation = degrees;
    queueRebuild();
}

} // namespace Solvarin
