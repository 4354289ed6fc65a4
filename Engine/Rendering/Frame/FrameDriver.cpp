// The frame: one view of one scene encoded into one command buffer, in a fixed order of stages. Stages whose
// passes do not exist yet are left out; each stage function lives beside the pass it runs.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriverState.h"
#include "Rendering/Lighting/FrameLighting.h"

#include "Core/Log.h"
#include "Core/Time.h"
#include "Rendering/Frame/SpatialCapture.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/Drawable.h"
#include "Rendering/GPU/PresentationLayer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Upscaling/TemporalUpscaler.h"
#include "Rendering/Renderer.h"
#include "Rendering/Upscaling/TemporalUpscalerCacheState.h"
#include "Rendering/Visibility/FrameGathering.h"
#include "Scene/Components/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

namespace Solvarin {
namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool containsIgnoringCase(const std::string& text, const char* needle)
{
    std::string lower(text.size(), '\0');
    std::transform(text.begin(), text.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(needle) != std::string::npos;
}

/// The command buffer's label, built once per kind of view.
const std::string& frameLabel(bool capture, RenderTargetPool pool)
{
    static const std::string sensor = "Solvarin Sensor frame", scene = "Solvarin Scene frame",
                             game = "Solvarin Game frame", preview = "Solvarin Preview frame";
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
    bool prepass = false, ambientOcclusion = false, reflections = false, bloom = false, composite = false,
         volumes = false;
};

/// (end - start) in milliseconds, 0 for an unwritten sample or an end before the start.
float pairMs(const std::vector<uint64_t>& samples, size_t first, double frequency, bool ran)
{
    if (!ran)
        return 0.0f;
    const uint64_t start = samples[first], end = samples[first + 1];
    if (start == GPU::CounterErrorValue || end == GPU::CounterErrorValue || end < start)
        return 0.0f;
    return static_cast<float>(static_cast<double>(end - start) * 1000.0 / frequency);
}

void reportFailure(GpuFrameMonitor& monitor, const GPU::CommandBuffer& commandBuffer)
{
    const std::string& description = commandBuffer.errorDescription();
    const bool hasError = commandBuffer.error() != GPU::CommandBufferError::None || !description.empty();
    if (hasError
        && (containsIgnoringCase(description, "victim of gpu error/recovery")
            || containsIgnoringCase(description, "innocentvictim")
            || containsIgnoringCase(description, "innocent victim"))) {
        if (!monitor.recoveryPending.exchange(true, std::memory_order_acq_rel))
            Log::write(LogLevel::Error,
                "Metal command buffer was discarded by system GPU recovery; the editor will drain affected "
                "frames and resume: "
                    + description);
        return;
    }
    if (monitor.submissionStopped.exchange(true, std::memory_order_acq_rel))
        return;
    std::string line = "Metal command buffer failed; GPU submission has been stopped to prevent a recovery loop";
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
    inputs.projection = frame.jitteredProjection;
    inputs.projectionNoJitter = frame.projection;
    inputs.cameraPosition = frame.cameraPosition;
    inputs.time = frame.time;
    inputs.previousValid = temporal.previousFrameValid;
    inputs.previousCameraPosition = temporal.previousCameraPosition;
    inputs.previousTime = temporal.previousCameraTime;
    inputs.volumetricFog = frame.features.volumetricFog;
    inputs.portalHidden = frame.portal.active ? &frame.portal.hiddenEntities : nullptr;
    return inputs;
}

} // namespace

void Renderer::renderScene(Scene* scene, Camera* camera, RenderOptions options, SpatialCapture* spatialCapture)
{
    FrameContext frame;
    frame.scene = scene;
    frame.camera = camera;
    frame.options = options;
    frame.capture = spatialCapture;

    if (!beginFrame(frame))
        return;
    m_frameDriver->lastScene = scene;
    m_frameDriver->lastCamera = camera;
    m_frameDriver->lastOptions = options;
    ++m_frameDriver->frameCount;
    prepareSceneData(frame);
    if (!setupView(frame)) {
        finishFrameTiming(frame);
        return;
    }
    takeGpuMemoryRequest(frame);
    resolvePortalVisibility(frame);
    applyProjectionJitter(frame);
    if (!acquireFrameTarget(frame) || !createFrameCommandBuffer(frame)) {
        finishFrameTiming(frame);
        return;
    }
    if (m_gpuPassTimingEnabled && !frame.isCapture())
        frame.counters = m_gpuTimingSampleBuffers[frame.slot];
    prepareFrameLightingStage(frame);
    gatherFrame(frame);
    encodeShadowMaps(frame);
    encodeInstanceFrustumCulling(frame);
    warmUpMainPipelines(frame);
    encodeDepthPrepass(frame);
    encodeDecalBuffer(frame);
    encodeVelocityPasses(frame);
    encodeAmbientOcclusion(frame);
    prepareWaterFrame(frame);
    if (!encodeMainScenePass(frame)) {
        abandonFrame(frame);
        finishFrameTiming(frame);
        return;
    }
    encodeReflectionsAndFog(frame);
    encodeMotionBlurAndDepthOfField(frame);
    encodeTemporalUpscale(frame);
    encodeBloom(frame);
    if (!encodeFinalComposite(frame)) {
        abandonFrame(frame);
        finishFrameTiming(frame);
        return;
    }
    runOverlayCallback(frame);
    encodeSpatialCaptureExport(frame);
    storeViewHistory(frame);
    addFrameCompletionHandlers(frame);
    writeRequestedGpuMemoryReport(frame);
    presentAndCommit(frame);
    finishFrameTiming(frame);
    if (!frame.isCapture())
        publishRenderStats();
}

bool Renderer::beginFrame(FrameContext& frame)
{
    if (!frame.scene || !m_initialized)
        return false;
    if (!frame.isCapture() && !m_metalLayer)
        return false;
    frame.time = Time::s_UnscaledTime;
    frame.deltaTime = Time::s_UnscaledDeltaTime;
    frame.frameIndex = m_frameDriver->frameIndex;
    if (frame.capture && frame.capture->frame) {
        // The host's frame record clocks a capture frame.
        frame.time = frame.capture->frame->time;
        frame.deltaTime = 0.0f;
        frame.frameIndex = static_cast<uint32_t>(frame.capture->frame->frameIndex);
    }

    GpuFrameMonitor& monitor = *m_frameDriver->gpuMonitor;
    if (monitor.submissionStopped.load(std::memory_order_acquire))
        return false;
    if (monitor.recoveryPending.load(std::memory_order_acquire)) {
        for (auto& inFlight : m_inFlightCommandBuffers) {
            if (inFlight) {
                inFlight->waitUntilCompleted();
                inFlight.reset();
            }
        }
        monitor.recoveryPending.store(false, std::memory_order_release);
        invalidateTemporalHistory();
        for (RenderTargetPool pool :
            {RenderTargetPool::Scene, RenderTargetPool::Game, RenderTargetPool::Preview, RenderTargetPool::Sensor}) {
            RenderTargetState& record = m_targets.record(pool);
            record.metalFXHistoryValid = false;
            record.cameraHistoryValid = false;
        }
        if (monitor.submissionStopped.load(std::memory_order_acquire))
            return false;
        Log::write(LogLevel::Error,
            "Metal GPU recovery completed; editor rendering resumed with cleared temporal history");
    }
    return true;
}

void Renderer::prepareSceneData(FrameContext& frame)
{
    frame.scene->prepareRenderData();
    publishMaterialPipelines();
    processTextureStreaming();
    updateProbeVolume(frame.scene->getSettings().staticLighting);
}

bool Renderer::acquireFrameTarget(FrameContext& frame)
{
    if (frame.isCapture()) {
        frame.target = m_frameDriver->captureColorTexture;
    } else {
        const auto start = std::chrono::steady_clock::now();
        frame.drawable = m_metalLayer->presentationLayer()->nextDrawable();
        m_frameStatistics.drawableAcquireMs = millisecondsSince(start);
        if (frame.drawable)
            frame.target = frame.drawable->texture();
    }
    if (!frame.target)
        return false;
    if (frame.renderDirect)
        frame.targetMatchesRenderSize
            = frame.target->width() == frame.renderWidth && frame.target->height() == frame.renderHeight;

    frame.slot = m_frameDriver->submittedFrames % kFrameSlots;
    if (auto& inFlight = m_inFlightCommandBuffers[frame.slot]) {
        const auto start = std::chrono::steady_clock::now();
        inFlight->waitUntilCompleted();
        m_frameStatistics.slotWaitMs = millisecondsSince(start);
        inFlight.reset();
    }
    m_cameraUniformBuffer = m_cameraUniformBuffers[frame.slot];
    m_lightUniformBuffer = m_lightUniformBuffers[frame.slot];
    m_environmentUniformBuffer = m_environmentUniformBuffers[frame.slot];
    beginFrameUploads(frame.slot);
    return true;
}

bool Renderer::createFrameCommandBuffer(FrameContext& frame)
{
    GPU::CommandBufferDescriptor descriptor;
    descriptor.encoderExecutionStatus = true;
    frame.commandBuffer = m_commandQueue ? m_commandQueue->commandBuffer(descriptor) : nullptr;
    if (!frame.commandBuffer) {
        Log::write(LogLevel::Error, "Metal command buffer creation failed; skipping frame");
        return false;
    }
    frame.commandBuffer->setLabel(frameLabel(frame.isCapture(), m_targets.current()));
    return true;
}

void Renderer::gatherFrame(FrameContext& frame)
{
    prepareGatheringForScene(frame.scene);
    updateTextureResidency(frame, &frame.portal, frame.gpuMemoryDiagnostics.get());
    // The visibility grace may have shown some of the hidden entities again.
    m_frameStatistics.portalHiddenEntities
        = frame.portal.active ? static_cast<uint32_t>(frame.portal.hiddenEntities.size()) : 0;
    frame.staticLightingEnabled
        = frame.scene->getSettings().staticLighting.enabled && !(frame.options.authoringView && m_authoringMode);
    FrameGatherInputs inputs;
    inputs.scene = frame.scene;
    inputs.cameraEntity = frame.cameraEntity;
    inputs.cameraPosition = frame.cameraPosition;
    inputs.frustumPlanes = frame.frustumPlanes;
    inputs.portal = &frame.portal;
    inputs.viewmodelCache = &firstPersonViewmodelCache();
    frame.gather = BeginFrameGathering(inputs);
    RunMeshUploadPass(*this, *frame.scene, frame.gather);
    buildFrameInstances(frame);
}

void Renderer::prepareFrameLightingStage(FrameContext& frame)
{
    frame.lighting = PrepareFrameLighting(*this, frameLightingInputs(frame, m_viewTemporal));
    frame.lightCount = frame.lighting.lightCount;
    m_frameStatistics.lightCount = frame.lighting.lightCount;
    m_frameStatistics.shadowEntries = frame.lighting.shadowEntryCount;
    m_frameStatistics.largestShadowTile = frame.lighting.largestShadowTile;
    writeSunBuffer(frame.lighting.mainLight);
    // Queued after gathering, so the gizmos show this view's lights; the main pass draws the debug lists.
    if (getDrawLightGizmos() && frame.options.authoringView && m_debugRenderer && m_lightingSystem)
        m_lightingSystem->buildLightGizmos(*m_debugRenderer, getDebugDrawCascades());
}

void Renderer::runOverlayCallback(FrameContext& frame)
{
    if (frame.options.runtimeOverlay && m_frameDriver->overlayCallback)
        m_frameDriver->overlayCallback(frame.commandBuffer.get(), frame.target.get(),
            static_cast<uint32_t>(m_viewportWidth), static_cast<uint32_t>(m_viewportHeight));
}

void Renderer::addFrameCompletionHandlers(FrameContext& frame)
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
    const double frequency = m_gpuTimestampFrequency;
    frame.commandBuffer->addCompletedHandler(
        [monitor = m_frameDriver->gpuMonitor, counters = frame.counters, capture, frameIndex, frequency, groups](
            GPU::CommandBuffer& commandBuffer) {
            if (commandBuffer.status() == GPU::CommandBufferStatus::Error) {
                reportFailure(*monitor, commandBuffer);
                return;
            }
            if (capture)
                return;
            GpuPassTimingRecord record;
            record.available = true;
            record.frameIndex = frameIndex;
            if (commandBuffer.gpuEndTime() > commandBuffer.gpuStartTime())
                record.gpuFrameTimeMs
                    = static_cast<float>((commandBuffer.gpuEndTime() - commandBuffer.gpuStartTime()) * 1000.0);
            if (counters && frequency > 0.0) {
                const std::vector<uint64_t> samples = counters->resolveCounterRange({0, 16});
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
            std::lock_guard lock(monitor->timingMutex);
            monitor->timing = record;
        });

    if (m_targets.retiredTextures().empty() && m_frameDriver->retiredBuffers.empty()
        && m_upscalers->pendingRetirement.empty())
        return;
    // The lists move into the handler, so the frame and the completion thread never share them.
    auto textures = std::make_shared<std::vector<GPU::Ref<GPU::Texture>>>(std::move(m_targets.retiredTextures()));
    auto buffers = std::make_shared<std::vector<GPU::Ref<GPU::Buffer>>>(std::move(m_frameDriver->retiredBuffers));
    auto scalers
        = std::make_shared<std::vector<MetalFXScalerVariant>>(std::move(m_upscalers->pendingRetirement));
    m_targets.retiredTextures().clear();
    m_frameDriver->retiredBuffers.clear();
    m_upscalers->pendingRetirement.clear();
    frame.commandBuffer->addCompletedHandler([textures, buffers, scalers](GPU::CommandBuffer&) {
        textures->clear();
        buffers->clear();
        scalers->clear();
    });
}

void Renderer::presentAndCommit(FrameContext& frame)
{
    if (frame.drawable) {
        if (m_targets.current() == RenderTargetPool::Game && m_gamePresentationFrameInterval > 0.0)
            frame.commandBuffer->presentDrawable(frame.drawable, m_gamePresentationFrameInterval);
        else
            frame.commandBuffer->presentDrawable(frame.drawable);
    }
    m_inFlightCommandBuffers[frame.slot] = frame.commandBuffer;
    frame.commandBuffer->commit();
    finishSpatialCapture(frame);
    ++m_frameDriver->submittedFrames;
}

void Renderer::abandonFrame(FrameContext& frame)
{
    // The buffer may hold completion handlers and bound resources of earlier stages: commit it unpresented
    // so they run and are released, but keep it out of the slot and leave the counters as they are.
    if (frame.commandBuffer) {
        frame.commandBuffer->endOpenEncoder();
        frame.commandBuffer->commit();
    }
    frame.drawable.reset();
}

void Renderer::finishFrameTiming(FrameContext& frame)
{
    if (frame.cpuStart)
        m_frameStatistics.cpuFrameTimeMs = millisecondsSince(*frame.cpuStart);
}

GpuPassTimingRecord Renderer::getGpuPassTiming() const
{
    std::lock_guard lock(m_frameDriver->gpuMonitor->timingMutex);
    return m_frameDriver->gpuMonitor->timing;
}

bool Renderer::isSubmissionStopped() const
{
    return m_frameDriver->gpuMonitor->submissionStopped.load(std::memory_order_acquire);
}

bool Renderer::isRecoveryPending() const
{
    return m_frameDriver->gpuMonitor->recoveryPending.load(std::memory_order_acquire);
}

uint32_t Renderer::getSubmittedFrameCount() const
{
    return m_frameDriver->submittedFrames;
}

uint32_t Renderer::getFrameIndex() const
{
    return m_frameDriver->frameIndex;
}

void Renderer::setCaptureColorTexture(GPU::Ref<GPU::Texture> texture)
{
    m_frameDriver->captureColorTexture = std::move(texture);
}

const GPU::Ref<GPU::Texture>& Renderer::getCaptureColorTexture() const
{
    return m_frameDriver->captureColorTexture;
}

std::vector<GPU::Ref<GPU::Buffer>>& Renderer::retiredBuffers()
{
    return m_frameDriver->retiredBuffers;
}

uint64_t Renderer::getFrameCount() const
{
    return m_frameDriver->frameCount;
}

const Renderer::RenderOptions& Renderer::getLastRenderOptions() const
{
    return m_frameDriver->lastOptions;
}

Scene* Renderer::getLastRenderedScene() const
{
    return m_frameDriver->lastScene;
}

Camera* Renderer::getLastRenderCamera() const
{
    return m_frameDriver->lastCamera;
}

void Renderer::setRuntimeUIOverlayCallback(OverlayCallback callback)
{
    m_frameDriver->overlayCallback = std::move(callback);
}

bool Renderer::hasRuntimeUIOverlayCallback() const
{
    return static_cast<bool>(m_frameDriver->overlayCallback);
}

} // namespace Solvarin
