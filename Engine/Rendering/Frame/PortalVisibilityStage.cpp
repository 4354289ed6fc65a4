// Portal visibility of the view, before the passes read it: gathering, lighting and shadows skip what it hides.
#include "Rendering/Frame/FrameContext.h"

#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Renderer.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Rendering/Visibility/PortalVisibility.h"

namespace Solvarin {

void RendererFrameStages::resolvePortalVisibility(Renderer& self, FrameContext& frame)
{
    GatheringCache& cache = self.gatheringCache();
    frame.portal = BuildPortalVisibility(frame.scene, frame.cameraPosition, frame.frustumPlanes,
        &cache.firstPersonViewmodelCache(), frame.gpuMemoryDiagnostics.get(), &cache.portalVisibilityCache());
    const PortalVisibilityResult& portal = frame.portal;
    self.m_frameStatistics.portalActive = portal.active ? 1 : 0;
    self.m_frameStatistics.portalCells = portal.cellCount;
    self.m_frameStatistics.portalVisibleCells = static_cast<uint32_t>(portal.visibleCells.size());
    self.m_frameStatistics.portalCount = portal.portalCount;
    self.m_frameStatistics.portalHiddenEntities
        = portal.active ? static_cast<uint32_t>(portal.hiddenEntities.size()) : 0;
    self.m_frameStatistics.portalTraversalSteps = portal.traversalSteps;
}

} // namespace Solvarin
