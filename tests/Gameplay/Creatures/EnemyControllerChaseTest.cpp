/*
 * Tests how an enemy turns, steers, picks its speed and gait, and times its footsteps. The first
 * tests call the static formulas directly with values on either side of each limit. The fixture
 * then runs a whole controller through updateLocomotion() and reads the outcome from the character
 * controller's move override and speed. Rule modules are played by tables of plain functions that
 * answer from two global structs, so a test sets an answer, updates and compares. Path, turn speed
 * and rotation carry over between updates, and tests reset them where a case needs a fresh start.
 */
#include "Gameplay/Shared/CreatureRooms.h"
#include "FakeActorRulesHost.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/NonFinite.h"
#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace Solvarin {
namespace {

using Math::Vector3;
using Testing::FakeActorRulesHost;
using Mode = EnemyController::LocomotionMode;
using State = EnemyController::State;

using Solvarin::Testing::kNaN;
using Solvarin::Math::kPi;

// Signed yaw (degrees) of a facing, 0 along -Z, positive toward +X.
float yawOf(const Transform& transform)
{
    // The forward vector's z is negated so that facing -Z gives atan2(0, 1) = 0 and facing +X
    // gives atan2(1, 0) = 90 degrees.
    const Vector3 f = transform.forward();
    return std::atan2(f.x, -f.z) * 180.0f / kPi;
}

// The speed runs from 72 at no angle to 205 at 105 degrees, is multiplied by the facing factor and
// divided by the inertia. Half way that is 72 + 0.5 x 133 = 138.5. The inertia is held to 0.5 to 3
// first, so 0.49 gives 72 / 0.5 = 144.
TEST(EnemyControllerTurning, TurnSpeedRampsToTheFullTurnAngleOverClampedInertia)
{
    const SVActorMotorProfile& humanoid = LegacyActorMotor::profile(LegacyActorMotor::Kind::Humanoid);
    struct Case {
        const char* name;
        float angle, facing, inertia, speed;
    };
    const Case cases[] = {
        {"no angle turns slowly", 0.0f, 1.0f, 1.0f, 72.0f},
        {"full turn angle turns fast", 105.0f, 1.0f, 1.0f, 205.0f},
        {"past the full turn angle stays fast", 106.0f, 1.0f, 1.0f, 205.0f},
        {"half way", 52.5f, 1.0f, 1.0f, 138.5f},
        {"a facing factor of 0 is taken", 52.5f, 0.0f, 1.0f, 0.0f},
        {"inertia below 0.5 counts as 0.5", 0.0f, 1.0f, 0.49f, 144.0f},
        {"inertia above 3 counts as 3", 105.0f, 1.0f, 3.01f, 205.0f / 3.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EnemyController::turnTargetSpeed(c.angle, humanoid, c.facing, c.inertia), c.speed, 1e-3f) << c.name;
}

// Built-in steering: orbit inside the orbit start distance, weave beyond the weave start, limp with its phase
// for a negative gait bias. Straight ahead is -Z, so the sideways axis Up x direction is -X.
TEST(EnemyControllerSteer, OrbitWeaveAndLimpBoundaries)
{
    const SVActorMotionPolicy& policy = EnemyController::builtInMotionPolicy();
    const Vector3 ahead = Vector3::Forward;
    // Clocks where the weave's sine is 0 and 1.
    const float noWeave = (kPi - 1.91f) / 0.72f;
    // The weave's sine takes clock x 0.72 + 1.91, and this clock, though negative, brings that to
    // pi / 2. The clock above brings it to pi, which keeps the weave out of the orbit cases.
    const float fullWeave = (kPi / 2.0f - 1.91f) / 0.72f;
    struct Case {
        const char* name;
        bool orbit;
        float side, distance, clock;
        bool limp;
        float bias;
        float sideways; // offset along -X before renormalising
    };
    // The orbit offset grows from 0.34 by up to 0.58 over 1.85 m inside 3.35 m, so at 1.4 m it has
    // reached its full 0.92. The weave grows over 5 m beyond 3 m: 5.5 m gives half of 0.105. At
    // clock 0 a bias of 0.5 adds nothing but -0.5 gives -0.0225, so the limp's phase hangs on the
    // sign of the bias.
    const Case cases[] = {
        {"no orbit at the orbit start", true, 1.0f, 3.35f, noWeave, false, 0.0f, 0.0f},
        {"orbit just inside the start", true, 1.0f, 3.34f, noWeave, false, 0.0f, 0.34f + 0.58f * (0.01f / 1.85f)},
        {"far orbit offset past the ramp", true, -1.0f, 1.4f, noWeave, false, 0.0f, -0.92f},
        {"no weave at the weave start", false, 0.0f, 3.0f, fullWeave, false, 0.0f, 0.0f},
        {"half weave", false, 0.0f, 5.5f, fullWeave, false, 0.0f, 0.0525f},
        {"full weave past the ramp", false, 0.0f, 9.0f, fullWeave, false, 0.0f, 0.105f},
        {"limp of a negative bias takes the phase", false, 0.0f, 2.0f, 0.0f, true, -0.5f, -0.0225f},
        {"limp of a positive bias has none", false, 0.0f, 2.0f, 0.0f, true, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        EnemyController::ChaseSteer steer;
        steer.orbit = c.orbit;
        steer.orbitSide = c.side;
        steer.distance = c.distance;
        steer.clock = c.clock;
        steer.limp = c.limp;
        steer.gaitBias = c.bias;
        const Vector3 out = EnemyController::steerChaseDirection(ahead, Vector3::Right, steer, policy);
        // Adding a sideways part lengthens the direction, so it is scaled back to length 1. For an
        // offset of -0.92 the length is 1.359 and the result is x = 0.677, z = -0.736.
        const Vector3 expected = Vector3 {-c.sideways, 0.0f, -1.0f} / std::sqrt(1.0f + c.sideways * c.sideways);
        EXPECT_NEAR(out.x, expected.x, 1e-4f) << c.name;
        EXPECT_NEAR(out.z, expected.z, 1e-4f) << c.name;
        EXPECT_NEAR(out.length(), 1.0f, 1e-5f) << c.name;
    }
    EXPECT_FLOAT_EQ(EnemyController::limpRateScale(0.0f, 1.0f, policy), 1.0f);
    // Unclamped, a bias of 4 would take off 4 x 0.075 and leave 0.7; the scale stops at 0.76 so
    // that a strong limp cannot slow the creature further.
    EXPECT_FLOAT_EQ(EnemyController::limpRateScale(4.0f, 0.0f, policy), 0.76f) << "clamped below";
    // This clock makes the sine exactly 1 at a rate of 4.35, so the fixed loss of 0.075 and the
    // swing of 0.052 both appear in full, giving 0.977.
    EXPECT_NEAR(EnemyController::limpRateScale(1.0f, kPi / 2.0f / 4.35f, policy), 1.0f - 0.075f + 0.052f, 1e-5f);
}

TEST(EnemyControllerSteer, RoamSpeedAndApproachEaseBoundaries)
{
    struct Case {
        const char* name;
        float waypoint, phase, walkOverride, mobility;
        bool crawling, large;
        float speed; // before the sway, which these clocks hold at 0.9
    };
    // The last 1.1 m scale the speed: at 0.55 m half of 0.58 is left. At 0.2 m the ratio would be
    // 0.18, but it is kept at 0.2, so the creature does not creep ever slower toward its waypoint.
    // Crawling wins over a large body: with both set the speed is 0.32.
    const Case cases[] = {
        {"full speed at 1.1 m", 1.1f, 0.0f, 0.0f, 1.0f, false, false, 0.58f},
        {"slows inside 1.1 m", 0.55f, 0.0f, 0.0f, 1.0f, false, false, 0.29f},
        {"never below a fifth", 0.2f, 0.0f, 0.0f, 1.0f, false, false, 0.116f},
        {"the creature's phase", 3.0f, 10.0f, 0.0f, 1.0f, false, false, 0.74f},
        {"crawling", 3.0f, 0.0f, 0.0f, 1.0f, true, true, 0.32f},
        {"large body with a walk override", 3.0f, 0.0f, 1.0f, 1.0f, false, true, 0.72f},
        {"large body without", 3.0f, 0.0f, 0.0f, 1.0f, false, true, 1.45f},
        {"mobility", 3.0f, 0.0f, 0.0f, 0.5f, false, false, 0.29f},
    };
    for (const Case& c : cases) {
        // The sway depends on clock x 0.83 + phase. This clock brings the sum to 0 for every case,
        // so the phase can change the base speed without also changing the sway.
        const float clock = -c.phase / 0.83f;
        EXPECT_NEAR(EnemyController::builtInRoamSpeed(c.waypoint, clock, c.phase, c.walkOverride, c.mobility,
                        c.crawling, c.large),
            c.speed * 0.9f, 1e-4f)
            << c.name;
    }

    const float a = 1.34f;
    struct Ease {
        float distance;
        bool anchored, pressing;
        float ease;
    };
    // The ease rises from 0 at 0.1 m beyond the personal distance to 1 at 1.3 m beyond it: at 0.7
    // m it is 0.6 / 1.2 = 0.5. Pressing keeps it from falling under 0.65 there, and an anchored
    // approach is not eased at all.
    const Ease eases[] = {
        {a + 0.1f, false, false, 0.0f},
        {a + 0.7f, false, false, 0.5f},
        {a + 1.3f, false, false, 1.0f},
        {a + 0.1f, false, true, 0.65f},
        {a + 1.3f, false, true, 1.0f},
        {a, true, false, 1.0f},
    };
    for (const Ease& e : eases)
        EXPECT_NEAR(EnemyController::approachEase(e.distance, a, e.anchored, e.pressing), e.ease, 1e-5f) << e.distance;
}

// Module roam speed and locomotion rules of the fixture below.
struct ModuleAnswers {
    float roam = 0.5f;
    bool roamThrows = false;
    int32_t steer = 1;
    SVVec3 steering {1.0f, 0.0f, 0.0f};
    int32_t gait = 1;
    float gaitScale = 2.0f;
};
// Global because the hooks are plain functions with no access to the fixture. SetUp() puts the
// defaults back, so answers do not leak from one test into the next.
ModuleAnswers g_module;

// Stands in for a module's roam speed. The exception lets a test check that a failing module stops
// the creature instead of ending the update.
float roamHook(void*, const void*)
{
    if (g_module.roamThrows)
        throw std::runtime_error("module");
    return g_module.roam;
}

// The driver is given just the address of this table, so the order and width of the fields matter:
// with 8-byte pointers, `roam` lies behind 24 header bytes and two pointers, at byte 40. The other
// two hooks stay null.
struct LocomotionPolicyTable {
    uint64_t header[3] {};
    const void* permission = nullptr;
    const void* gait = nullptr;
    const void* roam = nullptr;
};

// Serves both rule tables. The handle carries the entity it was asked for; the other stubs ignore
// what they are handed and answer from the globals.
int32_t roamAttach(const SVHostAPI*, uint64_t entity, SVComponentHandle* out)
{
    *out = {entity, 7};
    return 1;
}
int32_t roamBindRig(const SVHostAPI*, uint64_t, uint64_t, uint64_t) { return 1; }
// Does nothing, but keeps its place in the table below, which is filled by position. Leaving it
// out would shift the gait, steering and phase functions by one slot.
void roamReservedSlot() { }
// The result is written even when the return value is 0, so a controller that used the output of a
// refused call would be caught by the wrong speed.
int32_t roamSolveGait(const SVHostAPI*, uint64_t, uint64_t, int32_t, uint8_t, SVActorGait* out, float speed)
{
    *out = {speed * g_module.gaitScale, 1.0f, 0.0f, {0.0f, 0.0f}, 0};
    return g_module.gait;
}
int32_t roamSteer(const SVHostAPI*, uint64_t, uint64_t, SVVec3* out, float, float, float, float, float)
{
    *out = g_module.steering;
    return g_module.steer;
}
// Chosen apart from the built-in walk phase of 0.15, so a step count shows whose phases were used.
int32_t roamPhases(const SVHostAPI*, uint64_t, uint64_t, int32_t, uint8_t, float (*out)[2])
{
    (*out)[0] = 0.2f;
    (*out)[1] = 0.7f;
    return 1;
}
const SVActorLocomotionRulesService kGait = {sizeof(SVActorLocomotionRulesService), 1, roamAttach,
    roamBindRig, roamReservedSlot, roamSolveGait, roamSteer, roamPhases};

// Animation rules: a state word with the orbit flag, and the turn speed factor.
struct AnimationAnswers {
    uint32_t bits = 64;
    float orbitSide = 1.0f;
    float facing = 1.0f;
};
// Unlike g_module this is not reset by the fixture; a test that uses it has to restore the
// defaults itself before it begins.
AnimationAnswers g_animation;

int32_t roamAnimState(const SVHostAPI*, uint64_t, uint64_t, SVActorAnimationState* out)
{
    *out = {g_animation.bits, g_animation.orbitSide};
    return 1;
}
int32_t animCommand(const SVHostAPI*, uint64_t, uint64_t, uint32_t, void*) { return 1; }
int32_t animBlend(const SVHostAPI*, uint64_t, uint64_t, uint32_t, float* out)
{
    *out = 0.1f;
    return 1;
}
// This stub and the two after it return 0 and leave their outputs untouched, which stands for
// rules that have no answer to give.
int32_t animStart(const SVHostAPI*, uint64_t, uint64_t, const SVActorClipStartQuery*, float*) { return 0; }
int32_t animBias(const SVHostAPI*, uint64_t, uint64_t, const char*, uint8_t, float*, float) { return 0; }
int32_t animMotion(const SVHostAPI*, uint64_t, uint64_t, const SVActorAttackMotionInput*, SVActorAttackMotion*)
{
    return 0;
}
// Accepts whatever factor the test has set, even a negative one, so that checking the range is
// left to the controller.
int32_t animFacing(const SVHostAPI*, uint64_t, uint64_t, float* out, float)
{
    *out = g_animation.facing;
    return 1;
}
const SVActorAnimationRulesService kRoamAnimation = {sizeof(SVActorAnimationRulesService), 1, roamAttach,
    roamAnimState, animCommand, animBlend, animStart, animBias, animMotion, animFacing};

// An autonomous creature facing -Z on an open floor, hunting a destination, and a player target.
class EnemyControllerRoam : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The health components are added before findDependencies(), which looks up what the
        // driver needs, and the target is named by hand afterwards. The hunt destination lies 8 m
        // straight ahead while the player stands 20 m behind, so walking and turning toward the
        // player cannot be confused.
        g_module = {};
        CreatureRooms::addBox(scene, "Floor", {0, -0.5f, 0}, {60, 1, 60});
        creature->addComponent<Health>();
        player->addComponent<Health>()->setDestroyOnDeath(false);
        driver.bindDriverModule(creature, nullptr);
        driver.findDependencies();
        driver.targetId = player->getUUID();
        driver.targetTransform = player->getTransform();
        driver.autonomous = true;
        driver.huntDestination = {0, 0.945f, -8.0f};
        CreatureRooms::flush(scene);
        cc = creature->getComponent<CharacterController>();
    }

    void bindGait()
    {
        // Publishing comes first, since binding looks the service up by name. The bound pointer
        // has to be set as well: the tests bind by hand, and without it the controller would go on
        // with its built-in gait.
        host.publish("Game.Gait", 1, &kGait);
        ASSERT_TRUE(driver.locomotionClient.bind(creature, "Game.Gait"));
        driver.boundLocomotionClient = &driver.locomotionClient;
    }

    FakeActorRulesHost host;
    // The scene is declared before the entities made from it, and the driver after both, because
    // members are built in this order and destroyed in reverse. The driver is therefore gone
    // before the creature it points to.
    Scene scene {"Roam"};
    Entity* creature = CreatureRooms::addCharacter(scene, "Zombie", {0, 0, 0}, false);
    Entity* player = CreatureRooms::addCharacter(scene, "Player", {0, 0, 20});
    CharacterController* cc = nullptr;
    EnemyController driver;
};

TEST_F(EnemyControllerRoam, WalksTowardTheHuntDestinationAndHoldsOnArrival)
{
    driver.updateLocomotion(1.0f / 60.0f);
    EXPECT_EQ(driver.state, State::Chase);
    EXPECT_EQ(driver.locomotionMode, Mode::Walk);
    ASSERT_TRUE(cc->moveOverrideActive);
    EXPECT_NEAR(cc->moveOverride.z, -1.0f, 1e-3f);
    // The roam speed depends on a phase taken from the creature's UUID, so it is checked against a
    // range rather than a single number.
    EXPECT_GT(cc->moveSpeed, 0.4f);
    EXPECT_LT(cc->moveSpeed, 0.9f);

    // Within the arrival radius (0.04 m) it stops.
    const Vector3 at = creature->getTransform()->getPosition();
    driver.huntDestination = at + Vector3 {0, 0, -0.039f};
    // The navigation keeps a path until the goal moves more than 1.2 m; start it afresh.
    driver.navigation.clearSteering();
    driver.updateLocomotion(1.0f / 60.0f);
    EXPECT_FALSE(cc->moveOverrideActive);
    EXPECT_EQ(driver.state, State::Idle);
    // A goal to steer to is faced while holding.
    driver.huntSteerToGoal = true;
    // The goal lies to the right, so the yaw must grow. The longer step of 0.1 s makes the turn
    // large enough to measure, since turning starts from rest.
    driver.huntSteering = at + Vector3 {5, 0, 0};
    driver.updateLocomotion(0.1f);
    EXPECT_GT(yawOf(*creature->getTransform()), 1.0f);
    EXPECT_FALSE(cc->moveOverrideActive);
}

TEST_F(EnemyControllerRoam, HoldsNearASeenTargetAndTurnsToIt)
{
    driver.policyTargetSeen = true;
    // Personal distance 1.34 plus the stop distance 0.55.
    struct Case {
        float distance;
        bool holds;
    };
    // The two distances lie 5 mm to either side of 1.34 + 0.55 = 1.89, so the limit is checked
    // closely without landing on it.
    for (const Case& c : {Case {1.885f, true}, Case {1.895f, false}}) {
        player->getTransform()->setLocalPosition({c.distance, 0.945f, 0});
        driver.perceivedTargetPosition = player->getTransform()->getPosition();
        // Rotation and turn speed go back to rest so that the second distance does not begin with
        // the turn of the first.
        creature->getTransform()->setRotation(Math::Quaternion::Identity);
        driver.turnSpeed = 0.0f;
        driver.updateLocomotion(0.1f);
        EXPECT_EQ(cc->moveOverrideActive, !c.holds) << c.distance;
        if (c.holds) {
            EXPECT_GT(yawOf(*creature->getTransform()), 1.0f) << "turns toward the target";
        }
    }
}

TEST_F(EnemyControllerRoam, TurnsAtTheProfileRateAndSlowsWhileTurned)
{
    // The destination to the right: 90 degrees to turn, from rest, at 620 degrees per second squared.
    driver.huntDestination = {8.0f, 0.945f, 0.0f};
    // One step raises the turn speed by 620 x 0.1 = 62 degrees per second, and the new speed
    // already applies in this step: 62 x 0.1 = 6.2 degrees.
    driver.updateLocomotion(0.1f);
    EXPECT_NEAR(driver.turnSpeed, 62.0f, 1e-3f);
    EXPECT_NEAR(yawOf(*creature->getTransform()), 6.2f, 0.05f);
    // The error is the one found before the turn, so it reads the full 90 and not the 83.8 that
    // remain after it.
    EXPECT_NEAR(driver.yawErrorDegrees, 90.0f, 0.05f);
    // Turned more than the slow-down angle less its range (115 - 75): slowed.
    EXPECT_LT(cc->moveSpeed, 0.5f * 0.58f);
    // The speed builds on the last step: 124 x 0.1 = 12.4 degrees more, 18.6 in all. Losing the
    // turn speed between updates would give 12.4 in total.
    driver.updateLocomotion(0.1f);
    EXPECT_NEAR(driver.turnSpeed, 124.0f, 1e-3f);
    EXPECT_NEAR(yawOf(*creature->getTransform()), 18.6f, 0.05f);

    // Behind it: past the slow-down angle it does not move on.
    creature->getTransform()->setRotation(Math::Quaternion::Identity);
    driver.huntDestination = {0.0f, 0.945f, 8.0f};
    driver.navigation.clearSteering();
    driver.updateLocomotion(1.0f / 60.0f);
    EXPECT_GT(driver.yawErrorDegrees, 115.0f);
    EXPECT_FLOAT_EQ(cc->moveSpeed, 0.0f);

    // Too short a direction turns nothing; a yaw offset turns the desired facing.
    const Math::Quaternion before = creature->getTransform()->getRotation();
    driver.rotateToward({0.0009f, 0, 0}, 0.1f);
    EXPECT_EQ(creature->getTransform()->getRotation(), before);
    creature->getTransform()->setRotation(Math::Quaternion::Identity);
    driver.driverSettings.yawOffsetDegrees = 30.0f;
    // A time step of 0 turns nothing but still computes the error, so the offset can be read on
    // its own while the creature faces its target exactly.
    driver.rotateToward(Vector3::Forward, 0.0f);
    EXPECT_NEAR(driver.yawErrorDegrees, 30.0f, 0.05f);
}

TEST_F(EnemyControllerRoam, ModuleRoamSpeedOutOfRangeStops)
{
    LocomotionPolicyTable table;
    table.roam = reinterpret_cast<const void*>(&roamHook);
    driver.locomotionPolicy = &table;
    driver.updateLocomotion(1.0f / 60.0f);
    // The module's 0.5 is used as it is, without the sway that the built-in roam speed has, which
    // allows an exact comparison.
    EXPECT_FLOAT_EQ(cc->moveSpeed, 0.5f);
    struct Case {
        const char* name;
        float answer;
        bool throws;
    };
    // The throwing case would answer a valid 0.5, so only the exception can cause its stop.
    // Not-a-number needs its own case because it fails every comparison and could slip past a
    // simple range check.
    for (const Case& c : {Case {"1e7", 1e7f, false}, Case {"NaN", kNaN, false}, Case {"negative", -0.1f, false},
             Case {"throws", 0.5f, true}}) {
        g_module.roam = c.answer;
        g_module.roamThrows = c.throws;
        driver.updateLocomotion(1.0f / 60.0f);
        EXPECT_FLOAT_EQ(cc->moveSpeed, 0.0f) << c.name;
    }
}

TEST_F(EnemyControllerRoam, SteersAndSolvesThroughTheLocomotionRules)
{
    bindGait();
    // The rules steer 14 degrees to the right although the way leads along -Z; the move input keeps the way.
    g_module.steering = {0.25f, 0.0f, -1.0f};
    driver.updateLocomotion(0.1f);
    EXPECT_GT(yawOf(*creature->getTransform()), 1.0f);
    EXPECT_NEAR(cc->moveOverride.z, -1.0f, 1e-3f);
    // The expected value uses the clock left by the update, since the sway depends on it, and the
    // same UUID phase as the controller. The waypoint distance only has to be 1.1 m or more for
    // full speed. The stub's gait doubles the result.
    const float roam = EnemyController::builtInRoamSpeed(7.7f, driver.locomotionClock,
        static_cast<float>((creature->getUUID().value() / 256) % 17), 0.0f, 1.0f, false, false);
    EXPECT_NEAR(cc->moveSpeed, 2.0f * roam, 0.02f) << "the solver's speed from 0.3 up";

    // A refused steering answer turns nothing; a refused gait keeps the speed.
    creature->getTransform()->setRotation(Math::Quaternion::Identity);
    // Both stubs still write their outputs, 14 degrees to the right and a doubled speed, so this
    // shows that the return value alone decides whether they count.
    g_module.steer = 0;
    g_module.gait = 0;
    driver.updateLocomotion(0.1f);
    EXPECT_NEAR(yawOf(*creature->getTransform()), 0.0f, 1e-3f);
    EXPECT_LT(cc->moveSpeed, 0.9f);
    EXPECT_GT(cc->moveSpeed, 0.4f);

    // Below 0.3 the creature's own speed is used, not the solver's.
    g_module = {};
    g_module.gaitScale = 10.0f;
    creature->getTransform()->setRotation(Math::Quaternion::Identity);
    // At 0.3 m the built-in speed is about 0.3 / 1.1 x 0.58 x 0.9 = 0.14 for phase 0. The solver
    // would make ten times that, so a speed under 0.3 proves that its answer was left aside.
    driver.huntDestination = creature->getTransform()->getPosition() + Vector3 {0, 0, -0.3f};
    driver.navigation.clearSteering();
    g_module.steering = {0.0f, 0.0f, -1.0f};
    driver.updateLocomotion(1.0f / 60.0f);
    EXPECT_GT(cc->moveSpeed, 0.0f);
    EXPECT_LT(cc->moveSpeed, 0.3f);
}

TEST_F(EnemyControllerRoam, ClosingVelocityIsCappedAlongTheDirectionOnly)
{
    struct Case {
        const char* name;
        Vector3 velocity, direction;
        float cap;
        Vector3 expected;
    };
    // The direction is brought to length 1 first, so {0, 0, -2} acts like {0, 0, -1}. A closing
    // speed of 3 against a cap of 1 loses 2, which leaves z at -1, while the sideways and vertical
    // parts stay as they were. A direction under 1 mm is ignored.
    const Case cases[] = {
        {"excess removed", {0.5f, -1.0f, -3.0f}, {0, 0, -2}, 1.0f, {0.5f, -1.0f, -1.0f}},
        {"negative cap is 0", {0, 0, -3.0f}, {0, 0, -1}, -1.0f, {0, 0, 0}},
        {"moving away is kept", {0, 0, 3.0f}, {0, 0, -1}, 1.0f, {0, 0, 3.0f}},
        {"under the cap is kept", {0, 0, -0.5f}, {0, 0, -1}, 1.0f, {0, 0, -0.5f}},
        {"too short a direction", {0, 0, -3.0f}, {0, 0, -0.0009f}, 1.0f, {0, 0, -3.0f}},
    };
    for (const Case& c : cases) {
        cc->velocity = c.velocity;
        driver.limitClosingVelocity(c.direction, c.cap);
        EXPECT_NEAR((cc->velocity - c.expected).length(), 0.0f, 1e-5f) << c.name;
    }
}

TEST_F(EnemyControllerRoam, ChaseOrbitsOnlyWhenTheRulesAskAndTheirFacingScalesTheTurn)
{
    g_animation = {};
    host.publish("Game.Anim", 1, &kRoamAnimation);
    ASSERT_TRUE(driver.animationRules.bind(creature, "Game.Anim"));
    driver.boundAnimationRules = &driver.animationRules;
    // Not autonomous: it chases a target 2 m ahead, inside the orbit start distance (3.35).
    driver.autonomous = false;
    player->getTransform()->setLocalPosition({0, 0.945f, -2.0f});
    // At 2 m this is 0.34 + 0.58 x 0.73 = 0.763, which gives a move input of x = -0.763 / 1.258 =
    // -0.607 for side 1. Being nearer than 3 m also rules out the weave, so a case without orbit
    // must give exactly 0.
    const float offset = 0.34f + 0.58f * ((3.35f - 2.0f) / 1.85f);
    struct Case {
        const char* name;
        uint32_t bits;
        float side;
        float sideways;
    };
    // A state that breaks its limits is dropped whole: in the refused cases the orbit flag is set
    // too, yet the creature walks straight on.
    const Case cases[] = {
        {"orbit flag", 64, 1.0f, offset},
        {"the other side", 64 | 1, -1.0f, -offset},
        {"without the flag", 32, 1.0f, 0.0f},
        {"the side's bit without the flag", 1, 1.0f, 0.0f},
        {"state refused (bits 128)", 128 | 64, 1.0f, 0.0f},
        {"state refused (side past 1)", 64, 1.5f, 0.0f},
        {"state refused (side not a number)", 64, NAN, 0.0f},
    };
    for (const Case& c : cases) {
        g_animation.bits = c.bits;
        g_animation.orbitSide = c.side;
        driver.updateLocomotion(1.0f / 60.0f);
        ASSERT_TRUE(cc->moveOverrideActive) << c.name;
        EXPECT_NEAR(cc->moveOverride.x, -c.sideways / std::sqrt(1.0f + c.sideways * c.sideways), 1e-3f) << c.name;
    }

    // The rules' facing factor: 0 is taken (no turn), a negative answer counts as 1.
    player->getTransform()->setLocalPosition({2.0f, 0.945f, 0.0f});
    driver.navigation.clearSteering();
    g_animation.bits = 0;
    for (const float facing : {0.0f, -1.0f}) {
        g_animation.facing = facing;
        creature->getTransform()->setRotation(Math::Quaternion::Identity);
        // The turn starts from rest each time, so the accepted factor of 1 must give the first
        // step's 6.2 degrees again.
        driver.turnSpeed = 0.0f;
        driver.rotateToward({1, 0, 0}, 0.1f);
        EXPECT_NEAR(yawOf(*creature->getTransform()), facing == 0.0f ? 0.0f : 6.2f, 0.05f) << facing;
    }
}

TEST_F(EnemyControllerRoam, GaitSolverRatesAndRefusals)
{
    struct Case {
        Mode mode;
        float speed, expectedSpeed, rate;
    };
    // Without a solver the rate is the speed over the clip's natural speed, 1.27 for walking and
    // 3.2 for running, within limits for each mode. Running at 3.6 gives 1.125, at 3.2 the floor
    // of 1.02 and at 5 the ceiling of 1.22. Only the rate is limited; the speed passes through.
    const Case builtIn[] = {
        {Mode::Walk, 0.5f, 0.5f, 0.62f},
        {Mode::Walk, 1.27f, 1.27f, 1.0f},
        {Mode::Crawl, 2.0f, 2.0f, 1.16f},
        {Mode::Run, 3.2f, 3.2f, 1.02f},
        {Mode::Run, 3.6f, 3.6f, 1.125f},
        {Mode::Run, 5.0f, 5.0f, 1.22f},
    };
    for (const Case& c : builtIn) {
        const auto solved = driver.solveLocomotionGait(c.mode, c.speed);
        EXPECT_FLOAT_EQ(solved.speed, c.expectedSpeed) << c.speed;
        EXPECT_NEAR(solved.rate, c.rate, 1e-5f) << c.speed;
    }
    bindGait();
    EXPECT_FLOAT_EQ(driver.solveLocomotionGait(Mode::Walk, 1.0f).speed, 2.0f) << "the solver's answer";
    g_module.gait = 0;
    // A solver that refuses does not bring the built-in rates back: walking at 1.0 keeps rate 1,
    // where the built-in rule would give 0.79. Negative and non-number speeds become 0.
    const Case refused[] = {
        {Mode::Walk, 1.0f, 1.0f, 1.0f},
        {Mode::Run, -1.0f, 0.0f, 1.0f},
        {Mode::Run, kNaN, 0.0f, 1.0f},
    };
    for (const Case& c : refused) {
        const auto solved = driver.solveLocomotionGait(c.mode, c.speed);
        EXPECT_FLOAT_EQ(solved.speed, c.expectedSpeed) << c.speed;
        EXPECT_FLOAT_EQ(solved.rate, c.rate) << c.speed;
    }
}

TEST_F(EnemyControllerRoam, FootstepsAtTheCrossedContactPhases)
{
    // With a clip of 1 s the times passed in are the phases themselves.
    driver.clipLength = 1.0f;
    cc->grounded = true;
    cc->velocity = {0, 0, -1};
    struct Case {
        const char* name;
        Mode mode;
        float from, to;
        int steps;
    };
    // A phase counts when the end time reaches it and the start time lies before it, so calls that
    // follow on from each other do not repeat a step. From 0.9 to 1.2 the walk's 0.15 is crossed
    // again at 1.15. From 0 to 1.7 four contacts are passed, but only two are reported.
    const Case cases[] = {
        {"walk's first phase 0.15", Mode::Walk, 0.0f, 0.15f, 1},
        {"already past it", Mode::Walk, 0.1502f, 0.6f, 0},
        {"both phases", Mode::Walk, 0.0f, 0.7f, 2},
        {"at most two a call", Mode::Walk, 0.0f, 1.7f, 2},
        {"the next cycle", Mode::Walk, 0.9f, 1.2f, 1},
        {"time going back", Mode::Walk, 0.7f, 0.1f, 0},
        {"run's first phase 0.1", Mode::Run, 0.0f, 0.12f, 1},
        {"crawl's first phase 0.18", Mode::Crawl, 0.0f, 0.17f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driver.updateLocomotionFootsteps(c.from, c.to, c.mode), c.steps) << c.name;

    cc->velocity = {0, 0, -0.099f};
    EXPECT_EQ(driver.updateLocomotionFootsteps(0.0f, 0.7f, Mode::Walk), 0) << "slower than 0.1";
    cc->velocity = {0, 0, -1};
    cc->grounded = false;
    EXPECT_EQ(driver.updateLocomotionFootsteps(0.0f, 0.7f, Mode::Walk), 0) << "in the air";
    cc->grounded = true;
    driver.clipLength = 0.05f;
    EXPECT_EQ(driver.updateLocomotionFootsteps(0.0f, 0.7f, Mode::Walk), 0) << "too short a clip";
    driver.clipLength = 1.0f;
    bindGait();
    // 0.19 is past the built-in 0.15, so a count of 0 shows that the rules' phases replace the
    // built-in ones and are not added to them.
    EXPECT_EQ(driver.updateLocomotionFootsteps(0.0f, 0.19f, Mode::Walk), 0) << "the rules' phases 0.2 and 0.7";
    EXPECT_EQ(driver.updateLocomotionFootsteps(0.0f, 0.21f, Mode::Walk), 1);
}

TEST_F(EnemyControllerRoam, RevealedChaseWalksEvenFar)
{
    // A pursuing, seen target far away: the built-in gait never runs once revealed.
    driver.policyPursue = driver.policyTargetSeen = true;
    // The first update must run, so that the walk after revealing is due to the flag alone:
    // distance, target and settings are the same in both updates.
    driver.driverSettings.useSlowLocomotion = true;
    player->getTransform()->setLocalPosition({0, 0.945f, -9.0f});
    driver.updateLocomotion(1.0f / 60.0f);
    EXPECT_EQ(driver.locomotionMode, Mode::Run);
    driver.revealed = true;
    driver.updateLocomotion(1.0f / 60.0f);
    EXPECT_EQ(driver.locomotionMode, Mode::Walk);
    EXPECT_EQ(driver.state, State::Chase);
}

} // namespace
} // namespace Solvarin
