/*
 * Checks the Solvarin.Animation service slots against a skinned renderer set up by the fixture,
 * comparing their answers with the engine's own sampling functions or with the renderer's fields.
 * A slot answers 1 when it accepts a call and 0 when it refuses, and many refusals are also
 * checked for what they leave in the outputs. Some tests change the renderer directly, for example
 * by dropping its skeleton, to reach a refusal. The case tables address clips by index, so they
 * depend on the fixture's clip order.
 */
#include "Animation/AnimationClip.h"
#include "Animation/AnimationLocalPose.h"
#include "Animation/LegRig.h"
#include "Animation/Skeleton.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/MathExpect.h"
#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Matrix4x4;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;
constexpr size_t kBones = LegRig::BoneCount;

// The leg rig's walk with both knees bending over its one second, so poses differ per bone.
std::shared_ptr<AnimationClip> bendingWalk()
{
    auto clip = LegRig::walk();
    for (const char* knee : {"mixamorig:LeftLeg", "mixamorig:RightLeg"}) {
        AnimationChannel channel;
        channel.boneName = knee;
        // The first and last angles differ (0 and 0.1) with a larger bend of 0.8 between them, so
        // a time that wraps and one that runs past the end can give different poses.
        channel.rotationKeys = {{0.0f, Math::Quaternion::FromAxisAngle({1, 0, 0}, 0.0f)},
            {5.0f, Math::Quaternion::FromAxisAngle({1, 0, 0}, 0.8f)},
            {10.0f, Math::Quaternion::FromAxisAngle({1, 0, 0}, 0.1f)}};
        clip->addChannel(channel);
    }
    return clip;
}

std::shared_ptr<AnimationClip> stillClip()
{
    // Ten ticks at a rate of 0 cannot be turned into seconds by division. The tests expect such a
    // clip to be described as 0 s long and still to be sampled and played.
    auto clip = std::make_shared<AnimationClip>();
    clip->name = "Still";
    clip->durationTicks = 10.0f;
    clip->ticksPerSecond = 0.0f;
    return clip;
}

Matrix4x4 toMatrix(const SVMatrix4& record)
{
    // The bytes are copied as they stand, so SVMatrix4 and Matrix4x4 must agree in element type
    // and order; nothing is transposed here.
    Matrix4x4 out;
    std::memcpy(out.m, record.m, sizeof out.m);
    return out;
}

// The owner at (1, 2, 3) with a renderer: leg rig, clips {bending walk, empty, zero-rate still}.
class AnimationPoseTest : public testing::Test {
protected:
    void SetUp() override
    {
        owner.owner->getTransform()->setPosition({1, 2, 3});
        skin = owner.owner->addComponent<SkinnedMeshRenderer>();
        skin->setSkeleton(LegRig::make());
        // The positions are the indices used in the case tables: 0 is the walk, 1 an entry with no
        // clip, 2 the zero-rate clip, and 3 the first index past the end.
        skin->setAnimationClips({bendingWalk(), nullptr, stillClip()});
    }

    // samplePose into a bone-sized array; empty when refused.
    std::vector<SVMatrix4> sample(int32_t clip, float time, bool loop, uint32_t space)
    {
        std::vector<SVMatrix4> out(kBones);
        size_t count = 0;
        // An answer other than 1 gives an empty vector, so a caller has to check the size before
        // indexing the result.
        if (api.samplePose(owner.handle, clip, time, loop ? 1 : 0, space, out.data(), out.size(), &count)
            != 1)
            return {};
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and does
        // not compile in a function that returns one.
        EXPECT_EQ(count, kBones);
        return out;
    }

    // Declared first, so it is constructed before the owner and the service lookup and destroyed
    // after them.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    SkinnedMeshRenderer* skin = nullptr;
    const SVAnimationService& api = SlotFrame::service<SVAnimationService>("Solvarin.Animation", 1);
};

