// `SolvarinDemo <project folder>`: builds a small entity hierarchy in memory and prints it with world
// positions, next to the sample project it was given; then starts the engine headless (on the shader library
// that --metallib names, if any), plays a few frames and shuts it down.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoSession.h"
#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Core/Time.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

using namespace Solvarin;
using Math::Quaternion;
using Math::Vector3;

namespace SolvarinDemo::TourCommand {

namespace {

// Builds a list such as " [Camera, Light]" with its leading space, so the caller can append it
// directly to the name. An entity with nothing but its transform gives an empty string.
std::string describe(const Entity& entity)
{
    std::string kinds;
    for (const auto& component : entity.getComponents()) {
        // The transform is recognised by address and left out, since its values are printed on the
        // same line anyway. The cast brings both pointers to the same base type for the
        // comparison.
        if (component.get() == static_cast<const Component*>(entity.getTransform()))
            continue;
        // The first name opens the bracket and later ones get a comma. An empty string therefore
        // still means that no bracket was opened, which the return below relies on.
        kinds += kinds.empty() ? " [" : ", ";
        kinds += component->getTypeName();
    }
    return kinds.empty() ? kinds : kinds + "]";
}

// Prints one entity and then its children, one level deeper each time, so a parent stands directly
// above its subtree.
void print(const Entity& entity, int depth)
{
    const Transform* t = entity.getTransform();
    const Vector3 p = t->getPosition();
    const Vector3 f = t->forward();
    // The width argument pads an empty string to twice the depth: roots are printed at depth 1 and
    // get two spaces, their grandchildren at depth 3 get six.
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
        // Vertices are counted per renderer, so a mesh shared by two renderers counts twice.
        vertices += renderer->getMesh()->vertices.size();
        // Only the material in slot 0 is looked at; a renderer without one contributes the name
        // "none".
        const auto material = renderer->getMaterial(0);
        const std::string name = material ? material->name : std::string("none");
        if (materials.find(name) == std::string::npos)
            materials += (materials.empty() ? "" : ", ") + name;
    }
    return std::to_string(renderers) + " mesh renderers (" + std::to_string(vertices)
        + " vertices; materials " + (materials.empty() ? std::string("none") : materials) + ")";
}

// `--cook-environment SRC OUT`: cooks a panorama into a `.senv` file on a headless renderer and prints the
// three cube sizes read back from the file's header.
int cookEnvironment(const std::optional<std::string>& metallib, const std::string& source, const std::string& output)
{
    // Cooking uses a renderer of its own and needs neither the engine nor an open project.
    Renderer renderer;
    if (!renderer.initialize(metallib ? metallib->c_str() : nullptr))
        return 1;
    const bool cooked = renderer.environment().saveCookedEnvironmentMap(source, output);
    // The renderer is shut down before the result is examined, so success and failure release it
    // alike.
    renderer.shutdown();
    if (!cooked) {
        std::fprintf(stderr, "SolvarinDemo: cannot cook %s into %s\n", source.c_str(), output.c_str());
        return 1;
    }
    std::ifstream file(output, std::ios::binary);
    // Eight 32-bit words, 32 bytes in all; a shorter file makes the read fail and ends the command
    // with 1.
    uint32_t header[8] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof(header))) {
        std::fprintf(stderr, "SolvarinDemo: cannot read %s\n", output.c_str());
        return 1;
    }
    std::printf("Cooked %s\n", output.c_str());
    const char* names[3] = {"environment", "prefiltered", "irradiance"};
    // The cubes are stored as pairs of edge size and mip count starting at word 2: the environment
    // in words 2 and 3, the prefiltered cube in 4 and 5, the irradiance cube in 6 and 7.
    for (int i = 0; i < 3; ++i)
        std::printf("%s cube %u x %u, %u %s\n", names[i], header[2 + 2 * i], header[2 + 2 * i], header[3 + 2 * i],
            header[3 + 2 * i] == 1 ? "mip" : "mips");
    return 0;
}

} // namespace

