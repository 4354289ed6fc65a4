/*
 * Checks how UI texture sources become pixels and GPU textures: a source string is normalised into
 * path, cache key and flip flag, the PNG is decoded with its colour multiplied by alpha, and the
 * result is uploaded and shared by handle. The tests write small PNGs into temporary folders,
 * which also serve as the allowed or forbidden folders of a confinement. The decode tests need no
 * device, while the fixture tests give an interface object a GPU device and follow its caches
 * through load, release and background decoding.
 */
#include "UI/Runtime/Frame/RuntimeUIRenderInterface.h"

#include "Rendering/GPU/Texture.h"
#include "Support/GPUTestContext.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace Solvarin {
namespace {

using Interface = SolvarinUIRenderInterface;

// ASSERT_TRUE returns from this helper alone, so after a failed write the calling test is marked
// failed but still goes on.
void writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4));
}

/// A 1 x h image whose row i is (i * 10, 100, 50, 128), and row 0 (200, 100, 50, 128).
std::vector<uint8_t> rows(int h)
{
    std::vector<uint8_t> out;
    // Red distinguishes the rows, which shows a flip. The cast keeps i * 10 intact up to row 25
    // (250); a taller image would wrap.
    for (int i = 0; i < h; ++i)
        out.insert(out.end(), {static_cast<uint8_t>(i == 0 ? 200 : i * 10), 100, 50, 128});
    return out;
}

