#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Entity;
class Health;
class PhysicsWorld;
class Skeleton;
class SkinnedMeshRenderer;
class Transform;

/// The game module's side of a skeletal rig. Implemented above the gameplay floor, where module calls
/// are guarded; nothing here throws. Scene execution thread only.
class SkeletalRigModule {
public:
    virtual ~SkeletalRigModule() = default;
    /// The profile's impact strength function inside an observation scope; 0 when the module threw.
    virtual float impactStrength(float amount, float energy) = 0;
    /// One entity parameter of the rig's entity; false when it cannot be read.
    virtual bool readParameter(const char* name, double& value) = 0;
    /// The rig took the corpse over.
    virtual void corpseTaken() = 0;
};

/// Motion helpers shared by the rig and the dismemberment code.
namespace PhysicalAnimation {
/// The point transformed by `m`, divided by w unless w is about 0.
Math::Vector3 projectPoint(const Math::Matrix4x4& m, const Math::Vector3& p);
/// v when at most `limit` long, else v scaled to `limit`; zero when its length is not finite.
Math::Vector3 bounded(const Math::Vector3& v, float limit);
/// Angular velocity taking the orientation of `from` to that of `to` in `dt`; zero for dt <= 1e-4,
/// at most 18 rad/s.
Math::Vector3 angularVelocity(const Math::Matrix4x4& from, const Math::Matrix4x4& to, float dt);
/// Orientation of a matrix: the rotation looking along its negated third column with its second as up.
Math::Quaternion orientation(const Math::Matrix4x4& m);
} // namespace PhysicalAnimation

/// Ragdoll rig of a game-module creature: short powered reactions to hits while it lives, a passive
/// ragdoll for the corpse, removed after its lifetime. Owned by the creature's `GameComponent`; drives
/// ragdolls only through `PhysicsWorld`. Scene execution thread only.
class SkeletalRigRuntime {
public:
    /// `profile` is module-owned and outlives the runtime.
    SkeletalRigRuntime(const SVSkeletalRigProfile& profile, std::unique_ptr<SkeletalRigModule> module);
    ~SkeletalRigRuntime();
    SkeletalRigRuntime(const SkeletalRigRuntime&) = delete;
    SkeletalRigRuntime& operator=(const SkeletalRigRuntime&) = delete;

    /// True when the module's rig profile obeys every size, count, name and range rule.
    static bool validateProfile(const SVSkeletalRigProfile& profile);
    /// Rigs of the process whose powered reaction runs (at most four).
    static int poweredRigCount();

    /// Impulse scale clamped to 0.1..4; the corpse lifetime as given.
    void setProjectSettings(const SVSkeletalRigSettings& settings);
    /// Once per frame from the owner.
    void OnUpdate(float dt);
    /// Removes the pose callback, then ends any ragdoll.
    void OnDestroy();
    /// Ends any ragdoll and hands the renderers back to their animation.
    void destroyPhysics();
    /// Installs the pose callback on the first skinned renderer of the subtree.
    void bindPoseCallback();
    /// Takes one impact on the entity, in the owner's forwarding order.
    void intakeImpact(const BallisticImpactContext& impact);
    /// The pose-callback step, run by the primary renderer after its animation with the frame step.
    void poseStep(float h);
    /// Builds and starts a ragdoll.
    void beginRagdoll(const Health& health, bool powered, bool rebuild);
    /// One impact as an impulse on the ragdoll, within the shot's budget.
    void applyImpact(const BallisticImpactContext& ctx);
    void captureInheritedMotion();
    void takeCorpseOwnership();
    void updateSkinPose();
    bool buildCurrentBoneWorld(SkinnedMeshRenderer& renderer, std::vector<Math::Matrix4x4>& out);
    /// First bone whose normalised name equals the normalised query or ends with it; -1 when none.
    static int findBone(const Skeleton& skeleton, const std::string& name);
    /// The severed-mask entity parameter as an integer mask; 0 when absent or not a valid mask.
    uint32_t readSeveredMask();
    bool poweredReactionAllowed();
    float impactStrength(float amount, float energy);

    Entity* entity = nullptr;
    bool enabled = true;
    const SVSkeletalRigProfile* profile = nullptr;
    bool powered = false;
    uint32_t hitRegion = 0;
    bool hitLeft = false;
    float poweredTime = 0.0f;
    std::vector<BallisticImpactContext> queuedImpacts;
    std::vector<Math::Vector3> inheritedLinear;
    std::vector<Math::Vector3> inheritedAngular;
    uint64_t impulseShotKey = 0;
    float impulseSpent = 0.0f;
    float lastStepTime = 1.0f / 60.0f;
    std::vector<Math::Matrix4x4> previousBoneWorld;
    std::vector<Math::Matrix4x4> currentBoneWorld;
    std::vector<Math::Matrix4x4> deathPreviousBoneWorld;
    std::vector<Math::Matrix4x4> deathBoneWorld;
    float deathStepTime = 0.0f;
    Math::Vector3 deathVelocity;
    bool deathCaptured = false;
    float impulseScale = 1.0f;
    float corpseLifetime = 18.0f;
    bool ragdollActive = false;
    float timeSinceDeath = -1.0f;
    float corpseAge = 0.0f;
    const Skeleton* cachedSkeleton = nullptr;
    Math::Matrix4x4 skeletonRootTransform {1.0f};
    std::vector<Math::Matrix4x4> bindPoseWorld;
    PhysicsWorld* world = nullptr;
    uint64_t ragdollId = 0;
    SkinnedMeshRenderer* primaryRenderer = nullptr;
    uint64_t primaryRendererId = 0;
    std::shared_ptr<Skeleton> skeleton;
    std::vector<SkinnedMeshRenderer*> renderers;
    std::vector<bool> partPowered;
    uint32_t severedMask = 0;
    std::vector<int> partProfileIndex;
    std::vector<int> partBone;
    std::vector<int> bonePart;
    std::vector<Math::Matrix4x4> startBoneWorld;
    std::vector<Math::Matrix4x4> partOffset;
    std::vector<Math::Matrix4x4> boneRelative;

    static constexpr size_t kMaxQueuedImpacts = 32;

private:
    /// Passive ragdoll: a ragdoll exists and no powered reaction runs.
    bool passiveActive() const { return ragdollActive && !powered; }
    void collectRenderers(Transform* transform);
    /// The primary renderer when it is still the one bound (looked up by instance id).
    SkinnedMeshRenderer* livePrimary();
    void tearDown();

    std::unique_ptr<SkeletalRigModule> m_module;
    // Scratch lists of the pose step, kept to spare allocations every frame.
    std::vector<Math::Matrix4x4> m_animated;
    std::vector<Math::Matrix4x4> m_targets;
    std::vector<Math::Matrix4x4> m_parts;
    std::vector<Math::Matrix4x4> m_final;
    std::vector<Math::Matrix4x4> m_skin;
};

} // namespace Solvarin
