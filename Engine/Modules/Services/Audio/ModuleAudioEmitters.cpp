/*
 * Lets a module create, mix, stop, inspect and remove sound emitters, each one a transient child
 * entity of the owner that carries an `AudioSource`. Creation runs its tests before it touches the
 * scene and returns the new entity's handle. The stop, mix, state and removal slots find the
 * source again from that handle on each call, so no emitter state is kept here. Mixing and
 * stopping reach any resolved entity with a source, while removal is held to transient ones.
 */
#include "Modules/Services/Audio/ModuleAudio.h"

#include "Modules/Services/Audio/ModuleAudioAccess.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <string>

namespace Solvarin {

namespace {

using Modules::Audio::audioSystem;
using Modules::Audio::emitter;
using Modules::Host::inRange;
using Modules::Host::run;

// The description's own tests, all before the audio system is asked.
bool acceptableEmitter(const SVAudioDescription& d)
{
    // The size must match the record exactly, which refuses a caller built with another layout.
    // Pitch 4 passes, 0 and 4.1 do not, and NaN fails its comparisons. Equal minimum and maximum
    // distances are accepted.
    return d.size == sizeof(SVAudioDescription) && d.path && d.bus <= uint32_t(AudioBus::UI)
        && inRange(d.volume, 0.0f, 1.0f) && d.pitch > 0.0f && d.pitch <= 4.0f && std::isfinite(d.minDistance)
        && d.minDistance > 0.0f && std::isfinite(d.maxDistance) && d.maxDistance >= d.minDistance;
}

// The path the new source plays: the event path, or the resolved file; false when the kind's tests fail.
bool playablePath(uint64_t owner, const SVAudioDescription& d, std::string& out)
{
    if (d.kind == SV_AUDIO_SOURCE_STUDIO_EVENT)
        return Modules::Audio::studioEvent(owner, d.path, out);
    // A kind that is neither a studio event nor a file ends here as false.
    return d.kind == SV_AUDIO_SOURCE_FILE && Modules::Audio::projectSoundFile(owner, d.path, out);
}

uint64_t createEmitter(uint64_t owner, const SVAudioDescription* description)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* ownerEntity = ModuleHost::resolveWritable(owner);
        if (!ownerEntity || !description || !acceptableEmitter(*description))
            return 0;
        const SVAudioDescription& d = *description;
        if (!audioSystem().isInitialized())
            return 0;
        std::string path;
        if (!playablePath(owner, d, path))
            return 0;
        // Nothing is created until the description and the path have passed, so those refusals
        // leave no half-built entity in the scene.
        Entity* entity = ownerEntity->getScene()->createDeferredEntity("Audio emitter");
        if (!entity)
            return 0;
        // `destroyEmitter` looks for this flag later; without it the module could not remove its
        // own emitter.
        entity->setTransient(true);
        entity->getTransform()->setParent(ownerEntity->getTransform(), false);
        AudioSource* source = entity->addComponent<AudioSource>();
        // Creating an emitter must not start it, so the automatic start is switched off before the
        // rest is configured.
        source->playOnStart = false;
        source->setBus(static_cast<AudioBus>(d.bus));
        source->setSpatial(d.spatial != 0);
        source->setStreaming(d.stream != 0);
        source->setLooping(d.looping != 0);
        source->setVolume(d.volume);
        source->setPitch(d.pitch);
        source->setMinDistance(d.minDistance);
        source->setMaxDistance(d.maxDistance);
        if (d.kind == SV_AUDIO_SOURCE_STUDIO_EVENT) {
            source->setSourceType(AudioSourceType::StudioEvent);
            source->setEventPath(path);
        } else {
            source->setFilePath(path);
        }
        return handleFor(entity);
    });
}

int32_t playEmitter(uint64_t)
{
    return run<int32_t>(0, [] {
        audioSystem();
        return 0;
    });
}

int32_t stopEmitter(uint64_t handle)
{
    return run<int32_t>(0, [&] {
        AudioSource* source = emitter(handle);
        if (!source)
            return 0;
        audioSystem();
        source->stop();
        return 1;
    });
}

int32_t setEmitterMix(uint64_t handle, float volume, float pitch)
{
    return run<int32_t>(0, [&] {
        AudioSource* source = emitter(handle);
        // Both values are tested before either is stored, so a refused call leaves the whole mix
        // as it was. The negated form of the pitch test also turns away NaN, which a test for
        // values out of range would let through.
        if (!source || !inRange(volume, 0.0f, 1.0f) || !(pitch > 0.0f && pitch <= 4.0f))
            return 0;
        audioSystem();
        source->setVolume(volume);
        source->setPitch(pitch);
        return 1;
    });
}

int32_t seekEmitter(uint64_t, float)
{
    return run<int32_t>(0, [] {
        audioSystem();
        return 0;
    });
}

int32_t readEmitterState(uint64_t handle, SVAudioState* out)
{
    return run<int32_t>(
        0,
        [&] {
            AudioSource* source = emitter(handle);
            if (!source || !out)
                return 0;
            audioSystem();
            out->playing = source->isPlaying() ? 1 : 0;
            out->durationSeconds = source->getDurationSeconds();
            out->playbackSeconds = source->getPlaybackSeconds();
            out->volume = source->volume;
            out->pitch = source->pitch;
            return 1;
        },
        out);
}

int32_t destroyEmitter(uint64_t handle)
{
    return run<int32_t>(0, [&] {
        AudioSource* source = emitter(handle);
        Entity* entity = source ? source->getEntity() : nullptr;
        // Only what `createEmitter` made: authored entities are not the module's to remove.
        if (!entity || !entity->isTransient() || entity->isDestroyed())
            return 0;
        audioSystem();
        // The scene carries out the removal, so an answer of 0 can also mean that it turned the
        // request down.
        return entity->getScene()->requestDestroyEntity(entity) ? 1 : 0;
    });
}

const SVAudioService audioAPI {sizeof(SVAudioService), 1, createEmitter, playEmitter, stopEmitter,
    setEmitterMix, seekEmitter, readEmitterState, destroyEmitter};

} // namespace

const SVAudioService* ModuleAudio::api() { return &audioAPI; }

} // namespace Solvarin
