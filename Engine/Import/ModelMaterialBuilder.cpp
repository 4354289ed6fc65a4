/*
 * Turns one Assimp material into an engine material and finds the textures for it. `BuildMaterial`
 * reads the factors first, then fills the texture slots, because the final render mode depends on
 * both. A slot is tried first through the reference in the model, which may name embedded data or
 * a file on disk, and then through a search of the model's folder by file name. `ImportContext`
 * carries the state these steps share: the model, its path, the loader and a texture index that is
 * built on the first name search. File paths are checked against a root folder before they are
 * loaded, and they are recorded as import dependencies.
 */
#include "Import/ModelMaterialBuilder.h"

#include "Assets/AssetDatabase.h"
#include "Core/AsciiCase.h"
#include "Core/Log.h"
#include "Import/ModelImporter.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/SceneManager.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// Compared with a lower-cased extension, so entries must be lower case and keep the dot. The list
// limits the folder index alone; a file that a material names itself is not filtered by it.
constexpr const char* kTextureExts[]
    = {".png", ".jpg", ".jpeg", ".tga", ".bmp", ".dds", ".exr", ".hdr", ".tif", ".tiff", ".ktx", ".ktx2"};

bool isAlnum(char c)
{
    // The cast matters: `std::isalnum` is undefined for negative values, which bytes of non-ASCII
    // names have where `char` is signed.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Adds a texture file to the index in three spellings. "Car_Body-Albedo2.PNG" gets the stem
// "car_body-albedo2", the key "carbodyalbedo2" and the tokens "car", "body" and "albedo2". Other
// entries, and those whose type cannot be queried, are skipped.
void indexFile(ImportContext& context, const fs::directory_entry& entry)
{
    std::error_code ec;
    if (!entry.is_regular_file(ec))
        return;
    const std::string ext = asciiLowerCase(entry.path().extension().string());
    if (ext.empty() || std::find_if(std::begin(kTextureExts), std::end(kTextureExts), [&](const char* known) {
            return ext == known;
        }) == std::end(kTextureExts))
        return;
    TextureCandidate candidate;
    candidate.stem = asciiLowerCase(entry.path().stem().string());
    candidate.key = NormalizeKey(candidate.stem);
    candidate.path = entry.path().string();
    std::string token;
    // The added space closes the last token, which would otherwise never be pushed.
    for (char c : candidate.stem + " ") {
        if (isAlnum(c)) {
            token += c;
        } else if (!token.empty()) {
            candidate.tokens.push_back(token);
            token.clear();
        }
    }
    context.textureIndex.push_back(std::move(candidate));
}

// Lists one level, without subfolders. A folder that cannot be opened adds nothing, and an error
// midway ends the loop but keeps what was indexed so far.
void listFolder(ImportContext& context, const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        indexFile(context, *it);
}

// Indexes the model's folder, then its direct subfolders named like the model once case and
// punctuation are dropped: for "Old Car.fbx" the key is "oldcar", so a folder "old_car" is listed
// too.
void BuildTextureIndex(ImportContext& context)
{
    // Set before any listing, so that a folder without textures, or the early return below, does
    // not cause a new listing for each slot.
    context.textureIndexBuilt = true;
    listFolder(context, context.modelFolder);
    const std::string modelKey = NormalizeKey(fs::path(context.modelPath).stem().string());
    // A stem without letters or digits gives an empty key, which would equal that of any folder
    // named only with punctuation.
    if (modelKey.empty())
        return;
    std::error_code ec;
    fs::directory_iterator it(context.modelFolder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code dirError;
        if (it->is_directory(dirError) && NormalizeKey(it->path().filename().string()) == modelKey)
            listFolder(context, it->path());
    }
}

/// `name` in `folder`: exact, else the one entry equal to it ignoring case.
fs::path findIgnoringCase(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    // The exact name goes first, so on a case-sensitive file system "Wood.png" is not mistaken for
    // a "wood.png" beside it.
    if (fs::exists(folder / name, ec))
        return folder / name;
    const std::string wanted = asciiLowerCase(name);
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (asciiLowerCase(it->path().filename().string()) == wanted)
            return it->path();
    return {};
}

/// `relative` under `base`, matching each part ignoring case where needed.
fs::path walkIgnoringCase(fs::path base, const fs::path& relative)
{
    // Each part is looked up on disk before the next, so "Textures/Wood.PNG" can end at
    // "textures/wood.png". One part that is not found makes the whole result empty.
    for (const fs::path& part : relative) {
        const std::string text = part.string();
        if (text.empty() || text == ".")
            continue;
        // This may climb above the starting folder; `resolveReference` checks the finished path
        // against the root afterwards.
        if (text == "..") {
            base = base.lexically_normal().parent_path();
            continue;
        }
        base = findIgnoringCase(base, text);
        if (base.empty())
            return {};
    }
    return base;
}

/// Folder texture references may reach: the run-time root, the project of
/// the asset database when the model lies in it, else the model's folder.
/// `inProject` (when given) tells whether that folder is a project's.
std::string textureRoot(const ImportContext& context, bool* inProject = nullptr)
{
    // Starts as true, so a run-time root is reported like a project; the model's own folder is the
    // one case that clears it.
    if (inProject)
        *inProject = true;
    if (!context.assetRoot.empty())
        return context.assetRoot;
    const AssetDatabase& assets = AssetDatabase::getInstance();
    if (!assets.getRootPath().empty() && assets.isUnderRoot(context.modelPath))
        return assets.getRootPath();
    if (inProject)
        *inProject = false;
    // Must not return an empty string: `ImportPathAllowed` takes an empty root as permission for
    // everything.
    return context.modelFolder.empty() ? "." : context.modelFolder;
}

// Leaves `out` untouched when the property is missing. The two zeros are the texture type and
// index, which Assimp sets to 0 for properties that belong to no texture.
bool getFloat(const aiMaterial* m, const char* key, float& out)
{
    // `ai_real` is a double in double-precision builds of Assimp, hence the local value and the
    // cast.
    ai_real value = 0;
    if (aiGetMaterialFloat(m, key, 0, 0, &value) != AI_SUCCESS)
        return false;
    out = static_cast<float>(value);
    return true;
}

bool getColor(const aiMaterial* m, const char* key, aiColor4D& out)
{
    return aiGetMaterialColor(m, key, 0, 0, &out) == AI_SUCCESS;
}

bool getString(const aiMaterial* m, const char* key, std::string& out)
{
    aiString value;
    if (aiGetMaterialString(m, key, 0, 0, &value) != AI_SUCCESS)
        return false;
    out = value.C_Str();
    return true;
}

// A plain substring search that respects case, so the caller lower-cases `text` first to match the
// lower-case words.
bool containsAny(const std::string& text, std::initializer_list<const char*> words)
{
    return std::any_of(
        words.begin(), words.end(), [&](const char* w) { return text.find(w) != std::string::npos; });
}

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

// Built once, on the first call. The lists are matched by position, so their order must not change
// on its own. Words must be lower case, since they are compared with lower-cased stems; one with
// an underscore, such as "base_color", can match within a stem but never as a token, because
// tokens are split there.
const MaterialTokenTables& MaterialTokenTables::get()
{
    static const MaterialTokenTables tables {
        {"albedo", "basecolor", "base_color", "basecolour", "base_colour", "diffuse", "color", "colour"},
        {"normal", "nrm"},
        {"metallic", "metalness", "metal"},
        {"roughness", "rough", "rgh"},
        {"ao", "occlusion", "ambientocclusion", "ambient_occlusion"},
        {"orm", "metallicroughness", "metallic_roughness", "metalroughness", "metal_roughness",
            "occlusionroughnessmetallic", "occlusion_roughness_metallic", "mra", "rma"},
        {"emissive", "emission", "emit", "glow"},
        {"height", "displace", "displacement", "bump", "parallax"},
        {"opacity", "alpha", "mask", "transparency", "cutout"},
    };
    return tables;
}

// Makes names comparable across spellings: "Red_Leather 01" and "redleather01" both give
// "redleather01". The result can be empty, and callers must test for that, since an empty key is
// found in any string.
std::string NormalizeKey(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (isAlnum(c))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// The file a reference names, when it may be read; `refused` (when given)
// receives the first file found that lies outside the reachable folder.
std::string resolveReference(const ImportContext& context, const std::string& reference, std::string* refused)
{
    std::string text = reference;
    std::replace(text.begin(), text.end(), '\\', '/');
    // `foreign` marks a path written in Windows style: with backslashes, a drive letter or a
    // leading double slash. Where a leading slash means absolute, "C:\work\Wood.png" becomes
    // "/work/Wood.png", which is not tried as it stands; just "Wood.png" is then sought in the
    // model's folder.
    bool foreign = text != reference;
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        text.erase(0, 2);
        foreign = true;
    }
    if (text.rfind("//", 0) == 0) {
        text.erase(0, 2);
        foreign = true;
    }
    const fs::path written(text);
    // An empty text, or one that ends in a slash, names no file.
    if (written.filename().empty())
        return {};
    const fs::path folder = context.modelFolder.empty() ? fs::path(".") : fs::path(context.modelFolder);
    const std::string root = textureRoot(context);
    std::vector<fs::path> candidates;
    if (!written.is_absolute())
        candidates.push_back(walkIgnoringCase(folder, written));
    else if (!foreign)
        candidates.push_back(written.lexically_normal());
    // Last candidate: the bare file name beside the model, for references whose folders do not
    // exist here.
    candidates.push_back(findIgnoringCase(folder, written.filename().string()));
    // The first candidate that is a regular file inside the root wins. A refused one does not end
    // the search, so a file of the same name in the model's folder can still be used.
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (candidate.empty() || !fs::is_regular_file(candidate, ec))
            continue;
        const std::string path = candidate.lexically_normal().string();
        if (ModelImporter::ImportPathAllowed(root, path))
            return path;
        if (refused && refused->empty())
            *refused = path;
    }
    return {};
}

} // namespace

