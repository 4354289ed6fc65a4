/*
 * Exercises GPU textures and buffers through the device held in the fixture's ctx: uploads,
 * readbacks, views, blits, sampling, size accounting and refused requests. The usual path writes a
 * known byte pattern from the CPU, sends it through a copy, view, draw or dispatch, and compares
 * what comes back byte for byte. GPU work is encoded, ended, committed and waited on before the
 * CPU looks at the result. Refusals are read from null or false results, in places also from
 * captured log text. Limits, alignments and allocation totals are queried from the device, so
 * expectations follow the machine in use.
 */
#include "ColorPipeline.h"

#include "Core/Log.h"
#include "Support/ScopedEnv.h"

#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/SamplerState.h"

#include <cstring>
#include <numeric>
#include <vector>

namespace Solvarin::GPU::Test {

// Adds no state to GPUTest; it gives these tests their own suite name. GoogleTest builds a fresh
// fixture object for each test.
class TextureTest : public GPUTest { };

/// Bytes of a level filled with a pattern that differs per level and texel.
std::vector<uint8_t> levelPattern(size_t bytes, uint32_t level)
{
    // Byte 0 is 3 at level 0, 34 at level 1 and 65 at level 2, so data landing in the wrong level
    // shows up. As 7 is odd, the values repeat only after 128 bytes, which also exposes shifted
    // rows in the smaller levels.
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>((i * 7 + level * 31 + 3) & 0x7f); // keeps half floats finite
    return data;
}

TEST_F(TextureTest, EveryMipUploadsAndReadsBackThroughViewsToo)
{
    // The list spans 2, 4, 8 and 16 bytes per texel, and RGBA next to BGRA order. A raw copy must
    // keep the stored byte order, so no format needs its own expected data.
    const PixelFormat formats[] = {PixelFormat::RGBA8Unorm, PixelFormat::BGRA8Unorm, PixelFormat::R32Float,
        PixelFormat::RG16Float, PixelFormat::RGBA16Float, PixelFormat::RG8Unorm, PixelFormat::RGBA32Uint};
    for (PixelFormat format : formats) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        auto texture = ctx.device->newTexture(TextureDescriptor::texture2D(format, 20, 12, true));
        ASSERT_TRUE(texture);
        ASSERT_EQ(texture->mipmapLevelCount(), 5u); // 20x12 .. 1x1
        const uint32_t bpp = bytesPerPixel(format);
        // All levels are uploaded before one is read back, so a write that spills into another
        // level is caught in the second loop. The sizes are 20x12, 10x6, 5x3, 2x1 and 1x1; without
        // the max, the height of the last level would be 0.
        for (uint32_t level = 0; level < texture->mipmapLevelCount(); ++level) {
            const uint32_t w = std::max(1u, 20u >> level), h = std::max(1u, 12u >> level);
            const auto data = levelPattern(size_t(w) * h * bpp, level);
            texture->replaceRegion(Region::make2D(0, 0, w, h), level, data.data(), w * bpp);
        }
        for (uint32_t level = 0; level < texture->mipmapLevelCount(); ++level) {
            SCOPED_TRACE(level);
            const uint32_t w = std::max(1u, 20u >> level), h = std::max(1u, 12u >> level);
            const auto expected = levelPattern(size_t(w) * h * bpp, level);
            std::vector<uint8_t> back(expected.size());
            ASSERT_TRUE(texture->getBytes(back.data(), w * bpp, Region::make2D(0, 0, w, h), level));
            EXPECT_EQ(back, expected);
            // The ranges are first index and count, here one level and one slice. A view numbers
            // its levels from its own base, so the texture's level 3 is read below as level 0 of a
            // 2x1 view.
            auto view = texture->newTextureView(format, TextureType::Type2D, {level, 1}, {0, 1});
            ASSERT_TRUE(view);
            EXPECT_EQ(view->width(), w);
            EXPECT_EQ(view->mipmapLevelCount(), 1u);
            std::vector<uint8_t> viaView(expected.size());
            ASSERT_TRUE(view->getBytes(viaView.data(), w * bpp, Region::make2D(0, 0, w, h), 0));
            EXPECT_EQ(viaView, expected);
        }
    }
}

