/*
 * Saves and restores the camera and its controller through one field list per component. Each kind
 * struct names its component type, its record key and a templated fields() walk, which takes a
 * const component when writing and a mutable one when reading. The public functions only choose
 * the kind. The tables at the end register the same kinds with the scene record table and the
 * component field table while this file's statics are constructed, so a field added to a walk
 * reaches both.
 */
#include "Serialization/Records/CameraRecords.h"

#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Entity.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

namespace Solvarin::SceneSerialization {

namespace {

using namespace RecordValues;

// Called with a dependent argument, so a const writer never instantiates it.
template<typename C, typename V> void setProjection(C& camera, V value)
{
    // The cast fixes the argument's type. Written straight into the lambda, the call would no
    // longer depend on the lambda's parameter and could be checked against a const camera even
    // though nobody calls it.
    camera.setProjectionType(static_cast<Camera::ProjectionType>(value));
}

// The clip setters are independent of each other, so the order is the inspector's.
struct CameraKind {
    using Component = Camera;
    static constexpr const char* key = "Camera";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit(
            "projection", static_cast<int32_t>(s.getProjectionType()), [&s](auto v) { setProjection(s, v); });
        visit("fov", s.getFieldOfView(), [&s](auto v) { s.setFieldOfView(v); });
        visit("aspect", s.getAspectRatio(), [&s](auto v) { s.setAspectRatio(v); });
        visit("orthoSize", s.getOrthographicSize(), [&s](auto v) { s.setOrthographicSize(v); });
        visit("nearClip", s.getNearClip(), [&s](auto v) { s.setNearClip(v); });
        visit("farClip", s.getFarClip(), [&s](auto v) { s.setFarClip(v); });
        visit("viewport", s.getViewport(), [&s](const auto& v) { s.setViewport(v); });
        visit("clearColor", s.getClearColor(), [&s](const auto& v) { s.setClearColor(v); });
        visit("clearDepth", s.getClearDepth(), [&s](auto v) { s.setClearDepth(v); });
        visit(
            "editorCamera", s.isEditorCamera(), [&s](auto v) { s.setEditorCamera(v); },
            AbsentAs<bool> {false});
    }
};

struct CameraControllerKind {
    using Component = CameraController;
    static constexpr const char* key = "CameraController";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit("moveSpeed", s.moveSpeed);
        visit("rotationSpeed", s.rotationSpeed);
        // The key is not the member's name, here and on the next line, so renaming the member must
        // leave the string alone.
        visit("requireLookButton", s.lookRequiresRightMouse, unsavedField);
        visit("cinematicSmoothing", s.smoothMotion, unsavedField);
    }
};

} // namespace

void WriteCameraRecord(const Entity& entity, json& components)
{
    writeFieldRecord<CameraKind>(entity, components);
}

void WriteCameraControllerRecord(const Entity& entity, json& components)
{
    writeFieldRecord<CameraControllerKind>(entity, components);
}

void ApplyCameraRecord(Entity& entity, const json& components)
{
    readFieldRecord<CameraKind>(entity, components);
}

void ApplyCameraControllerRecord(Entity& entity, const json& components)
{
    readFieldRecord<CameraControllerKind>(entity, components);
}

namespace {

// The controller is read after the game components' last restore phase.
const SceneRecordType kCameraRows[] = {
    fieldRecordRow<CameraKind>(SceneRecordWriteSlot::Camera, SceneRecordReadSlot::Camera),
    fieldRecordRow<CameraControllerKind>(
        SceneRecordWriteSlot::CameraController, SceneRecordReadSlot::CameraController),
};

// Statics of one file are constructed in order of definition, so the rows must stay above the
// registrar that takes them.
const SceneRecordTable::Registrar s_cameraRows(kCameraRows);

const ComponentFieldList kCameraFieldLists[]
    = {componentFieldList<CameraKind>(), componentFieldList<CameraControllerKind>()};

const ComponentFieldTable::Registrar s_cameraFieldLists(kCameraFieldLists);

} // namespace

} // namespace Solvarin::SceneSerialization
