#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace Solvarin {

class VolumeEffect;

/// The effect's editor dictionary (`SolvarinEngineBridge::getVolumeEffect`): its field list, "enabled", the
/// playback keys ("time" 0 when negative or not finite), "error", and with a loaded asset "duration",
/// "frameCount" and "residentBytes". Loads the asset when its path changed. Engine queue.
nlohmann::json volumeEffectDictionary(VolumeEffect& effect);

/// Applies an editor dictionary by the record's rules (`SceneSerialization::ApplyVolumeEffect`). At a value
/// of the wrong kind, or settings that are no object, it stops with the reason in `problem` and false; the
/// keys before it stay applied and the effect is sanitised all the same. Engine queue.
bool applyVolumeSettings(VolumeEffect& effect, const nlohmann::json& settings, std::string& problem);

} // namespace Solvarin
