/*
 * Draws and dispatches small known scenes on the device in GPUTestContext, then compares texels,
 * buffers, counters or reflection data with exact expected values. A typical test clears a small
 * target, draws s_triangle through one of the helpers, commits, waits and reads a texel inside the
 * triangle. The wait has to come before a read or before the CPU rewrites a buffer. The context is
 * shared by the tests, while layers, targets and command buffers are made inside them. Without a
 * device or shader library the fixture skips the test.
 */
#include "ColorPipeline.h"

#include "Core/Log.h"

#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Presentation/Drawable.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/GPU/SamplerState.h"

#include <cstring>

namespace Solvarin::GPU::Test {

namespace {

// A triangle covering the upper half of clip space's centre, in counter-clockwise order (y up).
const ColorVertex s_triangle[3] = {
    {-0.5f, 0.1f, 1, 0, 0, 1},
    {0.5f, 0.1f, 1, 0, 0, 1},
    {0.0f, 0.9f, 1, 0, 0, 1},
};

// Expects three vertices and four tint floats, and a pass that is still open. Other encoder state,
// such as culling or depth, is left as the caller set it. The vertex buffer's local reference ends
// on return, before the caller commits, so the recorded draw has to keep the buffer alive.
void drawTriangle(RenderCommandEncoder* encoder, const Ref<RenderPipelineState>& pipeline,
    const ColorVertex* vertices, const float tint[4])
{
    auto& ctx = GPUTestContext::get();
    auto vertexBuffer
        = ctx.device->newBuffer(vertices, sizeof(ColorVertex) * 3, ResourceOptions::StorageModeShared);
    // Leaves the vertices where their coordinates put them. The texel positions checked by the
    // tests depend on that.
    const Transform transform {{0, 0}, {1, 1}};
    encoder->setRenderPipelineState(pipeline);
    encoder->setVertexBuffer(vertexBuffer, 0, 0);
    encoder->setVertexBytes(&transform, sizeof(transform), 1);
    encoder->setFragmentBytes(tint, sizeof(float) * 4, 0);
    encoder->drawPrimitives(PrimitiveType::Triangle, 0, 3);
}

/// One clearing pass into `target` that draws the triangle in `vertices` tinted by the colour in
/// `tintBuffer`, committed and waited for.
void drawBufferedTriangle(const Ref<Texture>& target, const Ref<RenderPipelineState>& pipeline,
    const Ref<Buffer>& vertices, const Ref<Buffer>& tintBuffer)
{
    auto& ctx = GPUTestContext::get();
    auto cb = ctx.queue->commandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    auto* encoder = cb->renderCommandEncoder(pass);
    const Transform transform {{0, 0}, {1, 1}};
    encoder->setRenderPipelineState(pipeline);
    encoder->setVertexBuffer(vertices, 0, 0);
    encoder->setVertexBytes(&transform, sizeof(transform), 1);
    // Bound as a buffer, where drawTriangle passes the tint as inline bytes, so that a test can
    // change the memory between frames and see whether the next draw picks it up.
    encoder->setFragmentBuffer(tintBuffer, 0, 0);
    encoder->drawPrimitives(PrimitiveType::Triangle, 0, 3);
    encoder->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
}

} // namespace

// The reference to the shared context is set up with the fixture object, so it is ready before
// SetUp runs. A skip in SetUp also keeps the test body from running, and the tests can use the
// device and library without checking them.
class RenderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GPUTestContext::get().device || !GPUTestContext::get().library)
            GTEST_SKIP() << "no GL 4.5 device or test shader library";
    }
    GPUTestContext& ctx = GPUTestContext::get();
};

