// The fog build's pipeline variants: which features a fog block needs, and that the variant chosen for a
// block fills the fog and scattering volumes as the build with every feature does.
#include "Assets/Images/HdrImage.h"
#include "Core/Math/Matrix4x4.h"
#include "Rendering/ClusteredLightingPass.h"
#include "Rendering/Frame/PostEffects/ReflectionsAndFog.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Scene/SceneSettings.h"
#include "Support/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Both the rig's builds and the apply tests start from this block, so its camera range of 0.1 to
// 60 and its 8 slices have to agree with the rig's projection and with `kD`. `settings` is a local
// whose address is only needed while `BuildFogParams` runs; the block itself goes back by value.
FogParamsGPU sceneFogBlock()
{
    SceneFogSettings settings;
    settings.enabled = true;
    settings.density = 0.2f;
    settings.volumetricScattering = 1.0f;
    FogParamsInputs in;
    in.fog = true;
    in.settings = &settings;
    in.sunIntensity = 3.0f;
    in.sunDirection = Math::Vector3 {0.3f, -0.8f, 0.2f}.normalized();
    in.cameraNear = 0.1f;
    in.cameraFar = 60.0f;
    in.sliceCount = 8;
    return BuildFogParams(in);
}

// Each row edits a fresh scene block and names the exact feature mask expected, so a bit too many
// fails just as a bit too few does. No device is needed here, as the choice depends only on the
// block and the local-light flag.
TEST(FogVolumeVariants, EachFeatureIsCompiledInWhenTheBlockCanUseIt)
{
    struct Case {
        const char* name;
        void (*edit)(FogParamsGPU&);
        bool localLights;
        uint32_t features;
    };
    const Case cases[] = {
        {"sun only", [](FogParamsGPU&) {}, false, 0},
        {"shadowed sun", [](FogParamsGPU& b) { b.sunShadowed = 1.0f; }, false, FogVolumeSunShadow},
        {"local lights", [](FogParamsGPU&) {}, true, FogVolumeLocalLights},
        {"baked lighting", [](FogParamsGPU& b) { b.bakedLighting[0] = 1.0f; }, false, FogVolumeBakedLighting},
        {"usable history",
            [](FogParamsGPU& b) {
                // The history bit needs both the usable flag and a weight above zero. The next
                // three rows each break one of these conditions and expect a mask of 0.
                b.historyUsable = 1.0f;
                b.historyWeight = 0.9f;
            },
            false, FogVolumeHistory},
        {"history of weight 0",
            [](FogParamsGPU& b) {
                b.historyUsable = 1.0f;
                b.historyWeight = 0.0f;
            },
            false, 0},
        {"history of NaN weight",
            [](FogParamsGPU& b) {
                b.historyUsable = 1.0f;
                // NaN fails every ordered comparison, so a test written as "weight > 0" turns it
                // down, while one written as "not weight <= 0" would let it through. This row pins
                // the first behaviour.
                b.historyWeight = std::numeric_limits<float>::quiet_NaN();
            },
            false, 0},
        {"unusable history", [](FogParamsGPU& b) { b.historyWeight = 0.9f; }, false, 0},
        {"height fog", [](FogParamsGPU& b) { b.heightFog = 1.0f; }, false, FogVolumeHeightFog},
        // Flashlight-only fog reads neither the sun, the cluster lists nor the baked set.
        {"flashlight only",
            [](FogParamsGPU& b) {
                b.flashlightOnly = 1.0f;
                b.sunShadowed = 1.0f;
                b.bakedLighting[0] = 1.0f;
            },
            true, FogVolumeFlashlight},
        {"everything",
            [](FogParamsGPU& b) {
                // Flashlight-only fog rules out the sun shadow, light list and baked bits, so the
                // largest mask an ordinary block reaches here is all features less the flashlight.
                b.sunShadowed = 1.0f;
                b.bakedLighting[0] = 1.0f;
                b.historyUsable = 1.0f;
                b.historyWeight = 0.5f;
                b.heightFog = 1.0f;
            },
            true, kFogVolumeAllFeatures & ~uint32_t(FogVolumeFlashlight)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FogParamsGPU block = sceneFogBlock();
        c.edit(block);
        EXPECT_EQ(FogVolumeVariant(block, c.localLights), c.features);
    }
}

/// A renderer's device with a 16 x 8 x 8 froxel volume, a patterned history (also bound as the baked
/// atlas), one light record and one-cluster light lists.
struct FogBuildRig {
    // The 2:1 width to height matches the projection's aspect, and the depth equals the
    // `sliceCount` given to `sceneFogBlock`. Change one of these and the others have to follow.
    static constexpr uint32_t kW = 16, kH = 8, kD = 8;

    // Returns early when the renderer does not start, leaving the textures and buffers null, so a
    // test has to assert `started` before it uses the rig.
    FogBuildRig()
    {
        LogCapture quiet;
        started = renderer.initialize(nullptr);
        device = renderer.getDevice();
        if (!started || !device)
            return;
        GPU::SamplerDescriptor desc;
        desc.minFilter = desc.magFilter = GPU::SamplerMinMagFilter::Linear;
        linear = device->newSamplerState(desc);
        history = volume();
        // Since 37 and 101 share no factor, 101 neighbouring values all differ, and the cycle does
        // not line up with the 4 channels or with a row. Values run from 0.05 to about 0.94: i = 1
        // gives 0.05 + 0.9 * 37 / 101, about 0.38. A texel read from the wrong place therefore
        // tends to show up as a difference.
        std::vector<uint16_t> pattern(size_t(kW) * kH * kD * 4);
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = HdrImage::floatToHalf(0.05f + 0.9f * float((i * 37) % 101) / 101.0f);
        // A half-float RGBA texel takes 8 bytes, so a row is 16 * 8 = 128 bytes and a slice 128 *
        // 8 = 1024.
        history->replaceRegion({{0, 0, 0}, {kW, kH, kD}}, 0, 0, pattern.data(), kW * 8, size_t(kW) * kH * 8);
        GPU::TextureDescriptor shadowDesc
            = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::Depth32Float, 64, 64, false);
        shadowDesc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        // Nothing here draws into this map. It fills the shadow slot of each build, and the zeroed
        // shadow records are what keep the sun unshadowed.
        shadow = device->newTexture(shadowDesc);

        // A perspective looking down -z with depth from 0 to 1: w is -z, z = -0.1 maps to depth 0
        // and z = -60 to depth 1. The vertical field of view is 1 radian, and dividing by 2 gives
        // the 2:1 aspect shared by the volume and the 32 x 16 apply view.
        projection = Math::Matrix4x4::Zero;
        const float f = 1.0f / std::tan(0.5f);
        projection(0, 0) = f / 2.0f;
        projection(1, 1) = f;
        projection(2, 2) = 60.0f / (0.1f - 60.0f);
        projection(2, 3) = 0.1f * 60.0f / (0.1f - 60.0f);
        projection(3, 2) = -1.0f;
        const Math::Matrix4x4 inverse = projection.inversed();
        // Seven matrices of 16 floats fill the first 112 entries and the last 8 stay zero. With an
        // identity view, view space and world space coincide and a view-projection is just the
        // projection, which is why the same few matrices repeat. Their order is the layout the
        // shaders read.
        std::vector<float> frame(120, 0.0f);
        const Math::Matrix4x4 matrices[7] = {Math::Matrix4x4::Identity, projection, projection, inverse,
            projection, Math::Matrix4x4::Identity, inverse};
        for (int m = 0; m < 7; ++m)
            std::memcpy(&frame[size_t(m) * 16], matrices[m].m, 64);
        frameUniforms = device->newBuffer(frame.data(), frame.size() * sizeof(float), 0);

        // A volumetric spot light at the camera looking down the view, bright enough to show in every slice.
        LightGPUData light;
        light.viewPosition = Math::Vector3 {0.2f, 0.1f, 0.0f};
        // The light reaches 30 metres, half of the far distance, and its cone fades between the
        // cosines 0.95 and 0.8; the inner cosine must be the larger, being the narrower angle.
        light.invRange = 1.0f / 30.0f;
        light.viewDirection = Math::Vector3 {0.0f, 0.0f, -1.0f};
        light.type = 2.0f;
        light.color = Math::Vector3 {1.0f, 0.5f, 0.25f};
        light.intensity = 40.0f;
        light.cosInnerAngle = 0.95f;
        light.cosOuterAngle = 0.8f;
        light.volumetricIntensity = 1.0f;
        // The flag bits are stored as a float value, hence the conversion by value and not a bit
        // copy.
        light.flags = static_cast<float>(LightGPUData::Volumetric);
        lights = device->newBuffer(&light, sizeof(light), 0);
        ClusterParamsGPU cluster = ClusterParamsGPU::make(projection, 1, 1, 1, 1, 16, kW, kH, 0.1f, 60.0f);
        clusterParams = device->newBuffer(&cluster, sizeof(cluster), 0);
        // The one cluster lists a single entry, and that entry is index 0, the only record in
        // `lights`.
        const uint32_t header[4] = {0, 1, 0, 0};
        headers = device->newBuffer(header, sizeof(header), 0);
        const uint32_t index = 0;
        indices = device->newBuffer(&index, sizeof(index), 0);
        // These zeros fill each buffer slot a build has no data for, and they replace the cluster
        // parameters when the lights are to be left out.
        const std::vector<uint8_t> zeros(1024, 0);
        zeroBuffer = device->newBuffer(zeros.data(), zeros.size(), 0);
        // One baked volume around the first metres of the view: (min, fade), (max, 1 / spacing), (dims, z).
        const float rows[12] = {-3, -3, -12, 0.5f, 3, 3, 0, 1, kW, kH, kD, 0};
        // The dims in the last row are those of the history texture, because `build` binds that
        // texture as the baked atlas too. They must also match the `bakedVolume` numbers in the
        // baked lighting case.
        bakedVolumes = device->newBuffer(rows, sizeof(rows), 0);
    }

    // Both usages are needed: a build writes into such a volume, and the history made here is read
    // by the builds and by the fog apply.
    GPU::Ref<GPU::Texture> volume() const
    {
        GPU::TextureDescriptor desc;
        desc.textureType = GPU::TextureType::Type3D;
        desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
        desc.width = kW;
        desc.height = kH;
        desc.depth = kD;
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
        return device->newTexture(desc);
    }

    /// The fog volume then the scattering volume `pipeline` builds from `block`, as floats; the light record
    /// is listed with `withLights`, else the lists are empty.
    std::vector<float> build(
        const GPU::Ref<GPU::ComputePipelineState>& pipeline, const FogParamsGPU& block, bool withLights)
    {
        // New targets for each call, so two builds under comparison cannot share texels.
        GPU::Ref<GPU::Texture> fog = volume(), scattering = volume();
        auto commandBuffer = renderer.getCommandQueue()->commandBuffer();
        GPU::ComputeCommandEncoder* compute = commandBuffer->computeCommandEncoder();
        compute->setComputePipelineState(pipeline);
        compute->setTexture(fog, 0);
        compute->setTexture(history, 1);
        compute->setTexture(shadow, 2);
        // One patterned texture serves slots 3 to 6 as well as the history slot; both builds under
        // comparison see the same inputs.
        for (uint32_t i = 3; i < 7; ++i)
            compute->setTexture(history, i);
        compute->setTexture(scattering, 7);
        compute->setBuffer(frameUniforms, 0, 0);
        compute->setBytes(&block, sizeof(block), 1);
        compute->setBuffer(zeroBuffer, 0, 2);
        compute->setBuffer(lights, 0, 3);
        compute->setBuffer(headers, 0, 4);
        compute->setBuffer(indices, 0, 5);
        // The headers and indices stay bound either way. Zeroed cluster parameters alone are what
        // empty the lists, so the pipeline sees the same set of bindings in both modes.
        compute->setBuffer(withLights ? clusterParams : zeroBuffer, 0, 6);
        compute->setBuffer(zeroBuffer, 0, 7);
        compute->setBuffer(zeroBuffer, 0, 8);
        compute->setBuffer(zeroBuffer, 0, 9);
        compute->setBuffer(zeroBuffer, 0, 10);
        compute->setBuffer(bakedVolumes, 0, 11);
        compute->setSamplerState(renderer.defaults().shadowCompareSamplerRef(), 0);
        compute->setSamplerState(linear, 1);
        // Rounds up to whole groups: (16 + 7) / 8 = 2 across and (8 + 7) / 8 = 1 down, each of 8 x
        // 8 x 1 threads. That is one thread per froxel column, with the 8 slices left to the
        // kernel.
        compute->dispatchThreadgroups({(kW + 7) / 8, (kH + 7) / 8, 1}, {8, 8, 1});
        compute->endEncoding();
        commandBuffer->commit();
        // The readback below is done by the CPU, so the GPU has to be finished first.
        commandBuffer->waitUntilCompleted();
        std::vector<float> out;
        // The order matters to the caller: 4096 floats of fog come first, then 4096 of scattering,
        // and the variant test finds the scattering by taking the second half.
        for (const auto& texture : {fog, scattering}) {
            std::vector<uint16_t> texels(size_t(kW) * kH * kD * 4);
            EXPECT_TRUE(texture->getBytes(
                texels.data(), kW * 8, size_t(kW) * kH * 8, {{0, 0, 0}, {kW, kH, kD}}, 0, 0));
            for (const uint16_t h : texels)
                out.push_back(HdrImage::halfToFloat(h));
        }
        return out;
    }

    // Members are destroyed in reverse order, so the textures and buffers below go before the
    // renderer whose device made them. Keep the renderer first; `device` is a plain pointer
    // obtained from it.
    Renderer renderer;
    bool started = false;
    GPU::Device* device = nullptr;
    Math::Matrix4x4 projection;
    GPU::Ref<GPU::SamplerState> linear;
    GPU::Ref<GPU::Texture> history, shadow;
    GPU::Ref<GPU::Buffer> frameUniforms, lights, clusterParams, headers, indices, zeroBuffer, bakedVolumes;
};

