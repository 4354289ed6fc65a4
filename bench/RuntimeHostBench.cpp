// The runtime's flat interface beside the work it wraps: an "entity.list" request over 1,000 entities
// beside building the same JSON array from the scene directly, a 256 x 256 colour capture through
// sv_runtime_capture_camera beside SpatialCameraCapture::capture called directly, and a posed capture of 64
// bound bodies through sv_runtime_capture_spatial_camera beside the same 64 transforms set and put back by
// hand around SpatialCameraCapture::capture.
#include "API/SolvarinRuntime.h"
#include "BenchSupport.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kEntities = 1000;
constexpr uint32_t kSide = 256;
constexpr uint32_t kBodies = 64;

/// The 64 bound crates of the posed pair and their snapshot. They are made with the runtime (their entities
/// count among the 1,000), so every capture renders the same scene whatever order the benchmarks run in.
struct BenchBodies {
    // Entry i here and entry i of states describe the same crate; the by-hand capture pairs them
    // by index.
    std::vector<Entity*> entities;
    std::vector<SVSpatialEntityState> states;
    SVSpatialEntityView snapshot {};
    // Stays false when binding fails, and both posed benchmarks then skip.
    bool bound = false;
};

// Filled as a side effect of the first successful benchRuntime() call, so its contents mean
// something only after that call.
BenchBodies s_benchBodies;

/// Makes and binds the crates in a grid in front of the camera, each turned 45 degrees in the snapshot.
void benchMakeBodies(SVRuntime* runtime, Scene* scene)
{
    BenchBodies& made = s_benchBodies;
    std::vector<SVRuntimeSpatialBodyBinding> bindings;
    for (uint32_t i = 0; i < kBodies; ++i) {
        Entity* crate = SceneCommands::createCube(scene, "Crate " + std::to_string(i));
        crate->addComponent<PhysicsCollider>();
        crate->getTransform()->setLocalScale(Math::Vector3(0.2f, 0.2f, 0.2f));
        made.entities.push_back(crate);
        // The binding id, i + 1, must equal the id of the state made below, as it is what ties a
        // snapshot entry to this crate's UUID.
        bindings.push_back({i + 1, 0, crate->getUUID().value()});
        SVSpatialEntityState state {};
        state.id = i + 1;
        // Eight columns by eight rows, 0.4 apart and centred on the origin, from -1.4 to 1.4.
        // Crate 10 is in column 2, row 1, at (-0.6, -1.0); z stays 0 from the initializer.
        state.position[0] = -1.4f + 0.4f * static_cast<float>(i % 8);
        state.position[1] = -1.4f + 0.4f * static_cast<float>(i / 8);
        // A turn about Y as a quaternion holds half the angle: sin 22.5° here and cos 22.5° in the
        // last component make 45°.
        state.rotation[1] = 0.38268343f;
        state.rotation[3] = 0.9238795f;
        made.states.push_back(state);
    }
    // A failed bind is only reported, so the benchmarks that need no bound bodies can still run.
    made.bound = sv_runtime_bind_spatial_bodies(runtime, bindings.data(), kBodies, 1.0f / 60.0f) == 1;
    if (!made.bound)
        std::fprintf(stderr, "bench_RuntimeHost: %s\n", sv_runtime_last_error(runtime));
    made.snapshot.size = sizeof(made.snapshot);
    made.snapshot.version = 1;
    // Taken after the loop because push_back may move the array; adding to states later could
    // leave this pointer dangling.
    made.snapshot.states = made.states.data();
    made.snapshot.count = kBodies;
    made.snapshot.stride = sizeof(SVSpatialEntityState);
    made.snapshot.tick = 600;
}

/// The one runtime of the program with 1,000 entities, a camera facing a cube and the bound crates; made on
/// first use.
SVRuntime* benchRuntime()
{
    // The lambda runs once and its result is kept even when null, so after a failed start each
    // later call returns null at once and the benchmarks skip rather than retry.
    static SVRuntime* runtime = [] {
        const std::string library = std::string(SOLVARIN_BINARY_DIR) + "/lib/SolvarinShaders.metallib";
        SVRuntime* made = sv_runtime_create_headless(SV_RUNTIME_ABI_VERSION, library.c_str());
        if (!made) {
            // There is no runtime to ask about a failed creation, hence the null argument.
            std::fprintf(stderr, "bench_RuntimeHost: %s\n", sv_runtime_last_error(nullptr));
            return made;
        }
        Scene* scene = SceneManager::getInstance().getActiveScene();
        // Leaves room for the cube, the camera and the crates: 1000 - 2 - 64 = 934 plain entities,
        // and 934 + 1 + 1 + 64 = 1000.
        for (int i = 0; i < kEntities - 2 - static_cast<int>(kBodies); ++i)
            scene->createEntityWithState("Entity " + std::to_string(i), true);
        SceneCommands::createCube(scene, "Cube");
        Entity* eye = scene->createEntityWithState("Eye", true);
        eye->addComponent<Camera>();
        eye->getTransform()->setLocalPosition(Math::Vector3(0.0f, 0.0f, 4.0f));
        benchMakeBodies(made, scene);
        // One tick runs with the whole scene in place, before a benchmark measures anything.
        sv_runtime_tick(made, 1.0f / 60.0f);
        return made;
    }();
    return runtime;
}

