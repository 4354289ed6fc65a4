// Vehicles and ragdolls of a scene's physics world beside bare Bullet doing the same work:
// one step of 20 four-wheel cars beside the same chassis on Bullet's btRaycastVehicle, and
// one step of 50 ragdolls of 11 capsules beside the same bodies joined by bare
// btConeTwistConstraints.

#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

// Both sides advance by this same step, so one timed call stands for 1/60 s of simulated time.
constexpr float kStep = 1.0f / 60.0f;
constexpr int kCars = 20;
constexpr int kRagdolls = 50;
// Each iteration times the same window of a fresh world, so both sides step the same poses.
constexpr int kWarmUp = 30;
// Sixty steps make one simulated second, so the time reported for an iteration covers 60 steps.
// The item counter divides it back to a rate per step.
constexpr int kTimed = 60;

// The order matters: indices 0 and 1 sit at z = -1.3 and indices 2 and 3 at z = 1.3. The bare cars
// flag the first pair as front wheels and drive the second pair by index.
const std::array<Math::Vector3, 4> kWheels {
    {{-0.8f, -0.3f, -1.3f}, {0.8f, -0.3f, -1.3f}, {-0.8f, -0.3f, 1.3f}, {0.8f, -0.3f, 1.3f}}};

// Grid of five columns 5 m apart and rows 8 m apart, wide enough that chassis of 1.8 by 4 m start
// clear of each other. Both divisions are on integers: car 7 is column 2, row 1, at (0, 1, 48).
Math::Vector3 carPosition(int i)
{
    return {float(i % 5) * 5.0f - 10.0f, 1.0f, float(i / 5) * 8.0f + 40.0f};
}

void addFloor(Scene& scene)
{
    Entity* floor = scene.createEntity("Floor");
    // The box is 1 m high and centred at -0.5, which puts its top face at y = 0, level with the
    // bare world's floor.
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    floor->addComponent<PhysicsCollider>()->setSize({400, 1, 400});
}

// Works in two passes: every car first gets its collider and dynamic body, one flush hands them
// all to the world, and only then are vehicles created on them.
std::vector<Entity*> addCars(Scene& scene, PhysicsWorld& world)
{
    std::vector<Entity*> cars;
    for (int i = 0; i < kCars; ++i) {
        Entity* car = scene.createEntity("Car");
        car->getTransform()->setLocalPosition(carPosition(i));
        car->addComponent<PhysicsCollider>()->setSize({1.8f, 0.6f, 4.0f});
        auto* body = car->addComponent<Rigidbody>();
        body->setType(RigidbodyType::Dynamic);
        body->setMass(1500.0f);
        cars.push_back(car);
    }
    world.flushPending();
    PhysicsWorld::VehicleSettings settings;
    settings.wheelPositions = kWheels;
    settings.wheelRadius = 0.35f;
    settings.wheelWidth = 0.25f;
    // The range from 0.1 to 0.4 corresponds to the bare car's rest length of 0.4 m and its travel
    // limit of 30 cm, since 0.4 - 0.1 = 0.3 m.
    settings.suspensionMinLength = 0.1f;
    settings.suspensionMaxLength = 0.4f;
    for (Entity* car : cars) {
        world.createVehicle(car, settings);
        // Input is given once, before the warm-up, and not per step; the bare cars get their
        // engine force once as well.
        world.setVehicleInput(car, 1.0f, 0.0f, 0.0f, 0.0f);
    }
    return cars;
}

// Building the scene, the warm-up and the teardown run with the clock paused, so only the kTimed
// updates are measured.
void BM_WorldCars(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>("Cars");
        addFloor(*scene);
        PhysicsWorld& world = *scene->getPhysicsWorld();
        addCars(*scene, world);
        for (int i = 0; i < kWarmUp; ++i)
            world.update(kStep, true);
        state.ResumeTiming();
        for (int i = 0; i < kTimed; ++i)
            world.update(kStep, true);
        state.PauseTiming();
        // Destroyed by hand while the clock is paused. Left to the end of the loop body, the
        // scene's destructor would run after ResumeTiming and be counted.
        scene.reset();
        state.ResumeTiming();
    }
    // An item is one world step, so the items-per-second figure can be compared directly between
    // the two sides.
    state.SetItemsProcessed(state.iterations() * kTimed);
}
BENCHMARK(BM_WorldCars)->Unit(benchmark::kMillisecond);

