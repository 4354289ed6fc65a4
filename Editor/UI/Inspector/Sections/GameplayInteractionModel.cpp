/*
 * Turns the engine's JSON answers into typed fields that an inspector can edit, and turns edits
 * back into bridge calls. For one entity's interaction, inventory and door cards, a full read
 * lands in apply, which overwrites the editable values, while the timer's read lands in
 * applyRuntime, which touches only values the engine produces. Push methods send a card's current
 * values as a whole, so the fields must be up to date before a push. The project component list is
 * rebuilt from each answer and schedules its own repeat reads while a removed type is still
 * listed. Views learn of changes through optional callbacks.
 */
#include "UI/Inspector/Sections/GameplayInteractionModel.h"

#include "UI/State/EditorState.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

using nlohmann::json;

constexpr double kRuntimePollSeconds = 0.75;
/// A removal shows after the engine's next flush; the list asks again a frame later, a few times at most.
constexpr double kRemovalRetrySeconds = 1.0 / 30.0;
// Eight waits of 1/30 s allow the engine about 0.27 s, plus the time the reads take, before the
// list accepts what it is told.
constexpr int kProjectRemovalRetries = 8;
// This is 2^32 - 1, which does not fit a signed 32-bit integer, so masks are held as int64_t
// throughout.
constexpr int64_t kInteractionMaxMask = 4294967295;

// The result points into d, so it is valid only while d lives unchanged. A key holding JSON null
// gives a non-null pointer, so callers still have to check the value's kind.
const json* memberOf(const json& d, const char* key)
{
    if (!d.is_object())
        return nullptr;
    const auto it = d.find(key);
    return it == d.end() ? nullptr : &*it;
}

/// A sub-dictionary counts when it is a non-empty object.
const json* counted(const json& answer, const char* key)
{
    // The emptiness test decides whether a card is installed: {"inventory": {}} does not count,
    // while {"inventory": {"items": {}}} counts as an inventory with nothing in it.
    const json* d = memberOf(answer, key);
    return d && d->is_object() && !d->empty() ? d : nullptr;
}

// A missing or non-string value leaves the field as it was. Callers for which absence means "no
// text" must clear the field first.
void takeText(const json& d, const char* key, std::string& field)
{
    if (const json* v = memberOf(d, key); v && v->is_string())
        field = v->get<std::string>();
}

using Model = GameplayInteractionModel;
using DoorState = GameplayInteractionModel::Door;

// The 40 written keys of the door, one table per value kind.
constexpr std::pair<const char*, std::string DoorState::*> kDoorTexts[] = {
    {"doorEntityName", &DoorState::doorEntityName}, {"doorEntityUUID", &DoorState::doorEntityUUID},
    {"linkedDoorUUID", &DoorState::linkedDoorUUID}, {"handleEntityUUID", &DoorState::handleEntityUUID},
    {"secondaryHandleEntityUUID", &DoorState::secondaryHandleEntityUUID},
    {"requiredItemId", &DoorState::requiredItemId}, {"openAudioEvent", &DoorState::openAudioEvent},
    {"closeAudioEvent", &DoorState::closeAudioEvent}, {"openAudioFile", &DoorState::openAudioFile},
    {"closeAudioFile", &DoorState::closeAudioFile}};
