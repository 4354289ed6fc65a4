// Portal visibility of the view and its visibility grace, before the passes read it: gathering, lighting and
// shadows skip what it hides.
#include "Rendering/Frame/FrameContext.h"

#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/TextureStreaming.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Rendering/Visibility/PortalVisibility.h"

namespace Solvarin {

void RendererFrameStages::resolvePortalVisibility(Renderer& self, FrameContext& frame)
{
    GatheringCache& cache = self.gatheringCache();
    frame.portal = BuildPortalVisibility(frame.scene, frame.cameraPosition, frame.frustumPlanes,
        &cache.firstPersonViewmodelCache(), frame.gpuMemoryDiagnostics.get(), &cache.portalVisibilityCache());
    // Lights, gathering and shadows all read the hidden set after the grace.
    self.textureStreaming().applyVisibilityGrace(frame, &frame.portal);
    const PortalVisibilityResult& portal = frame.portal;
    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    statistics.portalActive = portal.active ? 1 : 0;
    statistics.portalCells = portal.cellCount;
    statistics.portalVisibleCells = static_cast<uint32_t>(portal.visibleCells.size());
    statistics.portalCount = portal.portalCount;
    statistics.portalHiddenEntities = portal.active ? static_cast<uint32_t>(portal.hiddenEntities.size()) : 0;
    statistics.portalTraversalSteps = portal.traversalSteps;
}

} // namespace Solvarin
