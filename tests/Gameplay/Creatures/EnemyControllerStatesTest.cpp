/*
 * Calls the EnemyController's decisions and state updates one by one, without running a frame, and
 * checks them on both sides of their limits. The first tests need no scene: they use static
 * functions, or a bare controller given policy tables whose callbacks answer from globals. Those
 * globals outlive a test, so they are set before the first callback runs. The EnemyControllerScene
 * tests place a creature and a target in a physics scene and fill in the target fields directly
 * instead of searching. Tests with a wall, floor or pillar flush the scene after adding it, before
 * the driver acts.
 */
#include "Gameplay/Shared/CreatureRooms.h"
#include "FakeActorRulesHost.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

using Math::Vector3;
using Testing::FakeActorRulesHost;
using Gait = EnemyController::GaitChoice;
using Approach = EnemyController::Approach;

using Solvarin::Testing::kNaN;

// Running starts past 6.75 and ends at 5.55, so in between the answer depends on whether the
// creature already runs: at 6 m a walker keeps walking and a runner keeps running. The gap stops a
// target near one limit from flipping the gait from frame to frame.
TEST(EnemyControllerGait, BuiltInGaitBoundaries)
{
    struct Case {
        const char* name;
        float distance;
        bool running, revealed, slow, crawling;
        float yaw;
        // 0 is walking, 1 running and 2 crawling.
        uint32_t gait;
    };
    const Case cases[] = {
        {"walks at 6.75", 6.75f, false, false, true, false, 0.0f, 0},
        {"runs past 6.75", 6.76f, false, false, true, false, 0.0f, 1},
        {"keeps running past 5.55", 5.56f, true, false, true, false, 0.0f, 1},
        {"walks again at 5.55", 5.55f, true, false, true, false, 0.0f, 0},
        {"runs turned 67.9", 9.0f, false, false, true, false, 67.9f, 1},
        {"never runs turned 68", 9.0f, false, false, true, false, 68.0f, 0},
        {"revealed never runs", 20.0f, true, true, true, false, 0.0f, 0},
        {"fast locomotion runs near", 1.0f, false, false, false, false, 0.0f, 1},
        {"crawling crawls", 20.0f, true, false, true, true, 0.0f, 2},
    };
    for (const Case& c : cases) {
        const Gait g = EnemyController::builtInGait(c.distance, c.crawling, c.revealed, c.slow, c.running, c.yaw, 2.6f, 0.0f);
        EXPECT_EQ(g.gait, c.gait) << c.name;
    }
    // For the same 5.0 passed in, running gives 3.85, walking 1.22 and crawling 0.62. The walking
    // call with 0.7 as its last argument gives that 0.7, so a walk can also come out slower than
    // 1.22.
    EXPECT_FLOAT_EQ(EnemyController::builtInGait(9, false, false, true, false, 0, 5.0f, 0).speed, 3.85f);
    EXPECT_FLOAT_EQ(EnemyController::builtInGait(1, false, false, true, false, 0, 5.0f, 0).speed, 1.22f);
    EXPECT_FLOAT_EQ(EnemyController::builtInGait(1, false, false, true, false, 0, 2.6f, 0.7f).speed, 0.7f);
    EXPECT_FLOAT_EQ(EnemyController::builtInGait(1, true, false, true, false, 0, 5.0f, 0).speed, 0.62f);
}

TEST(EnemyControllerGait, ApproachBoundaries)
{
    // With an approach distance of 1.5 the creature backs off below 1.44, holds from there to 1.6
    // and moves in beyond that. An anchored one moves even at 0.5, where it would otherwise back
    // off, and 20 m stops it unless it is already chasing.
    const float a = 1.5f;
    struct Case {
        float distance;
        bool anchored, chasing;
        Approach expected;
    };
    const Case cases[] = {
        {a - 0.061f, false, false, Approach::BackOff},
        {a - 0.06f, false, false, Approach::Hold},
        {a + 0.1f, false, false, Approach::Hold},
        {a + 0.101f, false, false, Approach::Move},
        {a - 1.0f, true, false, Approach::Move},
        {20.0f, false, false, Approach::Stop},
        {20.0f, false, true, Approach::Move},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EnemyController::builtInApproach(c.distance, a, 9.0f, c.anchored, c.chasing, false), c.expected)
            << c.distance;
    // The last argument lifts the stop at 20 m just as chasing does.
    EXPECT_EQ(EnemyController::builtInApproach(20.0f, a, 9.0f, false, false, true), Approach::Move);
}

// Module hooks: answers out of range or a throw fall back to the built-in rules.
struct HookAnswers {
    // The starting values are answers the controller accepts: approach 3 comes back as
    // Approach::Move and step 2 as AttackCloseIn.
    int32_t permission = 1;
    uint32_t gait = 1;
    float speed = 2.0f;
    uint32_t approach = 3;
    uint32_t step = 2;
    bool throws = false;
};
// The hooks are plain functions and read their answers from here, so a test changes them without
// building new tables.
HookAnswers g_hooks;

