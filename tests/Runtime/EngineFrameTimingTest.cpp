#include "Core/Time.h"
#include "Physics/PhysicsWorld.h"
#include "Runtime/Engine.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Support/Quietly.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

// The smoothed frame delta and the fixed-step accumulator start over whenever
// play mode flips: edit frames must not leak into the first play frame, nor
// play frames into the first edit frame after it.

using namespace Solvarin;

namespace {

class EngineFrameTimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", "");
        SetSwitch("SOLVARIN_HEADLESS_STATIC_LIGHTING", nullptr);
    }
    void TearDown() override
    {
        quietly([] { Engine::getInstance().shutdown(); });
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", nullptr);
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
        InputManager::getInstance().update();
    }
};

TEST_F(EngineFrameTimingTest, PlayModeChangeRestartsSmoothingAndAccumulator)
{
    Engine& engine = Engine::getInstance();
    bool started = false;
    quietly([&] { started = engine.initialize(nullptr, true); });
    ASSERT_TRUE(started);
    SceneManager& manager = SceneManager::getInstance();
    const Engine::FrameTiming& timing = engine.getFrameTiming();

    // Edit frames at the clamp limit: the smoothed delta settles at 0.05.
    for (int i = 0; i < 4; ++i)
        quietly([&] { engine.update(0.05f); });
    EXPECT_FLOAT_EQ(timing.smoothedDeltaTime, 0.05f);

    quietly([&] { manager.enterPlayMode(); });
    ASSERT_TRUE(manager.isPlaying());
    const PhysicsWorld* world = manager.getActiveScene()->getPhysicsWorld();
    ASSERT_NE(world, nullptr);
    const float h = world->getFixedTimeStep();
    ASSERT_GT(h, 0.01f);

    // The first play frame is taken as it comes, not blended with the edit frames.
    quietly([&] { engine.update(0.01f); });
    EXPECT_FLOAT_EQ(Time::s_DeltaTime, 0.01f);
    EXPECT_FLOAT_EQ(timing.smoothedDeltaTime, 0.01f);
    EXPECT_FLOAT_EQ(timing.fixedAccumulator, 0.01f);

    // Later play frames blend a tenth of the way.
    quietly([&] { engine.update(0.05f); });
    EXPECT_FLOAT_EQ(timing.smoothedDeltaTime, 0.014f);
    ASSERT_GT(timing.fixedAccumulator, 0.0f);

    // Back in edit mode the first frame again stands alone and nothing is banked.
    quietly([&] { manager.exitPlayMode(); });
    ASSERT_FALSE(manager.isPlaying());
    quietly([&] { engine.update(0.03f); });
    EXPECT_FLOAT_EQ(timing.smoothedDeltaTime, 0.03f);
    EXPECT_EQ(timing.fixedAccumulator, 0.0f);
}

} // namespace
