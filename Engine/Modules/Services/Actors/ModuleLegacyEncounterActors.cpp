// "Solvarin.LegacyEncounterActors" and "Solvarin.LegacyActors": encounters, reveals, door strikes and the
// render-behind surface of creatures a module scripts.
#include "Modules/Services/Actors/ModuleLegacyActors.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Host/RecordVectors.h"
#include "Modules/Services/Actors/LegacyActorAccess.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Solvarin {

namespace {

using Modules::Actors::Creature;
using Modules::Host::finite;
using Modules::Host::flag;
using Modules::Host::run;
using Modules::Host::toVector;

// The mutation inside the creature scene's iteration, then the re-validation still inside it: a destroy
// requested meanwhile leaves the creature pending and fails the check.
template<class Mutation>
int32_t encounterMutation(
    uint64_t owner, const SVComponentHandle& actor, const Creature& creature, Mutation&& mutate)
{
    Scene::IterationScope iteration(*creature.entity->getScene());
    // The change is not rolled back if the check after it fails. A 0 from this helper can mean
    // that the mutation ran and the creature did not outlast it.
    mutate(*creature.controller);
    return Modules::Actors::stillSame(owner, actor, creature.controller) ? 1 : 0;
}

// --- Encounter actors ---

int32_t readEncounterSignal(uint64_t owner, SVComponentHandle actor, int32_t* out)
{
    return run<int32_t>(
        0,
        [&] {
            // The stored signal is reduced to a yes or no, so a value of 3 reads as 1. The return
            // value tells a silent creature (1, with 0 in `out`) from one that was not found (0).
            const Creature creature = out ? Modules::Actors::creatureFor(owner, actor) : Creature {};
            if (!creature)
                return 0;
            *out = creature.controller->encounterSignal != 0 ? 1 : 0;
            return 1;
        },
        out);
}

int32_t setExcludedNavigationCells(
    uint64_t owner, SVComponentHandle actor, const char* const* cells, uint64_t count)
{
    return run<int32_t>(0, [&] {
        // A null list is accepted when the count is 0, which passes an empty exclusion list to the
        // navigation. More than 1024 names are refused before any memory is reserved for them.
        if (count > 1024 || (!cells && count > 0))
            return 0;
        const Creature creature = Modules::Actors::creatureFor(owner, actor);
        if (!creature)
            return 0;
        std::vector<std::string> names;
        names.reserve(count);
        // Every name is checked and copied before the controller is touched, so one bad entry,
        // even the last, leaves the creature's present exclusions unchanged.
        for (uint64_t i = 0; i < count; ++i) {
            std::string_view name;
            if (!Modules::Host::boundedText(cells[i], 160, name))
                return 0;
            // The view points into the module's text; the vector needs strings of its own to pass
            // on.
            names.emplace_back(name);
        }
        return encounterMutation(owner, actor, creature, [&](EnemyController& controller) {
            controller.navigation.setExcludedCells(names);
            Entity* entity = controller.getEntity();
            // The answer is dropped on purpose: the query asks about the creature's own position
            // straight after the exclusions change. It is skipped where there is no transform to
            // read a position from.
            if (entity && entity->getTransform())
                controller.navigation.canReachGoal(entity, entity->getTransform()->getPosition());
        });
    });
}

int32_t restoreActorReveal(uint64_t owner, SVComponentHandle actor, float seconds)
{
    return run<int32_t>(0, [&] {
        // The time is checked before the lookup, so a refused duration and an unknown creature
        // share one exit and neither changes anything.
        const Creature creature
            = Modules::Actors::duration(seconds) ? Modules::Actors::creatureFor(owner, actor) : Creature {};
        if (!creature)
            return 0;
        return encounterMutation(owner, actor, creature, [&](EnemyController& controller) {
            controller.restoreEncounterReveal(Modules::Host::positiveZero(seconds));
        });
    });
}

int32_t setEncounterVoiceHold(uint64_t owner, SVComponentHandle actor, float seconds)
{
    return run<int32_t>(0, [&] {
        const Creature creature
            = Modules::Actors::duration(seconds) ? Modules::Actors::creatureFor(owner, actor) : Creature {};
        if (!creature)
            return 0;
        // This is a plain field write with no calls into the controller, so nothing can destroy
        // the creature between the lookup and the store. That is why it does without
        // encounterMutation and its second check.
        creature.controller->voiceCooldown = Modules::Host::positiveZero(seconds);
        return 1;
    });
}

int32_t resetActorPresentation(uint64_t owner, SVComponentHandle actor)
{
    return run<int32_t>(0, [&] {
        const Creature creature = Modules::Actors::creatureFor(owner, actor);
        if (!creature)
            return 0;
        return encounterMutation(owner, actor, creature, [](EnemyController& controller) {
            // A creature whose dependencies are in place skips the search and goes straight to the
            // clip mapping.
            if (controller.dependenciesMissing()) {
                controller.findDependencies();
                controller.resolveClipMapping();
            }
            controller.resolveClipMapping();
            // The locomotion mode is cleared before the idle clip is started, so playStateClip
            // runs with no mode left over from earlier movement.
            controller.locomotionMode = EnemyController::LocomotionMode::None;
            controller.playStateClip(EnemyController::State::Idle, true, true);
        });
    });
}

int32_t beginDoorStrike(uint64_t owner, SVComponentHandle actor, SVVec3 point, float elapsed)
{
    return run<int32_t>(0, [&] {
        // Both arguments are checked before the creature is looked up, so a bad point or time
        // never gets as far as the controller.
        if (!finite(point) || !Modules::Actors::duration(elapsed))
            return 0;
        const Creature creature = Modules::Actors::creatureFor(owner, actor);
        if (!creature)
            return 0;
        return encounterMutation(owner, actor, creature, [&](EnemyController& controller) {
            controller.beginEncounterDoorStrike(toVector(point), Modules::Host::positiveZero(elapsed));
        });
    });
}

int32_t setRenderSurface(
    uint64_t owner, SVComponentHandle actor, SVVec3 point, SVVec3 normal, int32_t enabled)
{
    return run<int32_t>(0, [&] {
        // The normal has to be finite but need not have unit length, unlike the one given to
        // pushBehindSurface.
        if (!finite(point) || !finite(normal) || !flag(enabled))
            return 0;
        const Creature creature = Modules::Actors::creatureFor(owner, actor);
        if (!creature)
            return 0;
        EnemyController& controller = *creature.controller;
        // Point and normal are stored even when `enabled` is 0, so a call that switches the
        // contact off still replaces both.
        controller.handContactPoint = toVector(point);
        controller.handContactNormal = toVector(normal);
        controller.handContactEnabled = enabled == 1;
        // Switching off must also reach the meshes, which hold contact targets of their own;
        // clearing the controller's flag alone would leave those set. Switching on does not touch
        // the meshes here.
        if (enabled == 0) {
            for (SkinnedMeshRenderer* mesh : controller.skinnedMeshes)
                mesh->clearAttackContactTargets();
        }
        return 1;
    });
}

// A unit normal within 1e-3: a longer one would push the creature that many times too far.
bool encounterUnitNormal(const SVVec3& normal)
{
    // (0, 0.6, 0.8) has length 1 and passes, while (0, 0, 1.002) is off by 0.002 and fails. Finite
    // components so large that their squares overflow give an infinite length, which fails too.
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    return std::fabs(length - 1.0f) <= 1e-3f;
}

int32_t pushBehindSurface(uint64_t owner, SVComponentHandle actor, SVVec3 point, SVVec3 normal, int32_t* out)
{
    return run<int32_t>(
        0,
        [&] {
            if (!out || !finite(point) || !finite(normal) || !encounterUnitNormal(normal))
                return 0;
            const Creature creature = Modules::Actors::creatureFor(owner, actor);
            if (!creature)
                return 0;
            // The answer is written inside the mutation, before the creature is checked again, so
            // `out` counts only when the call returns 1.
            return encounterMutation(owner, actor, creature, [&](EnemyController& controller) {
                *out = controller.keepRenderedBehindSurface(toVector(point), toVector(normal)) ? 1 : 0;
            });
        },
        out);
}

int32_t sampleHandFront(uint64_t owner, SVComponentHandle actor, SVVec3 direction, float* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Creature creature
                = out && finite(direction) ? Modules::Actors::creatureFor(owner, actor) : Creature {};
            if (!creature)
                return 0;
            // The sample is kept in a local until the creature has passed the second check and the
            // number has proved finite; pushBehindSurface, by contrast, writes its answer
            // directly.
            float front = 0.0f;
            // Although this asks for a value, it takes the same path as a change: the controller
            // is called inside the iteration scope and the creature is checked afterwards.
            const int32_t same = encounterMutation(owner, actor, creature, [&](EnemyController& controller) {
                front = controller.renderedHandFront(toVector(direction));
            });
            if (!same || !std::isfinite(front))
                return 0;
            *out = front;
            return 1;
        },
        out);
}

