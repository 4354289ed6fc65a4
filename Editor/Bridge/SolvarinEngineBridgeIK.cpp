/*
 * Reads and writes the inverse kinematics record of an entity, and creates the scene entities that
 * a user drags to pose the hands. Each entry point turns a UUID into an entity, then passes it
 * through ikRecordEntity, so selecting a skinned mesh edits the record kept beside its animator.
 * The ik helpers parse loosely typed JSON and leave a field alone when its key is absent or
 * malformed, which makes partial updates possible. The two authoring calls share the record's
 * target UUIDs as their memory: a target found there is handed back instead of a second one being
 * created.
 */
#include "Bridge/SolvarinEngineBridge.h"
#include "Bridge/IKRecordEntity.h"

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Host/ActiveScene.h"
#include "Modules/Services/Views/ViewmodelAccess.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

using nlohmann::json;

constexpr float kIkPi = 3.14159265358979323846f;

// A null scene and an empty UUID both give null, so callers need only one check on the result.
Entity* ikEntityByUUID(Scene* scene, const std::string& uuid)
{
    return scene && !uuid.empty() ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
}

json ikVector(const Math::Vector3& v)
{
    return json::array({v.x, v.y, v.z});
}

/// A position array of at least three numbers; false leaves `out` alone.
bool ikReadVector(const json& info, const char* key, Math::Vector3& out)
{
    // The three numbers are gathered in a local array first, so a bad third element cannot leave
    // the caller's vector half written. Elements past the third are ignored and booleans count as
    // 1 or 0: [1, true, 2.5, 9] reads as (1, 1, 2.5).
    const auto it = info.find(key);
    if (it == info.end() || !it->is_array() || it->size() < 3)
        return false;
    float v[3];
    for (size_t i = 0; i < 3; ++i) {
        const json& e = (*it)[i];
        if (!e.is_number() && !e.is_boolean())
            return false;
        v[i] = e.is_boolean() ? (e.get<bool>() ? 1.0f : 0.0f) : float(e.get<double>());
    }
    out = {v[0], v[1], v[2]};
    return true;
}

// The pointer leads into `info` and lives only as long as it does. Null means the key is absent or
// not text, while an empty string is a real value that clears a field.
const std::string* ikText(const json& info, const char* key)
{
    const auto it = info.find(key);
    return it != info.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

/// A weight clamped to [0, 1]; NaN is refused.
bool ikReadWeight(const json& info, const char* key, float& out)
{
    const auto it = info.find(key);
    if (it == info.end() || !(it->is_number() || it->is_boolean()))
        return false;
    const double v = it->is_boolean() ? (it->get<bool>() ? 1.0 : 0.0) : it->get<double>();
    // Checked before the clamp, because every comparison with NaN is false and std::clamp would
    // return it unchanged.
    if (std::isnan(v))
        return false;
    // Clamped as a double before narrowing, so a value beyond float range such as 1e300 becomes 1
    // and not an overflowing conversion.
    out = float(std::clamp(v, 0.0, 1.0));
    return true;
}

// Case-sensitive search for any of the marks, anywhere in the name.
bool ikNameHolds(const std::string& name, std::initializer_list<const char*> marks)
{
    for (const char* mark : marks)
        if (name.find(mark) != std::string::npos)
            return true;
    return false;
}

// Leaves the position alone, so callers may place the entity before or after this call.
void ikResetLocal(Transform* t)
{
    t->setLocalRotation(Math::Quaternion::Identity);
    t->setLocalScale({1.0f, 1.0f, 1.0f});
}

} // namespace

// Finds the entity that holds the record for `entity`. A skinned mesh driven by an animator on
// itself or an ancestor answers with the animator's entity; everything else answers with itself,
// and null stays null. For a model root with an Animator and a child mesh it drives, the child
// gives the root.
Entity* ikRecordEntity(Entity* entity)
{
    const SkinnedMeshRenderer* renderer = entity ? entity->getComponent<SkinnedMeshRenderer>() : nullptr;
    if (!renderer)
        return entity;
    // Only the nearest animator can drive it: a farther one stops its search at the nearer one.
    for (Entity* at = entity; at; at = at->getParent())
        if (const Animator* animator = at->getComponent<Animator>()) {
            std::vector<SkinnedMeshRenderer*> driven;
            animator->ResolveSkinnedWithTargets(driven);
            return std::find(driven.begin(), driven.end(), renderer) != driven.end() ? at : entity;
        }
    return entity;
}

