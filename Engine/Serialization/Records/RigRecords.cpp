/*
 * Converts IK constraint and bone attachment components to and from the JSON records of a scene
 * entity. The two writers add a record to the `components` object; the two appliers look it up
 * there, get the component from the entity and overwrite its fields in place. Small helpers set
 * the policy for poor input: a malformed vector keeps the current value, an unusable rotation
 * becomes the identity, and weights are held in 0 to 1. The rows at the end hand both record
 * types, with the keys that hold entity references, to the scene record table.
 */
#include "Serialization/Records/RigRecords.h"

#include "Core/Json/DocumentValues.h"
#include "Core/Math/Finite.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Entity.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

using json = nlohmann::json;
using namespace SceneSerialization;

namespace {

// Below this a stability counts as off, and the smoothing restarts.
constexpr float kStabilityOff = 0.000001f;

const json* recordOf(const json& components, const char* key)
{
    // A `components` that is not an object gives null just as an absent key does, so the appliers
    // treat both as nothing to apply. The returned pointer refers into `components` and lasts only
    // while that document is unchanged.
    if (!components.is_object())
        return nullptr;
    const auto it = components.find(key);
    return it == components.end() ? nullptr : &*it;
}

// Vectors are taken only from an array of at least three numbers.
bool readVec3Into(const json& record, const char* key, Math::Vector3& out)
{
    const auto it = record.find(key);
    if (it == record.end())
        return false;
    // The current value is the fallback, so a malformed vector leaves `out` as it was. The result
    // is still true: it reports that the key was present, not that a value was taken.
    out = JsonToVec3(*it, out);
    return true;
}

// An array of at least four numbers x, y, z, w; anything else the identity.
Math::Quaternion readQuaternion(const json& value)
{
    const Math::Vector4 v = JsonToVec4(value, {0.0f, 0.0f, 0.0f, 1.0f});
    return {v.x, v.y, v.z, v.w};
}

// Scales a quaternion to length one: (0, 0, 0, 2) has s = 4 and n = 2 and gives (0, 0, 0, 1). A
// length of 1e-6 or less has no usable direction and gives the identity.
Math::Quaternion unitOrIdentity(const Math::Quaternion& q)
{
    const float s = q.lengthSquared();
    // The comparison is negated so that a NaN is caught as well, since NaN > 1e-12 is false. A
    // squared length that overflowed to infinity is turned away by the second test.
    if (!(s > 1e-12f) || !std::isfinite(s))
        return Math::Quaternion::Identity;
    const float n = std::sqrt(s);
    const Math::Quaternion r {q.x / n, q.y / n, q.z / n, q.w / n};
    if (!Math::finite(r))
        return Math::Quaternion::Identity;
    return r;
}

// Used for weights and stabilities alike: 1.5 becomes 1 and -0.2 becomes 0.
float clampWeight(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// The flag, not the quaternion, says whether an offset applies. An absent key clears the flag and
// leaves the old quaternion in place; a present key sets it even when its value was unusable and
// read as the identity.
void readRotationOffset(const json& record, const char* key, bool& flag, Math::Quaternion& offset)
{
    const auto it = record.find(key);
    if (it == record.end()) {
        flag = false;
        return;
    }
    offset = unitOrIdentity(readQuaternion(*it));
    flag = true;
}

// A record that is not an object, or a name that is not a string, raises the type error in
// `value`, before the name is assigned. The definition is invalidated after each assignment, also
// when the name stays the same.
void readBoneName(const json& record, const char* key, std::string& name, IKConstraint& ik)
{
    name = record.value(key, std::string());
    ik.invalidateDefinition();
}

} // namespace

void WriteIKConstraintRecord(const Entity& entity, json& components)
{
    const auto* ik = entity.getComponent<IKConstraint>();
    // A constraint marked `runtimeOnly` leaves no record, so it is not carried into the saved
    // document.
    if (!ik || ik->runtimeOnly)
        return;
    json record = {{"root", ik->root}, {"mid", ik->mid}, {"end", ik->end}, {"target", Vec3ToJson(ik->target)},
        {"targetEntityUUID", ik->targetEntityUUID}, {"targetOffset", Vec3ToJson(ik->targetOffset)},
        {"world", ik->world}, {"weight", double(ik->weight)}, {"rightRoot", ik->rightRoot},
        {"rightMid", ik->rightMid}, {"rightEnd", ik->rightEnd},
        {"rightTargetEntityUUID", ik->rightTargetEntityUUID}, {"rightTarget", Vec3ToJson(ik->rightTarget)},
        {"rightWorld", ik->rightWorld}, {"rightTargetOffset", Vec3ToJson(ik->rightTargetOffset)},
        {"rightWeight", double(ik->rightWeight)}};
    // The offsets are written only under their flags, because the reader takes the presence of the
    // key as the flag. Writing an unused offset would switch it on at the next load.
    if (ik->hasRotationOffset)
        record["rotationOffset"] = QuatToJson(ik->rotationOffset);
    if (ik->hasRightRotationOffset)
        record["rightRotationOffset"] = QuatToJson(ik->rightRotationOffset);
    // Only the disabled state is stored; the reader takes an absent key as enabled.
    if (!ik->isEnabled())
        record["enabled"] = false;
    components["IKConstraint"] = std::move(record);
}

void WriteBoneAttachmentRecord(const Entity& entity, json& components)
{
    const auto* a = entity.getComponent<BoneAttachment>();
    if (!a)
        return;
    // Every key is written, defaults included. The rotation offset is a three-component vector
    // here, unlike the quaternion in the IK record.
    components["BoneAttachment"] = {{"boneName", a->boneName}, {"sourceEntityUUID", a->sourceEntityUUID},
        {"positionOffset", Vec3ToJson(a->positionOffset)}, {"rotationOffset", Vec3ToJson(a->rotationOffset)},
        {"scaleOffset", Vec3ToJson(a->scaleOffset)}, {"inheritBoneScale", a->inheritBoneScale},
        {"positionStability", double(a->positionStability)},
        {"rotationStability", double(a->rotationStability)}};
}

void ApplyIKConstraintRecord(Entity& entity, const json& components)
{
    const json* found = recordOf(components, "IKConstraint");
    if (!found)
        return;
    const json& record = *found;
    IKConstraint* ik = entity.addComponent<IKConstraint>();

    // Bone names default to empty, not to the current name: a record without
    // "mid" clears the middle bone.
    readBoneName(record, "root", ik->root, *ik);
    readBoneName(record, "mid", ik->mid, *ik);
    readBoneName(record, "end", ik->end, *ik);
    readVec3Into(record, "target", ik->target);
    // Entity references follow the rule of the bone names: a record without the key clears the
    // target. Vectors, world flags and weights keep the component's current value instead.
    ik->targetEntityUUID = record.value("targetEntityUUID", std::string());
    readVec3Into(record, "targetOffset", ik->targetOffset);
    ik->world = DocumentValues::readConverted(record, "world", ik->world);
    ik->weight = clampWeight(DocumentValues::readConverted(record, "weight", ik->weight));

    readBoneName(record, "rightRoot", ik->rightRoot, *ik);
    readBoneName(record, "rightMid", ik->rightMid, *ik);
    readBoneName(record, "rightEnd", ik->rightEnd, *ik);
    ik->rightTargetEntityUUID = record.value("rightTargetEntityUUID", std::string());
    readVec3Into(record, "rightTarget", ik->rightTarget);
    ik->rightWorld = DocumentValues::readConverted(record, "rightWorld", ik->rightWorld);
    readVec3Into(record, "rightTargetOffset", ik->rightTargetOffset);
    ik->rightWeight = clampWeight(DocumentValues::readConverted(record, "rightWeight", ik->rightWeight));

    readRotationOffset(record, "rotationOffset", ik->hasRotationOffset, ik->rotationOffset);
    readRotationOffset(record, "rightRotationOffset", ik->hasRightRotationOffset, ik->rightRotationOffset);
    // Always assigned, so a record without the key enables a constraint that was disabled before.
    ik->setEnabled(record.value("enabled", true));
}

void ApplyBoneAttachmentRecord(Entity& entity, const json& components)
{
    const json* found = recordOf(components, "BoneAttachment");
    if (!found)
        return;
    const json& record = *found;
    BoneAttachment* a = entity.addComponent<BoneAttachment>();

    // Every read restarts the smoothing, and an attachment being placed in the
    // editor shows each new offset at once.
    a->boneName = DocumentValues::readConverted(record, "boneName", a->boneName);
    a->resetStabilization();
    a->sourceEntityUUID = DocumentValues::readConverted(record, "sourceEntityUUID", a->sourceEntityUUID);
    a->resetStabilization();
    for (const auto& [key, offset] : {std::pair {"positionOffset", &a->positionOffset},
             std::pair {"rotationOffset", &a->rotationOffset}, std::pair {"scaleOffset", &a->scaleOffset}}) {
        // Only an absent key skips the restart and the editor sync. A malformed vector keeps the
        // old offset but still goes through both.
        if (!readVec3Into(record, key, *offset))
            continue;
        a->resetStabilization();
        if (a->authoring)
            a->syncAttachment();
    }
    a->inheritBoneScale = DocumentValues::readConverted(record, "inheritBoneScale", a->inheritBoneScale);
    a->resetStabilization();
    a->positionStability
        = clampWeight(DocumentValues::readConverted(record, "positionStability", a->positionStability));
    // Tested after the clamp, so a negative stability, which has become 0, counts as off. A value
    // of 0.01 passes without a further restart.
    if (a->positionStability <= kStabilityOff)
        a->resetStabilization();
    a->rotationStability
        = clampWeight(DocumentValues::readConverted(record, "rotationStability", a->rotationStability));
    if (a->rotationStability <= kStabilityOff)
        a->resetStabilization();
}

namespace {

// The record keys whose text is the UUID of another entity, carried by the table row below.
constexpr SceneRecordReference kIKReferences[]
    = {{"IKConstraint", "targetEntityUUID"}, {"IKConstraint", "rightTargetEntityUUID"}};

constexpr SceneRecordReference kBoneAttachmentReferences[] = {{"BoneAttachment", "sourceEntityUUID"}};

// The lambdas capture nothing; they only unpack the table's writer or reader context into the
// functions above.
const SceneRecordType kRigRows[] = {
    {"IKConstraint", SceneRecordWriteSlot::IKConstraint,
        [](SceneRecordWriter& w) { WriteIKConstraintRecord(w.entity, w.components); },
        SceneRecordReadSlot::IKConstraint,
        [](SceneRecordReader& r) { ApplyIKConstraintRecord(r.entity, r.components); }, kIKReferences},
    {"BoneAttachment", SceneRecordWriteSlot::BoneAttachment,
        [](SceneRecordWriter& w) { WriteBoneAttachmentRecord(w.entity, w.components); },
        SceneRecordReadSlot::BoneAttachment,
        [](SceneRecordReader& r) { ApplyBoneAttachmentRecord(r.entity, r.components); },
        kBoneAttachmentReferences},
};

// Registration happens in this object's constructor during static initialization. It must stay
// below `kRigRows`, because objects of one source file are initialized in the order they are
// defined.
const SceneRecordTable::Registrar s_rigRows(kRigRows);

} // namespace

} // namespace Solvarin
