/*
 * Plays animation clips on a skeleton and turns them into skin matrices. Frame time is smoothed
 * and collected, then spent in fixed steps. Each step advances the clip times, samples and perhaps
 * cross-fades the poses, extracts root motion, applies IK and stores the result. The frame's
 * output is a blend of the last two step poses, with output layers added on top. The clip list is
 * rebuilt from the directly set clips and the clip sources whenever either changes, and changing
 * clips also drops the root motion baseline.
 */
#include "Animation/SkinnedAnimation.h"

#include "Animation/AnimationClip.h"
#include "Animation/BoneNames.h"
#include "Animation/Skeleton.h"
#include "Core/Math/MatrixDecomposition.h"
#include "Core/Math/Vector4.h"
#include "Core/Time.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>

namespace Solvarin {

namespace {

/// Wraps (loop) or clamps a playback time into [0, d]; true when clamping hit an end.
bool wrapOrClamp(float& t, float d, bool loop)
{
    if (loop) {
        if (!std::isfinite(t)) {
            t = 0.0f;
            return false;
        }
        // Repeated steps stay exact for small overshoots; fmod covers long jumps.
        if (t >= d || t < 0.0f) {
            // A tiny negative remainder plus d can round to exactly d, which lies outside the
            // looping range, so the last test turns it into 0.
            t = std::fmod(t, d);
            if (t < 0.0f)
                t += d;
            if (t >= d)
                t = 0.0f;
        }
        return false;
    }
    // Landing exactly on d does not count as hitting the end; only a time beyond it is clamped and
    // reported.
    if (t > d) {
        t = d;
        return true;
    }
    if (t < 0.0f) {
        t = 0.0f;
        return true;
    }
    return false;
}

Math::Vector3 transformPoint(const Math::Matrix4x4& m, const Math::Vector3& p)
{
    const Math::Vector4 r = m * Math::Vector4 {p.x, p.y, p.z, 1.0f};
    // The divide is skipped when w is almost zero, so the result stays finite for finite input.
    if (std::fabs(r.w) > 1e-8f)
        return {r.x / r.w, r.y / r.w, r.z / r.w};
    return {r.x, r.y, r.z};
}

std::string lowerCopy(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool containsAny(const std::string& text, std::initializer_list<const char*> tokens)
{
    for (const char* token : tokens)
        if (text.find(token) != std::string::npos)
            return true;
    return false;
}

Math::Vector3 bindTranslation(const Bone& bone)
{
    return bone.localBind.getTranslation();
}

} // namespace

// Walks from the bone up through its parents, so the whole chain returns to its bind offsets while
// rotations and scales stay animated. A negative bone does nothing, and the step limit ends the
// walk even if the parent links form a cycle.
void PinBindTranslations(const Skeleton& skeleton, AnimationLocalPose& pose, int32_t bone)
{
    const size_t count = std::min(skeleton.bones.size(), pose.translations.size());
    for (size_t steps = 0; bone >= 0 && size_t(bone) < count && steps < count; ++steps) {
        pose.translations[size_t(bone)] = bindTranslation(skeleton.bones[size_t(bone)]);
        bone = skeleton.bones[size_t(bone)].parentIndex;
    }
}

// Only the name is lower-cased, so the tokens must already be in lower case.
bool BoneNameContainsAny(const std::string& name, std::initializer_list<const char*> tokens)
{
    return containsAny(lowerCopy(name), tokens);
}

void SkinnedAnimation::setAnimationClips(std::vector<std::shared_ptr<AnimationClip>> list)
{
    animationClips = std::move(list);
    rebuildAnimationClipList(true);
}

void SkinnedAnimation::addAnimationClipSource(const AnimationClipSource& source)
{
    // A source without a path or without clips is ignored, and playback is left undisturbed.
    if (source.path.empty() || source.clips.empty())
        return;
    animationSources.push_back(source);
    rebuildAnimationClipList(true);
}

void SkinnedAnimation::setAnimationClipSources(std::vector<AnimationClipSource> sources)
{
    animationSources = std::move(sources);
    rebuildAnimationClipList(true);
}

bool SkinnedAnimation::removeAnimationClipSource(size_t index)
{
    if (index >= animationSources.size())
        return false;
    animationSources.erase(animationSources.begin() + std::ptrdiff_t(index));
    rebuildAnimationClipList(true);
    return true;
}

// The incoming clip's time and both loop flags keep their old values; crossFadeToClip writes them
// again when the next fade starts.
void SkinnedAnimation::clearCrossFade()
{
    fadeClip.reset();
    fadeDuration = 0.0f;
    fadeElapsed = 0.0f;
    fadeClipIndex = -1;
}

// Makes the next root motion sample a new baseline, so that a change of clip does not reach the
// host as a sudden jump.
void SkinnedAnimation::resetRootMotionBaseline()
{
    rootMotionSampled = false;
    rootMotionLastTime = 0.0f;
}

void SkinnedAnimation::rebindClips()
{
    if (!skeleton)
        return;
    for (const auto& clip : animationClips)
        if (clip)
            clip->rebindToSkeleton(*skeleton);
    for (const AnimationClipSource& source : animationSources)
        for (const auto& clip : source.clips)
            if (clip)
                clip->rebindToSkeleton(*skeleton);
}

// Directly set clips come first in the combined list, followed by each source's clips in order.
// Indices are positions in this list, so they can shift whenever it is rebuilt.
void SkinnedAnimation::rebuildAnimationClipList(bool resetTime)
{
    clearCrossFade();
    resetRootMotionBaseline();
    rebindClips();

    const std::shared_ptr<AnimationClip> previous = currentClip;
    clips = animationClips;
    for (const AnimationClipSource& source : animationSources)
        clips.insert(clips.end(), source.clips.begin(), source.clips.end());

    // The current clip is followed by identity: if it sat at index 3 and a two-clip source ahead
    // of it is removed, the index becomes 1. If the clip is gone, an index still in range is kept
    // and selects whatever now sits there; otherwise the first clip is taken.
    const auto found = previous ? std::find(clips.begin(), clips.end(), previous) : clips.end();
    if (found != clips.end())
        clipIndex = static_cast<int32_t>(found - clips.begin());
    else if (!clips.empty() && (clipIndex < 0 || size_t(clipIndex) >= clips.size()))
        clipIndex = 0;
    if (clips.empty()) {
        currentClip.reset();
        clipIndex = -1;
    } else {
        currentClip = clips[size_t(clipIndex)];
    }
    if (resetTime)
        time = 0.0f;
}

bool SkinnedAnimation::setActiveClipIndex(int index)
{
    if (index < 0 || size_t(index) >= clips.size())
        return false;
    clipIndex = index;
    currentClip = clips[size_t(index)];
    time = 0.0f;
    clearCrossFade();
    resetRootMotionBaseline();
    return true;
}

// The clip need not be in the list. One from outside it still plays, with clipIndex left at -1.
void SkinnedAnimation::setAnimationClip(std::shared_ptr<AnimationClip> clip)
{
    currentClip = std::move(clip);
    time = 0.0f;
    clipIndex = -1;
    clearCrossFade();
    resetRootMotionBaseline();
    if (currentClip) {
        const auto found = std::find(clips.begin(), clips.end(), currentClip);
        if (found != clips.end())
            clipIndex = int32_t(found - clips.begin());
    }
}

void SkinnedAnimation::clearAnimationClipSources()
{
    if (animationSources.empty())
        return;
    animationSources.clear();
    rebuildAnimationClipList(true);
}

// Passes on the current loop flag, which during a fade still belongs to the outgoing clip.
bool SkinnedAnimation::crossFadeToClip(int index, float duration, bool restart)
{
    return crossFadeToClip(index, duration, restart, looping);
}

bool SkinnedAnimation::crossFadeToClip(int index, float duration, bool restart, bool loop)
{
    if (index < 0 || size_t(index) >= clips.size() || !clips[size_t(index)])
        return false;
    const std::shared_ptr<AnimationClip>& target = clips[size_t(index)];
    // The negated test also sends a NaN duration down the immediate path. Fading to the clip that
    // is already current only updates its loop flag, optionally restarts it and cancels any
    // running fade.
    if (!(duration > 0.0f) || !currentClip || target == currentClip) {
        currentClip = target;
        clipIndex = index;
        looping = loop;
        if (restart)
            time = 0.0f;
        clearCrossFade();
    } else {
        // The current clip stays the outgoing one until the fade ends. Starting another fade
        // midway replaces the incoming clip and begins again from zero weight.
        fadeClip = target;
        fadeClipIndex = index;
        fadeFromLooping = looping;
        fadeToLooping = loop;
        fadeDuration = duration;
        fadeElapsed = 0.0f;
        // Without a restart the incoming clip begins at the outgoing clip's time, which keeps
        // similar cycles such as walk and run roughly in phase.
        fadeClipTime = restart ? 0.0f : time;
    }
    resetRootMotionBaseline();
    return true;
}

bool SkinnedAnimation::crossFadeToClipAtTime(int index, float duration, float startTime, bool loop)
{
    if (!crossFadeToClip(index, duration, true, loop))
        return false;
    float t = std::max(startTime, 0.0f);
    // std::max lets a NaN first argument through, so the finite check has to follow it.
    if (!std::isfinite(t))
        t = 0.0f;
    const float d = clips[size_t(index)]->getDurationSeconds();
    // For a two-second clip, a start of 2.5 becomes 0.5 when looping and 2 when not.
    if (d > 0.0f)
        t = loop ? std::fmod(t, d) : std::min(t, d);
    // The call above may have switched at once instead of fading, so the start time goes to
    // whichever clip was actually started.
    if (fadeClip && fadeDuration > 0.0f)
        fadeClipTime = t;
    else
        time = t;
    return true;
}

void SkinnedAnimation::bindSkeleton(std::shared_ptr<Skeleton> newSkeleton)
{
    skeleton = std::move(newSkeleton);
    // Step poses belong to the old skeleton's bone layout. Clearing the flag makes advancePlayback
    // build a fresh pose before it shows anything.
    hasStepPoses = false;
    resetRootMotionBaseline();
    if (skeleton) {
        boneMatrices.assign(skeleton->bones.size(), Math::Matrix4x4::Identity);
        previousBoneMatrices = boneMatrices;
        // The playback time is kept, so swapping skeletons does not restart the clip.
        rebuildAnimationClipList(false);
    } else {
        boneMatrices.clear();
        previousBoneMatrices.clear();
        // Only the combined list is emptied. The direct clips and sources remain, and binding
        // another skeleton rebuilds the list from them.
        clips.clear();
        currentClip.reset();
        clipIndex = -1;
    }
}

void SkinnedAnimation::prewarmPoseBuffers()
{
    if (!skeleton || skeleton->bones.empty())
        return;
    const size_t n = skeleton->bones.size();
    for (AnimationLocalPose* pose :
        {&samplePose, &fadeSamplePose, &fadeBlendPose, &previousStepPose, &currentStepPose, &outputPose}) {
        pose->translations.resize(n);
        pose->rotations.resize(n);
        pose->scales.resize(n);
    }
    // Reserving leaves the matrix counts as they are, so the empty test in keepPreviousMatrices is
    // not affected.
    boneMatrices.reserve(n);
    previousBoneMatrices.reserve(n);
    animationBoneMatrices.reserve(n);
}

void SkinnedAnimation::keepPreviousMatrices()
{
    if (boneMatrices.empty() && skeleton)
        previousBoneMatrices.assign(skeleton->bones.size(), Math::Matrix4x4::Identity);
    else
        previousBoneMatrices = boneMatrices;
}

// Picks the bone that carries the motion, reports its change since the last step to the host, then
// pins it to its bind offset so the mesh does not travel twice. Optionally the animated height is
// put back afterwards.
void SkinnedAnimation::applyRootMotionLayer(
    AnimationLocalPose& pose, float clipTime, AnimationPoseHost& host, const RootMotionSwitches& switches)
{
    if (!skeleton || skeleton->bones.empty() || pose.translations.empty())
        return;
    const std::vector<Bone>& bones = skeleton->bones;
    int32_t m = skeleton->rootIndex;
    if (m < 0 || size_t(m) >= bones.size())
        return;
    // With extraction disabled but an apply switch set, the pose keeps its own travel. With
    // everything off, the code continues and plays the clip in place without reporting motion.
    if (!switches.enabled && (switches.applyPosition || switches.applyRotation))
        return;

    // A static container root (Armature, Scene) hands the motion to the hips.
    const std::string rootName = lowerCopy(bones[size_t(m)].name);
    // The root counts as static while it lies within 0.0005 units of its bind offset.
    const bool rootStatic = size_t(m) >= pose.translations.size()
        || (pose.translations[size_t(m)] - bindTranslation(bones[size_t(m)])).length() <= 5e-4f;
    if (rootStatic && (rootName.empty() || containsAny(rootName, {"root", "armature", "scene"}))) {
        const std::vector<std::string> hipTokens {"hips", "pelvis", "hip"};
        // Direct children of the container are preferred; the whole skeleton is searched only if
        // none of them matches.
        int32_t hips = FindBoneByTokens(bones, hipTokens, m);
        if (hips < 0)
            hips = FindBoneByTokens(bones, hipTokens, -1);
        if (hips >= 0)
            m = hips;
    }

    const bool hasSample = size_t(m) < pose.translations.size();
    Math::Matrix4x4 animated;
    if (hasSample) {
        // This has to be measured before the pinning below, which removes the very travel being
        // reported.
        animated = BuildGlobalPose(*skeleton, pose, m);
        Math::Vector3 t, s;
        Math::Quaternion r;
        Math::DecomposeTRS(animated, t, r, s);
        if (switches.enabled) {
            // A first sample or a time that ran backwards only sets the baseline. When a
            // one-second loop goes from 0.98 to 0.01, that step reports nothing instead of a jump
            // back to the start.
            if (!rootMotionSampled || clipTime < rootMotionLastTime) {
                rootMotionSampled = true;
            } else {
                if (switches.applyPosition)
                    host.translateByRootMotion(t - rootMotionLastPosition);
                // The new rotation times the inverse of the old one is the turn made since the
                // last step.
                if (switches.applyRotation)
                    host.rotateByRootMotion(r * rootMotionLastRotation.inverse());
            }
            rootMotionLastPosition = t;
            rootMotionLastRotation = r;
            rootMotionLastTime = clipTime;
        }
    }

    PinBindTranslations(*skeleton, pose, m);
    for (size_t i = 0; i < bones.size() && i < pose.translations.size(); ++i) {
        // Other roots and hip-like bones are pinned as well, since travel may be keyed on more
        // than one bone of the chain.
        if (bones[i].parentIndex < 0)
            pose.translations[i] = bindTranslation(bones[i]);
        else if (containsAny(
                     lowerCopy(bones[i].name), {"root", "armature", "scene", "hips", "pelvis", "hip"}))
            PinBindTranslations(*skeleton, pose, int32_t(i));
    }

    Math::Matrix4x4 world;
    if (!rootMotionKeepHeight || !hasSample || !host.getWorldMatrix(world))
        return;
    Math::Matrix4x4 reference = animated;
    // A reference time of zero or more takes the height from that fixed moment of the current
    // clip. The sample is reused until the clip, the skeleton or the reference time changes. A
    // negative time follows the height of the present sample.
    if (rootMotionHeightReferenceTime >= 0.0f && currentClip) {
        if (heightReferenceClip != currentClip.get() || heightReferenceSkeleton != skeleton.get()
            || heightReferenceCachedTime != rootMotionHeightReferenceTime) {
            SampleLocalPose(
                *skeleton, currentClip.get(), rootMotionHeightReferenceTime, false, heightReferencePose);
            heightReferenceRootMatrix = BuildGlobalPose(*skeleton, heightReferencePose, m);
            heightReferenceClip = currentClip.get();
            heightReferenceSkeleton = skeleton.get();
            heightReferenceCachedTime = rootMotionHeightReferenceTime;
        }
        reference = heightReferenceRootMatrix;
    }
    // With an identity world matrix, a hip animated at height 0.8 and pinned at 1.0 gives -0.2,
    // which lowers it again.
    const float dy = (world * reference).getTranslation().y
        - (world * BuildGlobalPose(*skeleton, pose, m)).getTranslation().y;
    const int32_t parent = bones[size_t(m)].parentIndex;
    const Math::Matrix4x4 parentWorld
        = parent >= 0 ? world * BuildGlobalPose(*skeleton, pose, parent) : world;
    // The zero w makes this a direction, so the parent's position has no effect while its rotation
    // and scale are undone. Under a parent scale of 0.01, a world offset of 0.1 becomes 10 local
    // units.
    const Math::Vector4 local = parentWorld.inversed() * Math::Vector4 {0.0f, dy, 0.0f, 0.0f};
    pose.translations[size_t(m)] += Math::Vector3 {local.x, local.y, local.z};
}

bool SkinnedAnimation::applyCrouchLayer(AnimationLocalPose& pose, const AnimationPoseHost& host) const
{
    Math::Matrix4x4 world;
    // The weight only switches the layer on; how far the feet move is set by crouchFootLift alone.
    if (crouchWeight < 0.001f || !skeleton || !host.getWorldMatrix(world))
        return false;
    const Math::Matrix4x4 toModel = world.inversed();
    const char* legs[2][3] = {{"LeftUpLeg", "LeftLeg", "LeftFoot"}, {"RightUpLeg", "RightLeg", "RightFoot"}};
    bool changed = false;
    for (const auto& leg : legs) {
        const int32_t thigh = FindBoneBySuffix(skeleton->bones, leg[0]);
        const int32_t shin = FindBoneBySuffix(skeleton->bones, leg[1]);
        const int32_t foot = FindBoneBySuffix(skeleton->bones, leg[2]);
        // Each leg is handled separately, so a skeleton lacking one of a leg's bones can still
        // have the other leg adjusted.
        if (thigh < 0 || shin < 0 || foot < 0)
            continue;
        // The lift is added in world space so that it follows the world's y axis however the host
        // is turned. The goal then goes back to model space, where the pose lives.
        Math::Vector3 target = transformPoint(world, BuildGlobalPose(*skeleton, pose, foot).getTranslation());
        target.y += crouchFootLift;
        ApplyTwoBoneIKConstraint(*skeleton, pose, thigh, shin, foot, transformPoint(toModel, target),
            Math::Quaternion::Identity, 1.0f);
        changed = true;
    }
    return changed;
}

bool SkinnedAnimation::applyIKLayer(AnimationLocalPose& pose, AnimationPoseHost& host)
{
    if (!skeleton)
        return false;
    // Emptied first so that chains from an earlier step cannot linger. The chains are solved in
    // order on one pose, so a later chain starts from the result of the earlier ones.
    m_ikChains.clear();
    host.collectIKChains(*skeleton, m_ikChains);
    for (const TwoBoneIKChain& chain : m_ikChains)
        ApplyTwoBoneIKConstraint(*skeleton, pose, chain.rootBone, chain.midBone, chain.endBone, chain.target,
            chain.endRotationOffset, chain.weight);
    return !m_ikChains.empty();
}

void AnimationPoseHost::applyOutputLayers(SkinnedAnimation& playback, AnimationLocalPose& pose, float)
{
    // This works on the blended output pose, which is rebuilt from the step poses every frame, so
    // the lift does not build up over time.
    playback.applyCrouchLayer(pose, *this);
}

bool SkinnedAnimation::advancePlayback(float deltaTime, AnimationPoseHost& host)
{
    const float clamped = std::isfinite(deltaTime) ? std::clamp(deltaTime, 0.0f, 0.05f) : 0.0f;
    // Moves a fifth of the way to the new frame time: from 0.016, a spike to 0.05 gives 0.0228. A
    // zero or unset value takes the new time directly.
    smoothedDeltaTime
        = smoothedDeltaTime <= 0.0f ? clamped : smoothedDeltaTime + (clamped - smoothedDeltaTime) * 0.2f;
    const float h = std::max(Time::s_FixedDeltaTime, 1e-4f);
    // Capping the backlog at five steps matches the loop below and drops the surplus, so a stall
    // cannot cause an ever-growing catch-up.
    stepAccumulator = std::min(stepAccumulator + smoothedDeltaTime, 5.0f * h);

    if (!skeleton || skeleton->bones.empty())
        return false;
    for (int i = 0; i < 5 && stepAccumulator >= h; ++i) {
        stepAccumulator -= h;
        animationStep(h, host);
    }
    // A first frame shorter than one step would have nothing to show, so a zero-length step
    // produces a pose without advancing the clip.
    if (!hasStepPoses)
        animationStep(0.0f, host);
    if (!hasStepPoses)
        return false;

    // With a step of 0.02 and 0.05 collected, two steps run and 0.01 remains, giving a blend
    // factor of 0.5. The shown pose therefore trails the newest step slightly.
    BlendLocalPose(previousStepPose, currentStepPose, stepAccumulator / h, outputPose);
    host.applyOutputLayers(*this, outputPose, deltaTime);
    BuildSkinMatrices(*skeleton, outputPose, boneMatrices);
    return true;
}

void SkinnedAnimation::animationStep(float h, AnimationPoseHost& host)
{
    const bool fading = fadeClip && fadeDuration > 0.0f;
    if (playing && currentClip) {
        const float d = currentClip->getDurationSeconds();
        if (d > 0.0f) {
            time += h * speed;
            const bool stopped = wrapOrClamp(time, d, fading ? fadeFromLooping : looping);
            // An outgoing clip that reaches its end must not stop playback during a fade, because
            // the fade itself advances only while playing.
            if (stopped && !fading)
                playing = false;
        }
    }
    if (playing && fading) {
        const float d = fadeClip->getDurationSeconds();
        if (d > 0.0f) {
            fadeClipTime += h * speed;
            wrapOrClamp(fadeClipTime, d, fadeToLooping);
        }
        // The fade ignores the playback speed, so its length stays the same for slow or fast
        // clips.
        fadeElapsed = std::min(fadeDuration, fadeElapsed + h);
    }

    const RootMotionSwitches switches = ownRootMotion();
    AnimationLocalPose* stepPose = &samplePose;
    if (!fading) {
        SampleLocalPose(*skeleton, currentClip.get(), time, looping, samplePose);
        applyRootMotionLayer(samplePose, time, host, switches);
    } else {
        float w = std::clamp(fadeElapsed / fadeDuration, 0.0f, 1.0f);
        // Smoothstep eases both ends of the fade; a linear 0.25 becomes 0.15625.
        w = w * w * (3.0f - 2.0f * w);
        SampleLocalPose(*skeleton, currentClip.get(), time, fadeFromLooping, samplePose);
        SampleLocalPose(*skeleton, fadeClip.get(), fadeClipTime, fadeToLooping, fadeSamplePose);
        BlendLocalPose(samplePose, fadeSamplePose, w, fadeBlendPose);
        // Root motion is taken from the blended pose but timed by the outgoing clip, so a wrap of
        // that clip resets the baseline.
        applyRootMotionLayer(fadeBlendPose, time, host, switches);
        stepPose = &fadeBlendPose;
        // The incoming clip takes over along with its time and loop flag. These must be copied
        // before clearCrossFade, which resets the fade clip and its index.
        if (w >= 0.999f) {
            currentClip = fadeClip;
            clipIndex = fadeClipIndex;
            time = fadeClipTime;
            looping = fadeToLooping;
            clearCrossFade();
        }
    }
    // Built before IK, so these matrices hold the plain animation, while the step pose stored
    // below includes the IK result.
    BuildSkinMatrices(*skeleton, *stepPose, animationBoneMatrices);
    applyIKLayer(*stepPose, host);

    PushStepPose(*stepPose, previousStepPose, currentStepPose, hasStepPoses);
}

} // namespace Solvarin
