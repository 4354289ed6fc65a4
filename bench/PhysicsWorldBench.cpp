// A scene's physics world beside bare Bullet doing the same work: one play-mode update
// of 1,000 dynamic boxes above a static floor, and one flush building 1,000 bodies.

#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kBoxes = 1000;
constexpr float kStep = 1.0f / 60.0f;

Math::Vector3 boxPosition(int i)
{
    // A 10 x 10 grid, ten layers high, the boxes a little apart.
    return {float(i % 10) * 1.2f - 6.0f, 0.6f + float(i / 100) * 1.2f, float((i / 10) % 10) * 1.2f - 6.0f};
}

void fillScene(Scene& scene)
{
    Entity* floor = scene.createEntity("Floor");
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->addComponent<PhysicsCollider>()->setSize({100, 1, 100});
    for (int i = 0; i < kBoxes; ++i) {
        Entity* box = scene.createEntity("Box");
        box->getTransform()->setLocalPosition(boxPosition(i));
        box->addComponent<PhysicsCollider>();
        box->addComponent<Rigidbody>();
    }
}

// The world writes the colliders' average friction onto the contacts; Bullet's own rule is
// the product, which would make the bare boxes slide on half the friction.
btScalar averageFriction(const btCollisionObject* a, const btCollisionObject* b)
{
    return (a->getFriction() + b->getFriction()) * 0.5f;
}

// Bullet with the settings the world gives its bodies: boxes with a 0.05 rounding, the
// same damping, friction, friction combine and sleeping, several points per convex pair.
struct BareWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher {&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world {&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape floorShape {btVector3(50, 0.5f, 50)};
    btBoxShape boxShape {btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    CalculateCombinedCallback previousFriction = gCalculateCombinedFrictionCallback;

    BareWorld()
    {
        gCalculateCombinedFrictionCallback = averageFriction;
        configuration.setConvexConvexMultipointIterations(3, 3);
        world.setGravity(btVector3(0, -9.81f, 0));
        floorShape.setMargin(0.05f);
        boxShape.setMargin(0.05f);
    }

    ~BareWorld()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        gCalculateCombinedFrictionCallback = previousFriction;
    }

    void build()
    {
        add(&floorShape, 0.0f, {0, -0.5f, 0});
        for (int i = 0; i < kBoxes; ++i) {
            const Math::Vector3 p = boxPosition(i);
            add(&boxShape, 1.0f, {p.x, p.y, p.z});
        }
        broadphase.optimize();
    }

    void add(btBoxShape* shape, float mass, const btVector3& position)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), position);
        info.m_friction = 0.5f;
        info.m_linearDamping = 0.05f;
        info.m_angularDamping = 0.05f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get(), mass > 0.0f ? 2 : 1, mass > 0.0f ? 3 : 2);
    }
};

// Each iteration times the same window of a fresh world (updates 31 to 90), so both sides step
// the same poses: a world run on for more iterations would have more boxes asleep and step faster.
constexpr int kWarmUp = 30;
constexpr int kTimed = 60;

void BM_WorldUpdate(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>("Bench");
        fillScene(*scene);
        PhysicsWorld& world = *scene->getPhysicsWorld();
        world.flushPending();
        for (int i = 0; i < kWarmUp; ++i)
            world.update(kStep, true);
        state.ResumeTiming();
        for (int i = 0; i < kTimed; ++i)
            world.update(kStep, true);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTimed);
}
BENCHMARK(BM_WorldUpdate)->Unit(benchmark::kMillisecond);

void BM_BareBulletStep(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto bare = std::make_unique<BareWorld>();
        bare->build();
        for (int i = 0; i < kWarmUp; ++i)
            bare->world.stepSimulation(kStep, 0, kStep);
        state.ResumeTiming();
        for (int i = 0; i < kTimed; ++i)
            bare->world.stepSimulation(kStep, 0, kStep);
        state.PauseTiming();
        bare.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTimed);
}
BENCHMARK(BM_BareBulletStep)->Unit(benchmark::kMillisecond);

void BM_WorldFlush(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>("Bench");
        fillScene(*scene);
        state.ResumeTiming();
        scene->getPhysicsWorld()->flushPending();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorldFlush)->Unit(benchmark::kMillisecond);

void BM_BareBulletBuild(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto bare = std::make_unique<BareWorld>();
        state.ResumeTiming();
        bare->build();
        state.PauseTiming();
        bare.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareBulletBuild)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
