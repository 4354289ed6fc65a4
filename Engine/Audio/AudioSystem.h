#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

namespace ModuleAudioBanks {
struct Catalog;
}

/// Mixer bus of a sound; the values are stored in scenes and settings.
enum class AudioBus : int32_t {
    Master = 0,
    SFX = 1,
    Vocal = 2,
    Music = 3,
    Ambience = 4,
    UI = 5,
};

/// One named parameter handed to a studio event play.
struct StudioEventParameter {
    std::string name;
    float value = 0.0f;
};

/// Which facade call a play request came through.
enum class AudioRequestKind : int32_t {
    Flat = 0,       // the 2D one-shots, loops and tracks
    Positional = 1, // playOneShot3D and the directional one-shots
    Weapon = 2,
    Creature = 3,
    Tracked = 4, // a one-shot on a named emitter
    Ground = 5,  // a ground layer (landing, debris) on a named emitter
    Studio = 6,
};

/// One play request as the facade received it; position is zero for flat sounds.
struct AudioRequest {
    AudioRequestKind kind = AudioRequestKind::Flat;
    std::string file;
    Math::Vector3 position {0.0f, 0.0f, 0.0f};
    float volume = 0.0f;
};

/// Mixer group of a bus; owned by the playback backend (none in this build).
struct AudioBusGroup;
/// A loaded sound; owned by the playback backend (none in this build).
struct AudioSound;

/// Process-wide audio facade. This build has no playback backend: it keeps the
/// listener pose, the project's asset root and the studio bank catalog, and
/// every playback call answers false, zero, null or an empty list. Used on the
/// scene execution thread.
class AudioSystem {
public:
    /// The single instance, created on first use and destroyed at exit.
    static AudioSystem& getInstance();

    /// Always false: stores "Audio backend disabled (SVDK_ENABLE_FMOD=0)" as
    /// the status message.
    bool initialize();
    /// Releases the studio bank catalog and the (empty) caches.
    void shutdown();
    /// Per-frame backend work; nothing without a backend.
    void update(float deltaSeconds);
    /// Never set without a backend.
    bool isInitialized() const { return m_initialized; }
    /// Status message of the last `initialize`.
    const std::string& getLastError() const { return m_lastError; }

    // Listener.
    /// Stores the listener pose as given.
    void updateListener(const Math::Vector3& position, const Math::Vector3& forward, const Math::Vector3& up);
    /// The protagonist's own emitter; nothing without a backend.
    void updateProtagonistEmitter(
        const Math::Vector3& position, const Math::Vector3& forward, const Math::Vector3& up);
    const Math::Vector3& getListenerPosition() const { return m_listenerPosition; }
    const Math::Vector3& getListenerForward() const { return m_listenerForward; }
    const Math::Vector3& getListenerUp() const { return m_listenerUp; }

    // Buses.
    /// "Master", "SFX", "Vocal", "Music", "Ambience" or "UI"; any value
    /// outside the list gives "SFX".
    static const char* audioBusToString(AudioBus bus);
    /// Bus of a name, compared case-insensitively; "voice" is Vocal and
    /// "ambient" Ambience; an unknown name gives SFX.
    static AudioBus audioBusFromString(const std::string& name);
    /// Nothing without a backend.
    void setBusVolume(AudioBus bus, float volume);
    /// 0 without a backend.
    float getBusVolume(AudioBus bus) const;
    /// Null without a backend.
    AudioBusGroup* getBusGroup(AudioBus bus) const;

    /// Sees every play request (the backend-less build plays nothing, so this is how requests are
    /// observed); an empty function removes it. Answers the observer replaced.
    using RequestObserver = std::function<void(const AudioRequest&)>;
    RequestObserver setRequestObserver(RequestObserver observer);
    /// "flat", "positional", "weapon", "creature", "tracked", "ground" or "studio".
    static const char* requestKindName(AudioRequestKind kind);

