// Materials, material assets and impostor bakes through the bridge. Every edit first makes a shared material
// private to the edited entity, so that editing one object never changes another's look.
#include "Bridge/SolvarinEngineBridge.h"

#include "Assets/AssetDatabase.h"
#include "Assets/PakArchive.h"
#include "Bridge/MaterialBinding.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector4.h"
#include "Host/ActiveScene.h"
#include "Host/Scheduler.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace Solvarin {

namespace {

namespace fs = std::filesystem;
using TextureSlot = std::shared_ptr<Texture2D> Material::*;

// Marks an open end in the tables below: clamping against an infinite bound leaves every finite
// value on that side alone.
constexpr float kNoLimit = std::numeric_limits<float>::infinity();
// Kept as a double because toInt clamps before converting; a double holds this value exactly.
constexpr double kIntMax = double(std::numeric_limits<int32_t>::max());
/// Larger material asset files are refused before they are read.
constexpr std::uintmax_t kMaxMaterialAssetBytes = 16u << 20;

/// A float field with the limits both the scalar setter and the asset reader apply.
struct FloatField {
    const char* key;
    // The member pointer lets one loop serve every field. A new row in the table is picked up by
    // the scalar setter, the dictionary, the asset writer and the asset reader together.
    float Material::*member;
    // Both limits are inclusive and act on input only; materialValues writes whatever the material
    // holds.
    float low;
    float high;
};

// The keys serve both as property names for the setter and as keys in asset files, so renaming one
// breaks the reading of saved assets. A key must not repeat in another table, since applyScalar
// stops at its first match.
constexpr FloatField kFloatFields[] = {
    {"metallic", &Material::metallic, 0.0f, 1.0f},
    {"roughness", &Material::roughness, 0.0f, 1.0f},
    {"ao", &Material::ao, 0.0f, 1.0f},
    {"transmission", &Material::transmission, 0.0f, 1.0f},
    {"clearcoat", &Material::clearcoat, 0.0f, 1.0f},
    {"clearcoatRoughness", &Material::clearcoatRoughness, 0.0f, 1.0f},
    {"emissionStrength", &Material::emissionStrength, 0.0f, kNoLimit},
    {"ior", &Material::ior, 1.0f, 4.0f},
    {"normalScale", &Material::normalScale, -kNoLimit, kNoLimit},
    {"heightScale", &Material::heightScale, 0.0f, 0.2f},
    {"alphaCutoff", &Material::alphaCutoff, 0.0f, 1.0f},
    {"windStrength", &Material::windStrength, 0.0f, kNoLimit},
    {"windSpeed", &Material::windSpeed, -kNoLimit, kNoLimit},
    {"windScale", &Material::windScale, 0.0f, kNoLimit},
    {"windGust", &Material::windGust, 0.0f, kNoLimit},
    {"lodFadeStart", &Material::lodFadeStart, 0.0f, kNoLimit},
    {"lodFadeEnd", &Material::lodFadeEnd, 0.0f, kNoLimit},
    {"billboardStart", &Material::billboardStart, 0.0f, kNoLimit},
    {"billboardEnd", &Material::billboardEnd, 0.0f, kNoLimit},
    {"terrainBlendSharpness", &Material::terrainBlendSharpness, 0.1f, 8.0f},
    {"terrainHeightStart", &Material::terrainHeightStart, -kNoLimit, kNoLimit},
    {"terrainHeightEnd", &Material::terrainHeightEnd, -kNoLimit, kNoLimit},
    {"terrainSlopeStart", &Material::terrainSlopeStart, 0.0f, 1.0f},
    {"terrainSlopeEnd", &Material::terrainSlopeEnd, 0.0f, 1.0f},
};

// The two inputs differ: the setter takes a float and turns it on from 0.5 upward, while the asset
// reader accepts only JSON booleans.
struct BoolField {
    const char* key;
    bool Material::*member;
};

constexpr BoolField kBoolFields[] = {
    {"heightInvert", &Material::heightInvert},
    {"twoSided", &Material::twoSided},
    {"alphaToCoverage", &Material::alphaToCoverage},
    {"windEnabled", &Material::windEnabled},
    {"lodFadeEnabled", &Material::lodFadeEnabled},
    {"ditherEnabled", &Material::ditherEnabled},
    {"billboardEnabled", &Material::billboardEnabled},
    {"impostorEnabled", &Material::impostorEnabled},
    {"terrainEnabled", &Material::terrainEnabled},
};

/// Integer fields; "cullMode" is written to assets but not reported in the dictionary nor set by the setter.
struct IntField {
    const char* key;
    int32_t Material::*member;
    double low;
    double high;
    // False keeps the field out of the inspector's dictionary and out of the setter's reach; the
    // asset reader ignores this flag and loads the field regardless.
    bool inDictionary;
};

constexpr IntField kIntFields[] = {
    {"renderMode", &Material::renderMode, 0.0, 2.0, true},
    {"impostorRows", &Material::impostorRows, 1.0, kIntMax, true},
    {"impostorCols", &Material::impostorCols, 1.0, kIntMax, true},
    {"cullMode", &Material::cullMode, 0.0, 2.0, false},
};

// The srgb flag is passed to the texture loader: it is set for slots that hold colour, such as
// albedo and emission, and clear for data maps such as normals and roughness, whose values must
// not be gamma-decoded.
struct SlotName {
    const char* key;
    TextureSlot member;
    bool srgb;
};

/// The texture slots in the order assets assign them.
constexpr SlotName kTextureSlots[] = {
    {"albedo", &Material::albedoTexture, true},
    {"normal", &Material::normalTexture, false},
    {"metallic", &Material::metallicTexture, false},
    {"roughness", &Material::roughnessTexture, false},
    {"ao", &Material::aoTexture, false},
    {"emission", &Material::emissionTexture, true},
    {"orm", &Material::ormTexture, false},
    {"height", &Material::heightTexture, false},
    {"opacity", &Material::opacityTexture, false},
    {"terrainControl", &Material::terrainControlTexture, false},
    {"terrainLayer0", &Material::terrainLayer0Texture, true},
    {"terrainLayer1", &Material::terrainLayer1Texture, true},
    {"terrainLayer2", &Material::terrainLayer2Texture, true},
    {"terrainLayer0Normal", &Material::terrainLayer0NormalTexture, false},
    {"terrainLayer1Normal", &Material::terrainLayer1NormalTexture, false},
    {"terrainLayer2Normal", &Material::terrainLayer2NormalTexture, false},
    {"terrainLayer0ORM", &Material::terrainLayer0ORMTexture, false},
    {"terrainLayer1ORM", &Material::terrainLayer1ORMTexture, false},
    {"terrainLayer2ORM", &Material::terrainLayer2ORMTexture, false},
};

// The match is exact and case-sensitive. The pointer refers to the constant table, so it stays
// valid; the callers treat null as a slot name to ignore.
const SlotName* findSlot(const std::string& name)
{
    for (const SlotName& slot : kTextureSlots)
        if (name == slot.key)
            return &slot;
    return nullptr;
}

bool isBuiltinPath(const std::string& path)
{
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that does not scan the rest of the path.
    return path.rfind("builtin://", 0) == 0;
}

/// The texture's path as the inspector shows it: "" for none and for engine-made textures.
std::string shownPath(const std::shared_ptr<Texture2D>& texture)
{
    // The asset writer goes through here too, so an engine-made texture is saved as an empty path
    // and not as a file that could not be found again.
    if (!texture || texture->path.empty() || isBuiltinPath(texture->path))
        return {};
    return texture->path;
}

/// Clamped in double, so no out-of-range value reaches the integer conversion.
int32_t toInt(double value, double low, double high)
{
    // NaN needs its own answer: clamping does not catch it, and converting it to an integer is
    // undefined.
    if (std::isnan(value))
        return int32_t(low);
    return static_cast<int32_t>(std::clamp(value, low, high));
}

// The bounds are widened to double so that a JSON value is compared before it is narrowed: an
// "ior" of 9 becomes 4, and a "heightScale" of 0.5 becomes 0.2.
float limit(double value, float low, float high)
{
    return static_cast<float>(std::clamp(value, double(low), double(high)));
}

/// The render mode follows the albedo alpha; the scalar "alpha" also requires no transmission to go opaque.
void applyAlphaRule(Material& m, bool testTransmission)
{
    // An alpha below 0.999 makes the material transparent even if it was cutout. At 1.0 only a
    // transparent material without an opacity texture goes back to opaque; cutout stays cutout.
    if (m.albedo.w < 0.999f)
        m.renderMode = Material::kTransparent;
    else if (m.renderMode == Material::kTransparent && !m.opacityTexture
        && (!testTransmission || m.transmission <= 0.0001f))
        m.renderMode = Material::kOpaque;
}

// A null texture clears the slot. Setting an opacity texture forces cutout, whatever the mode was;
// clearing it leaves cutout for the mode the albedo alpha calls for, so alpha 0.5 gives
// transparent and alpha 1 gives opaque.
void applyTexture(Material& m, const SlotName& slot, std::shared_ptr<Texture2D> texture)
{
    // Noted before the move, which leaves the parameter null.
    const bool set = texture != nullptr;
    m.*slot.member = std::move(texture);
    // The flag vouches for a colour that belongs to the previous texture, so it is dropped on
    // setting and on clearing alike.
    if (slot.member == &Material::emissionTexture)
        m.emissionTextureColorValid = false;
    if (slot.member == &Material::opacityTexture) {
        if (set)
            m.renderMode = Material::kCutout;
        else if (m.renderMode == Material::kCutout)
            m.renderMode = m.albedo.w < 0.999f ? Material::kTransparent : Material::kOpaque;
    }
}

// Returns the address of one component inside the given material, valid only as long as that
// material, or null for an unknown name. The lambdas capture nothing, which is what lets them sit
// in the table as plain function pointers.
float* vectorComponent(Material& m, const std::string& property)
{
    static const struct {
        const char* key;
        float* (*component)(Material&);
    } kComponents[] = {
        {"windDirX", [](Material& x) { return &x.windDirection.x; }},
        {"windDirY", [](Material& x) { return &x.windDirection.y; }},
        {"windDirZ", [](Material& x) { return &x.windDirection.z; }},
        {"terrainLayer0TilingX", [](Material& x) { return &x.terrainLayer0Tiling.x; }},
        {"terrainLayer0TilingY", [](Material& x) { return &x.terrainLayer0Tiling.y; }},
        {"terrainLayer1TilingX", [](Material& x) { return &x.terrainLayer1Tiling.x; }},
        {"terrainLayer1TilingY", [](Material& x) { return &x.terrainLayer1Tiling.y; }},
        {"terrainLayer2TilingX", [](Material& x) { return &x.terrainLayer2Tiling.x; }},
        {"terrainLayer2TilingY", [](Material& x) { return &x.terrainLayer2Tiling.y; }},
        {"tilingX", [](Material& x) { return &x.uvTiling.x; }},
        {"tilingY", [](Material& x) { return &x.uvTiling.y; }},
        {"offsetX", [](Material& x) { return &x.uvOffset.x; }},
        {"offsetY", [](Material& x) { return &x.uvOffset.y; }},
    };
    for (const auto& entry : kComponents)
        if (property == entry.key)
            return entry.component(m);
    return nullptr;
}

// Searches the tables first, then "alpha", then the vector components. The first match ends the
// search, and an unknown property changes nothing.
void applyScalar(Material& m, const std::string& property, float x)
{
    for (const FloatField& field : kFloatFields)
        if (property == field.key) {
            m.*field.member = limit(x, field.low, field.high);
            return;
        }
    for (const BoolField& field : kBoolFields)
        if (property == field.key) {
            m.*field.member = x >= 0.5f;
            return;
        }
    // The test of inDictionary makes "cullMode" fall through all the branches, so setting it has
    // no effect.
    for (const IntField& field : kIntFields)
        if (field.inDictionary && property == field.key) {
            // The setter rounds, so a slider value of 1.6 selects 2, whereas the asset reader
            // truncates 1.6 to 1.
            m.*field.member = toInt(std::round(double(x)), field.low, field.high);
            return;
        }
    if (property == "alpha") {
        // The alpha must be stored before the rule runs, because the rule reads it from the
        // material. With a transmission of 0.4 the material stays transparent even at alpha 1.
        m.albedo.w = limit(x, 0.0f, 1.0f);
        applyAlphaRule(m, true);
    } else if (float* component = vectorComponent(m, property)) {
        *component = x;
    }
}

// Components are stored as given, without clamping. Emission has no alpha and ignores the fourth
// value; other property names do nothing.
void applyColor(Material& m, const std::string& property, float r, float g, float b, float a)
{
    if (property == "albedo") {
        m.albedo = Math::Vector4(r, g, b, a);
        // Transmission is not tested here: an albedo with alpha 1 turns a transparent material
        // opaque unless it has an opacity texture.
        applyAlphaRule(m, false);
    } else if (property == "emission") {
        m.emission = Math::Vector3(r, g, b);
    }
}

nlohmann::json array2(const Math::Vector2& v) { return nlohmann::json::array({v.x, v.y}); }
nlohmann::json array3(const Math::Vector3& v) { return nlohmann::json::array({v.x, v.y, v.z}); }
nlohmann::json array4(const Math::Vector4& v) { return nlohmann::json::array({v.x, v.y, v.z, v.w}); }

/// The values that both the material dictionary and the asset writer carry, under the same keys; booleans
/// as JSON booleans.
nlohmann::json materialValues(const Material& m, bool withCullMode)
{
    nlohmann::json out = nlohmann::json::object();
    for (const FloatField& field : kFloatFields)
        out[field.key] = m.*field.member;
    for (const BoolField& field : kBoolFields)
        out[field.key] = m.*field.member;
    // The asset writer asks for the cull mode, the dictionary does not.
    for (const IntField& field : kIntFields)
        if (field.inDictionary || withCullMode)
            out[field.key] = m.*field.member;
    out["albedo"] = array4(m.albedo);
    out["emission"] = array3(m.emission);
    out["windDirection"] = array3(m.windDirection);
    out["terrainLayer0Tiling"] = array2(m.terrainLayer0Tiling);
    out["terrainLayer1Tiling"] = array2(m.terrainLayer1Tiling);
    out["terrainLayer2Tiling"] = array2(m.terrainLayer2Tiling);
    // The keys "tiling" and "offset" differ from the member names. readProperties looks for the
    // same spellings, so the two functions must change together.
    out["tiling"] = array2(m.uvTiling);
    out["offset"] = array2(m.uvOffset);
    return out;
}

nlohmann::json materialDictionary(const Material& m, bool enginePlane)
{
    nlohmann::json out = materialValues(m, false);
    // Overwrites the booleans from materialValues with 1 and 0 for the inspector. Such numbers
    // would be skipped by the asset reader, which is why the asset writer uses materialValues
    // directly.
    for (const BoolField& field : kBoolFields)
        out[field.key] = (m.*field.member) ? 1 : 0;
    out["name"] = m.name;
    out["isEnginePlane"] = enginePlane ? 1 : 0;
    nlohmann::json textures = nlohmann::json::object();
    nlohmann::json missing = nlohmann::json::array();
    for (const SlotName& slot : kTextureSlots) {
        // Each slot gets an entry, with an empty string for no texture, so the inspector can rely
        // on all the keys being there.
        const std::string path = shownPath(m.*slot.member);
        textures[slot.key] = path;
        // With an error code, a path that cannot be examined does not throw. Only rooted paths are
        // tested, so a relative one is never reported as missing, and a file found in a pak
        // archive counts as present.
        std::error_code error;
        // Embedded and import-cache keys name no file of their own.
        if (!path.empty() && path.find('#') == std::string::npos && std::filesystem::path(path).has_root_directory()
            && !std::filesystem::exists(path, error) && !PakArchive::contains(path))
            missing.push_back(slot.key);
    }
    out["textures"] = std::move(textures);
    out["missingTextures"] = std::move(missing);
    return out;
}

// --- Material asset reader -----------------------------------------------------------------------------

/// A JSON number or boolean (true as 1); nothing for any other kind.
std::optional<double> jsonNumber(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number())
        return value.get<double>();
    return std::nullopt;
}

