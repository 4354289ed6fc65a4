/*
 * Setters that bring a source's mix and 3-D range into bounds before storing them, except
 * setRuntimeMix, which stores its four values raw.
 */
#include "Audio/AudioSource.h"

#include <algorithm>

namespace Solvarin {

void AudioSource::setVolume(float value)
{
    volume = std::max(value, 0.0f);
}

void AudioSource::setPitch(float value)
{
    pitch = std::max(value, 0.01f);
}

void AudioSource::setRolloff(float value)
{
    rolloff = std::max(value, 0.0f);
}

void AudioSource::setExternalVolumeScale(float value)
{
    externalVolumeScale = std::clamp(value, 0.0f, 1.0f);
}

void AudioSource::setLowPassGain(float value)
{
    lowPassGain = std::clamp(value, 0.0f, 1.0f);
}

void AudioSource::setRuntimeMix(
    float newVolume, float newPitch, float newExternalVolumeScale, float newLowPassGain)
{
    volume = newVolume;
    pitch = newPitch;
    externalVolumeScale = newExternalVolumeScale;
    lowPassGain = newLowPassGain;
}

void AudioSource::setMinDistance(float value)
{
    minDistance = std::max(value, 0.01f);
    // Raising the minimum past the maximum drags the maximum along: from 1..50, a new minimum of
    // 80 leaves 80..80.
    maxDistance = std::max(maxDistance, minDistance);
}

void AudioSource::setMaxDistance(float value)
{
    maxDistance = std::max(value, minDistance);
}

void AudioSource::setSpatialRange(float newMinDistance, float newMaxDistance, float newRolloff)
{
    // The minimum goes first because setMaxDistance clamps against the stored one. From 1..50,
    // asking for 0.5..0.8 in the other order would end at 0.5..1.
    setMinDistance(newMinDistance);
    setMaxDistance(newMaxDistance);
    setRolloff(newRolloff);
}

} // namespace Solvarin
