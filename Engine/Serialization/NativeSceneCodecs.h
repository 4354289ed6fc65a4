#pragma once

#include "Serialization/SceneRecordKind.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

class Entity;

/// When a native record is applied inside the scene serializer's component loader.
enum class NativeSceneLoadStage : int32_t {
    /// After restore phase 1 of the entity's game components.
    Components = 0,
    /// After the "VolumeEffect" and "CharacterController" records.
    Characters = 1,
    /// After restore phases 2 and 3 of the game components.
    Actors = 2,
};

/// One row of the native record registry: the scene and checkpoint record of a
/// built-in gameplay component that the generic component code does not handle.
struct NativeSceneCodec {
    using Save = nlohmann::json (*)(const Entity&, SceneRecordKind, bool);
    using Load = void (*)(Entity&, const nlohmann::json&, SceneRecordKind);
    using Restore = void (*)(Entity&, const nlohmann::json&, SceneRecordKind);
    using Accepts = bool (*)(Entity&, const nlohmann::json&, SceneRecordKind);
    using Step = void (*)(Entity&);

    const char* key;
    /// Null result: no record.
    Save save;
    Load load;
    /// Runs last in the loader with the whole components object.
    Restore restore;
    const std::string_view* entityReferences;
    uint64_t entityReferenceCount;
    NativeSceneLoadStage stage;
    bool checkpoint;
    bool restoresTransform;
    Step prepareRestore;
    Accepts accepts;
    Step finishRestore;
    /// Place in the registry, which keeps rows of several floors in one writing and applying order.
    int32_t order;
};

/// The rows the floors above registered (five with gameplay and the game modules), by `order`. Static,
/// never freed.
std::span<const NativeSceneCodec> nativeSceneCodecs();

/// Adds rows to the registry. Called at start-up by the floors that own them, before any scene is
/// written or read.
void registerNativeSceneCodecs(std::span<const NativeSceneCodec> rows);

/// Registers the rows when constructed; one namespace-scope object in the owning floor.
struct NativeSceneCodecRegistrar {
    explicit NativeSceneCodecRegistrar(std::span<const NativeSceneCodec> rows) { registerNativeSceneCodecs(rows); }
};

/// Applies the records of one stage that `components` holds and `skipKeys`
/// does not name. Raises the JSON library's type errors and the rows' run-time
/// errors; the scene serializer's entry points catch them.
void loadNativeSceneRecords(Entity& entity, const nlohmann::json& components, SceneRecordKind kind,
    NativeSceneLoadStage stage, std::span<const std::string> skipKeys);

/// True when `components` is an object holding a record whose row restores
/// the transform ("FirstPersonController" or "EnemyController").
bool nativeCheckpointRestoresTransform(const nlohmann::json& components);

/// Before a checkpoint restore: stops an active autonomous hunt of the
/// entity's actor driver and rewinds it (hunt states only on the owner thread).
void prepareNativeCheckpointRestore(Entity& entity);

/// After a checkpoint restore: clears the first-person controller's transient
/// view motion and its health view. Entities without one are left alone.
void finishNativeCheckpointRestore(Entity& entity);

} // namespace Solvarin
