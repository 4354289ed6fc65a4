/*
 * Turns an entity into a flat list of editable values, checks proposed values, and describes a
 * material's project shader as JSON. properties() pairs a snapshot of each value with bounds and a
 * setter that writes through a raw pointer into the entity. acceptsValue() has to approve a value
 * before its setter runs, because the setters convert without repeating the range checks. Scene
 * settings take a separate path: validSceneProperty() derives a range from the field's name and
 * involves no setter. Both checks go by the JSON kind of the current value.
 */
#include "Serialization/AuthoringProperties.h"

#include "Assets/AssetDatabase.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Serialization/Fields/RecordFieldsJson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace Solvarin::Authoring {

using json = nlohmann::json;
using SceneSerialization::FieldEntry;
using SceneSerialization::FieldKind;

namespace {

// The widest bounds used here. Rows of kPresentation spell them out when they only need to reach a
// later column, such as maxRows or hidden.
constexpr double kLow = -1000000.0;
constexpr double kHigh = 1000000.0;
// Multiplying takes degrees to radians and dividing goes back; fieldProperty uses the one constant
// both ways so that a shown angle returns to about the saved one.
constexpr float kRadiansPerDegree = 0.017453292f;

/// The native kinds whose whole field lists are editable, in the editor's order (after the rigid body's
/// centre of mass, which its record keeps apart from its list).
constexpr const char* kKinds[] = {"Camera", "CameraController", "RotationAnimation", "VisibilityCell",
    "VisibilityPortal", "AudioAmbienceZone", "HLODProxy", "WaterBody"};

/// What the editor adds to a field of a list: bounds, rows, the bridge's name where it differs from the
/// saved one, whether it is shown in degrees, or hidden.
struct Presentation {
    // These two strings are the lookup key and must match an entry of kKinds and the saved field
    // name exactly. A row that matches nothing has no effect, and the field keeps its default
    // bounds.
    const char* component;
    const char* saved;
    double minimum = kLow;
    double maximum = kHigh;
    // Zero marks a value that is not an editable list, and acceptsValue then holds it to its
    // current length. A field made of rows needs a limit here before rows can be added to it.
    uint64_t maxRows = 0;
    const char* name = nullptr;
    // The bounds of such a row are in degrees as well, since acceptsValue sees the shown number
    // before the setter converts it.
    bool degrees = false;
    bool hidden = false;
};

// clang-format off
const Presentation kPresentation[] = {
    {"Camera", "projection", 0, 1},
    {"Camera", "fov", 1, 179, 0, "fieldOfViewDegrees", true},
    {"Camera", "aspect", 0.001, 1000, 0, "aspectRatio"},
    {"Camera", "orthoSize", 0.001, 100000, 0, "orthographicSize"},
    {"Camera", "viewport", 0, 1},
    {"Camera", "clearColor", 0, 1},
    {"Camera", "editorCamera", kLow, kHigh, 0, nullptr, false, true},
    {"CameraController", "moveSpeed", 0, 10000},
    {"CameraController", "rotationSpeed", 0, 100},
    {"RotationAnimation", "keys", kLow, kHigh, 1024},
    {"VisibilityCell", "size", 0.05, kHigh},
    {"VisibilityCell", "priority", -10000, 10000},
    {"VisibilityCell", "preloadDepth", 0, 4},
    {"VisibilityCell", "unloadDelay", 1, 120},
    {"VisibilityCell", "reflectionCapturePositions", kLow, kHigh, 3},
    {"VisibilityPortal", "size", 0.05, kHigh},
    {"VisibilityPortal", "autoLinkDistance", 0.05, 3},
    {"AudioAmbienceZone", "size", 0.05, kHigh},
    {"AudioAmbienceZone", "blendDistance", 0, 10000},
    {"AudioAmbienceZone", "fadeTime", 0.01, 10000},
    {"AudioAmbienceZone", "maxVolume", 0, 10},
    {"AudioAmbienceZone", "additionalRegions", kLow, kHigh, 4},
    {"HLODProxy", "lodStart", 0, kHigh},
    {"HLODProxy", "lodEnd", 0, kHigh},
    {"HLODProxy", "sources", kLow, kHigh, 0, nullptr, false, true},
    {"WaterBody", "absorption", 0, 100},
    {"WaterBody", "scattering", 0, 100},
    {"WaterBody", "roughness", 0.045, 0.4},
    {"WaterBody", "normalStrength", 0, 0.25},
    {"WaterBody", "reflectionIntensity", 0, 100},
    {"WaterBody", "reflectionRotation", -100, 100},
    {"WaterBody", "reflectionBoundsSize", 0.05, kHigh},
    {"WaterBody", "maxDepth", 0.05, 10000},
    {"WaterBody", "oceanWaveScale", 1, 32},
    {"WaterBody", "oceanWaveHeight", 0, 64},
    {"WaterBody", "shoreline", kLow, kHigh, 1024},
};
// clang-format on

const Presentation* presentationOf(std::string_view component, std::string_view saved)
{
    // The first matching row wins.
    for (const Presentation& p : kPresentation)
        if (component == p.component && saved == p.saved)
            return &p;
    // A normal outcome: the field is then shown under its saved name with the default bounds.
    return nullptr;
}

/// A setter through the list's accessor; a value that passed the checks always fits.
std::function<void(const json&)> throughEntry(const FieldEntry& entry)
{
    // The accessor is captured by value, so the setter does not refer back to the entry, which
    // belongs to the loop in properties().
    return [assign = entry.assign](const json& value) {
        // The setter returns nothing, so a refusal by the accessor has to travel as an exception.
        if (!assign(value, true))
            throw std::runtime_error("Value does not fit the field");
    };
}

// Leaves the default bounds in place. They matter only for numbers, so the text and boolean fields
// need nothing more.
Property entityProperty(const char* name, json value, std::function<void(const json&)> setter)
{
    Property p;
    p.component = "Entity";
    p.name = name;
    p.value = std::move(value);
    p.setter = std::move(setter);
    return p;
}

void addEntityFields(Entity* entity, std::vector<Property>& out)
{
    out.push_back(entityProperty(
        "tag", entity->getTag(), [entity](const json& v) { entity->setTag(v.get<std::string>()); }));
    Property layer = entityProperty(
        "layer", entity->getLayer(), [entity](const json& v) { entity->setLayer(v.get<int32_t>()); });
    // Both ends are inclusive: 31 passes and 32 does not. acceptsValue enforces this; the setter
    // passes on whatever integer it is given.
    layer.minimum = 0;
    layer.maximum = 31;
    out.push_back(std::move(layer));
    out.push_back(entityProperty(
        "active", entity->isActive(), [entity](const json& v) { entity->setActive(v.get<bool>()); }));
    out.push_back(entityProperty("editorOnly", entity->isEditorOnly(),
        [entity](const json& v) { entity->setEditorOnly(v.get<bool>()); }));
}

Property centerOfMassProperty(Rigidbody* body)
{
    Property p;
    p.component = "Rigidbody";
    p.name = "centerOfMassOffset";
    p.value = SceneSerialization::FieldJson::toJson(body->getCenterOfMassOffset());
    p.setter = [body](const json& v) {
        // A value that does not convert leaves the body as it was, without an exception.
        Math::Vector3 offset;
        if (SceneSerialization::FieldJson::fromJson(v, offset))
            body->setCenterOfMassOffset(offset);
    };
    // One pair of bounds serves the whole vector; acceptsValue applies it to the numbers one by
    // one.
    p.minimum = -10000;
    p.maximum = 10000;
    return p;
}

/// The reflection image is loaded when the path is set, so a path that fails to load changes nothing.
Property reflectionPathProperty(WaterBody* water, TextureLoader* loader)
{
    Property p;
    p.component = "WaterBody";
    p.name = "reflectionPath";
    p.value = water->reflectionPath;
    // The closure keeps both raw pointers, so the water body and the loader must outlive the
    // property.
    p.setter = [water, loader](const json& v) {
        const std::string path = v.get<std::string>();
        std::shared_ptr<Texture2D> texture;
        // An empty path skips loading and leaves the texture null, so setting it clears path and
        // image together, even without a loader.
        if (!path.empty()) {
            if (!loader)
                throw std::runtime_error("Texture loader unavailable");
            texture
                = loader->loadTexture(AssetDatabase::getInstance().resolvePath(path), false, false, false);
            if (!texture)
                throw std::runtime_error("Reflection texture could not be loaded");
        }
        // Path and image are written together, after the last throw. Moving either one up would
        // leave them disagreeing after a failed load.
        water->reflectionPath = path;
        water->reflectionTexture = std::move(texture);
    };
    return p;
}

Property fieldProperty(const char* component, const FieldEntry& entry, const Presentation* shown)
{
    Property p;
    p.component = component;
    p.name = shown && shown->name ? shown->name : entry.name;
    p.value = entry.value;
    p.setter = throughEntry(entry);
    if (shown) {
        p.minimum = shown->minimum;
        p.maximum = shown->maximum;
        p.maxRows = shown->maxRows;
    }
    // The width comes from the record field and the row limit from the presentation row;
    // rowsWithin needs both.
    if (entry.kind == FieldKind::Rows)
        p.rowWidth = entry.width;
    if (shown && shown->degrees) {
        // Replaces the plain value and setter assigned above. A saved angle of 1.0471976 is shown
        // as about 60, and a new value of 90 is stored as about 1.5707963.
        p.value = double(entry.value.get<float>() / kRadiansPerDegree);
        p.setter = [assign = entry.assign](
                       const json& v) { assign(double(v.get<float>() * kRadiansPerDegree), true); };
    }
    return p;
}

// Starts at an index because the same name can occur under another component earlier in the list.
// The result points into the vector and is invalid once the vector reallocates.
Property* findProperty(std::vector<Property>& list, size_t from, std::string_view name)
{
    for (size_t i = from; i < list.size(); ++i)
        if (list[i].name == name)
            return &list[i];
    return nullptr;
}

/// The clip planes keep a millimetre apart, computed in single precision from the current distances.
void boundClipPlanes(std::vector<Property>& list, size_t from)
{
    Property* nearClip = findProperty(list, from, "nearClip");
    Property* farClip = findProperty(list, from, "farClip");
    if (!nearClip || !farClip)
        return;
    // With near at 0.1 and far at 1000, near may run from 0.001 to about 999.999 and far from
    // about 0.101 to 1000000. The limits come from the snapshot values, so after one plane
    // changes, the list must be rebuilt before the other plane's limit is right again.
    nearClip->minimum = double(0.001f);
    nearClip->maximum = double(farClip->value.get<float>() + -0.001f);
    farClip->minimum = double(nearClip->value.get<float>() + 0.001f);
    farClip->maximum = kHigh;
}

// Null and components of other types both give false, because the cast yields null for them.
bool isEditorCamera(const Component* component)
{
    const auto* camera = dynamic_cast<const Camera*>(component);
    return camera && camera->isEditorCamera();
}

} // namespace

