/*
 * Runs the locomotion functions on plain values, with no scene or controller. Each test walks a
 * table of cases: it builds an input with moving and defaults with settings, overrides what the
 * row names and compares the result field by field. The state goes in as four numbers, in the
 * order crouch weight, crouch velocity, capsule height and eye height. One step is taken per row,
 * so no row depends on the one before it.
 */
#include "Gameplay/Player/FirstPersonLocomotion.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Solvarin;
namespace Loco = Solvarin::FirstPersonLocomotion;

namespace {

constexpr float kStep = 1.0f / 60.0f;
// The default crouched capsule, metres.
constexpr float kCrouched = 1.2f;

// Sets the radius alone. The speeds 5, 8 and 1.35, the standing heights 2.0 and 1.6 and the 0.55 s
// crouch time expected below are therefore defaults of Loco::Settings, and changing one of those
// defaults breaks the rows that use it.
Loco::Settings settings()
{
    Loco::Settings s;
    s.radius = 0.4f;
    return s;
}

// Leaves the jump, crouch and headroom flags at their defaults, so a test turns on just the ones
// it is about.
Loco::Input moving(Math::Vector2 move, bool sprint = false)
{
    Loco::Input in;
    in.move = move;
    in.sprintHeld = sprint;
    in.dt = kStep;
    return in;
}

} // namespace

