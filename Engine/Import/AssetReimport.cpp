/*
 * Reloads a model, texture or HDRI file that the asset registry knows by GUID and puts the result
 * into the objects already in use. Each reimport starts with the same registry lookup, loads the
 * new data, swaps it in and records the import last, so a failed load or a swap that reached
 * nothing returns false without recording. Models pass through a temporary scene whose meshes are
 * indexed and then matched to scene entities by their mesh references. Textures are matched by
 * file path in the material slots, and an HDRI is reloaded only when it is the current environment
 * source.
 */
#include "Import/AssetReimport.h"

#include "Assets/AssetDatabase.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializerHooks.h"

#include <algorithm>
#include <map>

namespace Solvarin {

namespace {

using TextureSlot = std::shared_ptr<Texture2D> Material::*;

/// Slot order of the scene document's material "textures" record.
constexpr TextureSlot kTextureSlots[] = {
    &Material::albedoTexture,
    &Material::normalTexture,
    &Material::metallicTexture,
    &Material::roughnessTexture,
    &Material::aoTexture,
    &Material::emissionTexture,
    &Material::ormTexture,
    &Material::heightTexture,
    &Material::opacityTexture,
    &Material::terrainControlTexture,
    &Material::terrainLayer0Texture,
    &Material::terrainLayer1Texture,
    &Material::terrainLayer2Texture,
    &Material::terrainLayer0NormalTexture,
    &Material::terrainLayer1NormalTexture,
    &Material::terrainLayer2NormalTexture,
    &Material::terrainLayer0ORMTexture,
    &Material::terrainLayer1ORMTexture,
    &Material::terrainLayer2ORMTexture,
};

// What one imported entity contributes: its mesh and the material of its first slot, which is null
// when the renderer has none. Shared ownership keeps both alive after the temporary scene is gone.
struct MeshCacheEntry {
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
};

// Index of an imported model. Merged meshes are keyed by material index and the others by mesh
// index, in separate maps because the two numberings overlap: merged material 2 and mesh 2 are
// different entries. The skeleton and clips are held once for the whole model.
struct ModelCacheEntry {
    std::map<int32_t, MeshCacheEntry> byMesh;
    std::map<int32_t, MeshCacheEntry> byMergedMaterial;
    std::shared_ptr<Skeleton> skeleton;
    std::vector<std::shared_ptr<AnimationClip>> clips;
};

/// The registry record of `guid` when it has the `type` and a path that
/// resolves; the common start of the three reimports.
bool lookUpAsset(Scene* scene, const std::string& guid, const char* type, AssetRecord& record, std::string& path)
{
    // The type must match as well, so a texture's GUID handed to the model reimport fails here,
    // before anything is loaded.
    if (!scene || guid.empty())
        return false;
    const AssetDatabase& assets = AssetDatabase::getInstance();
    if (!assets.getRecordForGuid(guid, record) || record.type != type)
        return false;
    path = assets.resolvePath(record.path);
    return !path.empty();
}

/// Calls `visit` with each material of the entity's mesh, skinned and instanced renderers, in that order.
template<typename Visit>
void forEachMaterial(Entity& entity, Visit&& visit)
{
    if (const auto* renderer = entity.getComponent<MeshRenderer>())
        for (const auto& material : renderer->getMaterials())
            visit(material);
    if (const auto* skinned = entity.getComponent<SkinnedMeshRenderer>())
        for (const auto& material : skinned->materials)
            visit(material);
    if (const auto* instanced = entity.getComponent<InstancedMeshRenderer>())
        for (const auto& material : instanced->getMaterials())
            visit(material);
}

// Entities lacking either a mesh reference or a mesh renderer are skipped. When two entities share
// a key, the later one replaces the earlier.
ModelCacheEntry cacheImportedModel(Scene& imported)
{
    ModelCacheEntry cache;
    for (const auto& owned : imported.getEntities()) {
        Entity* entity = owned.get();
        const auto* ref = entity ? entity->getComponent<ModelMeshReference>() : nullptr;
        const auto* renderer = entity ? entity->getComponent<MeshRenderer>() : nullptr;
        if (!ref || !renderer)
            continue;
        MeshCacheEntry entry {renderer->getMesh(), renderer->getMaterials().empty() ? nullptr
                                                                                  : renderer->getMaterials()[0]};
        if (ref->merged)
            cache.byMergedMaterial[ref->materialIndex] = std::move(entry);
        else
            cache.byMesh[ref->meshIndex] = std::move(entry);
        const auto* skinned = entity->getComponent<SkinnedMeshRenderer>();
        // The first skinned entity that has a skeleton supplies both skeleton and clips, so the
        // two stay a matching pair; later ones are ignored.
        if (ref->skinned && skinned && !cache.skeleton) {
            cache.skeleton = skinned->skeleton;
            cache.clips = skinned->animationClips;
        }
    }
    return cache;
}

/// One material in every slot the renderer has, at least slot 0.
template<typename SlotOwner>
void setEverySlot(SlotOwner& renderer, size_t slots, const std::shared_ptr<Material>& material)
{
    // With 3 slots this sets 0, 1 and 2; with none it still sets slot 0, so a renderer without
    // materials receives the imported one.
    for (uint32_t slot = 0; slot < std::max<size_t>(slots, 1); ++slot)
        renderer.setMaterial(slot, material);
}

} // namespace

// Swaps the texture in each slot whose present texture came from `path`, compared as an exact
// string. One material may show the file in several slots, so the loop does not stop at the first
// match. Returns true when at least one slot changed.
bool ReplaceMaterialTexture(Material* material, const std::string& path, const std::shared_ptr<Texture2D>& texture,
    const std::shared_ptr<Texture2D>& terrainControlTexture)
{
    if (!material || path.empty() || !texture)
        return false;
    bool replaced = false;
    for (TextureSlot slot : kTextureSlots) {
        std::shared_ptr<Texture2D>& current = material->*slot;
        if (!current || current->path != path)
            continue;
        // The control map slot takes the separate texture when one is given and falls back to the
        // ordinary one when it is null.
        current = slot == &Material::terrainControlTexture && terrainControlTexture ? terrainControlTexture : texture;
        // A colour taken from the previous emission image would not describe the new one, so it is
        // marked invalid.
        if (slot == &Material::emissionTexture)
            material->emissionTextureColorValid = false;
        replaced = true;
    }
    return replaced;
}

bool SceneCommands::reimportModelAsset(Scene* scene, const std::string& guid)
{
    AssetRecord record;
    std::string path;
    if (!lookUpAsset(scene, guid, "model", record, path))
        return false;
    // Declared outside the block so that the cache outlives the temporary scene it is filled from.
    ModelCacheEntry cache;
    {
        // Never registered with the scene manager; what the targets keep survives through shared ownership.
        Scene imported("ModelCache");
        if (!importModel(&imported, path, record.model, "ModelCache"))
            return false;
        cache = cacheImportedModel(imported);
    }
    if (scene->getEntities().empty())
        return false;
    bool rebound = false;
    for (const auto& owned : scene->getEntities()) {
        Entity* entity = owned.get();
        auto* ref = entity ? entity->getComponent<ModelMeshReference>() : nullptr;
        if (!ref || ref->sourceGuid != guid)
            continue;
        // The reference has to be looked up the way the cache was filled: a merged one with
        // material index 2 reads `byMergedMaterial[2]`, a plain one with mesh index 2 reads
        // `byMesh[2]`.
        const auto& map = ref->merged ? cache.byMergedMaterial : cache.byMesh;
        const auto found = map.find(ref->merged ? ref->materialIndex : ref->meshIndex);
        // A part that the new file no longer contains keeps its present mesh, materials and
        // recorded source path, and does not count as rebound.
        if (found == map.end())
            continue;
        const MeshCacheEntry& entry = found->second;
        if (auto* renderer = entity->getComponent<MeshRenderer>()) {
            renderer->setMesh(entry.mesh);
            // The imported material goes into all existing slots, replacing whatever materials
            // were assigned there.
            setEverySlot(*renderer, renderer->getMaterials().size(), entry.material);
        }
        if (auto* skinned = entity->getComponent<SkinnedMeshRenderer>()) {
            skinned->setMesh(entry.mesh);
            setEverySlot(*skinned, skinned->materials.size(), entry.material);
            // A file without a skeleton or clips leaves the renderer's present ones in place.
            if (cache.skeleton)
                skinned->setSkeleton(cache.skeleton);
            if (!cache.clips.empty())
                skinned->setAnimationClips(cache.clips);
        }
        ref->sourcePath = path;
        ref->importOptions = record.model;
        rebound = true;
    }
    if (!rebound)
        return false;
    AssetDatabase::getInstance().recordImportForGuid(guid);
    return true;
}

bool SceneCommands::reimportTextureAsset(Scene* scene, const std::string& guid)
{
    AssetRecord record;
    std::string path;
    if (!lookUpAsset(scene, guid, "texture", record, path))
        return false;
    Renderer* renderer = SceneSerializerHooks::engineRenderer();
    TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr;
    if (!loader)
        return false;

    // One walk finds the materials that show the file (in visiting order) and whether one uses it as
    // a terrain control map; only those are visited again once the texture is loaded.
    bool terrainControl = false;
    // Plain pointers suffice because the scene's renderers keep the materials alive during this
    // call. A material shared by two renderers is listed twice.
    std::vector<Material*> showing;
    for (const auto& owned : scene->getEntities()) {
        if (!owned)
            continue;
        forEachMaterial(*owned, [&](const std::shared_ptr<Material>& material) {
            if (!material)
                return;
            bool shows = false;
            for (TextureSlot slot : kTextureSlots) {
                const auto& current = material.get()->*slot;
                if (current && current->path == path) {
                    shows = true;
                    terrainControl = terrainControl || slot == &Material::terrainControlTexture;
                }
            }
            if (shows)
                showing.push_back(material.get());
        });
    }

    // Must come before the load, which could otherwise return the cached old image.
    loader->invalidateTexture(path);
    const TextureImportSettings& settings = record.texture;
    // A normal map is loaded as linear data even when its settings also ask for sRGB.
    auto texture = loader->loadTexture(path, settings.srgb && !settings.normalMap, settings.flipY, settings.normalMap);
    if (!texture)
        return false;
    std::shared_ptr<Texture2D> editable;
    if (terrainControl) {
        // The terrain painter writes into the control map, so it stays uncompressed.
        editable = loader->loadTextureUncompressed(path, false, false);
        // Both textures are loaded before any material is touched, so a failure here leaves the
        // materials as they were.
        if (!editable)
            return false;
    }
    bool replaced = false;
    // The call stands left of `||` so that it runs for each material; the other way round, the
    // first success would skip the rest.
    for (Material* material : showing)
        replaced = ReplaceMaterialTexture(material, path, texture, editable) || replaced;
    if (!replaced)
        return false;
    AssetDatabase::getInstance().recordImportForGuid(guid);
    return true;
}

bool SceneCommands::reimportHdriAsset(Scene* scene, const std::string& guid)
{
    AssetRecord record;
    std::string path;
    if (!lookUpAsset(scene, guid, "hdri", record, path))
        return false;
    Renderer* renderer = SceneSerializerHooks::engineRenderer();
    if (!renderer)
        return false;
    // An HDRI that is not the current environment has nothing to reload, so its import is just
    // recorded and the call succeeds.
    if (renderer->environment().lighting().getSource() == path) {
        // The environment reads its panorama through the texture cache, which still holds the old image.
        if (TextureLoader* loader = renderer->getTextureLoader())
            loader->invalidateTexture(path);
        if (!renderer->environment().loadEnvironmentMap(path, ""))
            return false;
    }
    AssetDatabase::getInstance().recordImportForGuid(guid);
    return true;
}

} // namespace Solvarin
