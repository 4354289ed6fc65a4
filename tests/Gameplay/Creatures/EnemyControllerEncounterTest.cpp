/*
 * Drives an enemy controller through its encounter, survival and checkpoint entry points and
 * checks the state they leave, in several cases after one more frame. The fixture builds a
 * creature with health, a character controller and five clips, puts a player in front of it and
 * starts the driver by hand. Tests usually spoil a field first, so that a reset or a refusal shows
 * up. The driver reads the presentation profile through a pointer, so a test can change the
 * profile in mid-run. The view mode belongs to a shared singleton and is put back after each test.
 */
#include "Animation/AnimationClip.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

// NaN makes ordered comparisons false, so a simple range test can let it through. The refused
// checkpoints use it to show that it is caught.
constexpr float kEncounterNaN = std::numeric_limits<float>::quiet_NaN();

// Length is given in seconds and stored as ticks at 30 per second, so 1.5 seconds becomes 45
// ticks.
std::shared_ptr<AnimationClip> encounterClip(const std::string& name, float seconds)
{
    auto clip = std::make_shared<AnimationClip>();
    clip->name = name;
    clip->durationTicks = 30.0f * seconds;
    clip->ticksPerSecond = 30.0f;
    return clip;
}

// A creature with controller, health (50) and a one-vertex mesh carrying idle, walk, threaten, door strike
// and get-up clips; a third-person player 8 m ahead; the game view.
class EnemyEncounter : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        controller = creature->addComponent<CharacterController>();
        health = creature->addComponent<Health>();
        health->setMaxHealth(50);
        health->restoreCurrentHealth(50);
        health->setDestroyOnDeath(false);
        health->markStarted(true);
        mesh = creature->addComponent<SkinnedMeshRenderer>();
        // The order fixes the indices the tests compare against: idle 0, walk 1, threaten 2, door
        // strike 3, getting up 4.
        mesh->setAnimationClips({encounterClip("Standing Idle", 2), encounterClip("Standing Walk Forward", 1),
            encounterClip("Threaten", 2), encounterClip("DoorBash", 2), encounterClip("Getting Up", 1.5f)});
        auto body = std::make_shared<Mesh>();
        Vertex vertex {};
        // The only vertex reaches 0.5 along z, and the surface test derives its expected positions
        // from that reach.
        vertex.position = {0.0f, 1.0f, 0.5f};
        body->vertices = {vertex};
        mesh->mesh = body;
        player->addComponent<ThirdPersonController>();
        player->getTransform()->setLocalPosition({0, 0, 8});
        presentation.clips[5] = "Threaten";
        presentation.extraClip = "DoorBash";
        // The first value is the strike clip's playback speed and the second the strike's duration
        // in seconds, as the door strike test shows.
        presentation.extraClipValues[0] = 1.5f;
        presentation.extraClipValues[1] = 2.0f;
        // The driver keeps this pointer, so the profile must stay alive as long as the driver uses
        // it. It is set before OnCreate so that its clip names are there at start-up.
        driver.driverProfiles.presentation = &presentation;
        driver.bindDriverModule(creature, nullptr);
        driver.OnCreate();
    }
    // The scene manager outlives the fixture, so without this the game view would leak into
    // whatever test runs next.
    void TearDown() override { SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene); }

    // Runs one 16 ms frame with tracing on and returns the last step recorded, or 0 if there was
    // none. The trace pointer refers to a local vector, so it must be cleared before returning or
    // the driver would write through a dangling pointer on its next frame.
    int lastStep()
    {
        std::vector<int> steps;
        driver.stepTrace = &steps;
        driver.OnUpdate(0.016f);
        driver.stepTrace = nullptr;
        return steps.empty() ? 0 : steps.back();
    }

    Scene scene {"Encounters"};
    Entity* creature = scene.createEntity("Sleeper");
    Entity* player = scene.createEntity("Player");
    CharacterController* controller = nullptr;
    Health* health = nullptr;
    SkinnedMeshRenderer* mesh = nullptr;
    // Declared before the driver, so it is destroyed after it and the driver's pointer stays
    // valid.
    SVActorPresentationProfile presentation {};
    EnemyController driver;
};

