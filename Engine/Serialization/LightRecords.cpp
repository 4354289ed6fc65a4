#include "Serialization/LightRecords.h"

#include "Scene/Components/Light.h"
#include "Scene/Entity.h"
#include "Serialization/RecordValues.h"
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
        {"intensity", double(light.intensity)},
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
    applyLightType(light, r.value("type", static_cast<int32_t>(light.type)));
    // Temperature first, so a stored colour wins over the derived one.
    if (r.contains("temperatureK"))
        light.setColorTemperature(r.value("temperatureK", light.temperatureK));
    if (const json* color = find(r, "color"))
        light.color = JsonToVec3(*color, light.color);
    light.intensity = atLeastZero(r.value("intensity", light.intensity));
    light.intensityUnit = r.value("intensityUnit", light.intensityUnit);
    light.range = atLeastZero(r.value("range", light.range));
    if (const json* center = find(r, "directLightBoxCenter"))
        light.directLightBoxCenter = JsonToVec3(*center, light.directLightBoxCenter);
    if (const json* size = find(r, "directLightBoxSize")) {
        const Math::Vector3 s = JsonToVec3(*size, light.directLightBoxSize);
        light.directLightBoxSize = {atLeastZero(s.x), atLeastZero(s.y), atLeastZero(s.z)};
    }
    light.directLightBoxFade = atLeastZero(r.value("directLightBoxFade", light.directLightBoxFade));
    light.spotAngle = clampTo(r.value("spotAngle", light.spotAngle), 0.0f, 180.0f);
    light.innerSpotAngle = clampTo(r.value("innerSpotAngle", light.innerSpotAngle), 0.0f, light.spotAngle);
    if (const json* area = find(r, "areaSize"))
        light.setAreaSize(readVec2(*area, light.areaSize));
    light.sourceRadius = atLeastZero(r.value("sourceRadius", light.sourceRadius));
    light.sourceLength = atLeastZero(r.value("sourceLength", light.sourceLength));
    light.falloff = r.value("falloff", light.falloff);
    light.castsShadows = r.value("castsShadows", light.castsShadows);
    light.softShadows = r.value("softShadows", light.softShadows);
    light.shadowResolution = r.value("shadowResolution", light.shadowResolution);
    light.shadowQuality = r.value("shadowQuality", light.shadowQuality);
    light.useCustomShadowResolution = r.value("useCustomShadowResolution", light.useCustomShadowResolution);
    light.shadowBias = r.value("shadowBias", light.shadowBias);
    // Older documents hold a normalised-depth bias and lack the key; a
    // checkpoint's cut-down record lacks it too but must not change the light.
    light.shadowBiasWorldSpace
        = r.value("shadowBiasWorldSpace", kind == SceneRecordKind::Checkpoint && light.shadowBiasWorldSpace);
    const float sourceAngle = r.value("sourceAngleDegrees", light.sourceAngleDegrees);
    if (std::isfinite(sourceAngle))
        light.sourceAngleDegrees = clampTo(sourceAngle, 0.0f, 10.0f);
    light.shadowNormalBias = r.value("shadowNormalBias", light.shadowNormalBias);
    if (r.contains("shadowNearPlane") || r.contains("shadowFarPlane"))
        light.setShadowRange(r.value("shadowNearPlane", light.shadowNearPlane),
            r.value("shadowFarPlane", light.shadowFarPlane));
    light.penumbra = atLeastZero(r.value("penumbra", light.penumbra));
    light.contactShadows = r.value("contactShadows", light.contactShadows);
    light.setCascadeCount(readChecked(r, "cascadeCount", light.cascadeCount));
    if (const json* splits = find(r, "cascadeSplits"); splits && splits->is_array() && splits->size() == 4)
        light.setCascadeSplits({(*splits)[0].get<float>(), (*splits)[1].get<float>(),
            (*splits)[2].get<float>(), (*splits)[3].get<float>()});
    light.volumetric = r.value("volumetric", light.volumetric);
    light.volumetricAnisotropy
        = clampTo(r.value("volumetricAnisotropy", light.volumetricAnisotropy), -0.99f, 0.99f);
    light.volumetricIntensity
        = clampTo(r.value("volumetricIntensity", light.volumetricIntensity), 0.0f, 4.0f);
    light.volumetricEmissiveEntity = r.value("volumetricEmissiveEntity", light.volumetricEmissiveEntity);
    light.excludeFirstPerson = r.value("excludeFirstPerson", light.excludeFirstPerson);
    light.cameraMounted = r.value("cameraMounted", light.cameraMounted);
    // "bakeToVertexLighting" is the flag's older name.
    const bool legacyBake = r.value("bakeToVertexLighting", light.contributeToStaticBake);
    light.contributeToStaticBake = r.value("contributeToStaticBake", legacyBake);
    light.mobility = r.value("mobility", light.mobility);
    const int32_t channel = r.value("shadowmaskChannel", light.shadowmaskChannel);
    light.shadowmaskChannel = channel < -1 ? -1 : channel > 3 ? 3 : channel;
    light.runtimeSuppressed = r.value("runtimeSuppressed", light.runtimeSuppressed);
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

const SceneRecordType kRows[] = {
    {"Light", SceneRecordWriteSlot::Light,
        [](SceneRecordWriter& w) { WriteLightRecord(w.entity, w.components, w.options); },
        SceneRecordReadSlot::Light,
        [](SceneRecordReader& r) { ApplyLightRecord(r.entity, r.components, r.kind); }, kLightReferences},
};

const SceneRecordTable::Registrar s_rows(kRows);

} // namespace

} // namespace Solvarin::SceneSerialization
