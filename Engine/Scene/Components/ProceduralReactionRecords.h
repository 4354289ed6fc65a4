#pragma once

// Records that the creature and damage code of game modules hands to skinned
// mesh renderers to tune their procedural reactions. Their owners validate
// them before handing them over; every name is a null-terminated text or null.

#include <cstddef>
#include <cstdint>

namespace Solvarin {

/// Body region of a hit: 0 unclassified, 1 head, 2 torso, 3 arms, 4 legs.
using DamageRegion = uint32_t;

} // namespace Solvarin

/// Bone groups and per-region timing of hit reactions.
struct SVRegionalHitReactionProfile {
    /// Duration (s), angle (rad), push (distance) and parent angle share.
    struct Region {
        float duration;
        float angle;
        float push;
        float parentAngleShare;
    };
    /// Groups: head, torso, arm at negative x, arm at non-negative x, leg at
    /// negative x, leg at non-negative x.
    const char* boneNames[6][4];
    /// Indexed by region 0..4.
    Region regions[5];
    float riseTime;
    /// Seconds after the start.
    float fallStart;
    float minStrength;
    float maxStrength;
    /// Entity-local height at and above which an unmatched hit counts as head.
    float headHeight;
    /// At and above: torso; below: legs.
    float torsoHeight;
    float parentPushShare;
    float grandparentAngleShare;
};
static_assert(offsetof(SVRegionalHitReactionProfile, regions) == 192);
static_assert(offsetof(SVRegionalHitReactionProfile, riseTime) == 272);
static_assert(offsetof(SVRegionalHitReactionProfile, grandparentAngleShare) == 300);

/// Joints bent by accumulated regional damage.
struct SVRegionalDamagePoseProfile {
    struct Joint {
        const char* names[2];
        float axis[3];
        /// Radians at full damage.
        float angle;
    };
    Joint joints[6];
    /// Per second.
    float responseRate;
};
static_assert(sizeof(SVRegionalDamagePoseProfile::Joint) == 32);
static_assert(offsetof(SVRegionalDamagePoseProfile, responseRate) == 192);

/// Remaining integrity of the six damage-pose joints (1 intact, 0 destroyed).
struct SVRegionalDamageState {
    uint32_t reserved;
    float integrity[6];
};
static_assert(offsetof(SVRegionalDamageState, integrity) == 4);

/// Bones and limits of the procedural look.
struct SVActorLookProfile {
    struct Group {
        const char* names[3];
        float yawShare;
        float pitchShare;
    };
    Group groups[3];
    /// Degrees.
    float yawLimit;
    float pitchMin;
    float pitchMax;
    float acquireRate;
    float releaseRate;
    float speedMin;
    float speedMax;
};
static_assert(sizeof(SVActorLookProfile::Group) == 32);
static_assert(offsetof(SVActorLookProfile, yawLimit) == 96);
static_assert(offsetof(SVActorLookProfile, speedMax) == 120);

/// Bones pushed against nearby walls and the probe tuning.
struct SVActorEnvironmentContacts {
    const char* namesA[2];
    float reachA;
    const char* namesB[2];
    float reachB;
    uint32_t reserved;
    float midReach;
    float endReach;
    float referenceHeight;
    float wallOffset;
    float maxNormalY;
    /// Top bit ignored.
    uint32_t collisionMask;
};
static_assert(offsetof(SVActorEnvironmentContacts, namesB) == 24);
static_assert(offsetof(SVActorEnvironmentContacts, reachB) == 40);
static_assert(offsetof(SVActorEnvironmentContacts, midReach) == 48);
static_assert(offsetof(SVActorEnvironmentContacts, collisionMask) == 68);
static_assert(sizeof(SVActorEnvironmentContacts) == 72);