// readDoor and pushDoor both walk these tables, so an entry added here is read and written alike.
// The key and the field it maps to may be spelled differently, as with openAwayFromInteractor and
// openAway. Target resolution and runtime state are in no table, because they are only read and
// must not be sent back.
constexpr std::pair<const char*, bool DoorState::*> kDoorFlags[] = {
    {"autoHingeFromMeshBounds", &DoorState::autoHingeFromBounds}, {"hingeOnPositiveX", &DoorState::hingeOnPositiveX},
    {"openAwayFromInteractor", &DoorState::openAway}, {"invertOpenDirection", &DoorState::invertDirection},
    {"startOpen", &DoorState::startOpen}, {"autoClose", &DoorState::autoClose},
    {"autoOpenOnContact", &DoorState::autoOpenOnContact}, {"progressivePushOpen", &DoorState::progressivePushOpen},
    {"requiresKey", &DoorState::requiresKey}, {"consumeKey", &DoorState::consumeKey},
    {"unlockPermanently", &DoorState::unlockPermanently}, {"startLocked", &DoorState::startLocked},
    {"animateHandlePress", &DoorState::animateHandlePress},
    {"autoHandlePivotFromMeshBounds", &DoorState::autoHandlePivotFromBounds},
    {"autoConfigureKinematicBody", &DoorState::autoKinematic},
    {"autoFitColliderToMeshBounds", &DoorState::autoFitCollider}, {"audioEnabled", &DoorState::audioEnabled}};
constexpr std::pair<const char*, float DoorState::*> kDoorNumbers[] = {{"openAngleDegrees", &DoorState::openAngle},
    {"openDuration", &DoorState::openDuration}, {"closeDuration", &DoorState::closeDuration},
    {"autoCloseDelay", &DoorState::autoCloseDelay}, {"autoOpenDistance", &DoorState::autoOpenDistance},
    {"handleAngleDegrees", &DoorState::handleAngle}, {"handlePressDuration", &DoorState::handlePressDuration},
    {"handleReturnDuration", &DoorState::handleReturnDuration},
    {"secondaryHandleAngleMultiplier", &DoorState::secondHandleMultiplier}, {"audioVolume", &DoorState::audioVolume}};
// Sent as arrays of three numbers. With 10 texts, 17 flags and 10 numbers, these 3 make up the 40
// keys.
constexpr std::pair<const char*, Model::Float3 DoorState::*> kDoorVectors[] = {
    {"hingePivotLocal", &DoorState::hingePivot}, {"hingeAxisLocal", &DoorState::hingeAxis},
    {"handleAxisLocal", &DoorState::handleAxis}};

/// A finite number for the dictionary, 0 for one that is not (the JSON text could not carry it).
double finiteOrZero(float v)
{
    return std::isfinite(v) ? double(v) : 0.0;
}

} // namespace

GameplayInteractionModel::GameplayInteractionModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor)
    , m_uuid(std::move(entityUUID))
    , m_readback(editor.bridge(), editor.scheduler())
    , m_runtimeReadback(editor.bridge(), editor.scheduler())
{
}

// The timer callback captures this, so it has to be stopped before the model goes. The editor is
// held by reference and must still be alive here.
GameplayInteractionModel::~GameplayInteractionModel()
{
    if (m_timer)
        m_editor.scheduler().stopTimer(m_timer);
}

EditorBridge& GameplayInteractionModel::bridge()
{
    return m_editor.bridge();
}

bool GameplayInteractionModel::boolOf(const json* value, bool fallback)
{
    if (value && value->is_boolean())
        return value->get<bool>();
    // Any non-zero number counts as true, so 1 and 0.5 both give true and 0 gives false.
    if (value && value->is_number())
        return value->get<double>() != 0.0;
    return fallback;
}

float GameplayInteractionModel::numberOf(const json* value, float fallback)
{
    if (value && value->is_boolean())
        return value->get<bool>() ? 1.0f : 0.0f;
    if (value && value->is_number())
        return value->get<float>();
    return fallback;
}

GameplayInteractionModel::Float3 GameplayInteractionModel::vectorOf(const json* value, const Float3& fallback)
{
    if (!value || !value->is_array() || value->size() < 3)
        return fallback;
    // All or nothing: [1, "a", 3] returns the whole fallback rather than a mix of old and new
    // components. Elements after the third are ignored.
    for (size_t i = 0; i < 3; ++i)
        if (!(*value)[i].is_number())
            return fallback;
    return {(*value)[0].get<float>(), (*value)[1].get<float>(), (*value)[2].get<float>()};
}

