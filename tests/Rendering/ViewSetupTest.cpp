/*
 * Checks the decisions made for a view before it is drawn, using plain values and small scenes and
 * no GPU device. One group covers the dynamic resolution controller, which is fed a stream of
 * made-up timing records and keeps its memory in a state object. Another covers pure view maths:
 * atlas size, scaled sides, camera cuts, frustum planes and jitter. The rest follows the settings
 * downstream: scene settings become feature flags, the flags and settings become the composite
 * uniform block, and the block selects the bits of a shader variant.
 */
#include "Rendering/Frame/PostEffects/FinalComposite.h"
#include "Rendering/Pipelines/BuiltinPipelines.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/ViewSetup.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// The frame index matters as much as the time, because the controller ignores a record whose index
// it has already used.
GpuPassTimingRecord timed(uint64_t frame, float gpuMs)
{
    GpuPassTimingRecord record;
    record.available = true;
    record.frameIndex = frame;
    record.gpuFrameTimeMs = gpuMs;
    return record;
}

} // namespace

TEST(DynamicResolution, ScaleStepsThroughFixedValuesWithCooldowns)
{
    // 60 fps budget is 15 ms; 40 ms frames push the scale down, 1 ms frames pull it up.
    DynamicResolutionState state;
    // Collects each distinct scale the controller passes through, so a value outside the fixed
    // steps is caught even if it lasts one frame.
    std::set<float> seen;
    std::vector<uint64_t> changes;
    uint64_t frame = 0;
    // The frame counter is shared by the calls to `run`, so indices keep rising and no record
    // looks like a repeat.
    const auto run = [&](int count, float gpuMs) {
        for (int i = 0; i < count; ++i, ++frame) {
            if (ViewSetup::StepDynamicResolution(state, timed(frame, gpuMs), 1.0 / 60.0))
                changes.push_back(frame);
            seen.insert(state.scale);
        }
    };
    run(2000, 40.0f);
    EXPECT_FLOAT_EQ(state.scale, 0.75f);
    // Going from 0.75 to 1.0 takes three raises (0.8, 0.9, 1.0). At no more than 2,099 frames
    // each, by the counts in the next test, that is 6,297 frames and fits in 10,000.
    run(10000, 1.0f);
    EXPECT_FLOAT_EQ(state.scale, 1.0f);
    for (float scale : seen) {
        SCOPED_TRACE(scale);
        // 0.9 and 0.8 are compared with a tolerance since they have no exact float form. 1.0 and
        // 0.75 do, and are the ends of the range.
        EXPECT_TRUE(scale == 1.0f || std::fabs(scale - 0.9f) < 1e-6f || std::fabs(scale - 0.8f) < 1e-6f
            || scale == 0.75f);
    }
    // At least one lowering and the three raises. The guard also keeps the loop below from passing
    // on an empty list.
    ASSERT_GE(changes.size(), 4u);
    // Decreases are at least 120 timed frames apart; an increase waits 300 frames after the one before it.
    for (size_t i = 1; i < changes.size(); ++i)
        EXPECT_GE(changes[i] - changes[i - 1], 120u) << i;
}

