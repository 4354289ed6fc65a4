#pragma once

struct SVAmbienceMixService;
struct SVAudioSourceLevelsService;
struct SVEnvironmentLightingService;
struct SVLightOutputService;

/// Levels a module drives from scripted sequences: the renderer's exposure, IBL and sky intensity, an
/// ambience zone's mix, an audio source's volume and pitch, and whether a light shines and how strongly.
/// Constant version-1 tables; every slot answers only on the scene execution thread.
namespace Solvarin::Modules::World {

/// "Solvarin.EnvironmentLighting" version 1.
const SVEnvironmentLightingService* environment();
/// "Solvarin.AmbienceMix" version 1.
const SVAmbienceMixService* ambienceMix();
/// "Solvarin.AudioSourceLevels" version 1.
const SVAudioSourceLevelsService* sourceLevels();
/// "Solvarin.LightOutput" version 1.
const SVLightOutputService* lightOutput();

} // namespace Solvarin::Modules::World
