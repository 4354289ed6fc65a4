/*
 * Moves a hit creature by physics: a short powered reaction while it lives, blended back into the
 * animation, and a passive ragdoll after death. intakeImpact queues hits, poseStep runs as the
 * primary renderer's pose callback and drives the powered rig, and OnUpdate handles the death
 * delay, new cuts and the corpse's lifetime. beginRagdoll builds both kinds from the profile and
 * fills arrays that share one index per created part. Velocities must be captured before
 * destroyPhysics, since they vanish with the ragdoll. The powered flag and the process-wide count
 * have to change together.
 */
#include "Gameplay/Damage/SkeletalRigRuntime.h"

#include "Animation/Skeleton.h"
#include "Core/Math/Finite.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

constexpr size_t kMaxName = 96;

bool name(const char* text)
{
    const size_t length = text ? strnlen(text, kMaxName + 1) : 0;
    return length >= 1 && length <= kMaxName;
}

// Null means the option is not used, while an empty string is refused.
bool optionalName(const char* text) { return !text || name(text); }

bool validPart(const SVSkeletalRigPart& part, int32_t index)
{
    // Parts are listed parent first: part 0 is the root with parent -1, and the others point to a
    // lower index. beginRagdoll depends on this to build the tree in a single pass.
    const bool parentOk = index == 0 ? part.parent == -1 : part.parent >= 0 && part.parent < index;
    // The root may not carry a sever mask, because skipping it would leave out the whole tree. The
    // negative side is the left one, as beginRagdoll compares it.
    return name(part.bone) && name(part.endBone) && parentOk && within(part.radiusScale, 0.001f, 10.0f)
        && within(part.mass, 0.25f, 1000000.0f) && within(part.swingLimit, 5.0f, 175.0f)
        && within(part.twistLimit, 3.0f, 175.0f) && (index != 0 || part.severMask == 0) && part.powered <= 1
        && part.side >= -1 && part.side <= 1;
}

} // namespace

bool SkeletalRigRuntime::validateProfile(const SVSkeletalRigProfile& profile)
{
    // The size field must match exactly, so a module built with another layout of the structure is
    // refused before its other fields are read.
    if (profile.size != sizeof(SVSkeletalRigProfile) || profile.partCount < 1 || profile.partCount > 64
        || !profile.parts || !profile.impactStrength)
        return false;
    if (!optionalName(profile.severedMaskParameter) || !optionalName(profile.poweredReactionParameter)
        || !optionalName(profile.leftReferenceBone) || !optionalName(profile.rightReferenceBone)
        || profile.sideRegion > 4)
        return false;
    // The ramp needs a positive minimum because poseStep divides by it; the follow weight is a
    // blend fraction and stays within 0 to 1.
    if (!within(profile.ragdollDelay, 0.0f, 30.0f) || !within(profile.heavyRagdollDelay, 0.0f, 30.0f)
        || !within(profile.heavyEnergy, 0.0f, 1000000.0f) || !within(profile.poweredDelay, 0.0f, 30.0f)
        || !within(profile.poweredRamp, 0.001f, 30.0f) || !within(profile.followWeight, 0.0f, 1.0f)
        || !within(profile.impulseBudget, 0.0f, 1000000.0f))
        return false;
    for (uint32_t i = 0; i < profile.partCount; ++i) {
        if (!validPart(profile.parts[i], static_cast<int32_t>(i)))
            return false;
    }
    return true;
}


namespace {

// Caps, per second, on the velocities a ragdoll starts with; a jump in the animation would
// otherwise fling the parts away.
constexpr float kMaxLinear = 12.0f;
constexpr float kMaxAngular = 18.0f;
// Limit on powered reactions running at once in the process. Further hits on living creatures
// start none, and poseStep discards their queue.
constexpr int kMaxPoweredRigs = 4;

// Raised in beginRagdoll and lowered in tearDown or the destructor, in each case along with the
// powered flag.
int s_PoweredRigCount = 0;

Math::Vector3 column3(const Math::Matrix4x4& m, int c)
{
    const Math::Vector4 v = m.column(c);
    return {v.x, v.y, v.z};
}

/// The shortest rotation taking +Y onto the unit direction `d`.
Math::Quaternion rotationFromUp(const Math::Vector3& d, float lengthSquared)
{
    // Takes the squared length of the bone before normalising: below 0.001 units its direction
    // means nothing.
    if (lengthSquared <= 1e-6f)
        return Math::Quaternion::Identity;
    const float cosine = Math::Vector3::Up.dot(d);
    if (cosine > 0.9999f)
        return Math::Quaternion::Identity;
    // Opposite vectors have a zero cross product and so give no axis; a half turn about Right
    // serves instead.
    if (cosine < -0.9999f)
        return Math::Quaternion::FromAxisAngle(Math::Vector3::Right, 3.14159265f);
    const Math::Vector3 axis = Math::Vector3::Up.cross(d);
    // Cross product plus 1 + cosine is the half-angle form and needs no trigonometry. For +X it is
    // (0, 0, -1, 1) before normalising, a quarter turn about -Z that takes +Y to +X.
    return Math::Quaternion(axis.x, axis.y, axis.z, 1.0f + cosine).normalized();
}

} // namespace

