#include "Rendering/Shadows/RendererDebugSwitches.h"
#include "Rendering/Renderer.h"

#include <algorithm>

namespace Solvarin {

void Renderer::setShadowDebugMode(int32_t mode)
{
    // The shaders receive the mode as a float; clamp it as one.
    const float clamped = std::clamp(static_cast<float>(mode), 0.0f, 13.0f);
    m_environment.setShadowDebugMode(static_cast<int32_t>(clamped));
}

RendererDebugSwitches& Renderer::debugSwitches()
{
    return m_debugSwitches.get();
}

void Renderer::renderMeshRenderer(MeshRenderer*, Camera*, const std::vector<Light*>&)
{
}

} // namespace Solvarin
