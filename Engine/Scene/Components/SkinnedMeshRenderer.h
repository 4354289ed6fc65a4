#pragma once

#include "Scene/Component.h"
#include "Animation/BoneNames.h"
#include "Animation/SkinnedAnimation.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Solvarin {

class AnimationClip;
class Material;
class Mesh;
class Skeleton;

/// Bind-space box of the vertices one bone influences.
struct BoneBounds {
    Math::Vector3 min;
    Math::Vector3 max;
    bool valid = false;
};

/// Draws an animated, skinned mesh: binds a mesh, a skeleton and a clip list
/// and plays one clip at a time. The playback itself (clip list, cross-fade,
/// root motion, IK and crouch layers, skinning matrices) is the
/// `SkinnedAnimation` it is; this component places it in the scene. Scene
/// execution thread only.
class SkinnedMeshRenderer : public Component, public SkinnedAnimation {
    SOLVARIN_COMPONENT_TYPE(SkinnedMeshRenderer)

public:
    SkinnedMeshRenderer() = default;
    ~SkinnedMeshRenderer() override;

    /// The per-frame pose: fixed-rate clip steps with cross-fade, interpolation
    /// between the last two steps, skinning matrices. While an `Animator`
    /// drives it, the pose of the clip and fade fields the animator wrote,
    /// with the same root-motion, IK and crouch layers. Does nothing while an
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

    /// Sizes the working poses and reserves the matrix lists for the skeleton,
    /// so the first frames allocate no pose memory.
    void prewarmAnimationBuffers();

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

    std::shared_ptr<Mesh> mesh;
    /// One per submesh slot; entries may be null.
    std::vector<std::shared_ptr<Material>> materials;

    /// Set while an `Animator` computes this renderer's matrices.
    bool drivenByAnimator = false;
    /// Set while an outside party (ragdoll, game module) supplies the matrices.
    bool externalPoseOverrideEnabled = false;
    /// Not owned; when usable this renderer copies its matrices.
    SkinnedMeshRenderer* poseSource = nullptr;
    /// Called with the frame's delta after the final matrices are built, so
    /// its owner can overwrite them.
    std::function<void(float)> poseCallback;

    Math::Vector3 dynamicBoundsMin;
    Math::Vector3 dynamicBoundsMax;
    bool dynamicBoundsValid = false;
    /// Added on every side of reported bounds.
    float boundsPadding = 0.1f;
    std::vector<BoneBounds> boneBounds;
    bool boneBoundsDirty = true;

private:
    bool mirrorPoseSource();

    /// Set by `applyBoneMatrices`, so a driven update does not overwrite a
    /// pose supplied earlier in the same frame.
    bool m_matricesSupplied = false;
};

} // namespace Solvarin
