// The post passes' compile-time variants: which one a step picks, and that a folded variant draws what the
// general one draws.
#include "Rendering/Frame/PostEffects/PostProcessing.h"

#include "Assets/Images/HdrImage.h"
#include "Core/Log.h"
#include "Rendering/Frame/PostEffects/FinalComposite.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Pipelines/BuiltinPipelines.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Scene/SceneSettings.h"

#include "Rendering/RendererFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Solvarin;
using GPU::PixelFormat;

namespace {

// Draws the post passes on a real device and compares the pictures of the general and the
// specialised pipelines. The fixture's helpers create textures the CPU can reach, encode a single
// full-screen triangle and wait for the GPU, after which the result is read back and decoded to
// floats or bytes. Some tests check only which pipeline is chosen for given sizes or settings; the
// others check that the choice does not change the picture beyond rounding. Random inputs come
// from fixed seeds, and both variants read the same source texture, so a difference can come only
// from the pipelines.
class PostPassVariantsTest : public RendererFixture {
protected:
    GPU::Ref<GPU::Texture> texture(PixelFormat format, uint32_t width, uint32_t height) const
    {
        // No mipmaps are asked for, so the uploads and readbacks in these tests all use level 0.
        GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(format, width, height, false);
        // One helper makes both the inputs that are sampled and the targets that are drawn into,
        // hence both usages.
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        // Shared storage is what lets the tests fill a texture with replaceRegion and read it back
        // with getBytes.
        desc.storageMode = GPU::StorageMode::Shared;
        return renderer.getDevice()->newTexture(desc);
    }

    /// A half-float RGBA texture of `width` x `height` filled with values drawn from `random` in [0, max).
    GPU::Ref<GPU::Texture> randomHalfTexture(uint32_t width, uint32_t height, std::mt19937& random, float max) const
    {
        std::uniform_real_distribution<float> value(0.0f, max);
        // Four channels per texel; the cast comes first so that the product is computed in size_t
        // and not in 32 bits.
        std::vector<uint16_t> halves(size_t(width) * height * 4);
        for (uint16_t& half : halves)
            half = HdrImage::floatToHalf(value(random));
        auto result = texture(PixelFormat::RGBA16Float, width, height);
        // A row is 8 bytes per texel, four halves of 2 bytes, so a 30-texel row takes 240 bytes.
        result->replaceRegion(GPU::Region::make2D(0, 0, width, height), 0, halves.data(), size_t(width) * 8);
        return result;
    }

    /// One full-screen pass of `pipeline` into `target` (cleared to `clear` first) with a linear sampler at
    /// slot 0 of both stages; `bind` sets the pass's own fragment inputs. False when no encoder could be made.
    template <typename Bind>
    bool fullscreen(const GPU::Ref<GPU::RenderPipelineState>& pipeline, const GPU::Ref<GPU::Texture>& target,
        GPU::ClearColor clear, Bind&& bind)
    {
        GPU::SamplerDescriptor samplerDesc;
        // Linear filtering matters to the folded variants, which replace several reads with one
        // read placed between texels.
        samplerDesc.minFilter = samplerDesc.magFilter = GPU::SamplerMinMagFilter::Linear;
        const auto sampler = renderer.getDevice()->newSamplerState(samplerDesc);
        auto commandBuffer = renderer.getCommandQueue()->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        // Clearing gives each target a known starting content, so two pipelines drawn into
        // separate targets can be compared.
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = clear;
        GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
        // Leaves before anything is bound or committed; the caller has to report the failure and
        // must not trust the target's contents.
        if (!encoder)
            return false;
        encoder->setRenderPipelineState(pipeline);
        // The viewport covers the whole target, so the size ratio between source and target is
        // exactly the one the test chose.
        encoder->setViewport({0.0, 0.0, double(target->width()), double(target->height()), 0.0, 1.0});
        encoder->setFragmentSamplerState(sampler, 0);
        encoder->setVertexSamplerState(sampler, 0);
        // Runs after the pipeline and samplers are set and just before the draw, so the caller
        // adds only its own blocks and textures, and could still replace a sampler.
        bind(*encoder);
        // Three vertices with no vertex buffer bound: the vertex stage has to derive the
        // triangle's corners from the vertex index.
        encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
        encoder->endEncoding();
        commandBuffer->commit();
        // The callers read the target on the CPU straight after this returns, so the GPU has to be
        // finished; without the wait they could see old contents.
        commandBuffer->waitUntilCompleted();
        return true;
    }

