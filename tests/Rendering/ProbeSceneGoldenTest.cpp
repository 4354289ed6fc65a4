// The effects fixture's probe scene rendered through the frame: a white cube without any light inside a red
// probe grid comes out red, a second cube beyond the grid's fade stays dark. Compared with
// tests/fixtures/render/golden/effects_probes.png; SOLVARIN_UPDATE_GOLDEN=1 rewrites it, a mismatch leaves the
// actual picture in build/test-output/golden.
#include "Assets/PngWriter.h"
#include "Core/Log.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/EnvironmentLighting.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/PresentationLayer.h"
#include "Rendering/RenderSurfaceLayer.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Solvarin;

namespace {

constexpr uint32_t kWidth = 160, kHeight = 90;

const std::filesystem::path kProject = std::filesystem::path(SOLVARIN_FIXTURES_DIR) / "render" / "EffectsProject";

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;

    std::array<double, 3> at(float fx, float fy) const
    {
        const size_t p = (size_t(fy * height) * width + size_t(fx * width)) * 4;
        return {double(rgba[p]), double(rgba[p + 1]), double(rgba[p + 2])};
    }
};

/// Where a world point lands, as fractions of the picture (row 0 at the top).
std::array<float, 2> screenOf(Camera& camera, const Math::Vector3& world)
{
    const Math::Vector4 clip
        = camera.getProjectionMatrix() * (camera.getViewMatrix() * Math::Vector4 {world.x, world.y, world.z, 1.0f});
    return {clip.x / clip.w * 0.5f + 0.5f, 0.5f - clip.y / clip.w * 0.5f};
}

void expectMatchesGolden(const std::string& name, const Picture& actual)
{
    const std::filesystem::path golden = std::filesystem::path(SOLVARIN_FIXTURES_DIR) / "render" / "golden" / (name + ".png");
    if (const char* update = std::getenv("SOLVARIN_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        ASSERT_TRUE(WriteRGBA8PNG(golden.string(), actual.rgba.data(), int(actual.width), int(actual.height)));
        return;
    }
    int w = 0, h = 0, n = 0;
    uint8_t* data = stbi_load(golden.c_str(), &w, &h, &n, 4);
    ASSERT_TRUE(data) << "no golden image at " << golden;
    const std::vector<uint8_t> expected(data, data + size_t(w) * h * 4);
    stbi_image_free(data);
    ASSERT_EQ(uint32_t(w), actual.width);
    ASSERT_EQ(uint32_t(h), actual.height);
    size_t off = 0;
    for (size_t p = 0; p < expected.size(); p += 4) {
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(expected[p + c]) - int(actual.rgba[p + c])) > 3) {
                ++off;
                break;
            }
    }
    if (off * 200 > expected.size() / 4) {
        const std::filesystem::path out = std::filesystem::path(SOLVARIN_BINARY_DIR) / "test-output" / "golden";
        std::filesystem::create_directories(out);
        WriteRGBA8PNG((out / (name + ".actual.png")).string(), actual.rgba.data(), int(actual.width), int(actual.height));
        ADD_FAILURE() << name << ": " << off << " pixels differ by more than 3 (actual written to " << out << ")";
    }
}

} // namespace

TEST(ProbeSceneGoldenTest, UnlitCubeTakesTheRedOfTheProbeGrid)
{
    Renderer renderer;
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
    }
    Scene scene("Probes");
    {
        const std::filesystem::path path = kProject / "Scenes" / "Probes.sscene";
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        LogCapture quiet;
        ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, text.str(), path.string())) << quiet.errors();
    }
    // Without an open project the document's probe path stays project-relative.
    std::string& probes = scene.getSettings().staticLighting.probeDataPath;
    ASSERT_FALSE(probes.empty());
    if (std::filesystem::path(probes).is_relative())
        probes = (kProject / probes).string();
    renderer.environmentLighting().apply(scene.getSettings().environment, false, 0);

    Entity* cameraEntity = scene.findEntityByName("Main Camera");
    ASSERT_TRUE(cameraEntity);
    Camera* camera = cameraEntity->getComponent<Camera>();
    auto layer = std::make_shared<RenderSurfaceLayer>();
    renderer.setRenderTargetPool(Renderer::RenderTargetPool::Game);
    renderer.setMetalLayer(layer.get(), false);
    layer->setDrawableSize(kWidth, kHeight);
    renderer.setViewportSize(float(kWidth), float(kHeight), true);
    renderer.getDebugRenderer()->setGridEnabled(false);
    for (int i = 0; i < 2; ++i)
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot)
        if (GPU::CommandBuffer* inFlight = renderer.getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    const auto image = layer->presentationLayer()->copyLastPresentedImage();
    ASSERT_TRUE(image);
    Picture picture {image->width, image->height, image->bytes};
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
        std::swap(picture.rgba[i], picture.rgba[i + 2]);

    EXPECT_TRUE(renderer.probeVolume().probeVolumeBuffer);
    const auto inside = screenOf(*camera, scene.findEntityByName("Inside Cube")->getTransform()->getPosition());
    const auto outside = screenOf(*camera, scene.findEntityByName("Outside Cube")->getTransform()->getPosition());
    const std::array<double, 3> red = picture.at(inside[0], inside[1]);
    const std::array<double, 3> dark = picture.at(outside[0], outside[1]);
    EXPECT_GT(red[0], 100.0);
    EXPECT_LT(red[1], 0.25 * red[0]);
    EXPECT_LT(red[2], 0.25 * red[0]);
    EXPECT_LT(dark[0], 0.25 * red[0]) << "beyond the fade the cube gets no probe light";
    expectMatchesGolden("effects_probes", picture);

    LogCapture quiet;
    renderer.shutdown();
}
