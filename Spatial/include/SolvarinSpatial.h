/* Public C interface of libSolvarinSpatial: fixed-layout records and the thirteen
 * exported functions. The runtime library's spatial camera capture includes this
 * header too, so the layouts (reserved words included) must never change. */
#ifndef SOLVARIN_SPATIAL_H
#define SOLVARIN_SPATIAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes returned by every function that returns an int32_t. */
#define SV_SPATIAL_OK 0
#define SV_SPATIAL_INVALID_ARGUMENT (-1)
#define SV_SPATIAL_UNSUPPORTED (-2)
#define SV_SPATIAL_INTERNAL_FAILURE (-3)
#define SV_SPATIAL_TERMINAL_EPISODE (-4)

/* Camera channel mask bits. */
#define SV_SPATIAL_CHANNEL_COLOR 1u
#define SV_SPATIAL_CHANNEL_DEPTH 2u
#define SV_SPATIAL_CHANNEL_SEMANTIC 4u
#define SV_SPATIAL_CHANNEL_ENTITY 8u

/* Entity state flag bits. */
#define SV_SPATIAL_ENTITY_DYNAMIC 1u
#define SV_SPATIAL_ENTITY_AWAKE 2u

/* Every record starts with its byte size and version (1). Larger sizes are
 * accepted; bytes past the fields below are never touched. */

/** Input of sv_spatial_sim_create (16 bytes). */
typedef struct SVSpatialSimConfig {
    uint32_t size;
    uint32_t version;
    float fixed_dt; /* seconds per substep, 0.001 .. 1/15 */
    uint32_t max_substeps; /* 1 .. 64 */
} SVSpatialSimConfig;

/** Output of a step and of sv_spatial_sim_read_feedback (32 bytes). */
typedef struct SVSpatialStepFeedback {
    uint32_t size;
    uint32_t version;
    float reward;
    uint32_t done;
    uint32_t success;
    uint32_t contact_entity;
    uint64_t tick;
} SVSpatialStepFeedback;

/** One box of the simulation (exactly 96 bytes, array element). */
typedef struct SVSpatialEntityState {
    uint32_t id;
    uint32_t semantic_class;
    uint32_t flags;
    uint32_t cell_id;
    float position[3];
    float linear_velocity[3];
    float angular_velocity[3];
    float bounds_min[3];
    float bounds_max[3];
    float rotation[4]; /* x, y, z, w */
    float mass;
} SVSpatialEntityState;

/** Snapshot of the entity states (40 bytes). The states pointer is owned by the
 * instance and valid until it is destroyed. */
typedef struct SVSpatialEntityView {
    uint32_t size;
    uint32_t version;
    const SVSpatialEntityState* states;
    uint32_t count;
    uint32_t stride;
    uint64_t tick;
    uint64_t state_hash;
} SVSpatialEntityView;

/** Input of sv_spatial_sim_apply_action (32 bytes). */
typedef struct SVSpatialAction {
    uint32_t size;
    uint32_t version;
    uint32_t entity_id;
    uint32_t action_type; /* 0 = impulse */
    float x;
    float y;
    float z;
    float w; /* must be 0 */
} SVSpatialAction;

/** Output of sv_spatial_sim_read_telemetry (80 bytes). */
typedef struct SVSpatialTelemetry {
    uint32_t size;
    uint32_t version;
    uint32_t constant; /* always 63 */
    uint32_t reserved0;
    uint64_t hashed_tick;
    uint64_t state_hash;
    uint64_t view_reads;
    uint64_t bytes_copied;
    uint64_t bytes_refreshed;
    uint64_t reserved1;
    double physics_ms;
    double other_ms;
} SVSpatialTelemetry;

/** Input of sv_spatial_sim_set_camera (72 bytes). */
typedef struct SVSpatialCameraConfig {
    uint32_t size;
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint32_t channels;
    uint32_t anchor_entity_id; /* 0 = fixed in the world */
    float position[3];
    float forward[3];
    float up[3];
    float vertical_fov_degrees;
    float near_m;
    float far_m;
} SVSpatialCameraConfig;

/** Output of sv_spatial_sim_read_camera (80 bytes). Image pointers are owned by
 * the producer and valid until the camera slot is reconfigured or cleared. */
typedef struct SVSpatialCameraView {
    uint32_t size;
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint32_t row_bytes;
    uint32_t channels;
    uint32_t camera_id;
    uint32_t producer; /* 1 = this library, 2 = the runtime's capture */
    uint64_t tick;
    uint64_t state_hash;
    const uint8_t* color;
    const float* depth;
    const uint32_t* semantic;
    const uint32_t* entity;
} SVSpatialCameraView;

/** Output of sv_spatial_sim_read_camera_telemetry (48 bytes). */
typedef struct SVSpatialCameraTelemetry {
    uint32_t size;
    uint32_t version;
    uint64_t renders;
    uint64_t reads;
    uint64_t bytes_rendered;
    uint64_t reserved;
    double last_render_ms;
} SVSpatialCameraTelemetry;

/** Opaque simulation instance; one thread at a time. */
typedef struct SVSpatialSimInstance SVSpatialSimInstance;