// Answers an empty object when there is no constraint. The keys are the ones setIKConstraintInfo
// reads, so a reply can be changed and sent back whole.
nlohmann::json SolvarinEngineBridge::getIKConstraintInfo(const std::string& uuid)
{
    return performSyncObject([&]() -> json {
        Entity* entity = ikRecordEntity(ikEntityByUUID(activeScene(), uuid));
        IKConstraint* ik = entity ? entity->getComponent<IKConstraint>() : nullptr;
        if (!ik)
            return json::object();
        return {{"root", ik->root}, {"mid", ik->mid}, {"end", ik->end}, {"target", ikVector(ik->target)},
            {"targetEntityUUID", ik->targetEntityUUID}, {"targetOffset", ikVector(ik->targetOffset)},
            {"world", ik->world}, {"weight", ik->weight}, {"rightRoot", ik->rightRoot}, {"rightMid", ik->rightMid},
            {"rightEnd", ik->rightEnd}, {"rightTargetEntityUUID", ik->rightTargetEntityUUID},
            {"rightTargetOffset", ikVector(ik->rightTargetOffset)}, {"rightWeight", ik->rightWeight}};
    });
}

bool SolvarinEngineBridge::setIKConstraintInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        Entity* entity = ikRecordEntity(ikEntityByUUID(activeScene(), uuid));
        if (!entity || !info.is_object())
            return false;
        // The component is added only once the entity and the object are known to be good. An
        // empty object therefore still attaches a constraint with its default values.
        IKConstraint* ik = entity->getComponent<IKConstraint>();
        if (!ik)
            ik = entity->addComponent<IKConstraint>();
        if (!ik)
            return false;
        // In the order the keys are documented; each bone key re-resolves the chains even when unchanged.
        const auto bone = [&](const char* key, std::string& field) {
            if (const std::string* v = ikText(info, key)) {
                field = *v;
                ik->invalidateDefinition();
            }
        };
        bone("root", ik->root);
        bone("mid", ik->mid);
        bone("end", ik->end);
        ikReadVector(info, "target", ik->target);
        if (const std::string* v = ikText(info, "targetEntityUUID"))
            ik->targetEntityUUID = *v;
        ikReadVector(info, "targetOffset", ik->targetOffset);
        // Any nonzero number counts as true, so 0.5 switches world space on.
        if (const auto it = info.find("world"); it != info.end() && (it->is_boolean() || it->is_number()))
            ik->world = it->is_boolean() ? it->get<bool>() : it->get<double>() != 0.0;
        ikReadWeight(info, "weight", ik->weight);
        bone("rightRoot", ik->rightRoot);
        bone("rightMid", ik->rightMid);
        bone("rightEnd", ik->rightEnd);
        if (const std::string* v = ikText(info, "rightTargetEntityUUID"))
            ik->rightTargetEntityUUID = *v;
        ikReadVector(info, "rightTargetOffset", ik->rightTargetOffset);
        ikReadWeight(info, "rightWeight", ik->rightWeight);
        return true;
    });
}

