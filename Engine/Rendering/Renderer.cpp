#include "Rendering/Renderer.h"

#include "Rendering/DebugRenderer.h"
#include "Scene/SceneManager.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace Solvarin {
namespace {

bool isReadableFile(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

Renderer::Renderer() = default;

Renderer::~Renderer() = default;

bool Renderer::initialize(const char* shaderLibraryPath)
{
    const std::string path = shaderLibraryPath ? shaderLibraryPath : "";
    if (!path.empty() && !isReadableFile(path)) {
        std::fprintf(stderr, "[Renderer] Shader library not found: %s\n", path.c_str());
        return false;
    }
    m_shaderLibraryPath = path;
    if (!m_debugRenderer)
        m_debugRenderer = std::make_unique<DebugRenderer>();
    m_initialized = true;
    return true;
}

void Renderer::shutdown()
{
    m_currentLayer = nullptr;
    m_overlayCallback = nullptr;
    m_liveTargets = {};
    m_savedTargets = {};
    m_device.reset();
    m_initialized = false;
}

void Renderer::render()
{
    if (!m_initialized || !m_currentLayer)
        return;
    const auto start = std::chrono::steady_clock::now();
    renderScene(
        SceneManager::getInstance().getActiveScene(), nullptr, RenderOptions {1, 1, 0, 0, 1}, nullptr);
    m_lastCpuFrameMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Renderer::renderScene(Scene* scene, Camera* camera, RenderOptions options, void* /*spatialCapture*/)
{
    m_lastScene = scene;
    m_lastCamera = camera;
    m_lastOptions = options;
    ++m_frameCount;
    // Without a device there is no command buffer or drawable; the overlay still
    // runs so the UI keeps its per-frame work in step with the frames.
    if (options.runtimeUIOverlay && m_overlayCallback)
        m_overlayCallback(nullptr, nullptr, m_viewportWidth, m_viewportHeight);
}

void Renderer::setRenderTargetPool(RenderTargetPool pool)
{
    if (pool == m_pool)
        return;
    m_savedTargets[static_cast<size_t>(m_pool)] = m_liveTargets;
    m_pool = pool;
    m_liveTargets = m_savedTargets[static_cast<size_t>(pool)];
}

void Renderer::releaseRenderTargets(RenderTargetPool pool)
{
    if (pool == m_pool)
        m_liveTargets = {};
    m_savedTargets[static_cast<size_t>(pool)] = {};
}

Renderer::RenderTargetState Renderer::getRenderTargetState(RenderTargetPool pool) const
{
    return pool == m_pool ? m_liveTargets : m_savedTargets[static_cast<size_t>(pool)];
}

void Renderer::setViewportSize(uint32_t width, uint32_t height, bool ensureTargets)
{
    m_viewportWidth = width;
    m_viewportHeight = height;
    if (ensureTargets && width > 0 && height > 0
        && (!m_liveTargets.allocated || m_liveTargets.width != width || m_liveTargets.height != height))
        m_liveTargets = {width, height, true};
}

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
}

void Renderer::applyQualitySettings(const SceneQualitySettings& quality)
{
    m_quality = quality;
}

void Renderer::invalidateStaticLightingResources()
{
    // Baked lightmaps and probes are cached only once a texture loader exists;
    // until then there is nothing to drop.
    if (m_hasTextureLoader)
        ++m_staticLightingGeneration;
}

} // namespace Solvarin