// Builds each block twice from the same inputs, once with every feature and once with the chosen
// variant, and compares the two. Further checks make sure that a match means something: the
// variant is a different pipeline, the fog is lit, and the feature had an effect.
TEST(FogVolumeVariants, TheChosenVariantBuildsTheVolumesOfTheFullBuild)
{
    FogBuildRig rig;
    ASSERT_TRUE(rig.started);
    const auto& full = rig.renderer.pipelines().builtin().fogVolumePipeline;
    ASSERT_TRUE(full);
    struct Case {
        const char* name;
        void (*edit)(FogParamsGPU&, const Math::Matrix4x4& projection);
        bool localLights;
        bool flashlight = false;
        /// The feature changes the volumes (zero shadow records leave the sun unshadowed).
        bool shows = true;
    };
    const Case cases[] = {
        {"sun only", [](FogParamsGPU&, const Math::Matrix4x4&) {}, false},
        {"shadowed sun",
            [](FogParamsGPU& b, const Math::Matrix4x4&) {
                // One shadow record, at index 0, which lies in the zeroed buffer. The code path
                // runs but the result stays that of an unshadowed sun, so this case sets `shows`
                // to false.
                b.sunShadowed = 1.0f;
                b.sunShadowCount = 1.0f;
                b.sunShadowIndex = 0.0f;
            },
            false, false, false},
        {"height fog",
            [](FogParamsGPU& b, const Math::Matrix4x4&) {
                b.heightFog = 1.0f;
                b.height = -0.5f;
                b.heightFalloff = 0.7f;
            },
            false},
        {"history",
            [](FogParamsGPU& b, const Math::Matrix4x4& projection) {
                b.historyUsable = 1.0f;
                b.historyWeight = 0.6f;
                // The previous view-projection equals the current one, as for a camera that has
                // not moved, so each froxel looks up its own place in the history.
                std::memcpy(b.previousViewProjection, projection.m, 64);
            },
            false},
        {"local light", [](FogParamsGPU&, const Math::Matrix4x4&) {}, true},
        {"baked lighting",
            [](FogParamsGPU& b, const Math::Matrix4x4&) {
                b.bakedLighting[0] = 1.0f;
                b.bakedLighting[1] = 2.0f;
                // The atlas size has to be that of the texture really bound, 16 x 8 x 8.
                b.bakedVolume[0] = 1.0f;
                b.bakedVolume[1] = float(FogBuildRig::kW);
                b.bakedVolume[2] = float(FogBuildRig::kH);
                b.bakedVolume[3] = float(FogBuildRig::kD);
            },
            false},
        {"flashlight only",
            [](FogParamsGPU& b, const Math::Matrix4x4&) {
                b.flashlightOnly = 1.0f;
                b.flashlightIndex = 1.0f;
                b.flashlightListed = 1.0f;
            },
            false, true},
        {"height fog with history and a local light",
            [](FogParamsGPU& b, const Math::Matrix4x4& projection) {
                b.heightFog = 1.0f;
                b.heightFalloff = 0.3f;
                b.historyUsable = 1.0f;
                b.historyWeight = 0.3f;
                std::memcpy(b.previousViewProjection, projection.m, 64);
            },
            true},
    };
    // The baseline is the unedited block without lights, against which each case must show a
    // difference.
    const std::vector<float> plain = rig.build(full, sceneFogBlock(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FogParamsGPU block = sceneFogBlock();
        c.edit(block, rig.projection);
        const uint32_t variant = FogVolumeVariant(block, c.localLights);
        // With the full mask the comparison below would set the full build against itself and
        // prove nothing.
        ASSERT_NE(variant, kFogVolumeAllFeatures) << "the case must leave a feature out";
        LogCapture log;
        const auto pipeline = rig.renderer.pipelines().fogVolumePipeline(variant);
        EXPECT_EQ(log.errors(), "");
        ASSERT_TRUE(pipeline);
        // The full build is also what a request returns when its variant cannot be made, so
        // without this check such a fallback would pass unnoticed.
        ASSERT_NE(pipeline, full);
        // The flashlight comes from the light record too, so its case binds the lists although
        // `FogVolumeVariant` was told there are no local lights.
        const bool lists = c.localLights || c.flashlight;
        const std::vector<float> expected = rig.build(full, block, lists);
        const std::vector<float> actual = rig.build(pipeline, block, lists);
        ASSERT_EQ(actual.size(), expected.size());
        float light = 0.0f, worst = 0.0f;
        for (size_t i = 0; i < expected.size(); ++i) {
            // Looks only at the colour of the scattering half and skips every fourth float, the
            // alpha: of 8192 floats it starts at 4096 and leaves out 4099, 4103 and so on.
            if (i >= expected.size() / 2 && i % 4 != 3)
                light = std::max(light, expected[i]);
            // A relative error with a floor of 1e-3, so values near zero do not blow it up. An
            // expected 0.5 against 0.5005 gives 0.0005 / 0.501, about 0.001, within the limit of
            // 2e-3; an expected 0 tolerates just under 2e-6.
            worst = std::max(worst, std::fabs(actual[i] - expected[i]) / (1e-3f + std::fabs(expected[i])));
        }
        EXPECT_GT(light, 1e-3f) << "the case must light the fog";
        // Variant 0 is the unedited block, which equals the baseline by design.
        if (c.shows && variant != 0) {
            EXPECT_NE(expected, plain) << "the feature must change the volumes";
        }
        EXPECT_LT(worst, 2e-3f);
        // The variant is made once.
        EXPECT_EQ(rig.renderer.pipelines().fogVolumePipeline(variant), pipeline);
    }
}

TEST(FogVolumeVariants, AVariantThatCannotBeMadeIsReportedOnceAndTheFullBuildServes)
{
    FogBuildRig rig;
    ASSERT_TRUE(rig.started);
    // Takes its own handle and not a reference into the pipeline set, so the comparisons below
    // still use the original state after the library is replaced.
    const auto full = rig.renderer.pipelines().builtin().fogVolumePipeline;
    ASSERT_TRUE(full);
    // A library without the kernel: the built states stay, later variants cannot be made.
    rig.renderer.setShaderLibrary(GPU::Library::loadFromMemory("SOLVARIN-SHADER-LIBRARY 1\nend\n", nullptr));
    // The 48 in the expected message is this mask printed in decimal.
    const uint32_t variant = FogVolumeHistory | FogVolumeHeightFog;
    {
        LogCapture log;
        EXPECT_EQ(rig.renderer.pipelines().fogVolumePipeline(variant), full);
        EXPECT_EQ(log.errors(),
            "Failed to create fog volume pipeline variant 48\n"
            "Error: Function 'fog_volume_build' is not in the shader library\n");
    }
    // A second capture separates later messages from the first report. It covers both the repeated
    // request and the full mask, which is served by the full build with no attempt to make a
    // variant.
    LogCapture again;
    EXPECT_EQ(rig.renderer.pipelines().fogVolumePipeline(variant), full);
    EXPECT_EQ(rig.renderer.pipelines().fogVolumePipeline(kFogVolumeAllFeatures), full);
    EXPECT_EQ(again.errors(), "") << "reported once";
}

/// A 32 x 16 view for the fog apply: colour ramps, depths from near to the sky (every seventh pixel), drawn
/// into the view's colour format with the rig's patterned volume as the fog.
struct FogApplyView {
    static constexpr uint32_t kW = 32, kH = 16;

    // Keeps a reference to the rig, which therefore has to outlive the view; the tests declare the
    // rig first.
    explicit FogApplyView(FogBuildRig& rig)
        : rig(rig)
    {
        auto color = texture(GPU::PixelFormat::RGBA32Float), depth = texture(GPU::PixelFormat::R32Float);
        colors.resize(size_t(kW) * kH * 4);
        depths.resize(size_t(kW) * kH);
        // Each channel steps at its own rate through 17 levels from 0 to 1: pixel 5 gets 15/16,
        // 3/16, 8/16 and 13/16. Depths other than the sky's run from 0.9 to about 0.992, roughly 1
        // to 10.7 metres in the rig's projection, which puts surfaces on both sides of the first
        // air slice's centre at 7.8 metres.
        for (uint32_t i = 0; i < kW * kH; ++i) {
            for (uint32_t c = 0; c < 4; ++c)
                colors[i * 4 + c] = float((i * (c + 3)) % 17) / 16.0f;
            depths[i] = i % 7 == 0 ? 1.0f : 0.9f + 0.1f * float(i % 13) / 13.0f;
        }
        color->replaceRegion(GPU::Region::make2D(0, 0, kW, kH), 0, colors.data(), kW * 16);
        depth->replaceRegion(GPU::Region::make2D(0, 0, kW, kH), 0, depths.data(), kW * 4);
        colorTexture = color;
        depthTexture = depth;
    }

    // Used for the inputs, which are sampled, and for the target in `apply`, which is drawn into.
    GPU::Ref<GPU::Texture> texture(GPU::PixelFormat format) const
    {
        GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(format, kW, kH, false);
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        return rig.device->newTexture(desc);
    }

    /// The fogged view as floats, with `air` as the aerial-perspective table.
    std::vector<float> apply(const BuiltinPipelines::RenderRef& pipeline, const FogParamsGPU& block,
        const GPU::Ref<GPU::Texture>& air)
    {
        // The target follows the pipeline's own colour format, but the readback below decodes
        // 8-byte half-float texels. Callers therefore have to switch the renderer to `RGBA16Float`
        // with `ensureRenderTargets` before they pick a pipeline.
        auto target = texture(pipeline->descriptor().colorAttachments[0].pixelFormat);
        auto commandBuffer = rig.renderer.getCommandQueue()->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        encoder->setViewport({0.0, 0.0, double(kW), double(kH), 0.0, 1.0});
        encoder->setFragmentBuffer(rig.frameUniforms, 0, 0);
        encoder->setFragmentBytes(&block, sizeof(block), 1);
        encoder->setFragmentTexture(colorTexture, 0);
        encoder->setFragmentTexture(depthTexture, 1);
        encoder->setFragmentTexture(rig.history, 2);
        encoder->setFragmentTexture(air, 3);
        encoder->setFragmentSamplerState(rig.linear, 0);
        // A single triangle covers the view; no vertex buffer is bound, so its corners come from
        // the vertex shader.
        encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        std::vector<uint16_t> texels(size_t(kW) * kH * 4);
        EXPECT_TRUE(target->getBytes(texels.data(), kW * 8, GPU::Region::make2D(0, 0, kW, kH), 0));
        std::vector<float> out;
        for (const uint16_t h : texels)
            out.push_back(HdrImage::halfToFloat(h));
        return out;
    }

    FogBuildRig& rig;
    std::vector<float> colors, depths;
    GPU::Ref<GPU::Texture> colorTexture, depthTexture;
};

TEST(FogApplyVariants, WithoutHeightFogTheApplyLeavesTheHeightTermOutAndLooksTheSame)
{
    FogBuildRig rig;
    ASSERT_TRUE(rig.started);
    // Half-float render targets: both apply pipelines follow the colour format.
    rig.renderer.ensureRenderTargets(32, 16, 1, static_cast<int32_t>(GPU::PixelFormat::RGBA16Float));
    const BuiltinPipelines& pipelines = rig.renderer.pipelines().builtin();
    ASSERT_TRUE(pipelines.fogPipeline && pipelines.fogWithoutHeightPipeline);
    EXPECT_EQ(pipelines.fogWithoutHeightPipeline->descriptor().colorAttachments[0].pixelFormat,
        GPU::PixelFormat::RGBA16Float);
    FogParamsGPU block = sceneFogBlock();
    // The scene block has no height fog, so the cheaper pipeline must be chosen; setting only
    // `heightFog` below must bring back the full one.
    EXPECT_EQ(FogApplyPipeline(pipelines, block), pipelines.fogWithoutHeightPipeline);
    FogParamsGPU height = block;
    height.heightFog = 1.0f;
    EXPECT_EQ(FogApplyPipeline(pipelines, height), pipelines.fogPipeline);

    // `apply` reads the target as half floats, so a pipeline in any other format has to stop the
    // test here.
    ASSERT_EQ(
        pipelines.fogPipeline->descriptor().colorAttachments[0].pixelFormat, GPU::PixelFormat::RGBA16Float);
    FogApplyView view(rig);
    const auto& air = rig.renderer.defaults().clearAirTable();
    const std::vector<float> full = view.apply(pipelines.fogPipeline, block, air);
    const std::vector<float> variant = view.apply(pipelines.fogWithoutHeightPipeline, block, air);
    // Exact equality, unlike the tolerance for the volumes: leaving the height term out must not
    // alter a single value. The next check rules out two images that agree only because both are
    // black.
    EXPECT_EQ(variant, full);
    EXPECT_NE(full, std::vector<float>(full.size(), 0.0f));
}

// The air of the aerial-perspective table dims each surface by its transmittance and adds its light, in full
// beyond the first slice's centre and in proportion nearer; the sky already holds its air and is left alone.
// The clear-air table changes nothing.
TEST(FogApplyVariants, TheAerialPerspectiveTableDimsAndLightsSurfacesButNotTheSky)
{
    FogBuildRig rig;
    ASSERT_TRUE(rig.started);
    rig.renderer.ensureRenderTargets(32, 16, 1, static_cast<int32_t>(GPU::PixelFormat::RGBA16Float));
    const BuiltinPipelines& pipelines = rig.renderer.pipelines().builtin();
    ASSERT_TRUE(pipelines.fogWithoutHeightPipeline);
    // No fog density: what the fog adds is the same with either table, so the difference is the air alone.
    FogParamsGPU block = sceneFogBlock();
    block.density = 0.0f;
    constexpr uint32_t kSlices = 32;
    GPU::TextureDescriptor desc;
    desc.textureType = GPU::TextureType::Type3D;
    desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
    desc.width = desc.height = desc.depth = kSlices;
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Shared;
    auto table = rig.device->newTexture(desc);
    ASSERT_TRUE(table);
    const float light[3] = {0.01f, 0.02f, 0.05f};
    const float transmittance = 0.5f;
    std::vector<uint16_t> texels(size_t(kSlices) * kSlices * kSlices * 4);
    // Every texel holds the same light and transmittance, so the result does not depend on where
    // in the table a pixel looks, only on how large a share of the air it takes.
    for (size_t i = 0; i < texels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c)
            texels[i + c] = HdrImage::floatToHalf(light[c]);
        texels[i + 3] = HdrImage::floatToHalf(transmittance);
    }
    table->replaceRegion({{0, 0, 0}, {kSlices, kSlices, kSlices}}, 0, 0, texels.data(), kSlices * 8,
        size_t(kSlices) * kSlices * 8);

    FogApplyView view(rig);
    const auto& pipeline = pipelines.fogWithoutHeightPipeline;
    const std::vector<float> clear = view.apply(pipeline, block, rig.renderer.defaults().clearAirTable());
    const std::vector<float> hazy = view.apply(pipeline, block, table);
    // The view's metres at each depth, through the rig's projection (near 0.1, far 60).
    const auto metresAt = [](float depth) {
        const float n = 0.1f, f = 60.0f;
        return n * f / (f - depth * (f - n));
    };
    // Slice distance grows with the square of the slice coordinate, so the first centre, at 0.5 /
    // 32 of the range, lies at 32000 * (1 / 64)^2 = 7.8125 metres.
    const float firstCentreMetres = 32000.0f * (0.5f / kSlices) * (0.5f / kSlices);
    size_t far = 0, near = 0;
    for (uint32_t i = 0; i < FogApplyView::kW * FogApplyView::kH; ++i) {
        SCOPED_TRACE(i);
        const float depth = view.depths[i];
        for (uint32_t c = 0; c < 3; ++c) {
            // Both images share the fog and the view, so subtracting them leaves what the table
            // did. The sky must match exactly, not just closely.
            const float difference = hazy[i * 4 + c] - clear[i * 4 + c];
            if (depth >= 1.0f) {
                EXPECT_EQ(difference, 0.0f) << "the sky";
                continue;
            }
            // The distance is measured along the ray, at least the depth's distance along the view axis.
            const float share = std::min(metresAt(depth) / firstCentreMetres, 1.0f);
            // In full air a red value of 0.5 should change by 0.5 * (0.5 - 1) + 0.01 * 6 = -0.19.
            const float expected
                = share * (view.colors[i * 4 + c] * (transmittance - 1.0f) + light[c] * 6.0f);
            // The ray is at least as long as the axis distance, so a share of 1 here is certain to
            // be 1 in the shader and the value can be checked closely. A smaller share is only a
            // lower bound, so the other branch checks just the upper limit.
            if (share >= 1.0f) {
                EXPECT_NEAR(difference, expected, 0.01f + 0.01f * std::fabs(expected));
                // Counts a pixel once, on its first channel.
                far += c == 0;
            } else {
                // Nearer than the first slice: partial, and never more than the full air.
                const float full = view.colors[i * 4 + c] * (transmittance - 1.0f) + light[c] * 6.0f;
                EXPECT_LE(std::fabs(difference), std::fabs(full) + 0.01f);
                near += c == 0;
            }
        }
        // Runs for sky pixels too, as the `continue` above leaves only the channel loop.
        EXPECT_EQ(hazy[i * 4 + 3], clear[i * 4 + 3]) << "alpha stays";
    }
    // Both kinds of surface must have occurred, or one of the branches above would have passed
    // without testing anything.
    EXPECT_GT(far, 0u);
    EXPECT_GT(near, 0u);
}

} // namespace