Entity* benchCamera()
{
    // The name must match the one benchRuntime() gives the camera entity, which has to exist by
    // now.
    return SceneManager::getInstance().getActiveScene()->findEntityByName("Eye");
}

void BM_EntityListRequest(benchmark::State& state)
{
    SVRuntime* runtime = benchRuntime();
    if (!runtime) {
        state.SkipWithError("no runtime");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sv_runtime_request(runtime, "{\"op\":\"entity.list\"}"));
}

void BM_EntityListDirect(benchmark::State& state)
{
    // The runtime itself isn't used here, but making it is what fills the active scene read below.
    if (!benchRuntime()) {
        state.SkipWithError("no runtime");
        return;
    }
    Scene* scene = SceneManager::getInstance().getActiveScene();
    for (auto _ : state) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& entity : scene->getEntities()) {
            if (entity->isTransient())
                continue;
            Entity* parent = entity->getParent();
            // An entity without a parent gets an empty string, so each row has the same four keys.
            rows.push_back(nlohmann::json { {"id", entity->getUUIDString()}, {"name", entity->getName()},
                {"active", entity->isActive()}, {"parent", parent ? parent->getUUIDString() : std::string()} });
        }
        nlohmann::json reply = nlohmann::json::object();
        reply["ok"] = true;
        // Moving hands the array over without copying every row.
        reply["data"] = std::move(rows);
        // Turning the reply into text is part of the measured work, not just building the tree.
        benchmark::DoNotOptimize(reply.dump());
    }
}

void BM_CaptureThroughInterface(benchmark::State& state)
{
    SVRuntime* runtime = benchRuntime();
    // Null both when the runtime failed and when the camera isn't found, so a single check covers
    // the two.
    Entity* eye = runtime ? benchCamera() : nullptr;
    if (!eye) {
        state.SkipWithError("no runtime");
        return;
    }
    // Made once outside the loop, so forming the string isn't timed and c_str() stays valid for
    // each call.
    const std::string id = eye->getUUIDString();
    SVSpatialCameraView view {};
    view.size = sizeof(view);
    view.version = 1;
    Bench::warmUp([&] { sv_runtime_capture_camera(runtime, id.c_str(), 1, kSide, kSide, 1, &view); });
    for (auto _ : state) {
        if (!sv_runtime_capture_camera(runtime, id.c_str(), 1, kSide, kSide, 1, &view)) {
            // SkipWithError marks the run as failed but doesn't leave the loop; the return does.
            state.SkipWithError(sv_runtime_last_error(runtime));
            return;
        }
    }
}

void BM_CaptureDirect(benchmark::State& state)
{
    Entity* eye = benchRuntime() ? benchCamera() : nullptr;
    if (!eye) {
        state.SkipWithError("no runtime");
        return;
    }
    Scene* scene = SceneManager::getInstance().getActiveScene();
    Camera* camera = eye->getComponent<Camera>();
    SpatialCameraCapture& capture = Engine::getInstance().getRenderer()->spatialCameraCapture();
    SVSpatialCameraView view {};
    view.size = sizeof(view);
    Solvarin::SVRuntimeCameraTiming timing {};
    // Held across warm-up and timing alike; the benchmark through the interface opens no scope of
    // its own.
    ModuleHost::ExecutionScope scope;
    // The first null stands where the posed variant passes its SpatialRenderFrame: this capture
    // takes the scene as it is.
    Bench::warmUp([&] { capture.capture(scene, camera, kSide, kSide, 1, &view, &timing, nullptr, nullptr); });
    for (auto _ : state) {
        if (!capture.capture(scene, camera, kSide, kSide, 1, &view, &timing, nullptr, nullptr)) {
            state.SkipWithError("capture failed");
            return;
        }
    }
}