TEST(DynamicResolution, EachChangeWaitsItsCooldownThenItsCount)
{
    // 17 ms frames are just over a 15 ms budget (one 0.1 step each time), 1 ms far under it, 100 ms far over.
    DynamicResolutionState state;
    std::vector<std::pair<uint64_t, float>> changes;
    uint64_t frame = 0;
    const auto run = [&](int count, float gpuMs) {
        for (int i = 0; i < count; ++i, ++frame)
            if (ViewSetup::StepDynamicResolution(state, timed(frame, gpuMs), 1.0 / 60.0))
                changes.emplace_back(frame, state.scale);
    };
    // Just long enough for three lowerings: 12 + 131 + 131 = 274 frames, with the changes at
    // frames 11, 142 and 273.
    run(274, 17.0f);
    // Two raises: 1,919 + 2,099 = 4,018 frames, the second landing on the last frame of this run.
    run(4018, 1.0f);
    // The lowering comes 311 frames in. The 89 frames left over must add no further change.
    run(400, 100.0f);
    ASSERT_EQ(changes.size(), 6u);
    // The first lowering needs 12 over-budget samples.
    EXPECT_EQ(changes[0].first, 11u);
    // After a decrease: 120 samples of cooldown, then 12 over-budget samples counted from the last of them.
    EXPECT_EQ(changes[1].first - changes[0].first, 120u + 11u);
    // The 120th cooldown sample is also the first of the 12 that count, hence 11 more and not 12.
    EXPECT_EQ(changes[2].first - changes[1].first, 120u + 11u);
    // After a decrease the cooldown ends before 1800 under-budget samples are counted.
    EXPECT_EQ(changes[3].first - changes[2].first, 120u + 1799u);
    // After an increase: 300 samples of cooldown, then 1800 under-budget samples...
    EXPECT_EQ(changes[4].first - changes[3].first, 300u + 1799u);
    // ...or 12 over-budget samples.
    EXPECT_EQ(changes[5].first - changes[4].first, 300u + 11u);
    // The third value would be 0.7 but stops at the 0.75 floor. The last goes from 0.9 to 0.75 in
    // one change, because 100 ms is far over the budget and 17 ms is not.
    const float scales[] = {0.9f, 0.8f, 0.75f, 0.8f, 0.9f, 0.75f};
    for (size_t i = 0; i < changes.size(); ++i)
        EXPECT_NEAR(changes[i].second, scales[i], 1e-6f) << i;
}

TEST(DynamicResolution, SameTimedFrameIsUsedOnceAndResetRestoresFullScale)
{
    DynamicResolutionState state;
    // Fifty calls with frame 7 must count as one sample. Counted separately they would pass the 12
    // needed and lower the scale.
    for (int i = 0; i < 50; ++i)
        ViewSetup::StepDynamicResolution(state, timed(7, 90.0f), 0.0);
    EXPECT_EQ(state.overBudgetFrames, 1u);
    // A default record is not marked available and must not change the scale.
    EXPECT_FALSE(ViewSetup::StepDynamicResolution(state, GpuPassTimingRecord {}, 0.0));
    // The budget is 90% of the frame interval: 33.33 ms gives 30. An interval of zero falls back
    // to 16.6667 ms, which gives 15.00003.
    EXPECT_FLOAT_EQ(ViewSetup::FrameBudgetMs(0.0), 15.00003f);
    EXPECT_FLOAT_EQ(ViewSetup::FrameBudgetMs(1.0 / 30.0), 30.0f);

    state.scale = 0.8f;
    EXPECT_TRUE(ViewSetup::ResetDynamicResolution(state));
    EXPECT_EQ(state.scale, 1.0f);
    // With the largest 64-bit value as the marker, frame 0 is not mistaken for one already used.
    EXPECT_EQ(state.lastControlledFrame, ~uint64_t {0});
    // The return value reports whether anything changed, so a second reset in a row returns false.
    EXPECT_FALSE(ViewSetup::ResetDynamicResolution(state));
}

TEST(ShadowAtlasSize, CascadesDoubleTheResolutionAndAuthoringCapsIt)
{
    struct Case {
        const char* name;
        int32_t setting;
        std::vector<ShadowAtlasRequest> lights;
        bool authoring;
        uint32_t size;
    };
    // Each request holds a resolution, a cascade count and a flag for a custom resolution. The
    // result is the larger of the setting, kept within 256 to 8192, and the light's need: two
    // cascades at 1024 need 2048, which beats a setting of 512. Authoring views stop at 4096
    // unless the light is custom.
    const Case cases[] = {
        {"setting only", 1024, {}, false, 1024},
        {"setting clamped low", 16, {}, false, 256},
        {"setting clamped high", 100000, {}, false, 8192},
        {"one cascade", 1024, {{2048, 1, false}}, false, 2048},
        {"two cascades at 4096", 1024, {{4096, 2, false}}, false, 8192},
        {"two cascades at 1024", 512, {{1024, 2, false}}, false, 2048},
        {"authoring caps", 1024, {{4096, 2, false}}, true, 4096},
        {"authoring keeps a custom light", 1024, {{4096, 2, true}}, true, 8192},
        {"authoring below the cap", 1024, {{1024, 2, false}}, true, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ViewSetup::ShadowAtlasSize(c.setting, c.lights, c.authoring), c.size);
    }
}

