// "Solvarin.LegacySurvival": a creature's survival behaviour run from script, perception through sensor
// leases bound to the creature, and the equipment views of the owner's scene.
#include "Modules/Services/Actors/ModuleLegacyActors.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Actors/LegacyActorAccess.h"
#include "Modules/Services/Actors/LegacyActorSensors.h"
#include "Modules/Services/Actors/LegacyEquipmentView.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <string>

namespace Solvarin {

namespace {

using Modules::Actors::Creature;
using Modules::Host::finite;
using Modules::Host::flag;
using Modules::Host::run;

bool survivalState(const EnemyController& controller, SVLegacySurvivalState& out)
{
    // A yaw that is not finite fails the whole read before out is touched, so callers may pass
    // their own output directly and never see a partial state.
    const float yaw = controller.driverSettings.yawOffsetDegrees;
    if (!std::isfinite(yaw))
        return false;
    out = {yaw, controller.policyPursue ? 1u : 0u,
        controller.state == EnemyController::State::GettingUp ? 1u : 0u};
    return true;
}

int32_t describeSurvivalActor(
    uint64_t owner, uint64_t actor, SVComponentHandle* outHandle, SVLegacySurvivalState* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Creature creature
                = outHandle && out ? Modules::Actors::creatureOf(owner, actor) : Creature {};
            // The state is built in a local first because two outputs must agree: handle and state
            // are written together, or neither is. The handle takes the id of the owning
            // component, which is what creatureFor expects back in the later calls.
            SVLegacySurvivalState state {};
            if (!creature || !survivalState(*creature.controller, state))
                return 0;
            *outHandle = {actor, creature.owning->getInstanceId()};
            *out = state;
            return 1;
        },
        outHandle, out);
}

int32_t readSurvivalState(uint64_t owner, SVComponentHandle actor, SVLegacySurvivalState* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Creature creature = out ? Modules::Actors::creatureFor(owner, actor) : Creature {};
            // Writing straight into the caller's record is fine here, as survivalState assigns it
            // only on success.
            return creature && survivalState(*creature.controller, *out) ? 1 : 0;
        },
        out);
}

int32_t applySurvivalPolicy(uint64_t owner, SVComponentHandle actor, const SVActorPolicy* policy)
{
    return run<int32_t>(0, [&] {
        // The whole policy is validated before the creature is looked up, so it is applied
        // complete or not at all. The anchor has to be finite even when useAnchor is 0, because it
        // is passed on in either case.
        if (!policy || !finite(policy->anchor) || !flag(policy->activate) || !flag(policy->pursue)
            || !flag(policy->targetSeen) || !flag(policy->useAnchor))
            return 0;
        const Creature creature = Modules::Actors::creatureFor(owner, actor);
        if (!creature)
            return 0;
        creature.controller->setSurvivalPolicy(policy->activate == 1, policy->pursue == 1,
            policy->targetSeen == 1, {policy->anchor.x, policy->anchor.y, policy->anchor.z},
            policy->useAnchor == 1);
        return 1;
    });
}

int32_t setSurvivalDestination(uint64_t owner, SVComponentHandle actor, SVVec3 point)
{
    return run<int32_t>(0, [&] {
        // A point that is not finite never reaches the lookup; it yields an empty creature and
        // shares the failure path with a stale handle.
        const Creature creature = finite(point) ? Modules::Actors::creatureFor(owner, actor) : Creature {};
        if (!creature)
            return 0;
        creature.controller->huntDestination = {point.x, point.y, point.z};
        return 1;
    });
}

int32_t setSurvivalSighting(uint64_t owner, SVComponentHandle actor, SVVec3 point, int32_t sighted)
{
    return run<int32_t>(0, [&] {
        const Creature creature
            = finite(point) && flag(sighted) ? Modules::Actors::creatureFor(owner, actor) : Creature {};
        if (!creature)
            return 0;
        // Point and flag belong together. Both were checked above, so no failure can leave a new
        // point beside an old flag.
        creature.controller->huntSteering = {point.x, point.y, point.z};
        creature.controller->huntSteerToGoal = sighted == 1;
        return 1;
    });
}

