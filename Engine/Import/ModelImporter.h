#pragma once

#include "Assets/AssetImportSettings.h"
#include "Import/ModelSceneReader.h"

#include <stop_token>
#include <string>
#include <vector>

namespace Solvarin {

class Entity;
class Scene;

/// Reads model files with Assimp into a scene: a root entity, one entity per
/// node, one entity per mesh instance with a `MeshRenderer` (plus a
/// `SkinnedMeshRenderer` with the model's skeleton and clips for skinned
/// meshes) and a `ModelMeshReference`, an `Animator` on the root when the
/// model brings clips, or one merged static mesh per material. Materials and
/// their textures come from the file. Assimp reads in the model import
/// worker (`ModelSceneReader`), so the caller waits at most the import time
/// limit. Scene execution thread only.
class ModelImporter {
public:
    ModelImporter() = delete;

    /// Imports `path` under a root entity named `rootName` (empty: the file
    /// stem, else the root node's name, else "Model"). Registers the file as a
    /// "model" asset with its settings. Null (with a message, except for a
    /// null scene) when the file cannot be read, fails Assimp's structure
    /// check, declares more geometry than the import memory limit allows, or
    /// its read times out ("Import timed out after N s") or crashes.
    /// Meshes without triangles or with non-finite positions are left out.
    static Entity* importModel(Scene* scene, const std::string& path, const ModelImportSettings& settings,
        const std::string& rootName);
    /// As above; a non-empty `identityKey` makes the UUIDs repeat as the
    /// run-time import's do (see `importRuntimeModel`), so a tool that writes
    /// scenes writes the same bytes every time.
    static Entity* importModel(Scene* scene, const std::string& path, const ModelImportSettings& settings,
        const std::string& rootName, const std::string& identityKey);

    /// The slow half of `importModel`, for any thread: the file checks and the
    /// read in the worker; `stop` ends a running read ("Import cancelled"). A
    /// failed read logs "Failed to read: <path> (<problem>)" and keeps the problem.
    static ModelRead readModel(
        const std::string& path, const ModelImportSettings& settings, std::stop_token stop = {});

    /// The other half: the entities of a finished read, without reading the
    /// file again; null for a failed read. Scene execution thread only.
    static Entity* importReadModel(Scene* scene, const ModelRead& read, const std::string& rootName);
    /// As above with the UUIDs of `identityKey` (empty: random ones).
    static Entity* importReadModel(
        Scene* scene, const ModelRead& read, const std::string& rootName, const std::string& identityKey);

    /// As `importModel` for run-time callers: every file the import opens must
    /// lie inside `allowedRoot`; the root-relative path of each is appended to
    /// `dependencies` (cleared first; may be null). Null without a message for
    /// an empty root or a model outside it.
    static Entity* importRuntimeModel(Scene* scene, const std::string& path,
        const ModelImportSettings& settings, const std::string& allowedRoot,
        std::vector<std::string>* dependencies);
    /// As above; a non-empty `identityKey` makes the UUIDs repeat: each entity's
    /// derives from the key and the entity's place in the imported hierarchy, so
    /// an unchanged file imports with the same UUIDs every time (an empty key
    /// draws random ones). Give each such import a scene of its own: a second
    /// import of the key beside the first would repeat its UUIDs.
    static Entity* importRuntimeModel(Scene* scene, const std::string& path,
        const ModelImportSettings& settings, const std::string& allowedRoot,
        std::vector<std::string>* dependencies, const std::string& identityKey);

    /// True when `path` lies inside `root` (both made weakly canonical); an
    /// empty root allows everything; any error refuses.
    static bool ImportPathAllowed(const std::string& root, const std::string& path);
};

} // namespace Solvarin
