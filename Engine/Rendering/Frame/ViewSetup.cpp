/*
 * Prepares each view before its passes are encoded and keeps the state that carries from one frame
 * to the next. The ViewSetup functions do the arithmetic on values passed in: dynamic resolution,
 * shadow atlas size, feature flags, frustum planes, cut detection and jitter. setupView reads the
 * camera, settings and last GPU timing, then fills the FrameContext in an order where each step
 * uses earlier results: scale, features, sizes, targets, matrices. applyProjectionJitter needs the
 * upscaler decision and sizes setupView left in the frame. storeViewHistory comes last and saves
 * the matrices and camera pose that the next setupView compares against to detect a cut.
 */
#include "Rendering/Frame/ViewSetup.h"

#include "Core/Log.h"
#include "Modules/Services/Views/ImpactScreen.h"
#include "Modules/Services/Views/ModuleViews.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/MainPass/WaterStage.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/SceneRefractionExtensions.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Upscaling/TemporalUpscalerCache.h"
#include "Rendering/Visibility/FrameGathering.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace Solvarin {

// Packs the flags into one integer for the statistics. A flag's bit is its position in the array:
// bloom is bit 0, toneMapping bit 1, intermediateTarget bit 26. Inserting or reordering entries
// changes the meaning of every later bit, and a 33rd entry would no longer fit the 32-bit shift.
uint32_t FrameFeatures::mask() const
{
    const bool bits[] = {bloom, toneMapping, colorGrading, vignette, filmGrain, chromaticAberration,
        impactPulse, fxaa, screenSpaceReflections, motionBlur, depthOfField, ambientOcclusion, contactShadows,
        normalOutput, fog, volumetricLights, volumetricFog, flashlightOnlyFog, decals, volumeEffects,
        viewFilter, sortedExtensionData, refractionExtensionData, afterSceneExtension, temporalUpscaling, hdr,
        intermediateTarget};
    uint32_t mask = 0;
    for (size_t i = 0; i < std::size(bits); ++i)
        mask |= bits[i] ? (1u << i) : 0u;
    return mask;
}

