// The sorted transparency stage on the GL layer: which texture it draws into (the colour, or the pool's
// copy of an upscaled colour), when the copy is made, reused and released, how the GPU memory report
// lists the copies, and what the sorted frame tells the extensions.
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/GpuMemoryReport.h"
#include "Rendering/Frame/Extensions/SortedTransparency.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/CapturedLog.h"
#include "Support/GPUTestContext.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using namespace Solvarin;
using Json = nlohmann::json;

namespace {

// Calls the stage functions directly on hand-made frame contexts instead of rendering whole
// frames. Each test sets just the inputs it is about and looks at the returned texture, the pool's
// copy or the filled record.
class SortedTransparencyFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        // The same 64 x 32 size and BGRA8 format as the textures of cleared(), with one sample.
        renderer.ensureRenderTargets(64, 32, 1, static_cast<int32_t>(GPU::PixelFormat::BGRA8Unorm));
        cameraEntity = scene.createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
    }
    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
    }

    /// A frame of the scene on a new command buffer; `sorted` says the scene has sorted data.
    FrameContext frame(bool sorted, bool upscaled)
    {
        // Fields not set below keep their defaults; no frame setup runs that would fill in
        // lighting or camera data, so a test that needs them sets them itself.
        FrameContext made;
        made.scene = &scene;
        made.camera = camera;
        made.cameraEntity = cameraEntity;
        // Every context owns a new command buffer. run() commits it, so a context serves for one
        // run only.
        made.commandBuffer = renderer.getCommandQueue()->commandBuffer();
        made.features.sortedExtensionData = sorted;
        made.upscaleEncoded = upscaled;
        return made;
    }
    /// Runs the stage on `color` and completes the frame's command buffer.
    GPU::Ref<GPU::Texture> run(FrameContext& made, const GPU::Ref<GPU::Texture>& color)
    {
        // The stage only encodes into the context's command buffer, so it has to come before the
        // commit. The wait lets the caller read texels of the result right away.
        GPU::Ref<GPU::Texture> result = RendererFrameStages::renderSortedTransparency(renderer, made, color);
        made.commandBuffer->commit();
        made.commandBuffer->waitUntilCompleted();
        return result;
    }
    const GPU::Ref<GPU::Texture>& poolCopy()
    {
        // Looks up the copy of whichever pool is current at the time of the call; null means that
        // the pool holds no copy.
        return renderer.sortedTransparency().getCopyTexture(static_cast<size_t>(renderer.renderTargets().current()));
    }
    /// A 64 x 32 BGRA8 texture cleared to `rgba` by a render pass of its own.
    GPU::Ref<GPU::Texture> cleared(const std::array<double, 4>& rgba)
    {
        auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::BGRA8Unorm, 64, 32, false);
        // RenderTarget is needed for the clear pass below, ShaderRead for reading the texture as a
        // source.
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        // Private storage is not reachable from the CPU, which is why the colour is written by a
        // render pass.
        desc.storageMode = GPU::StorageMode::Private;
        GPU::Ref<GPU::Texture> texture = renderer.getDevice()->newTexture(desc);
        auto commandBuffer = renderer.getCommandQueue()->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = texture;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
        pass.colorAttachments[0].clearColor = {rgba[0], rgba[1], rgba[2], rgba[3]};
        // The pass draws nothing: the clear load action fills the texture and the store action
        // keeps the result. The encoder must be ended before the commit.
        commandBuffer->renderCommandEncoder(pass)->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        return texture;
    }

    Renderer renderer;
    Scene scene {"Sorted frames"};
    Entity* cameraEntity = nullptr;
    Camera* camera = nullptr;
    TempFolder folder;
};

