#pragma once

#include <cstdint>

struct SVAudioService;
struct SVAudioVoicesService;
struct SVAudioPlaybackService;
struct SVAudioGainBindingsService;
struct SVAudioParametersService;
struct SVAudioOutputService;
struct SVAudioOneShotsService;
struct SVAudioFilesService;
struct SVLegacyNarrationService;
struct SVAudioStudioShotsService;
struct SVAudioEmittersService;
struct SVCreatureAudioService;
struct SVAudioEnvelopesService;
struct SVAudioFocusService;
struct SVMediaPlaybackService;

/// Module access to the `AudioSource`s of the owner's scene: emitters a module creates, voices
/// (any entity with a source), playback flags, gain bindings, studio parameters and the output
/// bus. Without a playback backend everything that starts or queries playback answers failure,
/// while the settings slots keep working. Constant tables that live for the process; every slot
/// answers only on the scene execution thread.
/// Defined by theme in `ModuleAudioEmitters.cpp`, `ModuleAudioEnvelopes.cpp`, `ModuleAudioOneShots.cpp`,
/// `ModuleAudioPlayback.cpp`, `ModuleAudioStudio.cpp`, `ModuleAudioVoices.cpp` beside this header.
namespace Solvarin::ModuleAudio {

/// "Solvarin.Audio" version 1.
const SVAudioService* api();
/// "Solvarin.AudioVoices" version 1.
const SVAudioVoicesService* voices();
/// "Solvarin.AudioPlayback" version 1 / version 2 (built on first use).
const SVAudioPlaybackService* playback();
const SVAudioPlaybackService* playbackV2();
/// "Solvarin.AudioGainBindings" version 1.
const SVAudioGainBindingsService* gainBindings();
/// "Solvarin.AudioParameters" version 1.
const SVAudioParametersService* parameters();
/// "Solvarin.AudioOutput" version 1.
const SVAudioOutputService* output();

/// "Solvarin.AudioOneShots" version 1 / version 2.
const SVAudioOneShotsService* oneShots();
const SVAudioOneShotsService* oneShotsV2();
/// "Solvarin.AudioFiles" version 1.
const SVAudioFilesService* files();
/// "Solvarin.LegacyNarration" version 1.
const SVLegacyNarrationService* narration();
/// "Solvarin.AudioStudioShots": the version-2 table for 2, the version-1 table otherwise.
const SVAudioStudioShotsService* studioShots(uint32_t version);
/// "Solvarin.AudioStudioShots" version 3.
const SVAudioStudioShotsService* studioShotsV3();
/// "Solvarin.AudioEmitters" version 1: named spatial emitters the audio system keeps by key.
const SVAudioEmittersService* emitters();
/// "Solvarin.CreatureAudio" version 1: per-creature emitters this service keeps.
const SVCreatureAudioService* creatures();
/// Erases every creature emitter the handle owns; run when the host forgets a module entity.
void forgetOwner(uint64_t handle);

/// "Solvarin.AudioEnvelopes" version 1 / version 2 (built on first use).
const SVAudioEnvelopesService* envelopes();
const SVAudioEnvelopesService* envelopesV2();
/// "Solvarin.AudioFocus" version 1.
const SVAudioFocusService* focus();
/// "Solvarin.MediaPlayback" version 1: the owner's skinned renderer and the media's sound.
const SVMediaPlaybackService* mediaPlayback();

} // namespace Solvarin::ModuleAudio
