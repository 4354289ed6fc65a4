// The spatial capture's two places in the frame: its export, encoded once the final image reached the
// capture target, and the hand-over of the committed command buffer to the capture request.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Renderer.h"

namespace Solvarin {

void Renderer::encodeSpatialCaptureExport(FrameContext& /*frame*/)
{
    // No capture export exists yet: `captureExportEncoded` stays false.
}

void Renderer::finishSpatialCapture(FrameContext& /*frame*/)
{
    // Only an encoded export hands the command buffer to its request.
}

} // namespace Solvarin
