// The temporal scaler on the machine's device and the renderer's cache of scalers.
#include "Rendering/Upscaling/TemporalUpscaler.h"

#include "Core/Log.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Upscaling/TemporalUpscalerCache.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Solvarin;
using Pool = Renderer::RenderTargetPool;

namespace {

// Pixel formats as the plain integers that the scaler and its cache take; kRGBA16F is compared
// with a real texture's format further down.
constexpr int32_t kBGRA8 = 80, kRGBA16F = 115;

// Gives each test a renderer of its own on the machine's device, together with makers for small
// input textures. Expected pixel values are computed on the CPU and compared with what the GPU
// wrote.
class TemporalUpscalerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The capture holds the start-up log, and its errors are shown if initialization fails;
        // the ASSERT then keeps the test body from running.
        LogCapture log;
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
    }

    void TearDown() override
    {
        // The switch is static and outlives the test, so it is put back here, where it also
        // happens after a failed assertion.
        TemporalUpscaler::setForceUnsupportedForTesting(false);
        LogCapture log;
        // One test shuts the renderer down itself, so this can be the second shutdown and has to
        // do no harm then.
        renderer.shutdown();
    }

    // Lists the input sizes in cache order, so a comparison also notices entries that changed
    // places.
    std::vector<std::pair<uint32_t, uint32_t>> cachedInputs() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> inputs;
        for (const auto& variant : upscalers.metalFXScalerCache())
            inputs.emplace_back(variant.inputWidth, variant.inputHeight);
        return inputs;
    }

    // Returns null if the device makes no texture, leaving the check to the caller. With null
    // texels nothing is uploaded and bytesPerRow is not used, which suits textures that a scaler
    // writes.
    GPU::Ref<GPU::Texture> texture(GPU::PixelFormat format, uint32_t width, uint32_t height, const void* texels,
        size_t bytesPerRow, uint32_t usage = GPU::TextureUsage::ShaderRead)
    {
        GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(format, width, height, false);
        desc.usage = usage;
        auto made = renderer.getDevice()->newTexture(desc);
        if (made && texels)
            made->replaceRegion(GPU::Region::make2D(0, 0, width, height), 0, texels, bytesPerRow);
        return made;
    }

    /// A grey RGBA8 image whose value is `value(x, y)`.
    template <typename F>
    GPU::Ref<GPU::Texture> greyImage(uint32_t width, uint32_t height, F value)
    {
        std::vector<uint8_t> texels(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* p = &texels[(size_t(y) * width + x) * 4];
                // Equal red, green and blue let the tests read channel 1 whatever the channel
                // order of the output format.
                p[0] = p[1] = p[2] = value(x, y);
                p[3] = 255;
            }
        return texture(GPU::PixelFormat::RGBA8Unorm, width, height, texels.data(), width * 4);
    }

    /// Constant motion in uv units for every texel (two f32 channels).
    GPU::Ref<GPU::Texture> motionImage(uint32_t width, uint32_t height, float x, float y)
    {
        std::vector<float> texels(size_t(width) * height * 2);
        for (size_t i = 0; i < texels.size(); i += 2) {
            texels[i] = x;
            texels[i + 1] = y;
        }
        return texture(GPU::PixelFormat::RG32Float, width, height, texels.data(), width * 8);
    }

    // With depth 0.5 everywhere no neighbour is nearer than another, so depth has no influence on
    // the result.
    GPU::Ref<GPU::Texture> depthImage(uint32_t width, uint32_t height)
    {
        std::vector<float> texels(size_t(width) * height, 0.5f);
        return texture(GPU::PixelFormat::R32Float, width, height, texels.data(), width * 4);
    }

    // Encodes one frame and waits for the GPU, so that the output can be read on the CPU right
    // after. The command buffer is committed even if encode refuses the inputs; the result tells
    // just whether encode accepted them.
    bool run(TemporalUpscaler& scaler, const TemporalUpscaler::EncodeInputs& inputs)
    {
        auto commandBuffer = renderer.getCommandQueue()->commandBuffer();
        const bool encoded = scaler.encode(*commandBuffer, inputs);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        return encoded;
    }

    // Has to be declared before `upscalers`: members are initialized in order of declaration, and
    // that reference is taken from the renderer.
    Renderer renderer;
    TemporalUpscalerCache& upscalers = renderer.temporalUpscalers();
};

