/*
 * Exercises the loader without the encoder: PNG, KTX2, Basis, EXR, HDR and raw pixels go in, and
 * size, mip counts, format, payload bytes and single texels are read back from the texture.
 * Several tests rest on the loader's cache, which finds a texture again while somebody holds it,
 * so which shared pointers are alive at each step is part of what is tested. Others change the
 * quality tier, which decides how many top levels are left out, or replace the GPU texture inside
 * an object that callers already hold. Refusals are checked by a null result together with the
 * captured error text.
 */
#include "Core/Files/FileBytes.h"
#include "Rendering/Textures/TextureLoader.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/BasisTranscoder.h"
#include "Assets/Images/HdrImage.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Assets/Images/PngWriter.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureCachePaths.h"
#include "Rendering/Textures/TextureLoaderDetail.h"
#include "Rendering/Textures/TextureLoaderDiagnostics.h"
#include "TextureLoaderFixture.h"
#include "Support/CapturedLog.h"
#include "Support/ExrFiles.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

using namespace Solvarin;
namespace fs = std::filesystem;
using GPUContext = Solvarin::GPU::Test::GPUTestContext;

namespace {

// The shared loader fixture with helpers that write textures of every kind into its scratch folder.
class TextureLoaderLoad : public TextureLoaderFixture {
protected:
    // Red grows with the column and green with the row, in steps of 30, so a texel tells where it
    // came from. Green 90 means row 3. The values wrap at 256, so red repeats in wide images.
    static std::vector<uint8_t> gradient(int w, int h)
    {
        std::vector<uint8_t> pixels(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
                p[0] = uint8_t(x * 30);
                p[1] = uint8_t(y * 30);
                p[2] = 90;
                p[3] = 255;
            }
        return pixels;
    }

    std::string writePng(const std::string& relative, int w, int h)
    {
        const std::string path = (m_Dir / relative).string();
        const auto pixels = gradient(w, h);
        EXPECT_TRUE(WriteRGBA8PNG(path, pixels.data(), w, h));
        return path;
    }

    // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value. After a failed write the test is marked as failed but still goes on with the path.
    std::string writeKtx2(const std::string& name, const Ktx2WriteDescription& desc,
        const std::vector<std::vector<uint8_t>>& levels)
    {
        const std::string path = (m_Dir / name).string();
        std::string error;
        EXPECT_TRUE(Ktx2Writer::write(path, desc, levels, &error)) << error;
        return path;
    }

    // An RGBA16F lightmap with a full chain, every texel of level L holding L.
    std::string writeRgba16f(const std::string& name, uint32_t w, uint32_t h)
    {
        Ktx2WriteDescription desc;
        desc.vkFormat = Ktx2VkFormat::Rgba16Sfloat;
        desc.width = w;
        desc.height = h;
        std::vector<std::vector<uint8_t>> levels;
        for (uint32_t l = 0; l < FullMipChainLevels(w, h); ++l) {
            // A side that has reached 1 stays there while the other goes on halving: 4 x 2 gives 2
            // x 1 and then 1 x 1. Without the maximum the shift would yield 0 texels.
            const size_t texels = size_t(std::max(w >> l, 1u)) * std::max(h >> l, 1u);
            std::vector<uint16_t> half(texels * 4, HdrImage::floatToHalf(float(l)));
            const auto* bytes = reinterpret_cast<const uint8_t*>(half.data());
            // Copies the bytes into the level's own vector before half goes out of scope. Each
            // value takes two bytes, hence the factor.
            levels.emplace_back(bytes, bytes + half.size() * 2);
        }
        return writeKtx2(name, desc, levels);
    }

    // Encodes a full chain of 4 x 4 ASTC blocks, with the pixel source and encoder profile chosen
    // to match vkFormat. The Zstandard option changes how the levels are stored, not what they
    // hold.
    std::string writeAstc(const std::string& name, uint32_t vkFormat, uint32_t w, uint32_t h, bool zstd)
    {
        Ktx2WriteDescription desc;
        desc.vkFormat = vkFormat;
        desc.width = w;
        desc.height = h;
        desc.supercompression = zstd ? Ktx2Supercompression::Zstandard : Ktx2Supercompression::None;
        std::vector<std::vector<uint8_t>> levels;
        for (uint32_t l = 0; l < FullMipChainLevels(w, h); ++l) {
            const uint32_t lw = std::max(w >> l, 1u), lh = std::max(h >> l, 1u);
            std::optional<std::vector<uint8_t>> blocks;
            if (vkFormat == Ktx2VkFormat::Astc4x4Sfloat) {
                // 2.5 lies above 1, so a path that squeezed the texels into the 0 to 1 range would
                // be noticed when the value is read back.
                std::vector<float> texels(size_t(lw) * lh * 4, 2.5f);
                blocks = AstcCodec::encodeRgbaFloat(texels, lw, lh, 10);
            } else {
                const auto texels = gradient(int(lw), int(lh));
                blocks = AstcCodec::encodeRgba8(texels, lw, lh,
                    vkFormat == Ktx2VkFormat::Astc4x4Srgb ? AstcProfile::LdrSrgb : AstcProfile::Ldr, 10);
            }
            EXPECT_TRUE(blocks);
            // A failed encode is already recorded above; pushing an empty level keeps the list as
            // long as the chain.
            levels.push_back(blocks.value_or(std::vector<uint8_t> {}));
        }
        return writeKtx2(name, desc, levels);
    }

