/*
 * Answers the engine's audio calls without producing sound, while still reporting one-shot
 * requests to an observer. The one-shot methods funnel through notify, which packs kind, path,
 * position and volume into an AudioRequest and calls the observer before the play call returns
 * false. Prewarms, loops, faded tracks and emitter calls do not reach notify. The state that
 * outlives a call is the listener pose, asset path, bank catalog, observer and last error. Since
 * false is the normal answer to a play, callers cannot use it to tell a bad path from a good one.
 */
#include "Audio/AudioSystem.h"

#include <cctype>
#include <utility>

namespace Solvarin {

AudioSystem& AudioSystem::getInstance()
{
    // A function-local static is constructed on the first call, and the language guarantees that
    // happens once even if threads race here. Later calls return the same object.
    static AudioSystem instance;
    return instance;
}

bool AudioSystem::initialize()
{
    // A caller that gets false can read this reason through getLastError; before the first call
    // that string is empty.
    m_lastError = "Audio backend disabled (SVDK_ENABLE_FMOD=0)";
    m_initialized = false;
    return false;
}

void AudioSystem::shutdown()
{
    // Drops only this object's share, so the catalog lives on while another shared_ptr holds it.
    // The observer, asset path and listener pose survive a shutdown.
    m_studioBankCatalog.reset();
    m_initialized = false;
}

AudioSystem::RequestObserver AudioSystem::setRequestObserver(RequestObserver observer)
{
    // After the swap the by-value parameter holds the previous observer, which goes back to the
    // caller. Installing B over A returns A, so a temporary observer can be undone by passing A in
    // again.
    std::swap(m_requestObserver, observer);
    return observer;
}

const char* AudioSystem::requestKindName(AudioRequestKind kind)
{
    switch (kind) {
    case AudioRequestKind::Positional: return "positional";
    case AudioRequestKind::Weapon: return "weapon";
    case AudioRequestKind::Creature: return "creature";
    case AudioRequestKind::Tracked: return "tracked";
    case AudioRequestKind::Ground: return "ground";
    case AudioRequestKind::Studio: return "studio";
    // Flat shares the final return with values outside the enum, so the result is never null.
    case AudioRequestKind::Flat: break;
    }
    return "flat";
}

void AudioSystem::notify(
    AudioRequestKind kind, const std::string& path, const Math::Vector3& position, float volume) const
{
    // Calling an empty std::function throws, so this test is what makes running without an
    // observer possible. The request is a temporary that dies when the observer returns; an
    // observer must copy what it wants to keep.
    if (m_requestObserver)
        m_requestObserver(AudioRequest {kind, path, position, volume});
}

void AudioSystem::update(float)
{
}

void AudioSystem::updateListener(
    const Math::Vector3& position, const Math::Vector3& forward, const Math::Vector3& up)
{
    // The vectors are stored without normalising, so the getters return exactly what was passed
    // in.
    m_listenerPosition = position;
    m_listenerForward = forward;
    m_listenerUp = up;
}

void AudioSystem::updateProtagonistEmitter(const Math::Vector3&, const Math::Vector3&, const Math::Vector3&)
{
}

const char* AudioSystem::audioBusToString(AudioBus bus)
{
    switch (bus) {
    case AudioBus::Master:
        return "Master";
    case AudioBus::Vocal:
        return "Vocal";
    case AudioBus::Music:
        return "Music";
    case AudioBus::Ambience:
        return "Ambience";
    case AudioBus::UI:
        return "UI";
    case AudioBus::SFX:
        // SFX leaves the switch to share the fallback return: AudioBus(9) also reads "SFX".
        break;
    }
    return "SFX";
}

AudioBus AudioSystem::audioBusFromString(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "master")
        return AudioBus::Master;
    if (lower == "vocal" || lower == "voice")
        return AudioBus::Vocal;
    if (lower == "music")
        return AudioBus::Music;
    if (lower == "ambience" || lower == "ambient")
        return AudioBus::Ambience;
    if (lower == "ui")
        return AudioBus::UI;
    // An empty name lands here too. Names made by audioBusToString map back to their own bus, for
    // example "UI" to "ui" to AudioBus::UI.
    return AudioBus::SFX;
}