TEST_F(TextureTest, SubRegionsSlicesAndPitchedRows)
{
    auto cube = ctx.device->newTexture(TextureDescriptor::textureCube(PixelFormat::RGBA8Unorm, 4, false));
    ASSERT_TRUE(cube);
    // Six slices get distinct first bytes, 0 to 200 in steps of 40, which still fit a byte.
    // Reading starts only after the last face is written, so faces sharing storage would all
    // return 200.
    for (uint32_t face = 0; face < 6; ++face) {
        const uint8_t texel[4] = {uint8_t(face * 40), 1, 2, 3};
        cube->replaceRegion(Region::make2D(0, 0, 1, 1), 0, face, texel, 4, 4);
    }
    for (uint32_t face = 0; face < 6; ++face) {
        uint8_t texel[4] = {};
        ASSERT_TRUE(cube->getBytes(texel, 4, 4, Region::make2D(0, 0, 1, 1), 0, face));
        EXPECT_EQ(texel[0], face * 40);
    }
    // Rows with padding are read and written at the caller's pitch.
    auto texture = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::R8Unorm, 8, 8, false));
    // Rows are 16 bytes apart but carry only 5 texels; the other 11 bytes hold 0xee, a value no
    // texel uses.
    std::vector<uint8_t> padded(3 * 16, 0xee);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            padded[y * 16 + x] = uint8_t(y * 10 + x);
    texture->replaceRegion(Region::make2D(2, 4, 5, 3), 0, padded.data(), 16);
    uint8_t one = 0;
    // The region began at (2, 4), so texel (6, 6) is source column 4 of row 2: 2 * 10 + 4 = 24.
    // Had the upload assumed tightly packed rows, it would have taken byte 2 * 5 + 4 = 14, which
    // is padding.
    ASSERT_TRUE(texture->getBytes(&one, 1, Region::make2D(2 + 4, 4 + 2, 1, 1), 0));
    EXPECT_EQ(one, 24);
    // Outside the level: refused, nothing written.
    EXPECT_FALSE(texture->getBytes(&one, 1, Region::make2D(8, 0, 1, 1), 0));
    // Created without mipmaps, the texture has level 0 alone, so reading level 4 fails, and so
    // does the view below that starts at level 1.
    EXPECT_FALSE(texture->getBytes(&one, 1, Region::make2D(0, 0, 1, 1), 4));
    EXPECT_FALSE(texture->newTextureView(PixelFormat::R8Unorm, TextureType::Type2D, {1, 1}, {0, 1}));
}

TEST_F(TextureTest, OpaqueReadsFillAlphaAndKeepColourAtAnOddWidthAndPitch)
{
    // Three texels a row: the last one of each row is past the two-texel steps.
    auto texture = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, 3, 2, false));
    ASSERT_TRUE(texture);
    std::vector<uint8_t> texels(3 * 2 * 4);
    // Alpha bytes get their own index, 3 to 23, never 255, so a plain copy that leaves alpha alone
    // fails. Colour bytes are 10 + i, so swapped channels are noticed too.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = (i % 4 == 3) ? uint8_t(i) : uint8_t(10 + i);
    texture->replaceRegion(Region::make2D(0, 0, 3, 2), 0, texels.data(), 12);
    // Each output row has 12 bytes of texels and 4 of padding. Prefilling with 0xee lets the check
    // below tell untouched padding from bytes written by a step that ran past the row's end.
    std::vector<uint8_t> back(2 * 16, 0xee);
    ASSERT_TRUE(texture->getOpaqueBytes(back.data(), 16, Region::make2D(0, 0, 3, 2), 0));
    for (size_t y = 0; y < 2; ++y) {
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ(back[y * 16 + i], i % 4 == 3 ? 255 : texels[y * 12 + i]) << y << " " << i;
        for (size_t i = 12; i < 16; ++i)
            EXPECT_EQ(back[y * 16 + i], 0xee) << "padding kept";
    }
    // Formats whose fourth byte is not alpha are refused.
    auto single = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::R8Unorm, 4, 1, false));
    EXPECT_FALSE(single->getOpaqueBytes(back.data(), 4, Region::make2D(0, 0, 4, 1), 0));
}

