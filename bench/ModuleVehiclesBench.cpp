// "Solvarin.Vehicles" sampleVehicle of a settled four-wheel rig (state and four wheel records) beside
// the module host's resolve of the same handle and the physics world's sampleVehicle into a VehicleState.

#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>

using namespace Solvarin;

namespace {

/// A floor and a car of four wheels on the rig path, settled for a second.
struct CarScene {
    CarScene()
    {
        Entity* floor = scene.createEntity("Floor");
        // Half of the floor's height of 1 below zero puts its top at y = 0. The car starts at 1.0
        // with its wheel centres at 0.7 and, at radius 0.35, their undersides at 0.35 before any
        // suspension travel, so it has to drop before it rests.
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        car = scene.createEntity("Car");
        car->getTransform()->setLocalPosition({0, 1.0f, 0});
        car->addComponent<PhysicsCollider>()->setSize({1.8f, 0.6f, 4.0f});
        auto* body = car->addComponent<Rigidbody>();
        body->setType(RigidbodyType::Dynamic);
        body->setMass(1500.0f);
        world.flushPending();
        VehicleRigSettings rig;
        rig.kind = 1;
        rig.drive.gearRatios = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f};
        rig.drive.reverseGearRatios = {-2.9f};
        // The order of these loops fixes the wheel indices: 0 and 1 are the pair at z = -1.3, 2
        // and 3 the pair at z = 1.3, with x = -0.8 first in each. The differential below names 2
        // and 3, so it joins the z = 1.3 pair; swapping the loops would join other wheels.
        for (const float z : {-1.3f, 1.3f}) {
            for (const float x : {-0.8f, 0.8f}) {
                VehicleRigWheel w;
                w.position = {x, -0.3f, z};
                w.radius = 0.35f;
                w.width = 0.25f;
                rig.wheels.push_back(w);
            }
        }
        VehicleRigDifferential d;
        d.leftWheel = 2;
        d.rightWheel = 3;
        rig.differentials.push_back(d);
        if (!world.createVehicleRig(car, rig)) {
            std::fprintf(stderr, "bench_ModuleVehicles: the rig was refused\n");
            std::exit(1);
        }
        for (int i = 0; i < 60; ++i)
            world.update(1.0f / 60.0f, true);
        handle = ModuleHost::handle(car);
    }
    // Runs before scene is destroyed, so the host forgets it while its entities still exist.
    ~CarScene() { ModuleHost::forgetScene(&scene); }

    Scene scene {"Vehicles"};
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* car = nullptr;
    uint64_t handle = 0;
};

void BM_ServiceSampleVehicle(benchmark::State& state)
{
    // Opened before CarScene and closed after it, so making the handle and forgetting the scene
    // both happen inside the scope.
    ModuleHost::ExecutionScope executing;
    CarScene s;
    const auto* api = static_cast<const SVVehiclesService*>(ModuleHost::queryService("Solvarin.Vehicles", 1));
    SVVehicleState sample;
    std::array<SVVehicleWheelState, 4> wheels;
    size_t count = 0;
    for (auto _ : state) {
        const int32_t result = api->sampleVehicle(s.handle, &sample, wheels.data(), wheels.size(), &count);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(wheels.data());
        benchmark::ClobberMemory();
    }
    // count starts at 0 and is checked outside the loop, so a call that wrote no count is reported
    // without adding to the timed work.
    if (count != 4)
        state.SkipWithError("sampleVehicle did not answer four wheels");
}
BENCHMARK(BM_ServiceSampleVehicle);

void BM_BareResolveAndSample(benchmark::State& state)
{
    ModuleHost::ExecutionScope executing;
    CarScene s;
    PhysicsWorld::VehicleState sample;
    bool sampled = false;
    for (auto _ : state) {
        // Resolved anew each time, as the service also starts from the handle. The world is not
        // stepped in the loop, so each pass samples the same settled state.
        Entity* entity = ModuleHost::resolve(s.handle);
        sampled = s.world.sampleVehicle(entity, sample);
        benchmark::DoNotOptimize(sampled);
        benchmark::DoNotOptimize(&sample);
        benchmark::ClobberMemory();
    }
    if (!sampled)
        state.SkipWithError("the physics world's sampleVehicle failed");
}
BENCHMARK(BM_BareResolveAndSample);

} // namespace

BENCHMARK_MAIN();
