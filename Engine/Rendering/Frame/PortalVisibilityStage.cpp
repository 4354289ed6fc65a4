// Portal visibility of the view, before the passes read it: gathering, lighting and shadows skip what it hides.
#include "Rendering/Frame/FrameContext.h"

#include "Rendering/Renderer.h"
#include "Rendering/Visibility/PortalVisibility.h"

namespace Solvarin {

void Renderer::resolvePortalVisibility(FrameContext& frame)
{
    if (!m_portalVisibilityCache)
        m_portalVisibilityCache = std::make_shared<PortalVisibilityCache>();
    frame.portal = BuildPortalVisibility(frame.scene, frame.cameraPosition, frame.frustumPlanes,
        &firstPersonViewmodelCache(), frame.gpuMemoryDiagnostics.get(), m_portalVisibilityCache.get());
    const PortalVisibilityResult& portal = frame.portal;
    m_frameStatistics.portalActive = portal.active ? 1 : 0;
    m_frameStatistics.portalCells = portal.cellCount;
    m_frameStatistics.portalVisibleCells = static_cast<uint32_t>(portal.visibleCells.size());
    m_frameStatistics.portalCount = portal.portalCount;
    m_frameStatistics.portalHiddenEntities = portal.active ? static_cast<uint32_t>(portal.hiddenEntities.size()) : 0;
    m_frameStatistics.portalTraversalSteps = portal.traversalSteps;
}

} // namespace Solvarin
