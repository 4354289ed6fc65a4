/*
 * Runs the texture loader against a temporary project with the real encoder and checks which route
 * each load takes: encode into the import cache, reuse of a cooked file, or plain decode. The
 * route is read from captured error lines, the texture's numeric pixel format and the files found
 * under the library folder. Environment switches steer the loader between steps, so the order
 * inside a test matters: a texture must be invalidated, or another loader used, before a changed
 * switch or cache file can show in a load. The embedded tests follow the same routes for pixels
 * that come from inside a model file.
 */
#include "Rendering/Textures/TextureLoader.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Images/PngWriter.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureCachePaths.h"
#include "Rendering/Textures/TextureLoaderDetail.h"
#include "TextureLoaderFixture.h"
#include "Support/CapturedLog.h"
#include "Support/ScopedEnv.h"
#include "Support/TiffFiles.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace Solvarin;
namespace fs = std::filesystem;
using GPUContext = Solvarin::GPU::Test::GPUTestContext;

namespace {

// A temporary project (Assets/ and Library/) with the build's own encoder.
class TextureCooking : public TextureLoaderFixture {
protected:
    // The base set-up may skip for want of a GPU, but a skip leaves just the function it is raised
    // in. IsSkipped() is therefore asked here, or the project would still be opened without a
    // loader.
    void SetUp() override
    {
        TextureLoaderFixture::SetUp();
        if (IsSkipped())
            return;
        if (!fs::exists(SOLVARIN_BINARY_DIR "/Resources/basisu"))
            GTEST_SKIP() << "encoder not built";
        openProject();
    }

    static std::vector<uint8_t> pixels(int w, int h)
    {
        std::vector<uint8_t> p(size_t(w) * h * 4);
        // 37 is odd, so the bytes run through 256 distinct values before repeating (0, 37, 74, and
        // so on, wrapping after 255). Alpha varies along with colour.
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = uint8_t(i * 37);
        return p;
    }

    // Returns the path as the registry normalises it, since the tests build expected log lines and
    // GUID lookups from this string.
    std::string writePng(const std::string& relative, int w, int h)
    {
        const std::string path = (m_Dir / relative).string();
        const auto p = pixels(w, h);
        EXPECT_TRUE(WriteRGBA8PNG(path, p.data(), w, h));
        return AssetDatabase::getInstance().normalizePath(path);
    }

    // Points the encoder at a missing program, so any cook fails.
    void withoutEncoder() { SetSwitch("SOLVARIN_BASISU_PATH", (m_Dir / "no-encoder").c_str()); }

    // Backdates a cooked file so that its source counts as edited after the cook.
    static void makeStale(const std::string& cache, const std::string& source)
    {
        // The cache time is derived from the source's own time, not from the clock, so the order
        // of the two holds however quickly the test runs. Ten seconds is wide enough for file
        // systems that keep coarse time stamps.
        fs::last_write_time(cache, fs::last_write_time(source) - std::chrono::seconds(10));
    }

