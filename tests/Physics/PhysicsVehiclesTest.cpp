/*
 * Drives box cars, wheeled rigs and tracked rigs through PhysicsWorld in small throwaway scenes
 * and checks how they settle, move, sleep, reset and refuse bad requests. A typical test builds a
 * CarScene, attaches a vehicle to the chassis, sets inputs, advances fixed steps and then samples
 * the result. The order matters: bodies must be flushed before a vehicle can be attached, and
 * inputs show in the wheels only after a step. The car profile and the rigs share one wheel
 * layout, left wheel before right and front axle first, with forward along -z, so the tests can
 * address wheels by index. Both kinds of vehicle can be read through sampleVehicleRig, while
 * sampleVehicle serves four-wheeled ones.
 */
#include "Physics/PhysicsWorld.h"
#include "Physics/Backend/Vehicle.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Core/Math/MathConstants.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kFrameStep;
using Solvarin::Math::kPi;

// Adds the entity and its components but builds no body; that waits for flushPending. The position
// is the centre of the box, so a floor 1 m thick placed at y -0.5 has its top at y 0.
Entity* addBox(Scene& scene, const std::string& name, Math::Vector3 position, Math::Vector3 size,
    RigidbodyType type, float mass = 1.0f)
{
    Entity* e = scene.createEntity(name);
    e->getTransform()->setLocalPosition(position);
    e->addComponent<PhysicsCollider>()->setSize(size);
    // A static box gets a collider and no Rigidbody, so the mass argument has no effect on it.
    if (type != RigidbodyType::Static) {
        auto* body = e->addComponent<Rigidbody>();
        body->setType(type);
        body->setMass(mass);
    }
    return e;
}

/// A 200 m floor and a 1,500 kg box chassis, bodies built.
struct CarScene {
    Scene scene {"Cars"};
    // Bound from scene, so scene has to stay declared above it: members are initialised in
    // declaration order.
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* car = nullptr;

    explicit CarScene(Math::Vector3 position = {0, 1.0f, 0}, Math::Quaternion rotation = Math::Quaternion::Identity)
    {
        addBox(scene, "Floor", {0, -0.5f, 0}, {200, 1, 200}, RigidbodyType::Static);
        car = addBox(scene, "Car", position, {1.8f, 0.6f, 4.0f}, RigidbodyType::Dynamic, 1500.0f);
        // The rotation is set before the flush, so the body is built already turned. Setting it
        // afterwards would leave the pose to whatever syncs transforms into a live body.
        car->getTransform()->setRotation(rotation);
        // createVehicle refuses an entity whose body is not built yet, so each test can attach its
        // vehicle as soon as the constructor returns.
        world.flushPending();
    }

    // Advances the world by whole frame steps; the tests count 300 of them as 5 s, so 60 steps are
    // one second.
    void run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            world.update(kFrameStep, true);
    }

    // Length of the body's full velocity vector: it has no sign, and falling or sliding sideways
    // counts as much as driving.
    float speed() const
    {
        Math::Vector3 linear, angular;
        world.getBodyMotion(car, linear, angular);
        return linear.length();
    }

    bool awake() const
    {
        PhysicsWorld::BodyMotionSnapshot s;
        world.sampleBodyMotion(car, {}, s);
        return s.awake;
    }

    // A failed sample is recorded as a test failure but does not stop the test, and the default
    // state is returned. It fits four-wheeled vehicles only; a six-wheeled rig has to use
    // sampleVehicleRig.
    PhysicsWorld::VehicleState state() const
    {
        PhysicsWorld::VehicleState s;
        EXPECT_TRUE(world.sampleVehicle(car, s));
        return s;
    }
};

// Fields not set here keep their defaults, the hand brake torques among them. The tests rely on
// the wheel order: 0 and 1 are the front pair that steers, 2 and 3 the rear pair that the hand
// brake locks.
PhysicsWorld::VehicleSettings carSettings(bool tuned = false)
{
    PhysicsWorld::VehicleSettings s;
    s.wheelPositions = {{{-0.8f, -0.3f, -1.3f}, {0.8f, -0.3f, -1.3f}, {-0.8f, -0.3f, 1.3f}, {0.8f, -0.3f, 1.3f}}};
    s.wheelRadius = 0.35f;
    s.wheelWidth = 0.25f;
    s.suspensionMinLength = 0.1f;
    s.suspensionMaxLength = 0.4f;
    s.engineTorque = 500.0f;
    s.maxSteerAngleDegrees = 30.0f;
    s.tunedHandling = tuned;
    return s;
}

// Uses the same mount height, radius and width as carSettings, so rigs sit on the chassis as the
// car does.
VehicleRigWheel rigWheel(float x, float z)
{
    VehicleRigWheel w;
    w.position = {x, -0.3f, z};
    w.radius = 0.35f;
    w.width = 0.25f;
    return w;
}