// An input width of 0 beside otherwise usable sizes must leave no trace: no cached scaler, no
// active one and no output texture.
TEST_F(TemporalUpscalerTest, AZeroSideCreatesNothing)
{
    EXPECT_FALSE(upscalers.ensureMetalFXResources(0, 720, 1920, 1080, kBGRA8));
    EXPECT_TRUE(upscalers.metalFXScalerCache().empty());
    EXPECT_EQ(upscalers.activeMetalFXScaler(), nullptr);
    EXPECT_FALSE(renderer.renderTargets().live().metalFXOutputTexture);
}

TEST_F(TemporalUpscalerTest, TheGameViewCachesSmallerVariantsAndANewOutputRetiresThem)
{
    // Smaller variants are made for the game view's pool, so it is selected before the first
    // request.
    renderer.renderTargets().setCurrent(Pool::Game);
    ASSERT_TRUE(upscalers.ensureMetalFXResources(1280, 720, 1920, 1080, kRGBA16F));
    // The requested input comes first, then 90, 80 and 75 percent of it: 1280 gives 1152, 1024 and
    // 960.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{1280, 720}, {1152, 648}, {1024, 576}, {960, 540}};
    EXPECT_EQ(cachedInputs(), expected);
    EXPECT_EQ(upscalers.activeMetalFXScaler(), upscalers.metalFXScalerCache()[0].scaler.get());
    const auto& output = renderer.renderTargets().live().metalFXOutputTexture;
    ASSERT_TRUE(output);
    EXPECT_EQ(output->width(), 1920u);
    EXPECT_EQ(static_cast<int32_t>(output->pixelFormat()), kRGBA16F);
    // The kernel writes its result straight into this texture, which needs the write usage.
    EXPECT_TRUE(output->usage() & GPU::TextureUsage::ShaderWrite);

    // A cached variant is switched to, not made, and its history starts over.
    renderer.renderTargets().live().metalFXHistoryValid = true;
    // 1152 x 648 is already the second entry, so the list stays as it is and the active pointer
    // moves to that entry. The old history was gathered at another input size, which is why the
    // valid flag, set by hand above, must be cleared.
    ASSERT_TRUE(upscalers.ensureMetalFXResources(1152, 648, 1920, 1080, kRGBA16F));
    EXPECT_EQ(cachedInputs(), expected);
    EXPECT_EQ(upscalers.activeMetalFXScaler(), upscalers.metalFXScalerCache()[1].scaler.get());
    EXPECT_FALSE(renderer.renderTargets().live().metalFXHistoryValid);
    EXPECT_TRUE(upscalers.metalFXPendingRetirement().empty());

    // A new output size makes all four scalers unusable. They move to a waiting list instead of
    // being destroyed at once, and the cache is filled anew for 2560 x 1440.
    ASSERT_TRUE(upscalers.ensureMetalFXResources(1280, 720, 2560, 1440, kRGBA16F));
    ASSERT_EQ(upscalers.metalFXPendingRetirement().size(), 4u);
    for (const auto& retired : upscalers.metalFXPendingRetirement())
        EXPECT_EQ(retired.outputWidth, 1920u);
    EXPECT_EQ(upscalers.metalFXScalerCache().front().outputWidth, 2560u);
    EXPECT_EQ(renderer.renderTargets().live().metalFXOutputTexture->width(), 2560u);

    // Empties the cache without a replacement and drops the active pointer and the output texture
    // with it.
    upscalers.retireInactiveMetalFXResources();
    EXPECT_TRUE(upscalers.metalFXScalerCache().empty());
    EXPECT_EQ(upscalers.activeMetalFXScaler(), nullptr);
    EXPECT_FALSE(renderer.renderTargets().live().metalFXOutputTexture);
}

