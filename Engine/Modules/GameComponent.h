#pragma once

#include "Scene/Component.h"
#include "Modules/GameComponentType.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SVValue;

#include <nlohmann/json.hpp>

namespace Solvarin {

class EnemyController;
class FirstPersonController;
class Health;
class InventoryView;
class ProjectHealthView;
class RegionalDamageRuntime;
class SkeletalRigRuntime;

/// Component wrapping one instance of a game-module component type. It has no
/// fast type id: entities keep module components apart by type name.
class GameComponent : public Component {
public:
    /// A component of the given module type; a null type leaves it without one.
    explicit GameComponent(std::shared_ptr<const GameComponentType> type);
    ~GameComponent() override;
    /// A component restored from a record whose type is not loaded: it keeps
    /// the record as its payload and writes it back unchanged. The record must
    /// be an object with a string "type"; "enabled" (default true) sets the
    /// enabled flag. Throws `std::runtime_error` for a malformed record.
    static std::unique_ptr<GameComponent> fromRecord(const nlohmann::json& record);

    /// The module type's name; the persistent type id without a loaded type.
    std::string getTypeName() const override;
    /// Persistent component type id.
    std::string getTypeId() const;
    /// The record kept for this component (type, version, fields, metadata).
    const nlohmann::json& getPayload() const { return m_payload; }
    /// The component's record: the payload with the current "type" and
    /// "enabled". Without a module instance nothing else is added; with one it
    /// also carries "version", "fields" and "saveTransform", and with `runtime`
    /// the type's runtime fields inside "fields".
    nlohmann::json save(bool runtime) const;
    /// Applies a record: it must be an object whose "type" (default this
    /// type id) matches, whose "fields" (default empty) is an object and whose
    /// "enabled", when present, is a boolean; else false. Without a module
    /// instance the record is merged into the payload (fields member-wise).
    bool apply(const nlohmann::json& record);
    /// Applies one runtime-state record as `save(true)` writes it: with a
    /// module instance the record is checked against the type's version, merged
    /// and handed to the type's decoder; without one it goes through `apply`.
    /// False when it cannot be migrated or decoded (a throwing decoder also
    /// faults the component). Holds the owning scene's iteration bracket while
    /// it runs, so deferred scene work runs when it returns at depth 0.
    bool applyRuntimeState(const nlohmann::json& record);
    /// Identity of `GameComponent` itself.
    std::type_index getTypeIndex() const override { return std::type_index(typeid(GameComponent)); }
    /// All ones: no fast slot.
    uint64_t getFastTypeId() const override { return kNoFastTypeId; }
    /// The mask declared by the module type, 0 without one.
    uint32_t lifecyclePhases() const override;
    /// The policy bits registered for the module type, 0 without one.
    uint32_t componentPolicies() const override;
    bool groupsInsetShadows() const override { return false; }

    const std::shared_ptr<const GameComponentType>& getType() const { return m_type; }
    /// A failed callback or binding faults the component; it then runs nothing.
    bool isFaulted() const { return m_faulted; }
    const std::string& getFaultMessage() const { return m_faultMessage; }

    /// Registers the type's scalar bindings; faults the component when one fails.
    void registerParameters() override;
    /// Runs the type's before-audio presentation tick, when it has one.
    void OnBeforeAudioPresentation(float dt) override;
    /// Runs the type's presentation tick; without one, a type whose descriptor asks for it (flag bit 1)
    /// runs its update callback instead.
    void OnPresentationUpdate(float dt) override;
    /// Runs the type's prepare-render callback, when it has one.
    void OnPrepareRender() override;

    /// A component of a loaded module type has a module instance; one restored
    /// from a record of an unknown type has none.
    bool hasModuleInstance() const { return m_type != nullptr; }
    /// Has a module instance, is not faulted and is not marked for removal.
    bool isLive() const { return hasModuleInstance() && !m_faulted && !isRemovalPending(); }
    /// Faults the component: it runs nothing from then on. Logged once.
    void fault(const std::string& message);
    void appendModuleState(nlohmann::json& record, bool runtime) const;
    bool applyModuleRuntimeState(const nlohmann::json& record);

    /// Reads a reflected field into `value` (zeroed first). False, value
    /// zeroed, without an instance, when faulted, for an unknown field, a
    /// failed getter or an answer of another kind.
    bool readValue(const char* name, SVValue& value) const;
    /// Writes a reflected field. False when faulted, without an instance, for
    /// an unknown field, a kind mismatch or a refusing setter.
    bool writeValue(const char* name, const SVValue& value);
    /// True when the live instance offers the named action.
    bool hasAction(const std::string& name) const;
    /// Runs the named action: true when it answers 1, false for 0; another answer or a throw faults the
    /// component ("Component action failed" or the error's text).
    bool invokeAction(const std::string& name);
    /// Runs the begin, or the tick, callback of the type's presentation session; true when it answers 1.
    /// False without a session or a live instance; a throw faults the component.
    bool beginPresentation(uint64_t argument);
    bool tickPresentation(float dt);
    /// The module's instance: made by the type's create callback with the component; null without one.
    void* moduleInstance() const { return m_instance; }

