// Golden images of the rooms fixture (two rooms joined by one doorway) seen from each room and from the
// doorway, rendered through the frame with portal visibility. SOLVARIN_UPDATE_GOLDEN=1 rewrites them; a
// mismatch leaves the actual and a difference image in build/test-output/golden.
#include "Assets/Images/PngWriter.h"
#include "Core/Log.h"
#include "Core/Math/Quaternion.h"
#include "Core/Time.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"
#include "Support/GoldenPicture.h"
#include "Support/RenderingTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Picture = Solvarin::Testing::RgbaPicture;
using Solvarin::Testing::kGoldenHeight;
using Solvarin::Testing::kGoldenWidth;
using Solvarin::Testing::expectMatchesGoldenPicture;

// Holds one renderer, one layer to present into and one scene per test. `load` has to come before
// `renderFrom`, which moves the camera that `load` found and draws the scene it filled.
class PortalGoldenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        renderer.environment().lighting().setSkyboxVisible(false);
        renderer.environment().lighting().setDayNightCycle(false);
        renderer.environment().lighting().setAutoSunColor(false);
        layer = std::make_shared<RenderSurfaceLayer>();
    }

    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
        // The clock is a static shared with other tests and `renderFrom` pushes it forward, so the
        // value saved at construction is put back.
        Time::s_UnscaledTime = m_startTime;
    }

    /// Loads a scene of the rooms fixture; its "Main Camera" becomes `camera`.
    void load(const std::string& scenePath)
    {
        const std::filesystem::path path
            = std::filesystem::path(SOLVARIN_FIXTURES_DIR) / "render" / "RoomsProject" / scenePath;
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        ASSERT_TRUE(SceneSerializer::DeserializeScene(scene.get(), text.str(), path.string()));
        // The camera is borrowed from the scene. If several entities carry the name, the last one
        // listed wins; if none does, `camera` keeps its old value.
        for (const auto& entity : scene->getEntities())
            if (entity->getName() == "Main Camera")
                camera = entity->getComponent<Camera>();
        ASSERT_NE(camera, nullptr);
    }

    /// Renders the game view twice from `position`, turned `yaw` radians about Y from looking down -Z.
    Picture renderFrom(const Math::Vector3& position, float yaw)
    {
        // Each view starts after the visibility grace of the views before it has run out.
        Time::s_UnscaledTime += 1.0f;
        camera->getEntity()->getTransform()->setLocalPosition(position);
        camera->getEntity()->getTransform()->setLocalRotation(
            Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, yaw));
        renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
        renderer.setMetalLayer(layer.get(), false);
        layer->setDrawableSize(kGoldenWidth, kGoldenHeight);
        renderer.setViewportSize(float(kGoldenWidth), float(kGoldenHeight), true);
        for (int i = 0; i < 2; ++i)
            renderer.renderScene(scene.get(), camera, RenderOptions::forGameView(false), nullptr);
        // The image may only be read once the GPU has finished, so all frame slots are waited for.
        // A slot with nothing in flight gives null and is passed over.
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot)
            if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        Picture picture;
        const auto image = layer->presentationLayer()->copyLastPresentedImage();
        if (!image) {
            // The fatal assertions return no value and so cannot be used in a function that
            // returns a picture; the failure is recorded and an empty picture handed back.
            ADD_FAILURE() << "nothing was presented";
            return picture;
        }
        picture = {image->width, image->height, image->bytes};
        // Swaps the first and third byte of each pixel, turning BGRA into the RGBA order of
        // `Picture`: 10 20 30 255 becomes 30 20 10 255. The bound stops before an incomplete last
        // pixel.
        for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
            std::swap(picture.rgba[i], picture.rgba[i + 2]);
        return picture;
    }

    Renderer renderer;
    std::unique_ptr<Scene> scene = std::make_unique<Scene>("Rooms");
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
    float m_startTime = Time::s_UnscaledTime;
};

TEST_F(PortalGoldenTest, GoldenRoomsFromEachRoomAndTheDoorway)
{
    load("Scenes/Rooms.sscene");
    struct View {
        const char* golden;
        Math::Vector3 position;
        float yaw;
    };
    // Yaw 0 looks down -Z from the front room into the back one, and half a turn looks the other
    // way from the back room. Both cells must be visible in all three views.
    const View views[] = {
        {"rooms_from_front_room", {0.0f, 1.6f, 6.5f}, 0.0f},
        {"rooms_from_back_room", {0.5f, 1.6f, -7.0f}, 3.14159265f},
        {"rooms_from_doorway", {0.0f, 1.6f, 0.3f}, 0.6f},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.golden);
        const Picture picture = renderFrom(view.position, view.yaw);
        const FrameStatistics& stats = renderer.frameDriver().getFrameStatistics();
        EXPECT_EQ(stats.portalActive, 1u);
        EXPECT_EQ(stats.portalCells, 2u);
        EXPECT_EQ(stats.portalVisibleCells, 2u);
        expectMatchesGoldenPicture(view.golden, picture);
    }
}

TEST_F(PortalGoldenTest, AClosedDoorwayLeavesTheFarRoomUndrawn)
{
    load("Scenes/RoomsClosed.sscene");
    renderFrom({0.0f, 1.6f, 6.5f}, 0.0f);
    // Taken as a copy, since the numbers are compared with those of a second render further down.
    const FrameStatistics closed = renderer.frameDriver().getFrameStatistics();
    EXPECT_EQ(closed.portalVisibleCells, 1u);
    EXPECT_GE(closed.portalHiddenEntities, 7u); // the back room's floor, three walls and three objects

    // Replacing the scene destroys the old camera. The pointer is cleared so that the null check
    // at the end of `load` cannot pass on the old one.
    scene = std::make_unique<Scene>("Rooms");
    camera = nullptr;
    load("Scenes/Rooms.sscene");
    renderFrom({0.0f, 1.6f, 6.5f}, 0.0f);
    const FrameStatistics opened = renderer.frameDriver().getFrameStatistics();
    EXPECT_EQ(opened.portalVisibleCells, 2u);
    // The two scenes are compared with each other, so added fixture geometry does not need new
    // exact counts here.
    EXPECT_LT(opened.portalHiddenEntities, closed.portalHiddenEntities);
    EXPECT_LT(closed.triangles, opened.triangles);
}

} // namespace