void GameplayInteractionModel::shown()
{
    // A zero id means no timer is running, so showing the view again repeats the full read without
    // starting a second poll.
    if (!m_timer)
        m_timer = m_editor.scheduler().startTimer(kRuntimePollSeconds, [this] { refreshRuntimeOnly(); });
    refresh();
}

void GameplayInteractionModel::refresh()
{
    m_readback.read(m_uuid, "interaction", [this](const json& answer) { apply(answer); });
}

void GameplayInteractionModel::refreshRuntimeOnly()
{
    // An inventory alone has nothing that changes at run time.
    if (!hasDoor && !hasInteraction)
        return;
    m_runtimeReadback.read(m_uuid, "interaction", [this](const json& answer) { applyRuntime(answer); });
}

void GameplayInteractionModel::apply(const json& answer)
{
    if (const json* d = counted(answer, "door")) {
        hasDoor = true;
        readDoor(*d);
        updateDoorRuntime(*d);
    } else {
        // The values in door stay, so they serve as fallbacks for keys that a later answer leaves
        // out.
        hasDoor = false;
    }
    if (const json* d = counted(answer, "inventory")) {
        hasInventory = true;
        const json* items = memberOf(*d, "items");
        // One count that is not a number rejects the whole list and keeps the previous items,
        // because the map is cleared only after this check. An empty object passes and empties the
        // map.
        if (items && items->is_object()
            && std::all_of(items->begin(), items->end(), [](const json& v) { return v.is_number(); })) {
            inventoryItems.clear();
            // Fractional counts are cut toward zero, so 2.9 becomes 2.
            for (const auto& [id, count] : items->items())
                inventoryItems[id] = count.is_number_integer() ? count.get<int64_t>()
                                                               : int64_t(std::trunc(count.get<double>()));
        }
    } else {
        hasInventory = false;
    }
    if (const json* d = counted(answer, "controller")) {
        hasInteraction = true;
        // The current value is the fallback, so a key that is absent or of the wrong kind changes
        // nothing.
        interactionDistance = numberOf(memberOf(*d, "maxDistance"), interactionDistance);
        interactionRadius = numberOf(memberOf(*d, "sphereRadius"), interactionRadius);
        interactionProximity = numberOf(memberOf(*d, "proximityRadius"), interactionProximity);
        // The mask does not go through numberOf, because a float cannot hold 32 significant bits:
        // 4294967295 would come back as 4294967296.
        if (const json* mask = memberOf(*d, "layerMask"); mask && mask->is_number())
            interactionMask = mask->is_number_integer() ? mask->get<int64_t>() : int64_t(mask->get<double>());
        interactionTriggers = boolOf(memberOf(*d, "includeTriggers"), interactionTriggers);
        interactionShowText = boolOf(memberOf(*d, "showPromptText"), interactionShowText);
        // Cleared first, so an answer without a prompt shows none instead of the previous one. The
        // message below follows the same rule.
        interactionPrompt.clear();
        takeText(*d, "prompt", interactionPrompt);
        interactionMessage.clear();
        takeText(*d, "lastMessage", interactionMessage);
    } else {
        hasInteraction = false;
    }
    if (onLayoutChanged)
        onLayoutChanged();
    if (onValuesChanged)
        onValuesChanged();
}

// The installed flags are left alone too, so a card appears or disappears through a full answer or
// a local removal, not through the poll.
void GameplayInteractionModel::applyRuntime(const json& answer)
{
    // Editable values never change here: a read must not overwrite an edit in progress.
    if (const json* d = counted(answer, "door"))
        updateDoorRuntime(*d);
    if (const json* d = counted(answer, "controller")) {
        interactionPrompt.clear();
        takeText(*d, "prompt", interactionPrompt);
        interactionMessage.clear();
        takeText(*d, "lastMessage", interactionMessage);
    }
    if (onRuntimeChanged)
        onRuntimeChanged();
}

