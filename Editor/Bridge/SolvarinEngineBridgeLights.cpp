// The light dictionary: read through the light's field list, written key by key in the list's order with
// the defaults a change of type brings between the groups.

#include "Bridge/SolvarinEngineBridge.h"

#include "Bridge/LightDictionary.h"
#include "Core/UUID.h"
#include "Host/ActiveScene.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/Fields/LightFields.h"
#include "Serialization/Fields/RecordFields.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace Solvarin {

namespace {

using Json = nlohmann::json;

/// A number (booleans count as numbers) as a double; none for another kind.
std::optional<double> lightDictNumber(const Json& info, const char* key)
{
    const auto it = info.find(key);
    if (it == info.end())
        return std::nullopt;
    if (it->is_boolean())
        return it->get<bool>() ? 1.0 : 0.0;
    if (it->is_number())
        return it->get<double>();
    return std::nullopt;
}

/// A number as a 32-bit integer the way a number object answers one: truncated, saturated, NaN as none.
std::optional<int64_t> lightDictInteger(const Json& info, const char* key)
{
    // JSON integers skip the trip through double, which would round values beyond 2^53. Only an
    // unsigned value above INT64_MAX needs the cap before the signed cast.
    const auto it = info.find(key);
    if (it != info.end() && it->is_number_integer())
        return it->is_number_unsigned() ? int64_t(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX))
                                        : it->get<int64_t>();
    const auto number = lightDictNumber(info, key);
    if (!number || std::isnan(*number))
        return std::nullopt;
    // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. The bounds lie just inside
    // the int64 range of about 9.22e18, so infinities and huge values still convert to a defined
    // result.
    return int64_t(std::clamp(*number, -9.0e18, 9.0e18));
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int32_t lightDictInt32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

/// Finite numbers only: nothing that is not finite reaches the light.
std::optional<float> lightDictFloat(const Json& info, const char* key)
{
    const auto number = lightDictNumber(info, key);
    // The range is tested before narrowing: 1e39 is finite as a double but above the largest
    // float, so it counts as absent instead of turning infinite.
    if (!number || !std::isfinite(*number) || std::fabs(*number) > std::numeric_limits<float>::max())
        return std::nullopt;
    return float(*number);
}

/// Applies the present keys of one group of the light's field list, converting numbers to each field's
/// type; values of another kind leave the field alone.
struct LightDictionaryApply {
    // Held by reference, so the dictionary must outlive this object.
    const Json& info;

    // The field's type picks the conversion at compile time. A field type without a branch here
    // stops the build at the static_assert instead of being skipped silently.
    template<typename T> std::optional<T> read(const char* key) const
    {
        if constexpr (std::is_same_v<T, bool>) {
            const auto number = lightDictNumber(info, key);
            return number ? std::optional<bool>(*number != 0.0) : std::nullopt;
        } else if constexpr (std::is_same_v<T, int32_t>) {
            const auto number = lightDictInteger(info, key);
            return number ? std::optional<int32_t>(lightDictInt32(*number)) : std::nullopt;
        } else if constexpr (std::is_same_v<T, float>) {
            return lightDictFloat(info, key);
        } else if constexpr (std::is_same_v<T, Math::Vector2>) {
            const auto it = info.find(key);
            if (it == info.end() || !it->is_array() || it->size() < 2)
                return std::nullopt;
            // lightDictFloat looks values up by key, so the two elements are wrapped in a small
            // object to get the same finite check. Both must pass or the field stays as it was;
            // elements after the second are ignored.
            const Json pair = {{"x", (*it)[0]}, {"y", (*it)[1]}};
            const auto x = lightDictFloat(pair, "x");
            const auto y = lightDictFloat(pair, "y");
            return x && y ? std::optional<Math::Vector2>(Math::Vector2(*x, *y)) : std::nullopt;
        } else {
            static_assert(std::is_same_v<T, std::string>);
            const auto it = info.find(key);
            return it != info.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>())
                                                       : std::nullopt;
        }
    }

    template<typename T> void operator()(const char* key, T& field) const
    {
        if (const auto v = read<T>(key))
            field = *v;
    }
    // For fields that must go through a setter: the current value only supplies the type to read,
    // and the new one is handed to the callback.
    template<typename T, typename Set> void operator()(const char* key, const T&, Set&& set) const
    {
        if (const auto v = read<T>(key))
            set(*v);
    }
};

