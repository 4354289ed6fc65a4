/*
 * Decides whether a capture is labelled: a label bit alone is not enough, because the label words
 * come from the frame record, which may be null.
 */
#include "Rendering/Frame/Capture/SpatialCapture.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/Capture/SpatialCaptureResources.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Cameras/Camera.h"
#include <chrono>
#include <utility>
namespace Solvarin {

bool SpatialCapture::isLabelled() const
{
    return frame && SpatialCaptureFlags::isLabelled(flags);
}

} // namespace Solvarin
