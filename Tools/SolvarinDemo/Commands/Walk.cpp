// `SolvarinDemo walk`: a scene's first character controller walked forward.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoArguments.h"
#include "SolvarinDemo/DemoSession.h"
#include "Modules/Host/ModuleHost.h"
#include "Physics/PhysicsWorld.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

using namespace Solvarin;
using Math::Vector3;

namespace SolvarinDemo::WalkCommand {

// `walk <project> <scene> <frames>`: plays a scene headless and drives its first
// character controller along its entity's forward, printing it every 30 frames.
int run(int argc, char** argv)
{
    const std::optional<int> frames
        = parseFrameCount(argc, argv, "usage: SolvarinDemo walk <project folder> <scene path> <frames>\n");
    if (!frames)
        return 2;
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* played = startPlaying(argv[2], argv[3], std::nullopt);
    if (!played)
        return 1;
    auto& engine = Solvarin::Engine::getInstance();
    CharacterController* controller = nullptr;
    for (const auto& entity : played->getEntities()) {
        if ((controller = entity->getComponent<CharacterController>()))
            break;
    }
    if (!controller) {
        std::fprintf(stderr, "SolvarinDemo: no character controller to walk in %s\n",
            (std::filesystem::path(argv[2]) / argv[3]).c_str());
        stopPlaying();
        return 1;
    }
    Entity* character = controller->getEntity();
    controller->useInput = false;
    controller->moveOverrideActive = true;
    const float step = played->getPhysicsWorld() ? played->getPhysicsWorld()->getFixedTimeStep() : 1.0f / 60.0f;
    for (int frame = 0; frame < *frames; ++frame) {
        controller->moveOverride = character->getTransform()->forward();
        engine.update(step);
        if (frame % 30 == 0 || frame == *frames - 1) {
            const Vector3 p = character->getTransform()->getPosition();
            const float speed = std::sqrt(
                controller->velocity.x * controller->velocity.x + controller->velocity.z * controller->velocity.z);
            std::printf("frame %d '%s' position (%.3f, %.3f, %.3f) grounded %d speed %.3f\n", frame,
                character->getName().c_str(), shown(p.x), shown(p.y), shown(p.z), controller->grounded ? 1 : 0,
                shown(speed));
        }
    }
    stopPlaying();
    return 0;
}

} // namespace SolvarinDemo::WalkCommand