TEST_F(TemporalUpscalerTest, VariantsOnlyForTheGameViewOutsideAuthoring)
{
    struct Case {
        const char* name;
        Pool pool;
        bool authoring;
        // Side of the square input; the output is 1280 x 1280 in each case.
        uint32_t input;
        size_t cached;
    };
    // The game view at 640 gives four scalers, the requested one and three smaller. The first two
    // rows differ from it in the pool or the mode alone and get one. A 1 x 1 input also stays at
    // one, as there is no smaller size to make.
    const Case cases[] = {
        {"scene view", Pool::Scene, false, 640, 1},
        {"authoring", Pool::Game, true, 640, 1},
        {"one pixel", Pool::Game, false, 1, 1},
        {"game view", Pool::Game, false, 640, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer.setAuthoringMode(c.authoring);
        renderer.renderTargets().setCurrent(c.pool);
        ASSERT_TRUE(upscalers.ensureMetalFXResources(c.input, c.input, 1280, 1280, kBGRA8));
        EXPECT_EQ(upscalers.metalFXScalerCache().size(), c.cached);
        // Released after each case, so the next count starts from an empty cache and not from the
        // scalers of the case before.
        upscalers.releaseMetalFXResources();
        EXPECT_TRUE(upscalers.metalFXScalerCache().empty());
    }
}

TEST_F(TemporalUpscalerTest, AnUnsupportedDeviceCreatesNothing)
{
    // Shows first that this device does support the scaler, so the refusal below comes from the
    // forced switch and not from the machine.
    EXPECT_TRUE(TemporalUpscaler::supportsDevice(renderer.getDevice(), renderer.getShaderLibrary()));
    TemporalUpscaler::setForceUnsupportedForTesting(true);
    renderer.renderTargets().setCurrent(Pool::Game);
    EXPECT_FALSE(upscalers.ensureMetalFXResources(640, 360, 1280, 720, kBGRA8));
    EXPECT_TRUE(upscalers.metalFXScalerCache().empty());
    EXPECT_FALSE(renderer.renderTargets().live().metalFXOutputTexture);
}

TEST_F(TemporalUpscalerTest, ShutdownReleasesTheCachedAndTheRetiredScalers)
{
    renderer.renderTargets().setCurrent(Pool::Game);
    ASSERT_TRUE(upscalers.ensureMetalFXResources(1280, 720, 1920, 1080, kRGBA16F));
    // The second output size pushes the first set onto the waiting list, so the shutdown has
    // scalers in both places to release.
    ASSERT_TRUE(upscalers.ensureMetalFXResources(1280, 720, 2560, 1440, kRGBA16F));
    ASSERT_FALSE(upscalers.metalFXPendingRetirement().empty());
    {
        LogCapture log;
        renderer.shutdown();
    }
    // The cache object itself survives the shutdown at the same address, which keeps the fixture's
    // reference valid; what it held is gone.
    EXPECT_EQ(&renderer.temporalUpscalers(), &upscalers);
    EXPECT_TRUE(upscalers.metalFXScalerCache().empty());
    EXPECT_TRUE(upscalers.metalFXPendingRetirement().empty());
    EXPECT_EQ(upscalers.activeMetalFXScaler(), nullptr);
}

TEST_F(TemporalUpscalerTest, BlendsReprojectedHistoryAndDropsItOffScreen)
{
    constexpr uint32_t kSide = 16;
    GPU::Device& device = *renderer.getDevice();
    // A kernel is built for one output format, here that of the BGRA8 texture created below.
    auto kernel = TemporalUpscaler::buildKernel(device, *renderer.getShaderLibrary(), kBGRA8);
    ASSERT_TRUE(kernel);
    TemporalUpscalerDescriptor descriptor;
    descriptor.inputWidth = descriptor.inputHeight = kSide;
    // Input and output have the same size, so each pixel shows one texel and the expected numbers
    // need no filtering.
    descriptor.outputWidth = descriptor.outputHeight = kSide;
    auto scaler = TemporalUpscaler::create(device, kernel, descriptor);
    ASSERT_TRUE(scaler);
    EXPECT_FALSE(scaler->hasHistoryTextures()) << "made at the first encode";

    // Shown in the first frame, this leaves 128 in the history for the second frame to blend with.
    const auto grey = greyImage(kSide, kSide, [](uint32_t, uint32_t) { return uint8_t(128); });
    // 0.4 and 0.6 alternate, so every neighbourhood box holds the grey history.
    const auto checker = greyImage(kSide, kSide, [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 2 ? 153 : 102); });
    TemporalUpscaler::EncodeInputs inputs;
    inputs.colorTexture = grey;
    inputs.depthTexture = depthImage(kSide, kSide);
    inputs.motionTexture = motionImage(kSide, kSide, 0.0f, 0.0f);
    // The scaler names the usage that its output needs; the texture is created without texels
    // because the first encode fills it.
    inputs.outputTexture = texture(GPU::PixelFormat::BGRA8Unorm, kSide, kSide, nullptr, 0,
        scaler->outputTextureUsage());
    inputs.inputContentWidth = inputs.inputContentHeight = kSide;
    // Motion is given in uv units, and the scale turns it into input texels: 0.5 would mean 8 of
    // the 16.
    inputs.motionVectorScaleX = inputs.motionVectorScaleY = float(kSide);
    inputs.reset = true;
    ASSERT_TRUE(run(*scaler, inputs));
    EXPECT_TRUE(scaler->hasHistoryTextures());
    EXPECT_NEAR(GPU::Test::readTexel(inputs.outputTexture, 5, 5)[1], 128, 1) << "reset shows the current frame";

    inputs.colorTexture = checker;
    // From here on the history counts. Pixel 4, 4 has an even coordinate sum and a current value
    // of 102, so 115.2 + 10.2 = 125.4 is expected; its right-hand neighbour has 153 and comes to
    // 130.5.
    inputs.reset = false;
    ASSERT_TRUE(run(*scaler, inputs));
    // 0.9 of the grey history and 0.1 of the current texel.
    EXPECT_NEAR(GPU::Test::readTexel(inputs.outputTexture, 4, 4)[1], 0.9 * 128 + 0.1 * 102, 1.5);
    EXPECT_NEAR(GPU::Test::readTexel(inputs.outputTexture, 5, 4)[1], 0.9 * 128 + 0.1 * 153, 1.5);

    // History that comes from outside the view is not used.
    inputs.motionTexture = motionImage(kSide, kSide, 2.0f, 0.0f);
    // A motion of 2 in uv units is 32 texels, which leads out of the 16-wide view from any pixel,
    // so the output falls back to the current value of 102.
    ASSERT_TRUE(run(*scaler, inputs));
    EXPECT_NEAR(GPU::Test::readTexel(inputs.outputTexture, 4, 4)[1], 102, 1);

    inputs.depthTexture.reset();
    EXPECT_FALSE(run(*scaler, inputs)) << "nothing is encoded without depth";
}

