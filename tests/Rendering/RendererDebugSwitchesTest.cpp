/*
 * Checks debug state on a Renderer that is built but not initialized, so no GPU device is needed.
 * One test drives the shadow debug mode, which lives in the environment's lighting, is clamped
 * when stored and returns to 0 when the environment is reset. The other drives the overlay flags,
 * which belong to the renderer and outlive that same reset.
 */
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"
#include "Rendering/Shadows/RendererDebugSwitches.h"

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
    // The stored range is 0 to 13: 14 and INT_MAX land on 13, while -1 and INT_MIN land on 0.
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
    RendererDebugSwitches& debug = renderer.debugSwitches();
    EXPECT_FALSE(debug.getDebugDrawShadowAtlas());
    EXPECT_FALSE(debug.getDebugDrawCascades());
    EXPECT_FALSE(debug.getDebugDrawPointFrusta());
    debug.setDebugDrawCascades(true);
    EXPECT_FALSE(debug.getDebugDrawShadowAtlas());
    EXPECT_TRUE(debug.getDebugDrawCascades());
    EXPECT_FALSE(debug.getDebugDrawPointFrusta());
    debug.setDebugDrawShadowAtlas(true);
    debug.setDebugDrawPointFrusta(true);
    // Clearing one flag while its neighbours are on shows that a setter leaves the others alone.
    debug.setDebugDrawCascades(false);
    EXPECT_TRUE(debug.getDebugDrawShadowAtlas());
    EXPECT_FALSE(debug.getDebugDrawCascades());
    EXPECT_TRUE(debug.getDebugDrawPointFrusta());
    // The flags are not part of the environment.
    renderer.environment().reset();
    EXPECT_TRUE(renderer.debugSwitches().getDebugDrawShadowAtlas());
}

} // namespace
} // namespace Solvarin
