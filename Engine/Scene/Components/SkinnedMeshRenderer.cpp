/*
 * Plays skeletal animation for a skinned mesh and produces the bone matrices and bounds that
 * follow from it. OnUpdate picks one pose source: an external override, an Animator, another
 * renderer to mirror, or its own playback. Own playback runs animationStep at a fixed rate, which
 * advances clips and fades, applies root motion and IK, and stores two step poses; OnUpdate blends
 * those, adds the crouch and builds the matrices. Previous matrices must be saved before new ones
 * are written, and bounds are refreshed after the pose callback.
 */
#include "Scene/Components/SkinnedMeshRenderer.h"
#include "Scene/Components/MaterialSlots.h"

#include "Scene/Entity.h"
#include "Core/Time.h"
#include "Scene/Transform.h"
#include "Animation/AnimationClip.h"
#include "Rendering/Material.h"
#include "Rendering/Mesh.h"
#include "Animation/Skeleton.h"
#include "Scene/Components/BoneAttachment.h"
#include "Scene/Components/IKConstraint.h"
#include "Serialization/SceneCommands.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Solvarin {

namespace {

char lowerAscii(char c)
{
    // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can
    // be.
    return char(std::tolower(static_cast<unsigned char>(c)));
}

/// Wraps (loop) or clamps a playback time into [0, d]; true when clamping hit an end.
bool wrapOrClamp(float& t, float d, bool loop)
{
    if (loop) {
        // A non-finite time cannot be wrapped, so a looping clip restarts. Looping never reports
        // an end.
        if (!std::isfinite(t)) {
            t = 0.0f;
            return false;
        }
        // Repeated steps stay exact for small overshoots; fmod covers long jumps.
        if (t >= d || t < 0.0f) {
            // The result lies in [0, d), and d must be positive, which animationStep checks. With
            // d = 1, 2.3 becomes 0.3, and -0.25 stays negative after fmod and becomes 0.75.
            t = std::fmod(t, d);
            if (t < 0.0f)
                t += d;
            // Adding d to a tiny negative remainder can round to exactly d, which belongs to the
            // next cycle.
            if (t >= d)
                t = 0.0f;
        }
        return false;
    }
    // Landing exactly on d is not yet an end; the next step beyond it is. The check below does the
    // same for reverse playback.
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
    // Divides by w to support projective matrices; a w near zero would blow up, so the point is
    // then returned undivided.
    if (std::fabs(r.w) > 1e-8f)
        return {r.x / r.w, r.y / r.w, r.z / r.w};
    return {r.x, r.y, r.z};
}

bool ancestorsActive(const Entity& entity)
{
    // Starts at the parent, so the caller has to test the entity's own active flag.
    for (const Entity* e = entity.getParent(); e; e = e->getParent())
        if (!e->isActive())
            return false;
    return true;
}

/// Solves one chain of an IK constraint on the step pose; skipped quietly
/// when a bone or the target cannot be resolved.
void applyHierarchyIKChain(const Entity& rendererEntity, const Entity& constraintEntity,
    const Skeleton& skeleton, AnimationLocalPose& pose, const std::string& rootName,
    const std::string& midName, const std::string& endName, const Math::Vector3& target,
    const std::string& targetUUID, const Math::Vector3& targetOffset, bool world, float weight)
{
    const int32_t root = skeleton.getBoneIndex(rootName);
    const int32_t mid = skeleton.getBoneIndex(midName);
    const int32_t end = skeleton.getBoneIndex(endName);
    // One unresolved bone drops the whole chain, which lets a constraint drive one side only.
    if (root < 0 || mid < 0 || end < 0)
        return;
    const Transform* rendererTransform = rendererEntity.getTransform();
    if (!rendererTransform)
        return;

    Math::Quaternion endOffset = Math::Quaternion::Identity;
    Math::Vector3 worldTarget = target;
    // The target comes from one of three places: a target entity with its offset, a fixed world
    // point, or a point local to the constraint's entity.
    if (!targetUUID.empty()) {
        Entity* targetEntity = SceneCommands::getEntityByUUID(rendererEntity.getScene(), targetUUID);
        // An unavailable target entity skips the chain instead of falling back to the fixed point,
        // so the limb keeps its animated pose.
        if (!targetEntity || !targetEntity->isActive() || !ancestorsActive(*targetEntity)
            || !targetEntity->getTransform())
            return;
        worldTarget = transformPoint(targetEntity->getTransform()->getWorldMatrix(), targetOffset);
        const std::string& name = targetEntity->getName();
        // Only targets with one of these case-sensitive texts in their name pass on their local
        // rotation as the end bone's offset; others leave it at identity.
        if (name.find("Hand Target") != std::string::npos || name.find("Hand IK Target") != std::string::npos
            || name.find("Hand Pose Target") != std::string::npos)
            endOffset = targetEntity->getTransform()->getLocalRotation();
    } else if (!world) {
        if (!constraintEntity.getTransform())
            return;
        worldTarget = transformPoint(constraintEntity.getTransform()->getWorldMatrix(), target);
    }
    // The pose lives in the renderer's model space, so the world target is brought back through
    // the inverse of the renderer's world matrix.
    const Math::Vector3 modelTarget
        = transformPoint(rendererTransform->getWorldMatrix().inversed(), worldTarget);
    ApplyTwoBoneIKConstraint(skeleton, pose, root, mid, end, modelTarget, endOffset, weight);
}

void ApplyHierarchyIKConstraint(const Entity& rendererEntity, const Skeleton& skeleton,
    AnimationLocalPose& pose, const IKConstraint& constraint)
{
    const Entity* owner = constraint.getEntity();
    if (!owner)
        return;
    // The two chains are solved in turn with separate targets and weights, the second on the pose
    // the first left behind. Either can be skipped without affecting the other.
    applyHierarchyIKChain(rendererEntity, *owner, skeleton, pose, constraint.root, constraint.mid,
        constraint.end, constraint.target, constraint.targetEntityUUID, constraint.targetOffset,
        constraint.world, constraint.weight);
    applyHierarchyIKChain(rendererEntity, *owner, skeleton, pose, constraint.rightRoot, constraint.rightMid,
        constraint.rightEnd, constraint.rightTarget, constraint.rightTargetEntityUUID,
        constraint.rightTargetOffset, constraint.rightWorld, constraint.rightWeight);
}

std::string lowerCopy(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        c = lowerAscii(c);
    return lower;
}

bool containsAny(const std::string& text, std::initializer_list<const char*> tokens)
{
    // Plain case-sensitive substring search, so names must be lowered first, and a short token
    // such as "hip" also matches inside longer words.
    for (const char* token : tokens)
        if (text.find(token) != std::string::npos)
            return true;
    return false;
}

Math::Vector3 bindTranslation(const Bone& bone)
{
    return bone.localBind.getTranslation();
}

/// Sets the bind translation on `bone` and each ancestor the pose covers.
void pinChain(const Skeleton& skeleton, AnimationLocalPose& pose, int32_t bone)
{
    const size_t count = std::min(skeleton.bones.size(), pose.translations.size());
    // The step count bounds the walk even if parent links form a loop. Only translations are
    // written.
    for (size_t steps = 0; bone >= 0 && size_t(bone) < count && steps < count; ++steps) {
        pose.translations[size_t(bone)] = bindTranslation(skeleton.bones[size_t(bone)]);
        bone = skeleton.bones[size_t(bone)].parentIndex;
    }
}

} // namespace

