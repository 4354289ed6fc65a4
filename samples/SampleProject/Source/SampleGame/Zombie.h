#pragma once
// "SampleGame.Zombie"'s instance and descriptor, shared by the module's sources.

#include "SolvarinModule.h"

namespace SampleGame {

/// A creature's health and body damage, kept by the module; the engine reads and commands them.
struct Zombie {
    float current = 100.0f;
    float maximum = 100.0f;
    float minimum = 0.0f;
    bool dead = false;
    // The corpse stays for the ragdoll.
    bool destroyOnDeath = false;
    bool corpse = false;
    SVRegionalDamageState damage {0, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 0.0f, 0.0f, {}, 0, 0, 0};
};

/// The component's descriptor.
SVComponentDescriptor zombieDescriptor();

/// Hunt rules "SampleGame.Hunt": the goal bit and the observed position when the target was seen or heard.
extern const SVActorHuntRulesService s_huntRules;
/// Locomotion rules "SampleGame.Gait", carried by the zombie component.
extern const SVActorLocomotionRulesService s_gaitRules;
/// Melee traits of the zombie's attack clip and its melee impact sound; published as its presentation entry.
extern const SVActorMeleeSoundPolicy s_meleeSoundPolicy;
/// Melee timing of the zombie's attack clip (leaps off); published as its combat entry.
extern const SVActorLeapPolicy s_leapPolicy;

} // namespace SampleGame
