// Off-screen camera capture of the runtime's flat interface.
#include "API/RuntimeHandle.h"
#include "API/SpatialProjection.h"

#include "Core/Math/MathConstants.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

// Ends the capture with an exception, which captureGuarded turns into lastError and a result of 0.
// Being noreturn, it lets callers use the checked values straight after the test.
[[noreturn]] void captureFail(const std::string& message)
{
    throw std::runtime_error(message);
}

// Returns a camera that is never null. A missing scene, entity or camera ends in the same error as
// a disabled, inactive, transient or editor-only one. The null test stands first, so entity is
// valid in the tests after it.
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

// Rejects lenses that cannot give a usable projection. Near 0.1 with far 100 passes; a near plane
// of 0, or one equal to the far plane, fails.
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
        // The angle is in radians: 1.05, about 60 degrees, passes, and 60 fails. The negated form
        // also refuses NaN.
        if (!(fov > 0.0f && fov < Math::kPi))
            captureFail("Camera field of view is invalid");
    }
}

/// Milliseconds of the steady clock since `start`.
double captureMillisecondsSince(std::chrono::steady_clock::time_point start)
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e6;
}

/// The capture worker of the three capture functions; `snapshot` and `colorView` may be null.
void captureRun(SVRuntime& runtime, const ::SVSpatialEntityView* snapshot, const char* uuidText, uint32_t cameraId,
    uint32_t width, uint32_t height, uint32_t channels, ::SVSpatialCameraView* view, ::SVSpatialMetalColorView* colorView)
{
    // The channels are a bit mask: a plain capture accepts 1 to 3, and one with a snapshot 1 to
    // 15.
    const uint32_t maxChannels = snapshot ? 15u : 3u;
    // The 80 bytes asked for here are what the copy at the end writes. The version is read last,
    // once the record is known to be large enough.
    if (!uuidText || !*uuidText || !view || view->size < 80 || channels < 1 || channels > maxChannels || cameraId == 0
        || view->version != 1)
        captureFail("Pass a camera UUID, positive ID, valid view and supported sensor channels");
    // An exact comparison, not a bit test: color together with another channel falls under
    // kMaxSide.
    const uint32_t limit
        = channels == SpatialCaptureFlags::Color ? SpatialCaptureFlags::kMaxColorOnlySide : SpatialCaptureFlags::kMaxSide;
    if (width < 1 || height < 1 || width > limit || height > limit)
        captureFail("Camera dimensions must be 1.." + std::to_string(limit) + " pixels per side for the requested channels");
    if (colorView && (colorView->size < 32 || !(channels & SpatialCaptureFlags::Color) || colorView->version != 1))
        captureFail("Metal color view requires its versioned record and the color channel");

    Camera* camera = captureFindCamera(uuidText);
    captureCheckLens(*camera);
    // Not null here, since captureFindCamera would have thrown without an active scene.
    Scene* scene = SceneManager::getInstance().getActiveScene();

    SVRuntimeCameraTiming timing {};
    timing.size = sizeof(timing);
    timing.version = 1;
    // Without a snapshot the image carries the number of completed frames and a state hash of 0; a
    // snapshot replaces both.
    uint64_t tick = runtime.completedFrames;
    uint64_t hash = 0;
    SpatialRenderFrame frame;
    // Declared in this order so the poses are put back before the scope closes and flushes.
    std::optional<Scene::IterationScope> callbacks;
    // Its poses are also put back when a later step throws, such as a failed render.
    SpatialProjection::AppliedPose pose;
    if (snapshot) {
        if (!runtime.headless || SceneManager::getInstance().isPlaying())
            captureFail("Spatial projection requires a stopped headless scene host");
        callbacks.emplace(*scene);
        const auto poseStart = std::chrono::steady_clock::now();
        // The bindings hold for one scene only. After another scene is loaded the UUIDs differ,
        // and the host must bind again.
        if (runtime.spatialBindings.empty() || runtime.spatialBindingScene != scene->getUUID().value())
            captureFail("Bind the Spatial bodies for the currently loaded scene first");
        // The frame is handed over for filling only when a labelled channel is requested.
        pose.apply(scene, runtime.spatialBindings, *snapshot,
            SpatialCaptureFlags::isLabelled(channels) ? &frame : nullptr);
        timing.pose_ms = captureMillisecondsSince(poseStart);
        tick = snapshot->tick;
        hash = snapshot->state_hash;
        frame.frameIndex = tick;
        // Multiplied in double because a float cannot hold every tick above 16777216. Tick 120
        // with a step of 0.0125 gives 1.5 seconds.
        frame.time = static_cast<float>(static_cast<double>(tick) * static_cast<double>(runtime.spatialFixedDt));
    }

    Renderer* renderer = runtime.engine->getRenderer();
    // The capture fills local records, so a failure leaves the caller's view and color view
    // untouched.
    SVSpatialCameraView image {};
    image.size = view->size;
    image.version = 1;
    SVSpatialMetalColorView color {};
    color.size = sizeof(color);
    color.version = 1;
    SVRuntimeCameraTiming rendered = timing;
    if (!renderer
        || !renderer->spatialCameraCapture().capture(scene, camera, width, height, channels, &image, &rendered,
            snapshot ? &frame : nullptr, colorView ? &color : nullptr))
        captureFail("Metal camera capture failed; inspect the renderer log");

    // Written after the capture so that these fields hold the caller's values whatever the
    // renderer stored in them.
    image.size = view->size;
    image.camera_id = cameraId;
    image.tick = tick;
    image.state_hash = hash;
    // Copies just the 80 bytes checked above; if the caller's record is larger, its tail keeps its
    // content.
    std::memcpy(view, &image, 80);
    if (colorView) {
        color.size = colorView->size;
        std::memcpy(colorView, &color, sizeof(color));
    }
    // Restores the pose time measured here, since the capture was given the whole timing record.
    rendered.pose_ms = timing.pose_ms;
    runtime.lastTiming = rendered;
    // Set only at this point, so the timing can be read only after a capture that fully succeeded.
    runtime.lastTimingValid = true;
    runtime.lastError.clear();
}

