#pragma once

// Internal to the scene serializer: the import-cache names of cooked
// textures, lightmaps and environment maps, the texture reference of material
// slots, and the one function through which the reader loads a texture path.
// The names must be the ones the texture loader stores the same files under.

#include "Serialization/SceneSerializerInternal.h"

#include <memory>
#include <string>

namespace Solvarin {

class Texture2D;
class TextureLoader;

namespace SceneSerialization {

/// 64-bit FNV-1a of the key's bytes as 16 lower-case hexadecimal digits.
std::string HashRuntimeCookKey(const std::string& key);
/// Cook key of a file: its canonical path, relative to the asset root when it
/// lies below it, so the key does not depend on where the project sits.
std::string RootRelativeCookKey(const std::string& path);
/// Model part of a "#embedded:" path turned into its cook key; other paths unchanged.
std::string NormalizeEmbeddedCookKey(const std::string& path);
/// "_" + srgb|linear + "_" + flip|noflip + "_" + nrm|std.
std::string BuildRuntimeTextureVariantSuffix(bool srgb, bool flip, bool normalMap);

/// Project-relative cooked name of a texture in the requested encoding
/// (packed ORM file, embedded texture, re-targeted cache variant or GUID
/// name); empty when it cannot be named. May register the file.
std::string BuildCookedTextureRelativePathVariant(
    const std::string& path, bool srgb, bool normalMap, bool flip);
/// Cooked name of a baked ".exr"/".hdr" lightmap; empty for other files.
std::string BuildCookedStaticLightmapRelativePath(const std::string& path);
/// Cooked name of another baked texture (directional lightmap, shadow mask).
std::string BuildCookedBakedTextureRelativePath(const std::string& path);
/// Cooked name of an environment sky map.
std::string BuildCookedEnvironmentRelativePath(const std::string& path);

/// Reference of a material slot texture: null, {"guid", "path"} for a
/// registered asset, or the texture's path as a string.
json SerializeTextureRef(const std::shared_ptr<Texture2D>& texture);

/// Loads a texture path for a record: a model-embedded texture, the source of
/// a registered cooked variant, or the path itself. `flip` is -1 (from the
/// path), 0 or 1. Empty on failure or without a loader; never throws.
std::shared_ptr<Texture2D> LoadTexturePath(
    TextureLoader* loader, const std::string& path, bool srgb, bool normalMap, int flip);

} // namespace SceneSerialization
} // namespace Solvarin
