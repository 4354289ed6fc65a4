// "Solvarin.TextureUploads", "Solvarin.TextureStreams" and "Solvarin.TexturePublications" on the headless
// device: what they accept, what they refuse without spending a name, and the pixels that reach the GPU.
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Resources/ModuleTextureUploads.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureLoaderDetail.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;

namespace {

// The loader source lambdas capture nothing and read this pointer when they are called. SetUp aims
// it at the loader of the running test, which the fixture owns.
TextureLoader* s_loader = nullptr;

/// Rows of `width` x `height` RGBA8 texels, each texel's bytes (x, y, seed, 255).
std::vector<uint8_t> pattern(uint32_t width, uint32_t height, uint8_t seed)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // Coordinates wrap at 256, so column 4095 stores 255 and column 256 stores 0 again.
            // The largest-upload test relies on this for its corner texel.
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            // The seed tells pictures of equal size apart: upload uses 7, stream uses 9, and the
            // update tests send 77, so old and new contents cannot be confused.
            p[2] = seed;
            p[3] = 255;
        }
    return pixels;
}

/// A texture loader on the shared headless device standing in for the engine renderer's.
class ModuleTextureUploadsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so the tests use the device
        // without checking for it again.
        if (!gpu.device)
            GTEST_SKIP() << "no GPU device";
        loader = std::make_unique<TextureLoader>(gpu.device.get(), gpu.queue.get(), false);
        s_loader = loader.get();
        previous = Resources::setTextureLoaderSource([] { return s_loader; });
    }

    // TearDown runs before the fixture's members are destroyed, so the source no longer points at
    // this loader when the loader is freed.
    void TearDown() override { Resources::setTextureLoaderSource(previous); }

    // The lookup goes through this fixture's owner and can come back null. serialOf checks for
    // that, but level0 and most tests dereference the result at once, so an id must be checked as
    // non-zero first.
    const Resources::Resource* found(uint64_t id) { return Resources::resource(owner.owner, id); }

    /// Level 0 of the resource's texture as RGBA8 rows.
    std::vector<uint8_t> level0(uint64_t id)
    {
        const auto& texture = found(id)->texture;
        // Rows are tightly packed, matching what pattern produces, so the two vectors compare
        // directly: an 8 x 4 texture gives 4 rows of 32 bytes, 128 in all.
        std::vector<uint8_t> bytes(size_t(texture->width) * texture->height * 4);
        // ASSERT macros return without a value and cannot be used in a function that returns one.
        // After a failed read the zeroed or partly filled bytes go back to the caller.
        EXPECT_TRUE(texture->handle->getBytes(
            bytes.data(), size_t(texture->width) * 4, GPU::Region::make2D(0, 0, texture->width, texture->height), 0));
        return bytes;
    }

    /// The serial at the end of the texture's name after `prefix`; 0 when the name does not start with it.
    uint64_t serialOf(uint64_t id, const std::string& prefix)
    {
        // A refused upload yields id 0, which finds no resource, so the serial comes out as 0
        // instead of crashing the test.
        const Resources::Resource* resource = found(id);
        if (!resource || !resource->texture)
            return 0;
        const std::string& name = resource->texture->path;
        // Searching backwards from position 0 can only match at the start. "sdk_rgba8_12" gives
        // 12, while "sdk_stream_rgba8_3" asked for with the upload prefix gives 0. Digits must
        // follow the prefix, since stoull throws without them.
        return name.rfind(prefix, 0) == 0 ? std::stoull(name.substr(prefix.size())) : 0;
    }

    uint64_t upload(uint32_t width, uint32_t height, int32_t srgb = 0)
    {
        // The pixels live only until this helper returns, so callers that look at the texture
        // later depend on the service having taken the bytes during the call.
        const auto pixels = pattern(width, height, 7);
        return v1.uploadTexture(owner.handle, width, height, srgb, pixels.data(), pixels.size());
    }

    uint64_t stream(uint32_t width, uint32_t height, uint32_t flags = 0)
    {
        const auto pixels = pattern(width, height, 9);
        return streams.createStreamTexture(owner.handle, width, height, flags, pixels.data(), pixels.size());
    }

    GPU::Test::GPUTestContext& gpu = GPU::Test::GPUTestContext::get();
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    std::unique_ptr<TextureLoader> loader;
    Resources::TextureLoaderSource previous = nullptr;
    // Both versions use the same struct and the same signatures. What sets them apart in these
    // tests is the texture they make: one level from version 1, a full mip chain from version 2.
    const SVTextureUploadsService& v1 = SlotFrame::service<SVTextureUploadsService>("Solvarin.TextureUploads", 1);
    const SVTextureUploadsService& v2 = SlotFrame::service<SVTextureUploadsService>("Solvarin.TextureUploads", 2);
    const SVTextureStreamsService& streams = SlotFrame::service<SVTextureStreamsService>("Solvarin.TextureStreams", 1);
    const SVTexturePublicationsService& publications
        = SlotFrame::service<SVTexturePublicationsService>("Solvarin.TexturePublications", 1);
};

