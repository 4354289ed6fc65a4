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

// Devices: "Operator" (the sample module's "SampleGame.Operator" with a "SampleGame.Chest" holding the cellar
// key) uses, at set frames, "Keypad" (code "1234", denial text "WRONG CODE, TRY AGAIN"), "Save Radio", the
// locked "Door", "Board" and "Piano"; "Panel" stands beside them. A floor, a main camera and a sun.
bool writeDevicesScene(const SampleContext&, const fs::path& path)
{
    SampleScene scene("Devices");
    addFloor(scene, {0, -0.5f, 0}, {12, 1, 12});

    addCamera(scene, {0, 1.6f, 4}, {0, 1.2f, 0});

    Entity* actor = scene.createEntity("Operator");
    actor->getTransform()->setLocalPosition({0, 0.9f, 3});
    addBareGameComponent(actor, "SampleGame.Chest");
    addBareGameComponent(actor, "SampleGame.Operator");

    struct Placed {
        const char* name;
        const char* type;
        Math::Vector3 position;
        nlohmann::json fields;
    };
    const Placed devices[] = {
        {"Keypad", "SampleGame.Keypad", {-3, 1.2f, 0}, {{"denyMessage", "WRONG CODE, TRY AGAIN"}}},
        {"Save Radio", "SampleGame.SaveRadio", {-1.8f, 1.0f, 0}, nlohmann::json::object()},
        {"Panel", "SampleGame.Panel", {-0.6f, 1.0f, 0}, nlohmann::json::object()},
        {"Door", "SampleGame.Door", {0.6f, 1.1f, 0}, nlohmann::json::object()},
        {"Board", "SampleGame.Board", {1.8f, 0.9f, 0}, nlohmann::json::object()},
        {"Piano", "SampleGame.Piano", {3, 0.9f, 0}, nlohmann::json::object()},
    };
    for (const Placed& placed : devices) {
        Entity* entity = scene.createEntity(placed.name);
        addCube(entity, {"Panel", {0.3f, 0.32f, 0.36f, 1.0f}, 0.6f});
        entity->getTransform()->setLocalPosition(placed.position);
        entity->getTransform()->setLocalScale({0.8f, 0.8f, 0.2f});
        entity->attachComponent(GameComponent::fromRecord(
            {{"type", placed.type}, {"version", 1}, {"enabled", true}, {"fields", placed.fields}}));
    }

    addSun(scene);
    return scene.save(path);
}

// A chest of the sample game module, the cellar key, the cellar door and a note, the Player whose timeline
// uses them (its bag an empty chest), a camera and a sun. The module is not loaded here: the components keep
// their records, which the scene loader hands to the module's component types.
bool writeInteractionsScene(const SampleContext&, const fs::path& path)
{
    SampleScene scene("Interactions");
    Entity* chest = addBox(scene, "Chest", kCrateWood, {0, 0.5f, 0});
    chest->attachComponent(GameComponent::fromRecord({{"type", "SampleGame.Chest"}, {"enabled", true}}));
    const struct {
        const char* name;
        const char* type;
        Math::Vector3 position;
        Math::Vector3 scale;
    } props[] = {
        {"Key", "SampleGame.KeyPickup", {2, 0.05f, 2}, {0.3f, 0.1f, 0.1f}},
        {"Door", "SampleGame.Door", {0, 1, -2}, {1.2f, 2, 0.1f}},
        {"Note", "SampleGame.Note", {-2, 0.5f, -1.5f}, {0.3f, 0.02f, 0.4f}},
    };
    for (const auto& prop : props) {
        Entity* entity = scene.createEntity(prop.name);
        addCube(entity, kCrateWood);
        entity->getTransform()->setLocalPosition(prop.position);
        entity->getTransform()->setLocalScale(prop.scale);
        addGameComponent(entity, prop.type, nlohmann::json::object());
    }
    Entity* player = scene.createEntity("Player");
    player->getTransform()->setLocalPosition({0, 1, 4});
    addGameComponent(player, "SampleGame.Player", nlohmann::json::object());
    addGameComponent(player, "SampleGame.Chest", {{"stocked", 0}});
    addCamera(scene, {0, 2, 5}, {0, 0.5f, 0});
    addSun(scene);
    return scene.save(path);
}