namespace PhysicalAnimation {

Math::Vector3 projectPoint(const Math::Matrix4x4& m, const Math::Vector3& p)
{
    const Math::Vector4 r = m * Math::Vector4(p.x, p.y, p.z, 1.0f);
    // Ordinary transforms leave w at 1; with a w near zero the coordinates are returned undivided.
    if (std::fabs(r.w) > 1e-8f)
        return {r.x / r.w, r.y / r.w, r.z / r.w};
    return {r.x, r.y, r.z};
}

// Shortens without changing direction: (0, 24, 0) with limit 12 becomes (0, 12, 0). A vector with
// no finite length becomes zero, so bad input does not reach the physics.
Math::Vector3 bounded(const Math::Vector3& v, float limit)
{
    const float length = v.length();
    if (!std::isfinite(length))
        return Math::Vector3::Zero;
    return length <= limit ? v : v * (limit / length);
}

Math::Quaternion orientation(const Math::Matrix4x4& m)
{
    return Math::Quaternion::LookRotation(-column3(m, 2), column3(m, 1)).normalized();
}

Math::Vector3 angularVelocity(const Math::Matrix4x4& from, const Math::Matrix4x4& to, float dt)
{
    // Written as a negated comparison so that a NaN step is caught as well.
    if (!(dt > 1e-4f))
        return Math::Vector3::Zero;
    Math::Quaternion d = (orientation(to) * orientation(from).inverse()).normalized();
    // A quaternion and its negative are the same rotation; a positive w selects the shorter way
    // round.
    if (d.w < 0.0f)
        d = {-d.x, -d.y, -d.z, -d.w};
    const Math::Vector3 axis(d.x, d.y, d.z);
    const float s = axis.length();
    if (!(s > 1e-4f))
        return Math::Vector3::Zero;
    // Twice the half angle, divided by time, along the normalised axis: 0.1 radians in 0.02
    // seconds gives 5 radians per second.
    const Math::Vector3 result = axis * (2.0f * std::atan2(s, std::clamp(d.w, -1.0f, 1.0f)) / (dt * s));
    return bounded(result, kMaxAngular);
}

} // namespace PhysicalAnimation

// Keeps a pointer to the profile and not a copy, so the profile has to outlive this object.
SkeletalRigRuntime::SkeletalRigRuntime(const SVSkeletalRigProfile& profile_, std::unique_ptr<SkeletalRigModule> module)
    : profile(&profile_)
    , m_module(std::move(module))
{
}

SkeletalRigRuntime::~SkeletalRigRuntime()
{
    // The owner calls OnDestroy first; this only keeps the process-wide count right when it did not.
    if (powered)
        --s_PoweredRigCount;
}

int SkeletalRigRuntime::poweredRigCount() { return s_PoweredRigCount; }

void SkeletalRigRuntime::setProjectSettings(const SVSkeletalRigSettings& settings)
{
    impulseScale = std::clamp(settings.impulseScale, 0.1f, 4.0f);
    corpseLifetime = settings.corpseLifetime;
}

int SkeletalRigRuntime::findBone(const Skeleton& skeleton, const std::string& name)
{
    return RegionalDamageRuntime::findBoneSuffix(skeleton, name);
}

uint32_t SkeletalRigRuntime::readSeveredMask()
{
    double value = 0.0;
    if (!profile->severedMaskParameter || !m_module || !m_module->readParameter(profile->severedMaskParameter, value))
        return 0;
    // The parameter arrives as a double and is accepted if it is a whole number from 0 to
    // 16777215. A value such as 5.5 counts as nothing severed.
    if (!std::isfinite(value) || value < 0.0 || value > 16777215.0 || std::floor(value) != value)
        return 0;
    return static_cast<uint32_t>(value);
}

// Allowed by default: a profile without the parameter, or a failed read, does not block reactions.
// A value that was read must be above zero.
bool SkeletalRigRuntime::poweredReactionAllowed()
{
    double value = 0.0;
    if (!profile->poweredReactionParameter || !m_module
        || !m_module->readParameter(profile->poweredReactionParameter, value))
        return true;
    return value > 0.0;
}

float SkeletalRigRuntime::impactStrength(float amount, float energy)
{
    return m_module ? m_module->impactStrength(amount, energy) : 0.0f;
}

void SkeletalRigRuntime::collectRenderers(Transform* transform)
{
    RegionalDamageRuntime::collectRenderers(transform, renderers);
}

// Searches the subtree by instance id without touching the stored pointer, which may belong to a
// removed renderer. If the id is gone the primary is forgotten, which lets bindPoseCallback choose
// another.
SkinnedMeshRenderer* SkeletalRigRuntime::livePrimary()
{
    if (!primaryRenderer || !entity)
        return nullptr;
    std::vector<SkinnedMeshRenderer*> found;
    RegionalDamageRuntime::collectRenderers(entity->getTransform(), found);
    for (SkinnedMeshRenderer* renderer : found) {
        if (renderer->getInstanceId() == primaryRendererId)
            return renderer;
    }
    primaryRenderer = nullptr;
    primaryRendererId = 0;
    return nullptr;
}

