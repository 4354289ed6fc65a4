/*
 * Hands out a reference to the renderer's debug switches; renderMeshRenderer ignores its arguments
 * and draws nothing.
 */
#include "Rendering/Shadows/RendererDebugSwitches.h"
#include "Rendering/Renderer.h"

namespace Solvarin {

RendererDebugSwitches& Renderer::debugSwitches()
{
    return m_debugSwitches.get();
}

void Renderer::renderMeshRenderer(MeshRenderer*, Camera*, const std::vector<Light*>&)
{
}

} // namespace Solvarin