TEST_F(TextureTest, CompressedBlocksRoundTripPerLevel)
{
    // ASTC support depends on the device, so the test is skipped, not failed, where the format is
    // missing.
    if (!ctx.device->supportsPixelFormat(PixelFormat::ASTC_4x4_LDR))
        GTEST_SKIP() << "no ASTC LDR";
    auto texture
        = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::ASTC_4x4_LDR, 8, 8, true));
    ASSERT_TRUE(texture);
    // A void-extent block (constant colour) is valid ASTC whatever the colour.
    auto block = [](uint8_t shade) {
        std::array<uint8_t, 16> b {0xfc, 0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        // The shade fills only the last eight bytes, where such a block keeps its colour; the
        // first eight stay fixed so the block remains valid.
        for (int i = 8; i < 16; ++i)
            b[i] = shade;
        return b;
    };
    for (uint32_t level = 0; level < 4; ++level) {
        // Storage is counted in whole 4x4 blocks, rounded up: widths 8, 4, 2 and 1 need 2, 1, 1
        // and 1 blocks per side. The 2x2 and 1x1 levels therefore still transfer a full 16 byte
        // block.
        const uint32_t w = std::max(1u, 8u >> level), blocks = (w + 3) / 4;
        std::vector<uint8_t> data;
        for (uint32_t i = 0; i < blocks * blocks; ++i) {
            // Shades are 0 to 3 at level 0, then 50, 100 and 150, so no two blocks of the texture
            // are equal.
            const auto b = block(uint8_t(level * 50 + i));
            data.insert(data.end(), b.begin(), b.end());
        }
        // For a compressed format the row pitch is the size of one row of blocks, not of texels:
        // 32 bytes at level 0 and 16 below it.
        texture->replaceRegion(Region::make2D(0, 0, w, w), level, data.data(), blocks * 16);
        std::vector<uint8_t> back(data.size());
        ASSERT_TRUE(texture->getBytes(back.data(), blocks * 16, Region::make2D(0, 0, w, w), level));
        EXPECT_EQ(back, data) << "level " << level;
    }
}

TEST_F(TextureTest, SamplingAMipViewThroughAPairedSampler)
{
    auto texture = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 8, 8, true));
    ASSERT_TRUE(texture);
    // One solid colour per level makes the sampled colour tell which level was read, wherever in
    // the texture the sample falls.
    const uint8_t levelColors[4][4]
        = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    for (uint32_t level = 0; level < 4; ++level) {
        const uint32_t w = 8u >> level;
        std::vector<uint8_t> data(size_t(w) * w * 4);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = levelColors[level][i % 4];
        texture->replaceRegion(Region::make2D(0, 0, w, w), level, data.data(), w * 4);
    }
    std::string error;
    RenderPipelineDescriptor desc;
    desc.vertexFunction = ctx.library->newFunction("test_fullscreen_vertex");
    desc.fragmentFunction = ctx.library->newFunction("test_texture_fragment");
    desc.colorAttachments[0].pixelFormat = PixelFormat::RGBA8Unorm;
    auto pipeline = ctx.device->newRenderPipelineState(desc, &error);
    ASSERT_TRUE(pipeline) << error;
    SamplerDescriptor samplerDesc;
    // Nearest picks a single level. Blending between levels could give a mixture that matches none
    // of the four colours.
    samplerDesc.mipFilter = SamplerMipFilter::Nearest;
    auto sampler = ctx.device->newSamplerState(samplerDesc);
    auto target = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, false));

    struct Case {
        // Holding a reference keeps the views made in the table alive until the GPU has finished
        // with them.
        Ref<Texture> source;
        float lod;
        uint32_t expectedLevel;
    };
    // The lod counts from the view's first level: a view starting at level 2 sampled at lod 1 must
    // return level 3, and one starting at level 1 sampled at lod 0 must return level 1.
    const Case cases[] = {{texture, 0.0f, 0}, {texture, 2.0f, 2},
        {texture->newTextureView(PixelFormat::RGBA8Unorm, TextureType::Type2D, {1, 1}, {0, 1}), 0.0f, 1},
        {texture->newTextureView(PixelFormat::RGBA8Unorm, TextureType::Type2D, {2, 2}, {0, 1}), 1.0f, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedLevel);
        ASSERT_TRUE(c.source);
        auto cb = ctx.queue->commandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        // The target is shared by all cases; clearing it keeps the previous case's colour from
        // passing for this one's result.
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        auto* encoder = cb->renderCommandEncoder(pass);
        const Transform transform {{0, 0}, {1, 1}};
        encoder->setRenderPipelineState(pipeline);
        encoder->setVertexBytes(&transform, sizeof(transform), 1);
        encoder->setFragmentBytes(&c.lod, sizeof(float), 3);
        // Texture and sampler sit at different indices, 2 and 1, so the pair must not depend on a
        // common slot number.
        encoder->setFragmentTexture(c.source, 2);
        encoder->setFragmentSamplerState(sampler, 1);
        encoder->drawPrimitives(PrimitiveType::Triangle, 0, 3);
        encoder->endEncoding();
        cb->commit();
        // The draw has to finish before readTexel looks at the target, and before the next case
        // reuses it.
        cb->waitUntilCompleted();
        const auto texel = readTexel(target, 2, 2);
        EXPECT_EQ(0, std::memcmp(texel.data(), levelColors[c.expectedLevel], 4));
    }
}