TEST_F(TemporalUpscalerTest, EachPixelTakesTheMotionOfTheNearestDepthAroundItsTexel)
{
    // Same size, so each pixel shows its texel's current colour unfiltered.
    constexpr uint32_t kIn = 8, kOut = 8;
    struct Case {
        const char* name;
        bool reversed;
        int nearX, nearY;
    };
    // The texel with the nearest depth moves its history off screen, so the pixels whose 3 x 3 neighbourhood
    // holds it show the current frame alone; a farther texel moving as far changes nothing.
    const Case cases[] = {{"inside", false, 5, 3}, {"first of a pair", false, 2, 4}, {"corner", false, 0, 7},
        {"far edge, reversed", true, 7, 0}, {"reversed", true, 3, 5}};
    GPU::Device& device = *renderer.getDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporalUpscalerDescriptor descriptor;
        descriptor.inputWidth = descriptor.inputHeight = kIn;
        descriptor.outputWidth = descriptor.outputHeight = kOut;
        auto scaler = TemporalUpscaler::create(
            device, TemporalUpscaler::buildKernel(device, *renderer.getShaderLibrary(), kBGRA8), descriptor);
        ASSERT_TRUE(scaler);
        // The farther texel lies 4 columns away, wrapping round at 8, so its 3 x 3 neighbourhood
        // shares no column with that of the nearest one. For a nearest texel at 5, 3 it is at 1,
        // 6.
        const int farX = (c.nearX + 4) % int(kIn), farY = (c.nearY + 3) % int(kIn);
        std::vector<float> depths(kIn * kIn, 0.5f), motion(kIn * kIn * 2, 0.0f);
        // With reversed depth the larger value is nearer, so 0.8 and 0.2 swap roles; the remaining
        // texels lie between them at 0.5.
        depths[size_t(c.nearY) * kIn + size_t(c.nearX)] = c.reversed ? 0.8f : 0.2f;
        depths[size_t(farY) * kIn + size_t(farX)] = c.reversed ? 0.2f : 0.8f;
        // Motion has two floats a texel, the first one horizontal. Both marked texels move by 2 in
        // uv units, so picking the wrong depth would show up around the farther one.
        motion[(size_t(c.nearY) * kIn + size_t(c.nearX)) * 2] = 2.0f;
        motion[(size_t(farY) * kIn + size_t(farX)) * 2] = 2.0f;

        TemporalUpscaler::EncodeInputs inputs;
        inputs.colorTexture = greyImage(kIn, kIn, [](uint32_t, uint32_t) { return uint8_t(128); });
        inputs.depthTexture = texture(GPU::PixelFormat::R32Float, kIn, kIn, depths.data(), kIn * 4);
        inputs.motionTexture = texture(GPU::PixelFormat::RG32Float, kIn, kIn, motion.data(), kIn * 8);
        inputs.outputTexture
            = texture(GPU::PixelFormat::BGRA8Unorm, kOut, kOut, nullptr, 0, scaler->outputTextureUsage());
        inputs.motionVectorScaleX = inputs.motionVectorScaleY = float(kIn);
        inputs.depthReversed = c.reversed;
        // Fills the history with 128 before the checkered frame is shown.
        ASSERT_TRUE(run(*scaler, inputs));
        // 0.4 and 0.6 alternate, so every neighbourhood box holds the grey history.
        inputs.colorTexture = greyImage(kIn, kIn, [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 2 ? 153 : 102); });
        inputs.reset = false;
        ASSERT_TRUE(run(*scaler, inputs));
        for (uint32_t y = 0; y < kOut; ++y)
            for (uint32_t x = 0; x < kOut; ++x) {
                const int tx = int(x), ty = int(y);
                const float current = (tx + ty) % 2 ? 153.0f : 102.0f;
                // True for the 3 x 3 block around the nearest texel, cut off at the image edge:
                // the corner case at 0, 7 leaves four pixels.
                const bool moved = std::abs(tx - c.nearX) <= 1 && std::abs(ty - c.nearY) <= 1;
                // With and without history the values are more than 20 apart, 125.4 against 102
                // and 130.5 against 153, so the tolerance of 1.5 cannot hide a wrong choice.
                const float expected = moved ? current : 0.9f * 128.0f + 0.1f * current;
                ASSERT_NEAR(GPU::Test::readTexel(inputs.outputTexture, x, y)[1], expected, 1.5)
                    << "pixel " << x << ", " << y;
            }
    }
}

