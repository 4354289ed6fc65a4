// Creature clip mapping beside the same substring scans written as a plain loop: `resolveClipMapping`'s
// role rules over 120 lower-cased clip names (the roles' clips sit at the end of the list, so every search
// walks most of it) beside a function running the same searches, in the same order, straight over the names.
// One `OnUpdate` pass over 50 creatures chasing a player on an open floor (no animation playback, no physics
// stepping) beside a bare loop issuing the physics work that pass issues: each creature's three
// depenetration sphere overlaps, its navigation's floor ray under the steering point and, every 0.25 s, the
// path check's segment test, and on hunt frames (every 0.1 s) its two sight rays.
// `CreatureLeap::canLeapTo` of a target 5 m ahead over open floor (twelve clear arc samples) beside the same
// twelve capsule casts and filter calls issued directly.
// `EnemyController::updateFootGrounding` of a creature walking its chase with its ground probes due every frame
// beside a bare function doing the same essential work: the two foot bone matrices from the skinning matrices
// and the two downward rays.

#include "FakeActorRulesHost.h"

#include "Gameplay/Creatures/CreatureLeap.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Creatures/EnemyControllerClips.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Animation/Skeleton.h"
#include "Rendering/Meshes/Mesh.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Total length of the list, the eight role clips included: clipNames() makes 112 filler names
// (indices 0 to 111) and the role clips take 112 to 119.
constexpr int kClips = 120;

std::vector<std::string> clipNames()
{
    std::vector<std::string> names;
    // The 8 is the number of role names appended below and has to change with that list. A filler
    // name must hold none of the required tokens in kSearches, or searches would stop early in the
    // list and the scan would shrink.
    for (int i = 0; names.size() + 8 < kClips; ++i)
        names.push_back("prop gesture variant " + std::to_string(i));
    for (const char* name : {"standing idle", "standing walk forward", "standing run forward",
             "standing melee attack horizontal", "standing react large gut", "standing react large left",
             "getting up", "dying"})
        names.push_back(name);
    return names;
}

// One rule: a name matches when it holds each required token and none of the excluded ones, as
// plain substrings. Entries a row leaves out are null and are skipped by plainScan. The longest
// rows already fill all 11 excluded places, so a twelfth token needs a larger array.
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

// Returns the index of the first matching name, or -1 when none matches, so the order of the names
// settles ties. Once a name has failed, the excluded tokens are no longer searched for.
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

