/*
 * Builds the fallback tuning records for creatures as constant tables and hands them out by
 * reference. Each make function fills a zeroed struct, and the accessor that calls it keeps the
 * result in a function-local static, so the record is built on the first call and stays at one
 * address afterwards. RenderedFootGrounding relies on that stable address to tell whether its
 * profile changed. attackContactChains is the exception: it builds a fresh value from whichever
 * rig it is given.
 */
#include "Gameplay/Creatures/LegacyActorProfiles.h"

namespace Solvarin {
namespace {

SVActorMotorProfile makeMotor(uint32_t flags)
{
    // Value initialisation leaves every field not assigned below at zero or null.
    SVActorMotorProfile p {};
    p.flags = flags;
    p.leftLegChain[0] = "mixamorig:LeftUpLeg";
    p.leftLegChain[1] = "mixamorig:LeftLeg";
    p.leftLegChain[2] = "mixamorig:LeftFoot";
    p.leftFootBones[0] = "mixamorig:LeftFoot";
    p.leftFootBones[1] = "LeftFoot";
    p.leftFootBones[2] = "mixamorig:LeftToeBase";
    p.leftFootBones[3] = "LeftToeBase";
    // Sole tokens are matched as substrings of lower-cased bone names, so "leftfoot" finds
    // "mixamorig:LeftFoot" and "lefttoe" finds "mixamorig:LeftToeBase".
    p.leftSoleTokens[0] = "leftfoot";
    p.leftSoleTokens[1] = "lefttoe";
    p.rightLegChain[0] = "mixamorig:RightUpLeg";
    p.rightLegChain[1] = "mixamorig:RightLeg";
    p.rightLegChain[2] = "mixamorig:RightFoot";
    p.rightFootBones[0] = "mixamorig:RightFoot";
    p.rightFootBones[1] = "RightFoot";
    p.rightFootBones[2] = "mixamorig:RightToeBase";
    p.rightFootBones[3] = "RightToeBase";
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

SVActorContactRig makeRig()
{
    SVActorContactRig r {};
    // All three lists have 11 slots so that one loop can copy them. Shorter lists are padded with
    // null: variant1 names 6 bones and variant2 names 5, so readers of attackVariantBones must
    // expect null entries.
    const char* const variant0[11] = {"mixamorig:RightHand", "RightHand", "Hand_R", "righthand", "weapon_r",
        "mixamorig:RightForeArm", "RightForeArm", "mixamorig:LeftHand", "LeftHand", "mixamorig:Head", "Head"};
    const char* const variant1[11]
        = {"mixamorig:LeftHand", "LeftHand", "Hand_L", "lefthand", "mixamorig:LeftForeArm", "LeftForeArm"};
    const char* const variant2[11] = {"mixamorig:Head", "Head", "head", "mixamorig:Neck", "Neck"};
    for (int i = 0; i < 11; ++i) {
        r.attackVariantBones[0][i] = variant0[i];
        r.attackVariantBones[1][i] = variant1[i];
        r.attackVariantBones[2][i] = variant2[i];
    }
    r.meleeBones[0] = "mixamorig:RightHand";
    r.leftHandContact[0] = "mixamorig:LeftHand";
    r.leftHandContact[1] = "LeftHand";
    r.rightHandContact[0] = "mixamorig:RightHand";
    r.rightHandContact[1] = "RightHand";
    const char* const leftFoot[4] = {"mixamorig:LeftToeBase", "LeftToeBase", "mixamorig:LeftFoot", "LeftFoot"};
    const char* const rightFoot[4] = {"mixamorig:RightToeBase", "RightToeBase", "mixamorig:RightFoot", "RightFoot"};
    // Slots go in pairs per joint: 0 and 1 upper arm, 2 and 3 forearm, 4 and 5 hand. A null keeps
    // the pairing aligned where a joint has one candidate; closing the gap would shift later names
    // onto the wrong joint.
    const char* const left[6] = {"LeftArm", nullptr, "LeftForeArm", "LeftLowerArm", "LeftHand", nullptr};
    const char* const right[6] = {"RightArm", nullptr, "RightForeArm", "RightLowerArm", "RightHand", nullptr};
    for (int i = 0; i < 4; ++i) {
        r.leftFootContact[i] = leftFoot[i];
        r.rightFootContact[i] = rightFoot[i];
    }
    for (int i = 0; i < 6; ++i) {
        r.attackContactGroups[0][i] = left[i];
        r.attackContactGroups[1][i] = right[i];
    }
    r.leapContactPatterns[0] = "LeftHand";
    r.leapContactPatterns[1] = "RightHand";
    // Finger names such as "LeftHandIndex1" also contain "LeftHand", so the finger patterns are
    // listed separately from the hand patterns.
    const char* const excluded[5] = {"HandIndex", "HandThumb", "HandMiddle", "HandRing", "HandPinky"};
    for (int i = 0; i < 5; ++i)
        r.leapExcludedPatterns[i] = excluded[i];
    r.minHandDepth = 0.12f;
    r.maxHandDepth = 0.65f;
    r.surfaceClearance = 0.015f;
    r.handDelay = 0.1f;
    r.handRamp = 0.16f;
    return r;
}

SVActorEnvironmentContacts makeEnvironment()
{
    SVActorEnvironmentContacts e {};
    e.namesA[0] = "Spine2";
    e.namesA[1] = "Chest";
    e.reachA = 0.32f;
    e.namesB[0] = "Head";
    e.reachB = 0.24f;
    e.midReach = 0.2f;
    e.endReach = 0.24f;
    e.referenceHeight = 1.8f;
    e.wallOffset = 0.025f;
    e.maxNormalY = 0.7f;
    // Every layer bit is set except bit 7, giving 0xFFFFFF7F.
    e.collisionMask = ~(1u << 7);
    return e;
}

} // namespace

const SVActorMotorProfile& LegacyActorMotor::profile(Kind kind)
{
    // 32 sets bit 5 alone, while 31 sets bits 0 to 4. RenderedFootGrounding::finish tests bit 0,
    // so it acts with the heavy record and returns at once with the humanoid one.
    static const SVActorMotorProfile humanoid = makeMotor(32);
    static const SVActorMotorProfile heavy = makeMotor(31);
    return kind == Kind::Heavy ? heavy : humanoid;
}

const SVActorContactRig& LegacyActorContactRig::profile()
{
    static const SVActorContactRig rig = makeRig();
    return rig;
}

const SVActorEnvironmentContacts& LegacyActorContactRig::environment()
{
    static const SVActorEnvironmentContacts contacts = makeEnvironment();
    return contacts;
}

const SVActorGroundImpactProfile& LegacyActorGroundImpact::profile()
{
    // The lambda runs once, during initialisation of the static, so the record can be filled field
    // by field and still be const.
    static const SVActorGroundImpactProfile impact = [] {
        SVActorGroundImpactProfile p {};
        p.lightIntensity = 0.6f;
        p.lightValues[0] = 0.25f;
        p.lightValues[1] = 6.0f;
        p.lightLevel = 2;
        p.heavyIntensity = 1.0f;
        p.heavyValues[0] = 0.35f;
        p.heavyValues[1] = 9.0f;
        p.heavyLevel = 2;
        p.noiseValue = 3.0f;
        p.noiseLevel = 2;
        return p;
    }();
    return impact;
}

// Flat slot joint * 2 + k becomes chains[side][joint], keeping candidate order. With the built-in
// rig the left side gives {LeftArm}, {LeftForeArm, LeftLowerArm} and {LeftHand}. A joint whose two
// slots are both null ends up with an empty list.
SkinnedMeshRenderer::AttackChains attackContactChains(const SVActorContactRig& rig)
{
    SkinnedMeshRenderer::AttackChains chains;
    for (int side = 0; side < 2; ++side) {
        for (int joint = 0; joint < 3; ++joint) {
            for (int k = 0; k < 2; ++k) {
                if (const char* name = rig.attackContactGroups[side][joint * 2 + k])
                    chains[side][joint].emplace_back(name);
            }
        }
    }
    return chains;
}

} // namespace Solvarin