/// Fills `out` from an array of at least N numbers; false (nothing read) for anything else.
template<size_t N> bool jsonFloats(const nlohmann::json& value, float (&out)[N])
{
    // Longer arrays are accepted and their extra elements ignored, so a colour with four
    // components can fill a three-component field.
    if (!value.is_array() || value.size() < N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        // Booleans are refused here, unlike in jsonNumber. Earlier elements may already be in the
        // output at this point, so callers copy it only after a true result.
        if (!value[i].is_number())
            return false;
        // Clamping before the cast turns 1e39 into the largest float; converting an out-of-range
        // double would be undefined.
        out[i] = static_cast<float>(std::clamp(value[i].get<double>(), double(std::numeric_limits<float>::lowest()),
            double(std::numeric_limits<float>::max())));
    }
    return true;
}

void readVector(const nlohmann::json& p, const char* key, Math::Vector2& v)
{
    float f[2];
    // A missing key or an unsuitable array leaves the vector at its current value.
    if (p.contains(key) && jsonFloats(p[key], f))
        v = Math::Vector2(f[0], f[1]);
}

void readVector(const nlohmann::json& p, const char* key, Math::Vector3& v)
{
    float f[3];
    if (p.contains(key) && jsonFloats(p[key], f))
        v = Math::Vector3(f[0], f[1], f[2]);
}