std::vector<Property> properties(Entity* entity, TextureLoader* textureLoader)
{
    std::vector<Property> list;
    if (!entity)
        return list;
    list.reserve(64);
    addEntityFields(entity, list);
    if (auto* body = entity->getComponent<Rigidbody>())
        list.push_back(centerOfMassProperty(body));

    for (const char* kind : kKinds) {
        const SceneSerialization::ComponentFieldList* fields
            = SceneSerialization::ComponentFieldTable::find(kind);
        // A kind without a field list and a kind the entity lacks both end up null here and are
        // skipped.
        Component* component = fields ? fields->find(*entity) : nullptr;
        if (!component || isEditorCamera(component))
            continue;
        // Marks where this component's properties begin, so that boundClipPlanes searches those
        // and nothing earlier.
        const size_t first = list.size();
        if (auto* water = dynamic_cast<WaterBody*>(component))
            list.push_back(reflectionPathProperty(water, textureLoader));
        for (const FieldEntry& entry : fields->entries(*component)) {
            const Presentation* shown = presentationOf(kind, entry.name);
            if (shown && shown->hidden)
                continue;
            list.push_back(fieldProperty(kind, entry, shown));
        }
        // Has to wait until the field loop is done, since the limit of one plane needs the value
        // of the other.
        if (std::string_view(kind) == "Camera")
            boundClipPlanes(list, first);
    }

    // Second pass, for the enabled flags. It searches the list built so far, so a flag that a
    // field list already supplied is not offered twice. Two components of one type also share a
    // single entry, which keeps the name unique within its component.
    for (const auto& owned : entity->getComponents()) {
        Component* component = owned.get();
        if (dynamic_cast<Transform*>(component) || isEditorCamera(component))
            continue;
        const std::string type = component->getTypeName();
        bool listed = false;
        for (const Property& p : list)
            listed = listed || (p.component == type && p.name == "enabled");
        if (listed)
            continue;
        Property enabled;
        enabled.component = type;
        enabled.name = "enabled";
        enabled.value = component->isEnabled();
        enabled.setter = [component](const json& v) { component->setEnabled(v.get<bool>()); };
        list.push_back(std::move(enabled));
    }
    return list;
}