TEST_F(TextureTest, BlitCopiesBetweenBuffersAndTexturesAndMakesMips)
{
    auto texture = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, true));
    std::vector<uint8_t> pixels(4 * 4 * 4);
    std::iota(pixels.begin(), pixels.end(), uint8_t(0));
    auto upload = ctx.device->newBuffer(pixels.data(), pixels.size(), ResourceOptions::StorageModeShared);
    auto privateCopy = ctx.device->newBuffer(pixels.size(), ResourceOptions::StorageModePrivate);
    auto readback = ctx.device->newBuffer(pixels.size(), ResourceOptions::StorageModeShared);
    // Private storage offers the CPU no pointer, so its contents can be checked only by copying
    // them onwards to a shared buffer.
    EXPECT_EQ(privateCopy->contents(), nullptr);
    auto cb = ctx.queue->commandBuffer();
    auto* blit = cb->blitCommandEncoder();
    // Later commands depend on earlier ones: upload to private buffer, to level 0, to the mip
    // chain, to readback. The 16 and 64 are bytes per row and per image of a 4x4 texture with 4
    // bytes per texel.
    blit->copyFromBuffer(upload, 0, privateCopy, 0, pixels.size());
    blit->copyFromBuffer(privateCopy, 0, 16, 64, {4, 4, 1}, texture, 0, 0, {});
    blit->generateMipmaps(texture);
    blit->copyFromTexture(texture, 0, 0, {}, {4, 4, 1}, readback, 0, 16, 64);
    // This overwrites the source after it was copied, so readback must still hold the original
    // bytes. The range covers bytes 0 to 7; the checks on bytes 7 and 8 pin its exact end.
    blit->fillBuffer(upload, {0, 8}, 0xab);
    blit->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(0, std::memcmp(readback->contents(), pixels.data(), pixels.size()));
    EXPECT_EQ(static_cast<uint8_t*>(upload->contents())[7], 0xab);
    EXPECT_EQ(static_cast<uint8_t*>(upload->contents())[8], 8);
    std::array<uint8_t, 4> smallest {};
    // Level 2 of a 4x4 texture is the 1x1 level. The first channel of level 0 runs 0, 4, up to 60,
    // averaging 30, so filtered data cannot be all zeros.
    ASSERT_TRUE(texture->getBytes(smallest.data(), 4, Region::make2D(0, 0, 1, 1), 2));
    EXPECT_NE(smallest, (std::array<uint8_t, 4> {0, 0, 0, 0})); // the mip chain was filtered down
}

TEST_F(TextureTest, InvalidDescriptorsAreRefused)
{
    // Every case starts from the same plain 16x16 descriptor and edits only what it needs, so a
    // refusal can be traced to that edit.
    auto make = [&](auto edit) {
        auto d = TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, false);
        edit(d);
        return ctx.device->newTexture(d);
    };
    EXPECT_FALSE(make([](TextureDescriptor& d) { d.width = 0; }));
    // A 16x16 texture has at most five levels: 16, 8, 4, 2 and 1.
    EXPECT_FALSE(make([](TextureDescriptor& d) { d.mipmapLevelCount = 6; }));
    EXPECT_FALSE(make([](TextureDescriptor& d) { d.pixelFormat = PixelFormat::Invalid; }));
    EXPECT_FALSE(make([](TextureDescriptor& d) { d.sampleCount = 4; })); // not a multisample type
    EXPECT_FALSE(make([](TextureDescriptor& d) {
        d.textureType = TextureType::Type2DMultisample;
        d.sampleCount = 3;
    }));
    // Cube faces must be square, and this edit leaves them 16 by 8.
    EXPECT_FALSE(make([](TextureDescriptor& d) {
        d.textureType = TextureType::TypeCube;
        d.height = 8;
    }));
    EXPECT_FALSE(ctx.device->newBuffer(0, ResourceOptions::StorageModeShared));
}