// Without an active crouch the weight stays as given, so each row pins one speed rule.
TEST(FirstPersonLocomotion, WalkSprintAndCrouchSpeeds)
{
    struct Case {
        const char* name;
        Loco::Input input;
        float weight;
        bool enableSprint;
        float speed;
        uint32_t sprinting, sprintIntent;
    };
    // The speed blends from its standing value toward 1.35 by the crouch weight: half crouched
    // gives 5 + (1.35 - 5) * 0.5 = 3.175. The weight 0.05 switches the base as well, from 8 to 5,
    // so 0.049 gives about 7.67 and 0.05 about 4.82. The speed does not follow from the flags:
    // standing still with sprint held reports 8 while both flags are 0.
    const Case cases[] {
        {"walk", moving({0, 1}), 0, true, 5.0f, 0, 0},
        {"sprint", moving({0, 1}, true), 0, true, 8.0f, 1, 1},
        {"sprint strafing", moving({1, 0}, true), 0, true, 8.0f, 1, 1},
        {"sprint 0.1 back counts as forward", moving({0, -0.1f}, true), 0, true, 8.0f, 1, 1},
        {"a move under 0.1 is too short to sprint", moving({0.05f, 0.05f}, true), 0, true, 8.0f, 0, 1},
        {"sprint backward walks", moving({0, -0.11f}, true), 0, true, 5.0f, 0, 1},
        {"sprint standing still", moving({0, 0}, true), 0, true, 8.0f, 0, 0},
        {"sprint disabled", moving({0, 1}, true), 0, false, 5.0f, 0, 0},
        {"sprint just under 0.05 crouch", moving({0, 1}, true), 0.049f, true, 8.0f + (1.35f - 8.0f) * 0.049f, 1, 1},
        {"no sprint at 0.05 crouch", moving({0, 1}, true), 0.05f, true, 5.0f + (1.35f - 5.0f) * 0.05f, 0, 0},
        {"half crouched", moving({0, 1}), 0.5f, true, 3.175f, 0, 0},
        {"crouched", moving({0, 1}), 1.0f, true, 1.35f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loco::Settings s = settings();
        s.enableSprint = c.enableSprint;
        const Loco::Output out = Loco::step(c.input, s, {c.weight, 0.0f, 2.0f, 1.6f});
        EXPECT_EQ(out.size, sizeof(SVFirstPersonLocomotionResult));
        EXPECT_NEAR(out.speed, c.speed, 1e-5f);
        EXPECT_EQ(out.sprinting, c.sprinting);
        EXPECT_EQ(out.sprintIntent, c.sprintIntent);
        // The move comes back as given, neither normalised nor cut off, even where it is too short
        // to sprint.
        EXPECT_EQ(out.moveX, c.input.move.x);
        EXPECT_EQ(out.moveY, c.input.move.y);
        EXPECT_EQ(out.crouchWeight, c.weight);
        EXPECT_EQ(out.jump, 0u);
    }
    Loco::Input jump = moving({0, 0});
    jump.jump = true;
    EXPECT_EQ(Loco::step(jump, settings(), {}).jump, 1u);
}

TEST(FirstPersonLocomotion, CrouchSpringAndHeights)
{
    // The rows look at different output fields, so each one carries its own check.
    struct Case {
        const char* name;
        bool held, blockedAbove, enableCrouch, active;
        float dt, radius;
        Loco::State state;
        std::function<void(const Loco::Output&)> check;
    };
    // With the weight w the heights aim at 2.0 - 0.8 w for the capsule and 1.6 - 0.6 w for the
    // eye, so a full crouch means 1.2 and 1.0. The capsule approaches its height by at most 6 m/s.
    // For the 0.6 m radius, 1.25 is twice the radius plus 0.05, which overrides the lower 1.2.
    const Case cases[] {
        {"crouching starts: heights follow the weight", true, false, true, true, kStep, 0.4f, {0, 0, 2.0f, 1.6f},
            [](const Loco::Output& o) {
                EXPECT_GT(o.crouchWeight, 0.0f);
                EXPECT_LT(o.crouchWeight, 0.05f);
                EXPECT_GT(o.crouchVelocity, 0.0f);
                EXPECT_NEAR(o.capsuleHeight, 2.0f - 0.8f * o.crouchWeight, 1e-6f);
                EXPECT_NEAR(o.eyeHeight, 1.6f - 0.6f * o.crouchWeight, 1e-6f);
            }},
        {"the capsule moves at most crouchSpeed", true, false, true, true, kStep, 0.4f, {1, 0, 2.0f, 1.0f},
            [](const Loco::Output& o) {
                EXPECT_EQ(o.crouchWeight, 1.0f);
                // The weight asks for 1.2 at once, but one frame allows 6 / 60 = 0.1 m, so the
                // capsule reaches 1.9.
                EXPECT_NEAR(o.capsuleHeight, 2.0f - 6.0f * kStep, 1e-6f);
            }},
        {"a long frame counts as 50 ms", true, false, true, true, 0.2f, 0.4f, {1, 0, 2.0f, 1.0f},
            [](const Loco::Output& o) { EXPECT_NEAR(o.capsuleHeight, 2.0f - 6.0f * 0.05f, 1e-6f); }},
        {"the crouched capsule keeps room for its caps", true, false, true, true, kStep, 0.6f, {1, 0, 1.3f, 1.0f},
            [](const Loco::Output& o) { EXPECT_NEAR(o.capsuleHeight, 1.25f, 1e-6f); }},
        {"near the target the spring settles exactly", true, false, true, true, kStep, 0.4f,
            {0.9996f, 0, kCrouched, 1.0f},
            [](const Loco::Output& o) {
                // Compared exactly because the spring snaps: 0.0004 from the target is close
                // enough, while the 0.001 of the next row is not.
                EXPECT_EQ(o.crouchWeight, 1.0f);
                EXPECT_EQ(o.crouchVelocity, 0.0f);
            }},
        {"just farther it does not", true, false, true, true, kStep, 0.4f, {0.999f, 0, kCrouched, 1.0f},
            [](const Loco::Output& o) { EXPECT_LT(o.crouchWeight, 1.0f); }},
        {"released, it stands up", false, false, true, true, kStep, 0.4f, {1, 0, kCrouched, 1.0f},
            [](const Loco::Output& o) {
                EXPECT_LT(o.crouchWeight, 1.0f);
                EXPECT_LT(o.crouchVelocity, 0.0f);
                EXPECT_GT(o.capsuleHeight, kCrouched);
            }},
        {"blocked above, it stays down", false, true, true, true, kStep, 0.4f, {1, 0, kCrouched, 1.0f},
            [](const Loco::Output& o) {
                // The key is up here as in the row before; only the obstacle overhead keeps the
                // weight at 1.
                EXPECT_EQ(o.crouchWeight, 1.0f);
                EXPECT_NEAR(o.capsuleHeight, kCrouched, 1e-6f);
            }},
        {"crouch disabled", true, false, false, true, kStep, 0.4f, {0, 0, 2.0f, 1.6f},
            [](const Loco::Output& o) {
                EXPECT_EQ(o.crouchWeight, 0.0f);
                EXPECT_EQ(o.capsuleHeight, 2.0f);
            }},
        {"inactive: the state passes through", true, false, true, false, kStep, 0.4f, {0.3f, 0.7f, 1.9f, 1.5f},
            [](const Loco::Output& o) {
                // These four values match no resting pose, so a step that still ran the spring or
                // recomputed a height would show.
                EXPECT_EQ(o.crouchWeight, 0.3f);
                EXPECT_EQ(o.crouchVelocity, 0.7f);
                EXPECT_EQ(o.capsuleHeight, 1.9f);
                EXPECT_EQ(o.eyeHeight, 1.5f);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loco::Input in = moving({0, 0});
        in.crouchHeld = c.held;
        in.blockedAbove = c.blockedAbove;
        in.crouchActive = c.active;
        in.dt = c.dt;
        Loco::Settings s = settings();
        s.enableCrouch = c.enableCrouch;
        s.radius = c.radius;
        c.check(Loco::step(in, s, c.state));
    }
}

TEST(FirstPersonLocomotion, HeadroomIsTestedOnlyWhenStandingUpIsWanted)
{
    struct Case {
        const char* name;
        bool active, held, enableCrouch;
        float height;
        bool tested;
    };
    // The standing capsule is 2.0 m: at 1.98 there are 2 cm left to rise and the test is wanted,
    // at 1.99 just 1 cm and it is skipped. A held key counts as a wish to stay down only while
    // crouching is enabled.
    for (const Case c : {Case {"rising", true, false, true, 1.98f, true},
             Case {"within 1 cm", true, false, true, 1.99f, false}, Case {"held", true, true, true, 1.5f, false},
             Case {"held but disabled", true, true, false, 1.5f, true},
             Case {"inactive", false, false, true, 1.5f, false}}) {
        SCOPED_TRACE(c.name);
        Loco::Input in = moving({0, 0});
        in.crouchActive = c.active;
        in.crouchHeld = c.held;
        Loco::Settings s = settings();
        s.enableCrouch = c.enableCrouch;
        EXPECT_EQ(Loco::needsHeadroomTest(in, s, {0.5f, 0, c.height, 1.3f}), c.tested);
    }
}

TEST(FirstPersonLocomotion, PolicyInputCarriesTheFrameAndItsFlags)
{
    struct Case {
        const char* name;
        std::function<void(Loco::Input&, Loco::Settings&)> set;
        uint32_t flags;
    };
    // Each row turns on one switch and expects one power of two, so two flags that swapped bits
    // would fail.
    const Case cases[] {
        {"none", [](Loco::Input&, Loco::Settings&) {}, 0u},
        {"sprint held", [](Loco::Input& i, Loco::Settings&) { i.sprintHeld = true; }, 1u},
        {"jump", [](Loco::Input& i, Loco::Settings&) { i.jump = true; }, 2u},
        {"crouch held", [](Loco::Input& i, Loco::Settings&) { i.crouchHeld = true; }, 4u},
        {"sprint enabled", [](Loco::Input&, Loco::Settings& s) { s.enableSprint = true; }, 8u},
        {"crouch enabled", [](Loco::Input&, Loco::Settings& s) { s.enableCrouch = true; }, 16u},
        {"crouch active", [](Loco::Input& i, Loco::Settings&) { i.crouchActive = true; }, 32u},
        {"blocked above", [](Loco::Input& i, Loco::Settings&) { i.blockedAbove = true; }, 64u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loco::Input in = moving({0.25f, -0.5f});
        Loco::Settings s = settings();
        // Both are cleared first, so that whatever the defaults are, the row's own bit is the only
        // one that can appear.
        s.enableSprint = s.enableCrouch = false;
        c.set(in, s);
        const SVFirstPersonLocomotionInput r = Loco::policyInput(in, s, {0.4f, -0.2f, 1.7f, 1.3f});
        // A literal, not sizeof, so that a change to the struct's size is noticed here.
        EXPECT_EQ(r.size, 76u);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.moveX, 0.25f);
        EXPECT_EQ(r.moveY, -0.5f);
        EXPECT_EQ(r.dt, kStep);
        EXPECT_EQ(r.radius, 0.4f);
        EXPECT_EQ(r.crouchTransitionDuration, 0.55f);
        EXPECT_EQ(r.capsuleHeight, 1.7f);
        EXPECT_EQ(r.currentEyeHeight, 1.3f);
        EXPECT_EQ(r.crouchWeight, 0.4f);
        EXPECT_EQ(r.crouchVelocity, -0.2f);
    }
}