bool isAreaLight(const Light& light)
{
    return light.type == Light::Type::RectArea || light.type == Light::Type::DiskArea;
}

/// The sizes, unit and shadow softness an area light keeps (the given keys, applied later, win).
void applyAreaDefaults(Light& light, const Json& info, bool typeChanged)
{
    // Presence alone counts here: an "areaSize" of the wrong kind still turns off the type-change
    // sizes below.
    const bool sized = info.contains("areaSize");
    Math::Vector2 size = light.areaSize;
    if (light.type == Light::Type::DiskArea) {
        // A disk takes one side from x for both axes. With x at 0.1, a change of type without a
        // given size yields 0.5, while any other edit raises it to the 0.25 minimum.
        const float side = typeChanged && !sized ? (size.x < 0.25f ? 0.5f : size.x) : std::max(size.x, 0.25f);
        size = {side, side};
    } else if (typeChanged && !sized && (size.x < 0.25f || size.y < 0.25f)) {
        // One side that is too small replaces both, so a degenerate rectangle starts at 1 by 0.5
        // and not as a thin strip.
        size = {1.0f, 0.5f};
    } else {
        size = {std::max(size.x, 0.25f), std::max(size.y, 0.25f)};
    }
    light.setAreaSize(size);
    if (typeChanged && !info.contains("intensityUnit") && light.intensityUnit == 0)
        light.intensityUnit = 1;
    // Unlike the unit, these two do not wait for a change of type: each dictionary applied to an
    // area light without the key puts contact shadows off and soft shadows on.
    if (!info.contains("contactShadows"))
        light.contactShadows = false;
    if (!info.contains("softShadows"))
        light.softShadows = true;
}

/// Shadows on after a change into a local or area type, at a resolution and penumbra that suit it.
void applyShadowDefaults(Light& light, const Json& info)
{
    if (!info.contains("castsShadows") && !light.castsShadows)
        light.castsShadows = true;
    const bool area = isAreaLight(light);
    // Only ever raises the value: 1024 stays for a point-like light but becomes 2048 for an area
    // light.
    if (!info.contains("shadowResolution"))
        light.shadowResolution = std::max<uint32_t>(light.shadowResolution, area ? 2048u : 512u);
    if (area && !info.contains("penumbra"))
        light.penumbra = std::max(light.penumbra, 2.0f);
}

} // namespace

// Null covers a missing scene, text that does not parse, an unknown entity and an entity without a
// light. The bridge methods look the light up anew in each call and do not keep the pointer.
Light* GetLightByUUID(const std::string& uuidText)
{
    Scene* scene = activeScene();
    UUID uuid;
    if (!scene || !UUID::TryParse(uuidText, uuid))
        return nullptr;
    Entity* entity = scene->findEntity(uuid);
    return entity ? entity->getComponent<Light>() : nullptr;
}

