// The procedural reaction layers of the skinned mesh renderer: damage pose,
// tissue rupture, look, attack and environment contacts, hit reactions.

#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"

#include "Animation/Skeleton.h"
#include "Core/Math/Finite.h"
#include "Core/Math/MatrixDecomposition.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneMath.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Solvarin {

namespace {

using Math::Matrix4x4;
using Math::Quaternion;
using Math::Vector3;


// The scene's own physics world, without triggers; tests replace it with a fake probe.
std::optional<SkinnedMeshRenderer::EnvironmentHit> worldSphereCast(Scene& scene, const Vector3& origin,
    const Vector3& direction, float radius, float maxDistance, uint32_t mask, const Entity* ignore)
{
    // Without a physics world the probe reports no hit, the same answer as a cast that meets
    // nothing, so callers handle one empty case.
    const PhysicsWorld* world = scene.getPhysicsWorld();
    PhysicsRaycastHit hit;
    if (!world || !world->sphereCast(origin, radius, direction, maxDistance, hit, mask, false, ignore))
        return std::nullopt;
    return SkinnedMeshRenderer::EnvironmentHit {hit.distance, hit.normal};
}

SkinnedMeshRenderer::EnvironmentSphereCast& environmentCast()
{
    // One cast shared by the renderers, created on first use with the physics probe as its
    // default. Returning a reference lets the setter replace it in place.
    static SkinnedMeshRenderer::EnvironmentSphereCast cast = worldSphereCast;
    return cast;
}

float clamp01(float v)
{
    // NaN fails the comparison and becomes 0; 1.7 gives 1 and -0.2 gives 0.
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

/// Rotation by `angle` about a unit `axis`; the identity when either is not
/// finite, so a bad record leaves the bone as animated.
Quaternion axisAngle(const Vector3& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    const Quaternion q {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
    if (!Math::finite(q))
        return Quaternion::Identity;
    return q;
}

void preMultiply(Quaternion& rotation, const Quaternion& q)
{
    // Multiplying on the left turns the bone about axes of its parent's space, on top of the
    // animated rotation. Normalizing here keeps rounding errors from growing when several layers
    // turn the same bone.
    rotation = (q * rotation).normalized();
}

/// `v` normalized, or `fallback` when its squared length is at most 1e-6.
Vector3 unitOr(const Vector3& v, const Vector3& fallback)
{
    // A NaN length fails the comparison too and yields the fallback.
    const float n = v.lengthSquared();
    return n > 1e-6f ? v / std::sqrt(n) : fallback;
}

/// Rotation part of a bone's parent in the model-space pose (identity without parent).
Quaternion parentRotation(const Skeleton& skeleton, const AnimationLocalPose& pose, int32_t bone)
{
    const int32_t parent = skeleton.bones[size_t(bone)].parentIndex;
    if (parent < 0)
        return Quaternion::Identity;
    // Built from the pose as it stands, so turns that earlier layers gave the ancestors are
    // included. Taking the rotation alone keeps bone scale out of the directions converted with
    // it.
    return Math::DecomposedRotation(BuildGlobalPose(skeleton, pose, parent));
}

// Copies the names into owned strings and drops null entries, so the source table need not outlive
// the call and short lists may be padded with null.
std::vector<std::string> presentNames(const char* const* names, size_t count)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i)
        if (names[i])
            out.emplace_back(names[i]);
    return out;
}

// The order of the names is a preference: the first one that matches a bone wins, even if later
// names match too. Returns -1 when none does.
int32_t firstFound(const Skeleton& skeleton, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const int32_t bone = FindBoneBySuffix(skeleton.bones, name);
        if (bone >= 0)
            return bone;
    }
    return -1;
}

// Shared by the renderers; while it is null, the environment layer treats no actor as dead.
SkinnedMeshRenderer::DeadActorTest s_deadActorTest = nullptr;

} // namespace

void SkinnedMeshRenderer::setDeadActorTest(DeadActorTest test)
{
    s_deadActorTest = test;
}

void SkinnedMeshRenderer::setEnvironmentSphereCast(EnvironmentSphereCast cast)
{
    // An empty cast switches the environment layer off, because that layer tests it before
    // probing.
    environmentCast() = std::move(cast);
}

SkinnedMeshRenderer::EnvironmentSphereCast SkinnedMeshRenderer::worldEnvironmentSphereCast()
{
    return worldSphereCast;
}

// Order matters, because each layer edits the pose the previous ones left. Environment contacts
// come last so that they can pull back bones which an earlier layer moved into a wall.
void SkinnedMeshRenderer::applyProceduralLayers(AnimationLocalPose& pose, float deltaTime)
{
    applyPersistentDamagePose(pose, deltaTime);
    applyCrouchPose(pose);
    applyTissueRupture(pose, deltaTime);
    applyProceduralLook(pose, deltaTime);
    applyAttackContact(pose, deltaTime);
    applyHitReaction(pose, deltaTime);
    applyEnvironmentContacts(pose);
}