/// A wheeled rig of `pairs` axles (left, right per axle) driven on the last axle.
VehicleRigSettings wheeledRig(int pairs)
{
    VehicleRigSettings s;
    s.kind = 1;
    s.drive.gearRatios = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f};
    s.drive.reverseGearRatios = {-2.9f};
    for (int i = 0; i < pairs; ++i) {
        // Spreads the axles evenly from -1.3 to 1.3: three pairs give -1.3, 0 and 1.3. A single
        // pair is put at 0, because the formula would divide by zero.
        const float z = pairs == 1 ? 0.0f : -1.3f + 2.6f * float(i) / float(pairs - 1);
        s.wheels.push_back(rigWheel(-0.8f, z));
        s.wheels.push_back(rigWheel(0.8f, z));
    }
    VehicleRigDifferential d;
    // Wheels are pushed two per axle, so the last axle holds the last two indices: 2 and 3 for two
    // pairs, 4 and 5 for three.
    d.leftWheel = 2 * pairs - 2;
    d.rightWheel = 2 * pairs - 1;
    s.differentials.push_back(d);
    return s;
}

/// Four wheels a side on two tracks.
VehicleRigSettings trackedRig()
{
    VehicleRigSettings s;
    s.kind = 2;
    s.drive.maxTorque = 1500.0f;
    s.drive.gearRatios = {2.66f, 1.78f, 1.3f};
    s.drive.reverseGearRatios = {-2.9f};
    for (int i = 0; i < 4; ++i) {
        const float z = -1.2f + 0.8f * float(i);
        // Sides alternate inside each row, so track 0 collects wheels 0, 2, 4, 6 and track 1
        // collects 1, 3, 5, 7, in rows at z -1.2, -0.4, 0.4 and 1.2.
        for (int side = 0; side < 2; ++side) {
            VehicleRigWheel w = rigWheel(side == 0 ? -0.8f : 0.8f, z);
            w.longitudinalFriction = 4.0f;
            w.lateralFriction = 2.0f;
            // The index is the list size before the push below, so these two lines must keep their
            // order.
            s.tracks[size_t(side)].wheels.push_back(uint32_t(s.wheels.size()));
            s.wheels.push_back(w);
        }
    }
    // Driven wheels are indices into the rig's whole wheel list, not positions within a track; 0
    // and 1 are the front wheels of the left and right track.
    s.tracks[0].drivenWheel = 0;
    s.tracks[1].drivenWheel = 1;
    return s;
}

// Angle between the body's up axis and the world's. The y part of the rotated up vector is its
// cosine, so a 60 degree roll gives 0.5 and reads 60, while turning about the vertical reads 0.
// The clamp keeps rounding just past 1 from making acos return NaN.
float tiltDegrees(Entity* e)
{
    const Math::Vector3 up = e->getTransform()->getRotation() * Math::Vector3(0, 1, 0);
    return std::acos(std::clamp(up.y, -1.0f, 1.0f)) * 180.0f / kPi;
}

} // namespace

TEST(PhysicsVehicles, CarSettlesOnFourWheelsWithinItsTravelAndSleeps)
{
    CarScene s;
    ASSERT_TRUE(s.world.createVehicle(s.car, carSettings()));
    // Stays -1 if the car never sleeps; otherwise it holds the first step that ended asleep, and
    // the loop stops there so the wheels are sampled at rest.
    int asleepAt = -1;
    for (int step = 0; step < 300 && asleepAt < 0; ++step) {
        s.run(1);
        if (!s.awake())
            asleepAt = step;
    }
    EXPECT_GE(asleepAt, 0) << "still awake after 5 s";
    VehicleRigState rig;
    ASSERT_TRUE(s.world.sampleVehicleRig(s.car, rig));
    EXPECT_EQ(rig.groundedWheels, 4u);
    for (const VehicleRigWheelState& w : rig.wheels) {
        EXPECT_TRUE(w.inContact);
        EXPECT_GE(w.suspensionLength, 0.1f);
        EXPECT_LE(w.suspensionLength, 0.4f);
        // On a flat floor the wheel centre stands one radius above its contact point, which ties
        // the reported position, contact and radius together.
        EXPECT_NEAR(w.position.y - w.contactPosition.y, 0.35f, 0.02f);
    }
    EXPECT_EQ(s.state().groundedWheels, 4u);
}

TEST(PhysicsVehicles, BothProfilesDriveShiftAndStop)
{
    for (bool tuned : {false, true}) {
        SCOPED_TRACE(tuned ? "tuned" : "plain");
        CarScene s;
        ASSERT_TRUE(s.world.createVehicle(s.car, carSettings(tuned)));
        // One second to land and settle, so the drive starts with the wheels on the floor.
        s.run(60);
        ASSERT_TRUE(s.world.setVehicleInput(s.car, 1.0f, 0.0f, 0.0f, 0.0f));
        // Both start beyond any plausible reading, so the first step replaces them. Sampling after
        // each step catches brief dips and peaks during gear shifts that a final reading would
        // miss.
        float lowest = 1e9f, highest = 0.0f;
        for (int step = 0; step < 300; ++step) {
            s.run(1);
            const float rpm = s.state().engineRpm;
            lowest = std::min(lowest, rpm);
            highest = std::max(highest, rpm);
        }
        EXPECT_GT(s.speed(), 8.0f);
        EXPECT_GE(s.state().gear, 2);
        EXPECT_GE(lowest, 950.0f);
        EXPECT_LE(highest, 6500.0f);
        // Straight ahead: the car kept to its lane.
        EXPECT_LT(std::fabs(s.car->getTransform()->getPosition().x), 1.0f);

        // Brake 1 from 15 m/s stops within 30 m.
        while (s.speed() < 15.0f)
            s.run(1);
        const Math::Vector3 start = s.car->getTransform()->getPosition();
        // The inputs are forward, right, brake and hand brake, in that order.
        s.world.setVehicleInput(s.car, 0.0f, 0.0f, 1.0f, 0.0f);
        int steps = 0;
        // The step cap of 10 s ends the loop even if the car keeps creeping; the speed check after
        // it then fails.
        while (s.speed() > 0.05f && steps < 600) {
            s.run(1);
            ++steps;
        }
        EXPECT_LT(s.speed(), 0.05f);
        // Stopping from 15 m/s within 30 m needs an average deceleration of at least 15 * 15 / (2
        // * 30) = 3.75 m/s².
        EXPECT_LT((s.car->getTransform()->getPosition() - start).length(), 30.0f);
    }
}

