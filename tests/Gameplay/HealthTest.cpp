/*
 * Calls Health directly, then through a scene entity, then checks how EnemyController switches a
 * survival component on, comparing public state after each call. The second test reads the shared
 * hook log, which it empties again once the components are in place, so that the comparison sees
 * the damage notification alone.
 */
#include "Support/RecordingComponent.h"

#include "Gameplay/BallisticImpactContext.h"
#include "Gameplay/EnemyController.h"
#include "Gameplay/Health.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace SolvarinTest;

TEST(Health, ClampsFollowTheLimits)
{
    Health h;
    EXPECT_EQ(h.getMaxHealth(), 100.0f);
    EXPECT_EQ(h.getCurrentHealth(), 100.0f);
    EXPECT_TRUE(h.getDestroyOnDeath());
    EXPECT_TRUE(h.groupsInsetShadows());

    // The minimum is set first so that the lower maximum has to pull it down as well: 30 and 100
    // both end at 20.
    h.setMinimumHealth(30.0f);
    h.setMaxHealth(20.0f);
    EXPECT_EQ(h.getMaxHealth(), 20.0f);
    EXPECT_EQ(h.getMinimumHealth(), 20.0f);
    EXPECT_EQ(h.getCurrentHealth(), 20.0f);
    h.setMaxHealth(-5.0f);
    EXPECT_EQ(h.getMaxHealth(), 0.0f);
    EXPECT_TRUE(h.getCurrentHealth() <= 0.0f);

    Health g;
    struct Case {
        float restore;
        float expected;
        bool dead;
    };
    g.setMinimumHealth(10.0f);
    // With a minimum of 10, -3 is raised to 10 and 500 is cut to 100, so no restore here can kill.
    for (const Case& c : {Case {50, 50, false}, Case {-3, 10, false}, Case {500, 100, false}}) {
        SCOPED_TRACE(c.restore);
        g.restoreCurrentHealth(c.restore);
        EXPECT_EQ(g.getCurrentHealth(), c.expected);
        EXPECT_EQ(g.isDead(), c.dead);
    }
    // The minimum has to return to 0 before a restore of 0 can mean death; at 10 it would be
    // raised again.
    g.setMinimumHealth(-1.0f);
    EXPECT_EQ(g.getMinimumHealth(), 0.0f);
    g.restoreCurrentHealth(0.0f);
    EXPECT_TRUE(g.isDead());
}

TEST(Health, AppliedDamageReachesTheEntity)
{
    hookLog().clear();
    Scene scene("Damage");
    Entity* e = scene.createEntity("Target");
    auto* health = e->addComponent<Health>();
    e->addComponent<RecorderA>();
    hookLog().clear();
    BallisticImpactContext impact;
    impact.damage = 30.0f;
    EXPECT_EQ(health->applyDamage(impact), 30.0f);
    EXPECT_EQ(health->getCurrentHealth(), 70.0f);
    EXPECT_EQ(hookLog(), (std::vector<std::string> {"R0:OnDamageImpact"}));
}

TEST(EnemyController, SurvivalPolicyEnablesTheSurvivalComponent)
{
    EnemyController enemy;
    RecorderA survival;
    // Starts disabled, so the later isEnabled() shows the work of setSurvivalPolicy().
    survival.setEnabled(false);
    enemy.setSurvivalPolicy(&survival);
    EXPECT_TRUE(enemy.survivalMode);
    EXPECT_TRUE(enemy.survivalActive);
    EXPECT_TRUE(survival.isEnabled());
    HuntClient::State state;
    state.phase = 3;
    enemy.restoreAutonomousHuntState(state, {1, 2, 3});
    EXPECT_TRUE(enemy.autonomousHuntActive);
    EXPECT_EQ(enemy.huntStates[0].phase, 3);
    EXPECT_EQ(enemy.huntHome, Math::Vector3(1, 2, 3));
}