void GameplayInteractionModel::readDoor(const json& d)
{
    for (const auto& [key, field] : kDoorTexts)
        takeText(d, key, door.*field);
    // The kind check keeps a string or null from touching the flag; numbers are accepted and
    // converted by boolOf.
    for (const auto& [key, field] : kDoorFlags)
        if (const json* v = memberOf(d, key); v && (v->is_number() || v->is_boolean()))
            door.*field = boolOf(v, door.*field);
    for (const auto& [key, field] : kDoorNumbers)
        if (const json* v = memberOf(d, key); v && (v->is_number() || v->is_boolean()))
            door.*field = numberOf(v, door.*field);
    for (const auto& [key, field] : kDoorVectors)
        door.*field = vectorOf(memberOf(d, key), door.*field);
    // The resolution does not keep what an earlier answer said.
    door.targetResolved = boolOf(memberOf(d, "doorTargetResolved"), false);
    door.targetIsComponentOwner = boolOf(memberOf(d, "doorTargetIsComponentOwner"), false);
    door.targetResolvedName.clear();
    takeText(d, "doorTargetName", door.targetResolvedName);
}

void GameplayInteractionModel::updateDoorRuntime(const json& d)
{
    // Shared by full and runtime answers. Each value keeps its last known state when the key is
    // missing, unlike the target resolution in readDoor, which falls back to unresolved.
    takeText(d, "state", door.runtimeState);
    if (const json* v = memberOf(d, "openFraction"); v && v->is_number())
        door.runtimeFraction = v->get<float>();
    if (const json* v = memberOf(d, "locked"); v && (v->is_number() || v->is_boolean()))
        door.runtimeLocked = boolOf(v, door.runtimeLocked);
}

void GameplayInteractionModel::pushInteraction()
{
    // Sends every editable value of the controller, whichever one changed, and does not read back.
    // The prompt and message are left out because they come from the engine.
    bridge().setInteractionControllerInfo(m_uuid,
        {{"maxDistance", finiteOrZero(interactionDistance)}, {"sphereRadius", finiteOrZero(interactionRadius)},
            {"proximityRadius", finiteOrZero(interactionProximity)}, {"layerMask", interactionMask},
            {"includeTriggers", interactionTriggers}, {"showPromptText", interactionShowText}});
}

void GameplayInteractionModel::commitInteractionMask(int64_t mask)
{
    // Out-of-range input is pulled to the nearest bound before it is stored and sent: -1 becomes 0
    // and 5000000000 becomes 4294967295.
    interactionMask = std::clamp<int64_t>(mask, 0, kInteractionMaxMask);
    pushInteraction();
}

void GameplayInteractionModel::pushInventory()
{
    // A default json value is null; starting from an object makes an empty inventory go out as {}.
    // The whole map is sent, so a removed id shows only by its absence.
    json items = json::object();
    for (const auto& [id, count] : inventoryItems)
        items[id] = count;
    bridge().setInventoryInfo(m_uuid, {{"items", std::move(items)}});
}

void GameplayInteractionModel::setInventoryItem()
{
    // The unsigned char parameter matters: passing a negative char, such as a byte of a UTF-8
    // text, to std::isspace is undefined.
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    std::string id = inventoryItemDraft;
    id.erase(id.begin(), std::find_if_not(id.begin(), id.end(), space));
    // base() of the reverse iterator points just past the last non-space character, so "  key "
    // ends up as "key". Spaces inside the id stay.
    id.erase(std::find_if_not(id.rbegin(), id.rend(), space).base(), id.end());
    if (id.empty())
        return;
    // Setting an id that is already present replaces its count instead of adding to it. A draft of
    // 0 is stored as 1.
    inventoryItems[id] = std::clamp<int64_t>(inventoryCountDraft, 1, INT32_MAX);
    pushInventory();
    if (onLayoutChanged)
        onLayoutChanged();
}

void GameplayInteractionModel::removeInventoryItem(const std::string& id)
{
    // Erasing an unknown id does nothing, but the map is still sent and the layout callback still
    // runs.
    inventoryItems.erase(id);
    pushInventory();
    if (onLayoutChanged)
        onLayoutChanged();
}

