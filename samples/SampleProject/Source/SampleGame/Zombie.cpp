// "SampleGame.Zombie": a creature whose health, body-region damage and ragdoll rig the module provides.
#include "SolvarinModule.h"

#include "Zombie.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

namespace {

using SampleGame::Zombie;

// Everything the engine asks of these creatures is answered by plain callbacks gathered into
// tables, which the exported query functions hand out by version. The callbacks with state share
// one Zombie instance, reached through the opaque pointer made by createZombie; hunt, gait and
// voice rules keep none and work from their arguments. Three component types use that instance and
// differ in their descriptors, driver settings and policy rows. The tables are matched to the
// types by name, so a type's id has to be spelled the same in each.
enum : uint32_t { RegionNone = 0, RegionHead = 1, RegionTorso = 2, RegionArm = 3, RegionLeg = 4 };

// Region bit of the left arm in severed masks.
constexpr uint32_t kLeftArmMask = 0x4;

// Unchecked cast: it holds because all three descriptors create their instance with createZombie.
Zombie& zombie(void* instance) { return *static_cast<Zombie*>(instance); }

void writeHealth(const Zombie& z, SVHealthState* out)
{
    out->current = z.current;
    out->maximum = z.maximum;
    out->minimum = z.minimum;
    // Builds the flag word afresh from the two booleans, so a cleared one disappears from the next
    // report.
    out->flags = (z.dead ? uint32_t(SV_HEALTH_DEAD) : 0u) | (z.destroyOnDeath ? uint32_t(SV_HEALTH_DESTROY_ON_DEATH) : 0u);
}

int readHealth(void* instance, SVHealthState* out)
{
    writeHealth(zombie(instance), out);
    return 1;
}

// A handled command changes the health and then reports the result through `out`. A refused one
// returns 0 with both left as they were.
int commandHealth(void* instance, uint32_t command, SVHealthState* out, float value)
{
    Zombie& z = zombie(instance);
    switch (command) {
    case SV_HEALTH_SET_MAXIMUM:
        // Lowering the maximum pulls the other two down with it: with 80 of 100 and a new maximum
        // of 50, current becomes 50. This keeps minimum and current from passing the maximum.
        z.maximum = std::max(value, 0.0f);
        z.minimum = std::min(z.minimum, z.maximum);
        z.current = std::min(z.current, z.maximum);
        break;
    case SV_HEALTH_SET_MINIMUM:
        // Clamping to the maximum keeps the range in order, which the clamp of the current value
        // below relies on.
        z.minimum = std::clamp(value, 0.0f, z.maximum);
        z.current = std::max(z.current, z.minimum);
        break;
    case SV_HEALTH_SET_CURRENT:
    case SV_HEALTH_RESTORE:
        z.current = std::clamp(value, z.minimum, z.maximum);
        // Only a restore works out the dead flag again, from the restored value: 0 gives dead, 10
        // gives alive. Setting the current value leaves the flag alone.
        if (command == SV_HEALTH_RESTORE)
            z.dead = z.current <= 0.0f;
        break;
    case SV_HEALTH_SET_DESTROY_ON_DEATH:
        z.destroyOnDeath = value != 0.0f;
        break;
    case SV_HEALTH_RESET:
        z.current = z.maximum;
        z.dead = false;
        break;
    case SV_HEALTH_HEAL:
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // amounts. The dead can't be healed; reset or restore brings them back.
        if (z.dead || !(value > 0.0f))
            return 0;
        z.current = std::min(z.current + value, z.maximum);
        break;
    case SV_HEALTH_APPLY_DAMAGE:
        // Stops at the minimum: 15 less 20 with a minimum of 10 leaves 10. Reaching 0 does not
        // mark the creature dead here, as that is a command of its own.
        z.current = std::max(z.current - value, z.minimum);
        break;
    case SV_HEALTH_MARK_DEAD:
        z.dead = true;
        break;
    default:
        return 0;
    }
    writeHealth(z, out);
    return 1;
}

// Gives out the instance's own state, not a copy, so changes made through the pointer are what
// mobility() and judgeImpact() see next.
SVRegionalDamageState* damageState(void* instance) { return &zombie(instance).damage; }

int damageSettings(void* /*instance*/, SVRegionalDamageSettings* out)
{
    // The same for every instance: nothing here depends on the tuning fields.
    out->regionalEnabled = 1;
    out->impactAudio = 1;
    out->tuning[0] = 0.24f;
    out->tuning[1] = 0.58f;
    out->audioGain = 1.0f;
    // A severed limb carries the module's own component, which logs how it was launched.
    out->detachedPartComponent = "SampleGame.Limb";
    return 1;
}

// Integrity slot of a region in the damage state: head, torso, left and right arm, left and right leg.
int integritySlot(uint32_t region, bool left)
{
    switch (region) {
    case RegionHead:
        return 0;
    case RegionTorso:
        return 1;
    case RegionArm:
        return left ? 2 : 3;
    case RegionLeg:
        return left ? 4 : 5;
    default:
        return -1;
    }
}

int judgeImpact(void* instance, const SVRegionalImpact* impact, SVRegionalImpactResult* out)
{
    Zombie& z = zombie(instance);
    // Damage as a share of full health; the floor of 1 prevents a division by zero. A critical hit
    // of 20 on 100 gives 0.2, so a reaction of 0.6 + 0.5 = 1.1 and a loudness of 0.4.
    const float share = impact->amount / std::max(impact->maxHealth, 1.0f);
    out->reactionStrength = std::clamp(share * 3.0f + (impact->critical ? 0.5f : 0.0f), 0.2f, 2.5f);
    out->soundLoudness = std::clamp(share * 2.0f, 0.1f, 1.5f);
    // A region without a slot gives -1 and costs no integrity, though the reaction and sound above
    // still apply.
    if (const int slot = integritySlot(impact->region, impact->left != 0); slot >= 0)
        z.damage.integrity[slot] = std::max(z.damage.integrity[slot] - share, 0.0f);
    // Judged on this one hit's raw amount, not on the integrity left: 20 to the left arm is
    // enough, while several hits of 19 are not.
    if (impact->region == RegionArm && impact->left && impact->amount >= 20.0f) {
        out->dismemberDelay = 0.22f;
        out->dismemberMask = kLeftArmMask;
        out->severBone = "LeftArm";
        out->spawnDetachedPart = 1;
    }
    return 1;
}

void mobility(void* instance, SVRegionalMobility* out)
{
    const Zombie& z = zombie(instance);
    // The weaker leg decides. Integrity 1 and 0.5 give a speed scale of 0.7; with one leg at 0 it
    // is 0.4, so the creature slows but never stops.
    const float legs = std::min(z.damage.integrity[4], z.damage.integrity[5]);
    out->speedScale = 0.4f + 0.6f * legs;
}

void recover(void* /*instance*/) {}
void updateDamage(void* /*instance*/, float /*dt*/) {}

void dismembered(void* instance, uint32_t /*region*/, uint32_t /*left*/, uint32_t mask)
{
    // Adds to the mask, so limbs lost earlier stay marked.
    zombie(instance).damage.severedMask |= mask;
}

// Height from the feet (0) to the top (1) and distance from the centre line (1 at the side).
uint32_t classify(float height, float lateral)
{
    // Height is tested before width, so a hit at 0.9 is the head however far out it lands. Only
    // from 0.45 up to 0.82 does the lateral distance count: 0.6 high and 0.7 out is an arm.
    if (height >= 0.82f)
        return RegionHead;
    if (height < 0.45f)
        return RegionLeg;
    return lateral > 0.55f ? RegionArm : RegionTorso;
}

int impactSound(void* /*instance*/, const SVRegionalImpactSound* /*sound*/) { return 1; }

// Amount weighs far more than energy: 20 and 100 give 12 + 1 = 13.
float impactStrength(float amount, float energy) { return amount * 0.6f + energy * 0.01f; }

int rigSettings(void* /*instance*/, SVSkeletalRigSettings* out)
{
    out->impulseScale = 1.0f;
    out->corpseLifetime = 18.0f;
    return 1;
}

// Only records the event in the instance.
void corpseTaken(void* instance) { zombie(instance).corpse = true; }

// Hips, chest, head, both arms in two parts and both legs in two parts; the left arm comes off.
const SVSkeletalRigPart s_parts[] = {
    {"mixamorig:Hips", "mixamorig:Spine", -1, 0.9f, 12.0f, 30.0f, 20.0f, 0, 1, 0},
    {"mixamorig:Spine2", "mixamorig:Head", 0, 0.8f, 14.0f, 35.0f, 25.0f, 0, 1, 0},
    {"mixamorig:Head", "mixamorig:Head", 1, 1.2f, 5.0f, 40.0f, 30.0f, 0, 1, 0},
    {"mixamorig:LeftArm", "mixamorig:LeftForeArm", 1, 0.3f, 2.5f, 70.0f, 40.0f, kLeftArmMask, 1, -1},
    {"mixamorig:LeftForeArm", "mixamorig:LeftHand", 3, 0.28f, 1.8f, 60.0f, 35.0f, kLeftArmMask, 1, -1},
    {"mixamorig:RightArm", "mixamorig:RightForeArm", 1, 0.3f, 2.5f, 70.0f, 40.0f, 0, 1, 1},
    {"mixamorig:RightForeArm", "mixamorig:RightHand", 5, 0.28f, 1.8f, 60.0f, 35.0f, 0, 1, 1},
    {"mixamorig:LeftUpLeg", "mixamorig:LeftLeg", 0, 0.32f, 7.0f, 45.0f, 25.0f, 0, 0, -1},
    {"mixamorig:LeftLeg", "mixamorig:LeftFoot", 7, 0.28f, 4.0f, 40.0f, 20.0f, 0, 0, -1},
    {"mixamorig:RightUpLeg", "mixamorig:RightLeg", 0, 0.32f, 7.0f, 45.0f, 25.0f, 0, 0, 1},
    {"mixamorig:RightLeg", "mixamorig:RightFoot", 9, 0.28f, 4.0f, 40.0f, 20.0f, 0, 0, 1},
};

// The part count follows the array. In that array the third value is the row index of the part it
// hangs from, -1 for the hips, so putting a row in the middle shifts the indexes of those after
// it.
const SVSkeletalRigProfile s_rig {sizeof(SVSkeletalRigProfile), sizeof(s_parts) / sizeof(s_parts[0]), s_parts,
    nullptr, nullptr, "mixamorig:LeftArm", "mixamorig:RightArm", RegionArm, 0.4f, 0.1f, 2000.0f, 0.05f, 0.45f,
    0.8f, 60.0f, &impactStrength};

// Lets tables hold callbacks of differing signatures in one pointer type. The cast switches off
// type checking, so a function must have the signature its slot is called with.
template <class F>
SVModuleFn fn(F function)
{
    return reinterpret_cast<SVModuleFn>(function);
}

// The pouncer is the zombie with leaps on: the same body, health and rig under a second type.
const SVRegionalDamageProvider s_damage[] = {
    {sizeof(SVRegionalDamageProvider), 0, "SampleGame.Zombie",
        &damageState, &damageSettings, &judgeImpact, &mobility, &recover, &updateDamage, &dismembered, &classify,
        &impactSound},
    {sizeof(SVRegionalDamageProvider), 0, "SampleGame.Pouncer",
        &damageState, &damageSettings, &judgeImpact, &mobility, &recover, &updateDamage, &dismembered, &classify,
        &impactSound},
};

// Both rows point at the same profile and callbacks, so a change to the rig reaches both types.
const SVSkeletalRigProvider s_rigs[] = {
    {sizeof(SVSkeletalRigProvider), 0, "SampleGame.Zombie", &s_rig, &rigSettings, fn(&corpseTaken)},
    {sizeof(SVSkeletalRigProvider), 0, "SampleGame.Pouncer", &s_rig, &rigSettings, fn(&corpseTaken)},
};

// The callbacks are the same because both types are backed by a Zombie; only the type name
// differs.
const SVHealthProvider s_health[] = {
    {sizeof(SVHealthProvider), 0, "SampleGame.Zombie", &readHealth, &commandHealth},
    {sizeof(SVHealthProvider), 0, "SampleGame.Pouncer", &readHealth, &commandHealth},
};

// The static record belongs to one combination of entry type and count, and is filled on the first
// call. Two arrays of the same type and length would therefore share it, and the second would get
// the first one's entries. The arrays passed here all differ in entry type.
template <class T, size_t N>
const SVModuleCatalog* catalog(uint32_t version, const T (&entries)[N])
{
    static const SVModuleCatalog record {sizeof(SVModuleCatalog), 1, "SampleGame", N, 0, entries};
    return version == 1 ? &record : nullptr;
}

// The engine runs the creature; the module tunes it and answers its hunt and gait questions.
int driverSettings(void* instance, SVActorDriverSettings* out)
{
    // Part of the settings is fixed here and part copied from the tuning fields, so edits to those
    // fields take effect only when the settings are asked for again.
    const SampleGame::ZombieTuning& t = zombie(instance).tuning;
    // Rules are named, not pointed to, so these strings have to match the names the services are
    // published under.
    out->huntRulesService = "SampleGame.Hunt";
    out->locomotionRulesService = "SampleGame.Gait";
    out->voiceProfile = "female";
    out->turnInertia = 1.0f;
    out->staggerDuration = 2.4f;
    out->staggerCooldown = 10.0f;
    out->detectionRange = t.detectionRange;
    out->loseRange = t.loseRange;
    out->attackRange = t.attackRange;
    out->chaseSpeed = t.chaseSpeed;
    out->rotationSmoothSpeed = t.rotationSmoothSpeed;
    out->attackCooldown = t.attackCooldown;
    out->attackDamage = t.attackDamage;
    out->attackHitRadius = t.attackHitRadius;
    out->attackForwardOffset = t.attackForwardOffset;
    out->attackUpOffset = t.attackUpOffset;
    out->deathDespawnDelay = t.deathDespawnDelay;
    // The humanoid's feet meet the ground 0.9 m below the capsule's centre.
    out->renderedRootHeight = -0.9f;
    out->crawlRecoveryMinDelay = 120.0f;
    out->crawlRecoveryMaxDelay = 180.0f;
    // The field holds 64 bits and the setting 32, so it is clamped instead of wrapping: 5000000000
    // becomes 2147483647.
    out->attackMask = static_cast<int32_t>(std::clamp<int64_t>(t.attackMask, INT32_MIN, INT32_MAX));
    out->useSlowLocomotion = t.useSlowLocomotion ? 1 : 0;
    out->attackHitTriggers = t.attackHitTriggers ? 1 : 0;
    out->crawlRecoveryEnabled = 1;
    out->debugLogging = t.debugLogging ? 1 : 0;
    return 1;
}

// The tuning fields, one getter and setter per member; a value of another kind or not finite is refused.
template <float SampleGame::ZombieTuning::*M> int getTuningNumber(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_NUMBER;
    // The member pointer is a template argument, so each field gets its own plain function that
    // fits a descriptor's callback slot.
    value->number = static_cast<const Zombie*>(instance)->tuning.*M;
    return 1;
}

template <float SampleGame::ZombieTuning::*M> int setTuningNumber(void* instance, const SVValue* value)
{
    // Rejecting infinities and NaN here keeps them out of the numbers driverSettings() passes on.
    if (value->kind != SV_KIND_NUMBER || !std::isfinite(value->number))
        return 0;
    zombie(instance).tuning.*M = static_cast<float>(value->number);
    return 1;
}

template <bool SampleGame::ZombieTuning::*M> int getTuningSwitch(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_BOOL;
    value->integer = (static_cast<const Zombie*>(instance)->tuning.*M) ? 1 : 0;
    return 1;
}

template <bool SampleGame::ZombieTuning::*M> int setTuningSwitch(void* instance, const SVValue* value)
{
    if (value->kind != SV_KIND_BOOL)
        return 0;
    // Any nonzero integer counts as true, and the getter reports it back as 1.
    zombie(instance).tuning.*M = value->integer != 0;
    return 1;
}

int getAttackMask(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    value->integer = static_cast<const Zombie*>(instance)->tuning.attackMask;
    return 1;
}

int setAttackMask(void* instance, const SVValue* value)
{
    if (value->kind != SV_KIND_INTEGER)
        return 0;
    // Stored at full width, so the editor reads back exactly what was set; narrowing waits until
    // driverSettings().
    zombie(instance).tuning.attackMask = value->integer;
    return 1;
}

constexpr uint32_t kTuningFlags = SV_FIELD_EDITABLE | SV_FIELD_SCENE;
using SampleGame::ZombieTuning;
// The member's name doubles as the field's key, so renaming a member in ZombieTuning also renames
// the field. The label can change freely.
#define ZOMBIE_NUMBER(member, label)                                                                          \
    {sizeof(SVFieldDescriptor), SV_KIND_NUMBER, kTuningFlags, 0, #member, label,                             \
        &getTuningNumber<&ZombieTuning::member>, &setTuningNumber<&ZombieTuning::member>}
#define ZOMBIE_SWITCH(member, label)                                                                          \
    {sizeof(SVFieldDescriptor), SV_KIND_BOOL, kTuningFlags, 0, #member, label,                               \
        &getTuningSwitch<&ZombieTuning::member>, &setTuningSwitch<&ZombieTuning::member>}

// Shared by all three types, since the other two descriptors start as copies of the zombie's. A
// field added here appears on each of them.
const SVFieldDescriptor s_zombieFields[] = {
    ZOMBIE_NUMBER(detectionRange, "Detection Range"),
    ZOMBIE_NUMBER(loseRange, "Lose Range"),
    ZOMBIE_NUMBER(attackRange, "Attack Range"),
    ZOMBIE_NUMBER(chaseSpeed, "Chase Speed"),
    ZOMBIE_NUMBER(rotationSmoothSpeed, "Rot Smooth"),
    ZOMBIE_NUMBER(attackCooldown, "Attack Cooldown"),
    ZOMBIE_NUMBER(attackDamage, "Attack Damage"),
    ZOMBIE_NUMBER(attackHitRadius, "Hit Radius"),
    ZOMBIE_NUMBER(attackForwardOffset, "Hit Fwd Offset"),
    ZOMBIE_NUMBER(attackUpOffset, "Hit Up Offset"),
    ZOMBIE_NUMBER(deathDespawnDelay, "Death Delay"),
    {sizeof(SVFieldDescriptor), SV_KIND_INTEGER, kTuningFlags, 0, "attackMask", "Attack Mask", &getAttackMask,
        &setAttackMask},
    ZOMBIE_SWITCH(useSlowLocomotion, "Slow Locomotion"),
    ZOMBIE_SWITCH(attackHitTriggers, "Attack Hit Triggers"),
    ZOMBIE_SWITCH(debugLogging, "Debug Logging"),
};

#undef ZOMBIE_NUMBER
#undef ZOMBIE_SWITCH

// One do-nothing function fills the three remaining callback slots of every driver row.
int driverUnused(void* /*instance*/) { return 0; }

// The sleeper is the zombie asleep: it waits with its controller off until an encounter wakes it.
int sleeperSettings(void* instance, SVActorDriverSettings* out)
{
    // The shared settings are written first and then overridden; in the other order the tuning's
    // debug switch would replace the 0 set here.
    const int answer = driverSettings(instance, out);
    out->voiceRulesService = "SampleGame.Voices";
    out->dormant = 1;
    out->debugLogging = 0;
    return answer;
}

// The zombie's settings with the module's voice rules.
int pouncerSettings(void* instance, SVActorDriverSettings* out)
{
    if (driverSettings(instance, out) != 1)
        return 0;
    out->voiceRulesService = "SampleGame.Voices";
    // A brisker walk than the zombie's, so it closes in on a target far ahead.
    out->walkSpeedOverride = 1.5f;
    return 1;
}

// Three types, one row each, differing only in name and settings callback.
const SVActorDriverRegistration s_drivers[] = {
    {sizeof(SVActorDriverRegistration), 0, "SampleGame.Zombie",
        &driverSettings, fn(&driverUnused), fn(&driverUnused), fn(&driverUnused)},
    {sizeof(SVActorDriverRegistration), 0, "SampleGame.Sleeper",
        &sleeperSettings, fn(&driverUnused), fn(&driverUnused), fn(&driverUnused)},
    {sizeof(SVActorDriverRegistration), 0, "SampleGame.Pouncer",
        &pouncerSettings, fn(&driverUnused), fn(&driverUnused), fn(&driverUnused)},
};

// Hunt: go for the position where the target was last seen or heard, and give up on arriving there
// without finding it.
int32_t huntStep(const SVActorHuntState* state, const SVActorHuntInput* input, SVActorHuntOutput* out)
{
    // Starts from a copy of the old state, so whatever this step doesn't decide is carried over.
    out->state = *state;
    out->flags = 0;
    // A sighting takes priority over arrival: a creature standing right by a target it still sees
    // goes on hunting, and the target position is refreshed each step.
    if (input->seen || input->heard) {
        out->state.phase = 1;
        out->state.target = input->observedTarget;
    } else if (state->phase == 1) {
        const float dx = input->position.x - state->target.x, dz = input->position.z - state->target.z;
        // Compares squares to avoid a root, and ignores height. Offsets of 0.3 and 0.3 give 0.18,
        // under 0.25, so the hunt ends; 0.4 and 0.4 give 0.32 and it goes on.
        if (dx * dx + dz * dz < 0.5f * 0.5f)
            out->state.phase = 0;
    }
    // Tests the new phase, not the old one, so the flag is set in the very step a sighting begins
    // and gone in the step the hunt is given up.
    if (out->state.phase == 1)
        out->flags = 4;
    return 1;
}

int32_t huntRestore(const SVActorHuntState* saved, SVActorHuntOutput* out)
{
    // The saved phase and target come back unchanged, so an interrupted hunt resumes towards the
    // same point.
    out->state = *saved;
    return 1;
}

// Heads straight for the remembered position; the creature and the three numbers play no part.
int32_t huntTravel(const SVActorHuntState* state, uint64_t /*creature*/, SVVec3* out, float, float, float)
{
    *out = state->target;
    return 1;
}

// Gait: the zombie (or pouncer) component itself carries the rules.
int32_t gaitAttach(const SVHostAPI* host, uint64_t entity, SVComponentHandle* out)
{
    const auto* components = static_cast<const SVComponentsService*>(host->queryService("Solvarin.Components", 1));
    if (!components)
        return 0;
    // The second search runs only if the first fails, so a found handle in `out` is not
    // overwritten.
    return components->findComponentByType(entity, "SampleGame.Zombie", out) == 1
            || components->findComponentByType(entity, "SampleGame.Pouncer", out) == 1
        ? 1
        : 0;
}

// Accepts any rig, as these rules keep nothing about it.
int32_t gaitBindRig(const SVHostAPI*, uint64_t, uint64_t, uint64_t) { return 1; }
void gaitReserved() {}

int32_t gaitSolve(const SVHostAPI*, uint64_t, uint64_t, int32_t /*gait*/, uint8_t running, SVActorGait* out, float speed)
{
    out->speed = std::max(speed, 0.0f);
    // Playback follows speed within narrow limits. Walking at 1.0 gives about 0.79, while 1.5
    // would give 1.18 and is held at 1.16; running at 3.6 gives 1.125. At a standstill the walking
    // rate is still 0.62, not 0.
    out->rate = running ? std::clamp(speed / 3.2f, 1.02f, 1.22f) : std::clamp(speed / 1.27f, 0.62f, 1.16f);
    // A speed that isn't finite is refused through the return value, after the outputs have been
    // written; a caller must check it before using them.
    return std::isfinite(speed) ? 1 : 0;
}

// Passes the wanted vector through unchanged.
int32_t gaitSteer(const SVHostAPI*, uint64_t, uint64_t, SVVec3* out, float x, float y, float z, float, float)
{
    *out = {x, y, z};
    return 1;
}

// The two phases lie half a cycle apart, whatever the gait.
int32_t gaitPhases(const SVHostAPI*, uint64_t, uint64_t, int32_t, uint8_t, float (*out)[2])
{
    (*out)[0] = 0.16f;
    (*out)[1] = 0.66f;
    return 1;
}

// Melee: the one attack clip swings with the first hand; every other clip is refused (the engine's defaults).
constexpr const char* kAttackClip = "standing melee attack horizontal";

int32_t zombieMeleeTraits(void*, const char* clip, SVActorMeleeTraits* out)
{
    // Null is tested first because a string_view can't be made from it. The comparison is by
    // content and exact, so case and spaces in the clip name matter.
    if (!clip || std::string_view(clip) != kAttackClip)
        return 0;
    *out = {0, 1, 1.0f, 0.8f, 1};
    return 1;
}

int32_t zombieMeleeTiming(void*, const char* clip, uint32_t /*attackIndex*/, SVActorMeleeTiming* out)
{
    // Recognises the same clip as the traits callback; the two have to accept the same names to
    // describe one attack. The attack index makes no difference.
    if (!clip || std::string_view(clip) != kAttackClip)
        return 0;
    *out = {1.0f, 1.1f, 0.32f, 0.55f, 0.12f, 0.3f, 0.1f, 0.6f, 0.08f, -1.0f, -1};
    return 1;
}

// The melee impact thud; every other sound kind is refused.
int32_t zombieSoundMix(void*, const SVActorSoundInput* input, SVActorSoundMix* out)
{
    // A refusal leaves `out` untouched. Of the two sound entries in the answer below, only the
    // first is filled.
    if (!input || input->kind != 3)
        return 0;
    *out = {1, 1, {{"Audio/Blip.wav", 0.9f, 1.0f, 0.05f, 1.0f, 18.0f, 0}, {}}};
    return 1;
}

// No clip names of its own: the engine's clip search maps the zombie's clips.
const SVActorPresentationProfile s_presentation {};

const SVActorPresentationProfile* zombiePresentation(void*) { return &s_presentation; }

// Leaps stay off; the combat entry is there for the melee timing it carries.
const SVActorLeapMotion s_leapMotion {{{{"leap start", "leap air", "leap land"}, {0.2f, 0.5f, 0.1f, 0.1f, 0.4f, 0.3f, 0.1f, 0.6f, 0.1f}, 0},
                                          {{"leap start", "leap air", "leap land"}, {0.2f, 0.5f, 0.1f, 0.1f, 0.4f, 0.3f, 0.1f, 0.6f, 0.1f}, 0}},
    2.0f, 6.0f, 1.0f, 0.5f, 1.2f, 1.0f, 1.2f};

// Answers 0 whatever the context, so the motion table in the zombie's policy row never starts a
// leap.
int32_t zombieLeap(void*, const void*) { return 0; }

// All zero, where the pouncer's version begins with 1 and carries its own numbers.
int zombieCombat(void*, SVActorCombatSettings* out)
{
    *out = {};
    return 1;
}

// The pouncer's steps (kind 0) and landings (kind 1) sound too.
int32_t pouncerSoundMix(void* instance, const SVActorSoundInput* input, SVActorSoundMix* out)
{
    // Steps play at 0.4 and landings at 0.9. Anything else, a null input included, goes to the
    // zombie's mix, which does its own null check.
    if (input && (input->kind == 0 || input->kind == 1)) {
        *out = {1, 1, {{"Audio/Blip.wav", input->kind == 0 ? 0.4f : 0.9f, 1.0f, 0.0f, 1.0f, 18.0f, 0}, {}}};
        return 1;
    }
    return zombieSoundMix(instance, input, out);
}

// Crouch 0.25 s, a launch at 6 m/s upward, the landing 0.3 s; targets 2 to 3.5 m away within 1 m of height,
// landing 0.8 m short of them with the hands reaching 0.9 m.
constexpr SVActorLeapSequence kPounce {{"Pounce Crouch", "Pounce Flight", "Pounce Land"},
    {0.0f, 1.0f, 0.25f, 0.0f, 0.8f, 6.0f, 0.0f, 1.0f, 0.3f}, 0};
// The same sequence fills both slots, so either choice plays the same pounce.
const SVActorLeapMotion s_pounceMotion {{kPounce, kPounce}, 2.0f, 3.5f, 1.0f, 0.8f, 1.5f, 1.2f, 0.9f};

// The frame context the engine hands the leap hook.
struct PounceContext {
    // Read through a cast pointer, so order and widths must match the caller's memory: three
    // floats, then seven 32-bit values, 40 bytes in all. Reordering these members would silently
    // change what pouncerLeap() tests.
    float cooldownRemaining, strikeRemaining, staggerRemaining;
    uint32_t leaping, alive, idleOrChase, pursue, targetSeen, useAnchor, hasTarget;
};

// A leap while it chases a target it sees.
int32_t pouncerLeap(void*, const PounceContext* context)
{
    // Every condition must hold, and a missing context means no leap. A cooldown of exactly 0
    // already allows one. The strike and stagger times are carried in the context but not
    // consulted.
    return context && !context->leaping && context->alive && context->idleOrChase && context->pursue
            && context->targetSeen && context->hasTarget && context->cooldownRemaining <= 0.0f
        ? 1
        : 0;
}

// Leaps on: initial cooldown 0.5 s, cooldown 4 s, recovery 0.4 s, speed 4.5 m/s, damage 1.5 times the attack's.
int pouncerCombat(void*, SVActorCombatSettings* out)
{
    *out = {1, {0.5f, 4.0f, 0.4f, 4.5f, 1.5f}};
    return 1;
}

// The built-in humanoid's feet with the sole lift fixed (no measuring from the mesh bounds).
SVActorMotorProfile pouncerMotorProfile()
{
    // Zeroed first, so entries not set below stay null or 0.
    SVActorMotorProfile p {};
    const char* const left[3] = {"mixamorig:LeftUpLeg", "mixamorig:LeftLeg", "mixamorig:LeftFoot"};
    const char* const right[3] = {"mixamorig:RightUpLeg", "mixamorig:RightLeg", "mixamorig:RightFoot"};
    const char* const leftFeet[4] = {"mixamorig:LeftFoot", "LeftFoot", "mixamorig:LeftToeBase", "LeftToeBase"};
    const char* const rightFeet[4] = {"mixamorig:RightFoot", "RightFoot", "mixamorig:RightToeBase", "RightToeBase"};
    // Copies pointers, not text. The local arrays end with this function, but the string literals
    // they point to last as long as the module.
    for (int i = 0; i < 3; ++i) {
        p.leftLegChain[i] = left[i];
        p.rightLegChain[i] = right[i];
    }
    for (int i = 0; i < 4; ++i) {
        p.leftFootBones[i] = leftFeet[i];
        p.rightFootBones[i] = rightFeet[i];
    }
    // Lowercase fragments, unlike the full bone names above.
    p.leftSoleTokens[0] = "leftfoot";
    p.leftSoleTokens[1] = "lefttoe";
    p.rightSoleTokens[0] = "rightfoot";
    p.rightSoleTokens[1] = "righttoe";
    p.handToken = "hand";
    p.skinWeightThreshold = 0.2f;
    p.initialSoleOffset = 0.082f;
    p.groundRayHeight = 0.65f;
    p.groundRayLength = 2.4f;
    p.minGroundNormalY = 0.6f;
    p.soleClearance = 0.004f;
    p.maxSinkStep = 0.35f;
    p.nearProbeDistance = 8.0f;
    p.farProbeDistance = 16.0f;
    p.nearProbeRate = 30.0f;
    p.midProbeRate = 15.0f;
    p.farProbeRate = 5.0f;
    p.plantDistance = 14.0f;
    p.walkPhaseWindow = 0.2f;
    p.runPhaseWindow = 0.12f;
    p.slowTurnSpeed = 72.0f;
    p.fastTurnSpeed = 205.0f;
    p.fullTurnAngle = 105.0f;
    p.turnAcceleration = 620.0f;
    p.threatenTime = 2.05f;
    return p;
}
// Built once when the module's statics are initialised, so every pouncer is given the same address
// and no profile is made per creature.
const SVActorMotorProfile s_pouncerMotor = pouncerMotorProfile();
const SVActorMotorProfile* pouncerMotor(void*) { return &s_pouncerMotor; }

const SVActorMotorRegistration s_motors[] = {
    {sizeof(SVActorMotorRegistration), 0, "SampleGame.Pouncer", &pouncerMotor},
};

// Gives null when memory runs out instead of throwing through the callback. The host and entity
// aren't kept, so these callbacks work only from the instance and their arguments.
void* createZombie(const void* /*hostAPI*/, uint64_t /*entity*/) { return new (std::nothrow) Zombie(); }
// The counterpart of createZombie; the cast back to Zombie lets delete run the right destructor.
void destroyZombie(void* instance) { delete static_cast<Zombie*>(instance); }

} // namespace

