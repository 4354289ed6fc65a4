/*
 * Mirrors one entity's light record in plain fields and turns edits into small writes. A read goes
 * from `refresh` through the readback to `apply`, which copies the usable keys into their fields,
 * keeps the raw record in `lightData` and calls `onChanged`. Edits set their fields first and then
 * go through `push`, which adds the entity's uuid and hands the change to the bridge. As no write
 * triggers a read, the fields can run ahead of `lightData` until the next `refresh`.
 */
#include "UI/Inspector/Sections/LightInspectorModel.h"

#include "UI/State/EditorState.h"
#include "UI/State/LocalizedText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace Solvarin {

using json = nlohmann::json;

nlohmann::json EditorBridge::getEntityTransformSnapshot(const std::string&)
{
    return json::object();
}

nlohmann::json EditorBridge::getDebugDrawShadowFlags()
{
    return nlohmann::json::object();
}

namespace {

/// A read key: present and a number (booleans are numbers); null for anything else.
const json* lightReadNumber(const json& info, const char* key)
{
    const auto it = info.find(key);
    return it != info.end() && (it->is_number() || it->is_boolean()) ? &*it : nullptr;
}

// Booleans are converted by hand because the JSON library's `get<double>()` throws on them.
double lightReadDouble(const json& v)
{
    return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
}

void lightReadFloat(const json& info, const char* key, float& field)
{
    if (const json* v = lightReadNumber(info, key))
        field = float(lightReadDouble(*v));
}

// For keys whose absence has a meaning of its own: the field falls back to `absent` instead of
// keeping what an earlier read, perhaps of another entity, left there.
void lightReadFloatOr(const json& info, const char* key, float& field, float absent)
{
    field = absent;
    lightReadFloat(info, key, field);
}

void lightReadInteger(const json& info, const char* key, int64_t& field)
{
    const json* v = lightReadNumber(info, key);
    if (!v)
        return;
    // Integers are taken without a detour through double, which would round large values; unsigned
    // ones are capped at INT64_MAX. Other numbers lose their fraction (2.7 gives 2) and are
    // clamped first, since converting an out-of-range double to an integer is undefined. A
    // non-finite one keeps the field.
    if (v->is_number_integer())
        field = v->is_number_unsigned() ? int64_t(std::min<uint64_t>(v->get<uint64_t>(), INT64_MAX))
                                        : v->get<int64_t>();
    else if (const double d = lightReadDouble(*v); std::isfinite(d))
        field = int64_t(std::clamp(d, -9.0e18, 9.0e18));
}

void lightReadBool(const json& info, const char* key, bool& field)
{
    if (const json* v = lightReadNumber(info, key))
        field = lightReadDouble(*v) != 0.0;
}

void lightReadBoolOr(const json& info, const char* key, bool& field, bool absent)
{
    field = absent;
    lightReadBool(info, key, field);
}

/// A list of numbers of exactly `size` entries (or at least, with `atLeast`); none otherwise.
std::optional<std::vector<float>> lightReadList(const json& info, const char* key, size_t size, bool atLeast)
{
    const auto it = info.find(key);
    if (it == info.end() || !it->is_array() || (atLeast ? it->size() < size : it->size() != size))
        return std::nullopt;
    std::vector<float> values;
    // One entry of the wrong kind rejects the whole list, so callers never get a partial one. With
    // `atLeast`, extra entries are ignored: [2, 3, 9] read with size 2 gives {2, 3}.
    for (size_t i = 0; i < size; ++i) {
        const json& entry = (*it)[i];
        if (!entry.is_number() && !entry.is_boolean())
            return std::nullopt;
        values.push_back(float(lightReadDouble(entry)));
    }
    return values;
}

std::string lightTrimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    // The last search cannot fail here, because a non-blank character was already found.
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

/// A list field as the write sends it.
json lightFloatList(const std::vector<float>& values)
{
    json list = json::array();
    for (float v : values)
        list.push_back(v);
    return list;
}

} // namespace

LightInspectorModel::LightInspectorModel(EditorState& editor, std::string uuid, std::vector<EntityInfo> list)
    : entities(std::move(list))
    , m_editor(editor)
    , m_uuid(std::move(uuid))
    , m_readback(editor.bridge(), editor.scheduler())
{
}

// The old entity's values stay in the fields until the new answer arrives, and a key that answer
// lacks may keep its old value even after that.
void LightInspectorModel::setUUID(std::string uuid)
{
    if (uuid == m_uuid)
        return;
    m_uuid = std::move(uuid);
    refresh();
}

void LightInspectorModel::refresh()
{
    m_readback.read(m_uuid, "light", [this](const json& section) { apply(section); });
}

