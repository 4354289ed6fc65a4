#pragma once

#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Serialization/Cooked/MeshRecords.h"

#include <cstdint>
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
class TextureLoader;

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

/// Writer side: the options of one document build.
struct MeshComponentWriteContext {
    MeshWriteOptions options;
    /// The scene being written (material records); may be null.
    Scene* scene = nullptr;
};

/// Reader side: one document read's caches, the scene file and the loader.
struct MeshComponentReadContext {
    /// May be empty.
    std::string scenePath;
    /// Not owned; both required.
    ModelCache* modelCache = nullptr;
    MeshCache* meshCache = nullptr;
    /// The renderer's texture loader for material textures; null loads none.
    TextureLoader* textureLoader = nullptr;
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
/// (`ReduceStaticMesh`). Only for entities whose components hold "MeshRenderer".
void ApplyPreparedRenderMesh(
    Entity& entity, const nlohmann::json& components, const MeshComponentReadContext& context);

/// The "PrimitiveMesh" type names.
const char* PrimitiveTypeName(int32_t type);
/// Mesh of a primitive type from its factory (any unknown type: a cube).
std::shared_ptr<Mesh> CreatePrimitiveMesh(int32_t type);

/// One static-lighting section record; its maps as references relative to the
/// project root `root` (scene records and the lighting manifest share it).
nlohmann::json SerializeStaticLightingSection(
    const MeshRenderer::StaticLightingSection& section, const std::string& root);
/// A section from its record; a value that is not an object gives the default.
/// Throws the JSON library's type error for a key of the wrong type.
MeshRenderer::StaticLightingSection DeserializeStaticLightingSection(
    const nlohmann::json& value, const std::string& root);

} // namespace Solvarin
