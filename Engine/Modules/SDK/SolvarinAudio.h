/* Game-module boundary, audio family: banks, emitters, voices, playback, parameters, output, one-shots,
   studio shots, creature audio, envelopes, focus and media. Plain C, like SolvarinModule.h. */
#ifndef SOLVARIN_AUDIO_H
#define SOLVARIN_AUDIO_H

#include "SolvarinModuleCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Audio: bank catalog, emitters, voices, playback, gain bindings, studio parameters, output ---- */

/* "Solvarin.AudioBanks" records. The message holds a NUL within its 256 bytes; the bank name within
   128 and the path within 4096. */
typedef struct SVAudioBankCatalogState {
    uint32_t declared;    /* 1 when a game-module entry declares "audioBanks" */
    uint32_t active;
    uint32_t loadedBanks;
    uint32_t bankCount;
    uint32_t reserved;
    uint8_t padding[4];
    uint64_t revision;    /* the audio system's bank revision, 1 from its creation */
    char message[256];
} SVAudioBankCatalogState;

typedef struct SVAudioBankInfo {
    char name[128];
    char path[4096];
    uint64_t dataSize;
    uint32_t index;
    uint32_t flag;
} SVAudioBankInfo;

typedef struct SVAudioBankState {
    uint32_t loaded;
    uint32_t loading;
    uint32_t reserved;
} SVAudioBankState;

/* "Solvarin.AudioBanks" version 1 (32 bytes): listBanks answers 1 done (a size query with null items
   and capacity 0), 0 array too small with the size needed in the count, -1 refused; readBankState 1 when
   the catalog lists a bank of that name (at most 127 bytes). */
typedef struct SVAudioBanksService {
    uint32_t size;
    uint32_t version;
    int32_t (*readBankCatalogState)(uint64_t owner, SVAudioBankCatalogState* out);
    int32_t (*listBanks)(uint64_t owner, SVAudioBankInfo* items, size_t capacity, size_t* count);
    int32_t (*readBankState)(uint64_t owner, const char* name, SVAudioBankState* out);
} SVAudioBanksService;

/* An emitter a module creates (48 bytes): size 48, kind 1 file (project-relative path) or 2 studio event
   ("event:/..."), bus 0 Master to 5 UI, volume 0 to 1, pitch above 0 and at most 4, minDistance above 0,
   maxDistance not below it. The three flags: non-zero is on. */
enum { SV_AUDIO_SOURCE_FILE = 1, SV_AUDIO_SOURCE_STUDIO_EVENT = 2 };
typedef struct SVAudioDescription {
    uint32_t size;
    uint32_t kind;
    const char* path;
    uint32_t bus;
    uint32_t looping;
    uint32_t spatial;
    uint32_t stream;
    float volume;
    float pitch;
    float minDistance;
    float maxDistance;
} SVAudioDescription;

/* Without a playback backend: playing 0, durationSeconds 0, playbackSeconds -1. */
typedef struct SVAudioState {
    uint32_t playing;
    float durationSeconds;
    float playbackSeconds;
    float volume;
    float pitch;
} SVAudioState;

/* A voice's mix (20 bytes): volume 0 to 4, pitch 0.01 to 4, gain and lowPassGain 0 to 1 (a studio-event
   voice takes only lowPassGain 1). */
typedef struct SVAudioVoiceMix {
    uint32_t size;
    float volume;
    float pitch;
    float gain;
    float lowPassGain;
} SVAudioVoiceMix;

/* A voice's range (16 bytes): mode 1 rolloff 1, mode 2 no rolloff; distances 0.01 to 1000000, the
   maximum not below the minimum. */
enum { SV_AUDIO_ATTENUATION_ROLLOFF = 1, SV_AUDIO_ATTENUATION_NONE = 2 };
typedef struct SVAudioVoiceSpatial {
    uint32_t size;
    uint32_t mode;
    float minDistance;
    float maxDistance;
} SVAudioVoiceSpatial;

