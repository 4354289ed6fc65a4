// Golden images: small scenes rendered through the frame as the engine renders a view surface, compared with
// PNGs in tests/fixtures/render/golden. SOLVARIN_UPDATE_GOLDEN=1 rewrites them; a mismatch leaves the actual
// and a difference image in build/test-output/golden.
#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Assets/AssetDatabase.h"
#include "Assets/Images/HdrImage.h"
#include "Assets/Images/PngWriter.h"
#include "Core/Log.h"
#include "Core/Math/Quaternion.h"
#include "Core/Time.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/Uploads/FrameUploads.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/RenderStats.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/RendererFrameState.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Renderer.h"
#include "Rendering/Shadows/RendererDebugSwitches.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Passes/InstanceCulling.h"
#include "Rendering/Upscaling/TemporalUpscaler.h"
#include "Rendering/Upscaling/TemporalUpscalerCache.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Visibility/FrameInstancing.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Support/GoldenPicture.h"
#include "Support/RenderingTestHelpers.h"
#include "Support/ScopedEnv.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace Solvarin;
using Pool = Renderer::RenderTargetPool;

namespace {

constexpr uint32_t kWidth = Solvarin::Testing::kGoldenWidth, kHeight = Solvarin::Testing::kGoldenHeight;

using Picture = Solvarin::Testing::RgbaPicture;
using Solvarin::Testing::readRgbaPng;
using Solvarin::Testing::expectMatchesGoldenPicture;

/// Waits until every frame slot's last command buffer has completed.
void waitForFramesInFlight(Renderer& renderer)
{
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    }
}

/// Renders one game frame at `samples` with the pipeline cache emptied first, so the frame warms and draws
/// from nothing, and waits for it.
void renderColdGameFrame(Renderer& renderer, Scene& scene, Camera* camera, int samples)
{
    SceneQualitySettings quality = renderer.quality().settings();
    quality.msaaSamples = samples;
    renderer.quality().apply(quality);
    renderer.materialPipelines().clearPipelineCache();
    renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    waitForFramesInFlight(renderer);
}

std::filesystem::path outputFolder()
{
    return std::filesystem::path(SOLVARIN_BINARY_DIR) / "test-output" / "golden";
}

/// One of the twelve per-cascade arrays: as the host's record publishes it and as the shadow pass counted it.
struct CascadeArray {
    const char* name;
    const RenderStats::PerCascade& published;
    const std::array<uint32_t, 4>& counted;
};

std::vector<CascadeArray> cascadeArrays(const RenderStats& r, const ShadowPassStats& shadow)
{
    return {
        {"draws", r.shadowCascadeDrawCalls, shadow.categoryDrawCalls},
        {"triangles", r.shadowCascadeTriangles, shadow.categoryTriangles},
        {"cutout draws", r.shadowCascadeCutoutDrawCalls, shadow.categoryCutoutDrawCalls},
        {"cutout triangles", r.shadowCascadeCutoutTriangles, shadow.categoryCutoutTriangles},
        {"casters", r.shadowCascadeCasterCounts, shadow.allCasterCounts},
        {"static", r.shadowCascadeStaticCasterCounts, shadow.staticCasterCounts},
        {"dynamic", r.shadowCascadeDynamicCasterCounts, shadow.dynamicCasterCounts},
        {"moved", r.shadowCascadeMovedCasterCounts, shadow.movedCasterCounts},
        {"updated", r.shadowCascadeUpdated, shadow.cascadeRendered},
        {"restored", r.shadowCascadeRestored, shadow.cascadeRestored},
        {"captured", r.shadowCascadeCaptured, shadow.cascadeCaptured},
        {"overlay", r.shadowCascadeDynamicOverlay, shadow.cascadeOverlaid},
    };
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
        renderer.environment().lighting().setSkyboxVisible(false);
    }

    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
    }

    /// Points the renderer's game pool at the fixture's layer with a view of the given size.
    void useGameView(uint32_t width = kWidth, uint32_t height = kHeight)
    {
        renderer.renderTargets().setCurrent(Pool::Game);
        renderer.setMetalLayer(layer.get(), false);
        layer->setDrawableSize(width, height);
        renderer.setViewportSize(float(width), float(height), true);
    }

    /// Renders as the engine renders a view (pool, layer, size, cleared debug lists and grid flag), twice,
    /// and reads back the last presented picture as RGBA.
    Picture render(bool sceneView, bool grid, const std::function<void(DebugRenderer&)>& draw = {})
    {
        renderer.renderTargets().setCurrent(sceneView ? Pool::Scene : Pool::Game);
        renderer.setMetalLayer(layer.get(), false);
        layer->setDrawableSize(kWidth, kHeight);
        renderer.setViewportSize(static_cast<float>(kWidth), static_cast<float>(kHeight), true);
        for (int i = 0; i < 2; ++i) {
            DebugRenderer* debug = renderer.getDebugRenderer();
            debug->clear();
            debug->setGridEnabled(grid);
            if (draw)
                draw(*debug);
            RenderOptions options = sceneView ? RenderOptions::forSceneView() : RenderOptions::forGameView(false);
            options.occlusionCulling = occlusionCulling;
            renderer.renderScene(&scene, camera, options, nullptr);
        }
        waitForFramesInFlight(renderer);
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
        renderer.environment().lighting().setSkyboxVisible(true);
        renderer.environment().lighting().setTimeOfDay(hours);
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

    /// A mesh renderer entity at `position` with `material`, marked to keep its own draw so that it is
    /// drawn on its own rather than folded into an instanced batch.
    Entity* addMesh(const std::string& name, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material,
        const Math::Vector3& position)
    {
        Entity* entity = scene.createEntity(name);
        entity->addComponent<PrimitiveMesh>()->keepsOwnDraw = true;
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(std::move(mesh));
        meshRenderer->setMaterial(std::move(material));
        entity->getTransform()->setLocalPosition(position);
        return entity;
    }

    /// A red shadowless point light of range 6 in front of the lit cube's +z side.
    Entity* addRedLamp()
    {
        Entity* lamp = scene.createEntity("Red Lamp");
        lamp->getTransform()->setLocalPosition({0.0f, 0.8f, 2.0f});
        auto* point = lamp->addComponent<Light>();
        point->type = Light::Type::Point;
        point->color = {1.0f, 0.0f, 0.0f};
        point->intensity = 8.0f;
        point->range = 6.0f;
        point->castsShadows = false;
        return lamp;
    }

    /// A fixed sun for the lit goldens: from the upper left behind the camera, time of day not following.
    void addFixedSun()
    {
        renderer.environment().lighting().setDayNightCycle(false);
        renderer.environment().lighting().setAutoSunColor(false);
        Entity* entity = scene.createEntity("Sun");
        sunLight = entity->addComponent<Light>();
        sunLight->type = Light::Type::Directional;
        sunLight->intensity = 2.0f;
        entity->getTransform()->lookAt({0.5f, -1.0f, -0.35f});
    }

    /// Picture's mean (R, G, B) over a box of fractions of its size.
    static std::array<double, 3> boxMean(const Picture& picture, float x0, float y0, float x1, float y1)
    {
        std::array<double, 3> sum {};
        int count = 0;
        for (uint32_t y = uint32_t(y0 * picture.height); y < uint32_t(y1 * picture.height); ++y)
            for (uint32_t x = uint32_t(x0 * picture.width); x < uint32_t(x1 * picture.width); ++x, ++count)
                for (int c = 0; c < 3; ++c)
                    sum[c] += picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4 + c];
        for (double& v : sum)
            v /= std::max(count, 1);
        return sum;
    }

    static double luminance(const std::array<double, 3>& rgb) { return rgb[0] + rgb[1] + rgb[2]; }

    /// Where a world point lands in the last picture, as fractions of its size (row 0 at the top).
    std::array<float, 2> screenOf(const Math::Vector3& world)
    {
        const Math::Vector4 clip
            = camera->getProjectionMatrix() * (camera->getViewMatrix() * Math::Vector4 {world.x, world.y, world.z, 1.0f});
        return {clip.x / clip.w * 0.5f + 0.5f, 0.5f - clip.y / clip.w * 0.5f};
    }

    /// Mean (R, G, B) of a small box around where a world point lands.
    std::array<double, 3> meanAt(const Picture& picture, const Math::Vector3& world, float half = 0.015f)
    {
        const auto p = screenOf(world);
        return boxMean(picture, p[0] - half, p[1] - half, p[0] + half, p[1] + half);
    }

    /// A two-sided cutout leaf: opaque green inside an ellipse of its texture, transparent around it.
    std::shared_ptr<Material> leafMaterial()
    {
        // A leaf: opaque inside an ellipse, fully transparent around it.
        constexpr int size = 32;
        std::vector<uint8_t> pixels(size * size * 4);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const float u = (x + 0.5f) / size * 2.0f - 1.0f, v = (y + 0.5f) / size * 2.0f - 1.0f;
                uint8_t* p = &pixels[(y * size + x) * 4];
                p[0] = 60;
                p[1] = 170;
                p[2] = 50;
                p[3] = u * u / 0.36f + v * v < 1.0f ? 255 : 0;
            }
        const std::filesystem::path leafPath = outputFolder() / "leaf_input.png";
        std::filesystem::create_directories(outputFolder());
        if (!WriteRGBA8PNG(leafPath.string(), pixels.data(), size, size))
            return nullptr;
        auto leaf = Material::CreateDefault();
        leaf->name = "Leaf";
        leaf->albedo = {1.0f, 1.0f, 1.0f, 1.0f};
        leaf->renderMode = Material::kCutout;
        leaf->alphaCutoff = 0.5f;
        leaf->twoSided = true;
        {
            LogCapture quiet;
            leaf->albedoTexture = renderer.getTextureLoader()->loadTexture(leafPath.string(), true, false, false);
        }
        return leaf;
    }

    /// Labels of the encoders of the last committed frame, in encoding order.
    std::vector<std::string> lastFrameEncoders()
    {
        std::vector<std::string> labels;
        const uint32_t submitted = renderer.frameDriver().getSubmittedFrameCount();
        if (submitted == 0)
            return labels;
        if (GPU::CommandBuffer* last
            = renderer.frameDriver().getInFlightCommandBuffer((submitted - 1) % Renderer::kFrameSlots)) {
            last->waitUntilCompleted();
            for (const GPU::CommandBufferEncoderInfo& info : last->encoderInfos())
                labels.push_back(info.label);
        }
        return labels;
    }

    /// A local light at `position` pointing at the origin; custom shadow resolution `resolution`.
    Light* addLocalLight(Light::Type type, const Math::Vector3& position, uint32_t resolution)
    {
        Entity* entity = scene.createEntity("Lamp");
        Light* light = entity->addComponent<Light>();
        light->type = type;
        light->intensity = 40.0f;
        light->range = 12.0f;
        light->spotAngle = 90.0f;
        light->useCustomShadowResolution = true;
        light->shadowResolution = resolution;
        entity->getTransform()->setLocalPosition(position);
        entity->getTransform()->lookAt({0.0f, 0.0f, 0.0f});
        return light;
    }

    /// A 10 x 10 grey ground at y = 0.
    void addGround()
    {
        auto grey = Material::CreateDefault();
        grey->albedo = {0.7f, 0.7f, 0.7f, 1.0f};
        addMesh("Ground", Mesh::CreatePlane(10.0f, 10.0f, 1, 1), grey, {0.0f, 0.0f, 0.0f});
    }

    /// A 0.4 x 2 x 0.4 skinned column of two blocks standing on y = `base`: the lower one follows bone 0,
    /// the upper one bone 1.
    std::pair<Entity*, SkinnedMeshRenderer*> addSkinnedColumn(const Math::Vector3& base)
    {
        auto block = Mesh::CreateCube(1.0f);
        std::vector<Vertex> vertices;
        std::vector<uint32_t> indices;
        std::vector<SkinWeight> weights;
        for (uint32_t bone = 0; bone < 2; ++bone) {
            const uint32_t first = static_cast<uint32_t>(vertices.size());
            for (Vertex v : block->vertices) {
                v.position = {v.position.x * 0.4f, v.position.y + 0.5f + float(bone), v.position.z * 0.4f};
                vertices.push_back(v);
                SkinWeight weight;
                weight.joints[0] = bone;
                // A joint index far past the palette is clamped, never read.
                weight.joints[1] = 250;
                weight.weights[0] = 1.0f;
                weights.push_back(weight);
            }
            for (uint32_t index : block->indices)
                indices.push_back(first + index);
        }
        auto column = std::make_shared<Mesh>();
        column->setVertices(vertices);
        column->setIndices(indices);
        column->setSkinWeights(weights);
        Entity* entity = addMesh("Arm", column, Material::CreatePlastic({0.3f, 0.6f, 0.9f}, 0.5f), base);
        auto* skinned = entity->addComponent<SkinnedMeshRenderer>();
        skinned->setMesh(column);
        return {entity, skinned};
    }

    Light* sunLight = nullptr;
    Renderer renderer;
    Scene scene {"Golden"};
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
    uint8_t occlusionCulling = 1;
};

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
    expectMatchesGoldenPicture("clear_colour", picture);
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
    expectMatchesGoldenPicture("scene_grid", picture);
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
    expectMatchesGoldenPicture("debug_shapes", picture);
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
    expectMatchesGoldenPicture("sky_1400", picture);
    const auto early = rowsMean(renderSky(5.0f), 0, 3);
    EXPECT_LT(early[0] + early[1] + early[2], top[0] + top[1] + top[2]) << "5:00 is darker overhead than 14:00";
}

// The sky compiles out the sun disc while no pixel can see it: turning towards the sun must show the disc at
// once, and turning away and back must give the same picture again.
TEST_F(RenderGoldenTest, TheSunDiscShowsAsSoonAsTheViewTurnsToIt)
{
    renderSky(10.0f);
    // A disc a few pixels wide at this size.
    sunLight->sourceAngleDegrees = 6.0f;
    const Picture away = render(false, false);
    const Math::Vector3 toSun = sunLight->getDirection() * -1.0f;
    Transform* view = camera->getEntity()->getTransform();
    const Math::Vector3 eye = view->getLocalPosition();
    view->lookAt(eye + toSun * 10.0f);
    const Picture facing = render(false, false);
    // The disc stands out from the glow around it.
    const double disc = luminance(boxMean(facing, 0.49f, 0.48f, 0.51f, 0.52f));
    const double glow = luminance(boxMean(facing, 0.40f, 0.40f, 0.42f, 0.44f));
    EXPECT_GT(disc, glow + 60.0) << "the disc is drawn in the middle of the view";
    EXPECT_NE(away.rgba, facing.rgba);

    view->lookAt(eye - toSun * 10.0f);
    render(false, false);
    view->lookAt(eye + toSun * 10.0f);
    EXPECT_EQ(render(false, false).rgba, facing.rgba);
}

