#pragma once

#include "Assets/AssetImportSettings.h"

#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

class Entity;
class Mesh;
class ModelMeshReference;

/// Per-save writer of cooked mesh files beside one cooked scene: every cook
/// hash is written once. Owned by the cooked-scene save for one call.
struct CookedMeshWriter {
    /// Starts empty, with a maximum load factor of 1.
    explicit CookedMeshWriter(std::string cookedScenePath);
    /// The cooked scene file; the meshes go to its folder / (stem + ".meshes").
    std::string scenePath;
    /// Cook hash -> scene-relative path already written.
    std::unordered_map<std::string, std::string> written;
};

/// Mesh cache of one document read: resolved absolute path -> mesh, so every
/// reference to one file yields the same `Mesh`. Owned by the reader's caller.
using MeshCache = std::unordered_map<std::string, std::shared_ptr<Mesh>>;

/// What the mesh slot writers need of the scene writer's options.
struct MeshWriteOptions {
    /// The document is the cooked runtime form.
    bool runtimeCooked = false;
    /// The document is encoded as MessagePack (cooked mesh files allowed).
    bool messagePackOutput = false;
    /// The JSON scene file being written; empty for in-memory documents.
    std::string scenePath;
    /// Not owned; null for in-memory cooked forms (meshes then stay inline).
    CookedMeshWriter* cookedMeshWriter = nullptr;
};

/// Which forms a mesh slot may take when written.
enum class MeshSlotForm {
    /// Cooked reference in a cooked MessagePack save, else a source mesh file
    /// when saving JSON to a file, else inline (mesh renderer, instance batch).
    CookedSourceOrInline,
    /// Cooked reference whenever the output is MessagePack, else inline (HLOD proxy).
    CookedOrInline,
};

/// The inline mesh record: 20-float vertices, indices, submeshes, bounds,
/// name, flags and skin weights.
nlohmann::json SerializeMeshData(const Mesh& mesh);

/// A new mesh from a mesh record, or null when the value is not an object or
/// lacks "vertices" or "indices" as arrays. Vertex arrays of 18 or 19 numbers
/// are the older layout without uv1; shorter ones are skipped. Throws the JSON
/// library's type error for an element of the wrong kind. A record whose
/// indices or submeshes run outside the mesh is refused (null, message on
/// standard error).
std::shared_ptr<Mesh> DeserializeMeshData(const nlohmann::json& value);

/// Ensures the content-hashed source mesh file (SMSH version 1) beside the
/// JSON scene and returns its project-relative path; empty when the document
/// is runtime-cooked or has no scene path. An unchanged file is not rewritten.
/// Throws `std::runtime_error` "Could not save source mesh: " + path.
std::string EmitSourceMeshRef(const Mesh& mesh, const MeshWriteOptions& options);

/// Writes (once per cook hash) the cooked mesh file of a slot and returns its
/// scene-relative path; empty when no file was produced (the slot is then
/// written inline). `modelRef` may be null; `purpose` names the slot.
std::string EmitCookedMeshRef(Entity* entity, const std::shared_ptr<Mesh>& mesh,
    const ModelMeshReference* modelRef, const char* purpose, const MeshWriteOptions& options);

/// Writes one mesh slot into `record`: `refKey` for a reference, `inlineKey`
/// for the inline record. Nothing for a null mesh.
void WriteMeshSlot(nlohmann::json& record, const char* refKey, const char* inlineKey, Entity* entity,
    const std::shared_ptr<Mesh>& mesh, const ModelMeshReference* modelRef, const char* purpose,
    MeshSlotForm form, const MeshWriteOptions& options);

/// Reads one mesh slot of `record`: the reference key first, else the inline
/// key. Null when neither is present or the reference cannot be loaded (an
/// inline record is then not consulted).
std::shared_ptr<Mesh> ReadMeshSlot(const nlohmann::json& record, const char* refKey, const char* inlineKey,
    const std::string& scenePath, MeshCache& cache);

/// Resolves a mesh reference (string or {"path", "projectRelative"}) against
/// the scene file's folder or the project, then reads it from disk or the
/// content pak through the cache. Null (with a message on standard error for
/// a file that exists but is not valid) when it cannot be loaded; a failure
/// is not cached. A file outside the project and the scene's folder is
/// refused with a line naming `record` (the reference's key).
std::shared_ptr<Mesh> LoadCookedMeshRef(const nlohmann::json& ref, const std::string& scenePath,
    MeshCache& cache, const char* record = "meshRef");

/// Key of the model cache and the skinned bank:
/// path|scale (six decimals)|flipUVs|onlyLOD0|mergeStaticMeshes|preserveNodeHierarchy.
std::string MakeModelCacheKey(const std::string& sourcePath, const ModelImportSettings& settings);

} // namespace Solvarin
