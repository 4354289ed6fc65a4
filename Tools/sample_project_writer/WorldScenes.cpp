#include "SampleKit.h"
#include "SampleWriters.h"

#include "Gameplay/Damage/Health.h"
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

/// The cellar key's height, 1.55 m above the floor: a little below the standing eye.
constexpr float kKeyHeight = 0.55f;

} // namespace

// A small level, the quests' "Cellar": a world root with a rotated platform carrying two crates, a 20 x 30 m
// floor under it (a plane drawn, a box body to stand on) walled on its four sides, the cellar key on a post,
// a camera, a sun and the first-person "Player" 2 m behind the key, whose camera the game shows, 10 m from
// the nearest walls. Saved through the scene serializer like the editor does. False when the humanoid does
// not import.
bool writeMainScene(const SampleContext& sample, const fs::path& path)
{
    SampleScene scene("Main");
    Entity* world = scene.createEntity("World");
    Entity* platform = scene.createEntity("Platform");
    addCube(platform, kStone);
    platform->getTransform()->setParent(world->getTransform(), false);
    platform->getTransform()->setLocalPosition({4, 0, 0});
    platform->getTransform()->setLocalRotation({0.0f, 0.70710677f, 0.0f, 0.70710677f});
    platform->getTransform()->setLocalScale({2, 2, 2});
    for (int i = 0; i < 2; ++i) {
        Entity* crate = scene.createEntity("Crate");
        crate->setTag("Pickup");
        addCube(crate, kCrateWood);
        crate->getTransform()->setParent(platform->getTransform(), false);
        crate->getTransform()->setLocalPosition({1.0f, 0.5f, static_cast<float>(i)});
    }
    // The editor's "Create Plane" (10 x 10 m) scaled to 20 x 30 m, level with the platform's base, reaching
    // 10 m behind the player's start.
    Entity* ground = scene.createEntity("Ground");
    addPlane(ground, {"Ground", {0.75f, 0.75f, 0.75f, 1.0f}, 1.0f});
    ground->getTransform()->setLocalPosition({0, -1, 5});
    ground->getTransform()->setLocalScale({2, 1, 3});
    Entity* body
        = addPhysicsEntity(scene, "Ground Body", {0, -1.5f, 5}, PhysicsCollider::ShapeType::Box, false);
    body->getComponent<PhysicsCollider>()->setSize({20, 1, 30});
    // Stone walls 3 m high round the floor's edges: whichever way the player walks, a wall stops it on the
    // floor.
    struct Wall {
        const char* name;
        Vector3 centre;
        Vector3 size;
    };
    for (const Wall& wall : {Wall {"Wall North", {0, 0.5f, -10.25f}, {21, 3, 0.5f}},
             Wall {"Wall South", {0, 0.5f, 20.25f}, {21, 3, 0.5f}},
             Wall {"Wall West", {-10.25f, 0.5f, 5}, {0.5f, 3, 30}},
             Wall {"Wall East", {10.25f, 0.5f, 5}, {0.5f, 3, 30}}})
        addBox(scene, wall.name, kStone, wall.centre, wall.size)->addComponent<PhysicsCollider>();

    // The key hangs on the front of a stone post a little below the player's eye: a player looking ahead sees
    // it, and its prompt, when it comes in reach (1.6 m from the body's centre). A trigger, so the overlap of
    // the player's reach finds it.
    Entity* post = addBox(scene, "Post", kStone, {0, 0.2f, 7.8f}, {0.3f, 2.4f, 0.3f});
    post->addComponent<PhysicsCollider>();
    Entity* key = addBox(scene, "Key", {"Key Brass", {0.85f, 0.65f, 0.2f, 1.0f}, 0.35f},
        {0, kKeyHeight, 8.01f}, {0.4f, 0.12f, 0.12f});
    key->addComponent<PhysicsCollider>()->setTrigger(true);
    addGameComponent(key, "SampleGame.KeyPickup", nlohmann::json::object());

    addCamera(scene, {0, 3, 8}, {4, 0, 0});
    // The sun turns by a rotation that normalising leaves as it is, so the sample reads back unchanged.
    addSun(scene);
    // The player the project's presentation names as owner of the HUD and recovery services, as on the front
    // end's stage: without it a new game started in this, the startup scene, never has its black lifted. Its
    // hands ("SampleGame.Reach") take the key into its pack and hand the game's view to its camera; the main
    // camera stays the scene's picture outside play.
    Entity* player = addFirstPersonPlayer(
        scene, sample.asset("Models/Humanoid.gltf"), {0, 0.02f, 10}, "SampleGame.Hands", "FrontEnd");
    if (!player)
        return false;
    addGameComponent(player, "SampleGame.Chest", {{"stocked", 0}});
    addBareGameComponent(player, "SampleGame.Reach");
    return scene.save(path);
}

