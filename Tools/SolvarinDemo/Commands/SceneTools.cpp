// `SolvarinDemo scene-tools`: HLOD building, asset reimport, the preview framing and the free camera.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoArguments.h"
#include "SolvarinDemo/DemoSession.h"
#include "Assets/AssetDatabase.h"
#include "Core/Log.h"
#include "Core/Math/AABB.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Meshes/Mesh.h"
#include "Runtime/EditorGeometry.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace SolvarinDemo::SceneToolsCommand {

namespace {

// Standard output gets only the free camera's own lines; failures still reach standard error.
class CameraLinesAndErrors : public LogSink {
public:
    // Errors are tested first, so an error line reaches standard error even when it begins with
    // the camera prefix. A line that is neither an error nor prefixed is dropped.
    void write(LogLevel level, std::string_view line) override
    {
        // The precision argument bounds the print by the view's length, because a string_view need
        // not end in a null character.
        if (level == LogLevel::Error)
            std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
        else if (line.rfind("[CinematicCamera]", 0) == 0)
            std::fprintf(stdout, "%.*s\n", int(line.size()), line.data());
    }
};

} // namespace

// `scene-tools <project>`: the sample's main scene through HLOD building, asset reimport, the
// animation preview's framing and, in play mode, the F4 free camera.
int run(int argc, char** argv)
{
    // The argument helper receives this by reference, and it becomes the exit code when no folder
    // comes back.
    int status = 0;
    const auto folder = projectFolderArgument(argc, argv, "scene-tools", status);
    if (!folder)
        return status;
    const std::filesystem::path project = *folder;
    // Only the command's own lines go to standard output.
    const LogRedirect redirect(std::make_shared<CameraLinesAndErrors>());
    ModuleHost::ExecutionScope scope;
    if (!openDemoProject(project))
        return 1;
    Engine& engine = Engine::getInstance();
    // From here on a failure has to undo what is already up: only the project at this point, the
    // engine and then the project once initialization has succeeded.
    if (!engine.initialize(nullptr, true)) {
        closeDemoProject();
        return 1;
    }
    auto& scenes = SceneManager::getInstance();
    const std::filesystem::path scenePath = project / "Scenes/Main.sscene";
    Scene* scene = scenes.createScene("Main");
    if (!loadDemoScene(scene, scenePath)) {
        engine.shutdown();
        closeDemoProject();
        return 1;
    }
    // The scene becomes the active one only after it has loaded, so the play mode further down
    // starts from a filled scene.
    scenes.setActiveScene(scene);

    std::vector<std::string> sources;
    // Triangles of the sources before merging, at three indices each: a mesh with 36 indices adds
    // 12. It is printed beside the proxy's own count so the two can be compared.
    size_t before = 0;
    // Names the scene lacks are skipped, so the printed source count is the number found and not
    // always three. An entity without a mesh still counts as a source but adds no triangles.
    for (const char* name : {"Platform", "Crate", "Crate (1)"})
        if (Entity* entity = scene->findEntityByName(name)) {
            sources.push_back(entity->getUUIDString());
            if (const auto* renderer = entity->getComponent<MeshRenderer>(); renderer && renderer->getMesh())
                before += renderer->getMesh()->indices.size() / 3;
        }
    // Both distances go in as -1. The lodStart and lodEnd that are printed are read back from the
    // proxy's component, not repeated from these arguments.
    if (Entity* proxy = SceneCommands::buildHLOD(scene, sources, -1.0f, -1.0f)) {
        const Mesh& mesh = *proxy->getComponent<MeshRenderer>()->getMesh();
        const auto* hlod = proxy->getComponent<HLODProxy>();
        std::printf("hlod sources %zu submeshes %zu triangles %zu from %zu lodStart %g lodEnd %g\n", sources.size(),
            mesh.submeshes.size(), mesh.indices.size() / 3, before, hlod->lodStart, hlod->lodEnd);
        // This must follow the print, because mesh and hlod refer to data reached through the
        // proxy. Removing it also keeps the proxy out of the preview and play steps below.
        scene->destroyEntity(proxy);
    } else {
        std::printf("hlod none\n");
    }

    AssetDatabase& assets = AssetDatabase::getInstance();
    for (const auto& [kind, path] : {std::pair {"texture", "Assets/Textures/Checker.png"},
             std::pair {"model", "Assets/Models/Crate.obj"}}) {
        const std::string guid = assets.getGuidForPath((project / path).string());
        // The kind is a plain character pointer, so it is wrapped in a string to compare the text
        // and not the addresses.
        const bool done = std::string(kind) == "texture" ? SceneCommands::reimportTextureAsset(scene, guid)
                                                         : SceneCommands::reimportModelAsset(scene, guid);
        std::printf("reimport %s %s %s\n", kind, path, done ? "true" : "false");
    }

    Entity* crate = scene->findEntityByName("Crate");
    // Without a crate the target is set to an empty string. The check on the camera and the target
    // below covers the case where either one comes back null.
    engine.setAnimationPreviewTargetUUID(crate ? crate->getUUIDString() : std::string());
    Scene* preview = engine.ensureAnimationPreviewScene(scene);
    Camera* previewCamera = engine.ensureAnimationPreviewCamera(preview);
    Entity* target = engine.resolveAnimationPreviewTarget(preview);
    if (previewCamera && target) {
        // Playback is applied before framing, and the bounds are measured after both, so the
        // framing and the printed look point work from the target as playback left it.
        engine.applyAnimationPreviewPlayback(target);
        engine.frameAnimationPreviewCamera(previewCamera, target);
        AABB box {Vector3::Zero, Vector3::Zero};
        bool found = false;
        EditorGeometry::AccumulateRenderableHierarchyBounds(target, box, found);
        const Vector3 size = box.max - box.min;
        // The look point is worked out here from the bounds: their centre raised by a fifth of
        // their height. A box from y 0 to y 2 has its centre at 1 and a look height of 1.4.
        const Vector3 look = box.center() + Vector3(0.0f, 0.2f * size.y, 0.0f);
        const Vector3 at = previewCamera->getEntity()->getTransform()->getPosition();
        std::printf("preview camera (%.4f, %.4f, %.4f) look (%.4f, %.4f, %.4f)\n", at.x, at.y, at.z, look.x, look.y,
            look.z);
    } else {
        std::printf("preview none\n");
    }
    // The preview target is cleared before play mode begins.
    engine.setAnimationPreviewTargetUUID("");

    scenes.enterPlayMode();
    std::fflush(stdout);
    // One frame runs in play mode before the first key arrives.
    engine.update(1.0f / 60.0f);
    // Holds a key for one update and leaves it released for one more. The released frame is what
    // separates the three equal codes in the list below into three presses instead of one long
    // hold. Flushing after each press puts its lines out before the next key is sent.
    auto press = [&](unsigned short key) {
        engine.handleKeyDown(key);
        engine.update(1.0f / 60.0f);
        engine.handleKeyUp(key);
        engine.update(1.0f / 60.0f);
        std::fflush(stdout);
    };
    // F4, "]" three times, Z, F4 as the hosts send them.
    for (unsigned short key : {118, 30, 30, 30, 6, 118})
        press(key);

    // Teardown runs in the reverse order of setup: play mode, then the engine, then the project.
    scenes.exitPlayMode();
    engine.shutdown();
    closeDemoProject();
    return 0;
}

} // namespace SolvarinDemo::SceneToolsCommand
