// The physics world's queries beside bare Bullet doing the same work: 10,000 closest
// rays and 10,000 sphere sweeps into 1,000 static boxes, and one update of 100
// character controllers beside the capsule sweeps those updates issue.

#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

// `boxPosition` puts 100 boxes in a layer, so 1,000 bodies fill exactly ten layers.
constexpr int kBodies = 1000;
constexpr int kQueries = 10000;
constexpr int kCharacters = 100;
constexpr float kStep = 1.0f / 60.0f;

// The ones digit picks x, the tens digit z and the hundreds digit the layer. Box 347 lands at x =
// 7 * 4 - 18 = 10, y = 1 + 3 * 4 = 13, z = 4 * 4 - 18 = -2. Centres span -18 to 18 on x and z, and
// 1 to 37 on y.
Math::Vector3 boxPosition(int i)
{
    // A 10 x 10 grid, ten layers high, spread out so rays pass between boxes.
    return {float(i % 10) * 4.0f - 18.0f, 1.0f + float(i / 100) * 4.0f, float((i / 10) % 10) * 4.0f - 18.0f};
}

// Rays from a ring around the boxes towards points inside them.
void queryRay(int i, Math::Vector3& origin, Math::Vector3& direction)
{
    // Steps of the golden ratio's fraction of a turn scatter successive origins evenly around the
    // ring. The ray depends on `i` alone, so the engine's world and bare Bullet get identical
    // queries.
    const float a = float(i) * 0.61803398f * 6.2831853f;
    // The grid's outermost corners lie about 26 units from the axis, so a radius of 30 starts each
    // ray outside the boxes.
    origin = {30.0f * std::cos(a), 2.0f + float(i % 37), 30.0f * std::sin(a)};
    // The moduli 23, 31 and 19 share no factor, so a target repeats only after 13,547 rays, more
    // than one iteration casts. Targets stay within about 14 units of the axis, so the difference
    // from an origin at 30 is never zero and can be normalized.
    const Math::Vector3 target {float(i % 23) - 11.0f, float(i % 31), float(i % 19) - 9.0f};
    direction = (target - origin).normalized();
}

void fillScene(Scene& scene)
{
    for (int i = 0; i < kBodies; ++i) {
        Entity* box = scene.createEntity("Box");
        box->getTransform()->setLocalPosition(boxPosition(i));
        box->addComponent<PhysicsCollider>();
    }
}

// Members are built top to bottom, and the order matters: the dispatcher takes the configuration's
// address, and the world takes the addresses of all three above it.
struct BareWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher {&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world {&dispatcher, &broadphase, &configuration};
    // Bullet takes half extents, so this is a box of 1 x 1 x 1.
    btBoxShape boxShape {btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    BareWorld()
    {
        // For a box the margin lies inside the given extents, so the outer size stays 1 x 1 x 1.
        boxShape.setMargin(0.05f);
        for (int i = 0; i < kBodies; ++i) {
            const Math::Vector3 p = boxPosition(i);
            add(&boxShape, {p.x, p.y, p.z});
        }
        // Runs after the last insertion, so the tree is rebalanced with all the boxes in it before
        // the first query.
        broadphase.optimize();
    }

    ~BareWorld()
    {
        // `objects` is the last member and so is destroyed before `world`. Without this loop the
        // world's own destructor would reach into freed objects.
        for (auto& object : objects)
            world.removeCollisionObject(object.get());
    }

    // The shape is borrowed and one is shared by all the boxes, so it has to outlive the objects.
    void add(btCollisionShape* shape, const btVector3& position)
    {
        // The world keeps raw pointers. Separate allocations hold each object's address steady
        // while the vector grows.
        objects.push_back(std::make_unique<btCollisionObject>());
        objects.back()->setCollisionShape(shape);
        // The transform has to be set before the object is added, because adding computes its
        // bounding box in the broadphase from the current pose.
        objects.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), position));
        world.addCollisionObject(objects.back().get());
    }
};

