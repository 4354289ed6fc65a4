#pragma once

#include "Scene/Component.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Animation/AnimationLocalPose.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class AnimationClip;
class Material;
class Mesh;
class Skeleton;
struct Bone;

/// Letters and digits of `text`, lower-cased ("mixamorig:Left_Hand" ->
/// "mixamoriglefthand"). Any thread.
std::string NormalizeBoneName(const std::string& text);
/// First bone whose normalized name ends with the normalized `name`, or -1
/// (also for an empty query). Any thread.
int32_t FindBoneBySuffix(const std::vector<Bone>& bones, const std::string& name);
/// First bone (only children of `parentIndex` when it is 0 or more) whose
/// lower-cased name contains any non-empty token, or -1. Any thread.
int32_t FindBoneByTokens(
    const std::vector<Bone>& bones, const std::vector<std::string>& tokens, int32_t parentIndex);

/// One model file whose clips a skinned renderer plays. Copies share the clips.
struct AnimationClipSource {
    /// The model's asset path.
    std::string path;
    std::string guid;
    /// Imported from the model for the renderer's skeleton.
    std::vector<std::shared_ptr<AnimationClip>> clips;
};

/// Bind-space box of the vertices one bone influences.
struct BoneBounds {
    Math::Vector3 min;
    Math::Vector3 max;
    bool valid = false;
};

/// Draws an animated, skinned mesh: binds a mesh, a skeleton and a clip list
/// and plays one clip at a time. Scene execution thread only.
class SkinnedMeshRenderer : public Component {
    SOLVARIN_COMPONENT_TYPE(SkinnedMeshRenderer)

public:
    SkinnedMeshRenderer() = default;
    ~SkinnedMeshRenderer() override;

    /// The per-frame pose: fixed-rate clip steps with cross-fade, interpolation
    /// between the last two steps, skinning matrices. Does nothing while an
    /// outside producer supplies the matrices.
    void OnUpdate(float deltaTime) override;
    /// Skinned meshes animate in the editor as in play.
    void OnEditorUpdate(float deltaTime) override;

    /// Stores the mesh, empties the bone-bounds cache and takes the mesh's
    /// bounds as the dynamic bounds (zero and invalid without a mesh).
    void setMesh(std::shared_ptr<Mesh> newMesh);
    /// Stores the skeleton; with one, sizes the bone matrices to its bones and
    /// rebinds every clip; without, empties the clip list.
    void setSkeleton(std::shared_ptr<Skeleton> newSkeleton);
    /// Replaces slot 0 (appends when there is none).
    void setMaterial(std::shared_ptr<Material> material);
    /// Grows the slot list with empty entries as needed, then sets the slot.
    void setMaterial(uint32_t slot, std::shared_ptr<Material> material);
    /// The slot's material, or null when out of range.
    std::shared_ptr<Material> getMaterial(uint32_t slot) const;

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
    /// Sizes the working poses and reserves the matrix lists for the skeleton,
    /// so the first frames allocate no pose memory.
    void prewarmAnimationBuffers();

    void setPlaying(bool value) { playing = value; }
    void setLooping(bool value) { looping = value; }
    void setDrivenByAnimator(bool value) { drivenByAnimator = value; }
    void setExternalPoseOverrideEnabled(bool value) { externalPoseOverrideEnabled = value; }
    /// Takes skinning matrices from an outside pose producer; the old ones
    /// become `previousBoneMatrices`.
    void applyBoneMatrices(const std::vector<Math::Matrix4x4>& matrices);

    /// World matrix of a bone in the pose last skinned; false without a
    /// skeleton, an entity transform or a matrix for that bone.
    bool getRenderedBoneWorldMatrix(int boneIndex, Math::Matrix4x4& out) const;

    /// Moves the entity by the motion root's travel since the last sample (when
    /// enabled) and pins the root, hip and container bones to their bind
    /// translations so the clip plays in place; optionally keeps the root's
    /// height. Called by each animation step with the current clip's time.
    void applyRootMotion(AnimationLocalPose& pose, float clipTime);
    /// Lifts both feet by `crouchFootLift` with leg IK while `crouchWeight`
    /// is set. Runs on the frame's output pose.
    void applyCrouchPose(AnimationLocalPose& pose);

    /// Empties the per-bone bind-space boxes; rebuilt on next use.
    void invalidateBoneBoundsCache();
    /// One box per bone from the vertices it weights; empty unless the mesh is
    /// skinned and its vertex and weight counts match.
    void rebuildBoneBoundsCache();
    /// Local bounds of the posed mesh: per-bone boxes moved by the skinning
    /// matrices, else the skinned vertices, else the mesh's own bounds.
    void updateDynamicBounds();
    /// Bounds from skinning every vertex; false (nothing changed) unless the
    /// mesh is skinned with matching counts and matrices exist.
    bool updateDynamicBoundsFromVertices();
    /// World-space box with `boundsPadding` on every side (zero without a mesh).
    void getWorldBounds(Math::Vector3& outMin, Math::Vector3& outMax) const;
    Math::Vector3 getBoundsMin() const;
    Math::Vector3 getBoundsMax() const;
    Math::Vector3 getBoundsSize() const;
    Math::Vector3 getBoundsCenter() const;
    /// Moves a mesh-space point with the skinning of one vertex; false when
    /// that vertex has no usable weights.
    bool skinLocalPointUsingVertex(
        size_t vertexIndex, const Math::Vector3& localPoint, Math::Vector3& result) const;

    /// Gates the crouch leg layer.
    float crouchWeight = 0.0f;
    /// World-space upward offset of the crouch foot targets.
    float crouchFootLift = 0.0f;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Skeleton> skeleton;
    /// One per submesh slot; entries may be null.
    std::vector<std::shared_ptr<Material>> materials;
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
    /// Set while an `Animator` computes this renderer's matrices.
    bool drivenByAnimator = false;
    /// Set while an outside party (ragdoll, game module) supplies the matrices.
    bool externalPoseOverrideEnabled = false;
    /// Not owned; when usable this renderer copies its matrices.
    SkinnedMeshRenderer* poseSource = nullptr;
    /// Called with the frame's delta after the final matrices are built, so
    /// its owner can overwrite them.
    std::function<void(float)> poseCallback;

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

    Math::Vector3 dynamicBoundsMin;
    Math::Vector3 dynamicBoundsMax;
    bool dynamicBoundsValid = false;
    /// Added on every side of reported bounds.
    float boundsPadding = 0.1f;
    std::vector<BoneBounds> boneBounds;
    bool boneBoundsDirty = true;

private:
    void clearCrossFade();
    void rebindClips();
    void animationStep(float h);
    void evaluateDrivenPose(float deltaTime);
    bool mirrorPoseSource();
    void keepPreviousMatrices();

    /// Set by `applyBoneMatrices`, so a driven update does not overwrite a
    /// pose supplied earlier in the same frame.
    bool m_matricesSupplied = false;
};

} // namespace Solvarin