int32_t permissionHook(void*, const void*)
{
    if (g_hooks.throws)
        throw std::runtime_error("module");
    return g_hooks.permission;
}
int32_t gaitHook(void*, const void*, void* out)
{
    if (g_hooks.throws)
        throw std::runtime_error("module");
    // The output is two 32-bit words, the gait number and then the speed. The speed goes in as raw
    // float bits through memcpy, because assigning it to the integer word would turn 2.0 into the
    // number 2.
    auto* answer = static_cast<uint32_t*>(out);
    answer[0] = g_hooks.gait;
    std::memcpy(answer + 1, &g_hooks.speed, 4);
    return 1;
}
uint32_t approachHook(void*, const void*)
{
    if (g_hooks.throws)
        throw std::runtime_error("module");
    return g_hooks.approach;
}
uint32_t stepHook(void*, const void*)
{
    if (g_hooks.throws)
        throw std::runtime_error("module");
    return g_hooks.step;
}

// Three 64-bit words followed by two function pointers. The controller gets only the address of
// such a table, so the order and size of these fields must match what it reads.
struct PolicyTable {
    uint64_t header[3] {};
    const void* first;
    const void* second;
};

TEST(EnemyControllerGait, ModuleHooksOutOfRangeFallBack)
{
    FakeActorRulesHost host;
    const PolicyTable locomotion {{}, reinterpret_cast<const void*>(&permissionHook), reinterpret_cast<const void*>(&gaitHook)};
    const PolicyTable attack {{}, reinterpret_cast<const void*>(&approachHook), reinterpret_cast<const void*>(&stepHook)};
    EnemyController c;
    // Only pointers are stored, so both tables have to live as long as the controller uses them.
    c.locomotionPolicy = &locomotion;
    c.attackPolicy = &attack;
    c.attackTiming = EnemyController::refusedMeleeTiming();

    g_hooks = {};
    // The built-in rule walks at 3 m, as the fallback rows below show, so gait 1 proves that the
    // hook was used.
    EXPECT_EQ(c.chooseGait(3.0f, 1.5f, 1.8f, false).gait, 1u);
    // This controller has no attack clips, for which the built-in rule refuses, so a yes can only
    // come from the hook.
    EXPECT_TRUE(c.attackPermitted(1.0f, 1.8f, false));
    EXPECT_EQ(c.decideApproach(3.0f, 1.5f), Approach::Move);
    EXPECT_EQ(c.attackStep(0.5f, 0.016f, true, false), EnemyController::AttackCloseIn);

    struct Case {
        const char* name;
        HookAnswers answers;
    };
    // In these rows a permission of 2 counts as a refusal just like 0. The step value 2 | 8 joins
    // the close-in bit to an unknown one, and the answer is then dropped whole instead of being
    // masked down to 2.
    const Case bad[] = {
        {"gait 3, approach 9, step bit 8", {2, 3, 1.0f, 9, 8, false}},
        {"speed 1e7", {0, 1, 1e7f, 4, 1, false}},
        {"speed NaN", {0, 1, kNaN, 4, 2 | 8, false}},
        {"throws", {1, 1, 1.0f, 0, 2, true}},
    };
    for (const Case& b : bad) {
        g_hooks = b.answers;
        const Gait g = c.chooseGait(3.0f, 1.5f, 1.8f, false);
        EXPECT_EQ(g.gait, 0u) << b.name;
        EXPECT_EQ(g.speed, 0.0f) << b.name;
        // The fallback still follows the crawling flag: gait 2 instead of 0.
        EXPECT_EQ(c.chooseGait(3.0f, 1.5f, 1.8f, true).gait, 2u) << b.name;
        EXPECT_FALSE(c.attackPermitted(1.0f, 1.8f, false)) << b.name;
        // Built-in approach: 1.5 - 0.06 > 1.0, so back off.
        EXPECT_EQ(c.decideApproach(1.0f, 1.5f), Approach::BackOff) << b.name;
        // Built-in step at state time 0: before the lunge window, not finished.
        EXPECT_EQ(c.attackStep(0.5f, 0.016f, true, false), 0u) << b.name;
    }
}

TEST(EnemyControllerAttack, BuiltInPermissionAndStep)
{
    EnemyController c;
    // One clip is enough to allow an attack; the later clear() shows that none means a refusal.
    c.attackClips = {3};
    // Reach is inclusive: 1.8 of 1.8 passes and 1.81 does not.
    EXPECT_TRUE(c.attackPermitted(1.8f, 1.8f, false));
    EXPECT_FALSE(c.attackPermitted(1.81f, 1.8f, false));
    EXPECT_FALSE(c.attackPermitted(1.0f, 1.8f, true));
    // Even a hundredth of a second left on the hold timer blocks the attack.
    c.attackHoldTimer = 0.01f;
    EXPECT_FALSE(c.attackPermitted(1.0f, 1.8f, false));
    c.attackHoldTimer = 0.0f;
    // An autonomous creature also has to have seen its target, so the same call fails until
    // policyTargetSeen is set.
    c.autonomous = true;
    EXPECT_FALSE(c.attackPermitted(1.0f, 1.8f, false));
    c.policyTargetSeen = true;
    EXPECT_TRUE(c.attackPermitted(1.0f, 1.8f, false));
    c.attackClips.clear();
    EXPECT_FALSE(c.attackPermitted(1.0f, 1.8f, false));

    c.attackTiming = EnemyController::refusedMeleeTiming();
    // Inside the lunge window of the refusal timing, 0.15 to 0.3 s. There the creature closes in
    // only on a gap above 0.045.
    c.stateTime = 0.2f;
    EXPECT_EQ(c.attackStep(0.046f, 0.01f, true, false), EnemyController::AttackCloseIn);
    EXPECT_EQ(c.attackStep(0.045f, 0.01f, true, false), 0u);
    // The step looks at the end of the frame: 0.99 + 0.01 reaches the 1 s duration and finishes,
    // while 0.98 + 0.01 does not. A true last argument finishes the attack regardless of the time.
    c.stateTime = 0.99f;
    EXPECT_EQ(c.attackStep(0.5f, 0.01f, true, false), EnemyController::AttackFinished);
    c.stateTime = 0.98f;
    EXPECT_EQ(c.attackStep(0.5f, 0.01f, true, false), 0u);
    EXPECT_EQ(c.attackStep(0.5f, 0.01f, true, true), EnemyController::AttackFinished);
}

