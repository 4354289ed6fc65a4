#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

class ThrowingLeapModule : public ActorDriverModule {
public:
    uint64_t ownerId() const override { return 1; }
    const SVActorLeapMotion* leapMotion() const override { return nullptr; }
    bool resynchronise() override { return false; }
    int32_t leapDecision(const EnemyLeapContext&) override
    {
        ++calls;
        throw std::runtime_error("module fault");
    }
    int calls = 0;
};

// A creature with controller, health and mesh, and a third-person player 5 m ahead, in the game view.
class EnemyFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        controller = creature->addComponent<CharacterController>();
        health = creature->addComponent<Health>();
        creature->addComponent<SkinnedMeshRenderer>();
        player->addComponent<ThirdPersonController>();
        player->getTransform()->setLocalPosition({0, 0, 5});
        driver.bindDriverModule(creature, nullptr);
        driver.OnCreate();
        driver.stepTrace = &trace;
    }
    void TearDown() override { SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene); }

    Scene scene {"Creatures"};
    Entity* creature = scene.createEntity("Zombie");
    Entity* player = scene.createEntity("Player");
    CharacterController* controller = nullptr;
    Health* health = nullptr;
    EnemyController driver;
    std::vector<int> trace;
};

TEST_F(EnemyFrame, StepsRunInOrderAndTheSceneViewNeverThinks)
{
    driver.OnUpdate(0.016f);
    std::vector<int> all(22);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(trace, all);

    trace.clear();
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
    driver.OnUpdate(0.016f);
    driver.OnUpdate(0.0f);
    EXPECT_TRUE(trace.empty());
}

TEST_F(EnemyFrame, EarlyEndsFollowThePriorities)
{
    struct Case {
        const char* name;
        void (*arrange)(EnemyController&);
        int lastStep;
    };
    const Case cases[] = {
        {"dormant", [](EnemyController& d) { d.driverSettings.dormant = true; }, 4},
        {"door strike", [](EnemyController& d) { d.strikeRemaining = 0.5f; }, 11},
        {"stagger", [](EnemyController& d) { d.staggerRemaining = 0.5f; }, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyController fresh;
        fresh.bindDriverModule(creature, nullptr);
        fresh.OnCreate();
        c.arrange(fresh);
        std::vector<int> steps;
        fresh.stepTrace = &steps;
        fresh.OnUpdate(0.016f);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), c.lastStep);
    }
}

TEST_F(EnemyFrame, DormantCreatureStaysStillUntilReleased)
{
    driver.driverSettings.dormant = true;
    controller->moveInput = {1, 1};
    driver.OnUpdate(0.1f);
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_EQ(controller->moveInput.x, 0.0f);
    driver.setSurvivalPolicy(true, false, false, {}, false);
    EXPECT_TRUE(controller->isEnabled());
    trace.clear();
    driver.OnUpdate(0.1f);
    EXPECT_EQ(trace.back(), 22);
}

TEST_F(EnemyFrame, TargetIsRescannedAndNeverReadAfterItsDestruction)
{
    driver.OnUpdate(0.016f);
    EXPECT_EQ(driver.targetId, player->getUUID());
    EXPECT_EQ(driver.targetTransform, player->getTransform());
    EXPECT_NEAR(driver.targetSearchTimer, 0.35f, 1e-6f);

    // Within the rescan window the player is destroyed: the creature lets go at once.
    scene.destroyEntity(player);
    EXPECT_EQ(driver.targetEntity(), nullptr);
    driver.OnUpdate(0.016f);
    EXPECT_EQ(driver.targetTransform, nullptr);
    EXPECT_EQ(driver.targetHealth.get(), nullptr);
    EXPECT_EQ(driver.targetId.value(), 0u);
    EXPECT_TRUE(std::isinf(driver.targetDistance()));
}

TEST_F(EnemyFrame, InactivePlayersAreSkippedInSceneOrder)
{
    player->setActive(false);
    Entity* second = scene.createEntity("Second");
    second->addComponent<ThirdPersonController>();
    driver.OnUpdate(0.016f);
    EXPECT_EQ(driver.targetId, second->getUUID());
}

TEST_F(EnemyFrame, ThrowingLeapHookIsNoDecision)
{
    auto module = std::make_unique<ThrowingLeapModule>();
    ThrowingLeapModule* leap = module.get();
    driver.bindDriverModule(creature, std::move(module));
    driver.leapEnabled = 1;
    EXPECT_NO_THROW(driver.OnUpdate(0.016f));
    EXPECT_EQ(leap->calls, 1);
    EXPECT_EQ(trace.back(), 22);
}

TEST_F(EnemyFrame, StaggerNeedsTheThresholdAndWaitsOutItsCooldown)
{
    BallisticImpactContext impact;
    impact.damage = 6.0f;
    impact.energy = 0.0f;
    driver.OnDamageImpact(impact);
    EXPECT_EQ(driver.staggerRemaining, 0.0f);

    driver.driverSettings.staggerThreshold = 10.0f;
    driver.driverSettings.staggerDuration = 1.0f;
    driver.driverSettings.staggerCooldown = 2.0f;
    driver.OnDamageImpact(impact);
    EXPECT_EQ(driver.staggerRemaining, 0.0f);
    driver.OnDamageImpact(impact);
    EXPECT_FLOAT_EQ(driver.staggerRemaining, 1.0f);
    EXPECT_FLOAT_EQ(driver.staggerRecovery, 3.0f);
    EXPECT_EQ(driver.state, EnemyController::State::Hit);

    // Held by the recovery: no damage accumulates until duration + cooldown have passed.
    driver.staggerRemaining = 0.0f;
    driver.OnDamageImpact(impact);
    driver.OnDamageImpact(impact);
    EXPECT_EQ(driver.staggerRemaining, 0.0f);
    EXPECT_EQ(driver.accumulatedStaggerDamage, 0.0f);
}

TEST_F(EnemyFrame, KnockBackNeedsHeadEnergyOrSeverityAndIsBounded)
{
    struct Case {
        const char* name;
        DamageRegion region;
        float energy;
        float damage;
        float push;
    };
    // Maximum health 100: severity = damage / 100.
    const Case cases[] = {
        {"tiny head hit", DamageRegions::Head, 0.0f, 0.5f, 0.255f},
        {"energy 1000", DamageRegions::None, 1000.0f, 0.0f, 0.25f},
        {"energy just below", DamageRegions::None, 999.0f, 0.0f, 0.0f},
        {"severity 0.14", DamageRegions::None, 0.0f, 14.0f, 0.39f},
        {"severity just below", DamageRegions::None, 0.0f, 13.9f, 0.0f},
        {"heavy blow capped", DamageRegions::None, 0.0f, 90.0f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->velocity = {};
        driver.state = EnemyController::State::Idle;
        BallisticImpactContext impact;
        impact.region = c.region;
        impact.energy = c.energy;
        impact.damage = c.damage;
        impact.direction = {0, 0, 1};
        driver.OnDamageImpact(impact);
        EXPECT_NEAR(controller->velocity.z, c.push, 1e-5f);
    }
}

TEST_F(EnemyFrame, DebugLineOnTheFirstCallThenEveryFifteenth)
{
    driver.driverSettings.debugLogging = true;
    player->setActive(false);
    EnemyController::debugLogCounter = 0;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 16; ++i)
        driver.OnUpdate(0.016f);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Enemy] entity=Zombie state=Idle dist=inf hp=100 clip=\n"
                   "[Enemy] entity=Zombie state=Idle dist=inf hp=100 clip=\n");
}

} // namespace
} // namespace Solvarin