int32_t restoreSurvival(uint64_t owner, SVComponentHandle actor, int32_t enabled)
{
    return run<int32_t>(0, [&] {
        const Creature creature = flag(enabled) ? Modules::Actors::creatureFor(owner, actor) : Creature {};
        if (!creature)
            return 0;
        Scene::IterationScope iteration(*creature.entity->getScene());
        creature.controller->restoreSurvivalRuntime(enabled == 1);
        // The restore may cost the creature its controller or its place in the scene, so the
        // handle is checked once more against the controller that was just used. A 0 at this point
        // means that the restore ran but the handle no longer leads to it.
        return Modules::Actors::stillSame(owner, actor, creature.controller) ? 1 : 0;
    });
}

uint64_t createActorSensor(uint64_t owner, SVComponentHandle actor)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        const Creature creature = Modules::Actors::creatureFor(owner, actor);
        if (!creature)
            return 0;
        auto lease = std::make_unique<Modules::Actors::SensorLease>();
        lease->owner = owner;
        // Storing the handle binds the lease: later calls pass only the id, and boundLease finds
        // the creature from these two fields. The scene is taken from the creature, not from the
        // owner.
        lease->actorEntity = actor.entity;
        lease->actorComponent = actor.component;
        lease->scene = creature.entity->getScene();
        return Modules::Actors::issueSensor(std::move(lease));
    });
}

// A bound lease of the owner whose creature still resolves with its owning component; with that creature.
Modules::Actors::SensorLease* boundLease(uint64_t owner, uint64_t id, Creature& creature)
{
    // The thread test comes first because the lease table is shared state and is read without a
    // lock below.
    if (!ModuleHost::onOwnerThread())
        return nullptr;
    auto& leases = Modules::Actors::sensorLeases();
    const auto it = leases.find(id);
    // Someone else's lease and a free one are answered like an unknown id, and creature is left
    // untouched in these cases.
    if (it == leases.end() || it->second->owner != owner || it->second->free())
        return nullptr;
    // The creature is resolved anew on every call, since it may have gone after the sensor was
    // created. The reference is assigned even on failure, so callers must test the returned lease
    // before using it.
    creature = Modules::Actors::creatureFor(owner, {it->second->actorEntity, it->second->actorComponent});
    return creature ? it->second.get() : nullptr;
}

int32_t observeAsActor(
    uint64_t owner, uint64_t id, uint64_t target, float range, int32_t second, SVActorObservation* out)
{
    return run<int32_t>(
        0,
        [&] {
            Creature creature;
            Modules::Actors::SensorLease* lease = boundLease(owner, id, creature);
            // The target is resolved only with a valid lease, so testing seen below also covers a
            // missing lease or creature.
            const Modules::Actors::Actor seen
                = lease ? Modules::Actors::resolveActor(owner, target) : Modules::Actors::Actor {};
            if (!seen || !out || !flag(second) || !Modules::Host::within(range, -0.0f, 1000000.0f))
                return 0;
            EnemyController& controller = *creature.controller;
            Scene::IterationScope iteration(*lease->scene);
            // Unlike a free sensor, which takes both from its caller, a bound one observes with
            // alert fixed to false and with the yaw offset from the creature's own settings.
            const CreaturePerception::Observation o = lease->memory.observe(controller.getEntity(),
                seen.entity, Modules::Host::positiveZero(range), false, second == 1,
                controller.driverSettings.yawOffsetDegrees);
            *out = {
                {o.position.x, o.position.y, o.position.z}, o.strength, o.seen ? 1u : 0u, o.heard ? 1u : 0u};
            return 1;
        },
        out);
}

