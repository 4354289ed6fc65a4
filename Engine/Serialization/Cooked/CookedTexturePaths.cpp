// Import-cache names written into cooked scene documents, and texture loads
// of the scene reader.
#include "Serialization/Cooked/CookedTexturePaths.h"

#include "Assets/AssetDatabase.h"
#include "Assets/AssetRecord.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureCachePaths.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializerHooks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace Solvarin::SceneSerialization {
namespace {

// Ends in a slash because file names are appended to it directly. The result is a relative path,
// so callers get a name and not a location on disk.
constexpr const char* kImportCache = "Library/ImportCache/";
constexpr std::string_view kEmbeddedMarker = "#embedded:";

std::string lowerExtension(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    // The cast to unsigned char is needed because std::tolower has undefined behaviour for
    // negative values other than EOF, which a signed char can hold for non-ASCII bytes.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The index of an embedded path ("model#embedded:3.png" gives 3); false when
// the text after the marker does not start with a number.
bool parseEmbeddedIndex(const std::string& indexText, long long& index)
{
    // std::stoll throws when there are no leading digits or the number overflows long long, and
    // both end as false. Text after the digits is ignored, and a minus sign is accepted, so the
    // caller must still test for a negative index.
    try {
        size_t used = 0;
        index = std::stoll(indexText, &used, 10);
        return true;
    } catch (...) {
        return false;
    }
}

// Tries the cooked texture first and reads the image out of the model only when that gives
// nothing. Null means that no import hook is set, the hook failed or the image has zero width.
std::shared_ptr<Texture2D> loadEmbedded(TextureLoader& loader, const std::string& path,
    const std::string& model, size_t textureIndex, bool srgb, bool normalMap)
{
    if (auto texture = loader.loadEmbeddedCookedTexture(path, srgb, normalMap))
        return texture;

    const auto readImage = SceneSerializerHooks::imports().readEmbeddedImage;
    EmbeddedModelImage texture;
    if (!readImage || !readImage(model, textureIndex, texture))
        return nullptr;
    if (texture.height == 0) {
        // Compressed: the bytes are the encoded image.
        return loader.loadTextureFromMemory(texture.bytes.data(), texture.bytes.size(), srgb, true, path,
            normalMap, SceneManager::getInstance().isEditorMode());
    }
    if (texture.width == 0)
        return nullptr;

    // The format hint names the byte order of the texels, "bgra" by default.
    std::string order;
    // Collects up to four leading letters and stops at the first other character: "argb8888" gives
    // "argb", so red is read from byte 1 and alpha from byte 0.
    for (const char c : texture.formatHint) {
        if (!std::isalpha(static_cast<unsigned char>(c)) || order.size() == 4)
            break;
        order += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (order.empty())
        order = "bgra";
    auto position = [&](char channel) -> int {
        const size_t at = order.find(channel);
        return at == std::string::npos ? -1 : static_cast<int>(at);
    };
    // Source byte offset of each output channel in RGBA order, -1 when the hint lacks it. For
    // "bgra" this is {2, 1, 0, 3}.
    const int positions[4] = {position('r'), position('g'), position('b'), position('a')};

    // Widening the width first makes the multiplication run in size_t.
    const size_t texels = size_t(texture.width) * texture.height;
    const uint8_t* source = texture.bytes.data();
    std::vector<unsigned char> pixels(texels * 4);
    for (size_t i = 0; i < texels; ++i) {
        for (int c = 0; c < 4; ++c) {
            const int at = positions[c];
            // A source texel takes four bytes whatever the hint says. A missing colour channel
            // becomes 0 and a missing alpha 255, so the texel stays opaque.
            pixels[i * 4 + c] = at >= 0 ? source[i * 4 + at] : (c == 3 ? 255 : 0);
        }
    }
    return loader.createTextureFromRGBA8(path, pixels.data(), static_cast<int>(texture.width),
        static_cast<int>(texture.height), srgb, true, normalMap, true);
}

} // namespace

// The embedded, lightmap, baked and environment names all hash their key here; a different hash
// would rename them all and leave existing cache files unfound.
std::string HashRuntimeCookKey(const std::string& key)
{
    return HashPathStable(key);
}

std::string RootRelativeCookKey(const std::string& path)
{
    const std::string key = NormalizePathString(path);
    const std::string& root = AssetDatabase::getInstance().getRootPath();
    if (root.empty())
        return key;
    std::error_code ec;
    // With root "/proj", the key "/proj/Models/a.fbx" gives "Models/a.fbx", while "/other/a.fbx"
    // gives "../other/a.fbx". The test for a leading dot catches the second case and keeps the
    // full key, as does an error.
    const fs::path relative = fs::relative(key, root, ec);
    const std::string text = relative.string();
    if (ec || text.empty() || text.front() == '.')
        return key;
    return text;
}

std::string NormalizeEmbeddedCookKey(const std::string& path)
{
    // Only the model part before the marker is made root-relative; the marker and index are put
    // back unchanged. A path that starts with the marker has no model part and is returned as it
    // is.
    const size_t marker = path.find(kEmbeddedMarker);
    if (marker == std::string::npos || marker == 0)
        return path;
    return RootRelativeCookKey(path.substr(0, marker)) + path.substr(marker);
}

std::string BuildRuntimeTextureVariantSuffix(bool srgb, bool flip, bool normalMap)
{
    return BuildTextureVariantSuffix(srgb, flip, normalMap);
}

// The order of the cases matters: packed files keep their own project-relative path, embedded
// images are hashed, existing cache names are rebuilt, and only what remains goes to the asset
// database. An empty string means that no name could be formed.
std::string BuildCookedTextureRelativePathVariant(
    const std::string& path, bool srgb, bool normalMap, bool flip)
{
    if (path.empty())
        return {};
    const fs::path p(path);
    const std::string fileName = p.filename().string();
    if (p.extension() == ".ktx2" && fileName.rfind("ormpack_", 0) == 0) {
        const std::string relative = MakeProjectRelativePath(path);
        if (!relative.empty())
            return relative;
    }
    if (path.find(kEmbeddedMarker) != std::string::npos) {
        // The variant suffix is part of the hashed key, so sRGB and linear uses of one image get
        // different files. The flip argument is not used here: both values give the same name.
        const std::string key
            = NormalizeEmbeddedCookKey(path) + BuildRuntimeTextureVariantSuffix(srgb, false, normalMap);
        return std::string(kImportCache) + "embedded_" + HashRuntimeCookKey(key) + "_v3a.ktx2";
    }
    // Every name below passes the cache-name check: the key must be a GUID
    // of 16 hex digits or a path hash, so neither a document nor a sidecar
    // file can steer a name out of the cache folder.
    TextureCacheVariant variant;
    // A path that is already a cache name keeps its key and version, but its flags are replaced by
    // the arguments.
    if (ParseTextureCacheVariantPath(path, variant)) {
        const auto name = BuildTextureCacheFileName(variant.key, srgb, flip, normalMap, variant.version);
        return name ? std::string(kImportCache) + *name : std::string();
    }
    auto& registry = AssetDatabase::getInstance();
    std::string guid;
    AssetRecord record;
    // A path without a record is registered here, so building a name can add an asset to the
    // database.
    if (registry.getRecordForPath(path, record))
        guid = record.guid;
    else
        guid = registry.registerAsset(path, "texture");
    if (guid.empty() || !IsTextureCacheGuid(guid))
        return {};
    const auto name = BuildTextureCacheFileName(guid, srgb, flip, normalMap);
    return name ? std::string(kImportCache) + *name : std::string();
}

std::string BuildCookedStaticLightmapRelativePath(const std::string& path)
{
    if (path.empty())
        return {};
    const std::string ext = lowerExtension(path);
    if (ext != ".exr" && ext != ".hdr")
        return {};
    std::string key = MakeProjectRelativePath(path);
    // Without a project-relative path, the key is the lexically normalised input, which needs no
    // file on disk.
    if (key.empty())
        key = fs::path(path).lexically_normal().string();
    return std::string(kImportCache) + "lightmap_astchdr4x4_" + HashRuntimeCookKey(key) + "_v3.ktx2";
}

std::string BuildCookedBakedTextureRelativePath(const std::string& path)
{
    if (path.empty())
        return {};
    fs::path p(path);
    // Relative paths are resolved against the current directory, so relative and absolute
    // spellings of one file lead to the same key. If that fails, the path is used as given.
    if (!p.is_absolute()) {
        std::error_code ec;
        p = fs::absolute(p, ec);
        if (ec)
            p = fs::path(path);
    }
    const std::string key = NormalizePathString(p.string());
    return std::string(kImportCache) + "path_" + HashRuntimeCookKey(key) + "_v3a.ktx2";
}

std::string BuildCookedEnvironmentRelativePath(const std::string& path)
{
    if (path.empty())
        return {};
    // Hashing the root-relative key keeps the name of a file inside the root the same when the
    // project folder moves.
    return std::string(kImportCache) + "hdri_" + HashRuntimeCookKey(RootRelativeCookKey(path)) + "_v3.senv";
}

// Yields one of three JSON forms: null without a texture or path, a plain path string when
// registration gives no GUID, otherwise an object with "guid" and "path".
json SerializeTextureRef(const std::shared_ptr<Texture2D>& texture)
{
    if (!texture || texture->path.empty())
        return nullptr;
    auto& registry = AssetDatabase::getInstance();
    const std::string guid = registry.registerAsset(texture->path, "texture");
    if (guid.empty())
        return texture->path;
    const std::string relative = registry.getRelativePath(texture->path);
    return json {{"guid", guid}, {"path", relative.empty() ? texture->path : relative}};
}

// The flip value -1 means "take it from the cache name" and has that meaning only when a cache
// name is traced back to its source. In the final load, -1 counts as non-zero and therefore flips.
// Embedded images ignore the argument.
std::shared_ptr<Texture2D> LoadTexturePath(
    TextureLoader* loader, const std::string& path, bool srgb, bool normalMap, int flip)
{
    if (!loader || path.empty())
        return nullptr;

    if (const size_t marker = path.find(kEmbeddedMarker); marker != std::string::npos) {
        const std::string model = path.substr(0, marker);
        std::string indexText = path.substr(marker + kEmbeddedMarker.size());
        // Cuts the extension, so "3.png" becomes "3"; without a dot the whole text stays. A
        // malformed index or empty model name falls through to the ordinary load below.
        indexText = indexText.substr(0, indexText.find('.'));
        long long index = -1;
        if (!model.empty() && !indexText.empty() && parseEmbeddedIndex(indexText, index) && index >= 0)
            return loadEmbedded(*loader, path, model, static_cast<size_t>(index), srgb, normalMap);
    }

    // Unless cooked textures are required, a cache name is mapped through its GUID to the source
    // asset, which is loaded instead. If any lookup fails, the cache path itself is loaded.
    if (!EnvFlagSet(&EnvironmentSwitches::requireCookedTextures)) {
        TextureCacheVariant variant;
        if (ParseTextureCacheVariantPath(path, variant)) {
            auto& registry = AssetDatabase::getInstance();
            AssetRecord record;
            if (registry.getRecordForGuid(variant.key, record)) {
                const std::string source = registry.resolvePath(record.path);
                if (!source.empty()) {
                    const bool f = flip == -1 ? variant.flip : flip != 0;
                    return loader->loadTexture(source, srgb, f, normalMap);
                }
            }
        }
    }
    return loader->loadTexture(path, srgb, flip != 0, normalMap);
}

} // namespace Solvarin::SceneSerialization