/* A voice's settings (88 bytes): live 1 when the source is enabled and its entity active in hierarchy. */
typedef struct SVAudioVoiceState {
    SVAudioVoiceMix mix;
    SVAudioVoiceSpatial range;
    uint32_t kind;     /* SV_AUDIO_SOURCE_* */
    uint32_t bus;
    uint32_t live;
    uint32_t sourceFlag;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t spatial;
    uint32_t stream;
    uint8_t reserved[20];
} SVAudioVoiceState;

typedef struct SVAudioPlaybackFlags {
    uint32_t spatial;
    uint32_t looping;
} SVAudioPlaybackFlags;

/* Output and studio parameter records; without a playback backend they are only zero-filled. */
typedef struct SVAudioOutputState {
    uint32_t active;
    float busVolumes[6];
    uint32_t reserved[2];
} SVAudioOutputState;

typedef struct SVAudioParameterRef {
    uint64_t id;
    uint32_t index;
    uint32_t reserved;
} SVAudioParameterRef;

typedef struct SVAudioParameterInfo {
    float minimum;
    float maximum;
    float defaultValue;
    uint32_t flags;
} SVAudioParameterInfo;

typedef struct SVAudioParameterValue {
    float value;
    float finalValue;
} SVAudioParameterValue;

/* "Solvarin.Audio" version 1 (64 bytes): emitters are transient children of the owner named "Audio
   emitter"; the emitter handle alone addresses them. Play and seek answer 0 without a playback backend,
   and so does createEmitter after its checks. */
typedef struct SVAudioService {
    uint32_t size;
    uint32_t version;
    uint64_t (*createEmitter)(uint64_t owner, const SVAudioDescription* description);
    int32_t (*playEmitter)(uint64_t emitter);
    int32_t (*stopEmitter)(uint64_t emitter);
    int32_t (*setEmitterMix)(uint64_t emitter, float volume, float pitch);
    int32_t (*seekEmitter)(uint64_t emitter, float seconds);
    int32_t (*readEmitterState)(uint64_t emitter, SVAudioState* out);
    int32_t (*destroyEmitter)(uint64_t emitter);
} SVAudioService;

/* "Solvarin.AudioVoices" version 1 (56 bytes): any entity of the owner's scene with an audio source. */
typedef struct SVAudioVoicesService {
    uint32_t size;
    uint32_t version;
    int32_t (*setVoiceMix)(uint64_t owner, uint64_t voice, const SVAudioVoiceMix* mix);
    int32_t (*setVoiceSpatial)(uint64_t owner, uint64_t voice, const SVAudioVoiceSpatial* spatial);
    int32_t (*readVoiceState)(uint64_t owner, uint64_t voice, SVAudioVoiceState* out);
    int32_t (*playVoice)(uint64_t owner, uint64_t voice, int32_t mode);
    int32_t (*setVoiceGain)(uint64_t owner, uint64_t voice, float gain);
    int32_t (*setVoiceLowPass)(uint64_t owner, uint64_t voice, float lowPassGain);
} SVAudioVoicesService;

/* "Solvarin.AudioPlayback" versions 1 (32 bytes) and 2 (48 bytes, with the stream and play-on-start
   slots). Flags are 0 or 1, gains 0 to 1. */
typedef struct SVAudioPlaybackService {
    uint32_t size;
    uint32_t version;
    int32_t (*readPlaybackFlags)(uint64_t owner, uint64_t emitter, SVAudioPlaybackFlags* out);
    int32_t (*setPlaybackFlags)(uint64_t owner, uint64_t emitter, int32_t spatial, int32_t looping);
    int32_t (*setPlaybackGain)(uint64_t owner, uint64_t emitter, float gain);
    int32_t (*setPlaybackStream)(uint64_t owner, uint64_t emitter, int32_t stream);           /* version 2 */
    int32_t (*setPlaybackPlayOnStart)(uint64_t owner, uint64_t emitter, int32_t playOnStart); /* version 2 */
} SVAudioPlaybackService;

