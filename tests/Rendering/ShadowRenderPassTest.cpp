// The shadow pass on the GL layer: initialisation, cascade caching, local and point maps, instanced draws and
// golden images of the depth it writes (tests/fixtures/render/golden, SOLVARIN_UPDATE_GOLDEN=1 rewrites).
#include "Rendering/Shadows/ShadowRenderPass.h"

#include "Assets/Images/PngWriter.h"
#include "Core/Log.h"
#include "Core/Math/Quaternion.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Visibility/FrameInstancing.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Support/GPUTestContext.h"
#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

using namespace Solvarin;
using Math::Quaternion;
using Math::Vector3;

namespace {

using Solvarin::Math::kPi;

// Fills the mesh's buffers from its CPU-side arrays and then marks it as uploaded. Indices are
// sent as 32-bit values. Vertices changed later need another call before the pass is expected to
// draw them.
void upload(GPU::Device& device, Mesh& mesh)
{
    mesh.setVertexBuffer(device.newBuffer(mesh.vertices.data(), mesh.vertices.size() * sizeof(Vertex),
        GPU::ResourceOptions::StorageModeShared));
    mesh.setIndexBuffer(device.newBuffer(mesh.indices.data(), mesh.indices.size() * sizeof(uint32_t),
        GPU::ResourceOptions::StorageModeShared));
    mesh.uploaded = true;
}

/// Depth texels of one slice region as 8-bit grey, nearest black.
std::vector<uint8_t> depthPicture(const GPU::Ref<GPU::Texture>& texture, uint32_t x, uint32_t y, uint32_t size,
    uint32_t slice = 0)
{
    // The region is size x size texels of 16-bit depth, so a row takes size x 2 bytes. x and y
    // select a tile inside an atlas, and slice an array layer or a cube face.
    std::vector<uint16_t> depth(size_t(size) * size);
    EXPECT_TRUE(texture->getBytes(depth.data(), size * 2, size_t(size) * size * 2,
        GPU::Region {GPU::Origin {x, y, 0}, GPU::Size {size, size, 1}}, 0, slice));
    // Only the high byte is kept: cleared depth 65535 becomes 255 and 0x8000 becomes 128.
    // Differences below 256 depth steps can vanish, so tests that need exact depth read the raw
    // values instead.
    std::vector<uint8_t> grey(depth.size());
    for (size_t i = 0; i < depth.size(); ++i)
        grey[i] = static_cast<uint8_t>(depth[i] >> 8);
    return grey;
}

// The helper returns void because the fatal assertions in it need that. Such a failure leaves this
// function only, and the calling test goes on.
void expectGolden(const std::string& name, const std::vector<uint8_t>& grey, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> rgba(grey.size() * 4);
    for (size_t i = 0; i < grey.size(); ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = grey[i];
        rgba[i * 4 + 3] = 255;
    }
    const auto golden = std::filesystem::path(SOLVARIN_FIXTURES_DIR) / "render" / "golden" / (name + ".png");
    // In update mode the image is written and nothing is compared, so a run with this variable set
    // says nothing about whether the depth is right.
    if (std::getenv("SOLVARIN_UPDATE_GOLDEN")) {
        ASSERT_TRUE(WriteRGBA8PNG(golden.string(), rgba.data(), int(width), int(height)));
        return;
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(golden.string().c_str(), &w, &h, &channels, 4);
    ASSERT_TRUE(pixels) << "no golden image at " << golden;
    ASSERT_EQ(uint32_t(w), width);
    ASSERT_EQ(uint32_t(h), height);
    size_t off = 0;
    // The picture is grey, so comparing the red channel is enough. A texel counts as different
    // beyond 3 steps of 255, which leaves room for small rounding differences between drivers.
    for (size_t i = 0; i < grey.size(); ++i)
        off += std::abs(int(pixels[i * 4]) - int(grey[i])) > 3 ? 1 : 0;
    stbi_image_free(pixels);
    // Up to one texel in 200 may differ. For a 512 x 512 tile, 262144 texels, that allows 1310.
    // Past the limit the actual picture is written out for comparison before the failure is
    // reported.
    if (off * 200 > grey.size()) {
        const auto out = std::filesystem::path(SOLVARIN_BINARY_DIR) / "test-output" / "golden";
        std::filesystem::create_directories(out);
        WriteRGBA8PNG((out / (name + ".actual.png")).string(), rgba.data(), int(width), int(height));
        ADD_FAILURE() << name << ": " << off << " texels differ";
    }
}

/// The library without one of its functions.
GPU::Ref<GPU::Library> libraryWithout(const GPU::Library& library, const std::string& left)
{
    // Rebuilds the text form of a shader library from the functions of a loaded one, leaving out a
    // single name. That makes a library which loads without an error but lacks one function, and
    // so exercises the pass's handling of missing shaders.
    std::string bytes = "SOLVARIN-SHADER-LIBRARY 1\n";
    for (const std::string& name : library.functionNames()) {
        if (name == left)
            continue;
        const GPU::Ref<GPU::Function> function = library.newFunction(name);
        const GPU::FunctionType type = function->functionType();
        const char* kind = type == GPU::FunctionType::Vertex ? "vertex"
            : type == GPU::FunctionType::Fragment            ? "fragment"
                                                             : "kernel";
        // Each entry is a line with name, kind and the source's byte count, followed by the source
        // itself. The count has to match the source exactly, as it tells where the next entry
        // begins.
        bytes += "function " + name + " " + kind + " " + std::to_string(function->source().size()) + "\n"
            + function->source() + "\n";
    }
    bytes += "end\n";
    std::string error;
    auto subset = GPU::Library::loadFromMemory(bytes, &error);
    EXPECT_TRUE(subset) << error;
    return subset;
}

/// A 10 m plane with a 1 m cube standing on it, a sun and a camera looking at them.
class ShadowRenderPassTest : public GPU::Test::GPUTest {
protected:
    void SetUp() override
    {
        GPUTest::SetUp();
        // A skip inside the base SetUp only returns from that function. Without this check the
        // code below would go on and use a device that may not exist.
        if (IsSkipped())
            return;
        library = ctx.device->newDefaultLibrary();
        ASSERT_TRUE(library);
        Entity* cameraEntity = scene.createEntity("Camera");
        camera = cameraEntity->addComponent<Camera>();
        camera->setNearClip(0.1f);
        // The short far plane keeps the cascade tight around the ground and the cube. Golden
        // images depend on this camera, the sun's rotation and the two meshes, so changing any of
        // them means writing the images again.
        camera->setFarClip(12.0f);
        camera->setAspectRatio(1.0f);
        cameraEntity->getTransform()->setLocalPosition({0.0f, 4.0f, 8.0f});
        cameraEntity->getTransform()->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitX, -0.45f));

        plane = addMesh("Ground", Mesh::CreatePlane(10.0f, 10.0f, 1, 1), {});
        cube = addMesh("Cube", Mesh::CreateCube(1.0f), {0.0f, 0.5f, 0.0f});

        sun = scene.createEntity("Sun")->addComponent<Light>();
        sun->type = Light::Type::Directional;
        sun->intensity = 3.0f;
        sun->cascadeCount = 1;
        // One cascade of 512 texels in a 512 atlas: the sun's tile fills the atlas, and tests that
        // need more than one tile configure a larger atlas or switch the sun's shadow off.
        sun->shadowResolution = 512;
        sun->getEntity()->getTransform()->setLocalRotation(
            Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.3f).normalized(), -1.0f));
        lighting.configureShadowAtlas(512, 1);
    }

    Entity* addMesh(const std::string& name, std::shared_ptr<Mesh> mesh, const Vector3& position)
    {
        upload(*ctx.device, *mesh);
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setLocalPosition(position);
        entity->addComponent<MeshRenderer>()->setMesh(mesh);
        return entity;
    }

    /// Three 0.5 m cubes in a row along z at `x`, drawn as one instanced batch whose records a test may
    /// rewrite in place.
    struct InstancedRow {
        // The draws refer to the mesh by raw pointer, so the row has to stay alive while they are
        // in use. The buffer is shared storage, which lets a test rewrite a record between frames
        // through its contents.
        std::shared_ptr<Mesh> mesh;
        GPU::Ref<GPU::Buffer> buffer;
        std::vector<InstancedShadowDraw> draws;
    };
    InstancedRow instancedRow(float x)
    {
        InstancedRow row {Mesh::CreateCube(0.5f), nullptr, {}};
        upload(*ctx.device, *row.mesh);
        std::vector<InstanceDataGPU> records(3);
        for (size_t i = 0; i < records.size(); ++i) {
            // The three cubes stand at z = -1, 0 and 1. A height of 0.25, half their edge, puts
            // them exactly on the ground.
            const Math::Matrix4x4 model = Math::Matrix4x4::Translation({x, 0.25f, float(i) - 1.0f});
            std::memcpy(records[i].model, model.m, 64);
        }
        row.buffer = ctx.device->newBuffer(records.data(), records.size() * sizeof(InstanceDataGPU),
            GPU::ResourceOptions::StorageModeShared);
        row.draws = {{row.mesh.get(), row.buffer, 0, 3, nullptr, row.mesh->bounds.center(),
            row.mesh->bounds.size(), false}};
        return row;
    }

    // The atlas size has to match the one given to the lighting system, as the tiles it hands out
    // are positions in that atlas. Tests that configure 1024 therefore pass 1024 here as well.
    bool initialize(uint32_t atlas = 512)
    {
        return pass.initialize(ctx.device, atlas, 1, library);
    }

    /// One execute on its own command buffer, waited for.
    void frame(const std::vector<InstancedShadowDraw>& instanced = {})
    {
        // The lighting frame has to come first, because the pass reads its cascades, tiles and
        // records. Waiting for the command buffer lets a test read textures and statistics right
        // after this returns.
        lighting.beginFrame(&scene, camera, 64, 64, nullptr);
        // The slot goes round 0, 1, 2 as it would with three frames in flight, so a test of
        // several frames also passes through the per-slot buffers.
        pass.setFrameSlot(slot++ % 3);
        auto commandBuffer = ctx.queue->commandBuffer();
        pass.execute(commandBuffer.get(), &scene, camera, lighting, instanced);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }

    GPU::Ref<GPU::Library> library;
    Scene scene {"Shadows"};
    Camera* camera = nullptr;
    Light* sun = nullptr;
    Entity* plane = nullptr;
    Entity* cube = nullptr;
    LightingSystem lighting;
    ShadowRenderPass pass;
    uint32_t slot = 0;
};