// Values that are absent or of the wrong kind keep what the material already holds. The render
// mode is taken as stored: albedo is assigned directly, without applyAlphaRule, so loading an
// asset does not rederive the mode from its alpha.
void readProperties(const nlohmann::json& p, Material& m)
{
    for (const FloatField& field : kFloatFields)
        if (p.contains(field.key))
            if (const auto x = jsonNumber(p[field.key]))
                m.*field.member = limit(*x, field.low, field.high);
    for (const BoolField& field : kBoolFields)
        if (p.contains(field.key) && p[field.key].is_boolean())
            m.*field.member = p[field.key].get<bool>();
    // There is no inDictionary test, so the cull mode is read back from assets as well.
    for (const IntField& field : kIntFields)
        if (p.contains(field.key))
            if (const auto x = jsonNumber(p[field.key]))
                m.*field.member = toInt(std::trunc(*x), field.low, field.high);
    float albedo[4];
    if (p.contains("albedo") && jsonFloats(p["albedo"], albedo))
        m.albedo = Math::Vector4(albedo[0], albedo[1], albedo[2], albedo[3]);
    readVector(p, "emission", m.emission);
    readVector(p, "windDirection", m.windDirection);
    readVector(p, "terrainLayer0Tiling", m.terrainLayer0Tiling);
    readVector(p, "terrainLayer1Tiling", m.terrainLayer1Tiling);
    readVector(p, "terrainLayer2Tiling", m.terrainLayer2Tiling);
    readVector(p, "tiling", m.uvTiling);
    readVector(p, "offset", m.uvOffset);
}