/* "Solvarin.AudioGainBindings" version 1 (32 bytes): a binding names the target entity and its audio
   source's instance id; releasing sets the gain back to 1 and works while entities are torn down. */
typedef struct SVAudioGainBindingsService {
    uint32_t size;
    uint32_t version;
    int32_t (*bindGainSource)(uint64_t owner, uint64_t target, SVComponentHandle* out);
    int32_t (*setSourceGain)(uint64_t owner, SVComponentHandle source, float gain);
    int32_t (*releaseSourceGain)(uint64_t owner, SVComponentHandle source);
} SVAudioGainBindingsService;

/* "Solvarin.AudioParameters" version 1 (48 bytes): studio parameters of a voice; without a playback
   backend every slot zero-fills its outputs and answers 0 (the label slot -1). */
typedef struct SVAudioParametersService {
    uint32_t size;
    uint32_t version;
    int32_t (*findAudioParameter)(uint64_t owner, uint64_t voice, const char* name, SVAudioParameterRef* ref,
        SVAudioParameterInfo* info);
    int32_t (*describeAudioParameter)(
        uint64_t owner, uint64_t voice, SVAudioParameterRef ref, SVAudioParameterInfo* info);
    int32_t (*setAudioParameter)(
        uint64_t owner, uint64_t voice, SVAudioParameterRef ref, float value, int32_t immediate);
    int32_t (*readAudioParameter)(
        uint64_t owner, uint64_t voice, SVAudioParameterRef ref, SVAudioParameterValue* out);
    int32_t (*readAudioParameterLabel)(uint64_t owner, uint64_t voice, SVAudioParameterRef ref,
        uint32_t index, char* buffer, size_t capacity, size_t* length);
} SVAudioParametersService;

/* "Solvarin.AudioOutput" version 1 (24 bytes): both slots answer 0 without a playback backend. */
typedef struct SVAudioOutputService {
    uint32_t size;
    uint32_t version;
    int32_t (*readOutputState)(uint64_t owner, SVAudioOutputState* out);
    int32_t (*setBusVolume)(uint64_t owner, uint32_t bus, float volume);
} SVAudioOutputService;

SV_STATIC_ASSERT(sizeof(SVAudioBankCatalogState) == 288 && offsetof(SVAudioBankCatalogState, reserved) == 16
        && offsetof(SVAudioBankCatalogState, revision) == 24
        && offsetof(SVAudioBankCatalogState, message) == 32,
    "module ABI: SVAudioBankCatalogState layout");
SV_STATIC_ASSERT(sizeof(SVAudioBankInfo) == 4240 && offsetof(SVAudioBankInfo, path) == 128
        && offsetof(SVAudioBankInfo, dataSize) == 4224 && offsetof(SVAudioBankInfo, index) == 4232
        && offsetof(SVAudioBankInfo, flag) == 4236 && sizeof(SVAudioBankState) == 12,
    "module ABI: audio bank records");
SV_STATIC_ASSERT(sizeof(SVAudioDescription) == 48 && offsetof(SVAudioDescription, path) == 8
        && offsetof(SVAudioDescription, bus) == 16 && offsetof(SVAudioDescription, volume) == 32
        && offsetof(SVAudioDescription, maxDistance) == 44 && sizeof(SVAudioState) == 20,
    "module ABI: emitter records");
SV_STATIC_ASSERT(sizeof(SVAudioVoiceMix) == 20 && sizeof(SVAudioVoiceSpatial) == 16
        && sizeof(SVAudioVoiceState) == 88 && offsetof(SVAudioVoiceState, range) == 20
        && offsetof(SVAudioVoiceState, kind) == 36 && offsetof(SVAudioVoiceState, live) == 44
        && offsetof(SVAudioVoiceState, spatial) == 60 && offsetof(SVAudioVoiceState, stream) == 64
        && offsetof(SVAudioVoiceState, reserved) == 68,
    "module ABI: voice records");