    static std::array<uint8_t, 4> texel(const std::shared_ptr<Texture2D>& texture, uint32_t x, uint32_t y)
    {
        return Solvarin::GPU::Test::readTexel(texture->handle, x, y);
    }

    std::string cookedPath(const std::string& source, bool srgb, bool flip, bool normal)
    {
        const std::string guid = AssetDatabase::getInstance().getGuidForPath(source);
        return BuildTextureCachePath(AssetDatabase::getInstance().getLibraryPath(), guid, srgb, flip, normal)
            .value_or("");
    }
};

TEST(TextureLoaderService, WorkerThreadAndNullDevice)
{
    // Asks for a worker thread but passes no device, and must end up without one.
    TextureLoader none(nullptr, nullptr, true);
    EXPECT_FALSE(none.hasResidencyWorker());
    // Tier 2 is the starting tier. The tests that load 8192-wide images and expect 4096 depend on
    // it.
    EXPECT_EQ(none.textureQuality(), 2);
    CapturedLog::beginErrors();
    EXPECT_EQ(none.loadTexture("a.png", true, false, false), nullptr);
    EXPECT_EQ(none.loadTextureUncompressed("a.png", true, false), nullptr);
    EXPECT_EQ(none.loadKTX2Texture("a.ktx2", true, ""), nullptr);
    // Three loads give two lines: one of the entry points returns null without a message.
    EXPECT_EQ(CapturedLog::endErrors(),
        "[TextureLoader] Invalid Metal device, cannot load texture\n"
        "[TextureLoader] Invalid Metal device, cannot load texture\n");

    // The device is looked for after the checks above, so the null device part also runs on a
    // machine without a GPU.
    auto& ctx = GPUContext::get();
    if (!ctx.device)
        GTEST_SKIP() << "no GPU device";
    TextureLoader sync(ctx.device.get(), ctx.queue.get(), false);
    EXPECT_FALSE(sync.hasResidencyWorker());
    TextureLoader async(ctx.device.get(), ctx.queue.get(), true);
    EXPECT_TRUE(async.hasResidencyWorker());
    async.stopResidencyWorker();
    // A second stop must do nothing, since the worker is already gone.
    async.stopResidencyWorker();
    EXPECT_FALSE(async.hasResidencyWorker());
}

TEST_F(TextureLoaderLoad, UncompressedPngCachingAndVariants)
{
    const std::string png = writePng("a.png", 8, 4);
    auto first = m_Loader->loadTexture(png, true, false, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(format(first), 71u);
    EXPECT_EQ(first->width, 8u);
    EXPECT_EQ(first->height, 4u);
    EXPECT_EQ(first->mipLevels, 4u);
    EXPECT_EQ(first->handle->mipmapLevelCount(), 4u);
    // The levels are 8 x 4, 4 x 2, 2 x 1 and 1 x 1, so 43 texels of four bytes, or 172 bytes.
    EXPECT_EQ(first->payloadBytes, (32u + 8u + 2u + 1u) * 4u);
    EXPECT_EQ(first->path, png);
    EXPECT_EQ(first->srgb, 1);
    EXPECT_EQ(first->handle->label(), png);
    EXPECT_TRUE(first->hasSourceLayout);
    EXPECT_EQ(first->sourceMipLevels, 4u);

    EXPECT_EQ(m_Loader->loadTexture(png, true, false, false), first) << "same key while alive";
    // The colour space is part of the cache key, so the held sRGB texture is not returned for a
    // linear request.
    auto linear = m_Loader->loadTexture(png, false, false, false);
    ASSERT_TRUE(linear);
    EXPECT_NE(linear, first);
    EXPECT_EQ(format(linear), 70u);

    // Flip: the first row of the flipped texture is the file's last row.
    auto flipped = m_Loader->loadTexture(png, false, true, false);
    ASSERT_TRUE(flipped);
    // Row 3 of the gradient has green 3 x 30 = 90. Upright it is read at the bottom, flipped at
    // the top.
    EXPECT_EQ(texel(linear, 0, 3)[1], 90);
    EXPECT_EQ(texel(flipped, 0, 0)[1], 90);
    EXPECT_EQ(texel(flipped, 0, 3)[1], 0);

    // The address is kept as a plain pointer, which does not keep the texture alive. A new object
    // may get the same address, so the check below asks for a texture and not for a different
    // pointer.
    Texture2D* old = first.get();
    first.reset();
    auto again = m_Loader->loadTexture(png, true, false, false);
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), nullptr);
    (void)old;
    // invalidateTexture drops every variant: the next load is a new object.
    m_Loader->invalidateTexture(png);
    // linear is still held, so getting another object shows that the cache entry was dropped and
    // had not merely expired.
    EXPECT_NE(m_Loader->loadTexture(png, false, false, false), linear);
}

TEST_F(TextureLoaderLoad, QualityTierReducesLargeImagesOnTheCpu)
{
    // 8192 x 2 is above tier 2's 4096 limit: one CPU reduction.
    const std::string png = writePng("wide.png", 8192, 2);
    auto texture = m_Loader->loadTextureUncompressed(png, false, false);
    // One halving brings 8192 x 2 to 4096 x 1. The resident chain then has 13 levels against the
    // source's 14, and the first resident level is source level 1.
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 4096u);
    EXPECT_EQ(texture->height, 1u);
    EXPECT_EQ(texture->mipLevels, 13u);
    EXPECT_EQ(texture->sourceWidth, 8192u);
    EXPECT_EQ(texture->sourceMipLevels, 14u);
    EXPECT_EQ(texture->firstResidentMip, 1u);
    EXPECT_EQ(texture->residentQuality, 2);
}

