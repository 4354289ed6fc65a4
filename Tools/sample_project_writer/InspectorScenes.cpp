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

namespace {

// The inspector's own entities: a dynamic crate with a box collider and health, and an entity with only
// its transform.
void addInspectorEntities(SampleScene& scene, const fs::path& checker)
{
    Entity* crate = scene.createEntity("Crate");
    addCube(crate, kCrateWood);
    // The material inspector shows this as the albedo row's file.
    setAlbedoTexture(crate, checker.string());
    crate->getTransform()->setLocalPosition({0, 0.5f, 0});
    auto* body = crate->addComponent<Rigidbody>();
    body->setType(RigidbodyType::Dynamic);
    body->setMass(12.0f);
    crate->addComponent<PhysicsCollider>()->setShapeType(PhysicsCollider::ShapeType::Box);
    auto* health = crate->addComponent<Health>();
    health->setMaxHealth(100.0f);
    health->restoreCurrentHealth(100.0f);
    scene.createEntity("Empty");
}

// Entities for the native component inspector: a camera with its fly controller
// and a crate that spins through three rotation keys.
void addNativeComponentEntities(SampleScene& scene)
{
    Entity* rig = scene.createEntity("Camera Rig");
    rig->addComponent<Camera>();
    rig->addComponent<CameraController>()->moveSpeed = 6.0f;
    rig->getTransform()->setLocalPosition({0, 3, 9});
    rig->getTransform()->lookAt({0, 0.5f, 0});
    Entity* spinner
        = addBox(scene, "Spinner", {"Spinner Paint", {0.2f, 0.55f, 0.8f, 1.0f}, 0.5f}, {0, 0.5f, 0});
    std::vector<QuaternionKeyframe> keys;
    for (int i = 0; i < 3; ++i)
        keys.push_back(
            {2.0f * float(i), Math::Quaternion::FromEulerAngles({0.0f, 2.0943951f * float(i), 0.0f})});
    spinner->addComponent<RotationAnimation>()->setKeys(std::move(keys));
}

// "Hero" (the arm's skinned mesh, imported from the rig file as the editor imports it, and an animator),
// its child "Rifle" held on "Hand", and "Walker", a character controller, for the physics inspector. False
// when the rig does not import.
bool addPhysicsInspectorEntities(SampleScene& scene, const std::string& rigPath)
{
    Entity* hero = scene.importModel(rigPath, "Hero");
    if (!hero)
        return false;
    hero->addComponent<Animator>();
    // The Hand IK section's chain, on Hero beside the animator that drives the arm's mesh (where the runtime
    // reads it, and the section and the skeleton page of the mesh's entity with it), and the clips page's two
    // markers on "Wave": a plain one and a sound cue.
    std::vector<SkinnedMeshRenderer*> skinned;
    const std::function<void(Entity*)> collectSkinned = [&](Entity* at) {
        if (auto* renderer = at->getComponent<SkinnedMeshRenderer>())
            skinned.push_back(renderer);
        for (Entity* child : at->getChildren())
            collectSkinned(child);
    };
    collectSkinned(hero);
    if (!skinned.empty())
        hero->addComponent<IKConstraint>()->setBones("Shoulder", "Elbow", "Hand");
    for (SkinnedMeshRenderer* renderer : skinned)
        for (const auto& clip : renderer->clips)
            if (clip && clip->name == "Wave" && clip->events.empty()) {
                AnimationEvent step;
                step.time = 0.2f;
                step.name = step.eventTag = "Step";
                clip->addEvent(step);
                AnimationEvent blip;
                blip.time = 0.5f;
                blip.name = blip.eventTag = "Blip";
                blip.eventType = "audio";
                blip.payload = "Assets/Audio/Blip.wav";
                clip->addEvent(blip);
            }

    Entity* rifle = scene.createEntity("Rifle");
    addCube(rifle, {"Gunmetal", {0.2f, 0.2f, 0.22f, 1.0f}, 0.4f});
    rifle->getTransform()->setParent(hero->getTransform(), false);
    rifle->getTransform()->setLocalScale({0.1f, 0.1f, 0.6f});
    auto* grip = rifle->addComponent<BoneAttachment>();
    grip->boneName = "Hand";
    grip->positionOffset = {0, 0, 0.2f};

    Entity* walker = addBox(scene, "Walker", {"Walker", {0.3f, 0.5f, 0.8f, 1.0f}, 0.8f}, {-3, 1, 0});
    walker->addComponent<CharacterController>();
    return true;
}

// The audio and decal inspectors' entities: "Speaker", an audio source playing the sample's blip with a
// reverb zone around it, and "Stain", a decal on the floor with the checker as its albedo. The paths are
// named, not loaded: the scene refers to them as assets.
void addEffectInspectorEntities(SampleScene& scene, const fs::path& assets)
{
    Entity* speaker = scene.createEntity("Speaker");
    speaker->getTransform()->setLocalPosition({3, 1, 0});
    speaker->addComponent<AudioSource>()->setFilePath((assets / "Audio/Blip.wav").string());
    auto* zone = speaker->addComponent<AudioReverbZone>();
    zone->snapshot = "snapshot:/Sample/Hall";
    zone->setSize({6, 3, 6});

    Entity* stain = scene.createEntity("Stain");
    stain->getTransform()->setLocalPosition({-2, 0, 1});
    stain->getTransform()->setLocalScale({1.5f, 0.5f, 1.5f});
    auto* decal = stain->addComponent<Decal>();
    decal->albedoPath = (assets / "Textures/Checker.png").string();
    decal->color = {0.9f, 0.75f, 0.6f, 1.0f};
}

// The light inspector's entity: "Lamp", a warm spot light casting shadows, angled down at the floor.
void addLightInspectorEntities(SampleScene& scene)
{
    Entity* lamp = scene.createEntity("Lamp");
    lamp->getTransform()->setLocalPosition({1.5f, 3.0f, -1.5f});
    lamp->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({-1.2f, 0.0f, 0.0f}));
    auto* light = lamp->addComponent<Light>();
    light->type = Light::Type::Spot;
    light->setColorTemperature(3200.0f);
    light->intensity = 40.0f;
    light->range = 12.0f;
    light->spotAngle = 50.0f;
    light->innerSpotAngle = 35.0f;
    light->castsShadows = true;
}

