// "Solvarin.LegacyHits" and "Solvarin.LegacyHealth": hits, health reads and healing through the entity's
// own health model.
#include "Modules/Services/Actors/ModuleLegacyServices.h"

#include "Core/Math/Vector3.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <mutex>

namespace Solvarin {

namespace {

using Modules::Host::finite;
using Modules::Host::run;

// The size must match exactly, so a hit laid out for a different struct is refused before its
// numbers are looked at. NaN damage is stopped by isfinite, as the test for negative values would
// let it through.
bool acceptableHit(const SVLegacyHit& hit, uint32_t option)
{
    // Negative zero passes: it is not below zero.
    return hit.size == sizeof(SVLegacyHit) && hit.reserved == 0 && option <= 1 && std::isfinite(hit.damage)
        && !(hit.damage < 0.0f)
        && finite({hit.impulse.x, hit.impulse.y, hit.impulse.z, hit.point.x, hit.point.y, hit.point.z});
}

int32_t dispatchHit(
    uint64_t owner, uint64_t target, const SVLegacyHit* hit, uint32_t option, SVLegacyHitResult* result)
{
    return run<int32_t>(
        0,
        [&] {
            const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, target);
            // The null tests must come before acceptableHit, which reads through `hit`.
            if (!pair || !hit || !result || !acceptableHit(*hit, option))
                return 0;
            // Hits land only inside one of the scene's frame phases.
            Scene& scene = *pair.target->getScene();
            if (scene.getIterationDepth() == 0)
                return 0;
            uint32_t flags = 0;
            // Health is optional: a target without it can still receive the impulse below.
            if (Health* health = HealthAccess::direct(pair.target)) {
                // With option 0, health that is being removed refuses the whole hit, impulse
                // included. With option 1 the hit goes ahead and the damage is applied to it.
                if (option == 0 && health->isRemovalPending())
                    return 0;
                // This flag records that the target has health, not that it lost any; a hit with 0
                // damage sets it too.
                flags |= SV_LEGACY_HIT_HEALTH;
                if (health->applyDamage(hit->damage))
                    flags |= SV_LEGACY_HIT_KILLED;
            }
            if (PhysicsWorld* world = scene.getPhysicsWorld()) {
                const Math::Vector3 impulse {hit->impulse.x, hit->impulse.y, hit->impulse.z};
                const Math::Vector3 point {hit->point.x, hit->point.y, hit->point.z};
                if (world->applyBodyImpulse(pair.target, impulse, point))
                    flags |= SV_LEGACY_HIT_IMPULSE;
            }
            // Zero flags with a return of 1 is a valid outcome: the hit was accepted, but there
            // was no health and no body took the impulse.
            result->flags = flags;
            return 1;
        },
        result);
}

int32_t applyHit(uint64_t owner, uint64_t target, const SVLegacyHit* hit, SVLegacyHitResult* result)
{
    // The first version has no option argument and is fixed to 0, so it refuses targets whose
    // health is being removed.
    return dispatchHit(owner, target, hit, 0, result);
}

int32_t findHealth(uint64_t owner, uint64_t target, SVComponentHandle* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, target);
            if (!pair || !out)
                return 0;
            Health* health = HealthAccess::direct(pair.target);
            // Health that is being removed counts as absent, so no handle is given out for it.
            if (!health || health->isRemovalPending())
                return 0;
            *out = {target, health->getInstanceId()};
            return 1;
        },
        out);
}

// The handle's health: its entity resolved against the owner, the id matching, its removal not pending.
Health* namedHealth(uint64_t owner, const SVComponentHandle& handle)
{
    const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, handle.entity);
    Health* health = pair ? HealthAccess::direct(pair.target) : nullptr;
    // Comparing the id keeps an old handle from reaching a health component that has since
    // replaced the one it named.
    return health && health->getInstanceId() == handle.component && !health->isRemovalPending() ? health
                                                                                                : nullptr;
}

int32_t readHealth(uint64_t owner, SVComponentHandle handle, SVLegacyHealthState* out)
{
    return run<int32_t>(
        0,
        [&] {
            Health* health = out ? namedHealth(owner, handle) : nullptr;
            if (!health)
                return 0;
            const SVLegacyHealthState state {health->getCurrentHealth(), health->getMaxHealth(),
                health->getMinimumHealth(), health->isDead() ? 1u : 0u};
            // The values are gathered and tested in a local, so `out` receives a complete, finite
            // state or nothing.
            if (!finite({state.current, state.maximum, state.minimum}))
                return 0;
            *out = state;
            return 1;
        },
        out);
}

int32_t healHealth(uint64_t owner, SVComponentHandle handle, float amount)
{
    return run<int32_t>(0, [&] {
        // The amount must be above zero, so 0 and negative zero are refused along with negative
        // numbers and NaN.
        if (!std::isfinite(amount) || !(amount > 0.0f))
            return 0;
        SVLegacyHealthState state {};
        // Reading first applies the owner, id and removal checks of namedHealth and rejects a dead
        // target before anything is resolved for writing.
        if (!readHealth(owner, handle, &state) || state.dead)
            return 0;
        Entity* entity = ModuleHost::resolveWritable(handle.entity);
        Health* health = entity ? HealthAccess::direct(entity) : nullptr;
        // The entity was resolved a second time, now for writing, so the component is matched
        // against the handle again before it is healed.
        if (!health || health->getInstanceId() != handle.component)
            return 0;
        return health->heal(amount) ? 1 : 0;
    });
}

const SVLegacyHitsService kHits {sizeof(SVLegacyHitsService), 1, applyHit};
const SVLegacyHitsServiceV2 kHitsV2 {sizeof(SVLegacyHitsServiceV2), 2, dispatchHit};
// Version 1 has no healing function: its entry is null and the size is the literal 24. healthV2
// fills that entry and reports the whole struct.
const SVLegacyHealthService kHealth {24, 1, findHealth, readHealth, nullptr};

} // namespace

const SVLegacyHitsService* ModuleLegacyHits::api()
{
    return &kHits;
}
const SVLegacyHitsServiceV2* ModuleLegacyHits::v2()
{
    return &kHitsV2;
}
const SVLegacyHealthService* ModuleLegacyHits::health()
{
    return &kHealth;
}

const SVLegacyHealthService* ModuleLegacyHits::healthV2()
{
    static SVLegacyHealthService table {};
    static std::once_flag once;
    // The table is built once, on first use, and later calls return the same address.
    std::call_once(once, [] {
        table = {sizeof(SVLegacyHealthService), 2, findHealth, readHealth, healHealth};
    });
    return &table;
}

} // namespace Solvarin
