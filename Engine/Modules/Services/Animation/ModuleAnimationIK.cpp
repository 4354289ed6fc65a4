/*
 * Lets a module set up and steer the IK constraint on its own entity through a table of functions.
 * defineIK checks a description against the skeleton the owner's animator drives, then creates the
 * component or replaces the definition of the one already there. readIKInfo and describeIKChain
 * report the state along with a revision, and setIKTarget accepts a new target only with the
 * current revision, which ties it to the definition the module has seen. Main and right chain
 * share one code path through chainOf. Targets are stored as UUID text and looked up again when
 * described.
 */
#include "Modules/Services/Animation/ModuleAnimationIK.h"

#include "Animation/Skeleton.h"
#include "Core/UUID.h"
#include "Modules/Services/Animation/ModuleAnimatorAccess.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

namespace {

using Modules::Host::run;

/// The fields of one chain of a constraint: chain 0 is the main chain, chain 1 the right chain.
struct Chain {
    std::string& root;
    std::string& mid;
    std::string& end;
    Math::Vector3& target;
    std::string& targetUUID;
    Math::Vector3& offset;
    bool& world;
    float& weight;
    bool& hasRotationOffset;
    Math::Quaternion& rotationOffset;
};

// The members are references into the component, so assigning through the result, even through a
// const Chain, changes the constraint itself. The view must not outlive the component. Any index
// other than 0 yields the right chain, so callers check the range first.
Chain chainOf(IKConstraint& c, uint32_t index)
{
    if (index == 0)
        return {c.root, c.mid, c.end, c.target, c.targetEntityUUID, c.targetOffset, c.world, c.weight,
            c.hasRotationOffset, c.rotationOffset};
    return {c.rightRoot, c.rightMid, c.rightEnd, c.rightTarget, c.rightTargetEntityUUID, c.rightTargetOffset,
        c.rightWorld, c.rightWeight, c.hasRightRotationOffset, c.rightRotationOffset};
}

bool named(const Chain& chain) { return !chain.root.empty() && !chain.mid.empty() && !chain.end.empty(); }

/// The owner's IK constraint; null when it has none or its removal is queued.
IKConstraint* constraint(uint64_t owner)
{
    Entity* entity = ModuleHost::resolveWritable(owner);
    IKConstraint* found = entity ? entity->getComponent<IKConstraint>() : nullptr;
    return found && !found->isRemovalPending() ? found : nullptr;
}

/// The renderer the owner's animator drives first, when it is live and has a skeleton.
SkinnedMeshRenderer* ikRig(uint64_t owner)
{
    Animator* animator = Modules::Animation::ownerAnimator(owner);
    if (!animator)
        return nullptr;
    std::vector<SkinnedMeshRenderer*> driven;
    SkinnedMeshRenderer* primary = animator->ResolveSkinnedWithTargets(driven);
    if (!primary || primary->isRemovalPending() || !primary->skeleton)
        return nullptr;
    Entity* entity = primary->getEntity();
    if (!entity || (entity->getScene() && entity->getScene()->isPendingDestroy(entity)))
        return nullptr;
    return primary;
}

/// `ancestor` lies above `bone`, within as many steps as the skeleton has bones.
bool boneAbove(const Skeleton& skeleton, int32_t ancestor, int32_t bone)
{
    int32_t at = bone;
    // The step limit ends the walk even if parent links form a loop. With parents -1, 0 and 1 for
    // bones 0, 1 and 2, the walk from bone 2 reaches 1, then 0, so bone 0 lies above bone 2.
    for (size_t step = 0; step < skeleton.bones.size(); ++step) {
        const Bone* b = skeleton.getBone(uint32_t(at));
        if (!b || b->parentIndex < 0)
            return false;
        at = b->parentIndex;
        if (at == ancestor)
            return true;
    }
    return false;
}

/// Three different bones of the rig, root above mid above end.
bool chainInRig(const SkinnedMeshRenderer* rig, const std::string& root, const std::string& mid,
    const std::string& end)
{
    if (!rig || !rig->skeleton || root.empty() || mid.empty() || end.empty())
        return false;
    const Skeleton& skeleton = *rig->skeleton;
    const int32_t r = skeleton.getBoneIndex(root);
    const int32_t m = skeleton.getBoneIndex(mid);
    const int32_t e = skeleton.getBoneIndex(end);
    if (r < 0 || m < 0 || e < 0 || r == m || m == e || r == e)
        return false;
    // Only the order along the parent line matters: other bones may lie between root and mid or
    // between mid and end.
    return boneAbove(skeleton, r, m) && boneAbove(skeleton, m, e);
}

/// The target's field rules, and its entity (null for handle 0) when it may be followed from `owner`.
bool ikTarget(const Entity& owner, const SVIKTarget& target, Entity*& entity)
{
    entity = nullptr;
    if (!Modules::Host::finite({target.position[0], target.position[1], target.position[2], target.offset[0],
            target.offset[1], target.offset[2], target.weight}))
        return false;
    // Summed in double because squaring a large float could overflow single precision.
    double squared = 0.0;
    for (const float q : target.rotation)
        squared += double(q) * double(q);
    // The bounds on the squared length allow lengths from just over 1e-6 to 1e6, which keeps a
    // zero rotation out before it is normalised. The rotation itself need not be unit length.
    if (!(squared > 1e-12 && squared <= 1e12) || target.weight < 0.0f || target.weight > 1.0f
        || (target.space != SV_IK_SPACE_WORLD && target.space != SV_IK_SPACE_LOCAL))
        return false;
    if (target.entity == 0)
        return true;
    if (!ModuleHost::canMutate(target.entity))
        return false;
    entity = ModuleHost::resolve(target.entity);
    // The target must be in the owner's own scene, since targetHandle later looks its UUID up
    // there alone.
    return entity && entity->getScene() && entity->getScene() == owner.getScene();
}

/// The rotation normalised in double, then again in single precision; identity when that fails.
Math::Quaternion normalisedRotation(const float (&q)[4])
{
    // For (0, 0, 3, 4) the length is 5 and the result (0, 0, 0.6, 0.8). A zero rotation divides 0
    // by 0, gives NaN and ends as identity at the finite test.
    double length = 0.0;
    for (const float value : q)
        length += double(value) * double(value);
    length = std::sqrt(length);
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = float(double(q[i]) / length);
    const float squared = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
    if (!std::isfinite(squared) || squared <= 1e-12f)
        return Math::Quaternion::Identity;
    const float single = std::sqrt(squared);
    Math::Quaternion out;
    out.x = r[0] / single;
    out.y = r[1] / single;
    out.z = r[2] / single;
    out.w = r[3] / single;
    if (!Modules::Host::finite({out.x, out.y, out.z, out.w}))
        return Math::Quaternion::Identity;
    return out;
}

// Writes straight into the component and relies on ikTarget having accepted the target, which both
// callers see to. The entity is kept as UUID text, not as a pointer; without one the text is
// emptied, which drops a target followed before.
void assignTarget(const Chain& chain, const SVIKTarget& target, const Entity* entity)
{
    chain.targetUUID = entity ? entity->getUUID().toString() : std::string();
    chain.target = {target.position[0], target.position[1], target.position[2]};
    chain.offset = {target.offset[0], target.offset[1], target.offset[2]};
    chain.world = target.space == SV_IK_SPACE_WORLD;
    chain.weight = std::clamp(target.weight, 0.0f, 1.0f);
    chain.rotationOffset = normalisedRotation(target.rotation);
    chain.hasRotationOffset = true;
}

/// Switches the component as `Component::setEnabled` does; an unchanged value runs no hook.
void switchConstraint(IKConstraint& c, bool enabled)
{
    if (c.isEnabled() != enabled)
        c.setEnabled(enabled);
}

// Runs in two halves: every check is done first, and only then is anything built or changed, so a
// refused description leaves an existing constraint as it was.
int32_t defineIK(uint64_t owner, const SVIKDescription* description)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const SkinnedMeshRenderer* rig = entity ? ikRig(owner) : nullptr;
        if (!rig || !description)
            return 0;
        if (description->size != sizeof(SVIKDescription) || description->chainCount < 1
            || description->chainCount > 2 || description->enabled > 1)
            return 0;
        IKConstraint* existing = entity->getComponent<IKConstraint>();
        if (existing && existing->isRemovalPending())
            return 0;
        Entity* targets[2] = {nullptr, nullptr};
        for (uint32_t i = 0; i < description->chainCount; ++i) {
            const SVIKChainDescription& chain = description->chains[i];
            // Names are checked as raw text first, because chainInRig turns them into std::string.
            // The entity found for each target is kept for the second loop.
            if (!Modules::Animation::name(chain.root) || !Modules::Animation::name(chain.mid)
                || !Modules::Animation::name(chain.end) || !chainInRig(rig, chain.root, chain.mid, chain.end)
                || !ikTarget(*entity, chain.target, targets[i]))
                return 0;
        }

