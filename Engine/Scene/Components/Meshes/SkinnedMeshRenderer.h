#pragma once

#include "Scene/Component.h"
#include "Scene/Components/Meshes/ProceduralReactionRecords.h"
#include "Animation/BoneNames.h"
#include "Animation/SkinnedAnimation.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class AnimationClip;
class Entity;
class Material;
class Scene;
class Mesh;
class Skeleton;
struct SkinWoundSet;

/// Bind-space box of the vertices one bone influences.
struct BoneBounds {
    Math::Vector3 min;
    Math::Vector3 max;
    bool valid = false;
};

class Animator;
class SkinnedMeshRenderer;
class Transform;

/// Places a renderer's pose in its entity: world matrix, root motion on the
/// entity's transform, the IK chains (the governing constraint's, or the
/// driving animator's constraint and grip passes) and the procedural layers.
class SkinnedEntityPoseHost final : public AnimationPoseHost {
public:
    explicit SkinnedEntityPoseHost(SkinnedMeshRenderer& renderer);

    bool getWorldMatrix(Math::Matrix4x4& out) const override;
    void translateByRootMotion(const Math::Vector3& delta) override;
    void rotateByRootMotion(const Math::Quaternion& delta) override;
    void collectIKChains(const Skeleton& skeleton, std::vector<TwoBoneIKChain>& out) override;
    void applyOutputLayers(SkinnedAnimation& playback, AnimationLocalPose& pose, float deltaTime) override;

private:
    SkinnedMeshRenderer& m_renderer;
    Entity* m_entity;
    Transform* m_transform;
};

/// The chains an animator's passes put on `renderer`'s pose: the enabled
/// constraint on the animator's own entity, then its grip pose (which wins on
/// the same arm); targets in the renderer's model space.
void CollectAnimatorIKChains(const Animator& animator, SkinnedMeshRenderer& renderer, const Skeleton& skeleton,
    std::vector<TwoBoneIKChain>& out);

/// Draws an animated, skinned mesh: binds a mesh, a skeleton and a clip list
/// and plays one clip at a time. The playback itself (clip list, cross-fade,
/// root motion, IK and crouch layers, skinning matrices) is the
/// `SkinnedAnimation` it is; this component places it in the scene. Scene
/// execution thread only.
class SkinnedMeshRenderer : public Component, public SkinnedAnimation {
    SOLVARIN_COMPONENT_TYPE(SkinnedMeshRenderer)

public:
    /// A damage-pose joint copied from a module profile.
    struct DamagePoseJoint {
        /// The record's present names, in order.
        std::vector<std::string> boneNames;
        /// Unit length, or zero.
        Math::Vector3 axis;
        /// Radians at full damage.
        float angle = 0.0f;
    };

    /// Environment-contact tuning copied from a module record.
    struct EnvironmentContacts {
        std::vector<std::string> contactBoneNamesA;
        std::vector<std::string> contactBoneNamesB;
        float reachA = 0.0f;
        float reachB = 0.0f;
        float midReach = 0.0f;
        float endReach = 0.0f;
        float referenceHeight = 0.0f;
        float wallOffset = 0.0f;
        float maxNormalY = 0.0f;
        uint32_t collisionMask = 0;

        bool operator==(const EnvironmentContacts&) const = default;
    };

    /// Candidate names of an arm chain's root (upper arm), mid (forearm) and
    /// end (hand).
    using AttackChain = std::array<std::vector<std::string>, 3>;
    /// Both sides' chains.
    using AttackChains = std::array<AttackChain, 2>;

    /// A hit of the environment probe.
    struct EnvironmentHit {
        float distance = 0.0f;
        Math::Vector3 normal;
    };
    /// Sphere cast used by the environment contacts: from `origin` along the
    /// unit `direction` up to `maxDistance`, colliding with `mask`, ignoring
    /// `ignore`; nothing on a miss.
    using EnvironmentSphereCast = std::function<std::optional<EnvironmentHit>(Scene& scene,
        const Math::Vector3& origin, const Math::Vector3& direction, float radius, float maxDistance,
        uint32_t mask, const Entity* ignore)>;
    /// Replaces the probe of every renderer; empty disables the contacts.
    static void setEnvironmentSphereCast(EnvironmentSphereCast cast);
    /// The probe renderers start with: a sphere cast into the scene's physics world, triggers left out.
    static EnvironmentSphereCast worldEnvironmentSphereCast();
    /// True for an actor whose health reports dead: its environment contacts stop. Installed from the
    /// floor that knows health; unset, no actor is dead.
    using DeadActorTest = bool (*)(const Entity* actor);
    static void setDeadActorTest(DeadActorTest test);

