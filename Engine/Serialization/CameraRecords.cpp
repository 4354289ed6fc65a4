/*
 * Saves a camera and a camera controller into an entity's component JSON and restores them from
 * it. The camera uses a matching pair of hand-written functions, while the controller names its
 * fields once and leaves both directions to the shared field-record templates. A static registrar
 * hands both kinds to the scene record table through the rows at the end.
 */
#include "Serialization/CameraRecords.h"

#include "Scene/Components/Camera.h"
#include "Scene/Components/CameraController.h"
#include "Scene/Entity.h"
#include "Serialization/RecordFields.h"
#include "Serialization/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

namespace Solvarin::SceneSerialization {

namespace {

using namespace RecordValues;

struct CameraControllerKind {
    using Component = CameraController;
    static constexpr const char* key = "CameraController";
    // The single list of saved fields for both directions. S is deduced, so the same body can
    // serve const and mutable components.
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit("moveSpeed", s.moveSpeed);
        visit("rotationSpeed", s.rotationSpeed);
    }
};

// The keys must stay the same as those readCamera looks up, or a saved value is no longer found on
// load.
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
        readChecked(r, "projection", static_cast<int32_t>(camera.getProjectionType()))));
    camera.setFieldOfView(readChecked(r, "fov", camera.getFieldOfView()));
    camera.setOrthographicSize(readChecked(r, "orthoSize", camera.getOrthographicSize()));
    camera.setNearClip(readChecked(r, "nearClip", camera.getNearClip()));
    camera.setFarClip(readChecked(r, "farClip", camera.getFarClip()));
    camera.setAspectRatio(readChecked(r, "aspect", camera.getAspectRatio()));
    // Without the key the setter is not called and the viewport stays as it is; the clear colour
    // below works alike.
    if (const json* viewport = find(r, "viewport"))
        camera.setViewport(JsonToVec4(*viewport, camera.getViewport()));
    if (const json* clear = find(r, "clearColor"))
        camera.setClearColor(JsonToVec4(*clear, camera.getClearColor()));
    camera.setClearDepth(readChecked(r, "clearDepth", camera.getClearDepth()));
    // Unlike the fields above, a missing flag does not fall back on the camera's own state: it
    // reads as false.
    camera.setEditorCamera(r.value("editorCamera", false));
}

} // namespace

void WriteCameraRecord(const Entity& entity, json& components)
{
    if (const auto* camera = entity.getComponent<Camera>())
        components["Camera"] = cameraRecord(*camera);
}

void WriteCameraControllerRecord(const Entity& entity, json& components)
{
    writeFieldRecord<CameraControllerKind>(entity, components);
}

void ApplyCameraRecord(Entity& entity, const json& components)
{
    if (!components.is_object())
        return;
    // Without a record no camera is added, and the entity is left untouched.
    if (const json* r = find(components, "Camera"))
        readCamera(*entity.addComponent<Camera>(), *r);
}

void ApplyCameraControllerRecord(Entity& entity, const json& components)
{
    readFieldRecord<CameraControllerKind>(entity, components);
}

namespace {

// The controller is read after the game components' last restore phase.
const SceneRecordType kRows[] = {
    {"Camera", SceneRecordWriteSlot::Camera,
        [](SceneRecordWriter& w) { WriteCameraRecord(w.entity, w.components); }, SceneRecordReadSlot::Camera,
        [](SceneRecordReader& r) { ApplyCameraRecord(r.entity, r.components); }},
    fieldRecordRow<CameraControllerKind>(
        SceneRecordWriteSlot::CameraController, SceneRecordReadSlot::CameraController),
};

// Registers during static initialisation. kRows must stay defined above it, because objects in one
// source file are initialised in order of definition.
const SceneRecordTable::Registrar s_rows(kRows);

} // namespace

} // namespace Solvarin::SceneSerialization
