/*
 * Turns the authored definition of up to two IK chains into bone indices and model-space targets
 * for the pose code. Both collecting methods run resolveChain once for the main and once for the
 * right chain, differing only in the rules they pass for end rotation and dying targets. A chain
 * that cannot be resolved is dropped without affecting the other. Edits take a fresh number from a
 * shared atomic counter, which is how holders of resolved chains learn that theirs are stale.
 */
#include "Scene/Components/Animation/IKConstraint.h"

#include "Animation/Skeleton.h"
#include "Animation/SkinnedAnimation.h"
#include "Core/Math/Vector4.h"
#include "Scene/Components/EntityLookup.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <atomic>
#include <cmath>
#include <utility>

namespace Solvarin {

namespace {

// Shared by every constraint, so a cached chain tagged with a revision is
// stale exactly when the numbers differ.
std::atomic<uint64_t> s_nextDefinitionRevision {1};

uint64_t takeRevision()
{
    // Returns the value before the increment, so the first caller gets 1. Relaxed order is enough,
    // since the number only has to be unique and publishes no other data.
    return s_nextDefinitionRevision.fetch_add(1, std::memory_order_relaxed);
}

Math::Vector3 transformPoint(const Math::Matrix4x4& m, const Math::Vector3& p)
{
    const Math::Vector4 r = m * Math::Vector4 {p.x, p.y, p.z, 1.0f};
    // An affine matrix gives w = 1 and the division changes nothing; with w near zero the point is
    // returned undivided instead of blowing up to infinity.
    if (std::fabs(r.w) > 1e-8f)
        return {r.x / r.w, r.y / r.w, r.z / r.w};
    return {r.x, r.y, r.z};
}

bool ancestorsActive(const Entity& entity)
{
    // Starts at the parent, so the caller has to test the entity's own active flag itself.
    for (const Entity* e = entity.getParent(); e; e = e->getParent())
        if (!e->isActive())
            return false;
    return true;
}

/// How a chain's end rotation and target entity are treated.
struct ChainRules {
    /// The animator pass: a supplied rotation offset wins over a hand target's
    /// rotation, and a target awaiting destruction is not followed.
    bool animatorPass = false;
    bool hasRotationOffset = false;
    Math::Quaternion rotationOffset;
};

/// One chain of a constraint; false (nothing appended) when a bone or the
/// target cannot be resolved.
bool resolveChain(const Entity& rendererEntity, const Entity& constraintEntity, const Skeleton& skeleton,
    const std::string& rootName, const std::string& midName, const std::string& endName,
    const Math::Vector3& target, const std::string& targetUUID, const Math::Vector3& targetOffset, bool world,
    float weight, const ChainRules& rules, TwoBoneIKChain& out)
{
    const int32_t root = skeleton.getBoneIndex(rootName);
    const int32_t mid = skeleton.getBoneIndex(midName);
    const int32_t end = skeleton.getBoneIndex(endName);
    // One missing bone drops the whole chain, as a two-bone solve needs all three joints.
    if (root < 0 || mid < 0 || end < 0)
        return false;
    const Transform* rendererTransform = rendererEntity.getTransform();
    if (!rendererTransform)
        return false;

    // Outside the animator pass a supplied offset is ignored, leaving identity or a hand target's
    // rotation.
    const bool useOffset = rules.animatorPass && rules.hasRotationOffset;
    Math::Quaternion endOffset = useOffset ? rules.rotationOffset : Math::Quaternion::Identity;
    Math::Vector3 worldTarget = target;
    // A target entity takes precedence over both `target` and `world`. If it is set but missing,
    // inactive or under an inactive ancestor, the chain is left out; there is no fall back to the
    // fixed target.
    if (!targetUUID.empty()) {
        Scene* scene = rules.animatorPass ? constraintEntity.getScene() : rendererEntity.getScene();
        Entity* targetEntity = FindEntityByUUIDText(scene, targetUUID);
        if (!targetEntity || !targetEntity->isActive() || !ancestorsActive(*targetEntity)
            || !targetEntity->getTransform())
            return false;
        // An entity queued for destruction can still be found by its UUID, so it has to be
        // excluded explicitly.
        if (rules.animatorPass && scene && scene->isPendingDestroy(targetEntity))
            return false;
        worldTarget = transformPoint(targetEntity->getTransform()->getWorldMatrix(), targetOffset);
        const std::string& name = targetEntity->getName();
        // The rotation is chosen by entity name, matched as a case-sensitive substring: "Left Hand
        // Target 2" qualifies, "hand target" does not. Renaming such an entity therefore changes
        // how the hand is turned.
        if (!useOffset
            && (name.find("Hand Target") != std::string::npos || name.find("Hand IK Target") != std::string::npos
                || name.find("Hand Pose Target") != std::string::npos))
            endOffset = targetEntity->getTransform()->getLocalRotation();
    } else if (!world) {
        // Here `target` is in the constraint entity's space, so moving that entity moves the goal
        // with it.
        if (!constraintEntity.getTransform())
            return false;
        worldTarget = transformPoint(constraintEntity.getTransform()->getWorldMatrix(), target);
    }
    // Output is written only once nothing can fail any more, so a rejected chain leaves `out` as
    // it was.
    out.rootBone = root;
    out.midBone = mid;
    out.endBone = end;
    // The solver works in the mesh's model space: with an unrotated, unscaled renderer at x = 10,
    // a world target at x = 12 becomes x = 2.
    out.target = transformPoint(rendererTransform->getWorldMatrix().inversed(), worldTarget);
    out.endRotationOffset = endOffset;
    out.weight = weight;
    return true;
}

} // namespace

// Starting with a revision of its own keeps a new constraint from matching chains resolved for
// another one.
IKConstraint::IKConstraint()
    : m_definitionRevision(takeRevision())
{
}

const IKConstraint* IKConstraint::FindGoverning(const Entity& entity)
{
    // A disabled constraint does not end the search; an enabled one further up still governs.
    for (const Entity* e = &entity; e; e = e->getParent()) {
        const IKConstraint* constraint = e->getComponent<IKConstraint>();
        if (constraint && constraint->isEnabled())
            return constraint;
    }
    return nullptr;
}

void IKConstraint::collectChains(
    const Entity& rendererEntity, const Skeleton& skeleton, std::vector<TwoBoneIKChain>& out) const
{
    const Entity* owner = getEntity();
    if (!owner)
        return;
    // One scratch chain serves both calls, because push_back stores a copy. The empty rules select
    // the plain pass: no rotation offset and no check for pending destruction.
    TwoBoneIKChain chain;
    if (resolveChain(rendererEntity, *owner, skeleton, root, mid, end, target, targetEntityUUID, targetOffset,
            world, weight, {}, chain))
        out.push_back(chain);
    if (resolveChain(rendererEntity, *owner, skeleton, rightRoot, rightMid, rightEnd, rightTarget,
            rightTargetEntityUUID, rightTargetOffset, rightWorld, rightWeight, {}, chain))
        out.push_back(chain);
}

void IKConstraint::collectAnimatorChains(
    const Entity& rendererEntity, const Skeleton& skeleton, std::vector<TwoBoneIKChain>& out) const
{
    const Entity* owner = getEntity();
    if (!owner)
        return;
    TwoBoneIKChain chain;
    // Each chain gets its own rotation offset, so one hand can be turned by its offset while the
    // other still follows its hand target's rotation.
    if (resolveChain(rendererEntity, *owner, skeleton, root, mid, end, target, targetEntityUUID, targetOffset,
            world, weight, {true, hasRotationOffset, rotationOffset}, chain))
        out.push_back(chain);
    if (resolveChain(rendererEntity, *owner, skeleton, rightRoot, rightMid, rightEnd, rightTarget,
            rightTargetEntityUUID, rightTargetOffset, rightWorld, rightWeight,
            {true, hasRightRotationOffset, rightRotationOffset}, chain))
        out.push_back(chain);
}

void IKConstraint::invalidateDefinition()
{
    m_definitionRevision = takeRevision();
}

void IKConstraint::replaceDefinition(IKConstraint& other)
{
    using std::swap;
    // Swapping with itself would change nothing, yet the caller still gets the new revision it
    // expects from a replacement.
    if (&other == this) {
        invalidateDefinition();
        return;
    }
    // Swapping hands the old definition to `other`, whose revision stays the same; a caller that
    // keeps using `other` must invalidate it. `runtimeOnly` is not exchanged, as it describes the
    // component and not its chains. A new definition field has to be added to this list.
    swap(hasRotationOffset, other.hasRotationOffset);
    swap(hasRightRotationOffset, other.hasRightRotationOffset);
    swap(rotationOffset, other.rotationOffset);
    swap(rightRotationOffset, other.rightRotationOffset);
    swap(root, other.root);
    swap(mid, other.mid);
    swap(end, other.end);
    swap(target, other.target);
    swap(targetEntityUUID, other.targetEntityUUID);
    swap(targetOffset, other.targetOffset);
    swap(world, other.world);
    swap(weight, other.weight);
    swap(rightRoot, other.rightRoot);
    swap(rightMid, other.rightMid);
    swap(rightEnd, other.rightEnd);
    swap(rightTargetEntityUUID, other.rightTargetEntityUUID);
    swap(rightTarget, other.rightTarget);
    swap(rightWorld, other.rightWorld);
    swap(rightTargetOffset, other.rightTargetOffset);
    swap(rightWeight, other.rightWeight);
    // Comes after the last swap, so the new revision stands for the complete definition.
    invalidateDefinition();
}

void IKConstraint::setBones(
    const std::string& rootBone, const std::string& midBone, const std::string& endBone)
{
    root = rootBone;
    mid = midBone;
    end = endBone;
    // Taken even when the names are unchanged, so calling this every frame would force a rebuild
    // every frame.
    invalidateDefinition();
}

void IKConstraint::setRightBones(
    const std::string& rootBone, const std::string& midBone, const std::string& endBone)
{
    rightRoot = rootBone;
    rightMid = midBone;
    rightEnd = endBone;
    invalidateDefinition();
}

} // namespace Solvarin
