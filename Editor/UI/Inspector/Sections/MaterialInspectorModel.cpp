/*
 * Holds the state behind the material, material slot and project shader inspectors. Each model
 * reads a JSON section through its readback, copies what is well formed into its fields in apply,
 * and then tells the view through onChanged. Edits run the other way: the material model changes
 * its own field at once and sends the value to each target entity, while textures, assets and
 * terrain strokes are read back from the engine afterwards. Slot choices and shader edits finish
 * in a callback, which first checks that the model is still alive.
 */
#include "UI/Inspector/Sections/MaterialInspectorModel.h"

#include "UI/State/EditorState.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <unordered_map>

namespace Solvarin {

using json = nlohmann::json;

nlohmann::json EditorBridge::getFoliageAutoLodForEntity(const std::string&)
{
    return json::object();
}

// The completion runs before this returns, so a caller must have its own state ready before
// calling.
void EditorBridge::selectMaterialSlotForEntity(const std::string&, uint32_t, std::function<void(bool)> completion)
{
    if (completion)
        completion(false);
}

// The refusal has the shape that ProjectShaderInspectorModel::edit reads: a boolean "ok" and a
// "message" to show.
void EditorBridge::editProjectShaderForEntity(const std::string&, const std::string&, const std::string&,
    const std::string&, std::function<void(nlohmann::json)> completion)
{
    if (completion)
        completion({{"ok", false}, {"message", "Shader or material unavailable."}});
}

namespace {

// The key is what the bridge calls and texturePaths use; the title is only for display.
struct MaterialSlotName {
    const char* key;
    const char* title;
};

// Rows are indexed by the numeric value of TextureSlot, so their order must follow the enum. A row
// inserted or moved on its own would give the slots after it the wrong key and title.
constexpr MaterialSlotName kMaterialSlotNames[] = {
    {"albedo", "Albedo / Base Color"},
    {"normal", "Normal Map"},
    {"metallic", "Metallic Map"},
    {"roughness", "Roughness Map"},
    {"ao", "Ambient Occlusion"},
    {"orm", "ORM (AO/Roughness/Metallic)"},
    {"emission", "Emission Map"},
    {"height", "Height Map"},
    {"opacity", "Opacity / Cutout Mask"},
    {"terrainControl", "Terrain Control (Splat)"},
    {"terrainLayer0", "Terrain Layer 0 (Lower)"},
    {"terrainLayer1", "Terrain Layer 1 (Middle)"},
    {"terrainLayer2", "Terrain Layer 2 (Upper)"},
    {"terrainLayer0Normal", "Layer 0 Normal"},
    {"terrainLayer1Normal", "Layer 1 Normal"},
    {"terrainLayer2Normal", "Layer 2 Normal"},
    {"terrainLayer0ORM", "Layer 0 ORM (AO/R/M)"},
    {"terrainLayer1ORM", "Layer 1 ORM (AO/R/M)"},
    {"terrainLayer2ORM", "Layer 2 ORM (AO/R/M)"},
};

// A texture path that does not take: the line on standard output, and as a warning in the console, whose
// badge counts it, so a missing texture is seen in the editor too.
void materialReport(EditorState& editor, const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    editor.addLog(ConsoleLog::LogType::Warning, line);
}

/// A number's integer value, truncated toward zero and saturated (never undefined for huge values).
int64_t materialInteger(double value)
{
    // Only NaN differs from itself. It has to leave here, because clamp would let it through and
    // casting it to an integer is undefined.
    if (!(value == value))
        return 0;
    // Just under the largest int64_t, about 9.223e18, so the clamped value still fits after the
    // cast. For ordinary input the cast truncates: -2.7 gives -2.
    constexpr double kLimit = 9.2e18;
    return static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
}

// Null for a missing key and for a value that is not an object, so callers can chain lookups
// without checking first. The pointer refers into the given JSON and is valid only as long as that
// is alive and unchanged.
const json* materialMember(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

/// A list of at least `count` numbers, all of them; none otherwise.
std::optional<std::vector<float>> materialNumbers(const json& object, const char* key, size_t count)
{
    // The count is a minimum, not a limit: asked for 2, the list [1, 2, 3] comes back with all
    // three. One element that is not a number rejects the whole list, so a field is never half
    // filled.
    const json* value = materialMember(object, key);
    if (!value || !value->is_array() || value->size() < count)
        return std::nullopt;
    std::vector<float> numbers;
    numbers.reserve(value->size());
    for (const json& element : *value) {
        if (!element.is_number())
            return std::nullopt;
        numbers.push_back(float(element.get<double>()));
    }
    return numbers;
}

std::string materialLowerExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    // The dot goes, so "Rock.PNG" yields "png", the form in which textureExtensions lists its
    // entries.
    if (!extension.empty())
        extension.erase(0, 1);
    // The parameter is unsigned because tolower is undefined for negative char values, which bytes
    // outside ASCII can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

/// The three colour components (and alpha) of a chosen colour; none when it has no components.
std::optional<std::array<float, 4>> materialComponents(const std::vector<float>& c)
{
    if (c.empty())
        return std::nullopt;
    // Three or more components are read as RGB with optional alpha. One or two are read as grey
    // with optional alpha: {0.5} becomes 0.5, 0.5, 0.5, 1 and {0.5, 0.2} becomes 0.5, 0.5, 0.5,
    // 0.2.
    if (c.size() >= 3)
        return std::array<float, 4> {c[0], c[1], c[2], c.size() >= 4 ? c[3] : 1.0f};
    return std::array<float, 4> {c[0], c[0], c[0], c.size() >= 2 ? c[1] : 1.0f};
}

} // namespace

const char* textureSlotKey(TextureSlot slot)
{
    return kMaterialSlotNames[size_t(slot)].key;
}

const char* textureSlotDisplayName(TextureSlot slot)
{
    return kMaterialSlotNames[size_t(slot)].title;
}

std::optional<TextureSlot> textureSlotFromKey(std::string_view key)
{
    // The inverse of textureSlotKey: the row number becomes the enum value. The match is exact and
    // case-sensitive.
    for (size_t i = 0; i < std::size(kMaterialSlotNames); ++i)
        if (key == kMaterialSlotNames[i].key)
            return TextureSlot(i);
    return std::nullopt;
}

const std::set<std::string>& MaterialInspectorModel::textureExtensions()
{
    static const std::set<std::string> extensions {
        "png", "jpg", "jpeg", "tga", "bmp", "gif", "tif", "tiff", "ktx", "ktx2", "dds"};
    return extensions;
}

const std::vector<TextureSlot>& MaterialInspectorModel::surfaceSlots()
{
    using S = TextureSlot;
    static const std::vector<TextureSlot> slots {
        S::Albedo, S::Normal, S::Metallic, S::Roughness, S::AO, S::ORM, S::Emission, S::Height, S::Opacity};
    return slots;
}

const std::vector<TextureSlot>& MaterialInspectorModel::terrainSlots()
{
    using S = TextureSlot;
    // Each layer is followed by its own normal and ORM slot, unlike the name table, which must
    // keep the order of the enum.
    static const std::vector<TextureSlot> slots {S::TerrainControl, S::TerrainLayer0, S::TerrainLayer0Normal,
        S::TerrainLayer0ORM, S::TerrainLayer1, S::TerrainLayer1Normal, S::TerrainLayer1ORM, S::TerrainLayer2,
        S::TerrainLayer2Normal, S::TerrainLayer2ORM};
    return slots;
}

MaterialInspectorModel::MaterialInspectorModel(
    EditorState& editor, std::string entityUUID, std::set<std::string> selectedUUIDs)
    : m_editor(editor)
    , m_uuid(std::move(entityUUID))
    , m_selected(std::move(selectedUUIDs))
    , m_readback(editor.bridge(), editor.scheduler())
{
}

void MaterialInspectorModel::changed()
{
    if (onChanged)
        onChanged();
}

void MaterialInspectorModel::appear()
{
    refreshMaterial();
    // Editing the whole selection is the default as soon as more than one entity is selected.
    applyToAllSelected = m_selected.size() > 1;
    changed();
}

void MaterialInspectorModel::setSelectedUUIDs(std::set<std::string> uuids)
{
    m_selected = std::move(uuids);
    // Every selection change sets the switch anew, so a choice the user made for the previous
    // selection does not carry over.
    applyToAllSelected = m_selected.size() >= 2;
    changed();
}

void MaterialInspectorModel::materialSlotChanged()
{
    // apply fills the name only while it is empty, so it is cleared here to let the new slot's
    // name in. The cancel stands before the new read so that it concerns only a read begun for the
    // old slot.
    materialAssetName.clear();
    m_readback.cancel();
    refreshMaterial();
}

void MaterialInspectorModel::refreshMaterial()
{
    // All engine state of this model enters through this one read and apply; methods that change
    // something in the engine call it again to pick up the result.
    m_readback.read(m_uuid, "material", [this](const json& section) { apply(section); });
}

namespace {

/// A field a material key fills: a float, a flag or the render mode.
struct MaterialFieldRef {
    float MaterialInspectorModel::*number = nullptr;
    bool MaterialInspectorModel::*flag = nullptr;
    bool renderMode = false;
};

/// Every scalar key of the material dictionary; one hash lookup per answered key.
const std::unordered_map<std::string_view, MaterialFieldRef>& materialFieldTable()
{
    using M = MaterialInspectorModel;
    // Built once, on first use. The string_view keys point at string literals, which live as long
    // as the program; a key made from a temporary string would dangle.
    static const std::unordered_map<std::string_view, MaterialFieldRef> table = [] {
        std::unordered_map<std::string_view, MaterialFieldRef> t;
        const std::pair<const char*, float M::*> numbers[] = {{"metallic", &M::metallic},
            {"roughness", &M::roughness}, {"ao", &M::ao}, {"emissionStrength", &M::emissionStrength},
            {"normalScale", &M::normalScale}, {"heightScale", &M::heightScale}, {"alphaCutoff", &M::alphaCutoff},
            {"transmission", &M::transmission}, {"clearcoat", &M::clearcoat},
            {"clearcoatRoughness", &M::clearcoatRoughness}, {"ior", &M::ior}, {"windStrength", &M::windStrength},
            {"windSpeed", &M::windSpeed}, {"windScale", &M::windScale}, {"windGust", &M::windGust},
            {"lodFadeStart", &M::lodFadeStart}, {"lodFadeEnd", &M::lodFadeEnd},
            {"billboardStart", &M::billboardStart}, {"billboardEnd", &M::billboardEnd},
            {"impostorRows", &M::impostorRows}, {"impostorCols", &M::impostorCols},
            {"terrainBlendSharpness", &M::terrainBlendSharpness}, {"terrainHeightStart", &M::terrainHeightStart},
            {"terrainHeightEnd", &M::terrainHeightEnd}, {"terrainSlopeStart", &M::terrainSlopeStart},
            {"terrainSlopeEnd", &M::terrainSlopeEnd}};
        const std::pair<const char*, bool M::*> flags[] = {{"heightInvert", &M::heightInvert},
            {"twoSided", &M::twoSided}, {"alphaToCoverage", &M::alphaToCoverage}, {"windEnabled", &M::windEnabled},
            {"lodFadeEnabled", &M::lodFadeEnabled}, {"ditherEnabled", &M::ditherEnabled},
            {"billboardEnabled", &M::billboardEnabled}, {"impostorEnabled", &M::impostorEnabled},
            {"terrainEnabled", &M::terrainEnabled}};
        for (const auto& [key, member] : numbers)
            t[key].number = member;
        for (const auto& [key, member] : flags)
            t[key].flag = member;
        // The render mode is an int64_t field, so neither member pointer fits it and it gets a
        // marker of its own.
        t["renderMode"].renderMode = true;
        return t;
    }();
    return table;
}

} // namespace

// Turns a key into the address of the matching field of this object. Null for unknown keys and
// also for flags and "renderMode", so a caller cannot write a float into a field of another type.
float* MaterialInspectorModel::scalarField(const std::string& key)
{
    const auto& table = materialFieldTable();
    const auto it = table.find(key);
    return it == table.end() || !it->second.number ? nullptr : &(this->*(it->second.number));
}

bool* MaterialInspectorModel::flagField(const std::string& key)
{
    const auto& table = materialFieldTable();
    const auto it = table.find(key);
    return it == table.end() || !it->second.flag ? nullptr : &(this->*(it->second.flag));
}

// Merges an answer into the fields. A key that is absent or has the wrong type generally leaves
// its field as it was, so a partial answer does not reset the inspector. An answer without a
// "material" object is dropped whole, with no notification.
void MaterialInspectorModel::apply(const json& section)
{
    const json* material = materialMember(section, "material");
    if (!material || !material->is_object())
        return;
    // A name already present, perhaps one being typed for saveMaterialAsset, is not overwritten by
    // a later answer.
    if (const json* name = materialMember(*material, "name");
        materialAssetName.empty() && name && name->is_string() && !name->get_ref<const std::string&>().empty())
        materialAssetName = name->get<std::string>();

    // The minimum lengths protect code that expects whole vectors: an albedo of three numbers is
    // ignored, and the old four remain.
    if (auto v = materialNumbers(*material, "albedo", 4))
        albedo = std::move(*v);
    if (auto v = materialNumbers(*material, "emission", 3))
        emission = std::move(*v);
    if (auto v = materialNumbers(*material, "windDirection", 3))
        windDirection = std::move(*v);
    for (const auto& [key, list] : {std::pair {"terrainLayer0Tiling", &terrainLayer0Tiling},
             std::pair {"terrainLayer1Tiling", &terrainLayer1Tiling},
             std::pair {"terrainLayer2Tiling", &terrainLayer2Tiling}})
        if (auto v = materialNumbers(*material, key, 2))
            *list = std::move(*v);
    const auto& table = materialFieldTable();
    // Walks the answer rather than the table, so only keys that were sent touch a field. Vectors,
    // strings and nested objects are not numbers and are skipped here.
    for (auto it = material->begin(); it != material->end(); ++it) {
        if (!it->is_number())
            continue;
        const auto field = table.find(it.key());
        if (field == table.end())
            continue;
        const double number = it->get<double>();
        if (field->second.number)
            this->*(field->second.number) = float(number);
        else if (field->second.flag)
            this->*(field->second.flag) = materialInteger(number) != 0;
        else
            renderMode = materialInteger(number);
    }

    const json* plane = materialMember(*material, "isEnginePlane");
    // Unlike the fields above, this is decided anew by each answer; a missing key means false.
    isEnginePlane = plane && plane->is_number() && materialInteger(plane->get<double>()) != 0;
    // Terrain painting applies only to an engine plane, so it is switched off when the answer
    // describes something else. The running stroke and the brush preview are ended too, as in
    // setTerrainBrushEnabled, or they would outlast the mode.
    if (!isEnginePlane && m_editor.terrainPaintEnabled()) {
        m_editor.terrainPaintEnabled.set(false);
        m_editor.bridge().endTerrainPaint();
        m_editor.bridge().clearTerrainBrushPreview();
    }

    if (auto v = materialNumbers(*material, "tiling", 2))
        tiling = std::move(*v);
    if (auto v = materialNumbers(*material, "offset", 2))
        offset = std::move(*v);
    if (const json* textures = materialMember(*material, "textures"); textures && textures->is_object()) {
        // The answer replaces the whole map, which is how a cleared texture disappears from the
        // inspector. Without a "textures" object both the paths and the missing set stay as they
        // are.
        texturePaths.clear();
        for (auto it = textures->begin(); it != textures->end(); ++it)
            if (it->is_string())
                texturePaths[it.key()] = it->get<std::string>();
        missingTextures.clear();
        if (const json* missing = materialMember(*material, "missingTextures"); missing && missing->is_array())
            for (const json& key : *missing)
                if (key.is_string())
                    missingTextures.insert(key.get<std::string>());
    }

    const json* renderer = materialMember(section, "renderer");
    // An empty renderer object counts as none. The fields below then keep their values, and only
    // the switch tells the view that they do not apply.
    hasStaticLightingControls = renderer && renderer->is_object() && !renderer->empty();
    if (hasStaticLightingControls) {
        // Renderer flags may come as JSON booleans or as numbers, where anything but zero is true;
        // here 0.5 sets the flag, with no truncation.
        for (const auto& [key, field] : {std::pair {"staticGeometry", &staticGeometry},
                 std::pair {"contributeGI", &contributeGI}, std::pair {"receiveGI", &receiveGI},
                 std::pair {"castsShadows", &meshCastsShadows}, std::pair {"receiveShadows", &meshReceiveShadows}}) {
            const json* value = materialMember(*renderer, key);
            if (value && value->is_boolean())
                *field = value->get<bool>();
            else if (value && value->is_number())
                *field = value->get<double>() != 0.0;
        }
        if (const json* scale = materialMember(*renderer, "lightmapScale"); scale && scale->is_number())
            lightmapScale = float(scale->get<double>());
    }
    changed();
}

// Decides which entities an edit reaches. With three selected and the switch on it returns those
// three, in the sorted order of the set; otherwise it returns just the entity being inspected.
std::vector<std::string> MaterialInspectorModel::targetUUIDs() const
{
    if (applyToAllSelected && m_selected.size() > 1)
        return {m_selected.begin(), m_selected.end()};
    return {m_uuid};
}

void MaterialInspectorModel::sendScalar(const std::string& property, float value)
{
    // Two independent switches meet here: targetUUIDs picks the entities, and applyToAllMaterials
    // picks the bridge call used for each one.
    EditorBridge& bridge = m_editor.bridge();
    for (const std::string& uuid : targetUUIDs()) {
        if (applyToAllMaterials)
            bridge.setMaterialScalarForEntityAllMaterials(uuid, property, value);
        else
            bridge.setMaterialScalarForEntity(uuid, property, value);
    }
}

void MaterialInspectorModel::updateAlbedoColor(const std::vector<float>& components)
{
    // The input is brought to four components first, so a grey or alpha-less colour is stored and
    // sent in the same form as a full one. An empty list changes nothing.
    const auto c = materialComponents(components);
    if (!c)
        return;
    albedo = {(*c)[0], (*c)[1], (*c)[2], (*c)[3]};
    EditorBridge& bridge = m_editor.bridge();
    for (const std::string& uuid : targetUUIDs()) {
        if (applyToAllMaterials)
            bridge.setMaterialColorForEntityAllMaterials(uuid, "albedo", (*c)[0], (*c)[1], (*c)[2], (*c)[3]);
        else
            bridge.setMaterialColorForEntity(uuid, "albedo", (*c)[0], (*c)[1], (*c)[2], (*c)[3]);
    }
}

void MaterialInspectorModel::updateEmissionColor(const std::vector<float>& components)
{
    const auto c = materialComponents(components);
    if (!c)
        return;
    // Emission is kept as three components; the bridge call takes four, so alpha is sent as a
    // constant 1.
    emission = {(*c)[0], (*c)[1], (*c)[2]};
    EditorBridge& bridge = m_editor.bridge();
    for (const std::string& uuid : targetUUIDs()) {
        if (applyToAllMaterials)
            bridge.setMaterialColorForEntityAllMaterials(uuid, "emission", (*c)[0], (*c)[1], (*c)[2], 1.0f);
        else
            bridge.setMaterialColorForEntity(uuid, "emission", (*c)[0], (*c)[1], (*c)[2], 1.0f);
    }
}

// The renderer belongs to the entity rather than to a material, so applyToAllMaterials plays no
// part here.
void MaterialInspectorModel::pushMeshRendererInfo(const json& info)
{
    for (const std::string& uuid : targetUUIDs())
        m_editor.bridge().setMeshRendererInfo(uuid, info);
}

std::array<float, 4> MaterialInspectorModel::colorFrom(const std::vector<float>& list)
{
    // Missing components stay 1, so {0.2, 0.4} gives 0.2, 0.4, 1, 1. This differs from
    // materialComponents, which reads two numbers as grey and alpha.
    std::array<float, 4> color {1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < 4 && i < list.size(); ++i)
        color[i] = list[i];
    return color;
}

void MaterialInspectorModel::pickAlbedo()
{
    ColorPanelRequest request;
    request.title = "Albedo";
    request.color = colorFrom(albedo);
    request.showsAlpha = true;
    // A cancelled panel returns no colour, and then neither the field nor the engine is touched.
    if (const auto chosen = m_editor.dialogs().runColorPanel(request)) {
        updateAlbedoColor({chosen->begin(), chosen->end()});
        changed();
    }
}

void MaterialInspectorModel::pickEmission()
{
    ColorPanelRequest request;
    request.title = "Emission Tint";
    std::vector<float> shown = emission;
    // Cut or padded to exactly three, so the 1 pushed next always lands in the alpha place: {0.5}
    // is shown as 0.5, 1, 1, 1. The work is done on a copy because the stored list must keep its
    // length.
    shown.resize(3, 1.0f);
    shown.push_back(1.0f);
    request.color = colorFrom(shown);
    request.showsAlpha = true;
    if (const auto chosen = m_editor.dialogs().runColorPanel(request)) {
        updateEmissionColor({chosen->begin(), chosen->end()});
        changed();
    }
}

void MaterialInspectorModel::setOpacity(float value)
{
    // Opacity has no field of its own: locally it is the fourth albedo component, while the bridge
    // knows it as the scalar "alpha". A shorter albedo list is not extended, but the value is
    // still sent.
    if (albedo.size() >= 4)
        albedo[3] = value;
    sendScalar("alpha", value);
}

void MaterialInspectorModel::setAlphaCutoff(float value)
{
    alphaCutoff = value;
    sendScalar("alphaCutoff", value);
}

// Splits a component key into a list and an index: "terrainLayer0TilingY" gives
// terrainLayer0Tiling, index 1 and fallback 1. For an unknown key it returns null and leaves both
// output arguments untouched.
std::vector<float>* MaterialInspectorModel::listField(const std::string& key, size_t& index, float& fallback)
{
    static const std::pair<const char*, std::vector<float> MaterialInspectorModel::*> lists[] = {
        {"tiling", &MaterialInspectorModel::tiling},
        {"offset", &MaterialInspectorModel::offset},
        {"terrainLayer0Tiling", &MaterialInspectorModel::terrainLayer0Tiling},
        {"terrainLayer1Tiling", &MaterialInspectorModel::terrainLayer1Tiling},
        {"terrainLayer2Tiling", &MaterialInspectorModel::terrainLayer2Tiling},
    };
    // At least two characters are needed so that something remains once the axis letter is cut
    // off.
    if (key.size() < 2 || (key.back() != 'X' && key.back() != 'Y'))
        return nullptr;
    const std::string stem = key.substr(0, key.size() - 1);
    for (const auto& [name, member] : lists)
        if (stem == name) {
            index = key.back() == 'X' ? 0 : 1;
            // The fallback is the value that changes nothing: 0 for an offset, 1 for a tiling
            // factor.
            fallback = stem == "offset" ? 0.0f : 1.0f;
            return &(this->*member);
        }
    return nullptr;
}

float MaterialInspectorModel::listComponent(const std::string& key) const
{
    size_t index = 0;
    float fallback = 0.0f;
    // listField is not const because it hands out a writable list. The cast is sound here since
    // the lookup changes nothing and the result is only read.
    const auto* list = const_cast<MaterialInspectorModel*>(this)->listField(key, index, fallback);
    // An unknown key gives the initial 0; a known list that is too short gives the fallback set by
    // listField.
    return list && index < list->size() ? (*list)[index] : fallback;
}

void MaterialInspectorModel::setListComponent(const std::string& key, float value)
{
    size_t index = 0;
    float fallback = 0.0f;
    std::vector<float>* list = listField(key, index, fallback);
    // An unknown key sends nothing, whereas setScalar and setFlag pass on keys they have no field
    // for.
    if (!list)
        return;
    if (index < list->size())
        (*list)[index] = value;
    sendScalar(key, value);
}

void MaterialInspectorModel::setRenderMode(int64_t mode)
{
    renderMode = mode;
    // The mode travels over the same float channel as the sliders; apply turns the number back
    // into an integer.
    sendScalar("renderMode", float(mode));
    changed();
}

void MaterialInspectorModel::setFlag(const std::string& key, bool on)
{
    // Updating the field is optional, sending is not: a key missing from the table still reaches
    // the engine.
    if (bool* field = flagField(key))
        *field = on;
    sendScalar(key, on ? 1.0f : 0.0f);
    changed();
}

// Sends the value but does not call changed, unlike setFlag and setRenderMode, so the caller has
// to redraw whatever else depends on it.
void MaterialInspectorModel::setScalar(const std::string& key, float value)
{
    if (float* field = scalarField(key))
        *field = value;
    sendScalar(key, value);
}

// --- Material assets ------------------------------------------------------------------------------------------

void MaterialInspectorModel::saveMaterialAsset()
{
    const auto first = materialAssetName.find_first_not_of(" \t\n\r\f\v");
    // Trims both ends: for "  Rock " the first kept index is 2 and the last is 5, so the length is
    // 5 - 2 + 1 = 4. A name of blanks alone has no first index and becomes empty, which is refused
    // below.
    const std::string name = first == std::string::npos
        ? std::string()
        : materialAssetName.substr(first, materialAssetName.find_last_not_of(" \t\n\r\f\v") - first + 1);
    if (name.empty()) {
        m_editor.addLog(ConsoleLog::LogType::Error, "Material name is required.");
        return;
    }
    // An empty result means failure. The asset is always made from the inspected entity, whatever
    // the selection; the rescan runs only after success, when there is a new asset to find.
    if (!m_editor.bridge().createMaterialAssetFromEntity(m_uuid, name).empty()) {
        m_editor.addLog(ConsoleLog::LogType::Info, "Saved material asset: " + name);
        m_editor.rescanAssetRoot();
    } else {
        m_editor.addLog(ConsoleLog::LogType::Error, "Failed to save material asset: " + name);
    }
}

void MaterialInspectorModel::applyMaterialAsset()
{
    OpenPanelRequest request;
    request.message = "Select Material Asset";
    request.allowedFileTypes = {"smat"};
    const auto path = m_editor.dialogs().runOpenPanel(request);
    if (!path || path->empty())
        return;
    bool all = true;
    for (const std::string& uuid : targetUUIDs()) {
        const bool ok = applyToAllMaterials ? m_editor.bridge().applyMaterialAssetToAllMaterials(*path, uuid)
                                            : m_editor.bridge().applyMaterialAsset(*path, uuid);
        // The call is made before the results are combined, so one failure does not keep the
        // remaining entities from getting the asset.
        all = all && ok;
    }
    const std::string file = std::filesystem::path(*path).filename().string();
    if (all)
        m_editor.addLog(ConsoleLog::LogType::Info, "Applied material asset: " + file);
    else
        m_editor.addLog(ConsoleLog::LogType::Error, "Failed to apply material asset: " + file);
    // Reads back after a failure too, because some of the targets may have taken the asset.
    refreshMaterial();
}

// --- Texture maps ---------------------------------------------------------------------------------------------

std::string MaterialInspectorModel::pathOf(TextureSlot slot) const
{
    const auto it = texturePaths.find(textureSlotKey(slot));
    return it == texturePaths.end() ? std::string() : it->second;
}

void MaterialInspectorModel::loadTexture(TextureSlot slot)
{
    // handleTextureImport is not told the slot, so it must be stored before the panel's result is
    // passed on.
    activeTextureSlot = slot;
    OpenPanelRequest request;
    request.message = "Choose a texture";
    request.allowedFileTypes = {textureExtensions().begin(), textureExtensions().end()};
    handleTextureImport(m_editor.dialogs().runOpenPanel(request));
}

void MaterialInspectorModel::handleTextureImport(
    const std::optional<std::string>& path, const std::optional<std::string>& error)
{
    // A result that arrives with no slot waiting for it is ignored.
    if (!activeTextureSlot)
        return;
    const TextureSlot slot = *activeTextureSlot;
    if (error)
        materialReport(m_editor, "Texture import failed: " + *error);
    else if (path)
        applyTextureURL(*path, slot);
    // A cancelled panel leaves the slot remembered, as the panel reported neither a file nor an error.
    if (error || path)
        activeTextureSlot.reset();
}

void MaterialInspectorModel::applyTextureURL(const std::string& chosen, TextureSlot slot)
{
    // Normalised as text, without touching the disk: "a/./b/../c.png" becomes "a/c.png".
    const std::filesystem::path file = std::filesystem::path(chosen).lexically_normal();
    if (!textureExtensions().count(materialLowerExtension(file))) {
        materialReport(m_editor, "Unsupported texture type: " + file.filename().string());
        return;
    }
    const std::string path = file.string();
    std::error_code missing;
    // With the error_code overload a failed lookup, such as a denied folder, reads as not found
    // instead of throwing.
    if (!std::filesystem::exists(file, missing)) {
        materialReport(m_editor, "Texture not found at path: " + path);
        return;
    }
    const std::string imported = m_editor.bridge().importAssetAtPath(path, "texture");
    // If the import returns no path, the chosen file is loaded from where it is.
    const std::string load = imported.empty() ? path : imported;
    bool primaryLoaded = false;
    std::vector<std::string> failedOthers;
    for (const std::string& uuid : targetUUIDs()) {
        const bool ok = applyToAllMaterials ? m_editor.bridge().loadTextureForEntityAllMaterials(uuid, textureSlotKey(slot), load)
                                            : m_editor.bridge().loadTextureForEntity(uuid, textureSlotKey(slot), load);
        if (uuid == m_uuid)
            primaryLoaded = ok;
        else if (!ok)
            failedOthers.push_back(uuid);
    }
    // Only the primary's outcome decides the refresh; another entity's failure still gets its own line.
    for (const std::string& uuid : failedOthers)
        materialReport(m_editor, "Engine failed to load texture for entity " + uuid + " at path: " + load);
    if (primaryLoaded) {
        // Shows the file name straight away; the answer to the refresh then replaces the map with
        // the engine's own paths. The refresh must come after the loads, or it could read the old
        // texture.
        texturePaths[textureSlotKey(slot)] = std::filesystem::path(load).filename().string();
        changed();
        refreshMaterial();
    } else {
        materialReport(m_editor, "Engine failed to load texture at path: " + load);
    }
}

void MaterialInspectorModel::clearTexture(TextureSlot slot)
{
    for (const std::string& uuid : targetUUIDs()) {
        if (applyToAllMaterials)
            m_editor.bridge().clearTextureForEntityAllMaterials(uuid, textureSlotKey(slot));
        else
            m_editor.bridge().clearTextureForEntity(uuid, textureSlotKey(slot));
    }
    // No local entry is removed here. The slot empties in the inspector when apply rebuilds
    // texturePaths from the answer.
    refreshMaterial();
}

// --- Foliage --------------------------------------------------------------------------------------------------

void MaterialInspectorModel::commitWindDirection()
{
    // There is no vector call for wind, so each axis goes out as its own scalar. A list that is
    // too short sends 0 for the rest: {1} gives 1, 0, 0.
    const char* keys[] = {"windDirX", "windDirY", "windDirZ"};
    for (size_t i = 0; i < 3; ++i)
        sendScalar(keys[i], i < windDirection.size() ? windDirection[i] : 0.0f);
}

void MaterialInspectorModel::autoLod()
{
    const json reply = m_editor.bridge().getFoliageAutoLodForEntity(m_uuid);
    if (!reply.is_object())
        return;
    // One value that is not a number rejects the reply before any field is written. The loop below
    // relies on this when it reads its values without checking their type.
    for (auto it = reply.begin(); it != reply.end(); ++it)
        if (!it->is_number())
            return;
    for (const auto& [key, field] : {std::pair {"lodFadeStart", &lodFadeStart}, std::pair {"lodFadeEnd", &lodFadeEnd},
             std::pair {"billboardStart", &billboardStart}, std::pair {"billboardEnd", &billboardEnd}})
        if (const json* value = materialMember(reply, key))
            *field = float(value->get<double>());
    // All four distances are sent, including those the reply left out, so every target ends up
    // with the same complete set. The reply itself is asked for the inspected entity alone.
    for (const auto& [key, field] : {std::pair {"lodFadeStart", &lodFadeStart}, std::pair {"lodFadeEnd", &lodFadeEnd},
             std::pair {"billboardStart", &billboardStart}, std::pair {"billboardEnd", &billboardEnd}})
        sendScalar(key, *field);
    changed();
}

void MaterialInspectorModel::bakeImpostorAtlas()
{
    // Clamped as double because float cannot hold 2147483647: it rounds up to 2147483648, which
    // would overflow the cast. Fractions are cut off, so 4.9 rows become 4.
    const auto whole = [](float v) { return int32_t(std::clamp(double(v), -2147483648.0, 2147483647.0)); };
    m_editor.bridge().bakeImpostorAtlasForEntity(m_uuid, whole(impostorRows), whole(impostorCols), 256);
}

// --- Static lighting ------------------------------------------------------------------------------------------

void MaterialInspectorModel::setRendererFlag(const std::string& key, bool on)
{
    for (const auto& [name, field] : {std::pair {"staticGeometry", &staticGeometry},
             std::pair {"contributeGI", &contributeGI}, std::pair {"receiveGI", &receiveGI},
             std::pair {"castsShadows", &meshCastsShadows}, std::pair {"receiveShadows", &meshReceiveShadows}})
        if (key == name)
            *field = on;
    // Only the changed key is sent, so with several targets their other renderer settings are left
    // out of the edit. A key without a matching field is sent as well.
    pushMeshRendererInfo({{key, on}});
    changed();
}

void MaterialInspectorModel::setLightmapScale(float value)
{
    lightmapScale = value;
    pushMeshRendererInfo({{"lightmapScale", value}});
}

// --- Terrain brush --------------------------------------------------------------------------------------------

void MaterialInspectorModel::setTerrainBrushEnabled(bool on)
{
    m_editor.terrainPaintEnabled.set(on);
    // Switching off also ends the stroke in progress and removes the preview; switching on needs
    // no bridge call here.
    if (!on) {
        m_editor.bridge().endTerrainPaint();
        m_editor.bridge().clearTerrainBrushPreview();
    }
    changed();
}

void MaterialInspectorModel::undoTerrainStroke()
{
    // The current brush mode goes along with the request, and the material is read again to show
    // the state after the undo.
    m_editor.bridge().undoTerrainStrokeForEntity(m_uuid, int32_t(m_editor.terrainBrushMode()));
    refreshMaterial();
}

void MaterialInspectorModel::redoTerrainStroke()
{
    m_editor.bridge().redoTerrainStrokeForEntity(m_uuid, int32_t(m_editor.terrainBrushMode()));
    refreshMaterial();
}

void MaterialInspectorModel::openTerrainBrushMaskPanel()
{
    OpenPanelRequest request;
    request.message = "Select Terrain Brush Mask";
    request.allowedFileTypes = {textureExtensions().begin(), textureExtensions().end()};
    const auto chosen = m_editor.dialogs().runOpenPanel(request);
    if (!chosen || chosen->empty())
        return;
    const std::filesystem::path file = std::filesystem::path(*chosen).lexically_normal();
    std::error_code missing;
    // An unsuitable or missing file is dropped without a console line, and the present mask stays
    // in place.
    if (!textureExtensions().count(materialLowerExtension(file)) || !std::filesystem::exists(file, missing))
        return;
    const std::string imported = m_editor.bridge().importAssetAtPath(file.string(), "texture");
    m_editor.terrainBrushMaskPreset.set(4);
    // As with material textures, an import without a result falls back to the chosen file's own
    // path.
    m_editor.terrainBrushMaskPath.set(imported.empty() ? file.string() : imported);
    changed();
}

// --- Material slot selector -----------------------------------------------------------------------------------

MaterialSlotSelectorModel::MaterialSlotSelectorModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor), m_uuid(std::move(entityUUID)), m_readback(editor.bridge(), editor.scheduler())
{
}

void MaterialSlotSelectorModel::refresh()
{
    m_readback.read(m_uuid, "materialSlots", [this](const json& answer) { apply(answer); });
}

void MaterialSlotSelectorModel::apply(const json& answer)
{
    slotEntries.clear();
    // The list is taken whole or not at all: one element that is not an object leaves it empty, so
    // later code can treat each entry as an object.
    if (const json* list = materialMember(answer, "slots");
        list && list->is_array() && std::all_of(list->begin(), list->end(), [](const json& e) { return e.is_object(); }))
        slotEntries.assign(list->begin(), list->end());
    const json* chosen = materialMember(answer, "selected");
    // A missing or non-integer selection falls back to slot 0.
    selected = chosen && chosen->is_number_integer() ? chosen->get<int64_t>() : 0;
    if (onChanged)
        onChanged();
}

void MaterialSlotSelectorModel::choose(int64_t index)
{
    // Only one choice may be under way at a time. The range test keeps the cast below exact:
    // 4294967296 would otherwise wrap round to slot 0.
    if (selecting || index < 0 || index > int64_t(std::numeric_limits<uint32_t>::max()))
        return;
    // Set before the bridge call, since the completion may run before that call returns and must
    // find the flag to clear. The pending read is cancelled so that an earlier answer does not
    // replace the selection meanwhile.
    selecting = true;
    m_readback.cancel();
    if (onChanged)
        onChanged();
    std::weak_ptr<bool> alive = m_alive;
    m_editor.bridge().selectMaterialSlotForEntity(m_uuid, uint32_t(index), [this, alive, index](bool ok) {
        // Nothing may be touched through this until the handle shows that the model still exists.
        const auto live = alive.lock();
        if (!live || !*live)
            return;
        selecting = false;
        // The selection moves only once the engine has agreed. Raising the shared revision signals
        // the change to whatever watches it.
        if (ok) {
            selected = index;
            m_editor.materialSlotRevision.set(m_editor.materialSlotRevision() + 1);
        }
        // Runs after a refusal as well, so the list and the selection again come from the engine.
        refresh();
        if (onChanged)
            onChanged();
    });
}

std::vector<std::pair<int64_t, std::string>> MaterialSlotSelectorModel::entries() const
{
    std::vector<std::pair<int64_t, std::string>> result;
    for (const json& slot : slotEntries) {
        const json* index = materialMember(slot, "index");
        if (!index || !index->is_number_integer())
            continue;
        const int64_t value = index->get<int64_t>();
        // The name comes from the first entry with the same index, so equal indices get equal
        // labels: if "Rock" and then "Moss" both have index 2, both rows read "2 · Rock". Entries
        // without an integer index get no row.
        std::string name = "Material";
        for (const json& other : slotEntries)
            if (const json* i = materialMember(other, "index"); i && i->is_number_integer() && i->get<int64_t>() == value) {
                const json* n = materialMember(other, "name");
                name = n && n->is_string() ? n->get<std::string>() : "Material";
                break;
            }
        result.emplace_back(value, std::to_string(value) + " \u00B7 " + name);
    }
    return result;
}

// --- Project shader -------------------------------------------------------------------------------------------

ProjectShaderInspectorModel::ProjectShaderInspectorModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor), m_uuid(std::move(entityUUID)), m_readback(editor.bridge(), editor.scheduler())
{
}