TEST_F(ShadowRenderPassTest, InitializeNeedsTheBasePipelinesAndAFailedPassStaysIdle)
{
    ASSERT_TRUE(initialize());
    EXPECT_TRUE(pass.isUsable());
    EXPECT_TRUE(pass.hasInstanceKernels());
    for (auto kind : {ShadowRenderPass::Directional, ShadowRenderPass::Spot, ShadowRenderPass::Point,
             ShadowRenderPass::Area}) {
        EXPECT_TRUE(pass.pipeline(kind, false, false, false));
        EXPECT_TRUE(pass.pipeline(kind, true, false, false));
        EXPECT_TRUE(pass.pipeline(kind, false, true, true));
        EXPECT_TRUE(pass.pipeline(kind, false, false, true));
        EXPECT_TRUE(pass.pipeline(kind, true, false, true));
    }
    // The sun's cutout pipelines: one for each pair of constants.
    std::set<const GPU::RenderPipelineState*> variants;
    for (int c0 = 0; c0 < 2; ++c0)
        for (int c1 = 0; c1 < 2; ++c1)
            variants.insert(pass.pipeline(ShadowRenderPass::Directional, false, false, true, c0, c1));
    EXPECT_EQ(variants.size(), 4u);
    EXPECT_EQ(variants.count(nullptr), 0u);
    // An atlas with one slice is a plain 2D texture, and one with two slices is an array. Code
    // that binds or reads the atlas has to expect both types.
    EXPECT_EQ(pass.atlasTexture()->textureType(), GPU::TextureType::Type2D);
    pass.shutdown();
    ASSERT_TRUE(pass.initialize(ctx.device, 256, 2, library));
    EXPECT_EQ(pass.atlasTexture()->textureType(), GPU::TextureType::Type2DArray);

    // Each base pipeline is needed.
    for (const char* left : {"shadow_dir_vertex", "shadow_spot_vertex", "shadow_point_vertex", "shadow_area_vertex",
             "shadow_clear_vertex"}) {
        SCOPED_TRACE(left);
        const GPU::Ref<GPU::Library> partial = libraryWithout(*library, left);
        ASSERT_TRUE(partial);
        // The pass is shut down before each new attempt, so a pipeline left from the successful
        // start can't make an incomplete library look usable.
        pass.shutdown();
        LogCapture log;
        EXPECT_FALSE(pass.initialize(ctx.device, 512, 1, partial));
        EXPECT_FALSE(pass.isUsable());
    }

    // A library without the shadow functions: the atlas exists, but the pass does no work.
    std::string error;
    auto empty = GPU::Library::loadFromMemory("SOLVARIN-SHADER-LIBRARY 1\nend\n", &error);
    ASSERT_TRUE(empty) << error;
    pass.shutdown();
    {
        LogCapture log;
        EXPECT_FALSE(pass.initialize(ctx.device, 512, 1, empty));
        EXPECT_NE(log.errors().find("ShadowRenderPass: missing shader shadow_dir_vertex"), std::string::npos);
        EXPECT_NE(log.errors().find("ShadowRenderPass: missing instance cull compute shaders"), std::string::npos);
    }
    EXPECT_TRUE(pass.atlasTexture());
    EXPECT_FALSE(pass.isUsable());
    // The frame goes through the normal path on purpose: a pass that isn't usable has to return
    // from execute without counting a frame or recording a draw.
    frame();
    EXPECT_EQ(pass.frameCounter(), 0u);
    EXPECT_EQ(pass.stats().drawCalls, 0u);
}

TEST_F(ShadowRenderPassTest, CubeShadowOnPlaneGolden)
{
    ASSERT_TRUE(initialize());
    frame();
    ASSERT_EQ(lighting.cascades().size(), 1u);
    const ShadowAtlasTile tile = lighting.cascades()[0].tile;
    ASSERT_TRUE(tile.valid);
    EXPECT_EQ(tile.size, 512u);
    EXPECT_EQ(pass.stats().drawCalls, 2u);
    EXPECT_EQ(pass.stats().categoryDrawCalls[0], 2u);
    // The ground plane has 2 triangles and the cube 12. Both are seen by the single cascade, which
    // gives two draw calls.
    EXPECT_EQ(pass.stats().triangles, 2u + 12u);
    EXPECT_EQ(pass.stats().allCasterCounts[0], 2u);
    EXPECT_EQ(pass.stats().cascadeRendered[0], 1u);
    EXPECT_EQ(pass.frameCounter(), 1u);
    const auto picture = depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size);
    // The cube is nearer the sun than the plane under it; texels outside the plane stay cleared.
    uint8_t nearest = 255;
    size_t cleared = 0;
    for (uint8_t v : picture) {
        nearest = std::min(nearest, v);
        cleared += v == 255 ? 1 : 0;
    }
    EXPECT_LT(nearest, 250);
    expectGolden("shadow_cascade_cube", picture, tile.size, tile.size);

    // Timing: the first pass of a frame takes the start sample, every pass the end sample.
    GPU::CounterSampleBufferDescriptor samples;
    samples.sampleCount = 16;
    std::string error;
    auto counters = ctx.device->newCounterSampleBuffer(samples, &error);
    ASSERT_TRUE(counters) << error;
    // Sample 0 is the start and sample 1 the end. The frame that follows has to use up the pending
    // start, or a later pass would write the start again and shorten the measured time.
    pass.setGpuTiming(counters, 0, 1);
    frame();
    EXPECT_FALSE(pass.timingStartPending()) << "the frame's passes consumed the start";
    constexpr uint32_t kNone = GPU::RenderPassSampleBufferAttachmentDescriptor::CounterDontSample;
    GPU::RenderPassDescriptor first, later;
    // The flag alone decides whether a pass gets the start sample. The end sample goes to both, so
    // with several passes the last one to finish leaves the final value.
    pass.attachGpuTiming(first, true);
    pass.attachGpuTiming(later, false);
    EXPECT_EQ(first.sampleBufferAttachments[0].startOfVertexSampleIndex, 0u);
    EXPECT_EQ(first.sampleBufferAttachments[0].endOfFragmentSampleIndex, 1u);
    EXPECT_EQ(later.sampleBufferAttachments[0].startOfVertexSampleIndex, kNone);
    EXPECT_EQ(later.sampleBufferAttachments[0].endOfFragmentSampleIndex, 1u);

    // Nothing to shadow and per-object shadows off: the execute returns before any work.
    sun->castsShadows = false;
    ShadowRenderPass::InsetSettings off;
    off.enabled = false;
    pass.setInsetSettings(off);
    const uint64_t frames = pass.frameCounter();
    frame();
    EXPECT_EQ(pass.frameCounter(), frames);
    EXPECT_FALSE(pass.timingStartPending());
}

TEST_F(ShadowRenderPassTest, CascadeCacheRestoresTheSameImageAndMovesForceRenders)
{
    // Two cascades of 512 need more room than the fixture's atlas, so both the lighting system and
    // the pass are set to 1024. The order matters: the atlas is configured before the frame that
    // places the tiles.
    sun->cascadeCount = 2;
    sun->shadowResolution = 512;
    lighting.configureShadowAtlas(1024, 1);
    ASSERT_TRUE(initialize(1024));
    frame();
    ASSERT_EQ(lighting.cascades().size(), 2u);
    const ShadowAtlasTile tile = lighting.cascades()[1].tile;
    EXPECT_EQ(pass.stats().cascadeRendered[1], 1u);
    EXPECT_EQ(pass.stats().cascadeCaptured[1], 1u);
    EXPECT_TRUE(pass.cascadeCacheValid(1));
    // The picture of a full render, taken while the cache has just been written. Later frames that
    // restore the cascade have to match it exactly, not within a tolerance.
    const auto full = depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size);

    frame();
    // A restored cascade counts as restored and not as rendered, even when it could simply stay in
    // the atlas. The counters therefore tell whether casters were drawn, not whether a copy took
    // place.
    EXPECT_EQ(pass.stats().cascadeRendered[0], 0u) << "nothing changed: cascade 0 stays in the atlas";
    EXPECT_EQ(pass.stats().cascadeRestored[0], 1u);
    EXPECT_EQ(pass.stats().cascadeRendered[1], 0u);
    EXPECT_EQ(pass.stats().cascadeRestored[1], 1u);
    EXPECT_EQ(pass.stats().cascadeCaptured[1], 0u);
    EXPECT_EQ(depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size), full)
        << "the restored cascade equals the full render";

    // A dynamic caster is drawn over the restored content; a moved static one forces a render.
    auto dither = std::make_shared<Material>("Test");
    dither->ditherEnabled = true;
    addMesh("Dithered", Mesh::CreateCube(0.5f), {2.0f, 0.25f, -6.0f})
        ->getComponent<MeshRenderer>()
        ->setMaterial(dither);
    frame(); // the static list is unchanged: restore plus overlay
    EXPECT_EQ(pass.stats().cascadeRestored[1], 1u);
    // The expectation follows the caster count, because the overlay takes place only if the small
    // cube falls into the second cascade. The same goes for the static count after the cube's move
    // below.
    EXPECT_EQ(pass.stats().cascadeOverlaid[1], pass.stats().dynamicCasterCounts[1] > 0 ? 1u : 0u);

    Transform* transform = cube->getTransform();
    // Storing the current matrix as the previous one before the move makes the two differ in the
    // next frame, which is what marks the cube as moved. Setting the position alone would not go
    // through that flag.
    transform->capturePreviousWorldMatrix();
    transform->setLocalPosition({0.0f, 0.6f, 0.0f});
    frame();
    EXPECT_EQ(pass.stats().cascadeRendered[1], pass.stats().staticCasterCounts[1] > 0 ? 1u : 0u);
}

TEST_F(ShadowRenderPassTest, TheWholeAtlasIsClearedOnlyWhenEveryCascadeIsDrawnAgain)
{
    sun->cascadeCount = 2;
    sun->shadowResolution = 512;
    // One execute, returning whether it cleared the whole atlas before its first cascade.
    const auto clearedWhole = [&]() {
        // Repeats the fixture's frame step, because the labels have to be read from the command
        // buffer and that helper keeps it to itself.
        lighting.beginFrame(&scene, camera, 64, 64, nullptr);
        pass.setFrameSlot(slot++ % 3);
        auto commandBuffer = ctx.queue->commandBuffer();
        pass.execute(commandBuffer.get(), &scene, camera, lighting, {});
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        std::vector<std::string> labels;
        for (const GPU::CommandBufferEncoderInfo& info : commandBuffer->encoderInfos())
            labels.push_back(info.label);
        const auto whole = std::find(labels.begin(), labels.end(), "Shadow Atlas Clear");
        // Compares positions in the label list: the clear has to come before the first cascade
        // pass. A missing label gives the end of the list, so a frame with a clear but no cascade
        // pass would count as cleared too.
        return whole != labels.end() && whole < std::find(labels.begin(), labels.end(), "Shadow Cascade");
    };
    lighting.configureShadowAtlas(1024, 1);
    ASSERT_TRUE(initialize(1024));
    EXPECT_TRUE(clearedWhole()) << "the first frame draws both cascades";
    const ShadowAtlasTile tile = lighting.cascades()[1].tile;
    const auto full = depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size);
    // Clearing the whole atlas in this frame would wipe tiles that are kept and not drawn again.
    // The picture check after it shows that the second cascade's depth is still there.
    EXPECT_FALSE(clearedWhole()) << "the cascades stay in place";
    EXPECT_EQ(pass.stats().cascadeRestored[1], 1u);
    EXPECT_EQ(depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size), full);

    // Two slices: the cascades clear their own tiles.
    pass.shutdown();
    // The texture type changes with the slice count, so the pass is shut down and set up again
    // with the same size and slices as the lighting system. Both cascades are drawn in this frame,
    // yet no clear of the whole atlas is expected.
    lighting.configureShadowAtlas(1024, 2);
    ASSERT_TRUE(pass.initialize(ctx.device, 1024, 2, library));
    EXPECT_FALSE(clearedWhole());
    EXPECT_EQ(pass.stats().cascadeRendered[1], 1u);
}

