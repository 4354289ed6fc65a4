// Headless demo: builds a small entity hierarchy in memory and prints it with
// world positions, next to the sample project it was given; then starts the
// engine headless (on the shader library that --metallib names, if any), plays
// a few frames and shuts it down. `SolvarinDemo render ...` renders a scene of a
// project into an off-screen surface and writes the last picture as a PNG.
#include "Animation/Skeleton.h"
#include "Assets/AssetDatabase.h"
#include "Assets/Images/PngWriter.h"
#include "Assets/Project.h"
#include "Baker/OutputLightmap.h"
#include "Baking/CyclesBakeJobs.h"
#include "Baking/CyclesLightmapBaker.h"
#include "Baking/ProbeVolumeBake.h"
#include "Baking/StaticLightingBakeResults.h"
#include "Baking/StaticLightingLayout.h"
#include "Core/AtomicFile.h"
#include "Core/Log.h"
#include "Core/Math/AABB.h"
#include "Core/Time.h"
#include "DemoInteractions.h"
#include "DemoPlayUI.h"
#include "Runtime/SaveGameSystem.h"
#include "UI/Runtime/RuntimeUISystem.h"
#include "DemoSense.h"
#include "Animation/AnimationClip.h"
#include "Gameplay/Creatures/CreaturePerception.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Modules/Services/Actors/ActorDriverAccess.h"
#include "DemoUIDump.h"
#include "DemoVolume.h"
#include "DemoWater.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Quests/QuestSystem.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ModuleSaves.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/PresentationLayer.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/EditorGeometry.h"
#include "Runtime/Engine.h"
#include "Runtime/HostKeyCodes.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/GizmoSystem.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"
#include "UI/Document/DocumentContext.h"
#include "UI/ModuleServices/ModuleUI.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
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

// `--cook-environment SRC OUT`: cooks a panorama into a `.senv` file on a headless renderer and prints the
// three cube sizes read back from the file's header.
int cookEnvironment(const std::optional<std::string>& metallib, const std::string& source, const std::string& output)
{
    Renderer renderer;
    if (!renderer.initialize(metallib ? metallib->c_str() : nullptr))
        return 1;
    const bool cooked = renderer.environment().saveCookedEnvironmentMap(source, output);
    renderer.shutdown();
    if (!cooked) {
        std::fprintf(stderr, "SolvarinDemo: cannot cook %s into %s\n", source.c_str(), output.c_str());
        return 1;
    }
    std::ifstream file(output, std::ios::binary);
    uint32_t header[8] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof(header))) {
        std::fprintf(stderr, "SolvarinDemo: cannot read %s\n", output.c_str());
        return 1;
    }
    std::printf("Cooked %s\n", output.c_str());
    const char* names[3] = {"environment", "prefiltered", "irradiance"};
    for (int i = 0; i < 3; ++i)
        std::printf("%s cube %u x %u, %u %s\n", names[i], header[2 + 2 * i], header[2 + 2 * i], header[3 + 2 * i],
            header[3 + 2 * i] == 1 ? "mip" : "mips");
    return 0;
}

// Prints the enter and exit hooks its entity hears, with the frame they came in.
class ContactPrinter : public Component {
public:
    std::string getTypeName() const override { return "ContactPrinter"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(ContactPrinter)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<ContactPrinter>(); }

    static inline int s_frame = 0;

    void OnCollisionEnter(const PhysicsContact& c) override { print("OnCollisionEnter", c); }
    void OnCollisionExit(const PhysicsContact& c) override { print("OnCollisionExit", c); }
    void OnTriggerEnter(const PhysicsContact& c) override { print("OnTriggerEnter", c); }
    void OnTriggerExit(const PhysicsContact& c) override { print("OnTriggerExit", c); }

private:
    void print(const char* hook, const PhysicsContact& c)
    {
        std::printf("frame %d %s '%s' other '%s'\n", s_frame, hook, getEntity()->getName().c_str(),
            c.other ? c.other->getName().c_str() : "");
    }
};

void printBodies(Scene& scene, int frame)
{
    PhysicsWorld* world = scene.getPhysicsWorld();
    for (const auto& entity : scene.getEntities()) {
        const Rigidbody* body = entity->getComponent<Rigidbody>();
        if (!body || body->getType() != RigidbodyType::Dynamic || !entity->getComponent<PhysicsCollider>())
            continue;
        PhysicsWorld::BodyMotionSnapshot motion;
        const bool known = world && world->sampleBodyMotion(entity.get(), {}, motion);
        const Vector3 p = entity->getTransform()->getPosition();
        std::printf("frame %d '%s' position (%.3f, %.3f, %.3f) %s\n", frame, entity->getName().c_str(), p.x, p.y, p.z,
            known && motion.awake ? "awake" : "asleep");
    }
}

// The frame count of `simulate` and `walk` (argument 4 of 5); nothing, after printing the usage, when
// the arguments do not fit.
std::optional<int> parseFrameCount(int argc, char** argv, const char* usage)
{
    char* end = nullptr;
    const long frames = argc == 5 ? std::strtol(argv[4], &end, 10) : 0;
    if (argc != 5 || !end || *end != '\0' || frames <= 0 || frames > 1000000) {
        std::fputs(usage, stderr);
        return std::nullopt;
    }
    return int(frames);
}

// Opens the project's `Project.sproj`; false after the reason on standard error ("SolvarinDemo: cannot open
// <file>: <why>" or "SolvarinDemo: cannot load game module <id>: <why>").
bool openDemoProject(const std::filesystem::path& project)
{
    const auto opened = Solvarin::ProjectManager::getInstance().open((project / "Project.sproj").string());
    if (opened)
        return true;
    std::fprintf(stderr, "SolvarinDemo: %s\n", opened.error().c_str());
    return false;
}

// "<command> <project folder>": the folder, or nothing with `status` set after the usage (2) or the missing
// project (1) on standard error.
std::optional<std::filesystem::path> projectFolderArgument(int argc, char** argv, const char* command, int& status)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: SolvarinDemo %s <project folder>\n", command);
        status = 2;
        return std::nullopt;
    }
    const std::filesystem::path project = argv[2];
    if (!std::filesystem::is_regular_file(project / "Project.sproj")) {
        std::fprintf(stderr, "SolvarinDemo: no project at %s\n", project.c_str());
        status = 1;
        return std::nullopt;
    }
    return project;
}

// The standard log streams give way to `sink` for as long as this lives.
class LogRedirect {
public:
    explicit LogRedirect(std::shared_ptr<Solvarin::LogSink> sink)
        : m_sink(std::move(sink))
    {
        Solvarin::Log::removeSink(Solvarin::Log::standardStreams());
        Solvarin::Log::addSink(m_sink);
    }
    ~LogRedirect()
    {
        Solvarin::Log::removeSink(m_sink);
        Solvarin::Log::addSink(Solvarin::Log::standardStreams());
    }
    LogRedirect(const LogRedirect&) = delete;
    LogRedirect& operator=(const LogRedirect&) = delete;

private:
    std::shared_ptr<Solvarin::LogSink> m_sink;
};

// Opens the project, starts the engine headless, loads the scene and enters play mode on it. Null after
// one line on standard error, with everything it started stopped again; `stopPlaying` ends a session.
Scene* startPlaying(const std::filesystem::path& project, const std::string& scene,
    const std::optional<std::string>& metallib, bool headless = true)
{
    const std::filesystem::path scenePath = project / scene;
    if (!openDemoProject(project))
        return nullptr;
    auto& projects = Solvarin::ProjectManager::getInstance();
    auto& engine = Solvarin::Engine::getInstance();
    if (!engine.initialize(metallib ? metallib->c_str() : nullptr, headless)) {
        projects.closeProject();
        return nullptr;
    }
    auto& scenes = Solvarin::SceneManager::getInstance();
    Scene* loaded = scenes.createScene(scenePath.stem().string());
    if (!std::filesystem::is_regular_file(scenePath) || !SceneSerializer::LoadScene(loaded, scenePath.string())) {
        std::fprintf(stderr, "SolvarinDemo: cannot load %s\n", scenePath.c_str());
        engine.shutdown();
        projects.closeProject();
        return nullptr;
    }
    scenes.setActiveScene(loaded);
    scenes.enterPlayMode();
    Scene* played = scenes.getActiveScene();
    if (!scenes.isPlaying() || !played) {
        std::fprintf(stderr, "SolvarinDemo: cannot play %s\n", scenePath.c_str());
        scenes.exitPlayMode();
        engine.shutdown();
        projects.closeProject();
        return nullptr;
    }
    return played;
}

void stopPlaying()
{
    Solvarin::SceneManager::getInstance().exitPlayMode();
    Solvarin::Engine::getInstance().shutdown();
    Solvarin::ProjectManager::getInstance().closeProject();
}

// `simulate <project> <scene> <frames>`: plays a scene headless for that many engine
// frames of one fixed step each and prints the bodies and the contact hooks.
int simulate(int argc, char** argv, const std::optional<std::string>& metallib)
{
    const std::optional<int> frames
        = parseFrameCount(argc, argv, "usage: SolvarinDemo simulate <project folder> <scene path> <frames>\n");
    if (!frames)
        return 2;
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* played = startPlaying(argv[2], argv[3], metallib);
    if (!played)
        return 1;
    auto& engine = Solvarin::Engine::getInstance();
    for (const auto& entity : played->getEntities()) {
        if (entity->getComponent<PhysicsCollider>())
            entity->addComponent<ContactPrinter>();
    }
    const float step = played->getPhysicsWorld() ? played->getPhysicsWorld()->getFixedTimeStep() : 1.0f / 60.0f;
    for (int frame = 0; frame < *frames; ++frame) {
        ContactPrinter::s_frame = frame;
        engine.update(step);
        if (frame % 60 == 0 || frame == *frames - 1)
            printBodies(*played, frame);
    }
    stopPlaying();
    return 0;
}

// Passes failures on to standard error; progress lines stay quiet.
class ErrorsOnly : public LogSink {
public:
    void write(LogLevel level, std::string_view line) override
    {
        if (level == LogLevel::Error)
            std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    }
};

