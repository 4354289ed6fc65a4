/*
 * Checks how FunMode picks a component that offers a session action, starts it, advances it frame
 * by frame and ends it. SessionState plays the module's part: it records the invoked actions and
 * the ticks, and its fields set what the module reports back. The running session is shared by the
 * whole process, so the fixture resets it after each of its tests.
 */
#include "Support/TestModuleTypes.h"

#include "Scene/Entity.h"
#include "Modules/Services/Interactions/FunMode.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace SolvarinTest;

class FunModeTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so a session that is still running ends while its
    // scene, module state and execution scope exist.
    void TearDown() override { FunMode::reset(); }

    ModuleHost::ExecutionScope m_scope;
    // The module state outlives the scene whose components use it.
    SessionState state;
    SessionState second;
    Scene m_scene {"Arcade"};
};

TEST(FunModeNames, SessionActionRules)
{
    // The prefix takes 8 bytes and the suffix 6, so 82 filler bytes give 96, the longest accepted
    // name. "session.begin" has 13 bytes, one less than both parts together, because one dot
    // serves both.
    struct Case {
        std::string name;
        bool ok;
    };
    const Case cases[] = {
        {"session.fun.begin", true}, {"session.begin", true}, // prefix and suffix share their dot
        {"session.fun", false}, {"session", false}, {"fun.session.begin", false},
        {"session." + std::string(82, 'x') + ".begin", true}, // 96 bytes
        {"session." + std::string(83, 'x') + ".begin", false}, // 97 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FunMode::isSessionAction(c.name), c.ok);
    }
}

TEST_F(FunModeTest, StartRunsTheSessionAndFinishFrameAdvancesIt)
{
    Entity* cabinet = m_scene.createEntity("Cabinet");
    Entity* player = m_scene.createEntity("Player");
    attachGameComponent(cabinet, makeSessionType(state, {"session.fun.begin"}));
    state.controlled = player->getUUIDString();

    // No suffix: the scene is not looked at.
    EXPECT_FALSE(FunMode::start(&m_scene, "session.fun"));
    EXPECT_TRUE(state.invoked.empty());

    ASSERT_TRUE(FunMode::start(&m_scene));
    EXPECT_EQ(state.invoked, (std::vector<std::string> {"session.fun.begin"}));
    EXPECT_TRUE(FunMode::isActive(&m_scene));
    EXPECT_TRUE(FunMode::isActive(nullptr));
    EXPECT_EQ(FunMode::action(), "session.fun.begin");
    EXPECT_EQ(FunMode::actor(), player);

    // Same action again: true without invoking; another action: false.
    EXPECT_TRUE(FunMode::start(&m_scene, "session.fun.begin"));
    EXPECT_FALSE(FunMode::start(&m_scene, "session.other.begin"));
    EXPECT_EQ(state.invoked.size(), 1u);

    // A null scene asks about a session in any scene; a given scene must be the one the session
    // runs in.
    Scene other("Other");
    EXPECT_FALSE(FunMode::isActive(&other));

    // None of these values may reach the module: after the valid call below, ticks holds 0.016
    // alone.
    for (float dt : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")})
        EXPECT_FALSE(FunMode::finishFrame(&m_scene, dt));
    EXPECT_TRUE(FunMode::finishFrame(&m_scene, 0.016f));
    EXPECT_EQ(state.ticks, (std::vector<float> {0.016f}));

    // The module ends it: the stored action is no longer reported.
    state.active = false;
    EXPECT_FALSE(FunMode::isActive(&m_scene));
    EXPECT_EQ(FunMode::action(), "");
    EXPECT_FALSE(FunMode::finishFrame(&m_scene, 0.016f));

    state.controlledIsText = false;
    EXPECT_EQ(FunMode::actor(), nullptr);
}

TEST_F(FunModeTest, OnlyTheFirstOfferingComponentIsTried)
{
    SessionState& first = state;
    Entity* a = m_scene.createEntity("A");
    // Entity A goes inactive while its begin action runs, so start fails after the action was
    // already invoked. B offers the same action but is not used as a fallback.
    first.deactivatedByBegin = a;
    attachGameComponent(a, makeSessionType(first, {"session.fun.begin"}));
    attachGameComponent(m_scene.createEntity("B"), makeSessionType(second, {"session.fun.begin"}));

    EXPECT_FALSE(FunMode::start(&m_scene));
    // The failed presentation session ends the session the action began.
    EXPECT_EQ(first.invoked, (std::vector<std::string> {"session.fun.begin", "session.end"}));
    EXPECT_TRUE(second.invoked.empty());
    EXPECT_FALSE(FunMode::isActive(&m_scene));
}

TEST_F(FunModeTest, ResetEndsTheSessionAndDeadEntitiesAreNotActive)
{
    Entity* cabinet = m_scene.createEntity("Cabinet");
    attachGameComponent(cabinet, makeSessionType(state, {"session.fun.begin"}));
    ASSERT_TRUE(FunMode::start(&m_scene));

    FunMode::reset();
    EXPECT_EQ(state.invoked.back(), "session.end");
    EXPECT_FALSE(FunMode::isActive(nullptr));
    FunMode::reset(); // nothing running: only clears
    // One begin and one end make two entries, so the second reset invoked nothing.
    EXPECT_EQ(state.invoked.size(), 2u);

    ASSERT_TRUE(FunMode::start(&m_scene));
    m_scene.destroyEntity(cabinet);
    EXPECT_FALSE(FunMode::isActive(nullptr));
    EXPECT_EQ(FunMode::actor(), nullptr);
}

TEST(FunModeThreads, OffTheSceneThreadNothingStarts)
{
    SessionState state;
    Scene scene("Elsewhere");
    {
        // Held for the attach alone and closed again before the thread calls start.
        ModuleHost::ExecutionScope scope;
        attachGameComponent(scene.createEntity("Cabinet"), makeSessionType(state, {"session.fun.begin"}));
    }
    // Starts as true, so the expected false can only come from the call.
    bool started = true;
    std::thread([&] { started = FunMode::start(&scene); }).join();
    EXPECT_FALSE(started);
    EXPECT_TRUE(state.invoked.empty());
}
