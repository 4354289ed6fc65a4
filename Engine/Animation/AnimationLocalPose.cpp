/*
 * Turns animation clips into bone matrices through per-bone local poses. Sampling fills a local
 * pose from key tracks or bind values; poses can then be blended, kept as a pair of steps, or bent
 * by the IK solver, all still in local space. Composition multiplies the locals down the hierarchy
 * into model space, and skinning wraps those results with the skeleton's inverse matrices. IK must
 * therefore run before the final composition, since it edits only local rotations and its own
 * composed matrices are temporary.
 */
#include "Animation/AnimationLocalPose.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Core/Math/MatrixDecomposition.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Solvarin {

namespace {

using Math::Matrix4x4;
using Math::Quaternion;
using Math::Vector3;

constexpr float kDefaultTicksPerSecond = 25.0f;
// Cosine of about 1.8 degrees; closer rotations are mixed linearly.
constexpr float kSlerpLinearDot = 0.9995f;
constexpr float kIKMinLength = 1e-4f;
constexpr float kIKMinWeight = 1e-4f;
constexpr float kIKAlignedDot = 0.9995f;
constexpr int kIKIterations = 4;

Quaternion slerp(const Quaternion& a, Quaternion b, float t)
{
    float d = a.dot(b);
    // q and -q are the same rotation, so flipping one makes the blend take the shorter arc.
    if (d < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Near-equal rotations would divide by a sine close to 0 below. This branch also catches a dot
    // product rounded above 1, for which acos gives NaN.
    if (d > kSlerpLinearDot)
        return Quaternion(
            a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t)
            .normalized();
    const float theta = std::acos(d);
    const float sinTheta = std::sin(theta);
    const float ka = std::sin((1.0f - t) * theta) / sinTheta;
    const float kb = std::sin(t * theta) / sinTheta;
    return {a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb};
}

Quaternion rotationOf(const Matrix4x4& matrix)
{
    return Math::DecomposedRotation(matrix);
}

// The two overloads let `sampleTrack` mix vectors linearly and rotations along the arc with the
// same code.
Vector3 interpolate(const Vector3& a, const Vector3& b, float f)
{
    return Vector3::Lerp(a, b, f);
}

Quaternion interpolate(const Quaternion& a, const Quaternion& b, float f)
{
    return slerp(a, b, f);
}

template<typename Key, typename Value>
Value sampleTrack(const std::vector<Key>& keys, float t, const Value& bind)
{
    if (keys.empty())
        return bind;
    // Written so that a NaN time lands on the first key instead of past the end.
    if (keys.size() == 1 || !(t > keys.front().time))
        return keys.front().value;
    if (!(t < keys.back().time))
        return keys.back().value;
    // Finds the first key later than t. With keys at 0, 10 and 20 and t = 15, that is index 2, so
    // keys 1 and 2 are mixed with f = 0.5. The clamp and the span test keep indices and division
    // valid even if the keys are out of order.
    const auto after = std::upper_bound(
        keys.begin(), keys.end(), t, [](float time, const Key& key) { return time < key.time; });
    const size_t hi = std::clamp<size_t>(size_t(after - keys.begin()), 1, keys.size() - 1);
    const Key& k0 = keys[hi - 1];
    const Key& k1 = keys[hi];
    const float span = k1.time - k0.time;
    const float f = span > 0.0f ? (t - k0.time) / span : 0.0f;
    return interpolate(k0.value, k1.value, f);
}

size_t poseSize(const AnimationLocalPose& pose)
{
    // The three arrays may differ in length; the shortest bounds the indices valid in all of them.
    return std::min({pose.translations.size(), pose.rotations.size(), pose.scales.size()});
}

/// Parent of bone i, or -1 for a root or a parent index outside the skeleton.
int32_t parentOf(const Skeleton& skeleton, size_t i)
{
    const int32_t parent = skeleton.bones[i].parentIndex;
    return parent >= 0 && size_t(parent) < skeleton.bones.size() ? parent : -1;
}

/// `global` already holds one entry per bone.
void composeGlobal(const Skeleton& skeleton, const AnimationLocalPose& pose, std::vector<Matrix4x4>& global)
{
    const size_t posed = poseSize(pose);
    // One pass in index order: a bone reads its parent's finished matrix, so parents must have
    // lower indices than their children.
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        const Matrix4x4 local = i < posed
            ? Matrix4x4::TRS(pose.translations[i], pose.rotations[i], pose.scales[i])
            : Matrix4x4::Identity;
        const int32_t parent = parentOf(skeleton, i);
        global[i] = parent < 0 ? local : global[size_t(parent)] * local;
    }
}

} // namespace

