// Creature senses beside the same essential work issued straight to the physics world: one perception
// `observe` with 96 noises in the ring on an open floor (no cells, so no portal search) beside a bare function
// casting the same two sight rays and making the same pass over the noises; 1,000 navigation `update` calls
// of a creature walking an open path beside the floor rays and capsule casts those calls' segment tests issue.

#include "Core/Time.h"
#include "Gameplay/Creatures/CreatureNavigation.h"
#include "Gameplay/Creatures/CreaturePerception.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/GameplayNoise.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kUpdates = 1000;
constexpr uint32_t kSightMask = 0xFFFFFF7Fu;
constexpr float kStand = 0.945f;
constexpr float kWalk = 0.04f;

Entity* addCharacter(Scene& scene, const char* name, const Vector3& position)
{
    Entity* e = scene.createEntity(name);
    e->getTransform()->setLocalPosition(position);
    auto* body = e->addComponent<CharacterController>();
    body->radius = 0.3f;
    body->height = 1.8f;
    return e;
}

// An open floor; the target 6 m ahead of the creature with a small collider on its aim point, so the first
// sight ray is stopped and the second decides; 96 noises of the target in the ring, too old or too quiet to
// be heard, so no noise casts a ray.
struct SightScene {
    Scene scene {"Sense"};
    Entity* creature = nullptr;
    Entity* target = nullptr;

    SightScene()
    {
        Entity* floor = scene.createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({120, 1, 120});
        creature = addCharacter(scene, "Creature", {0, kStand, 0});
        target = addCharacter(scene, "Target", {0, kStand, -6});
        Entity* shield = scene.createEntity("Shield");
        shield->getTransform()->setParent(target->getTransform(), false);
        shield->getTransform()->setLocalPosition({0, 0.324f, 0});
        shield->addComponent<PhysicsCollider>()->setSize({0.3f, 0.1f, 0.3f});
        Time::s_Time = 10.0f;
        for (int i = 0; i < 96; ++i) {
            Time::s_Time = i % 2 == 0 ? 5.0f : 10.0f;
            scene.getGameplayNoise().publish(1, {0, 0, -6}, target->getUUIDString(), 2.0f);
        }
        Time::s_Time = 10.0f;
        scene.getPhysicsWorld()->update(kStep, false);
    }
};

struct BareSight {
    bool seen = false;
    bool heard = false;
};

// The essential work of one observation, issued directly.
BareSight bareObserve(const PhysicsWorld& world, const Entity& creature, const Entity& target,
    const GameplayNoiseBuffer& ring, float range)
{
    BareSight out;
    const Vector3 p = creature.getTransform()->getPosition();
    const Vector3 t = target.getTransform()->getPosition();
    const Vector3 eye = p + Vector3::Up * 0.504f;
    if ((t - p).length() <= range) {
        const Vector3 aim = t + Vector3::Up * 0.324f;
        PhysicsRaycastHit hit;
        const float toAim = (aim - eye).length();
        const float toBody = (t - eye).length();
        out.seen = !world.raycast(eye, (aim - eye) / toAim, toAim, hit, kSightMask, false, &creature)
            || hit.entity == &target
            || !world.raycast(eye, (t - eye) / toBody, toBody, hit, kSightMask, false, &creature)
            || hit.entity == &target;
    }
    const std::string& source = target.getUUIDString();
    for (const GameplayNoise& noise : ring.records) {
        const float age = Time::s_Time - noise.time;
        if (!(age >= 0.0f && age <= 2.0f) || noise.source != source)
            continue;
        const Vector3 np = noise.position + Vector3::Up * 0.35f;
        if ((np - eye).lengthSquared() < noise.radius * noise.radius)
            out.heard = true;
    }
    return out;
}