// Follows the cache through a motion. The first moving frame still copies the cascade, as the
// motion may end there. The second in a row skips the copy, which would be out of date a frame
// later, and marks the cache invalid. Once the cube rests, one more render fills the cache again,
// and the frame after that restores it.
TEST_F(ShadowRenderPassTest, ACascadeMovingFrameAfterFrameSkipsItsCaptureUntilTheMotionStops)
{
    sun->cascadeCount = 2;
    sun->shadowResolution = 512;
    lighting.configureShadowAtlas(1024, 1);
    ASSERT_TRUE(initialize(1024));
    frame();
    // Without this the rest would pass for the wrong reason: a cascade that doesn't contain the
    // cube has no cause to render again when it moves.
    ASSERT_GT(pass.stats().staticCasterCounts[1], 0u) << "the cube casts into cascade 1";
    EXPECT_EQ(pass.stats().cascadeCaptured[1], 1u);
    Transform* transform = cube->getTransform();
    const auto move = [&](float x) {
        transform->capturePreviousWorldMatrix();
        transform->setLocalPosition({x, 0.5f, 0.0f});
        frame();
    };
    move(0.2f);
    EXPECT_EQ(pass.stats().cascadeRendered[1], 1u);
    EXPECT_EQ(pass.stats().cascadeCaptured[1], 1u) << "one move may be the last";
    move(0.4f);
    EXPECT_EQ(pass.stats().cascadeRendered[1], 1u);
    EXPECT_EQ(pass.stats().cascadeCaptured[1], 0u) << "the second moving frame in a row";
    EXPECT_FALSE(pass.cascadeCacheValid(1));
    // Makes the previous matrix equal to the current one without a move, so this frame sees the
    // cube at rest.
    transform->capturePreviousWorldMatrix();
    frame();
    EXPECT_EQ(pass.stats().cascadeRendered[1], 1u) << "stopped: drawn again, as nothing was kept";
    EXPECT_EQ(pass.stats().cascadeCaptured[1], 1u);
    const ShadowAtlasTile tile = lighting.cascades()[1].tile;
    const auto drawn = depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size);
    // Nothing has changed since the cache was filled, so the cascade comes back without a render
    // and has to equal the depth drawn one frame earlier.
    frame();
    EXPECT_EQ(pass.stats().cascadeRendered[1], 0u);
    EXPECT_EQ(pass.stats().cascadeRestored[1], 1u);
    EXPECT_EQ(depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size), drawn);
}

TEST_F(ShadowRenderPassTest, CachedCascadeIsCopiedBackOnlyAfterSomethingWasDrawnOverIt)
{
    sun->cascadeCount = 2;
    lighting.configureShadowAtlas(1024, 1);
    ASSERT_TRUE(initialize(1024));
    frame();
    const ShadowAtlasTile tile = lighting.cascades()[1].tile;
    const auto full = depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size);
    EXPECT_TRUE(pass.cascadeHeldInAtlas(1)) << "the tile equals the cache it was just copied to";

    // A dithered (dynamic) caster is drawn over the cached content, then hidden again: the next frame must
    // copy the cache back, or the hidden caster's shadow would stay.
    auto dither = std::make_shared<Material>("Dither");
    dither->ditherEnabled = true;
    Entity* dithered = addMesh("Dithered", Mesh::CreateCube(1.0f), {2.0f, 0.5f, -6.0f});
    dithered->getComponent<MeshRenderer>()->setMaterial(dither);
    frame();
    ASSERT_EQ(pass.stats().cascadeOverlaid[1], 1u);
    // The tile now holds the cached depth plus the dithered cube, so it no longer equals the
    // cache. Treating it as held would leave the cube's shadow in the atlas after the cube is
    // gone.
    EXPECT_FALSE(pass.cascadeHeldInAtlas(1));
    EXPECT_NE(depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size), full);

    // Hiding the cube takes it out of the dynamic casters and leaves the static list as it was.
    // The cache is still good, so the cascade is copied back and not rendered.
    dithered->setActive(false);
    frame();
    EXPECT_EQ(pass.stats().cascadeRendered[1], 0u);
    EXPECT_EQ(pass.stats().cascadeRestored[1], 1u);
    EXPECT_EQ(depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size), full);
    EXPECT_TRUE(pass.cascadeHeldInAtlas(1));
    frame();
    EXPECT_EQ(depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size), full)
        << "kept without a copy, the tile still equals the full render";
}

TEST_F(ShadowRenderPassTest, AFailedFrameLeavesNoTileOrCacheBelievedInPlace)
{
    sun->cascadeCount = 2;
    lighting.configureShadowAtlas(1024, 1);
    ASSERT_TRUE(initialize(1024));
    // Two frames are needed: the first fills the tiles and the cache, and the second proves that
    // they are being reused before the failure is brought in.
    frame();
    frame();
    ASSERT_EQ(pass.stats().cascadeRendered[0], 0u);

    // The cube moves in a frame whose command buffer fails: none of its shadow work reaches the atlas.
    bool failing = true;
    GPU::FaultInjector injector;
    // The hook captures the flag by reference, so clearing the flag ends the failures without
    // installing another injector. It stays installed on the device until the empty injector
    // replaces it further down.
    injector.commandBufferFault = [&failing](const GPU::CommandBuffer&) {
        return failing ? GPU::CommandBufferError::Internal : GPU::CommandBufferError::None;
    };
    ctx.device->setFaultInjector(injector);
    cube->getTransform()->setLocalPosition({-1.5f, 0.5f, 1.0f});
    {
        LogCapture quiet;
        // The CPU side records this frame's work as if it had been done, but the GPU never runs
        // it. The bookkeeping has to be dropped afterwards, or the next frame would keep tiles
        // that still show the cube in its old place.
        frame();
    }
    failing = false;
    frame();
    EXPECT_EQ(pass.stats().cascadeRendered[0], 1u);
    EXPECT_EQ(pass.stats().cascadeRestored[1], 0u) << "the cache the failed frame meant to write is not used";
    std::vector<std::vector<uint8_t>> after;
    for (const CascadedSlice& cascade : lighting.cascades())
        after.push_back(depthPicture(pass.atlasTextureRef(), cascade.tile.x, cascade.tile.y, cascade.tile.size));
    // A pass set up from scratch draws the reference. It has no tiles or cache to believe in, so
    // equal pictures show that the recovered frame left nothing stale behind.
    ctx.device->setFaultInjector({});
    pass.shutdown();
    ASSERT_TRUE(initialize(1024));
    frame();
    for (size_t i = 0; i < after.size(); ++i) {
        const ShadowAtlasTile& tile = lighting.cascades()[i].tile;
        EXPECT_EQ(depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size), after[i]) << "cascade " << i;
    }
}

TEST_F(ShadowRenderPassTest, InstanceRecordsPastOneMebibyteAreNotReadBackAndCascadeZeroIsDrawn)
{
    ASSERT_TRUE(initialize());
    auto mesh = Mesh::CreateCube(0.05f);
    upload(*ctx.device, *mesh);
    // 7,281 records of 144 bytes fit in 1 MiB; 7,282 do not.
    for (const uint32_t count : {7281u, 7282u}) {
        SCOPED_TRACE(count);
        std::vector<InstanceDataGPU> records(count);
        // The cubes fill a grid 85 wide with 0.05 between centres, which starts at -2 in x and z
        // and stays on the ground plane. Record 85 begins the second row.
        for (uint32_t i = 0; i < count; ++i) {
            const Math::Matrix4x4 model
                = Math::Matrix4x4::Translation({float(i % 85) * 0.05f - 2.0f, 0.1f, float(i / 85) * 0.05f - 2.0f});
            std::memcpy(records[i].model, model.m, 64);
        }
        auto buffer = ctx.device->newBuffer(
            records.data(), records.size() * sizeof(InstanceDataGPU), GPU::ResourceOptions::StorageModeShared);
        const std::vector<InstancedShadowDraw> draws {
            {mesh.get(), buffer, 0, count, nullptr, mesh->bounds.center(), mesh->bounds.size(), false}};
        frame(draws);
        EXPECT_EQ(pass.stats().cascadeRendered[0], 1u);
        frame(draws);
        // Both frames use the same records. At 7281 they fit the limit, so the pass can tell that
        // they haven't changed and keeps the cascade. One record more puts them past it, and the
        // cascade is drawn in the second frame too.
        EXPECT_EQ(pass.stats().cascadeRendered[0], count == 7281u ? 0u : 1u);
    }
}

/// What a change between two frames may touch.
struct CascadeZeroScene {
    // Handles to what the test owns. The pointers don't own anything and are good only for the
    // test that filled them in.
    Light* sun = nullptr;
    Entity* cube = nullptr;
    GPU::Buffer* instances = nullptr;
    std::function<void()> addDitheredCaster;
};

/// One change between frames that must make the shadow pass draw cascade 0 again.
struct CascadeZeroChange {
    const char* name;
    // A plain function pointer, so the lambdas in the suite can't capture. Whatever a change needs
    // has to reach it through the scene argument.
    void (*apply)(CascadeZeroScene& scene);
};

// The test library finds this by argument lookup, so it has to sit in the same namespace as the
// type. Failures then show the change's name and not its raw bytes.
void PrintTo(const CascadeZeroChange& change, std::ostream* out)
{
    *out << change.name;
}

class ShadowCascadeZeroReuseTest : public ShadowRenderPassTest,
                                   public ::testing::WithParamInterface<CascadeZeroChange> { };

TEST_P(ShadowCascadeZeroReuseTest, KeptWhileNothingChangesAndDrawnAgainAfterTheChange)
{
    ASSERT_TRUE(initialize());
    const InstancedRow row = instancedRow(2.0f);
    const GPU::Ref<GPU::Buffer>& buffer = row.buffer;
    const std::vector<InstancedShadowDraw>& draws = row.draws;

    // The sequence is draw, keep, change, draw, and then a fresh pass. The second frame proves
    // that reuse is active, without which the redraw after the change would mean nothing.
    frame(draws);
    EXPECT_EQ(pass.stats().cascadeRendered[0], 1u);
    const ShadowAtlasTile first = lighting.cascades()[0].tile;
    const auto before = depthPicture(pass.atlasTextureRef(), first.x, first.y, first.size);
    frame(draws);
    EXPECT_EQ(pass.stats().cascadeRendered[0], 0u);
    EXPECT_EQ(pass.stats().cascadeRestored[0], 1u);
    // Zero draw calls cover the instanced batch as well: with the cascade kept, neither it nor the
    // scene's meshes are drawn.
    EXPECT_EQ(pass.stats().drawCalls, 0u);
    EXPECT_EQ(depthPicture(pass.atlasTextureRef(), first.x, first.y, first.size), before);

    // The lambda captures the fixture, because adding a mesh needs the device and the scene, which
    // the parameter's function can't reach.
    CascadeZeroScene handles {sun, cube, buffer.get(), [this] {
        auto dither = std::make_shared<Material>("Dither");
        dither->ditherEnabled = true;
        addMesh("Dithered", Mesh::CreateCube(1.0f), {-2.0f, 0.5f, -1.0f})->getComponent<MeshRenderer>()->setMaterial(dither);
    }};
    GetParam().apply(handles);
    frame(draws);
    EXPECT_EQ(pass.stats().cascadeRendered[0], 1u);
    // The tile is looked up again after the change, since a tile belongs to one frame's allocation
    // and the new one need not sit in the same place.
    const ShadowAtlasTile tile = lighting.cascades()[0].tile;
    const auto after = depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size);
    EXPECT_NE(after, before) << "the shadow follows the change";

    // A pass with no history draws the very same depth.
    pass.shutdown();
    // Starts over with the changed scene still in place. Matching depth shows that the redraw was
    // complete and not just different from before.
    ASSERT_TRUE(initialize());
    frame(draws);
    EXPECT_EQ(depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size), after);
}

INSTANTIATE_TEST_SUITE_P(Changes, ShadowCascadeZeroReuseTest,
    ::testing::Values(
        CascadeZeroChange {"SunTurns",
            [](CascadeZeroScene& scene) {
                // A turned sun changes the cascade's view and so all the depth in its tile, while
                // no caster has moved.
                scene.sun->getEntity()->getTransform()->setLocalRotation(
                    Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, -0.2f).normalized(), -0.8f));
            }},
        CascadeZeroChange {"CasterMovesWithoutAMovedFlag",
            [](CascadeZeroScene& scene) { scene.cube->getTransform()->setLocalPosition({-1.5f, 0.5f, 1.0f}); }},
        CascadeZeroChange {"CasterMovesThisFrame",
            [](CascadeZeroScene& scene) {
                // This case goes through the moved flag, while the one above it changes only the
                // world matrix. Reuse has to end in both, so the pass can't rely on the flag
                // alone.
                scene.cube->getTransform()->capturePreviousWorldMatrix();
                scene.cube->getTransform()->setLocalPosition({-1.5f, 0.5f, 1.0f});
            }},
        CascadeZeroChange {"InstanceRecordRewrittenInPlace",
            [](CascadeZeroScene& scene) {
                const Math::Matrix4x4 model = Math::Matrix4x4::Translation({-2.0f, 0.25f, 2.0f});
                // Writes the second record straight into the shared buffer. The buffer, offset and
                // count stay the same, so just a look at the contents can reveal the change.
                std::memcpy(static_cast<InstanceDataGPU*>(scene.instances->contents())[1].model, model.m, 64);
            }},
        CascadeZeroChange {"DynamicCasterAdded", [](CascadeZeroScene& scene) { scene.addDitheredCaster(); }}),
    [](const ::testing::TestParamInfo<CascadeZeroChange>& info) { return std::string(info.param.name); });