void SkeletalRigRuntime::bindPoseCallback()
{
    if (primaryRenderer || !entity)
        return;
    renderers.clear();
    collectRenderers(entity->getTransform());
    if (renderers.empty())
        return;
    primaryRenderer = renderers.front();
    primaryRendererId = primaryRenderer->getInstanceId();
    // The callback captures this object, so OnDestroy has to clear it before the object goes away.
    primaryRenderer->poseCallback = [this](float h) { poseStep(h); };
}

void SkeletalRigRuntime::OnDestroy()
{
    if (SkinnedMeshRenderer* renderer = livePrimary())
        renderer->poseCallback = nullptr;
    primaryRenderer = nullptr;
    destroyPhysics();
}

// Expects a renderer list collected just before. Timers and flags are reset, but queued impacts
// and inherited velocities stay, because a rebuild still needs them.
void SkeletalRigRuntime::tearDown()
{
    if (powered) {
        powered = false;
        --s_PoweredRigCount;
    }
    for (SkinnedMeshRenderer* renderer : renderers)
        renderer->hitReactionsSuppressed = false;
    if (world && ragdollId)
        world->destroyRagdoll(ragdollId);
    ragdollId = 0;
    ragdollActive = false;
    timeSinceDeath = -1.0f;
    corpseAge = 0.0f;
    for (SkinnedMeshRenderer* renderer : renderers)
        renderer->externalPoseOverrideEnabled = false;
}

void SkeletalRigRuntime::destroyPhysics()
{
    // Renderers removed since they were collected must not be touched.
    if (entity) {
        renderers.clear();
        collectRenderers(entity->getTransform());
    }
    tearDown();
}

void SkeletalRigRuntime::intakeImpact(const BallisticImpactContext& impact)
{
    Health* health = HealthAccess::direct(entity);
    // Taken once, on the first hit that finds health at zero. The last two poses and their time
    // step are saved because the ragdoll may start only after a delay, when the animation has
    // moved on.
    if (health && health->getCurrentHealth() <= 0.0f && !deathCaptured && !passiveActive()) {
        deathCaptured = true;
        deathBoneWorld = currentBoneWorld;
        deathPreviousBoneWorld = previousBoneWorld;
        deathStepTime = lastStepTime;
        if (entity) {
            if (auto* controller = entity->getComponent<CharacterController>())
                deathVelocity = controller->velocity;
        }
        // The parts of a running reaction already have physical velocities, which the corpse is to
        // continue with.
        if (powered)
            captureInheritedMotion();
    }
    if (passiveActive()) {
        applyImpact(impact);
        return;
    }
    // When the queue is full the newest impact is dropped, though it still restarts the reaction's
    // clock below.
    if (queuedImpacts.size() < kMaxQueuedImpacts)
        queuedImpacts.push_back(impact);
    poweredTime = 0.0f;
}

void SkeletalRigRuntime::OnUpdate(float dt)
{
    if (!entity)
        return;
    // A removed primary renderer is replaced by the next one of the subtree.
    livePrimary();
    bindPoseCallback();
    Health* health = HealthAccess::direct(entity);
    if (!health)
        return;
    const float step = std::max(dt, 0.0f);
    // A cut changes which parts exist, so the ragdoll is rebuilt without them. Velocities are
    // captured before the old one is destroyed, and both timers are put back because the teardown
    // resets them.
    if (ragdollActive && readSeveredMask() != severedMask) {
        const bool keptPowered = powered;
        const float keptTime = timeSinceDeath;
        const float keptAge = corpseAge;
        captureInheritedMotion();
        destroyPhysics();
        beginRagdoll(*health, keptPowered, true);
        timeSinceDeath = keptTime;
        corpseAge = keptAge;
    }
    if (passiveActive()) {
        corpseAge += step;
        // A lifetime of zero or less does not mean forever: the entity is then destroyed on the
        // first update in the passive state.
        if (corpseLifetime > 0.0f && corpseAge < corpseLifetime)
            updateSkinPose();
        else if (Scene* scene = entity->getScene())
            scene->destroyEntity(entity);
        return;
    }
    if (health->isDead()) {
        // The clock stands at -1 while alive; lifting it to 0 first makes the first dead update
        // count exactly one step.
        timeSinceDeath = std::max(timeSinceDeath, 0.0f) + step;
        const float delay = health->getLastDamageInfo().energy >= profile->heavyEnergy ? profile->heavyRagdollDelay
                                                                                       : profile->ragdollDelay;
        // Revision 0 means death came without a recorded hit, so there is no blow to wait out and
        // the ragdoll starts at once.
        if (health->getDamageRevision() == 0 || timeSinceDeath >= delay)
            beginRagdoll(*health, false, false);
    } else {
        timeSinceDeath = -1.0f;
    }
}