        auto made = std::make_unique<IKConstraint>();
        // Zero weights cover the chain a one-chain description leaves out; assignTarget overwrites
        // the weight of each described chain.
        made->weight = 0.0f;
        made->rightWeight = 0.0f;
        made->hasRotationOffset = true;
        made->hasRightRotationOffset = true;
        for (uint32_t i = 0; i < description->chainCount; ++i) {
            const SVIKChainDescription& chain = description->chains[i];
            if (i == 0)
                made->setBones(chain.root, chain.mid, chain.end);
            else
                made->setRightBones(chain.root, chain.mid, chain.end);
            assignTarget(chainOf(*made, i), chain.target, targets[i]);
        }
        const bool enabled = description->enabled == 1;
        if (!existing) {
            // Switched before it is attached, so the component joins the entity already in the
            // requested state.
            switchConstraint(*made, enabled);
            entity->attachComponent(std::move(made));
            return 1;
        }
        // The component object stays and only its definition is replaced; made is just the carrier
        // and is freed on return.
        existing->replaceDefinition(*made);
        switchConstraint(*existing, enabled);
        return 1;
    });
}

int32_t readIKInfo(uint64_t owner, SVIKInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            IKConstraint* c = constraint(owner);
            if (!c || !info)
                return 0;
            info->revision = c->getDefinitionRevision();
            // Bit 0 stands for the main chain and bit 1 for the right one, so a mask of 3 means
            // both are named.
            info->chainMask = (named(chainOf(*c, 0)) ? 1u : 0u) | (named(chainOf(*c, 1)) ? 2u : 0u);
            info->enabled = c->isEnabled() ? 1 : 0;
            return 1;
        },
        info);
}

