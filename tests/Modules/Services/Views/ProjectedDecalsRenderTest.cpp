// A projected decal placed through the module table shows on the rendered floor.
#include "Modules/Services/Views/LitFloorFixture.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Views/ModuleProjectedDecals.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Solvarin;

namespace {

// The frame callback captures nothing, so it reaches the renderer through this pointer. It is set
// only between SetUp and TearDown.
Renderer* s_decalsRenderer = nullptr;

class ProjectedDecalsRenderTest : public LitFloorFixture {
protected:
    void SetUp() override
    {
        LitFloorFixture::SetUp();
        // A fatal failure in the base SetUp ends only that function. Without this check the code
        // would go on with a renderer that may not be ready.
        if (HasFatalFailure())
            return;
        // Set before the callback is installed, so that the callback never finds it null.
        s_decalsRenderer = &renderer;
        previousFrame = ModuleViews::setRendererFrame([](uint64_t* frame) {
            *frame = s_decalsRenderer->getFrameCount();
            return true;
        });
    }

    void TearDown() override
    {
        // The callback is taken out first, then the pointer it reads is cleared, and the base
        // fixture is torn down last.
        ModuleViews::setRendererFrame(previousFrame);
        s_decalsRenderer = nullptr;
        LitFloorFixture::TearDown();
    }

    ModuleViews::RendererFrame previousFrame = nullptr;
    const SVProjectedDecalsService& projected
        = SlotFrame::service<SVProjectedDecalsService>("Solvarin.ProjectedDecals", 1);
};

TEST_F(ProjectedDecalsRenderTest, ADarkProjectedDecalDarkensTheFloorUnderItOnly)
{
    // The decal is 1 wide and centred at 0, so it reaches 0.5 to each side. The first point lies
    // under it, and the second, at 1.4, well outside.
    const Math::Vector3 under {0.0f, 0.0f, 0.0f}, beside {1.4f, 0.0f, 0.0f};
    ASSERT_NO_FATAL_FAILURE(addLamp());
    // The floor without a decal is the baseline for both comparisons.
    const auto lit = render();

    Entity* game = scene.createEntity("Game");
    ModuleRenderResources::Resource white;
    white.texture = std::make_shared<Texture2D>();
    const uint64_t texture = ModuleRenderResources::store(game, white);
    SVProjectedDecalRequest r {};
    r.size = sizeof r;
    r.name = "Scorch";
    r.texture = texture;
    // The decal sits 0.3 above the floor, and its depth of 0.5 has to carry the projection down to
    // it.
    r.position = {0.0f, 0.3f, 0.0f};
    r.direction = {0.0f, 1.0f, 0.0f};
    r.width = r.height = 1.0f;
    r.depth = 0.5f;
    r.appearance = {sizeof(SVDecalAppearance), {0.02f, 0.02f, 0.02f, 1.0f}, 1.0f, 0.05f, {1, 1}, {0, 0}};
    SVProjectedDecalPlacement placement {};
    ASSERT_EQ(projected.placeProjectedDecal(handleFor(game), &r, &placement), 1);
    {
        // The decal entity joins the scene when the iteration ends, as at a frame start.
        Scene::IterationScope iteration(scene);
    }

    const auto marked = render();
    // A nearly black decal must at least halve the brightness, so a slight change in shading is
    // not enough to pass.
    EXPECT_LT(brightnessAt(marked, under), brightnessAt(lit, under) * 0.5)
        << "the decal darkens the floor under it";
    EXPECT_NEAR(brightnessAt(marked, beside), brightnessAt(lit, beside), 6.0)
        << "beside it the floor is as lit";

    // Moved with its surface, the decal leaves the centre.
    scene.findEntityByName("Floor")->getTransform()->setLocalPosition({-1.4f, 0.0f, 0.0f});
    // Takes the placement filled in by the first call. The floor has moved by -1.4, so a decal
    // that follows it covers about -1.9 to -0.9 and leaves the centre free.
    ASSERT_EQ(projected.updateProjectedDecal(handleFor(game), &placement), 1);
    const auto moved = render();
    EXPECT_GT(brightnessAt(moved, under), brightnessAt(marked, under) + 30.0);
}

} // namespace