namespace ViewSetup {

namespace {

// Dynamic resolution never goes below this factor, which multiplies the render scale setting
// rather than replacing it.
constexpr float kMinDynamicScale = 0.75f;
// The cooldowns and frame counts below are measured in new GPU timings, not in calls, because
// StepDynamicResolution ignores a timing it has already seen.
constexpr uint32_t kDecreaseCooldown = 120;
constexpr uint32_t kIncreaseCooldown = 300;
constexpr uint32_t kOverBudgetFramesToLower = 12;
// Raising takes far longer than lowering, so the scale does not swing back and forth. At 60
// timings a second this is 30 seconds under budget, against 0.2 seconds over budget to lower.
constexpr uint32_t kUnderBudgetFramesToRaise = 1800;

} // namespace

// The GPU gets 90% of the presentation interval, in milliseconds: 1/60 s gives 15 ms, 1/120 s
// gives 7.5 ms. A zero, negative or NaN interval takes the fallback, which is about the 60 Hz
// value.
float FrameBudgetMs(double presentationIntervalSeconds)
{
    return presentationIntervalSeconds > 0.0 ? static_cast<float>(1000.0 * 0.9 * presentationIntervalSeconds)
                                             : 15.00003f;
}

// Returns to full scale and forgets all measurements. The result tells only whether the scale
// moved, which is what decides if the caller must drop its temporal history; cleared counters
// alone do not count as a change.
bool ResetDynamicResolution(DynamicResolutionState& state)
{
    const bool changed = state.scale != 1.0f;
    state.scale = 1.0f;
    state.smoothedGpuMs = 0.0f;
    state.overBudgetFrames = 0;
    state.underBudgetFrames = 0;
    state.cooldown = 0;
    // The all-ones value matches no real frame index, so the next available timing is accepted
    // even when its index is 0.
    state.lastControlledFrame = ~uint64_t {0};
    return changed;
}

// Feeds one GPU timing into the controller and returns true when the scale changed, in which case
// setupView invalidates the temporal history. The smoothed time is compared with a band around the
// budget; a run of timings on one side of it is needed before the scale moves, and a cooldown
// follows each move.
bool StepDynamicResolution(
    DynamicResolutionState& state, const GpuPassTimingRecord& timing, double presentationIntervalSeconds)
{
    // The same timing can be seen on several frames until a newer one arrives. Counting it again
    // would skew the average and shorten the runs and cooldowns.
    if (!timing.available || timing.frameIndex == state.lastControlledFrame)
        return false;
    state.lastControlledFrame = timing.frameIndex;
    // NaN from a broken timer counts as the longest frame rather than poisoning the average.
    const float measured = std::isnan(timing.gpuFrameTimeMs) ? 100.0f : timing.gpuFrameTimeMs;
    const float clamped = std::clamp(measured, 0.1f, 100.0f);
    // A smoothed value of 0 means no sample yet, so the first one is taken whole. The clamp to at
    // least 0.1 ms keeps a real average from ever reading as empty. Later samples weigh a tenth:
    // an average of 15 ms and a sample of 25 ms give 16 ms.
    state.smoothedGpuMs = state.smoothedGpuMs == 0.0f ? clamped : 0.9f * state.smoothedGpuMs + 0.1f * clamped;
    // While the cooldown runs, the average keeps following the GPU but the run counters stand
    // still. The timing that brings it to 0 is already evaluated below.
    if (state.cooldown > 0) {
        --state.cooldown;
        if (state.cooldown > 0)
            return false;
    }
    const float budget = FrameBudgetMs(presentationIntervalSeconds);
    bool changed = false;
    // With a 15 ms budget, runs over budget start above 16.2 ms and runs under budget below 10.2
    // ms. Anything between clears both counters, so a run must be unbroken.
    if (state.smoothedGpuMs > 1.08f * budget) {
        ++state.overBudgetFrames;
        state.underBudgetFrames = 0;
        if (state.overBudgetFrames >= kOverBudgetFramesToLower && state.cooldown == 0) {
            // GPU time is taken to grow with the pixel count, that is with the square of the
            // scale, hence the square root. From scale 1 at 20 ms against 15 ms the target is
            // 0.866.
            float target = std::clamp(state.scale * std::sqrt(budget / state.smoothedGpuMs), kMinDynamicScale, 1.0f);
            // Rounds down to tenths, so 0.866 becomes 0.8, and sends anything under 0.8 to the
            // 0.75 floor. Few distinct scales means few distinct render sizes.
            target = target < 0.8f ? kMinDynamicScale : std::floor(target * 10.0f) / 10.0f;
            // Lowers by at least 0.1 even when the estimate asks for less, unless the floor stops
            // it: from 0.8 the step ends at 0.75.
            const float next = std::clamp(std::min(target, state.scale - 0.1f), kMinDynamicScale, 1.0f);
            // At the floor there is nothing left to lower, so no cooldown starts and no change is
            // reported. The run counter is still cleared below and starts over.
            if (next < state.scale - 0.001f) {
                state.scale = next;
                state.cooldown = kDecreaseCooldown;
                changed = true;
            }
            state.overBudgetFrames = 0;
        }
    } else if (state.smoothedGpuMs < 0.68f * budget) {
        ++state.underBudgetFrames;
        state.overBudgetFrames = 0;
        if (state.underBudgetFrames >= kUnderBudgetFramesToRaise && state.cooldown == 0 && state.scale < 0.999f) {
            // Climbs one step at a time, from 0.75 to 0.8, 0.9 and 1.0, with a fresh run and a
            // cooldown between steps.
            state.scale = state.scale < 0.8f ? 0.8f : std::min(state.scale + 0.1f, 1.0f);
            state.underBudgetFrames = 0;
            state.cooldown = kIncreaseCooldown;
            changed = true;
        }
    } else {
        state.overBudgetFrames = 0;
        state.underBudgetFrames = 0;
    }
    return changed;
}

// Picks the side of the square atlas from the quality setting and the shadow-casting lights. The
// largest resolution asked for wins, so a light can raise the setting but not lower it. Without
// lights the setting alone decides, clamped to 256 to 8192.
uint32_t ShadowAtlasSize(
    int32_t settingResolution, std::span<const ShadowAtlasRequest> lights, bool authoringMode)
{
    uint32_t resolution = static_cast<uint32_t>(std::clamp(settingResolution, 256, 8192));
    uint32_t cascades = 0;
    bool custom = false;
    for (const ShadowAtlasRequest& light : lights) {
        resolution = std::max(resolution, std::clamp(light.resolution, 256u, 8192u));
        cascades = std::max(cascades, light.cascadeCount);
        custom = custom || light.customResolution;
    }
    uint32_t size = std::min(resolution, 8192u);
    // Two or more cascades share the atlas, so its side is doubled, with the per-tile size held to
    // 4096 to stay within 8192. A setting of 2048 and a light of 1024 with four cascades give
    // 4096.
    if (cascades >= 2)
        size = std::max(2 * std::min(resolution, 4096u), size);
    // Authoring views hold the atlas to 4096 unless some light asks for its own resolution; one
    // such light lifts the limit for the whole atlas.
    if (authoringMode && size >= 4096 && !custom)
        size = 4096;
    return size;
}

// Turns a viewport side and a scale into whole pixels, never 0: 1920 at 0.67 gives 1286. NaN,
// infinity and anything under one pixel give 1, which also keeps the conversion to an integer
// defined.
uint32_t ScaledSide(float side, float scale)
{
    const double value = static_cast<double>(side) * static_cast<double>(scale);
    if (!std::isfinite(value) || value < 1.0)
        return 1;
    // Far above any texture limit; the targets refuse what the device cannot make.
    return static_cast<uint32_t>(std::min(std::round(value), 1048576.0));
}

// Decides which effects this view needs, and from them the derived flags that choose the colour
// format and targets. Derived flags read ones assigned earlier, so the order of assignments
// matters. The refraction flag keeps its default here; setupView sets it afterwards. Note the two
// scales: the setting decides on temporal upscaling, while the frame's final scale decides whether
// an off-screen target is needed.
FrameFeatures ComputeFeatures(const Scene& scene, const RenderOptions& options, bool capture,
    const ImpactScreenValues& impact, bool viewFilterActive, bool gamePool, float renderScaleSetting,
    int32_t upscalerSetting, float frameRenderScale)
{
    const SceneSettings& settings = scene.getSettings();
    const ScenePostProcessSettings& post = settings.postProcess;
    const SceneFogSettings& fog = settings.fog;
    const bool authoring = options.authoringView != 0;
    const bool on = post.enabled;
    FrameFeatures f;
    f.bloom = !authoring && on && post.bloom;
    f.toneMapping = on && post.toneMapping;
    f.colorGrading = on && post.colorGrading;
    f.vignette = !authoring && on && post.vignette && post.vignetteIntensity > 0.0001f;
    f.filmGrain = !authoring && !capture && on && post.filmGrain && post.filmGrainIntensity > 0.0001f;
    // An impact can bring in aberration even with post-processing off or the effect disabled, but
    // not in an authoring view.
    f.chromaticAberration = !authoring
        && ((on && post.chromaticAberration && post.chromaticAberrationIntensity > 0.0001f)
            || impact.aberration > 0.0001f);
    f.impactPulse = impact.strength > 0.0001f;
    f.fxaa = post.fxaa;
    f.screenSpaceReflections = !authoring && on && post.ssr;
    f.motionBlur = options.presentationEffects && on && post.motionBlur;
    f.depthOfField = !authoring && on && post.depthOfField;
    f.ambientOcclusion = on && post.ssao;
    f.contactShadows = on && post.contactShadows && post.contactShadowStrength > 0.0001f;
    // Ambient occlusion, contact shadows and reflections all need the normals, so any one of them
    // turns the output on.
    f.normalOutput = f.ambientOcclusion || f.contactShadows || f.screenSpaceReflections;
    f.fog = !authoring && fog.enabled && (fog.density > 0.0001f || fog.volumetricScattering > 0.0001f);

    bool anyVolumetric = false, allCameraSpots = true;
    for (const auto& entity : scene.getEntities()) {
        if (!entity->isActiveInHierarchy())
            continue;
        const Light* light = entity->getComponent<Light>();
        // Writing the test as a negated greater-than also rejects a NaN intensity.
        if (!light || !light->isEnabled() || light->runtimeSuppressed || !light->volumetric
            || !(light->intensity > 0.05f))
            continue;
        anyVolumetric = true;
        // Starts out true and stays so for an empty set, so it means something only together with
        // anyVolumetric; flashlightOnlyFog below gets that through volumetricLights.
        allCameraSpots = allCameraSpots && light->cameraMounted && light->type == Light::Type::Spot;
    }
    f.volumetricLights = !authoring && fog.enabled && anyVolumetric;
    f.volumetricFog = f.fog || f.volumetricLights;
    f.flashlightOnlyFog = f.volumetricLights && !f.fog && allCameraSpots;
    for (const auto& entity : scene.getEntities()) {
        // Both flags can only turn on, so the walk ends once both are set.
        if (f.decals && f.volumeEffects)
            break;
        if (!entity->isActiveInHierarchy())
            continue;
        const Decal* decal = entity->getComponent<Decal>();
        f.decals = f.decals || (decal && decal->isEnabled() && decal->opacity > 0.0001f);
        const VolumeEffect* effect = entity->getComponent<VolumeEffect>();
        f.volumeEffects
            = f.volumeEffects || (effect && effect->isEnabled() && !effect->asset.empty() && !effect->finished);
    }
    f.afterSceneExtension = MetalExtensions::has(SV_METAL_STAGE_OPAQUE, scene.getUUID().value());
    f.sortedExtensionData = MetalExtensions::hasSortedData(scene.getUUID().value());
    f.viewFilter = !authoring && viewFilterActive;
    f.temporalUpscaling = options.presentationEffects && gamePool
        && std::clamp(renderScaleSetting, 0.25f, 2.0f) < 0.999f && upscalerSetting == 1;
    // These need a floating-point scene colour; setupView picks RGBA16Float when the flag is set
    // and BGRA8Unorm otherwise.
    f.hdr = f.toneMapping || f.colorGrading || f.bloom || f.volumeEffects || f.sortedExtensionData;
    // Anything that reads or rewrites the finished scene colour needs it in a texture first. A
    // render scale away from 1 does too, because the image must be resized to the output.
    f.intermediateTarget = f.sortedExtensionData || f.refractionExtensionData || f.afterSceneExtension
        || f.viewFilter || f.colorGrading || f.volumeEffects || f.toneMapping || f.bloom || f.vignette
        || f.filmGrain || f.chromaticAberration || f.impactPulse || f.fxaa || f.screenSpaceReflections
        || f.motionBlur || f.volumetricFog || f.depthOfField || std::fabs(frameRenderScale - 1.0f) > 0.001f;
    return f;
}

// Takes the six clip planes from the rows of a view-projection matrix that multiplies column
// vectors. The order is left, right, bottom, top, near, far, and the normals point inwards: a
// point is inside when its dot product with every plane plus w is not negative.
std::array<Math::Vector4, 6> FrustumPlanes(const Math::Matrix4x4& m)
{
    const auto row = [&m](int r) { return Math::Vector4 {m(r, 0), m(r, 1), m(r, 2), m(r, 3)}; };
    const Math::Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const auto add = [](const Math::Vector4& a, const Math::Vector4& b) {
        return Math::Vector4 {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    };
    const auto sub = [](const Math::Vector4& a, const Math::Vector4& b) {
        return Math::Vector4 {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    };
    // Depth runs from 0 to w in clip space, so the near plane is the third row alone, not the sum
    // with the fourth that a range of -w to w would need.
    std::array<Math::Vector4, 6> planes {add(r3, r0), sub(r3, r0), add(r3, r1), sub(r3, r1), r2, sub(r3, r2)};
    for (Math::Vector4& p : planes) {
        // Dividing w along with the normal turns the plane value into a true distance, which
        // sphere tests rely on. A plane without a normal stays as it is instead of being divided
        // by 0.
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        if (length > 0.0f)
            p = {p.x / length, p.y / length, p.z / length, p.w / length};
    }
    return planes;
}

// Tells whether the camera jumped too far for the last frame's history to be reused. Any
// projection element moving by more than 0.08 is a cut: 1.73 to 1.83 is, 1.73 to 1.80 is not.
bool IsCameraCut(const ViewTemporalState& previous, const Math::Matrix4x4& projection,
    const Math::Vector3& position, const Math::Vector3& forward)
{
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(projection.m[i] - previous.previousProjection.m[i]) > 0.08f)
            return true;
    }
    // Compares squares to avoid a root: the limit is 1.5 units of movement in one frame.
    if ((position - previous.previousCameraPosition).lengthSquared() > 2.25f)
        return true;
    // The limit is the cosine of 30 degrees, so both directions must have unit length. A zero
    // direction gives a dot product of 0 and counts as a cut.
    return forward.dot(previous.previousCameraForward) < 0.8660254f;
}

// Mirrors the digits of the index behind the point, which spreads successive indices evenly over 0
// to 1. Index 6 in base 2 is 110, which becomes 0.011 in binary, or 0.375. Index 0 gives 0. The
// base must be at least 2, or the loop would never end or would divide by 0.
float RadicalInverse(uint32_t index, uint32_t base)
{
    float result = 0.0f;
    float fraction = 1.0f / static_cast<float>(base);
    for (uint32_t n = index; n > 0; n /= base) {
        result += static_cast<float>(n % base) * fraction;
        fraction /= static_cast<float>(base);
    }
    return result;
}

// Sub-pixel offset for a frame, in pixels around the centre, from the Halton sequence in bases 2
// and 3. Index 1 gives 0 and about -0.167.
std::pair<float, float> JitterOffset(uint32_t index)
{
    return {RadicalInverse(index, 2) - 0.5f, RadicalInverse(index, 3) - 0.5f};
}

// Shifts the image by a fraction of a render pixel. Clip space is 2 wide, so one pixel is 2 /
// width: a jitter of 0.5 at 1920 pixels changes the element by about 0.00052. The third column is
// multiplied by view depth, so under a perspective divide the shift is the same at every distance.
// The signs differ because pixel rows run downwards while clip y runs upwards.
Math::Matrix4x4 JitterProjection(
    const Math::Matrix4x4& projection, float jitterX, float jitterY, uint32_t renderWidth, uint32_t renderHeight)
{
    Math::Matrix4x4 jittered = projection;
    jittered(0, 2) -= 2.0f * jitterX / static_cast<float>(std::max(renderWidth, 1u));
    jittered(1, 2) += 2.0f * jitterY / static_cast<float>(std::max(renderHeight, 1u));
    return jittered;
}

} // namespace ViewSetup

