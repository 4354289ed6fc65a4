/*
 * Tests the capture of a camera image into a CPU-readable buffer with up to four channels: colour,
 * linear depth and two label words. The early tests check the request limits and the buffer layout
 * as plain arithmetic. The fixture tests run whole captures through a renderer and confirm that
 * the editor's own view state survives. The last one fills the source textures by hand and encodes
 * the export directly, so every output word can be predicted. Resources must be prepared for a
 * size and layout before anything is encoded, and the GPU must finish before the buffer is read.
 */
#include "Rendering/Frame/Capture/SpatialCapture.h"

#include "Core/Log.h"
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Capture/SpatialCaptureResources.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using Pool = Renderer::RenderTargetPool;

namespace {

/// A renderer on the machine's device with the engine shader library, and a scene with one camera.
class SpatialCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture log;
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
        camera = scene.createEntity("Sensor")->addComponent<Camera>();
        // Three different, rising values, so that swapped red and blue channels would show in the
        // exported pixels.
        camera->setClearColor({0.25f, 0.5f, 0.75f, 1.0f});
    }

    void TearDown() override
    {
        LogCapture log;
        renderer.shutdown();
    }

    /// The editor state a capture must leave as it found it.
    struct ViewState {
        Pool pool;
        float viewportWidth, viewportHeight, aspect;
        bool hdr;
    };
    ViewState viewState() const
    {
        return {renderer.renderTargets().current(), renderer.getViewportWidth(), renderer.getViewportHeight(),
            camera->getAspectRatio(), renderer.frameDriver().isHdrInUse()};
    }
    // Use only after editorState(): the statistics are compared with the literals set there, not
    // with a field of the expected record.
    void expectViewState(const ViewState& expected) const
    {
        const ViewState now = viewState();
        EXPECT_EQ(now.pool, expected.pool);
        EXPECT_EQ(now.viewportWidth, expected.viewportWidth);
        EXPECT_EQ(now.viewportHeight, expected.viewportHeight);
        EXPECT_EQ(now.aspect, expected.aspect);
        EXPECT_EQ(now.hdr, expected.hdr);
        const FrameStatistics& statistics = renderer.frameDriver().getFrameStatistics();
        EXPECT_EQ(statistics.renderWidth, 640u);
        EXPECT_EQ(statistics.renderHeight, 360u);
        EXPECT_EQ(statistics.drawCalls, 17u);
    }
    /// Puts the renderer in the middle of editor work: game pool, a 640 x 360 view, a 1.5 camera aspect,
    /// an HDR frame and statistics of that frame.
    ViewState editorState()
    {
        renderer.renderTargets().setCurrent(Pool::Game);
        renderer.setViewportSize(640.0f, 360.0f, false);
        camera->setAspectRatio(1.5f);
        renderer.frameDriver().setHdrInUse(true);
        renderer.frameDriver().frameStatistics().renderWidth = 640;
        renderer.frameDriver().frameStatistics().renderHeight = 360;
        renderer.frameDriver().frameStatistics().drawCalls = 17;
        // Reads the state back through the getters, so the later comparison is with what the
        // renderer really holds after these calls.
        return viewState();
    }

    Renderer renderer;
    // Bound while the fixture is constructed, before initialize() runs, so the capture object has
    // to stay at one address through start-up and shutdown. It must also be declared after the
    // renderer it comes from.
    SpatialCameraCapture& captures = renderer.spatialCameraCapture();
    Scene scene {"Capture"};
    Camera* camera = nullptr;
};

/// Bytes of a texture of `width` x `height` texels of `texelBytes` each, filled by `texel(x, y, bytes)`.
template <class Fill>
std::vector<uint8_t> texels(uint32_t width, uint32_t height, size_t texelBytes, Fill texel)
{
    // Rows are packed without padding, so the row pitch to give on upload is width * texelBytes.
    std::vector<uint8_t> bytes(width * height * texelBytes);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            texel(x, y, bytes.data() + (y * width + x) * texelBytes);
    return bytes;
}