TEST_F(RenderGoldenTest, GoldenProceduralSkyDawn)
{
    const Picture picture = renderSky(6.0f);
    ASSERT_EQ(picture.width, kWidth);
    expectMatchesGoldenPicture("sky_0600", picture);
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
    const auto picture = readRgbaPng(path);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 144u);
    ASSERT_EQ(picture->height, 72u);
    expectMatchesGoldenPicture("impostor_cube", *picture);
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
    EXPECT_FALSE(renderer.debugSwitches().getDrawLightGizmos());
    renderer.debugSwitches().setDrawLightGizmos(true);
    render(false, false);
    EXPECT_TRUE(renderer.getDebugRenderer()->getLineVertices().empty());

    const Picture picture = render(true, false);
    // 48 spot segments, 48 sphere segments, 4 rectangle edges and its direction line.
    EXPECT_EQ(renderer.getDebugRenderer()->getLineVertices().size(), 2u * (48 + 48 + 5));
    expectMatchesGoldenPicture("light_gizmos", picture);
}

TEST_F(RenderGoldenTest, GoldenPanoramaSky)
{
    const std::filesystem::path panorama = writeTestPanorama(outputFolder() / "panorama" / "sky.hdr");
    {
        LogCapture log;
        ASSERT_TRUE(renderer.environment().loadEnvironmentMap(panorama.string(), "")) << log.errors();
        EXPECT_NE(log.info().find("IBL processing complete - high quality IBL enabled"), std::string::npos);
    }
    renderer.environment().lighting().setSkyboxVisible(true);
    faceTheTestSun();
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    // Sky over the upper rows, bluer than red; brown ground over the lower ones.
    const auto sky = rowsMean(picture, 0, 10);
    const auto ground = rowsMean(picture, 60, 90);
    EXPECT_GT(sky[2], sky[0]);
    EXPECT_GT(ground[0], ground[2]);
    expectMatchesGoldenPicture("panorama_sky", picture);
}

TEST_F(RenderGoldenTest, GoldenCookedEnvironmentLoadedBack)
{
    const std::filesystem::path folder = outputFolder() / "cooked";
    const std::filesystem::path panorama = writeTestPanorama(folder / "sky.hdr");
    const std::string cooked = (folder / "sky.senv").string();
    {
        ScopedEnv resolution("SOLVARIN_IBL_SPECULAR_RESOLUTION", "64");
        LogCapture log;
        ASSERT_TRUE(renderer.environment().saveCookedEnvironmentMap(panorama.string(), cooked))
            << log.errors();
    }
    // A fresh renderer state: the built-in sky, then the cooked file alone (no source beside it).
    renderer.environment().reset();
    std::filesystem::remove(panorama);
    {
        LogCapture log;
        ASSERT_TRUE(renderer.environment().loadEnvironmentMap(cooked, "")) << log.errors();
        EXPECT_EQ(log.info(), "Loaded cooked IBL: " + cooked + "\n");
    }
    ASSERT_EQ(renderer.environment().lighting().getIBLCubemap()->width(), 128u);
    renderer.environment().lighting().setSkyboxVisible(true);
    faceTheTestSun();
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    const auto sky = rowsMean(picture, 0, 10);
    EXPECT_GT(sky[2], sky[0]);
    expectMatchesGoldenPicture("cooked_environment_sky", picture);
}

TEST_F(RenderGoldenTest, GoldenLitCubeThreeSides)
{
    addFixedSun();
    auto paint = Material::CreateDefault();
    paint->albedo = {0.8f, 0.8f, 0.8f, 1.0f};
    addMesh("Cube", Mesh::CreateCube(1.6f), paint, {0.0f, 0.8f, 0.0f});
    camera->getEntity()->getTransform()->setLocalPosition({3.0f, 3.2f, 4.0f});
    camera->getEntity()->getTransform()->lookAt({0.0f, 0.8f, 0.0f});
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    // Seen from a corner with the sun coming from -x, +y, +z: the top faces it most, the +z side less, and
    // the +x side gets only ambient light.
    const double top = luminance(meanAt(picture, {0.0f, 1.6f, 0.0f}));
    const double front = luminance(meanAt(picture, {0.0f, 0.8f, 0.8f}));
    const double side = luminance(meanAt(picture, {0.8f, 0.8f, 0.0f}));
    EXPECT_GT(top, front);
    EXPECT_GT(front, side);
    EXPECT_GT(side, 30.0) << "the side away from the sun still gets ambient light";
    expectMatchesGoldenPicture("lit_cube", picture);
}

// The main pass compiles out what a frame leaves unused (lights beside the sun, cutout): a light or a cutout
// that appears between frames must show at once, and the picture must come back when it goes.
TEST_F(RenderGoldenTest, LightsAndCutoutAddedBetweenFramesShowAtOnce)
{
    addFixedSun();
    auto paint = Material::CreateDefault();
    paint->albedo = {0.8f, 0.8f, 0.8f, 0.3f};
    addMesh("Cube", Mesh::CreateCube(1.6f), paint, {0.0f, 0.8f, 0.0f});
    camera->getEntity()->getTransform()->setLocalPosition({3.0f, 3.2f, 4.0f});
    camera->getEntity()->getTransform()->lookAt({0.0f, 0.8f, 0.0f});
    const Math::Vector3 front {0.0f, 0.8f, 0.8f};
    const Picture before = render(false, false);
    ASSERT_EQ(before.width, kWidth);

    Entity* lamp = addRedLamp();
    const Picture lit = render(false, false);
    const auto litFront = meanAt(lit, front), plainFront = meanAt(before, front);
    EXPECT_GT(litFront[0], plainFront[0] + 20.0) << "the point light reddens the face it shines on";
    EXPECT_NEAR(litFront[2], plainFront[2], 3.0);

    lamp->setActive(false);
    const Picture after = render(false, false);
    EXPECT_EQ(after.rgba, before.rgba) << "without the light the picture is the one before it";

    // Alpha 0.3 under a cut-off of 0.5: the cutout cube is not drawn at all. With four samples the main pass
    // cannot rely on the prepass's depth, so its own cutout test is what keeps the cube out.
    SceneQualitySettings quality = renderer.quality().settings();
    quality.msaaSamples = 4;
    renderer.quality().apply(quality);
    paint->renderMode = Material::kCutout;
    paint->alphaCutoff = 0.5f;
    const auto cutFront = meanAt(render(false, false), front);
    scene.findEntityByName("Cube")->setActive(false);
    const auto emptyFront = meanAt(render(false, false), front);
    EXPECT_GT(std::abs(plainFront[1] - emptyFront[1]), 20.0) << "the opaque cube stood out from the background";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(cutFront[c], emptyFront[c], 2.0);
}

// The cluster loop reads the records from a uniform block while they fit it, else from the storage buffer: a
// lamp that is the block's last record, or the first one past it, lights the cube as it does alone.
TEST_F(RenderGoldenTest, ALampPastTheUniformBlocksRecordsLightsAsItDoesAlone)
{
    addFixedSun();
    auto paint = Material::CreateDefault();
    paint->albedo = {0.8f, 0.8f, 0.8f, 1.0f};
    addMesh("Cube", Mesh::CreateCube(1.6f), paint, {0.0f, 0.8f, 0.0f});
    const Math::Vector3 eye {3.0f, 3.2f, 4.0f};
    camera->getEntity()->getTransform()->setLocalPosition(eye);
    camera->getEntity()->getTransform()->lookAt({0.0f, 0.8f, 0.0f});
    // Dim short-range lights behind the camera, ahead of the lamp in the records, reaching no cluster.
    std::vector<Entity*> fillers;
    for (size_t i = 0; i < kMainPassUniformLightRecords; ++i) {
        Entity* filler = scene.createEntity("Filler " + std::to_string(i));
        filler->getTransform()->setLocalPosition(eye * 3.0f + Math::Vector3 {float(i % 8), float(i / 8), 0.0f});
        auto* light = filler->addComponent<Light>();
        light->type = Light::Type::Point;
        light->intensity = 0.01f;
        light->range = 0.2f;
        light->castsShadows = false;
        filler->setActive(false);
        fillers.push_back(filler);
    }
    addRedLamp();
    const Picture alone = render(false, false);
    ASSERT_EQ(alone.width, kWidth);
    ASSERT_EQ(renderer.frameDriver().getFrameStatistics().lightCount, 2u);

    for (const size_t records : {kMainPassUniformLightRecords, kMainPassUniformLightRecords + 1}) {
        SCOPED_TRACE(records);
        // The sun, the fillers, then the lamp.
        for (size_t i = 0; i < fillers.size(); ++i)
            fillers[i]->setActive(i + 2 < records);
        const Picture picture = render(false, false);
        EXPECT_EQ(renderer.frameDriver().getFrameStatistics().lightCount, records);
        EXPECT_TRUE(picture.rgba == alone.rgba);
    }
}

TEST_F(RenderGoldenTest, GoldenTexturedQuad)
{
    addFixedSun();
    const std::string checker = std::string(SOLVARIN_FIXTURES_DIR) + "/../../samples/SampleProject/Assets/Textures/Checker.png";
    auto paint = Material::CreateDefault();
    paint->albedo = {1.0f, 1.0f, 1.0f, 1.0f};
    paint->roughness = 1.0f;
    {
        LogCapture quiet;
        paint->albedoTexture = renderer.getTextureLoader()->loadTexture(checker, true, false, false);
    }
    ASSERT_TRUE(paint->albedoTexture && paint->albedoTexture->handle);
    Entity* quad = addMesh("Quad", Mesh::CreatePlane(3.0f, 3.0f, 1, 1), paint, {0.0f, 1.2f, 0.0f});
    // Stand the plane up to face the camera (+z).
    quad->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, 1.5707964f));
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    // The checker's warm and cool squares alternate across the quad.
    double warmest = 0.0, coolest = 1e9;
    for (float x = 0.40f; x < 0.60f; x += 0.02f) {
        const auto rgb = boxMean(picture, x, 0.45f, x + 0.01f, 0.47f);
        warmest = std::max(warmest, rgb[0] - rgb[2]);
        coolest = std::min(coolest, rgb[0] - rgb[2]);
    }
    EXPECT_GT(warmest, 40.0);
    EXPECT_LT(coolest, -20.0);
    expectMatchesGoldenPicture("textured_quad", picture);
}

TEST_F(RenderGoldenTest, GoldenCutoutLeafQuad)
{
    addFixedSun();
    const std::shared_ptr<Material> leaf = leafMaterial();
    ASSERT_TRUE(leaf && leaf->albedoTexture && leaf->albedoTexture->handle);
    Entity* quad = addMesh("Leaf", Mesh::CreatePlane(3.0f, 3.0f, 1, 1), leaf, {0.0f, 1.2f, 0.0f});
    quad->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, 1.5707964f));
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    const auto centre = boxMean(picture, 0.48f, 0.40f, 0.52f, 0.50f);
    EXPECT_GT(centre[1], centre[0] + 30.0) << "the leaf shows green in its middle";
    // The quad's corners lie outside the ellipse: the clear colour shows through.
    const auto corner = boxMean(picture, 0.36f, 0.12f, 0.38f, 0.14f);
    EXPECT_NEAR(corner[0], corner[1], 3.0);
    EXPECT_GT(corner[2], corner[0]);
    expectMatchesGoldenPicture("cutout_leaf", picture);
}

TEST_F(RenderGoldenTest, GoldenGlassOverCube)
{
    addFixedSun();
    auto red = Material::CreatePlastic({0.8f, 0.1f, 0.1f}, 0.6f);
    addMesh("Cube", Mesh::CreateCube(1.2f), red, {0.0f, 0.9f, -1.5f});
    // The glass pane covers the cube's left half only.
    Entity* glass = addMesh("Glass", Mesh::CreatePlane(2.0f, 2.4f, 1, 1),
        Material::CreateGlass({0.7f, 0.9f, 1.0f}, 0.05f), {-1.0f, 1.2f, 0.8f});
    glass->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, 1.5707964f));
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    // Both halves of the cube read red; the covered one also shows the glass over it.
    const auto covered = meanAt(picture, {-0.35f, 0.9f, -0.9f}, 0.01f);
    const auto open = meanAt(picture, {0.35f, 0.9f, -0.9f}, 0.01f);
    EXPECT_GT(covered[0], covered[2] + 20.0);
    EXPECT_GT(open[0], open[2] + 20.0);
    EXPECT_GT(std::abs(luminance(covered) - luminance(open)), 6.0);
    expectMatchesGoldenPicture("glass_over_cube", picture);
}

TEST_F(RenderGoldenTest, GoldenTwoBoneSkinnedMeshTwoPoses)
{
    addFixedSun();
    auto [entity, skinned] = addSkinnedColumn({0.0f, 0.2f, 0.0f});
    ASSERT_TRUE(skinned->mesh->hasSkinWeights);

    // Rest pose: straight up. Bent pose: the upper half turned 60 degrees about z around the joint at y 1.
    const Math::Matrix4x4 bend = Math::Matrix4x4::Translation({0.0f, 1.0f, 0.0f})
        * Math::Matrix4x4::Rotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitZ, 1.0471976f))
        * Math::Matrix4x4::Translation({0.0f, -1.0f, 0.0f});
    skinned->applyBoneMatrices({Math::Matrix4x4::Identity, Math::Matrix4x4::Identity});
    const Picture straight = render(false, false);
    skinned->applyBoneMatrices({Math::Matrix4x4::Identity, bend});
    const Picture bent = render(false, false);
    ASSERT_EQ(straight.width, kWidth);
    ASSERT_EQ(bent.width, kWidth);
    // The upper block stands above the joint when straight; bent, that place is empty and the block lies to
    // the left. The lower block does not move.
    const auto blueAt = [&](const Picture& p, const Math::Vector3& world) {
        const auto rgb = meanAt(p, world, 0.008f);
        return rgb[2] > rgb[0] + 40.0;
    };
    const Math::Vector3 upper {0.0f, 1.9f, 0.0f}, lower {0.0f, 0.7f, 0.0f};
    const Math::Vector3 bentUpper {-0.43f, 1.45f, 0.0f};
    EXPECT_TRUE(blueAt(straight, upper));
    EXPECT_FALSE(blueAt(bent, upper));
    EXPECT_TRUE(blueAt(bent, bentUpper));
    EXPECT_TRUE(blueAt(straight, lower));
    EXPECT_TRUE(blueAt(bent, lower));
    expectMatchesGoldenPicture("skinned_straight", straight);
    expectMatchesGoldenPicture("skinned_bent", bent);
}