void SampleLocalPose(
    const Skeleton& skeleton, const AnimationClip* clip, float time, bool loop, AnimationLocalPose& outPose)
{
    const size_t count = skeleton.bones.size();
    if (count == 0) {
        outPose.translations.clear();
        outPose.rotations.clear();
        outPose.scales.clear();
        return;
    }
    outPose.translations.resize(count);
    outPose.rotations.resize(count);
    outPose.scales.resize(count);

    float t = 0.0f;
    if (clip) {
        // A rate that is not positive falls back to 25 ticks per second, so the clip still plays.
        t = time * (clip->ticksPerSecond > 0.0f ? clip->ticksPerSecond : kDefaultTicksPerSecond);
        const float duration = clip->durationTicks;
        if (duration > 0.0f) {
            if (loop) {
                // `fmod` keeps the sign of its input, so negative times need the extra duration:
                // at 25 ticks per second and a duration of 10, -0.1 s gives -2.5 and then 7.5. A
                // time exactly at the duration wraps to 0.
                t = std::fmod(t, duration);
                if (t < 0.0f)
                    t += duration;
            } else {
                t = std::clamp(t, 0.0f, duration);
            }
        }
    }

    for (size_t i = 0; i < count; ++i) {
        Vector3 bindT, bindS;
        Quaternion bindR;
        Math::DecomposeTRS(skeleton.bones[i].localBind, bindT, bindR, bindS);
        const AnimationChannel* channel = clip ? clip->findChannelByBoneIndex(int32_t(i)) : nullptr;
        if (!channel) {
            outPose.translations[i] = bindT;
            outPose.rotations[i] = bindR;
            outPose.scales[i] = bindS;
            continue;
        }
        // Each track falls back on its own, so a channel with only rotation keys keeps the bind
        // translation and scale.
        outPose.translations[i] = sampleTrack(channel->positionKeys, t, bindT);
        outPose.rotations[i] = sampleTrack(channel->rotationKeys, t, bindR);
        outPose.scales[i] = sampleTrack(channel->scaleKeys, t, bindS);
    }
}

void PushStepPose(const AnimationLocalPose& step, AnimationLocalPose& previous, AnimationLocalPose& current,
    bool& hasPoses)
{
    if (hasPoses) {
        // The swap moves the last pose without copying and leaves the older buffers in `current`
        // to be overwritten. `step` must be a separate object, because after the swap a reference
        // to either pose would see the other's data.
        std::swap(previous, current);
        current = step;
    } else {
        previous = step;
        current = step;
        hasPoses = true;
    }
}

void BlendLocalPose(
    const AnimationLocalPose& a, const AnimationLocalPose& b, float weight, AnimationLocalPose& outPose)
{
    const size_t n = std::min(poseSize(a), poseSize(b));
    // Shrinking first is safe when outPose is a or b: only entries below n are read.
    outPose.translations.resize(n);
    outPose.rotations.resize(n);
    outPose.scales.resize(n);
    if (n == 0)
        return;
    // A NaN weight fails the comparison and counts as 0, which yields `a`.
    const float w = weight > 0.0f ? std::min(weight, 1.0f) : 0.0f;
    for (size_t i = 0; i < n; ++i) {
        // Inputs are copied out before any write, since `outPose` may share storage with `a` or
        // `b`.
        const Vector3 ta = a.translations[i], tb = b.translations[i];
        const Quaternion ra = a.rotations[i], rb = b.rotations[i];
        const Vector3 sa = a.scales[i], sb = b.scales[i];
        outPose.translations[i] = Vector3::Lerp(ta, tb, w);
        outPose.rotations[i] = slerp(ra, rb, w);
        outPose.scales[i] = Vector3::Lerp(sa, sb, w);
    }
}

void BuildGlobalPose(
    const Skeleton& skeleton, const AnimationLocalPose& pose, std::vector<Matrix4x4>& outGlobal)
{
    if (skeleton.bones.empty()) {
        outGlobal.clear();
        return;
    }
    outGlobal.resize(skeleton.bones.size());
    composeGlobal(skeleton, pose, outGlobal);
}

Matrix4x4 BuildGlobalPose(const Skeleton& skeleton, const AnimationLocalPose& pose, int32_t boneIndex)
{
    const size_t count = skeleton.bones.size();
    if (boneIndex < 0 || size_t(boneIndex) >= count)
        return Matrix4x4::Identity;
    const size_t posed = poseSize(pose);
    Matrix4x4 result = Matrix4x4::Identity;
    // Walked child to parent, so each parent multiplies from the left; the
    // step limit keeps a malformed parent loop finite.
    int32_t i = boneIndex;
    // Following parent links directly means this version does not depend on the order of the
    // bones.
    for (size_t steps = 0; i >= 0 && size_t(i) < count && steps < count; ++steps) {
        const size_t b = size_t(i);
        const Matrix4x4 local = b < posed
            ? Matrix4x4::TRS(pose.translations[b], pose.rotations[b], pose.scales[b])
            : Matrix4x4::Identity;
        result = local * result;
        i = skeleton.bones[b].parentIndex;
    }
    return result;
}

