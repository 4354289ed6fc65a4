// The thirteen exported functions: argument checks in their fixed order, status
// codes, and the per-thread failure text. No exception leaves this file.
#include "SimInstance.h"
#include "SolvarinSpatial.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#define SV_EXPORT extern "C" __attribute__((visibility("default")))

using Solvarin::Spatial::SceneSpec;

namespace {

// One buffer per thread, so a failure on one thread does not overwrite another's text. Success
// does not clear it, so the text is meaningful just after a call that reported failure.
thread_local char t_errorMessage[512] = {};

// Stores the text and hands back the code, so callers can write `return fail(...)`. Text beyond
// 511 characters is cut.
int32_t fail(int32_t code, const char* text)
{
    if (!text || !*text) {
        text = "Unknown simulation failure";
    }
    std::strncpy(t_errorMessage, text, sizeof(t_errorMessage) - 1);
    t_errorMessage[sizeof(t_errorMessage) - 1] = '\0';
    return code;
}

// Runs `body` and turns a thrown failure into its status: invalid arguments -1,
// anything else -3.
template<typename Body> int32_t guarded(Body&& body)
{
    // Exceptions must not cross the C boundary. The handler order matters: std::invalid_argument
    // derives from std::exception, so placed second it would be reported as -3.
    try {
        return body();
    } catch (const std::invalid_argument& e) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, e.what());
    } catch (const std::exception& e) {
        return fail(SV_SPATIAL_INTERNAL_FAILURE, e.what());
    } catch (...) {
        return fail(SV_SPATIAL_INTERNAL_FAILURE, "Unknown simulation failure");
    }
}

template<typename Record> bool recordOk(const Record* record, uint32_t minimum)
{
    // The null test comes first, as the others read the record. Callers pass the record's full
    // byte size as `minimum`: for a 32-byte feedback, size 40 passes and size 28 fails.
    return record && record->size >= minimum && record->version == 1;
}

// Copies every field after the size word.
template<typename Record> void copyAfterSize(Record* out, const Record& in)
{
    // The caller's size word survives, so a record that declared 40 bytes keeps that value. The
    // copy ends at sizeof(Record) and leaves anything beyond it untouched.
    std::memcpy(reinterpret_cast<char*>(out) + 4, reinterpret_cast<const char*>(&in) + 4, sizeof(Record) - 4);
}

bool impulseComponentOk(float v)
{
    // Accepts -10000 to 10000 inclusive; NaN and infinities are refused before they can reach the
    // physics state.
    return std::isfinite(v) && std::fabs(v) <= 10000.0f;
}

} // namespace

SV_EXPORT SVSpatialSimInstance* sv_spatial_sim_create(
    const char* scene_path, const SVSpatialSimConfig* config)
{
    SVSpatialSimConfig settings {sizeof(SVSpatialSimConfig), 1, 1.0f / 60.0f, 4};
    if (config) {
        if (config->size < 16 || config->version != 1) {
            fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid config size/version");
            return nullptr;
        }
        const float dt = config->fixed_dt;
        // NaN needs the explicit finiteness test: it compares false with both limits and would
        // otherwise pass.
        if (!std::isfinite(dt) || dt < 0.001f || dt > 1.0f / 15.0f || config->max_substeps < 1
            || config->max_substeps > 64) {
            fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid fixed_dt/max_substeps");
            return nullptr;
        }
        std::memcpy(&settings, config, sizeof(SVSpatialSimConfig));
    }
    SVSpatialSimInstance* created = nullptr;
    // The status is dropped because the result is a pointer: if anything throws, `created` is
    // still null and the message is already stored.
    guarded([&]() -> int32_t {
        SceneSpec scene
            = scene_path ? Solvarin::Spatial::loadScene(scene_path) : Solvarin::Spatial::builtInScene();
        // Copied out first, since the scene is moved into the instance on the next line.
        const auto cameras = scene.cameras;
        auto instance = std::make_unique<SVSpatialSimInstance>(std::move(scene), settings);
        for (const auto& [id, camera] : cameras) {
            instance->setCamera(id, camera);
        }
        // Ownership passes to the caller once all cameras are in; if one throws, the unique_ptr
        // destroys the instance.
        created = instance.release();
        return SV_SPATIAL_OK;
    });
    return created;
}