TEST_F(ModuleTextureUploadsTest, TablesAnswerTheirVersionsOnly)
{
    EXPECT_EQ(Resources::uploads(0), nullptr);
    EXPECT_EQ(Resources::uploads(3), nullptr);
    // Addresses are compared, not contents: the table a module gets by name has to be the very one
    // the direct accessor returns.
    EXPECT_EQ(&v1, Resources::uploads(1));
    EXPECT_EQ(&v2, Resources::uploads(2));
    EXPECT_EQ(v2.size, 24u);
    EXPECT_EQ(v2.version, 2u);
    EXPECT_EQ(ModuleHost::queryService("Solvarin.TextureUploads", 3), nullptr);
    EXPECT_EQ(ModuleHost::queryService("Solvarin.TextureStreams", 2), nullptr);
    EXPECT_EQ(ModuleHost::queryService("Solvarin.TexturePublications", 2), nullptr);
}

TEST_F(ModuleTextureUploadsTest, UploadsCheckSizesAndByteCountsBeforeSpendingAName)
{
    // Serials are compared with this first upload, not with fixed numbers, because other tests in
    // the same process may already have taken names.
    const uint64_t first = upload(2, 2);
    ASSERT_NE(first, 0u);
    uint64_t serial = serialOf(first, "sdk_rgba8_");
    ASSERT_NE(serial, 0u);

    // 4097 x 4 = 16388 bytes is the largest count any case states, so no case claims more memory
    // than the buffer holds, even if an oversized one were accepted.
    const std::vector<uint8_t> big(size_t(4097) * 4, 1);
    // The byte count has to equal width x height x 4 exactly: 3 x 2 texels need 24, and both 23
    // and 25 are refused. The side limit lies between 4096 and 4097.
    const struct {
        const char* name;
        uint32_t width, height;
        int32_t srgb;
        bool pixels;
        uint64_t byteCount;
        bool accepted;
    } cases[] = {
        {"one texel", 1, 1, 0, true, 4, true},
        {"sRGB", 3, 2, 1, true, 24, true},
        {"width 4096", 4096, 1, 0, true, 4096 * 4, true},
        {"width 4097", 4097, 1, 0, true, 4097 * 4, false},
        {"height 4097", 1, 4097, 0, true, 4097 * 4, false},
        {"width 0", 0, 1, 0, true, 0, false},
        {"height 0", 1, 0, 0, true, 0, false},
        {"a byte short", 3, 2, 0, true, 23, false},
        {"a byte over", 3, 2, 0, true, 25, false},
        {"sRGB 2", 1, 1, 2, true, 4, false},
        {"sRGB -1", 1, 1, -1, true, 4, false},
        {"no pixels", 1, 1, 0, false, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Resources::liveCount();
        const uint64_t id
            = v1.uploadTexture(owner.handle, c.width, c.height, c.srgb, c.pixels ? big.data() : nullptr, c.byteCount);
        EXPECT_EQ(id != 0, c.accepted);
        // A refusal must leave nothing behind in the registry, and a success adds exactly one
        // resource.
        EXPECT_EQ(Resources::liveCount(), before + (c.accepted ? 1 : 0));
        // The second condition covers a case that should have passed but did not: the expectation
        // above has already reported it, and the lookups below would dereference null.
        if (!c.accepted || id == 0)
            continue;
        EXPECT_EQ(serialOf(id, "sdk_rgba8_"), ++serial) << "refusals spend no serial";
        EXPECT_EQ(found(id)->textureFlags, c.srgb);
        EXPECT_FALSE(found(id)->streamed);
        EXPECT_EQ(found(id)->texture->width, c.width);
    }
}

TEST_F(ModuleTextureUploadsTest, TheLargestUploadIsAcceptedWhole)
{
    const auto pixels = pattern(4096, 4096, 3);
    ASSERT_EQ(pixels.size(), 67108864u);
    // The short count is tried first on the same pixels, so the exact size check is shown to hold
    // at the upper limit too.
    EXPECT_EQ(v1.uploadTexture(owner.handle, 4096, 4096, 0, pixels.data(), pixels.size() - 1), 0u);
    const uint64_t id = v1.uploadTexture(owner.handle, 4096, 4096, 0, pixels.data(), pixels.size());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(found(id)->texture->width, 4096u);
    EXPECT_EQ(found(id)->texture->height, 4096u);
    std::array<uint8_t, 4> corner {};
    // Reading only the last texel avoids copying 64 MiB back, and it shows that the final row and
    // column arrived. Its coordinates 4095 and 4095 both wrap to 255.
    ASSERT_TRUE(found(id)->texture->handle->getBytes(corner.data(), 4, GPU::Region::make2D(4095, 4095, 1, 1), 0));
    EXPECT_EQ(corner, (std::array<uint8_t, 4> {255, 255, 3, 255}));
}

TEST_F(ModuleTextureUploadsTest, UploadedPixelsReachTheGpuInTheAskedFormatAndLevels)
{
    const auto pixels = pattern(64, 16, 5);
    const uint64_t plain = v1.uploadTexture(owner.handle, 64, 16, 0, pixels.data(), pixels.size());
    const uint64_t srgb = v1.uploadTexture(owner.handle, 64, 16, 1, pixels.data(), pixels.size());
    const uint64_t chain = v2.uploadTexture(owner.handle, 64, 16, 0, pixels.data(), pixels.size());
    // A zero id makes the product zero, so one check covers all three uploads.
    ASSERT_NE(plain * srgb * chain, 0u);
    EXPECT_EQ(level0(plain), pixels);
    // Building the mip chain must leave level 0 byte for byte as it was uploaded.
    EXPECT_EQ(level0(chain), pixels);
    EXPECT_EQ(found(plain)->texture->handle->pixelFormat(), GPU::PixelFormat::RGBA8Unorm);
    EXPECT_EQ(found(srgb)->texture->handle->pixelFormat(), GPU::PixelFormat::RGBA8Unorm_sRGB);
    EXPECT_EQ(found(plain)->texture->mipLevels, 1u);
    EXPECT_EQ(found(chain)->texture->mipLevels, 7u) << "floor(log2(64)) + 1";
    // The generated top level of a 64 x 16 chain is the mean of every texel.
    std::array<uint8_t, 4> top {};
    // Level 6 is the last of the seven, 1 x 1 texel. Columns 0 to 63 average 31.5 and rows 0 to 15
    // average 7.5; the tolerance of 2 leaves room for rounding at each reduction. The seed is
    // constant, so its mean is exactly 5.
    ASSERT_TRUE(found(chain)->texture->handle->getBytes(top.data(), 4, GPU::Region::make2D(0, 0, 1, 1), 6));
    EXPECT_NEAR(top[0], 31.5, 2.0);
    EXPECT_NEAR(top[1], 7.5, 2.0);
    EXPECT_EQ(top[2], 5);
}

TEST_F(ModuleTextureUploadsTest, UploadsAnswerOnlyGameEntitiesWithALoader)
{
    // Both serials are noted before the refusals, so the last two checks can show that none of the
    // refused calls used up a number.
    const uint64_t before = serialOf(upload(1, 1), "sdk_rgba8_");
    const uint64_t streamBefore = serialOf(stream(1, 1), "sdk_stream_rgba8_");
    EXPECT_EQ(v1.uploadsAvailable(owner.handle), 1);
    EXPECT_EQ(v2.uploadsAvailable(owner.handle), 1);
    owner.owner->setEditorOnly(true);
    EXPECT_EQ(v1.uploadsAvailable(owner.handle), 0);
    EXPECT_EQ(upload(1, 1), 0u);
    EXPECT_EQ(stream(1, 1), 0u);
    owner.owner->setEditorOnly(false);

    // With no source there is no loader to find. The returned source is ignored on purpose: the
    // member already holds the one TearDown must restore.
    Resources::setTextureLoaderSource(nullptr);
    EXPECT_EQ(v1.uploadsAvailable(owner.handle), 0);
    EXPECT_EQ(upload(1, 1), 0u);
    EXPECT_EQ(stream(1, 1), 0u);
    Resources::setTextureLoaderSource([] { return s_loader; });
    // The loader is looked up before a name is taken.
    EXPECT_EQ(serialOf(upload(1, 1), "sdk_rgba8_"), before + 1);
    // Two streams were refused since the first one, yet the serial has moved by one only.
    EXPECT_EQ(serialOf(stream(1, 1), "sdk_stream_rgba8_"), streamBefore + 1);
}

TEST_F(ModuleTextureUploadsTest, UploadAndStreamNamesCountSeparately)
{
    const uint64_t u = serialOf(upload(1, 1), "sdk_rgba8_");
    const uint64_t s = serialOf(stream(1, 1), "sdk_stream_rgba8_");
    ASSERT_NE(u, 0u);
    ASSERT_NE(s, 0u);
    // Two more uploads run before the next stream. With one shared counter the stream would get a
    // number at least three above its last, not one.
    EXPECT_EQ(serialOf(upload(1, 1), "sdk_rgba8_"), u + 1);
    EXPECT_EQ(serialOf(upload(1, 1), "sdk_rgba8_"), u + 2);
    EXPECT_EQ(serialOf(stream(1, 1), "sdk_stream_rgba8_"), s + 1) << "uploads do not advance the stream serial";
}

TEST_F(ModuleTextureUploadsTest, StreamsTakeFlagsZeroOneOrFour)
{
    // The accepted flags are a list of values and not a free bit mask: 1 and 4 each pass, but 5,
    // which sets both bits, is refused.
    const struct {
        uint32_t flags;
        bool accepted;
    } cases[] = {{0, true}, {1, true}, {4, true}, {2, false}, {3, false}, {5, false}, {6, false}, {8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const uint64_t id = stream(4, 4, c.flags);
        EXPECT_EQ(id != 0, c.accepted);
        if (!c.accepted || id == 0)
            continue;
        EXPECT_TRUE(found(id)->streamed);
        EXPECT_EQ(found(id)->textureFlags, int32_t(c.flags));
        // Only the lowest bit decides the colour space, so flags 1 makes an sRGB texture, while 0
        // and 4 make linear ones.
        EXPECT_EQ(found(id)->texture->srgb, int32_t(c.flags & 1));
        EXPECT_EQ(found(id)->texture->mipLevels, 1u);
    }
}

TEST_F(ModuleTextureUploadsTest, StreamUpdatesRewriteLevelZeroOfStreamsOfTheSceneOnly)
{
    const uint64_t id = stream(8, 4);
    ASSERT_NE(id, 0u);
    const auto next = pattern(8, 4, 77);
    // This is a snapshot of the stream's texels. Each refused update below must leave them
    // untouched, not merely return 0.
    const auto before = level0(id);
    const uint64_t uploaded = upload(8, 4);
    SlotFrame::Owner foreign;
    // 4 x 8 texels take 128 bytes, just as 8 x 4 do, so the byte count cannot give this case away
    // and only the comparison of width and height can refuse it.
    const auto wrongSize = pattern(4, 8, 77);
    const struct {
        const char* name;
        uint64_t owner, id;
        uint32_t width, height;
        const void* pixels;
        uint64_t byteCount;
    } refused[] = {
        {"an uploaded texture", owner.handle, uploaded, 8, 4, next.data(), next.size()},
        {"another size", owner.handle, id, 4, 8, wrongSize.data(), wrongSize.size()},
        {"a byte short", owner.handle, id, 8, 4, next.data(), next.size() - 1},
        {"no pixels", owner.handle, id, 8, 4, nullptr, next.size()},
        {"an owner of another scene", foreign.handle, id, 8, 4, next.data(), next.size()},
        {"an unknown id", owner.handle, id + 1000, 8, 4, next.data(), next.size()},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(streams.updateStreamTexture(r.owner, r.id, r.width, r.height, r.pixels, r.byteCount), 0);
        EXPECT_EQ(level0(id), before);
    }
    // Any live owner of the scene may feed the stream.
    const uint64_t neighbour = handleFor(owner.scene.createEntity("Neighbour"));
    // The neighbour never created the stream. Sharing its scene is enough, whereas the owner from
    // another scene was refused with the same arguments.
    ASSERT_EQ(streams.updateStreamTexture(neighbour, id, 8, 4, next.data(), next.size()), 1);
    EXPECT_EQ(level0(id), next);
}

// Below the default quality tier the loader keeps a large stream smaller than the module made it; the module
// still feeds its own size, and each update is reduced as the first upload was.
TEST_F(ModuleTextureUploadsTest, StreamUpdatesAtTheCreatedSizeSurviveALowerQualityTier)
{
    // The tier has to be set before the stream is created, because the size the loader keeps is
    // settled at creation.
    loader->setTextureQuality(0);
    const uint64_t id = stream(2048, 1024);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(found(id)->texture->width, 1024u) << "the lowest tier allows 1024 texels a side";
    const auto next = pattern(2048, 1024, 77);
    ASSERT_EQ(streams.updateStreamTexture(owner.handle, id, 2048, 1024, next.data(), next.size()), 1);
    // The update is sent at 2048 x 1024 but the texture holds 1024 x 512, so the bytes are
    // compared with the input halved once on each side.
    EXPECT_EQ(level0(id), DownsampleRGBA8(next.data(), 2048, 1024, 1, false));
    // These pixels would fit the stored texture exactly. They are refused because a module
    // addresses the stream by the size it created, whatever the loader keeps.
    const auto resident = pattern(1024, 512, 5);
    EXPECT_EQ(streams.updateStreamTexture(owner.handle, id, 1024, 512, resident.data(), resident.size()), 0)
        << "the resident size is not the stream's size";
}

// fakeResults is a plain function with no context argument, so a test passes it the texture and
// the record through these globals and sets them before installing it.
std::shared_ptr<Texture2D> s_published;
SVTexturePublicationInfo s_publicationInfo {};
int s_lookups = 0;

// The render-data results as the publications see them: one texture result under ("glow", 5).
std::shared_ptr<Texture2D> fakeResults(
    uint64_t, const char* name, uint64_t key, uint32_t expectedFormat, SVTexturePublicationInfo* info)
{
    // Counting comes before the name check, so even a lookup that finds nothing is counted.
    ++s_lookups;
    if (std::string(name ? name : "") != "glow" || key != 5)
        return nullptr;
    *info = s_publicationInfo;
    // The record has already been filled at this point, so a caller learns the state even when no
    // texture is returned. With format 12 stored, asking for 13 gives null, and so does any
    // request while the state is 1.
    return s_publicationInfo.state == 2 && expectedFormat != 0 && expectedFormat == s_publicationInfo.format
        ? s_published
        : nullptr;
}

TEST_F(ModuleTextureUploadsTest, PublicationsAreAbsentUntilRenderDataAnswers)
{
    SVTexturePublicationInfo info;
    // The record starts as non-zero rubbish, so zeros found afterwards must have been written by
    // the call. It is filled again before the second call for the same reason.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(publications.describeTexturePublication(owner.handle, "glow", 5, &info), 0);
    // The OR of the three fields is zero only when each of them is.
    EXPECT_EQ(info.size | info.state | info.ticket, 0u);
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(publications.acquireTexturePublication(owner.handle, "glow", 5, 12, &info), 0u);
    EXPECT_EQ(info.size | info.state | info.ticket, 0u);
}

TEST_F(ModuleTextureUploadsTest, AcquiringAPublicationWaitsForAReadyResultOfTheExpectedFormat)
{
    s_published = loader->createSolidTexture(0.0f, 1.0f, 0.0f, 1.0f, true);
    // State 1 makes the result pending at first. The format 12, the textureFormat 71 and the
    // ticket 900 are values the test reads back from the record.
    s_publicationInfo = SVTexturePublicationInfo {48, 1, 12, 71, 1, 1, 1, 0, 900, 4};
    s_lookups = 0;
    const auto restore = Resources::setTextureResultSource(fakeResults);
    SVTexturePublicationInfo info {};

    EXPECT_EQ(publications.describeTexturePublication(owner.handle, "glow", 5, &info), 1);
    EXPECT_EQ(info.state, 1u);
    EXPECT_EQ(info.ticket, 900u);
    // The record still holds ticket 900 from the call before, so a zero here shows that a miss
    // clears it and leaves no stale answer.
    EXPECT_EQ(publications.describeTexturePublication(owner.handle, "other", 5, &info), 0);
    EXPECT_EQ(info.ticket, 0u);
    EXPECT_EQ(publications.describeTexturePublication(owner.handle, "glow", 5, nullptr), 0);

    EXPECT_EQ(publications.acquireTexturePublication(owner.handle, "glow", 5, 12, &info), 0u) << "pending";
    EXPECT_EQ(info.state, 1u);

    s_publicationInfo.state = 2;
    // The result is ready now, but 13 is not its format 12. No id is given, yet the record is
    // filled, so the caller can see which format to ask for.
    EXPECT_EQ(publications.acquireTexturePublication(owner.handle, "glow", 5, 13, &info), 0u) << "another format";
    EXPECT_EQ(info.state, 2u);
    EXPECT_EQ(info.format, 12u);
    EXPECT_EQ(info.textureFormat, 71u);

    // The count is taken just before two calls that must fail on their arguments alone. If either
    // reached fakeResults, the number would rise.
    const int lookups = s_lookups;
    EXPECT_EQ(publications.acquireTexturePublication(owner.handle, "glow", 5, 0, &info), 0u);
    EXPECT_EQ(publications.acquireTexturePublication(owner.handle, "glow", 5, 12, nullptr), 0u);
    EXPECT_EQ(s_lookups, lookups) << "format 0 and a null record are refused before the lookup";

    const uint64_t first = publications.acquireTexturePublication(owner.handle, "glow", 5, 12, &info);
    // The second call asks for exactly the same thing. An acquisition is not shared, so each
    // returned id stands for its own entry in the registry.
    const uint64_t second = publications.acquireTexturePublication(owner.handle, "glow", 5, 12, &info);
    ASSERT_NE(first, 0u);
    EXPECT_NE(second, first) << "each acquisition is a new id";
    EXPECT_EQ(found(first)->texture, s_published);
    EXPECT_TRUE(found(first)->published);
    EXPECT_EQ(found(first)->textureFlags, 1) << "an sRGB texture";

    // Editor-only entities may take publications.
    owner.owner->setEditorOnly(true);
    EXPECT_NE(publications.acquireTexturePublication(owner.handle, "glow", 5, 12, &info), 0u);
    owner.owner->setEditorOnly(false);

    // The fake source goes first, then the global reference to the texture. The reference must not
    // outlast the test, because the loader that made the texture is destroyed with the fixture.
    Resources::setTextureResultSource(restore);
    s_published.reset();
}

TEST_F(ModuleTextureUploadsTest, AFrameInFlightKeepsAnUploadItsOwnerForgot)
{
    const auto pixels = pattern(4, 4, 42);
    const uint64_t id = v1.uploadTexture(owner.handle, 4, 4, 0, pixels.data(), pixels.size());
    ASSERT_NE(id, 0u);
    // A weak reference lets the test see when the last shared holder is gone without being a
    // holder itself.
    std::weak_ptr<Texture2D> texture = found(id)->texture;
    auto destination = gpu.device->newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 4, 4, false));
    ASSERT_NE(destination, nullptr);
    auto commands = gpu.queue->commandBuffer();
    GPU::BlitCommandEncoder* blit = commands->blitCommandEncoder();
    // The copy is only recorded here. Nothing runs until commit, which comes after the owner has
    // been forgotten, so the command buffer alone must keep the source texture alive.
    blit->copyFromTexture(found(id)->texture->handle, destination);
    blit->endEncoding();

    // The last holder goes before the copy runs.
    Resources::forgetOwner(owner.handle);
    // The engine's texture object is gone by now, which proves that the registry held the last
    // shared reference.
    EXPECT_TRUE(texture.expired());
    EXPECT_EQ(Resources::sampledTexture(owner.scene.getUUID().value(), owner.handle, id), nullptr);
    commands->commit();
    // The destination may be read only after the GPU has finished, as committing just queues the
    // work.
    commands->waitUntilCompleted();
    std::vector<uint8_t> copied(pixels.size());
    ASSERT_TRUE(destination->getBytes(copied.data(), 16, GPU::Region::make2D(0, 0, 4, 4), 0));
    EXPECT_EQ(copied, pixels);
}

