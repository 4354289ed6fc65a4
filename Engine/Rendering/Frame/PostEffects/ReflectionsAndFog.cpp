// Screen-space reflections (trace, temporal stabilisation, composite) and volumetric fog (froxel build,
// full-screen apply) on the scene colour, between the main pass and motion blur.
#include "Rendering/Frame/PostEffects/ReflectionsAndFog.h"

#include "Core/Log.h"
#include "Core/Math/Finite.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Pipelines/RendererPipelineDescriptors.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/SunAtmosphereState.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace Solvarin {
namespace {

// std::clamp hands a NaN straight back, because both of its comparisons fail, so a non-finite
// value is first replaced by `low`. With low 0 and high 1, 1.7 gives 1 and NaN gives 0.
float clampFinite(float value, float low, float high)
{
    return std::clamp(Math::finiteOr(value, low), low, high);
}

// Writes exactly three consecutive floats, to suit the `float[3]` members of the fog block; a
// fourth float that follows in memory is left as it was.
void put3(float* out, const Math::Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

/// Writes the milliseconds of its lifetime to `out` on every way out of a block.
struct ScopedMilliseconds {
    // Held by reference and written in the destructor, so the target has to outlive the block.
    // Each run overwrites the previous figure rather than adding to it.
    double& out;
    // Taken by the default member initialiser, so callers brace-initialise with the target alone
    // and timing begins at that declaration.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~ScopedMilliseconds()
    {
        out = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

/// Within `tolerance` of each other, component by component length of the difference.
bool near3(const Math::Vector3& a, const Math::Vector3& b, float tolerance)
{
    // A NaN in either vector makes the comparison false, so an unusable measurement counts as a
    // change.
    return (a - b).length() <= tolerance;
}

} // namespace

SSRQualityLevel SSRQuality(int32_t ssrQuality)
{
    // Columns follow the member order of SSRQualityLevel: trace steps, refinement steps, jitter,
    // filter strength, history weight. Steps rise with the tier while jitter falls to 0 from tier
    // 2 on. Tier 0 has no history weight, which fits encodeScreenSpaceReflections leaving out the
    // temporal pass below tier 1.
    static constexpr SSRQualityLevel kLevels[4] = {
        {24, 2, 0.34f, 0.0f, 0.0f},
        {36, 3, 0.14f, 0.48f, 0.68f},
        {48, 5, 0.0f, 0.78f, 0.84f},
        {64, 6, 0.0f, 0.92f, 0.90f},
    };
    return kLevels[std::clamp(ssrQuality, 0, 3)];
}

SSRTraceParamsGPU BuildSSRTraceParams(
    const ScenePostProcessSettings& post, uint32_t width, uint32_t height, float cameraFar)
{
    // The clamped tier goes into the block as well as the table lookup, so the shader's `quality`
    // always agrees with the step counts beside it.
    const int32_t q = std::clamp(post.ssrQuality, 0, 3);
    const SSRQualityLevel level = SSRQuality(q);
    // The ray reaches 35 % of the far clip, capped at 32. A far clip of 50 gives 17.5, one of 1000
    // gives 32, and a non-finite one gives 0.
    const float distance = std::min(Math::finiteOr(cameraFar, 0.0f) * 0.35f, 32.0f);
    SSRTraceParamsGPU p;
    // The floor of 1 keeps a zero-sized target from dividing by zero.
    p.inverseWidth = 1.0f / static_cast<float>(std::max(width, 1u));
    p.inverseHeight = 1.0f / static_cast<float>(std::max(height, 1u));
    // A non-finite thickness falls to the lower bound, 0.005, so the value sent is above zero
    // whatever the scene holds.
    p.thickness = clampFinite(post.ssrThickness, 0.005f, 0.08f);
    p.traceSteps = static_cast<float>(level.traceSteps);
    p.maxDistance = distance;
    p.maxRoughness = clampFinite(post.ssrMaxRoughness, 0.0f, 1.0f);
    p.stride = 1.0f;
    p.maxDistanceAgain = distance;
    p.quality = static_cast<float>(q);
    p.refinementSteps = static_cast<float>(level.refinementSteps);
    p.jitterStrength = level.jitterStrength;
    p.reserved = 0.0f;
    return p;
}

SSRTemporalParamsGPU BuildSSRTemporalParams(
    const ScenePostProcessSettings& post, uint32_t width, uint32_t height, bool historyValid)
{
    SSRTemporalParamsGPU p;
    p.inverseWidth = 1.0f / static_cast<float>(std::max(width, 1u));
    p.inverseHeight = 1.0f / static_cast<float>(std::max(height, 1u));
    // The tier's weight is sent even when the history can't be read; `historyValid` is the
    // separate switch the shader has to honour.
    p.historyWeight = SSRQuality(post.ssrQuality).historyWeight;
    p.historyValid = historyValid ? 1.0f : 0.0f;
    return p;
}

SSRCompositeParamsGPU BuildSSRCompositeParams(const ScenePostProcessSettings& post, uint32_t width, uint32_t height)
{
    SSRCompositeParamsGPU p;
    p.inverseWidth = 1.0f / static_cast<float>(std::max(width, 1u));
    p.inverseHeight = 1.0f / static_cast<float>(std::max(height, 1u));
    p.quality = static_cast<float>(std::clamp(post.ssrQuality, 0, 3));
    p.filterStrength = SSRQuality(post.ssrQuality).filterStrength;
    return p;
}

FogTemporalSettings ComputeFogTemporalSettings(
    float historyWeight, bool historyValid, float cameraMove, float cameraTurn, float sunTurn, float sunIntensityChange)
{
    FogTemporalSettings s;
    // Written so a NaN measurement fails the test rather than passing it.
    s.usable = historyValid && cameraTurn <= 0.28f && cameraMove <= 1.25f && sunIntensityChange <= 0.5f
        && sunTurn <= 0.08f;
    // When the history is unusable, `weight` keeps its default of 0.
    if (s.usable) {
        const float a = clampFinite(historyWeight, 0.0f, 0.98f);
        // Movement lowers the weight in proportion. A turn of 0.02 and a move of 0.01 with a still
        // sun give k = 1 - (0.05 + 0.0175) = 0.9325.
        const float k = std::clamp(
            1.0f - (2.5f * cameraTurn + 1.75f * cameraMove + 1.5f * sunTurn + 0.05f * sunIntensityChange), 0.0f, 1.0f);
        // The result lies between the smaller of 0.85 and `a`, and `a` itself. With a = 0.95 and k
        // = 0.9325 it is about 0.886; with k = 0.5 it is held at 0.85. With a = 0.5 the outer min
        // brings the 0.85 floor back to 0.5, so the scene's setting is never exceeded.
        s.weight = std::min(std::max(a * k, 0.85f), a);
    }
    // Worked out even when the history is unusable. A move of 0.04 and a turn of 0.02 give 0.03 /
    // 0.06 = 0.5; anything from 0.06 upwards saturates at 1.
    s.motion = clampFinite((0.25f * cameraMove + cameraTurn) / 0.06f, 0.0f, 1.0f);
    return s;
}

FogLightHistory CollectFogLightHistory(
    const std::vector<PreparedLight>& prepared, const std::vector<PreparedLight>& baked)
{
    FogLightHistory history;
    history.max_load_factor(1.0f);
    // Keyed by the light's address. `prepared` is collected before `baked`, and that order decides
    // which entry a light present in both lists keeps.
    const auto collect = [&history](const std::vector<PreparedLight>& lights) {
        for (const PreparedLight& p : lights) {
            const Light* light = p.light;
            if (!light || !light->volumetric)
                continue;
            // An unbaked light counts only if it is a spot with at least one shadow record, so an
            // unshadowed runtime light can change without touching the history.
            if (!p.baked && !(light->type == Light::Type::Spot && p.shadowCount != 0))
                continue;
            if (history.count(light))
                continue;
            // A suppressed light stays in the map with strength 0. Switching it off therefore
            // shows up in FogLightHistoryMatches as a colour change, not as a missing entry.
            const float strength
                = (light->runtimeSuppressed ? 0.0f : light->intensity) * light->volumetricIntensity;
            history.emplace(light, FogLightHistoryState {light->color * strength, p.position, p.direction});
        }
    };
    collect(prepared);
    collect(baked);
    return history;
}

bool FogLightHistoryMatches(const FogLightHistory& stored, const FogLightHistory& next)
{
    // Equal sizes, plus every light of `next` being found in `stored`, prove that both hold the
    // same set. Without the size test, a light that had been removed would go unnoticed.
    if (stored.size() != next.size())
        return false;
    for (const auto& [light, now] : next) {
        const auto found = stored.find(light);
        if (found == stored.end())
            return false;
        const FogLightHistoryState& before = found->second;
        // The colour tolerance is relative to the brighter of the two states. At strength 10 a
        // difference of up to 0.2 passes, while going from 10 to 0 differs by 10 and fails. The
        // 0.001 floor keeps the tolerance above zero when both are black.
        const float scale = std::max({now.colorStrength.length(), before.colorStrength.length(), 0.001f});
        if (!near3(now.colorStrength, before.colorStrength, 0.02f * scale) || !near3(now.position, before.position, 0.05f)
            || !near3(now.direction, before.direction, 0.01f))
            return false;
    }
    return true;
}

// Mirrors the digits of `n` around the radix point, lowest digit first. For n = 6 in base 2 the
// digits 0, 1, 1 add 0, 0.25 and 0.125, giving 0.375. `n` = 0 gives 0. `base` must be at least 2:
// with 1 the division would never shrink `n` and the loop would not end.
float RadicalInverse(uint32_t n, uint32_t base)
{
    double inverse = 1.0 / base, fraction = inverse, result = 0.0;
    while (n > 0) {
        result += static_cast<double>(n % base) * fraction;
        n /= base;
        fraction *= inverse;
    }
    return static_cast<float>(result);
}

FogParamsGPU BuildFogParams(const FogParamsInputs& in)
{
    FogParamsGPU p;
    // Scene fog needs both the feature flag and the settings pointer; the rest of the function may
    // dereference `settings` only behind this flag.
    const bool fog = in.fog && in.settings;
    float end = 0.0f;
    if (fog) {
        const SceneFogSettings& s = *in.settings;
        put3(p.color, s.color);
        p.density = std::max(Math::finiteOr(s.density, 0.0f), 0.0f);
        p.startDistance = std::max(Math::finiteOr(s.startDistance, 0.0f), 0.0f);
        // The end is kept at least 0.001 beyond the start, so the fog range has a positive length
        // even if the scene has them equal or reversed.
        end = std::max(Math::finiteOr(s.endDistance, 0.0f), p.startDistance + 0.001f);
        p.height = Math::finiteOr(s.height, 0.0f);
        // The comparison sees the checked value, so the raw setting is used only when it is finite
        // and above the limit. Scattering and anisotropy below follow the same pattern.
        p.heightFalloff = Math::finiteOr(s.heightFalloff, 0.0f) > 1e-4f ? s.heightFalloff : 1e-4f;
        p.scattering = Math::finiteOr(s.volumetricScattering, 0.0f) > 0.0f ? s.volumetricScattering : 0.0f;
        p.heightFog = s.heightFog ? 1.0f : 0.0f;
        p.anisotropy
            = Math::finiteOr(s.volumetricAnisotropy, 0.0f) > 0.0f ? std::min(s.volumetricAnisotropy, 0.9f) : 0.0f;
    } else {
        // Without scene fog the block describes a flashlight cone from fixed constants. If there
        // is no flashlight either, density and scattering are both 0.
        p.density = in.flashlightFound ? 0.0022f : 0.0f;
        p.startDistance = 0.05f;
        // 0.051 is the fixed start of 0.05 plus the same 0.001 gap the scene branch keeps.
        end = std::max(Math::finiteOr(in.flashlightRange, 0.0f), 0.051f);
        p.heightFalloff = 1.0f;
        p.scattering = in.flashlightFound ? 0.72f : 0.0f;
        p.anisotropy = 0.72f;
        p.flashlightIndex = static_cast<float>(in.flashlightIndex);
        p.flashlightListed = in.flashlightIndex > 0 ? 1.0f : 0.0f;
    }
    p.endDistance = end;
    put3(p.sunDirection, in.sunDirection);
    p.sunIntensity = in.sunIntensity;
    put3(p.sunColor, in.sunColor);
    put3(p.ambientColor, in.ambientColor);
    p.ambientIntensity = std::max(Math::finiteOr(in.ambientIntensity, 0.0f), 0.0f);
    const float nearPlane = std::max(Math::finiteOr(in.cameraNear, 0.0f), 0.001f);
    p.nearDistance = nearPlane;
    // The volume reaches past the fog's end by 8 % or 2 units, whichever is larger, but not past
    // the camera's far clip, and it stays at least 0.001 beyond the near plane. An end of 10 gives
    // 12 and an end of 100 gives 108, given a farther far clip.
    p.volumeFar = std::max(nearPlane + 0.001f, std::min(end + std::max(0.08f * end, 2.0f), in.cameraFar));
    p.sliceCount = in.sliceCount == 0 ? 64.0f : static_cast<float>(in.sliceCount);
    p.historyWeight = in.temporal.weight;
    p.historyUsable = in.temporal.usable ? 1.0f : 0.0f;
    // Takes the fractional part of frameIndex * 0.618034: frames 1, 2 and 3 give about 0.618,
    // 0.236 and 0.854, so consecutive frames land far apart. Double precision keeps the fraction
    // meaningful at large frame indices.
    const double golden = static_cast<double>(in.frameIndex) * 0.618034;
    p.frameJitter = static_cast<float>(golden - std::floor(golden));
    // Runs from 1 to 1024 and then repeats. Starting at 1 skips index 0, for which RadicalInverse
    // returns 0 in every base.
    const uint32_t n = in.frameIndex % 1024u + 1u;
    p.halton[0] = RadicalInverse(n, 2);
    p.halton[1] = RadicalInverse(n, 3);
    p.halton[2] = RadicalInverse(n, 5);
    p.cameraMotion = in.temporal.motion;
    p.sunShadowIndex = static_cast<float>(in.sunShadowIndex);
    p.sunShadowCount = static_cast<float>(in.sunShadowCount);
    // Index -1 and count 0 are the "no shadow" defaults of the inputs. Either one alone clears
    // this flag, and with it the sun shadow feature in FogVolumeVariant.
    p.sunShadowed = in.sunShadowIndex >= 0 && in.sunShadowCount > 0 ? 1.0f : 0.0f;
    p.shadowStrength = 1.0f;
    p.flashlightOnly = !in.fog && in.flashlightFound ? 1.0f : 0.0f;
    p.flashlightAnisotropy = 0.72f;
    std::copy(in.ambientCube.begin(), in.ambientCube.end(), p.ambientCube);
    // Element 11 is the w of the cube's third row, used as the loaded marker. All the conditions
    // must hold, so one missing baked texture turns the whole baked term off.
    const bool baked = fog && in.settings->bakedLighting && in.bakedSetComplete && in.bakedVolumeCount > 0
        && in.ambientCube[11] > 0.5f;
    p.bakedLighting[0] = baked ? 1.0f : 0.0f;
    // The baked scattering scales the general scattering: 1.5 times a volumetric scattering of 0.5
    // gives 0.75. Only the first factor has an upper limit.
    p.bakedLighting[1] = baked ? clampFinite(in.settings->bakedLightingScattering, 0.0f, 4.0f)
            * std::max(Math::finiteOr(in.settings->volumetricScattering, 0.0f), 0.0f)
                               : 0.0f;
    p.bakedLighting[2] = 0.035f;
    p.bakedLighting[3] = 0.0f;
    // Left at zero when baked lighting is off, so no atlas size goes out without its textures.
    if (baked) {
        p.bakedVolume[0] = static_cast<float>(in.bakedVolumeCount);
        p.bakedVolume[1] = in.bakedVolumeParameters[0];
        p.bakedVolume[2] = in.bakedVolumeParameters[1];
        p.bakedVolume[3] = in.bakedVolumeParameters[2];
    }
    // Raw copies sized by the destination, 64 bytes each, with no transposition: the shader sees
    // the element order of Matrix4x4.
    std::memcpy(p.previousViewProjection, in.previousViewProjection.m, sizeof(p.previousViewProjection));
    std::memcpy(p.previousView, in.previousView.m, sizeof(p.previousView));
    return p;
}

// Sets one bit per kernel feature the block needs. A flashlight-only block excludes sun shadow,
// local lights and baked lighting, whatever their own flags say. A block with sunShadowed 1,
// usable history at weight 0.9, no height fog and no local or baked lights yields
// FogVolumeSunShadow | FogVolumeHistory.
uint32_t FogVolumeVariant(const FogParamsGPU& block, bool localLights)
{
    // Each test mirrors (or widens) the kernel's own, so a feature left out could never have contributed.
    const bool flashlightOnly = block.flashlightOnly > 0.5f;
    uint32_t features = 0;
    if (!flashlightOnly && block.sunShadowed >= 0.5f)
        features |= FogVolumeSunShadow;
    if (!flashlightOnly && localLights)
        features |= FogVolumeLocalLights;
    if (flashlightOnly)
        features |= FogVolumeFlashlight;
    if (!flashlightOnly && block.bakedLighting[0] > 0.5f)
        features |= FogVolumeBakedLighting;
    // Usable history can still have weight 0: a scene history weight of 0 makes
    // ComputeFogTemporalSettings return 0 on a steady view, and the blend is then left out.
    if (block.historyUsable > 0.5f && block.historyWeight > 0.0f)
        features |= FogVolumeHistory;
    if (block.heightFog > 0.5f)
        features |= FogVolumeHeightFog;
    return features;
}

bool SSRPlainProjection(const Math::Matrix4x4& projection)
{
    // Compared with exact zero, not a tolerance, so a projection with even a tiny oblique term
    // takes the general trace. Rows 0 and 1 are not tested, so offsets there do not matter.
    return projection(2, 0) == 0.0f && projection(2, 1) == 0.0f && projection(3, 0) == 0.0f
        && projection(3, 1) == 0.0f;
}

// Returns a reference to one of the members of `pipelines`, not a new handle, so it is valid no
// longer than `pipelines` itself.
const BuiltinPipelines::RenderRef& SSRTracePipeline(
    const BuiltinPipelines& pipelines, int32_t ssrQuality, bool plainProjection)
{
    const auto& tier = pipelines.ssrTierPipelines[static_cast<size_t>(std::clamp(ssrQuality, 0, 3))];
    return tier && plainProjection ? tier : pipelines.ssrPipeline;
}

const BuiltinPipelines::RenderRef& FogApplyPipeline(const BuiltinPipelines& pipelines, const FogParamsGPU& block)
{
    // The pipeline with the height term also serves as the fallback when the one without it is
    // absent.
    if (block.heightFog > 0.5f || !pipelines.fogWithoutHeightPipeline)
        return pipelines.fogPipeline;
    return pipelines.fogWithoutHeightPipeline;
}

void SetBakedFogInputs(FogParamsInputs& in, const ProbeVolumeResources& volume)
{
    // Copies rows 0 to 2, twelve floats; the address of rows[3][0] is just the end marker and is
    // not read.
    std::copy(&volume.probeVolumeUniforms.rows[0][0], &volume.probeVolumeUniforms.rows[3][0], in.ambientCube.begin());
    // All four textures and the volume buffer are needed. encodeVolumetricFog fills empty slots
    // with substitutes, and this flag keeps baked lighting off in that case.
    in.bakedSetComplete = volume.bakedFogIrradianceTexture && volume.bakedFogDirectionXTexture
        && volume.bakedFogDirectionYTexture && volume.bakedFogDirectionZTexture && volume.bakedFogVolumeBuffer;
    in.bakedVolumeCount = volume.bakedFogVolumeCount;
    in.bakedVolumeParameters = {volume.bakedFogAtlasSize[0], volume.bakedFogAtlasSize[1], volume.bakedFogAtlasSize[2]};
}

void RendererFrameStages::encodeReflectionsAndFog(Renderer& self, FrameContext& frame)
{
    // Reflections must come first: they set `frame.currentColor` to the composited image, which
    // the fog pass then reads as its input.
    encodeScreenSpaceReflections(self, frame);
    encodeVolumetricFog(self, frame);
}

void RendererFrameStages::encodeScreenSpaceReflections(Renderer& self, FrameContext& frame)
{
    const ScopedMilliseconds timer {self.frameDriver().frameStatistics().reflectionsCpuMs};
    RenderTargetState& targets = self.m_targets.live();
    const auto& p = self.pipelines().builtin();
    // A skipped frame drops the reflection history, since it would no longer be the previous
    // frame's result when the effect resumes. `frame.currentColor` is left alone, so later passes
    // carry on with the image they already had.
    if (!frame.features.screenSpaceReflections || !frame.prepassRan || !p.ssrPipeline || !p.ssrResolvePipeline
        || !targets.ssrTexture || !targets.postColorTexture || !targets.colorTexture || !targets.depthTexture
        || !targets.normalTexture) {
        targets.ssrHistoryValid = false;
        return;
    }
    const ScenePostProcessSettings& post = frame.scene->getSettings().postProcess;
    const uint32_t width = std::max(targets.ssrTexture->width(), 1u);
    const uint32_t height = std::max(targets.ssrTexture->height(), 1u);
    const float cameraFar = frame.camera ? frame.camera->getFarClip() : 1000.0f;
    const SSRTraceParamsGPU trace = BuildSSRTraceParams(post, width, height, cameraFar);
    const GPU::Viewport traceViewport {0.0, 0.0, static_cast<double>(width), static_cast<double>(height), 0.0, 1.0};
    const auto& linear = self.m_defaults.linearClampSamplerRef();

    // Opens a pass that clears and stores a single colour target. The encoder can be null, so each
    // call below checks it. The reflection targets clear to alpha 0, the composited scene colour
    // to alpha 1.
    const auto open = [&](const GPU::Ref<GPU::Texture>& target, double clearAlpha) {
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
        pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, clearAlpha};
        return frame.commandBuffer->renderCommandEncoder(pass);
    };

    GPU::RenderCommandEncoder* encoder = open(targets.ssrTexture, 0.0);
    if (!encoder) {
        targets.ssrHistoryValid = false;
        return;
    }
    // Sample 8 is taken before the first draw and sample 9 after the composite's draw, so the pair
    // spans the trace, temporal and composite passes together.
    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 8, false);
    // The choice is based on the jittered projection, the one this frame was rendered with.
    encoder->setRenderPipelineState(
        SSRTracePipeline(p, post.ssrQuality, SSRPlainProjection(frame.jitteredProjection)));
    encoder->setViewport(traceViewport);
    encoder->setFragmentBuffer(self.m_cameraUniformBuffer, 0, 0);
    encoder->setFragmentBytes(&trace, sizeof(trace), 1);
    encoder->setFragmentTexture(targets.colorTexture, 0);
    encoder->setFragmentTexture(targets.depthTexture, 1);
    encoder->setFragmentTexture(targets.normalTexture, 2);
    if (linear)
        encoder->setFragmentSamplerState(linear, 0);
    // No vertex buffer is bound, so the vertex stage has to derive the triangle's three corners
    // from the vertex index.
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    encoder->endEncoding();

    // The raw trace is the default input of the composite; it is replaced only once the temporal
    // pass has actually been encoded.
    GPU::Ref<GPU::Texture> reflection = targets.ssrTexture;
    // Tier 0 skips this pass. So does a frame without valid velocity, because the history could
    // not be reprojected.
    const bool temporal = post.ssrQuality >= 1 && frame.options.temporalHistory && frame.velocityValid
        && p.ssrTemporalPipeline && targets.ssrTemporalTexture && targets.ssrHistoryTexture && targets.velocityTexture;
    if (temporal) {
        encoder = open(targets.ssrTemporalTexture, 0.0);
        if (encoder) {
            // The pass runs even when the history is invalid, with the flag sent as 0. That first
            // result becomes the history after the swap below, which is how accumulation starts
            // again.
            const SSRTemporalParamsGPU block = BuildSSRTemporalParams(post, width, height,
                targets.ssrHistoryValid && self.frameDriver().viewTemporalState().previousFrameValid);
            encoder->setLabel("SSR Temporal Stabilization");
            encoder->setRenderPipelineState(p.ssrTemporalPipeline);
            encoder->setViewport(traceViewport);
            encoder->setFragmentBytes(&block, sizeof(block), 0);
            encoder->setFragmentTexture(targets.ssrTexture, 0);
            encoder->setFragmentTexture(targets.ssrHistoryTexture, 1);
            encoder->setFragmentTexture(targets.velocityTexture, 2);
            if (linear)
                encoder->setFragmentSamplerState(linear, 0);
            encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
            encoder->endEncoding();
            reflection = targets.ssrTemporalTexture;
        }
    }
    // False when the temporal encoder could not be opened: the raw trace is then composited and
    // the history is dropped at the end.
    const bool stabilised = reflection == targets.ssrTemporalTexture;

    // Written to a separate target, because the pass samples `colorTexture` and cannot also render
    // into it.
    encoder = open(targets.postColorTexture, 1.0);
    if (!encoder) {
        targets.ssrHistoryValid = false;
        return;
    }
    const SSRCompositeParamsGPU composite = BuildSSRCompositeParams(post, width, height);
    encoder->setRenderPipelineState(p.ssrResolvePipeline);
    // The composite covers the render size, whereas the reflection passes used the size of
    // `ssrTexture`; its block still carries the reflection texel size.
    encoder->setViewport(
        {0.0, 0.0, static_cast<double>(frame.renderWidth), static_cast<double>(frame.renderHeight), 0.0, 1.0});
    encoder->setFragmentBytes(&composite, sizeof(composite), 0);
    encoder->setFragmentBuffer(self.m_cameraUniformBuffer, 0, 1);
    encoder->setFragmentTexture(targets.colorTexture, 0);
    encoder->setFragmentTexture(reflection, 1);
    encoder->setFragmentTexture(targets.depthTexture, 2);
    encoder->setFragmentTexture(targets.normalTexture, 3);
    if (linear)
        encoder->setFragmentSamplerState(linear, 0);
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 9, true);
    encoder->endEncoding();

