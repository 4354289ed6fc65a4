/*
 * Checks how the UI render interface manages GPU buffers and textures, and what it draws. Some
 * tests compile and release geometry without drawing and read the live records, the retired list
 * and the pool; others draw into a small offscreen texture and read single pixels back. A drawing
 * test compiles a quad, opens a render pass, calls beginFrame, draws, calls endFrame, then ends
 * the encoder and commits. The frame serial ties these together: the buffers of a drawn geometry
 * are held back until the GPU has finished the frame that last used them.
 */
#include "UI/Runtime/Frame/RuntimeUIRenderInterface.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace Solvarin {
namespace {

using GPU::Test::GPUTest;

std::vector<UIVertex> vertices(size_t count)
{
    return std::vector<UIVertex>(count);
}

// All indices are zero, so each triangle collapses to a point. This is for tests of sizes and
// handles, not of pixels.
std::vector<int32_t> indices(size_t count)
{
    return std::vector<int32_t>(count, 0);
}

/// A quad covering the pixel rectangle in one premultiplied colour.
struct Quad {
    std::vector<UIVertex> vertices;
    std::vector<int32_t> indices {0, 1, 2, 0, 2, 3};
};

// Corners run top left, top right, bottom right, bottom left, the order that Quad's fixed indices
// need to form two triangles without a gap. The colour is copied as given, so the caller must
// already have multiplied it by alpha, as in {128, 0, 0, 128} for half-transparent red.
Quad quad(float x0, float y0, float x1, float y1, std::array<uint8_t, 4> colour)
{
    Quad q;
    const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (const auto& c : corners) {
        UIVertex v;
        v.position[0] = c[0];
        v.position[1] = c[1];
        v.texCoord[0] = c[2];
        v.texCoord[1] = c[3];
        std::copy(colour.begin(), colour.end(), v.colour);
        q.vertices.push_back(v);
    }
    return q;
}

// A geometry handle is the address of its record cast to an integer. Zero means that compiling
// failed and must not be passed here, as it would give a null reference.
const SolvarinUIRenderInterface::Geometry& record(UIGeometryHandle handle)
{
    return *reinterpret_cast<const SolvarinUIRenderInterface::Geometry*>(handle);
}

std::vector<uint64_t> poolCapacities(const SolvarinUIRenderInterface& ui)
{
    std::vector<uint64_t> out;
    for (const auto& entry : ui.bufferPool())
        out.push_back(entry.capacity);
    return out;
}

class RuntimeUIRenderInterfaceTest : public GPUTest {
protected:
    GPU::Ref<GPU::Texture> target(uint32_t w, uint32_t h)
    {
        auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, w, h, false);
        desc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
        return ctx.device->newTexture(desc);
    }

    /// One UI frame over `texture` cleared to `clear`, with `draw` recording through the interface.
    template<class Draw>
    void frame(SolvarinUIRenderInterface& ui, const GPU::Ref<GPU::Texture>& texture, GPU::ClearColor clear,
        Draw draw, bool wait = true)
    {
        auto cb = ctx.queue->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = texture;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = clear;
        auto* encoder = cb->renderCommandEncoder(pass);
        ui.beginFrame(cb.get(), encoder, static_cast<int32_t>(texture->width()),
            static_cast<int32_t>(texture->height()), static_cast<uint32_t>(texture->pixelFormat()));
        draw();
        // The interface stops recording before its encoder is closed. With the default wait,
        // pixels read after frame returns are finished ones.
        ui.endFrame();
        encoder->endEncoding();
        cb->commit();
        if (wait)
            cb->waitUntilCompleted();
        m_last = cb;
    }

    GPU::Ref<GPU::CommandBuffer> m_last;
};

// One step of tolerance per channel, since 8-bit blending may round either way: 127 passes for an
// expected 128, 126 does not.
void expectNear(std::array<uint8_t, 4> actual, std::array<int, 4> expected)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], 1) << "channel " << c;
}