TEST_F(TextureLoaderLoad, UncompressedFailures)
{
    CapturedLog::beginErrors();
    EXPECT_EQ(m_Loader->loadTextureUncompressed((m_Dir / "missing.png").string(), true, false), nullptr);
    // The temporary stream closes at the end of the statement, so the text is on disk when the
    // loader opens the file.
    std::ofstream(m_Dir / "junk.png") << "not an image";
    EXPECT_EQ(m_Loader->loadTextureUncompressed((m_Dir / "junk.png").string(), true, false), nullptr);
    const std::string err = CapturedLog::endErrors();
    EXPECT_NE(err.find("[TextureLoader] Failed to load texture: " + (m_Dir / "missing.png").string()
                  + " reason: can't fopen\n"),
        std::string::npos)
        << err;
    // Checks the message up to the path and leaves the decoder's reason open, unlike the missing
    // file above, whose reason is spelled out.
    EXPECT_NE(err.find("[TextureLoader] Failed to load texture: " + (m_Dir / "junk.png").string()),
        std::string::npos);
}

TEST_F(TextureLoaderLoad, RawPixelsCreateUpdateAndCache)
{
    const auto pixels = gradient(4, 2);
    // The last flag asks for mipmaps. Without it there is one level of 4 x 2 x 4 = 32 bytes, while
    // sourceMipLevels still counts the three levels that a full chain of this size has.
    auto single = m_Loader->createTextureFromRGBA8("", pixels.data(), 4, 2, false, false, false, false);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->mipLevels, 1u);
    EXPECT_EQ(single->payloadBytes, 32u);
    EXPECT_EQ(single->sourceMipLevels, 3u);

    // Null pixels and a zero side are refused, even though the key and the other arguments are
    // usable.
    EXPECT_EQ(m_Loader->createTextureFromRGBA8("k", nullptr, 4, 2, false, false, false, true), nullptr);
    EXPECT_EQ(m_Loader->createTextureFromRGBA8("k", pixels.data(), 0, 2, false, false, false, true), nullptr);

    auto keyed = m_Loader->createTextureFromRGBA8("gen://k", pixels.data(), 4, 2, true, true, false, true);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->mipLevels, 3u);
    EXPECT_EQ(keyed->path, "gen://k");
    // The gradient's second row, green 30, must come first after the flip.
    EXPECT_EQ(texel(keyed, 0, 0)[1], 30) << "rows flipped";
    EXPECT_EQ(
        m_Loader->createTextureFromRGBA8("gen://k", pixels.data(), 4, 2, true, true, false, true), keyed);

    std::vector<uint8_t> white(4 * 2 * 4, 255);
    EXPECT_TRUE(m_Loader->updateTextureFromRGBA8(keyed, white.data(), 4, 2, false));
    // The last texel of the last row is read, so an update that stopped short would show.
    EXPECT_EQ(texel(keyed, 3, 1)[0], 255);
    CapturedLog::beginErrors();
    EXPECT_FALSE(m_Loader->updateTextureFromRGBA8(keyed, white.data(), 2, 2, false));
    EXPECT_EQ(CapturedLog::endErrors(), "") << "another size is refused silently";

    // The half-float texture has the same 4 x 2 size as the pixels offered to it, so the size
    // cannot be the cause of the refusal; the format is.
    auto lightmap = m_Loader->loadKTX2Texture(writeRgba16f("l.ktx2", 4, 2), false, "");
    ASSERT_TRUE(lightmap);
    std::vector<uint8_t> eight(4 * 2 * 4, 1);
    CapturedLog::beginErrors();
    EXPECT_FALSE(m_Loader->updateTextureFromRGBA8(lightmap, eight.data(), 4, 2, false));
    EXPECT_EQ(CapturedLog::endErrors(),
        "[TextureLoader] Refusing RGBA8 update for non-editable texture format: 115 path=" + lightmap->path
            + "\n");
}

// Textures made once under a generated key and then dropped must not stay in the cache for the life of the
// loader; the ones still held stay found.
TEST_F(TextureLoaderLoad, DroppedKeyedTexturesLeaveTheCache)
{
    const auto pixels = gradient(2, 2);
    auto kept = m_Loader->createTextureFromRGBA8("gen://kept", pixels.data(), 2, 2, false, false, false, false);
    ASSERT_TRUE(kept);
    // Each texture dies at the end of its statement, since nothing stores the pointer. Its cache
    // entry would stay behind if the loader did not clear out expired ones.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(m_Loader->createTextureFromRGBA8(
            "gen://once_" + std::to_string(i), pixels.data(), 2, 2, false, false, false, false));
    const nlohmann::json cache = CollectTextureLoaderDiagnostics(*m_Loader).section["weak_cache"];
    // The bound lies far below the 1000 dropped keys but leaves room for some expired entries, so
    // the loader need not sweep on each insertion.
    EXPECT_LE(cache.size(), 128u);
    EXPECT_EQ(m_Loader->createTextureFromRGBA8("gen://kept", pixels.data(), 2, 2, false, false, false, false), kept)
        << "a held texture is still the cached one";
}

