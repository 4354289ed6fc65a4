#include "Rendering/Lightmaps/StaticLightingStage.h"

#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"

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
}

std::shared_ptr<Texture2D> StaticLightingStage::resolveTexture(
    const std::string& path, bool srgb, int quality)
{
    return m_textures.resolve(m_renderer.getTextureLoader(), StaticLightingOverride::process(), path, srgb,
        quality, m_renderer.quality().settings().textureQuality);
}

GPU::Ref<GPU::Texture> StaticLightingStage::resolveTexture(const std::string& path)
{
    const std::shared_ptr<Texture2D> texture = resolveTexture(path, false, -3);
    if (!texture)
        return nullptr;
    // The first draw of a lightmap loads it at once, so a baked scene never shows a frame without its light;
    // later quality changes stream on the loader's worker.
    TextureLoader* loader = m_renderer.getTextureLoader();
    if (!texture->handle && loader->ensureResident(texture, false, false, false))
        loader->cancelResidencyRequest(texture.get());
    return texture->handle;
}

} // namespace Solvarin