TEST(RuntimeUIBufferCapacity, PowersOfTwoFrom256)
{
    const std::pair<uint64_t, uint64_t> cases[] = {
        {1, 256}, {200, 256}, {256, 256}, {257, 512}, {2000, 2048}, {2048, 2048}, {2049, 4096}};
    for (const auto& [bytes, capacity] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(SolvarinUIRenderInterface::bufferCapacity(bytes), capacity);
    }
    // Above 2^63 no larger power of two fits in 64 bits, so such a size comes back unrounded
    // instead of overflowing.
    const uint64_t huge = (uint64_t(1) << 63) + 1;
    EXPECT_EQ(SolvarinUIRenderInterface::bufferCapacity(huge), huge);
}

TEST(RuntimeUIRenderInterfaceWithoutDevice, DoesNothingAndReturnsZero)
{
    SolvarinUIRenderInterface ui(nullptr);
    auto v = vertices(3);
    auto i = indices(3);
    EXPECT_EQ(ui.CompileGeometry(v, i), 0u);
    const std::vector<uint8_t> pixel(4, 255);
    EXPECT_EQ(ui.GenerateTexture(pixel, 1, 1), 0u);
    EXPECT_FALSE(ui.whiteTexture());
}

TEST_F(RuntimeUIRenderInterfaceTest, GeometryTakesPooledBuffersBestFit)
{
    SolvarinUIRenderInterface ui(ctx.device);
    // The counts are picked for their capacities. Taking four floats and four colour bytes as 20
    // bytes a vertex, 10 vertices need 200 bytes and get 256, 75 need 1500 and 100 need 2000, both
    // getting 2048, and 150 need 3000 and get 4096. Six 4-byte indices get the minimum of 256.
    auto v10 = vertices(10), v100 = vertices(100), v150 = vertices(150), v75 = vertices(75);
    auto i6 = indices(6);
    const UIGeometryHandle small = ui.CompileGeometry(v10, i6);
    ASSERT_NE(small, 0u);
    EXPECT_EQ(record(small).vertexCapacity, 256u);
    EXPECT_EQ(record(small).indexCapacity, 256u);
    EXPECT_EQ(record(small).indexCount, 6u);
    EXPECT_EQ(record(small).vertexBuffer->length(), 256u);
    const UIGeometryHandle large = ui.CompileGeometry(v100, i6);
    EXPECT_EQ(record(large).vertexCapacity, 2048u);
    EXPECT_EQ(ui.liveGeometry().size(), 2u);

    // Never drawn: pooled at once, vertex buffer before index buffer.
    const UIGeometryHandle big = ui.CompileGeometry(v150, i6);
    ui.ReleaseGeometry(big);
    ui.ReleaseGeometry(large);
    EXPECT_EQ(poolCapacities(ui), (std::vector<uint64_t> {4096, 256, 2048, 256}));
    EXPECT_EQ(ui.pooledBytes(), 4096u + 2048u + 512u);

    // The 1500 bytes would fit either pooled vertex buffer, 4096 or 2048. The smaller is taken
    // although it comes later, so the search is for the tightest fit, not the first. The indices
    // take one of the two 256-byte buffers.
    const UIGeometryHandle fit = ui.CompileGeometry(v75, i6);
    EXPECT_EQ(record(fit).vertexCapacity, 2048u);
    EXPECT_EQ(poolCapacities(ui), (std::vector<uint64_t> {4096, 256}));
    ui.ReleaseGeometry(fit);
    ui.ReleaseGeometry(small);
    EXPECT_TRUE(ui.liveGeometry().empty());
}

