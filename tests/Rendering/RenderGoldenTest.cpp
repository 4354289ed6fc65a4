// Golden images: small scenes rendered through the frame as the engine renders a view surface, compared with
// PNGs in tests/fixtures/render/golden. SOLVARIN_UPDATE_GOLDEN=1 rewrites them; a mismatch leaves the actual
// and a difference image in build/test-output/golden.
#include "Assets/AssetDatabase.h"
#include "Assets/PngWriter.h"
#include "Core/Log.h"
#include "Core/Math/Quaternion.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/EnvironmentLighting.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/PresentationLayer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Material.h"
#include "Rendering/Mesh.h"
#include "Rendering/RenderSurfaceLayer.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Camera.h"
#include "Scene/Components/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using Pool = Renderer::RenderTargetPool;

namespace {

constexpr uint32_t kWidth = 160, kHeight = 90;

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

std::filesystem::path goldenFolder()
{
    return std::filesystem::path(SOLVARIN_FIXTURES_DIR) / "render" / "golden";
}

std::filesystem::path outputFolder()
{
    return std::filesystem::path(SOLVARIN_BINARY_DIR) / "test-output" / "golden";
}

bool updating()
{
    const char* value = std::getenv("SOLVARIN_UPDATE_GOLDEN");
    return value && std::string(value) == "1";
}

std::optional<Picture> readPng(const std::filesystem::path& path)
{
    int w = 0, h = 0, n = 0;
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data)
        return std::nullopt;
    Picture picture {static_cast<uint32_t>(w), static_cast<uint32_t>(h),
        std::vector<uint8_t>(data, data + static_cast<size_t>(w) * h * 4)};
    stbi_image_free(data);
    return picture;
}

/// A 64 x 32 Radiance panorama that shows where it is turned: the sky's red rises with the azimuth and its
/// blue towards the zenith, a bright sun sits a quarter turn in, the ground is brown with a green band.
std::filesystem::path writeTestPanorama(const std::filesystem::path& path)
{
    const int width = 64, height = 32;
    std::vector<float> pixels(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* p = &pixels[(size_t(y) * width + x) * 3];
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            if (v < 0.5f) {
                p[0] = 0.2f + 1.2f * u;
                p[1] = 0.5f + 0.4f * (0.5f - v);
                p[2] = 0.8f + 2.4f * (0.5f - v);
            } else {
                const bool band = y == height / 2 + 2;
                p[0] = band ? 0.1f : 0.35f;
                p[1] = band ? 0.6f : 0.22f;
                p[2] = 0.1f;
            }
            const float du = u - 0.25f, dv = v - 0.35f;
            if (du * du + dv * dv < 0.004f)
                p[0] = p[1] = p[2] = 12.0f;
        }
    }
    std::filesystem::create_directories(path.parent_path());
    stbi_write_hdr(path.c_str(), width, height, 3, pixels.data());
    return path;
}

/// Compares with the golden of `name` (or rewrites it); on a mismatch writes the actual and the difference.
void expectMatchesGolden(const std::string& name, const Picture& actual)
{
    const std::filesystem::path golden = goldenFolder() / (name + ".png");
    if (updating()) {
        ASSERT_TRUE(WriteRGBA8PNG(golden.string(), actual.rgba.data(), static_cast<int>(actual.width),
            static_cast<int>(actual.height)));
        return;
    }
    const auto expected = readPng(golden);
    std::string failure;
    std::vector<uint8_t> difference(actual.rgba.size(), 255);
    if (!expected) {
        failure = "no golden image at " + golden.string();
    } else if (expected->width != actual.width || expected->height != actual.height) {
        failure = "golden is " + std::to_string(expected->width) + "x" + std::to_string(expected->height);
    } else {
        size_t within = 0;
        double total = 0.0;
        const size_t pixels = static_cast<size_t>(actual.width) * actual.height;
        for (size_t p = 0; p < pixels; ++p) {
            int worst = 0;
            for (size_t c = 0; c < 4; ++c) {
                const int d = std::abs(int(actual.rgba[p * 4 + c]) - int(expected->rgba[p * 4 + c]));
                worst = std::max(worst, d);
                total += d;
                if (c < 3)
                    difference[p * 4 + c] = static_cast<uint8_t>(std::min(255, d * 16));
            }
            within += worst <= 3 ? 1 : 0;
        }
        const double mean = total / static_cast<double>(pixels * 4);
        if (within * 1000 < pixels * 995 || mean > 1.0)
            failure = std::to_string(pixels - within) + " of " + std::to_string(pixels)
                + " pixels differ by more than 3; mean difference " + std::to_string(mean);
    }
    if (failure.empty())
        return;
    const std::filesystem::path out = outputFolder();
    WriteRGBA8PNG((out / (name + ".actual.png")).string(), actual.rgba.data(), static_cast<int>(actual.width),
        static_cast<int>(actual.height));
    if (expected && expected->rgba.size() == actual.rgba.size())
        WriteRGBA8PNG((out / (name + ".diff.png")).string(), difference.data(), static_cast<int>(actual.width),
            static_cast<int>(actual.height));
    ADD_FAILURE() << name << ": " << failure << " (actual written to " << out.string() << ")";
}