#if defined(__cplusplus)
#define SV_SPATIAL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SV_SPATIAL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

SV_SPATIAL_STATIC_ASSERT(sizeof(void*) == 8, "records hold 64-bit pointers");
SV_SPATIAL_STATIC_ASSERT(sizeof(SVSpatialSimConfig) == 16, "SVSpatialSimConfig layout");
SV_SPATIAL_STATIC_ASSERT(sizeof(SVSpatialStepFeedback) == 32, "SVSpatialStepFeedback layout");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialStepFeedback, tick) == 24, "feedback tick offset");
SV_SPATIAL_STATIC_ASSERT(sizeof(SVSpatialEntityState) == 96, "SVSpatialEntityState layout");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialEntityState, bounds_min) == 52, "bounds offset");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialEntityState, rotation) == 76, "rotation offset");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialEntityState, mass) == 92, "mass offset");
SV_SPATIAL_STATIC_ASSERT(sizeof(SVSpatialEntityView) == 40, "SVSpatialEntityView layout");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialEntityView, states) == 8, "view states offset");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialEntityView, tick) == 24, "view tick offset");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialEntityView, state_hash) == 32, "view hash offset");
SV_SPATIAL_STATIC_ASSERT(sizeof(SVSpatialAction) == 32, "SVSpatialAction layout");
SV_SPATIAL_STATIC_ASSERT(sizeof(SVSpatialTelemetry) == 80, "SVSpatialTelemetry layout");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialTelemetry, hashed_tick) == 16, "telemetry tick offset");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialTelemetry, physics_ms) == 64, "telemetry ms offset");
SV_SPATIAL_STATIC_ASSERT(sizeof(SVSpatialCameraConfig) == 72, "SVSpatialCameraConfig layout");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialCameraConfig, position) == 24, "camera position offset");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialCameraConfig, vertical_fov_degrees) == 60, "fov offset");
SV_SPATIAL_STATIC_ASSERT(sizeof(SVSpatialCameraView) == 80, "SVSpatialCameraView layout");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialCameraView, tick) == 32, "camera view tick offset");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialCameraView, color) == 48, "camera view colour offset");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialCameraView, entity) == 72, "camera view entity offset");
SV_SPATIAL_STATIC_ASSERT(sizeof(SVSpatialCameraTelemetry) == 48, "SVSpatialCameraTelemetry layout");
SV_SPATIAL_STATIC_ASSERT(__builtin_offsetof(SVSpatialCameraTelemetry, last_render_ms) == 40, "render ms offset");

#undef SV_SPATIAL_STATIC_ASSERT

/** Creates a simulation from a scene file (null: the built-in scene) and a config
 * (null: defaults). Returns null on failure; see sv_spatial_last_error. */
SVSpatialSimInstance* sv_spatial_sim_create(const char* scene_path, const SVSpatialSimConfig* config);
/** Frees the instance and everything it handed out; null is ignored. */
void sv_spatial_sim_destroy(SVSpatialSimInstance* sim);
/** The calling thread's last failure text; never null. */
const char* sv_spatial_last_error(void);
/** Starts a new episode with the given spawn-jitter seed. */
int32_t sv_spatial_sim_reset(SVSpatialSimInstance* sim, uint64_t seed);
/** Advances 1..max_substeps substeps; renders every camera when render_sensors is non-zero. */
int32_t sv_spatial_sim_step(SVSpatialSimInstance* sim, int32_t substeps, uint32_t render_sensors,
    SVSpatialStepFeedback* feedback);
/** Points the view at the instance's entity states. */
int32_t sv_spatial_sim_read_entities(SVSpatialSimInstance* sim, SVSpatialEntityView* view);
/** Copies (or counts, with a null output) the states of one cell; cell 0 matches all. */
int32_t sv_spatial_sim_query_cell_entities(SVSpatialSimInstance* sim, uint32_t cell_id,
    SVSpatialEntityState* output, uint32_t capacity, uint32_t* count);
/** Applies an impulse to a dynamic box. */
int32_t sv_spatial_sim_apply_action(SVSpatialSimInstance* sim, const SVSpatialAction* action);
/** Copies the current feedback. */
int32_t sv_spatial_sim_read_feedback(SVSpatialSimInstance* sim, SVSpatialStepFeedback* feedback);
/** Copies the current telemetry. */
int32_t sv_spatial_sim_read_telemetry(SVSpatialSimInstance* sim, SVSpatialTelemetry* telemetry);
/** Configures camera slot 1..16; a null config clears the slot. */
int32_t sv_spatial_sim_set_camera(SVSpatialSimInstance* sim, uint32_t camera_id,
    const SVSpatialCameraConfig* config);
/** Renders the camera when its image is stale and fills the view. */
int32_t sv_spatial_sim_read_camera(SVSpatialSimInstance* sim, uint32_t camera_id, SVSpatialCameraView* view);
/** Copies the camera's telemetry. */
int32_t sv_spatial_sim_read_camera_telemetry(SVSpatialSimInstance* sim, uint32_t camera_id,
    SVSpatialCameraTelemetry* telemetry);

#ifdef __cplusplus
}
#endif

#endif /* SOLVARIN_SPATIAL_H */