TEST(EnemyControllerAttack, ClipPicksStayInTheScoreBandAndNeverRepeat)
{
    EXPECT_EQ(EnemyController::nextPickSeed(0), EnemyController::nextPickSeed(2135587861u));
    EnemyController c;
    // A fixed seed makes the 64 picks the same on each run, which the exact set comparison below
    // relies on.
    c.attackPickSeed = 0;
    std::set<int32_t> picked;
    int32_t last = -1;
    for (int i = 0; i < 64; ++i) {
        // Clip 7 is 0.121 below the best, clip 8 0.12 below: only 5, 6 and 8 are candidates.
        const int32_t clip = c.pickAttackClip({{5, 1.0f}, {6, 1.0f}, {7, 0.879f}, {8, 0.88f}});
        // No clip follows itself; last starts at -1, which is no clip index, so the first pick is
        // free.
        EXPECT_NE(clip, last);
        last = clip;
        picked.insert(clip);
    }
    EXPECT_EQ(picked, (std::set<int32_t> {5, 6, 8}));
    EXPECT_EQ(c.attackCount, 64u);
    // A later, higher score replaces the candidates.
    EXPECT_EQ(c.pickAttackClip({{5, 1.0f}, {6, 1.121f}}), 6);
    // No score at all: every clip is a candidate.
    const float none = -std::numeric_limits<float>::infinity();
    EXPECT_NE(c.pickAttackClip({{5, kNaN}, {6, none}}), -1);
    // With a single candidate the rule against repeats gives way: 9 may follow 9, as the
    // alternative would be no attack at all.
    EXPECT_EQ(c.pickAttackClip({{9, 0.0f}}), 9);
    EXPECT_EQ(c.pickAttackClip({{9, 0.0f}}), 9);
}

TEST(EnemyControllerAttack, PickSeedStartsFromTheBuiltInSeed)
{
    EXPECT_EQ(EnemyController::nextPickSeed(0), EnemyController::nextPickSeed(2135587861u));
    // One xorshift round written out, with uint32_t dropping the bits shifted past the top. A seed
    // of 0 would stay 0 through all three lines, which is why 0 is swapped for the built-in seed.
    uint32_t x = 2135587861u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    EXPECT_EQ(EnemyController::nextPickSeed(2135587861u), x);
}

TEST(EnemyControllerAttack, SweepSubPointsAreNeverFartherApartThanTheStep)
{
    struct Case {
        float distance, radius;
        size_t points;
    };
    // The step is half the radius but at least 0.05, and the count is distance / step rounded up,
    // never below one. A distance of 1 with radius 0.42 has step 0.21, and 1 / 0.21 = 4.76 gives 5
    // points. At 0.05 one point is enough, while 0.051 needs two.
    const Case cases[] = {{1.0f, 0.42f, 5}, {0.05f, 0.04f, 1}, {0.051f, 0.04f, 2}, {0.0f, 0.42f, 1}};
    for (const Case& c : cases) {
        const Vector3 from {1, 1, 1};
        const Vector3 to = from + Vector3 {c.distance, 0, 0};
        const auto points = EnemyController::sweepSubPoints(from, to, c.radius);
        ASSERT_EQ(points.size(), c.points) << c.distance;
        // The end point must be exact, so that the sweep reaches the place where the limb is now.
        EXPECT_EQ(points.back(), to);
        // Begins at the start point, which is not in the list itself, so the first gap is measured
        // too.
        Vector3 previous = from;
        for (const Vector3& p : points) {
            EXPECT_LE((p - previous).length(), std::max(c.radius * 0.5f, 0.05f) + 1e-5f);
            previous = p;
        }
    }
}