std::shared_ptr<Texture2D> loadAssetTexture(TextureLoader& loader, const SlotName& slot, const std::string& stored)
{
    // Rooted paths are used as they are and others are resolved through the asset database, which
    // is the counterpart of what SerializeTexturePath writes.
    const std::string path
        = fs::path(stored).has_root_directory() ? stored : AssetDatabase::getInstance().resolvePath(stored);
    std::error_code error;
    // A file that is gone gives null, so the slot ends up empty and the rest of the asset still
    // loads.
    if (path.empty() || !fs::exists(path, error))
        return nullptr;
    // The control map is the one slot that takes the uncompressed route; every other slot goes
    // through the normal loader with its own sRGB flag.
    if (slot.member == &Material::terrainControlTexture)
        return loader.loadTextureUncompressed(path, false, false);
    return loader.loadTexture(path, slot.srgb, true, false);
}

/// Writes a parsed material asset into the material; false only without a material.
bool ApplyMaterialJson(const nlohmann::json& document, Material* material, Renderer* renderer)
{
    if (!material)
        return false;
    // Valid JSON of another kind counts as success with nothing applied.
    // applyMaterialAssetToEntity therefore checks for an object itself before it gets here.
    if (!document.is_object())
        return true;
    if (document.contains("name") && document["name"].is_string())
        material->name = document["name"].get<std::string>();
    // Properties are read before textures because the opacity rule at the end of the texture loop
    // looks at the render mode that was just loaded.
    if (document.contains("properties") && document["properties"].is_object())
        readProperties(document["properties"], *material);
    TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr;
    if (renderer && document.contains("textures") && document["textures"].is_object()) {
        const nlohmann::json& textures = document["textures"];
        // Once a "textures" object is present, all slots are assigned: one that is missing, empty
        // or fails to load is cleared and does not keep its old texture. Without that object or
        // without a renderer, no slot is touched.
        for (const SlotName& slot : kTextureSlots) {
            std::shared_ptr<Texture2D> texture;
            if (loader && textures.contains(slot.key) && textures[slot.key].is_string()) {
                const std::string stored = textures[slot.key].get<std::string>();
                if (!stored.empty())
                    texture = loadAssetTexture(*loader, slot, stored);
            }
            material->*slot.member = std::move(texture);
            if (slot.member == &Material::emissionTexture)
                material->emissionTextureColorValid = false;
            // Only an opaque material moves to cutout, so an asset stored as transparent keeps its
            // mode. applyTexture is stricter and switches to cutout from any mode.
            if (slot.member == &Material::opacityTexture && material->opacityTexture
                && material->renderMode == Material::kOpaque)
                material->renderMode = Material::kCutout;
        }
    }
    return true;
}

