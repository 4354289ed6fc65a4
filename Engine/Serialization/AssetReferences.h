#pragma once

// Internal to the scene serializer: the reference records through which a
// scene document names files, their writers and the reader that turns any of
// them into one loadable path. Not installed.

#include "Serialization/SceneSerializerInternal.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

class Texture2D;

namespace SceneSerialization {

/// {"path": project-relative path, "projectRelative": true}, or null for an
/// empty path.
json SerializeProjectPathRef(const std::string& path);
/// The same with the project root given.
json SerializeProjectPathRefUnder(const std::string& root, const std::string& path);

/// Registers the file with the asset registry and returns {"guid", "path"}
/// (with "cookedPath" for an "hdri" asset when `withCookedPath`); a project
/// path reference when the registry gives no GUID; null for an empty path.
/// `assetType` may be null.
json SerializeAssetPath(const std::string& path, const char* assetType, bool withCookedPath);

/// Texture slots of a decal, which pick the encoding of the cooked variant.
enum class DecalTextureSlot : uint32_t {
    Albedo = 0,
    Normal = 1,
    ORM = 2,
    Mask = 3,
};

/// Reference of one decal texture: `overridePath`, else the texture's source
/// path, written as its source asset; a runtime-cooked document adds the
/// cooked variant of the slot's encoding.
json EmitTextureRef(const BuildSceneOptions& options, const std::shared_ptr<Texture2D>& texture,
    const std::string& overridePath, DecalTextureSlot slot);

/// Adds "cookedPath" (cooked lightmap or cooked baked texture name) to the
/// object reference stored under `key` in `record`; nothing otherwise.
void EmitBakedTextureCookedPath(json& record, const char* key, const std::string& path, bool isLightmap);

/// One texture reference as a document names it.
struct TextureEntry {
    /// The path to load: its cooked path, else the registry's path of its
    /// GUID, else its stored path; empty when it names nothing usable.
    std::string path;
    /// False when `path` leads out of the project and away from the document
    /// being read (an absolute path elsewhere, ".." or a symbolic link): the
    /// reader keeps `path`, so a later save still names it, but reads nothing
    /// through it. The refusal has logged one line.
    bool allowed = true;
};

/// While alive, texture references read on this thread belong to the scene
/// document at `scenePath` (may be empty): they may also lie in its folder,
/// and a refusal names the document. Scopes nest.
class TextureReferenceScope {
public:
    explicit TextureReferenceScope(std::string scenePath);
    ~TextureReferenceScope();
    TextureReferenceScope(const TextureReferenceScope&) = delete;
    TextureReferenceScope& operator=(const TextureReferenceScope&) = delete;
    const std::string& scenePath() const { return m_scenePath; }

private:
    const std::string m_scenePath;
    const TextureReferenceScope* m_previous;
};

/// Reads a reference: a path string, or an object of "cookedPath", "guid",
/// "path" and "projectRelative". A key of the wrong JSON type raises the
/// library's type error.
TextureEntry ReadTextureEntry(const json& entry);
/// The same with the project root given (for "projectRelative" paths).
TextureEntry ReadTextureEntryUnder(const std::string& root, const json& entry);

/// A plain path a document names (not a texture reference), judged as a
/// reference's path is: relative text lies under `root`; a refusal logs one
/// line naming `what`.
TextureEntry ReadDocumentPathUnder(const std::string& root, const std::string& text, const std::string& what);

/// The path to load for a reference, empty when it names nothing usable or
/// is refused (see `TextureEntry`).
std::string ResolveTextureEntryPath(const json& entry);
std::string ResolveTextureEntryPathUnder(const std::string& root, const json& entry);

/// The source file of a cooked texture cache path whose key is a registered
/// GUID, or the path unchanged.
std::string ResolveTextureSourcePath(const std::string& path);

} // namespace SceneSerialization
} // namespace Solvarin