void ProjectShaderInspectorModel::refresh()
{
    m_readback.read(m_uuid, "projectShader", [this](const json& answer) { apply(answer); });
}

void ProjectShaderInspectorModel::apply(const json& answer)
{
    const json* given = materialMember(answer, "info");
    // Replaced as a whole, so a malformed answer empties the inspector instead of leaving the
    // previous shader's data. The accessors below all cope with an empty object.
    info = given && given->is_object() ? *given : json::object();
    if (onChanged)
        onChanged();
}

// Shared path of all shader edits. The text must already be JSON, as select and setTexture prepare
// it. The finish callback gets no value on success and the message to show on refusal.
void ProjectShaderInspectorModel::edit(const std::string& action, const std::string& name, const std::string& text,
    std::function<void(std::optional<std::string>)> finish)
{
    applying = true;
    if (onChanged)
        onChanged();
    std::weak_ptr<bool> alive = m_alive;
    m_editor.bridge().editProjectShaderForEntity(
        m_uuid, action, name, text, [this, alive, finish = std::move(finish)](json reply) {
            const auto live = alive.lock();
            if (!live || !*live)
                return;
            applying = false;
            std::optional<std::string> message;
            const json* ok = materialMember(reply, "ok");
            // Only a boolean true is success; a missing "ok" or the number 1 counts as a refusal.
            if (!(ok && ok->is_boolean() && ok->get<bool>())) {
                const json* text = materialMember(reply, "message");
                message = text && text->is_string() ? text->get<std::string>() : std::string("Shader edit rejected");
            }
            // Assigned on success too, which clears the message of an earlier refusal.
            error = message;
            if (finish)
                finish(message);
            // A refused edit is not followed by a read, so the values already shown stay.
            if (!message)
                refresh();
            if (onChanged)
                onChanged();
        });
}