std::string ResolveTextureReference(const ImportContext& context, const std::string& reference)
{
    return resolveReference(context, reference, nullptr);
}

// Accepts "*N", an index into the scene's textures, or a file name compared without folder or
// case. With three textures "*2" gives 2, while "*3", "*2x" and "*" give -1.
int EmbeddedTextureIndex(const aiScene* scene, const std::string& reference)
{
    if (!scene || !scene->mTextures || reference.empty())
        return -1;
    if (reference[0] == '*') {
        char* end = nullptr;
        const long index = std::strtol(reference.c_str() + 1, &end, 10);
        // Without the first test a lone "*" would pass as texture 0, as `strtol` returns 0 when it
        // reads no digits.
        if (end == reference.c_str() + 1 || *end != '\0' || index < 0 || index >= long(scene->mNumTextures))
            return -1;
        return static_cast<int>(index);
    }
    auto fileName = [](std::string text) {
        std::replace(text.begin(), text.end(), '\\', '/');
        return asciiLowerCase(fs::path(text).filename().string());
    };
    const std::string wanted = fileName(reference);
    // Embedded textures without a file name also reduce to an empty string and would match here.
    if (wanted.empty())
        return -1;
    for (unsigned i = 0; i < scene->mNumTextures; ++i)
        if (scene->mTextures[i] && fileName(scene->mTextures[i]->mFilename.C_Str()) == wanted)
            return static_cast<int>(i);
    return -1;
}

