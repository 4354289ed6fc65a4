// Material records: properties with defaults and limits, texture slots, the
// emission colour cache and the legacy glass rule.
#include "Serialization/Records/MaterialRecords.h"

#include "Assets/PakArchive.h"
#include "Core/Log.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureCachePaths.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureUtilities.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/Cooked/CookedTexturePaths.h"
#include "Serialization/Records/ProjectShaderRecords.h"
#include "Serialization/Records/RecordValues.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace Solvarin::SceneSerialization {
namespace {

using TextureSlot = std::shared_ptr<Texture2D> Material::*;

/// One serialized texture slot, in writing order.
struct SlotInfo {
    // Names the slot inside the record's "textures" object and in the warning about a missing
    // file, so changing it cuts off the textures of saved scenes.
    const char* key;
    // A member pointer lets one loop serve each slot. It also identifies the emission slot, whose
    // loading has to keep the cached emission colour in step.
    TextureSlot member;
    bool srgb;
    bool normalMap;
    // False has two effects: the writer adds no "cookedPath", and the reader sends the slot to
    // loadTerrainControl instead of the common loading path.
    bool cookable;
};

// The colour flags serve both directions: the writer passes them when building the cooked name and
// the reader when loading. Colour maps are marked sRGB, normal maps carry the normal flag, and
// data maps such as roughness or height carry neither.
constexpr SlotInfo kSlots[] = {
    {"albedo", &Material::albedoTexture, true, false, true},
    {"normal", &Material::normalTexture, false, true, true},
    {"metallic", &Material::metallicTexture, false, false, true},
    {"roughness", &Material::roughnessTexture, false, false, true},
    {"ao", &Material::aoTexture, false, false, true},
    {"emissive", &Material::emissionTexture, true, false, true},
    {"orm", &Material::ormTexture, false, false, true},
    {"height", &Material::heightTexture, false, false, true},
    {"opacity", &Material::opacityTexture, false, false, true},
    {"terrainControl", &Material::terrainControlTexture, false, false, false},
    {"terrainLayer0", &Material::terrainLayer0Texture, true, false, true},
    {"terrainLayer1", &Material::terrainLayer1Texture, true, false, true},
    {"terrainLayer2", &Material::terrainLayer2Texture, true, false, true},
    {"terrainLayer0Normal", &Material::terrainLayer0NormalTexture, false, true, true},
    {"terrainLayer1Normal", &Material::terrainLayer1NormalTexture, false, true, true},
    {"terrainLayer2Normal", &Material::terrainLayer2NormalTexture, false, true, true},
    {"terrainLayer0ORM", &Material::terrainLayer0ORMTexture, false, false, true},
    {"terrainLayer1ORM", &Material::terrainLayer1ORMTexture, false, false, true},
    {"terrainLayer2ORM", &Material::terrainLayer2ORMTexture, false, false, true},
};

// Null, {} and [] count as empty. An empty string, zero or false does not, so a reference stored
// as a string is kept whatever it holds.
bool emptyValue(const json& value)
{
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// Vectors of two are read only from arrays of at least two numbers finite as floats.
Math::Vector2 readVec2(const json& record, const char* key, const Math::Vector2& fallback)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_array() || it->size() < 2)
        return fallback;
    // One bad component rejects the pair: [2, "x"] gives the fallback, not (2, fallback.y).
    // Entries past the second are ignored, so [2, 3, 9] gives (2, 3).
    const auto x = DocumentValues::finiteFloat((*it)[0]);
    const auto y = DocumentValues::finiteFloat((*it)[1]);
    return x && y ? Math::Vector2(*x, *y) : fallback;
}

// A missing key gives the fallback at once; a present value goes to JsonToVec3, which gets the
// same fallback for what it cannot use.
Math::Vector3 readVec3(const json& record, const char* key, const Math::Vector3& fallback)
{
    const auto it = record.find(key);
    return it == record.end() ? fallback : JsonToVec3(*it, fallback);
}

