#pragma once

// A small two-legged skeleton and clips built in code, shared by the
// Animation and Scene tests of the pose layers.

#include "Animation/AnimationClip.h"
#include "Animation/AnimationLocalPose.h"
#include "Animation/Skeleton.h"
#include "Core/Math/Matrix4x4.h"

#include <memory>
#include <vector>

namespace Solvarin::LegRig {

/// Bone indices of `make()`.
enum : int32_t { Armature, Hips, LeftUpLeg, LeftLeg, LeftFoot, RightUpLeg, RightLeg, RightFoot, BoneCount };

/// Hips at (0, 1.6, 0) under a static Armature; each leg hangs from the hips
/// (thigh at x = ±0.2) in two unit bones with the knee 0.6 forward, so the
/// foot rests at y = 0 straight below the thigh. Inverse binds make the bind
/// pose skin to identity.
inline std::shared_ptr<Skeleton> make()
{
    using Math::Matrix4x4;
    auto skeleton = std::make_shared<Skeleton>();
    std::vector<Matrix4x4> global;
    const auto add = [&](const char* name, int32_t parent, Math::Vector3 offset) {
        const Matrix4x4 local = Matrix4x4::Translation(offset);
        global.push_back(parent >= 0 ? global[size_t(parent)] * local : local);
        skeleton->addBone(name, parent, local, global.back().inversed());
    };
    add("Armature", -1, {0, 0, 0});
    add("mixamorig:Hips", Armature, {0, 1.6f, 0});
    add("mixamorig:LeftUpLeg", Hips, {0.2f, 0, 0});
    add("mixamorig:LeftLeg", LeftUpLeg, {0, -0.8f, 0.6f});
    add("mixamorig:LeftFoot", LeftLeg, {0, -0.8f, -0.6f});
    add("mixamorig:RightUpLeg", Hips, {-0.2f, 0, 0});
    add("mixamorig:RightLeg", RightUpLeg, {0, -0.8f, 0.6f});
    add("mixamorig:RightFoot", RightLeg, {0, -0.8f, -0.6f});
    return skeleton;
}

/// One-second looping walk at 10 ticks per second: the hips travel from
/// (0, 1.6, 0) to (0, 1.6 - drop, 10), so each 0.05 s moves them 0.5 forward.
inline std::shared_ptr<AnimationClip> walk(float drop = 0.0f)
{
    auto clip = std::make_shared<AnimationClip>();
    clip->name = "Walk";
    clip->ticksPerSecond = 10.0f;
    clip->durationTicks = 10.0f;
    AnimationChannel hips;
    hips.boneName = "mixamorig:Hips";
    hips.positionKeys = {{0.0f, {0, 1.6f, 0}}, {10.0f, {0, 1.6f - drop, 10}}};
    clip->addChannel(hips);
    return clip;
}

/// Model-space position of a bone skinned by `skin` (bind position moved by
/// its skinning matrix).
inline Math::Vector3 skinnedBonePosition(
    const Skeleton& skeleton, const std::vector<Math::Matrix4x4>& skin, int32_t bone)
{
    const Math::Matrix4x4 bind = skeleton.bones[size_t(bone)].inverseBind.inversed();
    return (skin[size_t(bone)] * bind).getTranslation();
}

/// Model-space position of a bone in `pose` (no skinning involved).
inline Math::Vector3 posedBonePosition(const Skeleton& skeleton, const AnimationLocalPose& pose, int32_t bone)
{
    return BuildGlobalPose(skeleton, pose, bone).getTranslation();
}

} // namespace Solvarin::LegRig
