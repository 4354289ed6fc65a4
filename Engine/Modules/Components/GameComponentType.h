#pragma once

#include "Core/Math/Vector3.h"
#include "Gameplay/Quests/InventoryRecords.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>
struct SVValue;

namespace Solvarin {

class GameComponent;
class ModuleLibrary;
namespace ModuleReflection {
struct Codec;
}

/// Shared, read-only description of one module component type: what the
/// module declared about it. Built by the module loader.
struct GameComponentType {
    /// Persistent component type id.
    std::string typeId;
    /// Type name reported by `GameComponent::getTypeName`.
    std::string name;
    /// Lifecycle mask (`Component::EarlyStart`, `Component::EarlyUpdate`).
    uint32_t lifecyclePhases = 0;

    /// Schema version written into records; records of a newer version cannot
    /// be migrated.
    uint32_t version = 1;
    /// Checkpoints keep the local transform of entities carrying this type.
    bool saveTransform = false;
    /// One reflected field: the module's descriptor (its getter fills a zeroed value; getter and setter
    /// answer non-zero on success) and the field's reflection codec, none for plain kinds.
    struct Field {
        std::string id;
        /// `SVValue` kind the getter must answer and the setter accepts.
        uint32_t kind = 0;
        std::string name;
        SVFieldDescriptor descriptor {};
        std::shared_ptr<const ModuleReflection::Codec> codec;
    };
    std::vector<Field> fields;
    /// The field of that id, or null (also for a null id).
    const Field* findField(const char* id) const
    {
        for (const auto& field : fields) {
            if (id && field.id == id)
                return &field;
        }
        return nullptr;
    }

    /// Name of the instance's presentation session (at most 96 bytes); empty: none.
    std::string presentationSessionName;
    /// The session's entry (begin, tick and end callbacks); zero without one.
    SVPresentationSession session {};

    /// Name of a built-in native record this type takes over; empty: none.
    /// Older checkpoints stored the type's state under this name.
    std::string importsNativeRecord;
    /// The type registered a checkpoint import (of `importsNativeRecord`).
    bool checkpointImport = false;
    /// Field of the runtime record the import fills.
    std::string checkpointImportField;
    /// Legacy checkpoint mapping without an import: (legacy key, field) pairs.
    /// "$entity.inactive_if_missing" and "$object.entries.<name>" are special keys.
    std::vector<std::pair<std::string, std::string>> checkpointPairs;

    /// Policy bits; bit 1 (value 2): disable the component when a runtime restore finishes.
    uint32_t policy = 0;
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
    /// The registered capabilities, as the host tests them: the journal's count callback, the stock's
    /// quantity callback, and the stock plus the read-records callback.
    bool hasJournal() const { return journalEntry.count != nullptr; }
    bool hasInventoryStock() const { return inventoryStockEntry.quantity != nullptr; }
    bool hasInventoryRecords() const { return hasInventoryStock() && inventoryRecordEntry.read != nullptr; }

    // What the module load filled: the declaring library (kept loaded while the type lives), the
    // descriptor and one slot per registration. An empty (zero) slot means the type lacks that capability.
    std::shared_ptr<ModuleLibrary> library;
    std::string moduleId;
    /// The registration queries that filled this type: each query's place in the loader's asking
    /// order (the same for every module) and its entry symbol, in that order.
    std::vector<std::pair<uint32_t, std::string>> registrations;
    /// The module's descriptor in a 160-byte block; zero beyond a 136-byte descriptor.
    SVComponentDescriptor descriptor {};
    /// The type's migration of the module's migration catalog; zero without one.
    SVComponentMigration migration {};
    SVInstanceFn prepareRender = nullptr;
    SVInstanceStepFn presentationTick = nullptr;
    SVInstanceStepFn beforeAudioTick = nullptr;
    /// Named component and actor actions, in registration order.
    std::vector<std::pair<std::string, uint32_t (*)(void*)>> componentActions;
    std::vector<std::pair<std::string, uint32_t (*)(void*, uint64_t)>> actorActions;
    /// The one binding entry (its scalar array pointer is not kept) and its scalar bindings.
    bool bound = false;
    SVComponentBinding binding {};
    std::vector<std::pair<std::string, int (*)(void*, float*)>> scalarBindings;
    SVInteractionCapability interaction {};
    SVContactInteractionCapability contactInteraction {};
    SVDoorwayCapability doorway {};
    SVBoardCapability board {};
    SVCollectibleCapability collectible {};
    SVInstrumentCapability instrument {};
    SVReadableCapability readable {};
    SVJournalRegistration journalEntry {};
    SVActorDriverRegistration actorDriver {};
    SVActorDriverCheckpointRegistration actorDriverCheckpoint {};
    SVActorDriverCombatRegistration actorDriverCombat {};
    SVActorPresentationRegistration actorPresentation {};
    SVActorMotorRegistration actorMotor {};
    SVActorMotionPolicyRegistration actorMotionPolicy {};
    SVActorContactRigRegistration actorContactRig {};
    SVActorContactRigRegistrationV2 actorContactRigV2 {};
    SVActorPlayableRegistration actorPlayable {};
    SVActorGroundImpactRegistration actorGroundImpact {};
    SVFirstPersonViewRegistration firstPersonViewEntry {};
    SVFirstPersonLocomotionRegistration firstPersonLocomotionEntry {};
    SVFirstPersonLocomotionCheckpointRegistration firstPersonLocomotionCheckpoint {};
    SVThirdPersonDriverProvider thirdPersonDriver {};
    SVThirdPersonGripProvider thirdPersonGrip {};
    SVRegionalDamageProvider regionalDamage {};
    /// Module-owned profiles, read in place while the library is loaded.
    const struct SVRegionalDamagePoseProfile* damagePoseProfile = nullptr;
    const struct SVRegionalHitReactionProfile* hitReactionProfile = nullptr;
    SVSkeletalRigProvider skeletalRig {};
    SVHealthProvider healthProvider {};
    SVInventoryStockProvider inventoryStockEntry {};
    SVInventoryRecordProvider inventoryRecordEntry {};
    /// Item-use entry; its component id pointer is cleared.
    SVItemUseCapability itemUse {};
    /// The checkpoint import entry; zero without one. Its record name is `importsNativeRecord`.
    SVCheckpointImport checkpointImportEntry {};
};

/// One scene authoring alias of the loaded project.
struct AuthoringAlias {
    std::string alias;
    std::string componentId;
    /// The component type's schema version at load time.
    uint32_t schemaVersion = 0;
    std::vector<std::string> fields;
    /// Produce the entry even when the authored record sets no field.
    bool always = false;
    /// The scene reader skips the record of the alias name.
    bool consumed = false;
    /// The values may merge into an existing element of the same type and schema version.
    bool merge = false;
    bool version3 = false;
    /// A JSON object; empty unless a version-3 entry supplied defaults.
    std::shared_ptr<const nlohmann::json> defaults;
};

} // namespace Solvarin
