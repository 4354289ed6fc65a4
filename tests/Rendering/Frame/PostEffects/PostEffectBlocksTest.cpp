// The blocks the late screen passes send, and the rules that decide which of them run.
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/PostEffects/AmbientOcclusion.h"
#include "Rendering/Frame/PostEffects/PostProcessing.h"
#include "Rendering/Passes/VelocityPasses.h"
#include "Rendering/RendererFrameState.h"
#include "Scene/SceneSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Solvarin;

// Checks, on the CPU alone, the uniform blocks that the post effects send and the rules that
// choose their passes. Each test fills settings, feature flags or matrices, hands them to a
// builder or planner, and inspects the plain struct or list that comes back. No pass is drawn and
// no state is shared, so the tests can run in any order. Out-of-range, zero and NaN inputs appear
// beside ordinary ones, because the builders are expected to bring them into range before a shader
// reads them.
TEST(DepthOfFieldBlock, DefaultFlagWithinAThousandthOfTheDefaults)
{
    struct Case {
        float focus, aperture, sentFocus, sentAperture, flag;
    };
    // The flag needs both values near their defaults: aperture 2.85 alone, 0.05 off, is enough to
    // clear it. The last row shows the lower limits, where a focus of 0 is sent as 0.01 and an
    // aperture of 0 as 0.1.
    const Case cases[] = {
        {5.0f, 2.8f, 5.0f, 2.8f, 1.0f},
        {5.0005f, 2.8f, 5.0005f, 2.8f, 1.0f},
        {5.01f, 2.8f, 5.01f, 2.8f, 0.0f},
        {5.0f, 2.85f, 5.0f, 2.85f, 0.0f},
        // Just inside and just outside the thousandth, on both sides of both defaults.
        {5.0009f, 2.8f, 5.0009f, 2.8f, 1.0f},
        {5.0012f, 2.8f, 5.0012f, 2.8f, 0.0f},
        {4.9991f, 2.8f, 4.9991f, 2.8f, 1.0f},
        {4.9988f, 2.8f, 4.9988f, 2.8f, 0.0f},
        {5.0f, 2.8009f, 5.0f, 2.8009f, 1.0f},
        {5.0f, 2.8012f, 5.0f, 2.8012f, 0.0f},
        {5.0f, 2.7991f, 5.0f, 2.7991f, 1.0f},
        {5.0f, 2.7988f, 5.0f, 2.7988f, 0.0f},
        {0.0f, 0.0f, 0.01f, 0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.focus << " " << c.aperture);
        ScenePostProcessSettings post;
        post.dofFocusDistance = c.focus;
        post.dofAperture = c.aperture;
        const DepthOfFieldUniforms u = BuildDepthOfFieldUniforms(post, 200, 100);
        EXPECT_FLOAT_EQ(u.focusDistance, c.sentFocus);
        EXPECT_FLOAT_EQ(u.aperture, c.sentAperture);
        EXPECT_EQ(u.defaultFocus, c.flag);
        // The radius limit stays at 10 in every row, so it must not depend on focus or aperture.
        EXPECT_EQ(u.maxRadius, 10.0f);
        EXPECT_FLOAT_EQ(u.inverseWidth, 0.005f);
        EXPECT_FLOAT_EQ(u.inverseHeight, 0.01f);
    }
}

