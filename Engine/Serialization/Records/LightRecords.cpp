#include "Serialization/Records/LightRecords.h"

#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"

#include <cstdint>

namespace Solvarin::SceneSerialization {

namespace {

using namespace RecordValues;

json lightRecord(const Light& light, bool runtimeSaveState)
{
    json splits = json::array();
    for (float split : light.cascadeSplits)
        splits.push_back(double(split));
    json r = {
        {"type", static_cast<int32_t>(light.type)},
        {"color", Vec3ToJson(light.color)},
        {"temperatureK", double(light.temperatureK)},
        {"intensity",
            double(!runtimeSaveState && light.heldIntensity >= 0.0f ? light.heldIntensity : light.intensity)},
        {"intensityUnit", light.intensityUnit},
        {"range", double(light.range)},
        {"directLightBoxCenter", Vec3ToJson(light.directLightBoxCenter)},
        {"directLightBoxSize", Vec3ToJson(light.directLightBoxSize)},
        {"directLightBoxFade", double(light.directLightBoxFade)},
        {"spotAngle", double(light.spotAngle)},
        {"innerSpotAngle", double(light.innerSpotAngle)},
        {"areaSize", Vec2ToJson(light.areaSize)},
        {"sourceRadius", double(light.sourceRadius)},
        {"sourceLength", double(light.sourceLength)},
        {"falloff", light.falloff},
        {"castsShadows", light.castsShadows},
        {"softShadows", light.softShadows},
        {"shadowResolution", light.shadowResolution},
        {"shadowQuality", light.shadowQuality},
        {"useCustomShadowResolution", light.useCustomShadowResolution},
        {"shadowBias", double(light.shadowBias)},
        {"shadowBiasWorldSpace", light.shadowBiasWorldSpace},
        {"sourceAngleDegrees", double(light.sourceAngleDegrees)},
        {"shadowNormalBias", double(light.shadowNormalBias)},
        {"shadowNearPlane", double(light.shadowNearPlane)},
        {"shadowFarPlane", double(light.shadowFarPlane)},
        {"penumbra", double(light.penumbra)},
        {"contactShadows", light.contactShadows},
        {"cascadeCount", static_cast<uint32_t>(light.cascadeCount)},
        {"cascadeSplits", std::move(splits)},
        {"volumetric", light.volumetric},
        {"volumetricAnisotropy", double(light.volumetricAnisotropy)},
        {"volumetricIntensity", double(light.volumetricIntensity)},
        {"volumetricEmissiveEntity", light.volumetricEmissiveEntity},
        {"excludeFirstPerson", light.excludeFirstPerson},
        {"cameraMounted", light.cameraMounted},
        {"contributeToStaticBake", light.contributeToStaticBake},
        {"mobility", light.mobility},
        {"shadowmaskChannel", light.shadowmaskChannel},
    };
    if (runtimeSaveState)
        r["runtimeSuppressed"] = light.runtimeSuppressed;
    return r;
}

// Only a directional light may be the main light; a light that stops being
// one gives the role up, and a new sun takes it when nobody holds it.
void applyLightType(Light& light, int32_t type)
{
    if (type == static_cast<int32_t>(light.type))
        return;
    light.type = static_cast<Light::Type>(type);
    if (type != 0 && Light::s_MainLight == &light)
        Light::s_MainLight = nullptr;
    else if (type == 0 && !Light::s_MainLight)
        Light::s_MainLight = &light;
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
    light.intensityUnit = readChecked(r, "intensityUnit", light.intensityUnit);
    light.range = atLeastZero(readChecked(r, "range", light.range));
    if (const json* center = find(r, "directLightBoxCenter"))
        light.directLightBoxCenter = JsonToVec3(*center, light.directLightBoxCenter);
    if (const json* size = find(r, "directLightBoxSize")) {
        const Math::Vector3 s = JsonToVec3(*size, light.directLightBoxSize);
        light.directLightBoxSize = {atLeastZero(s.x), atLeastZero(s.y), atLeastZero(s.z)};
    }
    light.directLightBoxFade = atLeastZero(readChecked(r, "directLightBoxFade", light.directLightBoxFade));
    light.spotAngle = clampTo(readChecked(r, "spotAngle", light.spotAngle), 0.0f, 180.0f);
    light.innerSpotAngle
        = clampTo(readChecked(r, "innerSpotAngle", light.innerSpotAngle), 0.0f, light.spotAngle);
    if (const json* area = find(r, "areaSize"))
        light.setAreaSize(readVec2(*area, light.areaSize));
    light.sourceRadius = atLeastZero(readChecked(r, "sourceRadius", light.sourceRadius));
    light.sourceLength = atLeastZero(readChecked(r, "sourceLength", light.sourceLength));
    light.falloff = readChecked(r, "falloff", light.falloff);
    light.castsShadows = readChecked(r, "castsShadows", light.castsShadows);
    light.softShadows = readChecked(r, "softShadows", light.softShadows);
    light.shadowResolution = readChecked(r, "shadowResolution", light.shadowResolution);
    light.shadowQuality = readChecked(r, "shadowQuality", light.shadowQuality);
    light.useCustomShadowResolution
        = readChecked(r, "useCustomShadowResolution", light.useCustomShadowResolution);
    light.shadowBias = readChecked(r, "shadowBias", light.shadowBias);
    // Older documents hold a normalised-depth bias and lack the key; a
    // checkpoint's cut-down record lacks it too but must not change the light.
    light.shadowBiasWorldSpace = readChecked(
        r, "shadowBiasWorldSpace", kind == SceneRecordKind::Checkpoint && light.shadowBiasWorldSpace);
    const float sourceAngle = readChecked(r, "sourceAngleDegrees", light.sourceAngleDegrees);
    if (std::isfinite(sourceAngle))
        light.sourceAngleDegrees = clampTo(sourceAngle, 0.0f, 10.0f);
    light.shadowNormalBias = readChecked(r, "shadowNormalBias", light.shadowNormalBias);
    if (r.contains("shadowNearPlane") || r.contains("shadowFarPlane"))
        light.setShadowRange(readChecked(r, "shadowNearPlane", light.shadowNearPlane),
            readChecked(r, "shadowFarPlane", light.shadowFarPlane));
    light.penumbra = atLeastZero(readChecked(r, "penumbra", light.penumbra));
    light.contactShadows = readChecked(r, "contactShadows", light.contactShadows);
    light.setCascadeCount(readChecked(r, "cascadeCount", light.cascadeCount));
    if (const json* splits = find(r, "cascadeSplits"); splits && splits->is_array() && splits->size() == 4)
        light.setCascadeSplits({DocumentValues::readFloat((*splits)[0], light.cascadeSplits[0]),
            DocumentValues::readFloat((*splits)[1], light.cascadeSplits[1]),
            DocumentValues::readFloat((*splits)[2], light.cascadeSplits[2]),
            DocumentValues::readFloat((*splits)[3], light.cascadeSplits[3])});
    light.volumetric = readChecked(r, "volumetric", light.volumetric);
    light.volumetricAnisotropy
        = clampTo(readChecked(r, "volumetricAnisotropy", light.volumetricAnisotropy), -0.99f, 0.99f);
    light.volumetricIntensity
        = clampTo(readChecked(r, "volumetricIntensity", light.volumetricIntensity), 0.0f, 4.0f);
    light.volumetricEmissiveEntity
        = readChecked(r, "volumetricEmissiveEntity", light.volumetricEmissiveEntity);
    light.excludeFirstPerson = readChecked(r, "excludeFirstPerson", light.excludeFirstPerson);
    light.cameraMounted = readChecked(r, "cameraMounted", light.cameraMounted);
    // "bakeToVertexLighting" is the flag's older name.
    const bool legacyBake = readChecked(r, "bakeToVertexLighting", light.contributeToStaticBake);
    light.contributeToStaticBake = readChecked(r, "contributeToStaticBake", legacyBake);
    light.mobility = readChecked(r, "mobility", light.mobility);
    const int32_t channel = readChecked(r, "shadowmaskChannel", light.shadowmaskChannel);
    light.shadowmaskChannel = channel < -1 ? -1 : channel > 3 ? 3 : channel;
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