TEST_F(ShadowRenderPassTest, SpotTileGoldenAndBakedStaticLights)
{
    // With the sun's shadow off the spot is the one light left that casts, so the atlas has one
    // tile and the record list one entry.
    sun->castsShadows = false;
    Light* spot = scene.createEntity("Spot")->addComponent<Light>();
    spot->type = Light::Type::Spot;
    spot->intensity = 20.0f;
    spot->range = 12.0f;
    spot->spotAngle = 70.0f;
    spot->shadowResolution = 256;
    spot->getEntity()->getTransform()->setLocalPosition({1.0f, 5.0f, 1.0f});
    // A quarter turn about X points the spot's -Z straight down from a height of 5 onto the ground
    // and the cube.
    spot->getEntity()->getTransform()->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitX, -kPi / 2.0f));
    ASSERT_TRUE(initialize());
    frame();
    ASSERT_EQ(lighting.shadowData().size(), 1u);
    ASSERT_EQ(lighting.shadowAtlas().tiles.size(), 1u);
    const ShadowAtlasTile tile = lighting.shadowAtlas().tiles[0];
    EXPECT_EQ(pass.stats().drawCalls, 2u);
    EXPECT_EQ(pass.stats().categoryDrawCalls[0], 0u) << "local lights count no category";
    const auto drawn = depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size);
    expectGolden("shadow_spot_tile", drawn, tile.size, tile.size);

    // Under baked direct lighting a light that contributes to the bake is baked static only with mobility 0:
    // it leaves the static ground and cube to the bake. Stationary and movable ones still draw them.
    SceneStaticLightingSettings& baking = scene.getSettings().staticLighting;
    baking.enabled = true;
    baking.bakeDirectLighting = true;
    baking.lastBakeHash = "0123abcd";
    spot->contributeToStaticBake = true;
    struct Case {
        int mobility;
        bool bakedStatic;
    };
    // Mobility 0 comes up twice with other values between, so the tile has to change on the way in
    // and on the way out. Stale depth kept across a switch would fail one of the steps.
    for (const Case& c : {Case {1, false}, Case {0, true}, Case {2, false}, Case {0, true}}) {
        SCOPED_TRACE(c.mobility);
        spot->mobility = c.mobility;
        frame();
        ASSERT_EQ(lighting.shadowData().size(), 1u);
        const auto& lights = lighting.lightData();
        const auto spotData = std::find_if(lights.begin(), lights.end(), [](const LightGPUData& l) { return l.type == 2.0f; });
        ASSERT_NE(spotData, lights.end());
        // The mask 0x38 covers bits 3 to 5. Bit 3 is set for a light that contributes to the bake,
        // and bits 4 and 5 hold the mobility: 0 gives 8, 1 gives 24 and 2 gives 40.
        EXPECT_EQ(static_cast<uint32_t>(spotData->flags) & 0x38u, 8u | uint32_t(c.mobility) << 4);
        const ShadowAtlasTile now = lighting.shadowAtlas().tiles[0];
        const auto picture = depthPicture(pass.atlasTextureRef(), now.x, now.y, now.size);
        EXPECT_EQ(picture != drawn, c.bakedStatic);
    }
}

TEST_F(ShadowRenderPassTest, PointFacesGoldenAndTierReuse)
{
    sun->castsShadows = false;
    lighting.setShadowQuality(3);
    std::vector<Light*> points;
    for (int i = 0; i < 3; ++i) {
        Light* point = scene.createEntity("Point")->addComponent<Light>();
        point->type = Light::Type::Point;
        point->intensity = 20.0f;
        point->range = 8.0f;
        point->shadowResolution = 256;
        point->getEntity()->getTransform()->setLocalPosition({1.5f + float(i), 1.0f, 0.5f});
        points.push_back(point);
    }
    ASSERT_TRUE(initialize());
    frame();
    ASSERT_GE(pass.pointCubeTiers().size(), 1u);
    const GPU::Ref<GPU::Texture> tier = pass.pointCubeTiers()[0];
    ASSERT_TRUE(tier);
    EXPECT_EQ(tier->width(), 256u);
    // Six faces for each of three lights make 18 layers in one array. A light's faces lie
    // together, starting at six times its slot.
    EXPECT_EQ(tier->arrayLength(), 18u);
    EXPECT_GT(pass.stats().drawCalls, 0u);

    // The six faces of the first light side by side: +X, -X, +Y, -Y, +Z, -Z.
    std::vector<uint8_t> strip(size_t(256) * 6 * 256);
    for (uint32_t f = 0; f < 6; ++f) {
        const auto face = depthPicture(tier, 0, 0, 256, f);
        // Copies the faces row by row so that they lie side by side in an image 1536 wide. Row 1
        // of face 2 starts at (1 x 6 + 2) x 256 = 2048.
        for (uint32_t y = 0; y < 256; ++y)
            std::memcpy(&strip[(size_t(y) * 6 + f) * 256], &face[size_t(y) * 256], 256);
    }
    expectGolden("shadow_point_faces", strip, 256 * 6, 256);

    points[1]->castsShadows = false;
    points[2]->castsShadows = false;
    frame();
    // The test holds its own reference to the first texture, so that texture stays alive, and
    // equality means that the very same array is in use with one light where there were three.
    EXPECT_EQ(pass.pointCubeTiers()[0], tier) << "a smaller need reuses the tier";
}

/// What a change between two frames may touch in the point light scene.
struct PointCubeScene {
    // The same idea as for cascade 0, with two functions that add a caster or a second point light
    // through the fixture.
    Light* point = nullptr;
    Entity* cube = nullptr;
    GPU::Buffer* instances = nullptr;
    std::function<Entity*(const Vector3&)> addCaster;
    std::function<Light*()> addPoint;
};

/// One change between frames that must make the shadow pass draw the point light's faces again.
struct PointCubeChange {
    const char* name;
    void (*apply)(PointCubeScene& scene);
    /// The change moves what the faces show (a target made again shows the same depth).
    bool changesDepth = true;
};

void PrintTo(const PointCubeChange& change, std::ostream* out)
{
    *out << change.name;
}

class PointCubeReuseTest : public ShadowRenderPassTest, public ::testing::WithParamInterface<PointCubeChange> {
protected:
    /// The six faces of the first point light that has a shadow record, one after another.
    std::vector<uint8_t> firstPointFaces()
    {
        // Takes the first light of type 1, a point, with a shadow index that isn't negative. It
        // goes by the light data and not by a fixed record, so it still works once a second point
        // light has been added.
        for (const LightGPUData& light : lighting.lightData()) {
            const int index = int(light.shadowIndex);
            if (int(light.type) != 1 || index < 0)
                continue;
            // The record names everything needed to find the faces: the tier, the face size and
            // the slot. The layer is 6 x slot + face, so slot 1 covers layers 6 to 11.
            const ShadowGPUData& record = lighting.shadowData()[size_t(index)];
            const auto& tier = pass.pointCubeTiers().at(size_t(record.layerOrTier));
            const uint32_t size = uint32_t(record.atlasRect[0]);
            std::vector<uint8_t> faces;
            for (uint32_t f = 0; f < 6; ++f) {
                const auto face = depthPicture(tier, 0, 0, size, 6 * uint32_t(record.texelSizeOrSlot) + f);
                faces.insert(faces.end(), face.begin(), face.end());
            }
            return faces;
        }
        // A fatal assertion can't be used in a function that returns a value, so the failure is
        // recorded and an empty picture returned.
        ADD_FAILURE() << "no point light has a shadow record";
        return {};
    }
};

TEST_P(PointCubeReuseTest, KeptWhileNothingChangesAndDrawnAgainAfterTheChange)
{
    sun->castsShadows = false;
    Light* point = scene.createEntity("Point")->addComponent<Light>();
    point->type = Light::Type::Point;
    point->intensity = 20.0f;
    point->range = 8.0f;
    point->shadowResolution = 256;
    point->getEntity()->getTransform()->setLocalPosition({1.5f, 1.0f, 0.5f});
    ASSERT_TRUE(initialize());
    const InstancedRow row = instancedRow(3.0f);
    const GPU::Ref<GPU::Buffer>& buffer = row.buffer;
    const std::vector<InstancedShadowDraw>& draws = row.draws;

    frame(draws);
    // The six faces take more than one draw each on average, as the ground, the cube and the
    // instanced row all lie around the light.
    EXPECT_GT(pass.stats().drawCalls, 6u);
    const auto before = firstPointFaces();
    frame(draws);
    EXPECT_EQ(pass.stats().drawCalls, 0u) << "neither the casters nor the instanced draws are drawn again";
    EXPECT_EQ(pass.localReuseStats().cubesKept, 1u);
    EXPECT_EQ(pass.localReuseStats().cubesDrawn, 0u);
    EXPECT_EQ(firstPointFaces(), before);

    PointCubeScene handles {point, cube, buffer.get(),
        [this](const Vector3& at) { return addMesh("Added", Mesh::CreateCube(0.6f), at); },
        [this] {
            Light* second = scene.createEntity("Second")->addComponent<Light>();
            second->type = Light::Type::Point;
            // This range matches the first light's, and so does the resolution of 256 below. The
            // new light therefore falls into the same tier, which then needs 12 layers in place of
            // 6.
            second->range = 8.0f;
            second->shadowResolution = 256;
            second->getEntity()->getTransform()->setLocalPosition({-1.5f, 1.0f, 0.5f});
            return second;
        }};
    GetParam().apply(handles);
    frame(draws);
    EXPECT_GT(pass.stats().drawCalls, 0u);
    EXPECT_GE(pass.localReuseStats().cubesDrawn, 1u);
    const auto after = firstPointFaces();
    // Making the tier array again loses its contents, so the faces are drawn once more although
    // they show the same depth. That case is judged by the draw counters alone.
    if (GetParam().changesDepth) {
        EXPECT_NE(after, before) << "the shadow follows the change";
    }
    frame(draws);
    EXPECT_EQ(pass.stats().drawCalls, 0u) << "kept again once nothing changes";

    // A pass with no history draws the very same depth.
    pass.shutdown();
    ASSERT_TRUE(initialize());
    // Compared with the picture from before the shutdown, this shows that the faces drawn after
    // the change hold nothing from the earlier state.
    frame(draws);
    EXPECT_EQ(firstPointFaces(), after);
}

