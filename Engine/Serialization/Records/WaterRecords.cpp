#include "Serialization/Records/WaterRecords.h"

#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

#include <stdexcept>

namespace Solvarin::SceneSerialization {

using namespace RecordValues;

namespace {

// Called with a dependent argument, so a const writer never instantiates it.
template<typename W, typename Points> void setShoreline(W& water, Points points)
{
    water.shoreline = std::move(points);
    water.ensureSurfaceMesh();
}

// The reflection image is an asset reference loaded through the renderer, so it is read after the list.
// The shoreline comes last: the surface mesh it rebuilds depends on the other fields.
struct WaterBodyKind {
    using Component = WaterBody;
    static constexpr const char* key = "WaterBody";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit("absorption", s.absorption);
        visit("scattering", s.scattering);
        visit("roughness", s.roughness, [&s](auto v) { s.roughness = std::clamp(v, 0.045f, 0.4f); });
        visit("normalStrength", s.normalStrength,
            [&s](auto v) { s.normalStrength = std::clamp(v, 0.0f, 0.25f); });
        visit("reflectionIntensity", s.reflectionIntensity,
            [&s](auto v) { s.reflectionIntensity = std::max(v, 0.0f); });
        visit("reflectionRotation", s.reflectionRotation);
        // An absent flag or wave setting takes the default, whatever the surface held.
        visit("reflectionBoxProjection", s.reflectionBoxProjection, AbsentAs<bool> {false});
        visit("reflectionCaptureOffset", s.reflectionCaptureOffset);
        visit("reflectionBoundsSize", s.reflectionBoundsSize);
        visit("maxDepth", s.maxDepth, [&s](auto v) { s.maxDepth = std::max(v, 0.05f); });
        visit(
            "oceanWaveScale", s.oceanWaveScale,
            [&s](auto v) { s.oceanWaveScale = std::clamp(v, 1.0f, 32.0f); }, AbsentAs<float> {8.0f});
        visit(
            "oceanWaveHeight", s.oceanWaveHeight,
            [&s](auto v) { s.oceanWaveHeight = std::clamp(v, 0.0f, 64.0f); }, AbsentAs<float> {6.0f});
        visit("ocean", s.ocean, AbsentAs<bool> {false});
        visit("shoreline", s.shoreline, [&s](auto v) { setShoreline(s, std::move(v)); });
    }
};

} // namespace

// Writers ------------------------------------------------------------------------

json WaterBodyRecord(const WaterBody& water, const std::string& entityName, bool runtimeCooked)
{
    // A built game cannot load the panorama itself, so a surface without it would cook black.
    if (runtimeCooked && (!water.reflectionTexture || !water.reflectionTexture->handle))
        throw std::runtime_error("Water reflection failed to load; refusing to cook surface '" + entityName
            + "': " + water.reflectionPath);

    json record = writeComponentFields<WaterBodyKind>(water);
    record["reflection"] = SerializeAssetPath(water.reflectionPath, "hdri", false);
    return record;
}

void WriteWaterBodyRecord(const Entity& entity, json& components, const BuildSceneOptions& options)
{
    if (const auto* water = entity.getComponent<WaterBody>())
        components["WaterBody"] = WaterBodyRecord(*water, entity.getName(), options.runtimeCooked);
}

// Readers ------------------------------------------------------------------------

void ApplyWaterBodyRecord(WaterBody& water, const json& record, TextureLoader* textureLoader)
{
    readComponentFields<WaterBodyKind>(water, record);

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
    readRecord<WaterBody>(
        entity, components, "WaterBody", [textureLoader](WaterBody& water, const json& record) {
            ApplyWaterBodyRecord(water, record, textureLoader);
        });
}

namespace {

constexpr SceneRecordReference kWaterReferences[]
    = {{"WaterBody", "playerUUID"}, {"WaterBody", "weatherDirectorUUID"}};

const SceneRecordType kWaterRows[] = {
    {"WaterBody", SceneRecordWriteSlot::Water,
        [](SceneRecordWriter& w) { WriteWaterBodyRecord(w.entity, w.components, w.options); },
        SceneRecordReadSlot::Water,
        [](SceneRecordReader& r) { ReadWaterBodyRecord(r.entity, r.components, r.context.textureLoader); },
        kWaterReferences},
};

const SceneRecordTable::Registrar s_waterRows(kWaterRows);

const ComponentFieldList kWaterFieldLists[] = {componentFieldList<WaterBodyKind>()};

const ComponentFieldTable::Registrar s_waterFieldLists(kWaterFieldLists);

} // namespace
} // namespace Solvarin::SceneSerialization