TEST_F(RenderGoldenTest, GoldenAnimatedArmBlendsTwoClips)
{
    addFixedSun();
    auto [entity, skinned] = addSkinnedColumn({0.0f, 0.2f, 0.0f});
    // The column as an arm: the elbow joint sits at y 1. One clip holds it straight, the other bent 60 degrees
    // about z; a blend tree halfway between them bends it 30 degrees.
    auto skeleton = std::make_shared<Skeleton>();
    skeleton->addBone("Shoulder", -1, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
    skeleton->addBone("Elbow", 0, Math::Matrix4x4::Translation({0.0f, 1.0f, 0.0f}),
        Math::Matrix4x4::Translation({0.0f, -1.0f, 0.0f}));
    skinned->setSkeleton(skeleton);
    const auto elbowClip = [](const char* name, float angle) {
        auto clip = std::make_shared<AnimationClip>();
        clip->name = name;
        clip->durationTicks = 25.0f;
        AnimationChannel channel;
        channel.boneName = "Elbow";
        channel.rotationKeys = {{0.0f, Math::Quaternion::FromAxisAngle(Math::Vector3::UnitZ, angle)}};
        clip->addChannel(channel);
        return clip;
    };
    skinned->setAnimationClips({elbowClip("Straight", 0.0f), elbowClip("Bent", 1.0471976f)});
    skinned->playing = true;
    auto* animator = entity->addComponent<Animator>();
    animator->parameters = {{"bend", AnimatorParameterType::Float}};
    animator->blendTrees = {{"Reach", AnimatorBlendTree::Blend1D, "bend", {{0, 0.0f}, {1, 1.0f}}}};
    animator->setStates({{"Reach", -1, 1.0f, true, AnimatorState::BlendTreeState, 0}});
    animator->setParameterFloat("bend", 0.5f);
    animator->OnCreate();
    ASSERT_TRUE(skinned->drivenByAnimator);
    for (int i = 0; i < 2; ++i)
        animator->OnUpdate(Time::s_FixedDeltaTime);
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    const auto blueAt = [&](const Math::Vector3& world) {
        const auto rgb = meanAt(picture, world, 0.008f);
        return rgb[2] > rgb[0] + 40.0;
    };
    // The upper block's middle lies 30 degrees over, where neither clip alone puts it; the straight arm's
    // top is empty, and the lower block stays.
    EXPECT_TRUE(blueAt({-0.25f, 1.633f, 0.0f}));
    EXPECT_FALSE(blueAt({0.0f, 1.9f, 0.0f}));
    EXPECT_TRUE(blueAt({0.0f, 0.7f, 0.0f}));
    expectMatchesGoldenPicture("skinned_arm_blend", picture);
}

TEST_F(RenderGoldenTest, TransparentMeshesDrawBackToFront)
{
    addFixedSun();
    // Listed near first: drawn in list order the far blue pane would cover the near red one.
    auto red = Material::CreateUnlit({0.9f, 0.1f, 0.1f, 0.6f});
    auto blue = Material::CreateUnlit({0.1f, 0.1f, 0.9f, 0.6f});
    for (auto& [name, material, z] : {std::tuple {"Near", red, 1.0f}, std::tuple {"Far", blue, -1.0f}}) {
        Entity* pane = addMesh(name, Mesh::CreatePlane(2.0f, 2.0f, 1, 1), material, {0.0f, 1.2f, z});
        pane->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, 1.5707964f));
    }
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    const auto both = meanAt(picture, {0.0f, 1.2f, 1.0f}, 0.01f);
    EXPECT_GT(both[0], both[2] + 20.0) << "the near red pane lies over the far blue one";
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().categories.transparent.drawCalls, 2u);
}

TEST_F(RenderGoldenTest, MainPassSkipsWhatCannotDrawAndCountsTheRest)
{
    addFixedSun();
    addMesh("Cube", Mesh::CreateCube(1.0f), Material::CreateDefault(), {-1.5f, 0.5f, 0.0f});
    // No material: drawn with the default material, not with what the previous draw bound.
    addMesh("Bare", Mesh::CreateCube(1.0f), nullptr, {1.5f, 0.5f, 0.0f});
    addMesh("Glass", Mesh::CreateCube(1.0f), Material::CreateGlass({0.8f, 0.9f, 1.0f}, 0.1f), {0.0f, 0.5f, 1.0f});
    // A world matrix with NaN, and a mesh without indices: neither draws, neither stops the frame.
    Entity* broken = addMesh("Broken", Mesh::CreateCube(1.0f), Material::CreateDefault(), {0.0f, 0.5f, 0.0f});
    broken->getTransform()->setLocalPosition({std::nanf(""), 0.0f, 0.0f});
    auto empty = std::make_shared<Mesh>();
    addMesh("Empty", empty, Material::CreateDefault(), {0.0f, 2.0f, 0.0f});
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    const FrameStatistics& statistics = renderer.frameDriver().getFrameStatistics();
    EXPECT_EQ(statistics.drawnObjects, 3u);
    EXPECT_EQ(statistics.categories.opaque.drawCalls, 2u);
    EXPECT_EQ(statistics.categories.transparent.drawCalls, 1u);
    EXPECT_EQ(statistics.categories.opaque.triangles, 24u);
    // The bare cube shows the default material's light grey, lit.
    const auto bareColour = meanAt(picture, {1.5f, 1.0f, 0.0f}, 0.01f);
    EXPECT_GT(luminance(bareColour), 200.0);
    EXPECT_NEAR(bareColour[0], bareColour[2], 25.0);
}

// The host's record carries what the frame counted, not only its totals: the main pass by kind of surface,
// the sun's cascades, the prepass's readers, the setup time, the upscale and the GPU layer's memory.
TEST_F(RenderGoldenTest, ThePublishedStatisticsCarryWhatTheFrameCounted)
{
    addFixedSun();
    sunLight->castsShadows = true;
    sunLight->setCascadeCount(2);
    auto ground = std::make_shared<Material>("Ground");
    Entity* floor = addMesh("Floor", Mesh::CreateCube(1.0f), ground, {0.0f, -0.05f, 0.0f});
    floor->getTransform()->setLocalScale({8.0f, 0.1f, 8.0f});
    addMesh("Glass", Mesh::CreateCube(1.0f), Material::CreateGlass({0.8f, 0.9f, 1.0f}, 0.1f),
        {0.0f, 0.5f, 1.0f});
    const std::shared_ptr<Material> leaf = leafMaterial();
    ASSERT_TRUE(leaf && leaf->albedoTexture);
    addMesh("Leaf", Mesh::CreateCube(0.5f), leaf, {1.5f, 0.5f, 0.0f});
    auto terrain = std::make_shared<Material>("Terrain");
    terrain->terrainEnabled = true;
    addMesh("Terrain", Mesh::CreateCube(0.5f), terrain, {-1.5f, 0.25f, 0.0f});
    auto relief = std::make_shared<Material>("Relief");
    relief->heightTexture = leaf->albedoTexture;
    relief->heightScale = 0.05f;
    addMesh("Relief", Mesh::CreateCube(0.5f), relief, {-0.7f, 0.25f, 0.5f});
    auto swaying = std::make_shared<Material>("Swaying");
    swaying->windEnabled = true;
    addMesh("Swaying", Mesh::CreateCube(0.5f), swaying, {0.7f, 0.25f, 0.5f});
    addSkinnedColumn({-2.5f, 0.2f, -1.0f}).second->applyBoneMatrices(
        {Math::Matrix4x4::Identity, Math::Matrix4x4::Identity});
    scene.getSettings().postProcess.enabled = true;
    scene.getSettings().postProcess.ssao = true;

    render(false, false);
    const FrameStatistics& s = renderer.frameDriver().getFrameStatistics();
    const RenderStats& r = renderer.getRenderStats();
    const struct {
        const char* kind;
        MainPassCategoryStatistics::Pair counted;
        uint32_t drawCalls, triangles;
    } kinds[] = {
        {"opaque", s.categories.opaque, r.opaqueDrawCalls, r.opaqueTriangles},
        {"transparent", s.categories.transparent, r.transparentDrawCalls, r.transparentTriangles},
        {"skinned", s.categories.skinned, r.skinnedDrawCalls, r.skinnedTriangles},
        {"cutout", s.categories.cutout, r.cutoutDrawCalls, r.cutoutTriangles},
        {"foliage", s.categories.foliage, r.foliageDrawCalls, r.foliageTriangles},
        {"height", s.categories.parallax, r.heightDrawCalls, r.heightTriangles},
        {"terrain", s.categories.terrain, r.terrainDrawCalls, r.terrainTriangles},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        EXPECT_GT(kind.counted.drawCalls, 0u);
        EXPECT_GT(kind.counted.triangles, 0u);
        EXPECT_EQ(kind.drawCalls, kind.counted.drawCalls);
        EXPECT_EQ(kind.triangles, kind.counted.triangles);
    }

    // Two cascades in use: both counted as the shadow pass counted them, the two unused ones stay 0.
    const ShadowPassStats& shadow = renderer.getShadowRenderPass()->stats();
    ASSERT_EQ(r.shadowCascadeCount, 2u);
    for (const CascadeArray& cascade : cascadeArrays(r, shadow)) {
        SCOPED_TRACE(cascade.name);
        EXPECT_EQ(cascade.published, cascade.counted);
        EXPECT_EQ(cascade.published[2], 0u);
        EXPECT_EQ(cascade.published[3], 0u);
    }
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(r.shadowCascadeDrawCalls[i], 0u);
        EXPECT_GT(r.shadowCascadeCasterCounts[i], 0u);
        EXPECT_NE(r.shadowCascadeUpdated[i] + r.shadowCascadeRestored[i], 0u);
    }
    EXPECT_GT(r.shadowCascadeCutoutDrawCalls[0], 0u) << "the leaf casts through its cutout";
    EXPECT_LE(r.shadowCascadeDrawCalls[0] + r.shadowCascadeDrawCalls[1], r.shadowDrawCalls);

    // The main pass and ambient occlusion read the prepass; the leaf's coverage was settled there.
    EXPECT_EQ(r.prepassReasonMask, PrepassReason::AmbientOcclusion | PrepassReason::MainPass);
    EXPECT_EQ(r.prepassForcedByCutout, 1u);
    EXPECT_GT(r.setupMs, 0.0f);
    EXPECT_LT(r.setupMs, r.frameTimeMs);
    EXPECT_GT(r.gpuAllocatedBytes, 0u);
    EXPECT_EQ(r.gpuAllocatedBytes, s.gpuAllocatedBytes);
    EXPECT_EQ(r.gpuMemoryBudgetBytes, renderer.getDevice()->recommendedMaxWorkingSetSize());
    EXPECT_GT(r.gpuMemoryBudgetBytes, 0u);
    EXPECT_FALSE(r.metalFXActive);
    EXPECT_EQ(r.metalFXMs, 0.0f);
    EXPECT_EQ(r.portalEvictedTextures, s.texturesDetached);

    // Upscaled and without ambient occlusion: the upscaler takes its place among the readers, and its time
    // is counted.
    scene.getSettings().postProcess.ssao = false;
    scene.getSettings().postProcess.contactShadows = false;
    SceneQualitySettings quality;
    quality.renderScale = 0.5f;
    quality.upscaler = 1;
    renderer.quality().apply(quality);
    for (int i = 0; i < 2; ++i)
        render(false, false);
    ASSERT_TRUE(r.metalFXActive);
    EXPECT_GT(r.metalFXMs, 0.0f);
    EXPECT_EQ(r.prepassReasonMask, PrepassReason::Upscaler | PrepassReason::MainPass);
}

// A real frame leaves several cascade arrays equal (the flags, static and all casters), so a count published
// from another array's place would pass there: here all forty-eight numbers differ, and each published array
// is the one the shadow pass counted, in cascade order.
TEST_F(RenderGoldenTest, EachPublishedCascadeArrayIsTheShadowPassesOwn)
{
    // The record is 52 counters in a row; each gets its own number.
    std::array<uint32_t, sizeof(ShadowPassStats) / sizeof(uint32_t)> counters {};
    for (size_t i = 0; i < counters.size(); ++i)
        counters[i] = uint32_t(101 + i);
    const auto shadow = std::bit_cast<ShadowPassStats>(counters);
    RendererFrameStages::recordShadowPassStatistics(renderer, shadow);
    RendererFrameStages::publishRenderStats(renderer);
    for (const CascadeArray& cascade : cascadeArrays(renderer.getRenderStats(), shadow)) {
        SCOPED_TRACE(cascade.name);
        EXPECT_EQ(cascade.published, cascade.counted);
    }
}

// The setup time ends before the shadow pass: the warm-up after it (every pipeline built anew) and an overlay
// of at least 30 ms near the frame's end both lie outside it, so the three together fit in the frame time.
TEST_F(RenderGoldenTest, TheSetupTimeLeavesOutThePassesAfterIt)
{
    addFixedSun();
    sunLight->castsShadows = true;
    addMesh("Cube", Mesh::CreateCube(1.0f), Material::CreateDefault(), {0.0f, 0.5f, 0.0f});
    useGameView();
    const auto overlayTime = std::chrono::milliseconds(30);
    renderer.setRuntimeUIOverlayCallback([overlayTime](GPU::CommandBuffer*, GPU::Texture*, uint32_t, uint32_t) {
        std::this_thread::sleep_for(overlayTime);
    });
    renderer.materialPipelines().clearPipelineCache();
    RenderOptions options = RenderOptions::forGameView(false);
    options.runtimeOverlay = 1;
    LogCapture log;
    renderer.renderScene(&scene, camera, options, nullptr);
    renderer.setRuntimeUIOverlayCallback({});
    const std::string info = log.info();
    const size_t in = info.find(" main pipeline(s) in ");
    ASSERT_NE(in, std::string::npos) << info;
    const double warmupMs = std::stod(info.substr(in + std::strlen(" main pipeline(s) in ")));
    const RenderStats& r = renderer.getRenderStats();
    EXPECT_GT(r.setupMs, 0.0f);
    EXPECT_GT(warmupMs, 0.0);
    EXPECT_LE(r.setupMs + warmupMs + double(overlayTime.count()), r.frameTimeMs)
        << "setup " << r.setupMs << " ms, warm-up " << warmupMs << " ms, frame " << r.frameTimeMs << " ms";
    waitForFramesInFlight(renderer);
}