std::shared_ptr<GPU::Texture> newTexture(GPU::Device& device, GPU::PixelFormat format, uint32_t width,
    uint32_t height, const std::vector<uint8_t>& bytes, size_t texelBytes)
{
    GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(format, width, height, false);
    desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
    auto texture = device.newTexture(desc);
    // Copies the whole of level 0; the byte vector must hold at least width * height * texelBytes
    // bytes.
    texture->replaceRegion({{0, 0, 0}, {width, height, 1}}, 0, bytes.data(), width * texelBytes);
    return texture;
}

uint32_t word(const uint8_t* bytes, uint64_t offset)
{
    uint32_t value = 0;
    // Copying the bytes avoids any demand on the alignment of the offset and any aliasing trouble.
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

float floatAt(const uint8_t* bytes, uint64_t offset)
{
    float value = 0;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

// The flag bits are 1 for colour, 2 for depth, 4 and 8 for the two labels. Colour alone may be up
// to 2048 on each side, and any request with another channel only 1024. Label bits also need a
// frame record, and a request with no bits or with an unknown bit such as 16 is refused.
TEST(SpatialCaptureFlags, RequestsAreBoundedBySizeAndChannels)
{
    struct Case {
        uint32_t width, height, flags;
        bool hasFrame, valid;
    };
    const Case cases[] = {
        {0, 64, 1, false, false},
        {64, 0, 1, false, false},
        {2048, 2048, 1, false, true},
        {2049, 64, 1, false, false},
        {64, 2049, 1, false, false},
        {1024, 1024, 3, false, true},
        {1025, 64, 3, false, false},
        {64, 1025, 2, false, false},
        {1024, 1024, 5, true, true},
        {1025, 64, 5, true, false},
        {64, 64, 0, true, false},
        {64, 64, 3, false, true},
        {64, 64, 4, false, false},
        {64, 64, 8, false, false},
        {64, 64, 4, true, true},
        {64, 64, 15, true, true},
        {64, 64, 16, true, false},
        {64, 64, 16, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " flags "
            + std::to_string(c.flags) + (c.hasFrame ? " with frame" : ""));
        EXPECT_EQ(SpatialCaptureFlags::isValidRequest(c.width, c.height, c.flags, c.hasFrame), c.valid);
    }

    SpatialRenderFrame frame;
    SpatialCapture capture;
    capture.flags = SpatialCaptureFlags::FirstLabel;
    // A label bit alone does not make a capture labelled, and neither does a frame record alone;
    // both are needed.
    EXPECT_FALSE(capture.isLabelled());
    capture.frame = &frame;
    EXPECT_TRUE(capture.isLabelled());
    capture.flags = SpatialCaptureFlags::Color | SpatialCaptureFlags::Depth;
    EXPECT_FALSE(capture.isLabelled());
}

// A channel takes 4 bytes per pixel, so 5 x 3 gives 60 bytes each. Colour and depth always have
// their place, 120 bytes together, and a labelled layout adds two more channels for 240.
TEST(SpatialExportLayout, ChannelsFollowEachOtherAndOnlyLabelledCapturesDoubleTheBuffer)
{
    const SpatialExportLayout plain(5, 3, false);
    EXPECT_EQ(plain.colorOffset(), 0u);
    EXPECT_EQ(plain.depthOffset(), 60u);
    EXPECT_EQ(plain.bufferSize(), 120u);
    const SpatialExportLayout labelled(5, 3, true);
    EXPECT_EQ(labelled.firstLabelOffset(), 120u);
    EXPECT_EQ(labelled.secondLabelOffset(), 180u);
    EXPECT_EQ(labelled.bufferSize(), 240u);
    EXPECT_EQ(SpatialExportLayout(2048, 2048, false).bufferSize(), 2048ull * 2048 * 8);
}

// Each row has one reason to be refused and is otherwise acceptable, so a failure points to the
// check that went wrong. A refusal has to be silent, leave the output records untouched and change
// nothing in the renderer.
TEST_F(SpatialCaptureTest, RefusedRequestsReturnFalseAndLeaveTheEditorStateAsItWas)
{
    struct Case {
        const char* name;
        uint32_t width, height, flags;
        bool withFrame, withScene, withCamera;
    };
    const Case cases[] = {
        {"0x64", 0, 64, 1, false, true, true},
        {"64x0", 64, 0, 1, false, true, true},
        {"2049x64 colour", 2049, 64, 1, false, true, true},
        {"64x2049 colour", 64, 2049, 1, false, true, true},
        {"1025x64 with depth", 1025, 64, 3, false, true, true},
        {"64x1025 depth only", 64, 1025, 2, false, true, true},
        {"1025x64 labelled", 1025, 64, 5, true, true, true},
        {"flags 0", 64, 64, 0, true, true, true},
        {"flags 4 without frame record", 64, 64, 4, false, true, true},
        {"flags 8 without frame record", 64, 64, 8, false, true, true},
        {"flags 16", 64, 64, 16, true, true, true},
        {"no scene", 64, 64, 1, false, false, true},
        {"no camera", 64, 64, 1, false, true, false},
    };
    SpatialRenderFrame frame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up anew for each case, so a state damaged by one case cannot hide in the next.
        const auto before = editorState();
        SVSpatialCameraView view {};
        SVRuntimeCameraTiming timing {};
        LogCapture log;
        EXPECT_FALSE(captures.capture(c.withScene ? &scene : nullptr, c.withCamera ? camera : nullptr,
            c.width, c.height, c.flags, &view, &timing, c.withFrame ? &frame : nullptr, nullptr));
        EXPECT_EQ(log.info() + log.errors(), "");
        expectViewState(before);
        EXPECT_EQ(view.width, 0u);
        EXPECT_EQ(view.color, nullptr);
    }

    // A renderer that was never initialized has to refuse as well, even though the request itself
    // is valid.
    Renderer stopped;
    EXPECT_FALSE(stopped.spatialCameraCapture().capture(&scene, camera, 64, 64, 1, nullptr, nullptr, nullptr, nullptr));
}

// Takes the largest sizes allowed, then a small odd size with depth alone, and checks the outputs
// against the export buffer as well as the frame that produced them.
TEST_F(SpatialCaptureTest, BoundarySizesAreAcceptedAndFillTheRecords)
{
    struct Case {
        uint32_t width, height, flags;
    };
    for (const Case& c : {Case {2048, 2048, 1}, Case {1024, 1024, 3}, Case {3, 5, 2}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " flags " + std::to_string(c.flags));
        const auto before = editorState();
        SVSpatialCameraView view {};
        SVRuntimeCameraTiming timing {};
        SVSpatialMetalColorView colorView {};
        ASSERT_TRUE(captures.capture(
            &scene, camera, c.width, c.height, c.flags, &view, &timing, nullptr, &colorView));
        expectViewState(before);

        // The capture ran through the frame in the sensor pool at the capture size, without presenting.
        const uint32_t submitted = renderer.frameDriver().getSubmittedFrameCount();
        // Guards the subtraction below: with a count of 0 the unsigned index would wrap round to a
        // huge value.
        ASSERT_GT(submitted, 0u);
        // Frames go round a fixed number of slots, so the latest one sits at (count - 1) modulo
        // that number.
        GPU::CommandBuffer* frame
            = renderer.frameDriver().getInFlightCommandBuffer((submitted - 1) % Renderer::kFrameSlots);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->label(), "Solvarin Sensor frame");
        const RenderTargetState& sensor = renderer.renderTargets().record(Pool::Sensor);
        EXPECT_EQ(sensor.renderWidth, c.width);
        EXPECT_EQ(sensor.renderHeight, c.height);
        // The buffer has room for colour and depth, 8 bytes per pixel, even when only one of them
        // was requested.
        EXPECT_EQ(captures.exportBuffer()->length(), uint64_t(c.width) * c.height * 8);

        EXPECT_EQ(view.version, 1u);
        EXPECT_EQ(view.width, c.width);
        EXPECT_EQ(view.height, c.height);
        EXPECT_EQ(view.row_bytes, c.width * 4);
        EXPECT_EQ(view.channels, c.flags);
        EXPECT_EQ(view.camera_id, 0u);
        EXPECT_EQ(view.producer, 2u);
        EXPECT_EQ(view.tick, 0u);
        EXPECT_EQ(view.state_hash, 0u);
        const auto* base = static_cast<const uint8_t*>(captures.exportBuffer()->contents());
        const uint64_t n = uint64_t(c.width) * c.height;
        // The view points into the export buffer itself and holds no copy. A channel that was not
        // requested is null, but its space remains: in the 3 x 5 depth-only case depth still
        // starts at byte 60.
        EXPECT_EQ(view.color, (c.flags & 1) ? base : nullptr);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.depth), (c.flags & 2) ? base + 4 * n : nullptr);
        EXPECT_EQ(view.semantic, nullptr);
        EXPECT_EQ(view.entity, nullptr);
        EXPECT_EQ(colorView.version, 1u);
        EXPECT_EQ(colorView.buffer, captures.exportBuffer());
        EXPECT_EQ(colorView.offset, 0u);
        // The colour record describes the colour range of the buffer whatever the flags, so it is
        // filled in for the depth-only case too.
        EXPECT_EQ(colorView.length, 4 * n);
        EXPECT_GE(timing.render_ms, 0.0);
        EXPECT_GE(timing.wait_ms, 0.0);
        // -1 is accepted in place of a GPU time; other negative values are not.
        EXPECT_TRUE(timing.gpu_ms == -1.0 || timing.gpu_ms >= 0.0);

        // Nothing drawn: everywhere the composited clear colour (0.25, 0.5, 0.75) in RGBA order, and an
        // infinite depth.
        const uint32_t last = uint32_t(n - 1);
        if (view.color) {
            // Only the order of the channels is checked, since compositing may change their exact
            // values. Red below green below blue means RGBA order; the BGRA order of the render
            // target would reverse it.
            const uint8_t* pixel = view.color + 4 * last;
            EXPECT_LT(pixel[0], pixel[1]);
            EXPECT_LT(pixel[1], pixel[2]);
            EXPECT_EQ(pixel[3], 255);
            // The last pixel matches the first, so the clear colour reaches both ends of the
            // image.
            EXPECT_EQ(std::memcmp(pixel, view.color, 4), 0);
        }
        if (view.depth) {
            EXPECT_EQ(view.depth[last], std::numeric_limits<float>::infinity());
        }
    }
}

