/*
 * Converts the audio, water and portal visibility components of an entity to JSON records and
 * back. On saving, the Write functions store the record built from a component under its type
 * name; on loading, readRecord finds that key, adds the component and passes both to the matching
 * Apply function. Writers store field values without clamping them, so the numeric limits visible
 * here act on reading. A missing key often keeps the component's current value, but some fields
 * are reset instead, so applying a record to a used component is not a plain merge. A type error
 * raised midway leaves the fields already applied in place.
 */
#include "Serialization/AudioWaterVisibilityRecords.h"

#include "Assets/AssetDatabase.h"
#include "Scene/Components/AudioAmbienceZone.h"
#include "Scene/Components/AudioReverbZone.h"
#include "Scene/Components/AudioSource.h"
#include "Audio/AudioSystem.h"
#include "Scene/Entity.h"
#include "Rendering/Texture2D.h"
#include "Rendering/TextureLoader.h"
#include "Serialization/AssetReferences.h"
#include "Scene/Components/VisibilityCell.h"
#include "Scene/Components/VisibilityPortal.h"
#include "Scene/Components/WaterBody.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Solvarin::SceneSerialization {

namespace {

const json s_null;

/// The member, or null when absent (also for a record that is not an object:
/// its first plain read raises the type error).
const json& memberOrNull(const json& record, const char* key)
{
    if (!record.is_object())
        return s_null;
    const auto it = record.find(key);
    return it == record.end() ? s_null : *it;
}

// Compares addresses, not values: a key stored with an explicit null counts as present and comes
// back as a pointer to that null, while a missing key gives nullptr.
const json* find(const json& record, const char* key)
{
    const json& value = memberOrNull(record, key);
    return &value == &s_null ? nullptr : &value;
}

/// An integer key. Integers convert as the JSON library converts them; a
/// fractional or out-of-range number is clamped into the type's range first,
/// since converting it directly is undefined.
template<typename Int> Int readInteger(const json& record, const char* key, Int current)
{
    const json* value = find(record, key);
    // Absent keys and numbers that are not floating point go to value(), which returns `current`
    // for a missing key and raises the type error for a record that is not an object.
    if (!value || !value->is_number_float())
        return record.value(key, current);
    const double number = value->get<double>();
    // A NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so
    // the current value is kept.
    if (std::isnan(number))
        return current;
    // The conversion drops the fraction after clamping: for a 32-bit unsigned type 2.9 gives 2,
    // -1.5 gives 0 and 1e12 gives 4294967295.
    return Int(std::clamp(
        number, double(std::numeric_limits<Int>::lowest()), double(std::numeric_limits<Int>::max())));
}

// Raises each component to the floor without regard to sign: with a floor of 0.05, (-2, 0, 3)
// becomes (0.05, 0.05, 3).
Math::Vector3 atLeast(const Math::Vector3& v, float floor)
{
    return {std::max(v.x, floor), std::max(v.y, floor), std::max(v.z, floor)};
}

// Drops the sign before applying the floor, so a mirrored size keeps its extent: with a floor of
// 0.05, (-2, 0, 3) becomes (2, 0.05, 3).
Math::Vector3 absAtLeast(const Math::Vector3& v, float floor)
{
    return {
        std::max(std::fabs(v.x), floor), std::max(std::fabs(v.y), floor), std::max(std::fabs(v.z), floor)};
}

// A string is not treated as empty here, whatever its length; the test covers null and an object
// or array without elements.
bool emptyReference(const json& ref)
{
    return ref.is_null() || ((ref.is_object() || ref.is_array()) && ref.empty());
}

/// Resolved against the asset registry; empty stays empty.
std::string resolveAssetPath(const std::string& path)
{
    return AssetDatabase::getInstance().resolvePath(path);
}

// T is named by the caller and the type of `apply` is deduced, so both plain functions and lambdas
// fit. The component is added before its record is read, so a record of the wrong kind raises with
// the component already on the entity.
template<typename T> void readRecord(Entity& entity, const json& components, const char* key, auto&& apply)
{
    if (const json* record = find(components, key))
        apply(*entity.addComponent<T>(), *record);
}

} // namespace

