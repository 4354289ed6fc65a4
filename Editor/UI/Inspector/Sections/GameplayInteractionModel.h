#pragma once

#include "UI/State/EditorServices.h"
#include "UI/Inspector/InspectorReadback.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// The view state of the interaction inspector: the interaction controller, inventory and door cards of
/// one entity. Full reads of the "interaction" section come when shown and after an add or a door write; a
/// second channel reads the runtime values (prompt, message, door state) every 0.75 s while a door or a
/// controller is installed. Edits go straight to the engine. Main thread.
class GameplayInteractionModel {
public:
    using Float3 = std::array<float, 3>;

    struct Door {
        std::string doorEntityName = "door", doorEntityUUID, linkedDoorUUID;
        bool targetResolved = false;
        std::string targetResolvedName;
        bool targetIsComponentOwner = false;
        std::string handleEntityUUID, secondaryHandleEntityUUID;
        Float3 hingePivot {0, 0, 0}, hingeAxis {0, 1, 0};
        bool autoHingeFromBounds = true, hingeOnPositiveX = false;
        float openAngle = 95.0f, openDuration = 0.9f, closeDuration = 1.0f;
        bool openAway = true, invertDirection = false, startOpen = false, autoClose = false;
        float autoCloseDelay = 4.0f;
        bool autoOpenOnContact = false;
        float autoOpenDistance = 1.1f;
        bool progressivePushOpen = true, requiresKey = false;
        std::string requiredItemId;
        bool consumeKey = false, unlockPermanently = true, startLocked = true;
        Float3 handleAxis {1, 0, 0};
        float handleAngle = -28.0f, handlePressDuration = 0.16f, handleReturnDuration = 0.24f;
        bool animateHandlePress = false;
        float secondHandleMultiplier = -1.0f;
        bool autoHandlePivotFromBounds = true, autoKinematic = true, autoFitCollider = true, audioEnabled = true;
        std::string openAudioEvent = "event:/Doors/Open", closeAudioEvent = "event:/Doors/Close", openAudioFile,
                    closeAudioFile;
        float audioVolume = 1.0f;
        std::string runtimeState = "Closed";
        float runtimeFraction = 0.0f;
        bool runtimeLocked = false;
    };

    GameplayInteractionModel(EditorState& editor, std::string entityUUID);
    ~GameplayInteractionModel();
    GameplayInteractionModel(const GameplayInteractionModel&) = delete;
    GameplayInteractionModel& operator=(const GameplayInteractionModel&) = delete;

    const std::string& entityUUID() const { return m_uuid; }

    /// The view appeared: the 0.75 s timer runs from the first appearance on, and one full read.
    void shown();
    /// One full read of "interaction".
    void refresh();
    /// One runtime read, only while a door or a controller is installed.
    void refreshRuntimeOnly();
    /// A full answer: "door", then "inventory", then "controller"; a sub-dictionary counts only when it is a
    /// non-empty object, and one that does not count changes only its installed flag.
    void apply(const nlohmann::json& answer);
    /// A runtime answer: the door's runtime state, the prompt and the message.
    void applyRuntime(const nlohmann::json& answer);

    /// Conversions of one optional value: a number or boolean, else `fallback`; three numbers of an array
    /// of at least three, else `fallback`.
    static bool boolOf(const nlohmann::json* value, bool fallback);
    static float numberOf(const nlohmann::json* value, float fallback);
    static Float3 vectorOf(const nlohmann::json* value, const Float3& fallback);

    bool hasInteraction = false;
    float interactionDistance = 2.4f, interactionRadius = 0.12f, interactionProximity = 2.4f;
    int64_t interactionMask = 4294967295;
    bool interactionTriggers = true, interactionShowText = false;
    std::string interactionPrompt, interactionMessage;
    void pushInteraction();
    void commitInteractionMask(int64_t mask);

    bool hasInventory = false;
    std::map<std::string, int64_t> inventoryItems;
    std::string inventoryItemDraft;
    int64_t inventoryCountDraft = 1;
    void pushInventory();
    /// "Set": the trimmed draft id (none: nothing) takes the draft count, at least 1; the drafts stay.
    void setInventoryItem();
    void removeInventoryItem(const std::string& id);

