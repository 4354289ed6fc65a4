// Module meshes and materials as the renderer draws them: 64 x 64 frames read back as pixels.
#include "Modules/Services/Rendering/ModulePixelsFixture.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Solvarin;

namespace {

class RenderResourcesPixelsTest : public ModulePixelsFixture {};

TEST_F(RenderResourcesPixelsTest, AModuleQuadShowsItsMaterialUntilTheRendererIsSwitchedOff)
{
    // This frame, drawn before the owner has a renderer, is the reference for the untouched corner
    // and for the centre once the renderer is off.
    const std::vector<uint8_t> empty = render();
    // The description only points into these arrays, so the quad has to stay alive as a named
    // local until createMesh has read it.
    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription description = quad.description();
    const SVMaterialProperties red = glowing(1.0f, 0.0f, 0.0f);
    const uint64_t mesh = resources.createMesh(owner.handle, &description);
    const uint64_t material = resources.createMaterial(owner.handle, &red);
    ASSERT_EQ(resources.addMeshRenderer(owner.handle, mesh, material), 1);

    const std::vector<uint8_t> first = render();
    const Rgb centre = at(first, kSize / 2, kSize / 2);
    EXPECT_GT(centre[0], 150);
    EXPECT_LT(centre[2], 60);
    // Pixel (2, 2) lies outside the quad, so it must match the empty frame exactly, while the
    // centre is held only to wide colour bounds.
    EXPECT_EQ(at(first, 2, 2), at(empty, 2, 2));

    // A new value and released ids: the renderer still holds both objects.
    const SVMaterialProperties blue = glowing(0.0f, 0.0f, 1.0f);
    // The material is addressed by its id here, so this comes before the ids are released.
    ASSERT_EQ(resources.setMaterialProperties(owner.handle, material, &blue), 1);
    ASSERT_EQ(resources.releaseResource(owner.handle, material), 1);
    ASSERT_EQ(resources.releaseResource(owner.handle, mesh), 1);
    const Rgb changed = at(render(), kSize / 2, kSize / 2);
    EXPECT_GT(changed[2], 150);
    EXPECT_LT(changed[0], 60);

    ASSERT_EQ(resources.setRendererEnabled(owner.handle, 0), 1);
    EXPECT_EQ(at(render(), kSize / 2, kSize / 2), at(empty, kSize / 2, kSize / 2));
}

} // namespace