// Paths under the asset root are stored relative to it, so assets keep working when the project
// folder moves. Textures from elsewhere keep their full path, and an empty string stands for no
// texture.
std::string SerializeTexturePath(const std::shared_ptr<Texture2D>& texture, const AssetDatabase& registry)
{
    const std::string path = shownPath(texture);
    if (path.empty())
        return {};
    const std::string root = registry.getRootPath();
    if (!root.empty() && path.rfind(root, 0) == 0)
        return registry.getRelativePath(path);
    return path;
}

/// Letters, digits, "-" and "_" stay; every other byte becomes "_"; "Material" when empty.
std::string assetBaseName(const std::string& text)
{
    // Replacement works byte by byte: "Wood 01" becomes "Wood_01", and a character of two UTF-8
    // bytes becomes two underscores. Slashes and dots go too, so a name cannot lead out of the
    // target folder.
    std::string out = text;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_';
        if (!keep)
            c = '_';
    }
    return out.empty() ? std::string("Material") : out;
}

// The caller reacts differently to each result: Exists makes it try the next numbered name, Failed
// makes it give up.
enum class Publish { Written, Exists, Failed };

/// Publishes the text at the target atomically, but only when no file of that name exists: the name is claimed
/// with an exclusive create just before the rename, so an existing file is never replaced.
Publish publishExclusively(const fs::path& target, const std::string& text)
{
    // Both flags are set inside the hook and read after the write has returned. They tell a name
    // already taken from other failures, and whether there is a file of ours to remove.
    bool exists = false;
    bool claimed = false;
    AtomicFile::Options options;
    options.beforeRename = [&] {
        // O_EXCL makes the test and the creation a single step, so of two writers wanting the same
        // name only one gets it; a separate existence check would leave a gap between them.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // errno has to be read straight after the failed open, before another call can
            // overwrite it.
            exists = errno == EEXIST;
            return false;
        }
        ::close(fd);
        claimed = true;
        return true;
    };
    const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (AtomicFile::write(target, bytes, options, nullptr))
        return Publish::Written;
    // The empty name we claimed is ours: a failed rename must not leave it behind.
    if (claimed) {
        std::error_code error;
        fs::remove(target, error);
    }
    return exists ? Publish::Exists : Publish::Failed;
}