SV_EXPORT void sv_spatial_sim_destroy(SVSpatialSimInstance* sim)
{
    delete sim;
}

SV_EXPORT const char* sv_spatial_last_error(void)
{
    // Points at the thread's live buffer: the next failure on this thread replaces the text, so a
    // caller that wants to keep it has to copy it.
    return t_errorMessage;
}

SV_EXPORT int32_t sv_spatial_sim_reset(SVSpatialSimInstance* sim, uint64_t seed)
{
    if (!sim) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Null simulation");
    }
    return guarded([&] {
        sim->reset(seed);
        return SV_SPATIAL_OK;
    });
}

SV_EXPORT int32_t sv_spatial_sim_step(
    SVSpatialSimInstance* sim, int32_t substeps, uint32_t render_sensors, SVSpatialStepFeedback* feedback)
{
    // Widening to int64_t compares the signed count and the unsigned limit by value; with a limit
    // of 4, a request for 5 is refused.
    if (!sim || substeps < 1 || substeps > int64_t(sim->config().max_substeps)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid simulation/substeps");
    }
    if (feedback && !recordOk(feedback, 32)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid feedback size/version");
    }
    // This test and the terminal one precede the step, so a refused request leaves the simulation
    // unchanged.
    if (render_sensors && !sim->hasCamera()) {
        return fail(SV_SPATIAL_UNSUPPORTED, "Configure at least one camera before requesting a sensor step");
    }
    if (sim->isTerminal()) {
        return fail(SV_SPATIAL_TERMINAL_EPISODE, "Reset the terminal episode before stepping");
    }
    return guarded([&] {
        sim->step(substeps);
        if (render_sensors) {
            sim->renderCameras();
        }
        // Written last, so the caller's record changes only when both the step and any rendering
        // succeeded.
        if (feedback) {
            copyAfterSize(feedback, sim->feedback());
        }
        return SV_SPATIAL_OK;
    });
}

SV_EXPORT int32_t sv_spatial_sim_read_entities(SVSpatialSimInstance* sim, SVSpatialEntityView* view)
{
    if (!sim || !recordOk(view, 40)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid simulation/view size/version");
    }
    // The view points at the live array instead of copying it: later steps, impulses and resets
    // change what the pointer shows, while tick and state_hash stay as read here.
    view->states = sim->states().data();
    view->count = uint32_t(sim->states().size());
    view->stride = sizeof(SVSpatialEntityState);
    view->tick = sim->feedback().tick;
    view->state_hash = sim->stateHash();
    sim->countViewRead();
    return SV_SPATIAL_OK;
}

SV_EXPORT int32_t sv_spatial_sim_query_cell_entities(SVSpatialSimInstance* sim, uint32_t cell_id,
    SVSpatialEntityState* output, uint32_t capacity, uint32_t* count)
{
    if (!sim || !count || (!output && capacity != 0)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid copy query");
    }
    uint32_t n = 0;
    for (const SVSpatialEntityState& state : sim->states()) {
        if (cell_id != 0 && state.cell_id != cell_id) {
            continue;
        }
        if (output) {
            // A full buffer ends the loop, so the count is what was copied, not what matched: five
            // matches with room for three give 3. With a null output nothing stops the loop early
            // and the same query gives 5.
            if (n == capacity) {
                break;
            }
            output[n] = state;
            sim->countBytesCopied(sizeof(SVSpatialEntityState));
        }
        ++n;
    }
    *count = n;
    return SV_SPATIAL_OK;
}

