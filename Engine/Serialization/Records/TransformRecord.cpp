// The "Transform" record: local position, rotation and scale, first of every entity's records.
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Serialization/SceneSerializerInternal.h"

namespace Solvarin::SceneSerialization {

namespace {

/// The cycle the renderer follows, which is also what the document's settings will say.
bool dayNightCycleOn(const Scene* scene)
{
    if (const Renderer* renderer = SceneSerializerHooks::engineRenderer())
        return renderer->environment().lighting().settings().dayNightCycle;
    return scene && scene->getSettings().environment.dayNightCycle;
}

} // namespace

const Math::Quaternion& SavedLocalRotation(const Transform& transform)
{
    const Math::Quaternion& local = transform.getLocalRotation();
    const Entity* entity = transform.getEntity();
    const Light* light = entity ? entity->getComponent<Light>() : nullptr;
    if (!light || !light->sunPlacement.active || !(local == light->sunPlacement.placed))
        return local;
    return dayNightCycleOn(entity->getScene()) ? light->sunPlacement.replaced : local;
}

void ApplyTransformRecord(Entity& entity, const json& record)
{
    Transform* transform = entity.getTransform();
    if (!transform)
        return;
    // A value that is not an object raises the library's type error here.
    if (!record.is_object())
        (void)record.value("position", json());
    // Members are read in place: copying them cost three arrays per entity.
    const json& position = RecordValues::memberOrNull(record, "position");
    const json& rotation = RecordValues::memberOrNull(record, "rotation");
    const json* scale = RecordValues::find(record, "scale");

    transform->setLocalPosition(JsonToVec3(position, transform->getLocalPosition()));
    transform->markDirty();
    const Math::Quaternion& current = transform->getLocalRotation();
    const Math::Vector4 q = JsonToVec4(rotation, {current.x, current.y, current.z, current.w});
    transform->setLocalRotation({q.x, q.y, q.z, q.w});
    // An absent scale is the unit scale, not the current one.
    transform->setLocalScale(
        scale ? JsonToVec3(*scale, transform->getLocalScale()) : Math::Vector3(1.0f, 1.0f, 1.0f));
    transform->markDirty();
}

namespace {

void writeTransform(SceneRecordWriter& writer)
{
    const Transform* transform = writer.entity.getTransform();
    if (!transform || writer.options.encoderWritesTransform)
        return;
    // Members go straight into the object: every entity writes this record.
    json record(json::value_t::object);
    json::object_t& members = record.get_ref<json::object_t&>();
    members.emplace("position", Vec3ToJson(transform->getLocalPosition()));
    members.emplace("rotation", QuatToJson(SavedLocalRotation(*transform)));
    members.emplace("scale", Vec3ToJson(transform->getLocalScale()));
    writer.components["Transform"] = std::move(record);
}

void readTransform(SceneRecordReader& reader)
{
    if (!reader.components.is_object())
        return;
    if (const auto it = reader.components.find("Transform"); it != reader.components.end())
        ApplyTransformRecord(reader.entity, *it);
}

const SceneRecordType kTransformRows[] = {
    {"Transform", SceneRecordWriteSlot::Transform, writeTransform, SceneRecordReadSlot::Transform,
        readTransform},
};

const SceneRecordTable::Registrar s_transformRows(kTransformRows);

} // namespace
} // namespace Solvarin::SceneSerialization