/// The handle of the entity a chain follows, or 0 when it is gone.
uint64_t targetHandle(const IKConstraint& c, const std::string& uuidText)
{
    UUID uuid(0);
    Scene* scene = c.getEntity() ? c.getEntity()->getScene() : nullptr;
    // Stored text that does not parse, an entity no longer found and one queued for destruction
    // all give 0, which describeIKChain reports as a lost target.
    if (!scene || !UUID::TryParse(uuidText, uuid))
        return 0;
    Entity* entity = scene->findEntity(uuid);
    if (!entity || entity->isDestroyed() || scene->isPendingDestroy(entity))
        return 0;
    return handleFor(entity);
}

// Copies the characters without a terminator or a check of the room in out, so the caller must
// have tested the length.
void copyBoneName(const std::string& text, char* out) { std::memcpy(out, text.data(), text.size()); }

int32_t describeIKChain(uint64_t owner, uint32_t index, SVIKChainInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            IKConstraint* c = constraint(owner);
            if (!c || !info || index > 1)
                return 0;
            const Chain chain = chainOf(*c, index);
            // These tests come ahead of the unchecked copies at the end and must stay there.
            if (!Modules::Animation::name(std::string_view(chain.root))
                || !Modules::Animation::name(std::string_view(chain.mid))
                || !Modules::Animation::name(std::string_view(chain.end)) || chain.targetUUID.size() > 16)
                return 0;
            uint32_t status = 0;
            if (!chain.targetUUID.empty()) {
                info->entity = targetHandle(*c, chain.targetUUID);
                if (info->entity == 0)
                    status |= SV_IK_TARGET_LOST;
            }
            // The constraint holds bone names, so whether they still fit is worked out against the
            // rig as it is now; a mismatch leaves the bit unset but the description still
            // succeeds.
            if (chainInRig(ikRig(owner), chain.root, chain.mid, chain.end))
                status |= SV_IK_CHAIN_IN_RIG;
            if (!chain.hasRotationOffset)
                status |= SV_IK_NO_ROTATION_OFFSET;
            info->ref = {c->getDefinitionRevision(), index, 0};
            const Math::Vector3& p = chain.target;
            const Math::Vector3& o = chain.offset;
            const Math::Quaternion& q = chain.rotationOffset;
            const float position[3] = {p.x, p.y, p.z};
            const float offset[3] = {o.x, o.y, o.z};
            const float rotation[4] = {q.x, q.y, q.z, q.w};
            std::memcpy(info->position, position, sizeof position);
            std::memcpy(info->offset, offset, sizeof offset);
            std::memcpy(info->rotation, rotation, sizeof rotation);
            info->weight = chain.weight;
            info->space = chain.world ? SV_IK_SPACE_WORLD : SV_IK_SPACE_LOCAL;
            info->status = status;
            copyBoneName(chain.root, info->root);
            copyBoneName(chain.mid, info->mid);
            copyBoneName(chain.end, info->end);
            copyBoneName(chain.targetUUID, info->targetUUID);
            return 1;
        },
        info);
}