SV_EXPORT int32_t sv_spatial_sim_apply_action(SVSpatialSimInstance* sim, const SVSpatialAction* action)
{
    if (!sim || !recordOk(action, 32)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid simulation/action size/version");
    }
    if (action->action_type != 0) {
        return fail(SV_SPATIAL_UNSUPPORTED, "Unsupported action type");
    }
    if (!impulseComponentOk(action->x) || !impulseComponentOk(action->y) || !impulseComponentOk(action->z)
        || !impulseComponentOk(action->w)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid impulse parameter");
    }
    if (action->w != 0.0f) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Impulse w must be zero");
    }
    if (sim->isTerminal()) {
        return fail(SV_SPATIAL_TERMINAL_EPISODE, "Reset the terminal episode before applying actions");
    }
    // Tested ahead of the entity lookup, so after a failed update the status is -3 even when the
    // id is unknown.
    if (sim->needsReset()) {
        return fail(SV_SPATIAL_INTERNAL_FAILURE, "Jolt update capacity exceeded; reset required");
    }
    const std::optional<uint32_t> index = sim->findEntity(action->entity_id);
    if (!index) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Unknown action entity");
    }
    // A static box passes the lookup; applyImpulse() throws for it and guarded() turns that into
    // -1.
    return guarded([&] {
        sim->applyImpulse(*index, {action->x, action->y, action->z});
        return SV_SPATIAL_OK;
    });
}

SV_EXPORT int32_t sv_spatial_sim_read_feedback(SVSpatialSimInstance* sim, SVSpatialStepFeedback* feedback)
{
    if (!sim || !recordOk(feedback, 32)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid simulation/feedback size/version");
    }
    copyAfterSize(feedback, sim->feedback());
    return SV_SPATIAL_OK;
}

SV_EXPORT int32_t sv_spatial_sim_read_telemetry(SVSpatialSimInstance* sim, SVSpatialTelemetry* telemetry)
{
    if (!sim || !recordOk(telemetry, 80)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid simulation/telemetry size/version");
    }
    // telemetry() recomputes the hash first if the state has changed, so the copied hash and
    // hashed_tick match the current state.
    copyAfterSize(telemetry, sim->telemetry());
    return SV_SPATIAL_OK;
}

SV_EXPORT int32_t sv_spatial_sim_set_camera(
    SVSpatialSimInstance* sim, uint32_t camera_id, const SVSpatialCameraConfig* config)
{
    if (!sim || camera_id < 1 || camera_id > 16) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid simulation/camera ID (1..16)");
    }
    // Clearing is decided before the size check, which needs a record to read. Clearing an empty
    // slot succeeds as well.
    if (!config) {
        sim->clearCamera(camera_id);
        return SV_SPATIAL_OK;
    }
    if (!recordOk(config, 72)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid camera config size/version");
    }
    return guarded([&] {
        sim->setCamera(camera_id, *config);
        return SV_SPATIAL_OK;
    });
}

SV_EXPORT int32_t sv_spatial_sim_read_camera(
    SVSpatialSimInstance* sim, uint32_t camera_id, SVSpatialCameraView* view)
{
    if (!sim || camera_id < 1 || camera_id > 16 || !recordOk(view, 80)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid simulation/camera view size/version");
    }
    Solvarin::Spatial::Camera* camera = sim->camera(camera_id);
    if (!camera) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Camera is not configured");
    }
    return guarded([&] {
        // Rendering comes before filling the view, so that the image belongs to the tick and hash
        // stored beside it.
        sim->renderCamera(*camera);
        camera->fillView(*view, sim->feedback().tick, sim->stateHash());
        camera->countRead();
        return SV_SPATIAL_OK;
    });
}

SV_EXPORT int32_t sv_spatial_sim_read_camera_telemetry(
    SVSpatialSimInstance* sim, uint32_t camera_id, SVSpatialCameraTelemetry* telemetry)
{
    if (!sim || camera_id < 1 || camera_id > 16 || !recordOk(telemetry, 48)) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Invalid simulation/camera telemetry size/version");
    }
    const Solvarin::Spatial::Camera* camera = sim->camera(camera_id);
    if (!camera) {
        return fail(SV_SPATIAL_INVALID_ARGUMENT, "Camera is not configured");
    }
    // Reports the counters as they stand; unlike sv_spatial_sim_read_camera, this neither renders
    // nor counts a read.
    copyAfterSize(telemetry, camera->telemetry());
    return SV_SPATIAL_OK;
}

#undef SV_EXPORT