// Hit reactions --------------------------------------------------------------------

int32_t SkinnedMeshRenderer::resolveHitReactionBone(
    const Vector3& point, DamageRegion& region, const SVRegionalHitReactionProfile& profile) const
{
    const Entity* entity = getEntity();
    if (!skeleton || skeleton->bones.empty() || !entity || !entity->getTransform())
        return -1;
    const Transform& transform = *entity->getTransform();
    const Matrix4x4 world = transform.getWorldMatrix();
    const Vector3 local = world.inversed().transformPoint(point);
    // A skin matrix carries `globalInverse` on its left and `inverseBind` on its right. This
    // factor cancels the left one and adds the entity's world matrix; the search below cancels the
    // right one, which leaves the bone's world matrix as last rendered.
    const Matrix4x4 unskin = world * skeleton->globalInverse.inversed();

    // Nearest candidate of a group with a rendered matrix; a strictly smaller
    // distance wins, so the first candidate wins ties.
    const auto searchGroup = [&](size_t group, int32_t& best, float& bestDistance) {
        bool improved = false;
        for (const char* name : profile.boneNames[group]) {
            if (!name)
                continue;
            const int32_t bone = FindBoneBySuffix(skeleton->bones, name);
            if (bone < 0 || size_t(bone) >= boneMatrices.size())
                continue;
            const Matrix4x4 boneWorld
                = unskin * boneMatrices[size_t(bone)] * skeleton->bones[size_t(bone)].inverseBind.inversed();
            // The bone's origin stands for the whole bone. Squared distances are enough because
            // they are compared only with one another.
            const float distance = (boneWorld.transformPoint({}) - point).lengthSquared();
            if (best < 0 || distance < bestDistance) {
                best = bone;
                bestDistance = distance;
                improved = true;
            }
        }
        return improved;
    };

    // An unclassified hit searches the six groups with one shared best distance, so the region
    // ends up as that of the last group that improved it, which holds the nearest bone. With
    // squared distances of 0.04 for the head, 0.01 for the torso and more for the limbs, the
    // region goes from 1 to 2 and stays there.
    if (region == 0) {
        static constexpr DamageRegion kGroupRegion[6] = {1, 2, 3, 3, 4, 4};
        int32_t best = -1;
        float bestDistance = 0.0f;
        for (size_t group = 0; group < 6; ++group)
            if (searchGroup(group, best, bestDistance))
                region = kGroupRegion[group];
        if (best >= 0)
            return best;
        // No candidate bone has a rendered matrix, so height above the entity's origin decides,
        // scaled back to world size. With `headHeight` 1.5 and `torsoHeight` 0.9, a hit at 1.2 is
        // torso and one at 0.5 is legs; height alone cannot tell arms.
        const float h = local.y * std::max(std::fabs(transform.getScale().y), 1e-4f);
        region = h >= profile.headHeight ? 1 : (h >= profile.torsoHeight ? 2 : 4);
    }

    // Picks the bone group for the region. Arms and legs have two groups, chosen by the side of
    // the entity's local x axis, where exactly 0 goes to the second. A region outside 1 to 4 is
    // rewritten as torso, so the caller gets a usable index back.
    size_t group = 1;
    if (region == 1)
        group = 0;
    else if (region == 3)
        group = local.x < 0.0f ? 2 : 3;
    else if (region == 4)
        group = local.x < 0.0f ? 4 : 5;
    else
        region = 2;

    int32_t best = -1;
    float bestDistance = 0.0f;
    searchGroup(group, best, bestDistance);
    if (best >= 0)
        return best;
    // Falls back to bones that exist in the skeleton but have no rendered matrix yet. Distances
    // cannot be measured for them, so the first matching name wins.
    for (const char* name : profile.boneNames[group]) {
        if (!name)
            continue;
        const int32_t bone = FindBoneBySuffix(skeleton->bones, name);
        if (bone >= 0)
            return bone;
    }
    return -1;
}

bool SkinnedMeshRenderer::resolveDamageBoneWorld(const Vector3& point, DamageRegion region,
    const SVRegionalHitReactionProfile& profile, int32_t& bone, Matrix4x4& world) const
{
    // The resolver writes the region it settles on into its argument; the copy takes that write
    // and is then dropped.
    DamageRegion copy = region;
    bone = resolveHitReactionBone(point, copy, profile);
    return getRenderedBoneWorldMatrix(bone, world);
}