Math::Vector4 readVec4(const json& record, const char* key, const Math::Vector4& fallback)
{
    const auto it = record.find(key);
    return it == record.end() ? fallback : JsonToVec4(*it, fallback);
}

// The limits apply after the fallback is chosen, so they bind the default as well as the stored
// value. With limits 0 and 1, a stored 1.7 becomes 1 and a missing key gives the clamped fallback.
float readClamped(const json& record, const char* key, float fallback, float low, float high)
{
    return std::clamp(DocumentValues::readConverted(record, key, fallback), low, high);
}

float readAtLeast(const json& record, const char* key, float fallback, float low)
{
    return std::max(DocumentValues::readConverted(record, key, fallback), low);
}

// Supports the older-scene rule in DeserializeMaterial, which asks only when the record has no
// "transmission" key and the material is transparent. The match is on any part of the name, so
// "Car_Windshield_01" counts, and so does "Windowsill".
bool looksLikeGlass(std::string name)
{
    // The parameter is a copy, so lowering it in place leaves the caller's name alone. The cast to
    // unsigned char is needed because std::tolower is undefined for negative values, which a plain
    // char can hold in non-ASCII names.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"glass", "window", "windshield", "windscreen"})
        if (name.find(word) != std::string::npos)
            return true;
    return false;
}

// A refused (or, without a loader, unread) reference stays in its slot as a
// texture with a path and no GPU image, so a later save still names it;
// nothing is read through it.
std::shared_ptr<Texture2D> keptReference(const std::string& path)
{
    auto texture = std::make_shared<Texture2D>();
    texture->setPath(path);
    return texture;
}

/// A plain file reference whose file is gone (an embedded or import-cache key is judged by the loader).
bool sourceFileMissing(const std::string& path)
{
    TextureCacheVariant variant;
    if (path.find('#') != std::string::npos || ParseTextureCacheVariantPath(path, variant))
        return false;
    // The error_code overload reports trouble by returning false instead of throwing, so a path
    // that cannot be examined counts as missing unless a pak holds it.
    std::error_code error;
    return !std::filesystem::exists(path, error) && !PakArchive::contains(path);
}

/// The missing-texture pattern (magenta and black squares) under the lost file's path: the render shows
/// the gap and a later save still names the file. A kept reference when no pattern can be made.
std::shared_ptr<Texture2D> missingTexture(TextureLoader& loader, const std::string& path)
{
    constexpr int kSize = 64;
    constexpr int kSquare = 8;
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Squares alternate by the parity of their column plus row. Pixel (8, 0) lies in
            // square (1, 0), sum 1, and is black; pixel (8, 8) lies in square (1, 1), sum 2, and
            // is magenta.
            const bool lit = ((x / kSquare) + (y / kSquare)) % 2 == 0;
            uint8_t* pixel = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
            pixel[0] = lit ? 255 : 0;
            pixel[1] = 0;
            pixel[2] = lit ? 255 : 0;
            pixel[3] = 255;
        }
    // Uncached: a cache key would be taken for a file by the residency reloads.
    const auto pattern = loader.createTextureFromRGBA8("", pixels.data(), kSize, kSize, true, false, false, true);
    if (!pattern || !pattern->handle)
        return keptReference(path);
    // The pattern was created without a name, so a separate texture receives its GPU handle, size
    // and format and carries the lost file's path.
    auto texture = std::make_shared<Texture2D>();
    texture->exchangeSharedHandle(pattern->handle);
    texture->width = pattern->width;
    texture->height = pattern->height;
    texture->mipLevels = pattern->mipLevels;
    texture->srgb = pattern->srgb;
    texture->setPath(path);
    return texture;
}