    std::string library() const { return AssetDatabase::getInstance().getLibraryPath(); }
};

TEST_F(TextureCooking, PngCooksIntoTheImportCacheAndLoadsBack)
{
    const std::string png = writePng("Assets/Textures/brick.png", 8, 8);
    // The debug switch has to be on before the load, because the cache path and the encode result
    // are reported through its lines.
    SetSwitch("SOLVARIN_KTX2_DEBUG", "1");
    CapturedLog::beginErrors();
    auto cooked = m_Loader->loadTexture(png, true, false, false);
    const std::string err = CapturedLog::endErrors();
    ASSERT_TRUE(cooked) << err;

    const std::string guid = AssetDatabase::getInstance().getGuidForPath(png);
    ASSERT_TRUE(IsTextureCacheGuid(guid)) << guid;
    // The name spells out the load flags: srgb true, flip false and normal false give
    // _srgb_noflip_std. The stale cache test asks for the opposite of all three and gets
    // _linear_flip_nrm.
    const std::string cachePath = library() + "/ImportCache/" + guid + "_srgb_noflip_std_v3a.ktx2";
    EXPECT_TRUE(fs::exists(cachePath));
    EXPECT_NE(err.find("[TextureLoader] KTX2 debug: Cache path for " + png + " = " + cachePath + "\n"),
        std::string::npos)
        << err;
    EXPECT_NE(
        err.find("[TextureLoader] KTX2 debug: Encode result for " + png + " = ok\n"), std::string::npos);
    // Without this line the texture must have come from a cook in this call, not from a file that
    // was already there.
    EXPECT_EQ(err.find("Using cached KTX2"), std::string::npos);

    // The cooked file is native sRGB ASTC with a full chain.
    EXPECT_EQ(format(cooked),
        GPUContext::get().device->supportsPixelFormat(GPU::PixelFormat::ASTC_4x4_sRGB) ? 186u : 71u);
    EXPECT_EQ(cooked->srgb, 1);
    // Sides 8, 4, 2 and 1 make four levels.
    EXPECT_EQ(cooked->mipLevels, 4u);
    EXPECT_EQ(cooked->path, png);

    // A fresh load uses the cooked copy without the encoder.
    withoutEncoder();
    // The first texture is still held, so without the invalidation the loader would answer with
    // that same object and not look at the cooked file.
    m_Loader->invalidateTexture(png);
    CapturedLog::beginErrors();
    auto again = m_Loader->loadTexture(png, true, false, false);
    const std::string second = CapturedLog::endErrors();
    ASSERT_TRUE(again);
    // Both objects are alive here, so different pointers do mean different textures and not a
    // reused address.
    EXPECT_NE(again, cooked);
    EXPECT_EQ(format(again), format(cooked));
    EXPECT_NE(
        second.find("[TextureLoader] KTX2 debug: Using cached KTX2 " + cachePath + "\n"), std::string::npos);

    // A cooked name recorded elsewhere loads from this project's cache, as the asked variant.
    cooked.reset();
    // With both references gone, nothing in the test keeps a loaded texture alive. The encoder
    // switch still points at the missing program, so the load by name depends on the cooked file.
    again.reset();
    SetSwitch("SOLVARIN_KTX2_DEBUG", nullptr);
    auto byName = m_Loader->loadTexture(
        "Library/ImportCache/" + guid + "_srgb_noflip_std_v3a.ktx2", true, false, false);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->srgb, 1);
}

TEST_F(TextureCooking, TiffAndTruncatedImagesThroughTheEncoder)
{
    // A TIFF cooks like a PNG.
    const std::string tif = (m_Dir / "Assets/Textures/stone.tif").string();
    ASSERT_FALSE(TiffFiles::write(tif, pixels(8, 8), 8, 8, 4, COMPRESSION_LZW).empty());
    const std::string source = AssetDatabase::getInstance().normalizePath(tif);
    SetSwitch("SOLVARIN_KTX2_DEBUG", "1");
    CapturedLog::beginErrors();
    auto cooked = m_Loader->loadTexture(source, false, false, false);
    std::string err = CapturedLog::endErrors();
    ASSERT_TRUE(cooked) << err;
    EXPECT_NE(err.find("Encode result for " + source + " = ok\n"), std::string::npos) << err;
    EXPECT_NE(format(cooked), 70u) << "served from the cooked KTX2";

    // A TGA cut inside its pixel data is cooked by nobody and refused by the loader.
    const std::string tga = (m_Dir / "Assets/Textures/cut.tga").string();
    // With run-length encoding off, the file is an 18-byte header and 16 x 16 x 4 = 1024 pixel
    // bytes. Half of 1042 is 521, which leaves the header whole and 503 pixel bytes. The flag is a
    // global of stb and stays set afterwards.
    stbi_write_tga_with_rle = 0;
    ASSERT_TRUE(stbi_write_tga(tga.c_str(), 16, 16, 4, pixels(16, 16).data()));
    std::string bytes = readFile(tga);
    bytes.resize(bytes.size() / 2);
    writeFile(tga, bytes);
    const std::string cut = AssetDatabase::getInstance().normalizePath(tga);
    CapturedLog::beginErrors();
    EXPECT_EQ(m_Loader->loadTexture(cut, false, false, false), nullptr);
    err = CapturedLog::endErrors();
    EXPECT_NE(err.find("Encode result for " + cut + " = fail\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[TextureLoader] Failed to load texture: " + cut + " reason: pixel data ends early\n"),
        std::string::npos)
        << err;
}