std::string SolvarinEngineBridge::beginIKTargetAuthoring(const std::string& uuid)
{
    const json answer = performSyncObject([&]() -> json {
        Scene* scene = activeScene();
        Entity* entity = ikRecordEntity(ikEntityByUUID(scene, uuid));
        IKConstraint* ik = entity ? entity->getComponent<IKConstraint>() : nullptr;
        if (!ik)
            return "";
        Entity* current = ikEntityByUUID(scene, ik->targetEntityUUID);
        // The marks must stay part of the suffixes given to new targets below. Otherwise a
        // repeated call would not recognise its own target and would nest another one under it.
        if (current && ikNameHolds(current->getName(), {"Support Hand Target", "Hand IK Target"}))
            return current->getUUIDString();
        Entity* created = nullptr;
        if (current) {
            created = SceneCommands::createEmpty(scene, current->getName() + " Support Hand Target");
            if (!created || !created->getTransform())
                return "";
            if (Transform* holder = current->getTransform()) {
                created->getTransform()->setParent(holder, false);
                // Set after parenting, so the old offset is taken in the holder's space and the
                // hand goal keeps its place relative to it.
                created->getTransform()->setLocalPosition(ik->targetOffset);
            } else {
                created->getTransform()->setPosition(ik->target);
            }
        } else {
            created = SceneCommands::createEmpty(scene, entity->getName() + " Hand IK Target");
            if (!created || !created->getTransform())
                return "";
            created->getTransform()->setPosition(ik->target);
        }
        ikResetLocal(created->getTransform());
        ik->targetEntityUUID = created->getUUIDString();
        // Under a holder the offset now lives in the new entity's local position; keeping it here
        // as well would count it twice.
        ik->targetOffset = {0.0f, 0.0f, 0.0f};
        markSceneDirty();
        return created->getUUIDString();
    });
    // Anything but a string from the queued block is reported as an empty string, the same answer
    // as a failure.
    return answer.is_string() ? answer.get<std::string>() : std::string();
}

std::string SolvarinEngineBridge::beginRightHandPoseAuthoring(const std::string& uuid)
{
    const json answer = performSyncObject([&]() -> json {
        Scene* scene = activeScene();
        Entity* entity = ikRecordEntity(ikEntityByUUID(scene, uuid));
        IKConstraint* ik = entity ? entity->getComponent<IKConstraint>() : nullptr;
        if (!ik)
            return "";
        // Any entity that still resolves is reused whatever its name, unlike the name test in
        // beginIKTargetAuthoring.
        if (Entity* existing = ikEntityByUUID(scene, ik->rightTargetEntityUUID))
            return existing->getUUIDString();
        Entity* visual = ViewmodelAccess::authoringVisual(entity);
        if (!visual) {
            Entity* target = ikEntityByUUID(scene, ik->targetEntityUUID);
            if (!target)
                return "";
            // A target made by beginIKTargetAuthoring under a holder has that holder as its
            // parent, so going one level up reaches the object the hand grips. A target at the
            // root stands for itself.
            visual = target->getParent() ? target->getParent() : target;
        }
        // Checked before anything is created, so these failures leave no stray entity in the
        // scene.
        BoneAttachment* attachment = visual->getComponent<BoneAttachment>();
        if (!attachment || !visual->getTransform())
            return "";
        Entity* created = SceneCommands::createEmpty(scene, visual->getName() + " Right Hand Pose Target");
        if (!created || !created->getTransform())
            return "";
        Transform* t = created->getTransform();
        Math::Matrix4x4 boneWorld;
        if (attachment->resolveBoneWorld(boneWorld)) {
            // The world position is set first and the parenting then keeps it, which puts the
            // target on the bone whatever the visual's own placement is.
            t->setPosition(boneWorld.getTranslation());
            t->setParent(visual->getTransform(), true);
        } else {
            // Without a resolved bone the place is worked out from the attachment's offsets, whose
            // angles are in degrees: 90 becomes about 1.5708 radians.
            const Math::Quaternion rotation = Math::Quaternion::FromEulerAngles(attachment->rotationOffset * (kIkPi / 180.0f));
            const Math::Matrix4x4 offset = Math::Matrix4x4::TRS(attachment->positionOffset, rotation, {1.0f, 1.0f, 1.0f});
            t->setParent(visual->getTransform(), false);
            // The offset places the visual relative to the bone, so its inverse gives the bone's
            // origin as seen from the visual. With no rotation and an offset of (0, 0, 2) the
            // target lands at (0, 0, -2).
            t->setLocalPosition(offset.inversed().transformPoint({0.0f, 0.0f, 0.0f}));
        }
        ikResetLocal(t);
        // Replaces whatever right chain the record held, so the new target and the bones it moves
        // are always set together.
        ik->setRightBones("mixamorig:RightArm", "mixamorig:RightForeArm", "mixamorig:RightHand");
        ik->rightTargetEntityUUID = created->getUUIDString();
        ik->rightTargetOffset = {0.0f, 0.0f, 0.0f};
        ik->rightWeight = 1.0f;
        markSceneDirty();
        return created->getUUIDString();
    });
    return answer.is_string() ? answer.get<std::string>() : std::string();
}

} // namespace Solvarin
