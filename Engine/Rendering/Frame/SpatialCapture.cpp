/*
 * A capture counts as labelled only when it has a frame and its flags say so.
 */
#include "Rendering/Frame/SpatialCapture.h"

namespace Solvarin {

bool SpatialCapture::isLabelled() const
{
    return frame && SpatialCaptureFlags::isLabelled(flags);
}

} // namespace Solvarin
