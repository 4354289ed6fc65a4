#include "Rendering/Renderer.h"

#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"

namespace Solvarin {

void Renderer::processTextureStreaming()
{
    if (!m_textureLoader)
        return;
    std::vector<TextureRef>& deferred = m_targets.retiredTextures();
    m_textureLoader->processTextureQualityChanges(2, &deferred);
    m_textureLoader->processResidencyCompletions(m_textureResidency.pressureLevel >= 2 ? 12 : 8, &deferred);
}

std::shared_ptr<Texture2D> Renderer::resolveStaticLightingTexture(const std::string& path, bool srgb, int quality)
{
    return m_staticLightingTextures.resolve(
        m_textureLoader.get(), StaticLightingOverride::process(), path, srgb, quality, m_quality.textureQuality);
}

} // namespace Solvarin