TEST_F(SortedTransparencyFrame, AnUpscaledColourIsDrawnThroughThePoolsCopy)
{
    // Opaque red, which is stored as the bytes 0, 0, 255, 255 in BGRA order; hence the checks of
    // texel[2] and texel[1] below.
    const GPU::Ref<GPU::Texture> color = cleared({1.0, 0.0, 0.0, 1.0});
    FrameContext first = frame(true, true);
    const GPU::Ref<GPU::Texture> target = run(first, color);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target, color) << "the upscaler's output stays as it is";
    EXPECT_EQ(target, poolCopy());
    EXPECT_EQ(target->pixelFormat(), color->pixelFormat());
    EXPECT_EQ(target->width(), 64u);
    EXPECT_EQ(target->height(), 32u);
    // The copy needs both usages: the stage draws into it, and later passes can read it.
    EXPECT_EQ(target->usage() & (GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget),
        GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget);
    const std::array<uint8_t, 4> texel = GPU::Test::readTexel(target, 10, 10);
    EXPECT_EQ(texel[2], 255) << "the copy starts as the colour (BGRA)";
    EXPECT_EQ(texel[1], 0);

    // The GPU memory report lists the pool's copy; the pools without one are left out.
    const std::string path = folder / "report.json";
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.gpuMemoryReport().dumpSnapshot(&scene, path, nullptr)) << quiet.errors();
    }
    std::ifstream file(path);
    const Json report = Json::parse(file);
    std::vector<std::string> composites;
    for (const Json& entry : report["resources"]) {
        const std::string name = entry["name"];
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        if (name.rfind("Sorted transparency", 0) == 0) {
            composites.push_back(name);
            EXPECT_EQ(entry["category"], "render_targets");
        }
    }
    // Comparing the whole list checks two things at once: the name ends in the current pool's
    // number, and no other pool has an entry.
    EXPECT_EQ(composites, (std::vector<std::string> {"Sorted transparency temporal-safe composite "
                              + std::to_string(static_cast<int>(renderer.renderTargets().current()))}));

    // A second context is needed because the first one's command buffer is already committed.
    FrameContext again = frame(true, true);
    EXPECT_EQ(run(again, color), target) << "a copy of the same size and format is reused";

    // The pool's own colour texture, used as the input of a frame that was not upscaled.
    const GPU::Ref<GPU::Texture> other = renderer.renderTargets().live().colorTexture;
    ASSERT_NE(other, nullptr);
    FrameContext direct = frame(true, false);
    EXPECT_EQ(run(direct, other), other) << "a colour that is not the upscaler's is drawn into";
    EXPECT_EQ(poolCopy(), nullptr) << "the next frame without upscaling releases the copy";
}

TEST_F(SortedTransparencyFrame, WithoutSortedDataTheColourPassesThrough)
{
    const GPU::Ref<GPU::Texture> color = cleared({0.0, 1.0, 0.0, 1.0});
    FrameContext upscaled = frame(true, true);
    // The copy has to exist first, otherwise the check for null further down would hold even if
    // nothing were ever released.
    ASSERT_NE(run(upscaled, color), color);
    ASSERT_NE(poolCopy(), nullptr);

    // Still marked as upscaled, so the missing sorted data alone must cause both the pass-through
    // and the release.
    FrameContext none = frame(false, true);
    EXPECT_EQ(run(none, color), color);
    EXPECT_EQ(poolCopy(), nullptr);
    // Both flags ask for the stage here, yet without a colour the result is null.
    FrameContext noColor = frame(true, true);
    EXPECT_EQ(run(noColor, nullptr), nullptr);
    // The flag in the context only claims sorted data. The scene supplies no packets, so no item
    // is counted.
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().sortedItems, 0u);
}

