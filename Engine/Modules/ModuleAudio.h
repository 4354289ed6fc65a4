#pragma once

struct SVAudioService;
struct SVAudioVoicesService;
struct SVAudioPlaybackService;
struct SVAudioGainBindingsService;
struct SVAudioParametersService;
struct SVAudioOutputService;

/// Module access to the `AudioSource`s of the owner's scene: emitters a module creates, voices
/// (any entity with a source), playback flags, gain bindings, studio parameters and the output
/// bus. Without a playback backend everything that starts or queries playback answers failure,
/// while the settings slots keep working. Constant tables that live for the process; every slot
/// answers only on the scene execution thread.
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

} // namespace Solvarin::ModuleAudio