// Wraps the slots in callables that tell whether a call was accepted and hands them to
// SlotFrame::check. Slots that take a record, matrix or count pointer come with a second callable
// that passes null for it.
TEST_F(AnimationPoseTest, EverySlotKeepsTheSlotFrameWithoutTheEditorOnlyRule)
{
    std::vector<uint8_t> rig(sizeof(SVAnimationRigInfo)), clip(sizeof(SVAnimationClipInfo)),
        bone(sizeof(SVAnimationBoneInfo)), playback(sizeof(SVAnimationPlayback)), world(sizeof(SVMatrix4)),
        count(sizeof(size_t));
    const std::vector<SVMatrix4> identity(
        kBones, SVMatrix4 {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    std::vector<SVMatrix4> pose(kBones);
    const SVAnimationPlayback write {0, SV_ANIMATION_LOOPING, 0.25f, 1.0f};
    char name[64];
    size_t length = 0;
    const auto& a = api;
    const auto as = [](std::vector<uint8_t>& bytes) { return static_cast<void*>(bytes.data()); };
    const std::vector<SlotFrame::Case> cases = {
        {"describeRig",
            [&](uint64_t o, uint64_t) { return a.describeRig(o, (SVAnimationRigInfo*)as(rig)) == 1; }, false,
            false, &rig, false, [&](uint64_t o) { return a.describeRig(o, nullptr) == 1; }},
        {"describeClip",
            [&](uint64_t o, uint64_t) {
                return a.describeClip(o, 0, (SVAnimationClipInfo*)as(clip), name, sizeof name, &length) == 1;
            },
            false, false, &clip, false,
            [&](uint64_t o) { return a.describeClip(o, 0, nullptr, name, sizeof name, &length) == 1; }},
        {"describeBone",
            [&](uint64_t o, uint64_t) {
                return a.describeBone(o, 1, (SVAnimationBoneInfo*)as(bone), name, sizeof name, &length) == 1;
            },
            false, false, &bone, false,
            [&](uint64_t o) { return a.describeBone(o, 1, nullptr, name, sizeof name, &length) == 1; }},
        {"readPlayback",
            [&](uint64_t o, uint64_t) { return a.readPlayback(o, (SVAnimationPlayback*)as(playback)) == 1; },
            false, false, &playback, false, [&](uint64_t o) { return a.readPlayback(o, nullptr) == 1; }},
        {"writePlayback", [&](uint64_t o, uint64_t) { return a.writePlayback(o, &write) == 1; }, false, false,
            nullptr, false, [&](uint64_t o) { return a.writePlayback(o, nullptr) == 1; }},
        {"crossFadeClip", [&](uint64_t o, uint64_t) { return a.crossFadeClip(o, 0, 0.0f, 0.0f, 1) == 1; }},
        {"samplePose",
            [&](uint64_t o, uint64_t) {
                // The output handed to the check is the bone count and not the pose array, and the
                // null variant leaves out the count pointer while the array stays valid.
                return a.samplePose(
                           o, 0, 0.25f, 1, SV_POSE_MODEL, pose.data(), pose.size(), (size_t*)as(count))
                    == 1;
            },
            false, false, &count, false,
            [&](uint64_t o) {
                return a.samplePose(o, 0, 0.25f, 1, SV_POSE_MODEL, pose.data(), kBones, nullptr) == 1;
            }},
        {"applyPose", [&](uint64_t o, uint64_t) { return a.applyPose(o, identity.data(), kBones) == 1; },
            false, false, nullptr, false, [&](uint64_t o) { return a.applyPose(o, nullptr, kBones) == 1; }},
        {"readBoneWorldMatrix",
            [&](uint64_t o, uint64_t) { return a.readBoneWorldMatrix(o, 2, (SVMatrix4*)as(world)) == 1; },
            false, false, &world, false,
            [&](uint64_t o) { return a.readBoneWorldMatrix(o, 2, nullptr) == 1; }},
    };
    SlotFrame::check(cases, owner.world());
}

TEST_F(AnimationPoseTest, SampledPosesMatchTheEngineSamplingInEverySpace)
{
    const Skeleton& skeleton = *skin->skeleton;
    struct Case {
        int32_t clip;
        float time;
        bool loop;
    };
    // The walk lasts one second, so 1.4 s lies past its end and is tried both looped, where it
    // wraps to 0.4 s, and unlooped. Clip -1 asks for the bind pose, and clip 2 has a rate of 0.
    for (const Case& c : {Case {0, 0.3f, true}, Case {0, 0.75f, false}, Case {0, 1.4f, true},
             Case {0, 1.4f, false}, Case {-1, 0.5f, true}, Case {2, 0.2f, false}}) {
        AnimationLocalPose pose;
        // Clip -1 becomes a null clip for the engine call, and the test on the sign keeps -1 from
        // being converted to a huge size_t index.
        SampleLocalPose(
            skeleton, c.clip < 0 ? nullptr : skin->clips[size_t(c.clip)].get(), c.time, c.loop, pose);
        std::vector<Matrix4x4> model;
        BuildGlobalPose(skeleton, pose, model);
        const std::vector<SVMatrix4> local = sample(c.clip, c.time, c.loop, SV_POSE_LOCAL);
        const std::vector<SVMatrix4> global = sample(c.clip, c.time, c.loop, SV_POSE_MODEL);
        const std::vector<SVMatrix4> skinning = sample(c.clip, c.time, c.loop, SV_POSE_SKINNING);
        // sample() returns an empty vector on refusal, so these fatal checks must come before the
        // loop indexes the three results.
        ASSERT_EQ(local.size(), kBones);
        ASSERT_EQ(global.size(), kBones);
        ASSERT_EQ(skinning.size(), kBones);
        for (size_t b = 0; b < kBones; ++b) {
            SCOPED_TRACE("clip " + std::to_string(c.clip) + " time " + std::to_string(c.time) + " loop "
                + std::to_string(c.loop) + " bone " + std::to_string(b));
            expectNear(toMatrix(local[b]),
                Matrix4x4::TRS(pose.translations[b], pose.rotations[b], pose.scales[b]), 1e-5f);
            expectNear(toMatrix(global[b]), model[b], 1e-5f);
            // Read the product from right to left: the inverse bind takes a vertex into the bone's
            // space, the model matrix places it in the sampled pose, and globalInverse is applied
            // last.
            expectNear(toMatrix(skinning[b]),
                skeleton.globalInverse * model[b] * skeleton.bones[b].inverseBind, 1e-5f);
        }
    }
    // The bind pose skins to identity; a clip time within the duration samples the same either way.
    for (const SVMatrix4& m : sample(-1, 0.0f, true, SV_POSE_SKINNING))
        expectNear(toMatrix(m), Matrix4x4::Identity, 1e-5f);
    const auto equal = [](const std::vector<SVMatrix4>& a, const std::vector<SVMatrix4>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SVMatrix4)) == 0;
    };
    // 0.6 s lies inside the clip, so the loop flag must change nothing, down to the last byte. 1.6
    // s wraps to 0.6 s when looped but lies past the end when not, so those poses differ.
    EXPECT_TRUE(equal(sample(0, 0.6f, true, SV_POSE_MODEL), sample(0, 0.6f, false, SV_POSE_MODEL)));
    EXPECT_FALSE(equal(sample(0, 1.6f, true, SV_POSE_MODEL), sample(0, 1.6f, false, SV_POSE_MODEL)));
}

