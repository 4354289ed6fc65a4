// The spatial capture's two places in the frame: its export, encoded once the final image reached the
// capture target, and the hand-over of the committed command buffer to the capture request.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/Renderer.h"

namespace Solvarin {

void RendererFrameStages::encodeSpatialCaptureExport(Renderer& self, FrameContext& frame)
{
    if (!frame.isCapture() || !frame.commandBuffer)
        return;
    if (!frame.compositeRan && !frame.renderDirect)
        return;
    // Labels come only from the labelled prepass, and only when every draw of it could write its label;
    // otherwise the label channels would be stale or partial.
    if (frame.capture->isLabelled()
        && (!frame.prepassRan || !frame.spatialLabelValid || !self.spatialCameraCapture().labelTexture()))
        return;
    frame.captureExportEncoded = self.spatialCameraCapture().encode(
        frame.commandBuffer.get(), frame.jitteredProjection.inversed(), frame.capture->flags);
}

void RendererFrameStages::finishSpatialCapture(FrameContext& frame)
{
    if (frame.isCapture() && frame.captureExportEncoded)
        frame.capture->commandBuffer = frame.commandBuffer;
}

} // namespace Solvarin
