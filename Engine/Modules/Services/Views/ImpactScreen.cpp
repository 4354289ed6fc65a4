/*
 * Turns the local player's damage and remaining health into the three overlay values, keeping what
 * must last between calls in the caller's feedback record. Sampling first checks that the record
 * still describes a live player of this scene, searches for one if not, and then gathers the
 * health readings into one input. A project service found together with the player computes the
 * sample from it; without one the built-in flash and heartbeat do. The service lookup is a
 * replaceable pointer, consulted when a player is found and not per sample.
 */
#include "Modules/Services/Views/ImpactScreen.h"

#include <utility>

#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

ImpactScreenServiceLookup s_serviceLookup = nullptr;

// The player's health, built-in or a module's view: its damage revision and last damage are what the
// feedback follows.
const Health* playerHealth(const Entity& entity)
{
    return HealthAccess::direct(&entity);
}

// The handle still names a live entity of this scene, and no entity on its ancestor chain waits for
// destruction.
Entity* liveInScene(uint64_t handle, const Scene& scene)
{
    if (!ModuleHost::canMutate(handle))
        return nullptr;
    Entity* entity = ModuleHost::resolve(handle);
    return entity && entity->getScene() == &scene ? entity : nullptr;
}

// Instance ids are compared as well as the entity, so a health or controller that was replaced by
// another counts as a new player and the caller starts from a blank record. `health` may be set
// even when the answer is false.
bool keepsRecordedPlayer(const Scene& scene, const ImpactScreenFeedback& feedback, const Health*& health)
{
    const Entity* entity = liveInScene(feedback.player, scene);
    if (!entity)
        return false;
    health = playerHealth(*entity);
    const FirstPersonController* controller = entity->getComponent<FirstPersonController>();
    return health && !health->isRemovalPending() && health->getInstanceId() == feedback.health && controller
        && !controller->isRemovalPending() && controller->getInstanceId() == feedback.controller;
}

// Fills the record without clearing it, so the caller resets it first; otherwise an earlier
// service could stay beside a new player. The first match in scene order wins.
bool findPlayer(Scene& scene, ImpactScreenFeedback& feedback, const Health*& health)
{
    for (const auto& owned : scene.getEntities()) {
        Entity* entity = owned.get();
        if (!entity->isActiveInHierarchy())
            continue;
        // The controller is one table look-up; the health look-up is asked only of entities that have one.
        const FirstPersonController* controller = entity->getComponent<FirstPersonController>();
        if (!controller || controller->isRemovalPending())
            continue;
        const Health* candidate = playerHealth(*entity);
        if (!candidate || candidate->isRemovalPending())
            continue;
        const uint64_t handle = handleFor(entity);
        if (!liveInScene(handle, scene))
            continue;
        feedback.player = handle;
        feedback.health = candidate->getInstanceId();
        feedback.controller = controller->getInstanceId();
        if (!controller->impactScreenService.empty() && s_serviceLookup)
            feedback.service
                = s_serviceLookup(handle, controller->impactScreenService.c_str(), feedback.serviceKeepAlive);
        health = candidate;
        return true;
    }
    return false;
}

bool unitRange(float value)
{
    // NaN fails both comparisons, so it is rejected here without a test of its own.
    return value >= 0.0f && value <= 1.0f;
}

ImpactScreenSample sampleService(
    const SVImpactScreenService& service, const SVImpactScreenInput& input, ImpactScreenFeedback& feedback)
{
    SVImpactScreenState state;
    std::memcpy(&state, reinterpret_cast<const unsigned char*>(&feedback) + 32, sizeof(state));
    SVImpactScreenOutput output {};
    int32_t result = 0;
    try {
        result = service.sample(&input, &state, &output);
    } catch (...) {
        return {};
    }
    // The service worked on a local state, so a refusal or a bad answer leaves `feedback.state` as
    // it was. `flashLevel` has no upper limit here, hence the separate finite test.
    if (result != 1 || state.initialised > 1 || !std::isfinite(state.flashLevel) || state.flashLevel < 0.0f
        || !unitRange(state.flashStrength) || !unitRange(output.intensity) || !unitRange(output.pulse)
        || !unitRange(output.variation))
        return {};
    feedback.state = state;
    return {output.intensity, output.pulse, output.variation};
}

// Distance of the phase from a beat centre, the long way round the cycle folded back.
float beatDistance(float phase, float centre, float width)
{
    // A phase of 0.95 lies 0.85 from the centre 0.1, which folds to 0.15; over a width of 0.04 the
    // result is 3.75.
    float d = std::fabs(phase - centre);
    d = std::min(d, 1.0f - d);
    return d / width;
}