TEST(MotionBlurBlock, StrengthIsClampedAndMatricesKept)
{
    // The two matrices are marked in different elements, so a builder that swapped them would send
    // 0 where 3 or 4 is expected.
    Math::Matrix4x4 previous = Math::Matrix4x4::Identity, current = Math::Matrix4x4::Identity;
    previous.m[12] = 3.0f;
    current.m[13] = 4.0f;
    // NaN needs its own row: comparisons with NaN are false, so a plain clamp can let it through,
    // while the block must carry 0.
    for (const auto& [strength, sent] : {std::pair {-1.0f, 0.0f}, {0.4f, 0.4f}, {7.0f, 1.0f},
             {std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
        SCOPED_TRACE(strength);
        ScenePostProcessSettings post;
        post.motionBlurStrength = strength;
        const MotionBlurUniforms u = BuildMotionBlurUniforms(post, previous, current, 4, 2);
        EXPECT_EQ(u.strength, sent);
        EXPECT_EQ(u.previousViewProjection.m[12], 3.0f);
        EXPECT_EQ(u.viewProjection.m[13], 4.0f);
        EXPECT_EQ(u.inverseWidth, 0.25f);
        EXPECT_EQ(u.inverseHeight, 0.5f);
        EXPECT_EQ(u.reserved, 0.0f);
    }
}

TEST(BloomChain, OneLevelRunsOnlyThePrefilter)
{
    // With no levels there is no target to write, so even the prefilter must be left out.
    EXPECT_TRUE(BloomSteps(0).empty());
    const std::vector<BloomStep> one = BloomSteps(1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].kind, BloomStep::Kind::Prefilter);
    // Chain levels count from 0, so -1 marks a source that lies outside the chain.
    EXPECT_EQ(one[0].source, -1);
}

TEST(BloomChain, DownTheChainThenBackUp)
{
    using K = BloomStep::Kind;
    const std::vector<BloomStep> steps = BloomSteps(4);
    // Four levels make seven steps: one prefilter, three down and three up. The order matters,
    // since each step reads the level written just before it; the first upsample reads level 3 as
    // the last downsample left it.
    const std::vector<std::tuple<K, int, int>> expected = {{K::Prefilter, 0, -1}, {K::Downsample, 1, 0},
        {K::Downsample, 2, 1}, {K::Downsample, 3, 2}, {K::Upsample, 2, 3}, {K::Upsample, 1, 2}, {K::Upsample, 0, 1}};
    // This has to stop the test on a mismatch, because the loop below indexes both lists by the
    // length of one.
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].kind, std::get<0>(expected[i]));
        EXPECT_EQ(steps[i].target, std::get<1>(expected[i]));
        EXPECT_EQ(steps[i].source, std::get<2>(expected[i]));
    }
}

TEST(BloomChain, Blocks)
{
    ScenePostProcessSettings post;
    post.bloomThreshold = -2.0f;
    post.bloomIntensity = -1.0f;
    // 640 to 320 and 360 to 180 are both ratios of 2, and half of that is exactly the one-texel
    // minimum.
    BloomUniforms u = BuildBloomPrefilterUniforms(post, 640, 360, 320, 180);
    EXPECT_EQ(u.values[0], 0.0f);
    EXPECT_EQ(u.values[1], 0.0f);
    EXPECT_EQ(u.values[2], 1.0f) << "at least one texel";
    post.bloomThreshold = 1.2f;
    // The ratios differ here: 1280 / 160 = 8 and 360 / 90 = 4, so the third value is 8 / 2 = 4.
    // The second value is half the threshold, 1.2 / 2 = 0.6.
    u = BuildBloomPrefilterUniforms(post, 1280, 360, 160, 90);
    EXPECT_FLOAT_EQ(u.values[0], 1.2f);
    EXPECT_FLOAT_EQ(u.values[1], 0.6f);
    EXPECT_FLOAT_EQ(u.values[2], 4.0f) << "the larger ratio, halved";
    u = BuildBloomUpsampleUniforms(80, 40);
    EXPECT_FLOAT_EQ(u.values[0], 1.0f / 80.0f);
    EXPECT_FLOAT_EQ(u.values[1], 1.0f / 40.0f);
    EXPECT_FLOAT_EQ(u.values[2], 1.05f);
    u = BuildBloomDownsampleUniforms(80, 40);
    EXPECT_FLOAT_EQ(u.values[1], 1.0f / 40.0f);
    EXPECT_EQ(u.values[2], 0.0f);
    // The intensity is still -1 from the start of the test, so this shows that the composite block
    // clamps negatives too.
    EXPECT_EQ(BuildBloomCompositeUniforms(post).values[0], 0.0f);
    post.bloomIntensity = 0.8f;
    EXPECT_FLOAT_EQ(BuildBloomCompositeUniforms(post).values[0], 0.8f);
}