TEST(EnemyControllerMelee, TimingIsTakenWholeOrRefused)
{
    // Rate 1.2, duration 1.4, hit window 0.3 to 0.6 and lunge 0.1 to 0.2, with the whoosh at 0.4
    // in slot 1. The rows change a copy of this, so the changed value alone decides the result.
    const SVActorMeleeTiming good {1.2f, 1.4f, 0.3f, 0.6f, 0.1f, 0.2f, 0.0f, 0.5f, 0.08f, 0.4f, 1};
    EXPECT_TRUE(EnemyController::validMeleeTiming(good));
    struct Case {
        const char* name;
        void (*change)(SVActorMeleeTiming&);
        bool valid;
    };
    // Negative zero compares equal to zero and therefore passes as a recovery. The whoosh time is
    // looked at only when an index is given: with index -1 even NaN is accepted.
    const Case cases[] = {
        {"hit end after duration", [](SVActorMeleeTiming& t) { t.hitEnd = 1.41f; }, false},
        {"hit end at duration", [](SVActorMeleeTiming& t) { t.hitEnd = 1.4f; }, true},
        {"hit start after hit end", [](SVActorMeleeTiming& t) { t.hitStart = 0.61f; }, false},
        {"lunge end after duration", [](SVActorMeleeTiming& t) { t.lungeEnd = 1.5f; }, false},
        {"rate zero", [](SVActorMeleeTiming& t) { t.playbackRate = 0.0f; }, false},
        {"negative zero recovery", [](SVActorMeleeTiming& t) { t.recovery = -0.0f; }, true},
        {"negative recovery", [](SVActorMeleeTiming& t) { t.recovery = -0.01f; }, false},
        {"no whoosh, any time", [](SVActorMeleeTiming& t) { t.whooshIndex = -1; t.whooshTime = kNaN; }, true},
        {"whoosh index 2", [](SVActorMeleeTiming& t) { t.whooshIndex = 2; }, false},
        {"whoosh with negative time", [](SVActorMeleeTiming& t) { t.whooshTime = -1.0f; }, false},
    };
    for (const Case& c : cases) {
        SVActorMeleeTiming t = good;
        c.change(t);
        EXPECT_EQ(EnemyController::validMeleeTiming(t), c.valid) << c.name;
    }
}

TEST(EnemyControllerMelee, TraitsAndMixChecks)
{
    struct TraitCase {
        SVActorMeleeTraits traits;
        bool valid;
    };
    // The first row holds the highest accepted values, 2, 3 and a last flag of 1. The others each
    // carry one bad value: 3, 4, a NaN score and a flag of 2.
    const TraitCase traits[] = {
        {{2, 3, 1.0f, 0.5f, 1}, true},
        {{3, 0, 1.0f, 0.5f, 0}, false},
        {{0, 4, 1.0f, 0.5f, 0}, false},
        {{0, 0, kNaN, 0.5f, 0}, false},
        {{0, 0, 0.0f, 0.0f, 2}, false},
    };
    for (const TraitCase& t : traits)
        EXPECT_EQ(EnemyController::validMeleeTraits(t.traits), t.valid) << t.traits.contactVariant;

    // Accepted is a relative path with forward slashes whose parts are neither empty nor dots. The
    // second column is the expected answer, "1" for valid.
    const char* files[][2] = {
        {"sfx/hit.wav", "1"},
        {"../hit.wav", "0"},
        {"sfx/./hit.wav", "0"},
        {"/sfx/hit.wav", "0"},
        {"sfx//hit.wav", "0"},
        {"sfx/", "0"},
        {"sfx\\hit.wav", "0"},
        {"", "0"},
    };
    for (const auto& f : files) {
        // One layer is counted, so the second, with its null file and NaN, must not be looked at.
        SVActorSoundMix mix {1, 1, {{f[0], 1.0f, 1.0f, 0.1f, 1.0f, 20.0f, 0}, {nullptr, kNaN, 0, 0, 0, 0, 0}}};
        EXPECT_EQ(EnemyController::validSoundMix(mix), f[1][0] == '1') << f[0];
    }
    // Pitch minus jitter is the lowest pitch that can come out. 0.5 - 0.5 is zero and refused,
    // while 0.51 leaves 0.01 and passes.
    SVActorSoundMix mix {1, 0, {{"a.wav", 1.0f, 0.5f, 0.5f, 1.0f, 20.0f, 0}, {}}};
    EXPECT_FALSE(EnemyController::validSoundMix(mix)) << "pitch equal to its jitter";
    mix.layers[0].pitch = 0.51f;
    EXPECT_TRUE(EnemyController::validSoundMix(mix));
    mix.layers[0].maxDistance = 0.99f;
    EXPECT_FALSE(EnemyController::validSoundMix(mix)) << "max below min";
    mix.layers[0].maxDistance = 20.0f;
    // The second layer is still empty, so counting it is enough to make the whole mix invalid.
    mix.layerCount = 2;
    EXPECT_FALSE(EnemyController::validSoundMix(mix)) << "an invalid counted second layer";
    // There is room for two layers, so a count of 3 has to be refused before a layer beyond the
    // array is read.
    mix.layerCount = 3;
    EXPECT_FALSE(EnemyController::validSoundMix(mix));
    // With no layer counted, the advance value is the only thing left to refuse.
    mix.layerCount = 0;
    mix.advance = 2;
    EXPECT_FALSE(EnemyController::validSoundMix(mix));
}

// The module's answers, through the policy tables.
SVActorMeleeTiming g_timing {};
SVActorMeleeTraits g_traits {};
bool g_melee_throws = false;
std::string g_lastClip;