ImpactScreenSample sampleBuiltIn(const SVImpactScreenInput& input, SVImpactScreenState& state)
{
    if (!state.initialised) {
        // Damage taken before the player was found makes no flash.
        state.damageRevisionSeen = input.damageRevision;
        state.initialised = 1;
    } else if (input.damageRevision != state.damageRevisionSeen) {
        state.damageRevisionSeen = input.damageRevision;
        state.flashLevel = 0.38f;
        // Damage 10 gives 0.73. Below about 5.5 the floor of 0.68 holds, above about 27.3 the
        // ceiling of 0.92.
        state.flashStrength = std::clamp(0.62f + 0.011f * input.lastDamage, 0.68f, 0.92f);
    }
    // `flashLevel` counts down in seconds from 0.38. A frame longer than 0.05 s takes off no more
    // than 0.05, so one long stall does not swallow the flash.
    const float step = std::clamp(input.step, 0.0f, 0.05f);
    state.flashLevel = std::max(state.flashLevel - step, 0.0f);

    const float m = input.maximumHealth;
    // Without a usable maximum the player counts as fully healthy, which avoids the division and
    // keeps the heartbeat silent.
    const float h = m > 0.001f ? std::clamp(input.currentHealth / m, 0.0f, 1.0f) : 1.0f;
    const float hit = state.flashStrength * std::pow(std::min(state.flashLevel / 0.38f, 1.0f), 1.45f);
    // Danger starts below 48% health: at 24% it is 0.5, and the heart then beats 92 times a
    // minute; at zero health it is 1, with 112 beats.
    const float danger = std::clamp((0.48f - h) / 0.48f, 0.0f, 1.0f);
    const float phase = std::max(input.time, 0.0f) * (72.0f + 40.0f * danger) / 60.0f;
    const float f = phase - std::floor(phase);
    const float a = beatDistance(f, 0.1f, 0.04f);
    const float b = beatDistance(f, 0.24f, 0.055f);
    // Two bumps per cycle, the second 0.62 as high as the first; the clamp covers their small
    // overlap.
    const float beat = std::clamp(std::exp(-a * a) + 0.62f * std::exp(-b * b), 0.0f, 1.0f);
    // The larger of flash and heartbeat is taken, not their sum, so the intensity stays below 1:
    // danger alone reaches at most 0.52. Variation follows the damage revision, so 1000 gives 3 /
    // 997.
    return {std::max(hit, danger * (0.18f + 0.34f * beat)), danger * (0.014f + 0.046f * beat),
        static_cast<float>(input.damageRevision % 997u) / 997.0f};
}

// The impact screen asks for version 1 with the table's 16 bytes; the record keeps the library loaded.
const SVImpactScreenService* impactScreenService(
    uint64_t player, const char* name, std::shared_ptr<const void>& keepAlive)
{
    const void* table = ModuleHost::projectService(player, name, 1, 16);
    keepAlive = table ? ModuleHost::projectServiceKeepAlive(player, table) : nullptr;
    return static_cast<const SVImpactScreenService*>(table);
}

// Installed as soon as this code is loaded; the lookup's storage is constant-initialized.
[[maybe_unused]] const bool s_impactScreenLookupInstalled = [] {
    setImpactScreenServiceLookup(&impactScreenService);
    return true;
}();

} // namespace

ImpactScreenServiceLookup setImpactScreenServiceLookup(ImpactScreenServiceLookup lookup)
{
    // A player already recorded keeps the service it was found with; the new lookup applies from
    // the next search.
    return std::exchange(s_serviceLookup, lookup);
}

ImpactScreenSample sampleImpactScreen(Scene& scene, float time, float step, ImpactScreenFeedback& feedback)
{
    const uint64_t key = scene.getUUID().value();
    const auto reset = [&] {
        feedback = ImpactScreenFeedback {};
        feedback.sceneKey = key;
    };
    if (feedback.sceneKey != key)
        reset();
    const Health* health = nullptr;
    if (!keepsRecordedPlayer(scene, feedback, health)) {
        reset();
        if (!findPlayer(scene, feedback, health))
            return {};
    }

    // A broken clock must not poison the overlay.
    const SVImpactScreenInput input {health->getDamageRevision(), health->getLastDamageInfo().damage,
        health->getCurrentHealth(), health->getMaxHealth(), std::isfinite(time) ? time : 0.0f,
        std::isfinite(step) ? step : 0.0f};
    // The choice is made per call, but a service that fails yields zeros for that call and does
    // not fall back to the built-in effect.
    if (feedback.service && feedback.service->sample)
        return sampleService(*feedback.service, input, feedback);
    return sampleBuiltIn(input, feedback.state);
}

} // namespace Solvarin