// The inventory scene: a first-person "Player" at half health whose pack (a "SampleGame.Chest" stocked 2)
// holds the key, a medkit, three unrecorded items and a letter in its journal, and a "Terminal" in its reach,
// which the Player reads at frame 60.
bool writeInventoryScene(const SampleContext&, const fs::path& path)
{
    SampleScene scene("Inventory");
    addFloor(scene, {0, -0.5f, 0}, {20, 1, 20});
    Entity* terminal = addBox(scene, "Terminal", {"Crate Wood", {0.25f, 0.3f, 0.35f, 1.0f}, 0.5f},
        {0, 1.0f, 2.8f}, {0.6f, 0.4f, 0.1f});
    addGameComponent(terminal, "SampleGame.Terminal", nlohmann::json::object());
    Entity* player = addCapsuleActor(scene, "Player", {0, 1.0f, 4}, 0.4f, 2.0f);
    setPersonsEye(player->addComponent<FirstPersonController>());
    addHealth(player, 100.0f, 50.0f);
    addGameComponent(player, "SampleGame.Player", nlohmann::json::object());
    addGameComponent(player, "SampleGame.Chest", {{"stocked", 2}});
    Entity* camera = scene.createEntity("Camera");
    camera->getTransform()->setParent(player->getTransform(), false);
    camera->getTransform()->setLocalPosition({0, 0.6f, 0});
    camera->addComponent<Camera>();
    addSun(scene);
    return scene.save(path);
}

// The menu stage of the front end: a menu camera, a flame, a rain audio source and the "Player" with `Health`
// and its gameplay camera. The player also owns the sample's recovery and HUD services; `keys` receives the
// presentation keys naming these entities.
bool writeFrontEndScene(const SampleContext& sample, const fs::path& path)
{
    ProjectSettings::RuntimePresentation& keys = *sample.presentation;
    SampleScene scene("FrontEnd");
    addBox(scene, "Floor", {"Stone", {0.45f, 0.45f, 0.5f, 1.0f}, 0.9f}, {0, -0.5f, 0}, {16, 1, 16});
    Entity* player = scene.createEntity("Player");
    player->getTransform()->setLocalPosition({0, 1.0f, 4});
    player->addComponent<Health>()->setDestroyOnDeath(false);
    Entity* gameplayCamera = scene.createEntity("Gameplay Camera");
    gameplayCamera->getTransform()->setParent(player->getTransform(), false);
    gameplayCamera->getTransform()->setLocalPosition({0, 0.6f, 0});
    gameplayCamera->addComponent<Camera>();
    Entity* menuCamera = scene.createEntity("Menu Camera");
    menuCamera->getTransform()->setLocalPosition({2.5f, 1.6f, 3.5f});
    menuCamera->getTransform()->lookAt({0, 0.4f, 0});
    menuCamera->addComponent<Camera>();
    Entity* flame = addBox(
        scene, "Flame", {"Flame", {1.0f, 0.55f, 0.15f, 1.0f}, 1.0f}, {0, 0.3f, 0}, {0.3f, 0.6f, 0.3f});
    Entity* rain = scene.createEntity("Rain Audio");
    rain->getTransform()->setLocalPosition({0, 3, 0});
    auto* source = rain->addComponent<AudioSource>();
    source->filePath = "Audio/UI/click.wav";
    source->looping = true;
    source->spatial = false;
    addSun(scene, 1.5f, {-0.9f, 0.4f, 0.0f});
    keys.gameplayCamera = gameplayCamera->getUUIDString();
    keys.menuCamera = menuCamera->getUUIDString();
    keys.flame = flame->getUUIDString();
    keys.rainAudio = rain->getUUIDString();
    keys.recoveryOwner = player->getUUIDString();
    keys.recoveryService = "SampleGame.Recovery";
    keys.hudOwner = player->getUUIDString();
    keys.hudService = "SampleGame.Hud";
    return scene.save(path);
}

} // namespace SampleKit
