// A light and a decal driven through the module tables show in a rendered picture.
#include "Modules/Services/Views/LitFloorFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Entity.h"

#include <gtest/gtest.h>

using namespace Solvarin;

namespace {

class ModuleLightsRenderTest : public LitFloorFixture {
protected:
    const SVDecalsService& decals = SlotFrame::service<SVDecalsService>("Solvarin.Decals", 1);
};

TEST_F(ModuleLightsRenderTest, ALightAddedThroughTheSlotLightsTheFloorAndADarkDecalDarkensIt)
{
    const Math::Vector3 under {0.0f, 0.0f, 0.0f}, beside {1.4f, 0.0f, 0.0f};
    const auto unlit = render();

    // A fatal assertion inside a helper only leaves the helper; this wrapper ends the test too,
    // before a picture without the lamp is compared.
    ASSERT_NO_FATAL_FAILURE(addLamp());
    const auto lit = render();
    EXPECT_GT(brightnessAt(lit, under), brightnessAt(unlit, under) + 60.0) << "the light brightens the floor";
    EXPECT_GT(brightnessAt(lit, beside), brightnessAt(unlit, beside) + 30.0);

    Entity* mark = scene.createEntity("Mark");
    mark->addComponent<Decal>();
    // Near black at opacity 1, with a softness of only 0.05, so the drop in brightness is large.
    const SVDecalAppearance dark {
        sizeof(SVDecalAppearance), {0.02f, 0.02f, 0.02f, 1.0f}, 1.0f, 0.05f, {1.0f, 1.0f}, {0.0f, 0.0f}};
    ASSERT_EQ(decals.setDecalAppearance(handleFor(mark), &dark), 1);
    const auto marked = render();
    // Measured against the lit picture: a brightness of 100 there must fall below 50 here, while
    // the point beside it may move by 6 at most.
    EXPECT_LT(brightnessAt(marked, under), brightnessAt(lit, under) * 0.5)
        << "the decal darkens the floor under it";
    EXPECT_NEAR(brightnessAt(marked, beside), brightnessAt(lit, beside), 6.0)
        << "beside it the floor is as lit";
    EXPECT_LT(brightnessAt(marked, under), brightnessAt(marked, beside));
}

} // namespace
