/*
 * Serves keyed fading tracks, ambience focus, clips on the owner's skinned renderer and the sounds
 * that go with such media. The audio system holds the tracks and focus entries by name, so a
 * module must use the same key to start, query and stop one. Stopping a track normally needs a
 * writable owner, while the release slots accept one that merely resolves. Media sounds take one
 * of two routes: studio events pass the event check, and files go through a project lookup that
 * may try a second folder.
 */
#include "Modules/Services/Audio/ModuleAudio.h"

#include "Assets/PakArchive.h"
#include "Modules/Services/Audio/ModuleAudioAccess.h"
#include "Modules/Services/Audio/ModuleAudioRecords.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace Solvarin {

namespace {

namespace fs = std::filesystem;

using Modules::Audio::audioSystem;
using Modules::Audio::bus;
using Modules::Audio::oneShotPath;
using Modules::Audio::ownerKey;
using Modules::Audio::pitch;
using Modules::Audio::volume;
using Modules::Host::inRange;
using Modules::Host::finite;
using Modules::Host::run;

// Limit in seconds, equal to 24 hours, shared by fades, crossfades, the start offset and the focus
// time.
constexpr float kLongestFade = 86400.0f;
constexpr size_t kLongestEnvelopePath = 4096;
constexpr uint32_t kStudioEventKind = 5;

int32_t startEnvelope(
    uint64_t owner, const char* key, const char* path, const SVAudioEnvelopeDescription* envelope)
{
    return run<int32_t>(0, [&] {
        if (!Modules::Host::writableOwner(owner) || !audioSystem().isInitialized())
            return 0;
        std::string name, resolved;
        // The null test on `envelope` has to come before `acceptable`, which reads the record
        // through a reference. The path is resolved last, once the cheaper tests have passed.
        if (!Modules::Audio::key(key, name) || !envelope || !Modules::Audio::acceptable(*envelope)
            || !oneShotPath(owner, path, resolved))
            return 0;
        const SVAudioEnvelopeDescription& e = *envelope;
        audioSystem().playFadedTrack(name, resolved, static_cast<AudioBus>(e.bus), e.volume, e.pitch,
            e.fadeInSeconds, e.startSeconds, e.crossfadeSeconds, e.looping != 0);
        return 0;
    });
}

int32_t stopEnvelope(uint64_t owner, const char* key, float fadeSeconds)
{
    return run<int32_t>(0, [&] {
        std::string name;
        if (!Modules::Host::writableOwner(owner) || !audioSystem().isInitialized()
            || !Modules::Audio::key(key, name) || !inRange(fadeSeconds, 0.0f, kLongestFade))
            return 0;
        audioSystem().stopFadedTrack(name, fadeSeconds);
        return 1;
    });
}

// Has three answers: 1 for a playing track, 0 for a key with none playing, and -1 for a refused
// request. Compare the result with 1, because -1 also counts as true in a plain condition.
int32_t readEnvelopeState(uint64_t owner, const char* key)
{
    return run<int32_t>(-1, [&] {
        std::string name;
        if (!Modules::Host::writableOwner(owner) || !audioSystem().isInitialized()
            || !Modules::Audio::key(key, name))
            return -1;
        return audioSystem().isFadedTrackPlaying(name) ? 1 : 0;
    });
}

int32_t releaseEnvelope(uint64_t owner, const char* key, float fadeSeconds)
{
    return run<int32_t>(0, [&] {
        std::string name;
        // Read-only resolution and no initialization test: releasing works during teardown and without
        // backend.
        if (!ownerKey<Modules::Host::resolvedOwner>(owner, key, name)
            || !inRange(fadeSeconds, 0.0f, kLongestFade))
            return 0;
        audioSystem().stopFadedTrack(name, fadeSeconds);
        return 1;
    });
}

int32_t requestFocus(uint64_t owner, const char* key, float weight, float seconds)
{
    return run<int32_t>(0, [&] {
        std::string name;
        // Both ends of each range count, so a weight of 0 or a time of 0 seconds is a valid
        // request. Nothing reaches the audio system until key, weight and time have all passed.
        if (!ownerKey<Modules::Host::writableOwner>(owner, key, name) || !inRange(weight, 0.0f, 1.0f)
            || !inRange(seconds, 0.0f, kLongestFade))
            return 0;
        audioSystem().requestAmbienceFocus(name, weight, seconds);
        return 1;
    });
}

int32_t releaseFocus(uint64_t owner, const char* key)
{
    return run<int32_t>(0, [&] {
        std::string name;
        if (!ownerKey<Modules::Host::resolvedOwner>(owner, key, name))
            return 0;
        audioSystem().releaseAmbienceFocus(name);
        return 1;
    });
}

// The owner's skinned renderer; null when it has none or its removal is pending.
SkinnedMeshRenderer* mediaRenderer(uint64_t owner)
{
    Entity* entity = Modules::Host::writableOwner(owner);
    SkinnedMeshRenderer* renderer = entity ? entity->getComponent<SkinnedMeshRenderer>() : nullptr;
    return renderer && !renderer->isRemovalPending() ? renderer : nullptr;
}

int32_t prewarmMediaRig(uint64_t owner)
{
    return run<int32_t>(0, [&] {
        SkinnedMeshRenderer* renderer = mediaRenderer(owner);
        if (!renderer)
            return 0;
        renderer->prewarmAnimationBuffers();
        return 1;
    });
}

int32_t playMediaClip(uint64_t owner, uint32_t clip, float speed, float fadeSeconds, int32_t loop)
{
    return run<int32_t>(0, [&] {
        SkinnedMeshRenderer* renderer = mediaRenderer(owner);
        // The index is compared with the list size before it is used, and an empty entry in the
        // list is refused too. With 3 clips, index 2 may pass and index 3 does not. `loop` must be
        // exactly 0 or 1.
        if (!renderer || clip >= renderer->clips.size() || !renderer->clips[clip]
            || !inRange(speed, 0.01f, 16.0f) || !inRange(fadeSeconds, 0.0f, 60.0f)
            || (loop != 0 && loop != 1))
            return 0;
        // Speed and play state are set only after the cross-fade has been accepted, so a refusal
        // here does not change the speed of what is already playing.
        if (!renderer->crossFadeToClip(int(clip), fadeSeconds, true, loop != 0))
            return 0;
        renderer->speed = speed;
        renderer->setPlaying(true);
        return 1;
    });
}

// A studio event path of a media request: "event:/..." of at most 4096 bytes.
bool mediaEvent(const char* path)
{
    std::string_view text;
    return Modules::Host::boundedText(path, kLongestEnvelopePath, text) && text.substr(0, 7) == "event:/";
}

bool playable(const std::string& path)
{
    // The error_code overload turns a filesystem error into false instead of an exception, so the
    // pak is still asked about a path the disk cannot answer for.
    std::error_code error;
    return fs::is_regular_file(path, error) || PakArchive::contains(path);
}

// The owner and an initialized audio system (never without a backend).
bool mediaOwner(uint64_t owner)
{
    return ModuleHost::resolveWritable(owner) && audioSystem().isInitialized();
}

// The media file: resolved in the project, else retried under the audio system's assets folder when that
// folder lies inside the project.
bool mediaFile(uint64_t owner, const char* path, std::string& out)
{
    std::string_view text;
    std::string resolved;
    if (!mediaOwner(owner) || !Modules::Host::boundedText(path, kLongestEnvelopePath, text)
        || !ModuleHost::resolveAssetPath(owner, std::string(text), resolved))
        return false;
    // The first match wins; the assets folder is tried only when the path as given names nothing
    // playable.
    if (playable(resolved)) {
        out = std::move(resolved);
        return true;
    }
    const std::string assets = audioSystem().getProjectAssetsPath();
    if (assets.empty())
        return false;
    // Both paths are made canonical first, so links and dot segments do not distort the comparison
    // between the project root and the assets folder.
    const fs::path root = fs::weakly_canonical(ModuleHost::projectRoot(owner));
    const fs::path folder = fs::weakly_canonical(assets).lexically_relative(root);
    // The relative path is empty when the two cannot be related, and begins with ".." when the
    // folder lies outside the root. For root /game and assets /shared it is ../shared, and the
    // retry ends here.
    if (folder.empty() || *folder.begin() == "..")
        return false;
    // Puts the assets folder in front of the project-relative path. With root /game, assets
    // /game/Content and a resolved path /game/sfx/a.wav, the result is Content/sfx/a.wav.
    const fs::path joined = folder / fs::path(resolved).lexically_relative(root);
    std::string retried;
    // The joined path goes back through the resolver instead of being opened directly, so the
    // second try meets the same path rules as the first.
    if (!mediaOwner(owner) || !ModuleHost::resolveAssetPath(owner, joined.string(), retried)
        || !playable(retried))
        return false;
    out = std::move(retried);
    return true;
}

int32_t prewarmMediaAudio(uint64_t owner, const char* path)
{
    return run<int32_t>(0, [&] {
        if (!Modules::Host::writableOwner(owner) || !audioSystem().isInitialized())
            return 0;
        std::string sound;
        // The text alone picks the route. A path that begins as an event but is not permitted
        // stops here and is not tried as a file.
        if (mediaEvent(path)) {
            if (Modules::Audio::studioEvent(owner, path, sound))
                audioSystem().prewarmStudioEvent(sound);
        } else if (mediaFile(owner, path, sound)) {
            audioSystem().prewarmOneShot3D(sound);
        }
        return 0;
    });
}

int32_t playMediaShot(uint64_t owner, const char* path, const SVMediaShot* shot)
{
    return run<int32_t>(0, [&] {
        if (!Modules::Host::writableOwner(owner))
            return 0;
        AudioSystem& audio = audioSystem();
        if (!shot || !audio.isInitialized() || !Modules::Audio::acceptable(*shot))
            return 0;
        const SVMediaShot& s = *shot;
        const Math::Vector3 position {s.position[0], s.position[1], s.position[2]};
        std::string sound;
        // Here the record's kind picks the route, not the text. The event kind needs an event
        // path, and every other kind is looked up as a file, even if its path begins with
        // "event:/".
        if (s.kind == kStudioEventKind) {
            if (mediaEvent(path) && Modules::Audio::studioEvent(owner, path, sound))
                audio.playStudioOneShot(
                    sound, &position, s.volume, s.pitch, {}, nullptr, s.minDistance, s.maxDistance, {});
        } else if (mediaFile(owner, path, sound)) {
            audio.playOneShot3DDirectional(sound, position, {s.direction[0], s.direction[1], s.direction[2]},
                s.volume, s.pitch, s.minDistance, s.maxDistance, 1.0f, 360.0f, 360.0f, 1.0f, 1.0f);
        }
        return 0;
    });
}

// Version 1 has no release slot, so the last entry is null; `envelopesV2` starts from a copy of
// this table and fills it. The size is a literal, so it does not grow when the record does.
const SVAudioEnvelopesService envelopeAPI {32, 1, startEnvelope, stopEnvelope, readEnvelopeState, nullptr};

} // namespace

