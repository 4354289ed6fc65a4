/*
 * Stores the settings of a sound emitter and keeps them in range through its setters. The distance
 * setters work together so that the maximum does not fall below the minimum they last stored. The
 * playback and studio functions are inert: they change no state and return fixed answers, so
 * callers can use them without checking for a backend.
 */
#include "Scene/Components/Audio/AudioSource.h"

#include <algorithm>

namespace Solvarin {

void AudioSource::setVolume(float value)
{
    volume = std::max(value, 0.0f);
}

void AudioSource::setPitch(float value)
{
    // The positive floor keeps zero and negative pitches out; setRuntimeMix bypasses it.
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

// Bypasses the clamps of the single setters, so a volume of -1 passed here is stored as -1.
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
    // Raising the minimum pushes the maximum up with it: from 1..50, a minimum of 60 gives 60..60.
    maxDistance = std::max(maxDistance, minDistance);
}

void AudioSource::setMaxDistance(float value)
{
    maxDistance = std::max(value, minDistance);
}

void AudioSource::setSpatialRange(float newMinDistance, float newMaxDistance, float newRolloff)
{
    // The minimum must go first because setMaxDistance clamps against the stored one. Going from
    // 60..80 to 1..10, the reverse order would hold the maximum at 60.
    setMinDistance(newMinDistance);
    setMaxDistance(newMaxDistance);
    setRolloff(newRolloff);
}

void AudioSource::play()
{
}

void AudioSource::stop()
{
}

bool AudioSource::isPlaying() const
{
    return false;
}

bool AudioSource::isPaused() const
{
    return false;
}

bool AudioSource::setPaused(bool)
{
    return false;
}

bool AudioSource::seekSeconds(float)
{
    return false;
}

bool AudioSource::usesResidentSample() const
{
    return false;
}

float AudioSource::getPlaybackVolume() const
{
    return 0.0f;
}

float AudioSource::getDurationSeconds() const
{
    return 0.0f;
}

float AudioSource::getPlaybackSeconds() const
{
    // Negative, so that it cannot be mistaken for position 0, the start of a sound.
    return -1.0f;
}

uint64_t AudioSource::getPlaybackMixerFrames() const
{
    return 0;
}

void AudioSource::handleStudioBanksWillReload()
{
}

void AudioSource::handleStudioBanksDidReload()
{
}

const StudioEventDefinition* AudioSource::studioDefinition() const
{
    return nullptr;
}

bool AudioSource::findStudioParameter(const std::string&, int32_t&) const
{
    // The output index is left unwritten, so callers must test the result before using it.
    return false;
}

const StudioParameterDefinition* AudioSource::studioParameter(const std::string&, int32_t) const
{
    return nullptr;
}

bool AudioSource::setStudioParameter(const std::string&, int32_t, float, bool)
{
    return false;
}

bool AudioSource::readStudioParameter(const std::string&, int32_t, float&, float&) const
{
    return false;
}

bool AudioSource::studioParameterLabel(const std::string&, int32_t, int32_t, std::string&) const
{
    return false;
}

} // namespace Solvarin