void SkeletalRigRuntime::poseStep(float h)
{
    if (!enabled || !entity || !(h > 0.0f) || !primaryRenderer || passiveActive())
        return;
    Health* health = HealthAccess::direct(entity);
    if (!health)
        return;
    SkinnedMeshRenderer* renderer = primaryRenderer;
    // Reads the animated pose before physics overwrites the matrices below; it is both the target
    // of the motors and the base of the blend.
    if (!buildCurrentBoneWorld(*renderer, m_animated))
        return;
    const std::vector<Math::Matrix4x4>& A = m_animated;
    const bool allowed = poweredReactionAllowed();
    const bool alive = !health->isDead();
    if (alive && !powered && allowed && !queuedImpacts.empty() && s_PoweredRigCount < kMaxPoweredRigs) {
        hitRegion = queuedImpacts.front().region;
        const Math::Matrix4x4 local = entity->getTransform()->getWorldMatrix().inversed();
        // First guess of the side from the local x coordinate; beginRagdoll replaces it when the
        // profile names two reference bones for this region.
        hitLeft = PhysicalAnimation::projectPoint(local, queuedImpacts.front().point).x < 0.0f;
        beginRagdoll(*health, true, false);
    }
    if (powered) {
        if (!allowed) {
            destroyPhysics();
            queuedImpacts.clear();
            return;
        }
        if (alive) {
            for (const BallisticImpactContext& impact : queuedImpacts)
                applyImpact(impact);
            queuedImpacts.clear();
        }
        // A long frame adds at most 0.05 seconds, so a stall does not skip the reaction.
        poweredTime += std::min(h, 0.05f);
        // 0 during the delay, then rising to 1 over the ramp: delay 0.1, ramp 0.4 and a time of
        // 0.3 give 0.5.
        const float t = std::clamp((poweredTime - profile->poweredDelay) / profile->poweredRamp, 0.0f, 1.0f);
        const size_t partCount = partBone.size();
        m_targets.resize(partCount);
        // partOffset leads from a part to its bone, so its inverse turns the animated bone into
        // the pose its part should reach.
        for (size_t i = 0; i < partCount; ++i)
            m_targets[i] = A[partBone[i]] * partOffset[i].inversed();
        world->driveRagdollPose(ragdollId, m_targets, h, t);
        if (world->getRagdollTransforms(ragdollId, m_parts) && m_parts.size() == partCount) {
            // Weight of the physics pose, falling along a smooth curve: the full follow weight at
            // t = 0, half of it at 0.5 and nothing at 1, so the return to the animation has no
            // visible step.
            const float w = (1.0f - t * t * (3.0f - 2.0f * t)) * profile->followWeight;
            m_final.resize(partCount);
            for (size_t i = 0; i < partCount; ++i) {
                const Math::Matrix4x4& B = A[partBone[i]];
                const Math::Matrix4x4 Q = m_parts[i] * partOffset[i];
                const Math::Quaternion qa = PhysicalAnimation::orientation(B);
                Math::Quaternion qp = PhysicalAnimation::orientation(Q);
                // The absolute value treats a quaternion and its negative as equal. Deviations
                // over 0.85 radians, about 49 degrees, are cut back to it: at 1.7 the
                // interpolation factor is 0.5.
                const float angle = 2.0f * std::acos(std::min(std::fabs(qa.dot(qp)), 1.0f));
                if (angle > 0.85f)
                    qp = slerpShortest(qa, qp, 0.85f / angle);
                Math::Vector3 d = Q.getTranslation() - B.getTranslation();
                // The positional deviation is limited to 0.28 units in the same way, and one that
                // is not finite is ignored.
                if (!Math::finite(d))
                    d = Math::Vector3::Zero;
                else if (d.length() > 0.28f)
                    d = d * (0.28f / d.length());
                const Math::Vector3 scale(column3(B, 0).length(), column3(B, 1).length(), column3(B, 2).length());
                m_final[i] = Math::Matrix4x4::TRS(
                    B.getTranslation() + d * w, slerpShortest(qa, qp, w), scale);
            }
            const size_t boneCount = skeleton ? skeleton->bones.size() : 0;
            if (skeleton && bonePart.size() == boneCount && renderer->getEntity()
                && renderer->getEntity()->getTransform()) {
                const Math::Matrix4x4 toMesh
                    = skeleton->globalInverse * renderer->getEntity()->getTransform()->getWorldMatrix().inversed();
                m_skin.resize(boneCount);
                for (size_t j = 0; j < boneCount; ++j) {
                    const int k = bonePart[j];
                    // Each bone receives the same change as the bone of its part, so fingers and
                    // other bones without a part keep their animation relative to it.
                    const Math::Matrix4x4 bone = m_final[k] * A[partBone[k]].inversed() * A[j];
                    m_skin[j] = toMesh * bone * skeleton->bones[j].inverseBind;
                }
                renderer->applyBoneMatrices(m_skin);
            }
        }
        // At the end of the ramp the weight is zero and the rig can go. If the creature has died
        // meanwhile it stays, so that beginRagdoll can take over its motion.
        if (t >= 1.0f && alive)
            destroyPhysics();
    }
    // Hits that could not start a reaction are discarded here, or they would trigger one long
    // afterwards.
    if (!powered && alive)
        queuedImpacts.clear();
    // The swap moves the last pose into the history and reuses its buffer. The time step is kept
    // at 1/240 or more, because velocities are divided by it.
    previousBoneWorld.swap(currentBoneWorld);
    currentBoneWorld = A;
    lastStepTime = std::clamp(h, 1.0f / 240.0f, 0.05f);
}