TEST_F(AnimationPoseTest, SamplePoseRefusesBadArgumentsAndAnswersSizeQueries)
{
    struct Case {
        const char* name;
        int32_t clip;
        float time;
        uint32_t space;
        bool array;
        size_t capacity;
        int32_t expected;
        size_t expectedCount;
    };
    // The count separates two kinds of refusal. With a valid clip, time and space but a missing or
    // short array, it still tells the size needed: capacity kBones - 1 answers 0 with a count of
    // kBones. A bad clip, time or space answers 0 with a count of 0.
    const Case cases[] = {
        {"size query", 0, 0.0f, SV_POSE_MODEL, false, 0, 1, kBones},
        {"null array with capacity", 0, 0.0f, SV_POSE_MODEL, false, kBones, 0, kBones},
        {"capacity one short", 0, 0.0f, SV_POSE_MODEL, true, kBones - 1, 0, kBones},
        {"exact capacity, time -0", 0, -0.0f, SV_POSE_SKINNING, true, kBones, 1, kBones},
        {"space 0", 0, 0.0f, 0, true, kBones, 0, 0},
        {"space 4", 0, 0.0f, 4, true, kBones, 0, 0},
        {"clip -2", -2, 0.0f, SV_POSE_MODEL, true, kBones, 0, 0},
        {"clip count", 3, 0.0f, SV_POSE_MODEL, true, kBones, 0, 0},
        {"empty clip entry", 1, 0.0f, SV_POSE_MODEL, true, kBones, 0, 0},
        {"time -1", 0, -1.0f, SV_POSE_MODEL, true, kBones, 0, 0},
        {"time NaN", 0, kNaN, SV_POSE_MODEL, true, kBones, 0, 0},
        {"time inf", 0, kInf, SV_POSE_MODEL, true, kBones, 0, 0},
    };
    std::vector<SVMatrix4> out(kBones);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 99 so that a count left untouched cannot pass for one set to 0.
        size_t count = 99;
        EXPECT_EQ(api.samplePose(owner.handle, c.clip, c.time, 1, c.space, c.array ? out.data() : nullptr,
                      c.capacity, &count),
            c.expected);
        EXPECT_EQ(count, c.expectedCount);
    }
    EXPECT_EQ(api.samplePose(owner.handle, 0, 0.0f, 1, SV_POSE_MODEL, out.data(), kBones, nullptr), 0);
    // Without a skeleton there are no bones to pose, so even the bind pose, clip -1, is refused
    // and the count is set to 0.
    skin->setSkeleton(nullptr);
    size_t count = 99;
    EXPECT_EQ(api.samplePose(owner.handle, -1, 0.0f, 1, SV_POSE_MODEL, out.data(), kBones, &count), 0);
    EXPECT_EQ(count, 0u);
}

