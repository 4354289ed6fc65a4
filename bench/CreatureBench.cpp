// Creature clip mapping beside the same substring scans written as a plain loop: `resolveClipMapping`'s
// role rules over 120 lower-cased clip names (the roles' clips sit at the end of the list, so every search
// walks most of it) beside a function running the same searches, in the same order, straight over the names.
// One `OnUpdate` pass over 50 creatures chasing a player on an open floor (no animation playback, no physics
// stepping) beside a bare loop issuing the physics work that pass issues: each creature's three
// depenetration sphere overlaps and, on hunt frames (every 0.1 s), its two sight rays.

#include "Gameplay/EnemyController.h"
#include "Gameplay/EnemyControllerClips.h"
#include "Gameplay/Health.h"
#include "Gameplay/ThirdPersonController.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/CharacterController.h"
#include "Scene/Components/PhysicsCollider.h"
#include "Scene/Components/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kClips = 120;

std::vector<std::string> clipNames()
{
    std::vector<std::string> names;
    for (int i = 0; names.size() + 8 < kClips; ++i)
        names.push_back("prop gesture variant " + std::to_string(i));
    for (const char* name : {"standing idle", "standing walk forward", "standing run forward",
             "standing melee attack horizontal", "standing react large gut", "standing react large left",
             "getting up", "dying"})
        names.push_back(name);
    return names;
}

struct Search {
    int slot;
    const char* required[4];
    const char* excluded[11];
};

