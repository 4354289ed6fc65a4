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

#include <cmath>

namespace SampleKit {

using namespace Solvarin;

// A first-person player facing -Z on a long floor: a beam whose underside is 1.5 m up
// from 16 to 20 m ahead, a wall 24 m ahead. The player's body is the humanoid ("Character") with a
// mesh "Head" the controller hides from its own camera. False when the humanoid does not import.
bool writePlayerScene(const SampleContext& sample, const fs::path& path)
{
    const std::string humanoidPath = sample.asset("Models/Humanoid.gltf");
    SampleScene scene("Player");
    addFloor(scene, {0, -0.5f, -20}, {12, 1, 60});
    Entity* beam = addBox(scene, "Beam", kCrateWood, {0, 1.75f, -18}, {12, 0.5f, 4});
    beam->addComponent<PhysicsCollider>();
    Entity* wall = addBox(scene, "Wall", kStone, {0, 1.5f, -24.5f}, {12, 3, 1});
    wall->addComponent<PhysicsCollider>();

    if (!addFirstPersonPlayer(scene, humanoidPath, {0, 1.02f, 0}))
        return false;

    addSun(scene);
    return scene.save(path);
}

// Third person: a floor (top at y = 0); "Hero", a capsule character driven by the sample module's
// "SampleGame.Hero" (third-person driver and rifle grip) with the humanoid "Body" under it; a root "Camera"
// 3.6 m behind the orbit pivot, looking down at the hero; "Rifle", the inactive prop the hero holds while aiming;
// "Backstop", a wall across x = -1 behind the camera's later path; "Dummy", a box with built-in health a
// metre beyond where the first run stops; a sun. False when the humanoid does not import.
bool writeThirdPersonScene(const SampleContext& sample, const fs::path& path)
{
    const std::string humanoidPath = sample.asset("Models/Humanoid.gltf");
    SampleScene scene("ThirdPerson");
    addFloor(scene, {0, -0.5f, -5}, {24, 1, 30});

    Entity* rifle = addBox(
        scene, "Rifle", {"Crate Wood", {0.2f, 0.2f, 0.22f, 1.0f}, 0.5f}, {2, 0.5f, 2}, {0.08f, 0.08f, 0.7f});
    rifle->setActive(false);

    Entity* hero = scene.createEntity("Hero");
    hero->getTransform()->setLocalPosition({0, 0.9f, 0});
    auto* motor = hero->addComponent<CharacterController>();
    motor->radius = 0.35f;
    motor->height = 1.8f;
    addGameComponent(hero, "SampleGame.Hero", {{"rifle", rifle->getUUIDString()}});
    if (!addHumanoid(scene, humanoidPath, "Body", hero, -0.9f))
        return false;

    // The orbit starts where the camera stands: 3.6 m from the pivot (1.6 m over the hero's base), looking down
    // 25 degrees, so the picture holds the hero from head to feet.
    constexpr float kPitch = 0.43633232f;
    Entity* camera = scene.createEntity("Camera");
    camera->getTransform()->setLocalPosition({0, 2.5f + 3.6f * std::sin(kPitch), 3.6f * std::cos(kPitch)});
    camera->getTransform()->lookAt({0, 2.5f, 0});
    camera->addComponent<Camera>();

    // Taller than the camera rises over it, so the camera keeps in front of it.
    Entity* backstop = addBox(scene, "Backstop", kStone, {-1.1f, 3, -6.5f}, {0.2f, 6, 5});
    backstop->addComponent<PhysicsCollider>();

    Entity* dummy = addBox(scene, "Dummy", kCrateWood, {0, 0.9f, -7.3f}, {0.6f, 1.8f, 0.6f});
    dummy->addComponent<PhysicsCollider>();
    dummy->addComponent<Health>()->setDestroyOnDeath(false);

    addSun(scene);
    return scene.save(path);
}

// Creatures: a floor, "Zombie" (the humanoid under a capsule character controller, driven by the sample
// module's "SampleGame.Zombie") and "Dummy", a box with built-in health, in the "Near Room" cell; 6 m ahead
// of the zombie a wall at z = -10 with a 1.2 m doorway just beside the straight line (portal "Doorway",
// centre x = 0.75) into the "Far Room" cell, where the first-person "Player" stands 3 m beyond the wall,
// hidden from the zombie by the wall. False when the humanoid does not import.
bool writeCreaturesScene(const SampleContext& sample, const fs::path& path)
{
    const std::string humanoidPath = sample.asset("Models/Humanoid.gltf");
    SampleScene scene("Creatures");
    addFloor(scene, {0, -0.5f, -7}, {20, 1, 34});

    Entity* zombie = addZombie(scene, humanoidPath, -4);
    if (!zombie)
        return false;

    Entity* dummy = addBox(scene, "Dummy", kCrateWood, {3, 0.9f, -4}, {0.6f, 1.8f, 0.6f});
    dummy->addComponent<PhysicsCollider>();
    dummy->addComponent<Health>();

    // The dividing wall: two stretches beside the doorway (x 0.15 to 1.35, 2.2 m high) and a lintel above it.
    struct Stretch {
        const char* name;
        Math::Vector3 position;
        Math::Vector3 scale;
    };
    for (const Stretch& stretch : {Stretch {"Wall West", {-4.925f, 1.5f, -10}, {10.15f, 3, 0.2f}},
             Stretch {"Wall East", {5.675f, 1.5f, -10}, {8.65f, 3, 0.2f}},
             Stretch {"Lintel", {0.75f, 2.6f, -10}, {1.2f, 0.8f, 0.2f}}}) {
        addBox(scene, stretch.name, kStone, stretch.position, stretch.scale)->addComponent<PhysicsCollider>();
    }
    const auto addRoom = [&](const char* name, float centreZ, float depth) {
        Entity* room = scene.createEntity(name);
        room->getTransform()->setLocalPosition({0, 1.5f, centreZ});
        room->addComponent<VisibilityCell>()->size = {20, 3, depth};
        return room;
    };
    Entity* nearRoom = addRoom("Near Room", -1, 18);
    Entity* farRoom = addRoom("Far Room", -17, 14);
    Entity* doorway = scene.createEntity("Doorway");
    doorway->getTransform()->setLocalPosition({0.75f, 1.1f, -10});
    auto* portal = doorway->addComponent<VisibilityPortal>();
    portal->size = {1.2f, 2.2f};
    // The portal faces +z: the far room lies behind it.
    portal->cellA = farRoom->getUUIDString();
    portal->cellB = nearRoom->getUUIDString();

    if (!addFirstPersonPlayer(scene, humanoidPath, {0, 1.02f, -13}))
        return false;

    addCamera(scene, {1.5f, 1.8f, 3}, {1.5f, 1, -4});
    addSun(scene);
    return scene.save(path);
}

// Pounce: a floor; "Pouncer" (as the zombie, driven by the sample module's "SampleGame.Pouncer", its humanoid
// 0.12 m higher than its feet should be, so the grounding brings it down); the first-person "Player" 12 m
// ahead in plain view, beyond its detection range; a sun and a camera. False when the humanoid does not
// import.
bool writePounceScene(const SampleContext& sample, const fs::path& path)
{
    const std::string humanoidPath = sample.asset("Models/Humanoid.gltf");
    SampleScene scene("Pounce");
    addFloor(scene, {0, -0.5f, -8}, {16, 1, 30});

    Entity* pouncer = addCapsuleActor(scene, "Pouncer", {0, 0.92f, -2}, 0.3f, 1.8f);
    addBareGameComponent(pouncer, "SampleGame.Pouncer");
    if (!addHumanoid(scene, humanoidPath, "Humanoid", pouncer, -0.78f))
        return false;

    if (!addFirstPersonPlayer(scene, humanoidPath, {0, 1.02f, -14}))
        return false;

    addCamera(scene, {4, 2.2f, 2}, {0, 1, -8});
    addSun(scene);
    return scene.save(path);
}

// Encounter: a floor, "Sleeper" (the humanoid under a capsule character controller with built-in health 50,
// driven by the sample module's dormant "SampleGame.Sleeper"), the first-person "Player" 6 m ahead of it in
// plain view, "Warden" (an empty entity with "SampleGame.Warden", which scripts the sleeper), the cells
// "Near Room" around both and "Far Room" 30 m beyond, a sun and a camera. False when the humanoid does not
// import.
bool writeEncounterScene(const SampleContext& sample, const fs::path& path)
{
    const std::string humanoidPath = sample.asset("Models/Humanoid.gltf");
    SampleScene scene("Encounter");
    addFloor(scene, {0, -0.5f, -7}, {20, 1, 20});

    Entity* sleeper = addCapsuleActor(scene, "Sleeper", {0, 0.92f, -4}, 0.3f, 1.8f);
    addHealth(sleeper, 50, 50);
    addBareGameComponent(sleeper, "SampleGame.Sleeper");
    if (!addHumanoid(scene, humanoidPath, "Humanoid", sleeper, -0.9f))
        return false;

    if (!addFirstPersonPlayer(scene, humanoidPath, {0, 1.02f, -10}))
        return false;
    const auto addRoom = [&](const char* name, float centreZ, float depth) {
        Entity* room = scene.createEntity(name);
        room->getTransform()->setLocalPosition({0, 1.5f, centreZ});
        room->addComponent<VisibilityCell>()->size = {20, 3, depth};
        return room;
    };
    addRoom("Near Room", -7, 14);
    Entity* farRoom = addRoom("Far Room", -44, 10);
    // Navigation names a cell by its entity's UUID text: the warden is told which one the far room is.
    Entity* warden = scene.createEntity("Warden");
    addGameComponent(warden, "SampleGame.Warden", {{"farRoom", farRoom->getUUIDString()}});

    addCamera(scene, {4, 3, 2}, {0, 1, -7});
    addSun(scene);
    return scene.save(path);
}

// The shooting range: the player of the Player scene armed with the module's "SampleGame.Pistol" (a pistol
// mesh under its body), the Creatures zombie 5 m ahead with "LeftForeArmZone" (a small flesh collider on
// layer 1 kept on the left forearm, and a hit zone of region 3, multiplier 1, critical) and a stone "Wall" to
// the right on layer 1 too, the only layer the pistol's shots test. False when the humanoid does not import.
bool writeShootingScene(const SampleContext& sample, const fs::path& path)
{
    const std::string humanoidPath = sample.asset("Models/Humanoid.gltf");
    SampleScene scene("Shooting");
    addFloor(scene, {0, -0.5f, -5}, {20, 1, 20});

    Entity* player = addFirstPersonPlayer(scene, humanoidPath, {0, 1.02f, 0}, "SampleGame.Pistol");
    if (!player)
        return false;
    Entity* pistol = scene.createEntity("Pistol");
    addCube(pistol, {"Gunmetal", {0.2f, 0.2f, 0.22f, 1.0f}, 0.4f});
    pistol->getTransform()->setParent(player->getTransform(), false);
    pistol->getTransform()->setLocalPosition({0.2f, 0.45f, -0.45f});
    pistol->getTransform()->setLocalScale({0.05f, 0.1f, 0.25f});

    Entity* zombie = addZombie(scene, humanoidPath, -5);
    if (!zombie)
        return false;
    Entity* zone = scene.createEntity("LeftForeArmZone");
    zone->getTransform()->setParent(zombie->getTransform(), false);
    zone->getTransform()->setLocalScale({0.12f, 0.12f, 0.12f});
    auto* zoneCollider = zone->addComponent<PhysicsCollider>();
    zoneCollider->autoFitOnCreate = false;
    zoneCollider->setCollisionLayer(1);
    zoneCollider->surfaceId = PhysicsCollider::SurfaceType::Flesh;
    auto* grip = zone->addComponent<BoneAttachment>();
    grip->boneName = "mixamorig:LeftForeArm";
    addGameComponent(zone, "SampleGame.HitZone", {{"region", 3}, {"multiplier", 1.0}, {"critical", 1}});

    Entity* wall = addBox(scene, "Wall", kStone, {4, 1.5f, -5}, {1, 3, 6});
    auto* wallCollider = wall->addComponent<PhysicsCollider>();
    wallCollider->setCollisionLayer(1);
    wallCollider->surfaceId = PhysicsCollider::SurfaceType::Stone;

    addSun(scene);
    return scene.save(path);
}

} // namespace SampleKit