// Labels come from the labelled depth prepass: a draw carries the label of its entity or nearest labelled
// ancestor, the background keeps the cleared 0.
TEST_F(SpatialCaptureTest, ALabelledCaptureExportsThePrepassLabels)
{
    // Only the crate receives a label and only the lid has a mesh, so a label in the image must
    // have been inherited from the parent.
    Entity* crate = scene.createEntity("Crate");
    Entity* lid = scene.createEntity("Lid");
    lid->getTransform()->setParent(crate->getTransform(), false);
    lid->addComponent<PrimitiveMesh>()->keepsOwnDraw = true;
    auto* meshRenderer = lid->addComponent<MeshRenderer>();
    meshRenderer->setMesh(Mesh::CreateCube(1.0f));
    meshRenderer->setMaterial(Material::CreateDefault());
    // Places the cube three units in front of the camera, where it covers the middle of the image
    // but not the corners.
    lid->getTransform()->setLocalPosition({0.0f, 0.0f, -3.0f});

    SpatialRenderFrame frame;
    frame.frameIndex = 77;
    // Labels are looked up by the entity's UUID. The two words of the pair end up in separate
    // channels, the first in semantic and the second in entity.
    frame.labels[crate->getUUID().value()] = SpatialRenderFrame::labelPair(0xC0FFEEu, 41u);
    const auto before = editorState();
    SVSpatialCameraView view {};
    ASSERT_TRUE(captures.capture(&scene, camera, 32, 16,
        SpatialCaptureFlags::Color | SpatialCaptureFlags::FirstLabel | SpatialCaptureFlags::SecondLabel, &view,
        nullptr, &frame, nullptr));
    expectViewState(before);
    ASSERT_NE(view.semantic, nullptr);
    ASSERT_NE(view.entity, nullptr);
    // Row 8, column 16 of a 32 x 16 image, which is index 272.
    const uint32_t centre = 8 * 32 + 16;
    EXPECT_EQ(view.semantic[centre], 0xC0FFEEu);
    EXPECT_EQ(view.entity[centre], 41u) << "the second word of the pair";
    // Pixel 0 is a corner that the cube does not reach, so both channels show the background
    // there.
    EXPECT_EQ(view.entity[0], 0u);
    EXPECT_EQ(view.semantic[0], 0u);
}