// Native values ------------------------------------------------------------------

namespace {

// Takes JSON integers and floats alike; a caller that insists on an integer tests for that itself.
bool numberWithin(const json& v, double minimum, double maximum)
{
    if (!v.is_number())
        return false;
    const double number = v.get<double>();
    return std::isfinite(number) && minimum <= number && number <= maximum;
}

bool rowsWithin(const Property& p, const json& value)
{
    // An empty list passes here; whether the field may be empty is left to rowsMeaningful.
    if (!value.is_array() || value.size() > p.maxRows)
        return false;
    for (const json& row : value) {
        // The exact width matters beyond shape, because rowsMeaningful indexes into the rows
        // without looking at their length.
        if (!row.is_array() || row.size() != p.rowWidth)
            return false;
        for (const json& number : row)
            if (!numberWithin(number, p.minimum, p.maximum))
                return false;
    }
    return true;
}

/// The rules of the three lists whose rows mean more than numbers.
bool rowsMeaningful(const Property& p, const json& value)
{
    if (p.component == "RotationAnimation" && p.name == "keys") {
        for (const json& row : value) {
            // Numbers 1 to 4 of a key must not all be close to zero: 0, 0, 0, 0.001 sums to 1e-6
            // and passes, while 0, 0, 0, 0.00001 sums to 1e-10 and is refused. The number at index
            // 0 must not be negative.
            double squares = 0.0;
            for (size_t i = 1; i < 5; ++i)
                squares += row[i].get<double>() * row[i].get<double>();
            if (row[0].get<double>() < 0.0 || squares < 1e-8)
                return false;
        }
    } else if (p.component == "AudioAmbienceZone" && p.name == "additionalRegions") {
        // Numbers 3 to 5 of a region need at least 0.05. The property's own bounds cannot express
        // this, because they apply to numbers 0 to 2 as well.
        for (const json& row : value)
            for (size_t i = 3; i < 6; ++i)
                if (row[i].get<double>() < 0.05)
                    return false;
    } else if (p.component == "WaterBody" && p.name == "shoreline") {
        // With fewer than three rows the list is refused, so a shoreline cannot be emptied by an
        // edit.
        return value.size() >= 3;
    }
    return true;
}

} // namespace