// A lit room for the static-lighting bake: a floor and two crates with static box
// colliders, a static directional light that contributes to the bake, an emissive
// cube and the probe volume, at a density that bakes in seconds on the processor.
// "Crate 1" is painted with the checker image, so an offline bake of the room
// carries one texture.
bool writeLightingScene(const SampleContext& sample, const fs::path& path)
{
    const fs::path checker = sample.assets / "Textures/Checker.png";
    SampleScene scene("Lighting");
    auto makeStatic = [](Entity* entity) {
        StaticLightingData data;
        data.staticGeometry = true;
        entity->getComponent<MeshRenderer>()->setStaticLighting(data);
        entity->addComponent<PhysicsCollider>();
    };
    Entity* floor = addBox(scene, "Floor", kStone, {0, -0.25f, 0}, {12, 0.5f, 12});
    makeStatic(floor);
    const Math::Vector3 crates[] = {{-1.5f, 0.5f, 0.5f}, {1.5f, 0.75f, -1.0f}};
    for (int i = 0; i < 2; ++i) {
        Entity* crate = scene.createEntity("Crate " + std::to_string(i + 1));
        addCube(crate, kCrateWood);
        if (i == 0)
            setAlbedoTexture(crate, checker.string());
        crate->getTransform()->setLocalPosition(crates[i]);
        crate->getTransform()->setLocalScale({1.0f + 0.5f * i, 1.0f + 0.5f * i, 1.0f + 0.5f * i});
        makeStatic(crate);
    }
    Entity* glow = scene.createEntity("Glow");
    addCube(glow, {"Glow", {0.1f, 0.1f, 0.1f, 1.0f}, 1.0f});
    auto glowPaint = Material::CreateEmissive({1.0f, 0.55f, 0.2f}, 4.0f);
    glowPaint->name = "Glow";
    glow->getComponent<MeshRenderer>()->setMaterial(glowPaint);
    glow->getTransform()->setLocalPosition({0.0f, 0.25f, 2.0f});
    glow->getTransform()->setLocalScale({0.5f, 0.5f, 0.5f});
    makeStatic(glow);
    addCamera(scene, {0, 4, 8}, {0, 0, 0});
    auto* light = addSun(scene)->getComponent<Light>();
    light->mobility = 0;
    light->contributeToStaticBake = true;

    SceneStaticLightingSettings& lighting = scene.getSettings().staticLighting;
    lighting.atlasSize = 256;
    lighting.maxAtlasCount = 4;
    lighting.texelsPerUnit = 4.0f;
    lighting.samplesPerTexel = 64;
    lighting.indirectBounces = 2;
    lighting.bakeDirectLighting = true;
    lighting.bakeEmissiveLighting = true;
    lighting.probeVolume = true;
    // One capture at the scene's centre; small enough that the sample's bake check stays quick.
    lighting.localReflectionProbes = true;
    lighting.reflectionProbeResolution = 64;
    lighting.reflectionProbeSamples = 32;
    return scene.save(path);
}