void BM_PosedCaptureThroughInterface(benchmark::State& state)
{
    SVRuntime* runtime = benchRuntime();
    const BenchBodies* bodies = &s_benchBodies;
    // The bound flag is read only once the runtime is known to exist.
    Entity* eye = runtime && bodies->bound ? benchCamera() : nullptr;
    if (!eye) {
        state.SkipWithError("no runtime");
        return;
    }
    const std::string id = eye->getUUIDString();
    SVSpatialCameraView view {};
    view.size = sizeof(view);
    view.version = 1;
    // Warm-up and the timed loop share this call. It moves no transform itself; the poses go in
    // through the snapshot.
    const auto capture = [&] {
        return sv_runtime_capture_spatial_camera(runtime, &bodies->snapshot, id.c_str(), 1, kSide, kSide, 1, &view);
    };
    Bench::warmUp(capture);
    for (auto _ : state) {
        if (!capture()) {
            state.SkipWithError(sv_runtime_last_error(runtime));
            return;
        }
    }
}

void BM_PosedCaptureByHand(benchmark::State& state)
{
    const BenchBodies* bodies = &s_benchBodies;
    // The order of the operands matters: benchRuntime() fills the bodies on first use, and &&
    // makes sure it has run before bound is read.
    Entity* eye = benchRuntime() && bodies->bound ? benchCamera() : nullptr;
    if (!eye) {
        state.SkipWithError("no runtime");
        return;
    }
    Scene* scene = SceneManager::getInstance().getActiveScene();
    Camera* camera = eye->getComponent<Camera>();
    SpatialCameraCapture& captures = Engine::getInstance().getRenderer()->spatialCameraCapture();
    SVSpatialCameraView view {};
    view.size = sizeof(view);
    Solvarin::SVRuntimeCameraTiming timing {};
    SpatialRenderFrame frame;
    frame.frameIndex = bodies->snapshot.tick;
    // Agrees with the snapshot's tick: 600 ticks of 1/60 s, the step given when binding, are 10 s.
    frame.time = 10.0f;
    // Sized once for all captures, so saving the poses allocates nothing in the timed loop.
    std::vector<Math::Vector3> positions(kBodies);
    std::vector<Math::Quaternion> rotations(kBodies);
    ModuleHost::ExecutionScope scope;
    // One pass saves each crate's local pose, applies the snapshot's, captures and puts the saved
    // pose back, so the next pass and the other benchmarks find the scene unchanged.
    const auto capture = [&] {
        for (uint32_t i = 0; i < kBodies; ++i) {
            Transform* t = bodies->entities[i]->getTransform();
            const SVSpatialEntityState& s = bodies->states[i];
            // Both values must be read before the setters below overwrite them, or the restore
            // would put back the snapshot pose.
            positions[i] = t->getLocalPosition();
            rotations[i] = t->getLocalRotation();
            t->setRotation(Math::Quaternion(s.rotation[0], s.rotation[1], s.rotation[2], s.rotation[3]));
            t->setPosition(Math::Vector3(s.position[0], s.position[1], s.position[2]));
        }
        // The result is held rather than returned at once, so the crates are put back after a
        // failed capture as well.
        const bool ok = captures.capture(scene, camera, kSide, kSide, 1, &view, &timing, &frame, nullptr);
        for (uint32_t i = 0; i < kBodies; ++i) {
            Transform* t = bodies->entities[i]->getTransform();
            t->setLocalPosition(positions[i]);
            t->setLocalRotation(rotations[i]);
        }
        return ok;
    };
    Bench::warmUp(capture);
    for (auto _ : state) {
        if (!capture()) {
            state.SkipWithError("capture failed");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_EntityListRequest)->Unit(benchmark::kMicrosecond)->MinTime(Bench::minTime(1.0));
BENCHMARK(BM_EntityListDirect)->Unit(benchmark::kMicrosecond)->MinTime(Bench::minTime(1.0));
// Captures are measured by wall clock, so time the thread spends waiting counts too; the entity
// list pair above keeps the default CPU time.
BENCHMARK(BM_CaptureThroughInterface)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(Bench::minTime(2.0));
BENCHMARK(BM_CaptureDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(Bench::minTime(2.0));
BENCHMARK(BM_PosedCaptureThroughInterface)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(Bench::minTime(2.0));
BENCHMARK(BM_PosedCaptureByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(Bench::minTime(2.0));

BENCHMARK_MAIN();