TEST_F(TextureLoaderLoad, MemoryImagesDecode)
{
    const std::string file = writePng("m.png", 2, 2);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. The empty
    // braces stand for the end iterator.
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    auto texture = m_Loader->loadTextureFromMemory(png.data(), png.size(), false, false, "", false, false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 2u);
    EXPECT_EQ(texture->mipLevels, 2u);

    const uint8_t junk[4] = {1, 2, 3, 4};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(m_Loader->loadTextureFromMemory(junk, 4, false, false, "", false, false), nullptr);
    EXPECT_EQ(m_Loader->loadTextureFromMemory(nullptr, 4, false, false, "", false, false), nullptr);
    // rfind with position 0 can match just at the start of the text, so a result of 0 means the
    // output begins with this message.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                  "[TextureLoader] Failed to decode embedded texture: ", 0),
        0u);
}

TEST_F(TextureLoaderLoad, Rgba16fLoadsOnlyResidentMips)
{
    // 8192 x 1 with 14 levels at tier 2 (4096): first resident mip 1.
    const std::string path = writeRgba16f("lightmap.ktx2", 8192, 1);
    SetSwitch("SOLVARIN_KTX2_DEBUG", "1");
    CapturedLog::beginErrors();
    auto texture = m_Loader->loadTexture(path, true, false, false);
    const std::string err = CapturedLog::endErrors();
    ASSERT_TRUE(texture) << err;
    // The whole output is this one line: the file is read as a source in its own right, with no
    // cache lookup or encode reported.
    EXPECT_EQ(err, "[TextureLoader] KTX2 debug: Loading KTX2 source " + path + "\n");
    EXPECT_EQ(format(texture), 115u);
    EXPECT_EQ(texture->width, 4096u);
    EXPECT_EQ(texture->mipLevels, 13u);
    EXPECT_EQ(texture->handle->mipmapLevelCount(), 13u);
    EXPECT_EQ(texture->sourceWidth, 8192u);
    EXPECT_EQ(texture->sourceMipLevels, 14u);
    EXPECT_EQ(texture->firstResidentMip, 1u);
    // The load asked for sRGB, but a half-float texture is linear and is recorded as such.
    EXPECT_EQ(texture->srgb, 0);
    EXPECT_EQ(texture->path, path);
    uint64_t bytes = 0;
    // Levels 1 to 13 hold 4096 + 2048 + ... + 1 = 8191 texels of eight bytes, 65528 in total.
    // Level 0 is left out because it is not resident.
    for (uint32_t l = 1; l < 14; ++l)
        bytes += uint64_t(std::max(8192u >> l, 1u)) * 8;
    EXPECT_EQ(texture->payloadBytes, bytes);
    // The top resident level holds file level 1.
    uint16_t half[4] = {};
    ASSERT_TRUE(texture->handle->getBytes(half, 8, GPU::Region::make2D(0, 0, 1, 1), 0));
    // writeRgba16f fills a level with its own number, so 1 proves that the skipped level was 0 and
    // that the rest was not shifted.
    EXPECT_EQ(HdrImage::halfToFloat(half[0]), 1.0f);
    EXPECT_EQ(m_Loader->loadTexture(path, true, false, false), texture);
}

TEST_F(TextureLoaderLoad, NativeAstcVariants)
{
    struct Case {
        uint32_t vkFormat;
        bool zstd;
        // Depends on the device: the ASTC format where it can be sampled, otherwise the
        // uncompressed format the blocks are decoded to, 70 or 71 for eight-bit texels and 115 for
        // half floats.
        uint32_t expectedFormat;
        int srgb;
    };
    const bool ldrOnGpu = GPUContext::get().device->supportsPixelFormat(GPU::PixelFormat::ASTC_4x4_LDR);
    const bool hdrOnGpu = GPUContext::get().device->supportsPixelFormat(GPU::PixelFormat::ASTC_4x4_HDR);
    for (const Case& c : {Case {Ktx2VkFormat::Astc4x4Unorm, false, ldrOnGpu ? 204u : 70u, 0},
             Case {Ktx2VkFormat::Astc4x4Srgb, true, ldrOnGpu ? 186u : 71u, 1},
             Case {Ktx2VkFormat::Astc4x4Sfloat, true, hdrOnGpu ? 222u : 115u, 0}}) {
        SCOPED_TRACE(c.vkFormat);
        // 5 x 3 is no multiple of the 4 x 4 block, so the top level needs partly filled blocks.
        // The chain is 5 x 3, 2 x 1 and 1 x 1.
        const std::string path
            = writeAstc("n" + std::to_string(c.vkFormat) + ".ktx2", c.vkFormat, 5, 3, c.zstd);
        // The caller's srgb flag does not change a native file's format.
        auto texture = m_Loader->loadKTX2Texture(path, c.srgb == 0, "Textures/source.png");
        ASSERT_TRUE(texture);
        EXPECT_EQ(format(texture), c.expectedFormat);
        EXPECT_EQ(texture->srgb, c.srgb);
        EXPECT_EQ(texture->width, 5u);
        EXPECT_EQ(texture->mipLevels, 3u);
        // The third argument becomes the texture's path in place of the file that was read, so a
        // cooked copy can carry the name of its source.
        EXPECT_EQ(texture->path, "Textures/source.png");
        if (c.vkFormat == Ktx2VkFormat::Astc4x4Sfloat && !hdrOnGpu) {
            uint16_t half[4] = {};
            ASSERT_TRUE(texture->handle->getBytes(half, 8, GPU::Region::make2D(0, 0, 1, 1), 0));
            // ASTC is lossy, so the decoded value may differ a little from the 2.5 that was
            // encoded.
            EXPECT_NEAR(HdrImage::halfToFloat(half[0]), 2.5f, 0.05f);
        }
    }
}