// The readers of the prepass as the frame records them: nothing when it did not run, the main pass only
// without multisampling (and only then forced by a cutout), the depth bit for the pyramid or a label capture,
// and each other reader its own bit.
TEST_F(RenderGoldenTest, ThePrepassReadersAreTheOnesThatRanBesideIt)
{
    FrameStatistics& statistics = renderer.frameDriver().frameStatistics();
    const auto record = [&](const std::function<void(FrameContext&)>& set, uint32_t cutoutDraws) {
        FrameContext frame;
        frame.prepassRan = true;
        frame.sampleCount = 1;
        set(frame);
        statistics.prepassCutoutDrawCalls = cutoutDraws;
        RendererFrameStages::recordPrepassReasons(renderer, frame);
        return std::pair(statistics.prepassReasonMask, statistics.prepassForcedByCutout);
    };
    const struct {
        const char* name;
        std::function<void(FrameContext&)> set;
        uint32_t mask, forced;
        uint32_t cutoutDraws = 3;
    } cases[] = {
        {"no prepass", [](FrameContext& f) { f.prepassRan = false, f.fogRan = true; }, 0, 0},
        {"single sample", [](FrameContext&) {}, PrepassReason::MainPass, 1},
        {"single sample, no cutout drawn", [](FrameContext&) {}, PrepassReason::MainPass, 0, 0},
        {"two samples", [](FrameContext& f) { f.sampleCount = 2; }, 0, 0},
        // Each reader alone in a multisampled frame sets its own bit and no other.
        {"ambient occlusion", [](FrameContext& f) { f.sampleCount = 4, f.ambientOcclusionRan = true; },
            PrepassReason::AmbientOcclusion, 0},
        {"reflections", [](FrameContext& f) { f.sampleCount = 4, f.reflectionsRan = true; },
            PrepassReason::Reflections, 0},
        {"motion blur", [](FrameContext& f) { f.sampleCount = 4, f.motionBlurRan = true; },
            PrepassReason::MotionBlur, 0},
        {"depth of field", [](FrameContext& f) { f.sampleCount = 4, f.depthOfFieldRan = true; },
            PrepassReason::DepthOfField, 0},
        {"fog, multisampled", [](FrameContext& f) { f.sampleCount = 4, f.fogRan = true; }, PrepassReason::Fog, 0},
        {"upscaler", [](FrameContext& f) { f.sampleCount = 4, f.upscaleEncoded = true; }, PrepassReason::Upscaler,
            0},
        {"decal buffer", [](FrameContext& f) { f.sampleCount = 4, f.decalBufferActive = true; },
            PrepassReason::Decals, 0},
        {"a reader beside the main pass", [](FrameContext& f) { f.motionBlurRan = true; },
            PrepassReason::MotionBlur | PrepassReason::MainPass, 1},
        {"depth pyramid", [](FrameContext& f) { f.sampleCount = 2, f.depthPyramidBuilt = true; },
            PrepassReason::Depth, 0},
        {"labels without a capture", [](FrameContext& f) { f.sampleCount = 2, f.labelOutput = true; }, 0, 0},
        {"a capture without labels", [](FrameContext& f) { f.sampleCount = 2, f.captureExportEncoded = true; },
            0, 0},
        {"a label capture",
            [](FrameContext& f) { f.sampleCount = 2, f.labelOutput = f.captureExportEncoded = true; },
            PrepassReason::Depth, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record(c.set, c.cutoutDraws), std::pair(c.mask, c.forced));
    }
}

// A room three closed doors away lies outside the camera room's preload ring: residency lets its texture go,
// and the host's record counts it among the portal evictions of that frame only.
TEST_F(RenderGoldenTest, APortalEvictionIsCountedInThePublishedRecord)
{
    addFixedSun();
    const auto cell = [&](const char* name, float z) {
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setLocalPosition({0.0f, 1.5f, z});
        entity->addComponent<VisibilityCell>()->size = {8.0f, 3.0f, 8.0f};
        return entity;
    };
    Entity* rooms[] = {cell("Front", 4.0f), cell("Back", -4.0f), cell("Far", -12.0f), cell("Beyond", -20.0f)};
    for (size_t i = 0; i + 1 < std::size(rooms); ++i) {
        Entity* entity = scene.createEntity("Door " + std::to_string(i));
        entity->getTransform()->setLocalPosition({0.0f, 1.25f, -8.0f * float(i)});
        auto* portal = entity->addComponent<VisibilityPortal>();
        portal->autoLink = false;
        portal->open = false;
        portal->cellA = rooms[i + 1]->getUUIDString();
        portal->cellB = rooms[i]->getUUIDString();
    }
    addMesh("In Front", Mesh::CreateCube(0.5f), Material::CreateDefault(), {0.0f, 1.0f, 3.0f});
    const std::shared_ptr<Material> leaf = leafMaterial();
    ASSERT_TRUE(leaf && leaf->albedoTexture && leaf->albedoTexture->handle);
    addMesh("In Beyond", Mesh::CreateCube(0.5f), leaf, {0.0f, 1.0f, -20.0f});

    renderer.renderTargets().setCurrent(Pool::Game);
    renderer.setMetalLayer(layer.get(), false);
    layer->setDrawableSize(kWidth, kHeight);
    renderer.setViewportSize(float(kWidth), float(kHeight), true);
    const RenderStats& r = renderer.getRenderStats();
    renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    ASSERT_EQ(r.portalActive, 1u);
    EXPECT_EQ(r.portalTotalCells, 4u);
    EXPECT_FALSE(leaf->albedoTexture->handle) << "the far room's texture was let go";
    EXPECT_EQ(r.portalEvictedTextures, 1u);
    EXPECT_EQ(r.portalEvictedMeshes, 0u) << "geometry stays once uploaded";
    renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    EXPECT_EQ(r.portalEvictedTextures, 0u) << "already let go";
}

// Behind the camera the main pass culls every mesh but the first-person player's own skinned body, which it
// draws wherever its bounds lie (the player's camera sits inside it); the player's head cube, not skinned, is
// culled like any other mesh.
TEST_F(RenderGoldenTest, AFirstPersonBodyBehindTheCameraStillDrawsAndItsHeadCubeDoesNot)
{
    camera->getEntity()->getTransform()->setLocalRotation(Math::Quaternion::Identity);
    addMesh("Cube", Mesh::CreateCube(1.0f), Material::CreateDefault(), {0.0f, 0.5f, 0.0f});
    Entity* player = scene.createEntity("Player");
    player->getTransform()->setLocalPosition({0.0f, 0.0f, 10.0f});
    auto [body, skinned] = addSkinnedColumn({0.0f, 0.0f, 0.0f});
    skinned->applyBoneMatrices({Math::Matrix4x4::Identity, Math::Matrix4x4::Identity});
    body->getTransform()->setParent(player->getTransform(), false);
    Entity* head = addMesh("Head", Mesh::CreateCube(0.25f), Material::CreateDefault(), {0.0f, 1.8f, 0.0f});
    head->getTransform()->setParent(player->getTransform(), false);
    const FrameStatistics& statistics = renderer.frameDriver().getFrameStatistics();
    struct Case {
        const char* what;
        uint64_t draws, triangles, skinnedDraws;
    };
    for (const Case& c : {Case {"a body of nobody's: only the cube in view", 1, 12, 0},
             Case {"the first-person player's body: the cube and the body", 2, 36, 1}}) {
        SCOPED_TRACE(c.what);
        if (c.skinnedDraws)
            player->addComponent<FirstPersonController>();
        render(false, false);
        EXPECT_EQ(statistics.drawCalls, c.draws);
        EXPECT_EQ(statistics.triangles, c.triangles);
        EXPECT_EQ(statistics.categories.skinned.drawCalls, c.skinnedDraws);
    }
}

TEST_F(RenderGoldenTest, PipelineWarmupRunsOncePerSignatureAndNeverWhileAuthoring)
{
    const auto warmupLines = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("[PSOWarmup] "); at != std::string::npos; at = text.find("[PSOWarmup] ", at + 1))
            ++count;
        return count;
    };
    addMesh("Cube", Mesh::CreateCube(1.0f), Material::CreateDefault(), {0.0f, 0.5f, 0.0f});
    {
        LogCapture log;
        render(false, false);
        render(false, false);
        EXPECT_EQ(warmupLines(log.info()), 1u) << log.info();
        EXPECT_NE(log.info().find(" main pipeline(s) in "), std::string::npos);
        EXPECT_NE(log.info().find(" ms\n"), std::string::npos);
    }
    {
        // A new signature (another scene) warms up again, unless the renderer is in authoring mode.
        Scene other {"Other"};
        Entity* entity = other.createEntity("Camera");
        Camera* otherCamera = entity->addComponent<Camera>();
        renderer.setAuthoringMode(true);
        LogCapture log;
        renderer.renderScene(&other, otherCamera, RenderOptions::forGameView(false), nullptr);
        EXPECT_EQ(warmupLines(log.info()), 0u);
        renderer.setAuthoringMode(false);
        renderer.renderScene(&other, otherCamera, RenderOptions::forGameView(false), nullptr);
        EXPECT_EQ(warmupLines(log.info()), 1u);
        waitForFramesInFlight(renderer);
    }
}

// The warm-up builds the pipelines the frame's prepass and main pass then draw with: the frame that warms up
// builds nothing more while it draws, whether the cube is drawn on its own or as an instanced batch, and
// under four samples, where the prepass still runs for ambient occlusion but the main pass tests no depth
// against it.
TEST_F(RenderGoldenTest, PipelineWarmupBuildsWhatThePrepassAndTheMainPassDrawWith)
{
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.enabled = true;
    post.ssao = true;
    Entity* cube = addMesh("Cube", Mesh::CreateCube(1.0f), Material::CreateDefault(), {0.0f, 0.5f, 0.0f});
    useGameView();
    struct Case {
        const char* what;
        bool ownDraw;
        int samples;
    };
    for (const Case& c : {Case {"the cube's own draw", true, 1}, Case {"an instanced batch", false, 1},
             Case {"four samples", true, 4}, Case {"an instanced batch under four samples", false, 4}}) {
        SCOPED_TRACE(c.what);
        cube->getComponent<PrimitiveMesh>()->keepsOwnDraw = c.ownDraw;
        LogCapture log;
        renderColdGameFrame(renderer, scene, camera, c.samples);
        EXPECT_NE(log.info().find("[PSOWarmup] "), std::string::npos);
        const FrameStatistics& statistics = renderer.frameDriver().getFrameStatistics();
        EXPECT_EQ(renderer.renderTargets().sampleCount(), uint32_t(c.samples));
        EXPECT_EQ(statistics.drawnInstances, c.ownDraw ? 0u : 1u);
        ASSERT_EQ(statistics.prepassDrawCalls, 1u);
        ASSERT_EQ(statistics.categories.opaque.drawCalls, 1u);
        EXPECT_NE(statistics.prepassReasonMask & PrepassReason::AmbientOcclusion, 0u);
        const uint32_t mainPassBit = c.samples == 1 ? PrepassReason::MainPass : 0u;
        EXPECT_EQ(statistics.prepassReasonMask & PrepassReason::MainPass, mainPassBit);
        EXPECT_EQ(statistics.drawPipelineBuilds, 0u) << "a draw built a pipeline the warm-up did not";
        size_t depthEqual = 0;
        for (const auto& [entry, pipeline] : renderer.materialPipelines().surfaceVariantPipelines())
            depthEqual += entry.key.depthPrepassed == 1 && entry.key.instanced == (c.ownDraw ? 0 : 1) ? 1 : 0;
        EXPECT_EQ(depthEqual > 0, c.samples == 1)
            << "the opaque cube tests depth for equality against the prepass only with one sample";
    }
}

// Two static cubes baked into one red lightmap draw as one instanced batch that samples it. The warm-up
// builds the batch's key with its lightmapped flag, so the frame draws the batch without building a pipeline
// and the cubes show the lightmap's red, with one sample and with four.
TEST_F(RenderGoldenTest, PipelineWarmupBuildsTheLightmappedKeyOfABakedBatch)
{
    const std::filesystem::path lightmapPath = outputFolder() / "red_lightmap.png";
    std::filesystem::create_directories(outputFolder());
    std::vector<uint8_t> red(4 * 4 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = red[i + 3] = 255;
    ASSERT_TRUE(WriteRGBA8PNG(lightmapPath.string(), red.data(), 4, 4));
    scene.getSettings().staticLighting.enabled = true;
    const auto cube = Mesh::CreateCube(1.0f);
    const auto white = std::make_shared<Material>("White");
    white->albedo = {1.0f, 1.0f, 1.0f, 1.0f};
    for (float x : {-0.8f, 0.8f}) {
        Entity* entity = scene.createEntity("Baked Cube");
        entity->getTransform()->setLocalPosition({x, 0.5f, 0.0f});
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(cube);
        meshRenderer->setMaterial(white);
        StaticLightingData lighting = meshRenderer->getStaticLighting();
        lighting.staticGeometry = true;
        lighting.lightmapIndex = 0;
        lighting.lightmapScaleOffset = {1.0f, 1.0f, 0.0f, 0.0f};
        lighting.lightmap = lightmapPath.string();
        meshRenderer->setStaticLighting(lighting);
    }
    useGameView();
    for (int samples : {1, 4}) {
        SCOPED_TRACE(samples);
        LogCapture log;
        renderColdGameFrame(renderer, scene, camera, samples);
        EXPECT_NE(log.info().find("[PSOWarmup] "), std::string::npos);
        EXPECT_EQ(log.errors(), "");
        const FrameStatistics& statistics = renderer.frameDriver().getFrameStatistics();
        ASSERT_EQ(statistics.drawnInstances, 2u) << "the two baked cubes make one batch";
        ASSERT_EQ(statistics.categories.opaque.drawCalls, 1u);
        EXPECT_EQ(statistics.drawPipelineBuilds, 0u) << "the batch's draw built a pipeline the warm-up did not";
        size_t instancedKeys = 0, lightmappedKeys = 0;
        for (const auto& [entry, pipeline] : renderer.materialPipelines().surfaceVariantPipelines()) {
            instancedKeys += entry.key.instanced;
            lightmappedKeys += entry.key.instanced && entry.key.lightmapped ? 1 : 0;
        }
        EXPECT_GT(instancedKeys, 0u);
        EXPECT_EQ(lightmappedKeys, instancedKeys) << "every instanced key of the baked cubes samples the lightmap";
        const auto image = layer->presentationLayer()->copyLastPresentedImage();
        ASSERT_TRUE(image);
        Picture picture {image->width, image->height, image->bytes};
        for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
            std::swap(picture.rgba[i], picture.rgba[i + 2]);
        for (float x : {-0.8f, 0.8f}) {
            const auto rgb = meanAt(picture, {x, 1.0f, 0.0f});
            EXPECT_GT(rgb[0], rgb[1] + 60.0) << "the cube at " << x << " shows the lightmap's red";
        }
    }
}

TEST_F(RenderGoldenTest, GoldenAutoInstancedRocksEqualRegularOnes)
{
    addFixedSun();
    const auto cube = Mesh::CreateCube(0.8f);
    const auto rockMaterial = std::make_shared<Material>("Rock");
    rockMaterial->albedo = {0.55f, 0.5f, 0.45f, 1.0f};
    rockMaterial->roughness = 0.8f;
    std::vector<Entity*> rocks;
    for (int i = 0; i < 3; ++i) {
        Entity* entity = scene.createEntity("Rock " + std::to_string(i));
        entity->getTransform()->setLocalPosition({-1.5f + 1.5f * static_cast<float>(i), 0.5f, 0.0f});
        entity->getTransform()->setLocalRotation(
            Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, 0.3f * static_cast<float>(i)));
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(cube);
        meshRenderer->setMaterial(rockMaterial);
        rocks.push_back(entity);
    }

    const Picture instanced = render(false, false);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnInstances, 3u);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawCalls, 1u) << "one batch, no regular draws";
    ASSERT_EQ(instanced.width, kWidth);
    size_t rockPixels = 0;
    for (size_t i = 0; i < instanced.rgba.size(); i += 4)
        rockPixels += instanced.rgba[i] > instanced.rgba[i + 2] ? 1 : 0;
    EXPECT_GT(rockPixels, 150u) << "the warm grey rocks cover part of the view";
    expectMatchesGoldenPicture("instanced_rocks", instanced);

    // The same rocks marked to keep their own draws are drawn one by one, and look the same.
    for (Entity* rock : rocks)
        rock->addComponent<PrimitiveMesh>()->keepsOwnDraw = true;
    const Picture regular = render(false, false);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnInstances, 0u);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawCalls, 3u);
    expectMatchesGoldenPicture("instanced_rocks", regular);
}