void AudioSystem::setBusVolume(AudioBus, float)
{
}

float AudioSystem::getBusVolume(AudioBus) const
{
    return 0.0f;
}

AudioBusGroup* AudioSystem::getBusGroup(AudioBus) const
{
    return nullptr;
}

bool AudioSystem::playOneShot(const std::string& path, float volume, float)
{
    // Pitch is not part of a request, so the observer learns only the path and volume of a flat
    // sound.
    notify(AudioRequestKind::Flat, path, {}, volume);
    return false;
}

bool AudioSystem::playOneShot(const std::string& path, AudioBus, float volume, float)
{
    // The bus is dropped, which makes this request identical to one from the overload without a
    // bus.
    notify(AudioRequestKind::Flat, path, {}, volume);
    return false;
}

bool AudioSystem::playOneShotDelayed(const std::string& path, AudioBus, float volume, float, float)
{
    // Reported immediately; the delay is neither waited for nor passed on.
    notify(AudioRequestKind::Flat, path, {}, volume);
    return false;
}

bool AudioSystem::playHeadLockedOneShot(
    const std::string& path, AudioBus, float volume, float, float, const Math::Vector3&)
{
    // The head-relative offset is not forwarded, so the request counts as flat rather than
    // positional.
    notify(AudioRequestKind::Flat, path, {}, volume);
    return false;
}

bool AudioSystem::playProtagonistOneShot(const std::string& path, float volume, float, float, float)
{
    notify(AudioRequestKind::Flat, path, {}, volume);
    return false;
}

bool AudioSystem::prewarmOneShot2D(const std::string&)
{
    return false;
}

bool AudioSystem::prewarmOneShot3D(const std::string&)
{
    return false;
}

bool AudioSystem::playLoop(const std::string&, const std::string&, AudioBus, float, float)
{
    // Returns without notify, so starting a loop is invisible to the observer.
    return false;
}

bool AudioSystem::setLoopVolume(const std::string&, float)
{
    return false;
}

void AudioSystem::stopLoop(const std::string&)
{
}

bool AudioSystem::isLoopPlaying(const std::string&) const
{
    return false;
}

bool AudioSystem::playFadedTrack(
    const std::string&, const std::string&, AudioBus, float, float, float, float, float, bool)
{
    return false;
}

void AudioSystem::stopFadedTrack(const std::string&, float)
{
}

bool AudioSystem::isFadedTrackPlaying(const std::string&) const
{
    return false;
}

bool AudioSystem::playOneShot3D(
    const std::string& path, const Math::Vector3& position, float volume, float, float, float, float)
{
    // The position is forwarded, but the distance range and rolloff are not; no audibility test
    // filters out far sounds.
    notify(AudioRequestKind::Positional, path, position, volume);
    return false;
}

bool AudioSystem::playOneShot3D(
    const std::string& path, const Math::Vector3& position, AudioBus, float volume, float, float, float, float)
{
    notify(AudioRequestKind::Positional, path, position, volume);
    return false;
}

bool AudioSystem::playWeaponOneShot3D(
    const std::string& path, const Math::Vector3& position, float volume, float, float, float, float)
{
    notify(AudioRequestKind::Weapon, path, position, volume);
    return false;
}

bool AudioSystem::playCreatureOneShot3D(const std::string& path, const Math::Vector3& position, float volume,
    float, float, float, float, const std::string&)
{
    // The voice group is left out, so creatures of different groups differ only by path, position
    // and volume.
    notify(AudioRequestKind::Creature, path, position, volume);
    return false;
}

bool AudioSystem::playTrackedOneShot3D(
    const std::string& path, const Math::Vector3& position, const std::string&, float volume, float, float, float)
{
    // The emitter id is not reported; two emitters playing the same file at one spot and volume
    // give equal requests.
    notify(AudioRequestKind::Tracked, path, position, volume);
    return false;
}