    /// The instance's health view when the type provides one and the
    /// component is not faulted; else null. Owned by the component, made on
    /// first request; its lifetime token ends with the component.
    Health* healthView() const;

    /// Live and the type provides first-person locomotion.
    bool hasFirstPersonLocomotion() const;
    /// Live and the type provides the first-person view.
    bool hasFirstPersonView() const;
    /// The entity's `FirstPersonController` when this is the entity's first
    /// live locomotion provider, the type supports locomotion checkpoints and
    /// the controller is not marked for removal; else null.
    FirstPersonController* firstPersonLocomotionCheckpointDriver() const;
    /// Not faulted, not marked for removal, drives an actor, has an instance
    /// and the type declares an actor-driver checkpoint field.
    bool hasActorDriverCheckpoint() const;
    /// True when the "GameComponents" array of `components` holds an object of
    /// this component's type whose "fields" object contains `field`.
    bool checkpointFieldIn(const nlohmann::json& components, const char* field) const;

    /// Tells the module instance that a runtime restore of its scene begins
    /// (stage 0) or finishes (any other stage). True without a callback or for
    /// a faulted component or one marked for removal; false when re-entered, without a scene,
    /// when stage 0 is repeated, or when the callback throws (which faults it).
    bool runtimeRestore(int32_t stage);
    /// The runtime record that an older checkpoint's named record (the type's
    /// `importsNativeRecord`) converts to; nothing when the type maps none or
    /// `components` lacks it. Throws `std::runtime_error` for a malformed record.
    std::optional<nlohmann::json> legacyRuntime(const nlohmann::json& components, bool active) const;

    /// The built-in creature controller this component drives; null when none.
    EnemyController* actorDriver() const { return m_actorDriver; }
    /// Set by the module's actor-driver registration; not owning.
    void setActorDriver(EnemyController* driver) { m_actorDriver = driver; }

    /// Pushes inventory slots and/or records into the module. A module error
    /// faults the component and gives false.
    bool replaceInventoryState(
        const std::vector<SDK::InventoryStack>* stacks, const GameComponentType::InventoryRecordMap* records);
    /// Pushes inventory slots only; same failure rule.
    bool replaceStock(const std::vector<SDK::InventoryStack>& stacks);
    /// Rises on every successful inventory-state replacement.
    uint64_t inventoryStateCounter() const { return m_inventoryCounter; }
    /// The bound inventory view, created on first request and owned by the
    /// component; null unless the type registers inventory stock and record callbacks.
    InventoryView* inventoryAccess();

    /// The regional damage runtime this component owns; null without one or while removal is pending.
    RegionalDamageRuntime* regionalDamage() const;
    /// The skeletal rig runtime this component owns; null without one or while removal is pending.
    SkeletalRigRuntime* skeletalRig() const;
    /// Reads the module's regional damage settings into the runtime; false when refused.
    bool syncRegionalDamageSettings();
    /// Reads the module's skeletal rig settings into the runtime; false when refused.
    bool syncSkeletalRigSettings();
    /// Reads a scalar binding of the entity's game components by name; false when none answers.
    bool readEntityParameter(const char* name, double& value) const;
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate(float dt) override;
    void OnDestroy() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDamageImpact(const BallisticImpactContext& impact) override;

private:
    /// Runs one call into the module instance; an exception faults the component with its text (`what`
    /// without one) and answers false.
    template <class F>
    bool guarded(const char* what, F&& call);
    /// `guarded` for the health view, whose calls are made elsewhere.
    friend class ProjectHealthView;
    bool guardedCall(const char* what, void (*run)(void* context), void* context);

    std::shared_ptr<const GameComponentType> m_type;
    void* m_instance = nullptr;
    std::string m_typeId;
    nlohmann::json m_payload = nlohmann::json::object();
    bool m_faulted = false;
    std::string m_faultMessage;
    EnemyController* m_actorDriver = nullptr;
    std::unique_ptr<InventoryView> m_inventoryView;
    uint64_t m_inventoryCounter = 0;
    bool m_restoreBegun = false;
    bool m_inRestoreCallback = false;
    mutable std::unique_ptr<ProjectHealthView> m_healthView;
    /// Creates the damage runtimes the type registers; a refusal faults the component.
    void bindDamageRuntimes();
    void startDamageRuntimes();
    void updateDamageRuntimes(float dt);
    void shutdownDamageRuntimes();
    void bindRigPoseCallback();
    /// Follows the component's enabled state; disabling ends a running powered reaction.
    void setRigEnabled(bool enabled);
    std::unique_ptr<RegionalDamageRuntime> m_regionalDamage;
    std::unique_ptr<SkeletalRigRuntime> m_skeletalRig;
    bool m_damageDestroyed = false;
};

} // namespace Solvarin