TEST(PhysicsVehicles, HandBrakeHoldsOnlyWheelsWithHandBrakeTorque)
{
    CarScene s;
    ASSERT_TRUE(s.world.createVehicle(s.car, carSettings()));
    s.run(60);
    s.world.setVehicleInput(s.car, 1.0f, 0.0f, 0.0f, 0.0f);
    while (s.speed() < 10.0f)
        s.run(1);
    s.world.setVehicleInput(s.car, 0.0f, 0.0f, 0.0f, 1.0f);
    // A third of a second is long enough for the rear wheels to lock while the car is still
    // moving, which the comparison below depends on.
    s.run(20);
    const PhysicsWorld::VehicleState state = s.state();
    // Spin of a wheel that rolls without slipping: speed over radius. At 7 m/s it is 20 rad/s, so
    // the front wheels must read 17 to 23 and the rear ones less than 4.
    const float rolling = s.speed() / 0.35f;
    // Without a clear speed left, stopped wheels and rolling wheels would look alike and the
    // checks below would prove little.
    EXPECT_GT(rolling, 5.0f);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(state.wheelAngularVelocity[size_t(i)], rolling, 0.15f * rolling) << "front wheel " << i;
    for (int i = 2; i < 4; ++i)
        EXPECT_LT(std::fabs(state.wheelAngularVelocity[size_t(i)]), 0.2f * rolling) << "rear wheel " << i;
}

// A wheel's lateral slip is the angle between its heading and the ground's motion under it; the skid
// indicator reads it in degrees over 14. Sliding 10 degrees off its heading with still wheels, the car reads
// 10 / 14, above the half that the still wheels' longitudinal slip gives.
TEST(PhysicsVehicles, TheSkidIndicatorReadsTheSlipAngleInDegreesOverFourteen)
{
    CarScene s;
    ASSERT_TRUE(s.world.createVehicle(s.car, carSettings()));
    s.run(60);
    const float angle = 10.0f * kPi / 180.0f;
    // Only the body is given a velocity, about 1.04 m/s sideways and 5.91 m/s forward. The wheels
    // keep their zero spin, which is why the longitudinal slip below reads 1.
    ASSERT_TRUE(s.world.setBodyMotion(
        s.car, {6.0f * std::sin(angle), 0.0f, -6.0f * std::cos(angle)}, {0.0f, 0.0f, 0.0f}, nullptr));
    // Just one step: friction would soon change the direction of the slide and spin the wheels up,
    // and the angle would no longer be the one set above.
    s.run(1);
    VehicleRigState rig;
    ASSERT_TRUE(s.world.sampleVehicleRig(s.car, rig));
    ASSERT_EQ(rig.groundedWheels, 4u);
    EXPECT_NEAR(std::fabs(rig.wheels[0].lateralSlip), angle, 0.5f * kPi / 180.0f)
        << "the first wheel meets the slide before any friction acts";
    EXPECT_NEAR(std::fabs(rig.wheels[0].longitudinalSlip), 1.0f, 0.05f);
    EXPECT_NEAR(s.state().slip, 10.0f / 14.0f, 0.03f);
}

TEST(PhysicsVehicles, PitchAndRollStayWithinTheLimit)
{
    // Rolled 60 degrees about its length and dropped: without the limit it ends on its side.
    CarScene s({0, 2.0f, 0}, Math::Quaternion::FromAxisAngle({0, 0, 1}, 60.0f * kPi / 180.0f));
    ASSERT_TRUE(s.world.createVehicle(s.car, carSettings()));
    // Keeps the largest tilt seen over 4 s, not the final one, so a roll past the limit that later
    // recovers still fails.
    float worst = 0.0f;
    for (int step = 0; step < 240; ++step) {
        s.run(1);
        worst = std::max(worst, tiltDegrees(s.car));
    }
    // The limit is 86.4 degrees; the extra 5 allows for some overshoot as the body swings into it.
    EXPECT_LE(worst, 86.4f + 5.0f);
}