Vector3 SkinnedMeshRenderer::localHitDirection(const Vector3& direction) const
{
    // The entity and its transform are used without a test, so callers check both first, as the
    // two triggers here do.
    const Transform& transform = *getEntity()->getTransform();
    const Vector3 worldDirection = direction.lengthSquared() > 1e-6f && Math::finite(direction)
        ? direction.normalized()
        : transform.getRotation() * Vector3::Forward;
    // The inverse world matrix also carries the entity's scale, so the direction has to be
    // normalized again in local space.
    return unitOr(transform.getWorldMatrix().inversed().transformDirection(worldDirection), Vector3::Forward);
}

void SkinnedMeshRenderer::triggerHitReaction(const Vector3& point, const Vector3& direction,
    DamageRegion region, float strength, const SVRegionalHitReactionProfile& profile)
{
    const Entity* entity = getEntity();
    if (!entity || !entity->getTransform() || !skeleton)
        return;
    // The resolver may replace region 0 with the one it found, so it must run before `region` is
    // used as an index into the profile. A hit that resolves here replaces the reaction already
    // running.
    const int32_t bone = resolveHitReactionBone(point, region, profile);
    if (bone < 0 || region > 4)
        return;
    const SVRegionalHitReactionProfile::Region& record = profile.regions[region];
    // The negated test rejects a NaN duration along with zero and negative ones.
    if (!(record.duration > 0.0f))
        return;
    hitDirection = localHitDirection(direction);
    hitBone = bone;
    hitElapsed = 0.0f;
    hitDuration = record.duration;
    // NaN and both infinities fall to the minimum, so an infinite strength does not become the
    // strongest reaction.
    if (!std::isfinite(strength) || strength < profile.minStrength)
        hitStrength = profile.minStrength;
    else if (strength > profile.maxStrength)
        hitStrength = profile.maxStrength;
    else
        hitStrength = strength;
    // The values are copied, so the profile need not stay alive while the reaction plays.
    hitRiseTime = profile.riseTime;
    hitFallStart = profile.fallStart;
    hitAngle = record.angle;
    hitPush = record.push;
    hitParentAngleShare = record.parentAngleShare;
    hitParentPushShare = profile.parentPushShare;
    hitGrandparentAngleShare = profile.grandparentAngleShare;
}

void SkinnedMeshRenderer::applyHitReaction(AnimationLocalPose& pose, float deltaTime)
{
    // Leaving before the clock advances means that suppression pauses a reaction: it resumes where
    // it stopped.
    if (hitReactionsSuppressed || !skeleton || hitBone < 0 || !(hitDuration > 0.0f)
        || size_t(hitBone) >= pose.rotations.size() || size_t(hitBone) >= skeleton->bones.size())
        return;
    // Capping at the duration lets the last frame land exactly on the end of the curve, where the
    // weight reaches 0 if the fall starts at least 0.001 before the end. A negative time step
    // counts as zero.
    hitElapsed = std::min(hitElapsed + std::max(deltaTime, 0.0f), hitDuration);
    // A zero rise time starts at full rise instead of dividing 0 by 0.
    const float rise = hitRiseTime > 0.0f ? std::clamp(hitElapsed / hitRiseTime, 0.0f, 1.0f) : 1.0f;
    const float f
        = std::clamp((hitElapsed - hitFallStart) / std::max(hitDuration - hitFallStart, 0.001f), 0.0f, 1.0f);
    // A smoothstep turned upside down: f = 0.25 gives 0.0625 * 2.5 = 0.156, so 0.844 of the
    // strength is left; f = 1 leaves nothing.
    const float fall = 1.0f - f * f * (3.0f - 2.0f * f);
    const float weight = hitStrength * rise * fall;
    // The axis is level and at right angles to the hit, so the body tips along the blow. A
    // vertical hit has no such axis and uses the right axis instead.
    const Vector3 bendAxis = unitOr(Vector3::Up.cross(hitDirection), Vector3::Right);

    Vector3 scale {1.0f, 1.0f, 1.0f};
    if (const Entity* entity = getEntity(); entity && entity->getTransform())
        scale = entity->getTransform()->getScale();
    // Mean absolute scale, used to divide the push so it covers the same world distance at any
    // entity size: at scale 2 a push of 0.1 becomes 0.05 in the pose. The floor prevents a
    // division by zero.
    const float s = std::max((std::fabs(scale.x) + std::fabs(scale.y) + std::fabs(scale.z)) / 3.0f, 0.001f);

    // Bends one bone and optionally shifts it. The axis and the push are given in model space,
    // while pose values are relative to the parent, so both are first turned by the inverse of the
    // parent's rotation.
    const auto bend = [&](int32_t bone, float angleShare, float pushShare) {
        if (bone < 0 || size_t(bone) >= pose.rotations.size() || size_t(bone) >= skeleton->bones.size())
            return;
        const Quaternion toParent = parentRotation(*skeleton, pose, bone).inverse();
        const Vector3 axis = unitOr(toParent * bendAxis, Vector3::Right);
        preMultiply(pose.rotations[size_t(bone)], axisAngle(axis, angleShare * hitAngle * weight));
        if (pushShare > 0.0f && size_t(bone) < pose.translations.size()) {
            Vector3 push = toParent * hitDirection;
            if (push.lengthSquared() > 1e-6f)
                push = push.normalized();
            pose.translations[size_t(bone)] += push * (weight * pushShare * hitPush / s);
        }
    };
    const int32_t parent = skeleton->bones[size_t(hitBone)].parentIndex;
    const int32_t grandparent = parent >= 0 && size_t(parent) < skeleton->bones.size()
        ? skeleton->bones[size_t(parent)].parentIndex
        : -1;
    // Goes from the hit bone up to its ancestors. Bending an ancestor first would change the
    // parent rotation that its child's bend is measured against.
    bend(hitBone, 1.0f, 1.0f);
    bend(parent, hitParentAngleShare, hitParentPushShare);
    bend(grandparent, hitGrandparentAngleShare, 0.0f);

    // Ends the reaction after its last frame has been applied; a bone of -1 makes later calls
    // return at once.
    if (hitElapsed >= hitDuration) {
        hitBone = -1;
        hitDuration = 0.0f;
        hitStrength = 0.0f;
    }
}

