/*
 * Converts audio sources, ambience zones and reverb zones to JSON records and applies such records
 * to components. Plain fields go through a field list per component, used by both directions; the
 * source's bus, event and file are handled by hand because they need names or asset references.
 * The entity-level functions pick the components or keys that are present, and the tables at the
 * end register them with the scene record and field list tables.
 */
#include "Serialization/Records/AudioRecords.h"

#include "Audio/AudioSystem.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Entity.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/Fields/AudioFields.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

namespace Solvarin::SceneSerialization {

using namespace RecordValues;

namespace {

// Field list for the ambience zone. `S` is a template parameter so one list can take a const or a
// mutable zone. Entries with a third argument supply an assignment that applies a lower limit; the
// others have none.
struct AudioAmbienceZoneKind {
    using Component = AudioAmbienceZone;
    static constexpr const char* key = "AudioAmbienceZone";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        // The limit applies per axis: a size of (0, 2, -1) becomes (0.05, 2, 0.05).
        visit("size", s.size, [&s](const auto& v) { s.size = atLeast(v, 0.05f); });
        visit("center", s.center);
        visit("blendDistance", s.blendDistance, [&s](auto v) { s.blendDistance = std::max(v, 0.0f); });
        // The floor is above zero here, so a fade time of 0 is stored as 0.01.
        visit("fadeTime", s.fadeTime, [&s](auto v) { s.fadeTime = std::max(v, 0.01f); });
        visit("maxVolume", s.maxVolume, [&s](auto v) { s.maxVolume = std::max(v, 0.0f); });
        visit("additionalRegions", s.additionalRegions);
    }
};

} // namespace

// Writers ------------------------------------------------------------------------

json AudioSourceRecord(const AudioSource& source)
{
    json record = writeComponentFields<AudioSourceKind>(source);
    record["bus"] = AudioSystem::audioBusToString(source.bus);
    // Left out when empty; a reader then leaves the component's event path unchanged.
    if (!source.eventPath.empty())
        record["event"] = source.eventPath;
    if (!source.filePath.empty()) {
        json ref = SerializeAssetPath(resolveAssetPath(source.filePath), "audio", false);
        // When no asset reference results, the original, unresolved path is stored as plain text
        // so the file is not lost from the record.
        if (emptyReference(ref))
            record["file"] = source.filePath;
        else
            record["file"] = std::move(ref);
    }
    return record;
}

json AudioAmbienceZoneRecord(const AudioAmbienceZone& zone)
{
    return writeComponentFields<AudioAmbienceZoneKind>(zone);
}

json AudioReverbZoneRecord(const AudioReverbZone& zone)
{
    return writeComponentFields<AudioReverbZoneKind>(zone);
}

void WriteAudioSourceRecord(const Entity& entity, json& components)
{
    if (const auto* source = entity.getComponent<AudioSource>())
        components["AudioSource"] = AudioSourceRecord(*source);
}

// The two zones are independent: an entity may have either, both or neither, and gets a key for
// each one it has.
void WriteAudioZoneRecords(const Entity& entity, json& components)
{
    if (const auto* zone = entity.getComponent<AudioAmbienceZone>())
        components["AudioAmbienceZone"] = AudioAmbienceZoneRecord(*zone);
    if (const auto* zone = entity.getComponent<AudioReverbZone>())
        components["AudioReverbZone"] = AudioReverbZoneRecord(*zone);
}

// Readers ------------------------------------------------------------------------

void ApplyAudioSourceRecord(AudioSource& source, const json& record)
{
    readComponentFields<AudioSourceKind>(source, record);
    // A bus or event of another kind leaves the field.
    if (const json* bus = find(record, "bus"); bus && bus->is_string())
        source.setBus(AudioSystem::audioBusFromString(bus->get<std::string>()));
    if (const json* event = find(record, "event"); event && event->is_string())
        source.setEventPath(event->get<std::string>());
    // Mirrors the two forms the writer produces. An entry that yields a path is resolved against
    // the asset registry; otherwise a string is taken as it stands. Another kind that yields no
    // path leaves the file unchanged.
    if (const json* file = find(record, "file")) {
        const std::string entry = ResolveTextureEntryPath(*file);
        if (!entry.empty())
            source.setFilePath(resolveAssetPath(entry));
        else if (file->is_string())
            source.setFilePath(file->get<std::string>());
    }
}

void ApplyAudioAmbienceZoneRecord(AudioAmbienceZone& zone, const json& record)
{
    readComponentFields<AudioAmbienceZoneKind>(zone, record);
}

void ApplyAudioReverbZoneRecord(AudioReverbZone& zone, const json& record)
{
    readComponentFields<AudioReverbZoneKind>(zone, record);
}

// The component is added only when the key is present, so a document without "AudioSource" leaves
// the entity as it was.
void ReadAudioSourceRecord(Entity& entity, const json& components)
{
    readRecord<AudioSource>(entity, components, "AudioSource", ApplyAudioSourceRecord);
}

void ReadAudioZoneRecords(Entity& entity, const json& components)
{
    readRecord<AudioAmbienceZone>(entity, components, "AudioAmbienceZone", ApplyAudioAmbienceZoneRecord);
    readRecord<AudioReverbZone>(entity, components, "AudioReverbZone", ApplyAudioReverbZoneRecord);
}

namespace {

// The second row serves both zone kinds, although it bears only the ambience key. A separate
// reverb row calling the same functions would write and read both zones twice.
const SceneRecordType kAudioRows[] = {
    {"AudioSource", SceneRecordWriteSlot::AudioSource,
        [](SceneRecordWriter& w) { WriteAudioSourceRecord(w.entity, w.components); },
        SceneRecordReadSlot::AudioSource,
        [](SceneRecordReader& r) { ReadAudioSourceRecord(r.entity, r.components); }},
    {"AudioAmbienceZone", SceneRecordWriteSlot::AudioZones,
        [](SceneRecordWriter& w) { WriteAudioZoneRecords(w.entity, w.components); },
        SceneRecordReadSlot::AudioZones,
        [](SceneRecordReader& r) { ReadAudioZoneRecords(r.entity, r.components); }},
};

const SceneRecordTable::Registrar s_audioRows(kAudioRows);

// Lists the fields of the two zone kinds; the source's kind is not among them.
const ComponentFieldList kAudioFieldLists[]
    = {componentFieldList<AudioAmbienceZoneKind>(), componentFieldList<AudioReverbZoneKind>()};

const ComponentFieldTable::Registrar s_audioFieldLists(kAudioFieldLists);

} // namespace
} // namespace Solvarin::SceneSerialization