int32_t resetActorSensor(uint64_t owner, uint64_t id)
{
    return run<int32_t>(0, [&] {
        Creature creature;
        Modules::Actors::SensorLease* lease = boundLease(owner, id, creature);
        if (!lease)
            return 0;
        // Only the noise position is moved, to the scene's current cursor; the binding to the
        // creature stays. As boundLease is used, a reset fails once the creature is gone.
        lease->memory.lastNoiseSequence = Modules::Actors::noiseCursor(lease->scene);
        return 1;
    });
}

int32_t releaseActorSensor(uint64_t owner, uint64_t id)
{
    return run<int32_t>(0, [&] {
        Entity* ownerEntity = ModuleHost::onOwnerThread() ? ModuleHost::resolve(owner) : nullptr;
        auto& leases = Modules::Actors::sensorLeases();
        // A missing owner entity is mapped to end(), so the scene comparison in the next test
        // never runs on a null pointer.
        const auto it = ownerEntity ? leases.find(id) : leases.end();
        // Owner and scene are checked but the creature is not resolved, so a sensor can still be
        // released after its creature has disappeared. boundLease would refuse it in that case.
        if (it == leases.end() || it->second->owner != owner || it->second->scene != ownerEntity->getScene())
            return 0;
        leases.erase(it);
        return 1;
    });
}

Entity* survivalOwner(uint64_t owner)
{
    Entity* entity = ModuleHost::resolveWritable(owner);
    // The scene is tested too, because both callers walk its entities without a further check.
    return entity && !entity->isEditorOnly() && entity->getScene() ? entity : nullptr;
}

int32_t refreshEquipmentViews(uint64_t owner)
{
    return run<int32_t>(0, [&] {
        Entity* ownerEntity = survivalOwner(owner);
        if (!ownerEntity)
            return 0;
        // The pointers are copied before anything is refreshed, so a refresh that adds entities to
        // the scene cannot invalidate the iteration.
        std::vector<Entity*> entities;
        for (const auto& entity : ownerEntity->getScene()->getEntities())
            entities.push_back(entity.get());
        for (Entity* entity : entities) {
            LegacyEquipmentView* view = LegacyEquipmentView::firstLive(entity);
            // Entities without a handle for this owner are passed over. The call still returns 1
            // when no view was refreshed; 0 from this body means only that the owner was refused.
            if (view && Modules::Actors::resolvedHandle(owner, entity) != 0)
                view->refreshEquipment();
        }
        return 1;
    });
}

int32_t readSurvivalAmmunition(uint64_t owner, uint32_t kind, SVAmmunitionState* out)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* ownerEntity = survivalOwner(owner);
            // Kinds other than 1 and 2 are refused before the scan, which lets the choice of name
            // below treat everything that is not 1 as the shotgun.
            if (!ownerEntity || !out || (kind != 1 && kind != 2))
                return 0;
            const std::string wanted = kind == 1 ? "handgun" : "shotgun";
            // The scene's own list is walked without a copy, since this loop only reads. The first
            // matching view in scene order wins: with two handgun views, the counts of the second
            // are never reported.
            for (const auto& entity : ownerEntity->getScene()->getEntities()) {
                LegacyEquipmentView* view = LegacyEquipmentView::firstLive(entity.get());
                if (!view || Modules::Actors::resolvedHandle(owner, entity.get()) == 0
                    || view->weaponName() != wanted)
                    continue;
                *out = {kind, view->primaryCount(), view->secondaryCount()};
                return 1;
            }
            // No view with the wanted weapon is a failure, which keeps it distinct from a weapon
            // whose counts are both zero.
            return 0;
        },
        out);
}

const SVLegacySurvivalService kSurvival {sizeof(SVLegacySurvivalService), 1, describeSurvivalActor,
    readSurvivalState, applySurvivalPolicy, setSurvivalDestination, setSurvivalSighting, restoreSurvival,
    createActorSensor, observeAsActor, resetActorSensor, releaseActorSensor, refreshEquipmentViews,
    readSurvivalAmmunition};

} // namespace

const SVLegacySurvivalService* Modules::Actors::survival()
{
    return &kSurvival;
}

} // namespace Solvarin