// Walks through a series of prepare calls where each depends on the objects left by the one
// before, so their order matters. Objects are kept as long as the size is the same and they offer
// at least the channels needed.
TEST_F(SpatialCaptureTest, ResourcesAreKeptForTheSameSizeAndRemadeForAnotherLayout)
{
    ASSERT_TRUE(captures.prepare(16, 8, false));
    const auto color = captures.colorTexture();
    GPU::Buffer* buffer = captures.exportBuffer();
    EXPECT_EQ(color->pixelFormat(), GPU::PixelFormat::BGRA8Unorm);
    // 16 x 8 pixels at 8 bytes each make 1024 bytes.
    EXPECT_EQ(buffer->length(), 16u * 8 * 8);
    EXPECT_EQ(buffer->storageMode(), GPU::StorageMode::Shared);
    EXPECT_EQ(captures.labelTexture(), nullptr);

    ASSERT_TRUE(captures.prepare(16, 8, false));
    EXPECT_EQ(captures.colorTexture(), color);
    EXPECT_EQ(captures.exportBuffer(), buffer);

    // Labelled after plain at the same size: a label target and a buffer twice as large.
    ASSERT_TRUE(captures.prepare(16, 8, true));
    ASSERT_NE(captures.labelTexture(), nullptr);
    EXPECT_EQ(captures.labelTexture()->pixelFormat(), GPU::PixelFormat::RGBA32Uint);
    EXPECT_NE(captures.colorTexture(), color);
    // Four channels take 16 bytes per pixel, so the buffer grows to 2048 bytes. The earlier buffer
    // pointer is not used after this point.
    EXPECT_EQ(captures.exportBuffer()->length(), 16u * 8 * 16);

    // Plain after labelled at the same size keeps everything; another size drops the label target.
    const auto labelledBuffer = captures.exportBuffer();
    ASSERT_TRUE(captures.prepare(16, 8, false));
    EXPECT_EQ(captures.exportBuffer(), labelledBuffer);
    // 8 x 16 has the same number of pixels as 16 x 8, so comparing areas or byte counts would
    // wrongly keep the old textures. Width and height have to be compared separately.
    ASSERT_TRUE(captures.prepare(8, 16, false));
    EXPECT_EQ(captures.labelTexture(), nullptr);
    EXPECT_EQ(captures.colorTexture()->width(), 8u);
    EXPECT_EQ(captures.exportBuffer()->length(), 8u * 16 * 8);
}