    bool hasDoor = false;
    Door door;
    /// All 40 keys, then a full read.
    void pushDoor();
    void reloadBanks();

    enum class Card { Interaction, Inventory, Door };
    bool has(Card card) const;
    /// The card's add operation, then a full read.
    void add(Card card);
    /// The card's removal; it hides at once, without a read.
    void remove(Card card);

    /// After every change of which rows show (installed flags, toggles that hide rows).
    std::function<void()> onLayoutChanged;
    /// After every applied full answer.
    std::function<void()> onValuesChanged;
    /// After every applied runtime answer.
    std::function<void()> onRuntimeChanged;

private:
    void readDoor(const nlohmann::json& d);
    void updateDoorRuntime(const nlohmann::json& d);
    EditorBridge& bridge();

    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
    InspectorReadback m_runtimeReadback;
    EditorScheduler::TimerId m_timer = 0;
};

/// The project component list: the module components of one entity and the types it may still get, read
/// from "projectComponents" when shown and after each add, remove and accepted field write. A removal lands
/// at the engine's next flush, so the list reads again until the removed type is gone. Main thread.
class ProjectComponentsModel {
public:
    ProjectComponentsModel(EditorState& editor, std::string entityUUID);
    ~ProjectComponentsModel();
    ProjectComponentsModel(const ProjectComponentsModel&) = delete;
    ProjectComponentsModel& operator=(const ProjectComponentsModel&) = delete;

    void refresh();
    /// "info"'s "attached" as sent and "catalog" sorted by name (byte order, stable).
    void apply(const nlohmann::json& answer);
    /// Catalog entries with an "id" no attached record has, in catalog order.
    std::vector<nlohmann::json> available() const;
    /// The catalog's name for the type, else the id.
    std::string labelOf(const std::string& typeId) const;

    /// Adds, opens the new section on success, then reads (either way); the bridge's answer.
    bool add(const std::string& typeId);
    /// Removes, closes the section and reads.
    void remove(const std::string& typeId);
    /// Writes the text as the field's JSON; reads after an accepted write; the bridge's answer.
    bool commitField(const std::string& typeId, const std::string& fieldId, const std::string& text);

    std::vector<nlohmann::json> attached;
    std::vector<nlohmann::json> catalog;
    std::set<std::string> expanded;

    /// After every applied answer.
    std::function<void()> onChanged;

private:
    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
    /// Types removed whose removal the last answer did not show yet; each read retries a bounded number of
    /// times, a frame apart.
    std::set<std::string> m_removing;
    int m_removalRetries = 0;
    /// Cleared on destruction, so a scheduled retry never reaches a destroyed model.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// One field row of the project component list: the engine's JSON text, the text being edited and whether
/// the last commit was refused. "Apply" is the only commit; the text goes to the engine exactly as typed,
/// which parses it. Main thread.
class ProjectComponentFieldModel {
public:
    /// Commits a text; true when the engine took it.
    using Save = std::function<bool(const std::string& text)>;

    ProjectComponentFieldModel(std::string name, std::string json, bool editable, Save save);

    const std::string& name() const { return m_name; }
    const std::string& json() const { return m_json; }
    bool editable() const { return m_editable; }
    const std::string& draft() const { return m_draft; }
    bool rejected() const { return m_rejected; }
    /// "Apply" is offered while the draft differs from the engine's text, character for character.
    bool canApply() const { return m_draft != m_json; }

    /// The row came on screen: the draft starts from the engine's text.
    void shown() { m_draft = m_json; }
    /// A re-read's text: when it differs, it replaces the draft and the refusal mark.
    void setJson(std::string json);
    void setDraft(std::string draft) { m_draft = std::move(draft); }
    /// Sends the draft; refused marks the row and keeps the draft, accepted puts the engine's text back
    /// until the re-read brings the new one.
    void apply();

private:
    std::string m_name;
    std::string m_json;
    bool m_editable;
    Save m_save;
    std::string m_draft;
    bool m_rejected = false;
};

} // namespace Solvarin