bool SkeletalRigRuntime::buildCurrentBoneWorld(SkinnedMeshRenderer& renderer, std::vector<Math::Matrix4x4>& out)
{
    const std::shared_ptr<Skeleton>& bones = renderer.skeleton;
    Entity* owner = renderer.getEntity();
    if (!bones || !owner || !owner->getTransform() || renderer.boneMatrices.size() < bones->bones.size())
        return false;
    const size_t count = bones->bones.size();
    // The inverses are computed again when the skeleton or its bone count changes, not in each
    // step.
    if (cachedSkeleton != bones.get() || bindPoseWorld.size() != count) {
        cachedSkeleton = bones.get();
        skeletonRootTransform = bones->globalInverse.inversed();
        bindPoseWorld.resize(count);
        for (size_t j = 0; j < count; ++j)
            bindPoseWorld[j] = bones->bones[j].inverseBind.inversed();
    }
    const Math::Matrix4x4 root = owner->getTransform()->getWorldMatrix() * skeletonRootTransform;
    out.resize(count);
    for (size_t j = 0; j < count; ++j)
        out[j] = root * renderer.boneMatrices[j] * bindPoseWorld[j];
    return true;
}

// poweredStart builds the living reaction, otherwise the corpse. rebuild marks a replacement after
// a cut, which continues with the captured velocities and does not apply the last damage again.
void SkeletalRigRuntime::beginRagdoll(const Health& health, bool poweredStart, bool rebuild)
{
    const bool poweredOnEntry = powered;
    // Death during a reaction: its velocities are saved unless intakeImpact has done so, since
    // destroying the rig loses them.
    if (!poweredStart && powered) {
        if (inheritedLinear.empty())
            captureInheritedMotion();
        destroyPhysics();
    }
    renderers.clear();
    collectRenderers(entity ? entity->getTransform() : nullptr);
    if (renderers.empty())
        return;
    SkinnedMeshRenderer* primary = renderers.front();
    skeleton = primary->skeleton;
    if (!skeleton || !buildCurrentBoneWorld(*primary, startBoneWorld))
        return;
    Scene* scene = entity->getScene();
    world = scene ? scene->getPhysicsWorld() : nullptr;
    if (!world)
        return;

    const uint32_t sideRegion = profile->sideRegion;
    // In the region the profile splits by side, the nearer of two bones is a better guide than the
    // x coordinate, as a limb may swing across the centre line.
    if (poweredStart && hitRegion == sideRegion && profile->leftReferenceBone && profile->rightReferenceBone
        && !queuedImpacts.empty()) {
        const int leftBone = findBone(*skeleton, profile->leftReferenceBone);
        const int rightBone = findBone(*skeleton, profile->rightReferenceBone);
        if (leftBone >= 0 && rightBone >= 0) {
            const Math::Vector3 point = queuedImpacts.front().point;
            hitLeft = (point - startBoneWorld[leftBone].getTranslation()).lengthSquared()
                < (point - startBoneWorld[rightBone].getTranslation()).lengthSquared();
        }
    }

    partPowered.clear();
    partProfileIndex.clear();
    partBone.clear();
    partOffset.clear();
    severedMask = readSeveredMask();

    // Each part's capsule is widened to the skinned vertices that follow its bone.
    const uint32_t partCount = profile->partCount;
    std::vector<int> profileBone(partCount, -1);
    for (uint32_t k = 0; k < partCount; ++k)
        profileBone[k] = findBone(*skeleton, profile->parts[k].bone);
    std::vector<int> owningPart(skeleton->bones.size(), -1);
    for (size_t j = 0; j < skeleton->bones.size(); ++j) {
        // Climbs from each bone to the nearest ancestor that a part names: a finger without its
        // own part belongs to the part of the hand or arm above it. -1 remains if there is none.
        for (int b = static_cast<int>(j); b >= 0 && owningPart[j] < 0; b = skeleton->bones[b].parentIndex) {
            for (uint32_t k = 0; k < partCount; ++k) {
                if (profileBone[k] == b) {
                    owningPart[j] = static_cast<int>(k);
                    break;
                }
            }
        }
    }
    std::vector<std::vector<Math::Vector3>> points(partCount);
    for (SkinnedMeshRenderer* renderer : renderers) {
        if (!renderer->mesh || !renderer->skeleton || !renderer->getEntity() || !renderer->getEntity()->getTransform())
            continue;
        const Mesh& mesh = *renderer->mesh;
        const Math::Matrix4x4& rendererWorld = renderer->getEntity()->getTransform()->getWorldMatrix();
        for (size_t v = 0; v < mesh.skinWeights.size() && v < mesh.vertices.size(); ++v) {
            const SkinWeight& weight = mesh.skinWeights[v];
            int dominant = 0;
            // A vertex counts for its strongest joint, so the blended skin around a joint does not
            // widen both neighbours.
            for (int i = 1; i < 4; ++i) {
                if (weight.weights[i] > weight.weights[dominant])
                    dominant = i;
            }
            const uint32_t joint = weight.joints[dominant];
            if (!(weight.weights[dominant] > 0.0f) || joint >= renderer->skeleton->bones.size())
                continue;
            // Translated by name, because another renderer's skeleton may number its bones
            // differently.
            const int bone = skeleton->getBoneIndex(renderer->skeleton->bones[joint].name);
            if (bone < 0 || owningPart[bone] < 0)
                continue;
            Math::Vector3 skinned;
            if (!renderer->skinLocalPointUsingVertex(v, mesh.vertices[v].position, skinned))
                continue;
            points[owningPart[bone]].push_back(PhysicalAnimation::projectPoint(rendererWorld, skinned));
        }
    }

    std::vector<int> createdIndex(partCount, -1);
    std::vector<PhysicsWorld::RagdollPartDesc> parts;
    const bool sideSplit = hitRegion == sideRegion;
    for (uint32_t k = 0; k < partCount; ++k) {
        const SVSkeletalRigPart& part = profile->parts[k];
        // A part whose parent was left out is left out as well, so cutting an upper arm also
        // removes the forearm listed after it.
        if ((part.severMask & severedMask) != 0 || (part.parent >= 0 && createdIndex[part.parent] < 0))
            continue;
        const int a = findBone(*skeleton, part.bone);
        const int b = findBone(*skeleton, part.endBone);
        // A bone missing from the skeleton abandons the whole ragdoll, as the later parts could
        // not be joined correctly.
        if (a < 0 || b < 0 || static_cast<size_t>(a) >= startBoneWorld.size()
            || static_cast<size_t>(b) >= startBoneWorld.size()) {
            tearDown();
            return;
        }
        const Math::Vector3 A = startBoneWorld[a].getTranslation();
        const Math::Vector3 B = startBoneWorld[b].getTranslation();
        const Math::Vector3 d = B - A;
        const float lengthSquared = d.lengthSquared();
        const float len = std::sqrt(lengthSquared);
        const float L = std::max(len, 0.08f);
        // A bone 0.3 long with a scale of 0.25 starts at radius 0.075. A skin vertex 0.06 from the
        // axis then asks for 0.06 + 0.035 and widens it to 0.095.
        float r = std::max(part.radiusScale * L, 0.045f);
        for (const Math::Vector3& p : points[k]) {
            const float s = std::clamp((p - A).dot(d) / std::max(lengthSquared, 1e-4f), 0.0f, 1.0f);
            const float distance = (p - (A + d * s)).length();
            if (std::isfinite(distance))
                r = std::max(r, distance + 0.035f);
        }
        PhysicsWorld::RagdollPartDesc desc;
        desc.name = part.bone;
        // Skipped parts shift the numbering, so the profile's parent index is translated to the
        // position in the created list.
        desc.parent = part.parent >= 0 ? createdIndex[part.parent] : -1;
        desc.position = (A + B) * 0.5f;
        desc.rotation = rotationFromUp(len > 0.0f ? d * (1.0f / len) : Math::Vector3::Up, lengthSquared);
        desc.jointPosition = A;
        desc.halfHeight = std::max(L * 0.5f, 0.018f);
        desc.radius = r;
        desc.mass = part.mass;
        desc.swingLimitDegrees = part.swingLimit;
        desc.twistLimitDegrees = part.twistLimit;
        bool motorDriven = part.powered == 1;
        // On a hit in the split region the limbs on the struck side lose their motors and hang
        // loose: a left hit frees side -1, while 0 and 1 stay driven.
        if (sideSplit)
            motorDriven = motorDriven && part.side != (hitLeft ? -1 : 1);
        // The pelvis of a powered reaction follows the animation exactly; the limbs hang on motors from it.
        desc.kinematic = poweredStart && motorDriven && desc.parent < 0;

        // A powered start runs before poseStep stores the new pose, so the stored current pose is
        // one step old. At a passive start it already matches the starting pose, and the one
        // before it is needed.
        const std::vector<Math::Matrix4x4>& history = poweredStart ? currentBoneWorld : previousBoneWorld;
        if (history.size() == startBoneWorld.size() && lastStepTime > 1e-4f) {
            // Undoing the bone's movement of the last step shows where the part's centre was, so
            // the speed includes the swing of a turning bone: 0.1 units in 1/60 second gives 6.
            const Math::Matrix4x4 carried = startBoneWorld[a] * history[a].inversed();
            desc.linearVelocity = PhysicalAnimation::bounded(
                (desc.position - PhysicalAnimation::projectPoint(carried.inversed(), desc.position))
                    * (1.0f / lastStepTime),
                kMaxLinear);
            desc.angularVelocity = PhysicalAnimation::angularVelocity(history[a], startBoneWorld[a], lastStepTime);
        } else if (auto* controller = entity->getComponent<CharacterController>()) {
            desc.linearVelocity = controller->velocity;
        }
        // Later sources override earlier ones: the snapshot taken at death replaces the recent
        // animation, and velocities captured from a previous ragdoll replace both.
        if (!poweredStart) {
            if (deathBoneWorld.size() == startBoneWorld.size() && deathPreviousBoneWorld.size() == startBoneWorld.size()
                && deathStepTime > 1e-4f) {
                const Math::Vector3 now = (deathBoneWorld[a].getTranslation() + deathBoneWorld[b].getTranslation()) * 0.5f;
                const Math::Vector3 before
                    = (deathPreviousBoneWorld[a].getTranslation() + deathPreviousBoneWorld[b].getTranslation()) * 0.5f;
                desc.linearVelocity
                    = PhysicalAnimation::bounded((now - before) * (1.0f / deathStepTime), kMaxLinear);
                desc.angularVelocity
                    = PhysicalAnimation::angularVelocity(deathPreviousBoneWorld[a], deathBoneWorld[a], deathStepTime);
            } else if (deathCaptured) {
                desc.linearVelocity = deathVelocity;
            }
        }
        // Inherited values are stored by profile index and not by created index, so they still fit
        // after a cut has removed parts.
        if ((!poweredStart || rebuild) && inheritedLinear.size() == partCount && inheritedAngular.size() == partCount) {
            desc.linearVelocity = PhysicalAnimation::bounded(inheritedLinear[k], kMaxLinear);
            desc.angularVelocity = PhysicalAnimation::bounded(inheritedAngular[k], kMaxAngular);
        }
        createdIndex[k] = static_cast<int>(parts.size());
        partPowered.push_back(motorDriven);
        partBone.push_back(a);
        partProfileIndex.push_back(static_cast<int>(k));
        // The bone as seen from its capsule, fixed at this moment; at the start capsule and offset
        // give back exactly the current pose.
        partOffset.push_back(
            Math::Matrix4x4::TRS(desc.position, desc.rotation, Math::Vector3::One).inversed() * startBoneWorld[a]);
        parts.push_back(std::move(desc));
    }
    if (parts.empty())
        return;
    ragdollId = world->createRagdoll(parts, entity, poweredStart, nullptr);
    // Used up by this ragdoll, so a later one does not start with old velocities.
    inheritedLinear.clear();
    inheritedAngular.clear();
    if (ragdollId == 0)
        return;

    const size_t boneCount = skeleton->bones.size();
    bonePart.assign(boneCount, 0);
    boneRelative.resize(boneCount);
    for (size_t j = 0; j < boneCount; ++j) {
        int found = -1;
        for (int b = static_cast<int>(j); b >= 0 && found < 0; b = skeleton->bones[b].parentIndex) {
            for (size_t k = 0; k < partBone.size(); ++k) {
                if (partBone[k] == b) {
                    found = static_cast<int>(k);
                    break;
                }
            }
        }
        // A bone with no created part above it follows part 0. Bones of a severed limb end up with
        // the nearest part that remains.
        bonePart[j] = found < 0 ? 0 : found;
        boneRelative[j] = startBoneWorld[partBone[bonePart[j]]].inversed() * startBoneWorld[j];
    }
    ragdollActive = true;
    if (poweredStart) {
        // The flag must be false on arrival here, or the count would rise twice for one rig; the
        // rebuild in OnUpdate destroys the old rig first.
        powered = true;
        ++s_PoweredRigCount;
        for (SkinnedMeshRenderer* renderer : renderers)
            renderer->hitReactionsSuppressed = true;
    } else {
        takeCorpseOwnership();
    }
    const bool hadQueue = !queuedImpacts.empty();
    for (const BallisticImpactContext& impact : queuedImpacts)
        applyImpact(impact);
    queuedImpacts.clear();
    // Gives the corpse the fatal blow when no queue supplied it. A rebuild or a reaction that was
    // already running has had its impulse before, so they are left out.
    if (!hadQueue && !rebuild && !poweredStart && !poweredOnEntry && health.getDamageRevision() != 0)
        applyImpact(health.getLastDamageInfo());
    if (!poweredStart)
        updateSkinPose();
}