    // The swap turns this frame's stabilised result into next frame's history and frees the old
    // history as the next target. Without it the pass would keep reading the same stale texture.
    if (stabilised) {
        std::swap(targets.ssrTemporalTexture, targets.ssrHistoryTexture);
        targets.ssrHistoryValid = true;
    } else {
        targets.ssrHistoryValid = false;
    }
    frame.currentColor = targets.postColorTexture;
    frame.reflectionsRan = true;
}

void RendererFrameStages::encodeVolumetricFog(Renderer& self, FrameContext& frame)
{
    const ScopedMilliseconds timer {self.frameDriver().frameStatistics().fogCpuMs};
    // Reset before the early return, so a frame without fog does not keep reporting the last
    // count.
    self.frameDriver().frameStatistics().volumetricLightCount = 0;
    if (!frame.features.volumetricFog)
        return;
    RenderTargetState& targets = self.m_targets.live();
    const SceneFogSettings& settings = frame.scene->getSettings().fog;
    LightingSystem* lighting = self.m_lightingSystem.get();
    // A static empty list gives the reference below something lasting to bind to when there is no
    // lighting system.
    static const std::vector<PreparedLight> kNoLights;
    const std::vector<PreparedLight>& prepared = lighting ? lighting->preparedLights() : kNoLights;

    // F2 and F3: the volumetric lights that lit the history must still look the same.
    FogLightHistory lights = lighting ? CollectFogLightHistory(prepared, lighting->bakedFogLights()) : FogLightHistory {};
    // Without a lighting system the new map is empty, so the history survives only if the stored
    // one was empty too.
    if (lighting ? !FogLightHistoryMatches(targets.fogLightHistory, lights) : !targets.fogLightHistory.empty())
        targets.fogHistoryValid = false;
    // Stored after the comparison and even on a mismatch, so a single change of the lights
    // invalidates the history once instead of on every following frame.
    targets.fogLightHistory = std::move(lights);

    const SunAtmosphereState sun = BuildSunAtmosphereState(
        frame.lighting.mainLight, self.environment().lighting().settings().autoSunColor);
    const float historyWeight = clampFinite(settings.volumetricHistoryWeight, 0.0f, 0.98f);
    // Copied by value here because the camera block below overwrites the field with this frame's
    // view; `in.previousView` needs the older one.
    const Math::Matrix4x4 previousView = targets.fogHistoryViewProjection;
    // Without a camera entity no movement can be measured, so the full weight applies and the
    // validity flag is passed on as it is.
    FogTemporalSettings temporal {historyWeight, 0.0f, targets.fogHistoryValid};
    if (frame.cameraEntity) {
        const Math::Vector3 position = frame.cameraPosition;
        const Math::Vector3 forward = frame.cameraForward.normalized();
        const Math::Vector3 sunDirection = sun.direction.normalized();
        // On first use the current state is stored as the previous one, so all differences come
        // out as zero. The flag has to be cleared explicitly, or those zeros would make an empty
        // history look perfectly steady.
        if (!targets.fogHistoryInitialized) {
            targets.fogHistoryCameraPosition = position;
            targets.fogHistoryCameraForward = forward;
            targets.fogHistoryParameters = {sunDirection.x, sunDirection.y, sunDirection.z, sun.intensity};
            targets.fogHistoryViewProjection = frame.view;
            targets.fogHistoryInitialized = true;
            targets.fogHistoryValid = false;
        }
        // A reference into the stored state, so `previous.w` must be read before
        // `fogHistoryParameters` is overwritten further down. Moving that assignment up would make
        // every sun intensity change measure as 0.
        const Math::Vector4& previous = targets.fogHistoryParameters;
        const Math::Vector3 previousSun {previous.x, previous.y, previous.z};
        const auto angle = [](const Math::Vector3& a, const Math::Vector3& b) {
            // Rounding can push the dot product of two unit vectors just above 1, where acos
            // returns NaN. The temporal test would then reject the history on a perfectly still
            // view.
            return std::acos(std::clamp(a.dot(b), -1.0f, 1.0f));
        };
        temporal = ComputeFogTemporalSettings(historyWeight, targets.fogHistoryValid,
            (position - targets.fogHistoryCameraPosition).length(), angle(forward, targets.fogHistoryCameraForward),
            angle(sunDirection, previousSun), std::fabs(sun.intensity - previous.w));
        targets.fogHistoryValid = temporal.usable;
        targets.fogHistoryCameraPosition = position;
        targets.fogHistoryCameraForward = forward;
        targets.fogHistoryParameters = {sunDirection.x, sunDirection.y, sunDirection.z, sun.intensity};
        targets.fogHistoryViewProjection = frame.view;
    }

    FogParamsInputs in;
    in.fog = frame.features.fog;
    in.settings = &settings;
    // The index is that of the first matching light, the range the smallest among all matches.
    // Matches at positions 2 and 5 with ranges 20 and 12 give index 3 and range 12.
    for (size_t i = 0; i < prepared.size(); ++i) {
        const Light* light = prepared[i].light;
        if (!light || !light->volumetric || !light->cameraMounted || light->type != Light::Type::Spot)
            continue;
        if (!in.flashlightFound) {
            in.flashlightIndex = static_cast<uint32_t>(i + 1);
            in.flashlightRange = light->range;
        }
        in.flashlightRange = std::min(in.flashlightRange, light->range);
        in.flashlightFound = true;
    }
    in.sunDirection = sun.direction;
    in.sunColor = sun.color;
    in.sunIntensity = sun.intensity;
    in.ambientColor = self.environment().lighting().settings().ambientColor;
    in.ambientIntensity = self.environment().lighting().settings().ambientIntensity;
    in.cameraNear = frame.camera ? frame.camera->getNearClip() : 0.1f;
    in.cameraFar = frame.camera ? frame.camera->getFarClip() : 1000.0f;
    in.sliceCount = targets.froxelDepth;
    in.frameIndex = frame.frameIndex;
    in.temporal = temporal;
    const GPU::Ref<GPU::Texture> shadowAtlas
        = self.m_shadowRenderPass ? self.m_shadowRenderPass->atlasTextureRef() : nullptr;
    // Without an atlas the search is skipped and the index stays -1, so the block reports the sun
    // as unshadowed and the substitute texture bound later is not needed for it.
    if (shadowAtlas && frame.lighting.mainLight) {
        for (const PreparedLight& light : prepared) {
            if (light.light == frame.lighting.mainLight && light.shadowIndex >= 0) {
                in.sunShadowIndex = light.shadowIndex;
                in.sunShadowCount = light.shadowCount;
                break;
            }
        }
    }
    in.previousViewProjection = self.frameDriver().viewTemporalState().previousViewProjection;
    in.previousView = previousView;
    const ProbeVolumeResources& volume = self.staticLighting().probeVolume();
    // Has to run before BuildFogParams, which reads the cube and the completeness flag to decide
    // on baked lighting.
    SetBakedFogInputs(in, volume);
    const FogParamsGPU block = BuildFogParams(in);

    const auto& linear = self.m_defaults.linearClampSamplerRef();
    const auto& pipelines = self.pipelines().builtin();
    const FrameLightBuffers& buffers = self.m_frameLightBuffers;
    // A listed baked fog light settles the question; the runtime records are scanned only when
    // there is none.
    bool localLights = lighting && frame.lighting.bakedFogLightCount > 0;
    if (lighting && !localLights) {
        localLights = std::any_of(lighting->lightData().begin(), lighting->lightData().end(),
            [](const LightGPUData& r) { return (static_cast<uint32_t>(r.flags) & LightGPUData::Volumetric) != 0; });
    }
    const GPU::Ref<GPU::ComputePipelineState>& fogVolume
        = self.pipelines().fogVolumePipeline(FogVolumeVariant(block, localLights));
    // A missing pipeline or volume texture skips only the build; the apply pass below has its own
    // conditions.
    if (fogVolume && targets.fogVolumeTexture && targets.fogVolumeHistoryTexture && targets.fogScatteringTexture) {
        if (GPU::ComputeCommandEncoder* encoder = frame.commandBuffer->computeCommandEncoder()) {
            encoder->setLabel(frame.features.flashlightOnlyFog ? "Flashlight Cone Volume" : "Volumetric Fog Build");
            encoder->setComputePipelineState(fogVolume);
            encoder->setTexture(targets.fogVolumeTexture, 0);
            encoder->setTexture(targets.fogVolumeHistoryTexture, 1);
            encoder->setTexture(targets.fogScatteringTexture, 7);
            // The depth texture fills the slot when no atlas exists, so the kernel's binding is
            // not left empty.
            encoder->setTexture(shadowAtlas ? shadowAtlas : targets.depthTexture, 2);
            const GPU::Ref<GPU::Texture> baked[4]
                = {volume.bakedFogIrradianceTexture, volume.bakedFogDirectionXTexture,
                    volume.bakedFogDirectionYTexture, volume.bakedFogDirectionZTexture};
            // Slots 3 to 6. The history texture stands in for a missing baked one; the block's
            // baked flag is 0 in that case, because SetBakedFogInputs requires all four.
            for (uint32_t i = 0; i < 4; ++i)
                encoder->setTexture(baked[i] ? baked[i] : targets.fogVolumeHistoryTexture, 3 + i);
            const auto bind = [&](const GPU::Ref<GPU::Buffer>& buffer, uint32_t slot) {
                if (buffer)
                    encoder->setBuffer(buffer, 0, slot);
            };
            bind(self.m_cameraUniformBuffer, 0);
            encoder->setBytes(&block, sizeof(block), 1);
            bind(buffers.current(FrameLightBuffers::Kind::ShadowRecords), 2);
            bind(buffers.current(FrameLightBuffers::Kind::LightRecords), 3);
            bind(buffers.clusterHeaders, 4);
            bind(buffers.clusterLightIndices, 5);
            bind(buffers.current(FrameLightBuffers::Kind::ClusterParamsMain), 6);
            bind(buffers.current(FrameLightBuffers::Kind::BakedFogLightRecords), 7);
            // The baked cluster slots, 8 to 10, fall back to the main cluster data one by one, so
            // each has a buffer whenever the main one exists.
            bind(buffers.bakedClusterHeaders ? buffers.bakedClusterHeaders : buffers.clusterHeaders, 8);
            bind(buffers.bakedClusterLightIndices ? buffers.bakedClusterLightIndices : buffers.clusterLightIndices, 9);
            const auto& bakedParams = buffers.current(FrameLightBuffers::Kind::ClusterParamsBaked);
            bind(bakedParams ? bakedParams : buffers.current(FrameLightBuffers::Kind::ClusterParamsMain), 10);
            // Slot 11 is filled in every case: the volume's own buffer, then the shared fallback
            // buffer, then a block of zero bytes.
            if (volume.bakedFogVolumeBuffer)
                encoder->setBuffer(volume.bakedFogVolumeBuffer, 0, 11);
            else if (const auto& zeros = self.m_defaults.probeVolumeFallbackBufferRef())
                encoder->setBuffer(zeros, 0, 11);
            else {
                static const std::array<uint8_t, 288> kZeroBakedLighting {};
                encoder->setBytes(kZeroBakedLighting.data(), kZeroBakedLighting.size(), 11);
            }
            const auto& compare = self.m_defaults.shadowCompareSamplerRef();
            if (compare || linear)
                encoder->setSamplerState(compare ? compare : linear, 0);
            if (linear)
                encoder->setSamplerState(linear, 1);
            // Rounding up covers a width that is not a multiple of 8: 160 gives 20 groups, 161
            // gives 21. There is one group of depth 1, so an invocation stands for a whole froxel
            // column and the kernel has to walk the slices itself.
            encoder->dispatchThreadgroups(
                {(targets.froxelWidth + 7) / 8, (targets.froxelHeight + 7) / 8, 1}, {8, 8, 1});
            encoder->endEncoding();
        }
    }

    // The apply pass reads scene depth, hence the prepass condition. Like the reflection
    // composite, it writes to its own target because it samples the current colour.
    if (frame.prepassRan && pipelines.fogPipeline && targets.fogTexture && frame.currentColor
        && targets.depthTexture) {
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = targets.fogTexture;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
        pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, 1.0};
        if (GPU::RenderCommandEncoder* encoder = frame.commandBuffer->renderCommandEncoder(pass)) {
            encoder->setRenderPipelineState(FogApplyPipeline(pipelines, block));
            encoder->setViewport({0.0, 0.0, static_cast<double>(frame.renderWidth),
                static_cast<double>(frame.renderHeight), 0.0, 1.0});
            encoder->setFragmentBuffer(self.m_cameraUniformBuffer, 0, 0);
            // The same block as the build pass, so both work with identical distances and slice
            // counts.
            encoder->setFragmentBytes(&block, sizeof(block), 1);
            encoder->setFragmentTexture(frame.currentColor, 0);
            encoder->setFragmentTexture(targets.depthTexture, 1);
            encoder->setFragmentTexture(targets.fogVolumeTexture, 2);
            if (const auto& aerial = self.environment().aerialPerspectiveForFog())
                encoder->setFragmentTexture(aerial, 3);
            if (linear)
                encoder->setFragmentSamplerState(linear, 0);
            else if (self.m_defaults.materialSamplerRef())
                encoder->setFragmentSamplerState(self.m_defaults.materialSamplerRef(), 0);
            encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
            encoder->endEncoding();
            // Advanced only once the pass is encoded; if the encoder is null, later passes keep
            // the image without fog.
            frame.currentColor = targets.fogTexture;
            frame.fogRan = true;
            // Marks the history readable for the next frame. That frame can still revoke it
            // through the light comparison or the camera and sun limits.
            targets.fogHistoryValid = true;
            // The texture bound at slot 7 of this frame's build becomes the history at slot 1 of
            // the next, and the old history is reused as the next scattering target.
            std::swap(targets.fogVolumeHistoryTexture, targets.fogScatteringTexture);
        }
    }

    // Reports the count of baked fog lights; runtime volumetric lights are not included.
    self.frameDriver().frameStatistics().volumetricLightCount
        = lighting ? frame.lighting.bakedFogLightCount : 0;
}

} // namespace Solvarin