// Writers ------------------------------------------------------------------------

json AudioSourceRecord(const AudioSource& source)
{
    json record = json::object();
    // Any type other than StudioEvent is written as "File", matching the reader, which takes any
    // text other than "StudioEvent" as a file source.
    record["sourceType"] = source.sourceType == AudioSourceType::StudioEvent ? "StudioEvent" : "File";
    record["volume"] = source.volume;
    record["pitch"] = source.pitch;
    record["looping"] = source.looping;
    record["playOnStart"] = source.playOnStart;
    record["spatial"] = source.spatial;
    record["bus"] = AudioSystem::audioBusToString(source.bus);
    record["stream"] = source.stream;
    record["minDistance"] = source.minDistance;
    record["maxDistance"] = source.maxDistance;
    record["rolloff"] = source.rolloff;
    // The event and the file are written whenever they are set, whichever source type is active,
    // so the path of the inactive type survives a save.
    if (!source.eventPath.empty())
        record["event"] = source.eventPath;
    if (!source.filePath.empty()) {
        json ref = SerializeAssetPath(resolveAssetPath(source.filePath), "audio", false);
        // SerializeAssetPath gives null when the file has neither a GUID nor a project-relative
        // path. The stored text is then written as a plain string, so the record still names the
        // file.
        if (emptyReference(ref))
            record["file"] = source.filePath;
        else
            record["file"] = std::move(ref);
    }
    return record;
}

// The check below comes before any JSON is built and also covers an empty reflectionPath: a cooked
// document requires a loaded reflection on its water bodies.
json WaterBodyRecord(const WaterBody& water, const std::string& entityName, bool runtimeCooked)
{
    // A built game cannot load the panorama itself, so a surface without it would cook black.
    if (runtimeCooked && (!water.reflectionTexture || !water.reflectionTexture->handle))
        throw std::runtime_error("Water reflection failed to load; refusing to cook surface '" + entityName
            + "': " + water.reflectionPath);

    json record = json::object();
    record["absorption"] = Vec3ToJson(water.absorption);
    record["scattering"] = Vec3ToJson(water.scattering);
    record["roughness"] = water.roughness;
    record["normalStrength"] = water.normalStrength;
    record["reflectionIntensity"] = water.reflectionIntensity;
    record["reflectionRotation"] = water.reflectionRotation;
    record["maxDepth"] = water.maxDepth;
    record["ocean"] = water.ocean;
    record["oceanWaveScale"] = water.oceanWaveScale;
    record["oceanWaveHeight"] = water.oceanWaveHeight;
    record["reflectionBoxProjection"] = water.reflectionBoxProjection;
    record["reflectionCaptureOffset"] = Vec3ToJson(water.reflectionCaptureOffset);
    record["reflectionBoundsSize"] = Vec3ToJson(water.reflectionBoundsSize);
    // An empty path is written as null. The reader sees that null as a present key and clears its
    // reflectionPath, whereas a missing key would leave the path alone.
    record["reflection"] = SerializeAssetPath(water.reflectionPath, "hdri", false);
    json shoreline = json::array();
    for (const Math::Vector2& point : water.shoreline)
        shoreline.push_back(Vec2ToJson(point));
    record["shoreline"] = std::move(shoreline);
    return record;
}