// Returns 2 for a bad command line, 1 when a step fails and 0 otherwise.
int run(int argc, char** argv)
{
    // `--metallib PATH` may stand before or after the project folder.
    std::optional<std::string> metallib;
    std::filesystem::path project;
    std::optional<std::pair<std::string, std::string>> cookEnvironmentPaths;
    bool usageError = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The option is taken only when a value follows it and it has not been given before.
        // Otherwise it falls through to the branch for unknown options and becomes a usage error.
        if (arg == "--metallib" && i + 1 < argc && !metallib) {
            metallib = argv[++i];
        } else if (arg == "--cook-environment" && i + 2 < argc && !cookEnvironmentPaths) {
            cookEnvironmentPaths = std::make_pair(std::string(argv[i + 1]), std::string(argv[i + 2]));
            // Skips the two paths just stored; the loop's own increment then steps past the last
            // of them.
            i += 2;
        } else if (arg.rfind("--", 0) == 0 || !project.empty()) {
            // Reached by an option that was not accepted above and by a second plain argument once
            // the project folder is set.
            usageError = true;
        } else {
            project = arg;
        }
    }
    // This has to come before the check for a missing project, because cooking is the mode that
    // runs without a project folder.
    if (cookEnvironmentPaths && !usageError && project.empty())
        return cookEnvironment(metallib, cookEnvironmentPaths->first, cookEnvironmentPaths->second);
    if (usageError || project.empty()) {
        printUsage();
        return 2;
    }
    if (!std::filesystem::is_directory(project)) {
        std::fprintf(stderr, "SolvarinDemo: no project folder at %s\n", project.c_str());
        return 1;
    }
    std::printf("Project: %s\n", project.c_str());

    // This scene exists only in memory and is never handed to the scene manager, so the engine run
    // at the end does not play it.
    Scene scene("Demo");
    Entity* world = scene.createEntity("World");
    Entity* platform = scene.createEntity("Platform");
    platform->getTransform()->setParent(world->getTransform());
    // These are local values, while the printout shows world ones, so the output shows how parent
    // transforms combine.
    platform->getTransform()->setLocalPosition({4, 0, 0});
    platform->getTransform()->setLocalRotation(
        Quaternion::FromAxisAngle(Vector3::UnitY, std::numbers::pi_v<float> / 2));
    platform->getTransform()->setLocalScale({2, 2, 2});
    for (int i = 0; i < 2; ++i) {
        Entity* crate = scene.createEntity("Crate");
        crate->setTag("Pickup");
        crate->getTransform()->setParent(platform->getTransform(), false);
        // The parent's scale of 2 doubles these offsets: the crates lie (2, 1, 0) and (2, 1, 2)
        // from the platform before its quarter turn is applied. Both therefore print at world
        // height 1.
        crate->getTransform()->setLocalPosition({1.0f, 0.5f, static_cast<float>(i)});
    }

    Entity* camera = scene.createEntity("Main Camera");
    camera->addComponent<Camera>();
    camera->getTransform()->setLocalPosition({0, 3, 8});
    // The camera is placed before it is turned, since the direction depends on where it stands.
    // The target is the platform's world position, which was settled above.
    camera->getTransform()->lookAt(platform->getTransform()->getPosition());

    Entity* sun = scene.createEntity("Directional Light");
    auto* light = sun->addComponent<Light>();
    light->intensity = 3.0f;
    sun->getTransform()->setLocalEulerAngles({-0.8f, 0.4f, 0.0f});

    std::printf("Scene '%s' (%s), %zu entities:\n", scene.getName().c_str(),
        scene.getUUID().toString().c_str(), scene.getEntities().size());
    // Starting at the roots reaches each entity through its parent.
    for (const Entity* root : scene.getRootEntities())
        print(*root, 1);

    // Open the project through the project manager, as the hosts do on their engine queue.
    {
        // The scope lasts to the end of this block, by which time the project is closed again and
        // the engine has not yet been started.
        Solvarin::ModuleHost::ExecutionScope scope;
        auto& projects = Solvarin::ProjectManager::getInstance();
        const auto open = projects.open((project / "Project.sproj").string());
        if (!open) {
            // No close is needed here because nothing was opened; the later failures in this block
            // close the project before they return.
            std::fprintf(stderr, "SolvarinDemo: %s\n", open.error().c_str());
            return 1;
        }
        // The reference points into the result of the open call, which lives until the end of this
        // block.
        const std::shared_ptr<Solvarin::Project>& opened = *open;
        std::printf("Project name: %s\n", opened->name.c_str());
        std::printf("Assets: %zu\n", Solvarin::AssetDatabase::getInstance().getAssetCount());

        // Load the project's startup scene and save a copy to a temporary folder.
        if (!opened->settings.startupScene.empty()) {
            const std::string scenePath = (project / opened->settings.startupScene).string();
            Scene loaded("Startup");
            if (!loadDemoScene(&loaded, scenePath)) {
                closeDemoProject();
                return 1;
            }
            std::printf("Loaded %s: %zu entities\n", opened->settings.startupScene.c_str(),
                loaded.getEntities().size());
            for (const Entity* root : loaded.getRootEntities())
                print(*root, 1);
            std::printf("Meshes: %s\n", meshSummary(loaded).c_str());

            // mkdtemp replaces the six X characters in place, which is why the template is a
            // writable string. Afterwards the same string holds the real folder name.
            std::string folder = (std::filesystem::temp_directory_path() / "solvarin-demo-XXXXXX").string();
            if (!::mkdtemp(folder.data())) {
                std::fprintf(stderr, "SolvarinDemo: cannot create a temporary folder\n");
                closeDemoProject();
                return 1;
            }
            const std::string copy = (std::filesystem::path(folder) / "Main.sscene").string();
            // The result is kept instead of returning at once, so that the size is still printed
            // and the temporary folder removed before a failed save ends the command.
            const bool saved = SceneSerializer::SaveScene(&loaded, copy);
            std::error_code ec;
            // The overload with an error code does not throw when the file is missing; the print
            // then shows 0 bytes.
            const auto bytes = std::filesystem::file_size(copy, ec);
            std::printf("Re-saved to %s: %s (%ju bytes)\n", copy.c_str(), saved ? "ok" : "failed",
                static_cast<uintmax_t>(ec ? 0 : bytes));
            // Loading the copy shows whether meshes and materials survived the save: its summary
            // should match the line printed for the startup scene. A failed save skips this step.
            Scene reloaded("Copy");
            if (saved && loadDemoScene(&reloaded, copy))
                std::printf("Copy meshes: %s\n", meshSummary(reloaded).c_str());
            // The copy is no longer needed once it has been loaded and summarised. The error code
            // form keeps a failed removal from throwing, and the result is not checked.
            std::filesystem::remove_all(folder, ec);
            if (!saved) {
                closeDemoProject();
                return 1;
            }
        }
        closeDemoProject();
    }

    // Start the engine headless, run a few edit and play frames, and stop it.
    {
        auto& engine = Solvarin::Engine::getInstance();
        // Without --metallib the renderer loads the library built beside the runtime.
        if (!engine.initialize(metallib ? metallib->c_str() : nullptr, true))
            return 1;
        auto& scenes = Solvarin::SceneManager::getInstance();
        // Three frames run in edit mode first, so both modes are updated and rendered at least
        // once.
        for (int i = 0; i < 3; ++i) {
            engine.update(1.0f / 60.0f);
            engine.render();
        }
        scenes.enterPlayMode();
        // The active scene is asked for after play mode has begun, so the pointer is the scene
        // being played. It may be null, and the print below then shows an empty name.
        const Scene* played = scenes.getActiveScene();
        for (int i = 0; i < 10; ++i) {
            engine.update(1.0f / 60.0f);
            engine.render();
        }
        // Printed before play mode ends, while the played scene and the time counters still belong
        // to the run. The cast matches the %ju format whatever the counter's own integer type.
        std::printf("Played '%s': %ju frames, %.3f s of game time\n", played ? played->getName().c_str() : "",
            static_cast<uintmax_t>(Solvarin::Time::s_FrameCount), Solvarin::Time::s_Time);
        // Play mode is left before the engine is shut down, the same order the scene tools command
        // uses.
        scenes.exitPlayMode();
        engine.shutdown();
    }
    return 0;
}

} // namespace SolvarinDemo::TourCommand