std::optional<std::string> readSmallFile(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    // The limit of 16 MiB is inclusive. A missing file also ends here, because file_size reports
    // it through the error code.
    if (error || size > kMaxMaterialAssetBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The general template has no body, so a renderer type without its own specialisation fails at
// link time and is not counted wrongly.
template<typename R> uint32_t slotCount(const R* renderer);
template<> uint32_t slotCount(const MeshRenderer* r) { return uint32_t(r->getMaterials().size()); }
template<> uint32_t slotCount(const SkinnedMeshRenderer* r) { return uint32_t(r->materials.size()); }
template<> uint32_t slotCount(const InstancedMeshRenderer* r) { return uint32_t(r->getMaterials().size()); }

/// Slot 0 gets the material, every further slot a copy of its own.
template<typename R> void fillAllSlots(R* renderer, const std::shared_ptr<Material>& material)
{
    if (!renderer)
        return;
    // A renderer that reports no slots still gets the material in slot 0. The count is taken
    // before the first assignment, so setting slot 0 does not influence the loop.
    const uint32_t count = std::max(slotCount(renderer), 1u);
    renderer->setMaterial(0u, material);
    for (uint32_t i = 1; i < count; ++i)
        renderer->setMaterial(i, CloneMaterial(material));
}

} // namespace

// --- Material editing ----------------------------------------------------------------------------------

// The chosen slot is the inspector's: no step.
void SolvarinEngineBridge::selectMaterialSlotForEntity(
    const std::string& uuid, uint32_t slot, std::function<void(bool)> completion, Scheduler* mainQueue)
{
    // The block may run after this call has returned, so it owns copies of the text and the
    // callback and refers to nothing on the caller's stack.
    performAsync([uuid, slot, completion = std::move(completion), mainQueue] {
        const bool stored = SelectMaterialSlotForEntityUUID(uuid, slot);
        if (!completion)
            return;
        // With a queue the callback is posted there; without one it runs directly on the thread
        // that did the work, so such a callback must not assume the main thread.
        if (mainQueue)
            mainQueue->post([completion, stored] { completion(stored); });
        else
            completion(stored);
    });
}

nlohmann::json SolvarinEngineBridge::getMaterialInfoForEntity(const std::string& uuid)
{
    return performSyncObject([&]() -> nlohmann::json {
        Scene* scene = activeScene();
        Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
        const MaterialBinding binding = GetMaterialBindingForEntityUUID(uuid);
        // An entity without a material, an unknown one and a missing scene all give an empty
        // object.
        if (!binding.material)
            return nlohmann::json::object();
        const PrimitiveMesh* primitive = entity ? entity->getComponent<PrimitiveMesh>() : nullptr;
        return materialDictionary(*binding.material, primitive && primitive->type == PrimitiveMesh::Type::Plane);
    });
}

// Dirties without a step: sliders and colour wells send one call per value, and a whole-scene step for each
// would bury the history. The same for the texture slots below.
void SolvarinEngineBridge::editSelectedMaterial(const std::string& uuid, std::function<void(Material&)> edit)
{
    // The block holds a plain pointer to the bridge, so the bridge must outlive its queued edits.
    // The edit function is moved in and must itself hold only values, as the setters below make
    // sure.
    performAsync([this, uuid, edit = std::move(edit)] {
        if (m_engine)
            m_engine->markEditorSceneDirty();
        // The binding is looked up when the block runs and not when the call is made, so queued
        // edits work on whatever material the edits before them left in place.
        MaterialBinding binding = GetMaterialBindingForEntityUUID(uuid);
        // The unique copy has to exist before the edit runs, or the change would show on every
        // entity sharing the material. A null result means there is nothing to edit.
        if (const std::shared_ptr<Material> material = EnsureUniqueMaterialForEntity(binding))
            edit(*material);
    });
}

void SolvarinEngineBridge::editAllMaterials(const std::string& uuid, std::function<void(Material&)> edit)
{
    performAsync([this, uuid, edit = std::move(edit)] {
        if (m_engine)
            m_engine->markEditorSceneDirty();
        Scene* scene = activeScene();
        Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
        if (!entity)
            return;
        // All slots are made private first; the loop then visits the private copies. In the other
        // order the edits would land on the shared materials.
        EnsureUniqueMaterialsForEntity(entity);
        ForEachEntityMaterial(entity, edit);
    });
}

void SolvarinEngineBridge::setMaterialScalarForEntity(const std::string& uuid, const std::string& property, float value)
{
    // Captured by value because the edit runs later, when the caller's string may be gone.
    editSelectedMaterial(uuid, [property, value](Material& m) { applyScalar(m, property, value); });
}

void SolvarinEngineBridge::setMaterialScalarForEntityAllMaterials(
    const std::string& uuid, const std::string& property, float value)
{
    editAllMaterials(uuid, [property, value](Material& m) { applyScalar(m, property, value); });
}

void SolvarinEngineBridge::setMaterialColorForEntity(
    const std::string& uuid, const std::string& property, float r, float g, float b, float a)
{
    editSelectedMaterial(uuid, [=](Material& m) { applyColor(m, property, r, g, b, a); });
}

void SolvarinEngineBridge::setMaterialColorForEntityAllMaterials(
    const std::string& uuid, const std::string& property, float r, float g, float b, float a)
{
    editAllMaterials(uuid, [=](Material& m) { applyColor(m, property, r, g, b, a); });
}

void SolvarinEngineBridge::clearTextureForEntity(const std::string& uuid, const std::string& slot)
{
    // Clearing goes through applyTexture, so the emission flag and the render mode follow as they
    // do when a texture is set. An unknown slot name leaves the values unchanged.
    editSelectedMaterial(uuid, [slot](Material& m) {
        if (const SlotName* name = findSlot(slot))
            applyTexture(m, *name, nullptr);
    });
}

void SolvarinEngineBridge::clearTextureForEntityAllMaterials(const std::string& uuid, const std::string& slot)
{
    editAllMaterials(uuid, [slot](Material& m) {
        if (const SlotName* name = findSlot(slot))
            applyTexture(m, *name, nullptr);
    });
}

bool SolvarinEngineBridge::loadTextureForEntity(const std::string& uuid, const std::string& slot, const std::string& path)
{
    // Waits for the result, unlike the scalar and colour edits, because the caller needs to know
    // whether the file loaded.
    return performSyncBool([&] {
        if (!m_engine)
            return false;
        m_engine->markEditorSceneDirty();
        Renderer* renderer = m_engine->getRenderer();
        TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr;
        if (!loader)
            return false;
        MaterialBinding binding = GetMaterialBindingForEntityUUID(uuid);
        const std::shared_ptr<Material> material = EnsureUniqueMaterialForEntity(binding);
        if (!material)
            return false;
        const SlotName* name = findSlot(slot);
        std::shared_ptr<Texture2D> texture = loader->loadTexture(path, name && name->srgb, true, false);
        // Checked before anything is assigned, so a file that fails to load leaves the slot with
        // its previous texture.
        if (!texture)
            return false;
        if (name)
            applyTexture(*material, *name, std::move(texture));
        return true;
    });
}

bool SolvarinEngineBridge::loadTextureForEntityAllMaterials(
    const std::string& uuid, const std::string& slot, const std::string& path)
{
    return performSyncBool([&] {
        if (!m_engine)
            return false;
        m_engine->markEditorSceneDirty();
        Renderer* renderer = m_engine->getRenderer();
        TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr;
        Scene* scene = activeScene();
        // One null check on the entity covers a missing loader, a missing scene and an unknown id.
        Entity* entity = loader && scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
        if (!entity)
            return false;
        EnsureUniqueMaterialsForEntity(entity);
        const SlotName* name = findSlot(slot);
        // The file is loaded once and all the entity's materials share the texture. The loop below
        // passes a copy of the pointer each time; moving it would leave every material after the
        // first with an empty slot.
        std::shared_ptr<Texture2D> texture = loader->loadTexture(path, name && name->srgb, true, false);
        if (!texture)
            return false;
        if (name)
            ForEachEntityMaterial(entity, [&](Material& m) { applyTexture(m, *name, texture); });
        return true;
    });
}

// --- Material assets -----------------------------------------------------------------------------------

// Writes a material file; the entity keeps its own material, so the document does not change: no step.
std::string SolvarinEngineBridge::createMaterialAssetFromEntity(
    const std::string& uuid, const std::optional<std::string>& name)
{
    // The path travels back as a JSON string, with an empty string for each failure.
    const nlohmann::json result = performSyncObject([&]() -> nlohmann::json {
        Scene* scene = activeScene();
        AssetDatabase& registry = AssetDatabase::getInstance();
        if (!m_engine || !m_engine->getRenderer() || !scene)
            return "";
        Entity* entity = SceneCommands::getEntityByUUID(scene, uuid);
        const MaterialBinding binding = entity ? GetMaterialBindingForEntityUUID(uuid) : MaterialBinding {};
        const std::string root = registry.getRootPath();
        if (!binding.material || root.empty())
            return "";
        const Material& material = *binding.material;
        // The given name comes first, then the material's, then the entity's. The entity cannot be
        // null here: without one the binding is empty, and the check above has already returned.
        const std::string base = assetBaseName(
            name && !name->empty() ? *name : (!material.name.empty() ? material.name : entity->getName()));

        nlohmann::json textures = nlohmann::json::object();
        // Empty slots are written too, as empty strings; on loading they clear the slot.
        for (const SlotName& slot : kTextureSlots)
            textures[slot.key] = SerializeTexturePath(material.*slot.member, registry);
        // The stored name is the material's own, even when the caller chose another name for the
        // file.
        const nlohmann::json document = {{"version", 1}, {"name", material.name},
            {"properties", materialValues(material, true)}, {"textures", std::move(textures)}};
        // Names or paths that are not UTF-8 are written replaced rather than ending the program.
        const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);

        const fs::path folder = fs::path(root) / "Materials";
        // The error is not examined here: if the folder could not be made, publishing the file
        // fails and the method returns an empty string.
        std::error_code error;
        fs::create_directories(folder, error);
        // Tries "Rock.smat", then "Rock_1.smat", "Rock_2.smat" and so on until a name is free.
        // Only a taken name continues the loop; any other failure leaves it.
        for (uint64_t counter = 0;; ++counter) {
            const std::string file = counter == 0 ? base + ".smat" : base + "_" + std::to_string(counter) + ".smat";
            const fs::path target = (folder / file).lexically_normal();
            // A quick test that saves writing the contents for names already taken. The exclusive
            // create in publishExclusively still decides, since a file can appear between the two.
            if (fs::exists(target, error))
                continue;
            const Publish written = publishExclusively(target, text);
            if (written == Publish::Exists)
                continue;
            if (written == Publish::Failed)
                return "";
            // Registered only once the file is in place, so the database never lists an asset that
            // failed to write.
            registry.registerAsset(target.string(), "material");
            return target.string();
        }
    });
    return result.is_string() ? result.get<std::string>() : std::string();
}

