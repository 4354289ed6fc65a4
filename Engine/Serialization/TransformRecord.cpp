// The "Transform" record: local position, rotation and scale, first of every entity's records.
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

namespace Solvarin::SceneSerialization {

void ApplyTransformRecord(Entity& entity, const json& record)
{
    Transform* transform = entity.getTransform();
    if (!transform)
        return;
    // A value that is not an object raises the library's type error here.
    const json position = record.value("position", json::array());
    // Missing keys are not treated alike. Position and rotation become an empty array that is
    // converted with the current value as fallback, while a missing scale becomes 1, 1, 1, so the
    // entity's current scale does not stand in for it.
    const json rotation = record.value("rotation", json::array());
    const json scale = record.value("scale", json::array({1.0, 1.0, 1.0}));

    // All three values are fetched before this first setter, so a record that is not an object
    // raises with the transform still untouched.
    transform->setLocalPosition(JsonToVec3(position, transform->getLocalPosition()));
    transform->markDirty();
    const Math::Quaternion& current = transform->getLocalRotation();
    // The stored rotation supplies the fallback in x, y, z, w order, and q is complete before the
    // setter replaces that rotation.
    const Math::Vector4 q = JsonToVec4(rotation, {current.x, current.y, current.z, current.w});
    transform->setLocalRotation({q.x, q.y, q.z, q.w});
    transform->setLocalScale(JsonToVec3(scale, transform->getLocalScale()));
    transform->markDirty();
}

namespace {

void writeTransform(SceneRecordWriter& writer)
{
    if (const Transform* transform = writer.entity.getTransform())
        writer.components["Transform"] = json {{"position", Vec3ToJson(transform->getLocalPosition())},
            {"rotation", QuatToJson(transform->getLocalRotation())},
            {"scale", Vec3ToJson(transform->getLocalScale())}};
}

void readTransform(SceneRecordReader& reader)
{
    // Without a "Transform" key the entity keeps the transform it already has.
    if (!reader.components.is_object())
        return;
    if (const auto it = reader.components.find("Transform"); it != reader.components.end())
        ApplyTransformRecord(reader.entity, *it);
}

const SceneRecordType kRows[] = {
    {"Transform", SceneRecordWriteSlot::Transform, writeTransform, SceneRecordReadSlot::Transform,
        readTransform},
};

const SceneRecordTable::Registrar s_rows(kRows);

} // namespace
} // namespace Solvarin::SceneSerialization
