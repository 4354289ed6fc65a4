#pragma once

#include "Animation/AnimationLocalPose.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class AnimationClip;
class Skeleton;
class SkinnedAnimation;

/// One model file whose clips a skinned renderer plays. Copies share the clips.
struct AnimationClipSource {
    /// The model's asset path.
    std::string path;
    std::string guid;
    /// Imported from the model for the renderer's skeleton.
    std::vector<std::shared_ptr<AnimationClip>> clips;
};

/// Root-motion switches of a pose producer.
struct RootMotionSwitches {
    bool enabled = false;
    bool applyPosition = true;
    bool applyRotation = false;
};

/// Two-bone chain that shapes a step pose: bone indices of the skeleton and a
/// model-space target.
struct TwoBoneIKChain {
    int32_t rootBone = -1;
    int32_t midBone = -1;
    int32_t endBone = -1;
    Math::Vector3 target;
    /// Turns the end bone's pre-solve orientation.
    Math::Quaternion endRotationOffset;
    float weight = 1.0f;
};

/// Sets the bind translation on `bone` and each ancestor the pose covers.
void PinBindTranslations(const Skeleton& skeleton, AnimationLocalPose& pose, int32_t bone);
/// Whether the lower-cased `name` contains any of `tokens`.
bool BoneNameContainsAny(const std::string& name, std::initializer_list<const char*> tokens);

/// What a skinned pose needs from the object that shows it. Implemented by
/// the owner of a `SkinnedAnimation`; called on the thread that advances it.
class AnimationPoseHost {
public:
    /// World matrix of the posed model; false when it has no placement.
    virtual bool getWorldMatrix(Math::Matrix4x4& out) const = 0;
    /// Moves the model by root motion along its own axes (does nothing
    /// without a placement).
    virtual void translateByRootMotion(const Math::Vector3& delta) = 0;
    /// Turns the model by root motion about its own axes.
    virtual void rotateByRootMotion(const Math::Quaternion& delta) = 0;
    /// Appends the chains that shape the step pose now; targets in model space.
    virtual void collectIKChains(const Skeleton& skeleton, std::vector<TwoBoneIKChain>& out) = 0;
    /// Shapes the frame's output pose of the own playback. The default runs
    /// only `playback`'s crouch layer; a host with procedural layers runs them
    /// all in their fixed order.
    virtual void applyOutputLayers(SkinnedAnimation& playback, AnimationLocalPose& pose, float deltaTime);

protected:
    ~AnimationPoseHost() = default;
};

/// Clip playback of a skinned mesh: the clip list, fixed-rate steps with
/// cross-fade, root motion with root pinning and height keeping, hierarchy IK
/// and the crouch leg layer, and the skinning matrices. Plain data with the
/// logic over it; the skinned renderer component is one. One thread at a time.
class SkinnedAnimation {
public:
    /// Replaces the own clips (entries may be null) and rebuilds `clips`.
    void setAnimationClips(std::vector<std::shared_ptr<AnimationClip>> list);
    /// Appends the source and rebuilds `clips`; ignored for an empty path or
    /// a source without clips.
    void addAnimationClipSource(const AnimationClipSource& source);
    /// Replaces the sources and rebuilds `clips`.
    void setAnimationClipSources(std::vector<AnimationClipSource> sources);
    /// False for an index at or beyond the source count.
    bool removeAnimationClipSource(size_t index);
    /// `clips` = own clips, then each source's clips; keeps the current clip
    /// when it is still listed and clears the cross-fade.
    void rebuildAnimationClipList(bool resetTime);
    /// Makes `clips[index]` current from time 0; false (nothing changed) for
    /// an index outside `clips`.
    bool setActiveClipIndex(int index);
    /// Makes `clip` current from time 0 without touching the list; its index
    /// when it is listed, else -1. Clears the cross-fade.
    void setAnimationClip(std::shared_ptr<AnimationClip> clip);
    /// Empties the sources and rebuilds `clips`; an empty list is left alone.
    void clearAnimationClipSources();

    /// Fades from the current clip to `clips[index]` over `duration` seconds;
    /// switches at once for a zero duration, no current clip or the same clip.
    /// False (nothing changed) for an index outside `clips` or a null entry.
    bool crossFadeToClip(int index, float duration, bool restart, bool loop);
    /// As above, keeping the current loop mode.
    bool crossFadeToClip(int index, float duration, bool restart);
    /// As `crossFadeToClip` with restart, then starts the target at `startTime`
    /// (wrapped or clamped to its duration).
    bool crossFadeToClipAtTime(int index, float duration, float startTime, bool loop);

    void setPlaying(bool value) { playing = value; }
    void setLooping(bool value) { looping = value; }

