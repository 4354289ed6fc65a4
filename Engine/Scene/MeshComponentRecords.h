#pragma once

#include "Scene/Components/MeshRenderer.h"
#include "Scene/MeshRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Solvarin {

class AnimationClip;
class Entity;
class Material;
class Mesh;
class Scene;
class Skeleton;

/// A mesh and its material taken from an imported model; either may be null.
struct MeshCacheEntry {
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
};

/// What one import of a model left behind, shared by every entity of a read
/// that resolves to it.
struct ModelCacheEntry {
    std::map<int32_t, MeshCacheEntry> meshesByIndex;
    /// Merged static groups, keyed by material index.
    std::map<int32_t, MeshCacheEntry> meshesByMaterial;
    std::shared_ptr<Skeleton> skeleton;
    std::vector<std::shared_ptr<AnimationClip>> clips;
};

/// Model cache of one read: `MakeModelCacheKey` -> entry. Owned by the caller
/// of the component reader for one document, subtree or template read.
using ModelCache = std::unordered_map<std::string, ModelCacheEntry>;

/// Records that belong to other parts of the serializer, passed in so the mesh
/// records stay on their own. Every hook may be empty: the fallback is noted.
struct MeshRecordHooks {
    /// Material record of a slot (fallback: {"name": name}).
    std::function<nlohmann::json(const std::shared_ptr<Material>&)> serializeMaterial;
    /// Material from its record (fallback: a material named after "name").
    std::function<std::shared_ptr<Material>(const nlohmann::json&)> deserializeMaterial;
    /// Reference of a lightmap texture path; `staticLightmap` is true for the
    /// colour lightmap, false for directional maps and shadow masks (fallback:
    /// the project path reference {"path", "projectRelative": true}).
    std::function<nlohmann::json(const std::string& path, bool staticLightmap)> serializeLightmapReference;
    /// Path of a texture reference (fallback: "path" resolved against the
    /// project when "projectRelative", else against the asset root).
    std::function<std::string(const nlohmann::json&)> resolveTextureReference;
    /// Adds the lightmap UV keys to the "staticLighting" object (fallback: none).
    std::function<void(Entity&, MeshRenderer&, nlohmann::json& staticLighting)> writeLightmapUVs;
    /// Applies the lightmap UV keys of the "staticLighting" object; false when
    /// a named payload cannot be read (fallback: nothing applied).
    std::function<bool(Entity&, MeshRenderer&, const nlohmann::json& staticLighting)> applyLightmapUVs;
    /// Reduced render mesh and its ranges for the static-lighting sections
    /// (fallback: no reduction).
    std::function<std::pair<std::shared_ptr<Mesh>, std::vector<std::pair<uint32_t, uint32_t>>>(
        const std::shared_ptr<Mesh>&, const std::vector<std::pair<uint32_t, uint32_t>>&, float ratio,
        float maxError)>
        reduceStaticMesh;
};

/// Writer side: the options and hooks of one document build.
struct MeshComponentWriteContext {
    MeshWriteOptions options;
    MeshRecordHooks hooks;
};

/// Reader side: one document read's caches, the scene file and hooks.
struct MeshComponentReadContext {
    /// May be empty.
    std::string scenePath;
    /// Not owned; both required.
    ModelCache* modelCache = nullptr;
    MeshCache* meshCache = nullptr;
    MeshRecordHooks hooks;
};

/// Writes the "PrimitiveMesh", "ModelMeshReference", "InstancedMeshRenderer",
/// "HLODProxy" and "MeshRenderer" records of the entity's components into
/// `components`. Throws what the mesh slot writers throw.
void WriteMeshComponentRecords(
    Entity& entity, nlohmann::json& components, const MeshComponentWriteContext& context);

/// Applies the same records in reader order: primitive, model reference,
/// instance batches, the model cache (unless a record carries its own mesh),
/// the primitive mesh, "MeshRenderer", then "HLODProxy". Call after the
/// transform and before the skinned renderer. Throws the JSON library's type
/// errors and `std::runtime_error` for instance batches that cannot be read.
void ApplyMeshComponentRecords(
    Entity& entity, const nlohmann::json& components, const MeshComponentReadContext& context);

/// After all entities and baked lighting are applied: restores the stored
/// reduced render mesh of the "MeshRenderer" record, or reduces the mesh
/// through the hook. Only for entities whose components hold "MeshRenderer".
void ApplyPreparedRenderMesh(
    Entity& entity, const nlohmann::json& components, const MeshComponentReadContext& context);

/// The "PrimitiveMesh" type names.
const char* PrimitiveTypeName(int32_t type);
/// Mesh of a primitive type from its factory (any unknown type: a cube).
std::shared_ptr<Mesh> CreatePrimitiveMesh(int32_t type);

/// One static-lighting section record (shared with the lighting manifest).
nlohmann::json SerializeStaticLightingSection(
    const MeshRenderer::StaticLightingSection& section, const MeshRecordHooks& hooks = {});
/// A section from its record; a value that is not an object gives the default.
MeshRenderer::StaticLightingSection DeserializeStaticLightingSection(
    const nlohmann::json& value, const MeshRecordHooks& hooks = {});

} // namespace Solvarin