TEST(AmbientOcclusionBlock, RadiusAndContactValuesAreClamped)
{
    struct Case {
        float radius, sentRadius, sentBias;
    };
    // The bias follows the radius between limits. The rows fit 0.02 times the clamped radius, held
    // to 0.004 to 0.03: radius 1 gives 0.02, radius 2 would give 0.04 and is cut to 0.03, and 0.05
    // would give 0.001 and is raised to 0.004.
    for (const Case& c : {Case {0.01f, 0.05f, 0.004f}, Case {10.0f, 2.0f, 0.03f}, Case {1.0f, 1.0f, 0.02f}}) {
        SCOPED_TRACE(c.radius);
        ScenePostProcessSettings post;
        post.ssaoRadius = c.radius;
        const SSAOUniforms u = BuildSSAOUniforms(post, FrameFeatures {}, 10, 10, {0.0f, 1.0f, 0.0f});
        EXPECT_FLOAT_EQ(u.radius, c.sentRadius);
        EXPECT_FLOAT_EQ(u.bias, c.sentBias);
    }
    ScenePostProcessSettings post;
    post.contactShadowStrength = 1.5f;
    post.contactShadowThickness = 0.001f;
    post.contactShadowDistance = 9.0f;
    post.ssaoStrength = 4.0f;
    FrameFeatures features;
    // Both effects must be on here, since a disabled effect sends a strength of 0 and would hide
    // the clamping.
    features.ambientOcclusion = true;
    features.contactShadows = true;
    SSAOUniforms u = BuildSSAOUniforms(post, features, 10, 10, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(u.contactStrength, 1.0f);
    EXPECT_FLOAT_EQ(u.contactThickness, 0.01f);
    EXPECT_EQ(u.contactDistance, 2.0f);
    EXPECT_EQ(u.occlusionStrength, 3.0f);
    EXPECT_EQ(u.falloff, 1.25f);
    EXPECT_EQ(u.contactSteps, 7.0f);
    EXPECT_EQ(u.occlusionSamples, 16.0f);
}

TEST(AmbientOcclusionBlock, StrengthsFollowTheEnabledEffects)
{
    ScenePostProcessSettings post;
    // One effect is on at a time, so a strength tied to the wrong flag fails in both rounds. This
    // relies on the default settings giving both effects a strength above 0.
    for (const auto& [ao, contact] : {std::pair {true, false}, {false, true}}) {
        SCOPED_TRACE(ao);
        FrameFeatures features;
        features.ambientOcclusion = ao;
        features.contactShadows = contact;
        const SSAOUniforms u = BuildSSAOUniforms(post, features, 10, 10, {0.0f, 1.0f, 0.0f});
        EXPECT_EQ(u.occlusionStrength > 0.0f, ao);
        EXPECT_EQ(u.contactStrength > 0.0f, contact);
    }
}

TEST(AmbientOcclusionBlock, OnePixelRenderGivesQuarterNoiseScale)
{
    const SSAOUniforms u = BuildSSAOUniforms(ScenePostProcessSettings {}, FrameFeatures {}, 1, 1, {0.0f, 1.0f, 0.0f});
    // 1 / 4 must be computed in floating point; integer division would give a scale of 0 for such
    // a small render.
    EXPECT_EQ(u.noiseScale[0], 0.25f);
    EXPECT_EQ(u.noiseScale[1], 0.25f);
    EXPECT_EQ(u.inverseSize[0], 1.0f);
    EXPECT_EQ(u.inverseSize[1], 1.0f);
    const SSAOBlurUniforms blur = BuildSSAOBlurUniforms(4, 2);
    EXPECT_EQ(blur.inverseSize[0], 0.25f);
    EXPECT_EQ(blur.inverseSize[1], 0.5f);
    EXPECT_EQ(blur.depthSharpness, 36.0f);
    EXPECT_EQ(blur.normalSharpness, 32.0f);
}

TEST(AmbientOcclusionBlock, LightDirectionTowardsTheLightInViewSpace)
{
    // A view turned a quarter turn about y: world +x is view +z.
    Math::Matrix4x4 view = Math::Matrix4x4::Identity;
    // Row 2 now picks up world x and row 0 picks up minus world z, while y is left as it was.
    view(0, 0) = 0.0f;
    view(0, 2) = -1.0f;
    view(2, 0) = 1.0f;
    view(2, 2) = 0.0f;
    const auto expectDirection = [](const Math::Vector3& v, float x, float y, float z) {
        EXPECT_NEAR(v.x, x, 1e-6f);
        EXPECT_NEAR(v.y, y, 1e-6f);
        EXPECT_NEAR(v.z, z, 1e-6f);
    };
    // The input is the way the light travels. It is negated to +x, turned to view +z and brought
    // to unit length, so the 4 disappears.
    expectDirection(SSAOLightDirection(Math::Vector3 {-4.0f, 0.0f, 0.0f}, view), 0.0f, 0.0f, 1.0f);
    // A missing light and one of zero length both fall back to straight up, which this view leaves
    // unchanged.
    expectDirection(SSAOLightDirection(std::nullopt, view), 0.0f, 1.0f, 0.0f);
    expectDirection(SSAOLightDirection(Math::Vector3 {0.0f, 0.0f, 0.0f}, view), 0.0f, 1.0f, 0.0f);
    // A valid direction can still shrink to zero length in the view transform, so the length has
    // to be checked after it as well; dividing by it would give NaN.
    Math::Matrix4x4 collapsed = Math::Matrix4x4::Identity;
    for (float& value : collapsed.m)
        value = 0.0f;
    expectDirection(SSAOLightDirection(Math::Vector3 {1.0f, 0.0f, 0.0f}, collapsed), 0.0f, 1.0f, 0.0f);
}

TEST(VelocityPasses, WhichPassesAFrameWants)
{
    struct Case {
        bool upscaling, motionBlur, reflections;
        int32_t ssrQuality;
        bool prepass, camera, overlay;
    };
    // Upscaling or motion blur asks for both passes. Reflections alone ask for the camera pass,
    // and only once the quality is above 0; quality 2 with reflections off asks for nothing.
    // Without the prepass both are dropped, whatever else is on.
    const Case cases[] = {
        {true, false, false, 0, true, true, true},
        {false, true, false, 0, true, true, true},
        {false, false, true, 0, true, false, false},
        {false, false, true, 1, true, true, false},
        {false, false, false, 2, true, false, false},
        {true, true, true, 2, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.upscaling << c.motionBlur << c.reflections << c.ssrQuality << c.prepass);
        FrameFeatures features;
        features.temporalUpscaling = c.upscaling;
        features.motionBlur = c.motionBlur;
        features.screenSpaceReflections = c.reflections;
        const VelocityPassPlan plan = PlanVelocityPasses(features, c.ssrQuality, c.prepass);
        EXPECT_EQ(plan.camera, c.camera);
        EXPECT_EQ(plan.overlay, c.overlay);
    }
}

TEST(VelocityPasses, NoCameraMotionAfterAHistoryCut)
{
    Math::Matrix4x4 previous = Math::Matrix4x4::Identity, current = Math::Matrix4x4::Identity;
    previous.m[12] = 5.0f;
    current.m[12] = 1.0f;
    // With the history flag false, the current matrix is sent in both places, so the two
    // projections cancel and no pixel gets camera motion.
    const CameraVelocityGPU cut = BuildCameraVelocity(previous, current, false, 320, 180);
    EXPECT_EQ(cut.previousViewProjection.m[12], 1.0f);
    const CameraVelocityGPU kept = BuildCameraVelocity(previous, current, true, 320, 180);
    EXPECT_EQ(kept.previousViewProjection.m[12], 5.0f);
    EXPECT_EQ(kept.viewProjection.m[12], 1.0f);
    EXPECT_FLOAT_EQ(kept.inverseWidth, 1.0f / 320.0f);
    EXPECT_FLOAT_EQ(kept.inverseHeight, 1.0f / 180.0f);
    EXPECT_EQ(kept.one, 1.0f);
    EXPECT_EQ(kept.zero, 0.0f);
}

TEST(VelocityPasses, MovedAboveOneHundredThousandth)
{
    const Math::Matrix4x4 still = Math::Matrix4x4::Identity;
    // The limit itself does not count as movement: 1e-5 is still, 1.2e-5 has moved. The negative
    // row needs the absolute difference, and NaN fails the comparison, so it reads as not moved.
    for (const auto& [delta, moved] : {std::pair {0.0f, false}, {1e-5f, false}, {1.2e-5f, true}, {-0.5f, true},
             {std::numeric_limits<float>::quiet_NaN(), false}}) {
        SCOPED_TRACE(delta);
        Math::Matrix4x4 next = still;
        // This element is 0 in the identity, so the tiny delta is kept whole; added to a 1 it
        // would be rounded.
        next.m[13] += delta;
        EXPECT_EQ(WorldMatrixMoved(next, still), moved);
    }
}
