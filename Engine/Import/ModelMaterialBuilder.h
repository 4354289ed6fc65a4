#pragma once

#include "Import/ModelImportContext.h"

#include <memory>
#include <string>
#include <vector>

struct aiMaterial;
struct aiTexture;

namespace Solvarin {

class Material;
class Texture2D;

/// Lower-case file-name tokens that mark a texture's slot; built once per process.
struct MaterialTokenTables {
    std::vector<std::string> albedo, normal, metallic, roughness, ao, orm, emission, height, opacity;
    static const MaterialTokenTables& get();
};

/// The letters and digits of `text`, lower-cased.
std::string NormalizeKey(const std::string& text);

/// Texture of `type` (an `aiTextureType`) that `material` names, or null.
std::shared_ptr<Texture2D> LoadMaterialTexture(
    ImportContext& context, const aiMaterial* material, int type, bool srgb, bool normalMap);

/// File that the texture reference `reference` of the model names, or empty.
/// Separators, drive prefixes and Blender's "//" written on other systems are
/// normalised; the written path is tried (relative to the model folder), then
/// the file name beside the model, each ignoring letter case when the exact
/// name is missing. Never a file outside the project of a run-time import or
/// of the asset database, else outside the model's folder.
std::string ResolveTextureReference(const ImportContext& context, const std::string& reference);

/// Index of the image embedded in `scene` that `reference` names ("*N" or
/// the image's file name, letter case ignored), or -1.
int EmbeddedTextureIndex(const aiScene* scene, const std::string& reference);

/// Texture of an embedded image under `key`, or null.
std::shared_ptr<Texture2D> LoadEmbeddedTexture(
    ImportContext& context, const aiTexture* texture, bool srgb, bool normalMap, const std::string& key);

/// Path of the image beside the model that fits `tokens` and `materialName`,
/// or empty (none fits, or several fit and none names the material).
std::string ChooseFallbackTexturePath(
    ImportContext& context, const std::string& materialName, const std::vector<std::string>& tokens);

/// The texture at `ChooseFallbackTexturePath`, or null.
std::shared_ptr<Texture2D> FindFallbackTexture(ImportContext& context, const std::string& materialName,
    const std::vector<std::string>& tokens, bool srgb, bool normalMap);

/// Engine material from Assimp's properties and textures; the default
/// material for a null `source`.
std::shared_ptr<Material> BuildMaterial(ImportContext& context, const aiMaterial* source);

} // namespace Solvarin