SV_STATIC_ASSERT(sizeof(SVAudioPlaybackFlags) == 8 && sizeof(SVAudioOutputState) == 36
        && sizeof(SVAudioParameterRef) == 16 && sizeof(SVAudioParameterInfo) == 16
        && sizeof(SVAudioParameterValue) == 8,
    "module ABI: playback, output and parameter records");
SV_STATIC_ASSERT(sizeof(SVAudioBanksService) == 32 && sizeof(SVAudioService) == 64
        && sizeof(SVAudioVoicesService) == 56 && sizeof(SVAudioPlaybackService) == 48
        && offsetof(SVAudioPlaybackService, setPlaybackStream) == 32
        && sizeof(SVAudioGainBindingsService) == 32 && sizeof(SVAudioParametersService) == 48
        && sizeof(SVAudioOutputService) == 24,
    "module ABI: audio service tables");

/* ---- Audio one-shots, studio shots, named emitters, creature audio, envelopes, focus, media ---- */

/* Without a playback backend every play, prewarm and duration slot answers 0 after its checks. Buses are
   0 to 5; volumes 0 to 4; pitches 0.01 to 4; distances at most 1000000 with maximum >= minimum. */
typedef struct SVAudioOneShotDescription {
    uint32_t size; /* 44 */
    uint32_t bus;
    uint32_t mode; /* 1 or 2 */
    uint32_t flag; /* 0 or 1 */
    float x, y, z;
    float volume;
    float pitch;
    float minDistance; /* from 0.01 */
    float maxDistance;
} SVAudioOneShotDescription;

typedef struct SVAudioHeadLockedShot {
    uint32_t size; /* 32 */
    uint32_t bus;
    float x, y, z;
    float volume;
    float pitch;
    float blend; /* 0 to 1 */
} SVAudioHeadLockedShot;

/* No size field. */
typedef struct SVLegacyNarrationDescription {
    float volume;
    float pitch;
    float minDistance; /* from 0.05 */
    float maxDistance;
} SVLegacyNarrationDescription;

/* Versions 2 and 3 of the studio shot slot take -1 distances as "the event's own". */
typedef struct SVAudioStudioShotDescription {
    uint32_t size; /* 36 */
    uint32_t flag; /* 0 or 1 */
    float x, y, z;
    float volume;
    float pitch;
    float minDistance;
    float maxDistance;
} SVAudioStudioShotDescription;

/* Names 1 to 128 bytes, distinct within one shot; at most 32 per shot. */
typedef struct SVAudioStudioShotParameter {
    const char* name;
    float value;
    uint32_t reserved;
} SVAudioStudioShotParameter;

typedef struct SVAudioEmitterSound {
    uint32_t size; /* 20 */
    float volume;
    float pitch;
    float minDistance; /* from 0.05 */
    float maxDistance;
} SVAudioEmitterSound;

typedef struct SVCreatureSound {
    uint32_t size; /* 24 */
    float gain;
    float pitch;
    float nearDistance; /* from 0.05 */
    float farDistance;
    float jitter; /* 0 to 0.35 */
} SVCreatureSound;

/* Durations 0 to 86400 seconds: fade in, start offset, cross-fade. */
typedef struct SVAudioEnvelopeDescription {
    uint32_t size; /* 32 */
    uint32_t bus;
    float volume;
    float pitch;
    float fadeInSeconds;
    float startSeconds;
    float crossfadeSeconds;
    uint32_t looping; /* 0 or 1 */
} SVAudioEnvelopeDescription;

