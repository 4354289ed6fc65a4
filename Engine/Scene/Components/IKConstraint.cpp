/*
 * Edits a constraint's definition and stamps each change with a fresh number from one shared
 * counter. Construction, the bone setters and the whole-definition swap all draw from it. The
 * fields themselves track nothing: a plain write leaves the revision as it was until
 * `invalidateDefinition` runs.
 */
#include "Scene/Components/IKConstraint.h"

#include <atomic>
#include <utility>

namespace Solvarin {

namespace {

// Shared by every constraint, so a cached chain tagged with a revision is
// stale exactly when the numbers differ.
std::atomic<uint64_t> s_nextDefinitionRevision {1};

uint64_t takeRevision()
{
    // Relaxed order is enough: the atomic add alone gives concurrent callers different numbers,
    // and no other data is published through it.
    return s_nextDefinitionRevision.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

IKConstraint::IKConstraint()
    : m_definitionRevision(takeRevision())
{
}

void IKConstraint::invalidateDefinition()
{
    m_definitionRevision = takeRevision();
}

// Swaps field by field, so `other` ends up with the former definition. A field added to the
// definition needs its own swap here, or it stays behind.
void IKConstraint::replaceDefinition(IKConstraint& other)
{
    using std::swap;
    // Swapping with itself would change nothing, yet the caller still gets a new revision.
    if (&other == this) {
        invalidateDefinition();
        return;
    }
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
    invalidateDefinition();
}

void IKConstraint::setBones(
    const std::string& rootBone, const std::string& midBone, const std::string& endBone)
{
    root = rootBone;
    mid = midBone;
    end = endBone;
    invalidateDefinition();
}

void IKConstraint::setRightBones(
    const std::string& rootBone, const std::string& midBone, const std::string& endBone)
{
    rightRoot = rootBone;
    rightMid = midBone;
    rightEnd = endBone;
    // Left and right chains share one revision, so changing either marks both as changed.
    invalidateDefinition();
}

} // namespace Solvarin