// Slots: 0 idle, 1 walk, 2 run, 3 attack, 4 reaction (appended), 5 get up, 6 dead.
const Search kSearches[] = {
    {0, {"standing", "idle"}, {"attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {0, {"idle"}, {"crouch", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {1, {"standing", "walk", "forward"}, {"attack", "combo", "kick", "react", "block", "taunt", "jump", "turn", "disarm", "equip", "looking"}},
    {1, {"standing", "walk"}, {"left", "right", "back", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {1, {"walk"}, {"left", "right", "back", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {1, {"crawl"}, {"attack", "react", "death", "die"}},
    {2, {"standing", "run", "forward"}, {"attack", "combo", "kick", "react", "block", "taunt", "jump", "turn", "disarm", "equip", "looking"}},
    {2, {"standing", "run"}, {"left", "right", "back", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {2, {"run"}, {"left", "right", "back", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {3, {"standing", "melee", "attack"}, {"react", "block", "taunt"}},
    {4, {"standing", "block", "react", "large"}, {"attack", "combo", "taunt"}},
    {4, {"standing", "react", "large", "left"}, {"attack", "combo", "taunt"}},
    {4, {"standing", "react", "large", "right"}, {"attack", "combo", "taunt"}},
    {4, {"standing", "react", "large", "gut"}, {"attack", "combo", "taunt"}},
    {4, {"react"}, {"attack", "combo", "taunt"}},
    {5, {"get", "up"}, {"attack", "death", "dead"}},
    {5, {"stand", "up"}, {"attack", "death", "dead"}},
    {6, {"death"}, {"attack", "combo"}},
    {6, {"die"}, {"attack", "combo"}},
    {6, {"dead"}, {"attack", "combo"}},
    {6, {"knockdown"}, {"attack", "combo"}},
};

int plainScan(const std::vector<std::string>& names, const Search& search)
{
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        bool match = true;
        for (const char* token : search.required)
            if (token && name.find(token) == std::string::npos) {
                match = false;
                break;
            }
        for (const char* token : search.excluded)
            if (match && token && name.find(token) != std::string::npos)
                match = false;
        if (match)
            return static_cast<int>(i);
    }
    return -1;
}

void plainSlots(const std::vector<std::string>& names, int (&slots)[7], std::vector<int>& reactions)
{
    for (int& slot : slots)
        slot = -1;
    reactions.clear();
    for (const Search& search : kSearches) {
        if (search.slot == 4) {
            const int found = plainScan(names, search);
            bool seen = false;
            for (int r : reactions)
                seen = seen || r == found;
            if (found >= 0 && !seen)
                reactions.push_back(found);
        } else if (slots[search.slot] < 0) {
            slots[search.slot] = plainScan(names, search);
        }
    }
}

void BM_ResolveClipMapping(benchmark::State& state)
{
    const std::vector<std::string> names = clipNames();
    const EnemyClipProfile profile;
    for (auto _ : state) {
        EnemyClipSlots slots = EnemyClips::resolve(names, profile);
        benchmark::DoNotOptimize(slots);
    }
}
BENCHMARK(BM_ResolveClipMapping);

void BM_ClipScansPlainLoop(benchmark::State& state)
{
    const std::vector<std::string> names = clipNames();
    int slots[7];
    std::vector<int> reactions;
    for (auto _ : state) {
        plainSlots(names, slots, reactions);
        benchmark::DoNotOptimize(slots);
        benchmark::DoNotOptimize(reactions.data());
    }
}
BENCHMARK(BM_ClipScansPlainLoop);

constexpr int kCreatures = 50;
constexpr float kFrame = 1.0f / 60.0f;
constexpr uint32_t kSightMask = 0xFFFFFF7Fu;

// A floor, a third-person player and 50 creatures in a ring 8 m around it, each with controller, health and
// mesh; the physics world built once and never stepped.
struct ChaseScene {
    Scene scene {"Chase"};
    Entity* player = nullptr;
    std::vector<Entity*> bodies;
    std::vector<std::unique_ptr<EnemyController>> creatures;

    ChaseScene()
    {
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        Entity* floor = scene.createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        player = character("Player", {0, 0.945f, 0});
        player->addComponent<ThirdPersonController>();
        player->addComponent<Health>();
        for (int i = 0; i < kCreatures; ++i) {
            const float angle = 6.2831853f * static_cast<float>(i) / kCreatures;
            Entity* body = character("Zombie", {8.0f * std::cos(angle), 0.945f, 8.0f * std::sin(angle)});
            body->addComponent<Health>();
            body->addComponent<SkinnedMeshRenderer>();
            auto creature = std::make_unique<EnemyController>();
            creature->bindDriverModule(body, nullptr);
            creature->OnCreate();
            bodies.push_back(body);
            creatures.push_back(std::move(creature));
        }
        scene.getPhysicsWorld()->update(kFrame, false);
    }
    ~ChaseScene() { SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene); }

    Entity* character(const char* name, const Math::Vector3& position)
    {
        Entity* e = scene.createEntity(name);
        e->getTransform()->setLocalPosition(position);
        auto* body = e->addComponent<CharacterController>();
        body->radius = 0.3f;
        body->height = 1.8f;
        return e;
    }
};

void BM_CreatureFramePass(benchmark::State& state)
{
    ChaseScene chase;
    for (auto _ : state) {
        for (auto& creature : chase.creatures)
            creature->OnUpdate(kFrame);
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}
BENCHMARK(BM_CreatureFramePass);

void BM_CreatureFramePhysicsOnly(benchmark::State& state)
{
    ChaseScene chase;
    const PhysicsWorld& world = *chase.scene.getPhysicsWorld();
    std::vector<PhysicsOverlapHit> overlaps;
    PhysicsRaycastHit hit;
    const Math::Vector3 aim = chase.player->getTransform()->getPosition();
    std::vector<float> hunt(kCreatures, 0.0f);
    for (auto _ : state) {
        for (int i = 0; i < kCreatures; ++i) {
            Entity* body = chase.bodies[static_cast<size_t>(i)];
            const Math::Vector3 p = body->getTransform()->getPosition();
            for (float offset : {-0.6f, 0.0f, 0.6f})
                world.overlapSphere(p + Math::Vector3 {0, offset, 0}, 0.3f, overlaps, 0x7FFFFF7Fu, false, body);
            hunt[static_cast<size_t>(i)] += kFrame;
            if (hunt[static_cast<size_t>(i)] >= 0.1f) {
                hunt[static_cast<size_t>(i)] = 0.0f;
                const Math::Vector3 eye = p + Math::Vector3 {0, 0.504f, 0};
                for (const Math::Vector3& to : {aim + Math::Vector3 {0, 0.324f, 0}, aim}) {
                    const Math::Vector3 offset = to - eye;
                    const float length = offset.length();
                    benchmark::DoNotOptimize(world.raycast(eye, offset / length, length, hit, kSightMask, false, body));
                }
            }
        }
        benchmark::DoNotOptimize(overlaps.data());
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}
BENCHMARK(BM_CreatureFramePhysicsOnly);

} // namespace

BENCHMARK_MAIN();