// Applies a sampled skinning pose, reads it back in world space with no frame update in between,
// and then makes sure that refused poses change nothing.
TEST_F(AnimationPoseTest, AppliedPoseShowsInTheBoneWorldMatricesAtOnce)
{
    const std::vector<SVMatrix4> skinning = sample(0, 0.5f, true, SV_POSE_SKINNING);
    const std::vector<SVMatrix4> model = sample(0, 0.5f, true, SV_POSE_MODEL);
    ASSERT_EQ(skinning.size(), kBones);
    // A copy, because applyPose replaces boneMatrices. The old values are expected to move to
    // previousBoneMatrices, which is compared with this copy.
    const std::vector<Matrix4x4> held = skin->boneMatrices;

    ASSERT_EQ(api.applyPose(owner.handle, skinning.data(), kBones), 1);
    EXPECT_EQ(std::memcmp(skin->previousBoneMatrices.data(), held.data(), kBones * sizeof(Matrix4x4)), 0);
    const Matrix4x4 world = owner.owner->getTransform()->getWorldMatrix();
    for (uint32_t b = 0; b < kBones; ++b) {
        SCOPED_TRACE(b);
        SVMatrix4 matrix {};
        ASSERT_EQ(api.readBoneWorldMatrix(owner.handle, b, &matrix), 1);
        // Skinning matrices went in, but the owner's world matrix times the model matrix comes
        // out, so the inverse bind must have been undone on the way.
        expectNear(toMatrix(matrix), world * toMatrix(model[b]), 1e-4f);
    }
    SVMatrix4 matrix;
    EXPECT_EQ(api.readBoneWorldMatrix(owner.handle, uint32_t(kBones), &matrix), 0);
    // -1 passes the range test as i32 and the renderer refuses it.
    EXPECT_EQ(api.readBoneWorldMatrix(owner.handle, 4294967295u, &matrix), 0);

    // Wrong counts and a NaN anywhere leave the renderer as it was.
    const std::vector<Matrix4x4> applied = skin->boneMatrices;
    // The NaN goes into the last element of the last matrix, so a check that stopped early, or one
    // that copied matrices while it was still checking, would show up in the comparison at the
    // end.
    std::vector<SVMatrix4> poisoned = skinning;
    poisoned[kBones - 1].m[15] = kNaN;
    EXPECT_EQ(api.applyPose(owner.handle, skinning.data(), kBones - 1), 0);
    EXPECT_EQ(api.applyPose(owner.handle, poisoned.data(), kBones), 0);
    // The extra matrix is real data, so a count of kBones + 1 stays inside the array and is
    // refused for the count itself.
    std::vector<SVMatrix4> longer = skinning;
    longer.push_back(skinning[0]);
    EXPECT_EQ(api.applyPose(owner.handle, longer.data(), kBones + 1), 0);
    EXPECT_EQ(std::memcmp(skin->boneMatrices.data(), applied.data(), kBones * sizeof(Matrix4x4)), 0);
}