void GameplayInteractionModel::pushDoor()
{
    json info = json::object();
    for (const auto& [key, field] : kDoorTexts)
        info[key] = door.*field;
    for (const auto& [key, field] : kDoorFlags)
        info[key] = door.*field;
    for (const auto& [key, field] : kDoorNumbers)
        info[key] = finiteOrZero(door.*field);
    for (const auto& [key, field] : kDoorVectors) {
        const Float3& v = door.*field;
        info[key] = json::array({finiteOrZero(v[0]), finiteOrZero(v[1]), finiteOrZero(v[2])});
    }
    bridge().setDoorInfo(m_uuid, info);
    // The read brings back what is not among the written keys, such as whether the door target
    // resolved and its name.
    refresh();
}

void GameplayInteractionModel::reloadBanks()
{
    bridge().reloadFMODStudioBanks();
}

bool GameplayInteractionModel::has(Card card) const
{
    switch (card) {
    case Card::Interaction: return hasInteraction;
    case Card::Inventory: return hasInventory;
    case Card::Door: return hasDoor;
    }
    // Reached only for a value outside the enumeration.
    return false;
}

void GameplayInteractionModel::add(Card card)
{
    switch (card) {
    case Card::Interaction: bridge().addInteractionController(m_uuid); break;
    case Card::Inventory: bridge().addInventory(m_uuid); break;
    case Card::Door: bridge().addDoor(m_uuid); break;
    }
    refresh();
}

// Only the flag drops; the card's values stay in the model. With both the door and the controller
// gone, the timer keeps running but refreshRuntimeOnly returns without reading.
void GameplayInteractionModel::remove(Card card)
{
    switch (card) {
    case Card::Interaction:
        bridge().removeInteractionController(m_uuid);
        hasInteraction = false;
        break;
    case Card::Inventory:
        bridge().removeInventory(m_uuid);
        hasInventory = false;
        break;
    case Card::Door:
        bridge().removeDoor(m_uuid);
        hasDoor = false;
        break;
    }
    if (onLayoutChanged)
        onLayoutChanged();
}

// --- Project components ------------------------------------------------------------------------------------------

ProjectComponentsModel::ProjectComponentsModel(EditorState& editor, std::string entityUUID)
    : m_editor(editor), m_uuid(std::move(entityUUID)), m_readback(editor.bridge(), editor.scheduler())
{
}

ProjectComponentsModel::~ProjectComponentsModel()
{
    *m_alive = false;
}

void ProjectComponentsModel::refresh()
{
    m_readback.read(m_uuid, "projectComponents", [this](const json& answer) { apply(answer); });
}

