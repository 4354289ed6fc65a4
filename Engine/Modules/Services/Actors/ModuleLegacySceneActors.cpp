// "Solvarin.LegacySceneActors" and "Solvarin.ActorSensing": scripted scene props, the player's view
// effects, and free sensor leases through which a module asks what a creature perceives.
#include "Modules/Services/Actors/ModuleLegacyActors.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Actors/LegacyActorAccess.h"
#include "Modules/Services/Actors/LegacyActorSensors.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

using Modules::Actors::Creature;
using Modules::Host::finite;
using Modules::Host::flag;
using Modules::Host::run;

// --- Scene actors ---

int32_t readTelevisionState(
    uint64_t owner, uint64_t entity, SVComponentHandle* outHandle, SVLegacyTelevisionState* out)
{
    return run<int32_t>(
        0,
        [&] {
            // The caller knows only the entity at this point, so component id 0 is passed. The
            // handle written below carries the instance id of the device that was found, and
            // setDevicePower resolves that exact component with it.
            GameComponent* device = Modules::Actors::physicalDevice(owner, entity, 0);
            if (!device || !outHandle || !out)
                return 0;
            SVValue inspected {}, focused {};
            // Both values are read and checked for kind before either output is written, so a
            // device lacking one of them never yields a half-filled record. The focused control is
            // narrowed to 32 bits on the way out: -1 stays -1, and a larger value keeps only its
            // low 32 bits.
            if (!device->readValue("inspectionCompleted", inspected) || inspected.kind != SV_KIND_BOOL
                || !device->readValue("focusedControl", focused) || focused.kind != SV_KIND_INTEGER)
                return 0;
            *outHandle = {entity, device->getInstanceId()};
            *out = {inspected.integer != 0 ? 1u : 0u,
                static_cast<int32_t>(static_cast<uint32_t>(focused.integer))};
            return 1;
        },
        outHandle, out);
}

int32_t setDevicePower(uint64_t owner, SVComponentHandle device, int32_t cut)
{
    return run<int32_t>(0, [&] {
        // A cut value that flag refuses leaves the pointer null, so the single test below covers
        // both a bad argument and a stale handle.
        GameComponent* component
            = flag(cut) ? Modules::Actors::physicalDevice(owner, device.entity, device.component) : nullptr;
        if (!component)
            return 0;
        Scene::IterationScope iteration(*component->getEntity()->getScene());
        if (!component->invokeAction(cut == 1 ? "device.power_cut" : "device.power_restore"))
            return 0;
        // The action can remove or replace the component, so the handle is resolved again and
        // compared by address only. A result of 0 can therefore also mean that the action ran but
        // the device no longer answers to its handle.
        return Modules::Actors::physicalDevice(owner, device.entity, device.component) == component ? 1 : 0;
    });
}

int32_t readEncounterState(
    uint64_t owner, uint64_t entity, SVComponentHandle* outHandle, SVLegacyEncounterState* out)
{
    // The padding of the record is the module's: only the first 12 bytes are cleared.
    if (out)
        out->enemy = 0, out->forestMode = 0;
    // Only outHandle is handed to run here. The other record is cleared by hand above, field by
    // field, which is why it is left out of the argument list.
    return run<int32_t>(
        0,
        [&] {
            GameComponent* provider = Modules::Actors::encounterProvider(owner, entity, 0);
            if (!provider || !outHandle || !out)
                return 0;
            SVValue enemy {}, forest {};
            // A null text fails the read, while an empty one is a valid answer meaning that no
            // enemy is set.
            if (!provider->readValue("enemy", enemy) || enemy.kind != SV_KIND_ENTITY || !enemy.text
                || !provider->readValue("forestMode", forest) || forest.kind != SV_KIND_BOOL)
                return 0;
            uint64_t enemyHandle = 0;
            // An empty UUID, or one that matches no entity in the provider's scene, leaves the
            // handle at 0 and the read still succeeds. Callers must take enemy == 0 with a result
            // of 1 as "no enemy to address", not as an error.
            if (enemy.text[0] != '\0') {
                if (Entity* found
                    = SceneCommands::getEntityByUUID(provider->getEntity()->getScene(), enemy.text))
                    enemyHandle = Modules::Actors::resolvedHandle(owner, found);
            }
            *outHandle = {entity, provider->getInstanceId()};
            out->enemy = enemyHandle;
            out->forestMode = forest.integer != 0 ? 1u : 0u;
            return 1;
        },
        outHandle);
}