// Tissue rupture -------------------------------------------------------------------

void SkinnedMeshRenderer::triggerTissueRupture(
    const Vector3& direction, const std::string& boneName, float duration)
{
    const Entity* entity = getEntity();
    if (!entity || !entity->getTransform() || !skeleton)
        return;
    const int32_t bone = FindBoneBySuffix(skeleton->bones, boneName);
    if (bone < 0)
        return;
    ruptureDirection = localHitDirection(direction);
    ruptureBone = bone;
    ruptureElapsed = 0.0f;
    // Limits the duration to 0.1 to 0.42. NaN fails the comparison and gives 0.1, which keeps the
    // later division valid.
    ruptureDuration = duration >= 0.1f ? std::min(duration, 0.42f) : 0.1f;
}

void SkinnedMeshRenderer::clearTissueRupture()
{
    ruptureBone = -1;
    ruptureElapsed = 0.0f;
    ruptureDuration = 0.0f;
}

void SkinnedMeshRenderer::applyTissueRupture(AnimationLocalPose& pose, float deltaTime)
{
    if (!skeleton || ruptureBone < 0 || !(ruptureDuration > 0.0f)
        || size_t(ruptureBone) >= pose.translations.size() || size_t(ruptureBone) >= pose.scales.size()
        || size_t(ruptureBone) >= pose.rotations.size() || size_t(ruptureBone) >= skeleton->bones.size())
        return;
    // Time stops at the duration and the bone stays set, so the finished deformation is held on
    // later frames until `clearTissueRupture` is called.
    ruptureElapsed = std::min(ruptureElapsed + std::max(deltaTime, 0.0f), ruptureDuration);
    const float t = std::clamp(ruptureElapsed / ruptureDuration, 0.0f, 1.0f);
    const float e = t * t * (3.0f - 2.0f * t);
    const size_t bone = size_t(ruptureBone);
    const Vector3 d
        = unitOr(parentRotation(*skeleton, pose, ruptureBone).inverse() * ruptureDirection, Vector3::Forward);

    // Swelling runs along a quarter sine and is complete at 82% of the time: t = 0.41 gives 0.707,
    // and from t = 0.82 on it stays at 1.
    const float swell = std::sin(std::min(t / 0.82f, 1.0f) * std::numbers::pi_v<float> * 0.5f);
    pose.scales[bone]
        = pose.scales[bone] * Vector3 {1.0f + 0.105f * swell, 1.0f + 0.055f * swell, 1.0f + 0.105f * swell};
    // A steady shift plus a wobble of two full swings that fades out. At t = 0.125 the shift adds
    // 0.055 * 0.043 = 0.0024 and the wobble 0.018 * 0.875 = 0.0158; at t = 1 the shift of 0.055
    // remains alone.
    pose.translations[bone]
        += d * (0.055f * e + 0.018f * (1.0f - t) * std::sin(4.0f * std::numbers::pi_v<float> * t));
    preMultiply(pose.rotations[bone], axisAngle(unitOr(Vector3::Up.cross(d), Vector3::Right), 0.15f * e));
}

// Persistent damage pose -----------------------------------------------------------

