// "Solvarin.ColliderBounds": reading and editing the bounds and enabled flag of an entity's collider.
#include "Modules/Services/Physics/ModuleRagdolls.h"

#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Physics/ModulePhysicsValues.h"
#include "Modules/Host/ModuleSlot.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"

#include <mutex>

namespace Solvarin {

namespace {

using namespace Modules::Physics;
using Modules::Host::run;

// The target's collider when owner and target may be acted on; null otherwise.
PhysicsCollider* ownedCollider(uint64_t owner, uint64_t target, Entity** entity = nullptr)
{
    // Every lookup starts from the owner and target pair, so a target that exists but doesn't
    // resolve for this owner ends in the same null as one with no collider.
    const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, target);
    PhysicsCollider* collider = pair ? pair.target->getComponent<PhysicsCollider>() : nullptr;
    if (!collider || collider->isRemovalPending())
        return nullptr;
    // Written only once the collider is accepted; on a null return the caller's pointer keeps its
    // earlier value.
    if (entity)
        *entity = pair.target;
    return collider;
}

// As `ownedCollider`, for a handle that must name the collider itself.
PhysicsCollider* ownedCollider(uint64_t owner, const SVComponentHandle& handle, Entity** entity = nullptr)
{
    PhysicsCollider* collider = ownedCollider(owner, handle.entity, entity);
    // The instance id ties the handle to one particular collider. If the entity's collider now has
    // another id, the result is null, even though `entity` has already been set by the call above.
    return collider && collider->getInstanceId() == handle.component ? collider : nullptr;
}

// Vehicle rigs own their collider's shape and state.
bool drivesVehicle(Entity* entity)
{
    // An entity without a physics world counts as not driving a vehicle, so edits to its collider
    // go ahead.
    const PhysicsWorld* world = worldOf(entity);
    return world && world->getVehicleRigKind(entity) != 0;
}

uint32_t readBounds(uint64_t owner, uint64_t target, SVColliderBounds* out)
{
    return run<uint32_t>(
        0,
        [&]() -> uint32_t {
            const PhysicsCollider* collider = out ? ownedCollider(owner, target) : nullptr;
            if (!collider)
                return 0;
            *out = {{target, collider->getInstanceId()}, toRecord(collider->getCenter()),
                toRecord(collider->getSize()), collider->isTrigger() ? 1u : 0u, 0};
            return 1;
        },
        out);
}

uint32_t setBox(uint64_t owner, SVComponentHandle handle, const SVBoxColliderUpdate* update)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        Entity* entity = nullptr;
        PhysicsCollider* collider = update ? ownedCollider(owner, handle, &entity) : nullptr;
        // The size must match exactly, and `trigger` must be 0 or 1; a value such as 2 refuses the
        // whole update.
        if (!collider || update->structSize != sizeof(SVBoxColliderUpdate) || update->trigger > 1)
            return 0;
        const Math::Vector3 center = toVector(update->center), size = toVector(update->size);
        // Written as a negated `>` so that a NaN component is refused along with zero and negative
        // ones. Every check stands before the first setter, so a refused update leaves the
        // collider unchanged.
        if (!finiteLength(center) || !finiteLength(size) || !(size.x > 0.0f && size.y > 0.0f && size.z > 0.0f)
            || drivesVehicle(entity))
            return 0;
        collider->setShapeType(PhysicsCollider::ShapeType::Box);
        collider->setTrigger(update->trigger == 1);
        collider->setCenter(center);
        collider->setSize(size);
        return 1;
    });
}

uint32_t readState(uint64_t owner, SVComponentHandle handle, SVColliderState* out)
{
    return run<uint32_t>(
        0,
        [&]() -> uint32_t {
            const PhysicsCollider* collider = out ? ownedCollider(owner, handle) : nullptr;
            if (!collider)
                return 0;
            *out = {collider->getHeight(), collider->isEnabled() ? 1u : 0u};
            return 1;
        },
        out);
}

uint32_t setEnabled(uint64_t owner, SVComponentHandle handle, int32_t enabled)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        Entity* entity = nullptr;
        PhysicsCollider* collider = ownedCollider(owner, handle, &entity);
        if (!collider || (enabled != 0 && enabled != 1) || drivesVehicle(entity))
            return 0;
        // A collider already in the requested state reports success without queueing a rebuild.
        if (collider->isEnabled() == (enabled == 1))
            return 1;
        collider->setEnabled(enabled == 1);
        // The flag is changed before the rebuild is queued. Without a world there is nothing to
        // queue, and the call still returns 1.
        if (PhysicsWorld* world = worldOf(entity))
            world->queueBodyRebuild(entity);
        return 1;
    });
}

// The last two slots are null in version 1; version 2 fills them with `readState` and
// `setEnabled`.
const SVColliderBoundsService kBounds {24, 1, readBounds, setBox, nullptr, nullptr};

} // namespace

const SVColliderBoundsService* ModulePhysicsComponents::colliderBounds()
{
    return &kBounds;
}

// The table is filled once under `call_once`, so threads racing on the first call all see it
// complete. Later calls return the same address.
const SVColliderBoundsService* ModulePhysicsComponents::colliderBoundsV2()
{
    static SVColliderBoundsService table {};
    static std::once_flag once;
    std::call_once(once, [] {
        table = {sizeof(SVColliderBoundsService), 2, readBounds, setBox, readState, setEnabled};
    });
    return &table;
}

} // namespace Solvarin