std::shared_ptr<Texture2D> LoadEmbeddedTexture(
    ImportContext& context, const aiTexture* texture, bool srgb, bool normalMap, const std::string& key)
{
    if (!texture || !context.textureLoader)
        return nullptr;
    TextureLoader& loader = *context.textureLoader;
    if (SceneManager::getInstance().isEditorMode())
        if (auto cooked = loader.loadEmbeddedCookedTexture(key, srgb, normalMap))
            return cooked;
    // In Assimp a height of 0 means that `pcData` holds a whole compressed image file and `mWidth`
    // is its size in bytes.
    if (texture->mHeight == 0)
        return loader.loadTextureFromMemory(reinterpret_cast<const uint8_t*>(texture->pcData),
            texture->mWidth, srgb, true, key, normalMap, SceneManager::getInstance().isEditorMode());
    if (!texture->pcData)
        return nullptr;
    // For raw texels the hint starts with the channel order, followed by bit counts. The letters
    // before the first other character are used, four at most: "argb8888" gives "argb".
    std::string layout;
    for (size_t i = 0; i < sizeof texture->achFormatHint
         && std::isalpha(static_cast<unsigned char>(texture->achFormatHint[i]));
         ++i)
        if (layout.size() < 4)
            layout += static_cast<char>(std::tolower(static_cast<unsigned char>(texture->achFormatHint[i])));
    // Without a hint, the order is that of `aiTexel` in memory: blue, green, red, alpha.
    if (layout.empty())
        layout = "bgra";
    // Byte offset of red, green, blue and alpha within a source texel, or -1 for a channel the
    // layout lacks. "argb" gives 1, 2, 3, 0.
    int source[4];
    for (int c = 0; c < 4; ++c) {
        const size_t at = layout.find("rgba"[c]);
        source[c] = at == std::string::npos ? -1 : static_cast<int>(at);
    }
    const size_t count = size_t(texture->mWidth) * texture->mHeight;
    std::vector<uint8_t> pixels(count * 4);
    const auto* texels = reinterpret_cast<const uint8_t*>(texture->pcData);
    // With "bgra" the offsets are 2, 1, 0, 3, so the bytes 10, 20, 30, 255 become 30, 20, 10, 255.
    // A missing colour channel is filled with 0 and a missing alpha with 255, which is opaque.
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            pixels[i * 4 + c] = source[c] >= 0 ? texels[i * 4 + source[c]] : (c == 3 ? 255 : 0);
    return loader.createTextureFromRGBA8(key, pixels.data(), static_cast<int>(texture->mWidth),
        static_cast<int>(texture->mHeight), srgb, true, normalMap, true);
}