TEST(ViewSetupMath, SidesRoundHalfAwayAndNeverReachZero)
{
    EXPECT_EQ(ViewSetup::ScaledSide(640.0f, 0.75f), 480u);
    // 3 x 0.5 = 1.5 rounds up to 2.
    EXPECT_EQ(ViewSetup::ScaledSide(3.0f, 0.5f), 2u);
    // 0.25 would round to 0, and a texture side of 0 is not usable, so the result is held at 1.
    // Zero, NaN and infinity end at 1 as well.
    EXPECT_EQ(ViewSetup::ScaledSide(1.0f, 0.25f), 1u);
    EXPECT_EQ(ViewSetup::ScaledSide(0.0f, 1.0f), 1u);
    EXPECT_EQ(ViewSetup::ScaledSide(std::nanf(""), 1.0f), 1u);
    EXPECT_EQ(ViewSetup::ScaledSide(INFINITY, 1.0f), 1u);
}

TEST(ViewSetupMath, CameraCutThresholds)
{
    // The previous view sits at the origin looking down -z with an identity projection. Each check
    // below changes one of the three, so only one threshold is involved at a time.
    ViewTemporalState previous;
    previous.previousProjection = Math::Matrix4x4::Identity;
    previous.previousCameraPosition = {0, 0, 0};
    previous.previousCameraForward = {0, 0, -1};
    const Math::Vector3 forward {0, 0, -1};
    // The distance limit is inclusive: 1.5 units is still continuous movement and 1.51 is a cut.
    EXPECT_FALSE(ViewSetup::IsCameraCut(previous, Math::Matrix4x4::Identity, {1.5f, 0, 0}, forward));
    EXPECT_TRUE(ViewSetup::IsCameraCut(previous, Math::Matrix4x4::Identity, {1.51f, 0, 0}, forward));
    const float turned29 = 29.0f * 3.14159265f / 180.0f, turned31 = 31.0f * 3.14159265f / 180.0f;
    // The vector (sin a, 0, -cos a) is the old forward turned by a, so 29 and 31 degrees bracket a
    // limit between them.
    EXPECT_FALSE(ViewSetup::IsCameraCut(
        previous, Math::Matrix4x4::Identity, {0, 0, 0}, {std::sin(turned29), 0, -std::cos(turned29)}));
    EXPECT_TRUE(ViewSetup::IsCameraCut(
        previous, Math::Matrix4x4::Identity, {0, 0, 0}, {std::sin(turned31), 0, -std::cos(turned31)}));
    Math::Matrix4x4 projection = Math::Matrix4x4::Identity;
    // One projection element moves by 0.0799 and then by 0.081, which brackets the limit for a
    // change of projection.
    projection(0, 0) = 1.0799f;
    EXPECT_FALSE(ViewSetup::IsCameraCut(previous, projection, {0, 0, 0}, forward));
    projection(0, 0) = 1.081f;
    EXPECT_TRUE(ViewSetup::IsCameraCut(previous, projection, {0, 0, 0}, forward));
}

TEST(ViewSetupMath, FrustumPlanesComeFromTheRowsInOrder)
{
    // An orthographic box of half size 2 (x, y) and depth 1..3 along -z.
    Math::Matrix4x4 m = Math::Matrix4x4::Identity;
    m(0, 0) = 0.5f;
    m(1, 1) = 0.5f;
    // Clip z is -0.5z - 0.5, so z = -1 maps to 0 and z = -3 maps to 1: the depth range is 0 to 1.
    m(2, 2) = -0.5f;
    m(2, 3) = -0.5f;
    const auto planes = ViewSetup::FrustumPlanes(m);
    // The order is left, right, bottom, top, near, far, with normals pointing inwards and scaled
    // to length 1. Left is the fourth row plus the first, (0.5, 0, 0, 1), divided by 0.5 to give
    // (1, 0, 0, 2). Near is the third row alone, because depth starts at 0.
    const float expected[6][4] = {{1, 0, 0, 2}, {-1, 0, 0, 2}, {0, 1, 0, 2}, {0, -1, 0, 2}, {0, 0, -1, -1},
        {0, 0, 1, 3}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(planes[i].x, expected[i][0], 1e-6f);
        EXPECT_NEAR(planes[i].y, expected[i][1], 1e-6f);
        EXPECT_NEAR(planes[i].z, expected[i][2], 1e-6f);
        EXPECT_NEAR(planes[i].w, expected[i][3], 1e-6f);
    }
}

