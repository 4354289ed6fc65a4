#pragma once

// Field lists of the audio source and the reverb zone, in `RecordFields.h`'s pattern: the scene records
// and the editor's component dictionaries both read and write through them. The source's record keeps its
// bus, event and file as fields of its own (the file is an asset reference, the bus and event are read
// leniently); the dictionary lists all thirteen keys.

#include "Audio/AudioSystem.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Serialization/Fields/RecordFieldsJson.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace Solvarin::SceneSerialization {

inline const char* audioSourceTypeName(AudioSourceType type)
{
    return type == AudioSourceType::StudioEvent ? "StudioEvent" : "File";
}

/// Volume, pitch, loop, play-on-start and 3-D flags, in the order a write applies them.
template<typename S, typename V> void audioSourceMixFields(S& s, V&& visit)
{
    visit("volume", s.volume, [&s](auto v) { s.setVolume(v); });
    visit("pitch", s.pitch, [&s](auto v) { s.setPitch(v); });
    visit("looping", s.looping, [&s](auto v) { s.setLooping(v); });
    visit("playOnStart", s.playOnStart);
    visit("spatial", s.spatial, [&s](auto v) { s.setSpatial(v); });
}

/// Streaming and the 3-D range: the minimum before the maximum, since it may raise the stored maximum.
template<typename S, typename V> void audioSourceRangeFields(S& s, V&& visit)
{
    visit("stream", s.stream, [&s](auto v) { s.setStreaming(v); });
    visit("minDistance", s.minDistance, [&s](auto v) { s.setMinDistance(v); });
    visit("maxDistance", s.maxDistance, [&s](auto v) { s.setMaxDistance(v); });
    visit("rolloff", s.rolloff, [&s](auto v) { s.setRolloff(v); });
}

/// The source as its scene record lists it; the record's "bus", "event" and "file" are its own.
struct AudioSourceKind {
    using Component = AudioSource;
    static constexpr const char* key = "AudioSource";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        // Exact; an absent type resets a studio-event source to a file source.
        visit("sourceType", std::string(audioSourceTypeName(s.sourceType)),
            [&s](const auto& v) {
                s.setSourceType(v == "StudioEvent" ? AudioSourceType::StudioEvent : AudioSourceType::File);
            },
            AbsentAs<std::string> {"File"});
        audioSourceMixFields(s, visit);
        audioSourceRangeFields(s, visit);
    }
};

/// The source as the editor's dictionary names it: thirteen keys, the type and bus compared without
/// regard to case.
struct AudioSourceDictionaryKind {
    using Component = AudioSource;
    static constexpr const char* key = "AudioSource";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit("sourceType", std::string(audioSourceTypeName(s.sourceType)), [&s](const auto& v) {
            std::string lower = v;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                [](unsigned char c) { return char(std::tolower(c)); });
            s.setSourceType(lower == "studioevent" ? AudioSourceType::StudioEvent : AudioSourceType::File);
        });
        visit("filePath", s.filePath, [&s](const auto& v) { s.setFilePath(v); });
        visit("eventPath", s.eventPath, [&s](const auto& v) { s.setEventPath(v); });
        audioSourceMixFields(s, visit);
        visit("bus", std::string(AudioSystem::audioBusToString(s.bus)),
            [&s](const auto& v) { s.setBus(AudioSystem::audioBusFromString(v)); });
        audioSourceRangeFields(s, visit);
    }
};

/// The zone's snapshot, box and blend, with their floors. Documents and dictionaries name the snapshot
/// differently.
template<typename S, typename V> void reverbZoneFields(S& s, V&& visit, const char* snapshotKey)
{
    visit(snapshotKey, s.snapshot);
    visit("size", s.size, [&s](const auto& v) { s.setSize(v); });
    visit("center", s.center);
    visit("blendDistance", s.blendDistance, [&s](auto v) { s.setBlendDistance(v); });
    visit("fadeTime", s.fadeTime, [&s](auto v) { s.setFadeTime(v); });
    visit("priority", s.priority, [&s](auto v) { s.setPriority(v); });
}

struct AudioReverbZoneKind {
    using Component = AudioReverbZone;
    static constexpr const char* key = "AudioReverbZone";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        reverbZoneFields(s, visit, "snapshot");
    }
};

/// The zone as the editor's dictionary names it: seven keys, "weight" read only.
struct AudioReverbZoneDictionaryKind {
    using Component = AudioReverbZone;
    static constexpr const char* key = "AudioReverbZone";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        reverbZoneFields(s, visit, "snapshotPath");
        // The zone computes its weight each frame from the listener; a write leaves it to that.
        visit("weight", s.weight, [](auto) { });
    }
};

} // namespace Solvarin::SceneSerialization