json AudioAmbienceZoneRecord(const AudioAmbienceZone& zone)
{
    json record = json::object();
    record["size"] = Vec3ToJson(zone.size);
    record["center"] = Vec3ToJson(zone.center);
    record["blendDistance"] = zone.blendDistance;
    record["fadeTime"] = zone.fadeTime;
    record["maxVolume"] = zone.maxVolume;
    // The key is left out when there are no regions; the reader treats its absence as an empty
    // list, so the round trip holds.
    if (!zone.additionalRegions.empty()) {
        json regions = json::array();
        // Each inner pair starts with a string, so the JSON library builds one object with two
        // keys here rather than nested arrays.
        for (const AudioAmbienceZone::Region& region : zone.additionalRegions)
            regions.push_back({{"center", Vec3ToJson(region.center)}, {"size", Vec3ToJson(region.size)}});
        record["additionalRegions"] = std::move(regions);
    }
    return record;
}

json AudioReverbZoneRecord(const AudioReverbZone& zone)
{
    json record = json::object();
    record["snapshot"] = zone.snapshot;
    record["size"] = Vec3ToJson(zone.size);
    record["center"] = Vec3ToJson(zone.center);
    record["blendDistance"] = zone.blendDistance;
    record["fadeTime"] = zone.fadeTime;
    record["priority"] = zone.priority;
    return record;
}

json VisibilityCellRecord(const VisibilityCell& cell)
{
    json record = json::object();
    record["center"] = Vec3ToJson(cell.center);
    record["size"] = Vec3ToJson(cell.size);
    record["priority"] = cell.priority;
    record["alwaysVisible"] = cell.alwaysVisible;
    record["streamResources"] = cell.streamResources;
    record["preloadDepth"] = cell.preloadDepth;
    record["unloadDelay"] = cell.unloadDelay;
    // Written even when empty, since the reader replaces its positions when the array is present
    // and keeps the old ones when the key is missing.
    json positions = json::array();
    for (const Math::Vector3& position : cell.reflectionCapturePositions)
        positions.push_back(Vec3ToJson(position));
    record["reflectionCapturePositions"] = std::move(positions);
    return record;
}

json VisibilityPortalRecord(const VisibilityPortal& portal)
{
    json record = json::object();
    record["center"] = Vec3ToJson(portal.center);
    // The portal's size has two components, unlike the three of a cell or zone, and its reader
    // takes it apart by index.
    record["size"] = Vec2ToJson(portal.size);
    record["open"] = portal.open;
    record["twoSided"] = portal.twoSided;
    record["autoLink"] = portal.autoLink;
    record["cellA"] = portal.cellA;
    record["cellB"] = portal.cellB;
    record["blockerEntity"] = portal.blockerEntity;
    record["autoLinkDistance"] = portal.autoLinkDistance;
    return record;
}

void WriteAudioSourceRecord(const Entity& entity, json& components)
{
    if (const auto* source = entity.getComponent<AudioSource>())
        components["AudioSource"] = AudioSourceRecord(*source);
}

// The water body comes first, so when its record throws in a cooked build, none of the zone or
// visibility records of this entity have been written.
void WriteWaterAudioVisibilityRecords(
    const Entity& entity, json& components, const BuildSceneOptions& options)
{
    if (const auto* water = entity.getComponent<WaterBody>())
        components["WaterBody"] = WaterBodyRecord(*water, entity.getName(), options.runtimeCooked);
    if (const auto* zone = entity.getComponent<AudioAmbienceZone>())
        components["AudioAmbienceZone"] = AudioAmbienceZoneRecord(*zone);
    if (const auto* zone = entity.getComponent<AudioReverbZone>())
        components["AudioReverbZone"] = AudioReverbZoneRecord(*zone);
    if (const auto* cell = entity.getComponent<VisibilityCell>())
        components["VisibilityCell"] = VisibilityCellRecord(*cell);
    if (const auto* portal = entity.getComponent<VisibilityPortal>())
        components["VisibilityPortal"] = VisibilityPortalRecord(*portal);
}

// Readers ------------------------------------------------------------------------