void ProjectComponentsModel::apply(const json& answer)
{
    const json* info = memberOf(answer, "info");
    // A named object, because d is a reference and needs something that lives to the end of the
    // function. Without an "info" object both lists end up empty.
    const json empty = json::object();
    const json& d = info && info->is_object() ? *info : empty;
    attached.clear();
    catalog.clear();
    if (const json* list = memberOf(d, "attached"); list && list->is_array())
        for (const json& record : *list)
            if (record.is_object())
                attached.push_back(record);
    if (const json* list = memberOf(d, "catalog"); list && list->is_array())
        for (const json& record : *list)
            if (record.is_object())
                catalog.push_back(record);
    // Byte order of UTF-8 texts is code-point order; the sort keeps the engine's id order for equal names.
    const auto name = [](const json& entry) {
        // An entry without a text name sorts as "", ahead of the named ones. Order is
        // case-sensitive, so "Zebra" comes before "apple".
        const json* v = memberOf(entry, "name");
        return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    std::stable_sort(catalog.begin(), catalog.end(), [&](const json& a, const json& b) { return name(a) < name(b); });

    // A removed type still listed: the engine has not flushed yet, so ask again a frame later.
    std::erase_if(m_removing, [&](const std::string& type) {
        // A type stays in m_removing only while some attached record still carries it, so what
        // remains afterwards is exactly what is worth asking about again.
        return std::none_of(attached.begin(), attached.end(), [&](const json& record) {
            const json* t = memberOf(record, "type");
            return t && t->is_string() && t->get<std::string>() == type;
        });
    });
    // The counter drops only while something is pending. After a removal it goes from 8 to 0 over
    // eight answers, each scheduling one more read; the ninth takes it to -1, and the branch below
    // forgets the pending types, which ends the loop.
    if (!m_removing.empty() && m_removalRetries-- > 0)
        m_editor.scheduler().postMainAfter(kRemovalRetrySeconds, [this, alive = std::weak_ptr<bool>(m_alive)] {
            // The check comes before any use of this: the lock fails once the model has released
            // its flag.
            if (const auto live = alive.lock(); live && *live)
                refresh();
        });
    else if (m_removalRetries < 0)
        m_removing.clear();
    if (onChanged)
        onChanged();
}

// Matches an attached record's "type" against a catalog entry's "id". Records without a text type
// hide nothing, and entries without a text id are never offered.
std::vector<json> ProjectComponentsModel::available() const
{
    std::set<std::string> present;
    for (const json& record : attached)
        if (const json* t = memberOf(record, "type"); t && t->is_string())
            present.insert(t->get<std::string>());
    std::vector<json> out;
    for (const json& entry : catalog)
        if (const json* id = memberOf(entry, "id"); id && id->is_string() && !present.count(id->get<std::string>()))
            out.push_back(entry);
    return out;
}

std::string ProjectComponentsModel::labelOf(const std::string& typeId) const
{
    for (const json& entry : catalog)
        if (const json* id = memberOf(entry, "id"); id && id->is_string() && id->get<std::string>() == typeId) {
            const json* name = memberOf(entry, "name");
            return name && name->is_string() ? name->get<std::string>() : typeId;
        }
    // An attached type that the catalog does not list is shown by its id.
    return typeId;
}

bool ProjectComponentsModel::add(const std::string& typeId)
{
    const bool added = m_editor.bridge().addProjectComponent(m_uuid, typeId);
    if (added)
        expanded.insert(typeId);
    refresh();
    return added;
}

void ProjectComponentsModel::remove(const std::string& typeId)
{
    // Only an accepted removal is tracked and retried, and each one restarts the counter for all
    // pending types. The type is recorded before the refresh, so the coming answer is checked
    // against it.
    if (m_editor.bridge().removeProjectComponent(m_uuid, typeId)) {
        m_removing.insert(typeId);
        m_removalRetries = kProjectRemovalRetries;
    }
    expanded.erase(typeId);
    refresh();
}

ProjectComponentFieldModel::ProjectComponentFieldModel(std::string name, std::string json, bool editable, Save save)
    : m_name(std::move(name)), m_json(std::move(json)), m_editable(editable), m_save(std::move(save)), m_draft(m_json)
{
}

void ProjectComponentFieldModel::setJson(std::string json)
{
    // An unchanged text returns early, so a re-read caused by another edit does not discard what
    // the user is typing or clear the refusal mark.
    if (json == m_json)
        return;
    m_json = std::move(json);
    m_draft = m_json;
    m_rejected = false;
}

void ProjectComponentFieldModel::apply()
{
    // Without a save function the commit counts as refused.
    const bool accepted = m_save && m_save(m_draft);
    m_rejected = !accepted;
    // Taken from m_json after the save has run, so the draft matches the text held at that moment
    // and canApply becomes false.
    if (accepted)
        m_draft = m_json;
}

bool ProjectComponentsModel::commitField(const std::string& typeId, const std::string& fieldId, const std::string& text)
{
    const bool accepted = m_editor.bridge().setProjectComponentField(m_uuid, typeId, fieldId, text);
    // A refused write changed nothing to show, so the list is left as it is and the caller only
    // gets false.
    if (accepted)
        refresh();
    return accepted;
}

} // namespace Solvarin