// Follows a frame from the drawable to the image copied back from the layer, and checks colours,
// row order and byte order on the way.
TEST_F(RenderingTest, ClearsALayerDrawsATriangleAndReadsItBack)
{
    auto layer = PresentationLayer::create();
    layer->setDevice(ctx.device);
    layer->setDrawableSize(64, 48);
    EXPECT_EQ(layer->pixelFormat(), PixelFormat::BGRA8Unorm);
    // Nothing has been presented yet, so there is no image to copy.
    EXPECT_FALSE(layer->copyLastPresentedImage());

    auto pipeline = colorPipeline(PixelFormat::BGRA8Unorm);
    ASSERT_TRUE(pipeline);
    auto drawable = layer->nextDrawable();
    ASSERT_TRUE(drawable);
    auto cb = ctx.queue->commandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable->texture();
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    pass.colorAttachments[0].clearColor = {0, 0, 1, 1};
    auto* encoder = cb->renderCommandEncoder(pass);
    // The shader multiplies the vertex colour by the tint, so white leaves the triangle red.
    const float tint[4] = {1, 1, 1, 1};
    drawTriangle(encoder, pipeline, s_triangle, tint);
    encoder->endEncoding();
    cb->presentDrawable(drawable);
    // Given up before the commit on purpose: the command buffer has to hold the drawable until it
    // has been presented.
    drawable.reset();
    cb->commit();
    cb->waitUntilCompleted();
    ASSERT_EQ(cb->status(), CommandBufferStatus::Completed);

    auto image = layer->copyLastPresentedImage();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 64u);
    ASSERT_EQ(image->height, 48u);
    // Rows are tightly packed at four bytes a texel: in the 64 wide image, (32, 16) starts at byte
    // (16 * 64 + 32) * 4 = 4224.
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &image->bytes[(size_t(y) * image->width + x) * 4];
        return std::array<uint8_t, 4> {p[2], p[1], p[0], p[3]}; // BGRA -> RGBA
    };
    // Row 16 of 48 has its centre at clip y = 1 - 2 * 16.5 / 48 = 0.3125, inside the triangle's
    // span from 0.1 to 0.9. Red there and blue everywhere else that is sampled shows the triangle
    // in the upper half.
    const std::array<uint8_t, 4> red {255, 0, 0, 255}, blue {0, 0, 255, 255};
    // Clip-space y up lands in the top rows, as on Metal.
    EXPECT_EQ(pixel(32, 16), red);
    // The centre of row 40 is at y = -0.6875. In an image turned upside down this texel would fall
    // inside the triangle and be red.
    EXPECT_EQ(pixel(32, 40), blue);
    EXPECT_EQ(pixel(1, 1), blue);
    EXPECT_EQ(pixel(63, 47), blue);
}

// A drawable keeps the texture it was handed out with. Resizing the layer affects the drawables
// that come later and must not drop or stretch a frame already under way.
TEST_F(RenderingTest, AFrameDrawnBeforeAResizeIsStillShown)
{
    auto layer = PresentationLayer::create();
    layer->setDevice(ctx.device);
    layer->setDrawableSize(16, 16);
    auto drawable = layer->nextDrawable();
    ASSERT_TRUE(drawable);
    // The resize falls between taking the drawable and encoding into it, which is the moment this
    // test is about.
    layer->setDrawableSize(32, 8);
    auto cb = ctx.queue->commandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable->texture();
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    pass.colorAttachments[0].clearColor = {0, 1, 0, 1};
    cb->renderCommandEncoder(pass)->endEncoding();
    cb->presentDrawable(drawable);
    cb->commit();
    cb->waitUntilCompleted();
    auto image = layer->copyLastPresentedImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 16u);
    // Byte 1 is green in BGRA as well as RGBA, so no swizzle is needed here.
    EXPECT_EQ(image->bytes[1], 255);
    // Presentation indices count from 1.
    EXPECT_EQ(image->presentationIndex, 1u);
    auto next = layer->nextDrawable();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->texture()->width(), 32u);
    EXPECT_EQ(next->texture()->height(), 8u);
}

// Builds the same shader with both values of the constant. With false, red times the green tint
// gives black; with true, the tint replaces the vertex colour and the texel is green.
TEST_F(RenderingTest, FunctionConstantSelectsTheTintPath)
{
    auto target
        = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 32, 32, false));
    for (bool tintOnly : {false, true}) {
        SCOPED_TRACE(tintOnly);
        auto pipeline = colorPipeline(PixelFormat::RGBA8Unorm, tintOnly);
        ASSERT_TRUE(pipeline);
        auto cb = ctx.queue->commandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        auto* encoder = cb->renderCommandEncoder(pass);
        const float tint[4] = {0, 1, 0, 1};
        drawTriangle(encoder, pipeline, s_triangle, tint);
        encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        // The centre of texel (16, 10) lies at about (0.03, 0.34) in clip space, well inside the
        // triangle.
        const auto texel = readTexel(target, 16, 10);
        EXPECT_EQ(texel,
            (tintOnly ? std::array<uint8_t, 4> {0, 255, 0, 255} : std::array<uint8_t, 4> {0, 0, 0, 255}));
    }
}