INSTANTIATE_TEST_SUITE_P(Changes, PointCubeReuseTest,
    ::testing::Values(
        PointCubeChange {"LightMoves",
            [](PointCubeScene& scene) {
                // Moving the light shifts the view of all six faces at once, even those that see
                // no caster other than the ground.
                scene.point->getEntity()->getTransform()->setLocalPosition({1.0f, 1.5f, 0.0f});
            }},
        PointCubeChange {"RangeChanges", [](PointCubeScene& scene) { scene.point->range = 7.0f; }},
        PointCubeChange {"ResolutionChanges", [](PointCubeScene& scene) { scene.point->shadowResolution = 512; }},
        PointCubeChange {"CasterMoves",
            [](PointCubeScene& scene) { scene.cube->getTransform()->setLocalPosition({-1.0f, 0.5f, 1.0f}); }},
        PointCubeChange {"CasterAdded", [](PointCubeScene& scene) { scene.addCaster({0.5f, 0.3f, -1.5f}); }},
        PointCubeChange {"CasterStopsCasting",
            [](PointCubeScene& scene) { scene.cube->getComponent<MeshRenderer>()->setCastShadows(false); }},
        PointCubeChange {"InstanceRecordRewrittenInPlace",
            [](PointCubeScene& scene) {
                // As in the cascade suite, the record changes behind an unchanged buffer and
                // count. The new place at x = 1.5, z = 2.5 is still within the light's range of 8.
                const Math::Matrix4x4 model = Math::Matrix4x4::Translation({1.5f, 0.25f, 2.5f});
                std::memcpy(static_cast<InstanceDataGPU*>(scene.instances->contents())[1].model, model.m, 64);
            }},
        PointCubeChange {"TierArrayMadeAgain", [](PointCubeScene& scene) { scene.addPoint(); }, false}),
    [](const ::testing::TestParamInfo<PointCubeChange>& info) { return std::string(info.param.name); });

/// What a change between two frames may touch in the spot light scene.
struct LocalTileScene {
    Light* spot = nullptr;
    Entity* cube = nullptr;
    GPU::Buffer* instances = nullptr;
    std::function<Entity*(const Vector3&)> addCaster;
};

/// One change between two frames and whether the spot light's tile must be drawn again after it.
struct LocalTileChange {
    const char* name;
    void (*apply)(LocalTileScene& scene);
    // True unless a case says otherwise. A case with false has to leave both the counters and the
    // depth as they were.
    bool redraws = true;
};

void PrintTo(const LocalTileChange& change, std::ostream* out)
{
    *out << change.name;
}

/// Spot and area lights pointing down into the fixture's scene, and what their tiles hold.
class LocalTileTest : public ShadowRenderPassTest {
protected:
    // Places a light that shines straight down, with a 256 tile and a cone of 70 degrees. A caller
    // can change range, intensity or area size before the next frame.
    Light* addLocal(const char* name, Light::Type type, const Vector3& at)
    {
        Light* light = scene.createEntity(name)->addComponent<Light>();
        light->type = type;
        light->intensity = 20.0f;
        light->range = 12.0f;
        light->spotAngle = 70.0f;
        light->shadowResolution = 256;
        light->getEntity()->getTransform()->setLocalPosition(at);
        light->getEntity()->getTransform()->setLocalRotation(
            Quaternion::FromAxisAngle(Vector3::UnitX, -kPi / 2.0f));
        return light;
    }

    /// The atlas tile of the light's shadow record this frame.
    ShadowAtlasTile tileOf(const Light* light)
    {
        // Goes through the prepared lights to the record, since the record itself doesn't say
        // which light it belongs to. The light must have received a shadow in the latest frame.
        for (const PreparedLight& prepared : lighting.preparedLights()) {
            if (prepared.light != light || prepared.shadowIndex < 0)
                continue;
            const ShadowGPUData& record = lighting.shadowData()[size_t(prepared.shadowIndex)];
            const float side = float(lighting.shadowAtlas().size);
            // The record stores fractions of the atlas. The sides used in these tests are powers
            // of two, so the product is exact and the cut to an integer loses nothing: 0.5 x 512
            // is 256.
            return {true, uint32_t(record.atlasRect[0] * side), uint32_t(record.atlasRect[1] * side),
                uint32_t(record.atlasRect[2] * side), 0};
        }
        ADD_FAILURE() << "the light has no shadow record";
        return {};
    }

    std::vector<uint8_t> tileDepth(const Light* light)
    {
        const ShadowAtlasTile tile = tileOf(light);
        return tile.valid ? depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size)
                          : std::vector<uint8_t> {};
    }

    /// Drawn and kept spot and area tiles of the last frame.
    std::pair<uint32_t, uint32_t> tiles() const
    {
        // The pair is drawn first, then kept. Tiles(1, 0) reads as one tile drawn and none kept in
        // the last frame.
        return {pass.localReuseStats().tilesDrawn, pass.localReuseStats().tilesKept};
    }

    /// The tile's depth drawn by a pass with no history.
    std::vector<uint8_t> freshDepth(const Light* light, const std::vector<InstancedShadowDraw>& draws = {})
    {
        // Throws away the pass's history and runs a frame of its own, so counters read afterwards
        // belong to the new pass. It sets up the default 512 atlas and suits tests that use that
        // size.
        pass.shutdown();
        EXPECT_TRUE(initialize());
        frame(draws);
        return tileDepth(light);
    }

    using Tiles = std::pair<uint32_t, uint32_t>;
};

class LocalTileReuseTest : public LocalTileTest, public ::testing::WithParamInterface<LocalTileChange> { };

TEST_P(LocalTileReuseTest, KeptWhileNothingChangesAndDrawnAgainAfterTheChange)
{
    sun->castsShadows = false;
    Light* spot = addLocal("Spot", Light::Type::Spot, {1.0f, 5.0f, 1.0f});
    ASSERT_TRUE(initialize());
    const InstancedRow row = instancedRow(2.0f);
    const GPU::Ref<GPU::Buffer>& buffer = row.buffer;
    const std::vector<InstancedShadowDraw>& draws = row.draws;

    frame(draws);
    // The first frame has nothing to keep, so the tile is drawn. The second one has the same
    // inputs and keeps it.
    EXPECT_EQ(tiles(), Tiles(1, 0));
    EXPECT_GT(pass.stats().drawCalls, 2u);
    const auto before = tileDepth(spot);
    frame(draws);
    EXPECT_EQ(tiles(), Tiles(0, 1));
    EXPECT_EQ(pass.stats().drawCalls, 0u) << "neither the casters nor the instanced draws are drawn again";
    EXPECT_EQ(tileDepth(spot), before);

    LocalTileScene handles {spot, cube, buffer.get(),
        [this](const Vector3& at) { return addMesh("Added", Mesh::CreateCube(0.6f), at); }};
    GetParam().apply(handles);
    frame(draws);
    const auto after = tileDepth(spot);
    // A change that the depth doesn't depend on has to leave the tile alone. The test ends here
    // for it, as there is no new depth to compare.
    if (!GetParam().redraws) {
        EXPECT_EQ(tiles(), Tiles(0, 1));
        EXPECT_EQ(after, before);
        return;
    }
    EXPECT_EQ(tiles(), Tiles(1, 0));
    EXPECT_NE(after, before) << "the shadow follows the change";
    frame(draws);
    EXPECT_EQ(tiles(), Tiles(0, 1)) << "kept again once nothing changes";
    // This comes last because it shuts the pass down and ends the reuse that the checks above rely
    // on.
    EXPECT_EQ(freshDepth(spot, draws), after) << "a pass with no history draws the very same depth";
}

INSTANTIATE_TEST_SUITE_P(Changes, LocalTileReuseTest,
    ::testing::Values(LocalTileChange {"LightMoves",
                          [](LocalTileScene& scene) {
                              // The light moves by half a unit and still sees the same casters, so
                              // the tile has to be drawn because of the light's own placement.
                              scene.spot->getEntity()->getTransform()->setLocalPosition({0.5f, 5.0f, 1.0f});
                          }},
        LocalTileChange {"LightTurns",
            [](LocalTileScene& scene) {
                scene.spot->getEntity()->getTransform()->setLocalRotation(
                    Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.2f).normalized(), -kPi / 2.2f));
            }},
        LocalTileChange {"ConeWidens", [](LocalTileScene& scene) { scene.spot->spotAngle = 80.0f; }},
        LocalTileChange {"RangeShrinks", [](LocalTileScene& scene) { scene.spot->range = 5.5f; }},
        LocalTileChange {
            "ResolutionChanges", [](LocalTileScene& scene) { scene.spot->shadowResolution = 512; }},
        LocalTileChange {"CasterMovesInsideTheCone",
            [](LocalTileScene& scene) {
                // Light and cube are 2 units apart sideways, and the cube's centre lies 4.5 below
                // the light. There the half cone of 35 degrees reaches 4.5 x tan(35) = 3.15, so
                // the cube is still inside after the move.
                scene.cube->getTransform()->setLocalPosition({-1.0f, 0.5f, 1.0f});
            }},
        LocalTileChange {"CasterEnters",
            [](LocalTileScene& scene) {
                scene.addCaster({0.5f, 0.3f, -1.5f});
            }},
        LocalTileChange {"CasterLeaves",
            [](LocalTileScene& scene) { scene.cube->getComponent<MeshRenderer>()->setCastShadows(false); }},
        LocalTileChange {"InstanceRecordRewrittenInPlace",
            [](LocalTileScene& scene) {
                // The record moves within the cone, while mesh, buffer and count stay as they
                // were.
                const Math::Matrix4x4 model = Math::Matrix4x4::Translation({1.5f, 0.25f, 2.5f});
                std::memcpy(static_cast<InstanceDataGPU*>(scene.instances->contents())[1].model, model.m, 64);
            }},
        // A light driven by an emitter changes only how bright it is.
        LocalTileChange {"IntensityAndColourChange",
            [](LocalTileScene& scene) {
                // Brightness and colour have no part in the depth. If they belonged to the tile's
                // key, a flickering light would draw its tile in each frame.
                scene.spot->intensity = 35.0f;
                scene.spot->color = {1.0f, 0.4f, 0.1f};
            },
            false}),
    [](const ::testing::TestParamInfo<LocalTileChange>& info) { return std::string(info.param.name); });

TEST_F(LocalTileTest, ACasterMovingJustOutsideTheRangeKeepsTheTile)
{
    sun->castsShadows = false;
    // Pointing down from 5 m with a 6 m range: the far plane lies at y = -1. A 0.2 m cube is culled once its
    // centre is more than its half size and the 0.05 m margin past it (below y = -1.15).
    Light* spot = addLocal("Spot", Light::Type::Spot, {1.0f, 5.0f, 1.0f});
    spot->range = 6.0f;
    Entity* below = addMesh("Below", Mesh::CreateCube(0.2f), {1.0f, -1.2f, 1.0f});
    ASSERT_TRUE(initialize());
    frame();
    // The first frame draws the tile and the second keeps it. The cube starts at y = -1.2, already
    // outside, so the moves begin from a tile that doesn't contain it.
    frame();
    ASSERT_EQ(tiles(), Tiles(0, 1));
    const struct {
        float y;
        Tiles expected;
    } moves[] = {{-1.25f, {0, 1}}, {-1.17f, {0, 1}}, {-1.12f, {1, 0}}, {-1.25f, {1, 0}}, {-1.3f, {0, 1}}};
    // At -1.25 and -1.17 the cube is past the limit of -1.15 and the tile stays. At -1.12 it comes
    // in and the tile is drawn. Going back to -1.25 draws once more, to remove it, and -1.3
    // changes nothing again.
    for (const auto& move : moves) {
        SCOPED_TRACE(move.y);
        below->getTransform()->setLocalPosition({1.2f, move.y, 1.0f});
        frame();
        EXPECT_EQ(tiles(), move.expected);
    }
}