int32_t startArrival(uint64_t owner, SVComponentHandle provider, SVVec3 position, float hold)
{
    return run<int32_t>(0, [&] {
        // Component 0 is refused although readEncounterState passes it for its own lookup: a
        // change has to name the exact provider, through a handle obtained earlier.
        if (provider.component == 0 || !finite(position) || !Modules::Actors::duration(hold))
            return 0;
        GameComponent* component
            = Modules::Actors::encounterProvider(owner, provider.entity, provider.component);
        if (!component)
            return 0;
        Scene::IterationScope iteration(*component->getEntity()->getScene());
        SVValue where {};
        where.kind = SV_KIND_VECTOR;
        where.vector[0] = position.x, where.vector[1] = position.y, where.vector[2] = position.z;
        SVValue seconds {};
        seconds.kind = SV_KIND_NUMBER;
        seconds.number = Modules::Host::positiveZero(hold);
        // The order matters: position and hold are in place before the action that starts the
        // arrival. The chain stops at the first refusal, so the action runs only when both writes
        // were accepted.
        if (!component->writeValue("arrivalPosition", where) || !component->writeValue("arrivalHold", seconds)
            || !component->invokeAction("encounter.arrival"))
            return 0;
        return Modules::Actors::encounterProvider(owner, provider.entity, provider.component) == component
            ? 1
            : 0;
    });
}

int32_t setForestRevealRemaining(uint64_t owner, SVComponentHandle provider, float seconds)
{
    return run<int32_t>(0, [&] {
        if (provider.component == 0 || !Modules::Actors::duration(seconds))
            return 0;
        GameComponent* component
            = Modules::Actors::encounterProvider(owner, provider.entity, provider.component);
        if (!component)
            return 0;
        SVValue remaining {};
        remaining.kind = SV_KIND_NUMBER;
        remaining.number = Modules::Host::positiveZero(seconds);
        // This is a plain value write with no action behind it, so the provider is not resolved a
        // second time and the result is that of the write itself.
        return component->writeValue("forestRevealRemaining", remaining) ? 1 : 0;
    });
}

int32_t restoreSceneActorReveal(uint64_t owner, uint64_t actor, float seconds)
{
    return run<int32_t>(0, [&] {
        // The duration is checked first, so a bad one skips the creature lookup and falls into the
        // same null test.
        const Creature creature
            = Modules::Actors::duration(seconds) ? Modules::Actors::creatureOf(owner, actor) : Creature {};
        if (!creature)
            return 0;
        Scene::IterationScope iteration(*creature.entity->getScene());
        creature.controller->restoreEncounterReveal(Modules::Host::positiveZero(seconds));
        // Only the actor is resolved again, without comparing the controller: 1 says that the
        // entity outlived the restore.
        return Modules::Actors::resolveActor(owner, actor) ? 1 : 0;
    });
}

FirstPersonController* viewOf(uint64_t owner, uint64_t player)
{
    const Modules::Actors::Actor actor = Modules::Actors::resolveActor(owner, player);
    auto* controller = actor ? actor.entity->getComponent<FirstPersonController>() : nullptr;
    // A controller waiting for removal is still attached to its entity, so it is filtered out here
    // and both view effects fail instead of starting on it.
    return controller && !controller->isRemovalPending() ? controller : nullptr;
}

int32_t shakePlayerView(uint64_t owner, uint64_t player, float strength, float seconds)
{
    return run<int32_t>(0, [&] {
        if (!Modules::Host::within(strength, -0.0f, 1000000.0f) || !Modules::Actors::duration(seconds))
            return 0;
        FirstPersonController* view = viewOf(owner, player);
        if (!view)
            return 0;
        // Values inside the accepted range are clamped, not refused: strength 3 becomes 1, 0.02
        // seconds become 0.1 and 9 seconds become 5.
        view->requestShake(std::min(Modules::Host::positiveZero(strength), 1.0f),
            seconds < 0.1f ? 0.1f : std::min(seconds, 5.0f));
        return 1;
    });
}

int32_t turnPlayerViewToward(uint64_t owner, uint64_t player, SVVec3 point, float seconds)
{
    return run<int32_t>(0, [&] {
        if (!finite(point) || !Modules::Actors::duration(seconds))
            return 0;
        FirstPersonController* view = viewOf(owner, player);
        if (!view)
            return 0;
        // The same lower limit applies as for the shake but a shorter upper one: 0 seconds become
        // 0.1 and 4 seconds become 2.
        view->requestDamageLook({point.x, point.y, point.z}, seconds < 0.1f ? 0.1f : std::min(seconds, 2.0f));
        return 1;
    });
}

// --- Actor sensing ---

Entity* sensingOwner(uint64_t owner)
{
    // Creating, observing and resetting need an owner that passes this check. releaseSensor
    // resolves the owner by itself, so a lease can be given back by an owner that is refused here.
    Entity* entity = ModuleHost::resolveWritable(owner);
    return entity && !entity->isEditorOnly() ? entity : nullptr;
}