// Loads the first texture the material lists under `type`. Tries an embedded index, then a file on
// disk, then an embedded texture of the same file name. Null tells the caller to go on to its next
// source; a message is logged here when a named file is missing or refused.
std::shared_ptr<Texture2D> LoadMaterialTexture(
    ImportContext& context, const aiMaterial* material, int type, bool srgb, bool normalMap)
{
    const auto textureType = static_cast<aiTextureType>(type);
    if (!context.textureLoader || !material || aiGetMaterialTextureCount(material, textureType) == 0)
        return nullptr;
    aiString name;
    if (aiGetMaterialTexture(material, textureType, 0, &name) != AI_SUCCESS)
        return nullptr;
    const std::string text = name.C_Str();
    if (text.empty())
        return nullptr;
    // Needs an index from `EmbeddedTextureIndex` that is not negative, which also proves that the
    // model and its texture array exist. The key for texture 0 of "car.glb" with the hint "png"
    // ends in "car.glb#embedded:0.png".
    auto embedded = [&](int index) {
        const aiTexture* texture = context.model->mTextures[index];
        std::string key = context.modelPath + "#embedded:" + std::to_string(index);
        if (texture && texture->achFormatHint[0] != '\0')
            key += "."
                + std::string(
                    texture->achFormatHint, strnlen(texture->achFormatHint, sizeof texture->achFormatHint));
        return LoadEmbeddedTexture(context, texture, srgb, normalMap, key);
    };
    // An index reference is never looked up as a file; an invalid one returns null without a
    // message.
    if (text[0] == '*') {
        const int index = EmbeddedTextureIndex(context.model, text);
        return index >= 0 ? embedded(index) : nullptr;
    }
    std::string refused;
    const std::string resolved = resolveReference(context, text, &refused);
    if (!resolved.empty()) {
        RecordImportDependency(resolved);
        return context.textureLoader->loadTexture(resolved, srgb, true, normalMap);
    }
    // Covers models that carry their textures but still refer to them by the original path.
    if (const int index = EmbeddedTextureIndex(context.model, text); index >= 0)
        return embedded(index);
    fs::path path(text);
    if (!path.has_root_directory())
        path = fs::path(context.modelFolder) / path;
    const std::string written = path.lexically_normal().string();
    // Recorded although nothing was loaded from it: the import would come out differently if this
    // file appeared.
    RecordImportDependency(written);
    if (!refused.empty()) {
        // The file is there: say why it is not read.
        bool inProject = false;
        // Called for `inProject` alone, so that the message names the right kind of folder.
        textureRoot(context, &inProject);
        Log::error("ModelImporter", "Texture " + refused + " refused: outside the "
                + (inProject ? "project" : "model's folder"));
        return nullptr;
    }
    Log::error("ModelImporter", "Missing texture: " + written);
    return nullptr;
}