// A texel view of a buffer reads the buffer's bytes from its offset, follows later CPU writes, reads zeros
// past its width and keeps the buffer alive without adding to the device total.
TEST_F(TextureTest, TextureBufferReadsItsBuffersCurrentBytesFromItsOffset)
{
    std::string error;
    auto pipeline
        = ctx.device->newComputePipelineState(ctx.library->newFunction("test_texel_buffer_kernel"), &error);
    ASSERT_TRUE(pipeline) << error;
    // The smallest aligned offset is used so that the view does not start at the buffer's first
    // byte; ignoring the offset would return words from 1000 on.
    const size_t offset = ctx.device->minimumTextureBufferAlignment(PixelFormat::RGBA32Uint);
    auto buffer = ctx.device->newBuffer(offset + 64, ResourceOptions::StorageModeShared);
    auto* words = static_cast<uint32_t*>(buffer->contents());
    std::iota(words, words + (offset + 64) / 4, 1000u);
    const uint64_t allocatedWithBuffer = ctx.device->currentAllocatedSize();
    // Three texels cover 48 of the 64 bytes after the offset. The 16 bytes left hold nonzero
    // words, so a read past the width that reaches into the buffer is told apart from the required
    // zeros.
    auto texels = buffer->newTexture(
        TextureDescriptor::textureBuffer(PixelFormat::RGBA32Uint, 3, TextureUsage::ShaderRead), offset, 0);
    ASSERT_TRUE(texels);
    EXPECT_EQ(texels->textureType(), TextureType::TypeTextureBuffer);
    EXPECT_EQ(texels->bufferOffset(), offset);
    EXPECT_EQ(ctx.device->currentAllocatedSize(), allocatedWithBuffer);
    auto copied = ctx.device->newBuffer(4 * 16, ResourceOptions::StorageModeShared);
    const auto copy = [&] {
        // The output is filled with ones first, so the zeros expected for the fourth texel must
        // have been written by the kernel.
        std::memset(copied->contents(), 0xff, 4 * 16);
        auto cb = ctx.queue->commandBuffer();
        auto* encoder = cb->computeCommandEncoder();
        encoder->setComputePipelineState(pipeline);
        encoder->setTexture(texels, 0);
        encoder->setBuffer(copied, 0, 0);
        // Four threads run although a threadgroup may hold eight, one for each of the three texels
        // plus one past the width.
        encoder->dispatchThreads({4, 1, 1}, {8, 1, 1});
        encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        const auto* out = static_cast<const uint32_t*>(copied->contents());
        return std::vector<uint32_t>(out, out + 16);
    };
    // The words count up from 1000, so the view starts at 1000 + offset / 4: an offset of 256
    // would give 1064 to 1075, then four zeros.
    const uint32_t first = 1000u + uint32_t(offset / 4);
    std::vector<uint32_t> expected(16, 0u);
    std::iota(expected.begin(), expected.begin() + 12, first);
    EXPECT_EQ(copy(), expected);

    // Word 5 is the second component of texel 1. The write is made after the first dispatch has
    // completed, so it does not race with the GPU.
    words[offset / 4 + 5] = 7u;
    expected[5] = 7u;
    // Drops the test's own reference; words must not be used after this, and the second copy
    // relies on the reference held by the texture.
    buffer.reset();
    ASSERT_TRUE(texels->buffer());
    EXPECT_EQ(copy(), expected);
}