void ApplyAudioSourceRecord(AudioSource& source, const json& record)
{
    // An absent type resets a studio-event source to a file source.
    const std::string type = record.value("sourceType", std::string());
    source.setSourceType(type == "StudioEvent" ? AudioSourceType::StudioEvent : AudioSourceType::File);
    source.setStreaming(record.value("stream", source.stream));
    // The type is tested before reading, so an "event" that is not a string is ignored, while a
    // "volume" of the wrong kind raises through value().
    if (const json* event = find(record, "event"); event && event->is_string())
        source.setEventPath(event->get<std::string>());
    if (const json* file = find(record, "file")) {
        const std::string entry = ResolveTextureEntryPath(*file);
        if (!entry.empty())
            source.setFilePath(resolveAssetPath(entry));
        else if (file->is_string())
            source.setFilePath(file->get<std::string>());
    }

    source.setVolume(record.value("volume", source.volume));
    source.setPitch(record.value("pitch", source.pitch));
    source.setLooping(record.value("looping", source.looping));
    // Assigned directly, unlike the neighbouring values, which go through the source's setters.
    source.playOnStart = record.value("playOnStart", source.playOnStart);
    source.setSpatial(record.value("spatial", source.spatial));
    if (const json* bus = find(record, "bus"); bus && bus->is_string())
        source.setBus(AudioSystem::audioBusFromString(bus->get<std::string>()));
    // The minimum first: it may raise the stored maximum, which is then the default.
    source.setMinDistance(record.value("minDistance", source.minDistance));
    source.setMaxDistance(record.value("maxDistance", source.maxDistance));
    source.setRolloff(record.value("rolloff", source.rolloff));
}

void ApplyWaterBodyRecord(WaterBody& water, const json& record, TextureLoader* textureLoader)
{
    water.absorption = JsonToVec3(memberOrNull(record, "absorption"), water.absorption);
    water.scattering = JsonToVec3(memberOrNull(record, "scattering"), water.scattering);
    // Out-of-range values are pulled in rather than rejected: a roughness of 0.01 becomes 0.045
    // and 0.9 becomes 0.4.
    water.roughness = std::clamp(record.value("roughness", water.roughness), 0.045f, 0.4f);
    water.normalStrength = std::clamp(record.value("normalStrength", water.normalStrength), 0.0f, 0.25f);
    water.reflectionIntensity
        = std::max(record.value("reflectionIntensity", water.reflectionIntensity), 0.0f);
    water.reflectionRotation = record.value("reflectionRotation", water.reflectionRotation);
    // The fallback is false, not the current value, so a record without this key switches box
    // projection off. The ocean settings below are reset in the same way.
    water.reflectionBoxProjection = record.value("reflectionBoxProjection", false);
    water.reflectionCaptureOffset
        = JsonToVec3(memberOrNull(record, "reflectionCaptureOffset"), water.reflectionCaptureOffset);
    water.reflectionBoundsSize
        = JsonToVec3(memberOrNull(record, "reflectionBoundsSize"), water.reflectionBoundsSize);
    water.maxDepth = std::max(record.value("maxDepth", water.maxDepth), 0.05f);
    water.ocean = record.value("ocean", false);
    // The default stands in for a missing key before the clamp: no key gives 8, a stored 0.5 gives
    // 1 and a stored 100 gives 32.
    water.oceanWaveScale = std::clamp(record.value("oceanWaveScale", 8.0f), 1.0f, 32.0f);
    water.oceanWaveHeight = std::clamp(record.value("oceanWaveHeight", 6.0f), 0.0f, 64.0f);

    // Iterating a JSON value walks an array's elements, an object's values, a
    // single value once and null not at all.
    water.shoreline.clear();
    for (const json& point : memberOrNull(record, "shoreline"))
        if (point.is_array() && point.size() == 2)
            water.shoreline.emplace_back(point[0].get<float>(), point[1].get<float>());
    // Has to follow the loop above, because the mesh is made from the shoreline. It also runs when
    // the record held no usable points.
    water.ensureSurfaceMesh();

    if (const json* reflection = find(record, "reflection")) {
        water.reflectionPath = resolveAssetPath(ResolveTextureEntryPath(*reflection));
        // A failed load leaves the texture empty: the scene still saves as a source document.
        if (textureLoader && !water.reflectionPath.empty())
            water.reflectionTexture = textureLoader->loadTexture(water.reflectionPath, false, false, false);
    }
}