void ProjectShaderInspectorModel::select(const std::string& id)
{
    std::string text;
    try {
        // Wraps the id as a JSON string, quotes and escapes included: toon is sent as "toon". The
        // dump throws when the text is not UTF-8.
        text = json(id).dump();
    } catch (const json::exception&) {
        return; // not UTF-8: nothing is sent
    }
    edit("select", "", text);
}

void ProjectShaderInspectorModel::chooseTexture(const std::string& name)
{
    OpenPanelRequest request;
    request.message = "Choose a texture";
    request.allowedFileTypes = {MaterialInspectorModel::textureExtensions().begin(),
        MaterialInspectorModel::textureExtensions().end()};
    // A cancelled panel or an empty path sends no edit.
    if (const auto path = m_editor.dialogs().runOpenPanel(request); path && !path->empty())
        setTexture(name, *path);
}

void ProjectShaderInspectorModel::setTexture(const std::string& name, const std::string& path)
{
    std::string text;
    try {
        // Escaping matters for paths in particular, since a backslash has to be doubled to remain
        // one character in JSON.
        text = json(path).dump();
    } catch (const json::exception&) {
        return;
    }
    edit("texture", name, text);
}

std::string ProjectShaderInspectorModel::selectedId() const
{
    const json* selected = materialMember(info, "selected");
    return selected && selected->is_string() ? selected->get<std::string>() : std::string();
}

