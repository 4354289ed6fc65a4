#pragma once

#include "Core/Math/Vector3.h"
#include "Gameplay/InventoryRecords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>
struct SVValue;

namespace Solvarin {

class GameComponent;

/// Shared, read-only description of one module component type: what the
/// module declared about it. Built by the module loader.
struct GameComponentType {
    /// One module callback run for an instance; a thrown error faults the component.
    using Callback = std::function<void(GameComponent&, float dt)>;
    /// Registers one scalar binding as an entity parameter; false when refused.
    using ParameterBinding = std::function<bool(GameComponent&)>;

    /// Persistent component type id.
    std::string typeId;
    /// Type name reported by `GameComponent::getTypeName`.
    std::string name;
    /// Lifecycle mask (`Component::EarlyStart`, `Component::EarlyUpdate`).
    uint32_t lifecyclePhases = 0;
    /// Run by the entity's before-audio presentation pass; may be empty.
    Callback beforeAudioPresentation;
    /// Whether the instance's health reports death; empty when the type
    /// provides no health view. A thrown error faults the component.
    std::function<bool(const GameComponent&)> healthIsDead;
    /// Scalar bindings registered when the component is attached.
    std::vector<ParameterBinding> parameterBindings;

    /// Schema version written into records; records of a newer version cannot
    /// be migrated.
    uint32_t version = 1;
    /// Checkpoints keep the local transform of entities carrying this type.
    bool saveTransform = false;
    /// Runtime-only fields of an instance, merged into "fields" of a record
    /// saved with runtime state; may be empty. May throw.
    std::function<nlohmann::json(const GameComponent&)> saveRuntimeState;
    /// Decodes a runtime-state record (already merged into the payload) into the
    /// instance; false when it cannot be migrated or decoded. May be empty.
    std::function<bool(GameComponent&, const nlohmann::json& record)> applyRuntimeState;
    /// One reflected field. The getter fills a zeroed value; both report success.
    struct Field {
        std::string id;
        /// `SVValue` kind the getter must answer and the setter accepts.
        uint32_t kind = 0;
        std::function<bool(const GameComponent&, SVValue&)> getter;
        std::function<bool(GameComponent&, const SVValue&)> setter;
    };
    std::vector<Field> fields;

    /// Named actions the instance offers; `invokeAction` runs `action`.
    std::vector<std::string> actions;
    /// Runs one action; a thrown error faults the component.
    std::function<bool(GameComponent&, const std::string&)> action;

    /// Name of the instance's presentation session (at most 96 bytes); empty: none.
    std::string presentationSessionName;
    /// Begins the presentation session with the caller's argument.
    std::function<bool(GameComponent&, uint64_t argument)> beginPresentation;
    /// Advances the running presentation session.
    std::function<bool(GameComponent&, float dt)> tickPresentation;

    /// Name of a built-in native record this type takes over; empty: none.
    /// Older checkpoints stored the type's state under this name.
    std::string importsNativeRecord;
    /// The type registered a checkpoint import (of `importsNativeRecord`).
    bool checkpointImport = false;
    /// Field of the runtime record the import fills.
    std::string checkpointImportField;
    /// Converts the legacy record found under `importsNativeRecord` into the
    /// import field's value; false refuses. `position` is the entity's world position.
    std::function<bool(
        GameComponent&, const Math::Vector3& position, const nlohmann::json& legacy, nlohmann::json& out)>
        importCheckpoint;
    /// Legacy checkpoint mapping without an import: (legacy key, field) pairs.
    /// "$entity.inactive_if_missing" and "$object.entries.<name>" are special keys.
    std::vector<std::pair<std::string, std::string>> checkpointPairs;

    /// Policy bits; bit 1 (value 2): disable the component when a runtime restore finishes.
    uint32_t policy = 0;
    /// Told when a runtime restore of its scene begins (stage 0) and finishes
    /// (stage 1). May be empty; a throw faults the component.
    std::function<void(GameComponent&, int32_t stage)> runtimeRestore;
    /// Collectible: restores its collected state after a save state was
    /// applied (`legacy` for a save state not marked as a runtime save). May be empty.
    std::function<bool(GameComponent&, bool legacy)> restoreCollectible;

    /// First-person locomotion provider, with optional checkpoint support.
    bool firstPersonLocomotion = false;
    bool firstPersonLocomotionCheckpoints = false;
    /// Field of the runtime record that carries the locomotion checkpoint.
    std::string firstPersonLocomotionCheckpointField;
    /// First-person view provider.
    bool firstPersonView = false;
    /// Field of the runtime record that carries the actor driver checkpoint; empty: none.
    std::string actorDriverCheckpointField;

    using InventoryRecordMap = std::unordered_map<std::string, SDK::InventoryRecord>;
    /// Inventory stock callbacks (slots and counts).
    bool inventoryStock = false;
    /// Inventory record callbacks (item metadata); needs the stock callbacks.
    bool inventoryRecords = false;
    /// Replaces slots and/or records; a null argument leaves that part alone.
    std::function<bool(GameComponent&, const std::vector<SDK::InventoryStack>*, const InventoryRecordMap*)>
        replaceInventoryState;
    /// Replaces the slots only.
    std::function<bool(GameComponent&, const std::vector<SDK::InventoryStack>&)> replaceStock;
    /// The type keeps a journal of documents.
    bool journal = false;
    /// Adds or replaces one journal document.
    std::function<bool(GameComponent&, const InventoryDocumentRecord&)> upsertDocument;
};

} // namespace Solvarin
