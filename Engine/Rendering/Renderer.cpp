/*
 * Brings the renderer up on the GPU device, uploads and releases mesh buffers, and turns view
 * sizes into render target sizes. The constructor makes the parts that need no device;
 * `initialize` then creates the device, queue, shader library, buffers, default objects and
 * pipelines in dependency order and sets the initialised flag last. Sizing runs from the layer or
 * a resize through `setViewportSize`, which works out scale and sample count, to
 * `ensureRenderTargets`, which also brings the pipelines into line with the new targets. Per-frame
 * buffers live in `m_internal`, one per frame slot.
 */
#include "Rendering/Renderer.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/RendererLog.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/RendererInternal.h"
#include "Rendering/Upscaling/TemporalUpscaler.h"
#include "Rendering/Upscaling/TemporalUpscalerCache.h"

#include "Core/Log.h"
#include "Rendering/ClusteredLightingPass.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/DeviceReleaseHook.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/UndrawableMeshes.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureLoaderDiagnostics.h"
#include "Rendering/Textures/TextureResidency.h"
#include "Rendering/Textures/TextureStreaming.h"
#include "Rendering/Volumes/VolumeRenderPass.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Solvarin {
namespace {

// Storage that CPU and GPU both reach, so uniforms can be written directly and mesh arrays copied
// in without a separate upload pass.
constexpr uint32_t kSharedStorage = GPU::ResourceOptions::StorageModeShared;

// Each size is a multiple of 16 bytes, such as 928 = 58 x 16. They are fixed here, so a uniform
// structure that grows needs its constant raised too, or writes would run past the buffer.
constexpr size_t kModelUniformBytes = 128;
constexpr size_t kMaterialUniformBytes = 928;
constexpr size_t kCameraUniformBytes = 480;
constexpr size_t kLightUniformBytes = 32;
// The environment uniforms' size; the frame floor above packs them (Resources/EnvironmentUniforms.h).
constexpr size_t kEnvironmentBufferBytes = 144;

// The lighting system and the shadow pass are both given this side length; they must agree, since
// one lays out the atlas that the other renders.
constexpr uint32_t kShadowAtlasSize = 4096;
// 16 x 9 x 24 makes 3456 clusters. Both cluster passes use the same grid.
constexpr uint32_t kClusterGridX = 16, kClusterGridY = 9, kClusterGridZ = 24;

// The slot arrays are sized by `kSlots` but looped over and range-checked with `kFrameSlots`; if
// the two differed, indexing could run past an array.
static_assert(RendererInternal::kSlots == Renderer::kFrameSlots);

} // namespace

// The parts given `*this` see a renderer that is still being built and has no device, so their
// constructors may keep the reference but must not use the GPU. The list follows the declaration
// order in the header, which is the order members are really constructed in.
Renderer::Renderer()
    : m_quality(std::make_unique<RendererQuality>(*this))
    , m_internal(std::make_unique<RendererInternal>())
    , m_textureStreaming(std::make_unique<TextureStreaming>(*this))
    , m_pipelines(std::make_unique<RendererPipelines>(*this))
    , m_materialPipelines(std::make_unique<MaterialPipelines>(*this))
{
    // Made in the body rather than the initialiser list because both are declared before the
    // quality, internal and pipeline members; here those members already exist.
    m_environment = std::make_unique<EnvironmentStage>(*this);
    m_staticLighting = std::make_unique<StaticLightingStage>(*this);
    m_lightingSystem = std::make_unique<LightingSystem>();
    m_lightingSystem->configureShadowAtlas(kShadowAtlasSize, 1);
    m_shadowRenderPass = std::make_unique<ShadowRenderPass>();
    m_clusteredLightingPass = std::make_unique<ClusteredLightingPass>(true);
    m_bakedVolumetricClusterPass = std::make_unique<ClusteredLightingPass>(false);
    m_bakedVolumetricClusterPass->setGrid(kClusterGridX, kClusterGridY, kClusterGridZ, 8);
}

Renderer::~Renderer()
{
    // Runs while every member is still alive, so GPU objects go in the shutdown's order instead of
    // plain reverse declaration order. The destructor is defined in this file because the
    // `unique_ptr` members need complete types to be destroyed.
    shutdown();
}