TEST_F(RuntimeUIRenderInterfaceTest, PoolKeepsBuffersUpTo2MiBAndAtMost16MiB)
{
    SolvarinUIRenderInterface ui(ctx.device);
    // The real buffers have 16 bytes while the capacity argument states the size, so the limits
    // are reached without allocating megabytes. Frame serial 0 waits for no frame, so each call
    // decides at once.
    auto buffer = [&] { return ctx.device->newBuffer(16, 0); };
    ui.retireBuffer(buffer(), 2097152, 0);
    ui.retireBuffer(buffer(), 4194304, 0);
    ui.retireBuffer(buffer(), 0, 0);
    // 2097152 is exactly the largest size kept, 4194304 is over it, and a capacity of 0 offers
    // nothing to reuse.
    EXPECT_EQ(poolCapacities(ui), (std::vector<uint64_t> {2097152}));
    for (int k = 0; k < 6; ++k)
        ui.retireBuffer(buffer(), 2097152, 0);
    ui.retireBuffer(buffer(), 2096936, 0);
    EXPECT_EQ(ui.pooledBytes(), 16777000u);
    // Seven buffers of 2097152 and one of 2096936 make 16777000 bytes. Another 1024 would pass 16
    // MiB, so this buffer is dropped and the pool stays as it was; the next, of 216, fills it
    // exactly.
    ui.retireBuffer(buffer(), 1024, 0);
    EXPECT_EQ(ui.pooledBytes(), 16777000u);
    ui.retireBuffer(buffer(), 216, 0);
    EXPECT_EQ(ui.pooledBytes(), 16777216u);
}

TEST_F(RuntimeUIRenderInterfaceTest, BuffersOfADrawnGeometryWaitForTheirFrame)
{
    SolvarinUIRenderInterface ui(ctx.device);
    auto tex = target(4, 4);
    const Quad q = quad(0, 0, 4, 4, {255, 255, 255, 255});
    const UIGeometryHandle geometry = ui.CompileGeometry(q.vertices, q.indices);
    // The pass is written out here instead of calling frame, because the lists must be inspected
    // after endFrame but before the commit, when the GPU cannot have finished.
    auto cb = ctx.queue->commandBuffer();
    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = tex;
    pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
    auto* encoder = cb->renderCommandEncoder(pass);
    ui.beginFrame(cb.get(), encoder, 4, 4, static_cast<uint32_t>(GPU::PixelFormat::RGBA8Unorm));
    ui.RenderGeometry(geometry, 0, 0, 0);
    EXPECT_EQ(record(geometry).lastUsedFrame, ui.currentFrameSerial());
    // Released while the frame that draws it is still being recorded. The GPU reads both buffers
    // later, so pooling them now could let another geometry overwrite them.
    ui.ReleaseGeometry(geometry);
    ui.endFrame();
    EXPECT_TRUE(ui.bufferPool().empty());
    ASSERT_EQ(ui.retiredBuffers().size(), 2u);
    EXPECT_EQ(ui.retiredBuffers()[0].frameSerial, ui.currentFrameSerial());
    encoder->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(ui.completedFrame(), ui.currentFrameSerial());
    ui.collectRetiredBuffers();
    EXPECT_TRUE(ui.retiredBuffers().empty());
    EXPECT_EQ(poolCapacities(ui), (std::vector<uint64_t> {256, 256}));
}