void SkinnedMeshRenderer::setPersistentDamagePose(
    uint64_t owner, const SVRegionalDamagePoseProfile& profile, const SVRegionalDamageState& state)
{
    // Joints are set up again when the owner or the profile's address changes, and the weights
    // then restart from 0. Repeated calls with the same pair update just the targets, so the
    // easing continues undisturbed.
    if (owner != damageOwner || &profile != damageProfile) {
        for (size_t i = 0; i < 6; ++i) {
            const SVRegionalDamagePoseProfile::Joint& record = profile.joints[i];
            DamagePoseJoint& joint = damageJoints[i];
            joint.boneNames = presentNames(record.names, 2);
            joint.axis = Vector3 {record.axis[0], record.axis[1], record.axis[2]}.normalized();
            joint.angle = record.angle;
        }
        damageRate = profile.responseRate;
        damageJointsSet = true;
        damageProfile = &profile;
        damageOwner = owner;
        damageBonesResolved = false;
        damageWeights.fill(0.0f);
    }
    // Damage is lost integrity: 0.3 gives a target weight of 0.7, and values outside 0 to 1 are
    // clamped.
    for (size_t i = 0; i < 6; ++i)
        damageTargetWeights[i] = clamp01(1.0f - state.integrity[i]);
}

void SkinnedMeshRenderer::releasePersistentDamagePose(uint64_t owner)
{
    // An owner that has since been replaced cannot switch off the pose of its successor.
    if (owner != damageOwner)
        return;
    damageJointsSet = false;
    damageProfile = nullptr;
    damageOwner = 0;
}

void SkinnedMeshRenderer::applyPersistentDamagePose(AnimationLocalPose& pose, float deltaTime)
{
    if (!skeleton || !damageJointsSet)
        return;
    if (!damageBonesResolved) {
        for (size_t i = 0; i < 6; ++i)
            damageBones[i] = firstFound(*skeleton, damageJoints[i].boneNames);
        damageBonesResolved = true;
    }
    // Exponential easing gives the same result however the time is split into frames. At a rate of
    // 5, a step of 0.1 leaves k = 0.607 and closes 39% of the gap, as do two steps of 0.05.
    const float k = std::exp(-damageRate * std::max(deltaTime, 0.0f));
    for (size_t i = 0; i < 6; ++i) {
        float& w = damageWeights[i];
        w += (damageTargetWeights[i] - w) * (1.0f - k);
        // The weight feeds into its own next value, so a NaN would otherwise stay for good.
        if (!std::isfinite(w))
            w = 0.0f;
        const int32_t bone = damageBones[i];
        const DamagePoseJoint& joint = damageJoints[i];
        // Tested after the easing, so weights keep moving for joints that are skipped here.
        if (bone < 0 || size_t(bone) >= pose.rotations.size() || joint.angle == 0.0f || !(w > 0.002f))
            continue;
        preMultiply(pose.rotations[size_t(bone)], axisAngle(joint.axis.normalized(), w * joint.angle));
    }
}

// Procedural look ------------------------------------------------------------------

void SkinnedMeshRenderer::setProceduralLookProfile(const SVActorLookProfile* profile)
{
    // Setting the current profile again must not reset the angles, or the head would snap back to
    // neutral.
    if (profile == lookProfile)
        return;
    if (profile) {
        for (size_t i = 0; i < 3; ++i) {
            lookBoneNames[i] = presentNames(profile->groups[i].names, 3);
            lookShares[i] = {profile->groups[i].yawShare, profile->groups[i].pitchShare};
        }
        lookYawLimit = profile->yawLimit * kDegreesToRadians;
        lookPitchMin = profile->pitchMin * kDegreesToRadians;
        lookPitchMax = profile->pitchMax * kDegreesToRadians;
        lookAcquireRate = profile->acquireRate;
        lookReleaseRate = profile->releaseRate;
        lookSpeedMin = profile->speedMin;
        lookSpeedMax = profile->speedMax;
        lookProfileSet = true;
    } else {
        lookProfileSet = false;
    }
    lookProfile = profile;
    // The names may have changed, so bones are looked up again on the next apply, and the look
    // starts from neutral.
    lookBonesResolved = false;
    lookYaw = 0.0f;
    lookPitch = 0.0f;
    lookWeight = 0.0f;
}

void SkinnedMeshRenderer::setProceduralLookTarget(const Vector3& target, float weight, float speed)
{
    if (!lookProfileSet)
        return;
    lookTarget = target;
    lookWeight = clamp01(weight);
    if (speed < lookSpeedMin)
        lookSpeed = lookSpeedMin;
    else if (speed > lookSpeedMax)
        lookSpeed = lookSpeedMax;
    else
        lookSpeed = speed;
}

