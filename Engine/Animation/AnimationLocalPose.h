#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Solvarin {

class AnimationClip;
class Skeleton;

/// Local translation, rotation and scale per bone; entry i belongs to bone i of
/// the skeleton it was sampled for. Plain value type.
struct AnimationLocalPose {
    std::vector<Math::Vector3> translations;
    std::vector<Math::Quaternion> rotations;
    std::vector<Math::Vector3> scales;
};

// The pose functions keep no state: every output is a caller-owned container,
// resized and overwritten, so callers that keep it between calls allocate
// nothing in steady state. Any thread, one caller per output.

/// Samples `clip` at `time` seconds into one entry per bone (looping or
/// clamped to the clip). Bones without a key track, and every bone when `clip`
/// is null, take their bind values. An empty skeleton empties the pose.
void SampleLocalPose(
    const Skeleton& skeleton, const AnimationClip* clip, float time, bool loop, AnimationLocalPose& outPose);

/// Mixes `a` towards `b` by `weight` (clamped to 0..1) over the bones both
/// hold. `outPose` may be `a` or `b`.
void BlendLocalPose(
    const AnimationLocalPose& a, const AnimationLocalPose& b, float weight, AnimationLocalPose& outPose);

/// Keeps the last two step poses: `current` becomes `previous` and `step` the
/// new `current`; while `hasPoses` is false both become `step` and it is set.
/// Capacities are kept, so a steady call allocates nothing.
void PushStepPose(const AnimationLocalPose& step, AnimationLocalPose& previous, AnimationLocalPose& current,
    bool& hasPoses);

/// Model-space matrix per bone, parents composed before children. Bones past
/// the pose's entries compose as if they had no local transform.
void BuildGlobalPose(
    const Skeleton& skeleton, const AnimationLocalPose& pose, std::vector<Math::Matrix4x4>& outGlobal);

/// Model-space matrix of one bone: the local T·R·S products from its topmost
/// ancestor down. Identity for an index outside the skeleton.
Math::Matrix4x4 BuildGlobalPose(const Skeleton& skeleton, const AnimationLocalPose& pose, int32_t boneIndex);

/// Skinning matrix per bone: global inverse · global pose · inverse bind. The
/// bind pose gives identity for a consistently built skeleton.
void BuildSkinMatrices(
    const Skeleton& skeleton, const AnimationLocalPose& pose, std::vector<Math::Matrix4x4>& outSkin);

/// Turns the rotations of `rootBone` and `midBone` so that `endBone` reaches
/// `target` (model space), then gives the end bone its pre-solve model-space
/// orientation turned by `rotationOffset`, all in proportion to `weight`
/// (clamped to 0..1). Unreachable targets leave the chain stretched towards
/// them. Does nothing for an index outside the pose or the skeleton, or a
/// weight of 1e-4 or less. Only rotations change.
void ApplyTwoBoneIKConstraint(const Skeleton& skeleton, AnimationLocalPose& pose, int32_t rootBone,
    int32_t midBone, int32_t endBone, const Math::Vector3& target, const Math::Quaternion& rotationOffset,
    float weight);

} // namespace Solvarin
