#pragma once

// Internal to the scene serializer: the records of the audio source and the audio zones. Not installed.
// Writers add a record to `components` when the entity owns the component, under the component's type
// name. Readers apply each key present in `components` to the entity's component of that type (added when
// missing); a value of the wrong JSON kind raises the library's type error, which ends the document's
// reading.

#include "Serialization/SceneSerializerInternal.h"

#include <string>

namespace Solvarin {

class AudioAmbienceZone;
class AudioReverbZone;
class AudioSource;
class Entity;

namespace SceneSerialization {

/// "AudioSource".
void WriteAudioSourceRecord(const Entity& entity, json& components);
/// "AudioAmbienceZone" and "AudioReverbZone", in that order.
void WriteAudioZoneRecords(const Entity& entity, json& components);

json AudioSourceRecord(const AudioSource& source);
json AudioAmbienceZoneRecord(const AudioAmbienceZone& zone);
json AudioReverbZoneRecord(const AudioReverbZone& zone);

/// "AudioSource".
void ReadAudioSourceRecord(Entity& entity, const json& components);
/// "AudioAmbienceZone" and "AudioReverbZone", in that order.
void ReadAudioZoneRecords(Entity& entity, const json& components);

void ApplyAudioSourceRecord(AudioSource& source, const json& record);
void ApplyAudioAmbienceZoneRecord(AudioAmbienceZone& zone, const json& record);
void ApplyAudioReverbZoneRecord(AudioReverbZone& zone, const json& record);

} // namespace SceneSerialization
} // namespace Solvarin
