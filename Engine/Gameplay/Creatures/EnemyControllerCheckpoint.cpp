// The actor-driver checkpoint record: the driver state a module's checkpoint field carries.
#include "Gameplay/Creatures/EnemyController.h"

#include "Gameplay/Shared/ModuleRecordValues.h"
#include "Scene/Components/Physics/CharacterController.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {
namespace {

SVVec3 toRecord(const Math::Vector3& v) { return {v.x, v.y, v.z}; }
Math::Vector3 fromRecord(const SVVec3& v) { return {v.x, v.y, v.z}; }

// The four bits add up to 15, the highest flags value the restore accepts, so a fifth bit would
// need that limit raised too.
constexpr uint32_t kHunt = 1, kCrawlPending = 2, kCrawlCommitted = 4, kGettingUp = 8;

} // namespace

SVActorDriverCheckpoint EnemyController::captureDriverCheckpoint() const
{
    SVActorDriverCheckpoint checkpoint {};
    // Getting up is recorded from either the behaviour state or the latch, so a capture taken
    // while just one of them is set still keeps it.
    checkpoint.flags = (crawlTransitionPending ? kCrawlPending : 0) | (crawlCommitted ? kCrawlCommitted : 0)
        | (behaviourState == GettingUpState || gettingUpLatch ? kGettingUp : 0);
    checkpoint.staggerDamage = accumulatedStaggerDamage;
    checkpoint.staggerRemaining = staggerRemaining;
    checkpoint.staggerRecovery = staggerRecovery;
    checkpoint.crawlRecoveryElapsed = crawlRecoveryElapsed;
    checkpoint.crawlRecoveryDelay = crawlRecoveryDelay;
    if (autonomousHuntActive) {
        // Two hunt states exist, but just the one picked by the selector is recorded.
        const HuntClient::State& hunt = huntStates[huntStateSelector ? 1 : 0];
        checkpoint.flags |= kHunt;
        // The record's phase is unsigned. Without the clamp a phase of -1 would be stored as
        // 4294967295, and the restore would refuse the whole record.
        checkpoint.huntPhase = static_cast<uint32_t>(std::max(hunt.phase, 0));
        checkpoint.huntTarget = toRecord(hunt.target);
        checkpoint.huntAnchor = toRecord(hunt.anchor);
        checkpoint.observedVelocity = toRecord(hunt.observedVelocity);
        checkpoint.remaining = hunt.remaining;
        checkpoint.sightMemory = hunt.sightMemory;
        checkpoint.pause = hunt.pause;
        checkpoint.legTime = hunt.legTime;
        checkpoint.searchStep = static_cast<float>(hunt.searchStep);
        checkpoint.autonomousHome = toRecord(huntHome);
    }
    return checkpoint;
}

// Checks the whole record before writing anything: a return of 0 leaves the controller untouched,
// 1 means the record was applied. Keep new checks above the first assignment.
int EnemyController::restoreDriverCheckpoint(const SVActorDriverCheckpoint& c)
{
    const bool hunt = (c.flags & kHunt) != 0;
    // Non-finite values must be refused here because the clamps below don't remove them:
    // std::max(NaN, 0.0f) returns NaN.
    if (c.flags > 15 || !std::isfinite(c.staggerDamage) || !std::isfinite(c.staggerRemaining)
        || !std::isfinite(c.staggerRecovery) || !std::isfinite(c.crawlRecoveryElapsed)
        || !std::isfinite(c.crawlRecoveryDelay))
        return 0;
    // Hunt fields are checked only when the hunt bit is set; otherwise their contents are ignored.
    if (hunt
        && (c.huntPhase > 4 || !finiteRecord(c.huntTarget) || !finiteRecord(c.huntAnchor)
            || !finiteRecord(c.observedVelocity) || !std::isfinite(c.remaining)
            || !std::isfinite(c.sightMemory) || !std::isfinite(c.pause) || !std::isfinite(c.legTime)
            || !std::isfinite(c.searchStep) || !finiteRecord(c.autonomousHome)))
        return 0;
    const EnemyDriverSettings& settings = driverSettings;
    accumulatedStaggerDamage = std::max(c.staggerDamage, 0.0f);
    staggerRemaining = c.staggerRemaining < 0.0f ? 0.0f : std::min(c.staggerRemaining, settings.staggerDuration);
    // Recovery may span the stagger plus its cooldown. With a duration of 2 and a cooldown of 3, a
    // recorded 9 becomes 5.
    staggerRecovery = c.staggerRecovery < 0.0f
        ? 0.0f
        : std::min(c.staggerRecovery, settings.staggerDuration + settings.staggerCooldown);
    // A dormant creature waits again for its encounter before the rest applies.
    if (settings.dormant) {
        driverSettings.dormantReleased = false;
        if (characterController && characterController->isEnabled())
            characterController->setEnabled(false);
    }
    if (hunt) {
        HuntClient::State state;
        state.phase = static_cast<int32_t>(c.huntPhase);
        state.target = fromRecord(c.huntTarget);
        state.anchor = fromRecord(c.huntAnchor);
        state.observedVelocity = fromRecord(c.observedVelocity);
        state.remaining = c.remaining;
        state.sightMemory = c.sightMemory;
        state.pause = c.pause;
        state.legTime = c.legTime;
        state.searchStep = static_cast<uint32_t>(std::max(c.searchStep, 0.0f));
        restoreAutonomousHuntState(state, fromRecord(c.autonomousHome));
    } else {
        autonomousHuntActive = false;
        huntPending = false;
        huntStates[0] = huntStates[1] = HuntClient::State {};
        // Tear down the hunt only if one was set up, so a controller that never hunted keeps its
        // autonomous flag and perception binding.
        if (huntInitialised) {
            huntInitialised = false;
            autonomous = false;
            huntRules.reset();
            huntAccumulator = 0.0f;
            perception.rebind(getEntity());
        }
    }
    const bool gettingUp = (c.flags & kGettingUp) != 0;
    // Getting up implies a committed crawl, and committed overrides pending. Flags of 10 (8 + 2)
    // therefore restore as committed and getting up, with nothing pending.
    crawlCommitted = gettingUp || (c.flags & kCrawlCommitted) != 0;
    crawlTransitionPending = (c.flags & kCrawlPending) != 0 && !crawlCommitted;
    gettingUpLatch = gettingUp;
    getUpRequested = gettingUp;
    crawlRecoveryElapsed = std::max(c.crawlRecoveryElapsed, 0.0f);
    // Zero or less stays zero rather than rising to the minimum. The inner max keeps the upper
    // bound from falling below the lower, which std::clamp requires: with a minimum of 2 and a
    // maximum of 1, the delay becomes 2.
    crawlRecoveryDelay = c.crawlRecoveryDelay > 0.0f
        ? std::clamp(c.crawlRecoveryDelay, settings.crawlRecoveryMinDelay,
              std::max(settings.crawlRecoveryMinDelay, settings.crawlRecoveryMaxDelay))
        : 0.0f;
    return 1;
}

} // namespace Solvarin