    /// One full-screen pass of `pipeline` reading `source` into `target` (cleared to 0 first), as the
    /// renderer's bloom steps encode it.
    void draw(const GPU::Ref<GPU::RenderPipelineState>& pipeline, const BloomUniforms& uniforms,
        const GPU::Ref<GPU::Texture>& source, const GPU::Ref<GPU::Texture>& target)
    {
        // A failed draw is recorded here but does not stop the calling test, which goes on to
        // compare the targets.
        EXPECT_TRUE(fullscreen(pipeline, target, {0.0, 0.0, 0.0, 1.0}, [&](GPU::RenderCommandEncoder& encoder) {
            encoder.setFragmentBytes(&uniforms, sizeof(uniforms), 0);
            encoder.setFragmentTexture(source, 0);
        }));
    }

    /// Depth of field over `color` and `depth` with `uniforms`, through `pipeline`; the frame block's inverse
    /// projection maps a depth d to a view distance of 8 d. The output's texels as floats, red first.
    std::vector<float> depthOfField(const GPU::Ref<GPU::RenderPipelineState>& pipeline,
        const DepthOfFieldUniforms& uniforms, const GPU::Ref<GPU::Texture>& color,
        const GPU::Ref<GPU::Texture>& depth)
    {
        // Room for seven 4 x 4 matrices, 112 floats, followed by 8 floats that stay 0.
        std::vector<float> frame(120, 0.0f);
        // Writes the diagonal of each matrix (elements 0, 5, 10 and 15), which makes all seven the
        // identity.
        for (int m = 0; m < 7; ++m)
            for (int i = 0; i < 4; ++i)
                frame[size_t(m * 16 + i * 5)] = 1.0f;
        // Element 10 is the z scale of the last matrix. Its w stays 1, so there is no perspective
        // divide to account for: a depth of 0.25 becomes z = -2, a distance of 2.
        frame[6 * 16 + 10] = -8.0f; // inverse projection: view z = -8 d
        const auto frameBuffer = renderer.getDevice()->newBuffer(frame.data(), frame.size() * sizeof(float), 0);
        // The target takes its format from the pipeline, since the two must match for the draw;
        // this is also why the readback below has to handle more than one layout.
        const PixelFormat format = pipeline->descriptor().colorAttachments[0].pixelFormat;
        const auto target = texture(format, color->width(), color->height());
        const bool drawn = fullscreen(pipeline, target, {}, [&](GPU::RenderCommandEncoder& encoder) {
            encoder.setFragmentBuffer(frameBuffer, 0, 0);
            encoder.setFragmentBytes(&uniforms, sizeof(uniforms), 1);
            encoder.setFragmentTexture(color, 0);
            encoder.setFragmentTexture(depth, 1);
            // The vertex stage gets the depth texture as well, in the same slot; the vertex
            // sampler set in fullscreen serves this binding.
            encoder.setVertexTexture(depth, 1);
        });
        EXPECT_TRUE(drawn);
        // The empty result fails the size assertion in the calling test, so its loops never index
        // into it.
        if (!drawn)
            return {};
        const uint32_t w = target->width(), h = target->height();
        std::vector<float> out;
        if (format == PixelFormat::RGBA16Float) {
            std::vector<uint16_t> halves(size_t(w) * h * 4);
            EXPECT_TRUE(target->getBytes(halves.data(), size_t(w) * 8, GPU::Region::make2D(0, 0, w, h), 0));
            for (uint16_t half : halves)
                out.push_back(HdrImage::halfToFloat(half));
        } else {
            // Whatever is not half-float is read as four 8-bit channels; a pipeline with any other
            // layout would need a branch of its own.
            std::vector<uint8_t> bytes(size_t(w) * h * 4);
            EXPECT_TRUE(target->getBytes(bytes.data(), size_t(w) * 4, GPU::Region::make2D(0, 0, w, h), 0));
            // This format stores blue first, so the first and third bytes are exchanged to give
            // the caller red first in either case.
            if (format == PixelFormat::BGRA8Unorm)
                for (size_t i = 0; i + 3 < bytes.size(); i += 4)
                    std::swap(bytes[i], bytes[i + 2]);
            for (uint8_t byte : bytes)
                out.push_back(float(byte) / 255.0f);
        }
        return out;
    }
};

/// One packed small float (5-bit exponent, `bits`-bit mantissa).
float unpackSmallFloat(uint32_t value, uint32_t bits)
{
    // The exponent sits directly above the mantissa and there is no sign bit. With 6 mantissa
    // bits, 960 splits into exponent 15 and mantissa 0, which decodes to 1.
    const uint32_t mantissa = value & ((1u << bits) - 1u), exponent = value >> bits;
    // A zero exponent means no implied leading 1 and a fixed scale of 2^-14. Mantissa 0 then gives
    // exactly 0, and mantissa 32 of 64 gives 2^-15.
    if (exponent == 0)
        return std::ldexp(float(mantissa) / float(1u << bits), -14);
    // The stored exponent is biased by 15, so 15 means 2^0 and 18 means 2^3.
    return std::ldexp(1.0f + float(mantissa) / float(1u << bits), int(exponent) - 15);
}

/// The red, green and blue of each RG11B10Float texel.
std::vector<float> readRG11B10(const GPU::Ref<GPU::Texture>& texture)
{
    const uint32_t w = texture->width(), h = texture->height();
    std::vector<uint32_t> packed(size_t(w) * h);
    EXPECT_TRUE(texture->getBytes(packed.data(), size_t(w) * 4, GPU::Region::make2D(0, 0, w, h), 0));
    std::vector<float> out;
    out.reserve(packed.size() * 3);
    for (uint32_t p : packed) {
        // Red is the low 11 bits, green the next 11 and blue the top 10, with one mantissa bit
        // fewer. Blue needs no mask, as the shift leaves only its own bits.
        out.push_back(unpackSmallFloat(p & 0x7ffu, 6));
        out.push_back(unpackSmallFloat((p >> 11) & 0x7ffu, 6));
        out.push_back(unpackSmallFloat(p >> 22, 5));
    }
    return out;
}

/// Both pictures agree to the format's precision (a six-bit mantissa; sums of differently rounded terms may
/// land one step apart), with the first pixel that does not.
void expectSamePicture(const std::vector<float>& general, const std::vector<float>& folded, uint32_t width)
{
    ASSERT_EQ(general.size(), folded.size());
    for (size_t i = 0; i < general.size(); ++i) {
        // At 1.0 a red or green step is 1/64 and a blue step is 1/32, so a 32nd of the larger
        // value allows two steps or one. For example, 1.0 against 1.03 passes and 1.0 against 1.05
        // fails. The small constant covers values near 0, where a relative margin vanishes.
        const float tolerance = std::max(std::fabs(general[i]), std::fabs(folded[i])) / 32.0f + 1e-4f;
        if (std::fabs(general[i] - folded[i]) > tolerance) {
            // The lists hold three floats per pixel. With a width of 15, index 100 is pixel 33,
            // channel 1, reported as (3, 2).
            const size_t pixel = i / 3;
            ADD_FAILURE() << "pixel (" << pixel % width << ", " << pixel / width << ") channel " << i % 3
                          << ": " << general[i] << " against " << folded[i];
            // One report is enough: a wrong pipeline would otherwise add a failure for nearly
            // every texel.
            return;
        }
    }
}

TEST_F(PostPassVariantsTest, BloomStepsPickTheFoldedVariantOnlyForExactHalves)
{
    const BuiltinPipelines& p = renderer.pipelines().builtin();
    // Without this, an expectation below could pass by comparing one null pipeline with another.
    ASSERT_TRUE(p.bloomPrefilterHalvesPipeline && p.bloomUpsampleHalvesPipeline);
    using K = BloomStep::Kind;
    struct Case {
        K kind;
        uint32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
        const BuiltinPipelines::RenderRef& expected;
    };
    // The folded variants are right only when one size is exactly twice the other on both axes.
    // 1281 / 2 is also 640 in integers, so the check has to double the smaller size and not halve
    // the larger. Zero sizes would pass the doubling test and must still get the general pipeline.
    // Downsampling has one pipeline even at an exact half, and the last row shows that an upsample
    // does not accept the ratio the wrong way round.
    const Case cases[] = {
        {K::Prefilter, 1280, 720, 640, 360, p.bloomPrefilterHalvesPipeline},
        {K::Prefilter, 1281, 720, 640, 360, p.bloomPrefilterPipeline},
        {K::Prefilter, 1280, 721, 640, 360, p.bloomPrefilterPipeline},
        {K::Prefilter, 1280, 720, 320, 180, p.bloomPrefilterPipeline},
        {K::Prefilter, 2, 2, 1, 1, p.bloomPrefilterHalvesPipeline},
        {K::Prefilter, 0, 0, 0, 0, p.bloomPrefilterPipeline},
        {K::Downsample, 640, 360, 320, 180, p.bloomDownsamplePipeline},
        {K::Upsample, 320, 180, 640, 360, p.bloomUpsampleHalvesPipeline},
        {K::Upsample, 40, 22, 80, 44, p.bloomUpsampleHalvesPipeline},
        {K::Upsample, 40, 22, 80, 45, p.bloomUpsamplePipeline},
        {K::Upsample, 40, 22, 81, 44, p.bloomUpsamplePipeline},
        {K::Upsample, 640, 360, 320, 180, p.bloomUpsamplePipeline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + ": " + std::to_string(c.sourceWidth) + "x"
            + std::to_string(c.sourceHeight) + " to " + std::to_string(c.targetWidth) + "x"
            + std::to_string(c.targetHeight));
        BloomStep step;
        step.kind = c.kind;
        EXPECT_EQ(BloomStepPipeline(p, step, c.sourceWidth, c.sourceHeight, c.targetWidth, c.targetHeight),
            c.expected);
    }

    ScenePostProcessSettings post;
    // The untouched settings lie at the default focus and aperture, so the block's flag selects
    // the variant; 5.01 is off by more than a thousandth and selects the general pipeline. The 64
    // x 64 size plays no part in the choice.
    EXPECT_EQ(DepthOfFieldPipeline(p, BuildDepthOfFieldUniforms(post, 64, 64)), p.dofDefaultFocusPipeline);
    post.dofFocusDistance = 5.01f;
    EXPECT_EQ(DepthOfFieldPipeline(p, BuildDepthOfFieldUniforms(post, 64, 64)), p.dofPipeline);
    ASSERT_TRUE(p.dofDefaultFocusPipeline);
    // If both names held the same pipeline, the two expectations above would prove nothing.
    EXPECT_NE(p.dofDefaultFocusPipeline, p.dofPipeline);
}

TEST_F(PostPassVariantsTest, FoldedUpsampleAddsWhatTheNineTapTentAdds)
{
    const BuiltinPipelines& p = renderer.pipelines().builtin();
    ASSERT_TRUE(p.bloomUpsamplePipeline && p.bloomUpsampleHalvesPipeline);
    // Odd and even sizes, a one-texel source, and random texels with a few bright spikes so every weight
    // shows.
    for (const auto& [w, h] : {std::pair {23u, 14u}, std::pair {8u, 9u}, std::pair {1u, 1u}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The seed depends on the size, 23 x 31 + 14 = 727 for the first, so each size gets its
        // own texels and a failure can be repeated.
        std::mt19937 random(w * 31 + h);
        std::vector<uint32_t> texels(size_t(w) * h);
        for (uint32_t& t : texels) {
            const auto channel = [&](uint32_t bits) {
                const bool spike = random() % 16 == 0;
                // Ordinary exponents 8 to 15 give values from 1/128 to just under 2; spikes, about
                // one in sixteen, use 18 to 21 and give 8 to just under 128. None reaches 31, the
                // exponent for infinity and NaN.
                const uint32_t exponent = spike ? 18 + random() % 4 : 8 + random() % 8;
                return exponent << bits | (random() & ((1u << bits) - 1u));
            };
            t = channel(6) | channel(6) << 11 | channel(5) << 22;
        }
        const auto source = texture(PixelFormat::RG11B10Float, w, h);
        source->replaceRegion(GPU::Region::make2D(0, 0, w, h), 0, texels.data(), size_t(w) * 4);
        // Exactly twice the source on both axes, the only ratio for which the folded pipeline is
        // chosen; the 8 x 9 source gives 16 x 18.
        const auto general = texture(PixelFormat::RG11B10Float, 2 * w, 2 * h);
        const auto folded = texture(PixelFormat::RG11B10Float, 2 * w, 2 * h);
        // The block is built from the source size, since the tent's offsets are measured in source
        // texels. Both draws share it.
        const BloomUniforms uniforms = BuildBloomUpsampleUniforms(w, h);
        draw(p.bloomUpsamplePipeline, uniforms, source, general);
        draw(p.bloomUpsampleHalvesPipeline, uniforms, source, folded);
        // The width passed is the target's, so that a reported pixel position refers to the drawn
        // picture.
        expectSamePicture(readRG11B10(general), readRG11B10(folded), 2 * w);
    }
}

TEST_F(PostPassVariantsTest, OneTapPrefilterAveragesTheSameFourTexels)
{
    const BuiltinPipelines& p = renderer.pipelines().builtin();
    ASSERT_TRUE(p.bloomPrefilterPipeline && p.bloomPrefilterHalvesPipeline);
    ScenePostProcessSettings post;
    // The texels run up to 1.5, so a threshold of 0.3 cuts some of them and lets others through,
    // and both sides of the curve are compared.
    post.bloomThreshold = 0.3f;
    // A half-float scene colour: filtered at full precision, as the renderer's HDR colour is.
    constexpr uint32_t w = 30, h = 18;
    std::mt19937 random(7);
    const auto source = randomHalfTexture(w, h, random, 1.5f);
    // 30 x 18 to 15 x 9 is an exact half, so each target pixel's centre falls on the corner shared
    // by four source texels. One linear read there weights all four equally, which is what makes a
    // single tap enough.
    const auto general = texture(PixelFormat::RG11B10Float, w / 2, h / 2);
    const auto folded = texture(PixelFormat::RG11B10Float, w / 2, h / 2);
    const BloomUniforms uniforms = BuildBloomPrefilterUniforms(post, w, h, w / 2, h / 2);
    draw(p.bloomPrefilterPipeline, uniforms, source, general);
    draw(p.bloomPrefilterHalvesPipeline, uniforms, source, folded);
    const std::vector<float> generalPicture = readRG11B10(general);
    expectSamePicture(generalPicture, readRG11B10(folded), w / 2);
    // Two black pictures would also agree, so this makes sure that some light passed the
    // threshold.
    EXPECT_GT(*std::max_element(generalPicture.begin(), generalPicture.end()), 0.1f) << "something passed";
}

TEST_F(PostPassVariantsTest, DefaultFocusSharpensWhatLiesAtTheCentreOfTheView)
{
    const BuiltinPipelines& p = renderer.pipelines().builtin();
    ASSERT_TRUE(p.dofPipeline && p.dofDefaultFocusPipeline);
    // A 32 x 32 view: a block at 2 m around the centre, 4 m to the left of it, 7 m to the right.
    constexpr uint32_t size = 32;
    std::vector<float> depths(size * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            depths[y * size + x] = (x >= 10 && x < 22 && y >= 10 && y < 22) ? 0.25f : x < 16 ? 0.5f : 0.875f;
    const auto depth = texture(PixelFormat::Depth32Float, size, size);
    depth->replaceRegion(GPU::Region::make2D(0, 0, size, size), 0, depths.data(), size * 4);
    std::mt19937 random(3);
    // Random bytes make neighbouring pixels differ strongly, so that any blur shows as a change of
    // colour.
    std::vector<uint8_t> bytes(size * size * 4);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    const auto color = texture(PixelFormat::RGBA8Unorm, size, size);
    color->replaceRegion(GPU::Region::make2D(0, 0, size, size), 0, bytes.data(), size * 4);

    ScenePostProcessSettings post;
    const DepthOfFieldUniforms atDefault = BuildDepthOfFieldUniforms(post, size, size);
    // The flag has to be set here for the default-focus pipeline to be picked. The block still
    // carries a focus distance of 5, yet the picture is expected to be focused on the centre, at
    // 2.
    ASSERT_EQ(atDefault.defaultFocus, 1.0f);
    const std::vector<float> centred = depthOfField(DepthOfFieldPipeline(p, atDefault), atDefault, color, depth);
    post.dofFocusDistance = 2.0f;
    const DepthOfFieldUniforms atTwo = BuildDepthOfFieldUniforms(post, size, size);
    // This run has to go through the general pipeline, so that the folded variant is compared with
    // an explicit focus and not with itself.
    ASSERT_EQ(atTwo.defaultFocus, 0.0f);
    const std::vector<float> set = depthOfField(DepthOfFieldPipeline(p, atTwo), atTwo, color, depth);
    post.dofFocusDistance = 7.0f;
    const DepthOfFieldUniforms atSeven = BuildDepthOfFieldUniforms(post, size, size);
    const std::vector<float> far = depthOfField(DepthOfFieldPipeline(p, atSeven), atSeven, color, depth);
    // The loops below index all three pictures by the length of the first, and a failed draw
    // returns an empty one.
    ASSERT_EQ(centred.size(), size_t(size) * size * 4);
    ASSERT_EQ(set.size(), centred.size());
    ASSERT_EQ(far.size(), centred.size());

    // These keep the largest difference over all channels, so a single wrong texel cannot be
    // averaged away.
    double fromSet = 0.0, fromFar = 0.0;
    for (size_t i = 0; i < centred.size(); ++i) {
        fromSet = std::max(fromSet, double(std::fabs(centred[i] - set[i])));
        fromFar = std::max(fromFar, double(std::fabs(centred[i] - far[i])));
    }
    EXPECT_LE(fromSet, 1.0 / 255.0) << "the centre lies at 2 m: the same picture as focusing at 2 m";
    EXPECT_GT(fromFar, 0.1) << "focusing at 7 m blurs another part";
    // In focus, a pixel keeps its own colour; out of it, it takes its neighbours'.
    for (const auto& [x, y, sharp] : {std::tuple {16u, 16u, true}, std::tuple {11u, 20u, true},
             std::tuple {2u, 3u, false}, std::tuple {29u, 28u, false}}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        double difference = 0.0;
        // Alpha is left out. The source bytes and the returned floats are both red first, so the
        // channel index serves for both.
        for (uint32_t c = 0; c < 3; ++c)
            difference += std::fabs(centred[(y * size + x) * 4 + c] - bytes[(y * size + x) * 4 + c] / 255.0);
        // The sum covers three channels, so 3 / 255 allows each one a single 8-bit step of
        // rounding.
        if (sharp)
            EXPECT_LE(difference, 3.0 / 255.0);
        else
            EXPECT_GT(difference, 0.05);
    }
}

TEST_F(PostPassVariantsTest, EachToneMappingModeKeepsItsCurveAndInfinityStaysWhite)
{
    const BuiltinPipelines& p = renderer.pipelines().builtin();
    ASSERT_TRUE(p.blitPipeline);
    // One row: infinity, the largest half, 2, 0.5 and 0 on every channel.
    const float inputs[] = {INFINITY, 65504.0f, 2.0f, 0.5f, 0.0f};
    constexpr uint32_t w = 5;
    std::vector<uint16_t> halves;
    // Infinity is written as its half-float bit pattern, exponent 31 with an empty mantissa, so
    // the input does not depend on how the converter treats it.
    for (float v : inputs)
        for (int c = 0; c < 4; ++c)
            halves.push_back(std::isinf(v) ? uint16_t(0x7c00) : HdrImage::floatToHalf(v));
    const auto source = texture(PixelFormat::RGBA16Float, w, 1);
    source->replaceRegion(GPU::Region::make2D(0, 0, w, 1), 0, halves.data(), size_t(w) * 8);
    // The expected curve in double precision. For an input of 2, mode 0 gives 2, which is clamped
    // to 1 later; mode 1 gives 10.1 / 11.04, about 0.915; mode 2 gives 2 / 3.
    const auto curve = [](int mode, double x) {
        if (mode == 1)
            return x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14);
        return mode == 2 ? x / (1.0 + x) : x;
    };
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        // The remaining fields keep their defaults and must leave the colour alone, as the result
        // is compared with the bare curve.
        CompositeUniforms uniforms;
        uniforms.toneMapping = float(mode);
        const auto target = texture(PixelFormat::BGRA8Unorm, w, 1);
        GPU::SamplerDescriptor samplerDesc;
        const auto sampler = renderer.getDevice()->newSamplerState(samplerDesc);
        auto commandBuffer = renderer.getCommandQueue()->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
        ASSERT_NE(encoder, nullptr);
        encoder->setRenderPipelineState(p.blitPipeline);
        encoder->setViewport({0.0, 0.0, double(w), 1.0, 0.0, 1.0});
        encoder->setFragmentBytes(&uniforms, sizeof(uniforms), 0);
        encoder->setFragmentTexture(source, 0);
        encoder->setFragmentSamplerState(sampler, 0);
        encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        std::vector<uint8_t> bytes(size_t(w) * 4);
        ASSERT_TRUE(target->getBytes(bytes.data(), size_t(w) * 4, GPU::Region::make2D(0, 0, w, 1), 0));
        for (uint32_t x = 0; x < w; ++x) {
            SCOPED_TRACE(inputs[x]);
            // Infinity is handled apart because both fractions would become infinity over
            // infinity, which is NaN, and clamping does not remove that. The largest half needs no
            // such care: mode 1 tends to 2.51 / 2.43, just above 1, and is clamped.
            const double expected
                = std::isinf(inputs[x]) ? 1.0 : std::clamp(curve(mode, double(inputs[x])), 0.0, 1.0);
            // The target stores blue first, but each input has equal channels, so no reordering is
            // needed. The tolerance of 1 also covers halfway values such as 0.5 x 255 = 127.5.
            for (uint32_t c = 0; c < 3; ++c)
                EXPECT_NEAR(bytes[x * 4 + c], expected * 255.0, 1.0);
        }
    }
}

TEST_F(PostPassVariantsTest, CompositeReadsItsOwnTexelOnlyAtTheViewportSize)
{
    struct Case {
        uint32_t sourceWidth, sourceHeight;
        float viewportWidth, viewportHeight;
        uint32_t bits;
    };
    // The viewport is in floats and must match exactly: 1280.5 would equal 1280 if it were
    // truncated first. An empty source gets no bit even though its size equals the viewport's,
    // while 1 x 1 is a valid match. The 64 is the bit that compositePipeline takes.
    const Case cases[] = {
        {1280, 720, 1280.0f, 720.0f, 64},
        {1280, 720, 1281.0f, 720.0f, 0},
        {1280, 720, 1280.0f, 721.0f, 0},
        {1280, 720, 1280.5f, 720.0f, 0},
        {640, 360, 1280.0f, 720.0f, 0},
        {1, 1, 1.0f, 1.0f, 64},
        {0, 0, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " in "
            + std::to_string(c.viewportWidth) + "x" + std::to_string(c.viewportHeight));
        EXPECT_EQ(CompositeSourceBits(c.sourceWidth, c.sourceHeight, c.viewportWidth, c.viewportHeight), c.bits);
    }
    // Aberration samples around each pixel: its composite keeps the filtered reads.
    EXPECT_EQ(renderer.pipelines().compositePipeline(false, 2 | 64),
        renderer.pipelines().compositePipeline(false, 2));
}

TEST_F(PostPassVariantsTest, UnfilteredOwnTexelCompositeDrawsWhatTheFilteredOneDraws)
{
    // An odd-sized half-float scene colour with values past 1 and a bloom level of half its size.
    constexpr uint32_t w = 37, h = 21, bw = 19, bh = 11;
    std::mt19937 random(11);
    const auto source = randomHalfTexture(w, h, random, 3.0f);
    std::vector<uint32_t> packed(size_t(bw) * bh);
    for (uint32_t& t : packed)
        t = (12u + random() % 4) << 6 | (12u + random() % 4) << 17 | (12u + random() % 4) << 27;
    const auto bloom = texture(PixelFormat::RG11B10Float, bw, bh);
    bloom->replaceRegion(GPU::Region::make2D(0, 0, bw, bh), 0, packed.data(), size_t(bw) * 4);

    CompositeUniforms uniforms;
    uniforms.toneMapping = 1.0f;
    uniforms.vignette = 1.0f;
    BloomUniforms bloomUniforms;
    bloomUniforms.values[0] = 0.5f;
    // Captures the uniform blocks by reference, so the value that the loop below writes before
    // each call is the one drawn with.
    const auto picture = [&](bool withBloom, const GPU::Ref<GPU::RenderPipelineState>& pipeline) {
        const auto target = texture(PixelFormat::BGRA8Unorm, w, h);
        EXPECT_TRUE(fullscreen(pipeline, target, {}, [&](GPU::RenderCommandEncoder& encoder) {
            encoder.setFragmentTexture(source, 0);
            // The two kinds of pipeline number their inputs differently: with bloom, the bloom
            // block takes slot 0 and moves the composite block to slot 1.
            if (withBloom) {
                encoder.setFragmentBytes(&bloomUniforms, sizeof(bloomUniforms), 0);
                encoder.setFragmentBytes(&uniforms, sizeof(uniforms), 1);
                encoder.setFragmentTexture(bloom, 1);
            } else {
                encoder.setFragmentBytes(&uniforms, sizeof(uniforms), 0);
            }
        }));
        std::vector<uint8_t> bytes(size_t(w) * h * 4);
        EXPECT_TRUE(target->getBytes(bytes.data(), size_t(w) * 4, GPU::Region::make2D(0, 0, w, h), 0));
        return bytes;
    };
    for (bool withBloom : {false, true}) {
        for (uint32_t effects : {0u, 1u}) {
            SCOPED_TRACE(std::string(withBloom ? "bloom" : "blit") + " effects " + std::to_string(effects));
            // The uniform follows the low bit of the effects, so the block and the chosen variant
            // agree on whether the effect is on.
            uniforms.fxaa = float(effects & 1u);
            const auto& filteredPipeline = renderer.pipelines().compositePipeline(withBloom, effects);
            const auto& ownPipeline = renderer.pipelines().compositePipeline(withBloom, effects | 64u);
            ASSERT_TRUE(filteredPipeline && ownPipeline);
            // If the lookup ignored the extra bit, the same pipeline would be drawn twice and the
            // comparison would always pass.
            ASSERT_NE(filteredPipeline, ownPipeline);
            const std::vector<uint8_t> filtered = picture(withBloom, filteredPipeline);
            const std::vector<uint8_t> own = picture(withBloom, ownPipeline);
            ASSERT_EQ(filtered.size(), own.size());
            int largest = 0;
            for (size_t i = 0; i < own.size(); ++i)
                largest = std::max(largest, std::abs(int(filtered[i]) - int(own[i])));
            // At equal sizes a filtered read lands on the texel's centre and should return that
            // texel, so only one 8-bit step of rounding is allowed.
            EXPECT_LE(largest, 1);
            EXPECT_GT(*std::max_element(own.begin(), own.end()), 100) << "the picture is not blank";
        }
    }
}

} // namespace
