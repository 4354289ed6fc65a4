#include "Rendering/Renderer.h"

#include "Rendering/ClusteredLightingPass.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Mesh.h"
#include "Rendering/RenderSurfaceLayer.h"
#include "Rendering/ShadowRenderPass.h"
#include "Rendering/Texture2D.h"
#include "Rendering/TextureLoader.h"
#include "Rendering/VolumeRenderPass.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

namespace Solvarin {
namespace {

void logOut(const std::string& text)
{
    std::cout << text << std::endl;
}

void logErr(const std::string& text)
{
    std::cerr << text << std::endl;
}

bool isReadableFile(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

constexpr uint32_t kUsageReadTarget = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
constexpr uint32_t kUsageReadWrite = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
constexpr uint32_t kSharedStorage = GPU::ResourceOptions::StorageModeShared;

constexpr size_t kModelUniformBytes = 128;
constexpr size_t kMaterialUniformBytes = 928;
constexpr size_t kCameraUniformBytes = 480;
constexpr size_t kLightUniformBytes = 32;
constexpr size_t kEnvironmentUniformBytes = 144;
constexpr size_t kAtmosphereUniformBytes = 96;
constexpr size_t kProbeVolumeFallbackBytes = 288;

constexpr uint32_t kShadowAtlasSize = 4096;
constexpr uint32_t kClusterGridX = 16, kClusterGridY = 9, kClusterGridZ = 24;

uint32_t halfSide(uint32_t side)
{
    return std::max((side + 1) / 2, 1u);
}

} // namespace

Renderer::Renderer()
{
    m_lightingSystem = std::make_unique<LightingSystem>();
    m_lightingSystem->configureShadowAtlas(kShadowAtlasSize, 1);
    m_shadowRenderPass = std::make_unique<ShadowRenderPass>();
    m_clusteredLightingPass = std::make_unique<ClusteredLightingPass>(true);
    m_bakedVolumetricClusterPass = std::make_unique<ClusteredLightingPass>(false);
    m_bakedVolumetricClusterPass->setGrid(kClusterGridX, kClusterGridY, kClusterGridZ, 8);
    for (auto& record : m_renderTargetStates)
        record.colorPixelFormat = m_colorPixelFormat;
}

Renderer::~Renderer()
{
    shutdown();
}

// Lifecycle -------------------------------------------------------------------

bool Renderer::initialize()
{
    return initialize(nullptr);
}

bool Renderer::initialize(const char* shaderLibraryPath)
{
    if (m_initialized)
        return true;
    logOut("Initializing Metal Renderer...");

    m_device = GPU::Device::createSystemDefaultDevice();
    if (!m_device) {
        logErr("Failed to create Metal device!");
        return false;
    }
    logOut("Metal Device: " + m_device->name());

    m_commandQueue = m_device->newCommandQueue();
    if (!m_commandQueue) {
        logErr("Failed to create command queue!");
        return false;
    }

    initializeGpuPassTiming();

    std::string libraryError;
    const std::string path = shaderLibraryPath ? shaderLibraryPath : "";
    if (!path.empty()) {
        m_shaderLibrary = m_device->newLibraryWithFile(path, &libraryError);
    } else {
        m_shaderLibrary = m_device->newDefaultLibrary();
        if (!m_shaderLibrary)
            libraryError = "No default shader library beside the runtime";
    }
    if (!m_shaderLibrary) {
        logErr("Failed to load shader library!");
        if (!libraryError.empty())
            logErr(libraryError);
        return false;
    }
    logOut("Shader library loaded");

    m_volumeRenderPass = std::make_unique<VolumeRenderPass>(m_device, m_shaderLibrary);
    createFrameBuffers();
    createReflectionProbeFallbackTexture();
    rebuildSamplerState(8);
    createSamplers();

    m_textureLoader = std::make_unique<TextureLoader>(m_device.get(), m_commandQueue.get(), true);
    m_textureLoader->setTextureQuality(m_quality.textureQuality);
    createDefaultTextures();

    m_billboardQuadMesh = Mesh::CreatePlane(1.0f, 1.0f, 1, 1);
    if (m_billboardQuadMesh)
        m_billboardQuadMesh->setName("BillboardQuad");

    if (m_textureLoader)
        createNeutralColorGradingLut();

    buildDepthStencilStates();

    if (!m_debugRenderer)
        m_debugRenderer = std::make_unique<DebugRenderer>();
    if (!m_debugRenderer->initialize(m_device)) {
        logErr("Failed to initialize DebugRenderer!");
        return false;
    }

    // The constructor made these passes; a renderer started again after `shutdown` runs without them.
    if (m_shadowRenderPass && !m_shadowRenderPass->initialize(m_device, kShadowAtlasSize, 1, m_shaderLibrary))
        logErr("Warning: ShadowRenderPass failed to initialize");
    m_lightingSystem->configureShadowAtlas(kShadowAtlasSize, 1);
    if (m_clusteredLightingPass
        && !m_clusteredLightingPass->initialize(
            m_device, m_shaderLibrary, kClusterGridX, kClusterGridY, kClusterGridZ))
        logErr("Warning: ClusteredLightingPass failed to initialize");
    if (m_bakedVolumetricClusterPass
        && !m_bakedVolumetricClusterPass->initialize(
            m_device, m_shaderLibrary, kClusterGridX, kClusterGridY, kClusterGridZ))
        logErr("Warning: baked volumetric cluster pass failed to initialize");

    resetEnvironment();

    m_initialized = true;
    logOut("Metal Renderer initialized successfully!");
    return true;
}

bool Renderer::createFrameBuffers()
{
    m_modelUniformBuffer = m_device->newBuffer(kModelUniformBytes, kSharedStorage);
    m_materialUniformBuffer = m_device->newBuffer(kMaterialUniformBytes, kSharedStorage);
    for (uint32_t slot = 0; slot < kFrameSlots; ++slot) {
        m_cameraUniformBuffers[slot] = m_device->newBuffer(kCameraUniformBytes, kSharedStorage);
        m_lightUniformBuffers[slot] = m_device->newBuffer(kLightUniformBytes, kSharedStorage);
        m_environmentUniformBuffers[slot] = m_device->newBuffer(kEnvironmentUniformBytes, kSharedStorage);
    }
    m_cameraUniformBuffer = m_cameraUniformBuffers[0];
    m_lightUniformBuffer = m_lightUniformBuffers[0];
    m_environmentUniformBuffer = m_environmentUniformBuffers[0];
    m_atmosphereUniformBuffer = m_device->newBuffer(kAtmosphereUniformBytes, kSharedStorage);
    const std::vector<uint8_t> zeros(kProbeVolumeFallbackBytes, 0);
    m_probeVolumeFallbackBuffer = m_device->newBuffer(zeros.data(), zeros.size(), kSharedStorage);
    return m_modelUniformBuffer && m_materialUniformBuffer && m_cameraUniformBuffer
        && m_atmosphereUniformBuffer;
}

void Renderer::createReflectionProbeFallbackTexture()
{
    GPU::TextureDescriptor desc;
    desc.textureType = GPU::TextureType::TypeCubeArray;
    desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
    desc.width = desc.height = 1;
    desc.arrayLength = 1;
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Shared;
    m_reflectionProbeFallbackTexture = m_device->newTexture(desc);
    if (!m_reflectionProbeFallbackTexture)
        return;
    const uint16_t zeroTexel[4] = {0, 0, 0, 0};
    for (uint32_t face = 0; face < 6; ++face)
        m_reflectionProbeFallbackTexture->replaceRegion(
            GPU::Region::make2D(0, 0, 1, 1), 0, face, zeroTexel, sizeof(zeroTexel), sizeof(zeroTexel));
}

void Renderer::rebuildSamplerState(int maxAnisotropy)
{
    if (!m_device)
        return;
    m_materialSampler.reset();
    GPU::SamplerDescriptor desc;
    desc.minFilter = desc.magFilter = GPU::SamplerMinMagFilter::Linear;
    desc.sAddressMode = desc.tAddressMode = GPU::SamplerAddressMode::Repeat;
    desc.mipFilter = GPU::SamplerMipFilter::Linear;
    desc.maxAnisotropy = static_cast<uint32_t>(maxAnisotropy < 2 ? 1 : std::min(maxAnisotropy, 16));
    desc.label = "Material Sampler";
    m_materialSampler = m_device->newSamplerState(desc);
}

void Renderer::createSamplers()
{
    GPU::SamplerDescriptor compare;
    compare.minFilter = compare.magFilter = GPU::SamplerMinMagFilter::Linear;
    compare.sAddressMode = compare.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    compare.compareFunction = GPU::CompareFunction::LessEqual;
    compare.lodMinClamp = 0.0f;
    compare.lodMaxClamp = 16.0f;
    compare.label = "Shadow Compare Sampler";
    m_shadowCompareSampler = m_device->newSamplerState(compare);

    GPU::SamplerDescriptor linear;
    linear.minFilter = linear.magFilter = GPU::SamplerMinMagFilter::Linear;
    linear.mipFilter = GPU::SamplerMipFilter::Nearest;
    linear.sAddressMode = linear.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    linear.label = "Linear Clamp Sampler";
    m_linearClampSampler = m_device->newSamplerState(linear);

    GPU::SamplerDescriptor point;
    point.minFilter = point.magFilter = GPU::SamplerMinMagFilter::Nearest;
    point.mipFilter = GPU::SamplerMipFilter::Nearest;
    point.sAddressMode = point.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    point.label = "Point Clamp Sampler";
    m_pointClampSampler = m_device->newSamplerState(point);
}

void Renderer::createDefaultTextures()
{
    TextureLoader& loader = *m_textureLoader;
    m_whiteTexture = loader.createSolidTexture(1.0f, 1.0f, 1.0f, 1.0f, true);
    m_flatNormalTexture = loader.createSolidTexture(0.5f, 0.5f, 1.0f, 1.0f, false);
    m_blackTexture = loader.createSolidTexture(0.0f, 0.0f, 0.0f, 1.0f, false);
    m_transparentTexture = loader.createSolidTexture(0.0f, 0.0f, 0.0f, 0.0f, false);
    m_defaultHeightTexture = loader.createSolidTexture(0.5f, 0.5f, 0.5f, 1.0f, false);
    m_defaultSkyTexture = loader.createSolidTexture(0.18f, 0.2f, 0.26f, 1.0f, false);
    m_environmentTexture = m_defaultSkyTexture;
}

std::vector<uint8_t> Renderer::NeutralColorGradingPixels()
{
    constexpr uint32_t kSize = 32, kWidth = kSize * kSize;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kSize * 4);
    auto channel = [](uint32_t v) { return static_cast<uint8_t>(std::lround(v / 31.0 * 255.0)); };
    for (uint32_t g = 0; g < kSize; ++g) {
        for (uint32_t b = 0; b < kSize; ++b) {
            for (uint32_t x = 0; x < kSize; ++x) {
                uint8_t* texel = &pixels[(static_cast<size_t>(g) * kWidth + b * kSize + x) * 4];
                texel[0] = channel(x);
                texel[1] = channel(g);
                texel[2] = channel(b);
                texel[3] = 255;
            }
        }
    }
    return pixels;
}

void Renderer::createNeutralColorGradingLut()
{
    constexpr int kWidth = 1024, kHeight = 32;
    const std::vector<uint8_t> pixels = NeutralColorGradingPixels();
    m_neutralLut = m_textureLoader->createTextureFromRGBA8(
        "neutral_lut_32", pixels.data(), kWidth, kHeight, false, false, false, true);
    m_colorGradingLut = m_neutralLut;
    m_colorGradingLutPath.clear();
}

void Renderer::buildDepthStencilStates()
{
    m_depthStateLessEqualWrite.reset();
    m_depthStateLessEqualRead.reset();
    m_depthStateEqualRead.reset();
    m_depthStateLessRead.reset();
    m_depthStateAlways.reset();
    if (!m_device)
        return;
    auto make = [this](GPU::CompareFunction compare, bool write, const char* label) {
        GPU::DepthStencilDescriptor desc;
        desc.depthCompareFunction = compare;
        desc.depthWriteEnabled = write;
        desc.label = label;
        return m_device->newDepthStencilState(desc);
    };
    m_depthStateLessEqualWrite = make(GPU::CompareFunction::LessEqual, true, "LessEqual Write");
    m_depthStateLessEqualRead = make(GPU::CompareFunction::LessEqual, false, "LessEqual Read");
    m_depthStateEqualRead = make(GPU::CompareFunction::Equal, false, "Equal Read");
    m_depthStateLessRead = make(GPU::CompareFunction::Less, false, "Less Read");
    m_depthStateAlways = make(GPU::CompareFunction::Always, false, "Always");
}

void Renderer::initializeGpuPassTiming()
{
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
    for (auto& buffer : m_gpuTimingSampleBuffers) {
        std::string error;
        buffer = m_device->newCounterSampleBuffer(desc, &error);
        if (!buffer) {
            std::cerr << "GPU pass timing buffer creation failed";
            if (!error.empty())
                std::cerr << ": " << error;
            std::cerr << std::endl;
            releaseGpuTimingBuffers();
            return;
        }
    }

    uint64_t cpu0 = 0, gpu0 = 0, cpu1 = 0, gpu1 = 0;
    m_device->sampleTimestamps(cpu0, gpu0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_device->sampleTimestamps(cpu1, gpu1);
    if (!(cpu1 > cpu0 && gpu1 > gpu0)) {
        logErr("GPU pass timing unavailable: timestamp calibration failed");
        releaseGpuTimingBuffers();
        return;
    }
    const double cpuSeconds = static_cast<double>(cpu1 - cpu0) / 1e9;
    m_gpuTimestampFrequency = static_cast<double>(gpu1 - gpu0) / cpuSeconds;
    if (!(m_gpuTimestampFrequency > 0.0)) {
        logErr("GPU pass timing unavailable: invalid timestamp frequency");
        m_gpuTimestampFrequency = 0.0;
        releaseGpuTimingBuffers();
        return;
    }
    m_gpuPassTimingEnabled = true;
    logOut("GPU pass timing enabled");
}

void Renderer::releaseGpuTimingBuffers()
{
    for (auto& buffer : m_gpuTimingSampleBuffers)
        buffer.reset();
}

void Renderer::shutdown()
{
    // Nothing yet runs material pipeline jobs or render extensions (steps 1 and 2 of the order).
    m_volumeRenderPass.reset();

    if (m_debugRenderer) {
        m_debugRenderer->shutdown();
        m_debugRenderer.reset();
    }
    if (m_shadowRenderPass) {
        m_shadowRenderPass->shutdown();
        m_shadowRenderPass.reset();
    }
    for (auto* pass : {&m_clusteredLightingPass, &m_bakedVolumetricClusterPass}) {
        if (*pass) {
            (*pass)->clearCurrentBuffers();
            (*pass)->shutdown();
            pass->reset();
        }
    }

    // A failed start-up leaves its objects with `initialized` false; they are released all the same.
    if (!m_initialized && !m_device)
        return;

    m_depthStateLessEqualWrite.reset();
    m_depthStateLessEqualRead.reset();
    m_depthStateEqualRead.reset();
    m_depthStateLessRead.reset();
    m_depthStateAlways.reset();

    for (auto& record : m_renderTargetStates)
        releaseRenderTargetState(record);
    m_renderWidth = m_renderHeight = 0;
    m_sampleCount = 1;

    m_modelUniformBuffer.reset();
    m_materialUniformBuffer.reset();
    m_atmosphereUniformBuffer.reset();
    m_probeVolumeFallbackBuffer.reset();
    m_reflectionProbeFallbackTexture.reset();

    for (uint32_t slot = 0; slot < kFrameSlots; ++slot) {
        if (auto& inFlight = m_inFlightCommandBuffers[slot]) {
            inFlight->waitUntilCompleted();
            inFlight.reset();
        }
        m_cameraUniformBuffers[slot].reset();
        m_lightUniformBuffers[slot].reset();
        m_environmentUniformBuffers[slot].reset();
        m_gpuTimingSampleBuffers[slot].reset();
    }

    m_retiredTextures.clear();
    m_gpuPassTimingEnabled = false;
    m_gpuTimestampFrequency = 0.0;
    m_cameraUniformBuffer.reset();
    m_lightUniformBuffer.reset();
    m_environmentUniformBuffer.reset();

    m_materialSampler.reset();
    m_shadowCompareSampler.reset();
    m_linearClampSampler.reset();
    m_pointClampSampler.reset();

    m_whiteTexture.reset();
    m_flatNormalTexture.reset();
    m_blackTexture.reset();
    m_transparentTexture.reset();
    m_defaultHeightTexture.reset();
    m_defaultSkyTexture.reset();
    m_environmentTexture.reset();
    m_billboardQuadMesh.reset();
    m_colorGradingLut.reset();
    m_neutralLut.reset();

    m_textureLoader.reset();

    m_metalLayer = nullptr;
    m_shaderLibrary.reset();
    m_commandQueue.reset();
    m_device.reset();
    m_initialized = false;
}

GPU::Buffer* Renderer::getCameraUniformBuffer(uint32_t slot) const
{
    return slot < kFrameSlots ? m_cameraUniformBuffers[slot].get() : nullptr;
}

GPU::CounterSampleBuffer* Renderer::getGpuTimingSampleBuffer(uint32_t slot) const
{
    return slot < kFrameSlots ? m_gpuTimingSampleBuffers[slot].get() : nullptr;
}

// Meshes ----------------------------------------------------------------------

void Renderer::uploadMesh(Mesh* mesh)
{
    if (!mesh || mesh->uploaded)
        return;
    if (mesh->vertices.empty() || mesh->indices.empty()) {
        std::cerr << "Cannot upload mesh: empty vertices or indices" << std::endl;
        return;
    }
    mesh->setVertexBuffer(nullptr);
    mesh->setIndexBuffer(nullptr);
    mesh->setSkinWeightBuffer(nullptr);
    if (!m_device)
        return;

    auto vertexBuffer
        = m_device->newBuffer(mesh->vertices.data(), mesh->vertices.size() * sizeof(Vertex), kSharedStorage);
    auto indexBuffer
        = m_device->newBuffer(mesh->indices.data(), mesh->indices.size() * sizeof(uint32_t), kSharedStorage);
    if (!vertexBuffer || !indexBuffer) {
        // Leave the mesh not uploaded so the next draw tries again.
        std::string name;
        {
            std::lock_guard lock(Mesh::liveMeshMutex());
            name = mesh->name;
        }
        std::cerr << "Failed to create GPU buffers for mesh: " << name << std::endl;
        return;
    }
    mesh->setVertexBuffer(std::move(vertexBuffer));
    mesh->setIndexBuffer(std::move(indexBuffer));

    if (mesh->hasSkinWeights) {
        if (mesh->skinWeights.size() != mesh->vertices.size()) {
            std::string name;
            {
                std::lock_guard lock(Mesh::liveMeshMutex());
                name = mesh->name;
            }
            std::cerr << "Skin weights size mismatch for mesh: " << name << std::endl;
        } else {
            mesh->setSkinWeightBuffer(m_device->newBuffer(
                mesh->skinWeights.data(), mesh->skinWeights.size() * sizeof(SkinWeight), kSharedStorage));
        }
    }
    mesh->uploaded = true;
}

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

void Renderer::render(Scene* activeScene)
{
    if (!m_initialized || !m_metalLayer)
        return;
    const auto start = std::chrono::steady_clock::now();
    renderScene(activeScene, nullptr, RenderOptions {1, 1, 0, 0, 1}, nullptr);
    m_lastCpuFrameMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Renderer::renderScene(Scene* scene, Camera* camera, RenderOptions options, void* /*spatialCapture*/)
{
    m_lastScene = scene;
    m_lastCamera = camera;
    m_lastOptions = options;
    ++m_frameCount;
    ++m_frameCounter;
    if (options.runtimeUIOverlay && m_overlayCallback)
        m_overlayCallback(nullptr, nullptr, static_cast<uint32_t>(m_viewportWidth),
            static_cast<uint32_t>(m_viewportHeight));
}

// Presentation layer ----------------------------------------------------------

void Renderer::setMetalLayer(RenderSurfaceLayer* layer)
{
    setMetalLayer(layer, true);
}

void Renderer::setMetalLayer(RenderSurfaceLayer* layer, bool resizeFromLayer)
{
    m_metalLayer = layer;
    if (!layer)
        return;
    layer->setDevice(m_device);
    layer->setPixelFormat(RenderSurfaceLayer::kPixelFormatBGRA8Unorm);
    if (!resizeFromLayer)
        return;
    const GPU::Size size = layer->drawableSize();
    if (size.width > 0 && size.height > 0) {
        setViewportSize(static_cast<float>(size.width), static_cast<float>(size.height), true);
    } else {
        m_viewportWidth = 1920.0f;
        m_viewportHeight = 1080.0f;
    }
}

void Renderer::clearMetalLayerIfMatches(const RenderSurfaceLayer* layer)
{
    if (layer && layer == m_metalLayer)
        m_metalLayer = nullptr;
}

void Renderer::setGamePresentationFrameRate(float framesPerSecond)
{
    m_gamePresentationFrameInterval
        = framesPerSecond > 0.0f ? 1.0 / static_cast<double>(framesPerSecond) : 0.0;
}

// Pools -----------------------------------------------------------------------

size_t Renderer::recordIndex(RenderTargetPool pool)
{
    const auto value = static_cast<int32_t>(pool);
    return value >= 1 && value <= 3 ? static_cast<size_t>(value) : 0;
}

Renderer::RenderTargetState& Renderer::getRenderTargetState(RenderTargetPool pool)
{
    return m_renderTargetStates[recordIndex(pool)];
}

const Renderer::RenderTargetState& Renderer::getRenderTargetState(RenderTargetPool pool) const
{
    return m_renderTargetStates[recordIndex(pool)];
}

void Renderer::storeRenderTargetState(RenderTargetState& record)
{
    RenderTargetState& live = liveTargets();
    if (&record != &live)
        record = live;
}

void Renderer::loadRenderTargetState(const RenderTargetState& record)
{
    RenderTargetState& live = liveTargets();
    if (&record != &live)
        live = record;
}

void Renderer::releaseRenderTargetState(RenderTargetState& record)
{
    record.depthTexture.reset();
    record.msaaDepthTexture.reset();
    record.hzbMipViews.clear();
    record.hzbTexture.reset();
    record.hzbMipCount = 0;
    record.colorTexture.reset();
    record.msaaColorTexture.reset();
    record.postColorTexture.reset();
    record.decalAlbedoTexture.reset();
    record.decalNormalTexture.reset();
    record.decalOrmTexture.reset();
    record.motionBlurTexture.reset();
    record.metalFXOutputTexture.reset();
    record.normalTexture.reset();
    record.ssaoTexture.reset();
    record.ssaoBlurTexture.reset();
    record.ssrTexture.reset();
    record.ssrTemporalTexture.reset();
    record.ssrHistoryTexture.reset();
    record.ssrHistoryValid = false;
    record.velocityTexture.reset();
    record.dofTexture.reset();
    record.fogTexture.reset();
    record.fogVolumeTexture.reset();
    record.fogVolumeHistoryTexture.reset();
    record.fogScatteringTexture.reset();
    record.bloomMipTextures.clear();
    record.bloomMipCount = 0;
    invalidateRenderTargetState(record, 1);
}

void Renderer::invalidateRenderTargetState(RenderTargetState& record, uint32_t sampleCount)
{
    record.renderWidth = 0;
    record.renderHeight = 0;
    record.sampleCount = sampleCount;
    record.historyCamera = nullptr;
    record.metalFXHistoryValid = false;
    record.cameraHistoryValid = false;
    record.ssrHistoryValid = false;
    record.previousCameraMatrix = Math::Matrix4x4::Identity;
    record.previousCameraForward = {0.0f, 0.0f, -1.0f};
    record.fogHistoryValid = false;
    record.fogHistoryInitialized = false;
    record.froxelWidth = record.froxelHeight = record.froxelDepth = 0;
    record.fogHistoryCameraPosition = {0.0f, 0.0f, 0.0f};
    record.fogHistoryCameraForward = {0.0f, 0.0f, -1.0f};
    record.fogHistoryParameters = {0.0f, -1.0f, 0.0f, 0.0f};
    record.fogHistoryViewProjection = Math::Matrix4x4::Identity;
    record.hzbMipCount = 0;
}

void Renderer::setRenderTargetPool(RenderTargetPool pool)
{
    // The live set is the current pool's record, so switching is only a change of record.
    if (pool == m_currentRenderTargetPool)
        return;
    m_currentRenderTargetPool = pool;
    const RenderTargetState& live = liveTargets();
    m_renderWidth = live.renderWidth;
    m_renderHeight = live.renderHeight;
    m_sampleCount = live.sampleCount;
}

void Renderer::discardRenderTargetPool(RenderTargetPool pool)
{
    releaseRenderTargetState(getRenderTargetState(pool));
    if (recordIndex(pool) == recordIndex(m_currentRenderTargetPool)) {
        m_renderWidth = m_renderHeight = 0;
        m_sampleCount = 1;
    }
}

// View sizing -----------------------------------------------------------------

void Renderer::resize(float width, float height)
{
    if (width > 0.0f && height > 0.0f)
        setViewportSize(width, height, true);
}

void Renderer::setViewportSize(float width, float height, bool force)
{
    if (!(width > 0.0f) || !(height > 0.0f))
        return;
    if (width == m_viewportWidth && height == m_viewportHeight && !force)
        return;
    m_viewportWidth = width;
    m_viewportHeight = height;
    if (!force)
        return;

    float scale = std::clamp(m_quality.renderScale, 0.25f, 2.0f);
    if (m_currentRenderTargetPool == RenderTargetPool::Game && m_gameOutputWidth != 0
        && m_gameOutputHeight != 0) {
        const float fit = std::min(
            static_cast<float>(m_gameOutputWidth) / width, static_cast<float>(m_gameOutputHeight) / height);
        scale = std::clamp(fit * scale * m_dynamicResolutionScale, 0.25f, 2.0f);
    }
    if (m_authoringMode && scale > 0.75f)
        scale = 0.75f;
    const auto side = [scale](float v) {
        return static_cast<uint32_t>(std::max(std::lround(static_cast<double>(v) * scale), 1L));
    };
    const uint32_t samples = m_authoringMode ? 1u : static_cast<uint32_t>(std::max(m_quality.msaaSamples, 1));
    ensureRenderTargets(side(width), side(height), samples, m_colorPixelFormat);
}

float Renderer::effectiveRenderScale(float scale, bool includeDynamicScale) const
{
    float s = std::clamp(scale, 0.25f, 2.0f);
    if (m_currentRenderTargetPool == RenderTargetPool::Game && m_gameOutputWidth != 0
        && m_gameOutputHeight != 0 && m_viewportWidth > 0.0f && m_viewportHeight > 0.0f) {
        const float fit = std::min(static_cast<float>(m_gameOutputWidth) / m_viewportWidth,
            static_cast<float>(m_gameOutputHeight) / m_viewportHeight);
        if (includeDynamicScale)
            s *= m_dynamicResolutionScale;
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
    if (m_currentRenderTargetPool == RenderTargetPool::Game && m_viewportWidth > 0.0f
        && m_viewportHeight > 0.0f)
        setViewportSize(m_viewportWidth, m_viewportHeight, true);
}

void Renderer::setAuthoringMode(bool on)
{
    if (on == m_authoringMode)
        return;
    m_authoringMode = on;
    if (on && m_textureLoader)
        m_textureLoader->setTextureQuality(1);
}

uint32_t Renderer::resolveSampleCount(uint32_t requested) const
{
    if (!m_device)
        return std::clamp(requested, 1u, 8u);
    for (uint32_t n : {8u, 4u, 2u}) {
        if (n <= requested && m_device->supportsTextureSampleCount(n))
            return n;
    }
    return 1;
}

Renderer::TextureRef Renderer::newTarget(GPU::TextureType type, GPU::PixelFormat format, uint32_t width,
    uint32_t height, uint32_t usage, uint32_t mipLevels, uint32_t samples, uint32_t depth)
{
    GPU::TextureDescriptor desc;
    desc.textureType = type;
    desc.pixelFormat = format;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.mipmapLevelCount = mipLevels;
    desc.sampleCount = samples;
    desc.usage = usage;
    desc.storageMode = GPU::StorageMode::Private;
    return m_device->newTexture(desc);
}

void Renderer::ensureRenderTargets(
    uint32_t width, uint32_t height, uint32_t requestedSampleCount, int32_t colorFormat)
{
    if (width == 0 || height == 0 || !m_device)
        return;
    // No upscaler is active yet, so every target takes shader read and render target.
    const uint32_t colorUsage = kUsageReadTarget, depthUsage = kUsageReadTarget,
                   motionUsage = kUsageReadTarget;
    const uint32_t samples = resolveSampleCount(requestedSampleCount);
    RenderTargetState& t = liveTargets();

    const bool complete = t.colorTexture && t.depthTexture && t.normalTexture && t.ssaoTexture
        && t.ssaoBlurTexture && t.ssrTexture && t.ssrTemporalTexture && t.ssrHistoryTexture
        && t.velocityTexture && t.fogTexture && t.postColorTexture && t.decalAlbedoTexture
        && t.decalNormalTexture && t.decalOrmTexture && !t.bloomMipTextures.empty() && t.hzbTexture
        && !t.hzbMipViews.empty();
    if (complete && width == m_renderWidth && height == m_renderHeight && samples == m_sampleCount
        && colorFormat == m_colorPixelFormat && t.renderWidth == width && t.renderHeight == height) {
        ensureTargetPipelines();
        return;
    }

    m_renderWidth = t.renderWidth = width;
    m_renderHeight = t.renderHeight = height;
    m_sampleCount = t.sampleCount = samples;
    m_colorPixelFormat = t.colorPixelFormat = colorFormat;
    t.metalFXHistoryValid = false;
    t.cameraHistoryValid = false;
    t.ssrHistoryValid = false;
    {
        // Everything `releaseRenderTargetState` releases except the upscaler output.
        TextureRef keep = std::move(t.metalFXOutputTexture);
        t.depthTexture.reset();
        t.msaaDepthTexture.reset();
        t.hzbMipViews.clear();
        t.hzbTexture.reset();
        t.hzbMipCount = 0;
        for (TextureRef* slot : {&t.colorTexture, &t.msaaColorTexture, &t.postColorTexture,
                 &t.decalAlbedoTexture, &t.decalNormalTexture, &t.decalOrmTexture, &t.motionBlurTexture,
                 &t.normalTexture, &t.ssaoTexture, &t.ssaoBlurTexture, &t.ssrTexture, &t.ssrTemporalTexture,
                 &t.ssrHistoryTexture, &t.velocityTexture, &t.dofTexture, &t.fogTexture, &t.fogVolumeTexture,
                 &t.fogVolumeHistoryTexture, &t.fogScatteringTexture})
            slot->reset();
        t.bloomMipTextures.clear();
        t.bloomMipCount = 0;
        t.metalFXOutputTexture = std::move(keep);
    }

    const auto color = static_cast<GPU::PixelFormat>(colorFormat);
    const auto tex2D = GPU::TextureType::Type2D;
    const uint32_t halfW = halfSide(width), halfH = halfSide(height);
    t.colorTexture = newTarget(tex2D, color, width, height, colorUsage);
    t.postColorTexture = newTarget(tex2D, color, width, height, colorUsage);
    t.decalAlbedoTexture = newTarget(tex2D, GPU::PixelFormat::RGBA8Unorm, width, height, kUsageReadTarget);
    t.decalNormalTexture = newTarget(tex2D, GPU::PixelFormat::RGBA8Unorm, width, height, kUsageReadTarget);
    t.decalOrmTexture = newTarget(tex2D, GPU::PixelFormat::RGBA8Unorm, width, height, kUsageReadTarget);
    t.depthTexture = newTarget(tex2D, GPU::PixelFormat::Depth32Float, width, height, depthUsage);

    const uint32_t hzbMips
        = static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(std::max(width, height))))) + 1;
    t.hzbTexture = newTarget(tex2D, GPU::PixelFormat::R32Float, width, height, kUsageReadWrite, hzbMips);
    if (t.hzbTexture) {
        t.hzbMipCount = hzbMips;
        for (uint32_t level = 0; level < hzbMips; ++level) {
            auto view = t.hzbTexture->newTextureView(GPU::PixelFormat::R32Float, tex2D, {level, 1}, {0, 1});
            if (!view) {
                t.hzbMipViews.clear();
                break;
            }
            t.hzbMipViews.push_back(std::move(view));
        }
    }

    t.normalTexture = newTarget(tex2D, GPU::PixelFormat::RGBA8Unorm, width, height, kUsageReadTarget);
    t.velocityTexture = newTarget(tex2D, GPU::PixelFormat::RG16Float, width, height, motionUsage);
    t.fogTexture = newTarget(tex2D, color, width, height, colorUsage);
    t.ssaoTexture = newTarget(tex2D, GPU::PixelFormat::RG8Unorm, halfW, halfH, kUsageReadTarget);
    t.ssaoBlurTexture = newTarget(tex2D, GPU::PixelFormat::RG8Unorm, halfW, halfH, kUsageReadTarget);
    t.ssrTexture = newTarget(tex2D, color, halfW, halfH, kUsageReadTarget);
    t.ssrTemporalTexture = newTarget(tex2D, color, halfW, halfH, kUsageReadTarget);
    t.ssrHistoryTexture = newTarget(tex2D, color, halfW, halfH, kUsageReadTarget);

    const uint32_t m = std::max(width, height) + 1;
    const uint32_t bloomLevels = m <= 5 ? 1 : m <= 11 ? 2 : m <= 23 ? 3 : m <= 47 ? 4 : m <= 95 ? 5 : 6;
    uint32_t bloomW = halfW, bloomH = halfH;
    for (uint32_t level = 0; level < bloomLevels; ++level) {
        auto texture = newTarget(tex2D, GPU::PixelFormat::RG11B10Float, bloomW, bloomH, kUsageReadTarget);
        if (!texture) {
            t.bloomMipTextures.clear();
            break;
        }
        t.bloomMipTextures.push_back(std::move(texture));
        bloomW = std::max(bloomW / 2, 1u);
        bloomH = std::max(bloomH / 2, 1u);
    }
    t.bloomMipCount = static_cast<uint32_t>(t.bloomMipTextures.size());

    if (samples > 1) {
        t.msaaColorTexture = newTarget(GPU::TextureType::Type2DMultisample, color, width, height,
            GPU::TextureUsage::RenderTarget, 1, samples);
        t.msaaDepthTexture = newTarget(GPU::TextureType::Type2DMultisample, GPU::PixelFormat::Depth32Float,
            width, height, GPU::TextureUsage::RenderTarget, 1, samples);
    }
    ensureTargetPipelines();
}

void Renderer::ensureTargetPipelines()
{
    // The environment, debug and post-effect pipelines that depend on the target format are rebuilt here
    // once they exist; the values they were built for are kept either way.
    m_targetPipelineColorFormat = m_colorPixelFormat;
    m_targetPipelineSampleCount = m_sampleCount;
}

void Renderer::ensurePostEffectTargets(bool depthOfField, bool motionBlur)
{
    if (!m_device || m_renderWidth == 0 || m_renderHeight == 0)
        return;
    const uint32_t required = kUsageReadTarget;
    RenderTargetState& t = liveTargets();
    ensurePostEffectTarget(t.dofTexture, required, depthOfField, "Depth of field output");
    ensurePostEffectTarget(t.motionBlurTexture, required, motionBlur, "Motion blur output");
}

void Renderer::ensurePostEffectTarget(
    TextureRef& slot, uint32_t requiredUsage, bool enabled, const char* label)
{
    if (slot && enabled && slot->width() == m_renderWidth && slot->height() == m_renderHeight
        && static_cast<int32_t>(slot->pixelFormat()) == m_colorPixelFormat
        && (slot->usage() & requiredUsage) == requiredUsage)
        return;
    if (slot)
        m_retiredTextures.push_back(std::move(slot));
    slot.reset();
    if (!enabled)
        return;
    slot = newTarget(GPU::TextureType::Type2D, static_cast<GPU::PixelFormat>(m_colorPixelFormat),
        m_renderWidth, m_renderHeight, requiredUsage);
    if (slot)
        slot->setLabel(label);
}

void Renderer::ensureFogVolume(uint32_t width, uint32_t height, int fogQuality)
{
    if (width == 0 || height == 0 || !m_device)
        return;
    struct FogLevel {
        uint32_t slices;
        float scale;
    };
    // Quality 0's scale is the single-precision value just below 1/12, as the table has always stored it.
    static constexpr FogLevel kLevels[4] = {{32, 0.08333329856f}, {48, 0.125f}, {64, 0.1875f}, {40, 0.1f}};
    const int q = std::clamp(fogQuality, 0, 3);
    const FogLevel level = kLevels[q];
    const auto side = [&](uint32_t v) {
        return static_cast<uint32_t>(std::max(std::lround(static_cast<double>(level.scale) * v), 1L));
    };
    const uint32_t fw = side(width), fh = side(height), fd = level.slices;
    RenderTargetState& t = liveTargets();
    if (fw == t.froxelWidth && fh == t.froxelHeight && fd == t.froxelDepth && q == t.fogVolumeQuality
        && t.fogVolumeTexture && t.fogVolumeHistoryTexture && t.fogScatteringTexture)
        return;
    t.fogVolumeTexture.reset();
    t.fogVolumeHistoryTexture.reset();
    t.fogScatteringTexture.reset();
    t.froxelWidth = fw;
    t.froxelHeight = fh;
    t.froxelDepth = fd;
    t.fogVolumeQuality = q;
    t.fogHistoryValid = false;
    t.fogHistoryInitialized = false;
    const auto volume = GPU::TextureType::Type3D;
    t.fogVolumeTexture = newTarget(volume, GPU::PixelFormat::RGBA16Float, fw, fh, kUsageReadWrite, 1, 1, fd);
    t.fogVolumeHistoryTexture
        = newTarget(volume, GPU::PixelFormat::RGBA16Float, fw, fh, kUsageReadWrite, 1, 1, fd);
    t.fogScatteringTexture
        = newTarget(volume, GPU::PixelFormat::RGBA16Float, fw, fh, kUsageReadWrite, 1, 1, fd);
}

// Environment -----------------------------------------------------------------

bool Renderer::loadEnvironmentMap(const std::string& source, const std::string& cookedPath)
{
    ++m_environmentLoads;
    if (!isReadableFile(cookedPath) && !isReadableFile(source))
        return false;
    m_environmentSource = source;
    m_environmentCookedPath = cookedPath;
    return true;
}

void Renderer::resetEnvironment()
{
    ++m_environmentResets;
    m_environment = EnvironmentState {};
    m_environmentSource = kBuiltinSky;
    m_environmentCookedPath.clear();
    if (m_defaultSkyTexture)
        m_environmentTexture = m_defaultSkyTexture;
}

void Renderer::setColorGradingLUT(const std::string& path)
{
    m_colorGradingLutPath = path;
    if (path.empty())
        m_colorGradingLut = m_neutralLut;
}

void Renderer::applyQualitySettings(const SceneQualitySettings& quality)
{
    m_quality = quality;
}

void Renderer::invalidateStaticLightingResources()
{
    // Baked lightmaps and probes are cached only once a texture loader exists;
    // until then there is nothing to drop.
    if (m_textureLoader)
        ++m_staticLightingGeneration;
}

} // namespace Solvarin