bool ProjectShaderInspectorModel::available() const
{
    const json* value = materialMember(info, "available");
    // Only an explicit false means unavailable, so the shader counts as available before the first
    // answer and when the key is missing.
    return !(value && value->is_boolean() && !value->get<bool>());
}

bool ProjectShaderInspectorModel::hasCatalog() const
{
    const json* catalog = materialMember(info, "catalog");
    // Stricter than pickerEntries: a single element that is not an object makes the whole catalog
    // count as absent, whereas the picker merely skips it.
    return catalog && catalog->is_array() && !catalog->empty()
        && std::all_of(catalog->begin(), catalog->end(), [](const json& e) { return e.is_object(); });
}

std::vector<std::pair<std::string, std::string>> ProjectShaderInspectorModel::pickerEntries() const
{
    std::vector<std::pair<std::string, std::string>> entries {{"", "Solvarin PBR"}};
    if (const json* catalog = materialMember(info, "catalog"); catalog && catalog->is_array())
        for (const json& shader : *catalog)
            if (const json* id = materialMember(shader, "id"); id && id->is_string())
                entries.emplace_back(id->get<std::string>(), id->get<std::string>());
    const json* selected = materialMember(info, "selected");
    // An unavailable shader is appended so that the picker still has an entry for the current
    // selection. Only the label carries the suffix; the id stays as stored, so "toon" is labelled
    // "toon (unavailable)".
    if (!available() && selected && selected->is_string())
        entries.emplace_back(selected->get<std::string>(), selected->get<std::string>() + " (unavailable)");
    return entries;
}