TEST_F(ModuleTextureUploadsTest, EverySlotRefusesWhatTheCommonPrologueRefuses)
{
    // 2 x 2 texels take 16 bytes, the count written out in the cases below.
    const auto pixels = pattern(2, 2, 1);
    const uint64_t id = stream(2, 2);
    std::vector<uint8_t> info(sizeof(SVTexturePublicationInfo));
    s_published = loader->createSolidTexture(0.0f, 1.0f, 0.0f, 1.0f, false);
    // State 2 and format 12 make the publication ready, so a valid owner can succeed in the
    // acquire case and any refusal has to come from the prologue.
    s_publicationInfo = SVTexturePublicationInfo {48, 2, 12, 70, 1, 1, 1, 0, 900, 4};
    const auto restore = Resources::setTextureResultSource(fakeResults);
    // The record is a typed view of the byte vector, and the cases hand over that same vector. It
    // must not be resized while they run, or this pointer would dangle.
    auto* record = reinterpret_cast<SVTexturePublicationInfo*>(info.data());
    // Each call is reduced to true for success, whether its slot returns an id or 1. The lambdas
    // capture by reference, so the pixels, the stream id and the record must outlive the check.
    const std::vector<SlotFrame::Case> cases = {
        {"uploadTexture", [&](uint64_t o, uint64_t) { return v1.uploadTexture(o, 2, 2, 0, pixels.data(), 16) != 0; },
            false, false, nullptr, true},
        {"uploadTextureMipmapped",
            [&](uint64_t o, uint64_t) { return v2.uploadTexture(o, 2, 2, 0, pixels.data(), 16) != 0; }, false, false,
            nullptr, true},
        {"uploadsAvailable", [&](uint64_t o, uint64_t) { return v1.uploadsAvailable(o) == 1; }, false, false, nullptr,
            true},
        {"createStreamTexture",
            [&](uint64_t o, uint64_t) { return streams.createStreamTexture(o, 2, 2, 0, pixels.data(), 16) != 0; },
            false, false, nullptr, true},
        {"updateStreamTexture",
            [&](uint64_t o, uint64_t) { return streams.updateStreamTexture(o, id, 2, 2, pixels.data(), 16) == 1; },
            false, false, nullptr, true},
        {"describeTexturePublication",
            [&](uint64_t o, uint64_t) { return publications.describeTexturePublication(o, "glow", 5, record) == 1; },
            false, false, &info, false,
            [&](uint64_t o) { return publications.describeTexturePublication(o, "glow", 5, nullptr) == 1; }},
        {"acquireTexturePublication",
            [&](uint64_t o, uint64_t) {
                return publications.acquireTexturePublication(o, "glow", 5, 12, record) != 0;
            },
            false, false, &info, false,
            [&](uint64_t o) { return publications.acquireTexturePublication(o, "glow", 5, 12, nullptr) != 0; }},
    };
    // The fake source has to stay installed until this returns, since the publication cases look
    // up their result while the check runs.
    SlotFrame::check(cases, owner.world());
    Resources::setTextureResultSource(restore);
    s_published.reset();
}

} // namespace
