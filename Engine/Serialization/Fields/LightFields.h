#pragma once

// The light's field lists, in `RecordFields.h`'s pattern: the scene record and the editor's light
// dictionary read and write the keys they share through the groups below. Each keeps a few keys of its
// own where the two differ: the record's direct-light box, shadow quality, camera mount and held
// intensity; the dictionary's clamped shadow resolution and mobility, cookie and IES indices, and its
// cascade count taken by its low eight bits.

#include "Scene/Components/Lights/Light.h"
#include "Serialization/Fields/RecordFieldsJson.h"
#include "Serialization/Records/RecordValues.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace Solvarin::SceneSerialization {

/// Only a directional light may be the main light; a light that stops being one gives the role up, and a
/// new sun takes it when nobody holds it.
inline void applyLightType(Light& light, int32_t type)
{
    if (type == static_cast<int32_t>(light.type))
        return;
    light.type = static_cast<Light::Type>(type);
    if (type != 0 && Light::s_MainLight == &light)
        Light::s_MainLight = nullptr;
    else if (type == 0 && !Light::s_MainLight)
        Light::s_MainLight = &light;
}

/// Unit, range, falloff, the spot cone, the area and the emitter size, in the order a write applies them.
template<typename S, typename V> void lightShapeFields(S& s, V&& visit)
{
    using RecordValues::atLeastZero;
    using RecordValues::clampTo;
    visit("intensityUnit", s.intensityUnit);
    visit("range", s.range, [&s](auto v) { s.range = atLeastZero(v); });
    visit("falloff", s.falloff);
    visit("spotAngle", s.spotAngle, [&s](auto v) { s.spotAngle = clampTo(v, 0.0f, 180.0f); });
    visit("innerSpotAngle", s.innerSpotAngle,
        [&s](auto v) { s.innerSpotAngle = clampTo(v, 0.0f, s.spotAngle); });
    visit("areaSize", s.areaSize, [&s](const auto& v) { s.setAreaSize(v); });
    visit("sourceRadius", s.sourceRadius, [&s](auto v) { s.sourceRadius = atLeastZero(v); });
    visit("sourceLength", s.sourceLength, [&s](auto v) { s.sourceLength = atLeastZero(v); });
}

/// The shadow switch, the user's resolution flag, both biases and the source angle.
template<typename S, typename V> void lightShadowFields(S& s, V&& visit)
{
    visit("castsShadows", s.castsShadows);
    visit("useCustomShadowResolution", s.useCustomShadowResolution);
    visit("shadowBias", s.shadowBias);
    visit("shadowNormalBias", s.shadowNormalBias);
    visit("sourceAngleDegrees", s.sourceAngleDegrees,
        [&s](auto v) { s.sourceAngleDegrees = RecordValues::clampTo(v, 0.0f, 10.0f); });
}

/// Soft and contact shadows, the penumbra, the fog contribution and the first-person exclusion.
template<typename S, typename V> void lightScatterFields(S& s, V&& visit)
{
    using RecordValues::clampTo;
    visit("softShadows", s.softShadows);
    visit("contactShadows", s.contactShadows);
    visit("penumbra", s.penumbra, [&s](auto v) { s.penumbra = RecordValues::atLeastZero(v); });
    visit("volumetric", s.volumetric);
    visit("volumetricAnisotropy", s.volumetricAnisotropy,
        [&s](auto v) { s.volumetricAnisotropy = clampTo(v, -0.99f, 0.99f); });
    visit("volumetricIntensity", s.volumetricIntensity,
        [&s](auto v) { s.volumetricIntensity = clampTo(v, 0.0f, 4.0f); });
    visit("volumetricEmissiveEntity", s.volumetricEmissiveEntity);
    visit("excludeFirstPerson", s.excludeFirstPerson);
}

template<typename S, typename V> void lightShadowmaskField(S& s, V&& visit)
{
    visit("shadowmaskChannel", s.shadowmaskChannel,
        [&s](auto v) { s.shadowmaskChannel = std::clamp<int32_t>(v, -1, 3); });
}

/// The record's plain fields; its type, colour, intensity, world-space bias, shadow range, cascades, bake
/// flag and run-time suppression are read by hand (they depend on one another or on the record's kind).
struct LightRecordKind {
    using Component = Light;
    static constexpr const char* key = "Light";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        lightShapeFields(s, visit);
        visit("directLightBoxCenter", s.directLightBoxCenter);
        visit("directLightBoxSize", s.directLightBoxSize, [&s](const auto& v) {
            s.directLightBoxSize = {RecordValues::atLeastZero(v.x), RecordValues::atLeastZero(v.y),
                RecordValues::atLeastZero(v.z)};
        });
        visit("directLightBoxFade", s.directLightBoxFade,
            [&s](auto v) { s.directLightBoxFade = RecordValues::atLeastZero(v); });
        lightShadowFields(s, visit);
        visit("shadowResolution", s.shadowResolution);
        visit("shadowQuality", s.shadowQuality);
        lightScatterFields(s, visit);
        visit("cameraMounted", s.cameraMounted);
        visit("mobility", s.mobility);
        lightShadowmaskField(s, visit);
    }
};

inline Math::Vector4 lightCascadeSplits(const Light& light)
{
    return {light.cascadeSplits[0], light.cascadeSplits[1], light.cascadeSplits[2], light.cascadeSplits[3]};
}

/// The editor's light dictionary as its getter lists it, in the order its setter applies the keys. The
/// setter walks the same groups with the type, shadow and area defaults between them.
struct LightDictionaryKind {
    using Component = Light;
    static constexpr const char* key = "Light";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        visit("type", static_cast<int32_t>(s.type));
        visit("enabled", true);
        visit("temperatureK", s.temperatureK);
        visit("color", s.color);
        visit("intensity", s.intensity);
        lightShapeFields(s, visit);
        lightShadowFields(s, visit);
        visit("shadowResolution", s.shadowResolution);
        visit("shadowBiasWorldSpace", s.shadowBiasWorldSpace);
        visit("shadowNearPlane", s.shadowNearPlane);
        visit("shadowFarPlane", s.shadowFarPlane);
        lightScatterFields(s, visit);
        visit("cascadeCount", static_cast<uint32_t>(s.cascadeCount));
        visit("cascadeSplits", lightCascadeSplits(s));
        visit("cookieIndex", s.cookieIndex);
        visit("iesIndex", s.iesIndex);
        visit("contributeToStaticBake", s.contributeToStaticBake);
        visit("mobility", s.mobility);
        lightShadowmaskField(s, visit);
    }
};

} // namespace Solvarin::SceneSerialization