/// A started renderer and a scene with one camera 2 m up, looking 15 degrees down toward -z.
class RenderGoldenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        Entity* entity = scene.createEntity("Main Camera");
        camera = entity->addComponent<Camera>();
        entity->getTransform()->setLocalPosition({0.0f, 2.0f, 6.0f});
        entity->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, -0.26f));
        layer = std::make_shared<RenderSurfaceLayer>();
        // These pictures show what is drawn over the clear colour; the sky has goldens of its own.
        renderer.setEnvironmentSkyboxVisible(false);
    }

    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
    }

    /// Renders as the engine renders a view (pool, layer, size, cleared debug lists and grid flag), twice,
    /// and reads back the last presented picture as RGBA.
    Picture render(bool sceneView, bool grid, const std::function<void(DebugRenderer&)>& draw = {})
    {
        renderer.setRenderTargetPool(sceneView ? Pool::Scene : Pool::Game);
        renderer.setMetalLayer(layer.get(), false);
        layer->setDrawableSize(kWidth, kHeight);
        renderer.setViewportSize(static_cast<float>(kWidth), static_cast<float>(kHeight), true);
        for (int i = 0; i < 2; ++i) {
            DebugRenderer* debug = renderer.getDebugRenderer();
            debug->clear();
            debug->setGridEnabled(grid);
            if (draw)
                draw(*debug);
            renderer.renderScene(
                &scene, camera, sceneView ? RenderOptions::forSceneView() : RenderOptions::forGameView(false), nullptr);
        }
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
            if (GPU::CommandBuffer* inFlight = renderer.getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        }
        const auto image = layer->presentationLayer()->copyLastPresentedImage();
        Picture picture;
        if (!image) {
            ADD_FAILURE() << "nothing was presented";
            return picture;
        }
        picture.width = image->width;
        picture.height = image->height;
        picture.rgba = image->bytes;
        for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
            std::swap(picture.rgba[i], picture.rgba[i + 2]);
        return picture;
    }

    /// Picture rows' mean (R, G, B) over [y0, y1).
    static std::array<double, 3> rowsMean(const Picture& picture, uint32_t y0, uint32_t y1)
    {
        std::array<double, 3> sum {};
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < picture.width; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[c] += picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4 + c];
        for (double& v : sum)
            v /= static_cast<double>(picture.width * (y1 - y0));
        return sum;
    }

    /// Shows the procedural sky lit by a directional light at `hours` of the day-night cycle.
    Picture renderSky(float hours)
    {
        if (!sunLight) {
            sunLight = scene.createEntity("Sun")->addComponent<Light>();
            sunLight->type = Light::Type::Directional;
            sunLight->intensity = 3.0f;
        }
        renderer.setEnvironmentSkyboxVisible(true);
        renderer.setEnvironmentTimeOfDay(hours);
        return render(false, false);
    }

    /// Turns the camera 69 degrees left and 14 up, so the test panorama's sun (towards -x, 27 degrees up)
    /// shows left of and above the centre.
    void faceTheTestSun()
    {
        camera->getEntity()->getTransform()->setLocalRotation(
            Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, 1.2f)
            * Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, 0.25f));
    }

    Light* sunLight = nullptr;
    Renderer renderer;
    Scene scene {"Golden"};
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
};

} // namespace

