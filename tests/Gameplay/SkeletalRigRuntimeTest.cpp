/*
 * Feeds the profile validator a valid chain of three parts with one thing changed at a time, and
 * checks whether the result is accepted. Each case edits its own fresh profile and parts, so no
 * edit reaches the next case.
 */
#include "Gameplay/SkeletalRigRuntime.h"
#include "Modules/SDK/SolvarinModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace Solvarin;

namespace {

// Filled by position, so the order of the struct's fields matters. Only the parent differs between
// parts; the valid case therefore also shows that repeated bone names are accepted.
SVSkeletalRigPart rigPart(int32_t parent) { return {"spine", "neck", parent, 1.0f, 10.0f, 45.0f, 30.0f, 0, 0, 0}; }

// Gives the profile the non-null callback it needs to pass.
float impact(float amount, float) { return amount; }

} // namespace

TEST(SkeletalRigRuntime, ValidateProfileRules)
{
    // The first part has parent -1 and each later one names the part before it.
    SVSkeletalRigPart parts[] = {rigPart(-1), rigPart(0), rigPart(1)};
    struct Case {
        const char* name;
        std::function<void(SVSkeletalRigProfile&, SVSkeletalRigPart*)> edit;
        bool valid;
    };
    // These sit on both sides of the length limit. The edits store their c_str(), so both strings
    // must outlive the loop.
    const std::string name96(96, 'n'), name97(97, 'n');
    const Case cases[] = {
        {"valid", [](auto&, auto*) {}, true},
        {"size 80", [](auto& r, auto*) { r.size = 80; }, false},
        {"no parts", [](auto& r, auto*) { r.partCount = 0; }, false},
        {"65 parts", [](auto& r, auto*) { r.partCount = 65; }, false},
        {"no impact strength", [](auto& r, auto*) { r.impactStrength = nullptr; }, false},
        {"side region 5", [](auto& r, auto*) { r.sideRegion = 5; }, false},
        {"a parameter name of 96", [&](auto& r, auto*) { r.severedMaskParameter = name96.c_str(); }, true},
        {"a parameter name of 97", [&](auto& r, auto*) { r.poweredReactionParameter = name97.c_str(); }, false},
        {"an empty reference bone", [](auto& r, auto*) { r.leftReferenceBone = ""; }, false},
        {"powered ramp 0", [](auto& r, auto*) { r.poweredRamp = 0.0f; }, false},
        {"ragdoll delay -0", [](auto& r, auto*) { r.ragdollDelay = -0.0f; }, true},
        {"follow weight NaN", [](auto& r, auto*) { r.followWeight = NAN; }, false},
        {"first part with a parent", [](auto&, auto* p) { p[0].parent = 0; }, false},
        {"a parent at its own index", [](auto&, auto* p) { p[2].parent = 2; }, false},
        {"a parent before it", [](auto&, auto* p) { p[2].parent = 0; }, true},
        {"first part with a sever mask", [](auto&, auto* p) { p[0].severMask = 1; }, false},
        {"a later part with a sever mask", [](auto&, auto* p) { p[1].severMask = 3; }, true},
        {"mass 0.2", [](auto&, auto* p) { p[1].mass = 0.2f; }, false},
        {"swing 4", [](auto&, auto* p) { p[1].swingLimit = 4.0f; }, false},
        {"twist 3", [](auto&, auto* p) { p[1].twistLimit = 3.0f; }, true},
        {"powered 2", [](auto&, auto* p) { p[1].powered = 2; }, false},
        {"side 2", [](auto&, auto* p) { p[1].side = 2; }, false},
        {"no end bone", [](auto&, auto* p) { p[1].endBone = nullptr; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SVSkeletalRigPart copy[3] = {parts[0], parts[1], parts[2]};
        SVSkeletalRigProfile profile {};
        // The "65 parts" case raises only the count while the array still holds three, so the
        // count has to be refused before the parts are walked.
        profile.size = 88;
        profile.partCount = 3;
        profile.parts = copy;
        profile.poweredRamp = 0.5f;
        profile.impactStrength = &impact;
        c.edit(profile, copy);
        EXPECT_EQ(SkeletalRigRuntime::validateProfile(profile), c.valid);
    }
}