void BM_WorldRaycast(benchmark::State& state)
{
    Scene scene("Bench");
    fillScene(scene);
    PhysicsWorld& world = *scene.getPhysicsWorld();
    // The bodies are built here, so the first timed iteration does not pay for them.
    world.flushPending();
    for (auto _ : state) {
        int hits = 0;
        // One iteration covers all 10,000 rays, so a reported 5 ms means 0.5 microseconds a ray.
        // Making the ray is timed too, on both sides alike.
        for (int i = 0; i < kQueries; ++i) {
            Math::Vector3 origin;
            Math::Vector3 direction;
            queryRay(i, origin, direction);
            PhysicsRaycastHit hit;
            hits += world.raycast(origin, direction, 80.0f, hit) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_WorldRaycast)->Unit(benchmark::kMillisecond);

void BM_BareRayTest(benchmark::State& state)
{
    BareWorld bare;
    for (auto _ : state) {
        int hits = 0;
        for (int i = 0; i < kQueries; ++i) {
            Math::Vector3 origin;
            Math::Vector3 direction;
            queryRay(i, origin, direction);
            const btVector3 from(origin.x, origin.y, origin.z);
            // Bullet wants end points where the world's call takes a direction and a length; the
            // unit direction times 80 gives the same reach.
            const btVector3 to = from + btVector3(direction.x, direction.y, direction.z) * 80.0f;
            // The callback remembers the closest fraction so far, so each ray needs a fresh one; a
            // reused one would cut the next ray short at the previous hit.
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            bare.world.rayTest(from, to, result);
            hits += result.hasHit() ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_BareRayTest)->Unit(benchmark::kMillisecond);

void BM_WorldSphereCast(benchmark::State& state)
{
    Scene scene("Bench");
    fillScene(scene);
    PhysicsWorld& world = *scene.getPhysicsWorld();
    world.flushPending();
    for (auto _ : state) {
        int hits = 0;
        for (int i = 0; i < kQueries; ++i) {
            Math::Vector3 origin;
            Math::Vector3 direction;
            queryRay(i, origin, direction);
            PhysicsRaycastHit hit;
            hits += world.sphereCast(origin, 0.3f, direction, 80.0f, hit) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_WorldSphereCast)->Unit(benchmark::kMillisecond);

void BM_BareConvexSweepTest(benchmark::State& state)
{
    BareWorld bare;
    // The radius has to match the 0.3 given to `sphereCast`, or the two benchmarks sweep different
    // volumes.
    btSphereShape sphere(0.3f);
    for (auto _ : state) {
        int hits = 0;
        for (int i = 0; i < kQueries; ++i) {
            Math::Vector3 origin;
            Math::Vector3 direction;
            queryRay(i, origin, direction);
            const btVector3 from(origin.x, origin.y, origin.z);
            const btVector3 to = from + btVector3(direction.x, direction.y, direction.z) * 80.0f;
            btCollisionWorld::ClosestConvexResultCallback result(from, to);
            // Both transforms have the same rotation, so the sweep is a pure translation.
            bare.world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                btTransform(btQuaternion::getIdentity(), to), result);
            hits += result.hasHit() ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_BareConvexSweepTest)->Unit(benchmark::kMillisecond);

// 100 characters walking on a floor in a 10 x 10 grid.
Math::Vector3 characterPosition(int i)
{
    // Character 47 stands at x = 7 * 3 - 15 = 6 and z = 4 * 3 - 15 = -3. The floor's top is at y =
    // 0, so a capsule 2 units tall centred at 1.02 hovers 0.02 above it.
    return {float(i % 10) * 3.0f - 15.0f, 1.02f, float(i / 10) * 3.0f - 15.0f};
}

void BM_CharacterControllers(benchmark::State& state)
{
    Scene scene("Bench");
    Entity* floor = scene.createEntity("Floor");
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    // This is a full size, while the bare floor below gives the same slab as half extents of 100,
    // 0.5 and 100.
    floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
    std::vector<CharacterController*> controllers;
    for (int i = 0; i < kCharacters; ++i) {
        Entity* e = scene.createEntity("Character");
        e->getTransform()->setLocalPosition(characterPosition(i));
        auto* controller = e->addComponent<CharacterController>();
        controller->useInput = false;
        controller->moveOverrideActive = true;
        controller->moveOverride = {1, 0, 0};
        controllers.push_back(controller);
    }
    PhysicsWorld& world = *scene.getPhysicsWorld();
    world.flushPending();
    // At the 5 units a second the bare sweeps assume, 600 updates of 1/60 s cover 50 units. The
    // foremost characters start at x = 12 and reach about 62, well inside the floor's edge at 100.
    int frames = 0;
    for (auto _ : state) {
        // Back to the start now and then, so they never walk off the floor.
        if (++frames % 600 == 0) {
            state.PauseTiming();
            for (int i = 0; i < kCharacters; ++i)
                controllers[size_t(i)]->getEntity()->getTransform()->setPosition(characterPosition(i));
            state.ResumeTiming();
        }
        for (CharacterController* controller : controllers)
            controller->OnUpdate(kStep);
    }
}
BENCHMARK(BM_CharacterControllers)->Unit(benchmark::kMicrosecond);

// The sweeps a grounded walking update issues: a ground probe, the horizontal move,
// the ground-snap move and the second probe.
void BM_BareCharacterSweeps(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btBoxShape floorShape(btVector3(100, 0.5f, 100));
    floorShape.setMargin(0.05f);
    btCollisionObject floor;
    floor.setCollisionShape(&floorShape);
    floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    world.addCollisionObject(&floor);
    // The height counts only the distance between the two end spheres' centres, so the whole
    // capsule is 1 + 2 * 0.5 = 2 units tall.
    btCapsuleShape capsule(0.5f, 1.0f);
    const btVector3 down(0, -1, 0);
    for (auto _ : state) {
        int hits = 0;
        for (int i = 0; i < kCharacters; ++i) {
            const Math::Vector3 p = characterPosition(i);
            const btVector3 at(p.x, p.y, p.z);
            // The lengths are 0.1, about 0.103, about 0.053 and 0.1. The three downward moves are
            // longer than the 0.02 gap and so reach the floor, while the horizontal one passes
            // above it. Each starts from the same pose, not from where the last one ended.
            const btVector3 moves[4] = {down * 0.1f, btVector3(5.0f * kStep + 0.02f, 0, 0), down * (2.0f * kStep + 0.02f),
                down * 0.1f};
            for (const btVector3& move : moves) {
                btCollisionWorld::ClosestConvexResultCallback result(at, at + move);
                world.convexSweepTest(&capsule, btTransform(btQuaternion::getIdentity(), at),
                    btTransform(btQuaternion::getIdentity(), at + move), result);
                hits += result.hasHit() ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    // `floor` was declared after `world` and is destroyed first, so it has to leave the world
    // while both still exist.
    world.removeCollisionObject(&floor);
}
BENCHMARK(BM_BareCharacterSweeps)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