int32_t setIKTarget(uint64_t owner, SVIKRef ref, const SVIKTarget* target)
{
    return run<int32_t>(0, [&] {
        IKConstraint* c = constraint(owner);
        // Joins both fields so one comparison checks them: chain 1 with reserved 0 gives 1 and
        // passes, while chain 0 with reserved 1 gives 4294967296 and is refused.
        const uint64_t word = uint64_t(ref.chain) | (uint64_t(ref.reserved) << 32);
        if (!c || ref.revision == 0 || ref.revision != c->getDefinitionRevision() || word > 1)
            return 0;
        const Chain chain = chainOf(*c, ref.chain);
        Entity* entity = nullptr;
        if (!named(chain) || !target || !c->getEntity() || !ikTarget(*c->getEntity(), *target, entity))
            return 0;
        assignTarget(chain, *target, entity);
        return 1;
    });
}

int32_t setIKEnabled(uint64_t owner, int32_t enabled)
{
    return run<int32_t>(0, [&] {
        IKConstraint* c = constraint(owner);
        if (!c || (enabled != 0 && enabled != 1))
            return 0;
        switchConstraint(*c, enabled == 1);
        return 1;
    });
}

int32_t removeIK(uint64_t owner)
{
    return run<int32_t>(0, [&] {
        IKConstraint* c = constraint(owner);
        Entity* entity = c ? c->getEntity() : nullptr;
        Scene* scene = entity ? entity->getScene() : nullptr;
        if (!scene || scene->isTearingDown() || entity->isDestroyed() || scene->isPendingDestroy(entity))
            return 0;
        // Removal is only requested; while it is pending, constraint returns null and defineIK
        // refuses too.
        return scene->requestRemoveComponent(entity, c) ? 1 : 0;
    });
}

// Filled by position, so entries must keep the order of the fields in SVAnimationIKService.
const SVAnimationIKService ikTable {sizeof(SVAnimationIKService), 1, defineIK, readIKInfo, describeIKChain,
    setIKTarget, setIKEnabled, removeIK};

} // namespace

const SVAnimationIKService* ModuleAnimation::ik() { return &ikTable; }

} // namespace Solvarin