// Two batches share the frame's instance records: the second one's start past record 0 (its bound offset and
// base instance) must reach its vertex function, or its rocks would stand where the first batch's stand.
TEST_F(RenderGoldenTest, TwoInstancedBatchesDrawLikeTheirRocksOneByOne)
{
    addFixedSun();
    const auto cube = Mesh::CreateCube(0.6f);
    const auto warm = std::make_shared<Material>("Warm");
    warm->albedo = {0.7f, 0.45f, 0.3f, 1.0f};
    const auto cool = std::make_shared<Material>("Cool");
    cool->albedo = {0.3f, 0.45f, 0.7f, 1.0f};
    std::vector<Entity*> rocks;
    for (int i = 0; i < 6; ++i) {
        Entity* entity = scene.createEntity("Rock " + std::to_string(i));
        entity->getTransform()->setLocalPosition(
            {-2.0f + 0.8f * static_cast<float>(i), 0.4f + 0.5f * static_cast<float>(i % 2), -0.5f * (i % 3)});
        entity->getTransform()->setLocalRotation(
            Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, 0.4f * static_cast<float>(i)));
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(cube);
        meshRenderer->setMaterial(i < 3 ? warm : cool);
        rocks.push_back(entity);
    }
    const Picture instanced = render(false, false);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnInstances, 6u);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawCalls, 2u) << "two batches, no regular draws";

    for (Entity* rock : rocks)
        rock->addComponent<PrimitiveMesh>()->keepsOwnDraw = true;
    const Picture regular = render(false, false);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawCalls, 6u);
    ASSERT_EQ(instanced.rgba.size(), regular.rgba.size());
    size_t differing = 0, coolPixels = 0;
    for (size_t i = 0; i < regular.rgba.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(instanced.rgba[i + c]) - int(regular.rgba[i + c])));
        differing += worst > 3 ? 1 : 0;
        coolPixels += regular.rgba[i + 2] > regular.rgba[i] + 20 ? 1 : 0;
    }
    EXPECT_GT(coolPixels, 100u) << "the cool rocks cover part of the view";
    EXPECT_LT(differing, regular.rgba.size() / 4 / 200) << "the batches stand where the rocks stand";
}

TEST_F(RenderGoldenTest, FarBillboardedRocksStandUpFacingTheCamera)
{
    addFixedSun();
    const auto cube = Mesh::CreateCube(0.8f);
    const auto rockMaterial = std::make_shared<Material>("Rock");
    rockMaterial->albedo = {0.55f, 0.5f, 0.45f, 1.0f};
    const float xs[] = {-1.5f, 0.0f, 1.5f};
    for (float x : xs) {
        Entity* entity = scene.createEntity("Rock");
        entity->getTransform()->setLocalPosition({x, 0.5f, 0.0f});
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(cube);
        meshRenderer->setMaterial(rockMaterial);
    }
    // Seen from this camera, a quad standing at a rock's centre covers the point above the centre, a quad
    // lying flat does not, and neither reaches the cube's front bottom edge.
    const auto rocksAt = [&](const Picture& picture, float y, float z) {
        size_t covered = 0;
        for (float x : xs) {
            const auto colour = meanAt(picture, {x, y, z}, 0.006f);
            covered += colour[0] > colour[2] + 8.0 ? 1 : 0;
        }
        return covered;
    };

    const Picture meshes = render(false, false);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnInstances, 3u);
    EXPECT_EQ(rocksAt(meshes, 0.75f, 0.0f), 3u);
    EXPECT_EQ(rocksAt(meshes, 0.13f, 0.38f), 3u);

    // Every rock lies past the end of the mesh band, so only the camera-facing quads draw.
    rockMaterial->billboardEnabled = true;
    rockMaterial->billboardStart = 1.0f;
    rockMaterial->billboardEnd = 2.0f;
    const Picture quads = render(false, false);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnInstances, 3u);
    EXPECT_EQ(rocksAt(quads, 0.75f, 0.0f), 3u) << "each quad stands as tall as its rock";
    EXPECT_EQ(rocksAt(quads, 0.13f, 0.38f), 0u) << "no cube is drawn";
}

TEST_F(RenderGoldenTest, GoldenBloomAroundAnEmissiveCube)
{
    addFixedSun();
    auto glow = std::make_shared<Material>("Glow");
    glow->albedo = {0.2f, 0.2f, 0.2f, 1.0f};
    glow->emission = {1.0f, 0.6f, 0.2f};
    glow->emissionStrength = 6.0f;
    addMesh("Lamp", Mesh::CreateCube(0.8f), glow, {0.0f, 0.8f, 0.0f});
    const Math::Vector3 beside {0.75f, 0.8f, 0.0f};

    const Picture plain = render(false, false);
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.bloom = true;
    post.bloomThreshold = 1.0f;
    post.bloomIntensity = 1.5f;
    const Picture bloom = render(false, false);
    ASSERT_EQ(bloom.width, kWidth);
    // The glow spills past the cube's edge onto the dark background.
    EXPECT_GT(luminance(meanAt(bloom, beside)), luminance(meanAt(plain, beside)) + 20.0);
    expectMatchesGoldenPicture("bloom_emissive_cube", bloom);
}

TEST_F(RenderGoldenTest, FilmGrainAndVignetteShowOnlyWhileOn)
{
    addFixedSun();
    auto grey = std::make_shared<Material>("Grey");
    grey->albedo = {0.5f, 0.5f, 0.5f, 1.0f};
    addMesh("Block", Mesh::CreateCube(3.0f), grey, {0.0f, 0.0f, 0.0f});
    const auto differing = [](const Picture& a, const Picture& b) {
        size_t count = 0;
        for (size_t i = 0; i < a.rgba.size(); i += 4)
            count += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] ? 1 : 0;
        return count;
    };
    const size_t pixels = size_t(kWidth) * kHeight;

    const Picture plain = render(false, false);
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.filmGrain = true;
    post.filmGrainIntensity = 1.0f;
    const Picture grain = render(false, false);
    EXPECT_GT(differing(plain, grain), pixels / 4) << "grain speckles the picture";

    post.filmGrain = false;
    EXPECT_EQ(differing(plain, render(false, false)), 0u) << "and leaves nothing behind";

    post.vignette = true;
    post.vignetteIntensity = 1.0f;
    const Picture vignette = render(false, false);
    EXPECT_LT(luminance(meanAt(vignette, {-1.4f, 1.4f, 1.5f})), luminance(meanAt(plain, {-1.4f, 1.4f, 1.5f})) - 10.0)
        << "the corner darkens";
}

// Grading needs a table: with none current the composite binds the white default texture in its place and
// must not grade through it, so the picture stays the ungraded one.
TEST_F(RenderGoldenTest, GradingWithoutALookupTextureLeavesThePictureUngraded)
{
    addFixedSun();
    auto grey = std::make_shared<Material>("Grey");
    grey->albedo = {0.3f, 0.2f, 0.1f, 1.0f};
    addMesh("Block", Mesh::CreateCube(3.0f), grey, {0.0f, 0.0f, 0.0f});
    const Picture plain = render(false, false);
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.colorGrading = true;
    post.colorGradingIntensity = 1.0f;

    Texture2D* table = renderer.environment().getColorGradingLutTexture().get();
    ASSERT_NE(table, nullptr);
    struct Restore {
        Texture2D* table;
        std::shared_ptr<GPU::Texture> handle;
        ~Restore() { table->handle = std::move(handle); }
    } restore {table, std::exchange(table->handle, nullptr)};
    const Picture ungraded = render(false, false);
    ASSERT_EQ(ungraded.rgba.size(), plain.rgba.size());
    EXPECT_EQ(ungraded.rgba, plain.rgba);
}

TEST_F(RenderGoldenTest, AnEmptyBloomChainSkipsBloom)
{
    scene.getSettings().postProcess.bloom = true;
    const Picture first = render(false, false);
    ASSERT_EQ(first.width, kWidth);
    // Without levels the chain has nothing to draw into: the composite still runs, without bloom.
    renderer.renderTargets().live().bloomMipTextures.clear();
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.rgba, first.rgba);
}

TEST_F(RenderGoldenTest, AnUnsupportedUpscalerRendersAtTheRenderSizeAndComposites)
{
    addFixedSun();
    auto clay = std::make_shared<Material>("Clay");
    clay->albedo = {0.8f, 0.5f, 0.3f, 1.0f};
    addMesh("Cube", Mesh::CreateCube(1.0f), clay, {0.0f, 0.5f, 0.0f});
    SceneQualitySettings quality;
    quality.renderScale = 0.5f;
    quality.upscaler = 1;
    renderer.quality().apply(quality);
    TemporalUpscaler::setForceUnsupportedForTesting(true);
    const Picture picture = render(false, false);
    TemporalUpscaler::setForceUnsupportedForTesting(false);
    const FrameStatistics& s = renderer.frameDriver().getFrameStatistics();
    EXPECT_EQ(s.renderWidth, kWidth / 2);
    EXPECT_EQ(s.outputWidth, kWidth);
    EXPECT_FALSE(s.upscaled);
    EXPECT_TRUE(renderer.temporalUpscalers().metalFXScalerCache().empty());
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_GT(luminance(meanAt(picture, {0.0f, 0.5f, 0.5f})), luminance(boxMean(picture, 0.0f, 0.0f, 0.1f, 0.1f)))
        << "the lit cube reaches the output";
}

TEST_F(RenderGoldenTest, WithoutVelocityTheUpscaleIsNotEncoded)
{
    addFixedSun();
    SceneQualitySettings quality;
    quality.renderScale = 0.5f;
    quality.upscaler = 1;
    renderer.quality().apply(quality);
    // The same library without the camera velocity function: the velocity passes cannot run.
    const GPU::Library& engineLibrary = *renderer.getShaderLibrary();
    const auto library = [&engineLibrary](const std::string& skipped) {
        std::string text = "SOLVARIN-SHADER-LIBRARY 1\n";
        for (const std::string& name : engineLibrary.functionNames()) {
            const auto function = engineLibrary.newFunction(name);
            if (name == skipped)
                continue;
            const char* stage = function->functionType() == GPU::FunctionType::Vertex ? "vertex"
                : function->functionType() == GPU::FunctionType::Fragment             ? "fragment"
                                                                                       : "kernel";
            text += "function " + name + " " + stage + " " + std::to_string(function->source().size()) + "\n"
                + function->source() + "\n";
        }
        return GPU::Library::loadFromMemory(text + "end\n", nullptr);
    };
    const GPU::Ref<GPU::Library> full = library("");
    renderer.setShaderLibrary(library("fragment_velocity_camera"));
    {
        LogCapture quiet;
        renderer.pipelines().buildVelocityPipelines();
    }
    ASSERT_FALSE(renderer.pipelines().builtin().cameraVelocityPipeline);
    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth) << "the frame still composites";
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().renderWidth, kWidth / 2);
    EXPECT_FALSE(renderer.frameDriver().getFrameStatistics().upscaled);
    EXPECT_FALSE(renderer.renderTargets().live().metalFXHistoryValid);
    EXPECT_FALSE(renderer.frameDriver().viewTemporalState().historyValid);

    renderer.setShaderLibrary(full);
    renderer.pipelines().buildVelocityPipelines();
    render(false, false);
    EXPECT_TRUE(renderer.frameDriver().getFrameStatistics().upscaled)
        << "upscaling resumes with the velocity";
    EXPECT_TRUE(renderer.renderTargets().live().metalFXHistoryValid);
}

TEST_F(RenderGoldenTest, OcclusionReachesTheEnvironmentBlockOnlyWhenProduced)
{
    addFixedSun();
    auto clay = std::make_shared<Material>("Clay");
    addMesh("Cube", Mesh::CreateCube(1.0f), clay, {0.0f, 0.5f, 0.0f});
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    const auto environmentSlot = [&] {
        float value = -1.0f;
        std::memcpy(&value, static_cast<const uint8_t*>(renderer.getEnvironmentUniformBuffer()->contents()) + 92, 4);
        return value;
    };
    // Contact shadows alone march in a pass of their own; with ambient occlusion both ride the occlusion pass.
    struct Case {
        bool ssao, contact;
        float expected;
        std::vector<std::string> passes;
    };
    const Case cases[] = {{false, false, 0.0f, {}}, {true, false, 1.0f, {"SSAO", "SSAO Blur"}},
        {false, true, 1.0f, {"Contact Shadows", "SSAO Blur"}}, {true, true, 1.0f, {"SSAO", "SSAO Blur"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ssao << c.contact);
        post.ssao = c.ssao;
        post.contactShadows = c.contact;
        render(false, false);
        EXPECT_EQ(environmentSlot(), c.expected);
        std::vector<std::string> passes;
        for (const std::string& label : lastFrameEncoders())
            if (label == "SSAO" || label == "SSAO Blur" || label == "Contact Shadows")
                passes.push_back(label);
        EXPECT_EQ(passes, c.passes);
    }
    // The half-size targets: open sky stays white in both channels.
    const auto& blurred = renderer.renderTargets().live().ssaoBlurTexture;
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->width(), kWidth / 2);
    std::array<uint8_t, 2> texel {};
    ASSERT_TRUE(blurred->getBytes(texel.data(), 2 * blurred->width(), GPU::Region::make2D(0, 0, 1, 1), 0));
    EXPECT_EQ(texel[0], 255);
    EXPECT_EQ(texel[1], 255);
}

