/* The runtime's flat interface for outside hosts: plain C, loadable by path.
 *
 * One runtime exists per process. It is bound to the thread that created it:
 * every call from another thread, or with another handle, fails without
 * effect. Functions return 1 for success and 0 for failure; no exception
 * crosses this interface. */
#pragma once

#include <SolvarinSpatial.h>

#include <stdint.h>

#if defined(__cplusplus)
extern "C" {
#endif

/** The interface version hosts pass to the creating functions. */
#define SV_RUNTIME_ABI_VERSION 1u

/** Opaque runtime handle; the library allocates and frees it. */
typedef struct SVRuntime SVRuntime;

/** Timing of the last successful capture (40 bytes, version 1). The host sets
 * size and version; sv_runtime_last_camera_timing fills the four times:
 * pose_ms posing bound bodies (0 in a plain capture), render_ms from the
 * capture call until the GPU wait, wait_ms waiting for the GPU, gpu_ms the GPU
 * execution time (-1 when the GPU times are unusable). The renderer defines
 * the same record under the same guard. */
#ifndef SV_RUNTIME_CAMERA_TIMING_DEFINED
#define SV_RUNTIME_CAMERA_TIMING_DEFINED
typedef struct SVRuntimeCameraTiming {
    uint32_t size;
    uint32_t version;
    double pose_ms;
    double render_ms;
    double wait_ms;
    double gpu_ms;
} SVRuntimeCameraTiming;
#endif

/** One simulation body bound to the scene entity that stands for it (16 bytes).
 * body_id and entity_uuid are nonzero and unique in the array; reserved is 0. */
typedef struct SVRuntimeSpatialBodyBinding {
    uint32_t body_id;
    uint32_t reserved;
    uint64_t entity_uuid;
} SVRuntimeSpatialBodyBinding;

/** The colour plane of a spatial capture as a buffer of the GPU layer (32 bytes,
 * version 1; the host sets size >= 32 and version). buffer is the renderer's
 * export buffer, not retained for the host and valid until the next capture;
 * offset 0, length width x height x 4. */
typedef struct SVSpatialMetalColorView {
    uint32_t size;
    uint32_t version;
    void* buffer;
    uint64_t offset;
    uint64_t length;
} SVSpatialMetalColorView;

#if defined(__cplusplus)
#define SV_RUNTIME_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SV_RUNTIME_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
SV_RUNTIME_STATIC_ASSERT(sizeof(SVRuntimeCameraTiming) == 40, "SVRuntimeCameraTiming layout");
SV_RUNTIME_STATIC_ASSERT(__builtin_offsetof(SVRuntimeCameraTiming, render_ms) == 16, "render_ms offset");
SV_RUNTIME_STATIC_ASSERT(sizeof(SVRuntimeSpatialBodyBinding) == 16, "SVRuntimeSpatialBodyBinding layout");
SV_RUNTIME_STATIC_ASSERT(__builtin_offsetof(SVRuntimeSpatialBodyBinding, entity_uuid) == 8, "entity_uuid offset");
SV_RUNTIME_STATIC_ASSERT(sizeof(SVSpatialMetalColorView) == 32, "SVSpatialMetalColorView layout");
SV_RUNTIME_STATIC_ASSERT(__builtin_offsetof(SVSpatialMetalColorView, offset) == 16, "color view offset");
#undef SV_RUNTIME_STATIC_ASSERT

/** Creates the runtime with runtime UI and audio and the default shader
 * library. Null on failure; sv_runtime_last_error(NULL) names the reason. */
SVRuntime* sv_runtime_create(uint32_t abi);
/** Creates the runtime without runtime UI and audio from the packed shader
 * library at shader_library_path (required). Null on failure. */
SVRuntime* sv_runtime_create_headless(uint32_t abi, const char* shader_library_path);
/** Shuts the engine down and frees the runtime; the handle is dead afterwards. */
void sv_runtime_destroy(SVRuntime* runtime);
/** Never null: the runtime's last error, or the creation error when the handle
 * or calling thread is wrong (also for a null handle). Valid until the next
 * call on this thread. */
const char* sv_runtime_last_error(SVRuntime* runtime);
/** Runs one frame with min(dt, 0.25) seconds; dt must be finite and not negative. */
int sv_runtime_tick(SVRuntime* runtime, float dt);
/** Attaches a render surface (kind 0 scene view, 1 game view) and sets its
 * drawable size. layer is an opaque presentation layer of the GPU layer or
 * null (detaches). */
int sv_runtime_surface(SVRuntime* runtime, uint32_t kind, void* layer, float width, float height);
/** One key transition; key_code is a macOS virtual key code below 65536. */
int sv_runtime_key(SVRuntime* runtime, uint32_t key_code, int down);
/** Pointer movement and, for button 0..2, one button transition (-1: movement only). */
int sv_runtime_mouse(SVRuntime* runtime, int button, int down, float dx, float dy);
/** Absolute pointer position and scroll delta; every value must be finite. */
int sv_runtime_pointer(SVRuntime* runtime, float x, float y, float scroll);
/** UTF-8 text input for the in-game user interface. */
int sv_runtime_text(SVRuntime* runtime, const char* text);
/** One JSON authoring request; never null. The reply is owned by the runtime
 * and valid until the next request or sv_runtime_destroy. */
const char* sv_runtime_request(SVRuntime* runtime, const char* request_json);
/** Renders the scene camera named by its UUID text off-screen and fills view
 * (size >= 80, version 1). channels: 1 colour, 2 depth, 3 both. The planes
 * point into the renderer's export buffer, valid until the next capture. */
int sv_runtime_capture_camera(SVRuntime* runtime, const char* camera_uuid, uint32_t camera_id, uint32_t width,
    uint32_t height, uint32_t channels, SVSpatialCameraView* view);
/** Binds simulation bodies to scene entities with enabled box colliders of the
 * active scene, with the simulation's fixed step (0.001 to 1/15 s). count is
 * 1..256. Needs a headless runtime outside play mode. A failure keeps the
 * previous binding; loading another scene makes the binding stale. */
int sv_runtime_bind_spatial_bodies(SVRuntime* runtime, const SVRuntimeSpatialBodyBinding* bindings, uint32_t count,
    float fixed_dt);
/** Moves the bound entities to the poses of snapshot (one 96-byte state per
 * binding, in ascending body ID order), captures like sv_runtime_capture_camera
 * with channels 1..15 (4 and 8: the label planes, from the states' first two
 * words) and puts every entity back, whatever the outcome. The view's tick and
 * state hash are the snapshot's. */
int sv_runtime_capture_spatial_camera(SVRuntime* runtime, const SVSpatialEntityView* snapshot,
    const char* camera_uuid, uint32_t camera_id, uint32_t width, uint32_t height, uint32_t channels,
    SVSpatialCameraView* view);
/** sv_runtime_capture_spatial_camera that also fills color_view (channels must
 * include 1); both snapshot and color_view are required. */
int sv_runtime_capture_spatial_metal_color(SVRuntime* runtime, const SVSpatialEntityView* snapshot,
    const char* camera_uuid, uint32_t camera_id, uint32_t width, uint32_t height, uint32_t channels,
    SVSpatialCameraView* view, SVSpatialMetalColorView* color_view);
/** Copies the times of the last successful capture; 0 without a message when
 * there is none since the last attempt or the record is not size >= 40, version 1. */
int sv_runtime_last_camera_timing(SVRuntime* runtime, SVRuntimeCameraTiming* timing);

#if defined(__cplusplus)
}
#endif