// `editor-session <project>`: a fixed editing session in a new scene, driven
// through the engine's viewport input and history as the editor drives them.
int editorSession(int argc, char** argv)
{
    int status = 0;
    const auto folder = projectFolderArgument(argc, argv, "editor-session", status);
    if (!folder)
        return status;
    const std::filesystem::path project = *folder;
    // Only the command's own lines go to standard output.
    const LogRedirect redirect(std::make_shared<ErrorsOnly>());
    ModuleHost::ExecutionScope scope;
    if (!openDemoProject(project))
        return 1;
    auto& projects = Solvarin::ProjectManager::getInstance();
    constexpr float kWidth = 1280.0f, kHeight = 720.0f;
    Engine& engine = Engine::getInstance();
    auto& scenes = SceneManager::getInstance();
    Scene* scene = scenes.createScene("Editor Session");
    scenes.setActiveScene(scene);
    scenes.setViewMode(SceneManager::ViewMode::Scene);
    Entity* eye = SceneCommands::createCamera(scene, "Main Camera");
    Camera* camera = eye ? eye->getComponent<Camera>() : nullptr;
    GizmoSystem* gizmo = engine.getGizmoSystem();
    if (!camera || !gizmo) {
        std::fprintf(stderr, "SolvarinDemo: cannot set up the session\n");
        projects.closeProject();
        return 1;
    }
    eye->getTransform()->setLocalPosition({0.0f, 2.0f, 6.0f});
    eye->getTransform()->lookAt({0.0f, 0.0f, 0.0f});
    camera->setAspectRatio(kWidth / kHeight);
    Camera::s_MainCamera = camera;
    SelectionSystem::s_selectedEntities.clear();
    engine.resetEditorHistory();

    // View point (x from the left, y from the bottom) of a world point.
    auto project2D = [&](const Vector3& world) {
        const Math::Vector4 clip = camera->getViewProjectionMatrix() * Math::Vector4(world, 1.0f);
        return Math::Vector2 {(clip.x / clip.w + 1.0f) * 0.5f * kWidth, (clip.y / clip.w + 1.0f) * 0.5f * kHeight};
    };
    auto history = [&] {
        std::printf("history undo '%s' redo '%s' entries %zu dirty %d\n", engine.getUndoEditorActionLabel().c_str(),
            engine.getRedoEditorActionLabel().c_str(), engine.getEditorUndoEntries().size(),
            engine.isEditorSceneDirty() ? 1 : 0);
    };
    std::string uuid;
    auto cube = [&] { return SceneCommands::getEntityByUUID(scene, uuid); };
    auto position = [&](const char* step) {
        const Entity* entity = cube();
        const Vector3 p = entity ? entity->getTransform()->getLocalPosition() : Vector3 {};
        std::printf("%s position (%.5f, %.5f, %.5f)\n", step, p.x, p.y, p.z);
    };
    // Press on the X arrow at 0.75 of its length, drag along its screen direction, release.
    auto dragX = [&](float pixels) {
        const Vector3 origin = cube()->getTransform()->getPosition();
        const float length = 1.5f * gizmo->calculateGizmoScale(origin, camera, {kWidth, kHeight});
        const Math::Vector2 start = project2D(origin + Vector3::UnitX * (0.75f * length));
        const Math::Vector2 axis = (project2D(origin + Vector3::UnitX * length) - project2D(origin)).normalized();
        const Math::Vector2 end = start + axis * pixels;
        engine.handleMouseClick(start.x, start.y, kWidth, kHeight, false);
        engine.handleMouseDrag(end.x, end.y, kWidth, kHeight);
        engine.handleMouseUp();
        position("drag");
    };

    engine.beginEditorEntityCreateTransaction("Create Cube");
    Entity* created = SceneCommands::createCube(scene, "Demo Cube");
    engine.commitEditorEntityCreateTransaction({created});
    if (!created) {
        std::fprintf(stderr, "SolvarinDemo: cannot create the cube\n");
        projects.closeProject();
        return 1;
    }
    uuid = created->getUUIDString();
    std::printf("create '%s' uuid %s undo '%s'\n", created->getName().c_str(), uuid.c_str(),
        engine.getUndoEditorActionLabel().c_str());

    const Math::Vector2 centre = project2D(created->getTransform()->getPosition());
    engine.handleMouseClick(centre.x, centre.y, kWidth, kHeight, false);
    engine.handleMouseUp();
    const Entity* picked = SelectionSystem::getSelectedEntity();
    std::printf("pick '%s'\n", picked ? picked->getName().c_str() : "");

    if (picked == created) {
        dragX(100.0f);
        dragX(50.0f);
    }
    history();

    engine.undoEditorAction();
    position("undo");
    history();
    engine.undoEditorAction();
    std::printf("undo removed '%s'\n", cube() ? "" : "Demo Cube");
    history();
    engine.redoEditorAction();
    std::printf("redo uuid %s\n", cube() ? cube()->getUUIDString().c_str() : "");
    history();
    engine.redoEditorAction();
    position("redo");
    history();

    engine.resetEditorHistory();
    SelectionSystem::s_selectedEntities.clear();
    scenes.destroyAllScenes();
    projects.closeProject();
    return 0;
}

// Standard output gets only the free camera's own lines; failures still reach standard error.
class CameraLinesAndErrors : public LogSink {
public:
    void write(LogLevel level, std::string_view line) override
    {
        if (level == LogLevel::Error)
            std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
        else if (line.rfind("[CinematicCamera]", 0) == 0)
            std::fprintf(stdout, "%.*s\n", int(line.size()), line.data());
    }
};

// `scene-tools <project>`: the sample's main scene through HLOD building, asset reimport, the
// animation preview's framing and, in play mode, the F4 free camera.
int sceneTools(int argc, char** argv)
{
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
    auto& projects = Solvarin::ProjectManager::getInstance();
    Engine& engine = Engine::getInstance();
    if (!engine.initialize(nullptr, true)) {
        projects.closeProject();
        return 1;
    }
    auto& scenes = SceneManager::getInstance();
    const std::filesystem::path scenePath = project / "Scenes/Main.sscene";
    Scene* scene = scenes.createScene("Main");
    if (!SceneSerializer::LoadScene(scene, scenePath.string())) {
        std::fprintf(stderr, "SolvarinDemo: cannot load %s\n", scenePath.c_str());
        engine.shutdown();
        projects.closeProject();
        return 1;
    }
    scenes.setActiveScene(scene);

    std::vector<std::string> sources;
    size_t before = 0;
    for (const char* name : {"Platform", "Crate", "Crate (1)"})
        if (Entity* entity = scene->findEntityByName(name)) {
            sources.push_back(entity->getUUIDString());
            if (const auto* renderer = entity->getComponent<MeshRenderer>(); renderer && renderer->getMesh())
                before += renderer->getMesh()->indices.size() / 3;
        }
    if (Entity* proxy = SceneCommands::buildHLOD(scene, sources, -1.0f, -1.0f)) {
        const Mesh& mesh = *proxy->getComponent<MeshRenderer>()->getMesh();
        const auto* hlod = proxy->getComponent<HLODProxy>();
        std::printf("hlod sources %zu submeshes %zu triangles %zu from %zu lodStart %g lodEnd %g\n", sources.size(),
            mesh.submeshes.size(), mesh.indices.size() / 3, before, hlod->lodStart, hlod->lodEnd);
        scene->destroyEntity(proxy);
    } else {
        std::printf("hlod none\n");
    }

    AssetDatabase& assets = AssetDatabase::getInstance();
    for (const auto& [kind, path] : {std::pair {"texture", "Assets/Textures/Checker.png"},
             std::pair {"model", "Assets/Models/Crate.obj"}}) {
        const std::string guid = assets.getGuidForPath((project / path).string());
        const bool done = std::string(kind) == "texture" ? SceneCommands::reimportTextureAsset(scene, guid)
                                                         : SceneCommands::reimportModelAsset(scene, guid);
        std::printf("reimport %s %s %s\n", kind, path, done ? "true" : "false");
    }

    Entity* crate = scene->findEntityByName("Crate");
    engine.setAnimationPreviewTargetUUID(crate ? crate->getUUIDString() : std::string());
    Scene* preview = engine.ensureAnimationPreviewScene(scene);
    Camera* previewCamera = engine.ensureAnimationPreviewCamera(preview);
    Entity* target = engine.resolveAnimationPreviewTarget(preview);
    if (previewCamera && target) {
        engine.applyAnimationPreviewPlayback(target);
        engine.frameAnimationPreviewCamera(previewCamera, target);
        AABB box {Vector3::Zero, Vector3::Zero};
        bool found = false;
        EditorGeometry::AccumulateRenderableHierarchyBounds(target, box, found);
        const Vector3 size = box.max - box.min;
        const Vector3 look = box.center() + Vector3(0.0f, 0.2f * size.y, 0.0f);
        const Vector3 at = previewCamera->getEntity()->getTransform()->getPosition();
        std::printf("preview camera (%.4f, %.4f, %.4f) look (%.4f, %.4f, %.4f)\n", at.x, at.y, at.z, look.x, look.y,
            look.z);
    } else {
        std::printf("preview none\n");
    }
    engine.setAnimationPreviewTargetUUID("");

    scenes.enterPlayMode();
    std::fflush(stdout);
    engine.update(1.0f / 60.0f);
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

    scenes.exitPlayMode();
    engine.shutdown();
    projects.closeProject();
    return 0;
}

// `render`: one scene of a project through Engine::render into an off-screen surface.

constexpr const char* kRenderUsage
    = "usage: SolvarinDemo render <project folder> <scene> --size WxH [--frames N] --out FILE "
      "[--view game|scene] [--capture-out FILE] [--setting SECTION.KEY=VALUE]... [--metallib PATH] "
      "[--gpu-memory-report] [--peer-features] [--play]\n"
      "       [--ui-dump] [--extension-status] [--volume-stats]\n";

struct RenderArguments {
    std::filesystem::path project;
    std::string scene;
    uint32_t width = 0, height = 0;
    /// One frame unless `--frames` says otherwise.
    int frames = 1;
    std::string out;
    std::string captureOut;
    bool sceneView = false;
    std::vector<std::pair<std::string, std::string>> settings;
    std::optional<std::string> metallib;
    /// Asks the running engine for a GPU memory report before the first frame.
    bool gpuMemoryReport = false;
    /// Enters play mode before the first frame, so module components start and update.
    bool play = false;
    /// Binds a document context of the render size for module documents and prints them after the frames.
    bool uiDump = false;
    /// Prints the status of the project's module render extensions after the frames.
    bool extensionStatus = false;
    /// Prints the volume pass's figures after each frame's line.
    bool volumeStats = false;
};

bool parseCount(const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return value >= low && value <= high;
}

std::optional<RenderArguments> parseRenderArguments(int argc, char** argv)
{
    RenderArguments args;
    std::vector<std::string> positional;
    bool haveSize = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            const std::string value = argv[++i];
            const size_t x = value.find('x');
            long long w = 0, h = 0;
            // The device decides how large a view it can hold (`sizeFitsDevice`).
            if (x == std::string::npos || !parseCount(value.substr(0, x), 1, 1 << 20, w)
                || !parseCount(value.substr(x + 1), 1, 1 << 20, h))
                return std::nullopt;
            args.width = static_cast<uint32_t>(w);
            args.height = static_cast<uint32_t>(h);
            haveSize = true;
        } else if (arg == "--frames" && hasValue) {
            long long n = 0;
            if (!parseCount(argv[++i], 1, 100000, n))
                return std::nullopt;
            args.frames = static_cast<int>(n);
        } else if (arg == "--out" && hasValue) {
            args.out = argv[++i];
        } else if (arg == "--capture-out" && hasValue) {
            args.captureOut = argv[++i];
            if (args.captureOut.empty())
                return std::nullopt;
        } else if (arg == "--view" && hasValue) {
            const std::string view = argv[++i];
            if (view != "game" && view != "scene")
                return std::nullopt;
            args.sceneView = view == "scene";
        } else if (arg == "--setting" && hasValue) {
            const std::string setting = argv[++i];
            const size_t dot = setting.find('.'), equals = setting.find('=');
            if (dot == std::string::npos || equals == std::string::npos || dot == 0 || equals < dot + 2)
                return std::nullopt;
            args.settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        } else if (arg == "--metallib" && hasValue && !args.metallib) {
            args.metallib = argv[++i];
        } else if (arg == "--ui-dump") {
            args.uiDump = true;
        } else if (arg == "--extension-status") {
            args.extensionStatus = true;
        } else if (arg == "--gpu-memory-report") {
            args.gpuMemoryReport = true;
        } else if (arg == "--play") {
            args.play = true;
        } else if (arg == "--volume-stats") {
            args.volumeStats = true;
        } else if (arg == "--peer-features") {
            // What the peer benchmark's renderer draws too: no post chain (so no tone mapping, ambient
            // occlusion or contact shadows) and no per-object shadow maps. Later settings still apply.
            args.settings.insert(args.settings.begin(),
                {{"postProcess.enabled", "false"}, {"postProcess.perObjectShadows", "false"}});
        } else if (arg.rfind("--", 0) == 0) {
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2 || !haveSize || args.out.empty())
        return std::nullopt;
    args.project = positional[0];
    args.scene = positional[1];
    return args;
}