// Stores the clip name before it can throw, and returns 1 even when g_traits holds bad values, so
// the controller's own check has to reject them.
int32_t traitsCallback(void*, const char* clip, SVActorMeleeTraits* out)
{
    g_lastClip = clip;
    if (g_melee_throws)
        throw std::runtime_error("module");
    *out = g_traits;
    return 1;
}
int32_t timingCallback(void*, const char* clip, uint32_t, SVActorMeleeTiming* out)
{
    g_lastClip = clip;
    if (g_melee_throws)
        throw std::runtime_error("module");
    *out = g_timing;
    return 1;
}
// The mix is fixed and valid, so in the test below only the throw or an absent table can lead to
// silence.
int32_t mixCallback(void*, const SVActorSoundInput*, SVActorSoundMix* out)
{
    if (g_melee_throws)
        throw std::runtime_error("module");
    *out = {1, 1, {{"sfx/thud.wav", 1.0f, 1.0f, 0.1f, 1.0f, 20.0f, 0}, {}}};
    return 1;
}

TEST(EnemyControllerMelee, ModuleAnswersOrRefusalDefaults)
{
    FakeActorRulesHost host;
    // The tables start with their own size; the clip and sound callbacks sit in fixed places after
    // it.
    const SVActorMeleeSoundPolicy sound {sizeof(SVActorMeleeSoundPolicy), 0, "Zombie", nullptr, traitsCallback, mixCallback};
    const SVActorLeapPolicy leap {sizeof(SVActorLeapPolicy), 0, "Zombie", nullptr, nullptr, nullptr, timingCallback};
    EnemyController c;
    const SVActorMeleeTiming refused = EnemyController::refusedMeleeTiming();
    // Before the tables are attached the answers are the refusal defaults, and a sound mix without
    // layers.
    EXPECT_EQ(c.meleeTiming("attack", 0).duration, refused.duration) << "no table";
    EXPECT_EQ(c.soundMix({}).layerCount, 0u);

    c.meleeSoundPolicy = &sound;
    c.leapPolicy = &leap;
    g_melee_throws = false;
    g_traits = {2, 1, 0.5f, 0.25f, 1};
    g_timing = {1.2f, 1.4f, 0.3f, 0.6f, 0.1f, 0.2f, 0.0f, 0.5f, 0.08f, -1.0f, -1};
    EXPECT_EQ(c.meleeTraits("attack_a").contactVariant, 2);
    EXPECT_EQ(g_lastClip, "attack_a");
    EXPECT_FLOAT_EQ(c.meleeTiming("attack_a", 1).duration, 1.4f);
    EXPECT_EQ(c.soundMix({}).layerCount, 1u);

    // One value of each answer goes bad: variant 3 is past the highest, and a hit end of 1.5 lies
    // after the duration of 1.4.
    g_traits.contactVariant = 3;
    g_timing.hitEnd = 1.5f;
    const SVActorMeleeTraits zero = c.meleeTraits("attack_a");
    EXPECT_EQ(zero.contactVariant, 0);
    // The near score of 0.5 was fine by itself, but one bad field discards the whole answer.
    EXPECT_EQ(zero.nearScore, 0.0f);
    const SVActorMeleeTiming t = c.meleeTiming("attack_a", 1);
    // The refusal timing in the order of `got`. The rate comes back as 1.0 and not as the module's
    // valid 1.2, so nothing of a refused timing is kept.
    const float expected[] = {1.0f, 1.0f, 0.3f, 0.5f, 0.15f, 0.3f, 0.0f, 0.6f, 0.08f, -1.0f};
    const float got[] = {t.playbackRate, t.duration, t.hitStart, t.hitEnd, t.lungeStart, t.lungeEnd, t.recovery,
        t.abortRecovery, t.windowExtension, t.whooshTime};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_FLOAT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(t.whooshIndex, -1);

    g_melee_throws = true;
    // Back in range, so the 0 below can only be due to the throw.
    g_traits.contactVariant = 1;
    EXPECT_EQ(c.meleeTraits("attack_a").contactVariant, 0);
    EXPECT_FLOAT_EQ(c.meleeTiming("attack_a", 0).duration, 1.0f);
    EXPECT_EQ(c.soundMix({}).layerCount, 0u);
    EXPECT_TRUE(host.lastIo);
}

// Severity is baseDamage over the maximum health of 100, and the strength is 0.25 plus severity up
// to 0.75. The energy of 470 is too low to count, so severity alone decides those rows; a head hit
// needs neither and gives 0.25 + 0.001 = 0.251.
TEST(EnemyControllerReactions, KnockBackStrength)
{
    struct Case {
        const char* name;
        DamageRegion region;
        float energy, damage;
        float strength;
    };
    const Case cases[] = {
        {"head, tiny damage", DamageRegions::Head, 10.0f, 0.1f, 0.251f},
        {"energy 1000", DamageRegions::None, 1000.0f, 0.0f, 0.25f},
        {"energy just below", DamageRegions::None, 999.9f, 1.0f, 0.0f},
        {"severity 0.14", DamageRegions::None, 470.0f, 14.0f, 0.39f},
        {"severity just below", DamageRegions::None, 470.0f, 13.9f, 0.0f},
        {"severity capped", DamageRegions::None, 470.0f, 90.0f, 0.75f},
    };
    for (const Case& c : cases) {
        BallisticImpactContext impact;
        impact.region = c.region;
        impact.energy = c.energy;
        impact.baseDamage = c.damage;
        EXPECT_NEAR(EnemyController::knockBackStrength(impact, 100.0f), c.strength, 1e-5f) << c.name;
    }
}