// --- Actors ---

int32_t describeEnemy(
    uint64_t owner, uint64_t actor, SVComponentHandle* outHandle, SVLegacyEnemyInfo* outInfo)
{
    return run<int32_t>(
        0,
        [&] {
            // Both outputs are required. The handle pairs the entity with the id of `owning`, the
            // same form that findNavigator returns.
            const Creature creature
                = outHandle && outInfo ? Modules::Actors::creatureOf(owner, actor) : Creature {};
            if (!creature)
                return 0;
            const EnemyController& controller = *creature.controller;
            // The rendered root's own local height is used when there is one, and the configured
            // height stands in when there is not. Either may be non-finite, so the test below
            // covers both.
            const float rest = controller.renderedRoot ? controller.renderedRoot->getLocalPosition().y
                                                       : controller.driverSettings.renderedRootHeight;
            if (!std::isfinite(rest))
                return 0;
            *outHandle = {actor, creature.owning->getInstanceId()};
            outInfo->restHeight = rest;
            return 1;
        },
        outHandle, outInfo);
}

// Both ways of activating an encounter share this test, so they accept exactly the same arguments.
bool encounterArguments(SVVec3 position, SVVec3 facing, int32_t a, int32_t b, int32_t c)
{
    return finite(position) && finite(facing) && flag(a) && flag(b) && flag(c);
}