bool SolvarinEngineBridge::applyMaterialAssetToEntity(const std::string& path, const std::string& uuid, bool allSlots)
{
    return performSyncBool([&] {
        Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        Scene* scene = activeScene();
        if (!renderer || path.empty() || !scene)
            return false;
        Entity* entity = SceneCommands::getEntityByUUID(scene, uuid);
        if (!entity)
            return false;
        // Everything that can be refused, from the entity lookup to reading and parsing, is done
        // before the scene step is recorded, so a bad file leaves no step behind.
        const std::optional<std::string> text = readSmallFile(path);
        if (!text)
            return false;
        const nlohmann::json document = JsonDocument::parseOrDiscarded(*text);
        if (!document.is_object())
            return false;
        // The asset is read into a new material and not into the entity's present one, so keys the
        // file lacks get the defaults of Material and not leftovers from the old look.
        auto material = std::make_shared<Material>("Material");
        if (!ApplyMaterialJson(document, material.get(), renderer))
            return false;
        return recordSceneStep("Apply Material", [&] {
            auto* mesh = entity->getComponent<MeshRenderer>();
            auto* skinned = entity->getComponent<SkinnedMeshRenderer>();
            auto* instanced = entity->getComponent<InstancedMeshRenderer>();
            if (allSlots) {
                // The entity may have just some of the three renderers; fillAllSlots returns at
                // once for a null one.
                fillAllSlots(mesh, material);
                fillAllSlots(skinned, material);
                fillAllSlots(instanced, material);
                return true;
            }
            // Without allSlots only the slot chosen in the inspector changes, and each renderer
            // present receives the same material object in it.
            const uint32_t slot = GetMaterialBindingForEntityUUID(uuid).slot;
            if (mesh)
                mesh->setMaterial(slot, material);
            if (skinned)
                skinned->setMaterial(slot, material);
            if (instanced)
                instanced->setMaterial(slot, material);
            return true;
        });
    });
}

bool SolvarinEngineBridge::applyMaterialAsset(const std::string& path, const std::string& uuid)
{
    return applyMaterialAssetToEntity(path, uuid, false);
}

bool SolvarinEngineBridge::applyMaterialAssetToAllMaterials(const std::string& path, const std::string& uuid)
{
    return applyMaterialAssetToEntity(path, uuid, true);
}