TEST_F(SpatialCaptureTest, AMissingKernelRefusesTheCaptureAndKeepsTheObjects)
{
    // Makes the plain kernel while the library is still there; the last step of the test relies on
    // it.
    ASSERT_TRUE(captures.prepare(4, 4, false));
    const auto color = captures.colorTexture();
    LogCapture log;
    renderer.setShaderLibrary(nullptr);
    // A labelled layout needs a kernel of its own, which cannot be made without a library. The
    // failure has to come before any object is replaced, or the colour texture would already be a
    // different one.
    EXPECT_FALSE(captures.prepare(4, 4, true));
    EXPECT_EQ(captures.colorTexture(), color);
    // The plain kernel was made already, so plain captures still work.
    EXPECT_TRUE(captures.prepare(4, 4, false));
    EXPECT_EQ(log.errors(), "");
}

// The export of every channel, on an odd size whose channel offsets are not 16-byte aligned.
TEST_F(SpatialCaptureTest, ShutdownDropsTheCaptureObjectsAndTheCaptureStaysReachable)
{
    // Prepared as labelled so that the label texture exists too and its release can be seen.
    ASSERT_TRUE(captures.prepare(16, 8, true));
    ASSERT_NE(captures.exportBuffer(), nullptr);
    {
        LogCapture log;
        renderer.shutdown();
    }
    // The capture object itself survives shutdown at the same address, and only what it holds is
    // released. The fixture's reference depends on this.
    EXPECT_EQ(&renderer.spatialCameraCapture(), &captures);
    EXPECT_EQ(captures.colorTexture(), nullptr);
    EXPECT_EQ(captures.labelTexture(), nullptr);
    EXPECT_EQ(captures.exportBuffer(), nullptr);
}