// The zeroed descriptor leaves every callback but create and destroy unset. The count follows the
// field table, so adding a field needs no change here.
SVComponentDescriptor SampleGame::zombieDescriptor()
{
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = "SampleGame.Zombie";
    d.name = "Zombie";
    d.fieldCount = sizeof(s_zombieFields) / sizeof(s_zombieFields[0]);
    d.fields = s_zombieFields;
    d.create = &createZombie;
    d.destroy = &destroyZombie;
    return d;
}

// Keeps the zombie's create callback and fields, which is what makes the shared casts valid for
// this type too.
SVComponentDescriptor SampleGame::sleeperDescriptor()
{
    SVComponentDescriptor d = zombieDescriptor();
    d.id = "SampleGame.Sleeper";
    d.name = "Sleeper";
    return d;
}

// Its different behaviour comes from the rows registered under this id, not from the descriptor.
SVComponentDescriptor SampleGame::pouncerDescriptor()
{
    SVComponentDescriptor d = zombieDescriptor();
    d.id = "SampleGame.Pouncer";
    d.name = "Pouncer";
    return d;
}

// Answers with the table for version 1 and null for any other; the queries below follow the same
// rule.
SV_MODULE_EXPORT const SVModuleCatalog* solvarin_regional_damage_query(uint32_t version)
{
    return catalog(version, s_damage);
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_skeletal_rigs_query(uint32_t version)
{
    return catalog(version, s_rigs);
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_health_providers_query(uint32_t version)
{
    return catalog(version, s_health);
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_actor_drivers_query(uint32_t version)
{
    return catalog(version, s_drivers);
}

// Voices: two per role (idle, alert, attack, pain, death), both the same blip; the choice alternates.
int32_t voiceCount(const SVActorVoiceRequest* request, uint32_t* count)
{
    // Roles 0 to 4 are accepted. The count of 2 has to agree with the indexes voiceFile() accepts
    // and with the modulo in voiceChoose().
    if (!request || request->role > 4)
        return 0;
    *count = 2;
    return 1;
}

int32_t voiceFile(const SVActorVoiceRequest*, uint32_t index, char* buffer, uint64_t capacity, uint64_t* length)
{
    static constexpr char kFile[] = "Audio/Blip.wav";
    // The size includes the terminator: 14 characters plus one, so a buffer of 15 is enough and 14
    // is refused. Nothing is written on refusal, and the reported length is also 15.
    if (index > 1 || capacity < sizeof(kFile))
        return 0;
    std::memcpy(buffer, kFile, sizeof(kFile));
    *length = sizeof(kFile);
    return 1;
}

int32_t voiceChoose(const SVActorVoiceRequest*, uint64_t previous, int32_t, uint64_t, SVActorVoiceChoice* out)
{
    // The caller keeps the counter and passes it back as `previous`. From 0 the choice is 1 with
    // index 1, then 2 with index 0. Wrapping at the top of the range keeps the alternation,
    // because the largest value is odd.
    out->choice = previous + 1;
    out->index = static_cast<int32_t>(out->choice % 2);
    return 1;
}

// Volume 0.8 at pitch 1, varied by the engine's jitter up to 0.05.
int32_t voiceMix(const SVActorVoiceRequest*, const char*, SVActorVoiceMix* out, float pitchJitter)
{
    *out = {0.8f, 1.0f + std::clamp(pitchJitter, -0.05f, 0.05f), 1.0f, 30.0f, 0.0f};
    return 1;
}

// Callbacks are matched to the service by position, so their order here must follow the struct's.
const SVActorHuntRulesService SampleGame::s_huntRules {
    sizeof(SVActorHuntRulesService), 1, &huntStep, &huntRestore, &huntTravel};
const SVActorLocomotionRulesService SampleGame::s_gaitRules {sizeof(SVActorLocomotionRulesService), 1, &gaitAttach,
    &gaitBindRig, &gaitReserved, &gaitSolve, &gaitSteer, &gaitPhases};
// These four work as a set: count, file, choice, then mix.
const SVActorVoiceRulesService SampleGame::s_voiceRules {
    sizeof(SVActorVoiceRulesService), 1, &voiceCount, &voiceFile, &voiceChoose, &voiceMix};
// The two rows share presentation and melee traits and differ only in the sound callback.
const SVActorMeleeSoundPolicy SampleGame::s_meleeSoundPolicy[2] {
    {sizeof(SVActorMeleeSoundPolicy), 0, "SampleGame.Zombie", fn(&zombiePresentation), &zombieMeleeTraits,
        &zombieSoundMix},
    {sizeof(SVActorMeleeSoundPolicy), 0, "SampleGame.Pouncer", fn(&zombiePresentation), &zombieMeleeTraits,
        &pouncerSoundMix},
};
// The motion, leap test and combat settings change together between the rows; the melee timing is
// common to both.
const SVActorLeapPolicy SampleGame::s_leapPolicy[2] {
    {sizeof(SVActorLeapPolicy), 0, "SampleGame.Zombie", &s_leapMotion, fn(&zombieLeap), fn(&zombieCombat),
        &zombieMeleeTiming},
    {sizeof(SVActorLeapPolicy), 0, "SampleGame.Pouncer", &s_pounceMotion, fn(&pouncerLeap), fn(&pouncerCombat),
        &zombieMeleeTiming},
};

// The two tables reach the engine as the creatures' presentation and combat entries.
SV_MODULE_EXPORT const SVModuleCatalog* solvarin_actor_presentation_query(uint32_t version)
{
    // The count is written by hand, so a third row needs this 2 changed along with the array's
    // bound.
    static const SVModuleCatalog record {sizeof(SVModuleCatalog), 1, "SampleGame", 2, 0, SampleGame::s_meleeSoundPolicy};
    return version == 1 ? &record : nullptr;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_actor_driver_combat_query(uint32_t version)
{
    // Same here: the count does not follow the leap table by itself.
    static const SVModuleCatalog record {sizeof(SVModuleCatalog), 1, "SampleGame", 2, 0, SampleGame::s_leapPolicy};
    return version == 1 ? &record : nullptr;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_actor_motor_query(uint32_t version)
{
    // One row, for the pouncer alone; the count is again a literal to keep in step with s_motors.
    static const SVModuleCatalog record {sizeof(SVModuleCatalog), 1, "SampleGame", 1, 0, s_motors};
    return version == 1 ? &record : nullptr;
}
