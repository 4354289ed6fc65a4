#pragma once

// Internal to the scene serializer's source files; not installed.

#include "Core/EnvironmentSwitches.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Serialization/ProjectPaths.h"
#include "Serialization/Records/MeshComponentRecords.h"
#include "Serialization/SceneRecordKind.h"
#include "Serialization/SceneRecordTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace Solvarin {

class Entity;
class Material;
class Scene;
class Transform;
class TextureLoader;

namespace SceneSerialization {

using json = nlohmann::json;

/// Skinned banks of one document being written: bank key -> bank record.
using SkinnedBankTable = std::unordered_map<std::string, json>;

/// What one save entry point asks of `BuildSceneJson`.
struct BuildSceneOptions {
    bool writeAssetRoot = false;
    bool includeEditorOnly = true;
    bool runtimeCooked = false;
    bool messagePackOutput = false;
    bool runtimeSaveState = false;
    std::string cookedScenePath;
    /// Not owned; the cooked save's writer of mesh files, else null.
    CookedMeshWriter* cookedMeshWriter = nullptr;
    std::string scenePath;
    /// When set, only entities whose UUID text is listed are written.
    const std::unordered_set<std::string>* entityFilter = nullptr;
    /// Not owned; the document's skinned banks, filled by the skinned writer.
    /// Null writes records that refer to banks without collecting them.
    SkinnedBankTable* skinnedBanks = nullptr;
    /// Set by the encoders, which write each entity's "Transform" record themselves: the record table's
    /// Transform row then leaves it out of the components it builds.
    bool encoderWritesTransform = false;
};

// Environment and logs --------------------------------------------------------

/// The switch is on: set, not empty and not exactly "0".
bool EnvFlagSet(EnvironmentSwitches::Value EnvironmentSwitches::*field);
/// "[RuntimeStartup] " + message on standard output when
/// SOLVARIN_RUNTIME_STARTUP_LOG is set.
void StartupLog(const std::string& message);
/// Whole milliseconds since `startNs` (monotonic clock nanoseconds).
int64_t ElapsedMs(int64_t startNs);
int64_t MonotonicNs();

// Files ------------------------------------------------------------------------

/// Publishes `size` bytes at `targetPath` through a temporary file beside it,
/// a ".bak" of a non-empty existing target and a rename.
bool WriteFileAtomically(const std::string& targetPath, const void* data, size_t size);
/// `path`, or its cooked sibling when the environment asks for cooked scenes;
/// empty when a cooked file is required and there is none.
std::string ResolveSceneLoadPath(const std::string& path);

// Math encodings ------------------------------------------------------------------

json Vec2ToJson(const Math::Vector2& v);
json Vec3ToJson(const Math::Vector3& v);
json Vec4ToJson(const Math::Vector4& v);
json QuatToJson(const Math::Quaternion& q);
json MatrixToJson(const Math::Matrix4x4& m);
/// First three elements of an array of at least three; else `fallback`.
/// A non-number element raises the JSON library's type error.
Math::Vector3 JsonToVec3(const json& value, const Math::Vector3& fallback);
Math::Vector4 JsonToVec4(const json& value, const Math::Vector4& fallback);
/// Sixteen numbers in column order; else the identity.
Math::Matrix4x4 JsonToMatrix(const json& value);

// Writer ---------------------------------------------------------------------------

/// The local rotation a document keeps: the transform's own, except on a light whose rotation the day-night
/// sun placed while the cycle is on, which keeps the rotation the sun replaced (every load places it again).
const Math::Quaternion& SavedLocalRotation(const Transform& transform);

json BuildSceneJson(Scene* scene, const std::string& scenePath, const BuildSceneOptions& options);
/// `BuildSceneJson`'s document as JSON text (`indent` as the JSON library's dump takes it) or as MessagePack,
/// encoded one entity record at a time.
/// With `drain`, the text made so far is handed to it (which takes it, leaving the string empty) whenever
/// it passes `kScenePieceBytes` after an entity record; the returned text is the rest.
std::string EncodeSceneText(Scene* scene, const std::string& scenePath, const BuildSceneOptions& options,
    int indent, const std::function<void(std::string&)>* drain = nullptr);
constexpr size_t kScenePieceBytes = size_t(1) << 18;
std::vector<uint8_t> EncodeSceneMessagePack(
    Scene* scene, const std::string& scenePath, const BuildSceneOptions& options);
/// The entity's "components" object in writer order.
json BuildComponentRecords(Entity& entity, const BuildSceneOptions& options);

// Reader ---------------------------------------------------------------------------

/// A read context for `scenePath` with the engine's texture loader (null without an initialised engine:
/// tools and tests, when materials read without textures).
SceneReadContext EngineReadContext(const std::string& scenePath);

struct EntityRecord {
    Entity* entity = nullptr;
    /// The record's "components" inside the document, which outlives the
    /// table; an empty object when the record has none.
    const json* components = nullptr;
    /// The record's "parent" inside the document; empty when it names none.
    const std::string* parent = nullptr;
    bool active = true;
    bool editorOnly = false;
    size_t sourceIndex = 0;
};

using EntityRecordTable = std::unordered_map<std::string, EntityRecord>;

/// UUID text as scene documents accept it: optional "0x"/"0X" (when longer
/// than one character) and 1 to 16 hexadecimal digits of either case.
bool ParseDocumentUUID(const std::string& text, uint64_t& out);

bool DeserializeSceneRoot(Scene* scene, const json& document, const std::string& scenePath);
EntityRecordTable BuildEntityRecords(Scene* scene, const json& entities, bool useSourceUuids);
/// Deepest parent chain a document may build: deeper ones are refused, so walks over a
/// hierarchy stay bounded.
inline constexpr size_t kMaxHierarchyDepth = 10000;

/// Links each record to its parent in document order, dropping a link that would close a
/// cycle, and returns the records in that order. Raises when the resulting hierarchy is deeper
/// than `kMaxHierarchyDepth`.
std::vector<EntityRecord*> ResolveEntityParents(Scene* scene, EntityRecordTable& records);
std::vector<EntityRecord*> RecordsInSourceOrder(EntityRecordTable& records);

/// Per-document caches shared by every entity of one read.
struct ReadCaches {
    ModelCache models;
    MeshCache meshes;
    /// The document's "runtimeSkinnedBanks": bank key -> bank record.
    json banks = json::object();
};

/// Applies one entity's records: the read stages of the scene record table in order.
void ApplyEntityComponents(Entity* entity, const json& components, const SceneReadContext& context,
    ReadCaches& caches, SceneRecordKind kind);
/// The same with the mesh readers' view of `context` and `caches` built by the caller, once per read,
/// inside a `TextureReferenceScope` of the document.
void ApplyEntityComponents(Entity* entity, const json& components, const SceneReadContext& context,
    ReadCaches& caches, const MeshComponentReadContext& meshes, SceneRecordKind kind);
/// The Transform record onto the entity's transform.
void ApplyTransformRecord(Entity& entity, const json& record);

// Scene seams ----------------------------------------------------------------------
// The scene model owns its name and its settings; these pass through whatever
// setters it offers, so the reader does not depend on their spelling.

void SetSceneName(Scene& scene, const std::string& name);
/// The "sceneSettings" object of the document.
json BuildSceneSettingsRecord(Scene* scene, const BuildSceneOptions& options);
/// Reads "sceneSettings" into the scene's settings.
void ApplySceneSettingsRecord(Scene& scene, const json& document, const std::string& scenePath);
/// Project material records (and instanced renderer batches) of one entity's
/// components; false refuses the document. Never throws.
bool ValidateProjectMaterialRecords(const json& components);
/// Builds (or finds) the renderer's pipeline of the material's project shader
/// for one vertex variant; false without a renderer or when it cannot be built.
bool PrepareProjectMaterialPipeline(
    Scene* scene, const std::shared_ptr<Material>& material, bool skinned, bool instanced);
/// Applies "assetRoot": only a folder inside the open project is accepted.
void ApplyAssetRoot(const json& document, const std::string& scenePath);

} // namespace SceneSerialization
} // namespace Solvarin