TEST_F(TemporalUpscalerTest, EveryOutputPixelClampsTheHistoryToItsOwnNeighbourhood)
{
    struct Case {
        uint32_t inputWidth, inputHeight, outputWidth, outputHeight;
        // Shift of the current frame in input texels, added to the sampling point further down.
        float jitterX = 0.0f, jitterY = 0.0f;
    };
    // Twice the size (also jittered by nearly half a texel), an odd output at an uneven scale, the same size, more
    // than 2 x 2 output pixels per input texel, and a row long enough that float quotients of its pixel positions
    // round across texel edges.
    for (const Case& c : {Case {8, 6, 16, 12}, Case {8, 6, 16, 12, 0.45f, -0.5f}, Case {8, 6, 13, 11},
             Case {9, 7, 9, 7}, Case {4, 3, 13, 11, -0.3f, 0.25f}, Case {2999, 1, 4096, 1}}) {
        SCOPED_TRACE(std::to_string(c.inputWidth) + "x" + std::to_string(c.inputHeight) + " to "
            + std::to_string(c.outputWidth) + "x" + std::to_string(c.outputHeight) + " jitter "
            + std::to_string(c.jitterX) + ", " + std::to_string(c.jitterY));
        GPU::Device& device = *renderer.getDevice();
        TemporalUpscalerDescriptor descriptor;
        descriptor.inputWidth = c.inputWidth;
        descriptor.inputHeight = c.inputHeight;
        descriptor.outputWidth = c.outputWidth;
        descriptor.outputHeight = c.outputHeight;
        auto scaler = TemporalUpscaler::create(
            device, TemporalUpscaler::buildKernel(device, *renderer.getShaderLibrary(), kBGRA8), descriptor);
        ASSERT_TRUE(scaler);

        // A ramp: the grey history lies outside most neighbourhoods, so each clamps it to its own bounds.
        const auto value = [](uint32_t x, uint32_t y) { return uint8_t(x * 20 + y * 12); };
        TemporalUpscaler::EncodeInputs inputs;
        inputs.colorTexture = greyImage(c.inputWidth, c.inputHeight, [](uint32_t, uint32_t) { return uint8_t(128); });
        inputs.depthTexture = depthImage(c.inputWidth, c.inputHeight);
        inputs.motionTexture = motionImage(c.inputWidth, c.inputHeight, 0.0f, 0.0f);
        inputs.outputTexture = texture(GPU::PixelFormat::BGRA8Unorm, c.outputWidth, c.outputHeight, nullptr, 0,
            scaler->outputTextureUsage());
        inputs.motionVectorScaleX = float(c.inputWidth);
        inputs.motionVectorScaleY = float(c.inputHeight);
        inputs.jitterOffsetX = c.jitterX;
        inputs.jitterOffsetY = c.jitterY;
        // This frame puts 128 into the history; the ramp follows in the next one.
        ASSERT_TRUE(run(*scaler, inputs));
        inputs.colorTexture = greyImage(c.inputWidth, c.inputHeight, value);
        inputs.reset = false;
        ASSERT_TRUE(run(*scaler, inputs));

        // Coordinates outside the image take the border texel, which the box and the filter below
        // need at the edges. In the long row the ramp wraps at 256: x = 13 would be 260 and
        // becomes 4.
        const auto texel = [&](int x, int y) {
            return float(value(uint32_t(std::clamp(x, 0, int(c.inputWidth) - 1)),
                uint32_t(std::clamp(y, 0, int(c.inputHeight) - 1))));
        };
        // The blend with the clamped history, then a reset frame that shows the current colour alone.
        for (const bool reset : {false, true}) {
            SCOPED_TRACE(reset ? "reset" : "history");
            // The history frame has to be checked before this run, because the reset frame
            // overwrites the same output texture.
            if (reset) {
                inputs.reset = true;
                ASSERT_TRUE(run(*scaler, inputs));
            }
            for (uint32_t y = 0; y < c.outputHeight; ++y) {
                for (uint32_t x = 0; x < c.outputWidth; ++x) {
                    // The pixel's centre in input texels: with 8 texels over 16 pixels, x = 0
                    // gives 0.25.
                    const float u = (float(x) + 0.5f) / float(c.outputWidth) * float(c.inputWidth);
                    const float v = (float(y) + 0.5f) / float(c.outputHeight) * float(c.inputHeight);
                    // The texel holding the pixel's centre, exactly.
                    const int cx = int((2 * x + 1) * c.inputWidth / (2 * c.outputWidth));
                    // Whole-number division avoids rounding at texel edges. With 6 rows over 11, y
                    // = 5 gives 11 * 6 / 22 = 3 exactly, a centre right on the edge between rows 2
                    // and 3, where a float result just below 3 would pick row 2.
                    const int cy = int((2 * y + 1) * c.inputHeight / (2 * c.outputHeight));
                    // The bounds start crossed, so the first texel looked at sets both.
                    float low = 255.0f, high = 0.0f;
                    for (int oy = -1; oy <= 1; ++oy)
                        for (int ox = -1; ox <= 1; ++ox) {
                            low = std::min(low, texel(cx + ox, cy + oy));
                            high = std::max(high, texel(cx + ox, cy + oy));
                        }
                    // The current colour is filtered where the jittered frame drew this pixel's point.
                    const float ju = u + c.jitterX - 0.5f, jv = v + c.jitterY - 0.5f;
                    // floor and not a cast, because the point can lie left of the first texel
                    // centre. A u of 0.25 without jitter gives -0.25, so x0 is -1 and texel 0 gets
                    // a weight of 0.75; a cast would give 0 and a negative weight.
                    const int x0 = int(std::floor(ju)), y0 = int(std::floor(jv));
                    const float fx = ju - float(x0), fy = jv - float(y0);
                    const float current = (texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx) * (1 - fy)
                        + (texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy;
                    // Jitter moves the current colour but not the box that the history is clamped
                    // to. Going from 8 x 6 to 16 x 12 without jitter, pixel 0, 0 has a current
                    // value of 0 and a box from 0 to 32, so the history of 128 becomes 32 and the
                    // result 0.9 * 32 = 28.8.
                    const float expected
                        = reset ? current : 0.9f * std::clamp(128.0f, low, high) + 0.1f * current;
                    ASSERT_NEAR(GPU::Test::readTexel(inputs.outputTexture, x, y)[1], expected, 1.5)
                        << "pixel " << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(TemporalUpscalerTest, AHistoryOnlyKernelLeavesTheHalfFloatOutputBitForBitTheSame)
{
    GPU::Device& device = *renderer.getDevice();
    const GPU::Library& library = *renderer.getShaderLibrary();
    EXPECT_FALSE(TemporalUpscaler::buildKernel(device, library, kBGRA8, true)) << "8-bit outputs need their own store";
    struct Case {
        uint32_t inputWidth, inputHeight, outputWidth, outputHeight;
        // At 1 the history may double as the output; at 2 it may not, and an encode without an
        // output texture is expected to fail.
        float preExposure;
    };
    // Pre-exposure 2 scales the output away from the history, so that scaler keeps the full kernel.
    for (const Case& c : {Case {8, 6, 16, 12, 1.0f}, Case {9, 7, 13, 11, 1.0f}, Case {8, 6, 16, 12, 2.0f}}) {
        SCOPED_TRACE(std::to_string(c.inputWidth) + "x" + std::to_string(c.inputHeight) + " to "
            + std::to_string(c.outputWidth) + "x" + std::to_string(c.outputHeight) + " pre-exposure "
            + std::to_string(c.preExposure));
        TemporalUpscalerDescriptor descriptor;
        descriptor.colorTextureFormat = descriptor.outputTextureFormat = kRGBA16F;
        descriptor.inputWidth = c.inputWidth;
        descriptor.inputHeight = c.inputHeight;
        descriptor.outputWidth = c.outputWidth;
        descriptor.outputHeight = c.outputHeight;
        auto full
            = TemporalUpscaler::create(device, TemporalUpscaler::buildKernel(device, library, kRGBA16F), descriptor);
        // Gets the history-only kernel in addition to the full one and must produce the same bytes
        // as the scaler that has the full kernel alone.
        auto split = TemporalUpscaler::create(device, TemporalUpscaler::buildKernel(device, library, kRGBA16F),
            descriptor, TemporalUpscaler::buildKernel(device, library, kRGBA16F, true));
        // Without an output texture: the history it writes is the output.
        auto own = TemporalUpscaler::create(device, TemporalUpscaler::buildKernel(device, library, kRGBA16F),
            descriptor, TemporalUpscaler::buildKernel(device, library, kRGBA16F, true));
        ASSERT_TRUE(full && split && own);
        EXPECT_FALSE(own->historyOutput()) << "nothing written yet";
        EXPECT_EQ(own->canOutputToHistory(c.preExposure), c.preExposure == 1.0f);

        const auto ramp = [](uint32_t x, uint32_t y) { return uint8_t(x * 23 + y * 17); };
        // Wraps at 256 and so jumps between neighbours: in row 0, x = 3 gives 213 and x = 4 gives
        // 284 - 256 = 28.
        const auto waves = [](uint32_t x, uint32_t y) { return uint8_t((x * 71 + y * 37) % 256); };
        TemporalUpscaler::EncodeInputs inputs;
        inputs.depthTexture = depthImage(c.inputWidth, c.inputHeight);
        inputs.motionVectorScaleX = float(c.inputWidth);
        inputs.motionVectorScaleY = float(c.inputHeight);
        inputs.preExposure = c.preExposure;
        const uint32_t usage = full->outputTextureUsage();
        auto fullOutput = texture(GPU::PixelFormat::RGBA16Float, c.outputWidth, c.outputHeight, nullptr, 0, usage);
        auto splitOutput = texture(GPU::PixelFormat::RGBA16Float, c.outputWidth, c.outputHeight, nullptr, 0, usage);
        // A reset frame, a still one, then one whose history moves in part from outside the view.
        struct Frame {
            bool reset;
            float motionX, motionY;
            bool useWaves;
        };
        // The scalers keep their history from one entry to the next, so the order matters: the
        // reset frame fills it and the later two build on it.
        for (const Frame& f :
            {Frame {true, 0, 0, false}, Frame {false, 0, 0, true}, Frame {false, 0.3f, -0.15f, false}}) {
            inputs.reset = f.reset;
            inputs.colorTexture = f.useWaves ? greyImage(c.inputWidth, c.inputHeight, waves)
                                             : greyImage(c.inputWidth, c.inputHeight, ramp);
            inputs.motionTexture = motionImage(c.inputWidth, c.inputHeight, f.motionX, f.motionY);
            // Jitter reuses the motion numbers, so just the third frame is jittered, by 0.3 and
            // 0.15 texels.
            inputs.jitterOffsetX = f.motionX;
            inputs.jitterOffsetY = -f.motionY;
            inputs.outputTexture = fullOutput;
            ASSERT_TRUE(run(*full, inputs));
            inputs.outputTexture = splitOutput;
            ASSERT_TRUE(run(*split, inputs));
            // Four halves of 2 bytes each make 8 bytes a pixel.
            const size_t rowBytes = size_t(c.outputWidth) * 8;
            const auto region = GPU::Region::make2D(0, 0, c.outputWidth, c.outputHeight);
            // The buffers that are compared start from different fill bytes, so a byte that
            // getBytes left alone would differ between them instead of matching by chance.
            const auto bytesOf = [&](const GPU::Ref<GPU::Texture>& t, uint8_t fill) {
                std::vector<uint8_t> bytes(rowBytes * c.outputHeight, fill);
                EXPECT_TRUE(t->getBytes(bytes.data(), rowBytes, region, 0));
                return bytes;
            };
            const std::vector<uint8_t> a = bytesOf(fullOutput, 0xAB);
            ASSERT_TRUE(a == bytesOf(splitOutput, 0xCD)) << "frame reset " << f.reset << " motion " << f.motionX;

            // Without an output texture `own` has to deliver its result in the history. The next
            // frame sets the texture again before the other two scalers run.
            inputs.outputTexture.reset();
            // Null until `own` has encoded a frame. The bytes are saved now, so that the check
            // after the encode can tell whether this texture was written to.
            const GPU::Ref<GPU::Texture> previous = own->historyOutput();
            const std::vector<uint8_t> previousBytes = previous ? bytesOf(previous, 0) : std::vector<uint8_t>();
            ASSERT_EQ(run(*own, inputs), c.preExposure == 1.0f) << "an exposed output needs its own texture";
            if (c.preExposure != 1.0f) {
                // At pre-exposure 2 `own` never encodes, so its output stays null through all
                // three frames.
                EXPECT_EQ(own->historyOutput(), previous) << "a refused encode leaves the last output";
                continue;
            }
            const GPU::Ref<GPU::Texture> output = own->historyOutput();
            ASSERT_TRUE(output);
            EXPECT_EQ(output->width(), c.outputWidth);
            // The history texture must carry at least the usages that an output needs; further
            // ones are allowed.
            EXPECT_EQ(output->usage() & usage, usage);
            ASSERT_TRUE(a == bytesOf(output, 0xEF)) << "frame reset " << f.reset << " motion " << f.motionX;
            // The two histories alternate: the last frame's output is read, not overwritten.
            if (previous) {
                // Skipped on the first frame, which has no earlier output. A scaler that wrote
                // over the texture it reads would return the same one here.
                EXPECT_NE(previous, output);
                EXPECT_TRUE(previousBytes == bytesOf(previous, 1));
            }
        }
    }
}

} // namespace
