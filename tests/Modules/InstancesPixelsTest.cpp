// Module instances, particles and static-renderer materials as the renderer draws them: 64 x 64 frames
// read back as pixels.
#include "Core/Log.h"
#include "Modules/InstanceFixture.h"
#include "Modules/ModuleHost.h"
#include "Modules/ModuleRenderRegistry.h"
#include "Modules/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/PresentedPicture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Camera.h"
#include "Scene/Components/MeshRenderer.h"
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
using InstanceFixture::matrix;

namespace {

// Width and height of the frame, and the row length that at() indexes with. The pixels in
// kQuadrants hold for this size only: a point 0.5 off the axis at 2 m lands about 14 pixels from
// the middle, so 32 - 14 gives 18 and 32 + 13.9 falls in pixel 45. Work them out again when the
// size changes.
constexpr uint32_t kSize = 64;

using Rgb = std::array<int, 3>;

/// A started renderer over the owner's scene, its camera 2 m in front of the origin looking along -z,
/// and a quad mesh of the owner's.
class InstancesPixelsTest : public testing::Test {
protected:
    // Post-processing and the skybox are turned off so that a pixel keeps the material's colour
    // and an uncovered one keeps a plain background. The mesh is created last and checked, because
    // every test draws it.
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        Entity* cameraEntity = owner.scene.createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
        cameraEntity->getTransform()->setLocalPosition({0.0f, 0.0f, 2.0f});
        owner.scene.getSettings().postProcess.enabled = false;
        renderer.environment().lighting().setSkyboxVisible(false);
        layer = std::make_shared<RenderSurfaceLayer>();
        const auto quad = RenderResourceFixture::quad();
        const SVMeshDescription description = quad.description();
        mesh = resources.createMesh(owner.handle, &description);
        ASSERT_NE(mesh, 0u);
    }

    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
    }

    /// Two frames, then the last presented picture as BGRA rows.
    std::vector<uint8_t> render()
    {
        return SolvarinTest::renderGameView(renderer, *layer, owner.scene, camera, kSize);
    }

    // Swaps the stored B, G, R order into R, G, B. Pixel (18, 18) starts at byte (18 * 64 + 18) *
    // 4 = 4680. There is no range check, so x and y must be below kSize and the picture complete.
    static Rgb at(const std::vector<uint8_t>& bgra, uint32_t x, uint32_t y)
    {
        const size_t i = (size_t(y) * kSize + x) * 4;
        return {bgra[i + 2], bgra[i + 1], bgra[i]};
    }

    // The bounds are wide because the exact shade is of no interest. A white or grey pixel fails
    // both tests, since its other two channels are then as high as the wanted one.
    static bool red(const Rgb& c) { return c[0] > 150 && c[1] < 60 && c[2] < 60; }
    static bool blue(const Rgb& c) { return c[2] > 150 && c[0] < 60 && c[1] < 60; }

    /// A glowing material of one colour, seen from both sides.
    uint64_t glowing(float r, float g, float b)
    {
        // Black albedo leaves emission as the source of the colour, so the tests need no lamp.
        // Two-sided drawing makes the result independent of which way the quad faces.
        SVMaterialProperties p = RenderResourceFixture::properties();
        p.albedo[0] = p.albedo[1] = p.albedo[2] = 0.0f;
        p.emission[0] = r;
        p.emission[1] = g;
        p.emission[2] = b;
        p.emissionStrength = 4.0f;
        p.twoSided = 1;
        return resources.createMaterial(owner.handle, &p);
    }

    // Members are built in this order and destroyed in reverse, so the execution scope is open
    // before the owner and the service tables are obtained and closes after everything else is
    // gone.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    const SVRenderResourcesService& resources
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
    Renderer renderer;
    // Belongs to its entity in the owner's scene; the fixture just borrows the pointer.
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
    uint64_t mesh = 0;
};

// Pixel centres of the four quadrant points (+-0.5, +-0.5) seen from 2 m.
const std::array<std::pair<uint32_t, uint32_t>, 4> kQuadrants = {{{18, 18}, {45, 18}, {18, 45}, {45, 45}}};

