#pragma once
// "SampleGame.Zombie"'s instance and descriptor, shared by the module's sources.

#include "SolvarinModule.h"

namespace SampleGame {

/// The creature's hunt and attack tuning, edited as the component's fields and handed to the engine's driver.
struct ZombieTuning {
    float detectionRange = 9.0f;
    float loseRange = 13.0f;
    float attackRange = 1.8f;
    float chaseSpeed = 2.6f;
    float rotationSmoothSpeed = 10.0f;
    float attackCooldown = 1.1f;
    float attackDamage = 16.0f;
    float attackHitRadius = 0.42f;
    float attackForwardOffset = 0.42f;
    float attackUpOffset = 0.02f;
    float deathDespawnDelay = 2.75f;
    int64_t attackMask = -1;
    bool useSlowLocomotion = true;
    bool attackHitTriggers = false;
    bool debugLogging = true;
};

/// A creature's health and body damage, kept by the module; the engine reads and commands them.
struct Zombie {
    ZombieTuning tuning;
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
/// "SampleGame.Sleeper": the zombie's code as a dormant actor driver with the voice rules "SampleGame.Voices".
SVComponentDescriptor sleeperDescriptor();
/// "SampleGame.Pouncer": the zombie with leaps on and the module's voice rules.
SVComponentDescriptor pouncerDescriptor();

/// Hunt rules "SampleGame.Hunt": the goal bit and the observed position when the target was seen or heard.
extern const SVActorHuntRulesService s_huntRules;
/// Locomotion rules "SampleGame.Gait", carried by the zombie component.
extern const SVActorLocomotionRulesService s_gaitRules;
/// Melee traits of the attack clip and the melee sounds of the zombie and the pouncer (which also sounds its
/// steps and landings); published as their presentation entries.
extern const SVActorMeleeSoundPolicy s_meleeSoundPolicy[2];
/// Melee timing of the attack clip, leaps off for the zombie and on for the pouncer; their combat entries.
extern const SVActorLeapPolicy s_leapPolicy[2];
/// Voice rules "SampleGame.Voices": two voices per role, both "Audio/Blip.wav".
extern const SVActorVoiceRulesService s_voiceRules;

} // namespace SampleGame