TEST(ViewSetupMath, JitterFollowsTheHaltonSequenceAndOffsetsTheThirdColumn)
{
    // Index 0 of the sequence is 0 in both bases, and offsets are centred by subtracting 0.5.
    EXPECT_EQ(ViewSetup::JitterOffset(0), std::make_pair(-0.5f, -0.5f));
    const auto [x1, y1] = ViewSetup::JitterOffset(1);
    EXPECT_FLOAT_EQ(x1, 0.0f);
    EXPECT_FLOAT_EQ(y1, 1.0f / 3.0f - 0.5f);
    // 5 is 101 in base 2, mirrored to 0.101 = 0.625, and 12 in base 3, mirrored to 0.21 = 2/3 +
    // 1/9 = 7/9.
    const auto [x5, y5] = ViewSetup::JitterOffset(5);
    EXPECT_FLOAT_EQ(x5, 0.625f - 0.5f);
    EXPECT_FLOAT_EQ(y5, 7.0f / 9.0f - 0.5f);
    const Math::Matrix4x4 jittered = ViewSetup::JitterProjection(Math::Matrix4x4::Identity, 0.25f, -0.5f, 100, 50);
    // A pixel is 2 / size in clip space. X is negated, -2 x 0.25 / 100 = -0.005, while y keeps its
    // sign, 2 x -0.5 / 50 = -0.02.
    EXPECT_FLOAT_EQ(jittered(0, 2), -0.005f);
    EXPECT_FLOAT_EQ(jittered(1, 2), -0.02f);
    EXPECT_FLOAT_EQ(jittered(2, 2), 1.0f);
}

TEST(FrameFeaturesRules, AuthoringViewsAndCapturesDropTheirEffects)
{
    Scene scene("Features");
    // A reference into the scene, so the edits further down are seen by later ComputeFeatures
    // calls.
    ScenePostProcessSettings& post = scene.getSettings().postProcess;
    post.enabled = true;
    post.bloom = true;
    post.filmGrain = true;
    post.vignette = true;
    post.toneMapping = true;
    post.motionBlur = true;
    const ImpactScreenValues impact;

    const FrameFeatures game
        = ViewSetup::ComputeFeatures(scene, RenderOptions::forGameView(false), false, impact, false, true, 1, 0, 1);
    EXPECT_TRUE(game.bloom && game.filmGrain && game.vignette && game.motionBlur && game.hdr);
    EXPECT_TRUE(game.intermediateTarget);

    const FrameFeatures authoring
        = ViewSetup::ComputeFeatures(scene, RenderOptions::forSceneView(), false, impact, false, false, 1, 0, 1);
    EXPECT_FALSE(authoring.bloom || authoring.filmGrain || authoring.vignette || authoring.motionBlur);
    // Authoring views lose the presentation effects but keep tone mapping and HDR.
    EXPECT_TRUE(authoring.toneMapping && authoring.hdr);

    const FrameFeatures capture = ViewSetup::ComputeFeatures(
        scene, RenderOptions::forSpatialCapture(), true, impact, false, false, 1, 0, 1);
    EXPECT_FALSE(capture.filmGrain);
    EXPECT_TRUE(capture.bloom);

    post.enabled = false;
    // FXAA has to be switched off separately, as it ignores the `enabled` switch; otherwise the
    // mask below could not be 0.
    post.fxaa = false;
    const FrameFeatures plain
        = ViewSetup::ComputeFeatures(scene, RenderOptions::forGameView(false), false, impact, false, true, 1, 0, 1);
    EXPECT_EQ(plain.mask(), 0u) << "no effect, no intermediate target at scale 1";
    // No effect is on here, so the render scale alone calls for the intermediate target.
    const FrameFeatures scaled = ViewSetup::ComputeFeatures(
        scene, RenderOptions::forGameView(false), false, impact, false, true, 1, 0, 0.998f);
    EXPECT_TRUE(scaled.intermediateTarget);
    post.fxaa = true;
    EXPECT_TRUE(ViewSetup::ComputeFeatures(scene, RenderOptions::forGameView(false), false, impact, false, true, 1,
        0, 1)
                    .fxaa)
        << "FXAA is read without the enabled switch";

    // Temporal upscaling needs presentation effects, the game pool, a scale below 0.999 and upscaler 1.
    EXPECT_TRUE(ViewSetup::ComputeFeatures(
        scene, RenderOptions::forGameView(false), false, impact, false, true, 0.998f, 1, 0.998f)
                    .temporalUpscaling);
    // Exactly 0.999 is not below the limit. The next check fails on the pool flag alone, despite
    // its scale of 0.5.
    EXPECT_FALSE(ViewSetup::ComputeFeatures(
        scene, RenderOptions::forGameView(false), false, impact, false, true, 0.999f, 1, 0.999f)
                     .temporalUpscaling);
    EXPECT_FALSE(ViewSetup::ComputeFeatures(
        scene, RenderOptions::forGameView(false), false, impact, false, false, 0.5f, 1, 0.5f)
                     .temporalUpscaling);
}

