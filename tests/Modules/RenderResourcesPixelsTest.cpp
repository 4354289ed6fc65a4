// Module meshes and materials as the renderer draws them: 64 x 64 frames read back as pixels.
#include "Core/Log.h"
#include "Modules/ModuleHost.h"
#include "Modules/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/PresentedPicture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace {

// Edge length of the square frame. It is also the row length that at() uses to find a pixel.
constexpr uint32_t kSize = 64;

using Rgb = std::array<int, 3>;

/// A started renderer over the owner's scene, its camera 2 m in front of the origin looking along -z.
class RenderResourcesPixelsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Holds back the log output of the start, and supplies the error text if initialisation
        // fails.
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        Entity* cameraEntity = owner.scene.createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
        cameraEntity->getTransform()->setLocalPosition({0.0f, 0.0f, 2.0f});
        // Post-processing and the skybox are switched off so that the pixels depend on the quad's
        // material and a plain background.
        owner.scene.getSettings().postProcess.enabled = false;
        renderer.environment().lighting().setSkyboxVisible(false);
        layer = std::make_shared<RenderSurfaceLayer>();
    }

    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
    }

    /// Two frames, then the last presented picture as RGBA rows.
    std::vector<uint8_t> render()
    {
        return SolvarinTest::renderGameView(renderer, *layer, owner.scene, camera, kSize);
    }

    /// Presented bytes are BGRA.
    static Rgb at(const std::vector<uint8_t>& bgra, uint32_t x, uint32_t y)
    {
        // Rows are tightly packed with four bytes per pixel. For the centre (32, 32) this gives
        // (32 * 64 + 32) * 4 = 8320, so blue is byte 8320, green 8321 and red 8322.
        const size_t i = (size_t(y) * kSize + x) * 4;
        return {bgra[i + 2], bgra[i + 1], bgra[i]};
    }

    /// Glowing surface values of one colour, seen from both sides.
    static SVMaterialProperties glowing(float r, float g, float b)
    {
        SVMaterialProperties p = RenderResourceFixture::properties();
        // A black base colour leaves emission as the source of the visible colour, so scene
        // lighting hardly matters.
        p.albedo[0] = p.albedo[1] = p.albedo[2] = 0.0f;
        p.emission[0] = r;
        p.emission[1] = g;
        p.emission[2] = b;
        p.emissionStrength = 4.0f;
        p.twoSided = 1;
        return p;
    }

    // Declared first so that it is open before the members below are built and closes after they
    // are destroyed. The service reference needs this, since queries outside a scope answer null.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    const SVRenderResourcesService& api
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
    Renderer renderer;
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
};

TEST_F(RenderResourcesPixelsTest, AModuleQuadShowsItsMaterialUntilTheRendererIsSwitchedOff)
{
    // Taken before anything is added, as the reference for pixels the quad must not touch and for
    // the frame after it is switched off.
    const std::vector<uint8_t> empty = render();
    const auto quad = RenderResourceFixture::quad();
    const SVMeshDescription description = quad.description();
    const SVMaterialProperties red = glowing(1.0f, 0.0f, 0.0f);
    const uint64_t mesh = api.createMesh(owner.handle, &description);
    const uint64_t material = api.createMaterial(owner.handle, &red);
    ASSERT_EQ(api.addMeshRenderer(owner.handle, mesh, material), 1);

    const std::vector<uint8_t> first = render();
    const Rgb centre = at(first, kSize / 2, kSize / 2);
    // Wide limits on a scale of 0 to 255: they tell red from blue without depending on exact
    // shading.
    EXPECT_GT(centre[0], 150);
    EXPECT_LT(centre[2], 60);
    // A pixel near the corner lies outside the quad and must equal the empty frame exactly.
    EXPECT_EQ(at(first, 2, 2), at(empty, 2, 2));

    // A new value and released ids: the renderer still holds both objects.
    const SVMaterialProperties blue = glowing(0.0f, 0.0f, 1.0f);
    ASSERT_EQ(api.setMaterialProperties(owner.handle, material, &blue), 1);
    ASSERT_EQ(api.releaseResource(owner.handle, material), 1);
    ASSERT_EQ(api.releaseResource(owner.handle, mesh), 1);
    // The order matters: the material is changed while its id is still valid, both ids are
    // released, and only then is the frame drawn.
    const Rgb changed = at(render(), kSize / 2, kSize / 2);
    EXPECT_GT(changed[2], 150);
    EXPECT_LT(changed[0], 60);

    // Needs only the owner's handle, so it works after the mesh and material ids are gone.
    ASSERT_EQ(api.setRendererEnabled(owner.handle, 0), 1);
    EXPECT_EQ(at(render(), kSize / 2, kSize / 2), at(empty, kSize / 2, kSize / 2));
}

} // namespace