// Returns null when the key is absent or its path is empty, and the caller stores that result as
// it is. A refused path, or one met without a loader, comes back as a kept reference.
std::shared_ptr<Texture2D> loadTerrainControl(const json& textures, TextureLoader* loader)
{
    const auto it = textures.find("terrainControl");
    if (it == textures.end())
        return nullptr;
    const TextureEntry entry = ReadTextureEntry(*it);
    const std::string& path = entry.path;
    if (path.empty())
        return nullptr;
    if (!entry.allowed || !loader)
        return keptReference(path);
    // Loaded editable (uncompressed) so the editor can paint into it.
    if (std::filesystem::path(path).extension() == ".ktx2")
        return loader->loadTexture(path, false, false, false);
    return loader->loadTextureUncompressed(path, false, false);
}

} // namespace

// Writes the plain properties even when they hold their defaults and leaves out only the optional
// parts: the measured emission colour, the project shader and the textures. Values go out as they
// are; the limits are applied by DeserializeMaterial. With runtimeCooked set, cookable slots also
// name their cooked file.
json SerializeMaterial(const Material& material, bool runtimeCooked, Scene* scene)
{
    json record = json::object();
    record["name"] = material.name;
    record["albedo"] = Vec4ToJson(material.albedo);
    record["metallic"] = double(material.metallic);
    record["roughness"] = double(material.roughness);
    record["ao"] = double(material.ao);
    record["emission"] = Vec3ToJson(material.emission);
    record["emissionStrength"] = double(material.emissionStrength);
    if (material.emissionTexture && material.emissionStrength > 0.0f) {
        // The measured colour is cached in the material, so saving can change these two fields
        // although the parameter is const. Later saves reuse the value until a newly loaded
        // emission texture clears the flag.
        if (!material.emissionTextureColorValid) {
            material.emissionTextureColor = Math::Vector3(1.0f, 1.0f, 1.0f);
            float colour[3];
            if (ComputeTextureEmissionColor(
                    material.emissionTexture->path, material.emissionTexture->srgb == 1, colour))
                material.emissionTextureColor = Math::Vector3(colour[0], colour[1], colour[2]);
            // A failed estimate stays white and is not retried.
            material.emissionTextureColorValid = true;
        }
        // Storing the colour spares the next session the measurement: DeserializeMaterial marks a
        // stored colour as valid.
        record["emissionTextureColor"] = Vec3ToJson(material.emissionTextureColor);
    }
    record["transmission"] = double(material.transmission);
    record["clearcoat"] = double(material.clearcoat);
    record["clearcoatRoughness"] = double(material.clearcoatRoughness);
    record["ior"] = double(material.ior);
    record["uvTiling"] = Vec2ToJson(material.uvTiling);
    record["uvOffset"] = Vec2ToJson(material.uvOffset);
    record["normalScale"] = double(material.normalScale);
    record["heightScale"] = double(material.heightScale);
    record["heightInvert"] = material.heightInvert;
    record["renderMode"] = material.renderMode;
    record["alphaCutoff"] = double(material.alphaCutoff);
    record["cullMode"] = material.cullMode;
    record["twoSided"] = material.twoSided;
    record["alphaToCoverage"] = material.alphaToCoverage;
    record["windEnabled"] = material.windEnabled;
    record["windStrength"] = double(material.windStrength);
    record["windSpeed"] = double(material.windSpeed);
    record["windScale"] = double(material.windScale);
    record["windGust"] = double(material.windGust);
    record["windDirection"] = Vec3ToJson(material.windDirection);
    record["lodFadeEnabled"] = material.lodFadeEnabled;
    record["lodFadeStart"] = double(material.lodFadeStart);
    record["lodFadeEnd"] = double(material.lodFadeEnd);
    record["ditherEnabled"] = material.ditherEnabled;
    record["billboardEnabled"] = material.billboardEnabled;
    record["billboardStart"] = double(material.billboardStart);
    record["billboardEnd"] = double(material.billboardEnd);
    record["impostorEnabled"] = material.impostorEnabled;
    record["impostorRows"] = material.impostorRows;
    record["impostorCols"] = material.impostorCols;
    record["terrainEnabled"] = material.terrainEnabled;
    record["terrainBlendSharpness"] = double(material.terrainBlendSharpness);
    record["terrainHeightStart"] = double(material.terrainHeightStart);
    record["terrainHeightEnd"] = double(material.terrainHeightEnd);
    record["terrainSlopeStart"] = double(material.terrainSlopeStart);
    record["terrainSlopeEnd"] = double(material.terrainSlopeEnd);
    record["terrainLayer0Tiling"] = Vec2ToJson(material.terrainLayer0Tiling);
    record["terrainLayer1Tiling"] = Vec2ToJson(material.terrainLayer1Tiling);
    record["terrainLayer2Tiling"] = Vec2ToJson(material.terrainLayer2Tiling);

    if (material.projectShader)
        record["projectShader"] = SerializeProjectMaterialShader(material, runtimeCooked, scene);

    json textures = json::object();
    for (const SlotInfo& slot : kSlots) {
        const std::shared_ptr<Texture2D>& texture = material.*slot.member;
        json ref = SerializeTextureRef(texture);
        // Only an object may take the extra key: operator[] would turn a null reference into an
        // object and would throw on a string.
        if (runtimeCooked && slot.cookable && ref.is_object()) {
            const std::string cooked
                = BuildCookedTextureRelativePathVariant(texture->path, slot.srgb, slot.normalMap, true);
            if (!cooked.empty())
                ref["cookedPath"] = cooked;
        }
        // Unused slots write nothing, which the reader takes as a slot to skip.
        if (!emptyValue(ref))
            textures[slot.key] = std::move(ref);
    }
    if (!textures.empty())
        record["textures"] = std::move(textures);
    return record;
}