TEST(FrameFeaturesRules, VolumetricLightsCountOnlyActiveBrightVolumetricLights)
{
    Scene scene("Fog");
    scene.getSettings().fog.enabled = true;
    // With density and scattering at zero the fog has nothing of its own to show, which leaves the
    // light as the only reason for volumetric fog.
    scene.getSettings().fog.density = 0.0f;
    scene.getSettings().fog.volumetricScattering = 0.0f;
    Entity* entity = scene.createEntity("Torch");
    auto* light = entity->addComponent<Light>();
    light->type = Light::Type::Spot;
    // The only volumetric light is carried by the camera, which is what `flashlightOnlyFog`
    // reports below.
    light->cameraMounted = true;
    light->volumetric = true;
    light->intensity = 0.05f;
    const auto features = [&] {
        return ViewSetup::ComputeFeatures(
            scene, RenderOptions::forGameView(false), false, ImpactScreenValues {}, false, true, 1, 0, 1);
    };
    EXPECT_FALSE(features().volumetricLights) << "0.05 is not brighter than 0.05";
    light->intensity = 0.051f;
    EXPECT_TRUE(features().volumetricLights);
    EXPECT_TRUE(features().flashlightOnlyFog);
    entity->setActive(false);
    EXPECT_FALSE(features().volumetricFog);
}

TEST(FrameFeaturesRules, DecalsCountAnEnabledDecalOfAnActiveEntityAboveTheOpacityFloor)
{
    Scene scene("Decals");
    Entity* parent = scene.createEntity("Wall");
    Entity* entity = scene.createEntity("Stain");
    // The decal's entity stays active itself throughout, so the last case tests an inactive
    // ancestor.
    entity->getTransform()->setParent(parent->getTransform());
    auto* decal = entity->addComponent<Decal>();
    const auto features = [&] {
        return ViewSetup::ComputeFeatures(
            scene, RenderOptions::forGameView(false), false, ImpactScreenValues {}, false, true, 1, 0, 1);
    };
    struct Case {
        const char* what;
        float opacity;
        bool enabled, parentActive, decals;
    };
    // Each case sets opacity, enabled state and parent state, so nothing carries over from the one
    // before.
    for (const Case& c : {Case {"just above the floor", 0.00011f, true, true, true},
             Case {"at the floor", 0.0001f, true, true, false}, Case {"disabled", 1.0f, false, true, false},
             Case {"under an inactive parent", 1.0f, true, false, false}}) {
        SCOPED_TRACE(c.what);
        decal->opacity = c.opacity;
        decal->setEnabled(c.enabled);
        parent->setActive(c.parentActive);
        const FrameFeatures f = features();
        EXPECT_EQ(f.decals, c.decals);
        // The decal flag is also pinned to bit 18 of the mask, so reordering the flags fails here.
        EXPECT_EQ((f.mask() >> 18) & 1u, c.decals ? 1u : 0u);
    }
    // A later entity's decal counts as well.
    scene.createEntity("Mark")->addComponent<Decal>();
    // The loop ended with the parent inactive, so the first decal does not count and the new one
    // is found past it.
    EXPECT_TRUE(features().decals);
}

