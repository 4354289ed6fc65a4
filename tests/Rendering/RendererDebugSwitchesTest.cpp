#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"

#include <gtest/gtest.h>

#include <climits>

namespace Solvarin {
namespace {

TEST(RendererDebugSwitches, ShadowDebugModeClampsAndResetsWithTheEnvironment)
{
    Renderer renderer;
    EXPECT_EQ(renderer.getDevice(), nullptr);
    EXPECT_EQ(renderer.environment().lighting().getShadowDebugMode(), 0);
    struct Case {
        int32_t in, stored;
    };
    for (const Case& c :
        {Case {5, 5}, {0, 0}, {13, 13}, {14, 13}, {20, 13}, {-1, 0}, {-3, 0}, {INT_MAX, 13}, {INT_MIN, 0}}) {
        SCOPED_TRACE(c.in);
        renderer.environment().lighting().setShadowDebugMode(c.in);
        EXPECT_EQ(renderer.environment().lighting().getShadowDebugMode(), c.stored);
    }
    renderer.environment().lighting().setShadowDebugMode(5);
    renderer.environment().reset();
    EXPECT_EQ(renderer.environment().lighting().getShadowDebugMode(), 0);
}

TEST(RendererDebugSwitches, OverlayFlagsAreIndependent)
{
    Renderer renderer;
    EXPECT_FALSE(renderer.getDebugDrawShadowAtlas());
    EXPECT_FALSE(renderer.getDebugDrawCascades());
    EXPECT_FALSE(renderer.getDebugDrawPointFrusta());
    renderer.setDebugDrawCascades(true);
    EXPECT_FALSE(renderer.getDebugDrawShadowAtlas());
    EXPECT_TRUE(renderer.getDebugDrawCascades());
    EXPECT_FALSE(renderer.getDebugDrawPointFrusta());
    renderer.setDebugDrawShadowAtlas(true);
    renderer.setDebugDrawPointFrusta(true);
    renderer.setDebugDrawCascades(false);
    EXPECT_TRUE(renderer.getDebugDrawShadowAtlas());
    EXPECT_FALSE(renderer.getDebugDrawCascades());
    EXPECT_TRUE(renderer.getDebugDrawPointFrusta());
    // The flags are not part of the environment.
    renderer.environment().reset();
    EXPECT_TRUE(renderer.getDebugDrawShadowAtlas());
}

} // namespace
} // namespace Solvarin