std::string NormalizeBoneName(const std::string& text)
{
    // Drops separators and case so that naming styles compare equal: "Rig:Left_UpLeg" becomes
    // "rigleftupleg".
    std::string key;
    key.reserve(text.size());
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)))
            key.push_back(lowerAscii(c));
    return key;
}

int32_t FindBoneBySuffix(const std::vector<Bone>& bones, const std::string& name)
{
    const std::string query = NormalizeBoneName(name);
    // An empty query is a suffix of anything and would match the first bone.
    if (query.empty())
        return -1;
    for (size_t i = 0; i < bones.size(); ++i) {
        const std::string key = NormalizeBoneName(bones[i].name);
        // Matching the end tolerates rig prefixes: "LeftLeg" finds "Rig:LeftLeg" but not
        // "Rig:LeftUpLeg". The first match in bone order wins.
        if (key.size() >= query.size() && key.compare(key.size() - query.size(), query.size(), query) == 0)
            return int32_t(i);
    }
    return -1;
}

int32_t FindBoneByTokens(
    const std::vector<Bone>& bones, const std::vector<std::string>& tokens, int32_t parentIndex)
{
    // Bone order decides, not token order: the first bone containing any token is returned. A
    // non-negative parentIndex limits the search to direct children; -1 searches the whole
    // skeleton.
    for (size_t i = 0; i < bones.size(); ++i) {
        if (parentIndex >= 0 && bones[i].parentIndex != parentIndex)
            continue;
        std::string lower = bones[i].name;
        for (char& c : lower)
            c = lowerAscii(c);
        for (const std::string& token : tokens)
            if (!token.empty() && lower.find(token) != std::string::npos)
                return int32_t(i);
    }
    return -1;
}

SkinnedMeshRenderer::~SkinnedMeshRenderer() = default;

void SkinnedMeshRenderer::setMesh(std::shared_ptr<Mesh> newMesh)
{
    mesh = std::move(newMesh);
    // The per-bone boxes are built from the old mesh's vertices. Until the next pose update, the
    // new mesh's own bounds stand in for the animated ones.
    invalidateBoneBoundsCache();
    if (mesh) {
        dynamicBoundsMin = mesh->bounds.min;
        dynamicBoundsMax = mesh->bounds.max;
        dynamicBoundsValid = true;
    } else {
        dynamicBoundsMin = {};
        dynamicBoundsMax = {};
        dynamicBoundsValid = false;
    }
}

void SkinnedMeshRenderer::setSkeleton(std::shared_ptr<Skeleton> newSkeleton)
{
    skeleton = std::move(newSkeleton);
    // The stored step poses belong to the old skeleton's bones; clearing the flag makes the next
    // update start both from a fresh sample.
    hasStepPoses = false;
    invalidateBoneBoundsCache();
    rootMotionSampled = false;
    rootMotionLastTime = 0.0f;
    if (skeleton) {
        // Identity matrices for current and previous give each bone a valid entry before the first
        // update, with no apparent motion between them.
        boneMatrices.assign(skeleton->bones.size(), Math::Matrix4x4::Identity);
        previousBoneMatrices = boneMatrices;
        // Rebinds the clips to the new skeleton and keeps the playback time.
        rebuildAnimationClipList(false);
    } else {
        boneMatrices.clear();
        previousBoneMatrices.clear();
        // Only the merged list is emptied. animationClips and animationSources stay, so assigning
        // a skeleton later rebuilds it.
        clips.clear();
        currentClip.reset();
        clipIndex = -1;
    }
}