// Checks placement first, then that instance matrices are read relative to the owner until the
// properties say they are world matrices.
TEST_F(InstancesPixelsTest, FourInstancesShowInFourPlacesAndFollowTheirSpace)
{
    const auto& api = SlotFrame::service<SVInstancesService>("Solvarin.Instances", 1);
    // The background is taken from a real frame instead of an assumed colour, so later checks can
    // ask for exact equality with it.
    const std::vector<uint8_t> empty = render();
    const std::vector<SVMatrix4> matrices = {matrix(-0.5f, 0.5f, 0, 0.4f, 0.4f, 1), matrix(0.5f, 0.5f, 0, 0.4f, 0.4f, 1),
        matrix(-0.5f, -0.5f, 0, 0.4f, 0.4f, 1), matrix(0.5f, -0.5f, 0, 0.4f, 0.4f, 1)};
    // The batch is described by a pointer into `matrices` and a count, so the vector has to stay
    // alive and unresized until createInstances has returned.
    const SVInstanceBatch batch = InstanceFixture::batch(mesh, glowing(1, 0, 0), matrices.data(), matrices.size());
    const SVInstanceProperties local = InstanceFixture::properties();
    ASSERT_EQ(api.createInstances(owner.handle, &local, &batch, 1), 1);

    const std::vector<uint8_t> four = render();
    for (const auto& [x, y] : kQuadrants) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_TRUE(red(at(four, x, y)));
    }
    // The middle of the picture and the point between the upper two instances must still show
    // background, which rules out one large quad covering all four places.
    EXPECT_EQ(at(four, 32, 32), at(empty, 32, 32));
    EXPECT_EQ(at(four, 32, 18), at(empty, 32, 18));

    // Moved away with its owner, then back in view as world matrices.
    owner.owner->getTransform()->setLocalPosition({20.0f, 0.0f, 0.0f});
    // Nothing but the owner moved. At x = 20, seen from 2 m, its instances are far outside the
    // picture, so the pixel falls back to the background.
    EXPECT_EQ(at(render(), 18, 18), at(empty, 18, 18));
    // The owner stays at x = 20. Red at (45, 45) therefore shows that the same matrices are now
    // used without the owner's transform.
    const SVInstanceProperties world = InstanceFixture::properties(1, 1);
    ASSERT_EQ(api.setInstanceProperties(owner.handle, &world), 1);
    EXPECT_TRUE(red(at(render(), 45, 45)));
}

// Follows one particle list through its three states: created without transforms, filled with one,
// and emptied again.
TEST_F(InstancesPixelsTest, AParticleDrawsUntilItsListIsCleared)
{
    const auto& api = SlotFrame::service<SVParticleInstancesService>("Solvarin.ParticleInstances", 3);
    const std::vector<uint8_t> empty = render();
    // Creation succeeds but draws nothing yet, as no transform has been given.
    ASSERT_EQ(api.createParticles(owner.handle, mesh, glowing(0, 0, 1), 0), 1);
    EXPECT_EQ(at(render(), 32, 32), at(empty, 32, 32));

    // World y points up and picture rows run down, so (0.5, -0.5) appears at the lower right,
    // pixel (45, 45).
    const SVMatrix4 particle = matrix(0.5f, -0.5f, 0, 0.3f, 0.3f, 0.3f);
    ASSERT_EQ(api.setParticleTransforms(owner.handle, &particle, 1), 1);
    const std::vector<uint8_t> drawn = render();
    EXPECT_TRUE(blue(at(drawn, 45, 45)));
    EXPECT_EQ(at(drawn, 18, 18), at(empty, 18, 18));

    // A null pointer is accepted together with a count of 0 and empties the list; the call still
    // reports success.
    ASSERT_EQ(api.setParticleTransforms(owner.handle, nullptr, 0), 1);
    EXPECT_EQ(at(render(), 45, 45), at(empty, 45, 45));
}

// The replacement names both the material expected in the slot and the new one, so it takes effect
// only when the expectation matches.
TEST_F(InstancesPixelsTest, AReplacedStaticMaterialShowsAtOnce)
{
    const auto& statics = SlotFrame::service<SVStaticRenderersService>("Solvarin.StaticRenderers", 1);
    Entity* target = owner.scene.createEntity("Target");
    const uint64_t redId = glowing(1, 0, 0);
    auto* meshRenderer = target->addComponent<MeshRenderer>();
    // The component takes the mesh and material objects themselves, so the ids returned by the
    // service are looked up under the owner that created them.
    meshRenderer->setMesh(ModuleRenderResources::resource(owner.owner, mesh)->mesh);
    meshRenderer->setMaterial(0, ModuleRenderResources::resource(owner.owner, redId)->material);
    EXPECT_TRUE(red(at(render(), 32, 32)));

    const uint64_t blueId = glowing(0, 0, 1);
    // Slot 0 holds red at this point. Expecting blue there is refused with 0, while expecting red
    // is accepted with 1 and puts blue in its place.
    ASSERT_EQ(statics.replaceStaticMaterial(owner.handle, handleFor(target), 0, blueId, redId), 0);
    ASSERT_EQ(statics.replaceStaticMaterial(owner.handle, handleFor(target), 0, redId, blueId), 1);
    EXPECT_TRUE(blue(at(render(), 32, 32)));
}

} // namespace