void SkeletalRigRuntime::applyImpact(const BallisticImpactContext& ctx)
{
    if (!world || !ragdollId)
        return;
    // Impacts with the same shot id share one impulse budget, so many fragments of a shot do not
    // add up without limit. With neither id set, each impact gets a new budget.
    const uint64_t key = ctx.shotId != 0 ? ctx.shotId : ctx.impactId;
    if (key == 0 || key != impulseShotKey) {
        impulseShotKey = key;
        impulseSpent = 0.0f;
    }
    if (!world->getRagdollTransforms(ragdollId, m_parts) || m_parts.empty())
        return;
    int target = -1;
    float best = 0.0f;
    for (size_t i = 0; i < m_parts.size(); ++i) {
        // Motor-driven parts would cancel the push, so a powered rig passes it to the nearest
        // loose part. If all are driven, part 0 takes it.
        if (powered && i < partPowered.size() && partPowered[i])
            continue;
        const float distance = (m_parts[i].getTranslation() - ctx.point).lengthSquared();
        if (target < 0 || distance < best) {
            target = static_cast<int>(i);
            best = distance;
        }
    }
    if (target < 0)
        target = 0;
    const float lengthSquared = ctx.direction.lengthSquared();
    if (!(lengthSquared > 1e-6f))
        return;
    const Math::Vector3 direction = ctx.direction * (1.0f / std::sqrt(lengthSquared));
    const float strength = impactStrength(ctx.amount(), ctx.energy);
    if (!std::isfinite(strength) || strength < 0.0f)
        return;
    // With a budget of 100 and 80 already spent, a strength of 30 at scale 1 is reduced to 20.
    const float impulse = std::min(std::max(profile->impulseBudget - impulseSpent, 0.0f), strength * impulseScale);
    impulseSpent += impulse;
    world->applyRagdollImpulse(ragdollId, target, direction * impulse, ctx.point);
}