TEST_F(TextureCooking, StaleCacheRecooksOrFailsWhenCookedTexturesAreRequired)
{
    const std::string png = writePng("Assets/Textures/a.png", 4, 4);
    ASSERT_TRUE(m_Loader->loadTexture(png, false, true, true));
    const std::string cachePath = library() + "/ImportCache/"
        + AssetDatabase::getInstance().getGuidForPath(png) + "_linear_flip_nrm_v3a.ktx2";
    ASSERT_TRUE(fs::exists(cachePath));
    // Gives the loop below a cooked file that exists but is older than its source, so both passes
    // meet a stale cache and not a missing one.
    makeStale(cachePath, png);

    // The refusing pass writes no new cache file, and the second pass has no encoder to write one,
    // so the file is still stale when the recook is tested after the loop.
    for (const char* value : {"1", "0"}) {
        SCOPED_TRACE(value);
        SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", value);
        withoutEncoder();
        m_Loader->invalidateTexture(png);
        CapturedLog::beginErrors();
        auto texture = m_Loader->loadTexture(png, false, true, true);
        const std::string err = CapturedLog::endErrors();
        if (std::string(value) == "1") {
            EXPECT_FALSE(texture);
            // Compared as a whole: a line about the missing encoder would show up here, so the
            // refusal comes before the encoder is looked for.
            EXPECT_EQ(err,
                "[TextureLoader] Cooked KTX2 texture required but missing or stale cache for: " + png + "\n");
        } else {
            // Encoder missing: reported, then decoded uncompressed.
            ASSERT_TRUE(texture);
            EXPECT_EQ(format(texture), 70u);
            EXPECT_NE(err.find("[TextureLoader] BasisU CLI not found: "), std::string::npos) << err;
        }
    }

    // With the encoder back the stale copy is cooked again.
    SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", nullptr);
    SetSwitch("SOLVARIN_BASISU_PATH", nullptr);
    m_Loader->invalidateTexture(png);
    auto recooked = m_Loader->loadTexture(png, false, true, true);
    ASSERT_TRUE(recooked);
    EXPECT_NE(format(recooked), 70u);
    // The loaded texture alone would not show that the file was rewritten; this checks that the
    // cache now counts as newer than the edited source.
    EXPECT_TRUE(IsCacheValid(png, cachePath));
}