/// Applies `SECTION.KEY=VALUE` to the document's "sceneSettings": the value as JSON, else as a string; a
/// "quality" key also turns on the scene's project override. False, naming the setting, when the section or
/// key does not exist.
bool applySettingOverrides(nlohmann::json& document, const RenderArguments& args, std::string& unknown)
{
    for (const auto& [key, value] : args.settings) {
        const size_t dot = key.find('.');
        const std::string section = key.substr(0, dot), field = key.substr(dot + 1);
        auto settings = document.find("sceneSettings");
        if (settings == document.end() || !settings->is_object() || !settings->contains(section)
            || !(*settings)[section].is_object() || !(*settings)[section].contains(field)) {
            unknown = key;
            return false;
        }
        nlohmann::json parsed = nlohmann::json::parse(value, nullptr, false);
        (*settings)[section][field] = parsed.is_discarded() ? nlohmann::json(value) : parsed;
        // A quality setting asked for on the command line wins over the project's render profile.
        if (section == "quality" && field != "overrideProject" && (*settings)[section].contains("overrideProject"))
            (*settings)[section]["overrideProject"] = true;
    }
    return true;
}

/// The presented picture as RGBA8 rows (the drawables are BGRA8).
std::vector<uint8_t> rgbaPixels(const GPU::PresentationLayer::Image& image)
{
    std::vector<uint8_t> pixels = image.bytes;
    if (image.pixelFormat == GPU::PixelFormat::BGRA8Unorm || image.pixelFormat == GPU::PixelFormat::BGRA8Unorm_sRGB) {
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            std::swap(pixels[i], pixels[i + 2]);
    }
    return pixels;
}

bool writePng(const std::string& path, const GPU::PresentationLayer::Image& image)
{
    const std::vector<uint8_t> pixels = rgbaPixels(image);
    if (pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
        return false;
    return WriteRGBA8PNG(path, pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height));
}

/// Captures colour and depth of the main camera at the render size and publishes the export buffer (colour
/// RGBA8 rows, then f32 depth rows). False after printing one line.
bool writeCapture(Renderer& renderer, Scene& scene, const RenderArguments& args)
{
    Camera* camera = Camera::s_MainCamera;
    if (!camera) {
        std::fprintf(stderr, "SolvarinDemo: no main camera to capture\n");
        return false;
    }
    const uint32_t flags = SpatialCaptureFlags::Color | SpatialCaptureFlags::Depth;
    SVSpatialCameraView view {};
    SVRuntimeCameraTiming timing {};
    GPU::Buffer* buffer = nullptr;
    SpatialCameraCapture& capture = renderer.spatialCameraCapture();
    if (!capture.capture(&scene, camera, args.width, args.height, flags, &view, &timing, nullptr, nullptr)
        || !(buffer = capture.exportBuffer())) {
        std::fprintf(stderr, "SolvarinDemo: capture of %ux%u failed\n", args.width, args.height);
        return false;
    }
    const SpatialExportLayout layout(args.width, args.height, false);
    const auto* bytes = static_cast<const uint8_t*>(buffer->contents());
    if (!AtomicFile::write(args.captureOut, std::span(bytes, static_cast<size_t>(layout.bufferSize())))) {
        std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", args.captureOut.c_str());
        return false;
    }
    std::printf("wrote %s %ux%u\n", args.captureOut.c_str(), args.width, args.height);
    return true;
}

/// Bytes of GPU memory a view of this size takes, generously: about 96 a pixel for the float colour, post
/// and fog targets, decal and G-buffer targets, depth and its pyramid, the half-size reflection, occlusion
/// and bloom chains, post-effect outputs and three drawables; each sample adds colour and depth.
uint64_t estimatedViewBytes(uint32_t width, uint32_t height, int samples)
{
    const uint64_t perPixel = 96 + (samples > 1 ? 12 * static_cast<uint64_t>(samples) : 0);
    return static_cast<uint64_t>(width) * height * perPixel;
}

/// Whether the device can hold a view of the asked size: no side above its texture limit, and the estimate
/// within the memory it has free (a larger view would fail its targets or page for minutes). False after one
/// line.
bool sizeFitsDevice(const GPU::Device& device, const RenderArguments& args, int samples)
{
    const uint32_t limit = device.maxTextureSize();
    if (args.width > limit || args.height > limit) {
        std::fprintf(stderr, "SolvarinDemo: --size %ux%u is above this GPU's texture limit of %u\n",
            args.width, args.height, limit);
        return false;
    }
    const uint64_t needed = estimatedViewBytes(args.width, args.height, samples);
    const uint64_t total = device.recommendedMaxWorkingSetSize(), used = device.currentAllocatedSize();
    const uint64_t free = total > used ? total - used : 0;
    if (needed > free) {
        std::fprintf(stderr,
            "SolvarinDemo: --size %ux%u needs about %ju MiB of GPU memory, more than the %ju MiB "
            "this GPU has free\n",
            args.width, args.height, static_cast<uintmax_t>((needed + (1u << 20) - 1) >> 20),
            static_cast<uintmax_t>(free >> 20));
        return false;
    }
    return true;
}

/// The GPU time in milliseconds of the frame that `Engine::render` just committed, after waiting for it: the
/// renderer's statistics carry the last frame that had completed when this one started, which is none in the
/// first frames. 0 when the frame committed nothing or failed.
double ownGpuFrameTimeMs(const Renderer& renderer, uint32_t submittedBefore)
{
    const uint32_t submitted = renderer.frameDriver().getSubmittedFrameCount();
    if (submitted == submittedBefore)
        return 0.0;
    GPU::CommandBuffer* frame = renderer.frameDriver().getInFlightCommandBuffer((submitted - 1) % Renderer::kFrameSlots);
    if (!frame)
        return 0.0;
    frame->waitUntilCompleted();
    if (frame->status() != GPU::CommandBufferStatus::Completed
        || frame->gpuEndTime() <= frame->gpuStartTime())
        return 0.0;
    return (frame->gpuEndTime() - frame->gpuStartTime()) * 1000.0;
}

/// Creates this process's GPU memory report request file, as an outside tool would. False after one line.
bool requestGpuMemoryReport()
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    const std::filesystem::path request
        = folder / ("solvarin-gpu-memory-" + std::to_string(::getpid()) + ".request");
    if (ec || !std::ofstream(request)) {
        std::fprintf(stderr, "SolvarinDemo: cannot create %s\n", request.c_str());
        return false;
    }
    return true;
}

// `--ui-dump`: the headless engine runs no runtime UI, so module documents get a context of the render
// size here, a frame step like the runtime UI's, and a listing after the frames.
std::unique_ptr<DocumentContext> bindModuleDocumentContext(const RenderArguments& args)
{
    if (!args.uiDump)
        return nullptr;
    auto context = std::make_unique<DocumentContext>(
        *ModuleUI::fileInterface(), static_cast<int>(args.width), static_cast<int>(args.height), 1.0f);
    ModuleUI::bind(context.get());
    return context;
}

void stepModuleDocuments(const DocumentContext* context, Scene* scene)
{
    if (!context)
        return;
    if (ModuleUI::hasModal())
        ModuleUI::processInput(InputManager::getInstance());
    ModuleUI::setGameplayVisibility(scene, !ModuleUI::hasModal());
}

void dumpModuleDocuments(std::unique_ptr<DocumentContext>& context)
{
    if (!context)
        return;
    std::fputs(ModuleUI::describeDocuments().c_str(), stdout);
    ModuleUI::shutdown();
    context.reset();
}

int runRender(int argc, char** argv)
{
    const std::optional<RenderArguments> parsed = parseRenderArguments(argc, argv);
    if (!parsed) {
        std::fputs(kRenderUsage, stderr);
        return 2;
    }
    const RenderArguments& args = *parsed;
    if (!std::filesystem::is_directory(args.project)) {
        std::fprintf(stderr, "SolvarinDemo: no project folder at %s\n", args.project.c_str());
        return 1;
    }
    const std::filesystem::path scenePath = args.project / args.scene;
    std::ifstream file(scenePath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "SolvarinDemo: cannot read %s: %s\n", scenePath.c_str(), std::strerror(errno));
        return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        std::fprintf(stderr, "SolvarinDemo: cannot load %s: not a scene document\n", scenePath.c_str());
        return 1;
    }
    std::string unknown;
    if (!applySettingOverrides(document, args, unknown)) {
        std::fprintf(stderr, "SolvarinDemo: unknown setting %s\n", unknown.c_str());
        std::fputs(kRenderUsage, stderr);
        return 2;
    }

    ModuleHost::ExecutionScope scope;
    if (!openDemoProject(args.project))
        return 1;
    auto& projects = Solvarin::ProjectManager::getInstance();
    Engine& engine = Engine::getInstance();
    if (!engine.initialize(args.metallib ? args.metallib->c_str() : nullptr, true)) {
        projects.closeProject();
        return 1;
    }
    int status = 0;
    {
        SceneManager& scenes = SceneManager::getInstance();
        Scene* scene = scenes.createScene("Render");
        if (!SceneSerializer::DeserializeScene(scene, document.dump(), scenePath.string())) {
            std::fprintf(stderr, "SolvarinDemo: cannot load %s\n", scenePath.c_str());
            status = 1;
        } else {
            scenes.setActiveScene(scene);
            if (args.play) {
                // As `simulate` does: the played copy is what updates and renders from here on.
                scenes.enterPlayMode();
                Scene* played = scenes.getActiveScene();
                if (!scenes.isPlaying() || !played) {
                    std::fprintf(stderr, "SolvarinDemo: cannot play %s\n", scenePath.c_str());
                    status = 1;
                } else {
                    scene = played;
                }
            }
            // The game view draws nothing without a camera; the scene view brings the editor's own.
            if (status == 0 && !args.sceneView && !scenes.getGameCamera()) {
                std::fprintf(
                    stderr, "SolvarinDemo: %s has no enabled camera for the game view\n", scenePath.c_str());
                status = 1;
            }
        }
        Renderer* renderer = engine.getRenderer();
        if (status == 0) {
            scene->applySettings();
            // The scene view draws one sample a pixel.
            const int samples = args.sceneView ? 1 : renderer->quality().settings().msaaSamples;
            if (!renderer->getDevice() || !sizeFitsDevice(*renderer->getDevice(), args, samples))
                status = 2;
        }
        if (status == 0) {
            auto layer = std::make_shared<RenderSurfaceLayer>();
            const auto w = static_cast<float>(args.width), h = static_cast<float>(args.height);
            if (args.sceneView) {
                scenes.setViewMode(SceneManager::ViewMode::Scene);
                engine.setSceneMetalLayer(layer);
                engine.resizeScene(w, h);
            } else {
                scenes.setViewMode(SceneManager::ViewMode::Game);
                engine.setGameMetalLayer(layer);
                engine.resizeGame(w, h);
            }
            if (args.gpuMemoryReport && !requestGpuMemoryReport())
                status = 1;
            std::unique_ptr<DocumentContext> documents = bindModuleDocumentContext(args);
            for (int i = 0; status == 0 && i < args.frames; ++i) {
                const uint32_t submitted = renderer->frameDriver().getSubmittedFrameCount();
                engine.update(1.0f / 60.0f);
                stepModuleDocuments(documents.get(), scene);
                engine.render();
                const FrameStatistics& s = renderer->frameDriver().getFrameStatistics();
                const double gpuMs = ownGpuFrameTimeMs(*renderer, submitted);
                std::printf("frame %d cpu=%.3f gpu=%.3f acquire=%.3f wait=%.3f draws=%ju triangles=%ju "
                            "render=%ux%u output=%ux%u upscaled=%d lights=%u shadowDraws=%u cascades=%u/%u "
                            "cells=%u/%u hidden=%u extensions=%u sorted=%u\n",
                    i, s.cpuFrameTimeMs, gpuMs, s.drawableAcquireMs, s.slotWaitMs,
                    static_cast<uintmax_t>(s.drawCalls), static_cast<uintmax_t>(s.triangles), s.renderWidth,
                    s.renderHeight, s.outputWidth, s.outputHeight, s.upscaled ? 1 : 0, s.lightCount,
                    s.shadowDrawCalls, s.shadowCascadesRendered, s.shadowCascadesRestored,
                    s.portalVisibleCells, s.portalCells, s.portalHiddenEntities, s.extensionEncodeCalls,
                    s.sortedItems);
                if (args.volumeStats)
                    std::printf("frame %d volumes visible %u drawn %u pending %u residentBytes %ju uploadedBytes %ju\n",
                        i, s.volumeVisible, s.volumeDrawn, s.volumePending,
                        static_cast<uintmax_t>(s.volumeResidentBytes), static_cast<uintmax_t>(s.volumeUploadedBytes));
            }
            for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
                if (GPU::CommandBuffer* inFlight = renderer->frameDriver().getInFlightCommandBuffer(slot))
                    inFlight->waitUntilCompleted();
            }
            dumpModuleDocuments(documents);
            if (args.extensionStatus)
                std::printf("%s\n", MetalExtensions::status().dump(2).c_str());
            const auto image = layer->presentationLayer()->copyLastPresentedImage();
            if (!image) {
                std::fprintf(stderr, "SolvarinDemo: no frame was presented\n");
                status = 1;
            } else if (!writePng(args.out, *image)) {
                std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", args.out.c_str());
                status = 1;
            } else {
                std::printf("wrote %s %ux%u\n", args.out.c_str(), image->width, image->height);
                if (!args.captureOut.empty() && !writeCapture(*renderer, *scene, args))
                    status = 1;
            }
            if (args.sceneView)
                engine.clearSceneMetalLayer(layer.get());
            else
                engine.clearGameMetalLayer(layer.get());
        }
        if (scenes.isPlaying())
            scenes.exitPlayMode();
    }
    engine.shutdown();
    projects.closeProject();
    return status;
}