// Rows for one slot run from strict to loose, and a later row is tried only while the slot is
// still -1. With clipNames() the slots end as 112, 113, 114, 115, -1, 118, -1, which takes 14 of
// the 21 scans. Slot 4 stays -1 because its finds go to `reactions`.
void plainSlots(const std::vector<std::string>& names, int (&slots)[7], std::vector<int>& reactions)
{
    for (int& slot : slots)
        slot = -1;
    reactions.clear();
    for (const Search& search : kSearches) {
        // All five reaction rows run whatever the earlier ones found, and an index is kept once.
        // Here the "left" row gives 117 and the "gut" row 116; the last row, plain "react", finds
        // 116 again and adds nothing, leaving {117, 116}.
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
    // The names and the profile are built before the loop, so only the mapping itself is timed.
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
    // Kept outside the loop: plainSlots clears it on each pass but the vector keeps its capacity,
    // so later passes append without allocating.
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
// Every bit except bit 7. The navigation and overlap queries below use 0x7FFFFF7F, which drops bit
// 31 as well.
constexpr uint32_t kSightMask = 0xFFFFFF7Fu;

// The hunt rules: go for where the player was last seen (it stands at the origin).
int32_t huntStep(const SVActorHuntState* state, const SVActorHuntInput* input, SVActorHuntOutput* out)
{
    out->state = *state;
    out->state.phase = 1;
    // The target changes only when the player is seen. On other steps the copied state keeps the
    // last one, so a creature that loses sight still heads for the old spot.
    if (input->seen)
        out->state.target = input->observedTarget;
    out->flags = 4;
    return 1;
}
int32_t huntRestore(const SVActorHuntState* saved, SVActorHuntOutput* out)
{
    out->state = *saved;
    return 1;
}
// Hands back the target itself as the travel point and ignores the other arguments, so the
// creature steers straight at it.
int32_t huntTravel(const SVActorHuntState* state, uint64_t, SVVec3* out, float, float, float)
{
    *out = state->target;
    return 1;
}
// The entries are positional, so the functions must stay in the order of the service's fields. It
// has static storage, so the address published by ChaseScene stays valid for the whole run.
const SVActorHuntRulesService kHunt {sizeof(SVActorHuntRulesService), 1, &huntStep, &huntRestore, &huntTravel};

// A floor, a third-person player and 50 creatures in a ring 8 m around it, each with controller, health,
// mesh and hunt rules; the physics world built once and never stepped, so every pass chases from 8 m.
struct ChaseScene {
    Testing::FakeActorRulesHost host;
    Scene scene {"Chase"};
    Entity* player = nullptr;
    std::vector<Entity*> bodies;
    std::vector<std::unique_ptr<EnemyController>> creatures;

    ChaseScene()
    {
        // The view mode belongs to a singleton shared by the whole program, so the destructor has
        // to set it back. It sets Scene mode, whatever mode was on before.
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        Entity* floor = scene.createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        player = character("Player", {0, 0.945f, 0});
        player->addComponent<ThirdPersonController>();
        player->addComponent<Health>();
        for (int i = 0; i < kCreatures; ++i) {
            // Steps of 7.2 degrees on an 8 m circle put neighbours about 1.0 m apart, which leaves
            // about 0.4 m between bodies of radius 0.3. More creatures or a smaller ring would
            // bring them into each other's overlap queries.
            const float angle = 6.2831853f * static_cast<float>(i) / kCreatures;
            Entity* body = character("Zombie", {8.0f * std::cos(angle), 0.945f, 8.0f * std::sin(angle)});
            body->addComponent<Health>();
            body->addComponent<SkinnedMeshRenderer>();
            auto creature = std::make_unique<EnemyController>();
            creature->bindDriverModule(body, nullptr);
            // Must be the same name as the one published below. The service is published after the
            // creatures are created but before their first OnUpdate.
            creature->driverSettings.huntRulesService = "Bench.Hunt";
            creature->OnCreate();
            bodies.push_back(body);
            creatures.push_back(std::move(creature));
        }
        host.publish("Bench.Hunt", 1, &kHunt);
        // Comes after the last collider and controller have been added. The benchmarks then query
        // the world without calling this again.
        scene.getPhysicsWorld()->update(kFrame, false);
    }
    ~ChaseScene() { SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene); }

    Entity* character(const char* name, const Math::Vector3& position)
    {
        Entity* e = scene.createEntity(name);
        e->getTransform()->setLocalPosition(position);
        auto* body = e->addComponent<CharacterController>();
        // The bare pass repeats these sizes as numbers: 1.8 / 2 - 0.3 = 0.6 is the offset of its
        // outer overlap spheres. A change here has to be made there too.
        body->radius = 0.3f;
        body->height = 1.8f;
        return e;
    }
};

// Times whole OnUpdate calls for all creatures, with items counted per creature so that the rate
// compares directly with BM_CreatureFramePhysicsOnly.
void BM_CreatureFramePass(benchmark::State& state)
{
    ChaseScene chase;
    // Twelve frames are 0.2 s of game time, run untimed so that the creatures reach their chase
    // before measuring starts.
    for (int warm = 0; warm < 12; ++warm) {
        for (auto& creature : chase.creatures)
            creature->OnUpdate(kFrame);
    }
    for (auto& creature : chase.creatures) {
        // Creatures that stand idle would issue less work and give a flattering time, so the
        // benchmark reports an error instead of a number. The return leaves before the timed loop.
        if (creature->state != EnemyController::State::Chase || creature->locomotionMode == EnemyController::LocomotionMode::None) {
            state.SkipWithError("the creatures do not chase");
            return;
        }
    }
    for (auto _ : state) {
        for (auto& creature : chase.creatures)
            creature->OnUpdate(kFrame);
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}
BENCHMARK(BM_CreatureFramePass);

// The floor rays and capsule sweep of one navigation segment test, as the navigation issues them.
bool bareSegment(const PhysicsWorld& world, const Entity& creature, const CharacterController& body,
    const Math::Vector3& from, const Math::Vector3& to, std::vector<PhysicsRaycastHit>& hits)
{
    const uint32_t mask = body.collisionMask & 0x7FFFFF7Fu;
    const float c = std::hypot(to.x - from.x, to.z - from.z);
    // One ray for each started metre of level distance: 7.3 m gives 8 rays. The upper limit
    // spreads the rays out on long segments, so 30 m gets 24 rays 1.25 m apart. The lower limit
    // keeps the division by n valid when the two ends share the same level position.
    const int n = std::clamp(int(std::ceil(c)), 1, 24);
    Math::Vector3 last = from;
    for (int i = 1; i <= n; ++i) {
        const Math::Vector3 probe = Math::Vector3::Lerp(from, to, float(i) / float(n));
        PhysicsRaycastHit hit;
        // The ray starts 0.65 above the line and reaches 2.05 below it. A single probe without
        // floor fails the whole segment before any sweep is made.
        if (!world.raycast(probe + Math::Vector3::Up * 0.65f, Math::Vector3::Down, 2.7f, hit, mask, false, &creature))
            return false;
        // 0.945 is the height at which the scenes place their characters above the floor. Only the
        // last probe's point is used, so the sweep is one straight line from the start to the
        // floor found at the far end.
        last = hit.point + Math::Vector3::Up * 0.945f;
    }
    const Math::Vector3 travel = last - from;
    // The direction is travel divided by its length, so the two ends must lie apart. The caller
    // here passes points about 8 m from each other.
    const float length = travel.length();
    world.capsuleCastAll(from + Math::Vector3::Up * 0.22f, 0.34f, 1.32f, travel / length, length, hits, mask, false,
        &creature);
    // A hit blocks only if its surface is steeper than about 53 degrees from level (normal.y below
    // 0.6), so touching the floor is allowed. No hits at all counts as clear.
    return std::none_of(hits.begin(), hits.end(), [&](const PhysicsRaycastHit& h) { return h.normal.y < 0.6f; });
}

void BM_CreatureFramePhysicsOnly(benchmark::State& state)
{
    ChaseScene chase;
    const PhysicsWorld& world = *chase.scene.getPhysicsWorld();
    std::vector<PhysicsOverlapHit> overlaps;
    PhysicsRaycastHit hit;
    // Read once, since nothing in this benchmark moves the player or the creatures.
    const Math::Vector3 aim = chase.player->getTransform()->getPosition();
    std::vector<float> hunt(kCreatures, 0.0f);
    std::vector<PhysicsRaycastHit> sweeps;
    // 0.25 s at 60 frames a second gives 15, so the segment test runs on frames 0, 15, 30 and so
    // on, for all creatures in the same frame.
    const int checkEvery = int(std::ceil(0.25f / kFrame));
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCreatures; ++i) {
            Entity* body = chase.bodies[static_cast<size_t>(i)];
            const Math::Vector3 p = body->getTransform()->getPosition();
            for (float offset : {-0.6f, 0.0f, 0.6f})
                world.overlapSphere(p + Math::Vector3 {0, offset, 0}, 0.3f, overlaps, 0x7FFFFF7Fu, false, body);
            const auto& controller = *body->getComponent<CharacterController>();
            benchmark::DoNotOptimize(world.raycast(aim + Math::Vector3::Up * 0.65f, Math::Vector3::Down, 2.7f, hit,
                controller.collisionMask & 0x7FFFFF7Fu, false, body));
            if (frame % checkEvery == 0)
                benchmark::DoNotOptimize(bareSegment(world, *body, controller, p, aim, sweeps));
            hunt[static_cast<size_t>(i)] += kFrame;
            // Six float steps of kFrame add up to exactly 0.1f, so >= fires on every sixth frame;
            // a plain > would wait for the seventh.
            if (hunt[static_cast<size_t>(i)] >= 0.1f) {
                hunt[static_cast<size_t>(i)] = 0.0f;
                const Math::Vector3 eye = p + Math::Vector3 {0, 0.504f, 0};
                // Both rays are cast whatever the first one returns. Each has its own length as
                // its range, so it ends at the point it aims for.
                for (const Math::Vector3& to : {aim + Math::Vector3 {0, 0.324f, 0}, aim}) {
                    const Math::Vector3 offset = to - eye;
                    const float length = offset.length();
                    benchmark::DoNotOptimize(world.raycast(eye, offset / length, length, hit, kSightMask, false, body));
                }
            }
        }
        ++frame;
        benchmark::DoNotOptimize(overlaps.data());
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}
BENCHMARK(BM_CreatureFramePhysicsOnly);

} // namespace