void LightInspectorModel::apply(const json& section)
{
    // Without a filled "info" object nothing changes and `onChanged` is not called.
    const auto found = section.is_object() ? section.find("info") : section.end();
    if (!section.is_object() || found == section.end() || !found->is_object() || found->empty())
        return;
    const json& info = *found;
    // The raw record is kept because `readBackDirectional` judges by the type last read, not by
    // one just chosen.
    lightData = info;
    lightReadInteger(info, "type", typeIndex);
    // The exact sizes asked for here let the setters index `color`, `areaSize` and `cascadeSplits`
    // without checking their length again.
    if (auto rgb = lightReadList(info, "color", 3, false))
        color = std::move(*rgb);
    lightReadFloat(info, "temperatureK", temperature);
    lightReadFloat(info, "intensity", intensity);
    lightReadInteger(info, "intensityUnit", unitIndex);
    lightReadFloat(info, "range", range);
    lightReadInteger(info, "falloff", falloff);
    lightReadFloat(info, "spotAngle", spotAngle);
    lightReadFloat(info, "innerSpotAngle", innerSpotAngle);
    if (auto size = lightReadList(info, "areaSize", 2, true))
        areaSize = std::move(*size);
    lightReadFloat(info, "sourceRadius", sourceRadius);
    lightReadFloat(info, "sourceLength", sourceLength);
    lightReadBool(info, "castsShadows", castsShadows);
    lightReadInteger(info, "shadowResolution", shadowRes);
    lightReadBoolOr(info, "useCustomShadowResolution", customShadowResolution, false);
    lightReadFloat(info, "shadowBias", bias);
    lightReadFloat(info, "shadowNormalBias", normalBias);
    lightReadBoolOr(info, "shadowBiasWorldSpace", shadowBiasWorldSpace, false);
    lightReadFloatOr(info, "sourceAngleDegrees", sourceAngleDegrees, 0.5357f);
    lightReadFloat(info, "shadowNearPlane", shadowNear);
    lightReadFloat(info, "shadowFarPlane", shadowFar);
    lightReadBool(info, "softShadows", softShadows);
    lightReadBool(info, "contactShadows", contactShadows);
    lightReadFloat(info, "penumbra", penumbra);
    lightReadInteger(info, "cascadeCount", cascadeCount);
    if (auto splits = lightReadList(info, "cascadeSplits", 4, false))
        cascadeSplits = std::move(*splits);
    lightReadBool(info, "volumetric", volumetric);
    lightReadFloatOr(info, "volumetricIntensity", volumetricIntensity, 1.0f);
    lightReadFloatOr(info, "volumetricAnisotropy", volumetricAnisotropy, 0.2f);
    const auto source = info.find("volumetricEmissiveEntity");
    volumetricEmissiveEntity = source != info.end() && source->is_string() ? source->get<std::string>() : "";
    // "bakeToVertexLighting" counts only when "contributeToStaticBake" is missing or not a number;
    // when both are present the latter wins.
    if (lightReadNumber(info, "contributeToStaticBake"))
        lightReadBool(info, "contributeToStaticBake", contributeToStaticBake);
    else
        lightReadBool(info, "bakeToVertexLighting", contributeToStaticBake);
    lightReadInteger(info, "mobility", mobility);
    lightReadInteger(info, "shadowmaskChannel", shadowmaskChannel);
    if (onChanged)
        onChanged();
}

void LightInspectorModel::push(json change)
{
    // Assigning a string key on an array or a plain value would throw, so anything but an object
    // is dropped. A "uuid" already in the change is overwritten.
    if (!change.is_object())
        return;
    change["uuid"] = m_uuid;
    m_editor.bridge().setLightInfo(m_uuid, change);
}

void LightInspectorModel::chooseType(int64_t type)
{
    typeIndex = type;
    json change = {{"type", type}};
    // Area types need a usable size. For type 3, {0.2, 0.2} grows to {1, 0.5}; for type 4 both
    // entries become one radius of at least 0.5, so {0.3, 2} gives {0.5, 0.5}.
    if (type == 3) {
        areaSize = {std::max(areaSize[0], 1.0f), std::max(areaSize[1], 0.5f)};
    } else if (type == 4) {
        const float r = std::max(areaSize[0], 0.5f);
        areaSize = {r, r};
    }
    // Unit 0 (Unitless) is replaced by 1 (Lumens) for area types, while another unit stays. Size
    // and unit travel in the same write as the type.
    if (type == 3 || type == 4) {
        if (unitIndex == 0)
            unitIndex = 1;
        change["areaSize"] = lightFloatList(areaSize);
        change["intensityUnit"] = unitIndex;
    }
    push(std::move(change));
}

void LightInspectorModel::setColor(const std::vector<float>& components)
{
    if (components.empty())
        return;
    // With fewer than three components only the first is used, so {0.5, 0.2} becomes {0.5, 0.5,
    // 0.5}. A single non-finite component then rejects the whole edit, leaving field and engine
    // unchanged.
    std::vector<float> rgb = components.size() >= 3
        ? std::vector<float>(components.begin(), components.begin() + 3)
        : std::vector<float>(3, components[0]);
    if (std::any_of(rgb.begin(), rgb.end(), [](float c) { return !std::isfinite(c); }))
        return;
    color = rgb;
    push({{"color", lightFloatList(color)}});
}