bool Modules::Audio::acceptable(const SVAudioEnvelopeDescription& e)
{
    // The exact size match refuses records of another layout. Each time runs from 0 to the longest
    // fade with both ends included, and `looping` may only be 0 or 1.
    return e.size == sizeof(SVAudioEnvelopeDescription) && bus(e.bus) && volume(e.volume) && pitch(e.pitch)
        && inRange(e.fadeInSeconds, 0.0f, kLongestFade) && inRange(e.startSeconds, 0.0f, kLongestFade)
        && inRange(e.crossfadeSeconds, 0.0f, kLongestFade) && e.looping <= 1;
}

bool Modules::Audio::acceptable(const SVMediaShot& s)
{
    // The direction only has to be finite, so a zero vector passes. `kind` is not tested here;
    // `playMediaShot` branches on it afterwards.
    return finite(
               {s.position[0], s.position[1], s.position[2], s.direction[0], s.direction[1], s.direction[2]})
        && s.flag <= 1 && volume(s.volume) && pitch(s.pitch)
        && Modules::Audio::distances(s.minDistance, s.maxDistance, 0.01f) && inRange(s.blend, 0.0f, 1.0f)
        && inRange(s.variation, 0.0f, 0.35f) && inRange(s.delaySeconds, 0.0f, 60.0f);
}

const SVAudioEnvelopesService* ModuleAudio::envelopes()
{
    return &envelopeAPI;
}

const SVAudioEnvelopesService* ModuleAudio::envelopesV2()
{
    // Filled on first request; the local static's initialisation is thread-safe.
    static const SVAudioEnvelopesService table = [] {
        // Copying version 1 keeps the shared slots on the same functions in both tables; only the
        // size, the version and the release slot differ.
        SVAudioEnvelopesService filled = envelopeAPI;
        filled.size = sizeof(SVAudioEnvelopesService);
        filled.version = 2;
        filled.releaseEnvelope = releaseEnvelope;
        return filled;
    }();
    return &table;
}

const SVAudioFocusService* ModuleAudio::focus()
{
    static const SVAudioFocusService table {sizeof(SVAudioFocusService), 1, requestFocus, releaseFocus};
    return &table;
}

const SVMediaPlaybackService* ModuleAudio::mediaPlayback()
{
    static const SVMediaPlaybackService api {
        sizeof(SVMediaPlaybackService), 1, prewarmMediaRig, playMediaClip, prewarmMediaAudio, playMediaShot};
    return &api;
}

} // namespace Solvarin