// A creature on an open floor with a leap motion (attack launch speed 4), its target 5 m ahead.
const SVActorLeapSequence kBenchLeapSequence = {
    {"Crouch", "Flight", "Land"}, {0.0f, 1.0f, 0.3f, 0.0f, 0.5f, 4.0f, 0.0f, 1.0f, 0.4f}, 0};
// Both entries hold the same sequence, so the numbers are the same whichever one is picked.
const SVActorLeapMotion kBenchLeapMotion = {
    {kBenchLeapSequence, kBenchLeapSequence}, 2.0f, 8.0f, 1.5f, 1.0f, 0.5f, 0.3f, 0.6f};

class BenchLeapModule : public ActorDriverModule {
public:
    uint64_t ownerId() const override { return 1; }
    const SVActorLeapMotion* leapMotion() const override { return &kBenchLeapMotion; }
    bool resynchronise() override { return false; }
};

// The lambda that LeapScene installs captures nothing, so it finds the driver through this
// pointer. There is one pointer, so only one LeapScene may be alive at a time.
const EnemyController* g_benchLeapDriver = nullptr;

struct LeapScene {
    Scene scene {"Leap"};
    Entity* creature = nullptr;
    CharacterController* body = nullptr;
    EnemyController driver;
    CreatureLeap leap;
    // The source installed before this scene, put back by the destructor so that the lambda is not
    // left in place once `driver` is gone.
    CreatureLeap::ActorDriverSource previous = nullptr;
    Math::Vector3 goal;