// Guards against the device drawing with a stale copy of a shared buffer when neither the buffer
// object nor its binding has changed.
TEST_F(RenderingTest, SharedUniformBufferRewrittenBetweenFramesIsSeen)
{
    // The renderer rewrites its per-slot uniform buffers through the CPU mapping and binds them at the same
    // place.
    auto target
        = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, false));
    auto pipeline = colorPipeline(PixelFormat::RGBA8Unorm, true);
    auto tintBuffer = ctx.device->newBuffer(16, ResourceOptions::StorageModeShared);
    auto vertices = ctx.device->newBuffer(s_triangle, sizeof(s_triangle), ResourceOptions::StorageModeShared);
    const float tints[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (const auto& tint : tints) {
        // Here tint is a reference to an array, so sizeof gives the full 16 bytes and not the size
        // of a pointer. Writing is in order because drawBufferedTriangle waited for the previous
        // frame.
        std::memcpy(tintBuffer->contents(), tint, sizeof(tint));
        drawBufferedTriangle(target, pipeline, vertices, tintBuffer);
        // In the 16 x 16 target the centre of (8, 5) is at about (0.06, 0.31), inside the
        // triangle.
        const auto texel = readTexel(target, 8, 5);
        EXPECT_EQ(texel,
            (std::array<uint8_t, 4> {
                uint8_t(tint[0] * 255), uint8_t(tint[1] * 255), uint8_t(tint[2] * 255), 255}));
    }
}

TEST_F(RenderingTest, UninitializedSharedBufferWrittenThroughItsMappingFeedsADraw)
{
    auto target
        = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, false));
    auto pipeline = colorPipeline(PixelFormat::RGBA8Unorm, true);
    // The starting contents are unspecified, so the full length has to be written before a draw
    // reads it.
    auto vertices = ctx.device->newUninitializedBuffer(sizeof(s_triangle), ResourceOptions::StorageModeShared);
    ASSERT_TRUE(vertices && vertices->contents());
    EXPECT_EQ(vertices->length(), sizeof(s_triangle));
    std::memcpy(vertices->contents(), s_triangle, sizeof(s_triangle));
    const float tint[4] {0, 1, 0, 1};
    auto tintBuffer = ctx.device->newBuffer(tint, sizeof(tint), ResourceOptions::StorageModeShared);
    drawBufferedTriangle(target, pipeline, vertices, tintBuffer);
    // The texel is green only if the positions written through the mapping reached the vertex
    // stage, as the clear leaves black.
    EXPECT_EQ(readTexel(target, 8, 5), (std::array<uint8_t, 4> {0, 255, 0, 255}));
    EXPECT_EQ(ctx.device->newUninitializedBuffer(0, ResourceOptions::StorageModeShared), nullptr);
}

TEST_F(RenderingTest, EachBufferDrawsWithItsOwnInlineBytesWhenStorageIsReused)
{
    // Buffers come and go every frame and later ones record into the storage of earlier ones: a frame with
    // fewer inline blocks than the one before must still read its own bytes, at its own offsets.
    auto target
        = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, false));
    auto pipeline = colorPipeline(PixelFormat::RGBA8Unorm, true);
    // White is none of the frame tints, so a draw that read an earlier block would show up in the
    // channels expected to be zero.
    const float stale[4] = {1, 1, 1, 1};
    const float tints[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const float* tint = tints[frame];
        auto cb = ctx.queue->commandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        auto* encoder = cb->renderCommandEncoder(pass);
        // 3, 2, then 1 draws; only the last draw of a frame carries the frame's tint.
        for (int extra = frame; extra < 2; ++extra)
            drawTriangle(encoder, pipeline, s_triangle, stale);
        // Covers the same texels as the draws before it, and without a depth test the last draw
        // wins. The texel read below therefore shows which inline bytes this draw used.
        drawTriangle(encoder, pipeline, s_triangle, tint);
        encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        // Lets go of the finished buffer before the next frame starts, so that its storage can be
        // taken over by the next one.
        cb.reset();
        EXPECT_EQ(readTexel(target, 8, 5),
            (std::array<uint8_t, 4> {
                uint8_t(tint[0] * 255), uint8_t(tint[1] * 255), uint8_t(tint[2] * 255), 255}));
    }
}