// Basis Universal files are transcoded at load: ASTC where the device samples it, else the decoded texels.
TEST_F(TextureLoaderLoad, BasisFilesTranscodeAtLoad)
{
    const fs::path textures = fs::path(SOLVARIN_FIXTURES_DIR) / "textures";
    const bool ldrOnGpu = GPUContext::get().device->supportsPixelFormat(GPU::PixelFormat::ASTC_4x4_LDR);
    const std::pair<std::string, bool> loads[] = {
        {"etc1s_mips.ktx2", true}, {"etc1s_mips.ktx2", false}, {"uastc_mips.ktx2", true}, {"uastc_mips.ktx2", false}};
    for (const auto& [name, srgb] : loads) {
        SCOPED_TRACE(name + (srgb ? " sRGB" : " linear"));
        const fs::path path = m_Dir / name;
        // Each file name appears twice in the list, so the second copy has to be allowed to
        // overwrite the first.
        fs::copy_file(textures / name, path, fs::copy_options::overwrite_existing);
        auto texture = m_Loader->loadKTX2Texture(path.string(), srgb, "");
        ASSERT_TRUE(texture);
        // Here the caller's srgb flag picks the format, unlike in the native ASTC files, where the
        // file itself decides.
        EXPECT_EQ(format(texture), ldrOnGpu ? (srgb ? 186u : 204u) : (srgb ? 71u : 70u));
        EXPECT_EQ(texture->srgb, srgb ? 1 : 0);
        EXPECT_EQ(texture->width, 32u);
        EXPECT_EQ(texture->mipLevels, 6u);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const auto basis = BasisTranscoder::open(bytes);
        ASSERT_TRUE(basis);
        // Works out a level's size independently, by transcoding the file again in the form this
        // device would receive. A level that fails counts as 0.
        const auto staged = [&](uint32_t level) {
            const auto data = ldrOnGpu ? basis->transcodeAstc4x4(level) : basis->decodeRgba8(level);
            return data ? uint64_t(data->size()) : 0;
        };
        // One level's transcoded bytes are held at a time: the peak is the top level's, not the chain's.
        uint64_t chain = 0;
        for (uint32_t level = 0; level < 6; ++level)
            chain += staged(level);
        EXPECT_EQ(texture->payloadBytes, chain);
        // Must be read before the next load, since it describes the last one. A loader that staged
        // the whole chain would report the sum and fail here.
        EXPECT_EQ(LastBasisStagingPeakBytes(), staged(0));
        EXPECT_LT(LastBasisStagingPeakBytes(), chain);
        // The texel comparison below is for decoded RGBA8; on a device with ASTC the texture holds
        // blocks instead.
        if (ldrOnGpu)
            continue;
        std::vector<uint8_t> texels(8 * 8 * 4);
        // Level 2 of a 32 x 32 image is 8 x 8, with rows of 32 bytes. Reading a lower level also
        // shows that levels are uploaded to their own places.
        ASSERT_TRUE(texture->handle->getBytes(texels.data(), 8 * 4, GPU::Region::make2D(0, 0, 8, 8), 2));
        EXPECT_EQ(texels, basis->decodeRgba8(2).value());
    }

    // A Basis file the transcoder refuses, and one whose level does not decode.
    std::ifstream in(textures / "etc1s_alpha.ktx2", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> manyLevels = bytes;
    // Offset 40 of a KTX2 header is the level count. A 32 x 32 image has at most six levels, so 9
    // is refused when the transcoder opens the file.
    manyLevels[40] = 9;
    std::vector<uint8_t> shortSlice = bytes;
    uint64_t sgd = 0;
    // Offset 64 holds the 64-bit position of the supercompression data. It is copied out because
    // the byte buffer gives no alignment for reading it directly.
    std::memcpy(&sgd, bytes.data() + 64, 8);
    // The colour slice length of the first image lies 28 bytes into that data: a 20-byte header,
    // then the image's flags and slice offset. Setting it to 3 in little-endian order leaves the
    // file openable but level 0 without enough data.
    shortSlice[size_t(sgd) + 28] = 3;
    shortSlice[size_t(sgd) + 29] = shortSlice[size_t(sgd) + 30] = shortSlice[size_t(sgd) + 31] = 0;
    const std::string init = (m_Dir / "init.ktx2").string();
    const std::string cube = (m_Dir / "cube.ktx2").string();
    fs::copy_file(textures / "etc1s_cube.ktx2", cube);
    const std::string level = (m_Dir / "level.ktx2").string();
    std::ofstream(init, std::ios::binary).write(reinterpret_cast<const char*>(manyLevels.data()), long(manyLevels.size()));
    std::ofstream(level, std::ios::binary).write(reinterpret_cast<const char*>(shortSlice.data()), long(shortSlice.size()));
    CapturedLog::beginErrors();
    EXPECT_EQ(m_Loader->loadKTX2Texture(cube, true, ""), nullptr);
    EXPECT_EQ(m_Loader->loadKTX2Texture(init, true, ""), nullptr);
    EXPECT_EQ(m_Loader->loadKTX2Texture(level, true, ""), nullptr);
    const std::string err = CapturedLog::endErrors();
    // The three messages follow the order of the calls. The text is checked as a prefix, so the
    // detail after the last colon may vary.
    EXPECT_EQ(err.rfind("[TextureLoader] KTX2 arrays/cubemaps not supported yet: " + cube
                  + "\n[TextureLoader] KTX2 transcoder init failed: " + init
                  + " (level count 9 does not match the size 32x32)"
                  + "\n[TextureLoader] KTX2 transcode failed for level 0: " + level + " (level 0: colour slice: ",
                  0),
        0u)
        << err;
}

// Basis files from elsewhere are refused with the transcoder's reason, and before their GPU texture is asked
// for: with the device's memory lowered below a 16384 x 16384 texture, a loader that made the texture first
// would report the creation, not the fault in the file.
TEST_F(TextureLoaderLoad, BasisRefusalsSayWhyBeforeAnyTextureIsMade)
{
    const fs::path textures = fs::path(SOLVARIN_FIXTURES_DIR) / "textures";
    const auto read = [&](const char* name) {
        std::ifstream in(textures / name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
    };
    // Overwrites a 32-bit field in place. The offsets used below are those of the KTX2 header: 12
    // for the format, 20 and 24 for width and height, 80 for the start of the level index.
    const auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string line; // after "[TextureLoader] "; {path} stands for the file
    };
    std::vector<Case> cases;
    {
        // 16384 is the largest side allowed, so the header passes. The payload still belongs to
        // the small image, and the fault comes to light when level 0 is transcoded.
        auto huge = read("etc1s_flat.ktx2");
        put32(huge, 20, 16384);
        put32(huge, 24, 16384);
        cases.push_back({"huge", huge, "KTX2 transcode failed for level 0: {path} (level 0: colour slice: "});
    }
    {
        auto wide = read("etc1s_mips.ktx2");
        put32(wide, 20, 65535);
        put32(wide, 24, 65535);
        cases.push_back({"wide", wide, "KTX2 transcoder init failed: {path} (size 65535x65535 is zero or above 16384)"});
    }
    {
        auto length = read("uastc_raw.ktx2");
        // A level index entry has the offset, the stored length and the uncompressed length, eight
        // bytes each, so 80 + 16 is the last of these for level 0. The new value is 1040 where
        // 1024 is needed.
        put32(length, 80 + 16, 1024 + 16);
        cases.push_back({"length", length,
            "KTX2 transcoder init failed: {path} (level 0 uncompressedByteLength is 1040 bytes where its size asks "
            "for 1024)"});
    }
    {
        auto hdr = read("uastc_raw.ktx2");
        uint32_t dfd = 0;
        // Offset 48 gives the position of the data format descriptor. The colour model byte
        // follows 4 bytes of total size and 8 bytes of block header.
        std::memcpy(&dfd, hdr.data() + 48, 4);
        hdr[dfd + 4 + 8] = 167; // UASTC HDR 4x4
        cases.push_back({"hdr", hdr, "KTX2 HDR textures not supported yet: {path}"});
    }
    {
        auto astc = read("uastc_raw.ktx2");
        // The format field now names a native format while the descriptor still says UASTC; the
        // two must agree.
        put32(astc, 12, 157);
        cases.push_back({"vkFormat", astc,
            "Invalid KTX2 file: {path} (vkFormat 157 disagrees with its descriptor, which names a UASTC payload "
            "(colour model 166))"});
    }
    {
        const auto uastc = read("uastc_raw.ktx2");
        cases.push_back({"empty", {}, "Invalid KTX2 file: {path} (the file is empty)"});
        // 79 bytes is one short of the fixed header, the closest a cut can come to a whole one.
        cases.push_back({"cut", std::vector<uint8_t>(uastc.begin(), uastc.begin() + 79),
            "Invalid KTX2 file: {path} (the header ends after 79 of its 80 bytes)"});
        auto noModel = uastc;
        uint32_t dfd = 0;
        std::memcpy(&dfd, noModel.data() + 48, 4);
        noModel[dfd + 4 + 8] = 0;
        cases.push_back({"no colour model", noModel,
            "Invalid KTX2 file: {path} (data format descriptor names neither ETC1S nor UASTC (colour model 0))"});
    }
    // A 16384 x 16384 texture takes 256 MiB even as ASTC 4 x 4 at one byte per texel, and 1 GiB as
    // RGBA8, so 64 MB cannot hold its top level either way.
    ScopedEnv memory("SOLVARIN_GPU_MEMORY_MB", "64");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (m_Dir / (std::string(c.name) + ".ktx2")).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), long(c.bytes.size()));
        std::string line = "[TextureLoader] " + c.line;
        // The placeholder is six characters long and is found in each case's line; find would
        // otherwise return no valid position for the replacement.
        line.replace(line.find("{path}"), 6, path);
        CapturedLog::beginErrors();
        EXPECT_EQ(m_Loader->loadKTX2Texture(path, true, ""), nullptr);
        const std::string err = CapturedLog::endErrors();
        EXPECT_EQ(err.rfind(line, 0), 0u) << err;
        // A single line break means a single message, so a failed texture creation is not reported
        // next to the file's fault.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST_F(TextureLoaderLoad, Ktx2RefusalsHaveNoFallback)
{
    std::ofstream(m_Dir / "short.ktx2") << "tiny";
    auto bad = writeRgba16f("bad.ktx2", 4, 4);
    {
        // Truncate the last level: the resident level check fails.
        const auto size = fs::file_size(bad);
        // Level 0 is stored last in the file, smaller levels coming first, so removing four bytes
        // damages the level that is needed at this tier.
        fs::resize_file(bad, size - 4);
    }
    const std::string shortPath = (m_Dir / "short.ktx2").string();
    const std::string missing = (m_Dir / "missing.ktx2").string();
    CapturedLog::beginErrors();
    EXPECT_EQ(m_Loader->loadTexture(shortPath, true, false, false), nullptr);
    EXPECT_EQ(m_Loader->loadTexture(missing, true, false, false), nullptr);
    EXPECT_EQ(m_Loader->loadTexture(bad, true, false, false), nullptr);
    const std::string err = CapturedLog::endErrors();
    // The exact text shows that none of the three files is passed on to the ordinary image
    // decoder, which would add a line of its own.
    EXPECT_EQ(err,
        "[TextureLoader] Invalid KTX2 file: " + shortPath + " (no KTX2 identifier)\n[TextureLoader] Failed to read KTX2 file: "
            + missing + "\n[TextureLoader] Invalid RGBA16F lightmap mip: " + bad + " (level 0 overruns the file)\n");

    // With KTX2 disabled the path goes to the 8-bit decoder and fails there.
    SetSwitch("SOLVARIN_DISABLE_KTX2", "yes");
    // This file is intact, so its failure below comes from the switch and not from the content.
    const std::string good = writeRgba16f("good.ktx2", 4, 4);
    CapturedLog::beginErrors();
    EXPECT_EQ(m_Loader->loadTexture(good, true, false, false), nullptr);
    EXPECT_EQ(CapturedLog::endErrors().rfind("[TextureLoader] Failed to load texture: " + good, 0), 0u);
}