void SkeletalRigRuntime::captureInheritedMotion()
{
    std::vector<Math::Vector3> linear;
    std::vector<Math::Vector3> angular;
    if (!world || !ragdollId || !world->getRagdollVelocities(ragdollId, linear, angular))
        return;
    // Sized by the profile with zeros for absent parts; beginRagdoll checks for this size. A
    // failed read returns earlier and keeps the values captured before.
    inheritedLinear.assign(profile->partCount, Math::Vector3::Zero);
    inheritedAngular.assign(profile->partCount, Math::Vector3::Zero);
    for (size_t i = 0; i < partProfileIndex.size() && i < linear.size() && i < angular.size(); ++i) {
        inheritedLinear[partProfileIndex[i]] = linear[i];
        inheritedAngular[partProfileIndex[i]] = angular[i];
    }
}

// Hands the body over to the ragdoll: controller, collider and rigid body are switched off so they
// do not move or block the entity beside the physics parts.
void SkeletalRigRuntime::takeCorpseOwnership()
{
    if (auto* controller = entity->getComponent<CharacterController>()) {
        controller->moveOverride = Math::Vector3::Zero;
        controller->moveOverrideActive = false;
        if (controller->isEnabled())
            controller->setEnabled(false);
    }
    corpseAge = 0.0f;
    if (m_module)
        m_module->corpseTaken();
    if (auto* collider = entity->getComponent<PhysicsCollider>(); collider && collider->isEnabled())
        collider->setEnabled(false);
    if (auto* body = entity->getComponent<Rigidbody>(); body && body->isEnabled())
        body->setEnabled(false);
    for (SkinnedMeshRenderer* renderer : renderers) {
        renderer->hitReactionsSuppressed = false;
        renderer->setPlaying(false);
        // Playback stops and the external pose takes over, so that updateSkinPose is not
        // overwritten by the animation; tearDown clears this override.
        renderer->externalPoseOverrideEnabled = true;
    }
}