TEST(CompositeBlock, FieldsFollowTheSettings)
{
    ScenePostProcessSettings post;
    FrameFeatures features;
    features.toneMapping = true;
    features.fxaa = true;
    post.toneMappingMode = 2;
    post.filmGrain = true;
    post.filmGrainIntensity = 1.5f;
    ImpactScreenValues impact;
    impact.aberration = 0.3f;

    CompositeUniforms u = BuildCompositeUniforms(post, features, false, 2.5f, true, false, impact, true);
    EXPECT_EQ(u.toneMapping, 2.0f);
    // The intensity of 1.5 set above arrives as 1.0.
    EXPECT_EQ(u.filmGrain, 1.0f);
    EXPECT_EQ(u.grainScale, 160.0f);
    EXPECT_EQ(u.time, 2.5f);
    EXPECT_EQ(u.hdr, 1.0f);
    EXPECT_EQ(u.fxaa, 1.0f);
    EXPECT_EQ(u.chromaticAberration, 0.3f);

    post.toneMappingMode = 0;
    u = BuildCompositeUniforms(post, features, true, 0.0f, false, true, impact, true);
    // Mode 0 with the feature on still gives 1, because 0 in the block means no tone mapping.
    EXPECT_EQ(u.toneMapping, 1.0f);
    EXPECT_EQ(u.filmGrain, 0.0f) << "never on captures";
    EXPECT_EQ(u.fxaa, 0.0f) << "not after an upscale";

    // The film grain setting is still on from above, so the switch alone has to silence both grain
    // and grading.
    post.enabled = false;
    post.colorGrading = true;
    u = BuildCompositeUniforms(post, FrameFeatures {}, false, 0.0f, false, false, ImpactScreenValues {}, true);
    EXPECT_EQ(u.filmGrain, 0.0f);
    EXPECT_EQ(u.colorGrading, 0.0f);
    EXPECT_EQ(u.toneMapping, 0.0f);
}

TEST(CompositeBlock, EachEffectInUseSelectsItsConstant)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*set)(CompositeUniforms&);
        uint32_t bits;
    };
    const Case cases[] = {
        {"none", [](CompositeUniforms&) {}, 0u},
        {"vignette and tone mapping cost nothing extra",
            [](CompositeUniforms& u) {
                u.vignette = 0.5f;
                u.toneMapping = 2.0f;
            },
            0u},
        {"FXAA", [](CompositeUniforms& u) { u.fxaa = 1.0f; }, 1u},
        {"aberration", [](CompositeUniforms& u) { u.chromaticAberration = 0.1f; }, 2u},
        {"grading", [](CompositeUniforms& u) { u.colorGrading = 0.5f; }, 4u},
        {"film grain", [](CompositeUniforms& u) { u.filmGrain = 0.2f; }, 8u},
        {"view filter", [](CompositeUniforms& u) { u.viewFilter = 1.0f; }, 16u},
        {"impact", [](CompositeUniforms& u) { u.impactStrength = 0.4f; }, 32u},
        {"impact variation alone", [](CompositeUniforms& u) { u.impactVariation = 1.0f; }, 0u},
        {"all",
            [](CompositeUniforms& u) {
                u.fxaa = u.viewFilter = 1.0f;
                u.chromaticAberration = u.colorGrading = u.filmGrain = u.impactStrength = 0.5f;
            },
            63u},
    };
    // The six bits are independent and add up: 1 + 2 + 4 + 8 + 16 + 32 = 63. Each result must also
    // stay below the variant count, since the bits pick one of the variants.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositeUniforms u;
        c.set(u);
        EXPECT_EQ(CompositeEffectBits(u), c.bits);
        EXPECT_LT(CompositeEffectBits(u), BuiltinPipelines::kCompositeEffectVariants);
    }
}

TEST(CompositeBlock, ViewFilterParametersOnlyWhileTheFilterIsOn)
{
    float parameters[16];
    // Values 1 to 16 are distinct and non-zero, so a skipped, swapped or cleared element shows up.
    for (int i = 0; i < 16; ++i)
        parameters[i] = float(i + 1);
    FrameFeatures features;
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        features.viewFilter = on;
        const CompositeUniforms u = BuildCompositeUniforms(
            ScenePostProcessSettings {}, features, false, 0.0f, false, false, ImpactScreenValues {}, false, parameters);
        EXPECT_EQ(u.viewFilter, on ? 1.0f : 0.0f);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(u.viewFilterParameters[i], on ? parameters[i] : 0.0f) << i;
        // The block has room beyond the 16 values passed in, and the next element must stay zero.
        EXPECT_EQ(u.viewFilterParameters[16], 0.0f);
    }
}