    // Playback: every call answers false (or nothing) without a backend.
    bool playOneShot(const std::string& path, float volume, float pitch);
    bool playOneShot(const std::string& path, AudioBus bus, float volume, float pitch);
    bool playOneShotDelayed(
        const std::string& path, AudioBus bus, float volume, float pitch, float delaySeconds);
    bool playHeadLockedOneShot(const std::string& path, AudioBus bus, float volume, float pitch, float spread,
        const Math::Vector3& offset);
    bool playProtagonistOneShot(
        const std::string& path, float volume, float pitch, float lowPassGain, float reverbSend);
    bool prewarmOneShot2D(const std::string& path);
    bool prewarmOneShot3D(const std::string& path);
    bool playLoop(
        const std::string& loopId, const std::string& path, AudioBus bus, float volume, float pitch);
    bool setLoopVolume(const std::string& loopId, float volume);
    void stopLoop(const std::string& loopId);
    bool isLoopPlaying(const std::string& loopId) const;
    bool playFadedTrack(const std::string& trackId, const std::string& path, AudioBus bus, float volume,
        float pitch, float fadeInSeconds, float startSeconds, float crossfadeSeconds, bool looping);
    void stopFadedTrack(const std::string& trackId, float fadeOutSeconds);
    bool isFadedTrackPlaying(const std::string& trackId) const;
    bool playOneShot3D(const std::string& path, const Math::Vector3& position, float volume, float pitch,
        float minDistance, float maxDistance, float rolloff);
    bool playOneShot3D(const std::string& path, const Math::Vector3& position, AudioBus bus, float volume,
        float pitch, float minDistance, float maxDistance, float rolloff);
    bool playWeaponOneShot3D(const std::string& path, const Math::Vector3& position, float volume,
        float pitch, float minDistance, float maxDistance, float rolloff);
    bool playCreatureOneShot3D(const std::string& path, const Math::Vector3& position, float volume,
        float pitch, float minDistance, float maxDistance, float rolloff, const std::string& voiceGroup);
    bool playTrackedOneShot3D(const std::string& path, const Math::Vector3& position,
        const std::string& emitterId, float volume, float pitch, float minDistance, float maxDistance);
    /// A ground layer on a named emitter (a landing's thud and debris).
    bool playGroundOneShot3D(const std::string& path, const Math::Vector3& position,
        const std::string& emitterId, float volume, float pitch, float minDistance, float maxDistance);
    bool playOneShot3DDirectional(const std::string& path, const Math::Vector3& position,
        const Math::Vector3& direction, float volume, float pitch, float minDistance, float maxDistance,
        float rolloff, float innerAngle, float outerAngle, float outerGain, float lowPassGain);
    bool playOneShot3DDirectional(const std::string& path, const Math::Vector3& position,
        const Math::Vector3& direction, AudioBus bus, float volume, float pitch, float minDistance,
        float maxDistance, float rolloff, float innerAngle, float outerAngle, float outerGain,
        float lowPassGain);
    bool reserveCreatureAmbientVoice(const Math::Vector3& position, float radius, float cooldownSeconds);
    void deferCreatureAmbientVoices(float seconds);
    void updateSpatialEmitter(const std::string& emitterId, const Math::Vector3& position);
    void setSpatialEmitterOcclusion(
        const std::string& emitterId, float directOcclusion, float reverbOcclusion);
    void removeSpatialEmitter(const std::string& emitterId);
    void stopSpatialEmitter(const std::string& emitterId);
    void requestAmbienceFocus(const std::string& name, float level, float fadeSeconds);
    void releaseAmbienceFocus(const std::string& name);
    /// Offers a reverb zone's snapshot at `weight`; nothing without a backend.
    void submitReverbZone(
        uint64_t zoneId, const std::string& snapshot, float weight, int32_t priority, float fadeTime);
    void removeReverbZone(uint64_t zoneId);
    /// 0 without a backend.
    float getSoundDurationSeconds(const std::string& path);
    /// Null without a backend.
    AudioSound* acquireSound(const std::string& path, bool spatial, bool looping, bool stream, bool resident);
    void releaseSound(AudioSound* sound);

    // Studio banks and events.
    /// Folder against which relative sound paths resolve; empty when no
    /// project is open.
    void setProjectAssetsPath(const std::string& path);
    const std::string& getProjectAssetsPath() const { return m_projectAssetsPath; }
    /// Keeps `catalog` as the active studio bank catalog, releasing the
    /// previous one; an empty holder clears it.
    void setStudioBankCatalog(std::shared_ptr<const ModuleAudioBanks::Catalog> catalog);
    const std::shared_ptr<const ModuleAudioBanks::Catalog>& getStudioBankCatalog() const
    {
        return m_studioBankCatalog;
    }
    /// Advances on every bank load or unload; 1 from construction, and nothing
    /// moves it without a backend.
    uint64_t getStudioBankRevision() const { return m_studioBankRevision; }
    /// False without a backend: no catalog's banks are ever loaded.
    bool isStudioBankCatalogActive(const std::shared_ptr<const ModuleAudioBanks::Catalog>& catalog) const;
    /// Sets both flags to false and returns false without a backend.
    bool studioBankState(const std::string& bankPath, bool& loaded, bool& loading) const;
    /// False without a backend.
    bool reloadStudioBanks();
    /// Empty without a backend.
    std::vector<std::string> getStudioEventPaths() const;
    bool playStudioOneShot(const std::string& eventPath, const Math::Vector3* position, float volume,
        float pitch, const std::vector<StudioEventParameter>& parameters, const Math::Vector3* velocity,
        float minDistance, float maxDistance, const std::string& emitterId);
    bool prewarmStudioEvent(const std::string& eventPath);

    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

private:
    AudioSystem() = default;
    ~AudioSystem() = default;

    void notify(AudioRequestKind kind, const std::string& path, const Math::Vector3& position, float volume) const;

    RequestObserver m_requestObserver;
    bool m_initialized = false;
    uint64_t m_studioBankRevision = 1;
    std::string m_projectAssetsPath;
    std::shared_ptr<const ModuleAudioBanks::Catalog> m_studioBankCatalog;
    std::string m_lastError;
    Math::Vector3 m_listenerPosition {0.0f, 0.0f, 0.0f};
    Math::Vector3 m_listenerForward = Math::Vector3::Forward;
    Math::Vector3 m_listenerUp = Math::Vector3::Up;
};

} // namespace Solvarin