// Checks that front and back faces are told apart in clip space with y up. A vertical flip on the
// way to the target reverses the winding, so a device that flips has to make up for it.
TEST_F(RenderingTest, CullingFollowsMetalWinding)
{
    auto target
        = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 32, 32, false));
    auto pipeline = colorPipeline(PixelFormat::RGBA8Unorm);
    ASSERT_TRUE(pipeline);
    struct Case {
        Winding winding;
        CullMode cull;
        bool visible;
    };
    // The triangle is counter-clockwise in clip space.
    const Case cases[] = {{Winding::CounterClockwise, CullMode::Back, true},
        {Winding::CounterClockwise, CullMode::Front, false}, {Winding::Clockwise, CullMode::Back, false},
        {Winding::Clockwise, CullMode::None, true}};
    for (const Case& c : cases) {
        // Combines both enumerators into one number, so a failing case can be told from the others
        // in the trace.
        SCOPED_TRACE(static_cast<int>(c.winding) * 10 + static_cast<int>(c.cull));
        auto cb = ctx.queue->commandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        auto* encoder = cb->renderCommandEncoder(pass);
        // Set before drawTriangle, which leaves winding and culling alone, so both still hold at
        // the draw.
        encoder->setFrontFacingWinding(c.winding);
        encoder->setCullMode(c.cull);
        const float tint[4] = {1, 1, 1, 1};
        drawTriangle(encoder, pipeline, s_triangle, tint);
        encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        // Red is 255 where the triangle was drawn and 0 where the clear remained, so one channel
        // decides it.
        EXPECT_EQ(readTexel(target, 16, 10)[0], c.visible ? 255 : 0);
    }
}

// Draws two triangles at equal depth into a multisampled target and reads the resolved texture, so
// an error in the depth test or in the resolve shows in the same texel.
TEST_F(RenderingTest, DepthTestAndMultisampleResolve)
{
    // Falls back to one sample where four aren't supported. The pass then draws straight into the
    // resolved texture and the depth test is still covered.
    const uint32_t samples = ctx.device->supportsTextureSampleCount(4) ? 4 : 1;
    auto resolved
        = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 32, 32, false));
    TextureDescriptor colorDesc = TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 32, 32, false);
    TextureDescriptor depthDesc = TextureDescriptor::texture2D(PixelFormat::Depth32Float, 32, 32, false);
    if (samples > 1) {
        colorDesc.textureType = depthDesc.textureType = TextureType::Type2DMultisample;
        colorDesc.sampleCount = depthDesc.sampleCount = samples;
    }
    colorDesc.usage = depthDesc.usage = TextureUsage::RenderTarget;
    auto color = ctx.device->newTexture(colorDesc);
    auto depth = ctx.device->newTexture(depthDesc);
    ASSERT_TRUE(color && depth);

    FunctionConstantValues constants;
    std::string error;
    RenderPipelineDescriptor desc;
    desc.vertexFunction = ctx.library->newFunction("test_color_vertex");
    desc.fragmentFunction = ctx.library->newFunction("test_color_fragment");
    desc.vertexDescriptor = colorVertexDescriptor();
    desc.colorAttachments[0].pixelFormat = PixelFormat::RGBA8Unorm;
    desc.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
    // Has to agree with the sample count of the colour and depth attachments made above.
    desc.rasterSampleCount = samples;
    auto pipeline = ctx.device->newRenderPipelineState(desc, &error);
    ASSERT_TRUE(pipeline) << error;
    DepthStencilDescriptor depthDescriptor;
    depthDescriptor.depthCompareFunction = CompareFunction::Less;
    depthDescriptor.depthWriteEnabled = true;
    auto depthState = ctx.device->newDepthStencilState(depthDescriptor);

    auto cb = ctx.queue->commandBuffer();
    RenderPassDescriptor pass;
    // With four samples the pass draws into the multisampled texture and resolves it into the
    // readable one at the end. With one sample there is nothing to resolve.
    pass.colorAttachments[0].texture = samples > 1 ? color : resolved;
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    if (samples > 1) {
        pass.colorAttachments[0].storeAction = StoreAction::MultisampleResolve;
        pass.colorAttachments[0].resolveTexture = resolved;
    }
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = LoadAction::Clear;
    // The first triangle passes, as 0.5 < 1.0, and writes 0.5. The second is then refused, as 0.5
    // < 0.5 is false.
    pass.depthAttachment.clearDepth = 1.0;
    auto* encoder = cb->renderCommandEncoder(pass);
    encoder->setDepthStencilState(depthState);
    // The triangles sit at depth 0.5; a second, green one at the same depth fails the less test.
    const float white[4] = {1, 1, 1, 1};
    drawTriangle(encoder, pipeline, s_triangle, white);
    ColorVertex green[3];
    // Same positions as s_triangle, which is const, so the colours are changed in a copy.
    std::memcpy(green, s_triangle, sizeof(green));
    for (auto& v : green)
        v.r = 0, v.g = 1;
    drawTriangle(encoder, pipeline, green, white);
    encoder->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    // The whole texel lies inside the triangle, so all its samples are equal and the resolve gives
    // pure red. A second triangle let through would have made it green.
    EXPECT_EQ(readTexel(resolved, 16, 10), (std::array<uint8_t, 4> {255, 0, 0, 255}));
    // Row 28 has its centre at y = -0.78, below the triangle, and shows the resolved clear colour.
    EXPECT_EQ(readTexel(resolved, 16, 28), (std::array<uint8_t, 4> {0, 0, 0, 255}));
}