// Bypasses rendering: known bytes go into the source textures, the export is encoded by itself and
// each output word is compared with a formula of its pixel position. Width and height differ, so
// swapped axes or a wrong row pitch would show.
TEST_F(SpatialCaptureTest, TheExportWritesEachChannelInRowOrder)
{
    constexpr uint32_t W = 5, H = 3;
    GPU::Device& device = *renderer.getDevice();
    // BGRA8 bytes in memory: blue first.
    const auto colorBytes = texels(W, H, 4, [](uint32_t x, uint32_t y, uint8_t* t) {
        // Each colour channel has its own range and depends on position, so a swapped channel or a
        // misplaced pixel gives a wrong number.
        t[0] = uint8_t(200 + y);
        t[1] = uint8_t(100 + x);
        t[2] = uint8_t(10 * x + y);
        t[3] = 255;
    });
    const auto labelBytes = texels(W, H, 16, [](uint32_t x, uint32_t y, uint8_t* t) {
        // The first word is 1000 plus the pixel index and the second 2000 plus the column. The 7
        // and 9 fill the two remaining words of the texel, which the export must not pick up.
        const uint32_t values[4] = {1000 + y * W + x, 2000 + x, 7, 9};
        std::memcpy(t, values, sizeof(values));
    });
    // Depth 0.5 everywhere but the far plane (nothing drawn) at the last pixel.
    const auto depthBytes = texels(W, H, 4, [](uint32_t x, uint32_t y, uint8_t* t) {
        // One pixel at depth 1 tests the background case, which the export has to turn into
        // infinity.
        const float d = (x == W - 1 && y == H - 1) ? 1.0f : 0.5f;
        std::memcpy(t, &d, sizeof(d));
    });
    const auto depth = newTexture(device, GPU::PixelFormat::Depth32Float, W, H, depthBytes, 4);

    // A perspective projection with near 1 and far 3: depth 0.5 lies at 1.5 in front of the camera.
    camera->setNearClip(1.0f);
    // With these planes depth is 3 * (z - 1) / (2 * z), and setting that to 0.5 gives z = 1.5.
    camera->setFarClip(3.0f);
    const Math::Matrix4x4 inverse = camera->getProjectionMatrix().inversed();

    // A resource set of its own, separate from the one the renderer uses for its captures.
    SpatialCaptureResources resources;
    struct Case {
        uint32_t flags;
        bool labelled;
    };
    // The first three cases widen the set of channels. The last keeps the labelled layout but asks
    // only for depth and the first label, so there are gaps on both sides of the written range.
    for (const Case& c : {Case {1, false}, Case {3, false}, Case {15, true}, Case {6, true}}) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        ASSERT_TRUE(resources.prepare(&device, renderer.getShaderLibrary(), W, H, c.labelled));
        resources.colorTexture()->replaceRegion({{0, 0, 0}, {W, H, 1}}, 0, colorBytes.data(), W * 4);
        if (c.labelled)
            resources.labelTexture()->replaceRegion({{0, 0, 0}, {W, H, 1}}, 0, labelBytes.data(), W * 16);
        // Fetched after prepare in every pass, because prepare may replace the buffer for another
        // layout.
        auto* out = static_cast<uint8_t*>(resources.exportBuffer()->contents());
        // Fills the buffer with a known pattern, so a channel written without being requested can
        // be told from one left alone.
        std::memset(out, 0xAB, resources.exportBuffer()->length());

        auto commandBuffer = renderer.getCommandQueue()->commandBuffer();
        ASSERT_TRUE(resources.encode(*commandBuffer, depth, inverse, c.flags));
        commandBuffer->commit();
        // The CPU may read the results only after the GPU has finished writing them.
        commandBuffer->waitUntilCompleted();
        ASSERT_EQ(commandBuffer->status(), GPU::CommandBufferStatus::Completed);

        const SpatialExportLayout layout(W, H, c.labelled);
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
                const uint32_t p = y * W + x;
                if (c.flags & 1) {
                    const uint8_t* rgba = out + layout.colorOffset() + 4 * p;
                    // The source is BGRA and the export RGBA: pixel (2, 1) is stored as 201, 102,
                    // 21, 255 and has to come out as 21, 102, 201, 255.
                    EXPECT_EQ(rgba[0], 10 * x + y);
                    EXPECT_EQ(rgba[1], 100 + x);
                    EXPECT_EQ(rgba[2], 200 + y);
                    EXPECT_EQ(rgba[3], 255);
                } else {
                    // A channel that was not requested must still hold the fill pattern.
                    EXPECT_EQ(word(out, layout.colorOffset() + 4 * p), 0xABABABABu);
                }
                if (c.flags & 2) {
                    const float linear = floatAt(out, layout.depthOffset() + 4 * p);
                    // The last pixel is the one at the far plane.
                    if (p == W * H - 1)
                        EXPECT_EQ(linear, std::numeric_limits<float>::infinity());
                    else
                        EXPECT_NEAR(linear, 1.5f, 1e-4f);
                }
                if (c.flags & 4) {
                    EXPECT_EQ(word(out, layout.firstLabelOffset() + 4 * p), 1000 + p);
                } else if (c.labelled) {
                    // Checked only for a labelled layout, since a plain buffer ends after depth
                    // and this read would run past it.
                    EXPECT_EQ(word(out, layout.firstLabelOffset() + 4 * p), 0xABABABABu);
                }
                if (c.flags & 8) {
                    EXPECT_EQ(word(out, layout.secondLabelOffset() + 4 * p), 2000 + x);
                } else if (c.labelled) {
                    EXPECT_EQ(word(out, layout.secondLabelOffset() + 4 * p), 0xABABABABu);
                }
            }
        }
    }

    // A depth target of another size exports nothing.
    const auto small = newTexture(device, GPU::PixelFormat::Depth32Float, W - 1, H, depthBytes, 4);
    // Shared by the refused and the accepted calls below, so a refusal has to leave the command
    // buffer fit for further encoding.
    auto commandBuffer = renderer.getCommandQueue()->commandBuffer();
    EXPECT_FALSE(resources.encode(*commandBuffer, small, inverse, 1));
    EXPECT_FALSE(resources.encode(*commandBuffer, nullptr, inverse, 1));
    // A labelled export needs the labelled layout's objects.
    ASSERT_TRUE(resources.prepare(&device, renderer.getShaderLibrary(), W + 1, H, false));
    // Matches the prepared size exactly, so the refusal below can come only from the missing label
    // objects and not from the size.
    const auto wider = newTexture(device, GPU::PixelFormat::Depth32Float, W + 1, H,
        texels(W + 1, H, 4, [](uint32_t, uint32_t, uint8_t* t) { std::memset(t, 0, 4); }), 4);
    // Flags 5 ask for a label that the plain layout has no room for; flags 3 with the same
    // arguments are accepted.
    EXPECT_FALSE(resources.encode(*commandBuffer, wider, inverse, 5));
    EXPECT_TRUE(resources.encode(*commandBuffer, wider, inverse, 3));
    commandBuffer->commit();
    // Waits so that the GPU is done with the textures and buffers before they go out of scope.
    commandBuffer->waitUntilCompleted();
}

} // namespace
