// "Solvarin.BodyMotion": sampling any body of an entity, moving dynamic bodies directly.
#include "Modules/Services/Physics/ModuleRagdolls.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Physics/ModulePhysicsValues.h"
#include "Modules/Host/ModuleSlot.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"

namespace Solvarin {

namespace {

using namespace Modules::Physics;
using Modules::Host::run;

// A missing component counts as not standing, so this also serves as the null check for the
// collider.
bool standing(const Component* component)
{
    return component && component->isEnabled() && !component->isRemovalPending();
}

// The entity whose body a slot may act on, and its world; null when there is none. Bodies waiting
// for a rebuild are left alone: the rebuild would undo the change.
Entity* motionBody(uint64_t handle, bool dynamicOnly, PhysicsWorld*& world)
{
    Entity* entity = ModuleHost::resolveWritable(handle);
    if (!entity || !entity->isActiveInHierarchy() || !standing(entity->getComponent<PhysicsCollider>()))
        return nullptr;
    const Rigidbody* body = entity->getComponent<Rigidbody>();
    // A collider without a rigid body passes and can be sampled. A rigid body that exists but is
    // disabled or being removed rules the entity out.
    if (body && !standing(body))
        return nullptr;
    world = worldOf(entity);
    if (!world || world->isRebuildPending(entity->getUUID()))
        return nullptr;
    // Direct movement is limited to dynamic bodies that neither a character controller nor a
    // vehicle rig shares. Sampling passes false and skips these tests.
    if (dynamicOnly
        && (!body || body->getType() != RigidbodyType::Dynamic || entity->getComponent<CharacterController>()
            || world->getVehicleRigKind(entity) != 0))
        return nullptr;
    return entity;
}

uint32_t sample(uint64_t entity, SVVec3 point, SVBodyMotionSnapshot* out)
{
    return run<uint32_t>(
        0,
        [&]() -> uint32_t {
            PhysicsWorld* world = nullptr;
            Entity* target = out ? motionBody(entity, false, world) : nullptr;
            PhysicsWorld::BodyMotionSnapshot s;
            // `target` is tested first because `world` is certain to be set only when `motionBody`
            // returned an entity. The point is bounded before it reaches the physics world.
            if (!target || !bounded(point, kPositionLimit)
                || !world->sampleBodyMotion(target, toVector(point), s))
                return 0;
            *out = {toRecord(s.position), toRecord(s.centerOfMass), toRecord(s.rotation),
                toRecord(s.linearVelocity), toRecord(s.angularVelocity), toRecord(s.pointVelocity),
                uint32_t(s.motionType) + 1, s.awake ? 1u : 0u};
            return 1;
        },
        out);
}

uint32_t teleport(uint64_t entity, SVVec3 position, SVQuaternion rotation, uint32_t keepVelocity)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        PhysicsWorld* world = nullptr;
        Entity* target = motionBody(entity, true, world);
        Math::Quaternion unit;
        // `keepVelocity` must be exactly 0 or 1; a 2 is refused, not taken as true. `unitRotation`
        // both checks the four numbers and fills `unit`, so the rotation passed on below comes
        // from it and not from the raw record.
        if (!target || !bounded(position, kPositionLimit) || keepVelocity > 1
            || !unitRotation(rotation.x, rotation.y, rotation.z, rotation.w, unit))
            return 0;
        return world->teleportDynamicBody(target, toVector(position), unit, keepVelocity == 1) ? 1 : 0;
    });
}

uint32_t setMotion(uint64_t entity, SVVec3 pivot, SVVec3 linearVelocity, SVVec3 angularVelocity)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        PhysicsWorld* world = nullptr;
        Entity* target = motionBody(entity, true, world);
        // All three vectors are checked before anything is applied, so one bad velocity leaves the
        // body's motion untouched.
        if (!target || !bounded(pivot, kPositionLimit) || !bounded(linearVelocity, kVelocityLimit)
            || !bounded(angularVelocity, kVelocityLimit))
            return 0;
        // Kept in a local because `setBodyMotion` takes the pivot by address.
        const Math::Vector3 at = toVector(pivot);
        return world->setBodyMotion(target, toVector(linearVelocity), toVector(angularVelocity), &at) ? 1 : 0;
    });
}

const SVBodyMotionService kMotion {sizeof(SVBodyMotionService), 1, sample, teleport, setMotion};

} // namespace

const SVBodyMotionService* ModulePhysicsComponents::motion()
{
    return &kMotion;
}

} // namespace Solvarin