TEST_F(TextureTest, TextureBuffersThatDoNotFitAreRefused)
{
    const size_t alignment = ctx.device->minimumTextureBufferAlignment(PixelFormat::RGBA32Uint);
    auto buffer = ctx.device->newBuffer(alignment * 4, ResourceOptions::StorageModeShared);
    // An RGBA32Uint texel takes 16 bytes. With an alignment of 256 the buffer has 1024 bytes and
    // exactly 64 texels fit.
    const uint32_t fits = uint32_t(alignment * 4 / 16);
    const auto make = [&](PixelFormat format, uint32_t width, size_t offset, size_t bytesPerRow) {
        return buffer->newTexture(
            TextureDescriptor::textureBuffer(format, width, TextureUsage::ShaderRead), offset, bytesPerRow);
    };
    EXPECT_TRUE(make(PixelFormat::RGBA32Uint, fits, 0, 0));
    // With that alignment, 48 texels from offset 256 end exactly at byte 1024. The 1024 byte row
    // pitch would run past the end, but only the texels themselves have to fit.
    EXPECT_TRUE(make(PixelFormat::RGBA32Uint, fits - uint32_t(alignment / 16), alignment, fits * 16));
    EXPECT_FALSE(make(PixelFormat::RGBA32Uint, fits + 1, 0, 0)); // one texel past the end
    EXPECT_FALSE(make(PixelFormat::RGBA32Uint, fits, alignment, 0));
    EXPECT_FALSE(make(PixelFormat::RGBA32Uint, 0, 0, 0));
    EXPECT_FALSE(make(PixelFormat::RGBA32Uint, 2, 0, 31)); // rows shorter than the texels
    // Four texels of 4 bytes fit easily here and in the next case, so the format alone is the
    // reason for the refusal.
    EXPECT_FALSE(make(PixelFormat::Depth32Float, 4, 0, 0));
    EXPECT_FALSE(make(PixelFormat::BGRA8Unorm, 4, 0, 0));
    EXPECT_FALSE(make(PixelFormat::R32Uint, ctx.device->maxTextureBufferWidth() + 1u, 0, 0));
    // With an alignment of 1 the halved offset would be 0, which is valid, so the misaligned case
    // exists only for larger alignments.
    if (alignment > 1) {
        EXPECT_FALSE(make(PixelFormat::RGBA32Uint, 1, alignment / 2, 0));
    }
    auto plain = TextureDescriptor::textureBuffer(PixelFormat::RGBA32Uint, 4, TextureUsage::ShaderRead);
    EXPECT_FALSE(ctx.device->newTexture(plain)); // made only from a buffer
    plain.textureType = TextureType::Type2D;
    EXPECT_FALSE(buffer->newTexture(plain, 0, 0));

    // Its texels are the buffer's bytes: they are not viewed, written or read as a texture's.
    auto texels = make(PixelFormat::RGBA32Uint, 4, 0, 0);
    ASSERT_TRUE(texels);
    // Capture has to begin before the calls below, since their log messages are checked along with
    // their results.
    LogCapture log;
    EXPECT_FALSE(texels->newTextureView(PixelFormat::RGBA32Float));
    uint32_t bytes[4] = {1, 2, 3, 4};
    texels->replaceRegion(Region::make2D(0, 0, 1, 1), 0, bytes, 16);
    EXPECT_FALSE(texels->getBytes(bytes, 16, Region::make2D(0, 0, 1, 1), 0));
    // The refused write must leave the new buffer's first word at zero, and the refused read must
    // leave the caller's 1 in place; a read that went through would have replaced it with 0.
    EXPECT_EQ(static_cast<const uint32_t*>(buffer->contents())[0], 0u);
    EXPECT_EQ(bytes[0], 1u);
    const std::string errors = log.errors();
    EXPECT_NE(errors.find("Cannot view texture buffer"), std::string::npos) << errors;
    EXPECT_NE(errors.find("replaceRegion on texture buffer"), std::string::npos) << errors;
    EXPECT_NE(errors.find("getBytes on texture buffer"), std::string::npos) << errors;
}

TEST_F(TextureTest, AllocationsCountTowardsTheDeviceTotalAndCanBeMadeToFail)
{
    // The fixture may already hold allocations, so sizes are compared with this starting total and
    // not with zero.
    const uint64_t before = ctx.device->currentAllocatedSize();
    {
        auto buffer = ctx.device->newBuffer(1000, ResourceOptions::StorageModeShared);
        auto texture
            = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA16Float, 8, 8, true));
        // The levels 8x8, 4x4, 2x2 and 1x1 have 85 texels of 8 bytes, 680 in all, with no padding
        // counted.
        EXPECT_EQ(texture->allocatedSize(), (64u + 16u + 4u + 1u) * 8u);
        EXPECT_EQ(ctx.device->currentAllocatedSize(), before + 1000 + texture->allocatedSize());
    }
    EXPECT_EQ(ctx.device->currentAllocatedSize(), before);
    EXPECT_GT(ctx.device->recommendedMaxWorkingSetSize(), 0u);

    // The callback returns true to make an allocation fail. It picks buffers only, so the texture
    // created while it is set must still succeed.
    ctx.device->setFaultInjector(
        {{}, [](AllocationKind kind, size_t) { return kind == AllocationKind::Buffer; }});
    EXPECT_FALSE(ctx.device->newBuffer(64, ResourceOptions::StorageModeShared));
    EXPECT_TRUE(ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, false)));
    // An empty injector restores normal allocation; the buffer created next proves that the
    // failure does not persist.
    ctx.device->setFaultInjector({});
    EXPECT_TRUE(ctx.device->newBuffer(64, ResourceOptions::StorageModeShared));
}