void ApplyAudioAmbienceZoneRecord(AudioAmbienceZone& zone, const json& record)
{
    // Negative extents are not mirrored here: a stored size of (-4, 2, 0) becomes (0.05, 2, 0.05).
    if (const json* size = find(record, "size"))
        zone.size = atLeast(JsonToVec3(*size, zone.size), 0.05f);
    if (const json* center = find(record, "center"))
        zone.center = JsonToVec3(*center, zone.center);
    zone.blendDistance = std::max(record.value("blendDistance", zone.blendDistance), 0.0f);
    // The minimum keeps the fade time above zero: a stored 0 or a negative number becomes 0.01.
    zone.fadeTime = std::max(record.value("fadeTime", zone.fadeTime), 0.01f);
    zone.maxVolume = std::max(record.value("maxVolume", zone.maxVolume), 0.0f);

    // Replaced on every read: a record without regions clears them.
    std::vector<AudioAmbienceZone::Region> regions;
    if (const json* list = find(record, "additionalRegions"); list && list->is_array()) {
        for (const json& element : *list) {
            // Reading stops at the limit, so entries past it are not examined and a malformed one
            // there raises nothing. Skipped non-object entries do not count towards the limit.
            if (regions.size() >= AudioAmbienceZone::kMaxAdditionalRegions)
                break;
            if (!element.is_object())
                continue;
            AudioAmbienceZone::Region region;
            region.center = JsonToVec3(memberOrNull(element, "center"), {0.0f, 0.0f, 0.0f});
            // A region has no earlier value to fall back on, so a size of one unit per axis is
            // passed as the default and the same 0.05 floor as for the main box follows.
            region.size = atLeast(JsonToVec3(memberOrNull(element, "size"), {1.0f, 1.0f, 1.0f}), 0.05f);
            regions.push_back(region);
        }
    }
    // Assigned once the whole list has been read, so an error raised inside the loop leaves the
    // previous regions in place.
    zone.additionalRegions = std::move(regions);
}

void ApplyAudioReverbZoneRecord(AudioReverbZone& zone, const json& record)
{
    zone.snapshot = record.value("snapshot", zone.snapshot);
    // No limit is applied in this function: size, blend distance, fade time and priority are
    // handed to the zone's setters, in contrast to the ambience zone, whose limits are set by its
    // reader.
    if (const json* size = find(record, "size"))
        zone.setSize(JsonToVec3(*size, zone.size));
    if (const json* center = find(record, "center"))
        zone.center = JsonToVec3(*center, zone.center);
    zone.setBlendDistance(record.value("blendDistance", zone.blendDistance));
    zone.setFadeTime(record.value("fadeTime", zone.fadeTime));
    // readInteger accepts a priority stored as a fraction: 2.7 reaches the setter as 2 if the
    // field is an integer.
    zone.setPriority(readInteger(record, "priority", zone.priority));
}

