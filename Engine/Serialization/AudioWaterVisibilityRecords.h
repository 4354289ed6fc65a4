#pragma once

// Internal to the scene serializer: the records of the audio source, the water
// body, the audio zones and the portal visibility components. Not installed.

#include "Serialization/SceneSerializerInternal.h"

#include <string>

namespace Solvarin {

class AudioAmbienceZone;
class AudioReverbZone;
class AudioSource;
class Entity;
class TextureLoader;
class VisibilityCell;
class VisibilityPortal;
class WaterBody;

namespace SceneSerialization {

// Writers: each adds its record to `components` when the entity owns the
// component, under the component's type name.

/// "AudioSource".
void WriteAudioSourceRecord(const Entity& entity, json& components);
/// "WaterBody", "AudioAmbienceZone", "AudioReverbZone", "VisibilityCell" and
/// "VisibilityPortal", in that order. A cooked build throws std::runtime_error
/// for a water body whose reflection image is not loaded on the GPU.
void WriteWaterAudioVisibilityRecords(
    const Entity& entity, json& components, const BuildSceneOptions& options);

json AudioSourceRecord(const AudioSource& source);
/// Throws std::runtime_error, naming `entityName` and the reflection path,
/// when `runtimeCooked` and the reflection image has no GPU texture.
json WaterBodyRecord(const WaterBody& water, const std::string& entityName, bool runtimeCooked);
json AudioAmbienceZoneRecord(const AudioAmbienceZone& zone);
json AudioReverbZoneRecord(const AudioReverbZone& zone);
json VisibilityCellRecord(const VisibilityCell& cell);
json VisibilityPortalRecord(const VisibilityPortal& portal);

// Readers: for each key present in `components`, the entity's component of
// that type (added when missing) takes the record. A value of the wrong JSON
// kind raises the library's type error, which ends the document's reading.

/// "AudioSource".
void ReadAudioSourceRecord(Entity& entity, const json& components);
/// "WaterBody", "AudioAmbienceZone", "AudioReverbZone", "VisibilityCell" and
/// "VisibilityPortal", in that order. `textureLoader` (may be null) loads the
/// water reflection image.
void ReadWaterAudioVisibilityRecords(Entity& entity, const json& components, TextureLoader* textureLoader);

void ApplyAudioSourceRecord(AudioSource& source, const json& record);
/// Rebuilds the surface mesh from the shoreline, then loads the reflection
/// image when a loader is given.
void ApplyWaterBodyRecord(WaterBody& water, const json& record, TextureLoader* textureLoader);
void ApplyAudioAmbienceZoneRecord(AudioAmbienceZone& zone, const json& record);
void ApplyAudioReverbZoneRecord(AudioReverbZone& zone, const json& record);
void ApplyVisibilityCellRecord(VisibilityCell& cell, const json& record);
void ApplyVisibilityPortalRecord(VisibilityPortal& portal, const json& record);

} // namespace SceneSerialization
} // namespace Solvarin