// Returns a material in every case, a plain light grey one when the record is not an object. The
// order matters: name and render mode come before the glass rule that tests them, and the textures
// before the stored emission colour, which has to override the flag their loading sets.
std::shared_ptr<Material> DeserializeMaterial(const json& record, TextureLoader* loader)
{
    auto material = std::make_shared<Material>("Default");
    material->albedo = Math::Vector4(0.8f, 0.8f, 0.8f, 1.0f);
    material->metallic = 0.0f;
    material->roughness = 0.5f;
    if (!record.is_object())
        return material;
    Material& m = *material;

    // Here and below the fallback is the member's present value, so a missing key keeps what the
    // constructor or the lines above have set.
    m.name = DocumentValues::readConverted(record, "name", m.name);
    m.albedo = readVec4(record, "albedo", m.albedo);
    m.metallic = readClamped(record, "metallic", m.metallic, 0.0f, 1.0f);
    m.roughness = readClamped(record, "roughness", m.roughness, 0.0f, 1.0f);
    m.ao = readClamped(record, "ao", m.ao, 0.0f, 1.0f);
    m.emission = readVec3(record, "emission", m.emission);
    m.emissionStrength = readAtLeast(record, "emissionStrength", m.emissionStrength, 0.0f);
    m.clearcoat = readClamped(record, "clearcoat", m.clearcoat, 0.0f, 1.0f);
    m.clearcoatRoughness = readClamped(record, "clearcoatRoughness", m.clearcoatRoughness, 0.0f, 1.0f);
    // Limited to 1 through 4, so a stored 0.9 is read as 1.
    m.ior = readClamped(record, "ior", m.ior, 1.0f, 4.0f);
    m.uvTiling = readVec2(record, "uvTiling", m.uvTiling);
    m.uvOffset = readVec2(record, "uvOffset", m.uvOffset);
    m.normalScale = DocumentValues::readConverted(record, "normalScale", m.normalScale);
    // The upper limit is well below the usual 1: a stored 0.5 is read as 0.2.
    m.heightScale = readClamped(record, "heightScale", m.heightScale, 0.0f, 0.2f);
    m.heightInvert = DocumentValues::readConverted(record, "heightInvert", m.heightInvert);
    m.renderMode = DocumentValues::readConverted(record, "renderMode", m.renderMode);
    m.alphaCutoff = readClamped(record, "alphaCutoff", m.alphaCutoff, 0.0f, 1.0f);
    m.cullMode = DocumentValues::readConverted(record, "cullMode", m.cullMode);
    m.twoSided = DocumentValues::readConverted(record, "twoSided", m.twoSided);
    m.alphaToCoverage = DocumentValues::readConverted(record, "alphaToCoverage", m.alphaToCoverage);
    m.windEnabled = DocumentValues::readConverted(record, "windEnabled", m.windEnabled);
    m.windStrength = readAtLeast(record, "windStrength", m.windStrength, 0.0f);
    m.windSpeed = DocumentValues::readConverted(record, "windSpeed", m.windSpeed);
    m.windScale = readAtLeast(record, "windScale", m.windScale, 0.0f);
    m.windGust = readAtLeast(record, "windGust", m.windGust, 0.0f);
    m.windDirection = readVec3(record, "windDirection", m.windDirection);
    m.lodFadeEnabled = DocumentValues::readConverted(record, "lodFadeEnabled", m.lodFadeEnabled);
    m.lodFadeStart = readAtLeast(record, "lodFadeStart", m.lodFadeStart, 0.0f);
    m.lodFadeEnd = readAtLeast(record, "lodFadeEnd", m.lodFadeEnd, 0.0f);
    m.ditherEnabled = DocumentValues::readConverted(record, "ditherEnabled", m.ditherEnabled);
    m.billboardEnabled = DocumentValues::readConverted(record, "billboardEnabled", m.billboardEnabled);
    m.billboardStart = readAtLeast(record, "billboardStart", m.billboardStart, 0.0f);
    m.billboardEnd = readAtLeast(record, "billboardEnd", m.billboardEnd, 0.0f);
    m.impostorEnabled = DocumentValues::readConverted(record, "impostorEnabled", m.impostorEnabled);
    // At least one row and one column remain: a stored 0 or -3 becomes 1.
    m.impostorRows
        = std::max(DocumentValues::readConverted(record, "impostorRows", m.impostorRows), int32_t(1));
    m.impostorCols
        = std::max(DocumentValues::readConverted(record, "impostorCols", m.impostorCols), int32_t(1));
    m.terrainEnabled = DocumentValues::readConverted(record, "terrainEnabled", m.terrainEnabled);
    m.terrainBlendSharpness
        = readClamped(record, "terrainBlendSharpness", m.terrainBlendSharpness, 0.1f, 8.0f);
    // The two heights are free of limits and may be negative, while the two slopes below are held
    // to 0 through 1.
    m.terrainHeightStart = DocumentValues::readConverted(record, "terrainHeightStart", m.terrainHeightStart);
    m.terrainHeightEnd = DocumentValues::readConverted(record, "terrainHeightEnd", m.terrainHeightEnd);
    m.terrainSlopeStart = readClamped(record, "terrainSlopeStart", m.terrainSlopeStart, 0.0f, 1.0f);
    m.terrainSlopeEnd = readClamped(record, "terrainSlopeEnd", m.terrainSlopeEnd, 0.0f, 1.0f);
    m.terrainLayer0Tiling = readVec2(record, "terrainLayer0Tiling", m.terrainLayer0Tiling);
    m.terrainLayer1Tiling = readVec2(record, "terrainLayer1Tiling", m.terrainLayer1Tiling);
    m.terrainLayer2Tiling = readVec2(record, "terrainLayer2Tiling", m.terrainLayer2Tiling);

    // Older scenes stored transparent glass without transmission.
    if (record.contains("transmission"))
        m.transmission = readClamped(record, "transmission", 0.0f, 0.0f, 1.0f);
    else if (m.renderMode == Material::kTransparent && looksLikeGlass(m.name))
        m.transmission = 1.0f;

    // A "textures" value that is not an object is passed over, and the slots stay as the
    // constructor left them.
    if (const auto textures = record.find("textures"); textures != record.end() && textures->is_object()) {
        for (const SlotInfo& slot : kSlots) {
            // This branch reads a fixed key and fills a fixed member instead of using the slot's
            // own, so it fits just one table entry. Marking another slot as not cookable would
            // leave that slot unread.
            if (!slot.cookable) {
                m.terrainControlTexture = loadTerrainControl(*textures, loader);
                continue;
            }
            const auto entry = textures->find(slot.key);
            if (entry == textures->end())
                continue;
            const TextureEntry read = ReadTextureEntry(*entry);
            const std::string& path = read.path;
            if (path.empty())
                continue;
            // Without a loader (headless tools) the reference is kept too, so loading and saving a scene
            // there does not drop its textures.
            if (!read.allowed || !loader) {
                m.*slot.member = keptReference(path);
                // Its emission colour cannot be measured; the stored one (or white) stands.
                if (slot.member == &Material::emissionTexture)
                    m.emissionTextureColorValid = true;
                continue;
            }
            std::shared_ptr<Texture2D> texture;
            std::vector<std::string> loaderLines;
            {
                // The loader's failure lines are collected while this object lives. The inner
                // block ends it before the logging below, so the material's own warning is not
                // caught too, and the lines are copied out first because they are needed after it
                // is gone.
                LogFailureDiversion diversion;
                texture = LoadTexturePath(loader, path, slot.srgb, slot.normalMap, -1);
                loaderLines = diversion.lines();
            }
            // Asked after the load: a pak may stand in for a source that is gone. A cached copy may be drawn,
            // but the user is still told that the source went. The material's line says it all, in place of
            // the loader's.
            if (sourceFileMissing(path)) {
                // The collected loader lines are dropped on this path, since both outcomes below
                // leave the loop body before they would be logged.
                Log::warning("Material", "Material \"" + m.name + "\": the " + slot.key
                        + " texture file is missing: " + path + (texture ? " (its cached copy is drawn)" : ""));
                if (texture) {
                    m.*slot.member = std::move(texture);
                    if (slot.member == &Material::emissionTexture)
                        m.emissionTextureColorValid = false;
                    continue;
                }
                // The slot gets the pattern, but its magenta must not be taken for the emission
                // colour; marking the colour valid keeps a later save from measuring the lost
                // file.
                m.*slot.member = missingTexture(*loader, path);
                if (slot.member == &Material::emissionTexture)
                    m.emissionTextureColorValid = true;
                continue;
            }
            // The source is present or not a plain file, so no missing-file warning replaced these
            // lines; they are now logged as errors.
            for (const std::string& line : loaderLines)
                Log::write(LogLevel::Error, line);
            // A fresh emission texture makes the cached colour stale. Clearing the flag has the
            // next save measure it, unless the record supplies the colour below.
            if (texture) {
                m.*slot.member = std::move(texture);
                if (slot.member == &Material::emissionTexture)
                    m.emissionTextureColorValid = false;
            }
        }
    }

    // Must follow the texture loop, which clears the valid flag when an emission texture loads;
    // read earlier, the stored colour would be measured again at the next save. A value that
    // cannot be read as a vector falls back to white and still counts as valid.
    if (const auto colour = record.find("emissionTextureColor"); colour != record.end()) {
        m.emissionTextureColor = JsonToVec3(*colour, Math::Vector3(1.0f, 1.0f, 1.0f));
        m.emissionTextureColorValid = true;
    }
    if (record.contains("projectShader"))
        m.setProjectShader(ParseProjectMaterialShader(record.at("projectShader"), loader));
    return material;
}

} // namespace Solvarin::SceneSerialization
