/*
 * Places an entity on a bone of a skinned mesh by recomputing its local transform on each sync.
 * Both update hooks lead to syncAttachment, which asks resolveBoneWorld for the bone's world
 * matrix, applies the offsets, optionally pulls the result toward a captured reference, and
 * converts it to the parent's space. The source renderer is searched for anew on every sync and
 * never cached, so a change in the hierarchy is picked up by the next one. The authoring flag
 * suspends stabilization, and in the editor the sync itself.
 */
#include "Scene/Components/Animation/BoneAttachment.h"

#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Core/Math/MatrixDecomposition.h"
#include "Animation/BoneNames.h"
#include "Animation/Skeleton.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Scene.h"
#include "Scene/Components/EntityLookup.h"

#include <cmath>
#include <vector>

namespace Solvarin {

void BoneAttachment::OnUpdate(float /*dt*/)
{
    // Must come before the sync, because syncAttachment leaves out stabilization while this flag
    // is set.
    authoring = false;
    syncAttachment();
}

void BoneAttachment::OnEditorUpdate(float /*dt*/)
{
    if (!authoring)
        syncAttachment();
}

namespace {

SkinnedMeshRenderer* ownOrSubtree(Entity& entity, const Transform* skip)
{
    if (auto* own = entity.getComponent<SkinnedMeshRenderer>())
        return own;
    return BoneAttachment::FindSkinnedInHierarchy(entity.getTransform(), skip);
}

/// Shorter-arc slerp; a normalised linear blend when nearly parallel.
Math::Quaternion slerpShort(const Math::Quaternion& a, Math::Quaternion b, float t)
{
    float d = a.dot(b);
    // q and -q are the same rotation, so a negative dot means the blend would take the long way
    // round; negating b picks the short arc.
    if (d < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Near-equal inputs would make sin(theta) below approach zero, so they are blended linearly
    // and renormalised instead.
    if (d > 0.9995f) {
        const Math::Quaternion mix {
            a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
        return mix.normalized();
    }
    const float theta = std::acos(std::min(d, 1.0f));
    const float s = std::sin(theta);
    // The weights follow the angle: with d = 0 and t = 0.5, theta is 90 degrees and both weights
    // are sin(45°) / 1, about 0.707.
    const float wa = std::sin((1.0f - t) * theta) / s;
    const float wb = std::sin(t * theta) / s;
    return Math::Quaternion {
        a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
        .normalized();
}

} // namespace

SkinnedMeshRenderer* BoneAttachment::FindSkinnedInHierarchy(Transform* root, const Transform* skip)
{
    // Pre-order through an explicit stack, so a deep hierarchy cannot exhaust the call stack.
    std::vector<Transform*> pending {root};
    while (!pending.empty()) {
        Transform* t = pending.back();
        pending.pop_back();
        if (!t || t == skip)
            continue;
        if (Entity* entity = t->getEntity())
            if (auto* own = entity->getComponent<SkinnedMeshRenderer>())
                return own;
        const std::vector<Transform*>& children = t->getChildren();
        // Reversed so that the first child is popped first, which keeps the search in child order.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

SkinnedMeshRenderer* BoneAttachment::resolveSourceRenderer() const
{
    Entity* entity = getEntity();
    if (!entity)
        return nullptr;
    Scene* scene = entity->getScene();
    // A UUID that finds no entity, or an entity without a renderer in its subtree, does not fail
    // here; the search goes on with the ancestors.
    if (!sourceEntityUUID.empty() && scene)
        if (Entity* source = FindEntityByUUIDText(scene, sourceEntityUUID))
            if (SkinnedMeshRenderer* found = ownOrSubtree(*source, nullptr))
                return found;

    // The branch just climbed out of is skipped at each ancestor. This avoids searching it twice
    // and keeps a renderer on or below this entity from being taken as its own source at this
    // stage.
    const Transform* branch = entity->getTransform();
    for (Entity* ancestor = entity->getParent(); ancestor; ancestor = ancestor->getParent()) {
        if (SkinnedMeshRenderer* found = ownOrSubtree(*ancestor, branch))
            return found;
        branch = ancestor->getTransform();
    }

    // With several characters in the scene, the first in entity order that yields a renderer wins.
    if (scene)
        for (const auto& other : scene->getEntities())
            if (other && other.get() != entity && other->getComponent<CharacterController>())
                if (SkinnedMeshRenderer* found = ownOrSubtree(*other, nullptr))
                    return found;

    return entity->getComponent<SkinnedMeshRenderer>();
}

bool BoneAttachment::resolveBoneWorld(Math::Matrix4x4& out) const
{
    const SkinnedMeshRenderer* renderer = resolveSourceRenderer();
    if (!renderer || !renderer->isEnabled() || !renderer->getEntity()
        || !renderer->getEntity()->getTransform() || !renderer->skeleton || boneName.empty())
        return false;
    const Skeleton& skeleton = *renderer->skeleton;
    const int32_t bone = FindBoneForgiving(skeleton, boneName);
    if (bone < 0)
        return false;
    // The last step's pose: attachments should not shake with the layers
    // that run on the frame's output.
    const std::vector<Math::Matrix4x4>& matrices
        = renderer->animationBoneMatrices.empty() ? renderer->boneMatrices : renderer->animationBoneMatrices;
    // The index comes from the skeleton, while the matrix list belongs to the renderer and may be
    // shorter or empty, so both sizes are checked.
    if (size_t(bone) >= matrices.size() || size_t(bone) >= skeleton.bones.size())
        return false;
    // The skinning matrix carries globalInverse on its left and inverseBind on its right;
    // multiplying by their inverses on the same sides leaves the bone's placement in model space,
    // which the entity's world matrix then takes to world space. The factors cannot be reordered.
    out = renderer->getEntity()->getTransform()->getWorldMatrix() * skeleton.globalInverse.inversed()
        * matrices[size_t(bone)] * skeleton.bones[size_t(bone)].inverseBind.inversed();
    return true;
}

bool BoneAttachment::syncAttachment()
{
    Math::Matrix4x4 boneWorld;
    if (!resolveBoneWorld(boneWorld))
        return false;

    // The factor is pi / 180: an offset of 90 degrees becomes about 1.5708 radians.
    const Math::Quaternion offsetRotation = Math::Quaternion::FromEulerAngles(rotationOffset * 0.017453292f);
    const Math::Vector3 offsetScale = inheritBoneScale ? scaleOffset : Math::Vector3 {1.0f, 1.0f, 1.0f};
    Math::Matrix4x4 target = boneWorld * Math::Matrix4x4::TRS(positionOffset, offsetRotation, offsetScale);

    if (!authoring) {
        if (positionStability <= 1e-6f && rotationStability <= 1e-6f) {
            // Dropping the reference while both stabilities are off means that turning one on
            // later captures the placement of that moment, not an old one.
            referenceCaptured = false;
        } else if (const Transform* sourceTransform = resolveSourceRenderer()->getEntity()->getTransform()) {
            // The renderer, its entity and its transform were checked by resolveBoneWorld earlier
            // in this call. Working relative to the source entity lets the character walk and turn
            // freely while only the bone's motion against it is damped.
            const Math::Matrix4x4& sourceWorld = sourceTransform->getWorldMatrix();
            Math::Vector3 p, s;
            Math::Quaternion q;
            DecomposeTRS(sourceWorld.inversed() * target, p, q, s);
            if (!referenceCaptured) {
                referencePosition = p;
                referenceRotation = q;
                referenceCaptured = true;
            }
            // With p.x = 2, a reference of 1 and a stability of 0.25, the result is 2 + (1 - 2) *
            // 0.25 = 1.75. On the capturing sync p equals the reference, so nothing shifts.
            const Math::Vector3 stableP = p + (referencePosition - p) * positionStability;
            const Math::Quaternion stableQ = slerpShort(q, referenceRotation, rotationStability);
            target = sourceWorld * Math::Matrix4x4::TRS(stableP, stableQ, s);
        }
    }

    Entity* entity = getEntity();
    Transform* transform = entity ? entity->getTransform() : nullptr;
    if (!transform)
        return false;
    const Transform* parent = transform->getParent();
    const Math::Matrix4x4 local = parent ? parent->getWorldMatrix().inversed() * target : target;
    Math::Vector3 position, scale;
    Math::Quaternion rotation;
    DecomposeTRS(local, position, rotation, scale);
    transform->setLocalPosition(position);
    transform->setLocalRotation(rotation);
    // Without inheritance the authored scale is set directly as the local scale, so a bone scaled
    // by 100 does not enlarge the entity. The position offset has still passed through the bone
    // matrix and is scaled by it.
    transform->setLocalScale(inheritBoneScale ? scale : scaleOffset);
    return true;
}

std::string BoneAttachment::NormalizeBoneName(const std::string& name)
{
    return NormalizeBoneNameAscii(name);
}

void BoneAttachment::DecomposeTRS(const Math::Matrix4x4& matrix, Math::Vector3& translation,
    Math::Quaternion& rotation, Math::Vector3& scale)
{
    Math::DecomposeTRS(matrix, translation, rotation, scale);
}

} // namespace Solvarin