bool acceptsValue(const Property& p, const json& value)
{
    const json& current = p.value;
    // The limit counts bytes of UTF-8, so text outside ASCII reaches it with fewer characters.
    if (current.is_string())
        return value.is_string() && value.get_ref<const std::string&>().size() <= 4096;
    if (current.is_boolean())
        return value.is_boolean();
    if (current.is_number_integer()) // signed or unsigned
        return value.is_number_integer() && numberWithin(value, p.minimum, p.maximum);
    // More lenient than the integer case: a float field takes 2 as well as 2.0, whereas an integer
    // field refuses 2.0.
    if (current.is_number_float())
        return numberWithin(value, p.minimum, p.maximum);
    if (!current.is_array())
        return false;
    // A plain vector, whose length must not change. Nested arrays fail here too, since
    // numberWithin refuses whatever is not a number.
    if (p.maxRows == 0) {
        if (!value.is_array() || value.size() != current.size())
            return false;
        for (const json& number : value)
            if (!numberWithin(number, p.minimum, p.maximum))
                return false;
        return true;
    }
    // The order matters: the second check reads row elements as numbers by index, which is
    // possible only after the first has passed.
    return rowsWithin(p, value) && rowsMeaningful(p, value);
}

// Scene settings -------------------------------------------------------------------