// Picks a file whose stem contains one of `tokens`. Given "body_albedo", "body_albedo_old" and
// "wheel_albedo", the material "Body" gets "body_albedo", the shortest stem that contains its
// name. The material "Paint" gets nothing, as three files fit and none names it. If just one file
// fits, it is taken whatever the material is called.
std::string ChooseFallbackTexturePath(
    ImportContext& context, const std::string& materialName, const std::vector<std::string>& tokens)
{
    if (context.modelFolder.empty())
        return {};
    if (!context.textureIndexBuilt)
        BuildTextureIndex(context);
    const std::string materialKey = NormalizeKey(materialName);
    const TextureCandidate* firstFit = nullptr;
    const TextureCandidate* best = nullptr;
    size_t fitting = 0, naming = 0;
    for (const TextureCandidate& candidate : context.textureIndex) {
        const bool fits = std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
            return candidate.stem.find(token) != std::string::npos
                || std::find(candidate.tokens.begin(), candidate.tokens.end(), token)
                != candidate.tokens.end();
        });
        if (!fits)
            continue;
        ++fitting;
        if (!firstFit)
            firstFit = &candidate;
        // An empty key would be found in each candidate, so a nameless material must skip this
        // step.
        if (!materialKey.empty() && candidate.key.find(materialKey) != std::string::npos) {
            ++naming;
            if (!best || candidate.stem.size() < best->stem.size())
                best = &candidate;
        }
    }
    if (naming > 0)
        return best->path;
    // Several fitting files that do not name the material are ambiguous, so none is chosen.
    return fitting == 1 ? firstFit->path : std::string();
}

std::shared_ptr<Texture2D> FindFallbackTexture(ImportContext& context, const std::string& materialName,
    const std::vector<std::string>& tokens, bool srgb, bool normalMap)
{
    if (!context.textureLoader)
        return nullptr;
    const std::string path = ChooseFallbackTexturePath(context, materialName, tokens);
    if (path.empty())
        return nullptr;
    RecordImportDependency(path);
    // Candidates come from the model's folder or a subfolder, so this check matters for run-time
    // imports, where `assetRoot` is set. An empty root lets the path through.
    if (!ModelImporter::ImportPathAllowed(context.assetRoot, path))
        return nullptr;
    return context.textureLoader->loadTexture(path, srgb, true, normalMap);
}