TEST_F(RuntimeUIRenderInterfaceTest, HalfTransparentQuadBlendsPremultiplied)
{
    SolvarinUIRenderInterface ui(ctx.device);
    auto tex = target(8, 8);
    const Quad q = quad(0, 0, 4, 8, {128, 0, 0, 128});
    const UIGeometryHandle geometry = ui.CompileGeometry(q.vertices, q.indices);
    frame(ui, tex, {0, 0, 1, 1}, [&] { ui.RenderGeometry(geometry, 0, 0, 0); });
    // Red is added as it is, and the blue behind is scaled by one minus alpha: 255 x (1 - 128/255)
    // = 127. Alpha becomes 128 + 127 = 255. If the colour were multiplied by alpha once more, red
    // would come out near 64.
    expectNear(GPU::Test::readTexel(tex, 1, 3), {128, 0, 127, 255});
    expectNear(GPU::Test::readTexel(tex, 6, 3), {0, 0, 255, 255});

    // Translation moves it; a texture multiplies the colour.
    const std::vector<uint8_t> texel {0, 255, 0, 255};
    const UITextureHandle green = ui.GenerateTexture(texel, 1, 1);
    ASSERT_NE(green, 0u);
    EXPECT_EQ(ui.textureLabels().at(green).label, "RmlUi generated texture / font atlas");
    const Quad white = quad(0, 0, 4, 4, {255, 255, 255, 255});
    const UIGeometryHandle whiteGeometry = ui.CompileGeometry(white.vertices, white.indices);
    frame(ui, tex, {0, 0, 0, 1}, [&] { ui.RenderGeometry(whiteGeometry, 4, 4, green); });
    expectNear(GPU::Test::readTexel(tex, 6, 6), {0, 255, 0, 255});
    expectNear(GPU::Test::readTexel(tex, 1, 1), {0, 0, 0, 255});

    // A transform (translate by 4, 0) applies after the translation.
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1};
    frame(ui, tex, {0, 0, 0, 1}, [&] {
        ui.SetTransform(shift);
        ui.RenderGeometry(whiteGeometry, 0, 0, 0);
    });
    // The matrix is column-major, so the 4 at index 12 shifts x and the quad covers x from 4 to 8.
    // Read by rows, the 4 would land in w and distort the quad instead.
    expectNear(GPU::Test::readTexel(tex, 5, 1), {255, 255, 255, 255});
    expectNear(GPU::Test::readTexel(tex, 1, 1), {0, 0, 0, 255});
    ui.ReleaseGeometry(geometry);
    ui.ReleaseGeometry(whiteGeometry);
    ui.ReleaseTexture(green);
    EXPECT_TRUE(ui.textureLabels().empty());
}

TEST_F(RuntimeUIRenderInterfaceTest, ScissorClipsAndAnEmptyOneStopsDrawing)
{
    // The region holds left, top, right and bottom, while applied holds x, y, width and height. So
    // {2, 1, 5, 7} gives {2, 1, 3, 6}, and {-3, -3, 4, 20} is cut to the 8 x 8 target and gives
    // {0, 0, 4, 8}.
    struct Case {
        const char* name;
        bool enabled;
        UIRectangle region;
        GPU::ScissorRect applied;
        bool empty;
    };
    const Case cases[] = {
        {"disabled", false, {2, 2, 3, 3}, {0, 0, 8, 8}, false},
        {"inside", true, {2, 1, 5, 7}, {2, 1, 3, 6}, false},
        {"clipped", true, {-3, -3, 4, 20}, {0, 0, 4, 8}, false},
        {"outside", true, {20, 0, 30, 8}, {0, 0, 1, 1}, true},
        {"below", true, {0, 9, 8, 12}, {0, 0, 1, 1}, true},
        {"upside down", true, {0, 5, 8, 2}, {0, 0, 1, 1}, true},
        {"one row", true, {0, 7, 8, 8}, {0, 7, 8, 1}, false},
    };
    SolvarinUIRenderInterface ui(ctx.device);
    auto tex = target(8, 8);
    const Quad q = quad(0, 0, 8, 8, {255, 255, 255, 255});
    const UIGeometryHandle geometry = ui.CompileGeometry(q.vertices, q.indices);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame(ui, tex, {0, 0, 0, 1}, [&] {
            ui.SetScissorRegion(c.region);
            ui.EnableScissorRegion(c.enabled);
            EXPECT_EQ(ui.scissorEmpty(), c.empty);
            const GPU::ScissorRect r = ui.appliedScissor();
            using Rect = std::array<uint32_t, 4>;
            EXPECT_EQ((Rect {r.x, r.y, r.width, r.height}),
                (Rect {c.applied.x, c.applied.y, c.applied.width, c.applied.height}));
            ui.RenderGeometry(geometry, 0, 0, 0);
        });
        // The (0, 0, 1, 1) scissor of an empty area must not let its pixel through.
        const bool drawsOrigin = !c.empty && c.applied.x == 0 && c.applied.y == 0;
        expectNear(GPU::Test::readTexel(tex, 0, 0),
            drawsOrigin ? std::array<int, 4> {255, 255, 255, 255} : std::array<int, 4> {0, 0, 0, 255});
    }
    // Set again to a non-empty area, drawing resumes in the same frame.
    frame(ui, tex, {0, 0, 0, 1}, [&] {
        ui.EnableScissorRegion(true);
        ui.SetScissorRegion({20, 20, 30, 30});
        ui.RenderGeometry(geometry, 0, 0, 0);
        ui.SetScissorRegion({0, 0, 2, 2});
        ui.RenderGeometry(geometry, 0, 0, 0);
    });
    expectNear(GPU::Test::readTexel(tex, 1, 1), {255, 255, 255, 255});
    expectNear(GPU::Test::readTexel(tex, 3, 3), {0, 0, 0, 255});
    ui.ReleaseGeometry(geometry);
}