bool AudioSystem::playGroundOneShot3D(
    const std::string& path, const Math::Vector3& position, const std::string&, float volume, float, float, float)
{
    notify(AudioRequestKind::Ground, path, position, volume);
    return false;
}

bool AudioSystem::playOneShot3DDirectional(const std::string& path, const Math::Vector3& position,
    const Math::Vector3&, float volume, float, float, float, float, float, float, float, float)
{
    // The cone direction and angles are dropped, leaving the same kind as playOneShot3D.
    notify(AudioRequestKind::Positional, path, position, volume);
    return false;
}

bool AudioSystem::playOneShot3DDirectional(const std::string& path, const Math::Vector3& position,
    const Math::Vector3&, AudioBus, float volume, float, float, float, float, float, float, float, float)
{
    notify(AudioRequestKind::Positional, path, position, volume);
    return false;
}

bool AudioSystem::reserveCreatureAmbientVoice(const Math::Vector3&, float, float)
{
    return false;
}

void AudioSystem::deferCreatureAmbientVoices(float)
{
}

void AudioSystem::updateSpatialEmitter(const std::string&, const Math::Vector3&)
{
}

void AudioSystem::setSpatialEmitterOcclusion(const std::string&, float, float)
{
}

void AudioSystem::removeSpatialEmitter(const std::string&)
{
}

void AudioSystem::stopSpatialEmitter(const std::string&)
{
}

void AudioSystem::requestAmbienceFocus(const std::string&, float, float)
{
}

void AudioSystem::releaseAmbienceFocus(const std::string&)
{
}

void AudioSystem::submitReverbZone(uint64_t, const std::string&, float, int32_t, float)
{
}

void AudioSystem::removeReverbZone(uint64_t)
{
}

float AudioSystem::getSoundDurationSeconds(const std::string&)
{
    // Zero is returned whatever the path, so callers must not divide by the duration unchecked.
    return 0.0f;
}

AudioSound* AudioSystem::acquireSound(const std::string&, bool, bool, bool, bool)
{
    // Null is the regular result here, so callers have to test it before use.
    return nullptr;
}

void AudioSystem::releaseSound(AudioSound*)
{
}

void AudioSystem::setProjectAssetsPath(const std::string& path)
{
    // getProjectAssetsPath returns a reference to this very member; passing that back in has
    // nothing to copy.
    if (&path == &m_projectAssetsPath)
        return;
    m_projectAssetsPath = path;
}

void AudioSystem::setStudioBankCatalog(std::shared_ptr<const ModuleAudioBanks::Catalog> catalog)
{
    // Moving takes over the parameter's share without another reference count change. The previous
    // catalog is destroyed here if this was its last holder, and the bank revision stays as it
    // was.
    m_studioBankCatalog = std::move(catalog);
}

bool AudioSystem::isStudioBankCatalogActive(const std::shared_ptr<const ModuleAudioBanks::Catalog>&) const
{
    // False even for the catalog now held: storing one does not load its banks.
    return false;
}

bool AudioSystem::studioBankState(const std::string&, bool& loaded, bool& loading) const
{
    // Both outputs are written although the call returns false, so callers may read them without
    // initialising them.
    loaded = false;
    loading = false;
    return false;
}

bool AudioSystem::reloadStudioBanks()
{
    return false;
}

std::vector<std::string> AudioSystem::getStudioEventPaths() const
{
    return {};
}

bool AudioSystem::playStudioOneShot(const std::string& eventPath, const Math::Vector3* position, float volume,
    float, const std::vector<StudioEventParameter>&, const Math::Vector3*, float, float, const std::string&)
{
    // A null position becomes the origin, so the observer cannot tell an unplaced event from one
    // played at (0, 0, 0).
    notify(AudioRequestKind::Studio, eventPath, position ? *position : Math::Vector3 {0.0f, 0.0f, 0.0f}, volume);
    return false;
}

bool AudioSystem::prewarmStudioEvent(const std::string&)
{
    return false;
}

} // namespace Solvarin