// -0.000 prints as 0.000.
float shown(float v)
{
    return v + 0.0f == 0.0f ? 0.0f : v;
}

bool parseFloat(const char* text, float& out)
{
    char* end = nullptr;
    out = std::strtof(text, &end);
    return end && end != text && *end == '\0';
}

// `raycast <project> <scene> <ox> <oy> <oz> <dx> <dy> <dz> <max distance>`: the closest
// hit of one ray into a scene loaded in edit mode, over all layers, without triggers.
int raycast(int argc, char** argv)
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
    auto& projects = Solvarin::ProjectManager::getInstance();
    auto& scenes = Solvarin::SceneManager::getInstance();
    Scene* scene = scenes.createScene(scenePath.stem().string());
    if (!std::filesystem::is_regular_file(scenePath) || !SceneSerializer::LoadScene(scene, scenePath.string())
        || !scene->getPhysicsWorld()) {
        std::fprintf(stderr, "SolvarinDemo: cannot load %s\n", scenePath.c_str());
        projects.closeProject();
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
    projects.closeProject();
    return 0;
}

// Opens the project and loads `relative`, below it, into a new scene for the bake commands; null after
// printing why, with the project closed again.
Scene* openBakeScene(const std::filesystem::path& project, const char* relative, std::filesystem::path& scenePath)
{
    std::error_code ec;
    scenePath = std::filesystem::absolute(project / relative, ec).lexically_normal();
    if (!openDemoProject(project))
        return nullptr;
    Scene* scene = Solvarin::SceneManager::getInstance().createScene(scenePath.stem().string());
    if (!std::filesystem::is_regular_file(scenePath) || !SceneSerializer::LoadScene(scene, scenePath.string())) {
        std::fprintf(stderr, "SolvarinDemo: cannot load %s\n", scenePath.c_str());
        Solvarin::ProjectManager::getInstance().closeProject();
        return nullptr;
    }
    return scene;
}

// `bake <project> <scene> <output scene>`: lays out and bakes a scene's static lighting,
// printing the layout and bake lines of the player's tool modes, and saves the baked scene.
int bakeLighting(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: SolvarinDemo bake <project folder> <scene path> <output scene>\n");
        return 2;
    }
    std::filesystem::path scenePath;
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* scene = openBakeScene(argv[2], argv[3], scenePath);
    if (!scene)
        return 1;
    auto& projects = Solvarin::ProjectManager::getInstance();
    const Solvarin::StaticLightingLayoutResult layout
        = Solvarin::SceneCommands::buildStaticLightingLayout(scene, scenePath.string());
    std::printf("Lighting layout: %d receivers, %d atlases, %d skipped (outside light: %d, preview cell: %d, invalid "
                "geometry: %d, UV: %d, atlas capacity: %d).\n",
        layout.rendererCount, layout.atlasCount, layout.skippedRendererCount, layout.outOfInfluenceRendererCount,
        layout.previewCellFilteredRendererCount, layout.invalidGeometryRendererCount, layout.uvFailedRendererCount,
        layout.atlasCapacityRendererCount);
    std::fflush(stdout);
    const Solvarin::StaticLightmapBakeResult baked
        = Solvarin::SceneCommands::bakeStaticLightmaps(scene, scenePath.string());
    if (!baked.succeeded) {
        std::fprintf(stderr, "Static lighting bake failed: %s\n",
            baked.message.empty() ? "Cycles lightmap bake failed" : baked.message.c_str());
        projects.closeProject();
        return 1;
    }
    std::printf("Baked %d lightmap atlases from %d lights (%d texels).\n", baked.atlasCount, baked.bakedLightCount,
        baked.bakedTexelCount);
    const bool saved = SceneSerializer::SaveScene(scene, argv[4]);
    projects.closeProject();
    if (!saved) {
        std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}

// `bake-jobs <project> <scene>`: lays a scene out as `bake` does and prepares every offline-baker job
// (atlases, probes, reflection captures) without running the baker, printing the contract and one line per job.
int bakeJobs(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: SolvarinDemo bake-jobs <project folder> <scene path>\n");
        return 2;
    }
    std::filesystem::path scenePath;
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* scene = openBakeScene(argv[2], argv[3], scenePath);
    if (!scene)
        return 1;
    auto& projects = Solvarin::ProjectManager::getInstance();
    Solvarin::SceneCommands::buildStaticLightingLayout(scene, scenePath.string());
    const Solvarin::StaticLightingManifest manifest
        = SceneSerializer::BuildStaticLightingManifest(scene, scenePath.string());
    Solvarin::PrepareBakePhysics(scene);
    std::vector<std::string> lines;
    const std::string error = Solvarin::ListCyclesBakeJobs(scene, scenePath.string(), manifest, std::filesystem::path(argv[2]), lines);
    std::fflush(stdout);
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    projects.closeProject();
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

// `bake-job [--root <folder>] <job file>`: runs one prepared offline-baker job and judges it as the bakes
// do, without starting the engine, so that a cluster task fails exactly when the local bake would. The
// job's names stay inside the root (by default the folder holding its `.cycles` folder).
int bakeJob(int argc, char** argv)
{
    const bool rooted = argc == 5 && std::string(argv[2]) == "--root" && argv[3][0] != '\0';
    if (argc != 3 && !rooted) {
        std::fprintf(stderr, "usage: SolvarinDemo bake-job [--root <folder>] <job file>\n");
        return 2;
    }
    Solvarin::PreparedCyclesJob job;
    std::error_code ec;
    const std::filesystem::path jobPath
        = std::filesystem::absolute(argv[rooted ? 4 : 2], ec).lexically_normal();
    const std::filesystem::path root = rooted ? std::filesystem::path(argv[3]) : std::filesystem::path();
    if (const std::string error = Solvarin::ReadPreparedCyclesJob(jobPath, job, root); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path worker = Solvarin::CyclesLightmapBaker::FindWorker();
    if (worker.empty()) {
        std::fprintf(stderr, "SolvarinCyclesBaker is not installed\n");
        return 1;
    }
    const Solvarin::CyclesJobRun run = Solvarin::RunCyclesJob(worker, job);
    if (!run.accepted) {
        std::fprintf(stderr, "%s\n", run.message.c_str());
        return 1;
    }
    return 0;
}

// `walk <project> <scene> <frames>`: plays a scene headless and drives its first
// character controller along its entity's forward, printing it every 30 frames.
int walk(int argc, char** argv)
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

// `drive <project> <scene> <seconds>`: plays a scene headless, makes a car of its entity
// "Car", holds full throttle and prints the car once a second.
int drive(int argc, char** argv)
{
    const std::optional<int> seconds
        = parseFrameCount(argc, argv, "usage: SolvarinDemo drive <project folder> <scene path> <seconds>\n");
    if (!seconds)
        return 2;
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* played = startPlaying(argv[2], argv[3], std::nullopt);
    if (!played)
        return 1;
    PhysicsWorld* world = played->getPhysicsWorld();
    Entity* car = played->findEntityByName("Car");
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
        std::fprintf(stderr, "SolvarinDemo: no dynamic entity 'Car' to drive in %s\n",
            (std::filesystem::path(argv[2]) / argv[3]).c_str());
        stopPlaying();
        return 1;
    }
    auto& engine = Solvarin::Engine::getInstance();
    const float step = world->getFixedTimeStep();
    const int perSecond = std::max(1, int(std::lround(1.0f / step)));
    for (int frame = 1; frame <= *seconds * perSecond; ++frame) {
        world->setVehicleInput(car, 1.0f, 0.0f, 0.0f, 0.0f);
        engine.update(step);
        if (frame % perSecond != 0)
            continue;
        PhysicsWorld::VehicleState state;
        world->sampleVehicle(car, state);
        std::printf("t %d speed %.2f gear %d rpm %.0f grounded %u\n", frame / perSecond, shown(state.speed),
            state.gear, state.engineRpm, state.groundedWheels);
    }
    stopPlaying();
    return 0;
}