// A free lease of the owner in the owner's scene; null otherwise.
Modules::Actors::SensorLease* freeLease(uint64_t owner, const Entity& ownerEntity, uint64_t id)
{
    auto& leases = Modules::Actors::sensorLeases();
    const auto it = leases.find(id);
    if (it == leases.end())
        return nullptr;
    Modules::Actors::SensorLease& lease = *it->second;
    // Leases bound to a creature share the table with the free ones, so an id from the survival
    // service is turned away by free(). The scene test turns away a lease taken while the owner
    // was in another scene.
    return lease.owner == owner && lease.free() && lease.scene == ownerEntity.getScene() ? &lease : nullptr;
}

uint64_t createSensor(uint64_t owner)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = sensingOwner(owner);
        if (!entity)
            return 0;
        auto lease = std::make_unique<Modules::Actors::SensorLease>();
        lease->owner = owner;
        lease->scene = entity->getScene();
        // The actor fields stay unset, which makes this a free lease. Ownership moves on with the
        // pointer, and the module keeps only the returned id, with 0 standing for failure.
        return Modules::Actors::issueSensor(std::move(lease));
    });
}

// The lower bound -0.0f compares equal to 0.0f, so either zero is accepted; positiveZero is
// applied before the range is used.
bool sensingRange(float range) { return Modules::Host::within(range, -0.0f, 1000000.0f); }

SVActorObservation observationRecord(const CreaturePerception::Observation& seen)
{
    return {{seen.position.x, seen.position.y, seen.position.z}, seen.strength, seen.seen ? 1u : 0u,
        seen.heard ? 1u : 0u};
}

int32_t observeWithSensor(uint64_t owner, uint64_t id, SVComponentHandle actor, uint64_t target, float range,
    int32_t alert, int32_t second, float yawOffset, SVActorObservation* out)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* ownerEntity = sensingOwner(owner);
            Modules::Actors::SensorLease* lease = ownerEntity ? freeLease(owner, *ownerEntity, id) : nullptr;
            if (!lease)
                return 0;
            // The creature is named on each call and not stored in the lease, so one sensor can
            // serve several creatures in turn. What carries over between calls is the lease's
            // memory.
            const Creature creature = Modules::Actors::creatureFor(owner, actor);
            const Modules::Actors::Actor seen = Modules::Actors::resolveActor(owner, target);
            if (!creature || !seen || !sensingRange(range) || !flag(alert) || !flag(second)
                || !std::isfinite(yawOffset) || !out)
                return 0;
            Scene::IterationScope iteration(*creature.entity->getScene());
            *out = observationRecord(lease->memory.observe(creature.controller->getEntity(), seen.entity,
                Modules::Host::positiveZero(range), alert == 1, second == 1, yawOffset));
            return 1;
        },
        out);
}

int32_t resetSensor(uint64_t owner, uint64_t id)
{
    return run<int32_t>(0, [&] {
        Entity* ownerEntity = sensingOwner(owner);
        Modules::Actors::SensorLease* lease = ownerEntity ? freeLease(owner, *ownerEntity, id) : nullptr;
        if (!lease)
            return 0;
        // Moves the memory on to the scene's present noise cursor, so noises made before the reset
        // no longer count as new. The lease and the rest of its memory are left as they are.
        lease->memory.lastNoiseSequence = Modules::Actors::noiseCursor(lease->scene);
        return 1;
    });
}

int32_t releaseSensor(uint64_t owner, uint64_t id)
{
    return run<int32_t>(0, [&] {
        // The thread is tested before the owner is resolved, and a null owner also keeps freeLease
        // from reaching the shared table.
        Entity* ownerEntity = ModuleHost::onOwnerThread() ? ModuleHost::resolve(owner) : nullptr;
        if (!ownerEntity || !freeLease(owner, *ownerEntity, id))
            return 0;
        // Erasing destroys the lease, so a pointer obtained from freeLease must not be used after
        // this. The test above only compares it with null.
        Modules::Actors::sensorLeases().erase(id);
        return 1;
    });
}

const SVLegacySceneActorsService kSceneActors {sizeof(SVLegacySceneActorsService), 1, readTelevisionState,
    setDevicePower, readEncounterState, startArrival, setForestRevealRemaining, restoreSceneActorReveal,
    shakePlayerView, turnPlayerViewToward};
// The initializers are positional. resetSensor and releaseSensor have the same signature, so
// swapping them would still compile and would make a reset destroy the lease.
const SVActorSensingService kActorSensing {sizeof(SVActorSensingService), 1, createSensor, observeWithSensor,
    resetSensor, releaseSensor};

} // namespace

const SVLegacySceneActorsService* Modules::Actors::sceneActors()
{
    return &kSceneActors;
}

const SVActorSensingService* Modules::Actors::actorSensing()
{
    return &kActorSensing;
}

} // namespace Solvarin
