#pragma once

// The one table of component record kinds that the scene writer and reader walk. Each kind registers its
// record key, where it writes among the entity's records, where it reads among the reader's stages, and
// both functions, so writer and reader cannot drift apart. Kinds of higher floors (gameplay, game modules)
// register from their own floor at start-up.

#include "Serialization/SceneRecordKind.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Solvarin {

class Entity;
class TextureLoader;
struct MeshComponentReadContext;

namespace SceneSerialization {
struct BuildSceneOptions;
struct ReadCaches;
} // namespace SceneSerialization

/// What one scene read hands every record reader: where the document came from and the services of
/// the engine above (none in tools and tests).
struct SceneReadContext {
    /// The document's file; may be empty. Relative mesh references resolve against it.
    std::string scenePath;
    /// Not owned; the renderer's texture loader, null when materials read without textures.
    TextureLoader* textureLoader = nullptr;
};

/// One entity's records being written.
struct SceneRecordWriter {
    Entity& entity;
    /// The entity's "components" object; a kind adds its records here.
    nlohmann::json& components;
    const SceneSerialization::BuildSceneOptions& options;
    SceneRecordKind kind;
};

/// One entity's records being applied.
struct SceneRecordReader {
    Entity& entity;
    /// The entity's "components" value as the document holds it (not always an object).
    const nlohmann::json& components;
    const SceneReadContext& context;
    SceneSerialization::ReadCaches& caches;
    /// The mesh readers' view of `context` and `caches`, built once per entity.
    const MeshComponentReadContext& meshes;
    SceneRecordKind kind;
    /// Native record keys that a game component took over; native readers leave them alone.
    std::vector<std::string> claimedKeys;
    /// The entity's authoring-alias records (scene files only), null when none.
    nlohmann::json aliasRecords;
};

/// Positions of the writer's walk. Records land in a key-sorted object, so this order only decides the
/// order of side effects (side files, skinned banks, errors); the last position sees every other record.
enum class SceneRecordWriteSlot : int32_t {
    Transform = 100,
    MeshComponents = 200,
    SkinnedMesh = 300,
    Animator = 400,
    IKConstraint = 500,
    Physics = 600,
    NativeRecords = 700,
    VolumeEffect = 800,
    CharacterController = 900,
    BoneAttachment = 1000,
    AudioSource = 1100,
    RotationAnimation = 1200,
    Water = 1300,
    AudioZones = 1310,
    Visibility = 1320,
    Light = 1400,
    Decal = 1410,
    Camera = 1420,
    CameraController = 1430,
    GameComponents = 1500,
    EnabledFlags = 1600,
};

/// The reader's stages, in applying order: each component finds what it depends on already applied.
enum class SceneRecordReadSlot : int32_t {
    Transform = 100,
    MeshComponents = 200,
    SkinnedMesh = 300,
    Animator = 400,
    IKConstraint = 500,
    Physics = 600,
    /// Authoring aliases are claimed, then game components restore their health providers.
    GameHealthProviders = 700,
    NativeComponents = 800,
    VolumeEffect = 900,
    CharacterController = 1000,
    NativeCharacters = 1100,
    GameRegionalDamage = 1200,
    GameActorDrivers = 1300,
    NativeActors = 1400,
    BoneAttachment = 1500,
    AudioSource = 1600,
    RotationAnimation = 1700,
    Water = 1800,
    AudioZones = 1810,
    Visibility = 1820,
    Light = 1900,
    Decal = 1910,
    Camera = 1920,
    /// The entity's own game components, last phase.
    GameOthers = 2000,
    CameraController = 2100,
    EnabledFlags = 2200,
    /// The authoring aliases' last phase, after the enabled flags.
    GameAliasOthers = 2300,
    NativeRestore = 2400,
};

/// Where a record holds the text UUID of another entity: "field", "field/sub" or "list/*". Copies under
/// new identifiers rewrite these.
struct SceneRecordReference {
    std::string_view key;
    std::string_view path;
};

/// One row of the table. A kind that only writes or only reads leaves the other function null.
struct SceneRecordType {
    using Write = void (*)(SceneRecordWriter&);
    using Read = void (*)(SceneRecordReader&);

    /// The record key (or the first of the keys a row handles), for logs and tests.
    const char* name;
    SceneRecordWriteSlot writeSlot;
    Write write;
    SceneRecordReadSlot readSlot;
    Read read;
    /// The entity references inside the records this row handles (static storage).
    std::span<const SceneRecordReference> entityReferences = {};
};

namespace SceneRecordTable {

/// Adds rows to the table. Called at start-up (static registration of each floor's record file), before
/// any scene is written or read; not thread-safe against the walks below.
void add(std::span<const SceneRecordType> rows);

/// Every row, in registration order. Static storage.
const std::vector<const SceneRecordType*>& rows();
/// The rows that write, by write slot (rows of one slot in registration order). Static storage.
const std::vector<const SceneRecordType*>& writers();
/// The rows that read, by read slot.
const std::vector<const SceneRecordType*>& readers();

/// Registers `rows` (static storage) when constructed; one namespace-scope object per record file.
struct Registrar {
    explicit Registrar(std::span<const SceneRecordType> rows) { add(rows); }
};

} // namespace SceneRecordTable
} // namespace Solvarin