// Renderer stages -------------------------------------------------------------------------------------------

void RendererFrameStages::resizeShadowAtlas(Renderer& self, const Scene& scene)
{
    if (!self.m_device || !self.m_shadowRenderPass || !self.m_lightingSystem)
        return;
    RendererQuality& quality = self.quality();
    std::vector<ShadowAtlasRequest> lights;
    // With realtime shadows off the list stays empty and the setting alone sizes the atlas.
    if (quality.settings().realtimeShadows) {
        for (const auto& entity : scene.getEntities()) {
            const Light* light = entity->getComponent<Light>();
            if (!light || !light->isEnabled() || !entity->isActiveInHierarchy()
                || light->type != Light::Type::Directional || light->runtimeSuppressed
                || !(light->intensity > 0.0001f) || !light->castsShadows)
                continue;
            lights.push_back({light->shadowResolution, light->cascadeCount, light->useCustomShadowResolution});
        }
    }
    const uint32_t size
        = ViewSetup::ShadowAtlasSize(quality.settings().shadowResolution, lights, self.m_authoringMode);
    // Rebuilding the atlas is costly, so it happens only when the wanted size differs from the one
    // in use.
    if (size == quality.getShadowAtlasSize())
        return;
    self.m_shadowRenderPass->shutdown();
    if (!self.m_shadowRenderPass->initialize(self.m_device, size, 1, self.m_shaderLibrary))
        Log::write(LogLevel::Error, "Warning: ShadowRenderPass failed to upsize atlas");
    self.m_lightingSystem->configureShadowAtlas(size, 1);
    quality.setShadowAtlasSize(size);
}