void SkinnedMeshRenderer::setMaterial(std::shared_ptr<Material> material)
{
    MaterialSlots::set(materials, 0, std::move(material));
}

void SkinnedMeshRenderer::setMaterial(uint32_t slot, std::shared_ptr<Material> material)
{
    MaterialSlots::set(materials, slot, std::move(material));
}

std::shared_ptr<Material> SkinnedMeshRenderer::getMaterial(uint32_t slot) const
{
    return MaterialSlots::get(materials, slot);
}

void SkinnedMeshRenderer::setAnimationClips(std::vector<std::shared_ptr<AnimationClip>> list)
{
    animationClips = std::move(list);
    rebuildAnimationClipList(true);
}

void SkinnedMeshRenderer::addAnimationClipSource(const AnimationClipSource& source)
{
    // A source without a path or without clips is ignored, and playback is not disturbed.
    if (source.path.empty() || source.clips.empty())
        return;
    animationSources.push_back(source);
    rebuildAnimationClipList(true);
}

void SkinnedMeshRenderer::setAnimationClipSources(std::vector<AnimationClipSource> sources)
{
    animationSources = std::move(sources);
    rebuildAnimationClipList(true);
}

bool SkinnedMeshRenderer::removeAnimationClipSource(size_t index)
{
    if (index >= animationSources.size())
        return false;
    animationSources.erase(animationSources.begin() + std::ptrdiff_t(index));
    rebuildAnimationClipList(true);
    return true;
}

void SkinnedMeshRenderer::clearCrossFade()
{
    // A missing fadeClip together with a zero duration is what the update code reads as "not
    // fading". fadeClipTime may stay stale because starting a fade sets it.
    fadeClip.reset();
    fadeDuration = 0.0f;
    fadeElapsed = 0.0f;
    fadeClipIndex = -1;
}

