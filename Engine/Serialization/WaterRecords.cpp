/*
 * Converts a water component to and from its JSON scene record and registers both directions with
 * the scene record table. The row at the end holds two lambdas that forward to the entity-level
 * functions, which in turn leave the field work to WaterBodyRecord and ApplyWaterBodyRecord. The
 * writer stores values as the component holds them, while the reader applies the limits, so a
 * record may carry numbers outside the ranges used at run time. Member names have to match on both
 * sides.
 */
#include "Serialization/WaterRecords.h"

#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Components/WaterBody.h"
#include "Scene/Entity.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

#include <stdexcept>

namespace Solvarin::SceneSerialization {

using namespace RecordValues;

// Writers ------------------------------------------------------------------------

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
    // Only the path goes into the record; the reader loads the texture again from it.
    record["reflection"] = SerializeAssetPath(water.reflectionPath, "hdri", false);
    // The reader accepts a point only as an array of exactly two elements, so the form written
    // here has to stay that way.
    json shoreline = json::array();
    for (const Math::Vector2& point : water.shoreline)
        shoreline.push_back(Vec2ToJson(point));
    record["shoreline"] = std::move(shoreline);
    return record;
}

void WriteWaterBodyRecord(const Entity& entity, json& components, const BuildSceneOptions& options)
{
    // An entity without the component leaves `components` untouched. When cooking, the exception
    // from WaterBodyRecord passes through to the caller.
    if (const auto* water = entity.getComponent<WaterBody>())
        components["WaterBody"] = WaterBodyRecord(*water, entity.getName(), options.runtimeCooked);
}

// Readers ------------------------------------------------------------------------

void ApplyWaterBodyRecord(WaterBody& water, const json& record, TextureLoader* textureLoader)
{
    // The component's current value is handed over as the fallback for these fields.
    water.absorption = JsonToVec3(memberOrNull(record, "absorption"), water.absorption);
    water.scattering = JsonToVec3(memberOrNull(record, "scattering"), water.scattering);
    // Clamping follows the read, so the fallback is limited as well: 0.01 becomes 0.045 and 0.9
    // becomes 0.4.
    water.roughness = std::clamp(readChecked(record, "roughness", water.roughness), 0.045f, 0.4f);
    water.normalStrength
        = std::clamp(readChecked(record, "normalStrength", water.normalStrength), 0.0f, 0.25f);
    water.reflectionIntensity
        = std::max(readChecked(record, "reflectionIntensity", water.reflectionIntensity), 0.0f);
    water.reflectionRotation = readChecked(record, "reflectionRotation", water.reflectionRotation);
    // Unlike the fields above, an absent flag becomes false instead of keeping what the component
    // held; `ocean` below does the same.
    water.reflectionBoxProjection = record.value("reflectionBoxProjection", false);
    water.reflectionCaptureOffset
        = JsonToVec3(memberOrNull(record, "reflectionCaptureOffset"), water.reflectionCaptureOffset);
    water.reflectionBoundsSize
        = JsonToVec3(memberOrNull(record, "reflectionBoundsSize"), water.reflectionBoundsSize);
    water.maxDepth = std::max(readChecked(record, "maxDepth", water.maxDepth), 0.05f);
    water.ocean = record.value("ocean", false);
    // The wave fallbacks are fixed numbers, so a record without them resets the component to 8 and
    // 6.
    water.oceanWaveScale = std::clamp(readChecked(record, "oceanWaveScale", 8.0f), 1.0f, 32.0f);
    water.oceanWaveHeight = std::clamp(readChecked(record, "oceanWaveHeight", 6.0f), 0.0f, 64.0f);

    // Iterating a JSON value walks an array's elements, an object's values, a
    // single value once and null not at all.
    water.shoreline.clear();
    for (const json& point : memberOrNull(record, "shoreline"))
        if (point.is_array() && point.size() == 2)
            water.shoreline.emplace_back(DocumentValues::requireFloat(point[0], "A shoreline point"),
                DocumentValues::requireFloat(point[1], "A shoreline point"));
    // Comes after the shoreline and the numeric fields, so whatever it reads from the component is
    // already the record's.
    water.ensureSurfaceMesh();

    // Without this member both the path and the texture stay as they were.
    if (const json* reflection = find(record, "reflection")) {
        const TextureEntry read = ReadTextureEntry(*reflection);
        water.reflectionPath = read.allowed ? resolveAssetPath(read.path) : read.path;
        // A failed or refused load leaves the texture empty: the scene still saves as a source document.
        if (textureLoader && read.allowed && !water.reflectionPath.empty())
            water.reflectionTexture = textureLoader->loadTexture(water.reflectionPath, false, false, false);
    }
}

void ReadWaterBodyRecord(Entity& entity, const json& components, TextureLoader* textureLoader)
{
    // The loader may be null; the path is then restored without loading a texture.
    readRecord<WaterBody>(
        entity, components, "WaterBody", [textureLoader](WaterBody& water, const json& record) {
            ApplyWaterBodyRecord(water, record, textureLoader);
        });
}

namespace {

constexpr SceneRecordReference kWaterReferences[]
    = {{"WaterBody", "playerUUID"}, {"WaterBody", "weatherDirectorUUID"}};

// The name has to match the key that the writer stores under and the reader looks up.
const SceneRecordType kRows[] = {
    {"WaterBody", SceneRecordWriteSlot::Water,
        [](SceneRecordWriter& w) { WriteWaterBodyRecord(w.entity, w.components, w.options); },
        SceneRecordReadSlot::Water,
        [](SceneRecordReader& r) { ReadWaterBodyRecord(r.entity, r.components, r.context.textureLoader); },
        kWaterReferences},
};

// Has to stay below kRows: objects in one source file are initialised in order of definition, so
// the rows exist when this constructor receives them.
const SceneRecordTable::Registrar s_rows(kRows);

} // namespace
} // namespace Solvarin::SceneSerialization