namespace {

// clang-format off
constexpr SceneRange kSceneRanges[] = {
    {"skyMode", 0, 1, true}, {"timeOfDayHours", 0, 24, false}, {"dayLengthSeconds", 1, 864000, false},
    {"saturation", 0, 4, false}, {"contrast", 0, 4, false}, {"blurLevel", 0, 10, false},
    {"exposureEV", -20, 20, false}, {"volumetricAnisotropy", -0.95, 0.95, false},
    {"volumetricHistoryWeight", 0, 0.99, false}, {"volumetricQuality", 0, 2, true},
    {"particleCount", 0, 8192, true}, {"opacity", 0, 1, false}, {"ambientVisibility", 0, 1, false},
    {"seed", 0, 2147483647, true}, {"shadowDebugMode", 0, 13, true}, {"toneMappingMode", 0, 2, true},
    {"ssrQuality", 0, 3, true}, {"shadowQuality", 0, 3, true}, {"shadowResolution", 256, 8192, true},
    {"renderScale", 0.25, 2, false}, {"lodBias", -4, 4, false}, {"textureQuality", 0, 3, true},
    {"upscaler", 0, 1, true}, {"mode", 0, 2, true}, {"atlasSize", 256, 8192, true},
    {"maxAtlasCount", 1, 64, true}, {"texelsPerUnit", 0.1, 1024, false}, {"samplesPerTexel", 1, 16384, true},
    {"indirectBounces", 0, 64, true}, {"unwrapPadding", 0, 128, true}, {"probeCountX", 1, 128, true},
    {"probeCountY", 1, 128, true}, {"probeCountZ", 1, 128, true}, {"probeSamples", 1, 16384, true},
    {"reflectionProbeSamples", 1, 16384, true}, {"reflectionProbeResolution", 16, 2048, true},
    {"reflectionProbeMaxPerCell", 1, 3, true}, {"reflectionProbeMaxBlendCount", 1, 3, true},
    {"reflectionProbeMaxSpacing", 0.1, 10000, false}, {"reflectionProbeFilterStrength", 0, 1, false},
    {"reflectionProbeRoughnessBlend", 0, 1, false}, {"specularOcclusionStrength", 0, 1, false},
    {"dofFocusDistance", 0.01, 100000, false}, {"dofAperture", 0.1, 128, false},
    {"ssaoRadius", 0.001, 100, false}, {"contactShadowThickness", 0.001, 10, false},
    {"contactShadowStrength", 0, 1, false}, {"perObjectShadowMaxCasters", 0, 64, true},
};
// clang-format on
static_assert(std::size(kSceneRanges) == 48);

// Lowers the minimum from 0 to -1000000 for these names. exposureEV and lodBias also have a table
// row, whose narrower limits then win.
constexpr std::string_view kSignedFields[]
    = {"exposureEV", "rotation", "probeBoundsMin", "probeBoundsMax", "height", "lodBias"};
constexpr std::string_view kReadOnlyFields[]
    = {"lastBakeHash", "bakeManifestPath", "probeDataPath", "reflectionProbeDataPath"};

template<size_t N> bool listed(const std::string_view (&names)[N], std::string_view field)
{
    for (std::string_view name : names)
        if (name == field)
            return true;
    return false;
}

// The starting point for a field without a table row: from zero to a million, fractions allowed.
struct ResolvedRange {
    double minimum = 0.0;
    double maximum = 1000000.0;
    bool whole = false;
};

// Applies rules from general to specific, later ones overriding earlier ones: the signed list, the
// table row, then exceptions by name. For rotation this gives -1000000 to 1000000, for lodBias -4
// to 4.
ResolvedRange resolveRange(std::string_view field, bool vector)
{
    ResolvedRange range;
    if (listed(kSignedFields, field))
        range.minimum = kLow;
    for (const SceneRange& row : kSceneRanges)
        if (field == row.field) {
            range = {row.minimum, row.maximum, row.whole};
            break;
        }
    // Neither name has a table row; the exact values they admit are tested in sceneNumberPasses.
    if (field == "msaaSamples" || field == "anisotropy")
        range.whole = true;
    // Holds for the vector form alone; a single number of this name keeps 0 as its minimum.
    if (vector && field == "volumeSize")
        range.minimum = 0.01;
    return range;
}

bool sceneNumberPasses(std::string_view field, const ResolvedRange& range, const json& v)
{
    if (!v.is_number())
        return false;
    const double number = v.get<double>();
    if (!std::isfinite(number) || number < range.minimum || number > range.maximum)
        return false;
    // Tests the value and not the JSON type, so 3.0 passes for a whole-number field and 3.5 does
    // not.
    if (range.whole && std::trunc(number) != number)
        return false;
    if (field == "msaaSamples")
        return number == 1 || number == 2 || number == 4 || number == 8;
    if (field == "anisotropy")
        return number == 1 || number == 2 || number == 4 || number == 8 || number == 16;
    // Admits powers of two: 1024 & 1023 is 0 and passes, 1000 & 999 is 992 and is refused. The
    // cast is well defined because the table's limits have already been applied.
    if (field == "atlasSize" || field == "shadowResolution" || field == "reflectionProbeResolution") {
        const auto bits = static_cast<uint32_t>(number);
        return bits != 0 && (bits & (bits - 1)) == 0;
    }
    return true;
}

} // namespace