// A creature and its target in a scene with a physics world.
class EnemyControllerScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        creatureHealth = creature->addComponent<Health>();
        targetHealth = player->addComponent<Health>();
        // The player entity stays in the scene even if a hit takes its last health, so the
        // pointers in the tests remain usable.
        targetHealth->setDestroyOnDeath(false);
        driver.bindDriverModule(creature, nullptr);
        // Runs after the Health was added, so the component can be found.
        driver.findDependencies();
        driver.driverSettings.attackDamage = 16.0f;
        // Id, transform and health must name the same entity, as they would after a search.
        driver.targetId = player->getUUID();
        driver.targetTransform = player->getTransform();
        driver.targetHealth = targetHealth;
        driver.attackDirection = Vector3::Forward;
    }

    Scene scene {"Creatures"};
    Entity* creature = CreatureRooms::addCharacter(scene, "Zombie", {0, 0, 0}, false);
    Entity* player = CreatureRooms::addCharacter(scene, "Player", {0, 0, -1.2f});
    Health* creatureHealth = nullptr;
    Health* targetHealth = nullptr;
    EnemyController driver;
};

TEST_F(EnemyControllerScene, OneHitPerEntityPerAttackKeyedByIdentity)
{
    CreatureRooms::flush(scene);
    const Vector3 at = player->getTransform()->getPosition();
    const float full = targetHealth->getCurrentHealth();
    // A 0.3 m sweep with radius 0.42 has a step of 0.21 and so two sub-points. Both are tried on
    // the player, yet only 16 health goes.
    for (const Vector3& p : EnemyController::sweepSubPoints(at + Vector3 {0.3f, 0, 0}, at, 0.42f))
        driver.applyAttackHitsAtPoint(p);
    EXPECT_FLOAT_EQ(targetHealth->getCurrentHealth(), full - 16.0f);
    EXPECT_EQ(driver.hitEntities.count(player->getUUID()), 1u);
    EXPECT_FALSE(driver.applyAttackHitAtPoint(creature, at)) << "never its own health";

    // The struck entity goes; a new one is hit on its own merits, whatever address it reuses.
    driver.targetId = UUID(0);
    driver.targetTransform = nullptr;
    driver.targetHealth = nullptr;
    scene.destroyEntity(player);
    Entity* next = CreatureRooms::addCharacter(scene, "Player2", {0, 0, -1.2f});
    Health* nextHealth = next->addComponent<Health>();
    EXPECT_TRUE(driver.applyAttackHitAtPoint(next, at));
    EXPECT_FALSE(driver.applyAttackHitAtPoint(next, at));
    EXPECT_FLOAT_EQ(nextHealth->getCurrentHealth(), nextHealth->getMaxHealth() - 16.0f);
    // Closing the window empties the set, which is what lets the next attack hit the same entity
    // again.
    driver.endAttackHitWindow();
    EXPECT_TRUE(driver.hitEntities.empty());
    EXPECT_TRUE(driver.applyAttackHitAtPoint(next, at));
}

TEST_F(EnemyControllerScene, NoHitThroughAWall)
{
    // The wall stands halfway between the creature at z = 0 and the player at z = -1.2.
    CreatureRooms::addBox(scene, "Wall", {0, 0.9f, -0.6f}, {3, 2, 0.1f});
    CreatureRooms::flush(scene);
    const float full = targetHealth->getCurrentHealth();
    // The hit point is the player's own position, so distance cannot be the reason for the miss.
    EXPECT_FALSE(driver.applyAttackHitAtPoint(player, player->getTransform()->getPosition()));
    EXPECT_FLOAT_EQ(targetHealth->getCurrentHealth(), full);
}

TEST_F(EnemyControllerScene, DestroyedTargetIsSkipped)
{
    CreatureRooms::flush(scene);
    // Taken first, because the player may not be read once it is destroyed.
    const Vector3 at = player->getTransform()->getPosition();
    // The frame's transform and health views still point at it: the UUID no longer resolves.
    scene.destroyEntity(player);
    EXPECT_EQ(driver.targetHealth.get(), nullptr);
    driver.applyAttackHitsAtPoint(at);
    EXPECT_TRUE(driver.hitEntities.empty());
}

