// One first-person controller update of a player walking on a floor (no equipment
// policy, no visible body) beside the bare work it must do: the character
// controller's update with the same move input and speed, plus the camera's
// 0.12 m sphere cast issued directly.

#include "Gameplay/FirstPersonController.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Camera.h"
#include "Scene/Components/CharacterController.h"
#include "Scene/Components/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

using namespace Solvarin;

namespace {

constexpr float kStep = 1.0f / 60.0f;
// The player walks back to the start every so many updates, so it never leaves the floor.
constexpr int kWalkBack = 600;

struct WalkingPlayer {
    Scene scene {"First person"};
    Entity* player = scene.createEntity("Player");
    Entity* camera = scene.createEntity("Camera");
    CharacterController* body = player->addComponent<CharacterController>();

    WalkingPlayer()
    {
        Entity* floor = scene.createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        player->getTransform()->setLocalPosition({0, 1.02f, 0});
        body->radius = 0.4f;
        body->useInput = false;
        camera->getTransform()->setParent(player->getTransform(), false);
        camera->getTransform()->setLocalPosition({0, 1.6f, 0});
        camera->addComponent<Camera>();
        scene.getPhysicsWorld()->update(kStep, false);
        InputManager::getInstance().clear();
        InputManager::getInstance().setKeyPressed(KeyCode::W, true);
    }
    ~WalkingPlayer() { InputManager::getInstance().clear(); }

    void walkBack(int i)
    {
        if (i % kWalkBack == 0)
            player->getTransform()->setPosition({0, 1.02f, 0});
    }
};

void BM_FirstPersonUpdate(benchmark::State& state)
{
    WalkingPlayer s;
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
    auto* fp = s.player->addComponent<FirstPersonController>();
    fp->hideLocalHead = false;
    fp->cameraDepthOffset = 0.05f; // a real camera cast each update
    fp->OnCreate();
    fp->OnUpdate(kStep);
    int i = 0;
    for (auto _ : state) {
        s.walkBack(++i);
        fp->OnUpdate(kStep);
    }
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
}
BENCHMARK(BM_FirstPersonUpdate);

void BM_BareCharacterAndCameraCast(benchmark::State& state)
{
    WalkingPlayer s;
    const PhysicsWorld& world = *s.scene.getPhysicsWorld();
    int i = 0;
    for (auto _ : state) {
        s.walkBack(++i);
        s.body->moveSpeed = 5.0f;
        s.body->moveInput = {0.0f, 1.0f};
        s.body->OnUpdate(kStep);
        const Math::Matrix4x4& parent = s.player->getTransform()->getWorldMatrix();
        const Math::Vector3 from = parent.transformPoint({0, 1.6f, 0});
        PhysicsRaycastHit hit;
        benchmark::DoNotOptimize(world.sphereCast(from, 0.12f, {0, 0, -1}, 0.05f, hit, 0x7FFFFFFFu, false, s.player));
    }
}
BENCHMARK(BM_BareCharacterAndCameraCast);

} // namespace

BENCHMARK_MAIN();
