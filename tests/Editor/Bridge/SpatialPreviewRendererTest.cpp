/*
 * Checks the spatial preview against a real renderer: small scene documents go in through
 * rebuild(), and the tests read back its shapes, its id-to-box map, its camera or captured pixels.
 * The renderer has to be initialised before the preview is made over it, and shut down after the
 * preview is gone. The camera belongs to the preview and not to the document, so it exists before
 * the first rebuild and keeps its place through later ones.
 */
#include "Bridge/SpatialPreviewRenderer.h"

#include "Core/Log.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Solvarin {
namespace {

/// A preview over a renderer of its own on the machine's device.
class SpatialPreviewRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture log;
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
        preview = std::make_unique<SpatialPreviewRenderer>(renderer);
    }
    void TearDown() override
    {
        // If SetUp stopped at its assertion the pointer is still null and reset() does nothing.
        preview.reset();
        LogCapture log;
        renderer.shutdown();
    }
    Math::Vector3 cameraPosition() const { return preview->camera()->getEntity()->getTransform()->getPosition(); }

    Renderer renderer;
    std::unique_ptr<SpatialPreviewRenderer> preview;
};

SpatialPreviewScene previewTwoBoxes()
{
    // Id 1 comes twice and id 4 has no size or place, to cover duplicates and defaults. The half
    // extents 2 and 0.5 come back as scales 4 and 1.
    return SpatialPreviewScene::build({{{"id", 1}, {"mass", 1}, {"position", {0, 1, 0}}},
                                          {{"id", 1}, {"half_extents", {2, 0.5, 2}}}, {{"id", 4}}},
        {{"position", {1, 0, 0}}, {"radius", 0.5}});
}

TEST_F(SpatialPreviewRendererTest, BuildsOneBoxPerBodyAGoalAndTheDefaultLight)
{
    const Math::Vector3 eye = cameraPosition();
    EXPECT_NEAR(eye.x, 7, 1e-4);
    EXPECT_NEAR(eye.y, 6, 1e-4);
    EXPECT_NEAR(eye.z, 8, 1e-4);
    preview->rebuild(previewTwoBoxes());
    // Three boxes (two of id 1: both drawn, the later one posed) and the goal sphere.
    ASSERT_EQ(preview->shapes().size(), 4u);
    // Three boxes but two distinct ids, so the map has two entries.
    EXPECT_EQ(preview->bodyNodes().size(), 2u);
    EXPECT_EQ(preview->bodyNodes().at(1), preview->shapes()[1]);
    EXPECT_EQ(preview->shapes()[0]->getName(), "body:1");
    const Math::Vector3 scale = preview->shapes()[1]->getTransform()->getLocalScale();
    EXPECT_FLOAT_EQ(scale.x, 4.0f);
    EXPECT_FLOAT_EQ(scale.y, 1.0f);
    const Math::Vector3 place = preview->shapes()[0]->getTransform()->getPosition();
    EXPECT_FLOAT_EQ(place.y, 1.0f);
    size_t lights = 0;
    for (const auto& entity : preview->scene().getEntities())
        if (entity->getComponent<Light>())
            ++lights;
    EXPECT_EQ(lights, 1u);

    // A rebuild replaces the shapes; an empty document leaves camera and light only.
    preview->rebuild(SpatialPreviewScene {});
    EXPECT_TRUE(preview->shapes().empty());
    EXPECT_TRUE(preview->bodyNodes().empty());
}

TEST_F(SpatialPreviewRendererTest, PosesMoveTheBoxesAndTheCameraSurvivesRebuilds)
{
    preview->rebuild(previewTwoBoxes());
    // The rotation is a quarter turn about z, in x, y, z, w order. No box has id 99, so its pose
    // must be passed over.
    preview->apply({{4, {1, 2, 3}, {0, 0, 0.7071068, 0.7071068}}, {99, {5, 5, 5}, {0, 0, 0, 1}}});
    Transform* four = preview->bodyNodes().at(4)->getTransform();
    EXPECT_FLOAT_EQ(four->getPosition().z, 3.0f);
    EXPECT_NEAR(four->getRotation().z, 0.7071068f, 1e-6);

    preview->orbit(0.5, 0.2);
    preview->zoom(2.0);
    preview->pan(0.1, 0);
    const Math::Vector3 moved = cameraPosition();
    EXPECT_GT(std::fabs(moved.x - 7) + std::fabs(moved.y - 6) + std::fabs(moved.z - 8), 1.0f);
    preview->rebuild(previewTwoBoxes());
    const Math::Vector3 after = cameraPosition();
    EXPECT_FLOAT_EQ(after.x, moved.x);
    EXPECT_FLOAT_EQ(after.y, moved.y);
    EXPECT_FLOAT_EQ(after.z, moved.z);
    preview->resetCamera();
    EXPECT_NEAR(cameraPosition().x, 7, 1e-4);
}

TEST_F(SpatialPreviewRendererTest, CapturesAtTheAskedSizeOnThePlainBackground)
{
    preview->rebuild(SpatialPreviewScene {});
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(preview->capture(64, 48, rgba));
    ASSERT_EQ(rgba.size(), 64u * 48 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i], 14) << i;
        ASSERT_EQ(rgba[i + 3], 255);
    }
    preview->rebuild(previewTwoBoxes());
    ASSERT_TRUE(preview->capture(64, 48, rgba));
    size_t drawn = 0;
    // The comparison adds 0 or 1, so this counts the pixels that differ from the background in
    // some colour channel, out of 64 * 48 = 3072.
    for (size_t i = 0; i < rgba.size(); i += 4)
        drawn += rgba[i] != 14 || rgba[i + 1] != 14 || rgba[i + 2] != 14;
    EXPECT_GT(drawn, 100u);
    // The capture writes into the same vector, so a copy is needed to show that the refused call
    // left it alone.
    const std::vector<uint8_t> kept = rgba;
    EXPECT_FALSE(preview->capture(0, 48, rgba));
    EXPECT_EQ(rgba, kept) << "a refused capture leaves the picture";
}

} // namespace
} // namespace Solvarin
