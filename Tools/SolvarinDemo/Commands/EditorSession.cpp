// `SolvarinDemo editor-session`: a fixed editing session through the engine's viewport input and history.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoArguments.h"
#include "SolvarinDemo/DemoSession.h"
#include "Core/Log.h"
#include "Modules/Host/ModuleHost.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/GizmoSystem.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

using namespace Solvarin;
using Math::Vector3;

namespace SolvarinDemo::EditorSessionCommand {

namespace {

// Passes failures on to standard error; progress lines stay quiet.
class ErrorsOnly : public LogSink {
public:
    void write(LogLevel level, std::string_view line) override
    {
        // A string_view need not end in a null, so its length is passed as the precision. Lines of
        // other levels are dropped here and reach neither stream.
        if (level == LogLevel::Error)
            std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    }
};

} // namespace

// `editor-session <project>`: a fixed editing session in a new scene, driven
// through the engine's viewport input and history as the editor drives them.
int run(int argc, char** argv)
{
    int status = 0;
    const auto folder = projectFolderArgument(argc, argv, "editor-session", status);
    if (!folder)
        return status;
    const std::filesystem::path project = *folder;
    // Only the command's own lines go to standard output.
    const LogRedirect redirect(std::make_shared<ErrorsOnly>());
    // Locals are destroyed in reverse order, so the log redirect declared above is still in place
    // while this scope ends.
    ModuleHost::ExecutionScope scope;
    if (!openDemoProject(project))
        return 1;
    // One viewport size serves the camera's aspect ratio, the projection in `project2D` and the
    // mouse calls. If they disagreed, clicks would miss the points they are computed for.
    constexpr float kWidth = 1280.0f, kHeight = 720.0f;
    Engine& engine = Engine::getInstance();
    auto& scenes = SceneManager::getInstance();
    Scene* scene = scenes.createScene("Editor Session");
    scenes.setActiveScene(scene);
    scenes.setViewMode(SceneManager::ViewMode::Scene);
    Entity* eye = SceneCommands::createCamera(scene, "Main Camera");
    Camera* camera = eye ? eye->getComponent<Camera>() : nullptr;
    GizmoSystem* gizmo = engine.getGizmoSystem();
    // The project is open from here on, so each early return below closes it first.
    if (!camera || !gizmo) {
        std::fprintf(stderr, "SolvarinDemo: cannot set up the session\n");
        closeDemoProject();
        return 1;
    }
    eye->getTransform()->setLocalPosition({0.0f, 2.0f, 6.0f});
    eye->getTransform()->lookAt({0.0f, 0.0f, 0.0f});
    camera->setAspectRatio(kWidth / kHeight);
    // The main camera and the selection are static state, not owned by the new scene. Both are set
    // before any input is sent, and the history is emptied so that the cube's creation starts from
    // a clean undo list.
    Camera::s_MainCamera = camera;
    SelectionSystem::s_selectedEntities.clear();
    engine.resetEditorHistory();

    // View point (x from the left, y from the bottom) of a world point.
    auto project2D = [&](const Vector3& world) {
        // Dividing by w gives coordinates from -1 to 1, which are then scaled to the viewport: x/w
        // = 0 maps to 640 and y/w = 0.5 to 540. This holds only for points in front of the camera,
        // where w is positive.
        const Math::Vector4 clip = camera->getViewProjectionMatrix() * Math::Vector4(world, 1.0f);
        return Math::Vector2 {(clip.x / clip.w + 1.0f) * 0.5f * kWidth, (clip.y / clip.w + 1.0f) * 0.5f * kHeight};
    };
    auto history = [&] {
        std::printf("history undo '%s' redo '%s' entries %zu dirty %d\n", engine.getUndoEditorActionLabel().c_str(),
            engine.getRedoEditorActionLabel().c_str(), engine.getEditorUndoEntries().size(),
            engine.isEditorSceneDirty() ? 1 : 0);
    };
    std::string uuid;
    // The cube is looked up by uuid on each use, because undo and redo may remove and recreate the
    // entity, and a pointer kept from its creation could then dangle. `uuid` is captured by
    // reference and stays empty until the cube exists.
    auto cube = [&] { return SceneCommands::getEntityByUUID(scene, uuid); };
    auto position = [&](const char* step) {
        const Entity* entity = cube();
        // A missing cube prints as (0, 0, 0), so a zero position alone does not prove that the
        // cube is there.
        const Vector3 p = entity ? entity->getTransform()->getLocalPosition() : Vector3 {};
        std::printf("%s position (%.5f, %.5f, %.5f)\n", step, p.x, p.y, p.z);
    };
    // Press on the X arrow at 0.75 of its length, drag along its screen direction, release.
    auto dragX = [&](float pixels) {
        // Needs a live cube, since the lookup is dereferenced directly. The arrow is projected
        // afresh on each call, so a second drag starts from where the first one left the cube.
        const Vector3 origin = cube()->getTransform()->getPosition();
        const float length = 1.5f * gizmo->calculateGizmoScale(origin, camera, {kWidth, kHeight});
        const Math::Vector2 start = project2D(origin + Vector3::UnitX * (0.75f * length));
        // The direction is normalized in view space, so `pixels` is a distance on the screen: 100
        // ends the drag 100 pixels along the arrow, whatever the camera distance.
        const Math::Vector2 axis = (project2D(origin + Vector3::UnitX * length) - project2D(origin)).normalized();
        const Math::Vector2 end = start + axis * pixels;
        engine.handleMouseClick(start.x, start.y, kWidth, kHeight, false);
        engine.handleMouseDrag(end.x, end.y, kWidth, kHeight);
        engine.handleMouseUp();
        position("drag");
    };

    engine.beginEditorEntityCreateTransaction("Create Cube");
    Entity* created = SceneCommands::createCube(scene, "Demo Cube");
    // The commit comes before the null test, so the transaction begun above is matched by a commit
    // even when no cube was made.
    engine.commitEditorEntityCreateTransaction({created});
    if (!created) {
        std::fprintf(stderr, "SolvarinDemo: cannot create the cube\n");
        closeDemoProject();
        return 1;
    }
    uuid = created->getUUIDString();
    std::printf("create '%s' uuid %s undo '%s'\n", created->getName().c_str(), uuid.c_str(),
        engine.getUndoEditorActionLabel().c_str());

    // A press and release on the cube's projected centre, with no drag between them, selects it
    // the way a user's click would.
    const Math::Vector2 centre = project2D(created->getTransform()->getPosition());
    engine.handleMouseClick(centre.x, centre.y, kWidth, kHeight, false);
    engine.handleMouseUp();
    const Entity* picked = SelectionSystem::getSelectedEntity();
    std::printf("pick '%s'\n", picked ? picked->getName().c_str() : "");

    // The drags press on the gizmo of the selected entity, so they run only if the click picked
    // this very cube. Otherwise the output has no "drag" lines and goes straight on to the
    // history.
    if (picked == created) {
        dragX(100.0f);
        dragX(50.0f);
    }
    history();

    engine.undoEditorAction();
    position("undo");
    history();
    engine.undoEditorAction();
    // The name appears only if the uuid no longer finds an entity; empty quotes mean that the cube
    // is still in the scene.
    std::printf("undo removed '%s'\n", cube() ? "" : "Demo Cube");
    history();
    engine.redoEditorAction();
    // The lookup uses the uuid from the first creation, so a cube brought back under another uuid
    // would print as empty.
    std::printf("redo uuid %s\n", cube() ? cube()->getUUIDString().c_str() : "");
    history();
    engine.redoEditorAction();
    position("redo");
    history();

    // History and selection are emptied while the scene still exists, so neither keeps entries
    // about entities of the closed project.
    engine.resetEditorHistory();
    SelectionSystem::s_selectedEntities.clear();
    closeDemoProject();
    return 0;
}

} // namespace SolvarinDemo::EditorSessionCommand
