/*
 * Writes and reads a light, combining the LightRecordKind field list with members handled by hand
 * because they depend on the save form, on each other or on older documents. Reading is a fixed
 * sequence in which later steps override earlier ones. Two settings travel in from the table row:
 * the writer's runtimeSaveState and the reader's record kind, which decides what a missing shadow
 * bias flag means.
 */
#include "Serialization/Records/LightRecords.h"

#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Serialization/Fields/LightFields.h"
#include "Serialization/Fields/RecordFields.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

#include <cstdint>

namespace Solvarin::SceneSerialization {

namespace {

using namespace RecordValues;

json lightRecord(const Light& light, bool runtimeSaveState)
{
    json r = writeComponentFields<LightRecordKind>(light);
    r["type"] = static_cast<int32_t>(light.type);
    r["color"] = Vec3ToJson(light.color);
    r["temperatureK"] = double(light.temperatureK);
    // A scene file stores the intensity held back while something drives the light, a runtime save
    // the current one. With intensity 0.3 and heldIntensity 5, the scene file gets 5 and the
    // runtime save 0.3; a negative heldIntensity means no hold, and both get 0.3.
    r["intensity"]
        = double(!runtimeSaveState && light.heldIntensity >= 0.0f ? light.heldIntensity : light.intensity);
    r["shadowBiasWorldSpace"] = light.shadowBiasWorldSpace;
    r["shadowNearPlane"] = double(light.shadowNearPlane);
    r["shadowFarPlane"] = double(light.shadowFarPlane);
    r["cascadeCount"] = static_cast<uint32_t>(light.cascadeCount);
    r["cascadeSplits"] = Vec4ToJson(lightCascadeSplits(light));
    r["contributeToStaticBake"] = light.contributeToStaticBake;
    // Scene files never carry this key, so loading one leaves the light's current flag alone.
    if (runtimeSaveState)
        r["runtimeSuppressed"] = light.runtimeSuppressed;
    return r;
}

void readLight(Light& light, const json& r, SceneRecordKind kind)
{
    applyLightType(light, readChecked(r, "type", static_cast<int32_t>(light.type)));
    // Temperature first, so a stored colour wins over the derived one.
    if (r.contains("temperatureK"))
        light.setColorTemperature(readChecked(r, "temperatureK", light.temperatureK));
    if (const json* color = find(r, "color"))
        light.color = JsonToVec3(*color, light.color);
    light.intensity = atLeastZero(readChecked(r, "intensity", light.intensity));
    // A read intensity is the authored one again; whatever drives the light takes its hold anew.
    light.heldIntensity = -1.0f;
    readComponentFields<LightRecordKind>(light, r);
    // Older documents hold a normalised-depth bias and lack the key; a
    // checkpoint's cut-down record lacks it too but must not change the light.
    light.shadowBiasWorldSpace = readChecked(
        r, "shadowBiasWorldSpace", kind == SceneRecordKind::Checkpoint && light.shadowBiasWorldSpace);
    // The range is set as a pair, and a missing half comes from the light: a record with only a
    // far plane of 50, on a light whose near plane is 0.1, sets 0.1 and 50.
    if (r.contains("shadowNearPlane") || r.contains("shadowFarPlane"))
        light.setShadowRange(readChecked(r, "shadowNearPlane", light.shadowNearPlane),
            readChecked(r, "shadowFarPlane", light.shadowFarPlane));
    light.setCascadeCount(readChecked(r, "cascadeCount", light.cascadeCount));
    // An array of any other length is ignored as a whole. Within four entries, one that cannot be
    // read keeps that split's current value.
    if (const json* splits = find(r, "cascadeSplits"); splits && splits->is_array() && splits->size() == 4)
        light.setCascadeSplits({DocumentValues::readFloat((*splits)[0], light.cascadeSplits[0]),
            DocumentValues::readFloat((*splits)[1], light.cascadeSplits[1]),
            DocumentValues::readFloat((*splits)[2], light.cascadeSplits[2]),
            DocumentValues::readFloat((*splits)[3], light.cascadeSplits[3])});
    // "bakeToVertexLighting" is the flag's older name.
    const bool legacyBake = readChecked(r, "bakeToVertexLighting", light.contributeToStaticBake);
    // The newer key wins, then the older one, then the light's current flag, because each read is
    // the fallback of the next.
    light.contributeToStaticBake = readChecked(r, "contributeToStaticBake", legacyBake);
    light.runtimeSuppressed = readChecked(r, "runtimeSuppressed", light.runtimeSuppressed);
}

} // namespace

void WriteLightRecord(const Entity& entity, json& components, const BuildSceneOptions& options)
{
    if (const auto* light = entity.getComponent<Light>())
        components["Light"] = lightRecord(*light, options.runtimeSaveState);
}

void ApplyLightRecord(Entity& entity, const json& components, SceneRecordKind kind)
{
    if (!components.is_object())
        return;
    if (const json* r = find(components, "Light"))
        readLight(*entity.addComponent<Light>(), *r, kind);
}

namespace {

constexpr SceneRecordReference kLightReferences[] = {{"Light", "volumetricEmissiveEntity"}};

const SceneRecordType kLightRows[] = {
    {"Light", SceneRecordWriteSlot::Light,
        [](SceneRecordWriter& w) { WriteLightRecord(w.entity, w.components, w.options); },
        SceneRecordReadSlot::Light,
        [](SceneRecordReader& r) { ApplyLightRecord(r.entity, r.components, r.kind); }, kLightReferences},
};

const SceneRecordTable::Registrar s_lightRows(kLightRows);

} // namespace

} // namespace Solvarin::SceneSerialization