TEST_F(RenderGoldenTest, GoldenFoliageWithAndWithoutTheSplit)
{
    addFixedSun();
    auto ground = Material::CreatePlastic({0.45f, 0.4f, 0.35f}, 0.9f);
    addMesh("Ground", Mesh::CreatePlane(12.0f, 12.0f, 1, 1), ground, {0.0f, 0.0f, 0.0f});
    addMesh("Wall", Mesh::CreateCube(1.0f), Material::CreatePlastic({0.2f, 0.3f, 0.7f}, 0.5f), {0.0f, 0.6f, 1.5f});
    // A row of leaves, folded into one instanced batch; the wall hides the middle ones.
    const std::shared_ptr<Material> leaf = leafMaterial();
    ASSERT_TRUE(leaf && leaf->albedoTexture);
    const auto quad = Mesh::CreatePlane(1.0f, 1.0f, 1, 1);
    for (int i = 0; i < 7; ++i) {
        Entity* entity = scene.createEntity("Leaf " + std::to_string(i));
        entity->getTransform()->setLocalPosition({-2.7f + 0.9f * float(i), 1.0f, -1.0f});
        entity->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, 1.5707964f));
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(quad);
        meshRenderer->setMaterial(leaf);
    }

    const auto indexOf = [](const std::vector<std::string>& labels, const std::string& label) {
        return std::find(labels.begin(), labels.end(), label) - labels.begin();
    };
    const Picture split = render(false, false);
    std::vector<std::string> labels = lastFrameEncoders();
    const auto first = indexOf(labels, "Depth Normal Prepass");
    const auto early = indexOf(labels, "Early Instance HZB Culling");
    const auto coverage = indexOf(labels, "Foliage Coverage Prepass");
    const auto late = indexOf(labels, "Instance HZB Culling");
    ASSERT_LT(coverage, static_cast<std::ptrdiff_t>(labels.size())) << "the prepass was split";
    EXPECT_LT(indexOf(labels, "Instance Frustum Culling"), first);
    EXPECT_LT(first, early);
    EXPECT_LT(early, coverage);
    EXPECT_LT(coverage, late);
    EXPECT_LT(late, indexOf(labels, "Main Scene"));
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().prepassDrawCalls, 3u)
        << "ground, wall and the leaf batch";
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().prepassCutoutDrawCalls, 1u);
    const auto green = meanAt(split, {-2.7f, 1.0f, -1.0f}, 0.01f);
    EXPECT_GT(green[1], green[0] + 20.0) << "the outer leaves show";
    expectMatchesGoldenPicture("foliage_split", split);

    occlusionCulling = 0;
    const Picture whole = render(false, false);
    labels = lastFrameEncoders();
    EXPECT_EQ(indexOf(labels, "Foliage Coverage Prepass"), static_cast<std::ptrdiff_t>(labels.size()));
    EXPECT_EQ(indexOf(labels, "Early Instance HZB Culling"), static_cast<std::ptrdiff_t>(labels.size()));
    EXPECT_EQ(indexOf(labels, "Instance HZB Culling"), static_cast<std::ptrdiff_t>(labels.size()))
        << "without the split, seven leaves draw too few corners to pay for the pyramid";
    expectMatchesGoldenPicture("foliage_split", whole);
}

TEST_F(RenderGoldenTest, GoldenDecalOnAPlane)
{
    addFixedSun();
    addMesh("Ground", Mesh::CreatePlane(8.0f, 8.0f, 1, 1), Material::CreatePlastic({0.6f, 0.6f, 0.6f}, 0.9f),
        {0.0f, 0.0f, 0.0f});
    Entity* entity = scene.createEntity("Decal");
    entity->getTransform()->setLocalScale({2.0f, 1.0f, 1.0f});
    auto* decal = entity->addComponent<Decal>();
    decal->color = {0.9f, 0.1f, 0.1f, 1.0f};
    // A decal whose box is not a number is left out; it must not disturb the other.
    auto* broken = scene.createEntity("Broken decal")->addComponent<Decal>();
    broken->projectionOverrideEnabled = true;
    broken->projectionOverride(0, 0) = std::numeric_limits<float>::quiet_NaN();

    const Picture picture = render(false, false);
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_TRUE(std::find(lastFrameEncoders().begin(), lastFrameEncoders().end(), "Decal DBuffer")
        != lastFrameEncoders().end());
    const auto inside = meanAt(picture, {0.0f, 0.0f, 0.0f});
    const auto outside = meanAt(picture, {1.6f, 0.0f, 0.0f});
    EXPECT_GT(inside[0], inside[1] + 40.0) << "the decal tints the ground red";
    EXPECT_NEAR(outside[0], outside[1], 6.0) << "the ground stays grey past the box";
    expectMatchesGoldenPicture("decal_on_plane", picture);
}

TEST_F(RenderGoldenTest, CulledInstancesReportTheSlotsLastResultAndFallBackWhenBuffersFail)
{
    addFixedSun();
    const auto cube = Mesh::CreateCube(0.5f);
    const auto material = Material::CreatePlastic({0.7f, 0.6f, 0.5f}, 0.8f);
    std::vector<Entity*> cubes;
    // Four in view, six far to the side.
    for (int i = 0; i < 10; ++i) {
        Entity* entity = scene.createEntity("Cube " + std::to_string(i));
        entity->getTransform()->setLocalPosition(
            i < 4 ? Math::Vector3 {-1.5f + float(i), 0.5f, 0.0f} : Math::Vector3 {100.0f + float(i), 0.5f, 0.0f});
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(cube);
        meshRenderer->setMaterial(material);
        cubes.push_back(entity);
    }
    useGameView();
    const auto frame = [&] {
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        return renderer.frameDriver().getFrameStatistics().instanceVisible;
    };
    // Each slot's first frame reports its input; later ones what the slot's previous frame kept.
    EXPECT_EQ(frame(), 4u);
    cubes[4]->getTransform()->setLocalPosition({1.5f, 0.5f, -1.0f});
    EXPECT_EQ(frame(), 5u);
    EXPECT_EQ(frame(), 5u);
    cubes[5]->getTransform()->setLocalPosition({-1.5f, 0.5f, -1.0f});
    EXPECT_EQ(frame(), 4u);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().instanceInput, 6u);
    EXPECT_EQ(frame(), 5u);

    // A renderer whose argument buffer cannot be made draws the batch directly, every instance of it.
    Renderer other;
    {
        LogCapture quiet;
        ASSERT_TRUE(other.initialize(nullptr));
    }
    other.getDevice()->setFaultInjector(
        {{}, [](GPU::AllocationKind kind, size_t size) { return kind == GPU::AllocationKind::Buffer && size == 1280; }});
    auto otherLayer = std::make_shared<RenderSurfaceLayer>();
    other.renderTargets().setCurrent(Pool::Game);
    other.setMetalLayer(otherLayer.get(), false);
    otherLayer->setDrawableSize(kWidth, kHeight);
    other.setViewportSize(float(kWidth), float(kHeight), true);
    other.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    EXPECT_EQ(other.instanceCulling().getBuffer(0, InstanceCulling::BufferKind::Indirect), nullptr);
    EXPECT_EQ(other.frameDriver().getFrameStatistics().instanceVisible, 6u);
    EXPECT_EQ(other.frameDriver().getFrameStatistics().drawnInstances, 6u);
    GPU::CommandBuffer* last = other.frameDriver().getInFlightCommandBuffer(0);
    ASSERT_NE(last, nullptr);
    last->waitUntilCompleted();
    for (const GPU::CommandBufferEncoderInfo& info : last->encoderInfos())
        EXPECT_EQ(info.label.find("Culling"), std::string::npos) << info.label;
    {
        LogCapture quiet;
        other.shutdown();
    }
}

// The culling kernels read records through a texel view of the instance buffer. Where none can be made the
// batch is drawn directly, and the view is not asked for again while the buffer stays.
TEST_F(RenderGoldenTest, CulledInstancesFallBackWhenTheRecordViewCannotBeMade)
{
    addFixedSun();
    for (int i = 0; i < 6; ++i) {
        Entity* entity = scene.createEntity("Cube " + std::to_string(i));
        entity->getTransform()->setLocalPosition({-2.5f + float(i), 0.5f, 0.0f});
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(Mesh::CreateCube(0.5f));
        meshRenderer->setMaterial(Material::CreatePlastic({0.7f, 0.6f, 0.5f}, 0.8f));
    }
    useGameView();
    auto asked = std::make_shared<std::atomic<int>>(0);
    renderer.getDevice()->setFaultInjector({{}, [asked](GPU::AllocationKind kind, size_t) {
        if (kind != GPU::AllocationKind::TextureBuffer)
            return false;
        ++*asked;
        return true;
    }});
    for (int frame = 0; frame < 2 * int(Renderer::kFrameSlots); ++frame) {
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnInstances, 6u) << "frame " << frame;
    }
    EXPECT_EQ(asked->load(), int(Renderer::kFrameSlots));
    renderer.getDevice()->setFaultInjector({});
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot);
        ASSERT_NE(inFlight, nullptr);
        inFlight->waitUntilCompleted();
        for (const GPU::CommandBufferEncoderInfo& info : inFlight->encoderInfos())
            EXPECT_EQ(info.label.find("Culling"), std::string::npos) << info.label;
    }
}

TEST_F(RenderGoldenTest, CullingPhasesCopyWholeRecordsOfTheSurvivors)
{
    addFixedSun();
    // 70 in view (two groups of 64, the second partly filled), 30 far to the side; each with its own
    // rotation and non-uniform scale, so model and normal matrices differ in every word.
    std::vector<Math::Matrix4x4> matrices;
    for (int i = 0; i < 100; ++i) {
        const bool inView = i < 70;
        const Math::Vector3 position = inView ? Math::Vector3 {-1.5f + 0.3f * float(i % 10), 0.2f * float(i / 10), 0.0f}
                                              : Math::Vector3 {200.0f + float(i), 0.5f, 0.0f};
        const Math::Vector3 axis = Math::Vector3 {1.0f, float(i % 3), float(i % 5) + 0.5f}.normalized();
        matrices.push_back(Math::Matrix4x4::TRS(position, Math::Quaternion::FromAxisAngle(axis, 0.1f * float(i)),
            {1.0f + 0.01f * float(i), 0.5f, 0.8f + 0.02f * float(i % 7)}));
    }
    Entity* field = scene.createEntity("Field");
    auto* instanced = field->addComponent<InstancedMeshRenderer>();
    // Spheres in 0.1 m boxes, with corners enough (two per pixel) for the occlusion phase to run.
    instanced->setMesh(Mesh::CreateSphere(0.05f, 16, 8));
    instanced->setMaterial(Material::CreatePlastic({0.7f, 0.6f, 0.5f}, 0.8f));
    instanced->setInstances(matrices);
    std::vector<InstanceDataGPU> expected;
    for (int i = 0; i < 70; ++i) {
        InstanceDataGPU record;
        std::memcpy(record.model, matrices[size_t(i)].m, sizeof(record.model));
        std::memcpy(record.normalMatrix, matrices[size_t(i)].normalMatrix().m, sizeof(record.normalMatrix));
        const float noLightmap[4] = {1.0f, 1.0f, 0.0f, 0.0f};
        std::memcpy(record.lightmapScaleOffset, noLightmap, sizeof(noLightmap));
        expected.push_back(record);
    }

    useGameView();
    renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    GPU::CommandBuffer* last = renderer.frameDriver().getInFlightCommandBuffer(0);
    ASSERT_NE(last, nullptr);
    last->waitUntilCompleted();
    const std::vector<std::string> labels = lastFrameEncoders();
    ASSERT_NE(std::find(labels.begin(), labels.end(), "Instance HZB Culling"), labels.end());

    // Which expected record a stored one equals byte for byte; -1 for none.
    const auto find = [&](const InstanceDataGPU& stored) {
        for (size_t e = 0; e < expected.size(); ++e)
            if (std::memcmp(&stored, &expected[e], sizeof(stored)) == 0)
                return int(e);
        return -1;
    };
    // The frustum phase's output holds the 70 in view, in any order; the occlusion phase's output (back in
    // the instance buffer) a subset of them.
    GPU::Buffer* visible = renderer.instanceCulling().getBuffer(0, InstanceCulling::BufferKind::Visible);
    GPU::Buffer* counters = renderer.instanceCulling().getBuffer(0, InstanceCulling::BufferKind::Counters);
    GPU::Buffer* instances = renderer.frameUploads().getInstanceBuffer(0);
    ASSERT_TRUE(visible && counters && instances && visible->contents() && counters->contents()
        && instances->contents());
    ASSERT_GE(visible->length(), 70 * sizeof(InstanceDataGPU));
    const uint32_t occlusionSurvivors = *static_cast<const uint32_t*>(counters->contents());
    ASSERT_LE(occlusionSurvivors, 70u);
    EXPECT_GT(occlusionSurvivors, 0u);
    const std::pair<GPU::Buffer*, uint32_t> outputs[] = {{visible, 70u}, {instances, occlusionSurvivors}};
    for (const auto& [buffer, count] : outputs) {
        SCOPED_TRACE(buffer == visible ? "frustum phase" : "occlusion phase");
        std::vector<bool> seen(expected.size(), false);
        for (uint32_t r = 0; r < count; ++r) {
            InstanceDataGPU stored;
            std::memcpy(&stored, static_cast<const uint8_t*>(buffer->contents()) + size_t(r) * sizeof(stored),
                sizeof(stored));
            const int match = find(stored);
            ASSERT_GE(match, 0) << "record " << r << " is no whole copy of an instance in view";
            EXPECT_FALSE(seen[size_t(match)]) << "record " << r << " repeats instance " << match;
            seen[size_t(match)] = true;
        }
    }
}

// Batches of different meshes: each is tested with its own bounds and count and compacted into its own run
// of the output, while the camera planes are shared by all. The last one's third group of 64 lies wholly past
// the frustum phase's survivors, so the occlusion phase has nothing to test there.
TEST_F(RenderGoldenTest, CullingKeepsEachBatchsOwnBoundsCountAndRange)
{
    addFixedSun();
    struct BatchCase {
        float cubeSize;
        int inView, aside;
        float row;
    };
    const BatchCase cases[] = {{0.1f, 6, 4, 0.0f}, {0.2f, 3, 5, 0.3f}, {0.1f, 70, 70, 0.6f}};
    std::vector<std::vector<Math::Matrix4x4>> inViewMatrices;
    for (size_t b = 0; b < std::size(cases); ++b) {
        std::vector<Math::Matrix4x4> matrices, inView;
        for (int i = 0; i < cases[b].inView + cases[b].aside; ++i) {
            // In view: apart, ten to a row, in front of the camera, each batch from its own row up; aside: far
            // to the right.
            const Math::Vector3 position = i < cases[b].inView
                ? Math::Vector3 {-1.2f + 0.25f * float(i % 10), cases[b].row + 0.25f * float(i / 10), 0.0f}
                : Math::Vector3 {300.0f + float(i), 0.5f, 0.0f};
            matrices.push_back(Math::Matrix4x4::Translation(position));
            if (i < cases[b].inView)
                inView.push_back(matrices.back());
        }
        inViewMatrices.push_back(inView);
        Entity* field = scene.createEntity("Field " + std::to_string(b));
        auto* instanced = field->addComponent<InstancedMeshRenderer>();
        // A sphere in the cube's box, with corners enough for the occlusion phase to run.
        instanced->setMesh(Mesh::CreateSphere(0.5f * cases[b].cubeSize, 24, 12));
        instanced->setMaterial(Material::CreatePlastic({0.7f, 0.6f, 0.5f}, 0.8f));
        instanced->setInstances(matrices);
    }

    useGameView();
    renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    GPU::CommandBuffer* last = renderer.frameDriver().getInFlightCommandBuffer(0);
    ASSERT_NE(last, nullptr);
    last->waitUntilCompleted();
    const std::vector<std::string> labels = lastFrameEncoders();
    ASSERT_NE(std::find(labels.begin(), labels.end(), "Instance HZB Culling"), labels.end());

    // After both phases the survivors are back in the instance buffer, each batch's from its first slot.
    GPU::Buffer* counters = renderer.instanceCulling().getBuffer(0, InstanceCulling::BufferKind::Counters);
    GPU::Buffer* instances = renderer.frameUploads().getInstanceBuffer(0);
    ASSERT_TRUE(counters && instances && counters->contents() && instances->contents());
    uint32_t firstSlot = 0;
    for (size_t b = 0; b < std::size(cases); ++b) {
        SCOPED_TRACE("batch " + std::to_string(b));
        const uint32_t kept = static_cast<const uint32_t*>(counters->contents())[b];
        ASSERT_EQ(kept, uint32_t(cases[b].inView));
        std::vector<bool> seen(inViewMatrices[b].size(), false);
        for (uint32_t r = 0; r < kept; ++r) {
            InstanceDataGPU stored;
            std::memcpy(&stored,
                static_cast<const uint8_t*>(instances->contents()) + size_t(firstSlot + r) * sizeof(stored),
                sizeof(stored));
            bool matched = false;
            for (size_t m = 0; m < inViewMatrices[b].size() && !matched; ++m) {
                if (!seen[m] && std::memcmp(stored.model, inViewMatrices[b][m].m, sizeof(stored.model)) == 0) {
                    seen[m] = matched = true;
                }
            }
            EXPECT_TRUE(matched) << "slot " << firstSlot + r << " holds no unseen in-view instance of the batch";
        }
        firstSlot += uint32_t(cases[b].inView + cases[b].aside);
    }
}