// Four-sample depth beside one-sample colour cannot be drawn into: the pass fails as a whole (no clear, no
// draw, no GL error), is reported once however often it comes back, and the buffer's other passes still run.
TEST_F(RenderingTest, AnIncompleteFramebufferIsAFailedPassNotADrawTarget)
{
    if (!ctx.device->supportsTextureSampleCount(4))
        GTEST_SKIP() << "no four-sample targets";
    auto target
        = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, false));
    auto other = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, false));
    TextureDescriptor depthDesc = TextureDescriptor::texture2D(PixelFormat::Depth32Float, 16, 16, false);
    depthDesc.textureType = TextureType::Type2DMultisample;
    depthDesc.sampleCount = 4;
    depthDesc.usage = TextureUsage::RenderTarget;
    auto depth = ctx.device->newTexture(depthDesc);
    auto pipeline = colorPipeline(PixelFormat::RGBA8Unorm);
    ASSERT_TRUE(target && other && depth && pipeline);
    auto clearPass = [](const Ref<Texture>& texture, double red, double green, double blue) {
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = texture;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {red, green, blue, 1};
        return pass;
    };
    // Gives the target a known colour first, so the end of the test can tell an untouched texture
    // from one that was cleared or drawn.
    auto blue = ctx.queue->commandBuffer();
    blue->renderCommandEncoder(clearPass(target, 0, 0, 1))->endEncoding();
    blue->commit();
    blue->waitUntilCompleted();

    // Starts after the valid pass, so that it collects just the errors of the two mismatched
    // frames.
    LogCapture log;
    for (int frame = 0; frame < 2; ++frame) {
        auto cb = ctx.queue->commandBuffer();
        cb->setLabel("Mismatched");
        // Would clear to red if it ran, so both the clear and the draw would leave a mark on the
        // blue target.
        RenderPassDescriptor broken = clearPass(target, 1, 0, 0);
        broken.depthAttachment.texture = depth;
        broken.depthAttachment.loadAction = LoadAction::Clear;
        auto* encoder = cb->renderCommandEncoder(broken);
        const float white[4] = {1, 1, 1, 1};
        drawTriangle(encoder, pipeline, s_triangle, white);
        encoder->endEncoding();
        // The valid pass clears to black in the first frame and to green in the second. A leftover
        // from the first frame can't be taken for success in the second.
        cb->renderCommandEncoder(clearPass(other, 0, frame, 0))->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        // A skipped pass doesn't turn the command buffer into a failed one.
        EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);
        EXPECT_EQ(readTexel(other, 3, 3), (std::array<uint8_t, 4> {0, uint8_t(frame * 255), 0, 255}));
    }
    // The centre of (8, 4) is at y = 0.4375, inside the triangle, so neither the clear nor the
    // draw could go unnoticed here.
    EXPECT_EQ(readTexel(target, 8, 4), (std::array<uint8_t, 4> {0, 0, 255, 255})) << "the failed pass drew";
    // Compares the whole captured text: two broken frames must leave exactly one line, with no
    // further error from the draw recorded in them.
    EXPECT_EQ(log.errors(), "[GPU] Render pass attachments are incomplete (0x8d56): the pass is skipped\n");
}