TEST_F(LocalTileTest, SpotAndAreaTilesStayWhileTheCascadesAreDrawnEveryFrame)
{
    // The camera walks, so the sun draws its cascade every frame, which would clear the whole atlas.
    lighting.configureShadowAtlas(1024, 1);
    Light* spot = addLocal("Spot", Light::Type::Spot, {1.0f, 5.0f, 1.0f});
    Light* area = addLocal("Area", Light::Type::RectArea, {-1.0f, 4.0f, 0.5f});
    area->areaSize = {1.5f, 1.0f};
    ASSERT_TRUE(initialize(1024));
    frame();
    // Both local tiles are drawn once at the start. From then on just the cascade is due, and the
    // pair has to read none drawn and two kept.
    EXPECT_EQ(tiles(), Tiles(2, 0));
    const auto spotDepth = tileDepth(spot);
    const auto areaDepth = tileDepth(area);
    for (int i = 1; i <= 2; ++i) {
        // Each step moves the camera by 0.1, which changes the cascade's view but nothing that the
        // spot or the area light sees.
        camera->getEntity()->getTransform()->setLocalPosition({0.1f * float(i), 4.0f, 8.0f});
        frame();
        EXPECT_EQ(pass.stats().cascadeRendered[0], 1u);
        EXPECT_EQ(tiles(), Tiles(0, 2));
        EXPECT_EQ(tileDepth(spot), spotDepth);
        EXPECT_EQ(tileDepth(area), areaDepth);
    }
    // The cascade tile, cleared on its own while the local tiles stay, holds what a pass with no history draws.
    const ShadowAtlasTile cascade = lighting.cascades()[0].tile;
    // The reference is drawn after a restart from the camera's last position. Equal depth shows
    // that clearing the cascade's tile alone removed the depth of the frames before.
    const auto walked = depthPicture(pass.atlasTextureRef(), cascade.x, cascade.y, cascade.size);
    pass.shutdown();
    ASSERT_TRUE(initialize(1024));
    frame();
    EXPECT_EQ(depthPicture(pass.atlasTextureRef(), cascade.x, cascade.y, cascade.size), walked);
}

// A frame whose command buffer still has an encoder open gives the tile's draw none: nothing reached the
// tile, so the next frame draws it instead of keeping what the atlas never got.
TEST_F(LocalTileTest, ATileWhoseDrawFoundNoEncoderIsDrawnTheNextFrame)
{
    sun->castsShadows = false;
    for (const Light::Type type : {Light::Type::Spot, Light::Type::RectArea}) {
        SCOPED_TRACE(int(type));
        Light* light = addLocal("Local", type, {1.0f, 5.0f, 1.0f});
        ASSERT_TRUE(initialize());
        lighting.beginFrame(&scene, camera, 64, 64, nullptr);
        pass.setFrameSlot(slot++ % 3);
        auto commandBuffer = ctx.queue->commandBuffer();
        // A command buffer takes one open encoder at a time. Holding this one open leaves the pass
        // without an encoder of its own for the whole execute.
        GPU::BlitCommandEncoder* holder = commandBuffer->blitCommandEncoder();
        ASSERT_TRUE(holder);
        {
            LogCapture quiet;
            pass.execute(commandBuffer.get(), &scene, camera, lighting, {});
        }
        // The held encoder has to be closed before the commit, as a command buffer can't be
        // committed with an encoder still open.
        holder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        // The counter records the attempt, not its success, so it reads the same as for a tile
        // that was really drawn. The difference shows in the next frame.
        ASSERT_EQ(tiles(), Tiles(1, 0)) << "the draw was tried";

        frame();
        EXPECT_EQ(tiles(), Tiles(1, 0)) << "held as drawn without an encoder";
        const auto drawn = tileDepth(light);
        frame();
        EXPECT_EQ(tiles(), Tiles(0, 1));
        EXPECT_EQ(freshDepth(light), drawn);
        // The light is switched off so that the next round has one local light again, and the pass
        // is shut down so that it starts with no tile to keep.
        light->getEntity()->setActive(false);
        pass.shutdown();
    }
}

TEST_F(LocalTileTest, ATileWhoseSlotIsReassignedIsDrawnAgain)
{
    sun->castsShadows = false;
    Light* first = addLocal("First", Light::Type::Spot, {1.0f, 5.0f, 1.0f});
    Light* second = addLocal("Second", Light::Type::Spot, {-1.0f, 5.0f, -1.0f});
    // At a tenth of the first light's intensity this one ranks second, so the order of the tiles
    // is known before it is turned round.
    second->intensity = 2.0f;
    ASSERT_TRUE(initialize());
    frame();
    frame();
    ASSERT_EQ(tiles(), Tiles(0, 2));
    const ShadowAtlasTile firstTile = tileOf(first);
    const ShadowAtlasTile secondTile = tileOf(second);

    // The brighter second light now takes the first slot; neither light nor caster changed.
    second->intensity = 400.0f;
    // The two lights swap tiles. Each tile holds depth that was right for the other light, so both
    // have to be drawn although no light or caster has moved.
    frame();
    ASSERT_EQ(tileOf(second).x, firstTile.x);
    ASSERT_EQ(tileOf(first).x, secondTile.x);
    EXPECT_EQ(tiles(), Tiles(2, 0));
    const auto firstDepth = tileDepth(first);
    const auto secondDepth = tileDepth(second);
    frame();
    EXPECT_EQ(tiles(), Tiles(0, 2));
    // The order of these two lines matters: the first restarts the pass and runs a frame, and the
    // second reads the other light's tile from that same fresh frame.
    EXPECT_EQ(freshDepth(first), firstDepth);
    EXPECT_EQ(tileDepth(second), secondDepth);
}

TEST_F(LocalTileTest, ATileACascadeDrewOverIsDrawnAgain)
{
    // Two slices: the cascade clears its own tile instead of the whole atlas.
    lighting.configureShadowAtlas(512, 2);
    sun->castsShadows = false;
    Light* spot = addLocal("Spot", Light::Type::Spot, {1.0f, 5.0f, 1.0f});
    ASSERT_TRUE(pass.initialize(ctx.device, 512, 2, library));
    frame();
    const ShadowAtlasTile alone = tileOf(spot);
    const auto depth = tileDepth(spot);
    // The sun's cascade takes the spot's place for one frame.
    sun->castsShadows = true;
    sun->shadowResolution = 256;
    // The cascade is placed before local lights and takes the corner where the spot's tile was.
    // The spot gets another place and is drawn there.
    frame();
    ASSERT_EQ(lighting.cascades().size(), 1u);
    ASSERT_EQ(lighting.cascades()[0].tile.x, alone.x);
    EXPECT_EQ(tiles(), Tiles(1, 0));
    sun->castsShadows = false;
    // The spot returns to its old place with the same light and casters as in the first frame.
    // Only a record of what was last drawn into the tile can tell that its contents are no longer
    // the spot's.
    frame();
    ASSERT_EQ(tileOf(spot).x, alone.x);
    EXPECT_EQ(tiles(), Tiles(1, 0)) << "the cascade's depth is in the tile now";
    EXPECT_EQ(tileDepth(spot), depth);
}

TEST_F(LocalTileTest, ATileWithASkinnedCasterIsDrawnEveryFrame)
{
    sun->castsShadows = false;
    Light* spot = addLocal("Spot", Light::Type::Spot, {1.0f, 5.0f, 1.0f});
    ASSERT_TRUE(initialize());
    auto skinnedCube = Mesh::CreateCube(1.0f);
    // Each vertex is bound to bone 0 with full weight, and the one bone is the identity. The
    // skinned cube keeps its shape, so the test needs no animation.
    skinnedCube->setSkinWeights(
        std::vector<SkinWeight>(skinnedCube->vertices.size(), SkinWeight {{0, 0, 0, 0}, {1, 0, 0, 0}}));
    upload(*ctx.device, *skinnedCube);
    skinnedCube->setSkinWeightBuffer(ctx.device->newBuffer(skinnedCube->skinWeights.data(),
        skinnedCube->skinWeights.size() * sizeof(SkinWeight), GPU::ResourceOptions::StorageModeShared));
    auto* skinned = addMesh("Character", skinnedCube, {1.0f, 0.5f, 1.0f})->addComponent<SkinnedMeshRenderer>();
    skinned->mesh = skinnedCube;
    skinned->boneMatrices = {Math::Matrix4x4::Identity};
    frame();
    EXPECT_EQ(tiles(), Tiles(1, 0));
    EXPECT_FALSE(tileDepth(spot).empty());
    // Nothing changes between the two frames, and the tile is still drawn again. The bone matrices
    // could have changed without the key showing it, so reuse is ruled out as soon as such a
    // caster is in the tile.
    frame();
    EXPECT_EQ(tiles(), Tiles(1, 0)) << "a skinned caster's pose is not in the tile's key, so its tile is drawn again";

    // The sun's first cascade, which holds the caster too, is drawn every frame as well.
    sun->castsShadows = true;
    frame();
    frame();
    EXPECT_EQ(pass.stats().cascadeRendered[0], 1u);
    EXPECT_EQ(pass.stats().cascadeRestored[0], 0u);
}

// An instanced batch whose depth is not fixed by its placement alone (billboards turn to the view, a dithered
// material fades) rules the tile's key out: the tile is drawn every frame.
TEST_F(LocalTileTest, ATileWithABillboardOrDitheredBatchIsDrawnEveryFrame)
{
    sun->castsShadows = false;
    addLocal("Spot", Light::Type::Spot, {1.0f, 5.0f, 1.0f});
    ASSERT_TRUE(initialize());
    auto dithered = std::make_shared<Material>("Dithered");
    dithered->ditherEnabled = true;
    // One property is set per round, so each is shown to be enough by itself. The row is built
    // anew for the second round and carries nothing over from the first.
    for (const bool billboard : {true, false}) {
        SCOPED_TRACE(billboard ? "billboard" : "dithered");
        InstancedRow row = instancedRow(2.0f);
        row.draws[0].billboard = billboard;
        if (!billboard)
            row.draws[0].material = dithered;
        frame(row.draws);
        // The second frame has the same inputs as the first. With a plain batch the tile would be
        // kept here, as the reuse suite shows.
        frame(row.draws);
        EXPECT_EQ(tiles(), Tiles(1, 0));
    }
}

TEST_F(ShadowRenderPassTest, InstancedCastersCulledOnTheGpu)
{
    ASSERT_TRUE(initialize());
    auto mesh = Mesh::CreateCube(0.5f);
    upload(*ctx.device, *mesh);
    // Records 0 to 13 form a grid five wide around the origin, and the last one is moved 900 units
    // away to give the culling something to drop.
    std::vector<InstanceDataGPU> records(15);
    for (size_t i = 0; i < records.size(); ++i) {
        Math::Matrix4x4 model = Math::Matrix4x4::Translation({float(i % 5) - 2.0f, 0.25f, float(i / 5) - 1.0f});
        if (i == 14)
            model = Math::Matrix4x4::Translation({900.0f, 0.0f, 0.0f}); // outside every frustum
        std::memcpy(records[i].model, model.m, 64);
    }
    auto buffer = ctx.device->newBuffer(
        records.data(), records.size() * sizeof(InstanceDataGPU), GPU::ResourceOptions::StorageModeShared);
    std::vector<InstancedShadowDraw> draws(3);
    draws[0] = {mesh.get(), buffer, 0, 10, nullptr, mesh->bounds.center(), mesh->bounds.size(), false};
    draws[1] = {mesh.get(), buffer, 0, 0, nullptr, {}, {}, false};
    // The third batch starts at byte 10 x 144, which is record 10. The pass has to turn the byte
    // offset back into a record number, and this is what firstInstance is checked for.
    draws[2] = {mesh.get(), buffer, 10 * 144, 5, nullptr, mesh->bounds.center(), mesh->bounds.size(), false};
    const auto prepared = pass.prepareInstancedShadowDraws(draws);
    // The empty second batch is left out and takes no slots, so the third one's slots follow
    // directly on the ten of the first.
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_EQ(prepared[0].firstSlot, 0u);
    EXPECT_EQ(prepared[1].firstSlot, 10u);
    EXPECT_EQ(prepared[1].firstInstance, 10u);

    frame(draws);
    EXPECT_EQ(pass.stats().drawCalls, 2u + 2u);
    // The ground has 2 triangles, the cube 12 and the fifteen instances 180, together 194. The
    // culled instance is included, because the count comes from the batches and not from what the
    // GPU kept.
    EXPECT_EQ(pass.stats().triangles, 2u + 12u + 12u * 15u) << "statistics count every instance";
    const ShadowAtlasTile tile = lighting.cascades()[0].tile;
    const auto picture = depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size);
    uint8_t nearest = 255;
    for (uint8_t v : picture)
        nearest = std::min(nearest, v);
    EXPECT_LT(nearest, 250);

    // The largest 32-bit count plus the ten instances of the second batch no longer fits in 32
    // bits. The whole list is dropped, not just the batch that overflows.
    std::vector<InstancedShadowDraw> huge(2, draws[0]);
    huge[0].instanceCount = std::numeric_limits<uint32_t>::max();
    EXPECT_TRUE(pass.prepareInstancedShadowDraws(huge).empty()) << "counts past 32 bits disable the frame's draws";
}