TEST_F(RuntimeUIRenderInterfaceTest, AFailedPipelineIsReportedOnceAndDrawsNothing)
{
    SolvarinUIRenderInterface ui(ctx.device);
    const Quad q = quad(0, 0, 4, 4, {255, 255, 255, 255});
    const UIGeometryHandle geometry = ui.CompileGeometry(q.vertices, q.indices);
    // A format number the layer does not know cannot make a pipeline.
    const uint32_t unknownFormat = 9999;
    std::string first, second;
    for (std::string* out : {&first, &second}) {
        testing::internal::CaptureStderr();
        auto tex = target(4, 4);
        auto cb = ctx.queue->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = tex;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        auto* encoder = cb->renderCommandEncoder(pass);
        ui.beginFrame(cb.get(), encoder, 4, 4, unknownFormat);
        ui.RenderGeometry(geometry, 0, 0, 0);
        ui.endFrame();
        encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        *out = testing::internal::GetCapturedStderr();
        expectNear(GPU::Test::readTexel(tex, 1, 1), {0, 0, 0, 255});
    }
    EXPECT_EQ(first.find("[RuntimeUI] Pipeline creation failed: "), 0u) << first;
    EXPECT_EQ(second.find("[RuntimeUI]"), std::string::npos) << second;
    // The failure is remembered as a null entry under its format, so the second frame finds it and
    // prints nothing. Otherwise a bad format would add a message to the log on every frame.
    ASSERT_EQ(ui.pipelines().count(unknownFormat), 1u);
    EXPECT_FALSE(ui.pipelines().at(unknownFormat));
    ui.ReleaseGeometry(geometry);
}

TEST_F(RuntimeUIRenderInterfaceTest, GenerateTextureRefusesEmptyAndShortInput)
{
    SolvarinUIRenderInterface ui(ctx.device);
    // 2 x 2 pixels of 4 bytes need 16, so fifteen is one short. In the negative case -2 x -2 x 4
    // is 16 as well, so a check of the product alone would let it pass; the signs need their own
    // check.
    const std::vector<uint8_t> four(16, 255), fifteen(15, 255);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int32_t width, height;
    };
    const std::vector<uint8_t> none;
    const Case cases[] = {
        {"width 0", &four, 0, 2}, {"height 0", &four, 2, 0}, {"no bytes", &none, 1, 1}, {"short span", &fifteen, 2, 2},
        {"negative", &four, -2, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui.GenerateTexture(*c.bytes, c.width, c.height), 0u);
    }
    EXPECT_TRUE(ui.textureLabels().empty());
    const UITextureHandle ok = ui.GenerateTexture(four, 2, 2);
    ASSERT_NE(ok, 0u);
    EXPECT_EQ(ui.texture(ok)->width(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(ui.texture(ok)->pixelFormat()), 70u);
    ui.ReleaseTexture(ok);
}

} // namespace
} // namespace Solvarin