TEST_F(RenderGoldenTest, GoldenClearColour)
{
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    // The game view tone-maps the camera's clear colour (0.1, 0.1, 0.15) into every pixel.
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        ASSERT_EQ(picture.rgba[i], picture.rgba[i + 1]) << "pixel " << i / 4;
        ASSERT_GT(picture.rgba[i + 2], picture.rgba[i]) << "pixel " << i / 4;
        ASSERT_EQ(picture.rgba[i + 3], 255);
    }
    expectMatchesGolden("clear_colour", picture);
}

TEST_F(RenderGoldenTest, GoldenSceneViewGrid)
{
    const Picture picture = render(true, true);
    ASSERT_EQ(picture.width, kWidth);
    // Grid lines only below the horizon: the top rows stay the clear colour, the bottom rows do not.
    const auto rowDiffers = [&](uint32_t y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * picture.width + x) * 4;
            if (picture.rgba[i] != picture.rgba[i + 1])
                return true;
        }
        return false;
    };
    EXPECT_FALSE(rowDiffers(2));
    bool gridBelow = false;
    for (uint32_t y = picture.height * 3 / 4; y < picture.height; ++y)
        gridBelow = gridBelow || rowDiffers(y);
    EXPECT_TRUE(gridBelow);
    expectMatchesGolden("scene_grid", picture);
}

TEST_F(RenderGoldenTest, GoldenDebugShapes)
{
    const Picture picture = render(true, false, [](DebugRenderer& debug) {
        debug.drawSolidBox({-1.5f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.9f, 0.2f, 0.2f, 1.0f});
        debug.drawSolidCone({1.5f, 0.0f, 0.0f}, {1.5f, 1.5f, 0.0f}, 0.6f, {0.2f, 0.4f, 0.9f, 1.0f}, 16);
        debug.drawSphere({0.0f, 1.0f, -1.0f}, 0.8f, {0.2f, 0.9f, 0.3f, 1.0f}, 24);
        debug.drawAxes({0.0f, 0.0f, 1.5f}, 1.0f);
    });
    ASSERT_EQ(picture.width, kWidth);
    size_t red = 0;
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
        red += picture.rgba[i] > 150 && picture.rgba[i + 1] < 100 ? 1 : 0;
    EXPECT_GT(red, 100u) << "the solid box covers part of the view";
    expectMatchesGolden("debug_shapes", picture);
}

TEST_F(RenderGoldenTest, GoldenProceduralSkyAfternoon)
{
    const Picture picture = renderSky(14.0f);
    ASSERT_EQ(picture.width, kWidth);
    const auto top = rowsMean(picture, 0, 3);
    EXPECT_GT(top[2], top[0]) << "blue dominates near the top edge";
    // The camera looks 15 degrees down: the horizon lies near row 24.
    const auto nearHorizon = rowsMean(picture, 17, 21);
    EXPECT_GT(nearHorizon[0] + nearHorizon[1] + nearHorizon[2], top[0] + top[1] + top[2])
        << "lighter just above the horizon than at the top edge";
    expectMatchesGolden("sky_1400", picture);
    const auto early = rowsMean(renderSky(5.0f), 0, 3);
    EXPECT_LT(early[0] + early[1] + early[2], top[0] + top[1] + top[2]) << "5:00 is darker overhead than 14:00";
}

TEST_F(RenderGoldenTest, GoldenProceduralSkyDawn)
{
    const Picture picture = renderSky(6.0f);
    ASSERT_EQ(picture.width, kWidth);
    expectMatchesGolden("sky_0600", picture);
}

TEST_F(RenderGoldenTest, GoldenImpostorAtlasOfACube)
{
    const std::filesystem::path root = outputFolder() / "impostor_root";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    AssetDatabase::getInstance().setRootPath(root.string());
    auto cube = Mesh::CreateCube(1.0f);
    cube->setName("Cube");
    auto material = std::make_shared<Material>("Clay");
    material->albedo = {0.8f, 0.5f, 0.3f, 1.0f};
    std::string path;
    const bool baked = renderer.bakeImpostorAtlas(cube.get(), material.get(), 3, 6, 24, &path) != nullptr;
    AssetDatabase::getInstance().setRootPath("");
    ASSERT_TRUE(baked);
    const auto picture = readPng(path);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 144u);
    ASSERT_EQ(picture->height, 72u);
    expectMatchesGolden("impostor_cube", *picture);
}