TEST_F(ShadowRenderPassTest, BillboardBatchesCastTheUprightQuadTheViewSees)
{
    ASSERT_TRUE(initialize());
    // A 0.4 x 1.6 x 0.4 post: once as its mesh, once as a billboard batch (the 1 x 1 quad with the mesh's bounds).
    auto post = Mesh::CreateCube(1.0f);
    auto quad = Mesh::CreatePlane(1.0f, 1.0f, 1, 1);
    upload(*ctx.device, *post);
    upload(*ctx.device, *quad);
    InstanceDataGPU record;
    // The scale applies first and the translation second, so the unit cube becomes the post and is
    // then lifted by 0.8, half its height, to stand on the ground.
    const Math::Matrix4x4 model
        = Math::Matrix4x4::Translation({-2.5f, 0.8f, 1.0f}) * Math::Matrix4x4::Scale({0.4f, 1.6f, 0.4f});
    std::memcpy(record.model, model.m, 64);
    auto buffer = ctx.device->newBuffer(&record, sizeof(record), GPU::ResourceOptions::StorageModeShared);
    const InstancedShadowDraw asMesh {post.get(), buffer, 0, 1, nullptr, post->bounds.center(), post->bounds.size(), false};
    // The billboard shares the record and the post's bounds, and only the mesh and the flag
    // differ. The quad's size therefore has to come from those bounds.
    InstancedShadowDraw asBillboard = asMesh;
    asBillboard.mesh = quad.get();
    asBillboard.billboard = true;

    struct Shadow {
        size_t texels = 0;
        uint32_t length = 0;
    };
    // Texels nearer the sun than without the post, and the longer side of the box around them.
    const auto shadowOf = [&](const InstancedShadowDraw& draw) {
        // Draws the scene without the post first and then with it, so the difference belongs to
        // the post alone. The margin of 2 grey steps keeps small depth differences from counting
        // as shadow.
        frame();
        const ShadowAtlasTile tile = lighting.cascades()[0].tile;
        const auto bare = depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size);
        frame({draw});
        const auto picture = depthPicture(pass.atlasTextureRef(), tile.x, tile.y, tile.size);
        Shadow shadow;
        // The box starts inside out, so the first shadow texel sets all four sides. With no such
        // texel the length stays 0 and the box isn't used.
        uint32_t minX = UINT32_MAX, maxX = 0, minY = UINT32_MAX, maxY = 0;
        for (uint32_t y = 0; y < tile.size; ++y)
            for (uint32_t x = 0; x < tile.size; ++x)
                if (picture[size_t(y) * tile.size + x] + 2 < bare[size_t(y) * tile.size + x]) {
                    ++shadow.texels;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        shadow.length = shadow.texels ? std::max(maxX - minX, maxY - minY) : 0;
        return shadow;
    };
    // Seen from in front, aslant and from behind (never edge-on to the sun): the quad turns to the camera, its
    // shadow stays about as large and as long as the post's; the flat quad's is a third as long.
    const Vector3 eyes[] = {{-2.5f, 3.0f, 7.0f}, {1.0f, 3.0f, -5.0f}, {-2.5f, 3.0f, -5.0f}};
    for (const Vector3& eye : eyes) {
        SCOPED_TRACE(eye.x);
        camera->getEntity()->getTransform()->setLocalPosition(eye);
        camera->getEntity()->getTransform()->lookAt({-2.5f, 0.8f, 1.0f});
        // The cascade settles on the new view first.
        frame();
        frame();
        const Shadow mesh = shadowOf(asMesh);
        const Shadow billboard = shadowOf(asBillboard);
        ASSERT_GT(mesh.texels, 50u);
        // Multiplying before dividing keeps the integer arithmetic from cutting the ratio to zero.
        // For a mesh shadow of 100 texels the billboard may have from 41 to 139.
        EXPECT_GT(billboard.texels, mesh.texels * 4 / 10);
        EXPECT_LT(billboard.texels, mesh.texels * 14 / 10);
        EXPECT_GT(billboard.length, mesh.length * 6 / 10) << "upright, not lying flat";
    }
}

TEST_F(ShadowRenderPassTest, IndirectKernelWritesNothingPastTheLastRecord)
{
    auto function = library->newFunction("instance_build_indirect");
    ASSERT_TRUE(function);
    std::string error;
    auto kernel = ctx.device->newComputePipelineState(function, &error);
    ASSERT_TRUE(kernel) << error;
    // Counts for the two records in use; the other 62 entries are zero. If the kernel went past
    // its limit, it would write zeros over the marker value, and that would show.
    const uint32_t counts[64] = {7, 9};
    std::vector<uint32_t> words(64 * 5, 0xdeadbeefu);
    auto countBuffer = ctx.device->newBuffer(counts, sizeof(counts), GPU::ResourceOptions::StorageModeShared);
    auto argumentBuffer
        = ctx.device->newBuffer(words.data(), words.size() * 4, GPU::ResourceOptions::StorageModeShared);
    auto commandBuffer = ctx.queue->commandBuffer();
    auto* encoder = commandBuffer->computeCommandEncoder();
    encoder->setComputePipelineState(kernel);
    encoder->setBuffer(countBuffer, 0, 0);
    encoder->setBuffer(argumentBuffer, 0, 1);
    const uint32_t n[4] = {2, 0, 0, 0};
    encoder->setBytes(n, sizeof(n), 2);
    // Sixty-four threads run while the limit says two records. The kernel itself has to stop the
    // other 62, which is what the test is about.
    encoder->dispatchThreads({64, 1, 1}, {64, 1, 1});
    encoder->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    const auto* out = static_cast<const uint32_t*>(argumentBuffer->contents());
    // A record is five words long, and its second word takes the count, so the values appear at
    // words 1 and 6. Word 0 keeps the marker, and from word 10 on nothing may change.
    EXPECT_EQ(out[1], 7u);
    EXPECT_EQ(out[6], 9u);
    EXPECT_EQ(out[0], 0xdeadbeefu);
    for (size_t i = 10; i < words.size(); ++i)
        ASSERT_EQ(out[i], 0xdeadbeefu) << "word " << i;
}

TEST(ShadowRenderPassScratch, ArenasSkinningAndStatistics)
{
    ShadowRenderPass pass;
    auto device = GPU::Device::createNoopDevice();
    ASSERT_TRUE(pass.initialize(device, 256, 1, device->newDefaultLibrary()));
    pass.setFrameSlot(1);
    // The outputs start at 99, so an offset of 0 shows that the call has written it.
    size_t cull = 99, count = 99, indirect = 99;
    ASSERT_TRUE(pass.allocateInstanceScratch(1, 1, 5000, cull, count, indirect));
    EXPECT_EQ(cull, 0u);
    EXPECT_EQ(indirect, 0u);
    // Sizes are rounded up to 256, so 5000 bytes take 5120 and fill that arena. One more byte
    // needs 5376, and the arena is replaced by one twice as large, where the offset starts at 0
    // again.
    ASSERT_TRUE(pass.allocateInstanceScratch(1, 1, 1, cull, count, indirect));
    EXPECT_EQ(cull, 256u) << "a 1-byte request takes 256";
    EXPECT_EQ(indirect, 0u) << "5000 bytes made a 5120-byte arena, then a new 10240-byte one";

    ShadowRenderPass idle;
    EXPECT_FALSE(idle.allocateInstanceScratch(1, 1, 1, cull, count, indirect)) << "no device, no arena";

    size_t offset = 0;
    ASSERT_TRUE(pass.allocateSkinningSlice(1000, offset));
    EXPECT_EQ(pass.skinningCapacity(), 1000u);
    // 1000 + 500 exceeds the capacity, so it doubles to 2000. The slice lies at the start of the
    // new buffer, not behind the first slice.
    ASSERT_TRUE(pass.allocateSkinningSlice(500, offset));
    EXPECT_EQ(pass.skinningCapacity(), 2000u);
    EXPECT_EQ(offset, 0u);

    // Seven indices make two whole triangles, and an instance count of 0 is counted as one. The
    // next draw adds 6 / 3 x 3 = 6 triangles, which gives 8.
    pass.recordDraw(7, 0, true, 2);
    EXPECT_EQ(pass.stats().triangles, 2u);
    EXPECT_EQ(pass.stats().cutoutTriangles, 2u);
    EXPECT_EQ(pass.stats().categoryCutoutDrawCalls[2], 1u);
    pass.recordDraw(6, 3, false, 4);
    EXPECT_EQ(pass.stats().triangles, 8u);
    EXPECT_EQ(pass.stats().drawCalls, 2u);

    EXPECT_EQ(ShadowRenderPass::CasterListHash({}), 0x14650fb0739d0383ull);
    // Written out for one index: the start value is combined with the index, multiplied, and
    // combined with 1 at the end. The empty list returns the start value unchanged.
    const uint64_t h1 = (0x14650fb0739d0383ull ^ (5ull + 0x9e3779b97f4a7c15ull)) * 0x100000001b3ull;
    EXPECT_EQ(ShadowRenderPass::CasterListHash({5}), h1 ^ 1ull);
}

} // namespace