// --- Gameplay inspector entities ---------------------------------------------------------------------------
// "Guard" (a character controller, the built-in third-person controller and the sample's actor driver
// "SampleGame.Zombie"), "Gate" (the sample's door) and "Keeper" (the sample's player, the interaction
// driver, and its chest, the inventory).
void addGameplayInspectorEntities(SampleScene& scene)
{
    const auto module
        = [](Entity* entity, const char* type, nlohmann::json fields = nlohmann::json::object()) {
              entity->attachComponent(
                  // As a loaded module saves it, so opening and saving the scene changes nothing.
                  GameComponent::fromRecord({{"type", type}, {"version", 1}, {"enabled", true},
                      {"saveTransform", false}, {"fields", std::move(fields)}}));
          };
    Entity* guard = addBox(scene, "Guard", {"Guard", {0.5f, 0.35f, 0.3f, 1.0f}, 0.8f}, {3, 1, 3});
    // Its controllers take the character's input over when it loads; saved so, a resave changes nothing.
    guard->addComponent<CharacterController>()->useInput = false;
    guard->addComponent<ThirdPersonController>();
    // The creature's tuning fields with the module's defaults, as it saves them.
    module(guard, "SampleGame.Zombie",
        {{"detectionRange", 9.0f}, {"loseRange", 13.0f}, {"attackRange", 1.8f}, {"chaseSpeed", 2.6f},
            {"rotationSmoothSpeed", 10.0f}, {"attackCooldown", 1.1f}, {"attackDamage", 16.0f},
            {"attackHitRadius", 0.42f}, {"attackForwardOffset", 0.42f}, {"attackUpOffset", 0.02f},
            {"deathDespawnDelay", 2.75f}, {"attackMask", -1}, {"useSlowLocomotion", true},
            {"attackHitTriggers", false}, {"debugLogging", true}});
    Entity* gate
        = addBox(scene, "Gate", {"Gate", {0.45f, 0.3f, 0.2f, 1.0f}, 0.7f}, {0, 1, 4}, {1.2f, 2, 0.1f});
    module(gate, "SampleGame.Door");
    Entity* keeper = addBox(scene, "Keeper", {"Keeper", {0.3f, 0.45f, 0.5f, 1.0f}, 0.8f}, {-3, 1, 3});
    module(keeper, "SampleGame.Player");
    // An empty chest: the inventory card stocks it.
    module(keeper, "SampleGame.Chest", {{"stocked", 0}});
}

// --- volume inspector entity ---
/// "Smoke": a looping volume effect on the sample's cooked plume (written into Assets/Volumes/Plume), for the
/// volume section.
void addVolumeInspectorEntities(SampleScene& scene)
{
    Entity* smoke = scene.createEntity("Smoke");
    smoke->getTransform()->setLocalPosition({-4.0f, 0.0f, -3.0f});
    auto* effect = smoke->addComponent<VolumeEffect>();
    effect->asset = "Volumes/Plume/Plume.svol";
    effect->densityScale = 10.0f;
    effect->emissionStrength = 6.0f;
    effect->raySteps = 96;
    effect->shadowSteps = 6;
}

} // namespace

// The inspector scene: each group of sample entities is added by its own function.
bool writeInspectorsScene(const SampleContext& sample, const fs::path& path)
{
    const std::string rigPath = sample.asset("Models/Rig.gltf");
    SampleScene scene("Inspectors");
    // The rig sits in the project's Assets/Models.
    const fs::path assets = fs::path(rigPath).parent_path().parent_path();
    addInspectorEntities(scene, assets / "Textures/Checker.png");
    if (!addPhysicsInspectorEntities(scene, rigPath))
        return false;
    addNativeComponentEntities(scene);
    addEffectInspectorEntities(scene, assets);
    addLightInspectorEntities(scene);
    addGameplayInspectorEntities(scene);
    addVolumeInspectorEntities(scene);
    return scene.save(path);
}

} // namespace SampleKit