void ApplyVisibilityCellRecord(VisibilityCell& cell, const json& record)
{
    if (const json* center = find(record, "center"))
        cell.center = JsonToVec3(*center, cell.center);
    // The sign is dropped before the floor is applied, so (-4, 3, 0) becomes (4, 3, 0.05); the
    // ambience zone would turn the -4 into 0.05.
    if (const json* size = find(record, "size"))
        cell.size = absAtLeast(JsonToVec3(*size, cell.size), 0.05f);
    cell.priority = readInteger(record, "priority", cell.priority);
    cell.alwaysVisible = record.value("alwaysVisible", cell.alwaysVisible);
    cell.streamResources = record.value("streamResources", cell.streamResources);
    // Two limits in a row: readInteger brings a fractional number into the unsigned range, then
    // the depth is capped at 4. A stored 7.8 becomes 7 and then 4, and -1.5 becomes 0.
    cell.preloadDepth = std::min(readInteger(record, "preloadDepth", cell.preloadDepth), 4u);
    // Kept between 1 and 120: a stored 0 becomes 1 and 300 becomes 120.
    cell.unloadDelay = std::clamp(record.value("unloadDelay", cell.unloadDelay), 1.0f, 120.0f);
    if (const json* list = find(record, "reflectionCapturePositions"); list && list->is_array()) {
        std::vector<Math::Vector3> positions;
        for (const json& element : *list) {
            // Every element is read, so a malformed one raises even past the third.
            const Math::Vector3 position = JsonToVec3(element, {0.0f, 0.0f, 0.0f});
            if (positions.size() < 3)
                positions.push_back(position);
        }
        // Reached once the whole list has been read without an error, so a malformed element
        // leaves the old positions in place. An empty array clears them.
        cell.reflectionCapturePositions = std::move(positions);
    }
}

void ApplyVisibilityPortalRecord(VisibilityPortal& portal, const json& record)
{
    if (const json* center = find(record, "center"))
        portal.center = JsonToVec3(*center, portal.center);
    if (const json* size = find(record, "size")) {
        // Starts from the current size, so a value that is not an array of at least two elements
        // changes nothing except that the sign and minimum rules below still apply. Elements past
        // the second are ignored.
        Math::Vector2 value = portal.size;
        if (size->is_array() && size->size() >= 2)
            value = {(*size)[0].get<float>(), (*size)[1].get<float>()};
        // Each side loses its sign and gets a minimum: [-2, 0] becomes 2 by 0.05.
        portal.size = {std::max(std::fabs(value.x), 0.05f), std::max(std::fabs(value.y), 0.05f)};
    }
    portal.open = record.value("open", portal.open);
    portal.twoSided = record.value("twoSided", portal.twoSided);
    portal.autoLink = record.value("autoLink", portal.autoLink);
    // Entity references stay as written; copies under new identifiers rewrite them elsewhere.
    portal.cellA = record.value("cellA", portal.cellA);
    portal.cellB = record.value("cellB", portal.cellB);
    portal.blockerEntity = record.value("blockerEntity", portal.blockerEntity);
    // The current value is the fallback for a missing key and passes through the clamp too: a
    // stored or current 10 ends as 3.
    portal.autoLinkDistance
        = std::clamp(record.value("autoLinkDistance", portal.autoLinkDistance), 0.05f, 3.0f);
}

void ReadAudioSourceRecord(Entity& entity, const json& components)
{
    readRecord<AudioSource>(entity, components, "AudioSource", ApplyAudioSourceRecord);
}

void ReadWaterAudioVisibilityRecords(Entity& entity, const json& components, TextureLoader* textureLoader)
{
    // readRecord calls its function with the component and the record alone, so the lambda carries
    // the loader along. The pointer may be null, in which case the reflection path is set and no
    // image is loaded.
    readRecord<WaterBody>(
        entity, components, "WaterBody", [textureLoader](WaterBody& water, const json& record) {
            ApplyWaterBodyRecord(water, record, textureLoader);
        });
    // An error in one record ends this function, so the components named further down are then
    // neither added nor read.
    readRecord<AudioAmbienceZone>(entity, components, "AudioAmbienceZone", ApplyAudioAmbienceZoneRecord);
    readRecord<AudioReverbZone>(entity, components, "AudioReverbZone", ApplyAudioReverbZoneRecord);
    readRecord<VisibilityCell>(entity, components, "VisibilityCell", ApplyVisibilityCellRecord);
    readRecord<VisibilityPortal>(entity, components, "VisibilityPortal", ApplyVisibilityPortalRecord);
}

} // namespace Solvarin::SceneSerialization