TEST_F(AnimationPoseTest, DescribesTheRigItsClipsAndBones)
{
    SVAnimationRigInfo rig {};
    ASSERT_EQ(api.describeRig(owner.handle, &rig), 1);
    EXPECT_EQ(rig.boneCount, kBones);
    EXPECT_EQ(rig.clipCount, 3u);
    EXPECT_EQ(rig.rootBone, 0);
    // Puts the root just past the last bone; the call still succeeds but reports -1 in place of
    // the unusable index.
    skin->skeleton->rootIndex = int32_t(kBones);
    ASSERT_EQ(api.describeRig(owner.handle, &rig), 1);
    EXPECT_EQ(rig.rootBone, -1);

    SVAnimationBoneInfo bone {};
    char name[64] = {};
    size_t length = 0;
    ASSERT_EQ(api.describeBone(owner.handle, LegRig::LeftLeg, &bone, name, sizeof name, &length), 1);
    EXPECT_EQ(bone.parent, LegRig::LeftUpLeg);
    EXPECT_STREQ(name, "mixamorig:LeftLeg");
    // The length includes the terminating zero: 17 characters give 18.
    EXPECT_EQ(length, std::strlen("mixamorig:LeftLeg") + 1);
    expectNear(toMatrix(bone.localBind), skin->skeleton->bones[LegRig::LeftLeg].localBind, 0.0f);
    expectNear(toMatrix(bone.inverseBind), skin->skeleton->bones[LegRig::LeftLeg].inverseBind, 0.0f);
    EXPECT_EQ(api.describeBone(owner.handle, uint32_t(kBones), &bone, name, sizeof name, &length), 0);
    EXPECT_EQ(length, 0u);

    // The text protocol: size query, one byte short, exact, no length pointer.
    struct Case {
        const char* name;
        uint32_t clip;
        bool buffer;
        size_t capacity;
        bool lengthPointer;
        int32_t expected;
        float duration;
        size_t expectedLength;
        const char* text;
    };
    // "Walk" needs 5 bytes with its terminator. Capacity 4 is refused but still reports length 5
    // and the duration of 1 s, and leaves the text empty; capacity 5 succeeds. A missing length
    // pointer, an entry without a clip and an index past the end give a duration of 0.
    const Case cases[] = {
        {"size query", 0, false, 0, true, 1, 1.0f, 5, ""},
        {"null buffer with capacity", 0, false, 8, true, 0, 1.0f, 5, ""},
        {"one byte short", 0, true, 4, true, 0, 1.0f, 5, ""},
        {"exact", 0, true, 5, true, 1, 1.0f, 5, "Walk"},
        {"zero rate", 2, true, 6, true, 1, 0.0f, 6, "Still"},
        {"no length pointer", 0, true, 8, false, 0, 0.0f, 0, ""},
        {"empty entry", 1, true, 8, true, 0, 0.0f, 0, ""},
        {"clip count", 3, true, 8, true, 0, 0.0f, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 7 must be overwritten in all of the cases, by the clip's duration or by 0.
        SVAnimationClipInfo info {7.0f};
        char text[8] = {};
        length = 99;
        EXPECT_EQ(api.describeClip(owner.handle, c.clip, &info, c.buffer ? text : nullptr, c.capacity,
                      c.lengthPointer ? &length : nullptr),
            c.expected);
        EXPECT_FLOAT_EQ(info.durationSeconds, c.duration);
        EXPECT_EQ(length, c.lengthPointer ? c.expectedLength : 99u);
        EXPECT_STREQ(text, c.text);
    }

    skin->setSkeleton(nullptr);
    EXPECT_EQ(api.describeRig(owner.handle, &rig), 0);
    const SVAnimationRigInfo zero {};
    EXPECT_EQ(std::memcmp(&rig, &zero, sizeof rig), 0);
}

TEST_F(AnimationPoseTest, PlaybackReadsBackWhatItWritesWithinItsLimits)
{
    // A renderer without clips has none active.
    Entity* bare = owner.scene.createEntity("Bare");
    bare->addComponent<SkinnedMeshRenderer>();
    SVAnimationPlayback read {};
    ASSERT_EQ(api.readPlayback(handleFor(bare), &read), 1);
    EXPECT_EQ(read.clip, 4294967295u);
    EXPECT_EQ(read.flags, SV_ANIMATION_LOOPING | SV_ANIMATION_ROOT_MOTION_POSITION);
    EXPECT_EQ(read.time, 0.0f);
    EXPECT_EQ(read.speed, 1.0f);

    struct Case {
        const char* name;
        SVAnimationPlayback playback;
        int32_t expected;
    };
    // Flags 127 sets the seven low bits, which are all accepted, while 128 is the next bit up and
    // is refused. A negative speed is allowed but a negative time is not; -0 compares equal to 0
    // and passes.
    const Case cases[] = {
        {"flags 128", {0, 128, 0.0f, 1.0f}, 0},
        {"time -1", {0, 0, -1.0f, 1.0f}, 0},
        {"time inf", {0, 0, kInf, 1.0f}, 0},
        {"speed NaN", {0, 0, 0.0f, kNaN}, 0},
        {"clip -1", {4294967295u, 0, 0.0f, 1.0f}, 0},
        {"empty entry", {1, 0, 0.0f, 1.0f}, 0},
        {"clip count", {3, 0, 0.0f, 1.0f}, 0},
        {"time -0", {0, 0, -0.0f, 1.0f}, 1},
        {"every flag", {0, 127, 0.5f, -2.0f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(api.writePlayback(owner.handle, &c.playback), c.expected);
        ASSERT_EQ(api.readPlayback(owner.handle, &read), 1);
        if (c.expected == 1) {
            EXPECT_EQ(read.clip, c.playback.clip);
            EXPECT_EQ(read.flags, c.playback.flags);
            EXPECT_EQ(read.time, c.playback.time);
            EXPECT_EQ(read.speed, c.playback.speed);
        }
    }
    // Relies on the last case above, which set all seven flags, so the order of the table matters
    // here.
    EXPECT_TRUE(skin->externalPoseOverrideEnabled && skin->drivenByAnimator && skin->rootMotionRotation);

    // The active clip keeps playing (its cross-fade too); another clip starts afresh.
    ASSERT_EQ(api.crossFadeClip(owner.handle, 2, 0.5f, 0.0f, 1), 1);
    // The fade to clip 2 lasts 0.5 s and no frame has run, so clip 0 is still the active one when
    // it is written below.
    ASSERT_NE(skin->fadeClip, nullptr);
    skin->rootMotionSampled = true;
    const SVAnimationPlayback same {0, SV_ANIMATION_PLAYING, 0.25f, 1.0f};
    ASSERT_EQ(api.writePlayback(owner.handle, &same), 1);
    EXPECT_NE(skin->fadeClip, nullptr);
    EXPECT_FALSE(skin->rootMotionSampled);
    EXPECT_EQ(skin->time, 0.25f);
    // Clip 2 was the fade target but not yet the active clip, so writing it counts as a change and
    // drops the fade.
    const SVAnimationPlayback other {2, SV_ANIMATION_PLAYING, 0.0f, 1.0f};
    ASSERT_EQ(api.writePlayback(owner.handle, &other), 1);
    EXPECT_EQ(skin->fadeClip, nullptr);
    EXPECT_EQ(skin->clipIndex, 2);
}

TEST_F(AnimationPoseTest, CrossFadeRefusesBadTimesAndSwitchesAtOnceWithoutAFade)
{
    struct Case {
        const char* name;
        uint32_t clip;
        float fade;
        float start;
        int32_t expected;
    };
    // The two accepted cases choose different clips, 0 and then 2, so the second cannot pass on an
    // index left by the first.
    const Case cases[] = {
        {"negative fade", 0, -0.1f, 0.0f, 0},
        {"NaN fade", 0, kNaN, 0.0f, 0},
        {"negative start", 0, 0.0f, -1.0f, 0},
        {"infinite start", 0, 0.0f, kInf, 0},
        {"empty entry", 1, 0.0f, 0.0f, 0},
        {"clip count", 3, 0.0f, 0.0f, 0},
        {"zero fade", 0, 0.0f, 0.25f, 1},
        {"-0 fade", 2, -0.0f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(api.crossFadeClip(owner.handle, c.clip, c.fade, c.start, 1), c.expected);
        if (c.expected == 1) {
            EXPECT_EQ(skin->clipIndex, int32_t(c.clip));
            EXPECT_EQ(skin->fadeClip, nullptr);
        }
    }
    EXPECT_EQ(api.crossFadeClip(owner.handle, 0, 0.0f, 0.25f, 0), 1);
    EXPECT_FLOAT_EQ(skin->time, 0.25f);
    EXPECT_FALSE(skin->looping);
}

// Removal inside an iteration scope is queued, and the service keeps answering for the renderer
// until the scope ends and the removal is carried out.
TEST_F(AnimationPoseTest, AQueuedRendererStillAnswersUntilItIsRemoved)
{
    {
        Scene::IterationScope iteration(owner.scene);
        ASSERT_TRUE(owner.scene.requestRemoveComponent(owner.owner, skin));
        SVAnimationRigInfo rig {};
        SVAnimationPlayback playback {};
        EXPECT_EQ(api.describeRig(owner.handle, &rig), 1);
        EXPECT_EQ(api.crossFadeClip(owner.handle, 0, 0.0f, 0.0f, 1), 1);
        EXPECT_EQ(api.readPlayback(owner.handle, &playback), 1);
        EXPECT_EQ(api.writePlayback(owner.handle, &playback), 1);
        const std::vector<SVMatrix4> pose = sample(0, 0.1f, true, SV_POSE_SKINNING);
        EXPECT_EQ(api.applyPose(owner.handle, pose.data(), kBones), 1);
        SVMatrix4 matrix {};
        EXPECT_EQ(api.readBoneWorldMatrix(owner.handle, 1, &matrix), 1);
    }
    SVAnimationRigInfo rig {};
    // Confirms that leaving the scope removed the component, which is why the call below is
    // refused.
    EXPECT_EQ(owner.owner->getComponent<SkinnedMeshRenderer>(), nullptr);
    EXPECT_EQ(api.describeRig(owner.handle, &rig), 0);
}

} // namespace