void SkeletalRigRuntime::updateSkinPose()
{
    if (!world || !ragdollId || !skeleton)
        return;
    if (!world->getRagdollTransforms(ragdollId, m_parts) || m_parts.size() != partOffset.size())
        return;
    const size_t boneCount = skeleton->bones.size();
    // Both arrays are built for one bone count; after a change of skeleton their indices would be
    // wrong, so the last pose is left standing.
    if (bonePart.size() != boneCount || boneRelative.size() != boneCount)
        return;
    m_final.resize(m_parts.size());
    for (size_t i = 0; i < m_parts.size(); ++i)
        m_final[i] = m_parts[i] * partOffset[i];
    m_skin.resize(boneCount);
    // Renderers removed while the corpse lies must not be reached through the list of its start.
    renderers.clear();
    collectRenderers(entity->getTransform());
    for (SkinnedMeshRenderer* renderer : renderers) {
        Entity* owner = renderer->getEntity();
        // Part links are indexed by the primary skeleton's bones, so a renderer with another bone
        // count is skipped. One with the same count is assumed to use the same order.
        if (!owner || !owner->getTransform() || !renderer->skeleton || renderer->skeleton->bones.size() != boneCount)
            continue;
        // Calculated per renderer, since each owner has its own world transform while the parts
        // are in world space.
        const Math::Matrix4x4 toMesh = skeleton->globalInverse * owner->getTransform()->getWorldMatrix().inversed();
        for (size_t j = 0; j < boneCount; ++j)
            m_skin[j] = toMesh * (m_final[bonePart[j]] * boneRelative[j]) * skeleton->bones[j].inverseBind;
        renderer->applyBoneMatrices(m_skin);
    }
}

} // namespace Solvarin