int32_t activateActorEncounter(
    uint64_t owner, SVComponentHandle actor, SVVec3 position, SVVec3 facing, int32_t a, int32_t b, int32_t c)
{
    return run<int32_t>(0, [&] {
        const Creature creature = encounterArguments(position, facing, a, b, c)
            ? Modules::Actors::creatureFor(owner, actor)
            : Creature {};
        if (!creature)
            return 0;
        return encounterMutation(owner, actor, creature, [&](EnemyController& controller) {
            // The height of the facing is dropped, so the creature turns in the ground plane:
            // (0.6, 5, 0.8) goes in as (0.6, 0, 0.8). The position keeps all three coordinates.
            controller.activateEncounter(
                toVector(position), {facing.x, 0.0f, facing.z}, a != 0, b != 0, c != 0);
        });
    });
}

int32_t activateEncounterKeepingHealth(
    uint64_t owner, SVComponentHandle actor, SVVec3 position, SVVec3 facing, int32_t a, int32_t b, int32_t c)
{
    return run<int32_t>(0, [&] {
        const Creature creature = encounterArguments(position, facing, a, b, c)
            ? Modules::Actors::creatureFor(owner, actor)
            : Creature {};
        if (!creature)
            return 0;
        // A creature without a health component is accepted, and there is then nothing to restore.
        // One whose health is already being removed is refused before the encounter starts.
        Health* before = HealthAccess::direct(creature.entity);
        if (before && before->isRemovalPending())
            return 0;
        // Id and value are copied out because activation may replace the component. Afterwards
        // `before` is tested for null but not dereferenced.
        const uint64_t healthId = before ? before->getInstanceId() : 0;
        const float kept = before ? before->getCurrentHealth() : 0.0f;
        // The scope is opened here and not through encounterMutation, whose scope would end before
        // the health is put back.
        Scene::IterationScope iteration(*creature.entity->getScene());
        creature.controller->activateEncounter(
            toVector(position), {facing.x, 0.0f, facing.z}, a != 0, b != 0, c != 0);
        // A 0 at this point comes after the activation, which stays in effect; the health is then
        // not restored.
        if (!Modules::Actors::stillSame(owner, actor, creature.controller))
            return 0;
        if (before) {
            Health* after = HealthAccess::direct(creature.entity);
            // The old value goes back only to the same component instance. A creature with 35
            // health before the call has 35 set again, whatever activation did to it. If the
            // component was replaced, the new one keeps its own value and the call still returns
            // 1.
            if (after && after->getInstanceId() == healthId && !after->isRemovalPending())
                after->setCurrentHealth(kept);
        }
        return 1;
    });
}

int32_t describeReveal(uint64_t owner, uint64_t actor, SVLegacyRevealInfo* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Modules::Actors::Actor resolved
                = out ? Modules::Actors::resolveActor(owner, actor) : Modules::Actors::Actor {};
            // No component id is known yet, so 0 is passed. The id found goes out in `provider`,
            // and revealActor uses it to name the same component.
            GameComponent* provider
                = resolved ? Modules::Actors::revealProvider(resolved.entity, 0) : nullptr;
            if (!provider)
                return 0;
            SVValue audio {}, volume {}, door {};
            // The kind is checked before the text is used, and a null text is refused as well. The
            // two reads below follow the same pattern.
            if (!provider->readValue("screamAudioFile", audio) || audio.kind != 4 || !audio.text)
                return 0;
            // Both ends are allowed, so 0.0 and 3.0 pass. NaN has to be caught by isfinite, since
            // both comparisons are false for it.
            if (!provider->readValue("screamVolume", volume) || volume.kind != 3
                || !std::isfinite(volume.number) || volume.number < 0.0 || volume.number > 3.0)
                return 0;
            if (!provider->readValue("doorUUID", door) || (door.kind != 4 && door.kind != 6) || !door.text)
                return 0;
            std::string_view path;
            if (!Modules::Host::boundedText(audio.text, 4095, path))
                return 0;
            uint64_t doorHandle = 0;
            // An empty door id, or one that finds no entity, leaves the handle at 0 and the call
            // succeeds. A door that is found but has no handle for this owner fails it.
            if (door.text[0] != '\0') {
                if (Entity* found = SceneCommands::getEntityByUUID(resolved.entity->getScene(), door.text)) {
                    doorHandle = Modules::Actors::resolvedHandle(owner, found);
                    if (doorHandle == 0)
                        return 0;
                }
            }
            // All refusals lie above this line, so the struct is not filled in part.
            out->entity = actor;
            out->provider = provider->getInstanceId();
            out->door = doorHandle;
            out->screamVolume = static_cast<float>(volume.number);
            std::memcpy(out->screamAudioFile, path.data(), path.size());
            return 1;
        },
        out);
}