// Properties the source lacks keep their default, and a null source gives the plain default
// material. The order matters: factors and alpha mode set the first render mode, which the opacity
// texture and the material name may then change.
std::shared_ptr<Material> BuildMaterial(ImportContext& context, const aiMaterial* source)
{
    auto material = Material::CreateDefault();
    if (!source)
        return material;
    Material& m = *material;
    const std::string ext = asciiLowerCase(fs::path(context.modelPath).extension().string());
    const bool gltf = ext == ".glb" || ext == ".gltf";
    // glTF defines both factors as 1 when a file omits them, so these replace the engine defaults
    // before the factors are read.
    if (gltf) {
        m.metallic = 1.0f;
        m.roughness = 1.0f;
    }
    if (std::string name; getString(source, "?mat.name", name) && !name.empty())
        m.name = name;

    aiColor4D color;
    if (getColor(source, "$clr.base", color) || getColor(source, "$clr.diffuse", color))
        m.albedo = {color.r, color.g, color.b, color.a};
    float value = 0.0f;
    // Comes after the colour because a separate opacity replaces the colour's alpha.
    if (getFloat(source, "$mat.opacity", value))
        m.albedo.w = clamp01(value);
    if (getFloat(source, "$mat.transmission.factor", value)) {
        m.transmission = clamp01(value);
        if (value > 1e-4f)
            m.renderMode = Material::kTransparent;
    }
    if (getFloat(source, "$mat.clearcoat.factor", value))
        m.clearcoat = clamp01(value);
    if (getFloat(source, "$mat.clearcoat.roughnessFactor", value))
        m.clearcoatRoughness = clamp01(value);
    if (getFloat(source, "$mat.refracti", value))
        m.ior = std::clamp(value, 1.0f, 4.0f);
    if (getColor(source, "$clr.emissive", color)) {
        m.emission = {color.r, color.g, color.b};
        if (color.r != 0.0f || color.g != 0.0f || color.b != 0.0f)
            m.emissionStrength = 1.0f;
    }
    if (getFloat(source, "$mat.metallicFactor", value))
        m.metallic = clamp01(value);
    if (getFloat(source, "$mat.roughnessFactor", value))
        m.roughness = clamp01(value);
    else if (!gltf && getFloat(source, "$mat.shininess", value) && value > 0.0f)
        m.roughness = clamp01(1.0f - std::min(value / 256.0f, 1.0f));
    if (int twoSided = 0; aiGetMaterialInteger(source, "$mat.twosided", 0, 0, &twoSided) == AI_SUCCESS)
        m.twoSided = twoSided != 0;
    bool blendRequest = false;
    if (std::string mode; getString(source, "$mat.gltf.alphaMode", mode) && !mode.empty()) {
        if (mode == "MASK") {
            m.renderMode = Material::kCutout;
            if (getFloat(source, "$mat.gltf.alphaCutoff", value))
                m.alphaCutoff = clamp01(value);
        } else if (mode == "BLEND") {
            // Only noted here, because the choice between cutout, transparent and opaque needs the
            // opacity texture, which is loaded further down.
            blendRequest = true;
        }
    }
    // The margin below 1 absorbs rounding. A material already set to cutout by "MASK" keeps that
    // mode even with a lower alpha.
    if (m.albedo.w < 0.999f && m.renderMode == Material::kOpaque)
        m.renderMode = Material::kTransparent;

    const MaterialTokenTables& tokens = MaterialTokenTables::get();
    const std::string name = m.name;
    // Fills a slot from the material's own reference, else by file name. `srgb` is true for the
    // colour maps, albedo and emission, and false for maps that hold data.
    auto slot = [&](int type, const std::vector<std::string>& table, bool srgb, bool normalMap) {
        auto texture = LoadMaterialTexture(context, source, type, srgb, normalMap);
        return texture ? texture : FindFallbackTexture(context, name, table, srgb, normalMap);
    };

    // Tried without the name search, so that a texture listed as diffuse still comes before a file
    // guessed by name.
    m.albedoTexture = LoadMaterialTexture(context, source, aiTextureType_BASE_COLOR, true, false);
    if (!m.albedoTexture)
        m.albedoTexture = slot(aiTextureType_DIFFUSE, tokens.albedo, true, false);

    std::shared_ptr<Texture2D> height;
    bool heightTaken = false;
    m.normalTexture = LoadMaterialTexture(context, source, aiTextureType_NORMALS, false, true);
    if (!m.normalTexture) {
        // Many exporters file a normal map under height: use it as one.
        if (auto bump = LoadMaterialTexture(context, source, aiTextureType_HEIGHT, false, true)) {
            m.normalTexture = std::move(bump);
            heightTaken = true;
        } else {
            m.normalTexture = FindFallbackTexture(context, name, tokens.normal, false, true);
        }
    }
    // Skipped when the height entry already serves as the normal map; the height slot can then be
    // filled by the name search alone.
    if (!heightTaken)
        height = LoadMaterialTexture(context, source, aiTextureType_HEIGHT, false, false);
    m.heightTexture = height ? height : FindFallbackTexture(context, name, tokens.height, false, false);

    m.opacityTexture = slot(aiTextureType_OPACITY, tokens.opacity, false, false);
    // An opacity map turns a material that is still opaque into a cutout. A cutoff that is already
    // above zero is kept.
    if (m.opacityTexture && m.renderMode == Material::kOpaque) {
        m.renderMode = Material::kCutout;
        if (m.alphaCutoff <= 0.0f)
            m.alphaCutoff = 0.4f;
    }

    // Many files ask for blending without needing it, so at full alpha the opacity map and the
    // name decide. "Oak_Leaves" becomes cutout, "Front_Windshield" transparent and "Car_Paint"
    // opaque. Foliage words are tested first, so "Tree_Glass" is a cutout.
    if (blendRequest && m.albedo.w >= 0.999f) {
        const std::string lower = asciiLowerCase(name);
        if (m.opacityTexture
            || containsAny(lower,
                {"leaf", "leaves", "tree", "branch", "bush", "grass", "foliage", "vegetation", "atlas"})) {
            m.renderMode = Material::kCutout;
            if (m.alphaCutoff <= 0.0f)
                m.alphaCutoff = 0.4f;
        } else if (containsAny(lower,
                       {"glass", "window", "windshield", "windscreen", "transparent", "translucent", "lens",
                           "visor"})) {
            m.renderMode = Material::kTransparent;
        } else {
            m.renderMode = Material::kOpaque;
        }
    }

    m.metallicTexture = slot(aiTextureType_METALNESS, tokens.metallic, false, false);
    m.roughnessTexture = slot(aiTextureType_DIFFUSE_ROUGHNESS, tokens.roughness, false, false);
    m.aoTexture = slot(aiTextureType_AMBIENT_OCCLUSION, tokens.ao, false, false);
    // Assimp's glTF reader files the combined metallic-roughness texture under the unknown type.
    m.ormTexture = slot(aiTextureType_UNKNOWN, tokens.orm, false, false);
    if (m.ormTexture) {
        // One file listed under several of these types is used once, as ORM.
        if (m.metallicTexture == m.ormTexture)
            m.metallicTexture.reset();
        if (m.roughnessTexture == m.ormTexture)
            m.roughnessTexture.reset();
    }

    m.emissionTexture = slot(aiTextureType_EMISSIVE, tokens.emission, true, false);
    m.emissionTextureColorValid = false;
    if (m.emissionTexture) {
        // A map under a near-black emission colour gets white, and a strength of at least zero is
        // not enough: zero or less becomes 1, so that the map can show.
        if (m.emission.x <= 1e-4f && m.emission.y <= 1e-4f && m.emission.z <= 1e-4f)
            m.emission = {1.0f, 1.0f, 1.0f};
        if (m.emissionStrength <= 0.0f)
            m.emissionStrength = 1.0f;
    }
    return material;
}

} // namespace Solvarin
