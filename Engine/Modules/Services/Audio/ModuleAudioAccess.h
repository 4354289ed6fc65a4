#pragma once

#include "Audio/AudioSystem.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Entity.h"

#include <cmath>
#include <cstdint>
#include <string>

/// How the module audio services find the `AudioSource` a handle names, shared by every audio
/// table. Scene execution thread only.
namespace Solvarin::Modules::Audio {

/// The audio system, created on first use; every audio slot asks for it before it asks it anything.
inline AudioSystem& audioSystem() { return AudioSystem::getInstance(); }

/// The source of an entity through its per-type slot; null when it has none or its removal is pending.
inline AudioSource* sourceOf(Entity* entity)
{
    AudioSource* source = entity ? entity->getComponent<AudioSource>() : nullptr;
    return source && !source->isRemovalPending() ? source : nullptr;
}

/// Emitter lookup: the handle's entity passes owner resolution (no editor-only rule) and carries a
/// source; null otherwise.
inline AudioSource* emitter(uint64_t handle) { return sourceOf(ModuleHost::resolveWritable(handle)); }

/// The voice frame: the owner passes owner resolution (no editor-only rule), the voice's source is
/// found by emitter lookup and lies in the owner's scene.
inline AudioSource* voice(uint64_t owner, uint64_t handle)
{
    Entity* ownerEntity = ModuleHost::resolveWritable(owner);
    AudioSource* source = ownerEntity ? emitter(handle) : nullptr;
    return source && source->getEntity()->getScene() == ownerEntity->getScene() ? source : nullptr;
}

/// The playback frame: owner and emitter pass owner resolution and the editor-only rule, the
/// emitter carries a source and lies in the owner's scene.
inline AudioSource* playbackSource(uint64_t owner, uint64_t handle)
{
    Entity* ownerEntity = Modules::Host::writableOwner(owner);
    Entity* entity = ownerEntity ? Modules::Host::writableOwner(handle) : nullptr;
    AudioSource* source = sourceOf(entity);
    return source && entity->getScene() == ownerEntity->getScene() ? source : nullptr;
}

/// Within [low, high], both included; NaN and infinities are refused, -0 passes a range from 0.
using Modules::Host::inRange;

/// Sets the source's gain (its external volume scale, which scenes do not store): 1, or 0 without a
/// source or for a gain outside [0, 1].
inline int32_t setGain(AudioSource* source, float gain)
{
    if (!source || !inRange(gain, 0.0f, 1.0f))
        return 0;
    audioSystem();
    source->externalVolumeScale = gain;
    return 1;
}

/// The event a studio-event source may play: at most 4096 bytes (the terminator is sought no further),
/// beginning "event:/", and permitted for the owner's project (`ModuleAudioBanks::allows`). False
/// otherwise, `out` untouched.
bool studioEvent(uint64_t owner, const char* event, std::string& out);
/// The absolute path of a sound file of the owner's project: at most 4096 bytes, resolved inside the
/// project (`ModuleHost::resolveAssetPath`) to a regular file or an entry of the content pak. False
/// otherwise, `out` untouched.
bool projectSoundFile(uint64_t owner, const char* path, std::string& out);

/// A studio-event source (every other kind counts as a file source).
inline bool isStudioEvent(const AudioSource& source)
{
    return source.sourceType == AudioSourceType::StudioEvent;
}

} // namespace Solvarin::Modules::Audio