TEST(PhysicsVehicles, CreateVehicleRefusesWhatItCannotDrive)
{
    Scene scene("Refusals");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    addBox(scene, "Floor", {0, -0.5f, 0}, {50, 1, 50}, RigidbodyType::Static);
    Entity* kinematic = addBox(scene, "Kinematic", {0, 2, 0}, {1, 1, 1}, RigidbodyType::Kinematic);
    Entity* fixed = addBox(scene, "Static", {5, 2, 0}, {1, 1, 1}, RigidbodyType::Static);
    Entity* car = addBox(scene, "Car", {0, 1, 8}, {1.8f, 0.6f, 4}, RigidbodyType::Dynamic, 1500.0f);
    Entity* tank = addBox(scene, "Tank", {8, 1, 8}, {1.8f, 0.6f, 4}, RigidbodyType::Dynamic, 1500.0f);
    // Has neither collider nor Rigidbody, so the flush gives it no body and it stays refused
    // afterwards.
    Entity* unbuilt = scene.createEntity("Unbuilt");
    EXPECT_FALSE(world.createVehicle(car, carSettings())) << "body not built yet";
    world.flushPending();
    EXPECT_FALSE(world.createVehicle(nullptr, carSettings()));
    EXPECT_FALSE(world.createVehicle(kinematic, carSettings()));
    EXPECT_FALSE(world.createVehicle(fixed, carSettings()));
    EXPECT_FALSE(world.createVehicle(unbuilt, carSettings()));
    EXPECT_FALSE(world.hasVehicleRigs());

    EXPECT_TRUE(world.createVehicle(car, carSettings()));
    // Creating again on a wheeled vehicle succeeds and replaces it. The single destroy further
    // down must therefore bring the kind back to 0; a leftover first vehicle would show there.
    EXPECT_TRUE(world.createVehicle(car, carSettings()));
    EXPECT_EQ(world.getVehicleRigKind(car), 1);
    ASSERT_TRUE(world.createVehicleRig(tank, trackedRig()));
    // A tracked rig is not replaced by a car: the call fails and the kind stays 2.
    EXPECT_FALSE(world.createVehicle(tank, carSettings()));
    EXPECT_EQ(world.getVehicleRigKind(tank), 2);
    world.destroyVehicle(car);
    EXPECT_EQ(world.getVehicleRigKind(car), 0) << "the second create left one vehicle";
    world.destroyVehicle(tank);
    EXPECT_EQ(world.getVehicleRigKind(tank), 2) << "destroyVehicle leaves tracked rigs";
    world.destroyTrackedVehicle(tank);
    EXPECT_FALSE(world.hasVehicleRigs());

    // A rebuild of the body removes its vehicle.
    ASSERT_TRUE(world.createVehicle(car, carSettings()));
    // Changing the mass leaves a rebuild pending, and the flush carries it out. Code that changes
    // body properties has to create its vehicle again afterwards.
    car->getComponent<Rigidbody>()->setMass(1200.0f);
    world.flushPending();
    EXPECT_EQ(world.getVehicleRigKind(car), 0);
}

