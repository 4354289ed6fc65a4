// `SolvarinDemo raycast`: the closest hit of one ray into a scene.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoArguments.h"
#include "SolvarinDemo/DemoSession.h"
#include "Modules/Host/ModuleHost.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <cstdio>
#include <filesystem>

using namespace Solvarin;

namespace SolvarinDemo::RaycastCommand {

// `raycast <project> <scene> <ox> <oy> <oz> <dx> <dy> <dz> <max distance>`: the closest
// hit of one ray into a scene loaded in edit mode, over all layers, without triggers.
int run(int argc, char** argv)
{
    float v[7] = {};
    bool ok = argc == 11;
    for (int i = 0; ok && i < 7; ++i)
        ok = parseFloat(argv[4 + i], v[i]);
    if (!ok) {
        std::fprintf(stderr,
            "usage: SolvarinDemo raycast <project folder> <scene path> <ox> <oy> <oz> <dx> <dy> <dz> <max distance>\n");
        return 2;
    }
    const std::filesystem::path project = argv[2];
    const std::filesystem::path scenePath = project / argv[3];
    Solvarin::ModuleHost::ExecutionScope scope;
    if (!openDemoProject(project))
        return 1;
    auto& scenes = Solvarin::SceneManager::getInstance();
    Scene* scene = scenes.createScene(scenePath.stem().string());
    if (!loadDemoScene(scene, scenePath)) {
        closeDemoProject();
        return 1;
    }
    if (!scene->getPhysicsWorld()) {
        std::fprintf(stderr, "SolvarinDemo: cannot load %s: the scene has no physics world\n", scenePath.c_str());
        closeDemoProject();
        return 1;
    }
    PhysicsWorld& world = *scene->getPhysicsWorld();
    world.flushPending();
    PhysicsRaycastHit hit;
    if (world.raycast({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, v[6], hit, 0xFFFFFFFFu, false, nullptr)) {
        std::printf("hit '%s' distance %.3f point (%.3f, %.3f, %.3f) normal (%.3f, %.3f, %.3f)\n",
            hit.entity->getName().c_str(), shown(hit.distance), shown(hit.point.x), shown(hit.point.y),
            shown(hit.point.z), shown(hit.normal.x), shown(hit.normal.y), shown(hit.normal.z));
    } else {
        std::printf("no hit\n");
    }
    closeDemoProject();
    return 0;
}

} // namespace SolvarinDemo::RaycastCommand