void SkinnedMeshRenderer::rebindClips()
{
    // Without a skeleton there is nothing to bind to; setSkeleton gets back here through
    // rebuildAnimationClipList once one is set.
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

void SkinnedMeshRenderer::rebuildAnimationClipList(bool resetTime)
{
    clearCrossFade();
    rootMotionSampled = false;
    rootMotionLastTime = 0.0f;
    rebindClips();

    const std::shared_ptr<AnimationClip> previous = currentClip;
    // Directly assigned clips come first, then those of the sources in order. Clip indices refer
    // to this merged list, so changing an earlier part shifts later ones.
    clips = animationClips;
    for (const AnimationClipSource& source : animationSources)
        clips.insert(clips.end(), source.clips.begin(), source.clips.end());

    // Playback follows the clip, not its number. If the clip is gone, an index still in range is
    // kept and now names another clip; otherwise it falls back to 0. Removing B from [A, B, C]
    // while B plays leaves index 1, which is C; removing C while C plays gives index 0.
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

bool SkinnedMeshRenderer::setActiveClipIndex(int index)
{
    // A bad index changes nothing. A valid one cuts straight to the clip from its start, ends a
    // running fade and leaves the playing and looping flags alone.
    if (index < 0 || size_t(index) >= clips.size())
        return false;
    clipIndex = index;
    currentClip = clips[size_t(index)];
    time = 0.0f;
    clearCrossFade();
    rootMotionSampled = false;
    rootMotionLastTime = 0.0f;
    return true;
}

void SkinnedMeshRenderer::setAnimationClip(std::shared_ptr<AnimationClip> clip)
{
    currentClip = std::move(clip);
    time = 0.0f;
    // The clip need not be in the list; its index then stays -1. A later list rebuild that cannot
    // find it replaces it with a listed clip.
    clipIndex = -1;
    clearCrossFade();
    rootMotionSampled = false;
    rootMotionLastTime = 0.0f;
    if (currentClip) {
        const auto found = std::find(clips.begin(), clips.end(), currentClip);
        if (found != clips.end())
            clipIndex = int32_t(found - clips.begin());
    }
}

void SkinnedMeshRenderer::clearAnimationClipSources()
{
    if (animationSources.empty())
        return;
    animationSources.clear();
    rebuildAnimationClipList(true);
}

bool SkinnedMeshRenderer::crossFadeToClip(int index, float duration, bool restart)
{
    // Keeps the current loop setting for the incoming clip.
    return crossFadeToClip(index, duration, restart, looping);
}

bool SkinnedMeshRenderer::crossFadeToClip(int index, float duration, bool restart, bool loop)
{
    if (index < 0 || size_t(index) >= clips.size() || !clips[size_t(index)])
        return false;
    const std::shared_ptr<AnimationClip>& target = clips[size_t(index)];
    // Written as a negation so that a NaN duration also cuts at once. A cut is likewise used when
    // there is nothing to fade from or the clip is already current, which also cancels a fade in
    // progress.
    if (!(duration > 0.0f) || !currentClip || target == currentClip) {
        currentClip = target;
        clipIndex = index;
        looping = loop;
        if (restart)
            time = 0.0f;
        clearCrossFade();
    } else {
        // currentClip stays the outgoing clip until animationStep completes the fade, so both loop
        // flags are kept apart. Without a restart the incoming clip begins at the outgoing clip's
        // time, not at 0. Starting a fade during another replaces the incoming side only.
        fadeClip = target;
        fadeClipIndex = index;
        fadeFromLooping = looping;
        fadeToLooping = loop;
        fadeDuration = duration;
        fadeElapsed = 0.0f;
        fadeClipTime = restart ? 0.0f : time;
    }
    // The next root motion sample becomes a new baseline, so the entity does not jump by the
    // difference between two clips.
    rootMotionSampled = false;
    rootMotionLastTime = 0.0f;
    return true;
}

bool SkinnedMeshRenderer::crossFadeToClipAtTime(int index, float duration, float startTime, bool loop)
{
    if (!crossFadeToClip(index, duration, true, loop))
        return false;
    // Negative and non-finite start times become 0. For a clip of 2 seconds, a start of 5 becomes
    // 1 when looping and 2 when not.
    float t = std::max(startTime, 0.0f);
    if (!std::isfinite(t))
        t = 0.0f;
    const float d = clips[size_t(index)]->getDurationSeconds();
    if (d > 0.0f)
        t = loop ? std::fmod(t, d) : std::min(t, d);
    // The call above either began a fade or cut directly; the start time goes to whichever clock
    // now drives the requested clip.
    if (fadeClip && fadeDuration > 0.0f)
        fadeClipTime = t;
    else
        time = t;
    return true;
}

void SkinnedMeshRenderer::prewarmAnimationBuffers()
{
    if (!skeleton || skeleton->bones.empty())
        return;
    const size_t n = skeleton->bones.size();
    // Sizes the pose buffers ahead of playback. The matrix arrays are only reserved, since their
    // size and emptiness carry meaning elsewhere. No pose is marked as ready by this.
    for (AnimationLocalPose* pose :
        {&samplePose, &fadeSamplePose, &fadeBlendPose, &previousStepPose, &currentStepPose, &outputPose}) {
        pose->translations.resize(n);
        pose->rotations.resize(n);
        pose->scales.resize(n);
    }
    boneMatrices.reserve(n);
    previousBoneMatrices.reserve(n);
    animationBoneMatrices.reserve(n);
    if (boneBoundsDirty)
        rebuildBoneBoundsCache();
}

void SkinnedMeshRenderer::applyRootMotion(AnimationLocalPose& pose, float clipTime)
{
    if (!skeleton || skeleton->bones.empty() || pose.translations.empty())
        return;
    const std::vector<Bone>& bones = skeleton->bones;
    int32_t m = skeleton->rootIndex;
    if (m < 0 || size_t(m) >= bones.size())
        return;
    // With root motion off but a position or rotation flag set, the pose keeps its animated
    // travel. With both flags off, the code goes on and pins the bones, so the clip plays in
    // place.
    if (!rootMotionEnabled && (rootMotionPosition || rootMotionRotation))
        return;

    // A static container root (Armature, Scene) hands the motion to the hips.
    const std::string rootName = lowerCopy(bones[size_t(m)].name);
    // The root counts as static when it lies within 0.0005 of its bind translation or the pose
    // does not cover it.
    const bool rootStatic = size_t(m) >= pose.translations.size()
        || (pose.translations[size_t(m)] - bindTranslation(bones[size_t(m)])).length() <= 5e-4f;
    if (rootStatic && (rootName.empty() || containsAny(rootName, {"root", "armature", "scene"}))) {
        const std::vector<std::string> hipTokens {"hips", "pelvis", "hip"};
        // A direct child of the root is preferred; the whole skeleton is searched only when none
        // matches.
        int32_t hips = FindBoneByTokens(bones, hipTokens, m);
        if (hips < 0)
            hips = FindBoneByTokens(bones, hipTokens, -1);
        if (hips >= 0)
            m = hips;
    }

    const bool hasSample = size_t(m) < pose.translations.size();
    Math::Matrix4x4 animated;
    if (hasSample) {
        // This has to be read before the pinning below, which wipes out the very movement being
        // measured.
        animated = BuildGlobalPose(*skeleton, pose, m);
        Math::Vector3 t, s;
        Math::Quaternion r;
        BoneAttachment::DecomposeTRS(animated, t, r, s);
        if (rootMotionEnabled) {
            // The first sample, and one whose time ran backwards as at a loop wrap from 0.98 to
            // 0.02, only sets the baseline. Taking the difference there would throw the entity
            // back to the start of the clip.
            if (!rootMotionSampled || clipTime < rootMotionLastTime) {
                rootMotionSampled = true;
            } else if (Transform* transform = getEntity() ? getEntity()->getTransform() : nullptr) {
                if (rootMotionPosition)
                    transform->translate(t - rootMotionLastPosition, true);
                if (rootMotionRotation)
                    transform->rotate(r * rootMotionLastRotation.inverse(), true);
            }
            rootMotionLastPosition = t;
            rootMotionLastRotation = r;
            rootMotionLastTime = clipTime;
        }
    }

    // Removes the travel from the pose, since it was moved to the entity or is unwanted. Pinning
    // covers the motion bone's chain, parentless bones and chains of bones with root-like or
    // hip-like names, so no other container can still carry it.
    pinChain(*skeleton, pose, m);
    for (size_t i = 0; i < bones.size() && i < pose.translations.size(); ++i) {
        if (bones[i].parentIndex < 0)
            pose.translations[i] = bindTranslation(bones[i]);
        else if (containsAny(
                     lowerCopy(bones[i].name), {"root", "armature", "scene", "hips", "pelvis", "hip"}))
            pinChain(*skeleton, pose, int32_t(i));
    }

    const Transform* transform = getEntity() ? getEntity()->getTransform() : nullptr;
    // hasSample is required because the animated matrix is filled only in that case.
    if (!rootMotionKeepHeight || !transform || !hasSample)
        return;
    Math::Matrix4x4 reference = animated;
    // Height is restored either from this step's unpinned pose or, for a non-negative reference
    // time, from a fixed moment of the current clip, which gives a constant height.
    if (rootMotionHeightReferenceTime >= 0.0f && currentClip) {
        // The fixed reference is sampled again only when the clip, skeleton or time differs. The
        // stored pointers serve for comparison only.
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
    const Math::Matrix4x4& world = transform->getWorldMatrix();
    // The world height that pinning took away: reference at 1.0 and pinned bone at 0.9 give 0.1.
    const float dy = (world * reference).getTranslation().y
        - (world * BuildGlobalPose(*skeleton, pose, m)).getTranslation().y;
    const int32_t parent = bones[size_t(m)].parentIndex;
    const Math::Matrix4x4 parentWorld
        = parent >= 0 ? world * BuildGlobalPose(*skeleton, pose, parent) : world;
    // Pose translations are relative to the parent, so the world offset is converted into its
    // space. A w of 0 makes it a direction, unaffected by the parent's position; under an
    // unrotated parent scaled by 2, 0.1 becomes 0.05.
    const Math::Vector4 local = parentWorld.inversed() * Math::Vector4 {0.0f, dy, 0.0f, 0.0f};
    pose.translations[size_t(m)] += Math::Vector3 {local.x, local.y, local.z};
}

void SkinnedMeshRenderer::applyCrouchPose(AnimationLocalPose& pose)
{
    const Entity* entity = getEntity();
    // crouchWeight acts as a switch here; the size of the adjustment comes from crouchFootLift.
    if (crouchWeight < 0.001f || !skeleton || !entity || !entity->getTransform())
        return;
    const Math::Matrix4x4& world = entity->getTransform()->getWorldMatrix();
    const Math::Matrix4x4 toModel = world.inversed();
    const char* legs[2][3] = {{"LeftUpLeg", "LeftLeg", "LeftFoot"}, {"RightUpLeg", "RightLeg", "RightFoot"}};
    for (const auto& leg : legs) {
        const int32_t thigh = FindBoneBySuffix(skeleton->bones, leg[0]);
        const int32_t shin = FindBoneBySuffix(skeleton->bones, leg[1]);
        const int32_t foot = FindBoneBySuffix(skeleton->bones, leg[2]);
        // A leg with a missing bone is skipped alone, and the other is still solved.
        if (thigh < 0 || shin < 0 || foot < 0)
            continue;
        // The lift is along world Y, so the foot goes to world space, is raised, and returns to
        // model space for the solver, which bends thigh and shin to reach it.
        Math::Vector3 target = transformPoint(world, BuildGlobalPose(*skeleton, pose, foot).getTranslation());
        target.y += crouchFootLift;
        ApplyTwoBoneIKConstraint(*skeleton, pose, thigh, shin, foot, transformPoint(toModel, target),
            Math::Quaternion::Identity, 1.0f);
    }
}

void SkinnedMeshRenderer::invalidateBoneBoundsCache()
{
    boneBounds.clear();
    boneBoundsDirty = true;
}

void SkinnedMeshRenderer::rebuildBoneBoundsCache()
{
    boneBounds.clear();
    // Cleared before the checks, so unsuitable data leaves an empty cache that is not rebuilt on
    // each update until something invalidates it.
    boneBoundsDirty = false;
    if (!mesh || !mesh->hasSkinWeights || !skeleton || skeleton->bones.empty() || mesh->vertices.empty()
        || mesh->vertices.size() != mesh->skinWeights.size())
        return;
    const size_t boneCount = skeleton->bones.size();
    boneBounds.assign(boneCount, BoneBounds {});
    for (size_t v = 0; v < mesh->vertices.size(); ++v) {
        const Math::Vector3& p = mesh->vertices[v].position;
        const SkinWeight& w = mesh->skinWeights[v];
        for (int k = 0; k < 4; ++k) {
            // Unused influences and joints outside the skeleton are ignored. A vertex widens the
            // unskinned-space box of each bone that influences it, up to four.
            if (!(w.weights[k] > 0.0f) || w.joints[k] >= boneCount)
                continue;
            BoneBounds& box = boneBounds[w.joints[k]];
            if (!box.valid) {
                box = {p, p, true};
            } else {
                box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
                box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
            }
        }
    }
}

void SkinnedMeshRenderer::updateDynamicBounds()
{
    if (!mesh) {
        dynamicBoundsMin = {};
        dynamicBoundsMax = {};
        dynamicBoundsValid = false;
        return;
    }
    // The mesh's own bounds are the result whenever skinning data is missing.
    dynamicBoundsMin = mesh->bounds.min;
    dynamicBoundsMax = mesh->bounds.max;
    dynamicBoundsValid = true;
    if (!mesh->hasSkinWeights || boneMatrices.empty())
        return;
    if (boneBoundsDirty)
        rebuildBoneBoundsCache();
    // Supplied matrices can differ in number from the cached boxes, so only the common range is
    // used.
    const size_t n = std::min(boneMatrices.size(), boneBounds.size());
    bool any = false;
    Math::Vector3 lo, hi;
    for (size_t i = 0; i < n; ++i) {
        if (!boneBounds[i].valid)
            continue;
        Math::Vector3 bmin, bmax;
        // Moving one box per bone is far cheaper than skinning vertices. A skinned vertex is a
        // weighted mean of its positions under its bones, so with weights summing to 1 and affine
        // matrices it stays inside the union of these boxes.
        boneMatrices[i].transformAABB(boneBounds[i].min, boneBounds[i].max, bmin, bmax);
        if (!any) {
            lo = bmin;
            hi = bmax;
            any = true;
        } else {
            lo = {std::min(lo.x, bmin.x), std::min(lo.y, bmin.y), std::min(lo.z, bmin.z)};
            hi = {std::max(hi.x, bmax.x), std::max(hi.y, bmax.y), std::max(hi.z, bmax.z)};
        }
    }
    // No usable box, for example because no skeleton is set, so the vertices are skinned one by
    // one. If that fails too, the mesh bounds set above remain.
    if (!any) {
        updateDynamicBoundsFromVertices();
        return;
    }
    // A margin of 0.05 model units on each side.
    const Math::Vector3 grow {0.05f, 0.05f, 0.05f};
    dynamicBoundsMin = lo - grow;
    dynamicBoundsMax = hi + grow;
}

bool SkinnedMeshRenderer::updateDynamicBoundsFromVertices()
{
    if (!mesh || !mesh->hasSkinWeights || boneMatrices.empty() || mesh->vertices.empty()
        || mesh->vertices.size() != mesh->skinWeights.size())
        return false;
    Math::Vector3 lo, hi;
    for (size_t v = 0; v < mesh->vertices.size(); ++v) {
        const Math::Vector3& p = mesh->vertices[v].position;
        const SkinWeight& w = mesh->skinWeights[v];
        Math::Vector4 sum {0, 0, 0, 0};
        float used = 0.0f;
        for (int k = 0; k < 4; ++k) {
            if (!(w.weights[k] > 0.0f) || w.joints[k] >= boneMatrices.size())
                continue;
            const Math::Vector4 r = boneMatrices[w.joints[k]] * Math::Vector4 {p.x, p.y, p.z, 1.0f};
            sum = {sum.x + r.x * w.weights[k], sum.y + r.y * w.weights[k], sum.z + r.z * w.weights[k],
                sum.w + r.w * w.weights[k]};
            used += w.weights[k];
        }
        // Dividing by the summed w also evens out weights that do not add up to 1: with affine
        // matrices, 0.5 and 0.3 give a w of 0.8. A vertex with no usable weight stays where the
        // mesh has it.
        const Math::Vector3 q = used > 1e-6f && std::fabs(sum.w) > 1e-6f
            ? Math::Vector3 {sum.x / sum.w, sum.y / sum.w, sum.z / sum.w}
            : p;
        if (v == 0) {
            lo = q;
            hi = q;
        } else {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    }
    const Math::Vector3 grow {0.05f, 0.05f, 0.05f};
    dynamicBoundsMin = lo - grow;
    dynamicBoundsMax = hi + grow;
    return true;
}

void SkinnedMeshRenderer::getWorldBounds(Math::Vector3& outMin, Math::Vector3& outMax) const
{
    if (!mesh) {
        outMin = {};
        outMax = {};
        return;
    }
    // Before any dynamic bounds exist, the mesh's own are used.
    Math::Vector3 lo = dynamicBoundsValid ? dynamicBoundsMin : mesh->bounds.min;
    Math::Vector3 hi = dynamicBoundsValid ? dynamicBoundsMax : mesh->bounds.max;
    const Entity* entity = getEntity();
    if (entity && entity->getTransform()) {
        Math::Vector3 wlo, whi;
        entity->getTransform()->getWorldMatrix().transformAABB(lo, hi, wlo, whi);
        lo = wlo;
        hi = whi;
    }
    // Padding is added after the transform, so it is in world units and unaffected by the entity's
    // scale.
    const Math::Vector3 pad {boundsPadding, boundsPadding, boundsPadding};
    outMin = lo - pad;
    outMax = hi + pad;
}

Math::Vector3 SkinnedMeshRenderer::getBoundsMin() const
{
    // This and the three getters below recompute the world box on each call; code needing several
    // of the values can call getWorldBounds once.
    Math::Vector3 lo, hi;
    getWorldBounds(lo, hi);
    return lo;
}

Math::Vector3 SkinnedMeshRenderer::getBoundsMax() const
{
    Math::Vector3 lo, hi;
    getWorldBounds(lo, hi);
    return hi;
}

Math::Vector3 SkinnedMeshRenderer::getBoundsSize() const
{
    Math::Vector3 lo, hi;
    getWorldBounds(lo, hi);
    return hi - lo;
}

Math::Vector3 SkinnedMeshRenderer::getBoundsCenter() const
{
    Math::Vector3 lo, hi;
    getWorldBounds(lo, hi);
    return (lo + hi) * 0.5f;
}

bool SkinnedMeshRenderer::skinLocalPointUsingVertex(
    size_t vertexIndex, const Math::Vector3& localPoint, Math::Vector3& result) const
{
    if (!mesh || !mesh->hasSkinWeights || boneMatrices.empty() || vertexIndex >= mesh->skinWeights.size())
        return false;
    const SkinWeight& w = mesh->skinWeights[vertexIndex];
    float total = 0.0f;
    // Only influences with a matrix count, and the rest are scaled up to fill the gap: usable
    // weights of 0.6 and 0.2 become 0.75 and 0.25.
    for (int k = 0; k < 4; ++k)
        if (w.weights[k] > 0.0f && w.joints[k] < boneMatrices.size())
            total += w.weights[k];
    if (total <= 1e-6f)
        return false;
    Math::Vector4 sum {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        if (!(w.weights[k] > 0.0f) || w.joints[k] >= boneMatrices.size())
            continue;
        const float f = w.weights[k] / total;
        const Math::Vector4 r
            = boneMatrices[w.joints[k]] * Math::Vector4 {localPoint.x, localPoint.y, localPoint.z, 1.0f};
        sum = {sum.x + r.x * f, sum.y + r.y * f, sum.z + r.z * f, sum.w + r.w * f};
    }
    if (std::fabs(sum.w) <= 1e-6f)
        return false;
    // Written only on success, in the mesh's model space; the entity's transform is not applied.
    result = {sum.x / sum.w, sum.y / sum.w, sum.z / sum.w};
    return true;
}

void SkinnedMeshRenderer::keepPreviousMatrices()
{
    // Call this before boneMatrices is overwritten, or the previous pose is lost. With no matrices
    // yet, identities stand in, one per bone.
    if (boneMatrices.empty() && skeleton)
        previousBoneMatrices.assign(skeleton->bones.size(), Math::Matrix4x4::Identity);
    else
        previousBoneMatrices = boneMatrices;
}

void SkinnedMeshRenderer::applyBoneMatrices(const std::vector<Math::Matrix4x4>& matrices)
{
    keepPreviousMatrices();
    boneMatrices = matrices;
    updateDynamicBounds();
    // Tells the next Animator-driven OnUpdate to keep these matrices instead of building a pose
    // over them.
    m_matricesSupplied = true;
}

bool SkinnedMeshRenderer::getRenderedBoneWorldMatrix(int boneIndex, Math::Matrix4x4& out) const
{
    const Entity* entity = getEntity();
    if (!skeleton || !entity || !entity->getTransform() || boneIndex < 0
        || size_t(boneIndex) >= boneMatrices.size() || size_t(boneIndex) >= skeleton->bones.size())
        return false;
    // Undoes the skinning factors to recover the bone itself. For a skin matrix of the form
    // globalInverse * bone * inverseBind, the inverses on both sides cancel and leave world *
    // bone. It reads boneMatrices, so mirrored, supplied and callback-edited poses are reflected.
    out = entity->getTransform()->getWorldMatrix() * skeleton->globalInverse.inversed()
        * boneMatrices[size_t(boneIndex)] * skeleton->bones[size_t(boneIndex)].inverseBind.inversed();
    return true;
}

void SkinnedMeshRenderer::OnEditorUpdate(float deltaTime)
{
    OnUpdate(deltaTime);
}

bool SkinnedMeshRenderer::mirrorPoseSource()
{
    const SkinnedMeshRenderer* source = poseSource;
    // Matrices are copied index by index, so bone counts must match; bone names are not compared.
    // When a condition fails, the caller evaluates its own animation.
    if (!source || source == this || !source->isEnabled() || !skeleton || !source->skeleton
        || skeleton->bones.size() != source->skeleton->bones.size() || source->boneMatrices.empty())
        return false;
    keepPreviousMatrices();
    boneMatrices = source->boneMatrices;
    updateDynamicBounds();
    // A source without separate animation matrices offers its final ones instead.
    animationBoneMatrices
        = source->animationBoneMatrices.empty() ? source->boneMatrices : source->animationBoneMatrices;
    // Taking over the clock lets this renderer carry on from the same time if mirroring stops.
    time = source->time;
    speed = source->speed;
    return true;
}

void SkinnedMeshRenderer::evaluateDrivenPose(float deltaTime)
{
    // The Animator advances time and fades and writes them here each step; the
    // pose of that moment is all that is left to build.
    if (!skeleton || skeleton->bones.empty())
        return;
    keepPreviousMatrices();
    SampleLocalPose(*skeleton, currentClip.get(), time, looping, samplePose);
    const AnimationLocalPose* pose = &samplePose;
    if (fadeClip && fadeDuration > 0.0f) {
        SampleLocalPose(*skeleton, fadeClip.get(), fadeClipTime, looping, fadeSamplePose);
        // The fade weight is linear here, unlike the eased one in animationStep. Root motion, IK
        // and the crouch pose are not applied on this path.
        BlendLocalPose(
            samplePose, fadeSamplePose, std::clamp(fadeElapsed / fadeDuration, 0.0f, 1.0f), fadeBlendPose);
        pose = &fadeBlendPose;
    }
    BuildSkinMatrices(*skeleton, *pose, boneMatrices);
    // Copied before the callback, so any edits it makes to boneMatrices do not reach the animation
    // matrices.
    animationBoneMatrices = boneMatrices;
    if (poseCallback)
        poseCallback(deltaTime);
    updateDynamicBounds();
}

void SkinnedMeshRenderer::OnUpdate(float deltaTime)
{
    // With an external override, the matrices and clocks are left untouched.
    if (externalPoseOverrideEnabled)
        return;
    if (drivenByAnimator) {
        if (!m_matricesSupplied)
            evaluateDrivenPose(deltaTime);
        // The flag lasts for one update; without newly supplied matrices the next one evaluates
        // the driven pose.
        m_matricesSupplied = false;
        return;
    }
    m_matricesSupplied = false;
    if (mirrorPoseSource())
        return;
    keepPreviousMatrices();

    // Long hitches count as at most 0.05 seconds, and negative or non-finite times as 0.
    const float clamped = std::isfinite(deltaTime) ? std::clamp(deltaTime, 0.0f, 0.05f) : 0.0f;
    // Each frame moves a fifth of the way towards the new delta, which evens out jitter. From
    // 0.016, a frame of 0.05 gives 0.0228. The first positive delta is taken as it is.
    smoothedDeltaTime
        = smoothedDeltaTime <= 0.0f ? clamped : smoothedDeltaTime + (clamped - smoothedDeltaTime) * 0.2f;
    // The lower limit keeps the division by h below valid.
    const float h = std::max(Time::s_FixedDeltaTime, 1e-4f);
    // At most five steps of backlog are kept, matching the loop limit, so a slow frame cannot pile
    // up work for later ones.
    stepAccumulator = std::min(stepAccumulator + smoothedDeltaTime, 5.0f * h);

    if (!skeleton || skeleton->bones.empty())
        return;
    for (int i = 0; i < 5 && stepAccumulator >= h; ++i) {
        stepAccumulator -= h;
        animationStep(h);
    }
    // On the first frame, when too little time has passed for a full step, a zero-length one
    // provides a pose without advancing playback.
    if (!hasStepPoses)
        animationStep(0.0f);
    if (!hasStepPoses)
        return;

    // Leftover time sets the blend between the last two steps: 0.005 left at h = 0.02 gives 0.25.
    // The shown pose therefore trails the newest step slightly but moves smoothly at any frame
    // rate.
    BlendLocalPose(previousStepPose, currentStepPose, stepAccumulator / h, outputPose);
    // Applied to the blended copy only, so the lift never enters the stored step poses and cannot
    // build up.
    applyCrouchPose(outputPose);
    BuildSkinMatrices(*skeleton, outputPose, boneMatrices);
    if (poseCallback)
        poseCallback(deltaTime);
    // Comes after the callback so that the bounds include changes it made to the matrices.
    updateDynamicBounds();
}

void SkinnedMeshRenderer::animationStep(float h)
{
    // Read once, so the whole step treats the fade consistently even though it may be completed
    // below.
    const bool fading = fadeClip && fadeDuration > 0.0f;
    if (playing && currentClip) {
        const float d = currentClip->getDurationSeconds();
        if (d > 0.0f) {
            time += h * speed;
            const bool stopped = wrapOrClamp(time, d, fading ? fadeFromLooping : looping);
            // During a fade the end of the outgoing clip must not stop playback, because the fade
            // advances only while playing.
            if (stopped && !fading)
                playing = false;
        }
    }
    if (playing && fading) {
        const float d = fadeClip->getDurationSeconds();
        if (d > 0.0f) {
            fadeClipTime += h * speed;
            // The result is ignored: a one-shot that reaches its end during the fade stops
            // playback later, when it is the current clip and steps past its end.
            wrapOrClamp(fadeClipTime, d, fadeToLooping);
        }
        // Fade progress follows real step time and is not scaled by speed.
        fadeElapsed = std::min(fadeDuration, fadeElapsed + h);
    }

    AnimationLocalPose* stepPose = &samplePose;
    if (!fading) {
        SampleLocalPose(*skeleton, currentClip.get(), time, looping, samplePose);
        applyRootMotion(samplePose, time);
    } else {
        float w = std::clamp(fadeElapsed / fadeDuration, 0.0f, 1.0f);
        // Smoothstep easing softens both ends of the fade: 0.25 becomes about 0.156, while 0.5
        // stays 0.5.
        w = w * w * (3.0f - 2.0f * w);
        SampleLocalPose(*skeleton, currentClip.get(), time, fadeFromLooping, samplePose);
        SampleLocalPose(*skeleton, fadeClip.get(), fadeClipTime, fadeToLooping, fadeSamplePose);
        BlendLocalPose(samplePose, fadeSamplePose, w, fadeBlendPose);
        // Root motion is taken from the blended pose, so travel changes gradually too; its clock
        // is still the outgoing clip's.
        applyRootMotion(fadeBlendPose, time);
        stepPose = &fadeBlendPose;
        // Easing brings the weight here shortly before the full duration: progress 0.98 gives
        // 0.9988, 0.985 gives 0.9993. The incoming clip's state has to be copied before
        // clearCrossFade resets it. stepPose stays valid because the blend buffer is not cleared.
        if (w >= 0.999f) {
            currentClip = fadeClip;
            clipIndex = fadeClipIndex;
            time = fadeClipTime;
            looping = fadeToLooping;
            clearCrossFade();
        }
    }
    // Built before IK, so these matrices hold the animation alone, with root motion already taken
    // into account.
    BuildSkinMatrices(*skeleton, *stepPose, animationBoneMatrices);

    // The nearest enabled constraint on this entity or above shapes the step pose.
    Entity* own = getEntity();
    for (Entity* e = own; e; e = e->getParent()) {
        const IKConstraint* constraint = e->getComponent<IKConstraint>();
        // A disabled constraint does not end the search; the walk continues upwards. After the
        // first enabled one, constraints further up are ignored.
        if (constraint && constraint->isEnabled()) {
            ApplyHierarchyIKConstraint(*own, *skeleton, *stepPose, *constraint);
            break;
        }
    }

    if (hasStepPoses) {
        // The swap makes the last pose the previous one without copying it, and the old buffer is
        // then overwritten.
        std::swap(previousStepPose, currentStepPose);
        currentStepPose = *stepPose;
    } else {
        // With both poses equal, the first blend gives exactly this pose whatever the fraction.
        previousStepPose = *stepPose;
        currentStepPose = *stepPose;
        hasStepPoses = true;
    }
}

} // namespace Solvarin