    LeapScene()
    {
        Entity* floor = scene.createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        creature = scene.createEntity("Pouncer");
        creature->getTransform()->setLocalPosition({0, 0.945f, 0});
        body = creature->addComponent<CharacterController>();
        body->radius = 0.3f;
        body->height = 1.8f;
        // BM_CanLeapToBareCasts repeats this value as g; with different values the two would sweep
        // different arcs.
        body->gravity = 9.81f;
        // Set by hand, because no character movement runs in this scene to find the floor.
        body->grounded = true;
        driver.bindDriverModule(creature, std::make_unique<BenchLeapModule>());
        // Set before the source is installed and the leap is bound, so a lookup never meets the
        // null pointer.
        g_benchLeapDriver = &driver;
        previous = CreatureLeap::installActorDriverSource([](const Entity*) { return g_benchLeapDriver; });
        leap.bind(creature);
        goal = {0, 0.945f, -5};
        scene.getPhysicsWorld()->update(kFrame, false);
    }
    ~LeapScene() { CreatureLeap::installActorDriverSource(previous); }
};

// True for every point of this scene. It is there so that both leap benchmarks pay for the filter
// calls.
bool benchLeapFilter(const Math::Vector3& p) { return p.y < 100.0f; }

void BM_CanLeapTo(benchmark::State& state)
{
    LeapScene s;
    const CreatureLeap::PositionFilter filter = benchLeapFilter;
    // A blocked leap could end before all its samples are cast and would look fast, so the result
    // is checked once before timing.
    if (!s.leap.canLeapTo(s.goal, filter, 4.0f))
        state.SkipWithError("the leap should be clear");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.leap.canLeapTo(s.goal, filter, 4.0f));
}
BENCHMARK(BM_CanLeapTo);