    /// Stores the skeleton; with one, sizes the bone matrices to its bones and
    /// rebinds every clip; without, empties the clip list.
    void bindSkeleton(std::shared_ptr<Skeleton> newSkeleton);
    /// Sizes the working poses and reserves the matrix lists for the skeleton.
    void prewarmPoseBuffers();
    /// Makes the current matrices the previous ones (identity when there are none).
    void keepPreviousMatrices();

    /// The own playback of one frame: fixed-rate steps (with root motion and
    /// IK on each), interpolation between the last two, the crouch layer,
    /// skinning matrices into `boneMatrices`. False when no pose was built.
    bool advancePlayback(float deltaTime, AnimationPoseHost& host);

    /// Root motion on `pose` sampled at `clipTime` of the current clip: moves
    /// the host by the motion root's travel since the last sample (when
    /// enabled) and pins the root, hip and container bones to their bind
    /// translations so the clip plays in place; optionally keeps the root's height.
    void applyRootMotionLayer(AnimationLocalPose& pose, float clipTime, AnimationPoseHost& host,
        const RootMotionSwitches& switches);
    /// Lifts both feet by `crouchFootLift` with leg IK while `crouchWeight` is
    /// set; false (pose untouched) otherwise.
    bool applyCrouchLayer(AnimationLocalPose& pose, const AnimationPoseHost& host) const;
    /// Solves the host's IK chains on `pose`; false when there were none.
    bool applyIKLayer(AnimationLocalPose& pose, AnimationPoseHost& host);

    /// This object's own root-motion switches.
    RootMotionSwitches ownRootMotion() const
    {
        return {rootMotionEnabled, rootMotionPosition, rootMotionRotation};
    }

    /// Gates the crouch leg layer.
    float crouchWeight = 0.0f;
    /// World-space upward offset of the crouch foot targets.
    float crouchFootLift = 0.0f;
    std::shared_ptr<Skeleton> skeleton;
    std::shared_ptr<AnimationClip> currentClip;
    /// The effective clip list; every clip index refers to it.
    std::vector<std::shared_ptr<AnimationClip>> clips;
    /// Clips assigned directly (the own clips).
    std::vector<std::shared_ptr<AnimationClip>> animationClips;
    std::vector<AnimationClipSource> animationSources;
    std::vector<Math::Matrix4x4> boneMatrices;
    /// Skinning matrices of the last animation step, before the layers that
    /// run on the frame's output pose.
    std::vector<Math::Matrix4x4> animationBoneMatrices;
    std::vector<Math::Matrix4x4> previousBoneMatrices;

    std::shared_ptr<AnimationClip> fadeClip;
    float fadeClipTime = 0.0f;
    float fadeDuration = 0.0f;
    float fadeElapsed = 0.0f;
    int32_t fadeClipIndex = -1;
    /// Loop modes of the current clip and of the target while a fade runs.
    bool fadeFromLooping = true;
    bool fadeToLooping = true;
    float smoothedDeltaTime = 0.0f;
    /// Seconds not yet consumed by animation steps.
    float stepAccumulator = 0.0f;
    /// `previousStepPose` and `currentStepPose` hold data.
    bool hasStepPoses = false;
    AnimationLocalPose samplePose;
    AnimationLocalPose fadeSamplePose;
    AnimationLocalPose fadeBlendPose;
    AnimationLocalPose previousStepPose;
    AnimationLocalPose currentStepPose;
    AnimationLocalPose outputPose;

    bool playing = false;
    bool looping = true;
    /// Playback rate; negative plays backwards.
    float speed = 1.0f;
    /// Playback position of `currentClip` in seconds.
    float time = 0.0f;
    /// Index of `currentClip` in `clips`, -1 when none.
    int32_t clipIndex = -1;

    bool rootMotionKeepHeight = false;
    /// Clip time whose root height is kept; negative keeps the animated height.
    float rootMotionHeightReferenceTime = -1.0f;
    /// Cache keys and result of the height reference pose (not owned).
    const AnimationClip* heightReferenceClip = nullptr;
    const Skeleton* heightReferenceSkeleton = nullptr;
    float heightReferenceCachedTime = -1.0f;
    AnimationLocalPose heightReferencePose;
    Math::Matrix4x4 heightReferenceRootMatrix;
    bool rootMotionEnabled = false;
    bool rootMotionPosition = true;
    bool rootMotionRotation = false;
    /// The root-motion reference pose has been captured.
    bool rootMotionSampled = false;
    float rootMotionLastTime = 0.0f;
    Math::Vector3 rootMotionLastPosition;
    Math::Quaternion rootMotionLastRotation;

private:
    void clearCrossFade();
    void resetRootMotionBaseline();
    void rebindClips();
    void animationStep(float h, AnimationPoseHost& host);

    /// Scratch for the host's chains, kept to spare an allocation per step.
    std::vector<TwoBoneIKChain> m_ikChains;
};

} // namespace Solvarin