    SkinnedMeshRenderer() = default;
    ~SkinnedMeshRenderer() override;

    /// The per-frame pose: fixed-rate clip steps with cross-fade, interpolation
    /// between the last two steps, skinning matrices. While an `Animator`
    /// drives it, the animator hands over the matrices (and runs the pose
    /// callback); a frame in which none came (the animator does not run, as
    /// in the editor) shows the clip and fade fields as they stand, with the
    /// root-motion, IK and crouch layers. Does nothing while an outside
    /// producer supplies the matrices.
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

    /// The procedural layers on the frame's output pose in their fixed order:
    /// damage pose, crouch, tissue rupture, look, attack contacts, hit
    /// reaction, environment contacts.
    void applyProceduralLayers(AnimationLocalPose& pose, float deltaTime);

    // Hit reactions.
    /// The bone of the region's group nearest to `point` (world), choosing
    /// the region first when it is 0; -1 when none. May rewrite `region`.
    int32_t resolveHitReactionBone(
        const Math::Vector3& point, DamageRegion& region, const SVRegionalHitReactionProfile& profile) const;
    /// The resolved hit bone and its rendered world matrix; false when either fails.
    bool resolveDamageBoneWorld(const Math::Vector3& point, DamageRegion region,
        const SVRegionalHitReactionProfile& profile, int32_t& bone, Math::Matrix4x4& world) const;
    /// Starts a hit reaction (replacing a running one); nothing when the bone
    /// cannot be resolved or the region's duration is not positive.
    void triggerHitReaction(const Math::Vector3& point, const Math::Vector3& direction, DamageRegion region,
        float strength, const SVRegionalHitReactionProfile& profile);
    void applyHitReaction(AnimationLocalPose& pose, float deltaTime);

    // Tissue rupture.
    /// Starts a swelling of the named bone lasting 0.1 to 0.42 s.
    void triggerTissueRupture(const Math::Vector3& direction, const std::string& boneName, float duration);
    void clearTissueRupture();
    /// Holds the end state once the duration has passed, until cleared.
    void applyTissueRupture(AnimationLocalPose& pose, float deltaTime);

    // Persistent damage pose.
    /// Installs the profile for `owner` (rebuilding the joints only when the
    /// owner or the profile's address changes) and sets the target weights
    /// from the state.
    void setPersistentDamagePose(
        uint64_t owner, const SVRegionalDamagePoseProfile& profile, const SVRegionalDamageState& state);
    /// Drops the joints when `owner` installed them.
    void releasePersistentDamagePose(uint64_t owner);
    void applyPersistentDamagePose(AnimationLocalPose& pose, float deltaTime);

    // Procedural look.
    /// Copies the profile (null drops it); the same address changes nothing.
    void setProceduralLookProfile(const SVActorLookProfile* profile);
    /// Ignored without a look profile.
    void setProceduralLookTarget(const Math::Vector3& target, float weight, float speed);
    void clearProceduralLookTarget() { lookWeight = 0.0f; }
    void applyProceduralLook(AnimationLocalPose& pose, float deltaTime);

    // Attack and environment contacts.
    void setAttackContactTargets(
        const Math::Vector3& first, const Math::Vector3& second, float firstWeight, float secondWeight);
    void clearAttackContactTargets();
    /// Copies the chains; null drops them; equal chains change nothing.
    void setAttackContactChains(const AttackChains* chains);
    void applyAttackContact(AnimationLocalPose& pose, float deltaTime);
    /// Copies the record; null drops it; an equal copy changes nothing.
    void setEnvironmentContacts(const SVActorEnvironmentContacts* contacts);
    void applyEnvironmentContacts(AnimationLocalPose& pose);
    /// Undoes what the creature code installed for `actor`; nothing for
    /// another actor.
    void releaseActorContacts(Entity* actor);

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

