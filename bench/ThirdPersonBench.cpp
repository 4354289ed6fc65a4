// One third-person controller update of a character walking on a floor with camera collision on (no
// animator, no mesh) beside the bare work it must do: the character controller's update with the same move
// direction and speed, plus the camera's sphere sweep from the shoulder to the camera issued directly.

#include "Gameplay/ThirdPersonController.h"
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
// The character walks back to the start every so many updates, so it never leaves the floor.
constexpr int kWalkBack = 600;
constexpr Math::Vector3 kStart {0, 0.92f, 0};

// A played scene: a floor, "Hero" on it with a capsule motor, and a root camera behind it.
struct WalkingHero {
    SceneManager& manager = SceneManager::getInstance();
    Scene* scene = nullptr;
    Entity* hero = nullptr;
    Entity* camera = nullptr;
    CharacterController* body = nullptr;

    WalkingHero()
    {
        manager.setActiveScene(manager.createScene("Third person"));
        manager.enterPlayMode();
        scene = manager.getActiveScene();
        Entity* floor = scene->createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        camera = scene->createEntity("Camera");
        camera->getTransform()->setLocalPosition({0, 2.52f, 3.6f});
        Camera::s_MainCamera = camera->addComponent<Camera>();
        hero = scene->createEntity("Hero");
        hero->getTransform()->setLocalPosition(kStart);
        body = hero->addComponent<CharacterController>();
        body->radius = 0.35f;
        body->height = 1.8f;
        body->useInput = false;
        scene->getPhysicsWorld()->update(kStep, false);
        InputManager::getInstance().clear();
        InputManager::getInstance().setKeyPressed(KeyCode::W, true);
    }
    ~WalkingHero()
    {
        InputManager::getInstance().clear();
        manager.exitPlayMode();
        manager.destroyAllScenes();
    }

    void walkBack(int i)
    {
        if (i % kWalkBack == 0)
            hero->getTransform()->setPosition(kStart);
    }
    // The camera's sweep from the shoulder (0.35 m right of the pivot) back to the camera, issued directly.
    bool sweepCamera() const
    {
        const Math::Vector3 p = hero->getTransform()->getWorldMatrix().transformPoint({});
        const Math::Vector3 shoulder = p + Math::Vector3 {0.35f, 1.6f, 0};
        PhysicsRaycastHit hit;
        return scene->getPhysicsWorld()->sphereCast(
            shoulder, 0.18f, {0, 0, 1}, 3.6f, hit, 0xFFFFFFFFu, false, hero);
    }
};

void BM_ThirdPersonUpdate(benchmark::State& state)
{
    WalkingHero s;
    auto* tp = s.hero->addComponent<ThirdPersonController>();
    if (tp->body() == nullptr)
        tp->OnCreate();
    tp->OnUpdate(kStep);
    int i = 0;
    for (auto _ : state) {
        s.walkBack(++i);
        tp->OnUpdate(kStep);
    }
}
BENCHMARK(BM_ThirdPersonUpdate);

void BM_BareCharacterAndCameraSweep(benchmark::State& state)
{
    WalkingHero s;
    int i = 0;
    for (auto _ : state) {
        s.walkBack(++i);
        s.body->moveSpeed = 2.2f;
        s.body->moveOverride = {0, 0, -1};
        s.body->moveOverrideActive = true;
        s.body->OnUpdate(kStep);
        benchmark::DoNotOptimize(s.sweepCamera());
    }
}
BENCHMARK(BM_BareCharacterAndCameraSweep);

} // namespace

BENCHMARK_MAIN();
