// "Solvarin.Cameras" `worldToScreen` through the registry's table beside `Camera::worldToScreenPoint` of the
// same camera for the same 1,000 points.
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace Solvarin;

namespace {

// Compares projecting points to the screen through the module service table with calling the
// camera directly. Each benchmark builds its own CameraScene, whose fixed seed and pose give both
// the same work, and projects all its points once per iteration. The table route names the
// camera's entity by handle, the direct route uses the component pointer.
constexpr int kPoints = 1000;

// A turned, placed camera and points spread in front of it and around it.
struct CameraScene {
    // Declared first, so the scope is open before the scene and the handle are made and closes
    // only after they are gone.
    ModuleHost::ExecutionScope scope;
    Scene scene {"CameraProjectionBench"};
    Entity* entity = scene.createEntity("Camera");
    Camera* camera = entity->addComponent<Camera>();
    uint64_t handle = handleFor(entity);
    std::vector<SVVec3> points;

    CameraScene()
    {
        entity->getTransform()->setPosition({1.0f, 2.0f, 3.0f});
        entity->getTransform()->setRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, 0.4f));
        // The fixed seed repeats the points in every CameraScene, and the braces below draw x, y
        // and z in that order. The cube spans 30 units either way, so some points lie behind the
        // camera.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> coordinate(-30.0f, 30.0f);
        for (int i = 0; i < kPoints; ++i)
            points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    }
    // The destructor body runs before the members are destroyed, so the host forgets the scene
    // while it still exists.
    ~CameraScene() { ModuleHost::forgetScene(&scene); }
};

void BM_WorldToScreenTable(benchmark::State& state)
{
    CameraScene s;
    const auto* cameras = static_cast<const SVCamerasService*>(ModuleHost::queryService("Solvarin.Cameras", 1));
    for (auto _ : state) {
        for (const SVVec3& p : s.points) {
            SVVec3 screen;
            int32_t inFront;
            benchmark::DoNotOptimize(cameras->worldToScreen(s.handle, p, &screen, &inFront));
            // The result arrives through a pointer, so it is kept alive separately from the
            // returned value.
            benchmark::DoNotOptimize(screen);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WorldToScreenTable)->Unit(benchmark::kMicrosecond);

void BM_WorldToScreenCamera(benchmark::State& state)
{
    CameraScene s;
    for (auto _ : state) {
        for (const SVVec3& p : s.points) {
            const Math::Vector3 screen = s.camera->worldToScreenPoint({p.x, p.y, p.z});
            benchmark::DoNotOptimize(screen);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WorldToScreenCamera)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
