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

} // namespace Solvarin