// Members are declared in dependency order: the dispatcher takes the configuration's address, and
// the world takes the addresses of all four before it. Bullet's world keeps plain pointers, so the
// bodies are owned by the vector here.
struct BareWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher {&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world {&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape floorShape {btVector3(200, 0.5f, 200)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    BareWorld()
    {
        // Lets Bullet's convex-convex test run extra perturbed queries while a pair has fewer than
        // 3 contact points, so a resting shape gains a stable set of contacts sooner than one
        // point per step.
        configuration.setConvexConvexMultipointIterations(3, 3);
        world.setGravity(btVector3(0, -9.81f, 0));
        floorShape.setMargin(0.05f);
        add(&floorShape, 0.0f, btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)), 0.5f, 0.05f, 0.05f);
    }

    ~BareWorld()
    {
        for (int i = world.getNumConstraints() - 1; i >= 0; --i)
            world.removeConstraint(world.getConstraint(i));
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }

    // A mass of zero makes a static body, and its inertia stays zero. The returned pointer remains
    // valid as more bodies are added, because the vector moves only the unique_ptrs.
    btRigidBody* add(btCollisionShape* shape, float mass, const btTransform& pose, float friction, float linearDamping,
        float angularDamping)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        // With no motion state passed, the body takes its starting pose from this field.
        info.m_startWorldTransform = pose;
        info.m_friction = friction;
        info.m_linearDamping = linearDamping;
        info.m_angularDamping = angularDamping;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        // Bullet lets a pair collide only if each one's mask holds the other's group. Moving
        // bodies are group 2 with mask 3 (1 | 2), so they meet the floor and each other; the floor
        // is group 1 with mask 2.
        world.addRigidBody(bodies.back().get(), mass > 0.0f ? 2 : 1, mass > 0.0f ? 3 : 2);
        return bodies.back().get();
    }
};

struct BareCars : BareWorld {
    // Half extents, so 0.9, 0.3 and 2.0 match the scene car's full size of 1.8, 0.6 and 4.0. One
    // shape, one tuning and one raycaster serve all the cars.
    btBoxShape chassisShape {btVector3(0.9f, 0.3f, 2.0f)};
    btRaycastVehicle::btVehicleTuning tuning;
    btDefaultVehicleRaycaster raycaster {&world};
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;

    BareCars()
    {
        chassisShape.setMargin(0.05f);
        tuning.m_suspensionStiffness = 20.0f;
        tuning.m_suspensionDamping = 2.3f;
        tuning.m_suspensionCompression = 4.4f;
        tuning.m_frictionSlip = 1.2f;
        tuning.m_maxSuspensionTravelCm = 30.0f;
        for (int i = 0; i < kCars; ++i) {
            const Math::Vector3 p = carPosition(i);
            btRigidBody* chassis = add(&chassisShape, 1500.0f,
                btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)), 0.5f, 0.05f, 0.05f);
            // Bullet puts slow bodies to sleep and skips much of their work, which would make the
            // timed steps cheaper than those of a car kept awake.
            chassis->setActivationState(DISABLE_DEACTIVATION);
            auto vehicle = std::make_unique<btRaycastVehicle>(tuning, chassis, &raycaster);
            // Axis indices for right, up and forward: x, y and z, in keeping with the chassis
            // being longest along z.
            vehicle->setCoordinateSystem(0, 1, 2);
            for (int w = 0; w < 4; ++w) {
                const Math::Vector3& a = kWheels[size_t(w)];
                vehicle->addWheel(btVector3(a.x, a.y, a.z), btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.4f, 0.35f,
                    tuning, w < 2);
            }
            // Bullet stores the force in the wheel, so this one call acts on every later step.
            vehicle->applyEngineForce(2000.0f, 2);
            vehicle->applyEngineForce(2000.0f, 3);
            world.addAction(vehicle.get());
            vehicles.push_back(std::move(vehicle));
        }
    }

    // Runs before the base destructor, while the world and the vehicles both still exist, so no
    // action is left pointing at a freed vehicle.
    ~BareCars()
    {
        for (auto& vehicle : vehicles)
            world.removeAction(vehicle.get());
    }
};