/// Mean absolute difference per colour channel of two pictures of one size.
double meanDifference(const Picture& a, const Picture& b)
{
    double total = 0.0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        total += i % 4 == 3 ? 0.0 : std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    return total / static_cast<double>(a.width * a.height * 3);
}

/// Sum of squared differences between horizontal neighbours over a box of fractions: a blurred edge spreads
/// the same step over more pixels, so this falls.
double sharpness(const Picture& p, float x0, float y0, float x1, float y1)
{
    double total = 0.0;
    for (uint32_t y = uint32_t(y0 * p.height); y < uint32_t(y1 * p.height); ++y)
        for (uint32_t x = uint32_t(x0 * p.width); x + 1 < uint32_t(x1 * p.width); ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = int(p.rgba[(size_t(y) * p.width + x) * 4 + c])
                    - int(p.rgba[(size_t(y) * p.width + x + 1) * 4 + c]);
                total += double(d * d);
            }
    return total;
}

TEST_F(RenderGoldenTest, GoldenDepthOfFieldBlursWhatIsOutOfFocus)
{
    addFixedSun();
    auto paint = std::make_shared<Material>("Paint");
    paint->albedo = {0.9f, 0.3f, 0.2f, 1.0f};
    auto far = std::make_shared<Material>("Far");
    far->albedo = {0.2f, 0.4f, 0.9f, 1.0f};
    addMesh("Near", Mesh::CreateCube(0.6f), paint, {-0.8f, 1.0f, 2.5f});
    addMesh("Far", Mesh::CreateCube(2.0f), far, {1.5f, 1.0f, -12.0f});
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.contactShadows = false;
    const Picture sharp = render(false, false);
    post.depthOfField = true;
    // The near cube's front face lies 3.35 m along the view.
    post.dofFocusDistance = 3.35f;
    post.dofAperture = 2.0f;
    const Picture blurred = render(false, false);
    ASSERT_EQ(blurred.width, kWidth);
    const auto nearAt = screenOf({-0.8f, 1.0f, 2.5f}), farAt = screenOf({1.5f, 1.0f, -12.0f});
    const auto box = [](const std::array<float, 2>& p, float half) {
        return std::array<float, 4> {p[0] - half, p[1] - half, p[0] + half, p[1] + half};
    };
    const auto farBox = box(farAt, 0.08f), nearBox = box(nearAt, 0.1f);
    EXPECT_LT(sharpness(blurred, farBox[0], farBox[1], farBox[2], farBox[3]),
        0.7 * sharpness(sharp, farBox[0], farBox[1], farBox[2], farBox[3]))
        << "the far cube's edges soften";
    EXPECT_GT(sharpness(blurred, nearBox[0], nearBox[1], nearBox[2], nearBox[3]),
        0.8 * sharpness(sharp, nearBox[0], nearBox[1], nearBox[2], nearBox[3]))
        << "the cube in focus stays sharp";
    expectMatchesGoldenPicture("depth_of_field", blurred);
}

TEST_F(RenderGoldenTest, GoldenMotionBlurOverTwoFramesOfAMovingCamera)
{
    addFixedSun();
    auto paint = std::make_shared<Material>("Paint");
    paint->albedo = {0.9f, 0.8f, 0.2f, 1.0f};
    addMesh("Pole", Mesh::CreateCube(0.5f), paint, {0.0f, 1.0f, 0.0f});
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.contactShadows = false;
    Transform* cameraTransform = camera->getEntity()->getTransform();
    // Two frames, the camera sliding 0.4 m sideways between them (well below a cut).
    const auto twoFrames = [&] {
        renderer.frameDriver().viewTemporalState().previousFrameValid = false;
        cameraTransform->setLocalPosition({-0.4f, 2.0f, 6.0f});
        render(false, false);
        cameraTransform->setLocalPosition({0.0f, 2.0f, 6.0f});
        renderer.renderTargets().setCurrent(Pool::Game);
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot)
            if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        const auto image = layer->presentationLayer()->copyLastPresentedImage();
        Picture picture;
        if (image) {
            picture = {image->width, image->height, image->bytes};
            for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
                std::swap(picture.rgba[i], picture.rgba[i + 2]);
        }
        return picture;
    };
    const Picture still = twoFrames();
    post.motionBlur = true;
    post.motionBlurStrength = 1.0f;
    const Picture blurred = twoFrames();
    ASSERT_EQ(blurred.width, kWidth);
    const auto pole = screenOf({0.0f, 1.0f, 0.0f});
    const float x0 = pole[0] - 0.12f, x1 = pole[0] + 0.12f, y0 = pole[1] - 0.05f, y1 = pole[1] + 0.05f;
    EXPECT_LT(sharpness(blurred, x0, y0, x1, y1), 0.8 * sharpness(still, x0, y0, x1, y1))
        << "the pole's sides smear along the camera's motion";
    expectMatchesGoldenPicture("motion_blur", blurred);
}

TEST_F(RenderGoldenTest, GoldenOcclusionInACorner)
{
    addFixedSun();
    auto plaster = std::make_shared<Material>("Plaster");
    plaster->albedo = {0.8f, 0.8f, 0.8f, 1.0f};
    auto wall = Mesh::CreateCube(1.0f);
    Entity* back = addMesh("Back wall", wall, plaster, {0.0f, 1.0f, -1.5f});
    back->getTransform()->setLocalScale({4.0f, 2.0f, 0.2f});
    Entity* side = addMesh("Side wall", wall, plaster, {-1.5f, 1.0f, 0.0f});
    side->getTransform()->setLocalScale({0.2f, 2.0f, 3.0f});
    Entity* floor = addMesh("Floor", wall, plaster, {0.0f, -0.1f, 0.0f});
    floor->getTransform()->setLocalScale({4.0f, 0.2f, 4.0f});
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.contactShadows = false;
    const Picture open = render(false, false);
    post.ssao = true;
    post.ssaoStrength = 2.0f;
    post.ssaoRadius = 0.8f;
    const Picture occluded = render(false, false);
    ASSERT_EQ(occluded.width, kWidth);
    const Math::Vector3 corner {-1.35f, 0.05f, -1.35f}, middle {0.5f, 0.05f, 0.5f};
    EXPECT_LT(luminance(meanAt(occluded, corner)), 0.9 * luminance(meanAt(open, corner))) << "the corner darkens";
    EXPECT_GT(luminance(meanAt(occluded, middle)), 0.95 * luminance(meanAt(open, middle)))
        << "the open floor stays as it was";
    expectMatchesGoldenPicture("occlusion_corner", occluded);
}

TEST_F(RenderGoldenTest, GoldenUpscaledAgainstNative)
{
    addFixedSun();
    auto clay = std::make_shared<Material>("Clay");
    clay->albedo = {0.8f, 0.5f, 0.3f, 1.0f};
    addMesh("Cube", Mesh::CreateCube(1.0f), clay, {0.0f, 0.5f, 0.0f});
    auto ground = std::make_shared<Material>("Ground");
    ground->albedo = {0.5f, 0.55f, 0.5f, 1.0f};
    Entity* floor = addMesh("Floor", Mesh::CreateCube(1.0f), ground, {0.0f, -0.05f, 0.0f});
    floor->getTransform()->setLocalScale({8.0f, 0.1f, 8.0f});
    scene.getSettings().postProcess.contactShadows = false;
    const Picture native = render(false, false);

    SceneQualitySettings quality;
    quality.renderScale = 0.5f;
    quality.upscaler = 1;
    renderer.quality().apply(quality);
    Picture upscaled;
    for (int i = 0; i < 3; ++i)
        upscaled = render(false, false);
    EXPECT_TRUE(renderer.frameDriver().getFrameStatistics().upscaled);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().renderWidth, kWidth / 2);
    ASSERT_EQ(upscaled.width, kWidth);
    EXPECT_LE(meanDifference(native, upscaled), 4.0);
    expectMatchesGoldenPicture("upscaled", upscaled);
}

TEST_F(RenderGoldenTest, DepthPyramidLevelsHoldTheFarthestDepthOfWhatTheyCover)
{
    // 150 x 90 makes odd levels (75 x 45, 37 x 22 ...): their last row and column take three source texels.
    constexpr uint32_t width = 150, height = 90;
    addFixedSun();
    // A wall filling the view that recedes to the right and downwards, so the extra texels are the farthest.
    Entity* wall = addMesh("Wall", Mesh::CreateCube(1.0f), Material::CreateDefault(), {0.0f, 0.0f, -6.0f});
    wall->getTransform()->setLocalScale({80.0f, 80.0f, 0.1f});
    wall->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, 0.3f)
        * Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, 0.25f));
    // The pyramid is built for GPU culling, which needs an instanced batch drawing two corners a pixel.
    Entity* cube = scene.createEntity("Ball");
    cube->getTransform()->setLocalPosition({0.5f, 1.5f, 2.0f});
    auto* meshRenderer = cube->addComponent<MeshRenderer>();
    meshRenderer->setMesh(Mesh::CreateSphere(0.3f, 96, 48));
    meshRenderer->setMaterial(Material::CreateDefault());
    useGameView(width, height);
    renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
    lastFrameEncoders();

    const RenderTargetState& targets = renderer.renderTargets().record(Pool::Game);
    ASSERT_TRUE(targets.hzbTexture);
    ASSERT_EQ(targets.hzbMipCount, 8u);
    std::vector<std::vector<float>> levels;
    for (uint32_t level = 0; level < targets.hzbMipCount; ++level) {
        const uint32_t w = std::max(1u, width >> level), h = std::max(1u, height >> level);
        levels.emplace_back(size_t(w) * h);
        ASSERT_TRUE(targets.hzbTexture->getBytes(levels.back().data(), w * 4, {{0, 0, 0}, {w, h, 1}}, level));
    }
    EXPECT_LT(*std::max_element(levels[0].begin(), levels[0].end()), 1.0f) << "the wall fills the view";
    EXPECT_LT(levels[1][74], levels[1][74 + 75 * 44]) << "depth grows to the bottom";
    EXPECT_LT(levels[1][72], levels[1][74]) << "and to the right";
    for (uint32_t level = 1; level < targets.hzbMipCount; ++level) {
        const uint32_t sw = std::max(1u, width >> (level - 1)), sh = std::max(1u, height >> (level - 1));
        const uint32_t w = std::max(1u, width >> level), h = std::max(1u, height >> level);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Two source texels each way, three on the last texel of an odd source.
                const uint32_t xs = (x == w - 1 && sw % 2 == 1) ? 3 : 2, ys = (y == h - 1 && sh % 2 == 1) ? 3 : 2;
                float farthest = 0.0f;
                for (uint32_t j = 0; j < ys; ++j)
                    for (uint32_t i = 0; i < xs; ++i)
                        farthest = std::max(farthest,
                            levels[level - 1][std::min(2 * y + j, sh - 1) * sw + std::min(2 * x + i, sw - 1)]);
                ASSERT_EQ(levels[level][y * w + x], farthest) << "level " << level << " texel " << x << ", " << y;
            }
    }
}