namespace {

TEST_F(ShadowRenderPassTest, InsetMapsKeepTheNearestGroupsAndFallBackToTheSun)
{
    ASSERT_TRUE(initialize());
    auto skinnedCube = Mesh::CreateCube(1.0f);
    // All vertices follow a single identity bone, so the characters keep the cube's shape and
    // differ only in position.
    skinnedCube->setSkinWeights(std::vector<SkinWeight>(skinnedCube->vertices.size(), SkinWeight {{0, 0, 0, 0}, {1, 0, 0, 0}}));
    upload(*ctx.device, *skinnedCube);
    skinnedCube->setSkinWeightBuffer(ctx.device->newBuffer(skinnedCube->skinWeights.data(),
        skinnedCube->skinWeights.size() * sizeof(SkinWeight), GPU::ResourceOptions::StorageModeShared));
    // Characters 5, 30 and 10 units in front of the camera.
    const Vector3 cameraPosition = camera->getEntity()->getTransform()->getPosition();
    std::vector<Entity*> characters;
    // The distances are out of order on purpose, so that nearest first can't come from the order
    // of creation, and 30 lies beyond the limit of 28.
    for (float distance : {5.0f, 30.0f, 10.0f}) {
        Entity* entity = addMesh("Character", skinnedCube, cameraPosition + Vector3(0.0f, 0.0f, -distance));
        auto* skinned = entity->addComponent<SkinnedMeshRenderer>();
        skinned->mesh = skinnedCube;
        skinned->boneMatrices = {Math::Matrix4x4::Identity};
        characters.push_back(entity);
    }
    // The main light is a static pointer that outlives the fixture. It is cleared right after the
    // frame, so a later test can't reach a light that has gone with this scene.
    Light::s_MainLight = sun;
    frame();
    Light::s_MainLight = nullptr;

    const auto* bytes = static_cast<const uint8_t*>(pass.currentInsetFrameBuffer()->contents());
    ASSERT_TRUE(bytes);
    // The header takes 16 bytes and a record 128, so 2064 bytes have room for 16 records. The
    // reads below rely on these two sizes.
    EXPECT_EQ(pass.currentInsetFrameBuffer()->length(), 2064u);
    float header[4];
    std::memcpy(header, bytes, 16);
    ASSERT_EQ(header[0], 2.0f) << "the group at 30 units is beyond 28";
    EXPECT_EQ(header[1], 2.0f);
    float record[2][32];
    std::memcpy(record, bytes + 16, sizeof(record));
    EXPECT_EQ(record[0][23], 0.0f) << "nearest group first";
    EXPECT_EQ(record[1][23], 1.0f);
    // Entry 18 is the tile's size as a fraction of the inset atlas: 1024 of 2048 is 0.5.
    EXPECT_FLOAT_EQ(record[0][18], 1024.0f / 2048.0f) << "two groups at quality 2 get 1024 tiles near by";
    EXPECT_FLOAT_EQ(record[0][27], 1.0f) << "no local light: the sun's map takes the whole weight";
    EXPECT_FLOAT_EQ(record[0][31], 0.82f);
    float unused[16];
    // The third record lies after the two in use, at byte 16 + 2 x 128 = 272. It is filled with an
    // identity matrix and not left with old contents.
    std::memcpy(unused, bytes + 16 + 128 * 2, 64);
    EXPECT_EQ(unused[0], 1.0f) << "records past the count read as identity";
    EXPECT_EQ(unused[1], 0.0f);

    const ShadowAtlasTile tile {true, 0, 0, 1024, 0};
    expectGolden("shadow_inset_skinned", depthPicture(pass.insetAtlasTextureRef(), 0, 0, 1024), 1024, 1024);
    (void)tile;

    // Per-object shadows off: the slot's buffer holds no records.
    ShadowRenderPass::InsetSettings off;
    off.enabled = false;
    pass.setInsetSettings(off);
    // The buffer still has to be written when the insets are off. Otherwise the count from an
    // earlier frame could stay in the slot, and old records would be used.
    frame();
    std::memcpy(header, pass.currentInsetFrameBuffer()->contents(), 16);
    EXPECT_EQ(header[0], 0.0f);
}

} // namespace

namespace {

/// Raw 16-bit depth of one slice region.
std::vector<uint16_t> rawDepth(
    const GPU::Ref<GPU::Texture>& texture, uint32_t x, uint32_t y, uint32_t size, uint32_t slice = 0)
{
    // Keeps the 16 bits that the grey picture cuts to 8, for tests that compare depth exactly.
    std::vector<uint16_t> depth(size_t(size) * size);
    EXPECT_TRUE(texture->getBytes(depth.data(), size * 2, size_t(size) * size * 2,
        GPU::Region {GPU::Origin {x, y, 0}, GPU::Size {size, size, 1}}, 0, slice));
    return depth;
}

/// The default library without the shadow cull kernel: instanced casters take the direct draws.
struct InstancedShadowCase {
    const char* name;
    Light::Type light;
    bool cutout;
    // False leaves the cull kernel out of the library, which sends the batch through the direct
    // draws in place of the indirect ones.
    bool gpuCulling;
};

void PrintTo(const InstancedShadowCase& c, std::ostream* out)
{
    *out << c.name;
}

class InstancedShadowCastersTest : public ShadowRenderPassTest,
                                   public ::testing::WithParamInterface<InstancedShadowCase> { };

// Casters of an instanced batch write the very depth the same meshes write drawn one by one, whichever light
// sees them, culled on the GPU or drawn directly, from a batch that starts past the buffer's first records.
TEST_P(InstancedShadowCastersTest, WriteTheDepthOfTheSameMeshesDrawnOneByOne)
{
    const InstancedShadowCase& c = GetParam();
    std::shared_ptr<Material> material = Material::CreateDefault();
    if (c.cutout) {
        // Holes in a checker of 4 x 4 cells on every face.
        constexpr uint32_t size = 16;
        std::vector<uint8_t> pixels(size_t(size) * size * 4, 255);
        // The alpha alternates between 255 and 0 in cells of four texels: (0, 0) is solid, (4, 0)
        // a hole and (4, 4) solid again. With the cutoff at 0.5 the holes are discarded.
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                pixels[(size_t(y) * size + x) * 4 + 3] = ((x / 4 + y / 4) % 2) ? 0 : 255;
        auto texture = ctx.device->newTexture(
            GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, size, size, false));
        ASSERT_TRUE(texture);
        texture->replaceRegion(GPU::Region::make2D(0, 0, size, size), 0, pixels.data(), size * 4);
        material->renderMode = Material::kCutout;
        material->alphaCutoff = 0.5f;
        material->albedoTexture = std::make_shared<Texture2D>();
        material->albedoTexture->handle = texture;
    }
    Light* light = sun;
    if (c.light != Light::Type::Directional) {
        // For a local light the sun's shadow goes off, so the tile or cube read below can't belong
        // to the sun.
        sun->castsShadows = false;
        light = scene.createEntity("Local")->addComponent<Light>();
        light->type = c.light;
        light->intensity = 20.0f;
        light->range = 12.0f;
        light->spotAngle = 80.0f;
        light->shadowResolution = 256;
        light->getEntity()->getTransform()->setLocalPosition({0.5f, 4.0f, 0.5f});
        light->getEntity()->getTransform()->setLocalRotation(
            Quaternion::FromAxisAngle(Vector3::UnitX, -kPi / 2.0f));
    }
    if (!c.gpuCulling)
        library = libraryWithout(*library, "instance_cull_shadow");
    ASSERT_TRUE(library);
    // Captures the log for the rest of the test, as a library without the kernel makes the pass
    // report an error that is expected here.
    LogCapture quiet; // the pass without the kernel says so

    auto mesh = Mesh::CreateCube(1.0f);
    upload(*ctx.device, *mesh);
    // Two records of another batch first; then five turned, scaled casters around the fixture's cube.
    std::vector<InstanceDataGPU> records(7);
    std::vector<Entity*> single;
    // The first two entries get a record but no renderer. They would show up as extra shadows if
    // the batch started at the beginning of the buffer and not at its offset.
    for (uint32_t i = 0; i < records.size(); ++i) {
        Entity* entity = scene.createEntity("Caster");
        entity->getTransform()->setLocalPosition(
            {-2.0f + 0.9f * float(i % 4), 0.6f + 0.3f * float(i % 3), -1.5f + 1.1f * float(i / 4)});
        entity->getTransform()->setLocalRotation(Quaternion::FromAxisAngle(
            Vector3(0.2f * float(i), 1.0f, 0.3f).normalized(), 0.4f * float(i + 1)));
        entity->getTransform()->setLocalScale({0.4f, 0.6f + 0.05f * float(i), 0.3f});
        // The record takes the entity's own world matrix, so both ways of drawing start from the
        // same bits and exact equality can be asked for.
        const Math::Matrix4x4 model = entity->getTransform()->getWorldMatrix();
        std::memcpy(records[i].model, model.m, 64);
        std::memcpy(records[i].normalMatrix, Math::Matrix4x4::Identity.m, 64);
        if (i < 2)
            continue;
        auto* renderer = entity->addComponent<MeshRenderer>();
        renderer->setMesh(mesh);
        renderer->setMaterial(material);
        single.push_back(entity);
    }

    // Every map the light draws, as raw depth.
    const auto maps = [&] {
        std::vector<uint16_t> all;
        const auto append
            = [&](const std::vector<uint16_t>& part) { all.insert(all.end(), part.begin(), part.end()); };
        // Reads what the light in question writes: the cascade tile for the sun, the six cube
        // faces for a point light, and the atlas tiles for a spot.
        if (c.light == Light::Type::Directional) {
            const ShadowAtlasTile tile = lighting.cascades()[0].tile;
            append(rawDepth(pass.atlasTextureRef(), tile.x, tile.y, tile.size));
        } else if (c.light == Light::Type::Point) {
            EXPECT_FALSE(pass.pointCubeTiers().empty());
            if (!pass.pointCubeTiers().empty())
                for (uint32_t face = 0; face < 6; ++face)
                    append(rawDepth(pass.pointCubeTiers()[0], 0, 0, 256, face));
        } else {
            EXPECT_EQ(lighting.shadowAtlas().tiles.size(), 1u);
            for (const ShadowAtlasTile& tile : lighting.shadowAtlas().tiles)
                append(rawDepth(pass.atlasTextureRef(), tile.x, tile.y, tile.size));
        }
        return all;
    };

    ASSERT_TRUE(initialize());
    EXPECT_EQ(pass.hasInstanceKernels(), c.gpuCulling);
    frame();
    const std::vector<uint16_t> oneByOne = maps();
    ASSERT_FALSE(oneByOne.empty());
    if (c.cutout) {
        // The checker's holes read through the casters' texture coordinates: drawn opaque, they fill.
        material->renderMode = Material::kOpaque;
        // The pass is restarted around the opaque frame, so no kept tile can hide the change of
        // material, and once more before the test goes on with the cutout.
        pass.shutdown();
        ASSERT_TRUE(initialize());
        frame();
        EXPECT_TRUE(maps() != oneByOne) << "the holes show in the maps";
        material->renderMode = Material::kCutout;
        pass.shutdown();
        ASSERT_TRUE(initialize());
    }

    // Takes the single casters out of the scene, so the batch drawn later is the only source of
    // their depth. The check after it makes sure that they were visible in the maps at all.
    for (Entity* entity : single)
        entity->setActive(false);
    frame();
    EXPECT_TRUE(maps() != oneByOne) << "the casters show in the maps";

    auto buffer = ctx.device->newBuffer(
        records.data(), records.size() * sizeof(InstanceDataGPU), GPU::ResourceOptions::StorageModeShared);
    // Skips two records by a byte offset and draws the remaining five, which are exactly the
    // entities that had a renderer before.
    const std::vector<InstancedShadowDraw> draws {{mesh.get(), buffer, 2 * kInstanceRecordBytes, 5, material,
        mesh->bounds.center(), mesh->bounds.size(), false}};
    // A pass with no history, so nothing of the frames before is kept.
    pass.shutdown();
    ASSERT_TRUE(initialize());
    frame(draws);
    const std::vector<uint16_t> instanced = maps();
    ASSERT_EQ(instanced.size(), oneByOne.size());
    size_t differing = 0;
    // Counting the differing texels gives a short failure message, where comparing the vectors
    // directly would print their contents.
    for (size_t i = 0; i < instanced.size(); ++i)
        differing += instanced[i] != oneByOne[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "texels of other depth";
    // Shows that the intended path was taken: cutout triangles are counted when the material is a
    // cutout and not otherwise.
    EXPECT_EQ(pass.stats().cutoutTriangles > 0, c.cutout);
}

// The cases mix light type, cutout and culling without covering all combinations. The names become
// part of the test names, so they have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Casters, InstancedShadowCastersTest,
    ::testing::Values(InstancedShadowCase {"SunCulled", Light::Type::Directional, false, true},
        InstancedShadowCase {"SunDirect", Light::Type::Directional, false, false},
        InstancedShadowCase {"SunCutoutCulled", Light::Type::Directional, true, true},
        InstancedShadowCase {"SunCutoutDirect", Light::Type::Directional, true, false},
        InstancedShadowCase {"SpotCutoutCulled", Light::Type::Spot, true, true},
        InstancedShadowCase {"SpotDirect", Light::Type::Spot, false, false},
        InstancedShadowCase {"PointCulled", Light::Type::Point, false, true},
        InstancedShadowCase {"PointCutoutDirect", Light::Type::Point, true, false}),
    [](const ::testing::TestParamInfo<InstancedShadowCase>& info) { return std::string(info.param.name); });

} // namespace