TEST_F(TextureLoaderLoad, HdrAndExrImages)
{
    // 3 x 1 EXR: two levels, 24 + 8 payload bytes, values clamped to half range.
    const std::string exr = (m_Dir / "l.exr").string();
    // The first two values lie far outside what a half float can hold, one on each side, and
    // should be clamped instead of becoming infinite.
    const float rgba[12] = {1e6f, -1e6f, 0.5f, 1, 2, 3, 4, 1, 5, 6, 7, 1};
    ASSERT_NO_THROW(ExrFiles::write(exr, {rgba, 3, 1}));
    auto texture = m_Loader->loadTexture(exr, true, false, false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(format(texture), 115u);
    // 3 x 1 halves to 1 x 1: three texels and one texel at eight bytes each give 24 + 8.
    EXPECT_EQ(texture->mipLevels, 2u);
    EXPECT_EQ(texture->payloadBytes, 32u);
    EXPECT_EQ(texture->srgb, 0);
    EXPECT_FALSE(texture->hasSourceLayout);
    uint16_t half[4] = {};
    ASSERT_TRUE(texture->handle->getBytes(half, 8, GPU::Region::make2D(0, 0, 1, 1), 0));
    // 65504 is the largest finite half float.
    EXPECT_EQ(HdrImage::halfToFloat(half[0]), 65504.0f);
    EXPECT_EQ(HdrImage::halfToFloat(half[1]), -65504.0f);
    EXPECT_EQ(m_Loader->loadEXRTexture(exr, true), texture) << "cached under the bare path";

    // Radiance: one texture per path whatever flip the second caller asks for.
    const std::string hdr = (m_Dir / "sky.hdr").string();
    // Two rows of one texel with red 1 above red 4, so a flip shows in a single value.
    const float rgb[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(stbi_write_hdr(hdr.c_str(), 1, 2, 3, rgb));
    auto sky = m_Loader->loadTexture(hdr, false, false, false);
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->width, 1u);
    EXPECT_EQ(sky->mipLevels, 2u);
    EXPECT_EQ(m_Loader->loadHDRTexture(hdr, true), sky);
    // The upright texture is still held and would be returned again; dropping its entry is what
    // lets the flip flag take effect.
    m_Loader->invalidateTexture(hdr);
    auto flipped = m_Loader->loadHDRTexture(hdr, true);
    ASSERT_TRUE(flipped);
    ASSERT_TRUE(flipped->handle->getBytes(half, 8, GPU::Region::make2D(0, 0, 1, 1), 0));
    EXPECT_EQ(HdrImage::halfToFloat(half[0]), 4.0f);

    const std::string missing = (m_Dir / "none.hdr").string();
    CapturedLog::beginErrors();
    EXPECT_EQ(m_Loader->loadHDRTexture(missing, false), nullptr);
    EXPECT_EQ(CapturedLog::endErrors(),
        "[TextureLoader] Failed to load HDR texture: " + missing + " reason: can't fopen\n");
}

TEST_F(TextureLoaderLoad, AdoptMovesTheGpuTextureIntoTheHeldObject)
{
    const auto pixels = gradient(4, 4);
    // Target and source differ in size, level count and colour space, so a field that was not
    // carried over would keep its old value and be seen.
    auto target = m_Loader->createTextureFromRGBA8("", pixels.data(), 4, 4, true, false, false, true);
    auto source = m_Loader->createTextureFromRGBA8("", pixels.data(), 2, 2, false, false, false, false);
    ASSERT_TRUE(target && source);
    // Weak pointers watch the old GPU texture without keeping it alive, so the test can tell when
    // the last owner lets go.
    std::weak_ptr<GPU::Texture> oldHandle = target->handle;
    std::vector<std::shared_ptr<GPU::Texture>> retired;
    m_Loader->adoptLoadedTexture(target, source, "adopted.png", "adopted.png#linear#noflip#std", &retired);
    EXPECT_EQ(target->handle, source->handle);
    EXPECT_EQ(target->width, 2u);
    EXPECT_EQ(target->mipLevels, 1u);
    EXPECT_EQ(target->srgb, 0);
    EXPECT_EQ(target->path, "adopted.png");
    ASSERT_EQ(retired.size(), 1u);
    // The replaced texture is moved to the caller's list instead of being released, which lets the
    // caller keep it until the GPU has finished with it.
    EXPECT_EQ(retired[0], oldHandle.lock());
    retired.clear();
    // The list was the last owner, so clearing it frees the old texture.
    EXPECT_TRUE(oldHandle.expired());

    // Adopting its own handle changes nothing; without a list the old one goes at once.
    m_Loader->adoptLoadedTexture(target, source, "adopted.png", "k", &retired);
    EXPECT_TRUE(retired.empty());
    auto third = m_Loader->createTextureFromRGBA8("", pixels.data(), 1, 1, false, false, false, false);
    std::weak_ptr<GPU::Texture> second = target->handle;
    // source shares its GPU texture with target since the first adoption. It has to let go first,
    // or second could not expire when target moves on.
    source.reset();
    m_Loader->adoptLoadedTexture(target, third, "adopted.png", "k", nullptr);
    EXPECT_TRUE(second.expired());
    third.reset();
    EXPECT_EQ(target->width, 1u);
    // third is gone by now, so target keeps the adopted GPU texture alive by itself.
    EXPECT_TRUE(target->handle);
}

TEST_F(TextureLoaderLoad, TierZeroLoadsOnlyResidentMipsAndTierChangesReload)
{
    // 2048 x 1 RGBA16F, 12 levels.
    const std::string path = writeRgba16f("tier.ktx2", 2048, 1);
    const std::string exr = (m_Dir / "keep.exr").string();
    const float rgba[4] = {1, 1, 1, 1};
    ASSERT_NO_THROW(ExrFiles::write(exr, {rgba, 1, 1}));

    // Both textures stay held across the tier change: the reload works on live objects, and the
    // KTX2 one must keep its identity.
    auto full = m_Loader->loadTexture(path, false, false, false);
    auto lightmap = m_Loader->loadTexture(exr, false, false, false);
    ASSERT_TRUE(full && lightmap);
    EXPECT_EQ(full->width, 2048u);
    EXPECT_EQ(full->mipLevels, 12u);

    CapturedLog::beginErrors();
    m_Loader->setTextureQuality(0);
    m_Loader->setTextureQuality(-1); // clamps to 0: no change, no line
    // Tier 0 limits sides to 1024. One reload is queued although two textures are held: the KTX2
    // file has smaller levels to go to, while the EXR image is left as it is.
    EXPECT_EQ(CapturedLog::endErrors(), "[TextureQuality] tier=0 maxDimension=1024 queued=1\n");
    EXPECT_EQ(m_Loader->loadTexture(exr, false, false, false), lightmap) << "EXR entries stay cached";

    // A fresh load at tier 0 reads only levels 1..11.
    TextureLoader fresh(GPUContext::get().device.get(), GPUContext::get().queue.get(), false);
    // The capture just swallows the line about the tier change, so it does not clutter the test
    // output.
    CapturedLog::beginErrors();
    fresh.setTextureQuality(0);
    CapturedLog::endErrors();
    auto tier0 = fresh.loadKTX2Texture(path, false, "");
    ASSERT_TRUE(tier0);
    // 2048 halves once to reach the limit of 1024, which leaves 11 of the 12 levels and makes
    // source level 1 the first resident one.
    EXPECT_EQ(tier0->width, 1024u);
    EXPECT_EQ(tier0->mipLevels, 11u);
    EXPECT_EQ(tier0->firstResidentMip, 1u);
    EXPECT_EQ(tier0->sourceMipLevels, 12u);
    EXPECT_EQ(tier0->residentQuality, 0);

    // The queued reload swaps the new GPU texture into the object already held.
    std::weak_ptr<GPU::Texture> oldHandle = full->handle;
    std::vector<std::shared_ptr<GPU::Texture>> retired;
    CapturedLog::beginErrors();
    // The change of tier has not touched the held texture; this call does the reload. The returned
    // 1 matches the queued count above, and nothing is left pending.
    EXPECT_EQ(m_Loader->processTextureQualityChanges(2, &retired), 1u);
    CapturedLog::endErrors();
    EXPECT_EQ(m_Loader->pendingQualityReloadCount(), 0u);
    EXPECT_EQ(full->width, 1024u);
    EXPECT_EQ(full->mipLevels, 11u);
    EXPECT_EQ(full->firstResidentMip, 1u);
    ASSERT_EQ(retired.size(), 1u);
    // The old GPU texture is handed over in the list, still alive, in the same way as in a direct
    // adoption.
    EXPECT_EQ(retired[0], oldHandle.lock());
    EXPECT_EQ(m_Loader->loadTexture(path, false, false, false), full) << "cached again under its key";
}

} // namespace