TEST(RuntimeUITextureSource, NormalisationSplitsSuffixAndScheme)
{
    struct Case {
        std::string source, path, key;
        bool flip;
    };
    const std::string suffix = "?solvarin_inventory_flip_y=1";
    // The key keeps the flip suffix, so the flipped and unflipped forms of one file are cached
    // apart. A suffix found mid-string moves to the end of the key. The rooted row depends on /tmp
    // existing where the test runs.
    const Case cases[] = {
        {"icons/key.png" + suffix, "icons/key.png", "icons/key.png" + suffix, true},
        {"icons/key.png", "icons/key.png", "icons/key.png", false},
        {"file:///abs/x.png", "/abs/x.png", "/abs/x.png", false},
        {"icons/" + suffix + "a.png", "icons/a.png", "icons/a.png" + suffix, true},
        // A relative source whose rooted form exists takes the root.
        {"tmp", "/tmp", "/tmp", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const NormalizedTextureSource n = Interface::normalizeTextureSource(c.source);
        EXPECT_EQ(n.path, c.path);
        EXPECT_EQ(n.cacheKey, c.key);
        EXPECT_EQ(n.flipY, c.flip);
    }
}

TEST(RuntimeUITextureDecode, PremultipliesAndFlips)
{
    TempFolder folder;
    const TextureConfinement inside {{folder.path().string()}};
    for (int h : {1, 2, 3}) {
        writePng(folder / ("r" + std::to_string(h) + ".png"), 1, h, rows(h));
        for (bool flip : {false, true}) {
            SCOPED_TRACE(std::to_string(h) + (flip ? " flipped" : ""));
            auto image = Interface::decodeTexture({"", folder / ("r" + std::to_string(h) + ".png"), flip}, inside);
            ASSERT_TRUE(image);
            ASSERT_EQ(image->height, h);
            // After a flip the file's last row comes first. With h = 3 that is row 2, red 20, and
            // (20 * 128 + 127) / 255 gives 10. With h = 1 both settings give row 0.
            const int top = flip ? h - 1 : 0;
            const uint8_t topRed = static_cast<uint8_t>(top == 0 ? 100 : (top * 10 * 128 + 127) / 255);
            EXPECT_EQ(image->pixels[0], topRed);
            if (h == 3) { // the middle row stays
                // A row is one four-byte pixel, so index 4 is the red of row 1.
                EXPECT_EQ(image->pixels[4], (10 * 128 + 127) / 255);
            }
        }
    }
    auto image = Interface::decodeTexture({"", folder / "r1.png", false}, inside);
    EXPECT_EQ(image->pixels, (std::vector<uint8_t> {100, 50, 25, 128}));
    // Rounded to the nearest: 1 x 128 / 255 gives 1, 3 x 128 / 255 gives 2.
    writePng(folder / "round.png", 1, 1, {1, 255, 3, 128});
    // Truncating would give 0 and 1 for the first and third channels, so this pixel tells rounding
    // from truncation.
    EXPECT_EQ(Interface::decodeTexture({"", folder / "round.png", false}, inside)->pixels,
        (std::vector<uint8_t> {1, 128, 2, 128}));
    // Zero alpha wipes the colour, whatever the file held.
    writePng(folder / "clear.png", 1, 1, {90, 80, 70, 0});
    EXPECT_EQ(Interface::decodeTexture({"", folder / "clear.png", false}, inside)->pixels,
        (std::vector<uint8_t> {0, 0, 0, 0}));
}

TEST(RuntimeUITextureDecode, OnlyInsideTheAllowedFoldersAndWithinLimits)
{
    TempFolder project, elsewhere;
    writePng(project / "ok.png", 1, 1, rows(1));
    // 8192 is the widest image accepted here; the next file is one pixel past it.
    writePng(project / "wide.png", 8192, 1, std::vector<uint8_t>(8192 * 4, 255));
    writePng(project / "too_wide.png", 8193, 1, std::vector<uint8_t>(8193 * 4, 255));
    writePng(elsewhere / "secret.png", 1, 1, rows(1));
    // A header claiming 60000 x 60000 pixels.
    {
        std::ifstream in(project / "ok.png", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // In a PNG, width and height are big-endian 32-bit numbers at bytes 16 and 20, after the
        // signature and the chunk's length and type. 0xEA60 is 60000.
        const char big[8] = {0, 0, char(0xEA), char(0x60), 0, 0, char(0xEA), char(0x60)};
        bytes.replace(16, 8, big, 8);
        std::ofstream(project / "huge.png", std::ios::binary) << bytes;
    }
    {
        std::ofstream file(project / "large.png", std::ios::binary);
        file.close();
        // resize_file needs an existing file, hence the empty one closed just before. It grows to
        // 64 MiB plus one byte.
        std::filesystem::resize_file(project / "large.png", (uint64_t(64) << 20) + 1);
    }
    const TextureConfinement confinement {{project.path().string()}};
    struct Case {
        std::string path;
        bool decodes;
    };
    // The bare name is found under the allowed folder, not the working directory. If both
    // temporary folders share a parent, the ".." row points at a real PNG, so its refusal comes
    // from the folder check.
    const Case cases[] = {
        {"ok.png", true},
        {project / "ok.png", true},
        {project / "wide.png", true},
        {project / "too_wide.png", false},
        {project / "huge.png", false},
        {project / "large.png", false},
        {elsewhere / "secret.png", false},
        {"../" + elsewhere.path().filename().string() + "/secret.png", false},
        {project / "missing.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Interface::decodeTexture({"", c.path, false}, confinement) != nullptr, c.decodes);
    }
    // An empty list of folders allows nothing, even a file that decoded above.
    EXPECT_FALSE(Interface::decodeTexture({"", project / "ok.png", false}, {}));
}

class RuntimeUITexturesTest : public GPU::Test::GPUTest {};

TEST_F(RuntimeUITexturesTest, LoadTextureCachesLabelsAndReportsFailures)
{
    TempFolder project, elsewhere;
    writePng(project / "icons/a.png", 2, 1, {200, 100, 50, 128, 0, 0, 0, 255});
    writePng(elsewhere / "b.png", 1, 1, rows(1));
    Interface ui(ctx.device, {{project.path().string()}});
    int32_t w = 0, h = 0;
    const std::string source = project / "icons/a.png";
    const UITextureHandle first = ui.LoadTexture(w, h, source);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(ui.textureLabels().at(first).label, source);
    EXPECT_TRUE(ui.isDecoded(source));
    auto texel = GPU::Test::readTexel(ui.texture(first), 0, 0);
    EXPECT_EQ(texel, (std::array<uint8_t, 4> {100, 50, 25, 128}));
    // A second load shares the texture until both are released.
    EXPECT_EQ(ui.LoadTexture(w, h, source), first);
    // Two loads need two releases: the first leaves the texture alive, the second drops its label
    // entry.
    ui.ReleaseTexture(first);
    EXPECT_TRUE(ui.texture(first));
    ui.ReleaseTexture(first);
    EXPECT_TRUE(ui.textureLabels().empty());
    // The file is gone but the image is cached.
    std::filesystem::remove(source);
    // No texture is live and the file is deleted, so this load can come only from the decoded
    // image kept from before.
    const UITextureHandle again = ui.LoadTexture(w, h, source);
    EXPECT_NE(again, 0u);
    EXPECT_EQ(w, 2);
    // Outside the folders now allowed, the cached image is refused too.
    ui.setConfinement({{elsewhere.path().string()}});
    // The handle from the previous load is still held, so even a live texture is not handed out
    // once its folder is disallowed.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ui.LoadTexture(w, h, source), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[RuntimeUI] Failed to load UI texture: " + source + "\n");
    ui.setConfinement({{project.path().string()}});

    // Both spellings name one file, and the message prints the path without the scheme. The /
    // binds tighter than +, so the prefix joins the finished path.
    for (const std::string& bad : {std::string(elsewhere / "b.png"), "file://" + elsewhere / "b.png"}) {
        SCOPED_TRACE(bad);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ui.LoadTexture(w, h, bad), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[RuntimeUI] Failed to load UI texture: " + elsewhere / "b.png" + "\n");
    }
    // The first entry is looked up afresh on each turn because the last release of a handle
    // removes its entry.
    while (!ui.textureLabels().empty())
        ui.ReleaseTexture(ui.textureLabels().begin()->first);
}

TEST_F(RuntimeUITexturesTest, QueuedDecodesRunOncePerKeyAndFinishBeforeDestruction)
{
    TempFolder project;
    const int count = 6;
    for (int i = 0; i < count; ++i)
        writePng(project / ("q" + std::to_string(i) + ".png"), 16, 16, std::vector<uint8_t>(16 * 16 * 4, 200));
    writePng(project / "loaded.png", 1, 1, rows(1));
    // The counters sit outside the block since the observer may run until the interface is
    // destroyed, and are atomic because decodes run in the background.
    std::atomic<int> decoded {0}, failed {0};
    {
        Interface ui(ctx.device, {{project.path().string()}});
        int32_t w = 0, h = 0;
        const UITextureHandle loaded = ui.LoadTexture(w, h, project / "loaded.png");
        ui.setDecodeObserver([&](const std::string&, bool ok) { (ok ? decoded : failed)++; });
        // LoadTexture has already decoded this image, so queueing it adds nothing to the count.
        ui.queueTextureDecode(project / "loaded.png");
        // Twelve requests for six keys must give six decodes.
        for (int i = 0; i < count; ++i) {
            ui.queueTextureDecode(project / ("q" + std::to_string(i) + ".png"));
            ui.queueTextureDecode(project / ("q" + std::to_string(i) + ".png"));
        }
        ui.queueTextureDecode("");
        ui.ReleaseTexture(loaded);
    }
    // Reading the totals after the block shows that destruction waits for queued decodes.
    EXPECT_EQ(decoded.load(), count);
    EXPECT_EQ(failed.load(), 0);
}

TEST_F(RuntimeUITexturesTest, AFailedBackgroundDecodeMayBeQueuedAgain)
{
    TempFolder project;
    std::atomic<int> attempts {0};
    {
        Interface ui(ctx.device, {{project.path().string()}});
        std::mutex mutex;
        std::condition_variable done;
        ui.setDecodeObserver([&](const std::string&, bool) {
            std::lock_guard lock(mutex);
            ++attempts;
            done.notify_all();
        });
        // The file does not exist yet, so the first attempt fails.
        ui.queueTextureDecode(project / "later.png");
        {
            // The predicate covers an attempt that finishes before the wait begins.
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return attempts.load() == 1; });
        }
        // If the failure were remembered for this key, the second request would be ignored and the
        // count would stay at 1.
        writePng(project / "later.png", 1, 1, rows(1));
        ui.queueTextureDecode(project / "later.png");
    }
    EXPECT_EQ(attempts.load(), 2);
}

} // namespace
} // namespace Solvarin
