#include "SampleKit.h"
#include "SampleWriters.h"

#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

namespace SampleKit {

using namespace Solvarin;

// The sample modules' components at work: a floor, "Spinner" turning at 45 degrees a second, "Probe" 2 m
// above the floor trying the host's services, "Faulty" whose update throws and "Crasher" (module
// SampleCrash) whose update crashes, a camera and a sun.
bool writeModulesScene(const SampleContext&, const fs::path& path)
{
    SampleScene scene("Modules");
    addFloor(scene, {0, -0.5f, 0}, {20, 1, 20});
    Entity* spinner = addBox(scene, "Spinner", kCrateWood, {0, 0.5f, 0});
    addGameComponent(spinner, "SampleGame.Spinner", {{"speed", 45.0}, {"mode", 0}});
    Entity* probe = scene.createEntity("Probe");
    probe->getTransform()->setLocalPosition({3, 2, 0});
    addGameComponent(probe, "SampleGame.Probe", nlohmann::json::object());
    Entity* faulty = addBox(scene, "Faulty", {"Faulty Red", {0.8f, 0.2f, 0.2f, 1.0f}, 0.6f}, {-3, 0.5f, 0});
    addGameComponent(faulty, "SampleGame.Faulty", nlohmann::json::object());
    Entity* crasher
        = addBox(scene, "Crasher", {"Crasher Black", {0.1f, 0.1f, 0.1f, 1.0f}, 0.8f}, {0, 0.5f, -3});
    addGameComponent(crasher, "SampleCrash.Crasher", nlohmann::json::object());
    addCamera(scene, {0, 4, 9}, {0, 0, 0});
    addSun(scene);
    return scene.save(path);
}

namespace {

// A floor, a camera looking at the origin from `eye`, and a sun: the frame of the module world scenes.
void addModuleWorldStage(SampleScene& scene, const Math::Vector3& eye)
{
    addFloor(scene, {0, -0.5f, 0}, {20, 1, 20});
    addCamera(scene, eye, {0, 0, 0});
    addSun(scene);
}

} // namespace

// The sample module's components working with the engine: "Door" (opened by "Opener" through its action),
// "Reader" reading the "Jump" input action, "Saver" saving and loading a checkpoint slot, "Switcher"
// moving play on to ModuleWorld2, and "Spawner" spawning crate prefabs.
bool writeModuleWorldScene(const SampleContext&, const fs::path& path)
{
    SampleScene scene("ModuleWorld");
    addModuleWorldStage(scene, {0, 4, 9});
    Entity* door = addBox(scene, "Door", kCrateWood, {0, 1, -2}, {1.2f, 2, 0.1f});
    addGameComponent(door, "SampleGame.Door", nlohmann::json::object());
    const std::pair<const char*, float> helpers[]
        = {{"Opener", -3}, {"Reader", -1}, {"Saver", 1}, {"Switcher", 3}};
    for (const auto& [name, x] : helpers) {
        Entity* helper = scene.createEntity(name);
        helper->getTransform()->setLocalPosition({x, 0.5f, 1});
        addGameComponent(helper, std::string("SampleGame.") + name, nlohmann::json::object());
    }
    // "Spawner" puts two crates of the CratePrefab scene either side of it.
    Entity* spawner = scene.createEntity("Spawner");
    spawner->getTransform()->setLocalPosition({0, 0, 4});
    addGameComponent(spawner, "SampleGame.Spawner", nlohmann::json::object());
    return scene.save(path);
}

// The scene the Switcher moves play to: a Spinner on the floor.
bool writeModuleWorld2Scene(const SampleContext&, const fs::path& path)
{
    SampleScene scene("ModuleWorld2");
    addModuleWorldStage(scene, {0, 3, 6});
    Entity* spinner = addBox(scene, "Spinner", kCrateWood, {0, 0.5f, 0});
    addGameComponent(spinner, "SampleGame.Spinner", {{"speed", 45.0}, {"mode", 0}});
    return scene.save(path);
}

// The sample module's motion and sound components: a 200 m floor (top at y = 0), the arm of Arm.gltf
// with its shoulder at (-3, 1, 0) ("Waver" and the animator on its skinned mesh "Arm Skin"), the "Target" box
// within its reach, "Prober" 4.5 m above the floor with "Crate" and "Walker" (a plain cube and an empty
// entity it gives a dynamic body and a character), "Limp" (its ragdoll), the "Car" of the vehicle scene with
// "Driver", the authored audio source "Radio" and "Speaker", a camera and a sun. False when the arm does not
// import.
bool writeModuleMotionScene(const SampleContext& sample, const fs::path& path)
{
    const std::string armPath = sample.asset("Models/Arm.gltf"), blipPath = sample.asset("Audio/Blip.wav");
    SampleScene scene("ModuleMotion");
    addFloor(scene, {0, -0.5f, 0}, {200, 1, 200});

    Entity* arm = scene.importModel(armPath, "Arm");
    if (!arm)
        return false;
    arm->getTransform()->setLocalPosition({-3, 1, 0});
    Entity* skinned = nullptr;
    for (const auto& entity : scene.getEntities())
        if (!skinned && entity->getComponent<SkinnedMeshRenderer>())
            skinned = entity.get();
    if (!skinned)
        return false;
    // The module's animator services act on the skinned mesh's own entity: its animator moves there.
    if (Animator* imported = arm->getComponent<Animator>())
        arm->removeComponent(imported);
    skinned->setName("Arm Skin");
    skinned->addComponent<Animator>();
    addGameComponent(skinned, "SampleGame.Waver", nlohmann::json::object());
    addBox(scene, "Target", {"Target Red", {0.8f, 0.2f, 0.2f, 1.0f}, 0.6f}, {-1.7f, 1.9f, 0.3f},
        {0.2f, 0.2f, 0.2f});

    Entity* prober = scene.createEntity("Prober");
    prober->getTransform()->setLocalPosition({4, 4.5f, 0});
    addGameComponent(prober, "SampleGame.Prober", nlohmann::json::object());
    addBox(scene, "Crate", kCrateWood, {6, 1.5f, 0});
    scene.createEntity("Walker")->getTransform()->setLocalPosition({4, 1.1f, 4});

    Entity* limp = scene.createEntity("Limp");
    limp->getTransform()->setLocalPosition({-4, 0, -4});
    addGameComponent(limp, "SampleGame.Limp", nlohmann::json::object());

    Entity* car = addCar(scene);
    addGameComponent(car, "SampleGame.Driver", nlohmann::json::object());

    Entity* radio = scene.createEntity("Radio");
    radio->getTransform()->setLocalPosition({2, 1, -2});
    auto* source = radio->addComponent<AudioSource>();
    source->filePath = blipPath;
    source->looping = true;
    Entity* speaker = scene.createEntity("Speaker");
    speaker->getTransform()->setLocalPosition({2, 1, -3});
    addGameComponent(speaker, "SampleGame.Speaker", nlohmann::json::object());

    addCamera(scene, {0, 4, 12}, {0, 1, 0});
    addSun(scene);
    return scene.save(path);
}

// The sample module's render resources: a floor, the "Crate" (a unit cube with a white material that
// "Painter" gives its checker texture), "Crowd" drawing 100 crates of that mesh and material in a grid behind
// it, "MeshMaker" building its striped 1 m quad, "Sparks" with its ring of particles, a camera and a sun.
bool writeModuleRenderScene(const SampleContext&, const fs::path& path)
{
    SampleScene scene("ModuleRender");
    addBox(scene, "Floor", kStone, {0, -0.5f, 0}, {40, 1, 40});
    Entity* crate = addBox(scene, "Crate", {"Crate Paint", {1.0f, 1.0f, 1.0f, 1.0f}, 0.8f}, {3, 0.5f, 3.5f});
    addGameComponent(crate, "SampleGame.Painter", nlohmann::json::object());
    Entity* crowd = scene.createEntity("Crowd");
    crowd->getTransform()->setLocalPosition({0, 0, -6});
    addGameComponent(crowd, "SampleGame.Crowd", nlohmann::json::object());
    Entity* maker = scene.createEntity("MeshMaker");
    maker->getTransform()->setLocalPosition({-2.4f, 3.0f, 6.8f});
    addGameComponent(maker, "SampleGame.MeshMaker", nlohmann::json::object());
    Entity* sparks = scene.createEntity("Sparks");
    sparks->getTransform()->setLocalPosition({0, 0.3f, 5});
    addGameComponent(sparks, "SampleGame.Sparks", nlohmann::json::object());
    addCamera(scene, {0, 6, 10}, {0, 0, -4});
    addSun(scene);
    return scene.save(path);
}

// The module view sample: a 20 m floor (top at y = 0), "Main Camera" looking away from the origin, "Camera
// Rig" (a second camera looking down at the origin from 3.5 m up and 3.5 m back, with "CameraRig", which
// makes it the game view's camera and grays it), "Lamp" 3 m above the origin (with "Lamp": a spot light, and
// a dark 1 m decal it projects onto the floor below), "Optics", "Hud", a red crate and a sun.
bool writeModuleViewScene(const SampleContext&, const fs::path& path)
{
    SampleScene scene("ModuleView");
    // Lens and exposure values of its own, for "Optics" to read back; the effects themselves stay off.
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.dofFocusDistance = 4.95f;
    post.dofAperture = 4.0f;
    post.vignetteIntensity = 0.2f;
    scene.getSettings().environment.exposureEV = 0.25f;
    addFloor(scene, {0, -0.5f, 0}, {20, 1, 20});
    addCamera(scene, {0, 4, 9}, {0, 3, 20});

    Entity* rig = scene.createEntity("Camera Rig");
    rig->addComponent<Camera>();
    rig->getTransform()->setLocalPosition({0, 3.5f, 3.5f});
    rig->getTransform()->lookAt({0, 0, 0});
    addGameComponent(rig, "SampleGame.CameraRig", nlohmann::json::object());

    Entity* lamp = scene.createEntity("Lamp");
    lamp->getTransform()->setLocalPosition({0, 3, 0.2f});
    lamp->getTransform()->lookAt({0, 0, 0});
    addGameComponent(lamp, "SampleGame.Lamp", nlohmann::json::object());

    addGameComponent(scene.createEntity("Optics"), "SampleGame.Optics", nlohmann::json::object());
    // Last, so the others have acted in the frame it shows its document modally.
    addGameComponent(scene.createEntity("Hud"), "SampleGame.Hud", nlohmann::json::object());

    addBox(scene, "Crate", {"Crate Red", {0.8f, 0.2f, 0.2f, 1.0f}, 0.7f}, {-1.6f, 0.4f, -1.2f},
        {0.8f, 0.8f, 0.8f});
    addSun(scene, 1.5f);
    return scene.save(path);
}

} // namespace SampleKit