/* Kind 5 plays a studio event, any other kind a media file. */
typedef struct SVMediaShot {
    uint32_t kind;
    float position[3];
    float direction[3];
    uint32_t flag; /* 0 or 1 */
    float volume;
    float pitch;
    float minDistance; /* from 0.01 */
    float maxDistance;
    float blend;        /* 0 to 1 */
    float variation;    /* 0 to 0.35 */
    float delaySeconds; /* 0 to 60 */
} SVMediaShot;

/* "Solvarin.AudioOneShots" versions 1 (24 bytes) and 2 (32 bytes, with the head-locked slot). Mode 0 or 1. */
typedef struct SVAudioOneShotsService {
    uint32_t size;
    uint32_t version;
    int32_t (*playOneShot)(uint64_t owner, const char* path, int32_t mode);
    int32_t (*playOneShotAt)(uint64_t owner, const char* path, const SVAudioOneShotDescription* shot);
    /* version 2 */
    int32_t (*playHeadLockedShot)(uint64_t owner, const char* path, const SVAudioHeadLockedShot* shot);
} SVAudioOneShotsService;

/* "Solvarin.AudioFiles" version 1 (16 bytes): *seconds is 0 whenever the duration is unknown. */
typedef struct SVAudioFilesService {
    uint32_t size;
    uint32_t version;
    int32_t (*readFileDuration)(uint64_t owner, const char* path, float* seconds);
} SVAudioFilesService;

/* "Solvarin.LegacyNarration" version 1 (16 bytes). */
typedef struct SVLegacyNarrationService {
    uint32_t size;
    uint32_t version;
    int32_t (*playNarration)(uint64_t owner, const char* path, const SVLegacyNarrationDescription* line);
} SVLegacyNarrationService;

/* "Solvarin.AudioStudioShots" versions 1 and 2 (16 bytes; version 1 takes fixed distances only) and 3
   (32 bytes). Events begin "event:/", at most 4096 bytes, and must be permitted by the bank catalog. */
typedef struct SVAudioStudioShotsService {
    uint32_t size;
    uint32_t version;
    int32_t (*playStudioShot)(uint64_t owner, const char* event, const SVAudioStudioShotDescription* shot);
    int32_t (*prewarmStudioShot)(uint64_t owner, const char* event); /* version 3 */
    int32_t (*playStudioShotWithParameters)(uint64_t owner, const char* event,
        const SVAudioStudioShotDescription* shot, const SVAudioStudioShotParameter* parameters,
        uint32_t count); /* version 3 */
} SVAudioStudioShotsService;

/* "Solvarin.AudioEmitters" version 1 (40 bytes): spatial emitters the audio system keeps by the module's
   key (1 to 128 bytes); occlusion factors 0 to 1; removal works while the owner is being destroyed. */
typedef struct SVAudioEmittersService {
    uint32_t size;
    uint32_t version;
    int32_t (*updateNamedEmitter)(uint64_t owner, const char* key, SVVec3 position);
    int32_t (*setNamedEmitterOcclusion)(uint64_t owner, const char* key, float first, float second);
    int32_t (*playNamedEmitterSound)(
        uint64_t owner, const char* key, const char* path, SVVec3 position, const SVAudioEmitterSound* sound);
    int32_t (*removeNamedEmitter)(uint64_t owner, const char* key);
} SVAudioEmittersService;

/* "Solvarin.CreatureAudio" version 1 (48 bytes): at most 64 emitters per owner; ids start at 1 and are
   never reused; an emitter plays only once placed; destruction works while the owner is being destroyed. */
typedef struct SVCreatureAudioService {
    uint32_t size;
    uint32_t version;
    uint64_t (*createCreatureEmitter)(uint64_t owner);
    int32_t (*placeCreatureEmitter)(uint64_t owner, uint64_t emitter, SVVec3 position);
    int32_t (*playCreatureEmitterSound)(
        uint64_t owner, uint64_t emitter, const char* path, const SVCreatureSound* sound);
    int32_t (*clearCreatureEmitter)(uint64_t owner, uint64_t emitter);
    int32_t (*destroyCreatureEmitter)(uint64_t owner, uint64_t emitter);
} SVCreatureAudioService;