void SkinnedMeshRenderer::applyProceduralLook(AnimationLocalPose& pose, float deltaTime)
{
    const Entity* entity = getEntity();
    if (!lookProfileSet || !skeleton || !entity || !entity->getTransform())
        return;
    if (!lookBonesResolved) {
        for (size_t i = 0; i < 3; ++i)
            lookBones[i] = firstFound(*skeleton, lookBoneNames[i]);
        lookBonesResolved = true;
    }

    float yaw = 0.0f;
    float pitch = 0.0f;
    // With hardly any weight the wanted angles stay 0, so the pose eases back to neutral instead
    // of jumping there.
    if (lookWeight > 0.001f) {
        const Vector3 v = entity->getTransform()->getWorldMatrix().inversed().transformDirection(
            lookTarget - getBoundsCenter());
        const float n2 = v.lengthSquared();
        if (n2 > 1e-6f) {
            const Vector3 n = v / std::sqrt(n2);
            // Yaw is measured from the entity's -z axis: a target along -z gives 0 and one along
            // +x gives a quarter turn.
            yaw = std::atan2(n.x, -n.z);
            // The floor keeps the horizontal part above zero for a target straight overhead, which
            // gives just under a quarter turn before the limits apply.
            pitch = std::atan2(n.y, std::max(std::sqrt(n.x * n.x + n.z * n.z), 0.001f));
            yaw = std::max(std::min(yaw, lookYawLimit), -lookYawLimit);
            pitch = std::max(std::min(pitch, lookPitchMax), lookPitchMin);
            // Weight is applied after the limits: with a 60 degree limit, a target at 90 degrees
            // and weight 0.5 give 30 degrees, not 45.
            yaw *= lookWeight;
            pitch *= lookWeight;
        }
    }
    // Compares total turn, not direction: moving to a larger angle uses the acquire rate, while
    // returning, or swinging to an equal angle on the other side, uses the release rate.
    const bool acquiring = std::fabs(lookYaw) + std::fabs(lookPitch) < std::fabs(yaw) + std::fabs(pitch);
    const float rate = lookSpeed * (acquiring ? lookAcquireRate : lookReleaseRate);
    const float a = 1.0f - std::exp(-std::max(deltaTime, 0.0f) * rate);
    lookYaw += (yaw - lookYaw) * a;
    lookPitch += (pitch - lookPitch) * a;
    // The angles carry over between frames, so a non-finite value would persist; both restart from
    // neutral.
    if (!std::isfinite(lookYaw) || !std::isfinite(lookPitch)) {
        lookYaw = 0.0f;
        lookPitch = 0.0f;
    }

    for (size_t i = 0; i < 3; ++i) {
        const int32_t bone = lookBones[i];
        if (bone < 0 || size_t(bone) >= pose.rotations.size())
            continue;
        // Each bone group takes its own share of the two angles. Pitch acts first and yaw second,
        // which keeps the yaw about the parent's up axis.
        const Quaternion q = axisAngle(Vector3::Up, lookShares[i][0] * lookYaw)
            * axisAngle(Vector3::Right, lookShares[i][1] * lookPitch);
        preMultiply(pose.rotations[size_t(bone)], q);
    }
}

// Attack contacts ------------------------------------------------------------------

void SkinnedMeshRenderer::setAttackContactTargets(
    const Vector3& first, const Vector3& second, float firstWeight, float secondWeight)
{
    attackTargets = {first, second};
    attackTargetWeights = {clamp01(firstWeight), clamp01(secondWeight)};
}

void SkinnedMeshRenderer::clearAttackContactTargets()
{
    // Clears the wanted weights but keeps the points, so the limbs ease away from their last
    // targets over the next frames.
    attackTargetWeights = {0.0f, 0.0f};
}

void SkinnedMeshRenderer::dropAttackChains()
{
    attackChainsSet = false;
    // The bones are reset as well because the environment probes read them even when no chains are
    // set. Zero weights end the contact at once, without easing.
    attackBones = {{{-1, -1, -1}, {-1, -1, -1}}};
    attackWeights = {0.0f, 0.0f};
    attackBonesResolved = false;
}

void SkinnedMeshRenderer::setAttackContactChains(const AttackChains* chains)
{
    if (!chains) {
        if (attackChainsSet)
            dropAttackChains();
        return;
    }
    // Equal chains keep the bones already found, so calling this repeatedly costs no new name
    // lookups.
    if (attackChainsSet && *chains == attackChains)
        return;
    attackChains = *chains;
    attackChainsSet = true;
    attackBonesResolved = false;
}