// `ragdoll <project> <scene> <seconds>`: plays a scene headless, drops a plain chain of
// three capsules from 3 m and prints where its parts came to rest and how far any joint
// swung past its limit.
int ragdoll(int argc, char** argv)
{
    const std::optional<int> seconds
        = parseFrameCount(argc, argv, "usage: SolvarinDemo ragdoll <project folder> <scene path> <seconds>\n");
    if (!seconds)
        return 2;
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* played = startPlaying(argv[2], argv[3], std::nullopt);
    if (!played)
        return 1;
    PhysicsWorld* world = played->getPhysicsWorld();
    constexpr float swingLimit = 55.0f;
    std::vector<PhysicsWorld::RagdollPartDesc> parts(3);
    for (int i = 0; i < 3; ++i) {
        PhysicsWorld::RagdollPartDesc& part = parts[size_t(i)];
        part.name = "part" + std::to_string(i);
        part.parent = i - 1;
        part.position = {4.0f + 0.4f * float(i), 3.0f, 0.0f};
        part.jointPosition = {3.8f + 0.4f * float(i), 3.0f, 0.0f};
        // The capsule's axis (local Y) along the chain.
        part.rotation = Quaternion::FromAxisAngle({0, 0, 1}, -1.5707964f);
        part.swingLimitDegrees = swingLimit;
    }
    parts[2].angularVelocity = {0.0f, 6.0f, 0.0f};
    const uint64_t id = world ? world->createRagdoll(parts, nullptr, false, nullptr) : 0;
    if (id == 0) {
        std::fprintf(stderr, "SolvarinDemo: cannot create a ragdoll\n");
        stopPlaying();
        return 1;
    }
    auto& engine = Solvarin::Engine::getInstance();
    const float step = world->getFixedTimeStep();
    const int frames = *seconds * std::max(1, int(std::lround(1.0f / step)));
    float excess = 0.0f;
    std::vector<Solvarin::Math::Matrix4x4> now;
    for (int frame = 0; frame < frames; ++frame) {
        engine.update(step);
        world->getRagdollTransforms(id, now);
        for (size_t i = 1; i < now.size(); ++i) {
            // The twist axis is each part's own Y at creation; the swing is the angle between them.
            const Math::Vector4 a = now[i - 1].column(1);
            const Math::Vector4 b = now[i].column(1);
            const float cosine = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0f, 1.0f);
            excess = std::max(excess, std::acos(cosine) * 57.29578f - swingLimit);
        }
    }
    for (size_t i = 0; i < now.size(); ++i) {
        const Vector3 p = now[i].getTranslation();
        std::printf("part %zu position (%.3f, %.3f, %.3f)\n", i, shown(p.x), shown(p.y), shown(p.z));
    }
    std::printf("max swing excess %.2f\n", excess);
    stopPlaying();
    return 0;
}

} // namespace

constexpr const char* kPlayUsage
    = "usage: SolvarinDemo play <project folder> <scene path> <frames> [--hold <from>-<to>:<input>]... "
      "[--mouse <frame>:<dx>,<dy>]... [--kill <frame>:<entity>]... [--watch <entity>] [--every <n>] "
      "[--hit <frame>:<entity>:<Head|Torso|Arm|Leg>:<damage>]... [--damage-log] [--save <file>] "
      "[--save-slot <0-2>] [--key <frame>:<key>]... [--aim <frame>:<entity>[/<bone>]]... "
      "[--noise <frame>:<source>:<kind>:<loudness>]... [--scroll <frame>:<delta>]... "
      "[--ui] [--ui-trace] [--ui-dump] [--out FILE.png] [--click <frame>:<x>,<y>]... [--size WxH]\n";

struct PlayHold {
    long from = 0, to = 0;
    // A key, or a mouse button when `mouse` is set.
    Solvarin::KeyCode key {};
    bool mouse = false;
    Solvarin::MouseButton button {};
};

struct PlayMouse {
    long frame = 0;
    float dx = 0, dy = 0;
};

struct PlayKill {
    long frame = 0;
    std::string entity;
};

// That frame's mouse scroll delta.
struct PlayScroll {
    long frame = 0;
    float delta = 0;
};

struct PlayHit {
    long frame = 0;
    std::string entity;
    Solvarin::DamageRegion region = Solvarin::DamageRegions::None;
    float damage = 0;
};

// A host key pressed at `frame` and released at the next.
struct PlayKey {
    long frame = 0;
    unsigned short code = 0;
};

// Before `frame`'s update the player's camera turns toward the entity, or a bone of it.
struct PlayAim {
    long frame = 0;
    std::string entity;
    std::string bone;
};

struct PlayScript {
    std::vector<PlayHold> holds;
    std::vector<PlayMouse> moves;
    std::vector<PlayKill> kills;
    std::string watch;
    long every = 0;
    std::vector<PlayHit> hits;
    bool damageLog = false;
    /// Where the played scene is written at the end; empty: nowhere.
    std::string save;
    /// The save slot the active scene is saved into at the end; -1: none.
    long saveSlot = -1;
    std::vector<PlayKey> keys;
    std::vector<PlayAim> aims;
    std::vector<SenseNoise> noises;
    std::vector<PlayScroll> scrolls;
    DemoPlayUIOptions ui;
};

// A whole non-negative decimal integer.
bool parseCount(const std::string& text, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && end && *end == '\0'
        && errno == 0 && value >= 0 && value <= 100000000;
}

bool parseFinite(const std::string& text, float& value)
{
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

bool parseHold(const std::string& text, PlayHold& hold)
{
    const size_t dash = text.find('-');
    const size_t colon = text.find(':');
    if (dash == std::string::npos || colon == std::string::npos || dash > colon)
        return false;
    if (!parseCount(text.substr(0, dash), hold.from) || !parseCount(text.substr(dash + 1, colon - dash - 1), hold.to)
        || hold.to < hold.from)
        return false;
    const std::string input = text.substr(colon + 1);
    static const std::pair<const char*, Solvarin::MouseButton> buttons[] = {{"MouseLeft", Solvarin::MouseButton::Left},
        {"MouseRight", Solvarin::MouseButton::Right}, {"MouseMiddle", Solvarin::MouseButton::Middle}};
    for (const auto& [name, button] : buttons)
        if (input == name) {
            hold.mouse = true;
            hold.button = button;
            return true;
        }
    hold.key = Solvarin::InputManager::stringToKeyCode(input);
    return hold.key != Solvarin::KeyCode::Invalid;
}

bool parseMouse(const std::string& text, PlayMouse& move)
{
    const size_t colon = text.find(':');
    const size_t comma = text.find(',');
    return colon != std::string::npos && comma != std::string::npos && colon < comma
        && parseCount(text.substr(0, colon), move.frame)
        && parseFinite(text.substr(colon + 1, comma - colon - 1), move.dx)
        && parseFinite(text.substr(comma + 1), move.dy);
}

bool parseScroll(const std::string& text, PlayScroll& scroll)
{
    const size_t colon = text.find(':');
    return colon != std::string::npos && parseCount(text.substr(0, colon), scroll.frame)
        && parseFinite(text.substr(colon + 1), scroll.delta);
}

bool parseKill(const std::string& text, PlayKill& kill)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parseCount(text.substr(0, colon), kill.frame))
        return false;
    kill.entity = text.substr(colon + 1);
    return !kill.entity.empty();
}

// "<frame>:<entity>:<region>:<damage>": the entity name may hold colons, the region and damage may not.
bool parseHit(const std::string& text, PlayHit& hit)
{
    const size_t first = text.find(':');
    const size_t last = text.rfind(':');
    const size_t regionAt = last == std::string::npos || last == 0 ? std::string::npos : text.rfind(':', last - 1);
    if (first == std::string::npos || regionAt == std::string::npos || regionAt <= first
        || !parseCount(text.substr(0, first), hit.frame) || !parseFinite(text.substr(last + 1), hit.damage)
        || hit.damage < 0.0f)
        return false;
    hit.entity = text.substr(first + 1, regionAt - first - 1);
    const std::string region = text.substr(regionAt + 1, last - regionAt - 1);
    for (const Solvarin::DamageRegion r : {Solvarin::DamageRegions::Head, Solvarin::DamageRegions::Torso,
             Solvarin::DamageRegions::Arm, Solvarin::DamageRegions::Leg})
        if (region == Solvarin::DamageRegions::name(r))
            hit.region = r;
    return !hit.entity.empty() && hit.region != Solvarin::DamageRegions::None;
}

// "<frame>:<key>": a whole number is a host key code the engine knows, anything else a key name as
// the project's input bindings write it ("Space" gives host code 49).
bool parseKey(const std::string& text, PlayKey& key)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parseCount(text.substr(0, colon), key.frame))
        return false;
    const std::string name = text.substr(colon + 1);
    long code = 0;
    Solvarin::KeyCode engineKey {};
    if (parseCount(name, code)) {
        key.code = static_cast<unsigned short>(code);
        return code <= 0xFFFF && Solvarin::HostKeyCodes::toKeyCode(key.code, engineKey);
    }
    const std::optional<unsigned short> hostCode
        = Solvarin::HostKeyCodes::fromKeyCode(Solvarin::InputManager::stringToKeyCode(name));
    key.code = hostCode.value_or(0);
    return hostCode.has_value();
}

// "<frame>:<entity>[/<bone>]": the bone (after the first slash) may hold colons.
bool parseAim(const std::string& text, PlayAim& aim)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parseCount(text.substr(0, colon), aim.frame))
        return false;
    const std::string target = text.substr(colon + 1);
    const size_t slash = target.find('/');
    aim.entity = target.substr(0, slash);
    if (slash != std::string::npos) {
        aim.bone = target.substr(slash + 1);
        if (aim.bone.empty())
            return false;
    }
    return !aim.entity.empty();
}