TEST_F(EnemyEncounter, RevealContinuesTheThreatenClipFromTheElapsedTime)
{
    struct Case {
        const char* name;
        float elapsed;
        EnemyController::State afterFrame;
    };
    const Case cases[] = {
        {"from its start", 0.0f, EnemyController::State::Threaten},
        {"far past its end", 1000.0f, EnemyController::State::Idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stale time that the restore has to overwrite, even when the elapsed time is zero.
        mesh->time = 0.7f;
        driver.restoreEncounterReveal(c.elapsed);
        EXPECT_EQ(driver.state, EnemyController::State::Threaten);
        EXPECT_EQ(driver.currentClip, driver.threatenClip);
        // State time counts real seconds, while clip time is scaled by the playback speed. The two
        // differ as soon as the speed is not 1.
        EXPECT_FLOAT_EQ(driver.stateTime, c.elapsed);
        EXPECT_FLOAT_EQ(driver.clipTime, c.elapsed * driver.clipSpeed);
        EXPECT_FLOAT_EQ(mesh->time, driver.clipTime);
        EXPECT_TRUE(driver.revealed && driver.autonomous && driver.driverSettings.dormantReleased);
        // Restoring enters Threaten even when the elapsed time is far past the two-second clip.
        // The move on to Idle happens only in the next update.
        driver.OnUpdate(0.016f);
        EXPECT_EQ(driver.state, c.afterFrame);
    }
}

TEST_F(EnemyEncounter, DoorStrikeHoldsForWhatIsLeftOfItsDuration)
{
    struct Case {
        const char* name;
        float elapsed;
        float remaining;
        int lastStep;
    };
    // Remaining time is the duration minus the elapsed time, floored at zero: 2.0 - 1.0 leaves
    // 1.0, while 2.5 elapsed leaves 0 and not -0.5. The frame's last step is 11 while time remains
    // and 22 once none does.
    const Case cases[] = {
        {"fresh", 0.0f, 2.0f, 11},
        {"half way", 1.0f, 1.0f, 11},
        {"past its duration", 2.5f, 0.0f, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from Chase makes the switch to Idle visible.
        driver.enterState(EnemyController::State::Chase);
        driver.beginEncounterDoorStrike({1, 0, 0}, c.elapsed);
        EXPECT_EQ(driver.state, EnemyController::State::Idle);
        EXPECT_FLOAT_EQ(driver.stateTime, 0.0f);
        EXPECT_FLOAT_EQ(driver.strikeDuration, 2.0f);
        EXPECT_FLOAT_EQ(driver.strikeRemaining, c.remaining);
        // Clip time runs at the profile's speed of 1.5, so one elapsed second puts the clip at
        // 1.5.
        EXPECT_FLOAT_EQ(driver.clipTime, c.elapsed * 1.5f);
        EXPECT_EQ(driver.currentClip, 3);
        EXPECT_EQ(lastStep(), c.lastStep);
        EXPECT_EQ(driver.state, EnemyController::State::Idle);
        driver.strikeRemaining = 0.0f;
    }

    // Without a door strike clip in the presentation nothing happens.
    presentation.extraClip = nullptr;
    driver.enterState(EnemyController::State::Chase);
    driver.beginEncounterDoorStrike({1, 0, 0}, 0.0f);
    EXPECT_EQ(driver.state, EnemyController::State::Chase);
    EXPECT_EQ(driver.strikeRemaining, 0.0f);
}

TEST_F(EnemyEncounter, ActivationWakesTheCreatureInTheAskedPose)
{
    struct Case {
        const char* name;
        bool chase, idlePose;
        EnemyController::State state;
        EnemyController::LocomotionMode mode;
        int32_t clip;
    };
    // The chase flag gives a walking chase, the idle flag an idle stance, and neither gives the
    // threat. The chase shows clip 1 because the mesh has no run clip.
    const Case cases[] = {
        {"chasing", true, false, EnemyController::State::Chase, EnemyController::LocomotionMode::Walk, 1},
        {"idle pose", false, true, EnemyController::State::Idle, EnemyController::LocomotionMode::None, 0},
        {"threatening", false, false, EnemyController::State::Threaten, EnemyController::LocomotionMode::None, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row begins dormant, disabled, hurt and with crawl flags set, so every one of these
        // has to be undone by the activation itself and not by the row before.
        driver.driverSettings.dormant = true;
        driver.driverSettings.dormantReleased = false;
        controller->setEnabled(false);
        health->restoreCurrentHealth(20);
        driver.crawlCommitted = driver.getUpRequested = true;
        driver.activateEncounter({3, 0, 4}, {0, 5, -2}, c.chase, true, c.idlePose);
        EXPECT_EQ(driver.state, c.state);
        EXPECT_EQ(driver.locomotionMode, c.mode);
        EXPECT_EQ(driver.currentClip, c.clip);
        EXPECT_FLOAT_EQ(health->getCurrentHealth(), 50.0f);
        EXPECT_TRUE(controller->isEnabled());
        EXPECT_TRUE(driver.driverSettings.dormantReleased && driver.revealed);
        EXPECT_FALSE(driver.crawlCommitted || driver.getUpRequested);
        EXPECT_FLOAT_EQ(driver.attackHoldTimer, 0.75f);
        const Math::Vector3 at = creature->getTransform()->getPosition();
        EXPECT_FLOAT_EQ(at.x, 3.0f);
        EXPECT_FLOAT_EQ(at.z, 4.0f);
        // The upward part of the facing is dropped: the creature faces straight along -z.
        const Math::Vector3 forward = creature->getTransform()->forward();
        EXPECT_NEAR(forward.y, 0.0f, 1e-5f);
        EXPECT_NEAR(forward.z, -1.0f, 1e-5f);
    }
}

TEST_F(EnemyEncounter, BehindSurfaceMovesOnlyForAUnitNormalAndAPenetration)
{
    struct Case {
        const char* name;
        Math::Vector3 point, normal;
        bool moved;
        float z;
    };
    // The vertex reaches z 0.5 and the surface lies at 0.2, so the creature moves back by 0.3 plus
    // a clearance of 0.015, ending at -0.315. With the surface at 0.6 there is already 0.1 of room
    // and nothing moves. The normal's length may differ from 1 by about 0.001; beyond that the
    // call is refused.
    const Case cases[] = {
        {"penetrating", {0, 0, 0.2f}, {0, 0, 1}, true, -0.315f},
        {"normal just inside the tolerance", {0, 0, 0.2f}, {0, 0, 1.0009f}, true, -0.315f},
        {"normal of length 1000", {0, 0, 0.2f}, {0, 0, 1000}, false, 0.0f},
        {"normal just past the tolerance", {0, 0, 0.2f}, {0, 0, 1.0011f}, false, 0.0f},
        {"already behind with clearance", {0, 0, 0.6f}, {0, 0, 1}, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows move the creature, and the expected z values assume a start at the origin.
        creature->getTransform()->setPosition({0, 0, 0});
        EXPECT_EQ(driver.keepRenderedBehindSurface(c.point, c.normal), c.moved);
        EXPECT_NEAR(creature->getTransform()->getPosition().z, c.z, 2e-3f);
    }
}

TEST_F(EnemyEncounter, SurvivalPolicyDecidesTheAnchorFromTheHeight)
{
    // The two positions differ only in height, so height alone flips the anchor; the limit lies
    // between 1.5 and 2.
    for (const auto& [above, useAnchor] : {std::pair {2.0f, true}, std::pair {1.5f, false}}) {
        SCOPED_TRACE(above);
        driver.setSurvivalPolicy(false, true, true, {0, above, 3}, false);
        EXPECT_EQ(driver.policyUseAnchor, useAnchor);
        EXPECT_TRUE(driver.policyPursue && driver.policyTargetSeen && driver.autonomous);
        // Pursuit under the policy makes the creature autonomous without starting the built-in
        // hunt.
        EXPECT_FALSE(driver.huntInitialised);
    }
}

TEST_F(EnemyEncounter, CheckpointsAreCheckedWholeAndRestoredWithTheirRanges)
{
    // A zeroed checkpoint with a crawl delay that lies inside the kept range, so each case differs
    // from a valid one only by what it changes.
    auto base = [] {
        SVActorDriverCheckpoint c {};
        c.crawlRecoveryDelay = 150.0f;
        return c;
    };
    struct Refused {
        const char* name;
        void (*spoil)(SVActorDriverCheckpoint&);
    };
    const Refused refused[] = {
        {"flags 16", [](SVActorDriverCheckpoint& c) { c.flags = 16; }},
        {"nan stagger", [](SVActorDriverCheckpoint& c) { c.staggerRecovery = kEncounterNaN; }},
        {"nan crawl delay", [](SVActorDriverCheckpoint& c) { c.crawlRecoveryDelay = kEncounterNaN; }},
        {"nan hunt value", [](SVActorDriverCheckpoint& c) { c.flags = 1, c.legTime = kEncounterNaN; }},
        {"hunt phase 5", [](SVActorDriverCheckpoint& c) { c.flags = 1, c.huntPhase = 5; }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        SVActorDriverCheckpoint c = base();
        // This value is valid by itself. It must still not reach the driver, because a checkpoint
        // with one bad field is refused before anything is written.
        c.staggerDamage = 7.0f;
        r.spoil(c);
        driver.accumulatedStaggerDamage = 1.0f;
        EXPECT_EQ(driver.restoreDriverCheckpoint(c), 0);
        EXPECT_EQ(driver.accumulatedStaggerDamage, 1.0f);
    }

    struct Delay {
        float stored, kept;
    };
    // Finite delays outside the range are corrected, not refused. Positive ones are brought into
    // 120 to 180, so 60 becomes 120 and 500 becomes 180, while a negative one becomes 0 and is not
    // raised to 120.
    for (const Delay& d : {Delay {500.0f, 180.0f}, Delay {-3.0f, 0.0f}, Delay {60.0f, 120.0f}}) {
        SCOPED_TRACE(d.stored);
        SVActorDriverCheckpoint c = base();
        c.crawlRecoveryDelay = d.stored;
        ASSERT_EQ(driver.restoreDriverCheckpoint(c), 1);
        EXPECT_FLOAT_EQ(driver.crawlRecoveryDelay, d.kept);
    }

    // Getting up alone: a crawler that stands up on the next frame.
    SVActorDriverCheckpoint gettingUp = base();
    // This flag alone restores both the crawl and the request to stand, with no crawl transition
    // left pending, so a single update is enough to reach GettingUp.
    gettingUp.flags = 8;
    ASSERT_EQ(driver.restoreDriverCheckpoint(gettingUp), 1);
    EXPECT_TRUE(driver.crawlCommitted && driver.getUpRequested);
    EXPECT_FALSE(driver.crawlTransitionPending);
    driver.OnUpdate(0.016f);
    EXPECT_EQ(driver.state, EnemyController::State::GettingUp);

    // A dormant creature waits for its encounter again.
    driver.driverSettings.dormant = true;
    // Released and enabled beforehand, so the restore has to undo both.
    driver.driverSettings.dormantReleased = true;
    controller->setEnabled(true);
    ASSERT_EQ(driver.restoreDriverCheckpoint(base()), 1);
    EXPECT_FALSE(driver.driverSettings.dormantReleased);
    EXPECT_FALSE(controller->isEnabled());
}

TEST_F(EnemyEncounter, SurvivalRuntimeFollowsLifeAndTheFlag)
{
    // Leftovers from an earlier run: timers, signal and pursuit must all be cleared by the
    // restore.
    driver.strikeRemaining = driver.voiceCooldown = 3.0f;
    driver.encounterSignal = 1;
    driver.policyPursue = true;
    driver.restoreSurvivalRuntime(false);
    EXPECT_FALSE(driver.driverSettings.dormantReleased);
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_EQ(driver.strikeRemaining, 0.0f);
    EXPECT_EQ(driver.voiceCooldown, 0.0f);
    EXPECT_EQ(driver.encounterSignal, 0);
    EXPECT_FALSE(driver.policyPursue);
    EXPECT_EQ(driver.state, EnemyController::State::Idle);

    driver.restoreSurvivalRuntime(true);
    EXPECT_TRUE(driver.driverSettings.dormantReleased && controller->isEnabled());

    // Far more damage than the 50 health, which ends at 0 and not below. Death then outweighs the
    // flag: the same call that enabled the controller above now leaves it disabled.
    health->applyDamage(1000);
    ASSERT_TRUE(health->isDead());
    driver.restoreSurvivalRuntime(true);
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FLOAT_EQ(driver.lastHealth, 0.0f);
    // No dead clip among the mesh's: the meshes stop where they are.
    EXPECT_FALSE(mesh->playing);
}

TEST_F(EnemyEncounter, RestoredHuntReleasesTheDormantCreatureAndTheSignalLastsOneFrame)
{
    driver.driverSettings.dormant = true;
    driver.driverSettings.dormantReleased = false;
    controller->setEnabled(false);
    HuntClient::State hunt;
    // A phase the restore accepts; the checkpoint test shows 5 being refused.
    hunt.phase = 1;
    hunt.target = {0, 0, 5};
    driver.restoreAutonomousHuntState(hunt, {1, 0, 1});
    EXPECT_TRUE(driver.driverSettings.dormantReleased && driver.huntInitialised && driver.autonomous);
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_FLOAT_EQ(driver.home.x, 1.0f);
    // The noise counter is brought up to date, so sounds published before the restore do not count
    // as new ones.
    EXPECT_EQ(driver.perception.lastNoiseSequence, scene.getGameplayNoise().publishCount);

    // A checkpoint without hunt state ends the built-in hunt again.
    ASSERT_EQ(driver.restoreDriverCheckpoint(SVActorDriverCheckpoint {}), 1);
    EXPECT_FALSE(driver.huntInitialised || driver.autonomous);
    EXPECT_FALSE(driver.driverSettings.dormantReleased);

    // The signal is cleared in the post-animation step, so it can still be read earlier in the
    // same frame.
    driver.encounterSignal = 1;
    driver.OnPostAnimation(0.016f);
    EXPECT_EQ(driver.encounterSignal, 0);
}

} // namespace
} // namespace Solvarin
