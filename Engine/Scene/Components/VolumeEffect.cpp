#include "Scene/Components/VolumeEffect.h"

#include <cmath>

namespace Solvarin {

void VolumeEffect::advance(float dt)
{
    if (!playing || !std::isfinite(dt))
        return;
    setPlaybackTime(m_playbackTime + dt * playbackSpeed);
}

} // namespace Solvarin