// Buffers, textures and samplers have separate index spaces, and the two stages have separate
// lists. The test looks arguments up by type and index and so assumes nothing about their order.
TEST_F(RenderingTest, ReflectionMapsMetalSlotsOfEachStage)
{
    std::string error;
    RenderPipelineDescriptor desc;
    desc.vertexFunction = ctx.library->newFunction("test_fullscreen_vertex");
    desc.fragmentFunction = ctx.library->newFunction("test_texture_fragment");
    desc.colorAttachments[0].pixelFormat = PixelFormat::RGBA8Unorm;
    RenderPipelineReflection reflection;
    auto pipeline = ctx.device->newRenderPipelineState(desc, &error, &reflection);
    ASSERT_TRUE(pipeline) << error;
    // Returns a pointer into the vector passed in, so it is good for as long as the reflection is
    // left unchanged, or null if there is no match. The cast on the last return gives both returns
    // the same type, which the lambda needs to deduce one.
    auto find = [](const std::vector<Argument>& args, ArgumentType type, uint32_t index) {
        for (const auto& a : args)
            if (a.type == type && a.index == index)
                return &a;
        return static_cast<const Argument*>(nullptr);
    };
    const Argument* transform = find(reflection.vertexArguments, ArgumentType::Buffer, 1);
    ASSERT_TRUE(transform);
    EXPECT_EQ(transform->name, "Transform");
    EXPECT_EQ(transform->bufferDataSize, 16u);
    EXPECT_TRUE(find(reflection.fragmentArguments, ArgumentType::Buffer, 3));
    const Argument* texture = find(reflection.fragmentArguments, ArgumentType::Texture, 2);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->name, "colorTexture");
    EXPECT_TRUE(find(reflection.fragmentArguments, ArgumentType::Sampler, 1));
    // Slot 1 holds a buffer in the vertex stage and a sampler in the fragment stage. Neither may
    // appear as a fragment buffer.
    EXPECT_FALSE(find(reflection.fragmentArguments, ArgumentType::Buffer, 1));
}