void BM_CanLeapToBareCasts(benchmark::State& state)
{
    LeapScene s;
    const CreatureLeap::PositionFilter filter = benchLeapFilter;
    const PhysicsWorld& world = *s.scene.getPhysicsWorld();
    const uint32_t mask = s.body->collisionMask & 0x7FFFFFFFu;
    for (auto _ : state) {
        const Math::Vector3 p = s.creature->getTransform()->getPosition();
        // Launch speed 4 gives a flight of 2 * 4 / 9.81 = 0.815 s, back at the start height. The
        // level run is the smaller of 4 * 0.815 = 3.26 m and 5 - 1 = 4 m, so 3.26 m is used.
        const float v = 4.0f, g = 9.81f, flight = 2.0f * v / g;
        const float run = std::min(4.0f * flight, 5.0f - 1.0f);
        const Math::Vector3 u {0, 0, -1};
        Math::Vector3 previous = p;
        bool clear = true;
        // Stops at the first sample that fails. On the open floor all twelve run, each about 0.27
        // m further on; sample 6 is the top of the arc, 0.82 m above the start.
        for (int i = 1; i <= 12 && clear; ++i) {
            const float f = static_cast<float>(i) / 12.0f, t = f * flight;
            const Math::Vector3 ground = p + u * (f * run);
            clear = filter(ground);
            const Math::Vector3 arc {ground.x, p.y + v * t - 0.5f * g * t * t, ground.z};
            const Math::Vector3 step = arc - previous;
            const float length = step.length();
            PhysicsRaycastHit hit;
            // The filter's answer comes first, so a refused point costs no cast. Each cast starts
            // where the last one ended, which joins the twelve into one unbroken path along the
            // arc.
            clear = clear
                && !world.capsuleCast(previous + Math::Vector3::Up * 0.1f, 0.38f, 1.88f, step / length, length, hit,
                    mask, false, s.creature);
            previous = arc;
        }
        benchmark::DoNotOptimize(clear && filter(s.goal));
    }
}
BENCHMARK(BM_CanLeapToBareCasts);

// A walking creature on an open floor with a 16-bone skeleton and a 200-vertex mesh under a rendered root; its
// target 3 m ahead, its probe rate high enough that both feet probe every frame.
struct FeetScene {
    Scene scene {"Feet"};
    Entity* creature = nullptr;
    Entity* target = nullptr;
    SkinnedMeshRenderer* mesh = nullptr;
    // Declared before `driver`, which is given its address, so that it is destroyed after it.
    SVActorMotorProfile profile = LegacyActorMotor::profile(LegacyActorMotor::Kind::Humanoid);
    EnemyController driver;