// The order matters: the type comes first because the area and shadow defaults depend on it, and
// the explicit shadow keys come after those defaults so that they have the last word. Keys that
// are absent or of the wrong kind leave their field to the defaults or to its old value.
void ApplyLightDictionary(Light& light, const Json& info)
{
    using namespace SceneSerialization;
    const LightDictionaryApply apply {info};
    bool typeChanged = false;
    if (const auto type = lightDictInteger(info, "type"); type && *type >= 0 && *type <= 4) {
        // Compared before applyLightType, while the light still holds its old type. A number
        // outside 0 to 4 is ignored and counts as no change.
        typeChanged = *type != static_cast<int64_t>(light.type);
        applyLightType(light, int32_t(*type));
    }
    // Runs before the colour, so a dictionary that carries both ends with the given colour.
    if (const auto kelvin = lightDictFloat(info, "temperatureK"))
        light.setColorTemperature(*kelvin);
    if (const auto it = info.find("color"); it != info.end() && it->is_array() && it->size() == 3) {
        const Json rgb = {{"r", (*it)[0]}, {"g", (*it)[1]}, {"b", (*it)[2]}};
        const auto r = lightDictFloat(rgb, "r");
        const auto g = lightDictFloat(rgb, "g");
        const auto b = lightDictFloat(rgb, "b");
        if (r && g && b)
            light.color = {*r, *g, *b};
    }
    // A negative intensity is ignored, not clamped to zero.
    if (const auto intensity = lightDictFloat(info, "intensity"); intensity && *intensity >= 0.0f)
        light.intensity = *intensity;
    lightShapeFields(light, apply);
    if (isAreaLight(light))
        applyAreaDefaults(light, info, typeChanged);
    if (typeChanged && light.type != Light::Type::Directional)
        applyShadowDefaults(light, info);

    apply("castsShadows", light.castsShadows);
    if (const auto resolution = lightDictInteger(info, "shadowResolution"))
        light.shadowResolution = uint32_t(std::clamp<int64_t>(*resolution, 256, 8192));
    lightShadowFields(light, apply);
    apply("shadowBiasWorldSpace", light.shadowBiasWorldSpace);
    // Both planes go to the setter together, the missing one filled in from the light, so it sees
    // the final pair and not a new near plane against an old far plane.
    const auto nearPlane = lightDictFloat(info, "shadowNearPlane");
    const auto farPlane = lightDictFloat(info, "shadowFarPlane");
    if (nearPlane || farPlane)
        light.setShadowRange(
            nearPlane.value_or(light.shadowNearPlane), farPlane.value_or(light.shadowFarPlane));

    lightScatterFields(light, apply);
    // Only the low byte reaches the setter: 260 arrives as 4 and -1 as 255.
    if (const auto count = lightDictInteger(info, "cascadeCount"))
        light.setCascadeCount(uint8_t(uint64_t(*count) & 0xffu));
    if (const auto it = info.find("cascadeSplits"); it != info.end() && it->is_array()) {
        // Starting from the current splits lets a short or partly invalid array change just its
        // good entries: [10, null, 50] writes the first and third and keeps the other two.
        std::array<float, 4> splits = light.cascadeSplits;
        for (size_t i = 0; i < std::min<size_t>(it->size(), 4); ++i)
            if (const auto split = lightDictFloat(Json {{"s", (*it)[i]}}, "s"))
                splits[i] = *split;
        light.setCascadeSplits(splits);
    }
    apply("cookieIndex", light.cookieIndex);
    apply("iesIndex", light.iesIndex);
    // Both keys write the same field; when both are present, "contributeToStaticBake" wins.
    const char* bakeKey
        = info.contains("contributeToStaticBake") ? "contributeToStaticBake" : "bakeToVertexLighting";
    apply(bakeKey, light.contributeToStaticBake);
    if (const auto mobility = lightDictInteger(info, "mobility"))
        light.mobility = int32_t(std::clamp<int64_t>(*mobility, 0, 2));
    lightShadowmaskField(light, apply);
}

Json LightDictionary(const Light& light)
{
    Json info = Json::object();
    SceneSerialization::LightDictionaryKind::fields(light, SceneSerialization::FieldWriter {info});
    return info;
}

Json SolvarinEngineBridge::listLights()
{
    return performSyncObject([]() -> Json {
        // Created as an array up front, so that without a scene the caller gets an empty list and
        // not a JSON null.
        Json lights = Json::array();
        if (Scene* scene = activeScene())
            for (const auto& entity : scene->getEntities())
                if (const Light* light = entity->getComponent<Light>())
                    lights.push_back({{"uuid", entity->getUUIDString()}, {"name", entity->getName()},
                        {"type", static_cast<int32_t>(light->type)}});
        return lights;
    });
}

Json SolvarinEngineBridge::getLightInfo(const std::string& uuid)
{
    return performSyncObject([&]() -> Json {
        const Light* light = GetLightByUUID(uuid);
        // An empty object stands for an unknown light, so callers can tell it from a real one by
        // the missing keys.
        return light ? LightDictionary(*light) : Json::object();
    });
}

bool SolvarinEngineBridge::setLightInfo(const std::string& uuid, const Json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        Light* light = GetLightByUUID(uuid);
        if (!light || !info.is_object())
            return false;
        ApplyLightDictionary(*light, info);
        return true;
    });
}

} // namespace Solvarin