TEST_F(SortedTransparencyFrame, TheSortedFrameDescribesCameraAndLighting)
{
    // A float target, while SetUp gave the renderer BGRA8 targets; the record is expected to
    // report hdr as 1.
    auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, 64, 32, false);
    desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
    const GPU::Ref<GPU::Texture> target = renderer.getDevice()->newTexture(desc);
    // In radians: the half angle is 0.5, which is the argument of the tangent in the pixel angle
    // below.
    camera->setFieldOfView(1.0f);
    camera->setNearClip(0.5f);
    camera->setFarClip(200.0f);
    EnvironmentLighting& lighting = renderer.environment().lighting();
    // An exposure set to 1 reaches the record as 2, so the record does not carry the setting
    // itself.
    lighting.setExposure(1.0f);
    // Removes the ambient contribution, which leaves the per-channel floors visible in the first
    // fill.
    lighting.setAmbientIntensity(0.0f);

    FrameContext made = frame(true, false);
    made.cameraPosition = {1.0f, 2.0f, 3.0f};
    // The same record is filled three times; each fill must replace the ambient of the one before
    // rather than add to it.
    SortedFrameTargets record;
    RendererFrameStages::fillSortedFrame(renderer, made, target, record);
    // The size and stage are what an extension reads to interpret the context, so a change of the
    // structure's layout shows up here.
    EXPECT_EQ(record.context.size, 168u);
    EXPECT_EQ(record.context.stage, 4u);
    EXPECT_EQ(record.context.sceneId, scene.getUUID().value());
    EXPECT_EQ(record.context.cameraEntity, cameraEntity->getUUID().value());
    EXPECT_EQ(record.context.width, 64u);
    EXPECT_EQ(record.context.colorTexture, target.get());
    // Depth comes from the pool's live targets even though the colour is a texture created by the
    // test.
    EXPECT_EQ(record.context.depthTexture, renderer.renderTargets().live().depthTexture.get());
    EXPECT_EQ(record.context.thirdTexture, nullptr);
    EXPECT_FLOAT_EQ(record.cameraPosition[1], 2.0f);
    // Height of the view at distance 1 divided by the 32 rows of the target: 2 x 0.5463 / 32 is
    // about 0.0341 per pixel.
    EXPECT_FLOAT_EQ(record.pixelAngle, 2.0f * std::tan(0.5f) / 32.0f);
    EXPECT_FLOAT_EQ(record.exposure, 2.0f);
    EXPECT_FLOAT_EQ(record.hdr, 1.0f);
    EXPECT_FLOAT_EQ(record.nearClip, 0.5f);
    EXPECT_FLOAT_EQ(record.farClip, 200.0f);
    // No ambient light and no main light: the floor of each channel.
    EXPECT_FLOAT_EQ(record.ambient[0], 0.035f);
    EXPECT_FLOAT_EQ(record.ambient[1], 0.04f);
    EXPECT_FLOAT_EQ(record.ambient[2], 0.05f);

    // A bright ambient is capped at 2; a main light adds 0.45 of its colour times its intensity.
    Entity* sun = scene.createEntity("Sun");
    Light* light = sun->addComponent<Light>();
    light->type = Light::Type::Directional;
    light->color = {1.0f, 0.0f, 0.0f};
    light->intensity = 1.0f;
    // Red and green stay below the cap of 2 and above the floors, so they come through unchanged;
    // blue, at 10, does not.
    lighting.setAmbientColor({0.1f, 0.2f, 10.0f});
    lighting.setAmbientIntensity(1.0f);
    // Adding the component to the scene is not enough: the fill reads the main light from the
    // context, which no frame setup has filled.
    made.lighting.mainLight = light;
    RendererFrameStages::fillSortedFrame(renderer, made, target, record);
    // Red is 0.1 + 0.45 x 1 x 1 = 0.55. The light has no green or blue, so green stays 0.2 and
    // blue is the capped 2.
    EXPECT_FLOAT_EQ(record.ambient[0], 0.1f + 0.45f);
    EXPECT_FLOAT_EQ(record.ambient[1], 0.2f);
    EXPECT_FLOAT_EQ(record.ambient[2], 2.0f);
    // The light stays the context's main light with its intensity of 1, so the flag alone takes
    // the 0.45 away again.
    light->runtimeSuppressed = true;
    RendererFrameStages::fillSortedFrame(renderer, made, target, record);
    EXPECT_FLOAT_EQ(record.ambient[0], 0.1f) << "a light suppressed at run time adds nothing";
}

} // namespace