TEST_F(EnemyControllerScene, StaggerThresholdAndCooldown)
{
    driver.driverSettings.staggerThreshold = 20.0f;
    driver.driverSettings.staggerDuration = 1.0f;
    driver.driverSettings.staggerCooldown = 2.0f;
    BallisticImpactContext impact;
    // Two hits add up to exactly the threshold of 20, so reaching it is enough to stagger.
    impact.baseDamage = 10.0f;
    driver.OnDamageImpact(impact);
    EXPECT_EQ(driver.staggerRemaining, 0.0f);
    driver.OnDamageImpact(impact);
    EXPECT_FLOAT_EQ(driver.staggerRemaining, 1.0f);
    EXPECT_FLOAT_EQ(driver.staggerRecovery, 3.0f);
    EXPECT_EQ(driver.state, EnemyController::State::Hit);
    // Within duration + cooldown nothing accumulates.
    driver.staggerRemaining = 0.0f;
    // The smallest rest of the recovery still blocks; damage counts again only once it is zero, as
    // the next hit shows.
    driver.staggerRecovery = 0.001f;
    driver.OnDamageImpact(impact);
    driver.OnDamageImpact(impact);
    EXPECT_EQ(driver.accumulatedStaggerDamage, 0.0f);
    driver.staggerRecovery = 0.0f;
    driver.OnDamageImpact(impact);
    EXPECT_FLOAT_EQ(driver.accumulatedStaggerDamage, 10.0f);

    // Zero switches staggering off instead of making the first hit cross it. The recovery is
    // already zero here, so it cannot be what holds the stagger back.
    driver.driverSettings.staggerThreshold = 0.0f;
    driver.accumulatedStaggerDamage = 0.0f;
    impact.baseDamage = 1000.0f;
    driver.OnDamageImpact(impact);
    EXPECT_EQ(driver.staggerRemaining, 0.0f) << "no stagger at threshold 0";
}

TEST_F(EnemyControllerScene, KnockBackPushesAndInterruptsAttack)
{
    auto* cc = creature->getComponent<CharacterController>();
    driver.state = EnemyController::State::Attack;
    // An entry in the set shows that breaking off the attack also closes its hit window.
    driver.hitEntities.insert(player->getUUID());
    BallisticImpactContext impact;
    impact.region = DamageRegions::Head;
    impact.baseDamage = 1.0f;
    impact.direction = {0, 0, 1};
    driver.OnDamageImpact(impact);
    EXPECT_EQ(driver.state, EnemyController::State::Idle);
    EXPECT_TRUE(driver.hitEntities.empty());
    // 0.25 plus a severity of 1 / 100.
    EXPECT_NEAR(cc->velocity.z, 0.26f, 1e-5f);
    EXPECT_FLOAT_EQ(driver.attackHoldTimer, 0.3f);

    // A creature that is already down takes no push. The velocity is cleared first, as the 0.26
    // from before would hide that.
    driver.state = EnemyController::State::Knockdown;
    cc->velocity = {};
    driver.OnDamageImpact(impact);
    EXPECT_EQ(cc->velocity.z, 0.0f);
}

TEST_F(EnemyControllerScene, KnockdownEndsCrawlingAndRecoversAfterTheDrawnDelay)
{
    driver.crawlClip = 2;
    driver.getUpClip = 4;
    // A length of zero leaves the knockdown without a clip to time it, so the computed duration
    // applies.
    driver.clipLength = 0.0f;
    driver.state = EnemyController::State::Knockdown;
    driver.crawlTransitionPending = true;
    std::vector<float> delays;
    // The delay is random, so many draws are checked against the range of 120 to 180 s.
    for (int i = 0; i < 200; ++i) {
        driver.chooseCrawlRecoveryDelay();
        delays.push_back(driver.crawlRecoveryDelay);
    }
    for (float d : delays) {
        EXPECT_GE(d, 120.0f);
        EXPECT_LE(d, 180.0f);
    }
    // Without the knockdown clip playing it lasts clamp(0.58 * 0.58, 0.38, 0.72) = 0.38 s.
    driver.updateKnockdown(0.37f);
    EXPECT_EQ(driver.state, EnemyController::State::Knockdown);
    // 0.37 + 0.02 = 0.39 s passes the 0.38 s. The creature then chases in the crawl, and the
    // pending transition becomes a committed one.
    driver.updateKnockdown(0.02f);
    EXPECT_EQ(driver.state, EnemyController::State::Chase);
    EXPECT_EQ(driver.locomotionMode, EnemyController::LocomotionMode::Crawl);
    EXPECT_TRUE(driver.crawlCommitted);
    EXPECT_FALSE(driver.crawlTransitionPending);
    EXPECT_GE(driver.attackHoldTimer, 0.7f);

    // With recovery off the call changes nothing, and the creature goes on chasing in its crawl.
    driver.driverSettings.crawlRecoveryEnabled = false;
    driver.beginGettingUp();
    EXPECT_EQ(driver.state, EnemyController::State::Chase) << "recovery disabled";
    driver.driverSettings.crawlRecoveryEnabled = true;
    // Without a get-up clip to time it, getting up takes its 0.2 s floor.
    driver.clipLength = 0.5f;
    driver.beginGettingUp();
    EXPECT_EQ(driver.state, EnemyController::State::GettingUp);
    driver.updateGettingUp(0.19f);
    EXPECT_EQ(driver.state, EnemyController::State::GettingUp);
    // 0.19 + 0.02 = 0.21 s passes the floor. Standing up ends the commitment to crawl and holds
    // back the next attack for at least 0.85 s.
    driver.updateGettingUp(0.02f);
    EXPECT_EQ(driver.state, EnemyController::State::Idle);
    EXPECT_FALSE(driver.crawlCommitted);
    EXPECT_GE(driver.attackHoldTimer, 0.85f);
}