TEST_F(RenderingTest, ReflectionMeasuresBuffersAndTheirRuntimeSizedArrays)
{
    std::string error;
    ComputePipelineReflection reflection;
    auto pipeline = ctx.device->newComputePipelineState(
        ctx.library->newFunction("test_layout_kernel"), &error, &reflection);
    ASSERT_TRUE(pipeline) << error;
    // The reflection is available both through the out parameter and from the pipeline, and the
    // two should list equally many arguments.
    EXPECT_EQ(pipeline->reflection().arguments.size(), reflection.arguments.size());
    // dataSize is the part of the buffer with a fixed size, and elementStride the spacing of a
    // trailing runtime-sized array, or 0 if it has none. Items, with 16 and 32, needs 16 + 4 * 32
    // = 144 bytes to hold four elements.
    struct Case {
        uint32_t index;
        const char* name;
        uint32_t dataSize;
        uint32_t elementStride;
    };
    const Case cases[] = {
        {0, "Counter", 4, 0},
        {1, "Words", 4, 4},
        {2, "Headers", 0, 16},
        {3, "Items", 16, 32},
        {4, "Params", 12, 0},
        {5, "Fixed", 12, 0},
        {6, "Camera", 80, 0},
        {7, "Pairs", 40, 0},
        {8, "Nested", 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays null if the index is absent, so a missing argument stops the test under its name
        // before the pointer is used.
        const Argument* found = nullptr;
        for (const Argument& a : reflection.arguments)
            if (a.type == ArgumentType::Buffer && a.index == c.index)
                found = &a;
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(found->bufferDataSize, c.dataSize);
        EXPECT_EQ(found->bufferElementStride, c.elementStride);
    }
}

TEST_F(RenderingTest, PipelineErrorsAreReported)
{
    std::string error;
    RenderPipelineDescriptor desc;
    // The descriptor names no vertex function, which has to be reported as an error and not crash.
    EXPECT_FALSE(ctx.device->newRenderPipelineState(desc, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ctx.library->newFunction("no_such_function"));
    EXPECT_FALSE(ctx.library->newFunction("no_such_function", FunctionConstantValues {}, &error));
    // The string already held a message from the pipeline above. Looking for the function's name
    // proves that this lookup wrote its own.
    EXPECT_NE(error.find("no_such_function"), std::string::npos);
    error.clear();
    EXPECT_FALSE(ctx.device->newComputePipelineState(ctx.library->newFunction("test_color_vertex"), &error));
    EXPECT_FALSE(error.empty());
}

// The grid isn't a multiple of the group size: 13 x 7 threads in groups of 8 x 8 make one group
// cut to 8 x 7 and one cut to 5 x 7. The kernel has to run for 56 + 35 = 91 threads and no more.
TEST_F(RenderingTest, ComputeKernelCoversAnUnevenGrid)
{
    auto target = ctx.device->newTexture([] {
        auto d = TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, false);
        // The kernel stores into this texture, so it needs ShaderWrite besides the read usage.
        d.usage = TextureUsage::ShaderRead | TextureUsage::ShaderWrite;
        return d;
    }());
    // One 32-bit count that the kernel raises per thread. It relies on newBuffer handing out
    // zeroed memory when no data is given.
    auto counter = ctx.device->newBuffer(4, ResourceOptions::StorageModeShared);
    std::string error;
    auto pipeline = ctx.device->newComputePipelineState(ctx.library->newFunction("test_fill_kernel"), &error);
    ASSERT_TRUE(pipeline) << error;
    EXPECT_EQ(pipeline->threadgroupSize().width, 8u);
    auto cb = ctx.queue->commandBuffer();
    auto* encoder = cb->computeCommandEncoder();
    const float color[4] = {0, 0, 1, 1};
    encoder->setComputePipelineState(pipeline);
    encoder->setTexture(target, 0);
    encoder->setBytes(color, sizeof(color), 0);
    encoder->setBuffer(counter, 0, 1);
    encoder->dispatchThreads({13, 7, 1}, {8, 8, 1});
    encoder->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    uint32_t threads = 0;
    std::memcpy(&threads, counter->contents(), 4);
    // Counts invocations on their own, since a thread outside the grid might write no texel and
    // leave the image looking right.
    EXPECT_EQ(threads, 13u * 7u);
    // (12, 6) is the last texel of the grid. Its neighbours to the right and below, checked next,
    // have to stay untouched, alpha included.
    EXPECT_EQ(readTexel(target, 12, 6), (std::array<uint8_t, 4> {0, 0, 255, 255}));
    EXPECT_EQ(readTexel(target, 13, 6), (std::array<uint8_t, 4> {0, 0, 0, 0}));
    EXPECT_EQ(readTexel(target, 12, 7), (std::array<uint8_t, 4> {0, 0, 0, 0}));
}

// Takes timestamps at the start, in the middle and at the end of a pass, and checks their order as
// well as the slot nobody wrote.
TEST_F(RenderingTest, CounterSamplesBracketARenderPass)
{
    ASSERT_TRUE(ctx.device->supportsCounterSampling(CounterSamplingPoint::AtStageBoundary));
    ASSERT_EQ(ctx.device->counterSets().at(0).name, CommonCounterSetTimestamp);
    std::string error;
    CounterSampleBufferDescriptor desc;
    desc.sampleCount = 4;
    auto samples = ctx.device->newCounterSampleBuffer(desc, &error);
    ASSERT_TRUE(samples) << error;
    auto target = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 8, 8, false));
    auto cb = ctx.queue->commandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    pass.sampleBufferAttachments[0].sampleBuffer = samples;
    pass.sampleBufferAttachments[0].startOfVertexSampleIndex = 0;
    // The end of the pass goes to slot 1 and the sample inside it to slot 2, so time runs through
    // slots 0, 2, 1. The comparisons below follow that order.
    pass.sampleBufferAttachments[0].endOfFragmentSampleIndex = 1;
    auto* encoder = cb->renderCommandEncoder(pass);
    encoder->sampleCountersInBuffer(samples, 2, true);
    encoder->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    const auto values = samples->resolveCounterRange({0, 4});
    ASSERT_EQ(values.size(), 4u);
    EXPECT_NE(values[0], CounterErrorValue);
    EXPECT_LE(values[0], values[2]);
    EXPECT_LE(values[2], values[1]);
    // Slot 3 was never sampled, and it reads as the error value, not as zero or a leftover.
    EXPECT_EQ(values[3], CounterErrorValue);
    // Two samples from index 3 would reach past the four in the buffer. Such a range gives an
    // empty result and isn't cut short.
    EXPECT_TRUE(samples->resolveCounterRange({3, 2}).empty());

    uint64_t cpu0 = 0, gpu0 = 0, cpu1 = 0, gpu1 = 0;
    ctx.device->sampleTimestamps(cpu0, gpu0);
    ctx.device->sampleTimestamps(cpu1, gpu1);
    // Two successive readings may be equal, as a clock can be coarser than the time between the
    // calls, but neither clock may run backwards.
    EXPECT_LE(cpu0, cpu1);
    EXPECT_LE(gpu0, gpu1);
    // A counter set name that isn't supported gives null.
    EXPECT_FALSE(ctx.device->newCounterSampleBuffer({"statistic", 4, StorageMode::Shared, ""}, &error));
}

