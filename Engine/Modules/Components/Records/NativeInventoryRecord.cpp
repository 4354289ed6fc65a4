// The "Inventory" record of the native record registry: imported into the
// entity's module inventory component through a detached staging view.
#include "Modules/Components/Records/NativeSceneRecordFunctions.h"

#include "Core/Json/DocumentValues.h"
#include "Scene/Entity.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/SVValue.h"
#include "Scene/Scene.h"

#include <stdexcept>

namespace Solvarin::Modules::Records {
namespace {

using json = nlohmann::json;

// Walks from the entity up through its parents, since a doomed ancestor takes its children with
// it. The scene pointer is used without a test, so callers check getScene() first, as
// restoreInventory does.
bool beingDestroyed(const Entity& entity)
{
    const Scene* scene = entity.getScene();
    for (const Entity* e = &entity; e; e = e->getParent()) {
        if (e->isDestroyed() || scene->isPendingDestroy(e))
            return true;
    }
    return false;
}

// The inventory component's own saved fields in the document, or null.
const json* savedFields(const json& components, const GameComponent& inventory)
{
    const auto list = components.find("GameComponents");
    if (list == components.end() || !list->is_array())
        return nullptr;
    const std::string name = inventory.getTypeName();
    const std::string typeId = inventory.getTypeId();
    for (const auto& record : *list) {
        if (!record.is_object())
            continue;
        const auto type = record.find("type");
        if (type == record.end() || !type->is_string())
            continue;
        // A record matches on either the type name or the type id.
        if (const auto& text = type->get_ref<const std::string&>(); text != name && text != typeId)
            continue;
        const auto fields = record.find("fields");
        // The first matching record decides: if its "fields" is absent or not an object the result
        // is null, and later records are not tried.
        return fields != record.end() && fields->is_object() ? &*fields : nullptr;
    }
    return nullptr;
}

// Copies one "entries" object into the staging view, passing a default for each member.
// json::value falls back only when the key is absent; a present member of an incompatible type
// raises the library's type error and ends the restore.
void stageEntry(InventoryView& staging, const std::string& id, const json& entry)
{
    staging.setItemMetadata(id, DocumentValues::readMember(entry, "displayName", id),
        entry.value("description", std::string()), entry.value("category", std::string("Key Item")),
        entry.value("iconPath", std::string()), entry.value("usable", false),
        entry.value("inspectable", true));
    // Any positive number selects LimitedUses, so 1 and 7 mean the same; 0 and negative numbers
    // select SingleUse.
    const auto mode = DocumentValues::readMember(entry, "keyUsageMode", int64_t(0)) > 0
        ? SDK::KeyItemUsageMode::LimitedUses
        : SDK::KeyItemUsageMode::SingleUse;
    staging.setItemKeyMetadata(id, entry.value("keyItem", true), mode,
        DocumentValues::readMember(entry, "keyMaxUses", int32_t(1)),
        entry.value("allowDiscardWhenObsolete", true));
    staging.setItemUseMetadata(
        id, entry.value("consumeOnUse", false), entry.value("useAudioFile", std::string()));
    staging.setItemHealingMetadata(id, DocumentValues::readMember(entry, "healingAmount", 0.0f),
        entry.value("useAudioVariants", std::vector<std::string>()));
    staging.setItemUsageState(
        id, DocumentValues::readMember(entry, "keyUses", int32_t(0)), entry.value("obsolete", false));
}

} // namespace

void restoreInventory(Entity& entity, const json& components, SceneRecordKind kind)
{
    // at() throws when the key is absent, so the caller must have found "Inventory" in the
    // document.
    const json& record = components.at("Inventory");
    if (!entity.getScene() || beingDestroyed(entity))
        return;
    GameComponent* inventory = firstLiveGameComponent(
        entity, [](const GameComponent& game) { return game.getType()->hasInventoryStock(); });
    if (!inventory)
        return;
    // Chooses the commit path at the end: writing through the component needs both a type with
    // inventory records and a journal for the entity.
    const bool canImport
        = inventory->getType()->hasInventoryRecords() && GameModules::journal(&entity);

    // The service in use is the starting value, and only a scene file may replace it. A checkpoint
    // keeps the current service whatever its record says.
    InventoryView* live = InventoryAccess::direct(&entity);
    std::string service = live ? live->getItemUseService() : std::string();
    if (kind == SceneRecordKind::SceneFile)
        service = DocumentValues::readMember(record, "itemUseService", service);

    // Everything is staged here first, so an exception while parsing leaves the live view
    // unswapped.
    InventoryView staging(&entity, nullptr);
    if (!staging.setItemUseService(service))
        throw std::runtime_error("Cannot configure inventory layout");

    const bool isObject = record.is_object();
    if (isObject) {
        if (const auto items = record.find("items"); items != record.end() && items->is_object()) {
            for (auto it = items->begin(); it != items->end(); ++it) {
                // A value that yields no exact 32-bit integer is skipped, not staged as zero.
                if (const auto count = DocumentValues::exactInteger<int32_t>(*it))
                    staging.setItemCount(it.key(), *count);
            }
        }
        if (const auto entries = record.find("entries"); entries != record.end() && entries->is_object()) {
            for (auto it = entries->begin(); it != entries->end(); ++it) {
                if (it->is_object())
                    stageEntry(staging, it.key(), *it);
            }
        }
        if (const auto slots = record.find("slots"); slots != record.end() && slots->is_array()) {
            std::vector<std::string> order;
            order.reserve(slots->size());
            // Non-string slots become empty strings so that later items keep their position: ["a",
            // null, "b"] is staged as "a", "", "b".
            for (const auto& slot : *slots)
                order.push_back(slot.is_string() ? slot.get<std::string>() : std::string());
            staging.setItemSlots(order);
        }
    }
    // Documents are staged from this record only when the entity has no journal.
    if (!GameModules::journal(&entity) && isObject) {
        if (const auto documents = record.find("documents");
            documents != record.end() && documents->is_array()) {
            for (const auto& document : *documents) {
                if (!document.is_object())
                    continue;
                staging.addDocument(document.value("documentId", std::string()),
                    document.value("title", std::string()), document.value("subtitle", std::string()),
                    document.value("body", std::string()));
            }
        }
    }

    // What the module component saved itself wins over the native record.
    const json* fields = savedFields(components, *inventory);
    bool applyStacks = !(fields && fields->contains("stacks"));
    bool applyRecords = !(fields && fields->contains("records"));
    // A checkpoint applies only the halves its record mentions: "items" alone enables both,
    // "slots" alone only the stacks, "entries" alone only the records. A scene file skips this
    // test, so an empty record there still applies an empty staging view.
    if (kind == SceneRecordKind::Checkpoint) {
        applyStacks = applyStacks && isObject && (record.contains("items") || record.contains("slots"));
        applyRecords = applyRecords && isObject && (record.contains("entries") || record.contains("items"));
    }
    if (!staging.finishItemRestore(*inventory, applyStacks, applyRecords))
        throw std::runtime_error("Cannot import inventory state");

    if (canImport) {
        // The service is written to the component only if its own saved fields lack one. The value
        // borrows the characters of the local string, which must stay unchanged until writeValue
        // returns.
        if (kind == SceneRecordKind::SceneFile && !(fields && fields->contains("itemUseService")) && isObject
            && record.contains("itemUseService")) {
            SVValue value {};
            value.kind = SVValueText;
            value.text = service.c_str();
            if (!inventory->writeValue("itemUseService", value))
                throw std::runtime_error("Cannot import inventory layout");
        }
    } else if (live) {
        // Reached only after finishItemRestore has succeeded, so a failed import never replaces
        // the live state.
        live->swapState(staging);
    }
}

} // namespace Solvarin::Modules::Records