void BM_BareRaycastVehicles(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto bare = std::make_unique<BareCars>();
        for (int i = 0; i < kWarmUp; ++i)
            bare->world.stepSimulation(kStep, 0, kStep);
        state.ResumeTiming();
        // With zero substeps allowed, Bullet advances by exactly the given time once per call,
        // without its accumulator. Rounding can therefore never make a call do no step or two.
        for (int i = 0; i < kTimed; ++i)
            bare->world.stepSimulation(kStep, 0, kStep);
        state.PauseTiming();
        bare.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTimed);
}
BENCHMARK(BM_BareRaycastVehicles)->Unit(benchmark::kMillisecond);

/// An 11-part figure standing at the origin: pelvis, spine, head, two arms and two legs of two parts each.
struct FigurePart {
    // Index into kFigure, or -1 for the root.
    int parent;
    // Centre of the part, relative to the figure's origin.
    Math::Vector3 position;
    bool horizontal;
};
// The root must stay at index 0 and be the only part without a parent: the bare side builds its
// joints from index 1 on and indexes the parent unchecked.
const std::array<FigurePart, 11> kFigure {{
    {-1, {0, 1.0f, 0}, false},
    {0, {0, 1.3f, 0}, false},
    {1, {0, 1.65f, 0}, false},
    {1, {-0.3f, 1.45f, 0}, true},
    {3, {-0.6f, 1.45f, 0}, true},
    {1, {0.3f, 1.45f, 0}, true},
    {5, {0.6f, 1.45f, 0}, true},
    {0, {-0.12f, 0.68f, 0}, false},
    {7, {-0.12f, 0.28f, 0}, false},
    {0, {0.12f, 0.68f, 0}, false},
    {9, {0.12f, 0.28f, 0}, false},
}};

// Ten columns and five rows, 2.5 m apart: figure 23 stands at (-4.5, 0.5, -1). The 0.5 m lift
// leaves the lowest capsule 0.62 m above the floor (0.28 + 0.5 - 0.16), a fall of roughly 22
// steps, so the feet land within the warm-up.
Math::Vector3 figureOffset(int i)
{
    return {float(i % 10) * 2.5f - 12.0f, 0.5f, float(i / 10) * 2.5f - 6.0f};
}

// Capsules stand along Y; a quarter turn of -90 degrees about Z lays them along X for the arms.
Math::Quaternion figureRotation(const FigurePart& part)
{
    return part.horizontal ? Math::Quaternion::FromAxisAngle({0, 0, 1}, -1.5707964f) : Math::Quaternion::Identity;
}

// The joint lies halfway between the centres of the part and its parent: for part 1, (1.3 + 1.0) /
// 2 = 1.15 plus the offset. Must not be called for the root, whose parent of -1 would index out of
// range.
Math::Vector3 jointOf(const FigurePart& part, const Math::Vector3& offset)
{
    return (part.position + kFigure[size_t(part.parent)].position) * 0.5f + offset;
}