TEST_F(RenderingTest, SameNamedFunctionsOfTwoLibrariesKeepTheirOwnPrograms)
{
    // A module library may name its fragment function like one of another library; while the first
    // program is alive, the second must still be built from its own source.
    const auto library = [](const char* colour) {
        // Puts every vertex at the same point, which is fine because these programs are linked and
        // compared but never drawn with.
        const std::string vertex = "#version 450\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.5, 1.0); }\n";
        const std::string fragment = std::string("#version 450\nlayout(location = 0) out vec4 o;\nvoid main() { o = ")
            + colour + "; }\n";
        std::string error;
        // Builds the library text in memory: a header line, then for each function its name, stage
        // and source length in bytes, followed by the source. The lengths are taken from the
        // strings themselves, so the sources can be edited without breaking the format.
        auto lib = Library::loadFromMemory("SOLVARIN-SHADER-LIBRARY 1\nfunction v vertex "
                + std::to_string(vertex.size()) + "\n" + vertex + "\nfunction f fragment "
                + std::to_string(fragment.size()) + "\n" + fragment + "\nend\n",
            &error);
        EXPECT_TRUE(lib) << error;
        return lib;
    };
    // The library passed in is a temporary that goes away after the call, so the pipeline has to
    // keep what it needs of it. A failure is recorded with EXPECT, because ASSERT can't be used in
    // a lambda that returns a value.
    const auto pipeline = [&](const Ref<Library>& lib) {
        RenderPipelineDescriptor desc;
        desc.vertexFunction = lib->newFunction("v");
        desc.fragmentFunction = lib->newFunction("f");
        desc.colorAttachments[0].pixelFormat = PixelFormat::RGBA8Unorm;
        std::string error;
        auto state = ctx.device->newRenderPipelineState(desc, &error);
        EXPECT_TRUE(state) << error;
        return state;
    };
    // Kept alive through all the comparisons. GL may hand out the name of a deleted program again,
    // so comparing names means something only while red still exists.
    const auto red = pipeline(library("vec4(1.0, 0.0, 0.0, 1.0)"));
    const auto green = pipeline(library("vec4(0.0, 1.0, 0.0, 1.0)"));
    ASSERT_TRUE(red && green);
    // Both libraries call their functions v and f, so a lookup by name alone would return the red
    // program for the green source.
    EXPECT_NE(red->glProgram(), green->glProgram());
    EXPECT_EQ(pipeline(library("vec4(1.0, 0.0, 0.0, 1.0)"))->glProgram(), red->glProgram())
        << "the same source still shares its program";
}

} // namespace Solvarin::GPU::Test
