/*
 * Stores and reports the renderer's debug drawing flags. Each setter writes one flag of the object
 * behind m_debugSwitches and the matching getter reads it back, so a change draws nothing by
 * itself. That object must exist before any of these accessors is called.
 */
#include "Rendering/Debug/RendererDebugSwitches.h"
#include "Rendering/Renderer.h"

#include <algorithm>

namespace Solvarin {

void Renderer::setDebugDrawShadowAtlas(bool on)
{
    m_debugSwitches->drawShadowAtlas = on;
}

bool Renderer::getDebugDrawShadowAtlas() const
{
    return m_debugSwitches->drawShadowAtlas;
}

void Renderer::setDrawLightGizmos(bool on)
{
    m_debugSwitches->drawLightGizmos = on;
}

bool Renderer::getDrawLightGizmos() const
{
    return m_debugSwitches->drawLightGizmos;
}

void Renderer::setDebugDrawCascades(bool on)
{
    m_debugSwitches->drawCascades = on;
}

bool Renderer::getDebugDrawCascades() const
{
    return m_debugSwitches->drawCascades;
}

void Renderer::setDebugDrawPointFrusta(bool on)
{
    m_debugSwitches->drawPointFrusta = on;
}

bool Renderer::getDebugDrawPointFrusta() const
{
    return m_debugSwitches->drawPointFrusta;
}

void Renderer::renderMeshRenderer(MeshRenderer*, Camera*, const std::vector<Light*>&)
{
}

} // namespace Solvarin