// Above the largest allocation (2 GiB, or the memory of a smaller device) the driver refuses the storage and
// would leave a texture that no pass can draw into: the layer refuses it at once, so the caller gets null.
TEST_F(TextureTest, TexturesAboveTheLargestAllocationAreRefusedAtOnce)
{
    const uint64_t before = ctx.device->currentAllocatedSize();
    {
        LogCapture log;
        // What a 16384 x 16384 float colour target needs: 4 GiB.
        EXPECT_FALSE(ctx.device->newTexture(
            TextureDescriptor::texture2D(PixelFormat::RGBA32Float, 16384, 16384, false)));
        // Only the start of the message is compared, because the limit that follows it varies with
        // the device.
        EXPECT_NE(
            log.errors().find("[GPU] Cannot create texture: 4096 MiB is above the largest allocation of "),
            std::string::npos)
            << log.errors();
    }
    {
        // The device already exists when the variable is set, so its limits must be worked out at
        // the time of the query for the next two checks to hold.
        ScopedEnv memory("SOLVARIN_GPU_MEMORY_MB", "16");
        EXPECT_EQ(ctx.device->recommendedMaxWorkingSetSize(), 16u << 20);
        EXPECT_EQ(ctx.device->maxBufferLength(), 16u << 20);
        LogCapture log;
        // 4096 * 2048 * 4 bytes is 32 MiB, twice the limit. The 2048 x 2048 texture after it needs
        // exactly 16 MiB and is accepted, so only sizes strictly above the limit are refused.
        EXPECT_FALSE(
            ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4096, 2048, false)));
        EXPECT_TRUE(
            ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 2048, 2048, false)));
        // Comparing the whole log shows that the refusal logs one line and the accepted texture
        // none.
        EXPECT_EQ(
            log.errors(), "[GPU] Cannot create texture: 32 MiB is above the largest allocation of 16 MiB\n");
    }
    // The accepted texture was a temporary, released at the end of its statement, and the refused
    // ones must not have been counted.
    EXPECT_EQ(ctx.device->currentAllocatedSize(), before);
    EXPECT_EQ(ctx.device->maxBufferLength(),
        std::min<uint64_t>(ctx.device->recommendedMaxWorkingSetSize(), 1ull << 31));
}

TEST_F(TextureTest, DeviceAnswersCapabilityQueriesForThisMachine)
{
    EXPECT_FALSE(ctx.device->name().empty());
    EXPECT_TRUE(ctx.device->supportsTextureSampleCount(1));
    EXPECT_FALSE(ctx.device->supportsTextureSampleCount(3));
    EXPECT_FALSE(ctx.device->supportsFamily(GPUFamily::Apple6));
    EXPECT_TRUE(ctx.device->supports32BitFloatFiltering());
    EXPECT_FALSE(ctx.device->supportsPixelFormat(PixelFormat::ASTC_4x4_HDR));
    EXPECT_TRUE(ctx.device->supportsPixelFormat(PixelFormat::Depth32Float));
    // These numbers equal the raw values of Metal's MTLPixelFormat, so renumbering the enum breaks
    // code that relies on that match.
    EXPECT_EQ(static_cast<uint32_t>(PixelFormat::BGRA8Unorm), 80u);
    EXPECT_EQ(static_cast<uint32_t>(PixelFormat::Depth32Float), 252u);
    EXPECT_EQ(static_cast<uint32_t>(PixelFormat::RG11B10Float), 92u);
    EXPECT_EQ(static_cast<uint32_t>(PixelFormat::RGBA16Float), 115u);
}

} // namespace Solvarin::GPU::Test