TEST(PhysicsVehicles, SettingsAreClamped)
{
    // Torque: in the air the engine spins the wheels by its torque alone.
    auto spinAfterLaunch = [](float torque) {
        CarScene s({0, 60.0f, 0});
        PhysicsWorld::VehicleSettings settings = carSettings();
        settings.engineTorque = torque;
        EXPECT_TRUE(s.world.createVehicle(s.car, settings));
        s.world.setVehicleInput(s.car, 1.0f, 0.0f, 0.0f, 0.0f);
        s.run(30);
        const PhysicsWorld::VehicleState state = s.state();
        EXPECT_EQ(state.groundedWheels, 0u);
        EXPECT_EQ(state.slip, 0.0f);
        return state.wheelAngularVelocity[2];
    };
    // The torque is held between 1 and 2000: 5000 acts as 2000 and 0 acts as 1. The launches at
    // 1900 and 2 show that values inside the range still make a difference, so the equalities are
    // not trivially true.
    EXPECT_EQ(spinAfterLaunch(5000.0f), spinAfterLaunch(2000.0f));
    EXPECT_NE(spinAfterLaunch(1900.0f), spinAfterLaunch(2000.0f));
    EXPECT_EQ(spinAfterLaunch(0.0f), spinAfterLaunch(1.0f));
    EXPECT_NE(spinAfterLaunch(2.0f), spinAfterLaunch(1.0f));

    // Raw settings followed by the values expected after clamping, which are observed through the
    // settled wheels, not read back.
    struct Case {
        const char* name;
        float radius;
        float minLength;
        float maxLength;
        float wantRadius;
        float wantMin;
        float wantMax;
    };
    const Case cases[] = {
        {"radius 2 -> 1", 2.0f, 0.1f, 0.4f, 1.0f, 0.1f, 0.4f},
        {"radius 0.01 -> 0.1", 0.01f, 0.1f, 0.4f, 0.1f, 0.1f, 0.4f},
        {"inverted suspension -> travel 0.01", 0.35f, 0.3f, 0.2f, 0.35f, 0.3f, 0.31f},
        {"NaN shortest length -> 0.01", 0.35f, std::numeric_limits<float>::quiet_NaN(), 0.4f, 0.35f, 0.01f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The drop height grows with the clamped radius, 2 m for radius 1 and 1.1 m for radius
        // 0.1, so large wheels do not start inside the floor.
        CarScene s({0, c.wantRadius + 1.0f, 0});
        PhysicsWorld::VehicleSettings settings = carSettings();
        settings.wheelRadius = c.radius;
        settings.suspensionMinLength = c.minLength;
        settings.suspensionMaxLength = c.maxLength;
        ASSERT_TRUE(s.world.createVehicle(s.car, settings));
        s.run(180);
        VehicleRigState rig;
        ASSERT_TRUE(s.world.sampleVehicleRig(s.car, rig));
        for (const VehicleRigWheelState& w : rig.wheels) {
            ASSERT_TRUE(w.inContact);
            EXPECT_NEAR(w.position.y - w.contactPosition.y, c.wantRadius, 0.02f);
            // The small margin absorbs float rounding when the suspension rests right at an end of
            // its travel.
            EXPECT_GE(w.suspensionLength, c.wantMin - 1e-4f);
            EXPECT_LE(w.suspensionLength, c.wantMax + 1e-4f);
        }
    }
}

TEST(PhysicsVehicles, InputsAreClampedAndWakeOnlyWhenGiven)
{
    CarScene s;
    ASSERT_TRUE(s.world.createVehicle(s.car, carSettings()));
    // The car must be asleep first, or the check that zero inputs do not wake it would mean
    // nothing.
    s.run(300);
    ASSERT_FALSE(s.awake());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The result says that the entity has a vehicle, not that anything changed; it is true even
    // when the input leaves the car asleep.
    EXPECT_TRUE(s.world.setVehicleInput(s.car, 0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(s.world.setVehicleInput(s.car, nan, nan, nan, nan));
    s.run(1);
    EXPECT_FALSE(s.awake()) << "all zeros (and non-finite values, taken as 0) wake nothing";

    EXPECT_TRUE(s.world.setVehicleInput(s.car, 2.0f, -3.0f, -1.0f, 5.0f));
    // Waking happens inside setVehicleInput, before the next step. The steering and the wheel
    // spins below need that step.
    EXPECT_TRUE(s.awake());
    s.run(1);
    VehicleRigState rig;
    ASSERT_TRUE(s.world.sampleVehicleRig(s.car, rig));
    EXPECT_NEAR(rig.wheels[0].steerAngle, -30.0f * kPi / 180.0f, 1e-5f) << "right -3 steers as -1";
    EXPECT_NEAR(rig.wheels[2].steerAngle, 0.0f, 1e-6f);
    EXPECT_EQ(rig.wheels[2].angularVelocity, 0.0f) << "hand brake 5 holds as 1 against forward 1";

    // The floor has a body but no vehicle, so both calls must report failure.
    Entity* floor = s.scene.findEntityByName("Floor");
    EXPECT_FALSE(s.world.setVehicleInput(floor, 1.0f, 0.0f, 0.0f, 0.0f));
    PhysicsWorld::VehicleState state;
    EXPECT_FALSE(s.world.sampleVehicle(floor, state));
}

TEST(PhysicsVehicles, ResetPutsTheCarAtRestWithAnIdentityForAZeroRotation)
{
    CarScene s;
    ASSERT_TRUE(s.world.createVehicle(s.car, carSettings()));
    s.world.setVehicleInput(s.car, 1.0f, 0.5f, 0.0f, 0.0f);
    s.run(120);
    ASSERT_GT(s.speed(), 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(s.world.resetVehicle(s.car, {nan, 0, 0}, Math::Quaternion::Identity));
    // An all-zero quaternion has no direction to normalise, so the reset takes it as no rotation.
    ASSERT_TRUE(s.world.resetVehicle(s.car, {3, 1.2f, 4}, {0, 0, 0, 0}));
    // Read before any step, so the reset itself must have written the transform as well as the
    // body.
    EXPECT_EQ(s.car->getTransform()->getPosition(), Math::Vector3(3, 1.2f, 4));
    EXPECT_EQ(s.car->getTransform()->getRotation(), Math::Quaternion::Identity);
    PhysicsWorld::BodyMotionSnapshot body;
    s.world.sampleBodyMotion(s.car, {}, body);
    EXPECT_EQ(body.rotation, Math::Quaternion::Identity);
    EXPECT_EQ(body.linearVelocity, Math::Vector3());
    const PhysicsWorld::VehicleState state = s.state();
    EXPECT_EQ(state.gear, 0);
    EXPECT_EQ(state.engineRpm, 950.0f);
    for (float spin : state.wheelAngularVelocity)
        EXPECT_EQ(spin, 0.0f);
    // Steering is applied during a step, so the old input of 0.5 would turn the front wheels again
    // here if the reset had kept it.
    s.run(1);
    VehicleRigState rig;
    s.world.sampleVehicleRig(s.car, rig);
    EXPECT_NEAR(rig.wheels[0].steerAngle, 0.0f, 1e-6f) << "inputs cleared";
}

// A car's reset stops the wheels but leaves where each stands on its axle; a rig's reset also turns every
// wheel back to angle 0. A non-finite rotation becomes identity; a non-finite position is refused and
// moves nothing.
TEST(PhysicsVehicles, ResetsKeepOrClearTheWheelAnglesAndRefuseANonFinitePosition)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // createVehicle makes a wheeled vehicle that both reset calls accept, so the same drive is run
    // once for each and only the wheel angles may differ afterwards.
    for (const bool rig : {false, true}) {
        SCOPED_TRACE(rig ? "resetVehicleRig" : "resetVehicle");
        CarScene s;
        ASSERT_TRUE(s.world.createVehicle(s.car, carSettings()));
        s.world.setVehicleInput(s.car, 1.0f, 0.3f, 0.0f, 0.0f);
        s.run(90);
        const PhysicsWorld::VehicleState driven = s.state();
        for (float angle : driven.wheelAngle)
            ASSERT_GT(std::fabs(angle), 0.1f) << "the wheels turned";
        VehicleRigState steered;
        s.world.sampleVehicleRig(s.car, steered);
        ASSERT_GT(std::fabs(steered.wheels[0].steerAngle), 0.01f) << "the front wheels steer";
        const auto reset = [&](Math::Vector3 position, Math::Quaternion rotation) {
            return rig ? s.world.resetVehicleRig(s.car, position, rotation)
                       : s.world.resetVehicle(s.car, position, rotation);
        };

        const Math::Vector3 before = s.car->getTransform()->getPosition();
        // Puts one non-finite value on each axis in turn, covering NaN and both infinities.
        for (const Math::Vector3& bad : {Math::Vector3(nan, 1, 0), Math::Vector3(0, inf, 0), Math::Vector3(0, 1, -inf)}) {
            EXPECT_FALSE(reset(bad, Math::Quaternion::Identity));
            EXPECT_EQ(s.car->getTransform()->getPosition(), before);
            EXPECT_GT(s.speed(), 1.0f) << "the refused reset stopped nothing";
        }

        ASSERT_TRUE(reset({2, 1.2f, 3}, {nan, 0, 0, 1}));
        EXPECT_EQ(s.car->getTransform()->getPosition(), Math::Vector3(2, 1.2f, 3));
        EXPECT_EQ(s.car->getTransform()->getRotation(), Math::Quaternion::Identity);
        PhysicsWorld::BodyMotionSnapshot body;
        s.world.sampleBodyMotion(s.car, {}, body);
        EXPECT_EQ(body.rotation, Math::Quaternion::Identity);
        const PhysicsWorld::VehicleState after = s.state();
        VehicleRigState wheels;
        s.world.sampleVehicleRig(s.car, wheels);
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("wheel " + std::to_string(i));
            EXPECT_EQ(after.wheelAngularVelocity[i], 0.0f);
            // No step runs between the driven sample and this check, so kept angles must match
            // exactly, not just closely.
            EXPECT_EQ(after.wheelAngle[i], rig ? 0.0f : driven.wheelAngle[i]);
            EXPECT_EQ(wheels.wheels[i].steerAngle, 0.0f);
        }
    }
}

TEST(PhysicsVehicles, RigCreationChecksCountsKindsIndicesAndPendingRebuilds)
{
    struct Case {
        const char* name;
        VehicleRigSettings settings;
        bool accepted;
    };
    // Takes the settings by value, so each case edits its own copy and differs from a valid rig in
    // a single respect.
    auto with = [](VehicleRigSettings s, auto change) {
        change(s);
        return s;
    };
    VehicleRigSettings one = wheeledRig(1);
    one.wheels.pop_back();
    // The differential points at wheels 0 and 1. With one wheel left it would be out of range, and
    // the case would no longer test the count alone.
    one.differentials.clear();
    VehicleRigSettings many = wheeledRig(16);
    VehicleRigSettings tooMany = many;
    // The differential still names wheels 30 and 31, which exist, so only the 33rd wheel can cause
    // the refusal.
    tooMany.wheels.push_back(rigWheel(0, 0));
    const Case cases[] = {
        {"2 wheels", wheeledRig(1), true},
        {"32 wheels", many, true},
        {"1 wheel", one, false},
        {"33 wheels", tooMany, false},
        {"kind 3", with(wheeledRig(2), [](VehicleRigSettings& s) { s.kind = 3; }), false},
        {"kind 0", with(wheeledRig(2), [](VehicleRigSettings& s) { s.kind = 0; }), false},
        {"differential wheel -1", with(wheeledRig(2), [](VehicleRigSettings& s) { s.differentials[0].leftWheel = -1; }),
            true},
        {"differential wheel 4 of 4",
            with(wheeledRig(2), [](VehicleRigSettings& s) { s.differentials[0].rightWheel = 4; }), false},
        {"differential wheel -2",
            with(wheeledRig(2), [](VehicleRigSettings& s) { s.differentials[0].rightWheel = -2; }), false},
        {"anti-roll bar wheel 9",
            with(wheeledRig(2), [](VehicleRigSettings& s) { s.antiRollBars.push_back({0, 9, 1000.0f}); }), false},
        {"anti-roll bar wheel -1",
            with(wheeledRig(2), [](VehicleRigSettings& s) { s.antiRollBars.push_back({-1, 1, 1000.0f}); }), false},
        {"track wheel 8 of 8", with(trackedRig(), [](VehicleRigSettings& s) { s.tracks[1].wheels.push_back(8); }),
            false},
        {"driven wheel 8 of 8", with(trackedRig(), [](VehicleRigSettings& s) { s.tracks[0].drivenWheel = 8; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarScene s;
        EXPECT_EQ(s.world.createVehicleRig(s.car, c.settings), c.accepted);
        EXPECT_EQ(s.world.getVehicleRigKind(s.car), c.accepted ? c.settings.kind : 0);
        // Stepping the accepted rigs shows that they also simulate, including the one whose
        // differential drives a single wheel.
        if (c.accepted)
            s.run(5);
    }

    CarScene s;
    // The body still exists here but is due to be rebuilt, which would remove a rig attached now;
    // creation is refused until the flush.
    s.car->getComponent<Rigidbody>()->setMass(1400.0f);
    EXPECT_FALSE(s.world.createVehicleRig(s.car, wheeledRig(2))) << "rebuild pending";
    s.world.flushPending();
    EXPECT_TRUE(s.world.createVehicleRig(s.car, wheeledRig(2)));
    EXPECT_FALSE(s.world.createVehicleRig(s.car, wheeledRig(2))) << "already a rig";
    // createVehicleRig refuses an entity that already has a rig, whereas createVehicle replaces a
    // wheeled one.
    EXPECT_TRUE(s.world.createVehicle(s.car, carSettings())) << "already wheeled";
}

// The rig's differential, anti-roll bar and track records are the backend's own, with the library's defaults:
// a default bar pairs wheels 0 and 1 rather than tying wheel 0 to itself.
TEST(PhysicsVehicles, RigRecordsHoldTheLibraryDefaults)
{
    const VehicleRigAntiRoll bar;
    EXPECT_EQ(bar.leftWheel, 0);
    EXPECT_EQ(bar.rightWheel, 1);
    EXPECT_EQ(bar.stiffness, 1000.0f);
    const VehicleRigDifferential d;
    EXPECT_EQ(d.leftWheel, -1);
    EXPECT_EQ(d.rightWheel, -1);
    EXPECT_EQ(d.ratio, 3.42f);
    EXPECT_EQ(d.leftRightSplit, 0.5f);
    EXPECT_EQ(d.limitedSlipRatio, 1.4f);
    EXPECT_EQ(d.engineTorqueRatio, 1.0f);
    const VehicleRigTrack track;
    EXPECT_TRUE(track.wheels.empty());
    EXPECT_EQ(track.drivenWheel, 0u);
    EXPECT_EQ(track.inertia, 10.0f);
    EXPECT_EQ(track.angularDamping, 0.5f);
    EXPECT_EQ(track.maxBrakeTorque, 15000.0f);
    EXPECT_EQ(track.differentialRatio, 6.0f);
    // Checked at compile time: a look-alike record declared separately for the rig would stop the
    // build even if its fields matched.
    static_assert(std::is_same_v<decltype(VehicleRigSettings::antiRollBars),
        decltype(PhysicsBackend::VehicleSettings::antiRollBars)>);
    static_assert(std::is_same_v<decltype(VehicleRigSettings::differentials),
        decltype(PhysicsBackend::VehicleSettings::differentials)>);
    static_assert(std::is_same_v<decltype(VehicleRigSettings::tracks),
        decltype(PhysicsBackend::VehicleSettings::tracks)>);
}

TEST(PhysicsVehicles, TransmissionAndClutchRules)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        CarScene s;
        VehicleRigSettings manual = wheeledRig(2);
        manual.drive.automatic = false;
        // With no forward gears and two reverse gears, the valid range is -2 to 0, so both 1 and
        // -3 are out.
        manual.drive.gearRatios.clear();
        manual.drive.reverseGearRatios = {-3.0f, -2.0f};
        ASSERT_TRUE(s.world.createVehicleRig(s.car, manual));
        EXPECT_FALSE(s.world.setVehicleRigTransmission(s.car, 1, 1.0f)) << "no forward gear";
        EXPECT_FALSE(s.world.setVehicleRigTransmission(s.car, -3, 1.0f));
        EXPECT_TRUE(s.world.setVehicleRigTransmission(s.car, -2, 1.0f));
        EXPECT_TRUE(s.world.setVehicleRigTransmission(s.car, 0, 0.5f));
        EXPECT_TRUE(s.world.setVehicleRigTransmission(s.car, 0, 3.0f)) << "clutch range unchecked";
        EXPECT_FALSE(s.world.setVehicleRigTransmission(s.car, 0, nan)) << "a NaN clutch never reaches the drivetrain";
        EXPECT_FALSE(s.world.setVehicleRigTransmission(s.car, 0, std::numeric_limits<float>::infinity()));
        VehicleRigState state;
        ASSERT_TRUE(s.world.sampleVehicleRig(s.car, state));
        // Still the 3 from the last accepted call: the NaN and infinite requests after it left the
        // clutch alone.
        EXPECT_EQ(state.clutchFriction, 3.0f);
    }
    CarScene s;
    ASSERT_TRUE(s.world.createVehicleRig(s.car, wheeledRig(2)));
    // An automatic rig refuses setVehicleRigTransmission whatever the values; selectVehicleRigGear
    // is the call that works on it, and it does limit the clutch to 0 to 1.
    EXPECT_FALSE(s.world.setVehicleRigTransmission(s.car, 2, 1.0f)) << "automatic";
    EXPECT_TRUE(s.world.selectVehicleRigGear(s.car, 2, 1.0f));
    EXPECT_FALSE(s.world.selectVehicleRigGear(s.car, 2, 1.0001f));
    EXPECT_FALSE(s.world.selectVehicleRigGear(s.car, 2, -0.1f));
    EXPECT_FALSE(s.world.selectVehicleRigGear(s.car, 2, nan));
    // wheeledRig has five forward gears and one reverse, so the range is -1 to 5 and 6 is the
    // first gear too many.
    EXPECT_FALSE(s.world.selectVehicleRigGear(s.car, 6, 1.0f));
    EXPECT_TRUE(s.world.selectVehicleRigGear(s.car, -1, 0.0f));
    VehicleRigState state;
    ASSERT_TRUE(s.world.sampleVehicleRig(s.car, state));
    // No step has run, so the sample shows exactly what the last accepted selection set.
    EXPECT_EQ(state.gear, -1);
    EXPECT_EQ(state.clutchFriction, 0.0f);
}

TEST(PhysicsVehicles, SixWheelRigSamplesSixWheelsAndResets)
{
    CarScene s;
    ASSERT_TRUE(s.world.createVehicleRig(s.car, wheeledRig(3)));
    s.world.selectVehicleRigGear(s.car, 1, 1.0f);
    EXPECT_FALSE(s.world.setTrackedRigInput(s.car, 1.0f, 1.0f, 1.0f, 0.0f)) << "wheeled";
    s.world.setVehicleInput(s.car, 1.0f, 0.0f, 0.0f, 0.0f);
    s.run(120);
    VehicleRigState state;
    ASSERT_TRUE(s.world.sampleVehicleRig(s.car, state));
    EXPECT_EQ(state.wheels.size(), 6u);
    EXPECT_EQ(state.groundedWheels, 6u);
    EXPECT_GT(state.speed, 1.0f);
    PhysicsWorld::VehicleState car;
    // The car sample has room for four wheels, so a rig with six is refused rather than cut short.
    EXPECT_FALSE(s.world.sampleVehicle(s.car, car)) << "not four wheels";

    ASSERT_TRUE(s.world.resetVehicleRig(s.car, {0, 1, 0}, {0, 0, 0, 0}));
    ASSERT_TRUE(s.world.sampleVehicleRig(s.car, state));
    EXPECT_EQ(state.gear, 0);
    EXPECT_EQ(state.clutchFriction, 0.0f);
    EXPECT_EQ(state.speed, 0.0f);
    // Idle speed of a rig left on its default drive settings; the car profile resets to 950
    // instead.
    EXPECT_EQ(state.engineRpm, 1000.0f);
    EXPECT_FALSE(state.shifting);
    EXPECT_EQ(s.car->getTransform()->getRotation(), Math::Quaternion::Identity);
}

TEST(PhysicsVehicles, TrackedRigDrivesAndTurnsInPlace)
{
    {
        CarScene s;
        ASSERT_TRUE(s.world.createVehicleRig(s.car, trackedRig()));
        s.run(60);
        ASSERT_TRUE(s.world.setTrackedRigInput(s.car, 1.0f, 1.0f, 1.0f, 0.0f));
        s.run(300);
        VehicleRigState state;
        ASSERT_TRUE(s.world.sampleVehicleRig(s.car, state));
        EXPECT_GT(state.speed, 2.0f);
        EXPECT_GT(state.trackSpeeds[0], 1.0f);
        EXPECT_EQ(state.wheels[0].longitudinalSlip, 0.0f) << "slips are for wheeled rigs";
    }
    CarScene s;
    ASSERT_TRUE(s.world.createVehicleRig(s.car, trackedRig()));
    s.run(300);
    ASSERT_FALSE(s.awake());
    // Opposite track ratios without any forward input are accepted, but give the rig nothing to
    // drive with.
    EXPECT_TRUE(s.world.setTrackedRigInput(s.car, 0.0f, -1.0f, 1.0f, 0.0f));
    s.run(1);
    EXPECT_FALSE(s.awake()) << "ratios alone wake nothing";
    EXPECT_TRUE(s.world.setTrackedRigInput(s.car, 1.0f, -1.0f, 1.0f, 0.0f));
    s.run(300);
    VehicleRigState state;
    ASSERT_TRUE(s.world.sampleVehicleRig(s.car, state));
    // Tracks running against each other cancel out as travel and add up as turning: more than 0.3
    // rad/s, about 17 degrees per second, at under 1 m/s. The absolute value leaves the direction
    // of the turn open.
    EXPECT_GT(std::fabs(state.angularVelocity.y), 0.3f);
    EXPECT_LT(state.speed, 1.0f);
}