// Returns false when the frame must be skipped: no camera, or a colour target that could not be
// had. Otherwise the context is ready for the passes, with the jittered matrices still equal to
// the plain ones.
bool RendererFrameStages::setupView(Renderer& self, FrameContext& frame)
{
    // Camera.
    Camera* camera = frame.camera ? frame.camera : Camera::s_MainCamera;
    if (!camera) {
        // The static flag limits the message to once per run instead of once per frame.
        static bool reported = false;
        if (!reported) {
            reported = true;
            Log::write(LogLevel::Error, "No main camera found!");
        }
        return false;
    }
    frame.camera = camera;
    frame.cameraEntity = camera->getEntity();
    frame.freeCamera = IsCinematicFreeCamera(frame.cameraEntity);

    // Frame start.
    FrameDriver& driver = self.frameDriver();
    FrameStatistics& statistics = driver.frameStatistics();
    const SceneQualitySettings& quality = self.quality().settings();
    frame.cpuStart = std::chrono::steady_clock::now();
    // Clears the last frame's numbers, so every statistic must be written after this point.
    statistics = FrameStatistics {};
    frame.timing = driver.getGpuPassTiming();

    // Dynamic resolution.
    const bool gamePool = self.m_targets.current() == RenderTargetPool::Game;
    // Only the game view with the upscaler chosen and a reduced render scale is controlled; the
    // upscaler is what hides the changes in size.
    const bool controlled
        = !self.m_authoringMode && gamePool && quality.upscaler == 1 && quality.renderScale < 0.999f;
    if (controlled) {
        if (ViewSetup::StepDynamicResolution(
                driver.dynamicResolution(), frame.timing, self.m_gamePresentationFrameInterval))
            driver.invalidateTemporalHistory();
    } else if (!frame.isCapture()) {
        if (ViewSetup::ResetDynamicResolution(driver.dynamicResolution()))
            driver.invalidateTemporalHistory();
    }
    statistics.gpuFrameTimeMs = frame.timing.available ? frame.timing.gpuFrameTimeMs : 0.0;
    statistics.dynamicResolutionScale = driver.dynamicResolution().scale;
    if (self.m_gpuPassTimingEnabled)
        statistics.passTimingValid = frame.timing.passTimesValid;

    // Texture requests and timed passes.
    if (self.m_textureLoader)
        statistics.pendingTextureRequests = self.m_textureLoader->pendingQualityReloadCount();
    statistics.timedFrameIndex = frame.timing.frameIndex;
    if (frame.timing.passTimesValid) {
        FrameStatistics& s = statistics;
        s.shadowPassMs = frame.timing.shadowMs;
        s.prepassMs = frame.timing.prepassMs;
        s.mainScenePassMs = frame.timing.mainSceneMs;
        s.ambientOcclusionMs = frame.timing.ambientOcclusionMs;
        s.reflectionsMs = frame.timing.reflectionsMs;
        s.bloomMs = frame.timing.bloomMs;
        s.volumesMs = frame.timing.volumesMs;
        s.finalCompositeMs = frame.timing.finalCompositeMs;
    }

    // Camera aspect.
    if (self.m_viewportHeight > 0.0f) {
        // Must come before the projection matrix is read further down, or the frame would use the
        // old aspect ratio.
        const float aspect = self.m_viewportWidth / self.m_viewportHeight;
        if (aspect != camera->getAspectRatio())
            camera->setAspectRatio(aspect);
    }

    resizeShadowAtlas(self, *frame.scene);

    // Render scale.
    const bool gameOutput = gamePool && self.m_gameOutputWidth != 0 && self.m_gameOutputHeight != 0
        && self.m_viewportWidth > 0.0f && self.m_viewportHeight > 0.0f;
    // The largest factor at which the viewport fits the game output on both sides: 1600 x 900 into
    // 1280 x 720 gives 0.8.
    const float outputFit = gameOutput
        ? std::min(static_cast<float>(self.m_gameOutputWidth) / self.m_viewportWidth,
            static_cast<float>(self.m_gameOutputHeight) / self.m_viewportHeight)
        : 1.0f;
    float scale = 1.0f;
    // Captures stay at scale 1. For a game output the fit, setting and dynamic factor multiply:
    // 0.8 x 0.67 x 1.0 gives 0.536, so a 1600 x 900 viewport renders at 858 x 482.
    if (!frame.isCapture()) {
        scale = std::clamp(quality.renderScale, 0.25f, 2.0f);
        if (gameOutput)
            scale = std::clamp(outputFit * scale * driver.dynamicResolution().scale, 0.25f, 2.0f);
        if (frame.options.authoringView && scale > 0.75f)
            scale = 0.75f;
    }
    frame.renderScale = scale;
    statistics.renderScale = scale;

    // Scene change.
    ViewTemporalState& temporal = driver.viewTemporalState();
    // History from another scene would blend its image into this one.
    if (frame.scene != temporal.lastScene) {
        temporal.lastScene = frame.scene;
        driver.invalidateTemporalHistory();
    }

    // Impact feedback, kept per view; captures have none.
    frame.impact = {};
    if (!frame.isCapture()) {
        const ImpactScreenSample impact = sampleImpactScreen(
            *frame.scene, frame.time, frame.deltaTime, driver.impactFeedback(self.m_targets.current()));
        frame.impact = {impact.intensity, impact.pulse, impact.variation};
    }

    // The camera's module view filter.
    const SVCameraFilterState filter = ModuleViews::filterState(camera);
    frame.viewFilterActive = filter.active == 1;
    // The copy runs from luminanceWeights to the end of the module struct in one go, so the
    // frame's array must have exactly that many bytes. A field added to the struct stops the build
    // here instead of being cut off.
    static_assert(
        sizeof(frame.viewFilter) == sizeof(SVCameraFilter) - offsetof(SVCameraFilter, luminanceWeights));
    std::memcpy(frame.viewFilter.data(), &filter.filter.luminanceWeights[0], sizeof(frame.viewFilter));

    // Features, colour format and sizes.
    frame.features = ViewSetup::ComputeFeatures(*frame.scene, frame.options, frame.isCapture(), frame.impact,
        frame.viewFilterActive, gamePool, quality.renderScale, quality.upscaler, scale);
    // Runs after ComputeFeatures, so intermediateTarget has to be set by hand as well, and before
    // the mask, format and targets that depend on both.
    if (self.m_water->m_refractionExtensions
        && self.m_water->m_refractionExtensions->hasRefractionData(frame.scene->getUUID().value())) {
        // Module refraction samples the opaque scene, which only an off-screen colour can give it.
        frame.features.refractionExtensionData = true;
        frame.features.intermediateTarget = true;
    }
    statistics.featureMask = frame.features.mask();
    frame.colorFormat = frame.features.hdr ? static_cast<int32_t>(GPU::PixelFormat::RGBA16Float)
                                           : static_cast<int32_t>(GPU::PixelFormat::BGRA8Unorm);
    driver.setHdrInUse(frame.features.hdr);
    frame.renderWidth = ViewSetup::ScaledSide(self.m_viewportWidth, scale);
    frame.renderHeight = ViewSetup::ScaledSide(self.m_viewportHeight, scale);
    // The output size leaves out the render scale setting and dynamic factor: it is what the
    // upscaler or composite must reach, 1280 x 720 in the example of a 0.8 fit.
    const float outputScale = gameOutput ? std::clamp(outputFit, 0.25f, 2.0f) : 1.0f;
    frame.outputWidth = ViewSetup::ScaledSide(self.m_viewportWidth, outputScale);
    frame.outputHeight = ViewSetup::ScaledSide(self.m_viewportHeight, outputScale);
    statistics.renderWidth = frame.renderWidth;
    statistics.renderHeight = frame.renderHeight;
    statistics.outputWidth = frame.outputWidth;
    statistics.outputHeight = frame.outputHeight;
    statistics.shadowAtlasSize = self.quality().getShadowAtlasSize();
    statistics.frameIndex = frame.frameIndex;
    frame.sampleCount = frame.isCapture() || frame.options.authoringView
        ? 1u
        : static_cast<uint32_t>(std::max(quality.msaaSamples, 1));

    // Temporal upscaler: without one the view renders at its render size and the composite scales.
    frame.upscalerActive = false;
    if (frame.features.temporalUpscaling)
        frame.upscalerActive = self.temporalUpscalers().ensureMetalFXResources(
            frame.renderWidth, frame.renderHeight, frame.outputWidth, frame.outputHeight, frame.colorFormat);
    else if (gamePool)
        self.temporalUpscalers().retireInactiveMetalFXResources();

    // Targets.
    self.ensureRenderTargets(frame.renderWidth, frame.renderHeight, frame.sampleCount, frame.colorFormat);
    if (self.m_device && self.m_targets.renderWidth() > 0 && self.m_targets.renderHeight() > 0)
        self.m_targets.ensurePostEffectTargets(frame.features.depthOfField, frame.features.motionBlur);
    // When camera-mounted spots are the only source of fog, a fixed quality of 3 replaces the
    // scene's own setting.
    if (frame.features.volumetricFog)
        self.m_targets.ensureFogVolume(frame.renderWidth, frame.renderHeight,
            frame.features.flashlightOnlyFog ? 3 : frame.scene->getSettings().fog.volumetricQuality);
    const RenderTargetState& targets = self.m_targets.live();
    const uint32_t samples = self.m_targets.sampleCount();
    if ((frame.features.intermediateTarget || samples >= 2) && !targets.colorTexture) {
        Log::write(LogLevel::Error, "Render targets missing, skipping frame");
        return false;
    }
    if (samples >= 2 && !targets.msaaColorTexture) {
        Log::write(LogLevel::Error, "MSAA color target missing, skipping frame");
        return false;
    }
    // The count the targets actually have replaces the requested one, so the frame agrees with its
    // textures.
    frame.sampleCount = samples;
    // Passes may draw straight to the output only when nothing has to resolve samples or read the
    // scene colour.
    frame.renderDirect = samples <= 1 && !frame.features.intermediateTarget;

    // Camera matrices and frustum.
    frame.view = camera->getViewMatrix();
    frame.projection = camera->getProjectionMatrix();
    frame.viewProjection = frame.projection * frame.view;
    frame.jitteredProjection = frame.projection;
    frame.jitteredViewProjection = frame.viewProjection;
    // Uses the matrix without jitter, so culling does not change with the sub-pixel offset.
    frame.frustumPlanes = ViewSetup::FrustumPlanes(frame.viewProjection);
    frame.cameraPosition = ComputeViewReferencePosition(frame.cameraEntity);
    if (frame.cameraEntity && frame.cameraEntity->getTransform()) {
        const Math::Vector3 forward = frame.cameraEntity->getTransform()->forward();
        const float length = forward.length();
        // A degenerate or non-finite direction becomes zero, which IsCameraCut treats as a cut,
        // rather than spreading NaN.
        frame.cameraForward = length > 1e-6f && std::isfinite(length) ? forward * (1.0f / length)
                                                                      : Math::Vector3 {0.0f, 0.0f, 0.0f};
    }

    // Camera cut.
    if (frame.options.temporalHistory && temporal.previousFrameValid
        && ViewSetup::IsCameraCut(temporal, frame.projection, frame.cameraPosition, frame.cameraForward))
        driver.invalidateTemporalHistory();
    return true;
}

