#include "Rendering/LightingSystem.h"

namespace Solvarin {

void LightingSystem::configureShadowAtlas(uint32_t size, uint32_t layers)
{
    m_shadowAtlas.size = size;
    m_shadowAtlas.layers = layers;
    m_shadowAtlas.cursorX = m_shadowAtlas.cursorY = m_shadowAtlas.rowHeight = 0;
    std::vector<ShadowAtlasTile>().swap(m_shadowAtlas.tiles);
}

} // namespace Solvarin
