#pragma once

#include "Gameplay/Quests/Interactable.h"
#include "Gameplay/Quests/ItemUseTarget.h"
#include "Scene/Component.h"
#include "Scene/NavigationDoor.h"
#include "Modules/Components/GameComponentType.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SVValue;
struct SVJournalEntry;

#include <nlohmann/json.hpp>

namespace Solvarin {

class EnemyController;
class FirstPersonController;
class Health;
class InventoryView;
class ProjectHealthView;
class RegionalDamageRuntime;
class SkeletalRigRuntime;
class ThirdPersonController;
class ThirdPersonDriverHook;
struct ThirdPersonGripSettings;

/// Component wrapping one instance of a game-module component type. It has no
/// fast type id: entities keep module components apart by type name.
/// Defined in `GameComponent.cpp`, `GameComponentActorActions.cpp`, `GameComponentActorDriver.cpp`,
/// `GameComponentDamage.cpp`, `GameComponentDevices.cpp`, `GameComponentDoorway.cpp`,
/// `GameComponentFields.cpp`, `GameComponentFirstPerson.cpp`, `GameComponentFrameHooks.cpp`,
/// `GameComponentInteractions.cpp`, `GameComponentInventory.cpp`, `GameComponentItemUse.cpp`,
/// `GameComponentLifecycle.cpp`, `GameComponentPresentation.cpp`, `GameComponentProviders.cpp`,
/// `GameComponentSave.cpp` beside this header.
class GameComponent final : public Component,
                            public Interactable,
                            public ItemUseTarget,
                            public NavigationDoor {
public:
    /// A component of the given module type, its instance made by the type's create with the host table
    /// and `entity`'s module handle (0 without one); a null type leaves it without one.
    explicit GameComponent(std::shared_ptr<const GameComponentType> type, Entity* entity = nullptr);
    /// A component built from a record {"type", "version" (default 1), "enabled" (default true),
    /// "fields" (default {})} for `entity`, whose scene's module types are searched. Throws for a
    /// malformed record (the JSON library's error, or "Invalid game component payload: <type>" for
    /// version 0 or non-object fields); every other failure leaves a faulted component without an
    /// instance whose payload is the record.
    GameComponent(Entity* entity, const nlohmann::json& record);
    ~GameComponent() override;
    /// A component restored from a record whose type is not loaded: it keeps
    /// the record as its payload and writes it back unchanged. The record must
    /// be an object with a string "type"; "enabled" (default true) sets the
    /// enabled flag; it is faulted with "Module/type unavailable". Throws
    /// `std::runtime_error` for a malformed record.
    static std::unique_ptr<GameComponent> fromRecord(const nlohmann::json& record);

    /// The module type's name; the persistent type id without a loaded type.
    std::string getTypeName() const override;
    /// Persistent component type id.
    std::string getTypeId() const;
    /// The record kept for this component (type, version, fields, metadata).
    const nlohmann::json& getPayload() const { return m_payload; }
    /// The component's record: the payload with the current "type" and "enabled". Without a module
    /// instance, or when its library crashed (logged once), nothing else is added; otherwise the
    /// reflected fields of this form (scene flag, or runtime flag with `runtime`) are read into
    /// "fields" with their reference metadata, and a runtime save captures the driven controllers'
    /// checkpoints. Throws `std::runtime_error` when a codec field cannot be read, the metadata exceeds
    /// its budget or a checkpoint capture fails.
    nlohmann::json save(bool runtime) const;
    /// What editors and hosts show of the component: the scene-form `save` with "missing" (no module
    /// instance), "error" (the fault text, "" when healthy), "name" (display name, else the type id),
    /// "lifecycle" {"starts", "updates"} and "properties", one {"id", "name", "kind", "flags", "value"}
    /// (and "schema" for a codec field) per reflected field that reads, in declaration order. Passes on
    /// the save's errors.
    nlohmann::json inspect() const;
    /// Applies a record: it must be an object whose "type" (default this type id) matches, whose
    /// "fields" (default empty) is an object and whose "enabled", when present, is a boolean; else
    /// false. Without a module instance the record is merged into the payload (fields member-wise).
    /// With one, an older record is migrated first and its fields are written in declaration order;
    /// a refused write restores the values written before it.
    bool apply(const nlohmann::json& record);
    /// Applies one runtime record as `save(true)` writes it: only its runtime fields, then the
    /// checkpoint of a driven first-person controller, then the version rule (a lower version
    /// needs a serialized migration or the descriptor's migrate callback). Without a module
    /// instance it goes through `apply`. False for every refusal; fields written stay.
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

    /// The type's create made an instance that is still held. A component of an unknown type has none, and
    /// neither has one whose construction failed after the type was found: no module code runs for it.
    bool hasModuleInstance() const { return m_type != nullptr && m_instance != nullptr; }
    /// Has a module instance, is not faulted and is not marked for removal.
    bool isLive() const { return hasModuleInstance() && !m_faulted && !isRemovalPending(); }
    /// Faults the component: it runs nothing from then on. Logged once.
    void fault(const std::string& message);

    /// Reads a reflected field into `value` (zeroed first). False, value
    /// zeroed, without an instance, when faulted, for an unknown field, a
    /// failed getter or an answer of another kind.
    bool readValue(const char* name, SVValue& value) const;
    /// Writes a reflected field. False when faulted, without an instance, for
    /// an unknown field, a kind mismatch or a refusing setter.
    bool writeValue(const char* name, const SVValue& value);
    /// True when the instance, neither destroyed nor faulted nor pending removal, offers the named
    /// action; the enabled flag is not consulted.
    bool hasAction(std::string_view name) const;
    /// Runs the named action inside its scene's iteration: true when it answers 1, false for 0, a busy
    /// component or one without scene; another answer, a fault poll or a throw faults the component
    /// with "Component action failed".
    bool invokeAction(std::string_view name);
    /// `presentation` phase 0 / phase 1.
    bool beginPresentation(uint64_t argument) { return presentation(0, argument, 0.0f); }
    bool tickPresentation(float dt) { return presentation(1, 0, dt); }
    /// The module's instance: made by the type's create callback with the component; null without one.
    void* moduleInstance() const { return m_instance; }

    /// The instance's health view when the type provides one and the
    /// component is neither faulted nor destroyed; else null. Owned by the
    /// component, made at construction and released with the instance.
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
    /// when stage 0 is repeated, or when the callback throws or its fault poll answers non-zero (either
    /// faults it).
    bool runtimeRestore(int32_t stage);
    /// The runtime record that an older checkpoint's named record (the type's
    /// `importsNativeRecord`) converts to; nothing when the type maps none or
    /// `components` lacks it. Throws `std::runtime_error` for a malformed record.
    std::optional<nlohmann::json> legacyRuntime(const nlohmann::json& components, bool active) const;

    /// The built-in creature controller this component drives; null when none, after `OnDestroy` or while
    /// removal is pending.
    EnemyController* actorDriver() const { return isRemovalPending() ? nullptr : m_actorDriver; }
    /// Set by the module's actor-driver registration; not owning.
    void setActorDriver(EnemyController* driver) { m_actorDriver = driver; }

    /// The type's journal, stock and record callbacks, usable now: a module instance, not faulted and
    /// not marked for removal (the enabled flag is not consulted).
    bool hasJournal() const;
    bool hasInventoryStock() const;
    bool hasInventoryRecords() const;
    /// The module's journal: at most 128 entries; 0 without a journal or while a callback of this
    /// component runs. A throwing callback faults the component ("Journal count failed").
    uint64_t journalCount();
    /// Entry `index` (below 128); true only when the module answers 1 with an entry inside the journal
    /// limits, which then fills the four strings (untouched otherwise). Fault text "Journal read failed".
    bool readJournal(
        uint64_t index, std::string& id, std::string& title, std::string& subtitle, std::string& body);
    /// Adds or replaces an entry; an entry outside the journal limits is refused without a call. Fault
    /// text "Journal write failed".
    bool upsertJournal(const SVJournalEntry& entry);
    /// Empties the module's journal. Fault text "Journal clear failed".
    void clearJournal();

    /// The module's count of an item id of 1 to 255 bytes, a negative answer as 0; 0 otherwise. Fault
    /// text "Inventory quantity failed".
    int32_t stockQuantity(const std::string& id);
    /// Replaces `out` with the module's slots (1 to 32, ids below 256 bytes, an empty id exactly with
    /// count 0, no repeated id); false, `out` untouched, for any other answer. Fault text "Inventory
    /// snapshot failed".
    bool readStock(std::vector<SDK::InventoryStack>& out);
    /// Pushes 1 to 32 slots (ids below 256 bytes without NUL, an empty id exactly with count 0); true when
    /// the module answers 1. Fault text "Inventory replacement failed".
    bool replaceStock(const std::vector<SDK::InventoryStack>& stacks);
    /// Replaces `out` with the module's records, read through the host's visitor (at most 128, checked
    /// one by one). Fault text "Inventory record read failed".
    bool readInventoryRecords(GameComponentType::InventoryRecordMap& out);
    /// Pushes slots and/or records (at least one; slots as for `replaceStock`, at most 128 records each
    /// under its own id) in one module call; success raises `inventoryStateCounter`. Fault text
    /// "Inventory state replacement failed".
    bool replaceInventoryState(
        const std::vector<SDK::InventoryStack>* stacks, const GameComponentType::InventoryRecordMap* records);
    /// Rises on every successful inventory-state replacement and every applied record.
    uint64_t inventoryStateCounter() const { return m_inventoryCounter; }
    /// The bound inventory view, created on first request and owned by the component; null without an
    /// entity or unless the type registers inventory stock and record callbacks.
    InventoryView* inventoryAccess();

    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnUpdate(float dt) override;
    void OnFixedUpdate(float dt) override;
    void OnLateUpdate(float dt) override;
    void OnPostAnimation(float dt) override;
    void OnEndFrame(float dt) override;
    void OnCollisionEnter(const PhysicsContact& contact) override;
    void OnCollisionStay(const PhysicsContact& contact) override;
    void OnCollisionExit(const PhysicsContact& contact) override;
    void OnTriggerEnter(const PhysicsContact& contact) override;
    void OnTriggerStay(const PhysicsContact& contact) override;
    void OnTriggerExit(const PhysicsContact& contact) override;
    /// Every hook but the fixed-update, late-update, post-animation and end-of-frame ones whose module
    /// callback the type lacks (post-animation also serves an actor driver): the scene's sweeps skip
    /// those, which would do nothing.
    uint32_t frameHooks() const override;

    /// Calls a lifecycle callback with the instance, then the fault poll: a non-zero poll faults with
    /// "Game behaviour threw; see module log", an exception with "Lifecycle callback threw". Nothing
    /// without a callback or instance. False when the call faulted the component.
    bool lifecycle(SVInstanceFn callback);
    /// As `lifecycle` for an update callback with `dt`; nothing once destroyed or faulted; an exception
    /// faults with "Update callback threw".
    bool update(SVInstanceStepFn callback, float dt);
    /// Hands one contact to the type's contact callback (phase 1 enter, 2 stay, 3 exit), when there is an
    /// instance that is not destroyed; a non-zero poll faults with "Game contact callback threw; see
    /// module log", an exception with "Contact callback threw".
    void contact(const PhysicsContact& contact, uint32_t phase, bool trigger);
    /// Destroys the module instance through the type's destroy; an exception is logged, not faulted. A
    /// crashed library's instance is left as it is. The instance is null afterwards.
    void releaseInstance();
    /// `OnStart` calls made with an instance / update passes made with one (also after `OnDestroy`).
    uint64_t starts() const { return m_starts; }
    uint64_t updates() const { return m_updates; }
    /// `OnDestroy` ran: no module callback but the destroy-time ones runs afterwards.
    bool isInstanceDestroyed() const { return m_instanceDestroyed; }

    /// A field's value as JSON: through its codec for structured fields, else by the getter and the
    /// kind's JSON form. False (out untouched) without an instance or for a refused read.
    bool readField(const GameComponentType::Field& field, nlohmann::json& out) const;
    /// Hands a JSON value to a field: through its codec, else converted by kind for the setter. False
    /// before the setter for a value of the wrong form.
    bool writeField(const GameComponentType::Field& field, const nlohmann::json& value);
    /// Writes a field that is settable by name (flag 1), then reconciles; a refused write of a component
    /// with projected fields puts the old value back.
    bool setField(const std::string& name, const nlohmann::json& value);
    /// Tells the module that fields changed; false when its callback faulted or was re-entered.
    bool fieldsApplied(bool resync);
    /// A field write also changes what a built-in controller of the component uses.
    bool hasProjectedFields() const;
    /// The named field is a boolean with no flags (a transient UI toggle).
    bool transientBoolean(const char* name) const;
    /// The named scalar binding's value; false (out 0) when refused, re-entered or not finite.
    bool readParameter(const char* name, float& out) const;
    /// The type's schema version; without an instance the payload's "version" (default 1).
    uint32_t schemaVersion() const;
    /// The record `apply` works with: a copy of `record`, migrated to the type's schema version through
    /// the type's serialized migration when older (reference metadata then dropped). False for a
    /// non-object, another type, non-object fields, version 0 or a version above the schema's.
    bool preparePayload(const nlohmann::json& record, nlohmann::json& prepared) const;
    /// Lets a collectible restore its collected state; true when the module answers 1. A fault poll,
    /// an answer above 1 or a throw faults the component.
    bool restoreCollectible(bool collected);
    /// The type registers the three collectible callbacks.
    bool hasCollectible() const;
    /// The regional damage runtime this component owns; null without one or while removal is pending.
    RegionalDamageRuntime* regionalDamage() const;
    /// The skeletal rig runtime this component owns; null without one or while removal is pending.
    SkeletalRigRuntime* skeletalRig() const;
    /// Reads the module's regional damage settings into the runtime; false when refused.
    bool syncRegionalDamageSettings();
    /// Reads the module's skeletal rig settings into the runtime; false when refused.
    bool syncSkeletalRigSettings();
    /// Reads the float entity parameter `name` of the component's entity; false when it is not readable.
    bool readEntityParameter(const char* name, double& value) const;
    void OnDamageImpact(const BallisticImpactContext& impact) override;
    /// Reads the module's first-person view settings and, when this enabled component is the entity's first
    /// live view provider, applies them to its `FirstPersonController` as owner; false when the callback
    /// fails, the record breaks a rule or the controller refuses.
    bool syncFirstPersonView();
    /// The same for the first-person locomotion settings.
    bool syncFirstPersonLocomotion();
    /// True when the live instance offers the named actor action.
    bool hasActorAction(const std::string& name) const;
    /// Runs the named actor action for `actor`: true when it answers 1 and the component's entity is
    /// still writable and the component not pending removal; another answer or a throw faults the
    /// component ("Actor action failed").
    bool invokeActorAction(const std::string& name, uint64_t actor);
    /// True when `name` is non-null and equals the session name of the type of an instance that is
    /// neither destroyed nor pending removal; the enabled flag is not consulted.
    bool hasPresentation(const char* name) const;
    /// Drives the type's presentation session: phase 0 begins it (true at once when one runs), 1 ticks
    /// it (a running session and a finite dt of 0 to 1,000,000), 2 ends it (true at once when none
    /// runs). Begin and tick need an enabled, writable component in an active hierarchy and answer
    /// whether that still holds after the callback, whose own answer is not read. False off the owner
    /// thread, without session or scene, and while a session or action callback of this component
    /// runs. A throw or fault poll faults the component with "Presentation session callback failed"
    /// and ends the session.
    bool presentation(int phase, uint64_t argument, float dt);
    /// A presentation session runs.
    bool presentationActive() const { return m_presentationActive; }
    /// A module instance whose type provides a third-person driver, not destroyed.
    bool hasThirdPersonDriver() const;
    /// The grip settings this component owns; null unless it has an instance, is enabled and is neither
    /// destroyed nor pending removal.
    const ThirdPersonGripSettings* thirdPersonGrip() const;
    /// Reads the module's third-person driver settings and applies them to the controller this component
    /// drives, or, when it is the entity's driver and the entity has no `ThirdPersonController`, adds one;
    /// false when the callback fails, the record breaks a rule or another controller is in the way.
    bool syncThirdPersonDriver();
    /// Reads the module's grip into the owned grip settings; false (settings untouched) when refused.
    bool syncThirdPersonGrip();
    /// Every synchronisation of the roles the type provides, in binding order; false when one refuses.
    bool syncProviders();
    /// Releases the controller roles this component holds: the first-person controller takes its authored
    /// settings back, the owned third-person controller is disabled and drops its hook; `destroying` also
    /// requests that controller's removal. Idempotent.
    void releaseProviders(bool destroying = false);
    /// Runs the role synchronisations of a lifecycle step; a refusal faults with its message.
    void syncProvidersFor(bool creating);
    /// Reads the actor driver's settings, combat record and profiles with the thread's reflection depth
    /// raised, validates all of them and only then hands them to the owned actor driver; false, the
    /// driver untouched, for a refused answer, a missing required profile, a broken rule or a throw.
    bool syncActorDriverSettings();
    /// Role operations of the interaction features, defined in `ModuleInteractionFeatures.cpp`. Each
    /// refuses off the scene execution thread, while the role's callback already runs on this component,
    /// or unless the role's resolver yields this very component; an answer that breaks the role's rules,
    /// a fault poll or a throw faults the component. Out-records are copied only once validated.
    /// The board, placement answers 1 only for a valid record; actor 0 is allowed for a description.
    bool describeBoard(uint64_t actor, SVBoardInfo& out);
    /// A placement by a non-zero actor on square 0 to 63, of a piece below the described piece count.
    bool placeBoard(uint64_t actor, uint32_t piece, uint32_t square, SVBoardPlacement& out);
    /// The doorway's description: locked and fully open 0 or 1, open fraction 0 to 1, finite values.
    bool describeDoorway(SVDoorwayState& out);
    /// Asks the doorway to open for `actor` (0 allowed); true when granted.
    bool requestDoorway(uint64_t actor);
    /// Plays a note of 21 to 108; `outcome` (0 or 1) is written only on success, else 0.
    bool instrumentNote(int32_t note, int32_t& outcome);
    /// Asks the instrument to close; true when it did.
    bool endInstrument();
    /// The collectible's description; a disabled or inactive collectible still answers.
    bool describeCollectible(SVCollectibleInfo& out);
    /// Completes an active, enabled collectible for a writable actor of its scene (0 refused); the
    /// outcome is 0 to 4 and the message terminated.
    bool completeCollectible(uint64_t actor, SVInteractionResult& out);
    /// Reads the document for `reader` (0 allowed, else a writable entity of the component's scene) once
    /// it describes itself with an id and a title; true when the module answers 1.
    bool readReadable(uint64_t reader);

    /// The type registers the item-use describe and execute callbacks, and the instance is not destroyed.
    bool hasItemUse() const;
    /// Asks the module how an item can be used on this component now (`out` zeroed first): true for an
    /// answer of 1 inside the item-use limits, which then becomes the cached description. Refused without a
    /// call for an actor of 0, a context of another size, a point that is not finite, or an actor or target
    /// that is editor-only or lies elsewhere. A bad answer faults with "Item-use description failed".
    bool describeItemUse(const SVInteractionContext& context, SVItemUseInfo& out);
    /// Uses the item `itemId` (1 to 255 bytes) after a fresh description that offers a use; true when the
    /// module answers 1 with a result of kind 0 to 4. A bad answer faults with "Item-use callback failed".
    bool executeItemUse(const SVInteractionContext& context, const char* itemId, SVInteractionResult& out);
    /// From the cached description: the accepted item, the hint for a fitting or misfitting item, and the
    /// empty and failure messages.
    std::string getRequiredItemId() const override { return m_itemUseId; }
    std::string getItemUseHint(bool fits) const override;
    std::string getItemUseEmptyMessage() const override;
    std::string getItemUseFailureMessage() const override;
    /// The cached focus entity: the component's own for 0, else the named one while it lives (else null).
    Entity* getItemUseFocusEntity() const override;
    /// An item use's outcome for the engine: code 0, 14, 15, 16 or 17 for kinds 0 to 4 with the module's
    /// message; 17 and no message when the use failed.
    struct ItemUseResult {
        int kind = 17;
        std::string message;
    };
    ItemUseResult useItem(
        Entity* actor, Entity* target, const Math::Vector3& point, const std::string& itemId);
    /// The type registers the interaction / item-use / readable / board / instrument callbacks and the
    /// component has a module instance and is not destroyed. No module call.
    bool hasInteraction() const;
    bool hasReadable() const;
    bool hasBoard() const;
    bool hasInstrument() const;
    /// Asks the module how the component can be used now; `out` is zeroed first and filled, like the
    /// description cache, only with an answer that passes every check. False when unavailable (thread,
    /// instance, destroyed, disabled, busy, inactive entity), for a refused context (size 40, finite
    /// point, actor and target live in this scene and not editor-only) or a refusing answer; a throwing or
    /// invalid answer faults with "Interaction description callback failed" and zeroes the cache.
    bool describeInteraction(const SVInteractionContext& context, SVInteractionInfo& out);
    /// Describes anew and, when the description is available and manual, runs the module's execute; `out`
    /// (zeroed first) takes an answer of a valid kind whose capability the type has and whose message is
    /// terminated. A throw or invalid answer faults with "Interaction execute callback failed".
    bool executeInteraction(const SVInteractionContext& context, SVInteractionResult& out);
    /// The engine context as the module sees it: size 40, the entities' handles (0 for none), the point.
    static SVInteractionContext interactionContext(const InteractionContext& context);
    /// The last valid description (its prompt read up to the terminator); zero until one succeeded and after
    /// a throwing or invalid one.
    const SVInteractionInfo& interactionDescription() const { return m_interactionCache; }
    /// True while this component's describe, execute or contact callback runs.
    bool interactionRunning() const { return m_interacting; }

    /// Available (bit 0) and either manual (bit 1) or with a contact range above 0; describes anew.
    bool canInteract(const InteractionContext& context) override;
    /// `canInteract` for a caller that has just found this component to be the ready interaction under
    /// `self` and checked the context (size, finite point, actor and target live in this scene and not
    /// editor-only): the same describe without repeating those look-ups. Not for any other caller.
    bool canInteractChecked(const SVInteractionContext& context, const SVComponentHandle& self);
    /// The cached prompt; nothing is described.
    std::string getInteractionPrompt(const InteractionContext& context) override;
    /// Executes and maps the module's kind to an engine code (17 with an empty message on any failure).
    InteractionResult interact(const InteractionContext& context) override;
    /// Cached flag bits 1, 2 and 4, the cached priority, and the range override when bit 5 is set (else 0).
    bool wantsManualInteraction() const override;
    float getInteractionPriority() const override;
    bool usesHitPointForInteractionFocus() const override;
    bool prioritizeAimedInteraction() const override;
    float getInteractionRangeOverride() const override;
    /// The module's contact range when finite and within 0 to 1,000,000, else 0; never faults.
    float getContactInteractionRange() override;
    bool wantsContactInteraction() override;
    /// Describes, then runs the module's contact callback; kinds 0 to 4 only. A throw, a fault poll or
    /// an invalid answer faults with "Contact interaction callback failed".
    InteractionResult contactInteract(const InteractionContext& context, float value) override;
    /// A module instance, not destroyed, and the type registered both device callbacks.
    bool hasDevice() const;
    /// Asks the module for its device screen; `out` is zeroed first and filled only with an answer that
    /// passed every check. False while another device, journal or inventory call of this component runs; an
    /// invalid answer or a throw faults ("World device description failed").
    bool deviceInfo(SVWorldDeviceInfo& out);
    /// Hands one device event (kind 1 to 7, text non-null and at most 256 bytes, else refused without a call)
    /// to the module. Fault text "World device action failed".
    bool deviceAction(const SVWorldDeviceEvent& event, SVWorldDeviceResult& out);
    /// Asks an interaction-ready instrument for its state, on the scene execution thread only; a fault poll,
    /// an invalid value, an absolute or escaping sample root, a key state above 1 or a throw faults
    /// ("Instrument description callback failed").
    bool describeInstrument(SVInstrumentInfo& out);
    /// Asks an interaction-ready readable for its document; fault text
    /// "Readable description callback failed".
    bool describeReadable(SVReadableInfo& out);

    /// The component's entity: the item is used on it.
    Entity* getItemUseEntity() const override;
    /// `useItem` with the context's actor, target and point, as an engine result.
    InteractionResult useItem(const InteractionContext& context, const std::string& itemId) override;

    /// A module instance, not destroyed, and the type registers both doorway callbacks. No module call.
    bool hasDoorway() const;
    /// Describes the doorway into the cached state the passage word reads: the cache is valid when the
    /// description succeeds, and the passage then counts as open when the scalar parameter
    /// "doorway.visibility_open" reads exactly 1 (closed for exactly 0), else when the open fraction is
    /// above 0.002. A failed description keeps the last open flag. Called on every prepare-render event.
    void refreshDoorway();
    /// 0 without a doorway; else `kPassageReportsState`, with `kPassageOpen` when the cached state is
    /// valid and open and the component is enabled and not pending removal. Never decisive.
    uint32_t passageVisibility() const override;
    /// `hasDoorway`: a module component whose type has no doorway is no door.
    bool actsAsDoor() const override;
    /// The doorway resolves this component from its own entity.
    bool navigationAvailable() const override;
    /// A failed description counts as locked.
    bool navigationLocked() override;
    bool navigationFullyOpen() override;
    /// The described open fraction; 0 when the description fails.
    float navigationOpenFraction() override;
    /// The described leaves that pass owner resolution (others null); two nulls when the description fails.
    std::pair<Entity*, Entity*> navigationLeaves() override;
    /// `requestDoorway` with the opener's handle (0 for none).
    bool requestNavigationOpen(Entity* opener) override;

private:
    /// The type's library raised a fatal signal: its code is never called again.
    bool libraryHasCrashed() const;
    bool readFieldValue(const GameComponentType::Field& field, nlohmann::json& out) const;
    bool writeFieldValue(const GameComponentType::Field& field, const nlohmann::json& value);
    void rollbackFields(const std::vector<std::pair<const GameComponentType::Field*, nlohmann::json>>& old);
    void captureCheckpoints(nlohmann::json& record) const;
    bool restoreActorDriverCheckpoint(const nlohmann::json& fields);
    bool restoreFirstPersonCheckpoint(const nlohmann::json& fields);

    /// Runs one call into the module instance under the crash guard; an exception faults the component
    /// with its text (`what` without one) and answers false. A crash faults every component of the
    /// library; a library that crashed before is not called. Defined in `GameComponentCall.h`.
    template <class F>
    bool guarded(const char* what, F&& call);
    /// As `guarded`, but an exception faults with `what` whatever its text.
    template <class F>
    bool guardedAs(const char* what, F&& call);
    template <class F>
    bool callGuarded(const char* what, bool keepText, F&& call);
    /// `guardedAs(threw, call)` followed by the fault poll, which faults with `polledFault` when non-zero.
    template <class F>
    bool callPolled(const char* threw, const char* polledFault, F&& call);
    /// Faults every live component of this component's library with `message`.
    void libraryCrashed(const std::string& message);
    /// The health view calls the module through `moduleCall`.
    friend class ProjectHealthView;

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
    mutable std::unique_ptr<ProjectHealthView> m_healthView;
    uint64_t m_starts = 0;
    uint64_t m_updates = 0;
    bool m_instanceDestroyed = false;
    /// Set while `fault` disables the component, so no on-disable callback runs.
    bool m_faulting = false;
    /// Set while a field reconciliation, scalar parameter, item-use, device, action, journal, inventory or
    /// runtime-restore callback runs: the module may re-enter none of them, nor a presentation session.
    mutable bool m_busy = false;

    /// `guarded` for the units that do not see its template.
    bool moduleCall(const char* what, const std::function<void()>& call);
    mutable bool m_crashSaveLogged = false;
    bool m_collectibleBusy = false;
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
    /// The common frame of the journal and inventory callbacks: the scene's iteration bracket, the busy
    /// flag and `guarded`; false when busy or when the call threw.
    template <class F>
    bool inventoryCall(const char* what, F&& call);
    /// A capability callback: refused while `busy` is set, else run with it set inside the scene's
    /// iteration bracket and the guard (`keepText`: an exception faults with its own text, else `what`).
    bool bracketedCall(bool& busy, const char* what, bool keepText, const std::function<void()>& call);
    /// Begin and tick checks of `presentation`.
    bool presentationAllowed() const;
    bool m_presentationActive = false;
    /// Set while a presentation session callback runs.
    bool m_inPresentationCallback = false;
    /// Checks and binds the provider roles the type registers at construction; the refusal text, or
    /// empty. `entity` is the one the component is made for (it is not attached yet).
    std::string bindProviders(Entity* entity);
    /// Reads one first-person role's record and applies it to the entity's controller as owner.
    template <class Role>
    bool syncFirstPersonRole(const Role& role);
    std::unique_ptr<ThirdPersonGripSettings> m_thirdPersonGrip;
    /// What the owned third-person controller calls; it holds it weakly.
    std::shared_ptr<ThirdPersonDriverHook> m_thirdPersonHook;
    /// The creature controller an actor-driver type's component creates and owns; `m_actorDriver`
    /// points at it. Its module binding is held while the component is enabled and live.
    std::unique_ptr<EnemyController> m_ownedActorDriver;
    /// Creates the owned actor driver for `entity` and pushes the module's settings; a refusal faults.
    void bindActorDriver(Entity* entity);
    /// Binds the owned driver to this component's module (enable) or releases it (disable, fault).
    void bindActorDriverModule(bool bound);
    /// Releases the binding and deletes the owned driver (destroy, instance release).
    void releaseActorDriver();
    /// The last valid item-use description and its required item id.
    SVItemUseInfo m_itemUseCache {};
    std::string m_itemUseId;
    /// Set while a board or doorway callback of this component runs (collectibles use
    /// `m_collectibleBusy`, instruments `m_instrumentBusy`): the module may not re-enter the same role.
    struct RoleBusy {
        bool board = false;
        bool doorway = false;
    };
    RoleBusy m_roleBusy;
    /// The common frame of the role operations: iteration bracket, busy flag, guard, fault poll.
    template <class F>
    bool roleCall(bool& busy, const char* failed, F&& call);
    /// The description cache behind the prompt and the interaction getters.
    SVInteractionInfo m_interactionCache {};
    /// Set while a describe, execute or contact callback runs: the module may not re-enter them.
    bool m_interacting = false;
    /// The busy flag or a collectible callback of this component is set.
    bool capabilityBusy() const;
    /// On the scene execution thread with an interaction-capable, unfaulted instance on an entity with a
    /// scene, and neither an interaction nor another capability callback running.
    bool interactionCallable() const;
    /// The describe call and its checks of the answer, once `describeInteraction`'s own checks passed
    /// (or the caller's, for `canInteractChecked`); `self` is this component's handle. `out` (may be null)
    /// takes the answer that passed, as the cache does.
    bool describeReady(
        const SVInteractionContext& context, const SVComponentHandle& self, SVInteractionInfo* out);
    /// One interaction callback under `guardedAs(threw)` followed by the fault poll, whose answer `polled`
    /// takes; false when the call threw.
    template <class F>
    bool interactionCall(const char* threw, int& polled, F&& call);
    /// Adds this component to / removes it from its scene's interaction list; primes the cache on start.
    void enlistInteraction();
    void delistInteraction();
    void primeInteraction();
    /// Set while an instrument / readable callback runs: no other call of that role may start.
    bool m_instrumentBusy = false;
    bool m_readableBusy = false;
    /// The interaction lookup of this component's own handle yields it.
    bool interactionReady();
    /// What the last doorway refresh found; the passage word reads it without a module call.
    struct DoorwayCache {
        SVDoorwayState state {};
        bool valid = false;
        bool visibilityOpen = false;
    };
    DoorwayCache m_doorwayCache;
};

/// The component as a game component, or null. One type comparison where `dynamic_cast` walks the bases
/// (the class is final): the resolvers of every module service ask it several times per call.
inline GameComponent* asGameComponent(Component* component)
{
    return component && typeid(*component) == typeid(GameComponent) ? static_cast<GameComponent*>(component)
                                                                      : nullptr;
}

} // namespace Solvarin