TEST_F(TextureCooking, SwitchesAndTexturesOutsideAProject)
{
    const std::string png = writePng("Assets/Textures/b.png", 4, 4);
    // The switch is turned on by "yes" here and by "1" in the embedded test; both spellings have
    // to work.
    SetSwitch("SOLVARIN_DISABLE_KTX2", "yes");
    auto plain = m_Loader->loadTexture(png, true, false, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(format(plain), 71u);
    EXPECT_FALSE(fs::exists(library() + "/ImportCache/" + AssetDatabase::getInstance().getGuidForPath(png)
        + "_srgb_noflip_std_v3a.ktx2"));
    SetSwitch("SOLVARIN_DISABLE_KTX2", nullptr);

    // No library folder: decoded uncompressed, nothing cooked.
    AssetDatabase::getInstance().setLibraryPath("");
    SetSwitch("SOLVARIN_KTX2_DEBUG", "1");
    CapturedLog::beginErrors();
    // Asks for the linear variant. The sRGB one is still held in plain, and asking for it again
    // could be answered from memory without reaching the library check.
    auto outside = m_Loader->loadTexture(png, false, false, false);
    const std::string err = CapturedLog::endErrors();
    ASSERT_TRUE(outside);
    EXPECT_EQ(format(outside), 70u);
    EXPECT_NE(err.find("[TextureLoader] KTX2 debug: LibraryPath empty, cannot cache " + png + "\n"),
        std::string::npos);
}

TEST_F(TextureCooking, CacheIdFromSidecarsOrPathHash)
{
    // Files outside the registry root: the sidecar's GUID, else a path hash.
    struct Case {
        const char* name;
        const char* sidecar; // null: none
        bool usesSidecar;
    };
    // A GUID becomes part of a cache file name, so one that is no string, sits in unreadable JSON
    // or holds path separators must be passed over. The last case has no sidecar at all. Each of
    // these four falls back to the path hash.
    for (const Case& c : {Case {"good.png", R"({"guid":"0123456789abcdef"})", true},
             Case {"numeric.png", R"({"guid":5})", false}, Case {"broken.png", "{not json", false},
             Case {"escape.png", R"({"guid":"../../../evil"})", false}, Case {"none.png", nullptr, false}}) {
        SCOPED_TRACE(c.name);
        const std::string png = writePng(std::string("outside/") + c.name, 2, 2);
        // The stream is a temporary that closes at the end of this statement, so the sidecar is
        // fully on disk before the id is resolved.
        if (c.sidecar)
            std::ofstream(png + ".meta") << c.sidecar;
        const std::string id = ResolveTextureCacheId(png);
        if (c.usesSidecar)
            EXPECT_EQ(id, "0123456789abcdef");
        else
            EXPECT_EQ(id, "path_" + HashPathStable(CanonicalizePathIfPossible(png)));
        // Holds for both origins: a path_ id has to be accepted as a cache key just as a sidecar
        // GUID is.
        EXPECT_TRUE(IsTextureCacheKey(id));
    }
}

TEST_F(TextureCooking, EmbeddedTexturesCookOnceAndLoadDirectly)
{
    const std::string model = (m_Dir / "Assets" / "crate.glb").string();
    // The content is no real model. The file is needed for its modification time, against which
    // the cooked texture is judged further down.
    std::ofstream(model) << "model bytes";
    const std::string key = model + "#embedded:0.png";
    const auto p = pixels(4, 4);

    // The flags ask for sRGB, flipped rows and a full mip chain. The cache path below is built
    // without the flip.
    auto texture = m_Loader->createTextureFromRGBA8(key, p.data(), 4, 4, true, true, false, true);
    ASSERT_TRUE(texture);
    EXPECT_NE(format(texture), 71u) << "served from the cooked KTX2";
    EXPECT_EQ(texture->path, key);
    const std::string cachePath = GetEmbeddedKtx2CachePath(key, true, false);
    EXPECT_TRUE(fs::exists(cachePath));
    EXPECT_FALSE(fs::exists(GetEmbeddedTempSourcePath(key))) << "temporary PNG removed";
    EXPECT_EQ(m_Loader->createTextureFromRGBA8(key, p.data(), 4, 4, true, true, false, true), texture);

    // Another loader finds the cooked copy directly; the flip flag does not matter.
    TextureLoader other(GPUContext::get().device.get(), GPUContext::get().queue.get(), false);
    auto direct = other.loadEmbeddedCookedTexture(key, true, false);
    ASSERT_TRUE(direct);
    // The direct load enters this loader's own cache, so a second request returns the held object.
    EXPECT_EQ(other.loadEmbeddedCookedTexture(key, true, false), direct);
    EXPECT_FALSE(other.loadEmbeddedCookedTexture(key, false, false)) << "linear variant not cooked";
    // A key without the #embedded: marker is not treated as an embedded texture.
    EXPECT_FALSE(other.loadEmbeddedCookedTexture("plain.png", true, false));

    // Editing the model makes its cooked textures stale.
    makeStale(cachePath, model);
    // A third loader starts with an empty cache; the second one still holds its texture and could
    // return it without checking the file's age.
    TextureLoader third(GPUContext::get().device.get(), GPUContext::get().queue.get(), false);
    EXPECT_FALSE(third.loadEmbeddedCookedTexture(key, true, false));
    SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", "1");
    CapturedLog::beginErrors();
    EXPECT_FALSE(third.loadEmbeddedCookedTexture(key, true, false));
    // Pixels are at hand here, yet with the switch set they are neither cooked nor uploaded raw.
    EXPECT_FALSE(third.createTextureFromRGBA8(key, p.data(), 4, 4, true, false, false, true));
    const std::string line
        = "[TextureLoader] Cooked embedded KTX2 texture required but missing or stale cache for: " + key
        + "\n";
    // Both calls report the same line, so it is expected twice and nothing else.
    EXPECT_EQ(CapturedLog::endErrors(), line + line);
    SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", nullptr);

    // Disabled KTX2: no cooked loads, uncompressed pixels.
    SetSwitch("SOLVARIN_DISABLE_KTX2", "1");
    EXPECT_FALSE(third.loadEmbeddedCookedTexture(key, true, false));
    auto raw = third.createTextureFromRGBA8(key, p.data(), 4, 4, true, false, false, true);
    ASSERT_TRUE(raw);
    EXPECT_EQ(format(raw), 71u);
}

TEST_F(TextureCooking, EmbeddedWithoutLibraryStaysUncompressed)
{
    AssetDatabase::getInstance().setLibraryPath("");
    const auto p = pixels(2, 2);
    // The key has nothing before the marker, so it names no model file.
    auto texture = m_Loader->createTextureFromRGBA8("#embedded:3", p.data(), 2, 2, false, false, false, true);
    ASSERT_TRUE(texture);
    EXPECT_EQ(format(texture), 70u);
    EXPECT_FALSE(fs::exists(m_Dir / "Library" / "ImportCache" / "EmbeddedSources"));
}

} // namespace
