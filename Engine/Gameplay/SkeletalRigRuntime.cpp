/*
 * Decides whether a module's rig profile is acceptable, checking the profile's own fields first
 * and then its parts in index order, and stopping at the first broken rule.
 */
#include "Gameplay/SkeletalRigRuntime.h"

#include "Modules/SDK/SolvarinModule.h"

#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

constexpr size_t kMaxName = 96;

/// A finite value inside [low, high]; negative zero counts as 0.
bool within(float value, float low, float high) { return std::isfinite(value) && value >= low && value <= high; }

bool name(const char* text)
{
    // Looks at no more than 97 bytes, so a text with no terminator in that range is rejected: 96
    // characters pass, 97 fail, and null counts as length 0 and fails.
    const size_t length = text ? strnlen(text, kMaxName + 1) : 0;
    return length >= 1 && length <= kMaxName;
}

bool optionalName(const char* text) { return !text || name(text); }

bool validPart(const SVSkeletalRigPart& part, int32_t index)
{
    // Parents must come before their children, which rules out cycles: part 0 is the root with
    // parent -1, and part 3 may name 0, 1 or 2.
    const bool parentOk = index == 0 ? part.parent == -1 : part.parent >= 0 && part.parent < index;
    return name(part.bone) && name(part.endBone) && parentOk && within(part.radiusScale, 0.001f, 10.0f)
        && within(part.mass, 0.25f, 1000000.0f) && within(part.swingLimit, 5.0f, 175.0f)
        && within(part.twistLimit, 3.0f, 175.0f) && (index != 0 || part.severMask == 0) && part.powered <= 1
        && part.side >= -1 && part.side <= 1;
}

} // namespace

bool SkeletalRigRuntime::validateProfile(const SVSkeletalRigProfile& profile)
{
    // The size is compared before any other field is read, and the part count of 1 to 64 bounds
    // the loop over `parts`.
    if (profile.size != sizeof(SVSkeletalRigProfile) || profile.partCount < 1 || profile.partCount > 64
        || !profile.parts || !profile.impactStrength)
        return false;
    if (!optionalName(profile.severedMaskParameter) || !optionalName(profile.poweredReactionParameter)
        || !optionalName(profile.leftReferenceBone) || !optionalName(profile.rightReferenceBone)
        || profile.sideRegion > 4)
        return false;
    if (!within(profile.ragdollDelay, 0.0f, 30.0f) || !within(profile.heavyRagdollDelay, 0.0f, 30.0f)
        || !within(profile.heavyEnergy, 0.0f, 1000000.0f) || !within(profile.poweredDelay, 0.0f, 30.0f)
        || !within(profile.poweredRamp, 0.001f, 30.0f) || !within(profile.followWeight, 0.0f, 1.0f)
        || !within(profile.impulseBudget, 0.0f, 1000000.0f))
        return false;
    for (uint32_t i = 0; i < profile.partCount; ++i) {
        if (!validPart(profile.parts[i], static_cast<int32_t>(i)))
            return false;
    }
    return true;
}

} // namespace Solvarin
