// Off-screen camera capture of the runtime's flat interface.
#include "API/RuntimeHandle.h"

#include "Core/Math/MathConstants.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace Solvarin {
namespace {

[[noreturn]] void captureFail(const std::string& message)
{
    throw std::runtime_error(message);
}

Camera* captureFindCamera(const char* uuidText)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuidText) : nullptr;
    Camera* camera = entity ? entity->getComponent<Camera>() : nullptr;
    if (!camera || !camera->isEnabled() || camera->isEditorCamera() || entity->isEditorOnly()
        || entity->isTransient() || !entity->isActiveInHierarchy())
        captureFail("Camera UUID must identify an enabled scene camera");
    return camera;
}

void captureCheckLens(const Camera& camera)
{
    const float nearClip = camera.getNearClip();
    const float farClip = camera.getFarClip();
    if (!std::isfinite(nearClip) || !std::isfinite(farClip) || !(nearClip > 0.0f) || !(farClip > nearClip))
        captureFail("Camera clip planes are invalid");
    if (camera.getProjectionType() == Camera::ProjectionType::Orthographic) {
        const float size = camera.getOrthographicSize();
        if (!std::isfinite(size) || !(size > 0.0f))
            captureFail("Orthographic camera size is invalid");
    } else {
        const float fov = camera.getFieldOfView();
        if (!(fov > 0.0f && fov < Math::kPi))
            captureFail("Camera field of view is invalid");
    }
}

void captureRun(SVRuntime& runtime, const char* uuidText, uint32_t cameraId, uint32_t width, uint32_t height,
    uint32_t channels, ::SVSpatialCameraView* view)
{
    if (!uuidText || !*uuidText || !view || view->size < 80 || channels < 1 || channels > 3 || cameraId == 0
        || view->version != 1)
        captureFail("Pass a camera UUID, positive ID, valid view and supported sensor channels");
    const uint32_t limit
        = channels == SpatialCaptureFlags::Color ? SpatialCaptureFlags::kMaxColorOnlySide : SpatialCaptureFlags::kMaxSide;
    if (width < 1 || height < 1 || width > limit || height > limit)
        captureFail("Camera dimensions must be 1.." + std::to_string(limit) + " pixels per side for the requested channels");

    Camera* camera = captureFindCamera(uuidText);
    captureCheckLens(*camera);
    Renderer* renderer = runtime.engine->getRenderer();
    SVSpatialCameraView image {};
    image.size = view->size;
    image.version = 1;
    SVRuntimeCameraTiming timing {};
    timing.size = sizeof(timing);
    timing.version = 1;
    if (!renderer
        || !renderer->spatialCameraCapture().capture(SceneManager::getInstance().getActiveScene(), camera, width,
            height, channels, &image, &timing, nullptr, nullptr))
        captureFail("Metal camera capture failed; inspect the renderer log");

    image.size = view->size;
    image.camera_id = cameraId;
    image.tick = runtime.completedFrames;
    image.state_hash = 0;
    std::memcpy(view, &image, 80);
    timing.pose_ms = 0.0;
    runtime.lastTiming = timing;
    runtime.lastTimingValid = true;
    runtime.lastError.clear();
}

} // namespace
} // namespace Solvarin

extern "C" {

__attribute__((visibility("default"))) int sv_runtime_capture_camera(SVRuntime* runtime, const char* camera_uuid,
    uint32_t camera_id, uint32_t width, uint32_t height, uint32_t channels, SVSpatialCameraView* view)
{
    if (!Solvarin::RuntimeHost::isCallable(runtime))
        return 0;
    runtime->lastTimingValid = false;
    try {
        Solvarin::ModuleHost::ExecutionScope scope;
        Solvarin::captureRun(*runtime, camera_uuid, camera_id, width, height, channels, view);
        return 1;
    } catch (const std::exception& e) {
        runtime->lastError = Solvarin::RuntimeHost::sanitizedUtf8(e.what());
    } catch (...) {
        runtime->lastError = "Metal camera capture threw";
    }
    return 0;
}

__attribute__((visibility("default"))) int sv_runtime_last_camera_timing(
    SVRuntime* runtime, SVRuntimeCameraTiming* timing)
{
    if (!Solvarin::RuntimeHost::isCallable(runtime) || !timing || !runtime->lastTimingValid || timing->size < 40
        || timing->version != 1)
        return 0;
    timing->pose_ms = runtime->lastTiming.pose_ms;
    timing->render_ms = runtime->lastTiming.render_ms;
    timing->wait_ms = runtime->lastTiming.wait_ms;
    timing->gpu_ms = runtime->lastTiming.gpu_ms;
    return 1;
}

} // extern "C"
