/*
 * Holds the motion settings of an entity's body and asks the scene's physics world for a rebuild
 * when one of them changes. Setters compare the clamped value with the stored one first, so
 * repeated writes cost nothing. Creating, enabling and disabling queue a rebuild unconditionally,
 * while destruction removes the body at once.
 */
#include "Scene/Components/Physics/Rigidbody.h"

#include "Scene/Entity.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Scene.h"
#include "Scene/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

void Rigidbody::notifyChanged()
{
    // A component outside a scene, or in one without a physics world, keeps its settings but
    // queues nothing.
    Entity* entity = getEntity();
    if (!entity || !entity->getScene())
        return;
    if (PhysicsWorld* world = entity->getScene()->getPhysicsWorld())
        world->queueBodyRebuild(entity->getUUID());
}

void Rigidbody::OnCreate()
{
    notifyChanged();
}

void Rigidbody::OnEnable()
{
    notifyChanged();
}

void Rigidbody::OnDisable()
{
    // Disabling queues a rebuild and leaves the current body in place for now, unlike OnDestroy.
    notifyChanged();
}

void Rigidbody::OnDestroy()
{
    Entity* entity = getEntity();
    if (!entity || !entity->getScene())
        return;
    if (PhysicsWorld* world = entity->getScene()->getPhysicsWorld())
        world->removeBody(entity);
}

void Rigidbody::setType(RigidbodyType type)
{
    if (type == m_type)
        return;
    m_type = type;
    notifyChanged();
}

void Rigidbody::setMass(float mass)
{
    // Clamped before comparing, so repeating a mass of 0 finds 0.01 already stored and returns
    // early.
    mass = atLeast(mass, 0.01f);
    if (mass == m_mass)
        return;
    m_mass = mass;
    notifyChanged();
}

void Rigidbody::setCenterOfMassOffset(const Math::Vector3& offset)
{
    // This must precede the distance test: a NaN difference compares false with the threshold and
    // would otherwise be stored.
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y) || !std::isfinite(offset.z))
        return;
    const Math::Vector3 d {offset.x - m_centerOfMassOffset.x, offset.y - m_centerOfMassOffset.y,
        offset.z - m_centerOfMassOffset.z};
    // The limit is a squared length, so moves shorter than 1e-6 are ignored. Small moves still add
    // up, because the difference is taken from the last stored offset: steps of 2e-7 from zero get
    // through once they total more than 1e-6.
    if (d.x * d.x + d.y * d.y + d.z * d.z < 1e-12f)
        return;
    m_centerOfMassOffset = offset;
    notifyChanged();
}

void Rigidbody::setLinearDamping(float damping)
{
    damping = atLeast(damping, 0.0f);
    if (damping == m_linearDamping)
        return;
    m_linearDamping = damping;
    notifyChanged();
}

void Rigidbody::setAngularDamping(float damping)
{
    damping = atLeast(damping, 0.0f);
    if (damping == m_angularDamping)
        return;
    m_angularDamping = damping;
    notifyChanged();
}

void Rigidbody::setUseGravity(bool useGravity)
{
    if (useGravity == m_useGravity)
        return;
    m_useGravity = useGravity;
    notifyChanged();
}

void Rigidbody::setContinuousCollision(bool continuous)
{
    if (continuous == m_continuousCollision)
        return;
    m_continuousCollision = continuous;
    notifyChanged();
}

void Rigidbody::setAllowSleep(bool allowSleep)
{
    if (allowSleep == m_allowSleep)
        return;
    m_allowSleep = allowSleep;
    notifyChanged();
}

} // namespace Solvarin