// Replaces the jittered matrices when the upscaler is active this frame. Call it after setupView,
// which decides that and fixes the render size the offset is measured in.
void RendererFrameStages::applyProjectionJitter(Renderer& self, FrameContext& frame)
{
    ViewTemporalState& temporal = self.frameDriver().viewTemporalState();
    if (frame.upscalerActive) {
        // Advancing before use means the sequence starts at index 1 after a reset, skipping index
        // 0 with its offset of -0.5 on both axes.
        ++temporal.jitterIndex;
        const auto [x, y] = ViewSetup::JitterOffset(temporal.jitterIndex);
        frame.jitterX = x;
        frame.jitterY = y;
        frame.jitteredProjection
            = ViewSetup::JitterProjection(frame.projection, x, y, frame.renderWidth, frame.renderHeight);
    } else {
        frame.jitterX = frame.jitterY = 0.0f;
        frame.jitteredProjection = frame.projection;
        // Without upscaling nothing accumulates, so the sequence restarts and old history is
        // marked unusable. Views that keep no history leave this shared state untouched.
        if (frame.options.temporalHistory) {
            temporal.jitterIndex = 0;
            temporal.historyValid = false;
        }
    }
    frame.jitteredViewProjection = frame.jitteredProjection * frame.view;
}

// Saves this frame's camera state as the previous one. It must run after the upscale had its
// chance to be encoded and before the next setupView, whose cut test reads these values. Views
// without temporal history store nothing, so they cannot disturb the main view's history.
void RendererFrameStages::storeViewHistory(Renderer& self, FrameContext& frame)
{
    if (!frame.options.temporalHistory)
        return;
    FrameDriver& driver = self.frameDriver();
    ViewTemporalState& temporal = driver.viewTemporalState();
    // The upscaler was meant to run but its work was not encoded, so its history misses this frame
    // and must not be continued.
    if (frame.upscalerActive && !frame.upscaleEncoded)
        temporal.historyValid = false;
    temporal.previousJitteredViewProjection = frame.jitteredViewProjection;
    temporal.previousViewProjection = frame.viewProjection;
    temporal.previousProjection = frame.projection;
    temporal.previousCameraPosition = frame.cameraPosition;
    temporal.previousCameraTime = frame.time;
    temporal.previousCameraForward = frame.cameraForward;
    temporal.previousFrameValid = true;
    // The driver's frame index therefore advances here only for views that keep temporal history.
    ++driver.m_state.frameIndex;
}

} // namespace Solvarin
