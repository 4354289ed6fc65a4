// The frame: one view of one scene encoded into one command buffer, in a fixed order of stages. Stages whose
// passes do not exist yet are left out; each stage function lives beside the pass it runs.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/Uploads/FrameUploads.h"
#include "Rendering/Lighting/FrameLighting.h"

#include "Core/Log.h"
#include "Core/SteadyClock.h"
#include "Core/Time.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Presentation/Drawable.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererInternal.h"
#include "Rendering/Shadows/RendererDebugSwitches.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Textures/TextureStreaming.h"
#include "Rendering/Upscaling/TemporalUpscaler.h"
#include "Rendering/Upscaling/TemporalUpscalerCache.h"
#include "Rendering/Visibility/FrameGathering.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

namespace Solvarin {
namespace {

// Lower-cases a copy of `text` but leaves `needle` as it is, so a needle with a capital letter
// would not match. `reportFailure` passes lower-case literals for this reason.
bool containsIgnoringCase(const std::string& text, const char* needle)
{
    std::string lower(text.size(), '\0');
    // The lambda takes `unsigned char` because `std::tolower` has undefined behaviour for negative
    // values, which a plain `char` can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(needle) != std::string::npos;
}

/// The command buffer's label, built once per kind of view.
const std::string& frameLabel(bool capture, RenderTargetPool pool)
{
    // Function-local statics make the returned references valid for the rest of the program and
    // spare a string allocation per frame.
    static const std::string sensor = "Solvarin Sensor frame", scene = "Solvarin Scene frame",
                             game = "Solvarin Game frame", preview = "Solvarin Preview frame";
    // Capture is tested before the pool, so a capture frame gets the sensor label whatever pool is
    // current.
    if (capture)
        return sensor;
    switch (pool) {
    case RenderTargetPool::Scene:
        return scene;
    case RenderTargetPool::Game:
        return game;
    default:
        return preview;
    }
}

/// Which timed pass groups of a frame ran; the shadow and main-scene pairs are always read.
struct TimedGroups {
    // Copied by value into the completion handler, which runs after the frame's context has left
    // the stack. The defaults mean that a group reads as 0 ms unless its stage reported that it
    // ran.
    bool prepass = false, ambientOcclusion = false, reflections = false, bloom = false, composite = false,
         volumes = false;
};

/// (end - start) in milliseconds, 0 for an unwritten sample or an end before the start.
float pairMs(const std::vector<uint64_t>& samples, size_t first, double frequency, bool ran)
{
    // The sample buffer belongs to a frame slot and is used again, so the samples of a group that
    // did not run say nothing about this frame.
    if (!ran)
        return 0.0f;
    const uint64_t start = samples[first], end = samples[first + 1];
    // The values are unsigned: subtracting a later start from an earlier end would wrap to a huge
    // duration instead of a negative one.
    if (start == GPU::CounterErrorValue || end == GPU::CounterErrorValue || end < start)
        return 0.0f;
    return static_cast<float>(static_cast<double>(end - start) * 1000.0 / frequency);
}

// Sorts a failed command buffer into one of two outcomes. A buffer discarded because of another
// GPU fault sets `recoveryPending`, which `beginFrame` clears after draining the slots; any other
// failure sets `submissionStopped`, which the code here does not clear again. Runs inside the
// completion handler, so it talks to the engine thread through the monitor's atomics.
void reportFailure(GpuFrameMonitor& monitor, const GPU::CommandBuffer& commandBuffer)
{
    const std::string& description = commandBuffer.errorDescription();
    // Either an error code or a description counts as an error, since one can be present without
    // the other.
    const bool hasError = commandBuffer.error() != GPU::CommandBufferError::None || !description.empty();
    if (hasError
        && (containsIgnoringCase(description, "victim of gpu error/recovery")
            || containsIgnoringCase(description, "innocentvictim")
            || containsIgnoringCase(description, "innocent victim"))) {
        // `exchange` returns the previous value, so when several frames in flight are discarded
        // together the first one logs and the rest stay quiet until `beginFrame` resets the flag.
        if (!monitor.recoveryPending.exchange(true, std::memory_order_acq_rel))
            Log::write(LogLevel::Error,
                "Metal command buffer was discarded by system GPU recovery; the editor will drain affected "
                "frames and resume: "
                    + description);
        return;
    }
    // The first failure stops submission and writes the full report; later failures of frames
    // already in flight find the flag set and return.
    if (monitor.submissionStopped.exchange(true, std::memory_order_acq_rel))
        return;
    std::string line = "Metal command buffer failed; GPU submission has been stopped to prevent a recovery loop";
    // With neither code nor description there is nothing to add, but submission has been stopped
    // all the same.
    if (!hasError) {
        Log::write(LogLevel::Error, line);
        return;
    }
    if (!description.empty())
        line += ": " + description;
    Log::write(LogLevel::Error, line);
    Log::write(LogLevel::Error,
        "Metal error code=" + std::to_string(static_cast<uint32_t>(commandBuffer.error()))
            + " domain=MTLCommandBufferErrorDomain");
    // Encoders that completed are skipped, which leaves the ones that faulted, were affected or
    // did not run. The list depends on the encoder status option set in
    // `createFrameCommandBuffer`.
    for (const GPU::CommandBufferEncoderInfo& info : commandBuffer.encoderInfos()) {
        if (info.errorState == GPU::CommandEncoderErrorState::Completed)
            continue;
        std::string encoder = "Metal encoder state=" + std::to_string(static_cast<int32_t>(info.errorState));
        if (!info.label.empty())
            encoder += " label=" + info.label;
        Log::write(LogLevel::Error, encoder);
    }
}

/// What the lighting step needs of the view: its matrices, the camera's place now and in the previous frame,
/// whether volumetric fog runs.
FrameLightingInputs frameLightingInputs(const FrameContext& frame, const ViewTemporalState& temporal)
{
    FrameLightingInputs inputs;
    inputs.scene = frame.scene;
    inputs.camera = frame.camera;
    inputs.commandBuffer = frame.commandBuffer.get();
    inputs.frameSlot = frame.slot;
    inputs.renderWidth = frame.renderWidth;
    inputs.renderHeight = frame.renderHeight;
    inputs.view = frame.view;
    // The plain name carries the jittered projection and the `NoJitter` one the unjittered matrix;
    // swapping them would shift the lighting against the rasterised geometry.
    inputs.projection = frame.jitteredProjection;
    inputs.projectionNoJitter = frame.projection;
    inputs.cameraPosition = frame.cameraPosition;
    inputs.time = frame.time;
    inputs.previousValid = temporal.previousFrameValid;
    inputs.previousCameraPosition = temporal.previousCameraPosition;
    inputs.previousTime = temporal.previousCameraTime;
    inputs.volumetricFog = frame.features.volumetricFog;
    // Null stands for "no portal is active", so the lighting step can tell that apart from an
    // active portal with an empty list.
    inputs.portalHidden = frame.portal.active ? &frame.portal.hiddenEntities : nullptr;
    inputs.bakedLightingUsable = frame.bakedLightingUsable;
    return inputs;
}

} // namespace

// Runs one view from start to commit on a `FrameContext` that lives on this stack frame. The exits
// differ by how far the view got: before a command buffer exists it just returns, afterwards
// `abandonFrame` has to commit the partly encoded buffer. Once `beginFrame` has succeeded, every
// exit passes through `finishFrameTiming`.
void Renderer::renderScene(Scene* scene, Camera* camera, RenderOptions options, SpatialCapture* spatialCapture)
{
    FrameContext frame;
    frame.scene = scene;
    frame.camera = camera;
    frame.options = options;
    frame.capture = spatialCapture;

    if (!RendererFrameStages::beginFrame(*this, frame))
        return;
    // The last-view record is written after `beginFrame` accepts the view, so a refused call
    // leaves the previous record in place. `frameCount` also counts views that are dropped later,
    // unlike `submittedFrames`.
    FrameDriverState& state = frameDriver().m_state;
    state.lastScene = scene;
    state.lastCamera = camera;
    state.lastOptions = options;
    ++state.frameCount;
    RendererFrameStages::prepareSceneData(*this, frame);
    if (!RendererFrameStages::setupView(*this, frame)) {
        RendererFrameStages::finishFrameTiming(*this, frame);
        return;
    }
    RendererFrameStages::takeGpuMemoryRequest(*this, frame);
    RendererFrameStages::resolvePortalVisibility(*this, frame);
    RendererFrameStages::applyProjectionJitter(*this, frame);
    // The order matters: acquiring the target also picks and drains the slot, and `||` skips
    // creating a command buffer when there is no target to render into.
    if (!RendererFrameStages::acquireFrameTarget(*this, frame)
        || !RendererFrameStages::createFrameCommandBuffer(*this, frame)) {
        RendererFrameStages::finishFrameTiming(*this, frame);
        return;
    }
    RendererFrameStages::encodeFrameStartExtensions(*this, frame);
    // Needs `frame.slot`, which `acquireFrameTarget` has just set. Captures get no counters, so
    // they do not overwrite the timings of the on-screen views.
    if (m_gpuPassTimingEnabled && !frame.isCapture())
        frame.counters = m_internal->gpuTimingSampleBuffers[frame.slot];
    RendererFrameStages::prepareFrameLightingStage(*this, frame);
    RendererFrameStages::gatherFrame(*this, frame);
    RendererFrameStages::finishFrameSetup(*this, frame);
    RendererFrameStages::encodeShadowMaps(*this, frame);
    RendererFrameStages::encodeInstanceFrustumCulling(*this, frame);
    RendererFrameStages::warmUpMainPipelines(*this, frame);
    // Taken after the warm-up, so the difference below counts pipelines built while the passes
    // were encoding. With 120 built here and 123 after the main pass, `drawPipelineBuilds` is 3.
    const uint64_t builtBeforeDraws
        = materialPipelines().builtPipelineCount() + pipelines().builtPrepassPipelineCount();
    RendererFrameStages::encodeDepthPrepass(*this, frame);
    RendererFrameStages::encodeDecalBuffer(*this, frame);
    RendererFrameStages::encodeVelocityPasses(*this, frame);
    RendererFrameStages::encodeAmbientOcclusion(*this, frame);
    RendererFrameStages::prepareWaterFrame(*this, frame);
    // The main pass can fail with earlier passes already in the command buffer, hence the abandon
    // path instead of a plain return.
    if (!RendererFrameStages::encodeMainScenePass(*this, frame)) {
        RendererFrameStages::abandonFrame(frame);
        RendererFrameStages::finishFrameTiming(*this, frame);
        return;
    }
    frameDriver().frameStatistics().drawPipelineBuilds = static_cast<uint32_t>(
        materialPipelines().builtPipelineCount() + pipelines().builtPrepassPipelineCount() - builtBeforeDraws);
    RendererFrameStages::encodeOceanMotion(*this, frame);
    RendererFrameStages::encodeAfterSceneExtensions(*this, frame);
    RendererFrameStages::encodeReflectionsAndFog(*this, frame);
    RendererFrameStages::encodeMotionBlurAndDepthOfField(*this, frame);
    RendererFrameStages::encodeTemporalUpscale(*this, frame);
    RendererFrameStages::encodeVolumeEffects(*this, frame);
    // The stage returns the colour texture that holds its result, which may differ from the one
    // passed in; the stages below must read the returned one.
    frame.currentColor = RendererFrameStages::renderSortedTransparency(*this, frame, frame.currentColor);
    RendererFrameStages::encodeBloom(*this, frame);
    if (!RendererFrameStages::encodeFinalComposite(*this, frame)) {
        RendererFrameStages::abandonFrame(frame);
        RendererFrameStages::finishFrameTiming(*this, frame);
        return;
    }
    RendererFrameStages::encodeFrameEndExtensions(*this, frame);
    RendererFrameStages::runOverlayCallback(*this, frame);
    RendererFrameStages::encodeSpatialCaptureExport(*this, frame);
    // Overwrites the previous-frame data, so it comes after the stages that compare this frame
    // with the last one.
    RendererFrameStages::storeViewHistory(*this, frame);
    // Metal takes completion handlers before commit, so this has to precede `presentAndCommit`.
    RendererFrameStages::addFrameCompletionHandlers(*this, frame);
    RendererFrameStages::writeRequestedGpuMemoryReport(*this, frame);
    RendererFrameStages::presentAndCommit(*this, frame);
    RendererFrameStages::recordPrepassReasons(*this, frame);
    RendererFrameStages::finishFrameTiming(*this, frame);
    // A capture leaves the published statistics to the on-screen views.
    if (!frame.isCapture())
        RendererFrameStages::publishRenderStats(*this);
}

// Decides whether a view may start, fixes its clock and index, and performs the recovery requested
// by `reportFailure`. Returning false means nothing was acquired and no counter has moved.
bool RendererFrameStages::beginFrame(Renderer& self, FrameContext& frame)
{
    if (!frame.scene || !self.m_initialized)
        return false;
    // A capture draws into its own texture and can therefore run without a presentation layer.
    if (!frame.isCapture() && !self.m_metalLayer)
        return false;
    frame.time = Time::s_UnscaledTime;
    frame.deltaTime = Time::s_UnscaledDeltaTime;
    FrameDriver& driver = self.frameDriver();
    frame.frameIndex = driver.m_state.frameIndex;
    // Taken from the driver's index, not from `frame.frameIndex`, which a capture replaces just
    // below.
    driver.m_state.frameSerial = driver.m_state.frameIndex;
    if (frame.capture && frame.capture->frame) {
        // The host's frame record clocks a capture frame.
        frame.time = frame.capture->frame->time;
        frame.deltaTime = 0.0f;
        frame.frameIndex = static_cast<uint32_t>(frame.capture->frame->frameIndex);
    }

    GpuFrameMonitor& monitor = *driver.m_state.gpuMonitor;
    // Checked before the recovery branch, because once submission has stopped there is no point in
    // draining and resuming.
    if (monitor.submissionStopped.load(std::memory_order_acquire))
        return false;
    // Drains every slot before anything new is submitted. Waiting on a buffer also waits for its
    // completion handlers, so the failures of these frames have reached the monitor when the loop
    // ends.
    if (monitor.recoveryPending.load(std::memory_order_acquire)) {
        for (auto& inFlight : self.m_internal->inFlightCommandBuffers) {
            if (inFlight) {
                inFlight->waitUntilCompleted();
                inFlight.reset();
            }
        }
        // Cleared after the drain and not before: other discarded frames set the flag again while
        // they complete, and clearing it early would start a second recovery on the next view.
        monitor.recoveryPending.store(false, std::memory_order_release);
        driver.invalidateTemporalHistory();
        // `invalidateTemporalHistory` reaches the live targets; this loop extends the reset to the
        // pools of the other views, whose history may come from discarded frames too.
        for (RenderTargetPool pool :
            {RenderTargetPool::Scene, RenderTargetPool::Game, RenderTargetPool::Preview, RenderTargetPool::Sensor}) {
            RenderTargetState& record = self.m_targets.record(pool);
            record.metalFXHistoryValid = false;
            record.cameraHistoryValid = false;
        }
        // Asked a second time because one of the drained frames may have failed for a reason of
        // its own.
        if (monitor.submissionStopped.load(std::memory_order_acquire))
            return false;
        Log::write(LogLevel::Error,
            "Metal GPU recovery completed; editor rendering resumed with cleared temporal history");
    }
    return true;
}

// Scene-wide work that comes before the view is set up. `bakedLightingUsable` is read by both the
// lighting step and `gatherFrame`, so it has to be known before either.
void RendererFrameStages::prepareSceneData(Renderer& self, FrameContext& frame)
{
    frame.scene->prepareRenderData();
    self.materialPipelines().publish();
    self.textureStreaming().processLoads();
    frame.bakedLightingUsable = self.staticLighting().prepareScene(*frame.scene);
}

// Gives the frame its target and its slot. The target comes first because it can be missing, and
// the slot is then left untouched. When this returns true the GPU has finished with the slot's
// buffers and the CPU may write them.
bool RendererFrameStages::acquireFrameTarget(Renderer& self, FrameContext& frame)
{
    FrameDriver& driver = self.frameDriver();
    if (frame.isCapture()) {
        frame.target = driver.m_state.captureColorTexture;
    } else {
        // `nextDrawable` can block until the display gives a drawable back. The wait is timed
        // separately so that `finishFrameSetup` can subtract it from the CPU work.
        const auto start = std::chrono::steady_clock::now();
        frame.drawable = self.m_metalLayer->presentationLayer()->nextDrawable();
        driver.frameStatistics().drawableAcquireMs = millisecondsSince(start);
        if (frame.drawable)
            frame.target = frame.drawable->texture();
    }
    // Covers a layer with no drawable to give and a capture whose texture was not set.
    if (!frame.target)
        return false;
    if (frame.renderDirect)
        frame.targetMatchesRenderSize
            = frame.target->width() == frame.renderWidth && frame.target->height() == frame.renderHeight;

    // `submittedFrames` grows on a successful commit, so slots are taken in turn. If `kFrameSlots`
    // were 3, the view with count 7 would take slot 1, last used by count 4, and wait for that one
    // alone.
    frame.slot = driver.m_state.submittedFrames % Renderer::kFrameSlots;
    if (auto& inFlight = self.m_internal->inFlightCommandBuffers[frame.slot]) {
        const auto start = std::chrono::steady_clock::now();
        // The uniform and upload buffers below are shared with the previous user of this slot;
        // writing them before it completes would change data the GPU may still be reading.
        inFlight->waitUntilCompleted();
        driver.frameStatistics().slotWaitMs = millisecondsSince(start);
        inFlight.reset();
    }
    // Points the renderer's current uniform buffers at this slot, so later stages can write them
    // without knowing the slot number.
    self.m_cameraUniformBuffer = self.m_internal->cameraUniformBuffers[frame.slot];
    self.m_lightUniformBuffer = self.m_internal->lightUniformBuffers[frame.slot];
    self.m_environmentUniformBuffer = self.m_internal->environmentUniformBuffers[frame.slot];
    self.frameUploads().beginFrame(frame.slot);
    return true;
}

// A missing queue and a failed allocation are handled alike: the frame is skipped, and as
// `submittedFrames` stays put, the next view takes the same slot.
bool RendererFrameStages::createFrameCommandBuffer(Renderer& self, FrameContext& frame)
{
    GPU::CommandBufferDescriptor descriptor;
    // Asks for a status per encoder, which `reportFailure` prints when the buffer fails. Without
    // it a failure could not be traced to a pass.
    descriptor.encoderExecutionStatus = true;
    frame.commandBuffer = self.m_commandQueue ? self.m_commandQueue->commandBuffer(descriptor) : nullptr;
    if (!frame.commandBuffer) {
        Log::write(LogLevel::Error, "Metal command buffer creation failed; skipping frame");
        return false;
    }
    frame.commandBuffer->setLabel(frameLabel(frame.isCapture(), self.m_targets.current()));
    return true;
}

// Turns the scene into the instances the passes draw. The cache is prepared for the scene before
// the gathering borrows its viewmodel cache, and the mesh upload takes the gathered result, so it
// sits between gathering and building the instances.
void RendererFrameStages::gatherFrame(Renderer& self, FrameContext& frame)
{
    self.gatheringCache().prepareForScene(frame.scene);
    // Needs usable baked data and the scene's own setting, and is off for an authoring view while
    // the renderer is in authoring mode. A game view in authoring mode keeps its static lighting.
    frame.staticLightingEnabled = frame.bakedLightingUsable && frame.scene->getSettings().staticLighting.enabled
        && !(frame.options.authoringView && self.m_authoringMode);
    self.textureStreaming().updateResidency(frame, &frame.portal, frame.gpuMemoryDiagnostics.get());
    FrameGatherInputs inputs;
    inputs.scene = frame.scene;
    inputs.cameraEntity = frame.cameraEntity;
    inputs.cameraPosition = frame.cameraPosition;
    inputs.frustumPlanes = frame.frustumPlanes;
    inputs.portal = &frame.portal;
    inputs.viewmodelCache = &self.gatheringCache().firstPersonViewmodelCache();
    frame.gather = BeginFrameGathering(inputs);
    RunMeshUploadPass(self, *frame.scene, frame.gather);
    buildFrameInstances(self, frame);
}

// Must come after the view is set up and the slot chosen, since the inputs carry the view's
// matrices, the render size and the slot. The counts are copied into the statistics because
// `frame.lighting` ends with the frame.
void RendererFrameStages::prepareFrameLightingStage(Renderer& self, FrameContext& frame)
{
    FrameDriver& driver = self.frameDriver();
    frame.lighting = PrepareFrameLighting(self, frameLightingInputs(frame, driver.viewTemporalState()));
    frame.lightCount = frame.lighting.lightCount;
    driver.frameStatistics().lightCount = frame.lighting.lightCount;
    driver.frameStatistics().shadowEntries = frame.lighting.shadowEntryCount;
    driver.frameStatistics().largestShadowTile = frame.lighting.largestShadowTile;
    driver.frameStatistics().shadowCascadeCount = frame.lighting.shadowCascadeCount;
    self.environment().writeSunBuffer(frame.lighting.mainLight);
    // Queued after gathering, so the gizmos show this view's lights; the main pass draws the debug lists.
    const RendererDebugSwitches& debug = self.debugSwitches();
    if (debug.getDrawLightGizmos() && frame.options.authoringView && self.m_debugRenderer
        && self.m_lightingSystem)
        self.m_lightingSystem->buildLightGizmos(*self.m_debugRenderer, debug.getDebugDrawCascades());
}

// The callback adds its work to the frame's own command buffer on top of the composited target,
// and has to leave the buffer uncommitted, as `presentAndCommit` does that later. It is given the
// viewport size, which can differ from the render size.
void RendererFrameStages::runOverlayCallback(Renderer& self, FrameContext& frame)
{
    const Renderer::OverlayCallback& overlay = self.frameDriver().m_state.overlayCallback;
    if (frame.options.runtimeOverlay && overlay)
        overlay(frame.commandBuffer.get(), frame.target.get(), static_cast<uint32_t>(self.m_viewportWidth),
            static_cast<uint32_t>(self.m_viewportHeight));
}

// Attaches up to two handlers: one that reports failures and publishes GPU times, and one that
// releases retired resources. If the frame is abandoned before this point, the retired lists stay
// where they are and a later frame takes them over.
void RendererFrameStages::addFrameCompletionHandlers(Renderer& self, FrameContext& frame)
{
    TimedGroups groups;
    groups.prepass = frame.prepassRan;
    groups.ambientOcclusion = frame.ambientOcclusionRan;
    groups.reflections = frame.reflectionsRan;
    groups.bloom = frame.bloomRan;
    groups.composite = frame.compositeRan;
    groups.volumes = frame.volumesRan;
    const bool capture = frame.isCapture();
    const uint64_t frameIndex = frame.frameIndex;
    const double frequency = self.m_gpuTimestampFrequency;
    FrameDriverState& state = self.frameDriver().m_state;
    // Captures copies and no reference to `frame` or `self`, because the handler runs on another
    // thread after `renderScene` may have returned.
    frame.commandBuffer->addCompletedHandler(
        [monitor = state.gpuMonitor, counters = frame.counters, capture, frameIndex, frequency, groups](
            GPU::CommandBuffer& commandBuffer) {
            if (commandBuffer.status() == GPU::CommandBufferStatus::Error) {
                reportFailure(*monitor, commandBuffer);
                return;
            }
            // Placed after the error check, so a failed capture is still reported while a
            // successful one leaves the last timing record alone.
            if (capture)
                return;
            GpuPassTimingRecord record;
            record.available = true;
            record.frameIndex = frameIndex;
            // The GPU times are in seconds: 12.500 to 12.508 becomes 8 ms. Without a valid pair
            // the field keeps its default.
            if (commandBuffer.gpuEndTime() > commandBuffer.gpuStartTime())
                record.gpuFrameTimeMs
                    = static_cast<float>((commandBuffer.gpuEndTime() - commandBuffer.gpuStartTime()) * 1000.0);
            if (counters && frequency > 0.0) {
                // Sixteen samples are eight start/end pairs, and the even numbers below are the
                // first index of each pair. The pass encoders must write their samples in this
                // same layout.
                const std::vector<uint64_t> samples = counters->resolveCounterRange({0, 16});
                // A failed resolve can return fewer samples; `passTimesValid` then keeps its
                // default and the whole-frame time is still published.
                if (samples.size() >= 16) {
                    record.passTimesValid = true;
                    record.shadowMs = pairMs(samples, 0, frequency, true);
                    record.prepassMs = pairMs(samples, 2, frequency, groups.prepass);
                    record.mainSceneMs = pairMs(samples, 4, frequency, true);
                    record.ambientOcclusionMs = pairMs(samples, 6, frequency, groups.ambientOcclusion);
                    record.reflectionsMs = pairMs(samples, 8, frequency, groups.reflections);
                    record.bloomMs = pairMs(samples, 10, frequency, groups.bloom);
                    record.finalCompositeMs = pairMs(samples, 12, frequency, groups.composite);
                    record.volumesMs = pairMs(samples, 14, frequency, groups.volumes);
                }
            }
            // The record is filled in first and stored in one step under the mutex, so
            // `getGpuPassTiming` does not see a half-written one.
            std::lock_guard lock(monitor->timingMutex);
            monitor->timing = record;
        });

    // Most useful when nothing was retired: it saves the allocations and the second handler.
    if (self.m_targets.retiredTextures().empty() && state.retiredBuffers.empty()
        && self.m_upscalers->m_pendingRetirement.empty())
        return;
    // The lists move into the handler, so the frame and the completion thread never share them.
    auto textures
        = std::make_shared<std::vector<GPU::Ref<GPU::Texture>>>(std::move(self.m_targets.retiredTextures()));
    auto buffers = std::make_shared<std::vector<GPU::Ref<GPU::Buffer>>>(std::move(state.retiredBuffers));
    auto scalers = std::make_shared<std::vector<TemporalUpscalerCache::MetalFXScalerVariant>>(
        std::move(self.m_upscalers->m_pendingRetirement));
    // A moved-from vector is valid but its contents are unspecified, so clearing makes sure the
    // next frame starts from empty lists.
    self.m_targets.retiredTextures().clear();
    state.retiredBuffers.clear();
    self.m_upscalers->m_pendingRetirement.clear();
    // Dropping the references here, on completion, keeps the resources alive while this command
    // buffer may still use them.
    frame.commandBuffer->addCompletedHandler([textures, buffers, scalers](GPU::CommandBuffer&) {
        textures->clear();
        buffers->clear();
        scalers->clear();
    });
}

// Presentation is scheduled before the commit, as Metal requires. The buffer is stored in its slot
// so that a later view can wait on it, and the counter moves last because the slot number derives
// from it.
void RendererFrameStages::presentAndCommit(Renderer& self, FrameContext& frame)
{
    if (frame.drawable) {
        // The interval sets a minimum time between presented frames and is applied to the game
        // view alone; zero or less means plain presentation.
        if (self.m_targets.current() == RenderTargetPool::Game && self.m_gamePresentationFrameInterval > 0.0)
            frame.commandBuffer->presentDrawable(frame.drawable, self.m_gamePresentationFrameInterval);
        else
            frame.commandBuffer->presentDrawable(frame.drawable);
    }
    self.m_internal->inFlightCommandBuffers[frame.slot] = frame.commandBuffer;
    frame.commandBuffer->commit();
    // Comes after the commit, so the capture is finished with its GPU work already submitted.
    finishSpatialCapture(frame);
    ++self.frameDriver().m_state.submittedFrames;
}

void RendererFrameStages::abandonFrame(FrameContext& frame)
{
    // The buffer may hold completion handlers and bound resources of earlier stages: commit it unpresented
    // so they run and are released, but keep it out of the slot and leave the counters as they are.
    if (frame.commandBuffer) {
        // Metal does not accept a commit while an encoder is open, and the stage that failed may
        // have left one.
        frame.commandBuffer->endOpenEncoder();
        frame.commandBuffer->commit();
    }
    // A layer has few drawables; letting go of an unpresented one returns it for the next frame.
    frame.drawable.reset();
}

// Measures the CPU cost of getting ready to encode, without the two waits: 6.0 ms since the start,
// less 3.0 ms for the drawable and 1.5 ms for the slot, gives 1.5 ms.
void RendererFrameStages::finishFrameSetup(Renderer& self, FrameContext& frame)
{
    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    // The clamp keeps small differences between separately taken clock readings from showing as
    // negative time.
    if (frame.cpuStart)
        statistics.setupCpuMs = std::max(millisecondsSince(*frame.cpuStart) - statistics.drawableAcquireMs
                - statistics.slotWaitMs,
            0.0);
}

// Also called for views that ended early, so memory figures and CPU time stay current when nothing
// was presented.
void RendererFrameStages::finishFrameTiming(Renderer& self, FrameContext& frame)
{
    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    if (self.m_device) {
        statistics.gpuAllocatedBytes = self.m_device->currentAllocatedSize();
        statistics.gpuWorkingSetBytes = self.m_device->recommendedMaxWorkingSetSize();
    }
    if (frame.cpuStart)
        statistics.cpuFrameTimeMs = millisecondsSince(*frame.cpuStart);
}

FrameDriver::FrameDriver(Renderer& renderer)
    : m_renderer(renderer)
{
}

GpuPassTimingRecord FrameDriver::getGpuPassTiming() const
{
    std::lock_guard lock(m_state.gpuMonitor->timingMutex);
    return m_state.gpuMonitor->timing;
}

bool FrameDriver::isSubmissionStopped() const
{
    // The acquire load pairs with the exchange in `reportFailure`, which runs on the completion
    // thread.
    return m_state.gpuMonitor->submissionStopped.load(std::memory_order_acquire);
}

bool FrameDriver::isRecoveryPending() const
{
    return m_state.gpuMonitor->recoveryPending.load(std::memory_order_acquire);
}

GPU::CommandBuffer* FrameDriver::getInFlightCommandBuffer(uint32_t slot) const
{
    // An out-of-range slot gives null, the same answer as an empty slot. The pointer is borrowed:
    // the slot drops its reference when it is drained.
    return slot < Renderer::kFrameSlots ? m_renderer.m_internal->inFlightCommandBuffers[slot].get() : nullptr;
}

// Clears flags and keeps the textures; passes that check the flags then start over from the
// current frame. Of the targets, just the live record is reached, which is why `beginFrame` goes
// through the pools itself.
void FrameDriver::invalidateTemporalHistory()
{
    m_viewTemporal.historyValid = false;
    m_viewTemporal.previousFrameValid = false;
    RenderTargetState& live = m_renderer.renderTargets().live();
    live.metalFXHistoryValid = false;
    live.cameraHistoryValid = false;
    live.ssrHistoryValid = false;
    live.fogHistoryValid = false;
}

// Creates the driver on the first call, without a lock, which is why it belongs to the engine
// thread. The driver keeps a reference to this renderer, so it must not be used after the renderer
// is gone.
FrameDriver& Renderer::frameDriver()
{
    if (!m_frameDriver)
        m_frameDriver = std::make_shared<FrameDriver>(*this);
    return *m_frameDriver;
}

const FrameDriver& Renderer::frameDriver() const
{
    // Made on first use from either accessor; a renderer is never a const object, only seen through one.
    return const_cast<Renderer&>(*this).frameDriver();
}

float Renderer::dynamicResolutionScale() const
{
    return frameDriver().m_dynamicResolution.scale;
}

// Entry point for the on-screen view with default options. It resets the statistics before the
// scene is checked, so a call without a scene reports zeros and not the figures of an older frame.
void Renderer::render(Scene* activeScene)
{
    if (!m_initialized || !m_metalLayer)
        return;
    FrameStatistics& statistics = frameDriver().frameStatistics();
    statistics = FrameStatistics {};
    if (!activeScene)
        return;
    const auto start = std::chrono::steady_clock::now();
    renderScene(activeScene, nullptr, RenderOptions::defaults(), nullptr);
    m_internal->lastCpuFrameMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Replaces the value from `finishFrameTiming` with the duration of the whole `renderScene`
    // call, and also supplies one when `beginFrame` refused the view.
    statistics.cpuFrameTimeMs = m_internal->lastCpuFrameMs;
}

// Counts views that passed `beginFrame`, including those dropped before their commit.
uint64_t Renderer::getFrameCount() const
{
    return frameDriver().m_state.frameCount;
}

// The driver's frame index as it stood when the last view began. Views that start before the index
// moves on share the same value.
uint64_t Renderer::getFrameSerial() const
{
    return frameDriver().m_state.frameSerial;
}

const Renderer::RenderOptions& Renderer::getLastRenderOptions() const
{
    return frameDriver().m_state.lastOptions;
}

// A borrowed pointer, recorded without taking ownership; the caller has to know that the scene
// still exists.
Scene* Renderer::getLastRenderedScene() const
{
    return frameDriver().m_state.lastScene;
}

// Holds the camera argument of `renderScene`, so it is null after `render`, which names no camera.
Camera* Renderer::getLastRenderCamera() const
{
    return frameDriver().m_state.lastCamera;
}

// Replaces the previous callback; an empty one turns the overlay off, since `runOverlayCallback`
// tests it before calling.
void Renderer::setRuntimeUIOverlayCallback(OverlayCallback callback)
{
    frameDriver().m_state.overlayCallback = std::move(callback);
}

bool Renderer::hasRuntimeUIOverlayCallback() const
{
    return static_cast<bool>(frameDriver().m_state.overlayCallback);
}

} // namespace Solvarin