TEST_F(RenderGoldenTest, GoldenLightGizmosInTheSceneView)
{
    const auto addLight = [&](Light::Type type, const Math::Vector3& position, const Math::Quaternion& rotation) {
        Entity* entity = scene.createEntity("Light");
        entity->getTransform()->setLocalPosition(position);
        entity->getTransform()->setLocalRotation(rotation);
        Light* light = entity->addComponent<Light>();
        light->type = type;
        light->castsShadows = false;
        return light;
    };
    const auto down = Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, -1.5707964f);
    Light* spot = addLight(Light::Type::Spot, {-1.5f, 2.0f, 0.0f}, down);
    spot->range = 2.0f;
    spot->spotAngle = 60.0f;
    addLight(Light::Type::Point, {1.5f, 1.0f, 0.0f}, {})->range = 0.8f;
    Light* panel = addLight(Light::Type::RectArea, {0.0f, 0.5f, 1.0f}, {});
    panel->areaSize = {1.0f, 0.5f};
    panel->range = 1.5f;

    // Off by default; game views never show them.
    EXPECT_FALSE(renderer.getDrawLightGizmos());
    renderer.setDrawLightGizmos(true);
    render(false, false);
    EXPECT_TRUE(renderer.getDebugRenderer()->getLineVertices().empty());

    const Picture picture = render(true, false);
    // 48 spot segments, 48 sphere segments, 4 rectangle edges and its direction line.
    EXPECT_EQ(renderer.getDebugRenderer()->getLineVertices().size(), 2u * (48 + 48 + 5));
    expectMatchesGolden("light_gizmos", picture);
}

TEST_F(RenderGoldenTest, GoldenPanoramaSky)
{
    const std::filesystem::path panorama = writeTestPanorama(outputFolder() / "panorama" / "sky.hdr");
    {
        LogCapture log;
        ASSERT_TRUE(renderer.loadEnvironmentMap(panorama.string(), "")) << log.errors();
        EXPECT_NE(log.info().find("IBL processing complete - high quality IBL enabled"), std::string::npos);
    }
    renderer.setEnvironmentSkyboxVisible(true);
    faceTheTestSun();
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    // Sky over the upper rows, bluer than red; brown ground over the lower ones.
    const auto sky = rowsMean(picture, 0, 10);
    const auto ground = rowsMean(picture, 60, 90);
    EXPECT_GT(sky[2], sky[0]);
    EXPECT_GT(ground[0], ground[2]);
    expectMatchesGolden("panorama_sky", picture);
}

TEST_F(RenderGoldenTest, GoldenCookedEnvironmentLoadedBack)
{
    const std::filesystem::path folder = outputFolder() / "cooked";
    const std::filesystem::path panorama = writeTestPanorama(folder / "sky.hdr");
    const std::string cooked = (folder / "sky.senv").string();
    {
        ScopedEnv resolution("SOLVARIN_IBL_SPECULAR_RESOLUTION", "64");
        LogCapture log;
        ASSERT_TRUE(renderer.saveCookedEnvironmentMap(panorama.string(), cooked)) << log.errors();
    }
    // A fresh renderer state: the built-in sky, then the cooked file alone (no source beside it).
    renderer.resetEnvironment();
    std::filesystem::remove(panorama);
    {
        LogCapture log;
        ASSERT_TRUE(renderer.loadEnvironmentMap(cooked, "")) << log.errors();
        EXPECT_EQ(log.info(), "Loaded cooked IBL: " + cooked + "\n");
    }
    ASSERT_EQ(renderer.environmentLighting().getIBLCubemap()->width(), 128u);
    renderer.setEnvironmentSkyboxVisible(true);
    faceTheTestSun();
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    const auto sky = rowsMean(picture, 0, 10);
    EXPECT_GT(sky[2], sky[0]);
    expectMatchesGolden("cooked_environment_sky", picture);
}
