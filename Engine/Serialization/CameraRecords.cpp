#include "Serialization/CameraRecords.h"

#include "Scene/Components/Camera.h"
#include "Scene/Components/CameraController.h"
#include "Scene/Entity.h"
#include "Serialization/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

namespace Solvarin::SceneSerialization {

namespace {

using namespace RecordValues;

json cameraRecord(const Camera& camera)
{
    return {
        {"projection", static_cast<int32_t>(camera.getProjectionType())},
        {"fov", double(camera.getFieldOfView())},
        {"orthoSize", double(camera.getOrthographicSize())},
        {"nearClip", double(camera.getNearClip())},
        {"farClip", double(camera.getFarClip())},
        {"aspect", double(camera.getAspectRatio())},
        {"viewport", Vec4ToJson(camera.getViewport())},
        {"clearColor", Vec4ToJson(camera.getClearColor())},
        {"clearDepth", camera.getClearDepth()},
        {"editorCamera", camera.isEditorCamera()},
    };
}

// The setters mark the projection dirty only for a changed value.
void readCamera(Camera& camera, const json& r)
{
    camera.setProjectionType(static_cast<Camera::ProjectionType>(
        r.value("projection", static_cast<int32_t>(camera.getProjectionType()))));
    camera.setFieldOfView(r.value("fov", camera.getFieldOfView()));
    camera.setOrthographicSize(r.value("orthoSize", camera.getOrthographicSize()));
    camera.setNearClip(r.value("nearClip", camera.getNearClip()));
    camera.setFarClip(r.value("farClip", camera.getFarClip()));
    camera.setAspectRatio(r.value("aspect", camera.getAspectRatio()));
    if (const json* viewport = find(r, "viewport"))
        camera.setViewport(JsonToVec4(*viewport, camera.getViewport()));
    if (const json* clear = find(r, "clearColor"))
        camera.setClearColor(JsonToVec4(*clear, camera.getClearColor()));
    camera.setClearDepth(r.value("clearDepth", camera.getClearDepth()));
    camera.setEditorCamera(r.value("editorCamera", false));
}

} // namespace

void WriteCameraRecords(const Entity& entity, json& components)
{
    if (const auto* camera = entity.getComponent<Camera>())
        components["Camera"] = cameraRecord(*camera);
    if (const auto* controller = entity.getComponent<CameraController>())
        components["CameraController"] = {{"moveSpeed", double(controller->moveSpeed)},
            {"rotationSpeed", double(controller->rotationSpeed)}};
}

void ApplyCameraRecord(Entity& entity, const json& components)
{
    if (!components.is_object())
        return;
    if (const json* r = find(components, "Camera"))
        readCamera(*entity.addComponent<Camera>(), *r);
}

void ApplyCameraControllerRecord(Entity& entity, const json& components)
{
    if (!components.is_object())
        return;
    const json* r = find(components, "CameraController");
    if (!r)
        return;
    auto* controller = entity.addComponent<CameraController>();
    controller->moveSpeed = r->value("moveSpeed", controller->moveSpeed);
    controller->rotationSpeed = r->value("rotationSpeed", controller->rotationSpeed);
}

namespace {

// The controller follows the game components' last restore phase.
const SceneRecordType kRows[] = {
    {"Camera", SceneRecordWriteSlot::Camera,
        [](SceneRecordWriter& w) { WriteCameraRecords(w.entity, w.components); }, SceneRecordReadSlot::Camera,
        [](SceneRecordReader& r) { ApplyCameraRecord(r.entity, r.components); }},
    {"CameraController", SceneRecordWriteSlot::Camera, nullptr, SceneRecordReadSlot::CameraController,
        [](SceneRecordReader& r) { ApplyCameraControllerRecord(r.entity, r.components); }},
};

const SceneRecordTable::Registrar s_rows(kRows);

} // namespace

} // namespace Solvarin::SceneSerialization