bool validSceneProperty(const std::string&, const std::string& field, const json& current,
    const json& proposed, std::string& message)
{
    // Set before the first test and left in place on success, so callers must go by the return
    // value and not by whether the text is empty.
    message = "Value is outside the property's type, shape or supported range.";
    // Comes before the type tests, so even a proposal equal to the current value is refused.
    if (listed(kReadOnlyFields, field))
        return false;
    if (current.is_string())
        return proposed.is_string() && proposed.get_ref<const std::string&>().size() <= 4096;
    if (current.is_boolean())
        return proposed.is_boolean();
    if (current.is_number())
        return sceneNumberPasses(field, resolveRange(field, false), proposed);
    // A current value that is null or an object ends here as well and is refused.
    if (!current.is_array() || !proposed.is_array() || proposed.size() != current.size())
        return false;
    const ResolvedRange range = resolveRange(field, true);
    for (const json& element : proposed)
        if (!sceneNumberPasses(field, range, element))
            return false;
    return true;
}

std::span<const SceneRange> sceneRangeTable()
{
    return kSceneRanges;
}

size_t utf16Length(std::string_view text)
{
    size_t units = 0;
    // Lead bytes are counted and the text is not validated. Characters of 1, 2 and 4 bytes in a
    // row count 1 + 1 + 2 = 4 units.
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

namespace {

/// The path a bound image was authored with: the reference itself when it is text, else its "path".
std::string shaderImagePath(const std::string& image)
{
    // Parsing with exceptions off gives a discarded value for text that is not JSON. That is
    // neither a string nor an object, so the result is an empty path.
    const json reference = json::parse(image, nullptr, false);
    if (reference.is_string())
        return reference.get<std::string>();
    if (reference.is_object())
        if (const auto it = reference.find("path"); it != reference.end() && it->is_string())
            return it->get<std::string>();
    return {};
}

} // namespace

json shaderProperties(const Material& material,
    const std::map<std::string, std::shared_ptr<const MaterialShaderDefinition>>& catalog)
{
    const auto& bound = material.projectShader;
    // These keys exist from the start, so the early return below yields empty arrays and not
    // missing keys.
    json info = {{"selected", bound ? bound->id : std::string()}, {"catalog", json::array()},
        {"parameters", json::array()}, {"textures", json::array()}};
    for (const auto& [id, definition] : catalog)
        info["catalog"].push_back({{"id", id}, {"policy", definition ? definition->blendMode : 0u}});
    std::shared_ptr<const MaterialShaderBinding> resolved;
    if (bound) {
        // A bound id that the catalog lacks is handed on as a null definition, and resolve decides
        // the outcome.
        const auto it = catalog.find(bound->id);
        resolved = MaterialShaders::resolve(bound, it == catalog.end() ? nullptr : it->second);
    }
    // True without a binding although nothing was resolved, which is why the next test looks at
    // the resolved binding itself.
    info["available"] = !bound || resolved != nullptr;
    if (!resolved || !resolved->resolvedDefinition)
        return info;
    const MaterialShaderDefinition& definition = *resolved->resolvedDefinition;
    for (size_t i = 0; i < definition.parameters.size(); ++i) {
        const auto& parameter = definition.parameters[i];
        // Defaults go in first and the bound block replaces them by position, so a block shorter
        // than the parameter list leaves the rest at their defaults.
        std::array<float, 4> values {parameter.defaults[0], parameter.defaults[1], parameter.defaults[2],
            parameter.defaults[3]};
        if (i < resolved->block.size())
            values = resolved->block[i];
        // Keeps the count within the four stored values; a count of 0 is treated as 1 and gives a
        // plain number.
        const uint32_t count = std::clamp(parameter.components, 1u, 4u);
        json value = count == 1 ? json(values[0]) : json(std::vector<float>(values.begin(), values.begin() + count));
        info["parameters"].push_back({{"name", parameter.name}, {"value", std::move(value)}});
    }
    for (const auto& texture : definition.textures) {
        // A texture that the shader declares but the binding lacks is still listed, with an empty
        // path.
        const auto it = resolved->textures.find(texture.name);
        info["textures"].push_back({{"name", texture.name},
            {"path", it == resolved->textures.end() ? std::string() : shaderImagePath(it->second.image)},
            {"flags", texture.flags}, {"runtime_override", resolved->renderImages.count(texture.name) > 0}});
    }
    return info;
}

} // namespace Solvarin::Authoring