int32_t revealActor(uint64_t owner, SVComponentHandle provider)
{
    return run<int32_t>(0, [&] {
        const Modules::Actors::Actor resolved = Modules::Actors::resolveActor(owner, provider.entity);
        GameComponent* component
            = resolved ? Modules::Actors::revealProvider(resolved.entity, provider.component) : nullptr;
        if (!component)
            return 0;
        Scene::IterationScope iteration(*resolved.entity->getScene());
        // An action that the component does not carry out ends the call with 0, and no second
        // lookup is made.
        if (!component->invokeAction("actor.reveal"))
            return 0;
        // The action may run code that removes the actor or the component, so both are resolved
        // again from the handle. The old pointer is only compared, and the scope above is still
        // open while this happens.
        const Modules::Actors::Actor again = Modules::Actors::resolveActor(owner, provider.entity);
        const bool same
            = again && Modules::Actors::revealProvider(again.entity, provider.component) == component;
        return same ? 1 : 0;
    });
}

// The audio facade has no playback back end: a valid request is checked and still starts nothing.
int32_t playCreatureSound(uint64_t, uint64_t, SVVec3, const char*, const SVCreatureSound*)
{
    // None of the arguments is read, so the answer is 0 whatever is passed, null pointers
    // included.
    return 0;
}

// Moves the rendered body so its lower foot meets the controller's ground, by at most `maxStep`.
int32_t snapVisualFeet(uint64_t owner, SVComponentHandle actor, float maxStep)
{
    return run<int32_t>(0, [&] {
        // The step limit is checked before the lookup; a value outside the range leaves the
        // creature alone.
        const Creature creature = Modules::Host::within(maxStep, -0.0f, 1000000.0f)
            ? Modules::Actors::creatureFor(owner, actor)
            : Creature {};
        if (!creature)
            return 0;
        bool snapped = false;
        const int32_t same = encounterMutation(owner, actor, creature, [&](EnemyController& controller) {
            snapped = controller.snapVisualFeetToControllerGround(maxStep);
        });
        // Success needs both a snap and a creature that passed the second check. A 0 can thus mean
        // that the controller did not snap, or that it did and the creature was lost.
        return snapped && same == 1 ? 1 : 0;
    });
}

const SVLegacyEncounterActorsService kEncounterActors {sizeof(SVLegacyEncounterActorsService), 1,
    readEncounterSignal, setExcludedNavigationCells, restoreActorReveal, setEncounterVoiceHold,
    resetActorPresentation, beginDoorStrike, setRenderSurface, pushBehindSurface, sampleHandFront};
// The size is written as 48 and not taken from the struct, and the last two entries are null.
// actorsV2 publishes the full size along with the functions it adds.
const SVLegacyActorsService kActors {48, 1, describeEnemy, activateActorEncounter, describeReveal,
    revealActor, playCreatureSound, nullptr, nullptr};

} // namespace

const SVLegacyEncounterActorsService* Modules::Actors::encounterActors()
{
    return &kEncounterActors;
}

const SVLegacyActorsService* Modules::Actors::actors()
{
    return &kActors;
}

const SVLegacyActorsService* Modules::Actors::actorsV2()
{
    static SVLegacyActorsService table {};
    static std::once_flag once;
    // The first call fills the table, and threads that arrive meanwhile wait until it is complete,
    // so nobody receives a half-built one. It starts as a copy of `kActors`, which keeps the
    // shared functions identical in both versions.
    std::call_once(once, [] {
        table = kActors;
        table.size = sizeof(SVLegacyActorsService);
        table.version = 2;
        table.activateEncounterKeepingHealth = activateEncounterKeepingHealth;
        table.snapVisualFeet = snapVisualFeet;
    });
    return &table;
}

} // namespace Solvarin