// Lifecycle -------------------------------------------------------------------

bool Renderer::initialize()
{
    return initialize(nullptr);
}

// Each failure returns with the initialised flag still false and leaves earlier objects in place,
// so a later call starts again from device creation and replaces them. Device, queue, shader
// library and debug renderer are required; pass timing and the shadow and cluster passes are
// optional.
bool Renderer::initialize(const char* shaderLibraryPath)
{
    if (m_initialized)
        return true;
    logOut("Initializing Renderer (GPU layer on OpenGL 4.5)...");
    // Cleared before device creation, which receives this string to write its reason into; an old
    // reason would otherwise outlive a successful start.
    m_internal->startFailure.clear();

    m_device = GPU::Device::createSystemDefaultDevice(&m_internal->startFailure);
    if (!m_device) {
        logErr("Failed to create Metal device!");
        return false;
    }
    logOut("GL Renderer: " + m_device->name());
    // The targets need the device before any sizing call, since sizing does nothing without one.
    m_targets.setDevice(m_device.get());

    m_commandQueue = m_device->newCommandQueue();
    if (!m_commandQueue) {
        logErr("Failed to create command queue!");
        m_internal->startFailure = "no command queue";
        return false;
    }

    // Needs the device, and may leave timing off without stopping the start.
    initializeGpuPassTiming();

    std::string libraryError;
    // Constructing a `std::string` from null is undefined, so null becomes an empty path and takes
    // the same default-library branch as "".
    const std::string path = shaderLibraryPath ? shaderLibraryPath : "";
    if (!path.empty()) {
        m_shaderLibrary = m_device->newLibraryWithFile(path, &libraryError);
    } else {
        m_shaderLibrary = m_device->newDefaultLibrary();
        // The default loader is given no error string, so the reason is supplied here.
        if (!m_shaderLibrary)
            libraryError = "No default shader library beside the runtime";
    }
    if (!m_shaderLibrary) {
        logErr("Failed to load shader library!");
        if (!libraryError.empty())
            logErr(libraryError);
        // With no detail the text ends after "loaded"; with one it becomes, for example, "the
        // shader library could not be loaded: No default shader library beside the runtime".
        m_internal->startFailure
            = "the shader library could not be loaded" + (libraryError.empty() ? "" : ": " + libraryError);
        return false;
    }
    logOut("Shader library loaded");

    m_volumeRenderPass = std::make_unique<VolumeRenderPass>(m_device, m_shaderLibrary);
    createFrameBuffers();
    m_defaults.rebuildMaterialSampler(m_device.get(), 8);
    m_defaults.createSamplers(*m_device);

    // The loader needs the device and the queue, and the default textures and neutral LUT below
    // need the loader. Its quality is set first, so it is in effect when they are made.
    m_textureLoader = std::make_unique<TextureLoader>(m_device.get(), m_commandQueue.get(), true);
    m_textureLoader->setTextureQuality(m_quality->settings().textureQuality);
    m_defaults.createTextures(*m_textureLoader);
    m_environment->initialize();
    m_defaults.createBillboardQuad();
    m_defaults.createNeutralLut(*m_textureLoader);
    m_environment->resetColorGrading();

    m_defaults.buildDepthStencilStates(m_device.get());
    m_pipelines->buildBuiltinPipelines();

    // A start that failed further on leaves the debug renderer in place, and the next attempt
    // reuses it.
    if (!m_debugRenderer)
        m_debugRenderer = std::make_unique<DebugRenderer>();
    if (!m_debugRenderer->initialize(m_device)) {
        logErr("Failed to initialize DebugRenderer!");
        m_internal->startFailure = "the debug renderer could not start";
        return false;
    }
    m_pipelines->buildDebugPipelines();

    // The constructor made these passes; a renderer started again after `shutdown` runs without them.
    if (m_shadowRenderPass && !m_shadowRenderPass->initialize(m_device, kShadowAtlasSize, 1, m_shaderLibrary))
        logErr("Warning: ShadowRenderPass failed to initialize");
    // Repeats the constructor's setting with the size just given to the shadow pass, keeping the
    // two in step.
    m_lightingSystem->configureShadowAtlas(kShadowAtlasSize, 1);
    if (m_clusteredLightingPass
        && !m_clusteredLightingPass->initialize(
            m_device, m_shaderLibrary, kClusterGridX, kClusterGridY, kClusterGridZ))
        logErr("Warning: ClusteredLightingPass failed to initialize");
    if (m_bakedVolumetricClusterPass
        && !m_bakedVolumetricClusterPass->initialize(
            m_device, m_shaderLibrary, kClusterGridX, kClusterGridY, kClusterGridZ))
        logErr("Warning: baked volumetric cluster pass failed to initialize");

    m_environment->reset();

    // Set last, so `isInitialized` cannot report true for a start that stopped halfway.
    m_initialized = true;
    logOut("Renderer initialized successfully!");
    return true;
}