// --- Foliage distances and impostor atlases ------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getFoliageAutoLodForEntity(const std::string& uuid)
{
    return performSyncObject([&]() -> nlohmann::json {
        Scene* scene = activeScene();
        Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
        if (!entity)
            return nlohmann::json::object();
        // The first renderer found decides, in the order mesh, skinned, instanced. If that one has
        // no mesh, the others are not tried and the result is empty.
        std::shared_ptr<Mesh> mesh;
        if (auto* r = entity->getComponent<MeshRenderer>())
            mesh = r->getMesh();
        else if (auto* s = entity->getComponent<SkinnedMeshRenderer>())
            mesh = s->mesh;
        else if (auto* i = entity->getComponent<InstancedMeshRenderer>())
            mesh = i->getMesh();
        const Camera* camera = SceneManager::getInstance().getSceneCamera();
        Entity* cameraEntity = camera ? camera->getEntity() : nullptr;
        Transform* transform = entity->getTransform();
        if (!mesh || !cameraEntity || !cameraEntity->getTransform() || !transform)
            return nlohmann::json::object();
        // The bounds are in the mesh's own space, so their centre is carried through the world
        // matrix below before the camera distance is measured.
        const Math::Vector3 c = (mesh->bounds.min + mesh->bounds.max) * 0.5f;
        const Math::Vector3 e = mesh->bounds.max - mesh->bounds.min;
        Math::Vector4 world = transform->getWorldMatrix() * Math::Vector4(c.x, c.y, c.z, 1.0f);
        // An affine matrix leaves w at 1 and the division changes nothing; the test avoids
        // dividing by a w close to zero.
        if (std::fabs(world.w) > 1e-8f)
            world = Math::Vector4(world.x / world.w, world.y / world.w, world.z / world.w, 1.0f);
        const Math::Vector3 eye = cameraEntity->getTransform()->getPosition();
        const float d = (Math::Vector3(world.x, world.y, world.z) - eye).length();
        // The longest side of the mesh sets the scale of the distances. The minimum of 0.1 keeps
        // them apart even for a flat or empty mesh.
        const float s = std::max({e.x, e.y, e.z, 0.1f});
        // Each distance is the larger of a size-based and a camera-based value, and each lies at
        // least 10 sizes past the one before, so the order always holds. For size 1 at distance
        // 100 they are 60, 80, 100 and 120; at distance 10 the size terms win and give 15, 25, 35
        // and 45.
        const float lodFadeStart = std::max(15.0f * s, 0.6f * d);
        const float lodFadeEnd = std::max(lodFadeStart + 10.0f * s, 0.8f * d);
        const float billboardStart = std::max(lodFadeEnd + 10.0f * s, d);
        const float billboardEnd = std::max(billboardStart + 10.0f * s, 1.2f * d);
        return {{"lodFadeStart", lodFadeStart}, {"lodFadeEnd", lodFadeEnd}, {"billboardStart", billboardStart},
            {"billboardEnd", billboardEnd}};
    });
}

bool SolvarinEngineBridge::bakeImpostorAtlasForEntity(
    const std::string& uuid, int32_t rows, int32_t cols, int32_t tileSize)
{
    return performSyncBool([&] {
        Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        Scene* scene = activeScene();
        Entity* entity = renderer && scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
        if (!entity)
            return false;
        // Zero and negative requests are raised to the minimum before the unsigned cast, which
        // would otherwise turn -1 into a huge count.
        const uint32_t r = uint32_t(std::max(rows, 1));
        const uint32_t c = uint32_t(std::max(cols, 1));
        const uint32_t tile = uint32_t(std::max(tileSize, 32));
        // The renderer refuses an atlas above the largest texture side; refusing here first means a refused bake
        // copies no material.
        const GPU::Device* device = renderer->getDevice();
        // Multiplied in 64 bits because a 32-bit product could wrap and slip under the limit. For
        // example, 8 rows of 1024 need a height of 8192.
        if (!device || uint64_t(r) * tile > device->maxTextureSize() || uint64_t(c) * tile > device->maxTextureSize())
            return false;
        MaterialBinding binding = GetMaterialBindingForEntityUUID(uuid);
        std::shared_ptr<Mesh> mesh;
        // Only plain and instanced mesh renderers supply a mesh for baking; a binding with neither
        // is refused.
        if (binding.meshRenderer)
            mesh = binding.meshRenderer->getMesh();
        else if (binding.instancedMeshRenderer)
            mesh = binding.instancedMeshRenderer->getMesh();
        if (!binding.material || !mesh)
            return false;
        return recordSceneStep("Bake Impostor", [&] {
            // Made private inside the step, so the copy and the changes below belong to the same
            // step and other users of the material keep their look.
            const std::shared_ptr<Material> material = EnsureUniqueMaterialForEntity(binding);
            std::string written;
            std::shared_ptr<Texture2D> atlas
                = renderer->bakeImpostorAtlas(mesh.get(), material.get(), r, c, tile, &written);
            if (!atlas)
                return false;
            material->albedoTexture = std::move(atlas);
            material->impostorEnabled = true;
            // These are the clamped counts the atlas was baked with, not the requested ones, so
            // the stored grid matches the tiles in the texture.
            material->impostorRows = int32_t(r);
            material->impostorCols = int32_t(c);
            material->billboardEnabled = true;
            // A material already in cutout keeps its own cutoff; the 0.3 applies only when the
            // mode changes here.
            if (material->renderMode != Material::kCutout) {
                material->renderMode = Material::kCutout;
                material->alphaCutoff = 0.3f;
            }
            // Full alpha agrees with the cutout mode set above; a value below 0.999 would turn the
            // material transparent the next time applyAlphaRule runs.
            material->albedo.w = 1.0f;
            return true;
        });
    });
}

} // namespace Solvarin