TEST_F(RenderGoldenTest, GoldenSpotAndPointShadowsOnTheGround)
{
    // No sun: the lamp up on the left throws the cube's shadow to the right, onto the ground at the origin.
    const struct Case {
        Light::Type type;
        uint32_t resolution;
        const char* golden;
    } cases[] = {{Light::Type::Spot, 512, "spot_shadow_ground"}, {Light::Type::Point, 256, "point_shadow_ground"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        scene.destroyAllEntities();
        Entity* cameraEntity = scene.createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
        cameraEntity->getTransform()->setLocalPosition({0.0f, 3.0f, 6.0f});
        cameraEntity->getTransform()->lookAt({0.0f, 0.0f, 0.0f});
        addGround();
        addMesh("Cube", Mesh::CreateCube(0.8f), Material::CreateDefault(), {-0.8f, 0.4f, 0.0f});
        Light* lamp = addLocalLight(c.type, {-2.5f, 3.0f, 0.0f}, c.resolution);
        const Picture shadowed = render(false, false);
        ASSERT_EQ(shadowed.width, kWidth);
        lamp->castsShadows = false;
        const Picture open = render(false, false);
        lamp->castsShadows = true;

        const Math::Vector3 inShadow {0.0f, 0.0f, 0.0f}, aside {0.0f, 0.0f, 1.4f};
        EXPECT_LT(luminance(meanAt(shadowed, inShadow)), 0.6 * luminance(meanAt(open, inShadow)));
        EXPECT_NEAR(luminance(meanAt(shadowed, aside)), luminance(meanAt(open, aside)), 6.0)
            << "ground the cube does not hide stays lit";
        expectMatchesGoldenPicture(c.golden, shadowed);
    }
}

TEST_F(RenderGoldenTest, GoldenInsetShadowOfASkinnedCharacter)
{
    // Shadow quality 0 gives point lights no cube maps: the character's shadow comes from its inset map only.
    SceneQualitySettings quality = renderer.quality().settings();
    quality.shadowQuality = 0;
    renderer.quality().apply(quality);
    camera->getEntity()->getTransform()->setLocalPosition({0.0f, 3.0f, 6.0f});
    camera->getEntity()->getTransform()->lookAt({0.0f, 0.0f, 0.0f});
    addGround();
    addSkinnedColumn({-0.8f, 0.0f, 0.0f}).second->applyBoneMatrices(
        {Math::Matrix4x4::Identity, Math::Matrix4x4::Identity});
    addLocalLight(Light::Type::Point, {-2.5f, 3.0f, 0.0f}, 256);

    const Picture inset = render(false, false);
    ASSERT_EQ(inset.width, kWidth);
    scene.getSettings().postProcess.perObjectShadows = false;
    const Picture without = render(false, false);

    // The column's shadow falls on the ground to its right; the inset map takes 72% of the lamp's light
    // there, the ambient light stays.
    const Math::Vector3 inShadow {0.7f, 0.0f, 0.0f}, aside {0.7f, 0.0f, 1.4f};
    EXPECT_LT(luminance(meanAt(inset, inShadow)), 0.75 * luminance(meanAt(without, inShadow)));
    EXPECT_NEAR(luminance(meanAt(inset, aside)), luminance(meanAt(without, aside)), 6.0);
    expectMatchesGoldenPicture("inset_shadow_ground", inset);
}

TEST_F(RenderGoldenTest, ShadowDebugViewsShowOneKindOfMapEach)
{
    camera->getEntity()->getTransform()->setLocalPosition({0.0f, 3.0f, 6.0f});
    camera->getEntity()->getTransform()->lookAt({0.0f, 0.0f, 0.0f});
    addGround();
    addMesh("Cube", Mesh::CreateCube(0.8f), Material::CreateDefault(), {-0.8f, 0.4f, 0.0f});
    addLocalLight(Light::Type::Spot, {-2.5f, 3.0f, 0.0f}, 512);
    const Math::Vector3 inShadow {0.0f, 0.0f, 0.0f}, aside {0.0f, 0.0f, 1.4f};
    const struct Case {
        int mode;
        bool spotShadowShown;
    } cases[] = {{1, true}, {4, true}, {3, false}, {5, false}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        renderer.environment().lighting().setShadowDebugMode(c.mode);
        const Picture picture = render(false, false);
        ASSERT_EQ(picture.width, kWidth);
        const double shadow = luminance(meanAt(picture, inShadow)), lit = luminance(meanAt(picture, aside));
        EXPECT_GT(lit, 400.0) << "what no map hides shows white";
        if (c.spotShadowShown)
            EXPECT_LT(shadow, 0.25 * lit);
        else
            EXPECT_NEAR(shadow, lit, 10.0);
    }
    // View 7: the ground's normal, +y, shows green.
    renderer.environment().lighting().setShadowDebugMode(7);
    const auto rgb = meanAt(render(false, false), aside);
    EXPECT_GT(rgb[1], rgb[0] + 40.0);
    EXPECT_GT(rgb[1], rgb[2] + 40.0);
}

TEST_F(RenderGoldenTest, TheMostTexturedMainVariantsStayWithinTheTextureUnits)
{
    // Terrain layers, emission, surface effects, decals, lightmap and every shadow map at once: the variants
    // that sample the most textures still build, bounded and unbounded, with and without the debug view.
    for (uint8_t bounded : {0, 1})
        for (uint8_t debug : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "bounded " << int(bounded) << " debug " << int(debug));
            PipelineStateKey key;
            key.baseFlags[0] = key.baseFlags[1] = key.baseFlags[2] = 1;
            key.lightmapped = 1;
            key.featureBits = 0xFF;
            key.boundedFragment = bounded;
            key.shadowDebugView = debug;
            key.fogEnabled = 1;
            LogCapture capture;
            EXPECT_TRUE(renderer.materialPipelines().getPipelineStateRef(key)) << capture.errors();
        }
}

TEST_F(RenderGoldenTest, PrepassNormalsClearFacingTheViewerAndShowDrawnSurfaces)
{
    addFixedSun();
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.enabled = true;
    post.ssao = true;
    addMesh("Cube", Mesh::CreateCube(1.0f), Material::CreateDefault(), {0.0f, 0.5f, 0.0f});
    render(false, false);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().prepassDrawCalls, 1u);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().prepassTriangles, 12u);

    const GPU::Ref<GPU::Texture>& normals = renderer.renderTargets().record(Pool::Game).normalTexture;
    ASSERT_TRUE(normals);
    const uint32_t w = normals->width(), h = normals->height();
    std::vector<uint8_t> texels(size_t(w) * h * 4);
    ASSERT_TRUE(normals->getBytes(texels.data(), w * 4, {{0, 0, 0}, {w, h, 1}}, 0));
    // Nothing drawn in the top-left corner: the clear value, an up-facing normal (0.5, 0.5, 1) and alpha 1.
    EXPECT_NEAR(texels[0], 128, 1);
    EXPECT_NEAR(texels[1], 128, 1);
    EXPECT_EQ(texels[2], 255);
    EXPECT_EQ(texels[3], 255);
    // The cube's top faces up in the world: up on the screen too.
    const auto top = screenOf({0.0f, 1.0f, 0.2f});
    const uint8_t* texel = &texels[(size_t(top[1] * h) * w + size_t(top[0] * w)) * 4];
    EXPECT_GT(texel[1], 180) << "view-space y";
}

TEST_F(RenderGoldenTest, BillboardBatchesStandUprightFacingTheCamera)
{
    addFixedSun();
    const auto post = Mesh::CreateCube(1.0f);
    const auto material = std::make_shared<Material>("Post");
    material->albedo = {0.1f, 0.02f, 0.02f, 1.0f};
    material->emission = {1.0f, 0.1f, 0.1f};
    material->emissionStrength = 1.0f;
    material->billboardEnabled = true;
    for (int i = 0; i < 3; ++i) {
        Entity* entity = scene.createEntity("Post " + std::to_string(i));
        entity->getTransform()->setLocalPosition({-1.5f + 1.5f * static_cast<float>(i), 0.8f, 0.0f});
        entity->getTransform()->setLocalScale({0.4f, 1.6f, 0.4f});
        auto* meshRenderer = entity->addComponent<MeshRenderer>();
        meshRenderer->setMesh(post);
        meshRenderer->setMaterial(material);
    }
    struct RedBox {
        size_t pixels = 0;
        uint32_t minX = UINT32_MAX, maxX = 0, minY = UINT32_MAX, maxY = 0;
    };
    auto redOf = [](const Picture& picture) {
        RedBox box;
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x) {
                const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
                if (p[0] > p[1] + 60 && p[0] > p[2] + 60) {
                    ++box.pixels;
                    box.minX = std::min(box.minX, x);
                    box.maxX = std::max(box.maxX, x);
                    box.minY = std::min(box.minY, y);
                    box.maxY = std::max(box.maxY, y);
                }
            }
        return box;
    };
    // From the front and from the side (a quarter turn about the posts): posts drawn as meshes and as
    // billboards cover about the same upright area.
    const std::array<std::pair<Math::Vector3, float>, 2> views {{{{0.0f, 2.0f, 6.0f}, 0.0f}, {{6.0f, 2.0f, 0.0f}, 1.5707964f}}};
    for (const auto& [position, yaw] : views) {
        SCOPED_TRACE(yaw);
        camera->getEntity()->getTransform()->setLocalPosition(position);
        camera->getEntity()->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, yaw)
            * Math::Quaternion::FromAxisAngle(Math::Vector3::UnitX, -0.26f));
        material->billboardStart = 50.0f;
        material->billboardEnd = 60.0f;
        const RedBox meshes = redOf(render(false, false));
        material->billboardStart = 1.0f;
        material->billboardEnd = 2.0f;
        const RedBox billboards = redOf(render(false, false));
        EXPECT_EQ(renderer.frameDriver().getFrameStatistics().drawnInstances, 3u);
        ASSERT_GT(meshes.pixels, 100u);
        EXPECT_GT(billboards.pixels, meshes.pixels * 6 / 10);
        EXPECT_LT(billboards.pixels, meshes.pixels * 14 / 10);
        EXPECT_GT(billboards.maxY - billboards.minY, (meshes.maxY - meshes.minY) * 8 / 10) << "upright";
    }
}

TEST_F(RenderGoldenTest, WindSwayedVerticesStoreTheMotionTheyAreDrawnWith)
{
    addFixedSun();
    scene.getSettings().postProcess.motionBlur = true;
    // A 0.3 m wide, 3 m tall pole whose mesh rises from its pivot, so the wind leans it by 0.1 x strength x
    // height x sway: with strength 2, speed 10, scale 0 and no gust, 0.2 m per metre times sin(10 t).
    auto cube = Mesh::CreateCube(1.0f);
    std::vector<Vertex> vertices = cube->vertices;
    for (Vertex& v : vertices)
        v.position = {v.position.x * 0.3f, (v.position.y + 0.5f) * 3.0f, v.position.z * 0.3f};
    auto pole = std::make_shared<Mesh>();
    pole->setVertices(vertices);
    pole->setIndices(cube->indices);
    auto material = std::make_shared<Material>("Reed");
    material->windEnabled = true;
    material->windStrength = 2.0f;
    material->windSpeed = 10.0f;
    material->windScale = 0.0f;
    material->windGust = 0.0f;
    material->windDirection = {1.0f, 0.0f, 0.0f};
    addMesh("Reed", pole, material, {0.0f, 0.0f, 0.0f});
    useGameView();
    const float savedTime = Time::s_UnscaledTime;
    const float quarter = 3.14159265f / 20.0f; // sin(10 t) goes from 0 to 1
    struct Case {
        float from, to, lean; // lean per metre at `to` minus that at `from`
    } cases[] = {{0.0f, quarter, 0.2f}, {quarter, 2.0f * quarter, -0.2f}, {quarter, quarter, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        Time::s_UnscaledTime = c.from;
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        Time::s_UnscaledTime = c.to;
        renderer.renderScene(&scene, camera, RenderOptions::forGameView(false), nullptr);
        lastFrameEncoders();
        const GPU::Ref<GPU::Texture>& velocity = renderer.renderTargets().record(Pool::Game).velocityTexture;
        ASSERT_TRUE(velocity);
        const uint32_t w = velocity->width(), h = velocity->height();
        std::vector<uint16_t> texels(size_t(w) * h * 2);
        ASSERT_TRUE(velocity->getBytes(texels.data(), w * 4, {{0, 0, 0}, {w, h, 1}}, 0));
        // 2.5 m up the pole, where it is drawn now: the stored motion is the way that point went on screen.
        const float height = 2.5f;
        const float leanNow = 0.2f * std::sin(10.0f * c.to) * height;
        const Math::Vector3 now {leanNow, height, 0.0f}, before {leanNow - c.lean * height, height, 0.0f};
        const auto uvNow = screenOf(now), uvBefore = screenOf(before);
        const uint32_t x = uint32_t(uvNow[0] * w), y = uint32_t(uvNow[1] * h);
        const float vx = HdrImage::halfToFloat(texels[(size_t(y) * w + x) * 2]);
        const float vy = HdrImage::halfToFloat(texels[(size_t(y) * w + x) * 2 + 1]);
        const float ex = uvNow[0] - uvBefore[0], ey = uvNow[1] - uvBefore[1];
        EXPECT_NEAR(vx, ex, 0.2f * std::abs(ex) + 0.002f);
        EXPECT_NEAR(vy, ey, 0.2f * std::abs(ey) + 0.002f);
    }
    Time::s_UnscaledTime = savedTime;
}

TEST_F(RenderGoldenTest, InstancedBatchesDrawAsTheSameMeshesDrawnOneByOne)
{
    // The main pass only shades where its depth equals the prepass depth or lies nearer, so an instanced
    // prepass placing a vertex differently from the main pass leaves holes or seams in the batch. The
    // ground shows the shadows the batch casts, whole or through the cutout's holes.
    addFixedSun();
    addMesh("Ground", Mesh::CreatePlane(12.0f, 12.0f, 1, 1),
        Material::CreatePlastic({0.7f, 0.7f, 0.7f}, 0.9f), {0.0f, -0.3f, 0.0f});
    const auto cube = Mesh::CreateCube(1.0f);
    struct Case {
        const char* name;
        std::shared_ptr<Material> material;
        std::vector<Math::Matrix4x4> instances;
        Picture reference;
        Entity* field = nullptr;
    };
    Case cases[2];
    cases[0].name = "opaque";
    cases[0].material = Material::CreatePlastic({0.8f, 0.5f, 0.2f}, 0.6f);
    cases[1].name = "cutout";
    cases[1].material = leafMaterial();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.material);
        std::vector<Entity*> single;
        for (int i = 0; i < 12; ++i) {
            Entity* entity = addMesh("Cube " + std::to_string(i), cube, c.material,
                {-2.0f + 0.8f * float(i % 6), 0.4f + 0.9f * float(i / 6), -0.6f * float(i % 3)});
            const Math::Vector3 axis = Math::Vector3 {0.3f + 0.1f * float(i), 1.0f, -0.4f}.normalized();
            entity->getTransform()->setLocalRotation(
                Math::Quaternion::FromAxisAngle(axis, 0.37f * float(i + 1)));
            entity->getTransform()->setLocalScale({0.35f, 0.5f + 0.03f * float(i), 0.28f});
            single.push_back(entity);
            c.instances.push_back(entity->getTransform()->getWorldMatrix());
        }
        c.reference = render(false, false);
        for (Entity* entity : single)
            entity->setActive(false);
        c.field = scene.createEntity("Field");
        auto* batch = c.field->addComponent<InstancedMeshRenderer>();
        batch->setMesh(cube);
        batch->setMaterial(c.material);
        batch->setInstances(c.instances);
        c.field->setActive(false);
    }

    // The CPU instanced path first: once the culling buffers exist, the failing allocation no longer matters.
    for (const bool gpuCulling : {false, true}) {
        SCOPED_TRACE(gpuCulling ? "GPU culled" : "CPU instanced");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.field->setActive(true);
            GPU::FaultInjector faults;
            if (!gpuCulling)
                faults.failAllocation = [](GPU::AllocationKind kind, size_t size) {
                    return kind == GPU::AllocationKind::Buffer && size == 1280;
                };
            renderer.getDevice()->setFaultInjector(faults);
            const Picture batched = render(false, false);
            renderer.getDevice()->setFaultInjector({});
            c.field->setActive(false);
            const std::vector<std::string> labels = lastFrameEncoders();
            EXPECT_EQ(
                std::count(labels.begin(), labels.end(), "Instance Frustum Culling"), gpuCulling ? 1 : 0);
            ASSERT_EQ(batched.rgba.size(), c.reference.rgba.size());
            size_t differing = 0;
            int worst = 0;
            for (size_t i = 0; i < c.reference.rgba.size(); ++i) {
                const int d = std::abs(int(batched.rgba[i]) - int(c.reference.rgba[i]));
                worst = std::max(worst, d);
                differing += d > 4 ? 1 : 0;
            }
            EXPECT_EQ(differing, 0u) << "worst channel difference " << worst;
            EXPECT_GT(luminance(meanAt(batched, c.instances[3].getTranslation())), 150.0)
                << "the batch shows";
        }
    }
}

} // namespace