// Camera, light and environment uniforms get one buffer per frame slot, so the CPU can fill one
// slot while the GPU still reads another. The model and material buffers are single.
bool Renderer::createFrameBuffers()
{
    m_modelUniformBuffer = m_device->newBuffer(kModelUniformBytes, kSharedStorage);
    m_materialUniformBuffer = m_device->newBuffer(kMaterialUniformBytes, kSharedStorage);
    RendererInternal& slots = *m_internal;
    for (uint32_t slot = 0; slot < kFrameSlots; ++slot) {
        slots.cameraUniformBuffers[slot] = m_device->newBuffer(kCameraUniformBytes, kSharedStorage);
        slots.lightUniformBuffers[slot] = m_device->newBuffer(kLightUniformBytes, kSharedStorage);
        slots.environmentUniformBuffers[slot] = m_device->newBuffer(kEnvironmentBufferBytes, kSharedStorage);
    }
    // These are shared references to slot 0's buffers, not copies of their contents; they give the
    // current-slot accessors something valid before the first frame.
    m_cameraUniformBuffer = slots.cameraUniformBuffers[0];
    m_lightUniformBuffer = slots.lightUniformBuffers[0];
    m_environmentUniformBuffer = slots.environmentUniformBuffers[0];
    m_environment->lighting().createAtmosphereBuffer(*m_device);
    m_defaults.createProbeFallbacks(*m_device);
    m_defaults.createClearAirTable(*m_device);
    return m_modelUniformBuffer && m_materialUniformBuffer && m_cameraUniformBuffer
        && m_environment->lighting().getAtmosphereBuffer();
}