void BuildSkinMatrices(
    const Skeleton& skeleton, const AnimationLocalPose& pose, std::vector<Matrix4x4>& outSkin)
{
    const size_t count = skeleton.bones.size();
    if (count == 0) {
        outSkin.clear();
        return;
    }
    std::vector<Matrix4x4> global(count);
    composeGlobal(skeleton, pose, global);
    outSkin.resize(count);
    // The rightmost factor applies first: the inverse bind, then the posed bone, then the
    // skeleton's global inverse.
    for (size_t i = 0; i < count; ++i)
        outSkin[i] = skeleton.globalInverse * global[i] * skeleton.bones[i].inverseBind;
}

// Solves by cyclic coordinate descent: each step turns one joint so that its line to the end bone
// swings towards the target, and the matrices are recomposed before the next joint is measured.
void ApplyTwoBoneIKConstraint(const Skeleton& skeleton, AnimationLocalPose& pose, int32_t rootBone,
    int32_t midBone, int32_t endBone, const Vector3& target, const Quaternion& rotationOffset, float weight)
{
    // A pose longer than its skeleton must not let an index reach past the
    // composed matrices.
    const size_t limit = std::min(poseSize(pose), skeleton.bones.size());
    for (const int32_t index : {rootBone, midBone, endBone})
        if (index < 0 || size_t(index) >= limit)
            return;
    weight = std::min(weight, 1.0f);
    // The negated test also rejects a NaN weight, which `std::min` passes through.
    if (!(weight > kIKMinWeight))
        return;

    std::vector<Matrix4x4> global(skeleton.bones.size());
    composeGlobal(skeleton, pose, global);
    // Taken before the solve, because turning the joints above also turns the end bone.
    const Quaternion initialEnd = rotationOf(global[size_t(endBone)]);

    const auto parentRotation = [&](size_t bone) {
        const int32_t parent = parentOf(skeleton, bone);
        return parent < 0 ? Quaternion::Identity : rotationOf(global[size_t(parent)]);
    };

    const auto jointStep = [&](size_t joint) {
        const Vector3 p = global[joint].getTranslation();
        Vector3 u = global[size_t(endBone)].getTranslation() - p;
        Vector3 v = target - p;
        const float lu = u.length();
        const float lv = v.length();
        // Negated tests so that a non-finite target skips the step.
        if (!(lu > kIKMinLength) || !(lv > kIKMinLength))
            return;
        u /= lu;
        v /= lv;
        const float c = std::clamp(u.dot(v), -1.0f, 1.0f);
        // Nearly aligned directions need no turn and give a poorly defined axis.
        if (c > kIKAlignedDot)
            return;
        Vector3 axis = u.cross(v);
        const float la = axis.length();
        // The cross product also vanishes when the directions are exactly opposite; no single axis
        // exists then, so the joint stays as it is.
        if (!(la > kIKMinLength))
            return;
        axis /= la;
        // The weight scales the turn of each step: 60 degrees at weight 0.5 turns the joint by 30.
        // The quaternion below takes half of that angle.
        const float angle = std::acos(c) * weight;
        const float s = std::sin(angle * 0.5f);
        const Quaternion delta {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
        // `delta` is a model-space turn, so it multiplies from the left; removing the parent's
        // rotation then gives the local value the pose stores.
        const Quaternion newGlobal = delta * rotationOf(global[joint]);
        pose.rotations[joint] = (parentRotation(joint).inverse() * newGlobal).normalized();
    };

    for (int iteration = 0; iteration < kIKIterations; ++iteration) {
        // The middle joint goes first, and the root then corrects with the already moved end
        // position. Skipping a recomposition would make the next step measure stale positions.
        jointStep(size_t(midBone));
        composeGlobal(skeleton, pose, global);
        jointStep(size_t(rootBone));
        composeGlobal(skeleton, pose, global);
    }

    // Runs even when every joint step was skipped, so the offset applies for an unusable target
    // too. The parent rotation comes from the last recomposition, which cancels what the solve did
    // to the end bone's orientation.
    const Quaternion desired = (initialEnd * rotationOffset.normalized()).normalized();
    const Quaternion blended = slerp(initialEnd, desired, weight);
    pose.rotations[size_t(endBone)] = (parentRotation(size_t(endBone)).inverse() * blended).normalized();
}

} // namespace Solvarin
