/*
 * Turns flat body records into a collider and rigid body on an entity, and reads them back, behind
 * a table of four slots. Configuring checks the record by itself, then the entity it is meant for,
 * and only then writes, so a refused record leaves the components as they were. Motion and shape
 * count from 1 in the records and from 0 in the engine enums. The physics body follows later
 * through a queued rebuild, which the state slot reports while it is outstanding.
 */
#include "Modules/Services/Physics/ModuleBodies.h"

#include "Modules/Services/Physics/ModuleBodyTargets.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Physics/CollisionMesh.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>

namespace Solvarin {

namespace Modules::Physics {

bool notNegative(float value)
{
    return std::isfinite(value) && value >= 0.0f;
}

Entity* liveTarget(uint64_t handle)
{
    return ModuleHost::canMutate(handle) ? ModuleHost::resolve(handle) : nullptr;
}

// A null component counts as not pending, so callers can pass the result of `getComponent`
// straight in.
bool pendingRemoval(const Component* component)
{
    return component && component->isRemovalPending() && component->getEntity()
        && component->getEntity()->getScene();
}

PhysicsCollider* colliderOf(uint64_t handle, Entity*& entity)
{
    entity = liveTarget(handle);
    return entity ? entity->getComponent<PhysicsCollider>() : nullptr;
}

// Checks the record without looking at an entity. The null test and the exact size test come
// first, because the other fields may be read only once both have passed.
bool validBody(const SVBodyDescription* d, bool allowMesh)
{
    if (!d || d->structSize != sizeof(SVBodyDescription) || d->motion < 1 || d->motion > 3 || d->shape < 1
        || d->shape > (allowMesh ? 5u : 4u) || d->flags >= 32)
        return false;
    if (!finiteVector(d->size) || !finiteVector(d->center) || !finiteVector(d->rotation)
        || !finiteVector(d->centerOfMassOffset))
        return false;
    const auto unit = [](float value) { return notNegative(value) && value <= 1.0f; };
    // The mass test is a negated acceptance, so NaN fails it just as 0.005 does. Both damping
    // values and restitution must lie in 0 to 1, while friction has no upper bound.
    if (!notNegative(d->radius) || !notNegative(d->height) || !(std::isfinite(d->mass) && d->mass >= 0.01f)
        || !unit(d->linearDamping) || !unit(d->angularDamping) || !unit(d->restitution)
        || !notNegative(d->friction) || d->frictionCombine > 3 || d->restitutionCombine > 3
        || d->surfaceId < 0 || d->collisionLayer > 31)
        return false;
    // Only the dimensions a shape uses get a minimum: all three size axes for 1 and 4, the radius
    // for 2 and 3, and also the height for 3. The remaining fields still had to be finite above.
    switch (d->shape) {
    case 1:
    case 4:
        return d->size.x >= 0.001f && d->size.y >= 0.001f && d->size.z >= 0.001f;
    case 2:
    case 3:
        // The square must fit a float as well: a radius of 1e20 is finite, but its square
        // overflows to infinity and is refused.
        if (!(d->radius >= 0.001f && std::isfinite(d->radius * d->radius)))
            return false;
        // Shape 3 needs a height of at least twice its radius: 0.5 with 1.0 passes, 0.6 with 1.0
        // does not. Doubling in double precision cannot overflow for a large float radius.
        return d->shape == 2
            || (2.0 * static_cast<double>(d->radius) <= static_cast<double>(d->height)
                && std::isfinite(d->height * d->height));
    default:
        return true;
    }
}

bool bodyAllowed(Entity& entity, const SVBodyDescription& d, bool withMesh, Entity*& ignored)
{
    ignored = nullptr;
    PhysicsWorld* world = worldOf(&entity);
    if (!world)
        return false;
    if (pendingRemoval(entity.getComponent<PhysicsCollider>())
        || pendingRemoval(entity.getComponent<Rigidbody>()))
        return false;
    // Beside a character controller only motion 3 without a mesh and with the gravity bit clear is
    // accepted. The character slot holds to the matching rule from its side.
    if (entity.getComponent<CharacterController>() && (withMesh || d.motion != 3 || (d.flags & 2u) != 0))
        return false;
    if (world->getVehicleRigKind(&entity) != 0)
        return false;
    // Handle 0 means nothing is ignored. Any other handle must resolve to a changeable entity in
    // the same scene, otherwise the whole configure is refused.
    if (d.ignoredEntity != 0) {
        ignored = liveTarget(d.ignoredEntity);
        if (!ignored || ignored->getScene() != entity.getScene())
            return false;
    }
    return true;
}

bool configureBody(
    uint64_t handle, const SVBodyDescription* description, std::shared_ptr<const CollisionMesh> mesh)
{
    Entity* entity = liveTarget(handle);
    Entity* ignored = nullptr;
    // The order matters: `validBody` rejects a null description before the next check dereferences
    // it. All refusals happen here, ahead of the first added component.
    if (!entity || !validBody(description, mesh != nullptr)
        || !bodyAllowed(*entity, *description, mesh != nullptr, ignored))
        return false;
    const SVBodyDescription& d = *description;
    auto* collider = entity->getComponent<PhysicsCollider>();
    if (!collider)
        collider = entity->addComponent<PhysicsCollider>();
    auto* body = entity->getComponent<Rigidbody>();
    if (!body)
        body = entity->addComponent<Rigidbody>();

    collider->autoFitOnCreate = false;
    // Shape 1 becomes enum value 0, and so on up to shape 5 as value 4, which `validBody` admits
    // only when a mesh is supplied.
    collider->setShapeType(static_cast<PhysicsCollider::ShapeType>(d.shape - 1));
    if (mesh)
        collider->setCollisionMesh(std::move(mesh));
    collider->setSize(toVector(d.size));
    collider->setRadius(d.radius);
    collider->setHeight(d.height);
    collider->setCenter(toVector(d.center));
    collider->setRotation(toVector(d.rotation));
    collider->setTrigger((d.flags & 16u) != 0);
    collider->setFriction(d.friction);
    collider->setRestitution(d.restitution);
    collider->setFrictionCombine(static_cast<PhysicsCollider::CombineMode>(d.frictionCombine));
    collider->setRestitutionCombine(static_cast<PhysicsCollider::CombineMode>(d.restitutionCombine));
    collider->surfaceId = static_cast<PhysicsCollider::SurfaceType>(d.surfaceId);
    collider->setCollisionLayer(d.collisionLayer);
    collider->setCollisionMask(d.collisionMask);
    // Stored as a UUID, not as the module handle it arrived as; describing the body looks the
    // entity up again and issues a handle.
    collider->ignoredEntity = ignored ? ignored->getUUID() : UUID(0);

    body->setType(static_cast<RigidbodyType>(d.motion - 1));
    body->setMass(d.mass);
    body->setCenterOfMassOffset(toVector(d.centerOfMassOffset));
    body->setLinearDamping(d.linearDamping);
    body->setAngularDamping(d.angularDamping);
    body->setUseGravity((d.flags & 2u) != 0);
    body->setContinuousCollision((d.flags & 4u) != 0);
    body->setAllowSleep((d.flags & 8u) != 0);

    // One flag drives both components, and `setEnabled` is called only on a real change.
    const bool enabled = (d.flags & 1u) != 0;
    if (collider->isEnabled() != enabled)
        collider->setEnabled(enabled);
    if (body->isEnabled() != enabled)
        body->setEnabled(enabled);
    // Queued after the last write so that the rebuild sees the complete settings. The world cannot
    // be null here, since `bodyAllowed` has already refused an entity without one.
    worldOf(entity)->queueBodyRebuild(entity->getUUID());
    return true;
}

} // namespace Modules::Physics

namespace {

using namespace Modules::Physics;
using Modules::Host::run;

uint32_t configureBodySlot(uint64_t entity, const SVBodyDescription* description)
{
    // Passing no mesh makes shape 5 invalid through this slot.
    return run<uint32_t>(0, [&] { return configureBody(entity, description, nullptr) ? 1u : 0u; });
}

uint32_t describeBodySlot(uint64_t entity, SVBodyDescription* out)
{
    return run<uint32_t>(
        0,
        [&]() -> uint32_t {
            Entity* resolved = nullptr;
            // A null `out` ends the call before the handle is looked up. When a collider comes
            // back, `resolved` is set too.
            const PhysicsCollider* collider = out ? colliderOf(entity, resolved) : nullptr;
            if (!collider)
                return 0;
            const auto* body = resolved->getComponent<Rigidbody>();
            SVBodyDescription d {};
            d.structSize = sizeof(SVBodyDescription);
            // Without a rigid body the record reports motion 1, and further down mass 1 and
            // damping 0.05, values that `validBody` accepts.
            d.motion = body ? static_cast<uint32_t>(body->getType()) + 1 : 1;
            d.shape = static_cast<uint32_t>(collider->getShapeType()) + 1;
            // Enabled means both components are on, so a disabled body under an enabled collider
            // reads as off. Configuring with that record then switches both off.
            const bool enabled = collider->isEnabled() && (!body || body->isEnabled());
            d.flags = (enabled ? 1u : 0u) | (collider->isTrigger() ? 16u : 0u);
            if (body) {
                d.flags |= (body->getUseGravity() ? 2u : 0u) | (body->getContinuousCollision() ? 4u : 0u)
                    | (body->getAllowSleep() ? 8u : 0u);
            }
            d.size = toRecord(collider->getSize());
            d.center = toRecord(collider->getCenter());
            d.rotation = toRecord(collider->getRotation());
            d.centerOfMassOffset = body ? toRecord(body->getCenterOfMassOffset()) : SVVec3 {0, 0, 0};
            d.radius = collider->getRadius();
            d.height = collider->getHeight();
            d.mass = body ? body->getMass() : 1.0f;
            d.linearDamping = body ? body->getLinearDamping() : 0.05f;
            d.angularDamping = body ? body->getAngularDamping() : 0.05f;
            d.friction = collider->getFriction();
            d.restitution = collider->getRestitution();
            d.frictionCombine = static_cast<uint32_t>(collider->getFrictionCombine());
            d.restitutionCombine = static_cast<uint32_t>(collider->getRestitutionCombine());
            d.surfaceId = static_cast<int32_t>(collider->surfaceId);
            d.collisionLayer = collider->getCollisionLayer();
            d.collisionMask = collider->getCollisionMask();
            // An ignored entity that can no longer be found in the scene is reported as 0, the
            // same as none.
            Entity* ignored = collider->ignoredEntity.value() != 0
                ? resolved->getScene()->findEntity(collider->ignoredEntity)
                : nullptr;
            d.ignoredEntity = ignored ? ModuleHost::handle(ignored) : 0;
            *out = d;
            return 1;
        },
        out);
}

uint32_t bodyStateSlot(uint64_t entity, SVBodyState* out)
{
    return run<uint32_t>(
        0,
        [&]() -> uint32_t {
            Entity* resolved = nullptr;
            const PhysicsCollider* collider = out ? colliderOf(entity, resolved) : nullptr;
            if (!collider)
                return 0;
            const auto* body = resolved->getComponent<Rigidbody>();
            PhysicsWorld* world = worldOf(resolved);
            SVBodyState s {};
            s.enabled = collider->isEnabled() && (!body || body->isEnabled()) ? 1 : 0;
            s.removalPending = pendingRemoval(collider) || pendingRemoval(body) ? 1 : 0;
            s.rebuildPending = world && world->isRebuildPending(resolved->getUUID()) ? 1 : 0;
            Math::Vector3 linear, angular;
            // Velocities are read only from a settled, enabled body. In every other case
            // `hasVelocity` stays 0 and both vectors stay zero, yet the slot still returns 1
            // because the state itself is valid.
            if (!s.removalPending && !s.rebuildPending && s.enabled && world
                && world->getBodyMotion(resolved, linear, angular)) {
                s.hasVelocity = 1;
                s.linearVelocity = toRecord(linear);
                s.angularVelocity = toRecord(angular);
            }
            *out = s;
            return 1;
        },
        out);
}

uint32_t removeBodySlot(uint64_t entity)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        Entity* resolved = liveTarget(entity);
        if (!resolved)
            return 0;
        auto* collider = resolved->getComponent<PhysicsCollider>();
        auto* body = resolved->getComponent<Rigidbody>();
        // Needs at least one of the two components and refuses if either is already on its way
        // out, so repeating the call while a removal is pending returns 0.
        if ((!collider && !body) || pendingRemoval(collider) || pendingRemoval(body))
            return 0;
        Scene* scene = resolved->getScene();
        bool queued = true;
        for (Component* component : {static_cast<Component*>(collider), static_cast<Component*>(body)}) {
            // The request stands to the left of `&&` so that it is made for the body even after
            // the collider's request failed. The result is 1 only if every request made was
            // accepted.
            if (component)
                queued = scene->requestRemoveComponent(resolved, component) && queued;
        }
        // The physics body is taken out within this call, without waiting for the component
        // removals that were just requested.
        if (PhysicsWorld* world = worldOf(resolved))
            world->removeBody(resolved);
        return queued ? 1 : 0;
    });
}

const SVBodiesService kBodies {
    sizeof(SVBodiesService), 1, configureBodySlot, describeBodySlot, bodyStateSlot, removeBodySlot};

} // namespace

const SVBodiesService* ModulePhysicsComponents::bodies()
{
    return &kBodies;
}

} // namespace Solvarin