// Timing is turned on only after the device offers both sampling points and a timestamp set, one
// sample buffer exists per slot and the clocks calibrate. Each unmet condition logs one line and
// returns with timing off.
void Renderer::initializeGpuPassTiming()
{
    // Cleared first, so every early return below leaves timing off.
    m_gpuPassTimingEnabled = false;
    if (!m_device->supportsCounterSampling(GPU::CounterSamplingPoint::AtStageBoundary)) {
        logOut("GPU pass timing unavailable: stage-boundary counters unsupported");
        return;
    }
    if (!m_device->supportsCounterSampling(GPU::CounterSamplingPoint::AtDrawBoundary)) {
        logOut("GPU pass timing unavailable: draw-boundary counters unsupported");
        return;
    }
    const auto sets = m_device->counterSets();
    const bool haveTimestamps = std::any_of(sets.begin(), sets.end(),
        [](const GPU::CounterSet& set) { return set.name == GPU::CommonCounterSetTimestamp; });
    if (!haveTimestamps) {
        logOut("GPU pass timing unavailable: timestamp counter set missing");
        return;
    }

    GPU::CounterSampleBufferDescriptor desc;
    desc.counterSet = GPU::CommonCounterSetTimestamp;
    desc.sampleCount = 16;
    desc.storageMode = GPU::StorageMode::Shared;
    desc.label = "Renderer GPU Pass Timing";
    auto& timingBuffers = m_internal->gpuTimingSampleBuffers;
    // Assigning an empty array drops every reference, including buffers made before a later slot
    // failed, so a partial set does not remain.
    const auto releaseTimingBuffers = [&timingBuffers] { timingBuffers = {}; };
    for (auto& buffer : timingBuffers) {
        std::string error;
        buffer = m_device->newCounterSampleBuffer(desc, &error);
        if (!buffer) {
            logErr(error.empty() ? std::string("GPU pass timing buffer creation failed")
                                 : "GPU pass timing buffer creation failed: " + error);
            releaseTimingBuffers();
            return;
        }
    }

    // Two CPU and GPU clock pairs taken about 5 ms apart give the GPU tick rate. The sleep blocks
    // the calling thread and gives both clocks time to advance.
    uint64_t cpu0 = 0, gpu0 = 0, cpu1 = 0, gpu1 = 0;
    m_device->sampleTimestamps(cpu0, gpu0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_device->sampleTimestamps(cpu1, gpu1);
    // Both clocks must move forward: the differences are unsigned and would wrap if a clock went
    // back, and a zero CPU interval would divide by zero.
    if (!(cpu1 > cpu0 && gpu1 > gpu0)) {
        logErr("GPU pass timing unavailable: timestamp calibration failed");
        releaseTimingBuffers();
        return;
    }
    // CPU timestamps are taken as nanoseconds. A 5000000 ns gap is 0.005 s; if the GPU advanced
    // 5000000 ticks in it, the frequency is 1e9 ticks per second.
    const double cpuSeconds = static_cast<double>(cpu1 - cpu0) / 1e9;
    m_gpuTimestampFrequency = static_cast<double>(gpu1 - gpu0) / cpuSeconds;
    if (!(m_gpuTimestampFrequency > 0.0)) {
        logErr("GPU pass timing unavailable: invalid timestamp frequency");
        m_gpuTimestampFrequency = 0.0;
        releaseTimingBuffers();
        return;
    }
    m_gpuPassTimingEnabled = true;
    logOut("GPU pass timing enabled");
}

// Slots 0 to 2 are valid; slot 3 or above gives null instead of reading past the array.
GPU::Buffer* Renderer::getCameraUniformBuffer(uint32_t slot) const
{
    return slot < kFrameSlots ? m_internal->cameraUniformBuffers[slot].get() : nullptr;
}

GPU::CounterSampleBuffer* Renderer::getGpuTimingSampleBuffer(uint32_t slot) const
{
    return slot < kFrameSlots ? m_internal->gpuTimingSampleBuffers[slot].get() : nullptr;
}

const std::string& Renderer::startFailure() const
{
    return m_internal->startFailure;
}

double Renderer::getLastCpuFrameTimeMs() const
{
    return m_internal->lastCpuFrameMs;
}

// Meshes ----------------------------------------------------------------------

void Renderer::uploadMesh(Mesh* mesh)
{
    // An uploaded mesh is skipped even if its arrays have changed since; call `destroyMesh` first
    // to have new contents copied.
    if (!mesh || mesh->uploaded)
        return;
    if (mesh->vertices.empty() || mesh->indices.empty()) {
        // Every pass and frame asks again; one line per mesh says it.
        if (UndrawableMeshes::firstReport(mesh)) {
            std::string name;
            {
                // The name is copied under the live-mesh lock and logged after it is released, so
                // the lock is not held during output.
                std::lock_guard lock(Mesh::liveMeshMutex());
                name = mesh->name;
            }
            logErr("Cannot upload mesh: empty vertices or indices: " + name);
        }
        return;
    }
    // Old buffers go before new ones are made, so a failure below cannot leave the mesh with
    // geometry from an earlier upload.
    mesh->setVertexBuffer(nullptr);
    mesh->setIndexBuffer(nullptr);
    mesh->setSkinWeightBuffer(nullptr);
    if (!m_device)
        return;

    // Sizes are in bytes: 36 indices of 4 bytes each make a 144-byte index buffer.
    auto vertexBuffer
        = m_device->newBuffer(mesh->vertices.data(), mesh->vertices.size() * sizeof(Vertex), kSharedStorage);
    auto indexBuffer
        = m_device->newBuffer(mesh->indices.data(), mesh->indices.size() * sizeof(uint32_t), kSharedStorage);
    // If just one of the two was made, its local reference frees it on return, so the mesh does
    // not hold half a pair.
    if (!vertexBuffer || !indexBuffer) {
        // Leave the mesh not uploaded so the next draw tries again.
        std::string name;
        {
            std::lock_guard lock(Mesh::liveMeshMutex());
            name = mesh->name;
        }
        logErr("Failed to create GPU buffers for mesh: " + name);
        return;
    }
    mesh->setVertexBuffer(std::move(vertexBuffer));
    mesh->setIndexBuffer(std::move(indexBuffer));

    if (mesh->hasSkinWeights) {
        // Skinning needs one weight record per vertex. With 100 vertices and 96 records the
        // mismatch is logged and the mesh still counts as uploaded, but without a skin weight
        // buffer.
        if (mesh->skinWeights.size() != mesh->vertices.size()) {
            std::string name;
            {
                std::lock_guard lock(Mesh::liveMeshMutex());
                name = mesh->name;
            }
            logErr("Skin weights size mismatch for mesh: " + name);
        } else {
            mesh->setSkinWeightBuffer(m_device->newBuffer(
                mesh->skinWeights.data(), mesh->skinWeights.size() * sizeof(SkinWeight), kSharedStorage));
        }
    }
    mesh->uploaded = true;
}

// The CPU-side arrays are left alone, so a later `uploadMesh` can build the buffers again from
// them.
void Renderer::destroyMesh(Mesh* mesh)
{
    if (!mesh || !mesh->uploaded)
        return;
    mesh->setVertexBuffer(nullptr);
    mesh->setIndexBuffer(nullptr);
    mesh->setSkinWeightBuffer(nullptr);
    mesh->uploaded = false;
}

// Frame -----------------------------------------------------------------------

void Renderer::renderScene(Scene* scene)
{
    renderScene(scene, nullptr, RenderOptions::defaults(), nullptr);
}

// Presentation layer ----------------------------------------------------------

void Renderer::setMetalLayer(RenderSurfaceLayer* layer)
{
    setMetalLayer(layer, true);
}

void Renderer::setMetalLayer(RenderSurfaceLayer* layer, bool resizeFromLayer)
{
    // The pointer is borrowed, so whoever owns the layer must detach it before destroying it.
    // Passing null detaches and leaves the view size as it was.
    m_metalLayer = layer;
    if (!layer)
        return;
    layer->setDevice(m_device);
    layer->setPixelFormat(RenderSurfaceLayer::kPixelFormatBGRA8Unorm);
    if (!resizeFromLayer)
        return;
    const GPU::Size size = layer->drawableSize();
    if (size.width > 0 && size.height > 0) {
        // Forced, so the targets are sized even when the drawable matches the stored view size.
        setViewportSize(static_cast<float>(size.width), static_cast<float>(size.height), true);
    } else {
        m_viewportWidth = 1920.0f;
        m_viewportHeight = 1080.0f;
    }
}

void Renderer::clearMetalLayerIfMatches(const RenderSurfaceLayer* layer)
{
    // Comparing first means a closing view cannot detach a layer that has since replaced its own.
    // Only the pointer values are compared; the layer is not accessed.
    if (layer && layer == m_metalLayer)
        m_metalLayer = nullptr;
}

void Renderer::setGamePresentationFrameRate(float framesPerSecond)
{
    // 60 fps gives about 0.0167 seconds. Zero, negative and NaN rates fail the comparison and give
    // 0.
    m_gamePresentationFrameInterval
        = framesPerSecond > 0.0f ? 1.0 / static_cast<double>(framesPerSecond) : 0.0;
}

// View sizing -----------------------------------------------------------------

void Renderer::resize(float width, float height)
{
    if (width > 0.0f && height > 0.0f)
        setViewportSize(width, height, true);
}

void Renderer::setViewportSize(float width, float height, bool force)
{
    // Written as a negated test so that NaN is rejected along with zero and negative sizes.
    if (!(width > 0.0f) || !(height > 0.0f))
        return;
    if (width == m_viewportWidth && height == m_viewportHeight && !force)
        return;
    m_viewportWidth = width;
    m_viewportHeight = height;
    // Without `force` just the view size changes; the targets keep their size until a forced call.
    if (!force)
        return;

    // The quality scale applies to the view size, and the Game pool also fits it to the output. A
    // 1280 x 720 view with a 1920 x 1080 output has a fit of 1.5; at quality scale 1 and dynamic
    // scale 0.8 the result is 1.2, giving 1536 x 864 targets.
    float scale = std::clamp(m_quality->settings().renderScale, 0.25f, 2.0f);
    if (m_targets.current() == RenderTargetPool::Game && m_gameOutputWidth != 0 && m_gameOutputHeight != 0) {
        const float fit = std::min(
            static_cast<float>(m_gameOutputWidth) / width, static_cast<float>(m_gameOutputHeight) / height);
        scale = std::clamp(fit * scale * dynamicResolutionScale(), 0.25f, 2.0f);
    }
    // Applied after the clamp and the fit, so the authoring limit wins over both.
    if (m_authoringMode && scale > 0.75f)
        scale = 0.75f;
    // Rounds to the nearest texel but keeps at least one: 1280 at 0.75 gives 960, while 1 at 0.25
    // rounds to 0 and becomes 1.
    const auto side = [scale](float v) {
        return static_cast<uint32_t>(std::max(std::lround(static_cast<double>(v) * scale), 1L));
    };
    // A setting of zero or below is raised to 1 before the cast, since a negative value would turn
    // into a huge unsigned count.
    const uint32_t samples
        = m_authoringMode ? 1u : static_cast<uint32_t>(std::max(m_quality->settings().msaaSamples, 1));
    ensureRenderTargets(side(width), side(height), samples, m_targets.colorPixelFormat());
}

// Uses the same fit as `setViewportSize` but changes nothing, leaves out the 0.75 authoring limit
// and lets the caller omit the dynamic scale.
float Renderer::effectiveRenderScale(float scale, bool includeDynamicScale) const
{
    float s = std::clamp(scale, 0.25f, 2.0f);
    // The view size is checked because it is the divisor below. Outside this case
    // `includeDynamicScale` has no effect.
    if (m_targets.current() == RenderTargetPool::Game && m_gameOutputWidth != 0 && m_gameOutputHeight != 0
        && m_viewportWidth > 0.0f && m_viewportHeight > 0.0f) {
        const float fit = std::min(static_cast<float>(m_gameOutputWidth) / m_viewportWidth,
            static_cast<float>(m_gameOutputHeight) / m_viewportHeight);
        if (includeDynamicScale)
            s *= dynamicResolutionScale();
        // Clamped again because the product can leave the range: a fit of 2 with a scale of 1.5
        // gives 3, returned as 2.
        return std::clamp(fit * s, 0.25f, 2.0f);
    }
    return s;
}

void Renderer::setGameOutputResolution(uint32_t width, uint32_t height)
{
    if (width == m_gameOutputWidth && height == m_gameOutputHeight)
        return;
    m_gameOutputWidth = width;
    m_gameOutputHeight = height;
    // Forced because the view size itself has not changed. In another pool the new output size is
    // just stored and takes effect when the Game pool is next sized.
    if (m_targets.current() == RenderTargetPool::Game && m_viewportWidth > 0.0f && m_viewportHeight > 0.0f)
        setViewportSize(m_viewportWidth, m_viewportHeight, true);
}

void Renderer::setAuthoringMode(bool on)
{
    if (on == m_authoringMode)
        return;
    // The targets are not resized here; the scale limit and single sample apply at the next forced
    // `setViewportSize`.
    m_authoringMode = on;
    if (on && m_textureLoader)
        m_textureLoader->setTextureQuality(1);
}

void Renderer::ensureRenderTargets(
    uint32_t width, uint32_t height, uint32_t requestedSampleCount, int32_t colorFormat)
{
    // A pipeline state must match the colour format and sample count of the targets it draws into,
    // so a change of targets is followed at once by the pipeline check.
    if (m_targets.ensureRenderTargets(width, height, requestedSampleCount, colorFormat))
        m_pipelines->ensureTargetPipelines();
}

} // namespace Solvarin
