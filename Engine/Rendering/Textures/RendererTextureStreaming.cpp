/*
 * Hands the renderer's list of retired textures to the texture loader's two steps, quality changes
 * first and residency completions second, and does nothing while the renderer has no loader.
 */
#include "Rendering/Textures/TextureStreaming.h"

#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"

namespace Solvarin {

TextureStreaming::TextureStreaming(Renderer& renderer)
    : m_renderer(renderer)
{
}

void TextureStreaming::processLoads()
{
    TextureLoader* loader = m_renderer.getTextureLoader();
    if (!loader)
        return;
    std::vector<Renderer::TextureRef>& deferred = m_renderer.renderTargets().retiredTextures();
    loader->processTextureQualityChanges(2, &deferred);
    // The first argument rises from 8 to 12 at pressure level 2; level 1 still passes 8.
    loader->processResidencyCompletions(m_residency.pressureLevel >= 2 ? 12 : 8, &deferred);
}

} // namespace Solvarin