void LightInspectorModel::pickColor()
{
    ColorPanelRequest request;
    request.title = "Color";
    request.color = {color[0], color[1], color[2], 1.0f};
    request.showsAlpha = false;
    // A cancelled panel writes nothing. `setColor` does not notify, so `onChanged` is called here
    // to show the picked colour.
    if (const auto chosen = m_editor.dialogs().runColorPanel(request)) {
        setColor({(*chosen)[0], (*chosen)[1], (*chosen)[2]});
        if (onChanged)
            onChanged();
    }
}

void LightInspectorModel::setSpotAngle(float value)
{
    // With an inner angle of 30, a request for 20 is stored and sent as 30; the inner angle itself
    // does not move.
    spotAngle = std::max(value, innerSpotAngle);
    push({{"spotAngle", spotAngle}});
}

void LightInspectorModel::setInnerSpotAngle(float value)
{
    innerSpotAngle = std::min(value, spotAngle);
    push({{"innerSpotAngle", innerSpotAngle}});
}

bool LightInspectorModel::innerAngleUsable() const
{
    // Reads are not clamped, so a negative spot angle can reach the field and would turn the range
    // upside down.
    return std::isfinite(spotAngle) && spotAngle >= 0.0f;
}

void LightInspectorModel::setAreaWidth(float value)
{
    areaSize[0] = value;
    push({{"areaSize", lightFloatList(areaSize)}});
}

void LightInspectorModel::setAreaHeight(float value)
{
    areaSize[1] = value;
    push({{"areaSize", lightFloatList(areaSize)}});
}

void LightInspectorModel::setAreaRadius(float value)
{
    areaSize = {value, value};
    push({{"areaSize", lightFloatList(areaSize)}});
}

void LightInspectorModel::setShadowDistance(float value)
{
    shadowFar = value;
    push({{"shadowNearPlane", shadowNear}, {"shadowFarPlane", shadowFar}});
}

void LightInspectorModel::sendCascadeCount()
{
    push({{"cascadeCount", cascadeCount}});
}

void LightInspectorModel::setCascadeSplit(size_t index, float value)
{
    if (index >= cascadeSplits.size())
        return;
    cascadeSplits[index] = value;
    push({{"cascadeSplits", lightFloatList(cascadeSplits)}});
}

bool LightInspectorModel::readBackDirectional() const
{
    const auto it = lightData.find("type");
    // False before the first read, when `lightData` is still an empty object.
    return it != lightData.end() && it->is_number_integer() && it->get<int64_t>() == 0;
}

void LightInspectorModel::setEmissiveSource(const std::string& uuid)
{
    volumetricEmissiveEntity = uuid;
    push({{"volumetricEmissiveEntity", uuid}});
    showEmissivePicker = false;
}

std::string LightInspectorModel::emissiveSourceName() const
{
    if (volumetricEmissiveEntity.empty())
        return "Own Mesh / Light Color";
    for (const EntityInfo& entity : entities)
        if (entity.uuid == volumetricEmissiveEntity)
            return entity.name;
    return volumetricEmissiveEntity;
}

void LightInspectorModel::openEmissivePicker()
{
    emissiveSearch.clear();
    showEmissivePicker = true;
}

std::vector<const EntityInfo*> LightInspectorModel::emissiveMatches() const
{
    // Query and names are folded alike, so case does not matter. A blank search trims to nothing
    // and matches every entity, giving the first 50 in list order. The returned pointers refer
    // into `entities` and go stale when that list changes.
    const std::string query = localizedCaseFolded(lightTrimmed(emissiveSearch));
    std::vector<const EntityInfo*> matches;
    for (const EntityInfo& entity : entities) {
        if (matches.size() >= kEmissiveListLimit)
            break;
        if (query.empty() || localizedCaseFolded(entity.name).find(query) != std::string::npos
            || localizedCaseFolded(entity.uuid).find(query) != std::string::npos)
            matches.push_back(&entity);
    }
    return matches;
}

bool LightInspectorModel::dropEmissiveSource(const std::string& text)
{
    if (m_editor.bridge().getEntityTransformSnapshot(text).empty())
        return false;
    setEmissiveSource(text);
    return true;
}

namespace SunIntensityCurve {

// Maps intensity to log(1 + c / knee), scaled so that `limit` lands on 1. With limit 99 and knee
// 1, intensity 9 gives ln 10 / ln 100 = 0.5. NaN counts as 0. Both `limit` and `knee` must be
// positive.
double position(double intensity, double limit, double knee)
{
    const double c = intensity <= 0.0 || std::isnan(intensity) ? 0.0 : std::min(intensity, limit);
    return std::log1p(c / knee) / std::log1p(limit / knee);
}

// Inverse of `position`: with limit 99 and knee 1, 0.5 gives back 9. The position is not clamped,
// so a value above 1 goes past `limit`.
float intensityAt(double position, double limit, double knee)
{
    return float(knee * std::expm1(position * std::log1p(limit / knee)));
}

} // namespace SunIntensityCurve

} // namespace Solvarin