void BM_PerceptionObserve(benchmark::State& state)
{
    SightScene s;
    CreaturePerception perception;
    for (auto _ : state) {
        perception.lastNoiseSequence = 0;
        const auto seen = perception.observe(s.creature, s.target, 9.0f, false, false, 0.0f);
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_PerceptionObserve);

void BM_BareObserve(benchmark::State& state)
{
    SightScene s;
    const PhysicsWorld& world = *s.scene.getPhysicsWorld();
    for (auto _ : state) {
        const auto seen = bareObserve(world, *s.creature, *s.target, s.scene.getGameplayNoise(), 9.0f);
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_BareObserve);

// A creature walking 4 cm a call straight towards a target 50 m ahead on an open floor.
struct WalkScene {
    Scene scene {"Walk"};
    Entity* creature = nullptr;
    const Vector3 target {0, kStand, -50};

    WalkScene()
    {
        Entity* floor = scene.createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, -20});
        floor->addComponent<PhysicsCollider>()->setSize({120, 1, 120});
        creature = addCharacter(scene, "Creature", {0, kStand, 0});
        scene.getPhysicsWorld()->update(kStep, false);
    }
    void place(int call) { creature->getTransform()->setLocalPosition({0, kStand, -kWalk * float(call)}); }
};

// The floor ray and capsule sweep of one segment test, as the navigation issues them.
bool bareSegment(const PhysicsWorld& world, const Entity& creature, const CharacterController& body,
    const Vector3& from, const Vector3& to, std::vector<PhysicsRaycastHit>& hits)
{
    const uint32_t mask = body.collisionMask & 0x7FFFFF7Fu;
    const float c = std::hypot(to.x - from.x, to.z - from.z);
    const int n = std::clamp(int(std::ceil(c)), 1, 24);
    Vector3 last = from;
    for (int i = 1; i <= n; ++i) {
        const Vector3 probe = Vector3::Lerp(from, to, float(i) / float(n));
        PhysicsRaycastHit hit;
        if (!world.raycast(probe + Vector3::Up * 0.65f, Vector3::Down, 2.7f, hit, mask, false, &creature))
            return false;
        last = hit.point + Vector3::Up * 0.945f;
    }
    const Vector3 travel = last - from;
    const float length = travel.length();
    world.capsuleCastAll(from + Vector3::Up * 0.22f, 0.34f, 1.32f, travel / length, length, hits, mask, false,
        &creature);
    return std::none_of(hits.begin(), hits.end(), [&](const PhysicsRaycastHit& h) { return h.normal.y < 0.6f; });
}

void BM_NavigationUpdate(benchmark::State& state)
{
    WalkScene s;
    for (auto _ : state) {
        CreatureNavigation navigation;
        for (int call = 0; call < kUpdates; ++call) {
            s.place(call);
            benchmark::DoNotOptimize(navigation.update(s.creature, s.target, kStep, false));
        }
    }
    state.SetItemsProcessed(state.iterations() * kUpdates);
}
BENCHMARK(BM_NavigationUpdate)->Unit(benchmark::kMicrosecond);

// Each call's floor ray under the steering point, and the path check's segment every 0.25 s.
void BM_BareSegments(benchmark::State& state)
{
    WalkScene s;
    const PhysicsWorld& world = *s.scene.getPhysicsWorld();
    const auto& body = *s.creature->getComponent<CharacterController>();
    std::vector<PhysicsRaycastHit> hits;
    const int checkEvery = int(std::ceil(0.25f / kStep));
    for (auto _ : state) {
        for (int call = 0; call < kUpdates; ++call) {
            s.place(call);
            const Vector3 p = s.creature->getTransform()->getPosition();
            PhysicsRaycastHit hit;
            benchmark::DoNotOptimize(world.raycast(s.target + Vector3::Up * 0.65f, Vector3::Down, 2.7f, hit,
                body.collisionMask & 0x7FFFFF7Fu, false, s.creature));
            if (call % checkEvery == 0)
                benchmark::DoNotOptimize(bareSegment(world, *s.creature, body, p, s.target, hits));
        }
    }
    state.SetItemsProcessed(state.iterations() * kUpdates);
}
BENCHMARK(BM_BareSegments)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
