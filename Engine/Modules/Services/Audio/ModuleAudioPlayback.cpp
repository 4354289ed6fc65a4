/*
 * Implements module-facing slots that read and change an entity's audio source: playback flags,
 * gain, streaming and play-on-start, plus gain bindings that reach a source through a handle. Each
 * slot runs its body inside run() and looks its source up again on every call, so no source
 * pointer is kept between calls. Where arguments are tested here, the tests come before
 * audioSystem() and before the first write, so a refused call changes nothing on the source. The
 * tables at the end hand the slots out, with the playback table in two versions.
 */
#include "Modules/Services/Audio/ModuleAudio.h"

#include "Modules/Services/Audio/ModuleAudioAccess.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"

namespace Solvarin {

namespace {

using Modules::Audio::audioSystem;
using Modules::Audio::playbackSource;
using Modules::Host::run;

using Modules::Host::flag;

int32_t readPlaybackFlags(uint64_t owner, uint64_t emitter, SVAudioPlaybackFlags* out)
{
    return run<int32_t>(
        0,
        [&] {
            AudioSource* source = playbackSource(owner, emitter);
            if (!source || !out)
                return 0;
            audioSystem();
            *out = {source->spatial ? 1u : 0u, source->looping ? 1u : 0u};
            return 1;
        },
        out);
}

// Both integers are tested before either setter runs, so a bad looping value cannot leave spatial
// already changed.
int32_t setPlaybackFlags(uint64_t owner, uint64_t emitter, int32_t spatial, int32_t looping)
{
    return run<int32_t>(0, [&] {
        AudioSource* source = playbackSource(owner, emitter);
        if (!source || !flag(spatial) || !flag(looping))
            return 0;
        audioSystem();
        source->setSpatial(spatial == 1);
        source->setLooping(looping == 1);
        return 1;
    });
}

// Does no checking of its own: the looked-up source and the gain go straight to the shared
// setGain, whose result becomes the slot's result. setSourceGain and setVoiceGain end in the same
// helper.
int32_t setPlaybackGain(uint64_t owner, uint64_t emitter, float gain)
{
    return run<int32_t>(0, [&] { return Modules::Audio::setGain(playbackSource(owner, emitter), gain); });
}

int32_t setPlaybackStream(uint64_t owner, uint64_t emitter, int32_t stream)
{
    return run<int32_t>(0, [&] {
        AudioSource* source = playbackSource(owner, emitter);
        if (!source || !flag(stream))
            return 0;
        audioSystem();
        source->setStreaming(stream == 1);
        return 1;
    });
}

int32_t setPlaybackPlayOnStart(uint64_t owner, uint64_t emitter, int32_t playOnStart)
{
    return run<int32_t>(0, [&] {
        AudioSource* source = playbackSource(owner, emitter);
        if (!source || !flag(playOnStart))
            return 0;
        audioSystem();
        source->playOnStart = playOnStart == 1;
        return 1;
    });
}

// ---- gain bindings ----

// The bound source of `handle` when owner and entity pass `resolveEntity` and share a scene and the
// entity's source still has the handle's instance id; a pending removal passes only with `removing`.
template<class Resolve>
AudioSource* boundSource(
    uint64_t owner, const SVComponentHandle& handle, Resolve resolveEntity, bool removing)
{
    Entity* ownerEntity = resolveEntity(owner);
    // The handle's entity is resolved only after the owner, so the scene comparison below never
    // dereferences a null owner.
    Entity* entity = ownerEntity ? resolveEntity(handle.entity) : nullptr;
    if (!entity || entity->getScene() != ownerEntity->getScene())
        return nullptr;
    AudioSource* source = entity->getComponent<AudioSource>();
    // Comparing instance ids makes a handle go stale when the entity's source is a different
    // component from the one that was bound.
    if (!source || source->getInstanceId() != handle.component || (source->isRemovalPending() && !removing))
        return nullptr;
    return source;
}

// The binding is nothing more than the returned pair of target and instance id; no record is
// stored here. Two owners that bind one source therefore act on the same gain, and a release by
// either resets it for both.
int32_t bindGainSource(uint64_t owner, uint64_t target, SVComponentHandle* out)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* ownerEntity = Modules::Host::writableOwner(owner);
            Entity* entity = ownerEntity ? Modules::Host::writableOwner(target) : nullptr;
            AudioSource* source = Modules::Audio::sourceOf(entity);
            if (!out || !source || entity->getScene() != ownerEntity->getScene())
                return 0;
            audioSystem();
            *out = {target, source->getInstanceId()};
            return 1;
        },
        out);
}

int32_t setSourceGain(uint64_t owner, SVComponentHandle handle, float gain)
{
    return run<int32_t>(0, [&] {
        return Modules::Audio::setGain(boundSource(owner, handle, Modules::Host::writableOwner, false), gain);
    });
}

// Puts the scale back to 1 whatever it was before the binding, since no earlier value is saved.
int32_t releaseSourceGain(uint64_t owner, SVComponentHandle handle)
{
    return run<int32_t>(0, [&] {
        // Read-only resolution, so a binding can be released while its entities are torn down.
        AudioSource* source = boundSource(owner, handle, Modules::Host::resolvedOwner, true);
        if (!source)
            return 0;
        audioSystem();
        source->externalVolumeScale = 1.0f;
        return 1;
    });
}

const SVAudioGainBindingsService gainTable {
    sizeof(SVAudioGainBindingsService), 1, bindGainSource, setSourceGain, releaseSourceGain};

} // namespace

const SVAudioPlaybackService* ModuleAudio::playback()
{
    // Version 1 states a size of 32 and leaves the stream and play-on-start slots null; playbackV2
    // is where they are filled.
    static const SVAudioPlaybackService api {
        32, 1, readPlaybackFlags, setPlaybackFlags, setPlaybackGain, nullptr, nullptr};
    return &api;
}

const SVAudioPlaybackService* ModuleAudio::playbackV2()
{
    // Filled on first request; the local static's initialisation is thread-safe.
    static const SVAudioPlaybackService table = [] {
        // Starting from a copy keeps the first three slots identical in both versions, and the
        // version 1 table itself stays unchanged.
        SVAudioPlaybackService filled = *ModuleAudio::playback();
        filled.size = sizeof(SVAudioPlaybackService);
        filled.version = 2;
        filled.setPlaybackStream = setPlaybackStream;
        filled.setPlaybackPlayOnStart = setPlaybackPlayOnStart;
        return filled;
    }();
    return &table;
}

const SVAudioGainBindingsService* ModuleAudio::gainBindings() { return &gainTable; }

} // namespace Solvarin