/// Runs the worker with the interface's exception rules; `runtime` is checked.
int captureGuarded(SVRuntime& runtime, const ::SVSpatialEntityView* snapshot, const char* uuidText, uint32_t cameraId,
    uint32_t width, uint32_t height, uint32_t channels, ::SVSpatialCameraView* view, ::SVSpatialMetalColorView* colorView)
{
    try {
        // Outlives captureRun, so the poses are put back and the iteration scope closes while it
        // is still held.
        ModuleHost::ExecutionScope scope;
        captureRun(runtime, snapshot, uuidText, cameraId, width, height, channels, view, colorView);
        return 1;
    } catch (const std::exception& e) {
        runtime.lastError = RuntimeHost::sanitizedUtf8(e.what());
    } catch (...) {
        runtime.lastError = "Metal camera capture threw";
    }
    return 0;
}

} // namespace
} // namespace Solvarin

extern "C" {

// Captures the active scene as it stands, without poses from a snapshot. It needs neither a
// headless host nor bound bodies.
__attribute__((visibility("default"))) int sv_runtime_capture_camera(SVRuntime* runtime, const char* camera_uuid,
    uint32_t camera_id, uint32_t width, uint32_t height, uint32_t channels, SVSpatialCameraView* view)
{
    if (!Solvarin::RuntimeHost::isCallable(runtime))
        return 0;
    // Cleared before any check, so a failed capture cannot pass off an earlier capture's timing as
    // its own.
    runtime->lastTimingValid = false;
    return Solvarin::captureGuarded(*runtime, nullptr, camera_uuid, camera_id, width, height, channels, view, nullptr);
}

__attribute__((visibility("default"))) int sv_runtime_capture_spatial_camera(SVRuntime* runtime,
    const SVSpatialEntityView* snapshot, const char* camera_uuid, uint32_t camera_id, uint32_t width, uint32_t height,
    uint32_t channels, SVSpatialCameraView* view)
{
    if (!Solvarin::RuntimeHost::isCallable(runtime))
        return 0;
    runtime->lastTimingValid = false;
    // Refused here because the worker takes a null snapshot to mean a plain capture and would
    // render the scene without the poses.
    if (!snapshot) {
        runtime->lastError = "A Spatial snapshot is required";
        return 0;
    }
    return Solvarin::captureGuarded(*runtime, snapshot, camera_uuid, camera_id, width, height, channels, view, nullptr);
}

__attribute__((visibility("default"))) int sv_runtime_capture_spatial_metal_color(SVRuntime* runtime,
    const SVSpatialEntityView* snapshot, const char* camera_uuid, uint32_t camera_id, uint32_t width, uint32_t height,
    uint32_t channels, SVSpatialCameraView* view, SVSpatialMetalColorView* color_view)
{
    if (!Solvarin::RuntimeHost::isCallable(runtime))
        return 0;
    runtime->lastTimingValid = false;
    // A null color view must also stop here; the worker would take it as not requested and succeed
    // without filling it.
    if (!snapshot || !color_view) {
        runtime->lastError = "Spatial snapshot and Metal color view are required";
        return 0;
    }
    return Solvarin::captureGuarded(
        *runtime, snapshot, camera_uuid, camera_id, width, height, channels, view, color_view);
}

// Sets up what the snapshot captures rely on: the bindings, the scene they belong to and the time
// step. Call it after loading a scene and before the first snapshot capture.
__attribute__((visibility("default"))) int sv_runtime_bind_spatial_bodies(
    SVRuntime* runtime, const SVRuntimeSpatialBodyBinding* bindings, uint32_t count, float fixed_dt)
{
    if (!Solvarin::RuntimeHost::isCallable(runtime))
        return 0;
    try {
        Solvarin::SceneManager& scenes = Solvarin::SceneManager::getInstance();
        if (!runtime->headless || scenes.isPlaying())
            throw std::runtime_error("Bind bodies on a stopped headless host");
        Solvarin::Scene* scene = scenes.getActiveScene();
        // Built in a local first: if binding throws, the runtime keeps its earlier bindings, scene
        // and step.
        std::vector<SVRuntimeSpatialBodyBinding> sorted
            = Solvarin::SpatialProjection::bind(scene, bindings, count, fixed_dt);
        runtime->spatialBindings = std::move(sorted);
        runtime->spatialBindingScene = scene->getUUID().value();
        runtime->spatialFixedDt = fixed_dt;
        runtime->lastError.clear();
        return 1;
    } catch (const std::exception& e) {
        runtime->lastError = Solvarin::RuntimeHost::sanitizedUtf8(e.what());
    } catch (...) {
        runtime->lastError = "Spatial body binding threw";
    }
    return 0;
}

// Gives the times of the last capture, or 0 if that capture failed or none has run. A refusal does
// not set lastError.
__attribute__((visibility("default"))) int sv_runtime_last_camera_timing(
    SVRuntime* runtime, SVRuntimeCameraTiming* timing)
{
    if (!Solvarin::RuntimeHost::isCallable(runtime) || !timing || !runtime->lastTimingValid || timing->size < 40
        || timing->version != 1)
        return 0;
    // Copied field by field, so the size and version in the caller's record stay as they were.
    timing->pose_ms = runtime->lastTiming.pose_ms;
    timing->render_ms = runtime->lastTiming.render_ms;
    timing->wait_ms = runtime->lastTiming.wait_ms;
    timing->gpu_ms = runtime->lastTiming.gpu_ms;
    return 1;
}

} // extern "C"
