// The frame's instancing stage: batches from the scene, then the frame slot's instance buffer.
#include "Rendering/Frame/FrameContext.h"

#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/Uploads/FrameUploads.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Renderer.h"
#include "Rendering/Visibility/FrameInstancing.h"

namespace Solvarin {

void RendererFrameStages::buildFrameInstances(Renderer& self, FrameContext& frame)
{
    FrameInstancingInputs inputs;
    inputs.scene = frame.scene;
    inputs.billboardQuad = self.defaults().billboardQuadMesh();
    inputs.staticLightingActive = frame.staticLightingEnabled;
    const ProbeVolumeResources& probes = self.staticLighting().probeVolume();
    inputs.objectProbesActive = !probes.probeVolumeRecords.empty() && probes.probeVolumeUniforms.rows[2][3] >= 0.5f;
    inputs.labelFrame = frame.capture && frame.capture->isLabelled() ? frame.capture->frame : nullptr;
    inputs.cameraPosition = frame.cameraPosition;
    inputs.viewForward = frame.cameraForward;
    inputs.uploadMesh = [&self](Mesh* mesh) { self.uploadMesh(mesh); };
    inputs.recycledStorage = self.m_uploads->m_instanceRecordStorage.get();
    frame.instancing = BuildFrameInstancing(inputs, frame.gather);
    self.frameDriver().frameStatistics().instanceInput = frame.instancing.viewInstanceCount;
    if (!self.frameUploads().placeFrameInstances(frame.instancing, frame.slot)) {
        // Renderers folded into batches go back to their own draws rather than vanish for the frame.
        frame.gather.autoInstancedEntities.clear();
        frame.gather.shadowExcludedUuids.clear();
        self.frameDriver().frameStatistics().instanceInput = 0;
        return;
    }
    // Without GPU culling every batch is drawn straight from the instance buffer.
    frame.instancing.draws = MakeInstancedDraws(frame.instancing.batches);
}

} // namespace Solvarin