/* "Solvarin.AudioEnvelopes" versions 1 (32 bytes) and 2 (40 bytes, with releaseEnvelope, which works
   while the owner is being destroyed). Keys 1 to 128 bytes; fades 0 to 86400 seconds. readEnvelopeState
   answers 1 playing, 0 not playing, -1 refused. */
typedef struct SVAudioEnvelopesService {
    uint32_t size;
    uint32_t version;
    int32_t (*startEnvelope)(
        uint64_t owner, const char* key, const char* path, const SVAudioEnvelopeDescription* envelope);
    int32_t (*stopEnvelope)(uint64_t owner, const char* key, float fadeSeconds);
    int32_t (*readEnvelopeState)(uint64_t owner, const char* key);
    int32_t (*releaseEnvelope)(uint64_t owner, const char* key, float fadeSeconds); /* version 2 */
} SVAudioEnvelopesService;

/* "Solvarin.AudioFocus" version 1 (24 bytes): weight 0 to 1, seconds 0 to 86400. */
typedef struct SVAudioFocusService {
    uint32_t size;
    uint32_t version;
    int32_t (*requestFocus)(uint64_t owner, const char* key, float weight, float seconds);
    int32_t (*releaseFocus)(uint64_t owner, const char* key);
} SVAudioFocusService;

/* "Solvarin.MediaPlayback" version 1 (40 bytes): the rig is the owner's skinned renderer; clip speed 0.01
   to 16, fade 0 to 60 seconds, loop 0 or 1. */
typedef struct SVMediaPlaybackService {
    uint32_t size;
    uint32_t version;
    int32_t (*prewarmMediaRig)(uint64_t owner);
    int32_t (*playMediaClip)(uint64_t owner, uint32_t clip, float speed, float fadeSeconds, int32_t loop);
    int32_t (*prewarmMediaAudio)(uint64_t owner, const char* path);
    int32_t (*playMediaShot)(uint64_t owner, const char* path, const SVMediaShot* shot);
} SVMediaPlaybackService;

SV_STATIC_ASSERT(sizeof(SVAudioOneShotDescription) == 44 && offsetof(SVAudioOneShotDescription, x) == 16
        && sizeof(SVAudioHeadLockedShot) == 32 && sizeof(SVLegacyNarrationDescription) == 16
        && sizeof(SVAudioStudioShotDescription) == 36 && sizeof(SVAudioStudioShotParameter) == 16
        && offsetof(SVAudioStudioShotParameter, value) == 8 && sizeof(SVAudioEmitterSound) == 20
        && sizeof(SVCreatureSound) == 24,
    "module ABI: one-shot, studio shot, emitter and creature sound records");
SV_STATIC_ASSERT(sizeof(SVAudioEnvelopeDescription) == 32
        && offsetof(SVAudioEnvelopeDescription, looping) == 28 && sizeof(SVMediaShot) == 60
        && offsetof(SVMediaShot, direction) == 16 && offsetof(SVMediaShot, flag) == 28
        && offsetof(SVMediaShot, blend) == 48 && offsetof(SVMediaShot, delaySeconds) == 56,
    "module ABI: envelope and media shot records");
SV_STATIC_ASSERT(sizeof(SVAudioOneShotsService) == 32 && sizeof(SVAudioFilesService) == 16
        && sizeof(SVLegacyNarrationService) == 16 && sizeof(SVAudioStudioShotsService) == 32
        && sizeof(SVAudioEmittersService) == 40 && sizeof(SVCreatureAudioService) == 48
        && sizeof(SVAudioEnvelopesService) == 40 && sizeof(SVAudioFocusService) == 24
        && sizeof(SVMediaPlaybackService) == 40,
    "module ABI: one-shot, emitter, creature, envelope, focus and media tables");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_AUDIO_H */
