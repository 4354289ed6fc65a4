#pragma once

struct SVVolumeEffectsService;
struct SVVolumePlaybackService;
struct SVVolumeParametersService;

namespace Solvarin::ModuleVolumes {

/// "Solvarin.VolumeEffects" version 1: state, emission, enabled flag and time of an entity's volume effect.
/// Constant tables that live for the process; every slot answers only on the scene execution thread.
const SVVolumeEffectsService* api();
/// "Solvarin.VolumePlayback" version 1: create or reconfigure an effect, its clip, frames and playback.
const SVVolumePlaybackService* playback();
/// "Solvarin.VolumeParameters" version 1: the look parameters as one record, accepted whole or refused.
const SVVolumeParametersService* parameters();

} // namespace Solvarin::ModuleVolumes
