#pragma once

#include "Audio/AudioSystem.h"
#include "Core/Component.h"

#include <cstdint>
#include <string>

namespace Solvarin {

/// What an `AudioSource` plays; the values are stored in scenes.
enum class AudioSourceType : int32_t {
    /// The sound file of `filePath`.
    File = 0,
    /// The studio event named by `eventPath`.
    StudioEvent = 1,
};

/// One sound emitter: a sound file or a studio event, its mix and its 3-D
/// range. Playback goes through `AudioSystem`, which has no backend in this
/// build, so the source only holds its settings. Scene execution thread only.
class AudioSource : public Component {
    SOLVARIN_COMPONENT_TYPE(AudioSource)

public:
    AudioSourceType sourceType = AudioSourceType::File;
    /// Project asset path of the sound file.
    std::string filePath;
    /// Studio event path ("event:/...").
    std::string eventPath;
    float volume = 1.0f;
    /// Scale applied by game code, 0..1.
    float externalVolumeScale = 1.0f;
    float pitch = 1.0f;
    /// Low-pass gain applied by game code, 0..1.
    float lowPassGain = 1.0f;
    float engineLoopReference = 0.0f;
    bool looping = false;
    bool playOnStart = false;
    bool spatial = true;
    /// Streams the file instead of decoding it up front.
    bool stream = false;
    AudioBus bus = AudioBus::SFX;
    float minDistance = 1.0f;
    float maxDistance = 50.0f;
    float rolloff = 1.0f;

    /// Store the value as given.
    void setSourceType(AudioSourceType type) { sourceType = type; }
    void setFilePath(const std::string& path) { filePath = path; }
    void setEventPath(const std::string& path) { eventPath = path; }
    void setLooping(bool value) { looping = value; }
    void setSpatial(bool value) { spatial = value; }
    void setStreaming(bool value) { stream = value; }
    void setBus(AudioBus value) { bus = value; }
    void setEngineLoopReference(float value) { engineLoopReference = value; }

    /// Never below 0.
    void setVolume(float value);
    /// Never below 0.01.
    void setPitch(float value);
    /// Never below 0.
    void setRolloff(float value);
    /// Clamped to 0..1.
    void setExternalVolumeScale(float value);
    /// Clamped to 0..1.
    void setLowPassGain(float value);
    /// Stores the four values as given: game code drives the mix each frame
    /// and owns their range.
    void setRuntimeMix(float newVolume, float newPitch, float newExternalVolumeScale, float newLowPassGain);
    /// At least 0.01; raises `maxDistance` to it when smaller.
    void setMinDistance(float value);
    /// Never below `minDistance`.
    void setMaxDistance(float value);
    /// The three setters above in one call.
    void setSpatialRange(float newMinDistance, float newMaxDistance, float newRolloff);
};

} // namespace Solvarin