void BM_WorldRagdolls(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>("Ragdolls");
        addFloor(*scene);
        PhysicsWorld& world = *scene->getPhysicsWorld();
        world.flushPending();
        for (int r = 0; r < kRagdolls; ++r) {
            std::vector<PhysicsWorld::RagdollPartDesc> parts(kFigure.size());
            for (size_t i = 0; i < kFigure.size(); ++i) {
                parts[i].parent = kFigure[i].parent;
                parts[i].position = kFigure[i].position + figureOffset(r);
                parts[i].rotation = figureRotation(kFigure[i]);
                parts[i].halfHeight = 0.1f;
                parts[i].radius = 0.06f;
                if (kFigure[i].parent >= 0)
                    parts[i].jointPosition = jointOf(kFigure[i], figureOffset(r));
            }
            world.createRagdoll(parts, nullptr, false, nullptr);
        }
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
BENCHMARK(BM_WorldRagdolls)->Unit(benchmark::kMillisecond);

struct BareRagdolls : BareWorld {
    // Bullet's height runs between the centres of the end caps, so 0.2 equals twice the halfHeight
    // of 0.1 given to the scene's parts, and the whole capsule is 0.32 long.
    btCapsuleShape capsule {0.06f, 0.2f};
    std::vector<std::unique_ptr<btConeTwistConstraint>> joints;

    BareRagdolls()
    {
        constexpr float swing = 55.0f * 3.14159265f / 180.0f;
        constexpr float twist = 35.0f * 3.14159265f / 180.0f;
        for (int r = 0; r < kRagdolls; ++r) {
            std::vector<btRigidBody*> parts;
            const Math::Vector3 offset = figureOffset(r);
            for (const FigurePart& part : kFigure) {
                const Math::Quaternion q = figureRotation(part);
                const Math::Vector3 p = part.position + offset;
                btRigidBody* body = add(&capsule, 3.0f,
                    btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z)), 0.68f, 0.12f, 0.34f);
                // Swept collision starts once a body moves more than its own radius in a step,
                // which at 1/60 s means faster than 3.6 m/s.
                body->setCcdMotionThreshold(0.06f);
                body->setCcdSweptSphereRadius(0.03f);
                parts.push_back(body);
            }
            for (size_t i = 1; i < kFigure.size(); ++i) {
                const FigurePart& part = kFigure[i];
                btRigidBody* parent = parts[size_t(part.parent)];
                btRigidBody* child = parts[i];
                const Math::Vector3 axis = (part.position - kFigure[size_t(part.parent)].position).normalized();
                const btVector3 twistAxis(axis.x, axis.y, axis.z);
                // The cross product below needs a reference that is not parallel to the twist
                // axis. World up serves unless the axis is within about 23 degrees of vertical;
                // the spine, straight above the pelvis, has axis (0, 1, 0) and takes X instead.
                const btVector3 reference
                    = std::fabs(axis.y) > 0.92f ? btVector3(1, 0, 0) : btVector3(0, 1, 0);
                const btVector3 plane = reference.cross(twistAxis).normalized();
                const btVector3 normal = twistAxis.cross(plane);
                const Math::Vector3 j = jointOf(part, offset);
                btTransform frame;
                frame.setOrigin(btVector3(j.x, j.y, j.z));
                // The matrix is filled row by row, so the three axes become its columns. The twist
                // axis has to be the first, since btConeTwistConstraint twists about its frame's
                // X.
                frame.setBasis(btMatrix3x3(twistAxis.x(), plane.x(), normal.x(), twistAxis.y(), plane.y(),
                    normal.y(), twistAxis.z(), plane.z(), normal.z()));
                // The same world frame is expressed in each body's own space, so both halves
                // coincide at the start and the starting pose is the joint's rest pose.
                auto joint = std::make_unique<btConeTwistConstraint>(*parent, *child,
                    parent->getCenterOfMassTransform().inverse() * frame,
                    child->getCenterOfMassTransform().inverse() * frame);
                joint->setLimit(swing, swing, twist);
                joint->setOverrideNumSolverIterations(10);
                // The flag turns off collision between the two joined bodies, whose capsules can
                // overlap: pelvis and spine are 0.3 apart but 0.32 long.
                world.addConstraint(joint.get(), true);
                joints.push_back(std::move(joint));
            }
        }
    }
};

void BM_BareConeTwistRagdolls(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto bare = std::make_unique<BareRagdolls>();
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
BENCHMARK(BM_BareConeTwistRagdolls)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