void SkinnedMeshRenderer::resolveAttackBones()
{
    // Runs once per chain change and is shared by the attack and environment layers. Without a
    // skeleton the flag stays clear, so a later call tries again.
    if (attackBonesResolved || !skeleton)
        return;
    for (size_t side = 0; side < 2; ++side)
        for (size_t link = 0; link < 3; ++link)
            attackBones[side][link] = attackChainsSet ? firstFound(*skeleton, attackChains[side][link]) : -1;
    attackBonesResolved = true;
}

void SkinnedMeshRenderer::applyAttackContact(AnimationLocalPose& pose, float deltaTime)
{
    const Entity* entity = getEntity();
    if (!attackChainsSet || !skeleton || !entity || !entity->getTransform())
        return;
    resolveAttackBones();
    const Matrix4x4 toModel = entity->getTransform()->getWorldMatrix().inversed();
    const float dt = std::max(deltaTime, 0.0f);
    for (size_t side = 0; side < 2; ++side) {
        float& w = attackWeights[side];
        const float target = attackTargetWeights[side];
        // Grabbing is faster than letting go.
        const float rate = w < target ? -20.0f : -11.5f;
        // A step of 0.05 closes 63% of the gap when grabbing and 44% when letting go. The weight
        // is updated before the skip below, so small weights still grow.
        w += (target - w) * (1.0f - std::exp(dt * rate));
        if (!(w > 0.002f))
            continue;
        const auto& bones = attackBones[side];
        ApplyTwoBoneIKConstraint(*skeleton, pose, bones[0], bones[1], bones[2],
            toModel.transformPoint(attackTargets[side]), Quaternion::Identity, w);
    }
}

// Environment contacts -------------------------------------------------------------

void SkinnedMeshRenderer::setEnvironmentContacts(const SVActorEnvironmentContacts* contacts)
{
    if (!contacts) {
        environmentContacts.reset();
        environmentBonesResolved = false;
        return;
    }
    // Names are copied into an owned record, which allows comparison by content and frees the
    // caller from keeping the source alive. An equal record keeps the bones already found.
    EnvironmentContacts copy;
    copy.contactBoneNamesA = presentNames(contacts->namesA, 2);
    copy.contactBoneNamesB = presentNames(contacts->namesB, 2);
    copy.reachA = contacts->reachA;
    copy.reachB = contacts->reachB;
    copy.midReach = contacts->midReach;
    copy.endReach = contacts->endReach;
    copy.referenceHeight = contacts->referenceHeight;
    copy.wallOffset = contacts->wallOffset;
    copy.maxNormalY = contacts->maxNormalY;
    copy.collisionMask = contacts->collisionMask;
    if (environmentContacts && *environmentContacts == copy)
        return;
    environmentContacts = std::move(copy);
    environmentBonesResolved = false;
}

void SkinnedMeshRenderer::placeBoneAtWorld(
    AnimationLocalPose& pose, int32_t bone, const Vector3& worldPoint, const Matrix4x4& world) const
{
    if (bone < 0 || size_t(bone) >= pose.translations.size() || size_t(bone) >= skeleton->bones.size())
        return;
    // Goes from world to model space and then, for a bone with a parent, into the parent's space,
    // where translations are stored. The parent's pose is taken as it stands, so moves made
    // earlier in the frame count. Rotation and scale are left alone.
    Vector3 local = world.inversed().transformPoint(worldPoint);
    const int32_t parent = skeleton->bones[size_t(bone)].parentIndex;
    if (parent >= 0)
        local = BuildGlobalPose(*skeleton, pose, parent).inversed().transformPoint(local);
    pose.translations[size_t(bone)] = local;
}

std::optional<Vector3> SkinnedMeshRenderer::probeEnvironment(const AnimationLocalPose& pose,
    const Matrix4x4& world, Scene& scene, const Vector3& actor, int32_t bone, float reach, float sizeFactor)
{
    // The caller must have checked the skeleton and the contact settings, which are read here
    // without a test. A NaN or non-positive reach means no probe.
    if (bone < 0 || size_t(bone) >= skeleton->bones.size() || !(reach > 0.0f))
        return std::nullopt;
    // Hands reach as authored; the rest of the body grows with the actor.
    if (bone != attackBones[0][2] && bone != attackBones[1][2])
        reach *= sizeFactor;
    const Vector3 b = world.transformPoint(BuildGlobalPose(*skeleton, pose, bone).getTranslation());
    // The cast starts on the actor's vertical axis at the bone's height and runs level towards the
    // bone, so it finds walls standing between the body and the limb.
    const Vector3 origin {actor.x, b.y, actor.z};
    const Vector3 d {b.x - actor.x, 0.0f, b.z - actor.z};
    const float length = d.length();
    // A bone right on the axis gives no direction to cast in; NaN is caught as well.
    if (!(length >= 0.001f))
        return std::nullopt;
    const Vector3 direction = d / length;
    const EnvironmentContacts& contacts = *environmentContacts;
    // The reach is the sphere's radius, and the cast stops at the bone's own distance from the
    // axis.
    const std::optional<EnvironmentHit> hit = environmentCast()(
        scene, origin, direction, reach, length, contacts.collisionMask & 0x7FFFFFFFu, actorEntity);
    // Steep normals belong to floors and ceilings: with a limit of 0.5, a surface whose normal has
    // y = 0.9 is ignored.
    if (!hit || std::fabs(hit->normal.y) > contacts.maxNormalY)
        return std::nullopt;
    // Backs off from the wall along the cast: a hit at 0.40 with an offset of 0.05 gives a point
    // 0.35 from the axis. An offset larger than the distance leaves the point on the axis rather
    // than behind the body.
    return origin + direction * std::max(hit->distance - contacts.wallOffset, 0.0f);
}