std::optional<PlayScript> parsePlayScript(int argc, char** argv)
{
    PlayScript script;
    for (int i = 5; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--damage-log") {
            script.damageLog = true;
            --i; // takes no value
            continue;
        }
        if (const int taken = script.ui.take(argc, argv, i); taken != 0) {
            if (taken < 0)
                return std::nullopt;
            i += taken - 2;
            continue;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[i + 1];
        bool ok = true;
        if (flag == "--hold") {
            ok = parseHold(value, script.holds.emplace_back());
        } else if (flag == "--mouse") {
            ok = parseMouse(value, script.moves.emplace_back());
        } else if (flag == "--kill") {
            ok = parseKill(value, script.kills.emplace_back());
        } else if (flag == "--watch") {
            script.watch = value;
            ok = !value.empty();
        } else if (flag == "--every") {
            ok = parseCount(value, script.every) && script.every > 0;
        } else if (flag == "--hit") {
            ok = parseHit(value, script.hits.emplace_back());
            script.damageLog = true;
        } else if (flag == "--save-slot") {
            ok = script.saveSlot < 0 && parseCount(value, script.saveSlot) && script.saveSlot <= 2;
        } else if (flag == "--save") {
            ok = !value.empty() && script.save.empty();
            script.save = value;
        } else if (flag == "--key") {
            ok = parseKey(value, script.keys.emplace_back());
        } else if (flag == "--aim") {
            ok = parseAim(value, script.aims.emplace_back());
        } else if (flag == "--noise") {
            ok = parseSenseNoise(value, script.noises.emplace_back());
        } else if (flag == "--scroll") {
            ok = parseScroll(value, script.scrolls.emplace_back());
        } else {
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    return script;
}

void printWatched(long frame, const Entity& entity)
{
    const Vector3 p = entity.getTransform()->getPosition();
    if (const Solvarin::EnemyController* creature = Solvarin::ActorDriverAccess::direct(&entity)) {
        static const char* const modes[] = {"None", "Walk", "Crawl", "Run"};
        const auto mode = static_cast<int32_t>(creature->locomotionMode);
        const Solvarin::SkinnedMeshRenderer* mesh = creature->skinnedMesh;
        const int32_t clip = creature->currentClip;
        const std::string clipName = mesh && clip >= 0 && clip < static_cast<int32_t>(mesh->clips.size()) && mesh->clips[clip]
            ? mesh->clips[clip]->name
            : std::string();
        std::printf("frame %ld '%s' state %s mode %s clip '%s' position (%.3f, %.3f, %.3f)\n", frame,
            entity.getName().c_str(), Solvarin::EnemyController::stateName(creature->state),
            modes[mode >= 0 && mode <= 3 ? mode : 0], clipName.c_str(), shown(p.x), shown(p.y), shown(p.z));
        return;
    }
    std::printf("frame %ld '%s' position (%.3f, %.3f, %.3f)", frame, entity.getName().c_str(), shown(p.x),
        shown(p.y), shown(p.z));
    if (const auto* fp = entity.getComponent<Solvarin::FirstPersonController>()) {
        constexpr float toDegrees = 57.29578f;
        const Solvarin::Health* health = Solvarin::HealthAccess::direct(&entity);
        std::printf(" yaw %.3f pitch %.3f eye %.3f capsule %.3f crouch %.3f fov %.3f dead %d",
            shown(fp->getYaw() * toDegrees), shown(fp->getPitch() * toDegrees), shown(fp->currentEyeHeight),
            shown(fp->currentCapsuleHeight), shown(fp->runtimeCrouch), shown(fp->getCurrentFov() + fp->getFovKick()),
            health && health->isDead() ? 1 : 0);
    }
    if (const auto* tp = entity.getComponent<Solvarin::ThirdPersonController>()) {
        constexpr float toDegrees = 57.29578f;
        const Solvarin::Transform* camera = tp->camera();
        const Vector3 c = camera ? camera->getPosition() : Vector3 {};
        const Solvarin::CharacterController* motor = tp->motor();
        const Entity* prop = tp->gripPropId && entity.getScene()
            ? entity.getScene()->findEntity(Solvarin::UUID(tp->gripPropId))
            : nullptr;
        const bool propActive = prop && prop->isActive();
        const Vector3 q = propActive ? prop->getTransform()->getPosition() : Vector3 {};
        std::printf(" heading %.3f orbit %.3f %.3f distance %.3f camera (%.3f, %.3f, %.3f) aiming %d grounded %d prop %d "
                    "(%.3f, %.3f, %.3f)",
            shown(tp->bodyYaw * toDegrees), shown(tp->orbitYaw * toDegrees), shown(tp->orbitPitch * toDegrees),
            shown(tp->cameraDistance), shown(c.x), shown(c.y), shown(c.z), tp->aiming ? 1 : 0,
            motor && motor->grounded ? 1 : 0, propActive ? 1 : 0, shown(q.x), shown(q.y), shown(q.z));
        const Solvarin::SkinnedMeshRenderer* mesh = tp->primaryMesh();
        const std::string clip = mesh && mesh->currentClip ? mesh->currentClip->name : std::string();
        std::printf(" action %s clip '%s'", Solvarin::ThirdPersonController::actionName(tp->currentAction), clip.c_str());
    }
    std::printf("\n");
}

// The regional damage and rig states of the played creatures; prints a line for each that changed since
// the last frame. Keyed by entity UUID, so a destroyed creature drops out without a line.
struct CreatureStates {
    std::map<uint64_t, std::string> regional;
    std::map<uint64_t, std::string> rig;

    void print(long frame, const Scene& scene)
    {
        for (const auto& owned : scene.getEntities()) {
            const Entity& entity = *owned;
            const uint64_t id = static_cast<uint64_t>(entity.getUUID());
            for (const auto& component : entity.getComponents()) {
                const auto* game = dynamic_cast<const Solvarin::GameComponent*>(component.get());
                if (!game)
                    continue;
                if (const Solvarin::RegionalDamageRuntime* damage = game->regionalDamage()) {
                    const std::string state = std::string("region ") + Solvarin::DamageRegions::name(damage->lastImpact.region)
                        + " left " + (damage->lastImpactLeft ? "1" : "0") + " queued "
                        + (damage->pending.empty() ? "0" : "1");
                    report(frame, entity, "regional", regional, id, state);
                }
                if (const Solvarin::SkeletalRigRuntime* rigRuntime = game->skeletalRig()) {
                    const char* state = rigRuntime->powered ? "powered" : rigRuntime->ragdollActive ? "ragdoll" : "idle";
                    report(frame, entity, "rig", rig, id, state);
                }
            }
        }
    }

private:
    // The first state seen is the starting point and prints nothing.
    static void report(long frame, const Entity& entity, const char* what, std::map<uint64_t, std::string>& seen,
        uint64_t id, const std::string& state)
    {
        const auto [it, first] = seen.try_emplace(id, state);
        if (first || it->second == state)
            return;
        it->second = state;
        std::printf("frame %ld %s '%s' %s\n", frame, what, entity.getName().c_str(), state.c_str());
    }
};

// The frame `play` is in, for the damage log.
long s_playFrame = 0;

void printAppliedDamage(Solvarin::Health& health, const Solvarin::BallisticImpactContext& recorded)
{
    const Entity* entity = health.getEntity();
    std::printf("frame %ld damage '%s' %s %.3f -> health %.3f/%.3f revision %llu lethal %d dead %d\n", s_playFrame,
        entity ? entity->getName().c_str() : "", Solvarin::DamageRegions::name(recorded.region), shown(recorded.damage),
        shown(health.getCurrentHealth()), shown(health.getMaxHealth()),
        static_cast<unsigned long long>(health.getDamageRevision()), recorded.lethal ? 1 : 0, health.isDead() ? 1 : 0);
}

// The rendered world position of `bone` on the first skinned renderer at or below `entity` that has it.
std::optional<Vector3> renderedBonePosition(const Entity& entity, const std::string& bone)
{
    std::vector<const Entity*> open {&entity};
    while (!open.empty()) {
        const Entity* e = open.back();
        open.pop_back();
        const auto* skinned = e->getComponent<Solvarin::SkinnedMeshRenderer>();
        if (skinned && skinned->skeleton) {
            const auto& list = skinned->skeleton->bones;
            for (size_t i = 0; i < list.size(); ++i) {
                Solvarin::Math::Matrix4x4 world;
                if (list[i].name == bone && skinned->getRenderedBoneWorldMatrix(int(i), world))
                    return world.getTranslation();
            }
        }
        const std::vector<Entity*> children = e->getChildren();
        open.insert(open.end(), children.rbegin(), children.rend());
    }
    return std::nullopt;
}

// Where a scripted hit lands: the region's bone of the first skinned renderer on the entity or below it
// that has one, else the entity's position.
Vector3 hitPoint(const Entity& entity, Solvarin::DamageRegion region)
{
    static const char* const bones[] = {"", "mixamorig:Head", "mixamorig:Spine2", "mixamorig:LeftForeArm",
        "mixamorig:LeftLeg"};
    return renderedBonePosition(entity, bones[region]).value_or(entity.getTransform()->getPosition());
}

// One scripted hit, handed to the entity's health as a damage source would.
void applyHit(Scene& scene, const PlayHit& hit, uint64_t serial)
{
    Entity* target = scene.findEntityByName(hit.entity);
    Solvarin::Health* health = Solvarin::HealthAccess::direct(target);
    if (!health) {
        std::fprintf(stderr, "SolvarinDemo: no health on '%s' to hit\n", hit.entity.c_str());
        return;
    }
    Solvarin::BallisticImpactContext impact;
    impact.hitEntity = target;
    impact.hitName = target->getName();
    impact.point = hitPoint(*target, hit.region);
    impact.direction = {0.0f, 0.0f, -1.0f};
    impact.baseDamage = impact.damage = hit.damage;
    impact.region = hit.region;
    impact.impactId = impact.shotId = serial;
    impact.sanitize();
    health->applyDamage(impact);
}

// The end of `play`: one line per game component, the first Spinner's heading, and the played scene written
// to `savePath` (when not empty); false after "cannot write" on standard error.
bool playEnd(Scene& played, const std::string& savePath)
{
    std::fflush(stdout);
    const Entity* spinner = nullptr;
    for (const auto& entity : played.getEntities()) {
        for (const auto& component : entity->getComponents()) {
            const auto* game = dynamic_cast<const Solvarin::GameComponent*>(component.get());
            if (!game)
                continue;
            std::printf("component %s '%s' enabled %d fault '%s'\n", game->getTypeId().c_str(),
                entity->getName().c_str(), game->isEnabled() ? 1 : 0, game->getFaultMessage().c_str());
            if (!spinner && game->getTypeId() == "SampleGame.Spinner")
                spinner = entity.get();
        }
    }
    if (spinner) {
        // Its heading: where the rotation takes the forward axis, about Y.
        const Vector3 forward = spinner->getTransform()->getRotation() * Vector3 {0, 0, 1};
        std::printf("spinner angle %.3f\n", shown(std::atan2(forward.x, forward.z) * 57.29577951f));
    }
    std::fflush(stdout);
    if (savePath.empty() || SceneSerializer::SaveScene(&played, savePath))
        return true;
    std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", savePath.c_str());
    return false;
}

// `--save-slot`: the played scene saved into the slot through the save system, with the UI's play time.
bool playSaveSlot(Scene& played, long slot)
{
    if (slot < 0)
        return true;
    double playTime = 0.0;
    if (Solvarin::RuntimeUISystem* ui = Solvarin::Engine::getInstance().getRuntimeUI(); ui && ui->getImplementation())
        playTime = ui->getImplementation()->playTime;
    Solvarin::SaveSlotMetadata written;
    std::string error;
    if (!Solvarin::SaveGameSystem::getInstance().saveSlot(
            static_cast<int>(slot), &played, played.getName(), playTime, written, error)) {
        std::fprintf(stderr, "[SaveGame] %s\n", error.c_str());
        return false;
    }
    std::printf("saved slot %ld '%s' %s\n", slot, played.getName().c_str(),
        Solvarin::SaveGameSystem::getInstance().slotPath(static_cast<int>(slot)).string().c_str());
    return true;
}

// Turns the first first-person player's camera toward the aim and lets the controller take that look.
void applyAim(Scene& scene, const PlayAim& aim)
{
    Entity* target = scene.findEntityByName(aim.entity);
    if (!target) {
        std::fprintf(stderr, "SolvarinDemo: no entity '%s' to aim at\n", aim.entity.c_str());
        return;
    }
    const std::optional<Vector3> bone = aim.bone.empty() ? std::nullopt : renderedBonePosition(*target, aim.bone);
    const Vector3 point = bone.value_or(target->getTransform()->getPosition());
    for (const auto& entity : scene.getEntities()) {
        auto* fp = entity->getComponent<Solvarin::FirstPersonController>();
        if (!fp)
            continue;
        if (!fp->cameraTransform())
            fp->findDependencies();
        if (Solvarin::Transform* camera = fp->cameraTransform()) {
            camera->lookAt(point);
            fp->adoptCurrentCameraLook();
        }
        return;
    }
}

// Transient entities with a dynamic body, each reported once when it first appears.
void printSpawned(long frame, const Scene& scene, std::set<uint64_t>& seen)
{
    for (const auto& owned : scene.getEntities()) {
        const Entity& entity = *owned;
        const auto* body = entity.getComponent<Solvarin::Rigidbody>();
        if (!entity.isTransient() || !body || body->getType() != Solvarin::RigidbodyType::Dynamic
            || !seen.insert(static_cast<uint64_t>(entity.getUUID())).second)
            continue;
        std::string type = "none";
        for (const auto& component : entity.getComponents())
            if (const auto* game = dynamic_cast<const Solvarin::GameComponent*>(component.get())) {
                type = game->getTypeId();
                break;
            }
        std::printf("frame %ld spawned '%s' mass %.3f component %s\n", frame, entity.getName().c_str(),
            shown(body->getMass()), type.c_str());
    }
}

// `play <project> <scene> <frames> [flags]`: plays a scene headless in the game view with scripted
// keys, mouse buttons, mouse motion and deaths, printing the watched entity.
int play(int argc, char** argv)
{
    long frames = 0;
    const std::optional<PlayScript> script = argc >= 5 ? parsePlayScript(argc, argv) : std::nullopt;
    if (!script || !parseCount(argv[4], frames) || frames <= 0 || frames > 1000000 || !script->ui.valid()
        || std::any_of(script->hits.begin(), script->hits.end(), [&](const PlayHit& h) { return h.frame >= frames; })
        || std::any_of(script->aims.begin(), script->aims.end(), [&](const PlayAim& a) { return a.frame >= frames; })) {
        std::fputs(kPlayUsage, stderr);
        return 2;
    }
    Solvarin::ModuleHost::ExecutionScope scope;
    auto& scenes = Solvarin::SceneManager::getInstance();
    scenes.setViewMode(Solvarin::SceneManager::ViewMode::Game);
    Scene* played = startPlaying(argv[2], argv[3], std::nullopt, !script->ui.ui);
    if (!played)
        return 1;
    // With its UI the engine draws every frame and the runtime UI takes the interaction record.
    std::unique_ptr<DemoPlayUI> ui;
    if (script->ui.ui) {
        ui = std::make_unique<DemoPlayUI>(script->ui);
        if (!ui->start()) {
            ui.reset();
            stopPlaying();
            scenes.setViewMode(Solvarin::SceneManager::ViewMode::Scene);
            return 1;
        }
    }
    // The main menu's quit ends the run after that frame's update, through the normal end.
    bool quitRequested = false;
    if (ui)
        Solvarin::RuntimeUISystem::setQuitHandler([&quitRequested] { quitRequested = true; });
    std::vector<Entity*> noiseSources;
    for (const SenseNoise& noise : script->noises) {
        noiseSources.push_back(played->findEntityByName(noise.source));
        if (!noiseSources.back()) {
            std::fprintf(stderr, "SolvarinDemo: no entity '%s' in %s\n", noise.source.c_str(), argv[3]);
            std::fputs(kPlayUsage, stderr);
            ui.reset();
            stopPlaying();
            scenes.setViewMode(Solvarin::SceneManager::ViewMode::Scene);
            return 2;
        }
    }
    if (script->damageLog)
        Solvarin::Health::setAppliedDamageHook(printAppliedDamage);
    auto& engine = Solvarin::Engine::getInstance();
    auto& input = Solvarin::InputManager::getInstance();
    const float step = played->getPhysicsWorld() ? played->getPhysicsWorld()->getFixedTimeStep() : 1.0f / 60.0f;
    CreatureStates creatures;
    DemoInteractions interactions(*played);
    interactions.setPresentedByUI(ui != nullptr);
    uint64_t firesSeen = Solvarin::FirstPersonController::s_FireEventCounter.load();
    std::set<uint64_t> spawned;
    for (long frame = 0; frame < frames; ++frame) {
        for (const PlayHold& hold : script->holds) {
            const bool held = std::any_of(script->holds.begin(), script->holds.end(), [&](const PlayHold& other) {
                return other.mouse == hold.mouse && (hold.mouse ? other.button == hold.button : other.key == hold.key)
                    && frame >= other.from && frame <= other.to;
            });
            if (hold.mouse)
                input.setMouseButtonPressed(hold.button, held);
            else
                input.setKeyPressed(hold.key, held);
        }
        for (const PlayMouse& move : script->moves)
            if (move.frame == frame)
                engine.handleMouseMove(move.dx, move.dy);
        for (const PlayScroll& scroll : script->scrolls)
            if (scroll.frame == frame)
                input.setMouseScrollDelta(scroll.delta);
        for (const PlayKill& kill : script->kills) {
            if (kill.frame != frame)
                continue;
            Entity* target = played->findEntityByName(kill.entity);
            Solvarin::Health* health = Solvarin::HealthAccess::direct(target);
            if (health)
                health->setCurrentHealth(0.0f);
            else
                std::fprintf(stderr, "SolvarinDemo: no health on '%s' to kill\n", kill.entity.c_str());
        }
        s_playFrame = frame;
        for (size_t i = 0; i < script->hits.size(); ++i)
            if (script->hits[i].frame == frame)
                applyHit(*played, script->hits[i], i + 1);
        // Releases first, so a key pressed again at the next frame goes down again.
        for (const PlayKey& key : script->keys)
            if (key.frame + 1 == frame)
                engine.handleKeyUp(key.code);
        for (const PlayKey& key : script->keys)
            if (key.frame == frame)
                engine.handleKeyDown(key.code);
        for (const PlayAim& aim : script->aims)
            if (aim.frame == frame)
                applyAim(*played, aim);
        // Kinds outside 1 to 4 publish nothing, as every noise writer does; a source destroyed meanwhile is skipped.
        for (size_t i = 0; i < script->noises.size(); ++i) {
            const SenseNoise& noise = script->noises[i];
            if (noise.frame != frame)
                continue;
            if (Entity* source = played->findEntityByName(noise.source))
                Solvarin::CreaturePerception::publishNoise(*played, noise.kind, source->getTransform()->getPosition(),
                    source->getUUIDString(), noise.loudness);
        }
        if (ui)
            ui->beforeUpdate(frame);
        engine.update(step);
        if (ui)
            ui->afterUpdate(frame);
        // Frames here take far less time than storage: a module save started this frame completes in the next.
        Solvarin::ModuleSaves::waitForWorker();
        // A module may have replaced the playing scene, destroying the one played so far.
        if (Scene* active = scenes.getActiveScene(); active && active != played) {
            played = active;
            std::printf("frame %ld scene switched to '%s'\n", frame, played->getName().c_str());
            interactions.watch(*played);
        }
        creatures.print(frame, *played);
        interactions.frame(frame, *played);
        if (quitRequested) {
            std::printf("frame %ld quit\n", frame);
            break;
        }
        if (script->damageLog)
            printSpawned(frame, *played, spawned);
        if (script->watch.empty())
            continue;
        if (const uint64_t fires = Solvarin::FirstPersonController::s_FireEventCounter.load(); fires != firesSeen) {
            firesSeen = fires;
            const Entity* watched = played->findEntityByName(script->watch);
            if (watched && watched->getComponent<Solvarin::FirstPersonController>())
                std::printf("frame %ld fire %llu\n", frame, static_cast<unsigned long long>(fires));
        }
        const bool due = frame == 0 || frame == frames - 1 || (script->every > 0 && frame % script->every == 0);
        if (!due)
            continue;
        if (const Entity* watched = played->findEntityByName(script->watch))
            printWatched(frame, *watched);
    }
    std::vector<std::string> named;
    for (const PlayHit& hit : script->hits)
        if (std::find(named.begin(), named.end(), hit.entity) == named.end()) {
            named.push_back(hit.entity);
            std::printf("entity '%s' %s\n", hit.entity.c_str(), played->findEntityByName(hit.entity) ? "alive" : "destroyed");
        }
    Solvarin::Health::setAppliedDamageHook(nullptr);
    interactions.finish(*played);
    const bool saved = playEnd(*played, script->save) && playSaveSlot(*played, script->saveSlot);
    const bool drawn = !ui || ui->finish();
    Solvarin::RuntimeUISystem::setQuitHandler(nullptr);
    ui.reset();
    stopPlaying();
    scenes.setViewMode(Solvarin::SceneManager::ViewMode::Scene);
    return saved && drawn ? 0 : 1;
}

// Splits a script line at runs of spaces and tabs.
std::vector<std::string> scriptWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

constexpr const char* kQuestsUsage = "usage: SolvarinDemo quests <project folder> <script>\n"
                                     "script lines: pos <x> <y> <z> | emit <event> <target> <count> | start <id>"
                                     " | save <file> | restore <file>\n";

// One script line applied to the quests; false when the line is not one of the script's forms.
bool runQuestLine(Solvarin::QuestSystem& quests, const std::vector<std::string>& words, std::string& failure)
{
    const std::string& verb = words[0];
    if (verb == "pos" && words.size() == 4) {
        float p[3];
        for (int i = 0; i < 3; ++i) {
            if (!parseFloat(words[1 + i].c_str(), p[i]))
                return false;
        }
        quests.updatePlayerPosition(p[0], p[1], p[2]);
        return true;
    }
    if (verb == "emit" && words.size() == 4) {
        char* end = nullptr;
        errno = 0;
        const long long count = std::strtoll(words[3].c_str(), &end, 10);
        if (!end || *end != '\0' || errno == ERANGE || count < INT32_MIN || count > INT32_MAX)
            return false;
        quests.emit(words[1], words[2], static_cast<int32_t>(count));
        return true;
    }
    if (verb == "start" && words.size() == 2) {
        quests.startQuest(words[1]);
        return true;
    }
    if (verb == "save" && words.size() == 2) {
        if (!Solvarin::AtomicFile::write(words[1], quests.serializeState()))
            failure = "cannot write " + words[1];
        return true;
    }
    if (verb == "restore" && words.size() == 2) {
        std::ifstream in(words[1], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in || !quests.restoreState(text.str()))
            failure = "cannot restore " + words[1];
        return true;
    }
    return false;
}

// `quests <project> <script>`: opens the project (which loads its quests) and runs the script against
// them, printing the notifications consumed and the HUD state after every line.
int questScript(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs(kQuestsUsage, stderr);
        return 2;
    }
    std::ifstream script(argv[3]);
    if (!script) {
        std::fprintf(stderr, "SolvarinDemo: cannot read %s\n", argv[3]);
        return 2;
    }
    Solvarin::ModuleHost::ExecutionScope scope;
    if (!openDemoProject(argv[2]))
        return 1;
    auto& quests = Solvarin::QuestSystem::getInstance();
    int status = 0;
    int number = 0;
    for (std::string line; status == 0 && std::getline(script, line);) {
        ++number;
        const std::vector<std::string> words = scriptWords(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        std::string failure;
        if (!runQuestLine(quests, words, failure)) {
            std::fprintf(stderr, "SolvarinDemo: bad script line %d: %s\n", number, line.c_str());
            std::fputs(kQuestsUsage, stderr);
            status = 2;
            break;
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "SolvarinDemo: %s\n", failure.c_str());
            status = 1;
            break;
        }
        for (Solvarin::QuestNotification note; quests.consumeNotification(note);)
            std::printf("notify %s '%s'\n", note.heading.c_str(), note.text.c_str());
        const Solvarin::QuestHUDState hud = quests.getHUDState();
        std::string locations;
        for (const std::string& id : hud.mapLocations)
            locations += (locations.empty() ? "" : ",") + id;
        std::printf("hud %s '%s' %d/%d [%s]\n", hud.active ? hud.questId.c_str() : "-", hud.objectiveTitle.c_str(),
            hud.progress, hud.requiredCount, locations.c_str());
        std::fflush(stdout);
    }
    Solvarin::ProjectManager::getInstance().closeProject();
    return status;
}

constexpr const char* kInventoryUsage
    = "usage: SolvarinDemo inventory <project folder> <scene path> <entity> [--detached] <operation>...\n"
      "operations: clear | add <id> <count> | remove <id> <count> | move <id> <slot> | use <id> | list\n";

// One inventory operation of the command line: its words, the verb first.
struct InventoryOperation {
    std::vector<std::string> words;
};

bool parseInt32(const std::string& text, int32_t& value)
{
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || !end || *end != '\0' || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// The operations from argument 5 on; nothing, with `problem` naming the bad argument, when one is malformed.
std::optional<std::vector<InventoryOperation>> parseInventoryOperations(
    int argc, char** argv, bool& detached, std::string& problem)
{
    std::vector<InventoryOperation> operations;
    for (int i = 5; i < argc; ++i) {
        const std::string verb = argv[i];
        if (verb == "--detached") {
            detached = true;
            continue;
        }
        const int arguments = verb == "add" || verb == "remove" || verb == "move" ? 2 : verb == "use" ? 1
            : verb == "clear" || verb == "list"                                 ? 0
                                                                                : -1;
        if (arguments < 0) {
            problem = "unknown operation '" + verb + "'";
            return std::nullopt;
        }
        if (i + arguments >= argc) {
            problem = "'" + verb + "' needs " + std::to_string(arguments) + " argument(s)";
            return std::nullopt;
        }
        InventoryOperation operation {{verb}};
        for (int a = 0; a < arguments; ++a)
            operation.words.push_back(argv[++i]);
        int32_t number = 0;
        if (arguments == 2 && (!parseInt32(operation.words[2], number) || (verb == "move" && number < 0))) {
            problem = "bad " + std::string(verb == "move" ? "slot" : "count") + " '" + operation.words[2] + "'";
            return std::nullopt;
        }
        operations.push_back(std::move(operation));
    }
    if (operations.empty()) {
        problem = "no operation";
        return std::nullopt;
    }
    return operations;
}

// Applies one operation; `list` also prints the slots and the records (sorted by id).
bool runInventoryOperation(InventoryView& view, Entity& entity, const InventoryOperation& operation)
{
    const std::vector<std::string>& w = operation.words;
    const std::string& verb = w[0];
    int32_t number = 0;
    if (w.size() == 3)
        parseInt32(w[2], number);
    if (verb == "clear") {
        view.clear();
        return view.getItems().empty();
    }
    if (verb == "add") {
        return view.addItem(w[1], number, "", "", "", "", false, true, &entity, true,
            Solvarin::SDK::KeyItemUsageMode::SingleUse, 1, true, false, "");
    }
    if (verb == "remove")
        return view.removeItem(w[1], number);
    if (verb == "move")
        return view.moveItemToSlot(w[1], static_cast<size_t>(number));
    if (verb == "use")
        return view.markItemUsed(w[1]);
    Solvarin::InventoryView::Slots slots;
    if (!view.readStock(slots))
        return false;
    std::printf("list -> 1\n");
    for (size_t i = 0; i < slots.size(); ++i)
        std::printf("slot %zu '%s' %d\n", i, slots[i].id.c_str(), slots[i].count);
    std::vector<std::string> ids;
    for (const auto& [id, record] : view.getItemRecords())
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
        const Solvarin::SDK::InventoryRecord& record = *view.getItemRecord(id);
        std::printf("record '%s' category '%s' keyUses %d obsolete %d source %d\n", id.c_str(),
            record.category.c_str(), record.keyUses, record.obsolete ? 1 : 0,
            view.getItemSourceEntity(id) ? 1 : 0);
    }
    return true;
}

// `inventory <project> <scene> <entity> [--detached] <operation>...`: plays the scene for one frame and
// applies the operations to the entity's inventory (or to a detached view of that entity), printing
// `<operation> -> <0|1>` for each.
int inventoryScript(int argc, char** argv)
{
    bool detached = false;
    std::string problem = "missing arguments";
    const auto operations
        = argc >= 6 ? parseInventoryOperations(argc, argv, detached, problem) : std::nullopt;
    if (!operations) {
        std::fprintf(stderr, "SolvarinDemo: %s\n", problem.c_str());
        std::fputs(kInventoryUsage, stderr);
        return 2;
    }
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* played = startPlaying(argv[2], argv[3], std::nullopt);
    if (!played)
        return 1;
    const float step = played->getPhysicsWorld() ? played->getPhysicsWorld()->getFixedTimeStep() : 1.0f / 60.0f;
    Solvarin::Engine::getInstance().update(step);
    Entity* entity = played->findEntityByName(argv[4]);
    std::optional<Solvarin::InventoryView> staging;
    Solvarin::InventoryView* view = nullptr;
    if (entity && detached)
        view = &staging.emplace(entity, nullptr);
    else if (entity)
        view = Solvarin::InventoryAccess::direct(entity);
    if (!view) {
        std::fprintf(stderr, "SolvarinDemo: %s '%s' in %s\n", entity ? "no inventory on" : "no entity", argv[4],
            argv[3]);
        std::fputs(kInventoryUsage, stderr);
        staging.reset();
        stopPlaying();
        return 2;
    }
    for (const InventoryOperation& operation : *operations) {
        std::string text;
        for (const std::string& word : operation.words)
            text += (text.empty() ? "" : " ") + word;
        const bool done = runInventoryOperation(*view, *entity, operation);
        if (operation.words[0] != "list" || !done)
            std::printf("%s -> %d\n", text.c_str(), done ? 1 : 0);
    }
    std::fflush(stdout);
    staging.reset();
    stopPlaying();
    return 0;
}

// "modules <project folder> [--catalog]": opens the project through the project manager and lists what its
// game modules brought; 1 (with the loader's one line on standard error) when they did not load.
int modules(int argc, char** argv)
{
    const bool catalog = argc == 4 && std::string(argv[3]) == "--catalog";
    if (argc != 3 && !catalog) {
        std::fprintf(stderr, "usage: SolvarinDemo modules <project folder> [--catalog]\n");
        return 2;
    }
    const std::filesystem::path project = argv[2];
    Solvarin::ModuleHost::ExecutionScope scope;
    auto& manager = Solvarin::ProjectManager::getInstance();
    if (!manager.openProject((project / "Project.sproj").string())) {
        std::printf("modules loaded: 0\n");
        return 1;
    }
    const auto loaded = Solvarin::GameModules::loadedModules();
    std::printf("modules loaded: %zu\n", loaded.size());
    for (const auto& [id, binary] : loaded)
        std::printf("module %s binary %s\n", id.c_str(), binary.c_str());
    const nlohmann::json types = Solvarin::GameModules::catalog();
    for (const auto& type : types) {
        std::printf("type %s schema %llu fields %zu\n", type["id"].get<std::string>().c_str(),
            static_cast<unsigned long long>(type["version"].get<uint64_t>()), type["fields"].size());
    }
    for (const auto& [query, component] : Solvarin::GameModules::registrations())
        std::printf("registration %s %s\n", query.c_str(), component.c_str());
    for (const auto& service : Solvarin::GameModules::services()) {
        std::printf("service %s v%u %llu\n", service.id.c_str(), service.version,
            static_cast<unsigned long long>(service.size));
    }
    if (catalog)
        std::printf("%s\n", types.dump().c_str());
    manager.closeProject();
    return 0;
}

// `sense <project> <scene> <creature> <target> <frames> [--noise ...]... [--walk]`: what the creature perceives
// of the target and where its navigation steers it, frame by frame (DemoSense.cpp).
int sense(int argc, char** argv)
{
    const std::optional<SenseArguments> arguments = parseSenseArguments(argc, argv);
    if (!arguments)
        return 2;
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* played = startPlaying(arguments->project, arguments->scene, std::nullopt);
    if (!played)
        return 1;
    const int status = runSense(*played, *arguments);
    stopPlaying();
    return status;
}

// `exr-stats <file>`: size, texels with alpha 1, their largest channel and mean luminance, and the baker attribute.
int exrStats(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: SolvarinDemo exr-stats <file>\n");
        return 2;
    }
    std::string error;
    const std::optional<Solvarin::Baker::ExrStats> stats = Solvarin::Baker::read_exr_stats(argv[2], error);
    if (!stats) {
        std::fprintf(stderr, "SolvarinDemo: %s\n", error.c_str());
        return 1;
    }
    std::printf("%dx%d covered %llu max %g mean %g baker '%s'\n", stats->width, stats->height,
        static_cast<unsigned long long>(stats->covered), double(stats->maximum), stats->meanLuminance,
        stats->baker.c_str());
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "exr-stats")
        return exrStats(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "play")
        return play(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "simulate")
        return simulate(argc, argv, std::nullopt);
    if (argc >= 2 && std::string(argv[1]) == "raycast")
        return raycast(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "walk")
        return walk(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "bake")
        return bakeLighting(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "bake-jobs")
        return bakeJobs(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "bake-job")
        return bakeJob(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "drive")
        return drive(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "ragdoll")
        return ragdoll(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "editor-session")
        return editorSession(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "scene-tools")
        return sceneTools(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "quests")
        return questScript(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "modules")
        return modules(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "inventory")
        return inventoryScript(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "sense")
        return sense(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "ui")
        return uiDump(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "import-volume")
        return importVolumeCommand(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "volume-info")
        return volumeInfoCommand(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "water")
        return waterCommand(argc, argv);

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
            "       SolvarinDemo simulate <project folder> <scene path> <frames>\n"
            "       SolvarinDemo raycast <project folder> <scene path> <ox> <oy> <oz> <dx> <dy> <dz> <max "
            "distance>\n"
            "       SolvarinDemo walk <project folder> <scene path> <frames>\n"
            "       SolvarinDemo bake <project folder> <scene path> <output scene>\n"
            "       SolvarinDemo bake-jobs <project folder> <scene path>\n"
            "       SolvarinDemo bake-job [--root <folder>] <job file>\n"
            "       SolvarinDemo exr-stats <file>\n"
            "       SolvarinDemo drive <project folder> <scene path> <seconds>\n"
            "       SolvarinDemo ragdoll <project folder> <scene path> <seconds>\n"
            "       SolvarinDemo editor-session <project folder>\n"
            "       SolvarinDemo scene-tools <project folder>\n"
            "       SolvarinDemo modules <project folder> [--catalog]\n"
            "       SolvarinDemo quests <project folder> <script>\n"
            "       SolvarinDemo play <project folder> <scene path> <frames> [--hold <from>-<to>:<input>]... "
            "[--mouse <frame>:<dx>,<dy>]... [--kill <frame>:<entity>]... [--watch <entity>] [--every <n>] "
            "[--save <file>] [--noise <frame>:<source>:<kind>:<loudness>]...\n"
            "       SolvarinDemo inventory <project folder> <scene path> <entity> [--detached] "
            "<operation>...\n"
            "       SolvarinDemo sense <project folder> <scene path> <creature> <target> <frames> "
            "[--noise <frame>:<source>:<kind>:<loudness>]... [--walk]\n"
            "       SolvarinDemo ui <project folder> <document> --size WxH --dump\n");
        std::fputs(kRenderUsage, stderr);
        std::fputs(kImportVolumeUsage, stderr);
        std::fputs(kVolumeInfoUsage, stderr);
        std::fputs(kWaterUsage, stderr);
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
        const auto open = projects.open((project / "Project.sproj").string());
        if (!open) {
            std::fprintf(stderr, "SolvarinDemo: %s\n", open.error().c_str());
            return 1;
        }
        const std::shared_ptr<Solvarin::Project>& opened = *open;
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
