#pragma once

#include "Audio/AudioSystem.h"
#include "Scene/Component.h"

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

/// Description of a studio event; owned by the playback backend (none in this build).
struct StudioEventDefinition;
/// Description of one studio event parameter; owned by the playback backend.
struct StudioParameterDefinition;

/// One sound emitter: a sound file or a studio event, its mix and its 3-D
/// range. Playback goes through `AudioSystem`, which has no backend in this
/// build, so the source only holds its settings and every playback query
/// answers "not playing". Scene execution thread only.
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

    // Playback; without a backend nothing plays and the queries answer so.
    /// Nothing without a backend.
    void play();
    /// Nothing without a backend.
    void stop();
    bool isPlaying() const;
    bool isPaused() const;
    /// False without a backend.
    bool setPaused(bool paused);
    /// False without a backend.
    bool seekSeconds(float seconds);
    /// True when the sound plays from a resident sample; false without a backend.
    bool usesResidentSample() const;
    /// Volume the voice is playing at; 0 without a backend.
    float getPlaybackVolume() const;
    /// 0 without a backend.
    float getDurationSeconds() const;
    /// Position in the sound; -1 when nothing plays.
    float getPlaybackSeconds() const;
    /// Position in mixer frames; 0 when nothing plays.
    uint64_t getPlaybackMixerFrames() const;
    /// The studio banks are about to be unloaded; nothing without a backend.
    void handleStudioBanksWillReload();
    /// The studio banks were loaded again; nothing without a backend.
    void handleStudioBanksDidReload();

    // Studio event parameters; none without a backend.
    const StudioEventDefinition* studioDefinition() const;
    /// False, leaving `index`, without a backend.
    bool findStudioParameter(const std::string& name, int32_t& index) const;
    const StudioParameterDefinition* studioParameter(const std::string& eventId, int32_t index) const;
    bool setStudioParameter(const std::string& eventId, int32_t index, float value, bool ignoreSeekSpeed);
    bool readStudioParameter(
        const std::string& eventId, int32_t index, float& value, float& finalValue) const;
    bool studioParameterLabel(
        const std::string& eventId, int32_t index, int32_t labelIndex, std::string& label) const;
};

} // namespace Solvarin