// Things that fall: a floor, three crates from 2, 4 and 6 m (the last one through a
// trigger box), a sphere rolling down a ramp, a capsule, a walking character with a
// step and a wall in its way, a camera and a sun.
bool writePhysicsScene(const SampleContext&, const fs::path& path)
{
    using Shape = PhysicsCollider::ShapeType;
    SampleScene scene("Physics");
    addFloor(scene, {0, -0.5f, 0}, {20, 1, 20});
    const float heights[] = {2.0f, 4.0f, 6.0f};
    for (int i = 0; i < 3; ++i) {
        Entity* crate = scene.createEntity("Crate " + std::to_string(i + 1));
        addCube(crate, kCrateWood);
        crate->getTransform()->setLocalPosition({-2.0f + 2.0f * float(i), heights[i], 0});
        crate->addComponent<PhysicsCollider>();
        crate->addComponent<Rigidbody>();
    }
    Entity* trigger = addPhysicsEntity(scene, "Trigger Zone", {2, 3, 0}, Shape::Box, false);
    trigger->getComponent<PhysicsCollider>()->setSize({2, 1, 2});
    trigger->getComponent<PhysicsCollider>()->setTrigger(true);
    Entity* ramp = addPhysicsEntity(scene, "Ramp", {5, 0.5f, 5}, Shape::Ramp, false);
    ramp->getComponent<PhysicsCollider>()->setSize({2, 1, 3});
    Entity* ball = addPhysicsEntity(scene, "Ball", {5, 2, 5.5f}, Shape::Sphere, true);
    ball->getComponent<PhysicsCollider>()->setRadius(0.3f);
    Entity* capsule = addPhysicsEntity(scene, "Capsule", {-4, 1.5f, 2}, Shape::Capsule, true);
    capsule->getComponent<PhysicsCollider>()->setHeight(1.8f);
    capsule->getComponent<PhysicsCollider>()->setRadius(0.3f);
    capsule->getTransform()->setLocalEulerAngles({0, 0, 1.5707964f});
    // A walking character facing -Z: a 0.3 m step ahead of it, a 0.6 m wall further on.
    Entity* character = addPhysicsEntity(scene, "Character", {-7, 1.02f, -1}, Shape::Capsule, false);
    character->getComponent<PhysicsCollider>()->setRadius(0.5f);
    character->getComponent<PhysicsCollider>()->setHeight(2.0f);
    character->addComponent<CharacterController>();
    Entity* step = addPhysicsEntity(scene, "Step", {-7, 0.15f, -3.5f}, Shape::Box, false);
    step->getComponent<PhysicsCollider>()->setSize({2, 0.3f, 1});
    Entity* wall = addPhysicsEntity(scene, "Wall", {-7, 0.3f, -6.5f}, Shape::Box, false);
    wall->getComponent<PhysicsCollider>()->setSize({2, 0.6f, 1});
    addCamera(scene, {0, 4, 12}, {0, 1, 0});
    addSun(scene);
    return scene.save(path);
}

// A 200 m floor and a 1,500 kg box chassis near its +Z end, facing the length of the
// floor (-Z), for the vehicle and ragdoll demos.
bool writeVehiclesScene(const SampleContext&, const fs::path& path)
{
    SampleScene scene("Vehicles");
    addFloor(scene, {0, -0.5f, 0}, {200, 1, 200});
    addCar(scene);
    addCamera(scene, {6, 4, 98}, {0, 1, 90});
    addSun(scene);
    return scene.save(path);
}

// The crate the sample's Spawner loads as a prefab: a root "Crate" with a lid and two handles under it.
bool writeCratePrefabScene(const SampleContext&, const fs::path& path)
{
    SampleScene scene("CratePrefab");
    Entity* crate = addBox(scene, "Crate", kCrateWood, {0, 0.5f, 0});
    const struct {
        const char* name;
        Math::Vector3 position;
        Math::Vector3 scale;
    } parts[] = {
        {"Lid", {0, 0.55f, 0}, {1.05f, 0.1f, 1.05f}},
        {"Left Handle", {-0.55f, 0.2f, 0}, {0.1f, 0.1f, 0.4f}},
        {"Right Handle", {0.55f, 0.2f, 0}, {0.1f, 0.1f, 0.4f}},
    };
    for (const auto& part : parts) {
        Entity* child = scene.createEntity(part.name);
        addCube(child, {"Crate Wood", {0.5f, 0.3f, 0.15f, 1.0f}, 0.7f});
        child->getTransform()->setParent(crate->getTransform(), false);
        child->getTransform()->setLocalPosition(part.position);
        child->getTransform()->setLocalScale(part.scale);
    }
    return scene.save(path);
}

// The plume on a floor, lit by a point light that follows each frame's emission, seen by a camera.
bool writeVolumeScene(const SampleContext& sample, const fs::path& path)
{
    const std::string plume = sample.asset("Volumes/Plume/Plume.svol");
    SampleScene scene("Volume");
    addPlane(scene.createEntity("Floor"), {"Floor", {0.35f, 0.36f, 0.4f, 1.0f}, 0.9f});
    Entity* glow = scene.createEntity("Plume Light");
    auto* light = glow->addComponent<Light>();
    light->type = Light::Type::Point;
    light->color = {1.0f, 0.55f, 0.25f};
    light->range = 8.0f;
    light->intensity = 0.0f;
    glow->getTransform()->setLocalPosition({0.0f, 0.6f, 0.0f});
    Entity* plumeEntity = scene.createEntity("Plume");
    auto* effect = plumeEntity->addComponent<VolumeEffect>();
    effect->asset = plume;
    effect->densityScale = 10.0f;
    effect->emissionStrength = 6.0f;
    effect->lightIntensity = 12.0f;
    effect->raySteps = 96;
    effect->shadowSteps = 6;
    effect->linkedLight = glow->getUUID().toString();
    addCamera(scene, {0.0f, 1.5f, 4.5f}, {0.0f, 1.4f, 0.0f});
    addSun(scene, 1.5f);
    return scene.save(path);
}

} // namespace SampleKit