    FeetScene()
    {
        Entity* floor = scene.createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        creature = scene.createEntity("Walker");
        creature->getTransform()->setLocalPosition({0, 0.945f, 0});
        auto* body = creature->addComponent<CharacterController>();
        body->radius = 0.3f;
        body->height = 1.8f;
        creature->addComponent<Health>();
        target = scene.createEntity("Target");
        target->getTransform()->setLocalPosition({0, 0.945f, -3});
        Entity* root = scene.createEntity("Body");
        root->getTransform()->setParent(creature->getTransform(), false);
        Entity* meshEntity = scene.createEntity("Mesh");
        meshEntity->getTransform()->setParent(root->getTransform(), false);
        // Cancels the creature's height of 0.945, which puts the mesh origin at floor level.
        meshEntity->getTransform()->setLocalPosition({0, -0.945f, 0});
        mesh = meshEntity->addComponent<SkinnedMeshRenderer>();
        auto skeleton = std::make_shared<Skeleton>();
        const char* const bones[16] = {"mixamorig:Hips", "mixamorig:Spine", "mixamorig:Spine2", "mixamorig:Head",
            "mixamorig:LeftArm", "mixamorig:LeftForeArm", "mixamorig:LeftHand", "mixamorig:RightArm",
            "mixamorig:RightForeArm", "mixamorig:RightHand", "mixamorig:LeftUpLeg", "mixamorig:LeftLeg",
            "mixamorig:LeftFoot", "mixamorig:RightUpLeg", "mixamorig:RightLeg", "mixamorig:RightFoot"};
        for (int b = 0; b < 16; ++b) {
            // Bones 10 to 12 are the left leg and 13 to 15 the right; 12 and 15 are the feet, 0.08
            // above the mesh origin. The bare benchmark picks the feet by these indices, so the
            // order of the names must not change.
            const float side = b >= 10 && b < 13 ? -0.1f : b >= 13 ? 0.1f : 0.0f;
            const float height = b == 12 || b == 15 ? 0.08f : 1.0f;
            // Every bone but the first hangs directly from bone 0. The inverse bind holds the
            // negated position, so inverting it gives the bone's place back: (-0.1, 0.08, 0) for
            // the left foot.
            skeleton->addBone(bones[b], b == 0 ? -1 : 0, Math::Matrix4x4::Identity,
                Math::Matrix4x4::Translation({-side, -height, 0}));
        }
        mesh->skeleton = skeleton;
        // Identity skinning matrices leave the mesh in its bind pose, since no animation plays
        // here.
        mesh->boneMatrices.assign(16, Math::Matrix4x4::Identity);
        auto model = std::make_shared<Mesh>();
        std::vector<Vertex> vertices(200);
        std::vector<SkinWeight> weights(200);
        for (uint32_t v = 0; v < 200; ++v) {
            vertices[v].position = {0.01f * float(v % 10) - 0.05f, 0.009f * float(v), 0};
            // Each vertex follows a single bone with full weight, in turn, so each of the 16 bones
            // gets 12 or 13 of the 200 vertices.
            weights[v] = {{v % 16, 0, 0, 0}, {1.0f, 0, 0, 0}};
        }
        model->setVertices(vertices);
        model->setSkinWeights(weights);
        model->hasSkinWeights = true;
        mesh->mesh = model;
        // At 1000 probes a second one falls due every 1 ms, well within a frame of 16.7 ms.
        profile.nearProbeRate = 1000.0f;
        driver.bindDriverModule(creature, nullptr);
        driver.applyProjectMotor(&profile);
        driver.findDependencies();
        driver.configureFootIK();
        // The chase is set up by hand from here on, because OnUpdate is never called in this
        // scene.
        driver.targetTransform = target->getTransform();
        driver.state = EnemyController::State::Chase;
        driver.locomotionMode = EnemyController::LocomotionMode::Walk;
        driver.clipLength = 1.0f;
        scene.getPhysicsWorld()->update(kFrame, false);
    }
};

void BM_UpdateFootGrounding(benchmark::State& state)
{
    FeetScene s;
    // One untimed call fills the ground hits that the check below reads.
    s.driver.updateFootGrounding(kFrame);
    if (!s.driver.feet[0].groundHit || !s.driver.feet[1].groundHit || !s.driver.ownedFootIK())
        state.SkipWithError("both feet should probe the floor");
    for (auto _ : state) {
        // Advanced by hand, as nothing plays the clip, so the grounding sees a new moment of the
        // walk on each call.
        s.driver.clipTime += kFrame;
        s.driver.updateFootGrounding(kFrame);
        benchmark::DoNotOptimize(s.driver.feet[0].footWeight);
    }
}
BENCHMARK(BM_UpdateFootGrounding);

void BM_FootGroundingBareWork(benchmark::State& state)
{
    FeetScene s;
    const PhysicsWorld& world = *s.scene.getPhysicsWorld();
    const SkinnedMeshRenderer& mesh = *s.mesh;
    const uint32_t mask = s.creature->getComponent<CharacterController>()->collisionMask & 0x7FFFFFFFu;
    for (auto _ : state) {
        for (int bone : {12, 15}) {
            // Read from right to left: undoing the inverse bind gives the bone's bind pose, the
            // skinning matrix moves it to the current pose, undoing globalInverse returns it to
            // mesh space, and the entity's matrix takes it to the world.
            const Math::Matrix4x4 world4 = mesh.getEntity()->getTransform()->getWorldMatrix()
                * mesh.skeleton->globalInverse.inversed() * mesh.boneMatrices[size_t(bone)]
                * mesh.skeleton->bones[size_t(bone)].inverseBind.inversed();
            PhysicsRaycastHit hit;
            // The ray starts 0.42 above the foot bone and ends 0.73 below it.
            benchmark::DoNotOptimize(world.raycast(world4.getTranslation() + Math::Vector3::Up * 0.42f,
                Math::Vector3::Down, 1.15f, hit, mask, false, s.creature));
            benchmark::DoNotOptimize(hit.point);
        }
    }
}
BENCHMARK(BM_FootGroundingBareWork);

BENCHMARK_MAIN();
