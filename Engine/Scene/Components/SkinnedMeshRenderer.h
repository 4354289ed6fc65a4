#pragma once

#include "Core/Component.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class AnimationClip;
class Material;
class Mesh;
class Skeleton;

/// One model file whose clips a skinned renderer plays. Copies share the clips.
struct AnimationClipSource {
    /// The model's asset path.
    std::string path;
    std::string guid;
    /// Imported from the model for the renderer's skeleton.
    std::vector<std::shared_ptr<AnimationClip>> clips;
};

/// Draws an animated, skinned mesh: binds a mesh, a skeleton and a clip list
/// and plays one clip at a time. Scene execution thread only.
class SkinnedMeshRenderer : public Component {
    SOLVARIN_COMPONENT_TYPE(SkinnedMeshRenderer)

public:
    SkinnedMeshRenderer() = default;
    ~SkinnedMeshRenderer() override;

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

    void setPlaying(bool value) { playing = value; }
    void setLooping(bool value) { looping = value; }
    void setDrivenByAnimator(bool value) { drivenByAnimator = value; }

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
    std::vector<Math::Matrix4x4> previousBoneMatrices;

    std::shared_ptr<AnimationClip> fadeClip;
    float fadeClipTime = 0.0f;
    float fadeDuration = 0.0f;
    float fadeElapsed = 0.0f;
    int32_t fadeClipIndex = -1;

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

    bool rootMotionEnabled = false;
    bool rootMotionPosition = true;
    bool rootMotionRotation = false;
    /// The root-motion reference pose has been captured.
    bool rootMotionSampled = false;
    float rootMotionLastTime = 0.0f;

    Math::Vector3 dynamicBoundsMin;
    Math::Vector3 dynamicBoundsMax;
    bool dynamicBoundsValid = false;
    bool boneBoundsDirty = true;

private:
    void clearCrossFade();
    void rebindClips();
};

} // namespace Solvarin
