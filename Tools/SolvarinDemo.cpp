// Headless demo: builds a small entity hierarchy in memory and prints it with
// world positions, next to the sample project it was given; then starts the
// engine headless (on the shader library that --metallib names, if any), plays
// a few frames and shuts it down. `SolvarinDemo render ...` renders a scene of a
// project into an off-screen surface and writes the last picture as a PNG.
#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Assets/PngWriter.h"
#include "Runtime/ProjectManager.h"
#include "Runtime/Engine.h"
#include "Scene/Entity.h"
#include "Core/Time.h"
#include "Scene/Transform.h"
#include "Modules/ModuleHost.h"
#include "Rendering/Material.h"
#include "Rendering/Mesh.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/PresentationLayer.h"
#include "Rendering/RenderSurfaceLayer.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Camera.h"
#include "Scene/Components/Light.h"
#include "Scene/Components/MeshRenderer.h"
#include "Scene/Components/PhysicsCollider.h"
#include "Scene/Components/Rigidbody.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

using namespace Solvarin;
using Math::Quaternion;
using Math::Vector3;

namespace {

std::string describe(const Entity& entity)
{
    std::string kinds;
    for (const auto& component : entity.getComponents()) {
        if (component.get() == static_cast<const Component*>(entity.getTransform()))
            continue;
        kinds += kinds.empty() ? " [" : ", ";
        kinds += component->getTypeName();
    }
    return kinds.empty() ? kinds : kinds + "]";
}

void print(const Entity& entity, int depth)
{
    const Transform* t = entity.getTransform();
    const Vector3 p = t->getPosition();
    const Vector3 f = t->forward();
    std::printf("%*s%s%s  world (%.2f, %.2f, %.2f)  forward (%.2f, %.2f, %.2f)\n", depth * 2, "",
        entity.getName().c_str(), describe(entity).c_str(), p.x, p.y, p.z, f.x, f.y, f.z);
    for (const Entity* child : entity.getChildren())
        print(*child, depth + 1);
}

// "N mesh renderers (V vertices; materials A, B)" for the renderers with a mesh.
std::string meshSummary(const Scene& scene)
{
    size_t renderers = 0;
    size_t vertices = 0;
    std::string materials;
    for (const auto& entity : scene.getEntities()) {
        const auto* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !renderer->getMesh())
            continue;
        ++renderers;
        vertices += renderer->getMesh()->vertices.size();
        const auto material = renderer->getMaterial(0);
        const std::string name = material ? material->name : std::string("none");
        if (materials.find(name) == std::string::npos)
            materials += (materials.empty() ? "" : ", ") + name;
    }
    return std::to_string(renderers) + " mesh renderers (" + std::to_string(vertices)
        + " vertices; materials " + (materials.empty() ? std::string("none") : materials) + ")";
}

        std::fprintf(stderr,
            "usage: SolvarinDemo [--metallib PATH] <project folder>\n"
            "       SolvarinDemo [--metallib PATH] --cook-environment SRC OUT\n"
            "       SolvarinDemo simulate <project folder> <scene path> <frames>\n");
        std::fputs(kRenderUsage, stderr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "simulate")
        return simulate(argc, argv, std::nullopt);

    if (argc >= 2 && std::string(argv[1]) == "render")
        return runRender(argc, argv);
    // `--metallib PATH` may stand before or after the project folder.
    std::optional<std::string> metallib;
    std::filesystem::path project;
    std::optional<std::pair<std::string, std::string>> cookEnvironmentPaths;
    bool usageError = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--metallib" && i + 1 < argc && !metallib) {
            metallib = argv[++i];
        } else if (arg == "--cook-environment" && i + 2 < argc && !cookEnvironmentPaths) {
            cookEnvironmentPaths = std::make_pair(std::string(argv[i + 1]), std::string(argv[i + 2]));
            i += 2;
        } else if (arg.rfind("--", 0) == 0 || !project.empty()) {
            usageError = true;
        } else {
            project = arg;
        }
    }
    if (cookEnvironmentPaths && !usageError && project.empty())
        return cookEnvironment(metallib, cookEnvironmentPaths->first, cookEnvironmentPaths->second);
    if (usageError || project.empty()) {
        std::fprintf(stderr,
            "usage: SolvarinDemo [--metallib PATH] <project folder>\n"
            "       SolvarinDemo [--metallib PATH] --cook-environment SRC OUT\n"
            "       SolvarinDemo simulate <project folder> <scene path> <frames>\n");
        std::fputs(kRenderUsage, stderr);
        return 2;
    }
    if (!std::filesystem::is_directory(project)) {
        std::fprintf(stderr, "SolvarinDemo: no project folder at %s\n", project.c_str());
        return 1;
    }
    std::printf("Project: %s\n", project.c_str());

    Scene scene("Demo");
    Entity* world = scene.createEntity("World");
    Entity* platform = scene.createEntity("Platform");
    platform->getTransform()->setParent(world->getTransform());
    platform->getTransform()->setLocalPosition({4, 0, 0});
    platform->getTransform()->setLocalRotation(
        Quaternion::FromAxisAngle(Vector3::UnitY, std::numbers::pi_v<float> / 2));
    platform->getTransform()->setLocalScale({2, 2, 2});
    for (int i = 0; i < 2; ++i) {
        Entity* crate = scene.createEntity("Crate");
        crate->setTag("Pickup");
        crate->getTransform()->setParent(platform->getTransform(), false);
        crate->getTransform()->setLocalPosition({1.0f, 0.5f, static_cast<float>(i)});
    }

    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition({0, 3, 8});
    camera->getTransform()->lookAt(platform->getTransform()->getPosition());

    Entity* sun = scene.createEntity("Directional Light");
    auto* light = sun->addComponent<Light>();
    light->intensity = 3.0f;
    sun->getTransform()->setLocalEulerAngles({-0.8f, 0.4f, 0.0f});

    std::printf("Scene '%s' (%s), %zu entities:\n", scene.getName().c_str(),
        scene.getUUID().toString().c_str(), scene.getEntities().size());
    for (const Entity* root : scene.getRootEntities())
        print(*root, 1);

    // Open the project through the project manager, as the hosts do on their engine queue.
    {
        Solvarin::ModuleHost::ExecutionScope scope;
        auto& projects = Solvarin::ProjectManager::getInstance();
        const auto opened = projects.openProject((project / "Project.sproj").string());
        if (!opened) {
            std::fprintf(stderr, "SolvarinDemo: cannot open %s\n", (project / "Project.sproj").c_str());
            return 1;
        }
        std::printf("Project name: %s\n", opened->name.c_str());
        std::printf("Assets: %zu\n", Solvarin::AssetDatabase::getInstance().getAssetCount());

        // Load the project's startup scene and save a copy to a temporary folder.
        if (!opened->settings.startupScene.empty()) {
            const std::string scenePath = (project / opened->settings.startupScene).string();
            Scene loaded("Startup");
            if (!SceneSerializer::LoadScene(&loaded, scenePath)) {
                std::fprintf(stderr, "SolvarinDemo: cannot load %s\n", scenePath.c_str());
                projects.closeProject();
                return 1;
            }
            std::printf("Loaded %s: %zu entities\n", opened->settings.startupScene.c_str(),
                loaded.getEntities().size());
            for (const Entity* root : loaded.getRootEntities())
                print(*root, 1);
            std::printf("Meshes: %s\n", meshSummary(loaded).c_str());

            std::string folder = (std::filesystem::temp_directory_path() / "solvarin-demo-XXXXXX").string();
            if (!::mkdtemp(folder.data())) {
                std::fprintf(stderr, "SolvarinDemo: cannot create a temporary folder\n");
                projects.closeProject();
                return 1;
            }
            const std::string copy = (std::filesystem::path(folder) / "Main.sscene").string();
            const bool saved = SceneSerializer::SaveScene(&loaded, copy);
            std::error_code ec;
            const auto bytes = std::filesystem::file_size(copy, ec);
            std::printf("Re-saved to %s: %s (%ju bytes)\n", copy.c_str(), saved ? "ok" : "failed",
                static_cast<uintmax_t>(ec ? 0 : bytes));
            Scene reloaded("Copy");
            if (saved && SceneSerializer::LoadScene(&reloaded, copy))
                std::printf("Copy meshes: %s\n", meshSummary(reloaded).c_str());
            std::filesystem::remove_all(folder, ec);
            if (!saved) {
                projects.closeProject();
                return 1;
            }
        }
        projects.closeProject();
    }

    // Start the engine headless, run a few edit and play frames, and stop it.
    {
        auto& engine = Solvarin::Engine::getInstance();
        // Without --metallib the renderer loads the library built beside the runtime.
        if (!engine.initialize(metallib ? metallib->c_str() : nullptr, true))
            return 1;
        auto& scenes = Solvarin::SceneManager::getInstance();
        for (int i = 0; i < 3; ++i) {
            engine.update(1.0f / 60.0f);
            engine.render();
        }
        scenes.enterPlayMode();
        const Scene* played = scenes.getActiveScene();
        for (int i = 0; i < 10; ++i) {
            engine.update(1.0f / 60.0f);
            engine.render();
        }
        std::printf("Played '%s': %ju frames, %.3f s of game time\n", played ? played->getName().c_str() : "",
            static_cast<uintmax_t>(Solvarin::Time::s_FrameCount), Solvarin::Time::s_Time);
        scenes.exitPlayMode();
        engine.shutdown();
    }
    return 0;
}