namespace {

// Collects the rows of one list in their given order, the first row of each name winning. Rows
// without a string name are skipped, and a list that is missing or not an array gives no rows.
std::vector<json> projectShaderRows(const json& info, const char* key, bool needsValue)
{
    std::vector<json> rows;
    std::set<std::string> seen;
    const json* list = materialMember(info, key);
    if (!list || !list->is_array())
        return rows;
    for (const json& row : *list) {
        // The name is marked as seen before the value is checked, so a row dropped for lacking a
        // value still keeps later rows of that name out.
        const json* name = materialMember(row, "name");
        if (!name || !name->is_string() || !seen.insert(name->get<std::string>()).second)
            continue;
        if (needsValue && !materialMember(row, "value"))
            continue;
        rows.push_back(row);
    }
    return rows;
}

} // namespace

std::vector<json> ProjectShaderInspectorModel::parameterRows() const
{
    // A parameter needs a "value" member to be edited; a JSON null counts, since only presence is
    // tested.
    return projectShaderRows(info, "parameters", true);
}

std::vector<json> ProjectShaderInspectorModel::textureRows() const
{
    // Texture rows are kept without a value, so a texture that has none assigned still gets its
    // row.
    return projectShaderRows(info, "textures", false);
}

} // namespace Solvarin