TEST_F(EnemyControllerScene, DeathDisablesAndDespawnsAfterTheDelayUnlessSurvivalHolds)
{
    auto* cc = creature->getComponent<CharacterController>();
    auto* collider = creature->addComponent<PhysicsCollider>();
    driver.driverSettings.deathDespawnDelay = 2.75f;
    // Setting the health does not change the driver's state by itself; updateHealthState notices
    // the zero and switches off controller and collider.
    creatureHealth->setCurrentHealth(0.0f);
    driver.updateHealthState();
    EXPECT_EQ(driver.state, EnemyController::State::Dead);
    EXPECT_FALSE(cc->isEnabled());
    EXPECT_FALSE(collider->isEnabled());

    driver.autonomous = true;
    driver.huntInitialised = false;
    // 400 steps of 0.01 s make 4 s, well past the 2.75 s delay, so only the survival policy can be
    // keeping the body.
    for (int i = 0; i < 400; ++i)
        driver.updateDead(0.01f);
    EXPECT_FALSE(creature->isDestroyed()) << "a module survival policy holds the body";

    driver.autonomous = false;
    // Counts from zero again, so time spent in the held phase cannot shorten the delay. 2.74 s
    // keeps the body and 2.76 s removes it.
    driver.deathTime = 0.0f;
    driver.updateDead(2.74f);
    EXPECT_FALSE(creature->isDestroyed());
    driver.updateDead(0.02f);
    // Destruction may be put off to a later point of the scene's update, so a pending one counts
    // as well.
    EXPECT_TRUE(creature->isDestroyed() || scene.isPendingDestroy(creature));
}

TEST_F(EnemyControllerScene, ChaseRunsFarWalksNearAndBacksOffTooClose)
{
    // Centred at -0.5 and 1 m high, so its top lies at y = 0 under the creature.
    CreatureRooms::addBox(scene, "Floor", {0, -0.5f, 0}, {60, 1, 60});
    CreatureRooms::flush(scene);
    auto* cc = creature->getComponent<CharacterController>();
    struct Case {
        float distance;
        EnemyController::LocomotionMode mode;
    };
    const Case cases[] = {
        {8.0f, EnemyController::LocomotionMode::Run},
        {3.0f, EnemyController::LocomotionMode::Walk},
    };
    for (const Case& c : cases) {
        player->getTransform()->setLocalPosition({0, 0.945f, -c.distance});
        // Forgets the Run of the previous row, which would otherwise count as already running and
        // use the lower limit.
        driver.locomotionMode = EnemyController::LocomotionMode::None;
        driver.updateLocomotion(1.0f / 60.0f);
        EXPECT_EQ(driver.state, EnemyController::State::Chase) << c.distance;
        EXPECT_EQ(driver.locomotionMode, c.mode) << c.distance;
        EXPECT_TRUE(cc->moveOverrideActive);
        EXPECT_LT(cc->moveOverride.z, 0.0f) << "toward the target";
    }
    // Closer than the approach distance less 0.06: back away from the target.
    player->getTransform()->setLocalPosition({0, 0.945f, -1.0f});
    driver.updateLocomotion(1.0f / 60.0f);
    EXPECT_EQ(driver.locomotionMode, EnemyController::LocomotionMode::None);
    // The target lies towards negative z, so a positive velocity leads away from it. Backing off
    // shows in the velocity, while the approach above used the move override.
    EXPECT_GT(cc->velocity.z, 0.0f);
    // Past the lose range the creature holds.
    player->getTransform()->setLocalPosition({0, 0.945f, -20.0f});
    driver.updateLocomotion(1.0f / 60.0f);
    EXPECT_FALSE(cc->moveOverrideActive);
}

TEST_F(EnemyControllerScene, DepenetrationAndPersonalSpaceAreBounded)
{
    // 0.4 m wide around x = 0.35, the pillar reaches to x = 0.15 and so into the creature standing
    // at the origin.
    CreatureRooms::addBox(scene, "Pillar", {0.35f, 0.9f, 0}, {0.4f, 2, 0.4f});
    CreatureRooms::flush(scene);
    // The return value is the number of passes used, at most three even if some overlap were left.
    const int passes = driver.depenetrate();
    EXPECT_GE(passes, 1);
    EXPECT_LE(passes, 3);
    EXPECT_LT(creature->getTransform()->getPosition().x, -0.1f);

    // Right on top of the target: pushed at most 0.72 m.
    Scene open {"Open"};
    // Both stand on the same point, so the vector between them has no direction. The push must
    // still be a full 0.72 m along some axis, not NaN from a zero length.
    Entity* a = CreatureRooms::addCharacter(open, "Zombie", {0, 0, 0}, false);
    Entity* b = CreatureRooms::addCharacter(open, "Player", {0, 0, 0}, false);
    a->addComponent<Health>();
    EnemyController near;
    near.bindDriverModule(a, nullptr);
    near.findDependencies();
    near.targetId = b->getUUID();
    near.targetTransform = b->getTransform();
    const float push = near.applyPersonalSpace();
    EXPECT_FLOAT_EQ(push, 0.72f);
    // Measures the real gap as well, as the returned number alone would not show that the creature
    // was moved.
    EXPECT_NEAR((a->getTransform()->getPosition() - b->getTransform()->getPosition()).length(), 0.72f, 1e-4f);
}

} // namespace
} // namespace Solvarin
