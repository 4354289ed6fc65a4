// `SolvarinDemo walk`: a scene's first character controller walked forward.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoSession.h"
#include "Physics/PhysicsWorld.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace Solvarin;
using Math::Vector3;

namespace SolvarinDemo::WalkCommand {

// `walk <project> <scene> <frames>`: plays a scene headless and drives its first
// character controller along its entity's forward, printing it every 30 frames.
int walk(Scene& played, int frames, const std::filesystem::path& scenePath)
{
    auto& engine = Solvarin::Engine::getInstance();
    CharacterController* controller = nullptr;
    for (const auto& entity : played.getEntities()) {
        if ((controller = entity->getComponent<CharacterController>()))
            break;
    }
    if (!controller) {
        std::fprintf(stderr, "SolvarinDemo: no character controller to walk in %s\n", scenePath.c_str());
        return 1;
    }
    Entity* character = controller->getEntity();
    controller->useInput = false;
    controller->moveOverrideActive = true;
    const float step = played.getPhysicsWorld() ? played.getPhysicsWorld()->getFixedTimeStep() : 1.0f / 60.0f;
    for (int frame = 0; frame < frames; ++frame) {
        controller->moveOverride = character->getTransform()->forward();
        engine.update(step);
        if (frame % 30 == 0 || frame == frames - 1) {
            const Vector3 p = character->getTransform()->getPosition();
            const float speed = std::sqrt(
                controller->velocity.x * controller->velocity.x + controller->velocity.z * controller->velocity.z);
            std::printf("frame %d '%s' position (%.3f, %.3f, %.3f) grounded %d speed %.3f\n", frame,
                character->getName().c_str(), shown(p.x), shown(p.y), shown(p.z), controller->grounded ? 1 : 0,
                shown(speed));
        }
    }
    return 0;
}

int run(int argc, char** argv)
{
    return playCounted(argc, argv, "usage: SolvarinDemo walk <project folder> <scene path> <frames>\n",
        walk);
}

} // namespace SolvarinDemo::WalkCommand
