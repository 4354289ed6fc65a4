#include "Rendering/Lightmaps/StaticLightingStage.h"

#include "Assets/PakArchive.h"
#include "Core/Log.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace Solvarin {

StaticLightingStage::StaticLightingStage(Renderer& renderer)
    : m_renderer(renderer)
{
}

StaticLightingStage::~StaticLightingStage() = default;

void StaticLightingStage::invalidate()
{
    TextureLoader* loader = m_renderer.getTextureLoader();
    // Baked lightmaps and probes are cached only once a texture loader exists;
    // until then there is nothing to drop.
    if (loader)
        ++m_generation;
    m_textures.invalidate(loader);
    m_probeVolume.invalidate();
    m_check.reset();
}

void StaticLightingStage::reportUnreadable(const std::string& file, const std::string& reason)
{
    Log::error("StaticLighting", "Cannot read baked lighting " + file + ": " + reason + "; the scene is lit in real time");
}

bool StaticLightingStage::loadNow(const std::string& path)
{
    TextureLoader* loader = m_renderer.getTextureLoader();
    if (m_textures.isUnreadable(path))
        return false;
    const std::shared_ptr<Texture2D> texture = m_textures.entry(loader, StaticLightingOverride::process(), path, false);
    if (!texture || texture->handle)
        return true;
    // A queued request would load the file a second time on the worker.
    loader->cancelResidencyRequest(texture.get());
    std::vector<std::string> kept;
    std::string reason;
    bool loaded = false;
    {
        LogFailureDiversion diverted;
        loaded = loader->ensureResident(texture, false, false, false);
        kept = diverted.lines();
        reason = diverted.reason();
    }
    if (loaded) {
        for (const std::string& line : kept)
            Log::write(LogLevel::Error, line);
        return true;
    }
    const std::string& file = texture->path;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) && !PakArchive::contains(file))
        reason = "no such file";
    else if (reason.empty())
        reason = "the texture loader made no texture of it";
    m_textures.markUnreadable(path);
    reportUnreadable(file, reason);
    // The scene's bake is checked again before the next frame.
    m_check.reset();
    return false;
}

std::shared_ptr<Texture2D> StaticLightingStage::resolveTexture(
    const std::string& path, bool srgb, int quality)
{
    return m_textures.resolve(m_renderer.getTextureLoader(), StaticLightingOverride::process(), path, srgb,
        quality, m_renderer.quality().settings().textureQuality);
}

GPU::Ref<GPU::Texture> StaticLightingStage::resolveTexture(const std::string& path)
{
    // The first draw of a lightmap loads it at once, so a baked scene never shows a frame without its light;
    // later quality changes stream on the loader's worker.
    if (!loadNow(path))
        return nullptr;
    const std::shared_ptr<Texture2D> texture = resolveTexture(path, false, -3);
    return texture ? texture->handle : nullptr;
}

} // namespace Solvarin
