// Module instances, particles and static-renderer materials as the renderer draws them: 64 x 64 frames
// read back as pixels.
#include "Modules/Services/Rendering/InstanceFixture.h"
#include "Modules/Services/Rendering/ModulePixelsFixture.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

using namespace Solvarin;
using InstanceFixture::matrix;

namespace {

/// The pixels fixture with a quad mesh of the owner's.
class InstancesPixelsTest : public ModulePixelsFixture {
protected:
    // The base fixture runs first because the mesh is created through its resource service and
    // under its owner.
    void SetUp() override
    {
        ModulePixelsFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the code below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        const auto quad = RenderResourceFixture::quad();
        const SVMeshDescription description = quad.description();
        mesh = resources.createMesh(owner.handle, &description);
        ASSERT_NE(mesh, 0u);
    }

    // Thresholds instead of exact values: the dominant channel must pass 150 and the others stay
    // under 60, so small colour changes in the frame don't matter.
    static bool red(const Rgb& c) { return c[0] > 150 && c[1] < 60 && c[2] < 60; }
    static bool blue(const Rgb& c) { return c[2] > 150 && c[0] < 60 && c[1] < 60; }

    /// A glowing material of one colour, seen from both sides.
    uint64_t glowingMaterial(float r, float g, float b)
    {
        const SVMaterialProperties p = glowing(r, g, b);
        return resources.createMaterial(owner.handle, &p);
    }

    // Id registered under the owner; 0 means that no mesh was created.
    uint64_t mesh = 0;
};

// Pixel centres of the four quadrant points (+-0.5, +-0.5) seen from 2 m.
const std::array<std::pair<uint32_t, uint32_t>, 4> kQuadrants = {{{18, 18}, {45, 18}, {18, 45}, {45, 45}}};

// Each instance is the quad scaled to 0.4, so it covers 0.3 to 0.7 around its quadrant point and
// leaves the centre and the gaps between instances free.
TEST_F(InstancesPixelsTest, FourInstancesShowInFourPlacesAndFollowTheirSpace)
{
    const auto& api = SlotFrame::service<SVInstancesService>("Solvarin.Instances", 1);
    const std::vector<uint8_t> empty = render();
    const std::vector<SVMatrix4> matrices
        = {matrix(-0.5f, 0.5f, 0, 0.4f, 0.4f, 1), matrix(0.5f, 0.5f, 0, 0.4f, 0.4f, 1),
            matrix(-0.5f, -0.5f, 0, 0.4f, 0.4f, 1), matrix(0.5f, -0.5f, 0, 0.4f, 0.4f, 1)};
    // The batch holds a pointer into `matrices`, so the vector has to stay alive and unchanged
    // until the create call returns.
    const SVInstanceBatch batch
        = InstanceFixture::batch(mesh, glowingMaterial(1, 0, 0), matrices.data(), matrices.size());
    const SVInstanceProperties local = InstanceFixture::properties();
    ASSERT_EQ(api.createInstances(owner.handle, &local, &batch, 1), 1);

    const std::vector<uint8_t> four = render();
    for (const auto& [x, y] : kQuadrants) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_TRUE(red(at(four, x, y)));
    }
    // The centre and the gap between the two upper quads must match the empty frame, which shows
    // four separate quads and not one large one.
    EXPECT_EQ(at(four, 32, 32), at(empty, 32, 32));
    EXPECT_EQ(at(four, 32, 18), at(empty, 32, 18));

    // Moved away with its owner, then back in view as world matrices.
    owner.owner->getTransform()->setLocalPosition({20.0f, 0.0f, 0.0f});
    // In local space the matrices go through the owner's transform, so moving the owner by 20
    // takes the quads out of view.
    EXPECT_EQ(at(render(), 18, 18), at(empty, 18, 18));
    // With worldSpace set, the same matrices ignore the owner, which is still 20 units away. Pixel
    // (45, 45) is the instance at (0.5, -0.5).
    const SVInstanceProperties world = InstanceFixture::properties(1, 1);
    ASSERT_EQ(api.setInstanceProperties(owner.handle, &world), 1);
    EXPECT_TRUE(red(at(render(), 45, 45)));
}

TEST_F(InstancesPixelsTest, AParticleDrawsUntilItsListIsCleared)
{
    const auto& api = SlotFrame::service<SVParticleInstancesService>("Solvarin.ParticleInstances", 3);
    const std::vector<uint8_t> empty = render();
    // Creation alone gives the renderer no transforms, so the frame must still equal the empty
    // one.
    ASSERT_EQ(api.createParticles(owner.handle, mesh, glowingMaterial(0, 0, 1), 0), 1);
    EXPECT_EQ(at(render(), 32, 32), at(empty, 32, 32));

    const SVMatrix4 particle = matrix(0.5f, -0.5f, 0, 0.3f, 0.3f, 0.3f);
    ASSERT_EQ(api.setParticleTransforms(owner.handle, &particle, 1), 1);
    const std::vector<uint8_t> drawn = render();
    EXPECT_TRUE(blue(at(drawn, 45, 45)));
    EXPECT_EQ(at(drawn, 18, 18), at(empty, 18, 18));

    // A null pointer is accepted together with count 0 and clears the list.
    ASSERT_EQ(api.setParticleTransforms(owner.handle, nullptr, 0), 1);
    EXPECT_EQ(at(render(), 45, 45), at(empty, 45, 45));
}

TEST_F(InstancesPixelsTest, AReplacedStaticMaterialShowsAtOnce)
{
    const auto& statics = SlotFrame::service<SVStaticRenderersService>("Solvarin.StaticRenderers", 1);
    Entity* target = owner.scene.createEntity("Target");
    const uint64_t redId = glowingMaterial(1, 0, 0);
    auto* meshRenderer = target->addComponent<MeshRenderer>();
    meshRenderer->setMesh(ModuleRenderResources::resource(owner.owner, mesh)->mesh);
    meshRenderer->setMaterial(0, ModuleRenderResources::resource(owner.owner, redId)->material);
    // Drawing once with red before the swap means that a stale material kept by the renderer would
    // show in the last frame.
    EXPECT_TRUE(red(at(render(), 32, 32)));

    const uint64_t blueId = glowingMaterial(0, 0, 1);
    // The slot holds red, so expecting blue returns 0 and changes nothing; the next call names the
    // right material and swaps it.
    ASSERT_EQ(statics.replaceStaticMaterial(owner.handle, handleFor(target), 0, blueId, redId), 0);
    ASSERT_EQ(statics.replaceStaticMaterial(owner.handle, handleFor(target), 0, redId, blueId), 1);
    EXPECT_TRUE(blue(at(render(), 32, 32)));
}

} // namespace