    /// The actor whose contacts this renderer shows; not owned.
    Entity* actorEntity = nullptr;
    /// While set, hit reactions are not applied (a ragdoll sets it).
    bool hitReactionsSuppressed = false;

    int32_t hitBone = -1;
    /// Entity-local, unit length.
    Math::Vector3 hitDirection {0.0f, 0.0f, -1.0f};
    float hitElapsed = 0.0f;
    float hitDuration = 0.0f;
    float hitStrength = 0.0f;
    float hitRiseTime = 0.0f;
    float hitFallStart = 0.0f;
    float hitAngle = 0.0f;
    float hitPush = 0.0f;
    float hitParentAngleShare = 0.0f;
    float hitParentPushShare = 0.0f;
    float hitGrandparentAngleShare = 0.0f;

    int32_t ruptureBone = -1;
    Math::Vector3 ruptureDirection {0.0f, 0.0f, -1.0f};
    float ruptureElapsed = 0.0f;
    float ruptureDuration = 0.0f;

    std::array<float, 6> damageTargetWeights {};
    std::array<float, 6> damageWeights {};
    std::array<int32_t, 6> damageBones {-1, -1, -1, -1, -1, -1};
    bool damageBonesResolved = false;
    std::array<DamagePoseJoint, 6> damageJoints;
    float damageRate = 0.0f;
    bool damageJointsSet = false;
    /// Only compared, never read.
    const void* damageProfile = nullptr;
    uint64_t damageOwner = 0;

    Math::Vector3 lookTarget;
    float lookWeight = 0.0f;
    float lookSpeed = 1.0f;
    float lookYaw = 0.0f;
    float lookPitch = 0.0f;
    std::array<std::vector<std::string>, 3> lookBoneNames;
    /// Yaw and pitch share per group.
    std::array<std::array<float, 2>, 3> lookShares {};
    /// Radians.
    float lookYawLimit = 0.0f;
    float lookPitchMin = 0.0f;
    float lookPitchMax = 0.0f;
    float lookAcquireRate = 0.0f;
    float lookReleaseRate = 0.0f;
    float lookSpeedMin = 0.0f;
    float lookSpeedMax = 0.0f;
    bool lookProfileSet = false;
    /// Only compared, never read.
    const void* lookProfile = nullptr;
    std::array<int32_t, 3> lookBones {-1, -1, -1};
    bool lookBonesResolved = false;

    std::array<Math::Vector3, 2> attackTargets {};
    std::array<float, 2> attackTargetWeights {};
    std::array<float, 2> attackWeights {};
    /// Root, mid and end per side.
    std::array<std::array<int32_t, 3>, 2> attackBones {{{-1, -1, -1}, {-1, -1, -1}}};
    bool attackBonesResolved = false;
    AttackChains attackChains;
    bool attackChainsSet = false;

    /// The marks module code left on this renderer; empty without any. Shared with the binding that
    /// evicts it; the main pass copies it into the skinned draw's material block.
    std::shared_ptr<SkinWoundSet> woundSet;

    std::optional<EnvironmentContacts> environmentContacts;
    std::array<int32_t, 2> environmentBones {-1, -1};
    bool environmentBonesResolved = false;

private:
    /// Entity-local unit direction of a hit (forward when degenerate).
    Math::Vector3 localHitDirection(const Math::Vector3& direction) const;
    void resolveAttackBones();
    /// World contact point of a probe from the actor toward a bone.
    std::optional<Math::Vector3> probeEnvironment(const AnimationLocalPose& pose, const Math::Matrix4x4& world,
        Scene& scene, const Math::Vector3& actor, int32_t bone, float reach, float sizeFactor);
    void placeBoneAtWorld(AnimationLocalPose& pose, int32_t bone, const Math::Vector3& worldPoint,
        const Math::Matrix4x4& world) const;
    void dropAttackChains();

    bool mirrorPoseSource();
};

} // namespace Solvarin