void SkinnedMeshRenderer::applyEnvironmentContacts(AnimationLocalPose& pose)
{
    const Entity* entity = getEntity();
    if (!environmentContacts || !actorEntity || !skeleton || !entity || !entity->getTransform())
        return;
    Scene* scene = actorEntity->getScene();
    if (!scene)
        return;
    if (s_deadActorTest && s_deadActorTest(actorEntity))
        return;
    if (!scene->getPhysicsWorld() || (environmentContacts->collisionMask & 0x7FFFFFFFu) == 0)
        return;
    const Transform* actorTransform = actorEntity->getTransform();
    if (!actorTransform || !environmentCast())
        return;
    const Vector3 actor = actorTransform->getPosition();
    if (!environmentBonesResolved) {
        environmentBones = {firstFound(*skeleton, environmentContacts->contactBoneNamesA),
            firstFound(*skeleton, environmentContacts->contactBoneNamesB)};
        environmentBonesResolved = true;
    }
    // Needed here too, because the attack layer returns before resolving when no chains are set,
    // and the probes below read these bones.
    resolveAttackBones();

    // Taller actors probe further: height 2.4 against a reference of 1.8 gives 1.33. Shorter
    // actors, or ones without a controller, keep 1.
    float sizeFactor = 1.0f;
    if (const auto* controller = actorEntity->getComponent<CharacterController>();
        controller && environmentContacts->referenceHeight > 0.0f)
        sizeFactor = std::max(controller->height / environmentContacts->referenceHeight, 1.0f);

    const Matrix4x4 world = entity->getTransform()->getWorldMatrix();
    const auto probe = [&](int32_t bone, float reach) {
        return probeEnvironment(pose, world, *scene, actor, bone, reach, sizeFactor);
    };
    const EnvironmentContacts contacts = *environmentContacts;
    // Every probe reads the pose as already corrected, so moving these two bones first lets limbs
    // attached to them be tested from their new places.
    if (const auto point = probe(environmentBones[0], contacts.reachA))
        placeBoneAtWorld(pose, environmentBones[0], *point, world);
    if (const auto point = probe(environmentBones[1], contacts.reachB))
        placeBoneAtWorld(pose, environmentBones[1], *point, world);

    const Matrix4x4 toModel = world.inversed();
    // The end joint is first pulled back by bending the whole chain, then the middle joint is
    // moved off the wall. That move can carry the end joint with it, so the end is probed a second
    // time.
    for (const auto& chain : attackBones) {
        if (const auto point = probe(chain[2], contacts.endReach))
            ApplyTwoBoneIKConstraint(*skeleton, pose, chain[0], chain[1], chain[2],
                toModel.transformPoint(*point), Quaternion::Identity, 1.0f);
        if (const auto point = probe(chain[1], contacts.midReach))
            placeBoneAtWorld(pose, chain[1], *point, world);
        if (const auto point = probe(chain[2], contacts.endReach))
            placeBoneAtWorld(pose, chain[2], *point, world);
    }
}

void SkinnedMeshRenderer::releaseActorContacts(Entity* actor)
{
    // A renderer that has since been given to another actor keeps that actor's contacts.
    if (actor != actorEntity)
        return;
    actorEntity = nullptr;
    attackTargetWeights = {0.0f, 0.0f};
    if (attackChainsSet)
        dropAttackChains();
    environmentContacts.reset();
    environmentBonesResolved = false;
    // The look is cleared with the contacts, down to its current angles, so the next profile
    // starts from neutral. Damage pose, rupture and hit reaction are not touched here.
    if (lookProfile) {
        lookProfileSet = false;
        lookProfile = nullptr;
        lookBonesResolved = false;
        lookYaw = 0.0f;
        lookPitch = 0.0f;
        lookWeight = 0.0f;
    }
}

} // namespace Solvarin
