// `SolvarinDemo drive`: the scene's "Car" made a vehicle and driven at full throttle.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoSession.h"
#include "Physics/PhysicsWorld.h"
#include "Runtime/Engine.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace Solvarin;

namespace SolvarinDemo::DriveCommand {

// `drive <project> <scene> <seconds>`: plays a scene headless, makes a car of its entity
// "Car", holds full throttle and prints the car once a second.
int drive(Scene& played, int seconds, const std::filesystem::path& scenePath)
{
    PhysicsWorld* world = played.getPhysicsWorld();
    Entity* car = played.findEntityByName("Car");
    PhysicsWorld::VehicleSettings settings;
    settings.wheelPositions = {{{-0.8f, -0.3f, -1.3f}, {0.8f, -0.3f, -1.3f}, {-0.8f, -0.3f, 1.3f}, {0.8f, -0.3f, 1.3f}}};
    settings.wheelRadius = 0.35f;
    settings.wheelWidth = 0.25f;
    settings.suspensionMinLength = 0.1f;
    settings.suspensionMaxLength = 0.4f;
    settings.engineTorque = 500.0f;
    settings.maxSteerAngleDegrees = 30.0f;
    if (world)
        world->flushPending();
    if (!car || !world || !world->createVehicle(car, settings)) {
        std::fprintf(stderr, "SolvarinDemo: no dynamic entity 'Car' to drive in %s\n", scenePath.c_str());
        return 1;
    }
    auto& engine = Solvarin::Engine::getInstance();
    const float step = world->getFixedTimeStep();
    const int perSecond = std::max(1, int(std::lround(1.0f / step)));
    for (int frame = 1; frame <= seconds * perSecond; ++frame) {
        world->setVehicleInput(car, 1.0f, 0.0f, 0.0f, 0.0f);
        engine.update(step);
        if (frame % perSecond != 0)
            continue;
        PhysicsWorld::VehicleState state;
        world->sampleVehicle(car, state);
        std::printf("t %d speed %.2f gear %d rpm %.0f grounded %u\n", frame / perSecond, shown(state.speed),
            state.gear, state.engineRpm, state.groundedWheels);
    }
    return 0;
}

int run(int argc, char** argv)
{
    return playCounted(argc, argv, "usage: SolvarinDemo drive <project folder> <scene path> <seconds>\n",
        drive);
}

} // namespace SolvarinDemo::DriveCommand
