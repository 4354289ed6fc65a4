// The creature's head look: the animation rules' look profile on the animated mesh, its weight faded by
// the distance to the target and scaled by the state, and its strength raised by body damage.

#include "Gameplay/Creatures/EnemyController.h"

#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

// The order of the early exits matters: contact targets are dropped before the rules are looked
// at, and the profile is set, even when null, before the target is. Without rules both target and
// profile are cleared, so no old look stays on the mesh.
void EnemyController::updateHeadLook()
{
    if (!skinnedMesh)
        return;
    // Only an attack drives the hands.
    if (state != State::Attack)
        skinnedMesh->clearAttackContactTargets();
    if (!boundAnimationRules) {
        skinnedMesh->clearProceduralLookTarget();
        skinnedMesh->setProceduralLookProfile(nullptr);
        return;
    }
    const SVActorLookProfile* profile = boundAnimationRules->lookProfile();
    skinnedMesh->setProceduralLookProfile(profile);
    if (!profile)
        return;
    SVActorAnimationState rules {};
    const Health* targetLife = targetHealth.get();
    // The fields of rules count once state() has succeeded. An autonomous creature also needs
    // policyTargetSeen, and a target without health passes as alive.
    const bool active = boundAnimationRules->state(rules) && std::isfinite(rules.orbitSide)
        && std::fabs(rules.orbitSide) <= 1.0f && (rules.bits & 16u) != 0 && state != State::Dead && targetTransform
        && (!autonomous || policyTargetSeen) && !(targetLife && targetLife->isDead());
    if (!skinnedMesh->lookProfileSet)
        return;
    if (!active) {
        skinnedMesh->clearProceduralLookTarget();
        return;
    }
    const float distance = targetDistance();
    // With loseRange 20, distancePad 2 and fadeDistance 4, the weight is 1 up to distance 18, 0.5
    // at 20 and 0 from 22.
    const float weight = std::clamp(
        (driverSettings.loseRange + profile->distancePad - distance) / profile->fadeDistance, 0.0f, 1.0f);
    const float stateWeight = state == State::Threaten ? profile->threatenWeight
        : state == State::Attack                       ? profile->attackWeight
                                                       : profile->idleWeight;
    float strength = 1.0f;
    // Blends from strengthBase at spareIntegrity 0 to 1 at spareIntegrity 1: a base of 1.4 at 0.5
    // gives 1.2.
    if (const RegionalDamageRuntime* regional = regionalDamage(); regional && regional->state)
        strength = profile->strengthBase + (1.0f - profile->strengthBase) * regional->state->spareIntegrity;
    const float height = state == State::Attack ? profile->attackTargetHeight : profile->targetHeight;
    skinnedMesh->setProceduralLookTarget(targetTransform->getPosition() + Math::Vector3 {0.0f, height, 0.0f},
        std::clamp(weight * stateWeight, 0.0f, 1.0f), strength);
}

} // namespace Solvarin
