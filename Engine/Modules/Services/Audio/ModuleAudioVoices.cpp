/*
 * Lets a module adjust and inspect a voice it addresses by owner and handle: mix, spatial range,
 * gain and low-pass. Each slot that takes a handle resolves it through voice() on every call, and
 * the setters with checks here validate the whole request before touching the source. Studio
 * events are more restricted than file sources: they take no spatial range and no low-pass gain
 * other than 1. Starting playback is refused outright.
 */
#include "Modules/Services/Audio/ModuleAudio.h"

#include "Modules/Services/Audio/ModuleAudioAccess.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"

namespace Solvarin {

namespace {

using Modules::Audio::audioSystem;
using Modules::Audio::isStudioEvent;
using Modules::Audio::voice;
using Modules::Host::inRange;
using Modules::Host::run;

// Upper limit for both the minimum and the maximum distance.
constexpr float kFarthestVoice = 1000000.0f;

// Studio events are filtered by their own mix, so they take no low-pass gain but 1.
bool lowPassAllowed(const AudioSource& source, float lowPassGain)
{
    // A gain of 0.5 passes for a file source but fails for a studio event; 1.5 fails for both.
    return inRange(lowPassGain, 0.0f, 1.0f) && (!isStudioEvent(source) || lowPassGain == 1.0f);
}

int32_t setVoiceMix(uint64_t owner, uint64_t handle, const SVAudioVoiceMix* mix)
{
    return run<int32_t>(0, [&] {
        AudioSource* source = voice(owner, handle);
        // Order matters: the null tests guard the reads after them, and the size must match before
        // the other fields are trusted to be laid out as expected. One bad value refuses the whole
        // mix, for example a pitch of 0, which lies below 0.01.
        if (!source || !mix || mix->size != sizeof(SVAudioVoiceMix) || !inRange(mix->volume, 0.0f, 4.0f)
            || !inRange(mix->pitch, 0.01f, 4.0f) || !inRange(mix->gain, 0.0f, 1.0f)
            || !lowPassAllowed(*source, mix->lowPassGain))
            return 0;
        audioSystem();
        source->setRuntimeMix(mix->volume, mix->pitch, mix->gain, mix->lowPassGain);
        return 1;
    });
}

int32_t setVoiceSpatial(uint64_t owner, uint64_t handle, const SVAudioVoiceSpatial* spatial)
{
    return run<int32_t>(0, [&] {
        AudioSource* source = voice(owner, handle);
        // The maximum is checked against the minimum just accepted: 5 and 3 are refused, 5 and 5
        // pass. A source that is not already spatial is refused, not switched over.
        if (!source || !source->spatial || isStudioEvent(*source) || !spatial
            || spatial->size != sizeof(SVAudioVoiceSpatial)
            || (spatial->mode != SV_AUDIO_ATTENUATION_ROLLOFF && spatial->mode != SV_AUDIO_ATTENUATION_NONE)
            || !inRange(spatial->minDistance, 0.01f, kFarthestVoice)
            || !inRange(spatial->maxDistance, spatial->minDistance, kFarthestVoice))
            return 0;
        audioSystem();
        source->setSpatialRange(spatial->minDistance, spatial->maxDistance,
            spatial->mode == SV_AUDIO_ATTENUATION_ROLLOFF ? 1.0f : 0.0f);
        return 1;
    });
}

int32_t readVoiceState(uint64_t owner, uint64_t handle, SVAudioVoiceState* out)
{
    return run<int32_t>(
        0,
        [&] {
            AudioSource* source = voice(owner, handle);
            if (!source || !out)
                return 0;
            audioSystem();
            // Both nested records carry their own size, the same value the setters demand, so a
            // caller can edit one and send it back.
            out->mix = {sizeof(SVAudioVoiceMix), source->volume, source->pitch, source->externalVolumeScale,
                source->lowPassGain};
            // Attenuation is derived from the rolloff with a small tolerance: 0.005 reads as NONE,
            // 0.5 as ROLLOFF.
            out->range = {sizeof(SVAudioVoiceSpatial),
                source->rolloff <= 0.01f ? uint32_t(SV_AUDIO_ATTENUATION_NONE)
                                         : uint32_t(SV_AUDIO_ATTENUATION_ROLLOFF),
                source->minDistance, source->maxDistance};
            out->kind = isStudioEvent(*source) ? SV_AUDIO_SOURCE_STUDIO_EVENT : SV_AUDIO_SOURCE_FILE;
            out->bus = static_cast<uint32_t>(source->bus);
            // Live needs both an enabled component and an entity active through its whole
            // hierarchy; it does not say that sound is being heard.
            out->live = source->isEnabled() && source->getEntity()->isActiveInHierarchy() ? 1 : 0;
            out->spatial = source->spatial ? 1 : 0;
            out->stream = source->stream ? 1 : 0;
            return 1;
        },
        out);
}

// Returns 0 for every call; the owner and handle are not even resolved.
int32_t playVoice(uint64_t, uint64_t, int32_t)
{
    return run<int32_t>(0, [] {
        audioSystem();
        return 0;
    });
}

int32_t setVoiceGain(uint64_t owner, uint64_t handle, float gain)
{
    return run<int32_t>(0, [&] { return Modules::Audio::setGain(voice(owner, handle), gain); });
}

int32_t setVoiceLowPass(uint64_t owner, uint64_t handle, float lowPassGain)
{
    return run<int32_t>(0, [&] {
        AudioSource* source = voice(owner, handle);
        if (!source || !lowPassAllowed(*source, lowPassGain))
            return 0;
        audioSystem();
        // Writes this one field directly, so volume, pitch and gain stay as they are, unlike
        // setVoiceMix, which replaces all four.
        source->lowPassGain = lowPassGain;
        return 1;
    });
}

const SVAudioVoicesService voiceAPI {sizeof(SVAudioVoicesService), 1, setVoiceMix, setVoiceSpatial,
    readVoiceState, playVoice, setVoiceGain, setVoiceLowPass};

} // namespace

const SVAudioVoicesService* ModuleAudio::voices() { return &voiceAPI; }

} // namespace Solvarin
