// "Solvarin.LegacyInventoryItems": modules add, inspect and change the items of another entity's inventory.
#include "Modules/Services/Actors/ModuleInventoryRecords.h"

#include "Modules/Host/ModuleHost.h"

#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {
namespace {

using Modules::Host::boundedText;
using Modules::Host::run;

// Limits on what a module may pass in: ids and paths are measured in bytes, variants by number of
// entries.
constexpr size_t kMaxRecordIdBytes = 255;
constexpr size_t kMaxRecordPathBytes = 4096;
constexpr size_t kMaxRecordVariants = 1024;

// An item id of 1 to 255 bytes.
bool itemId(const char* id, std::string& out)
{
    std::string_view text;
    if (!boundedText(id, kMaxRecordIdBytes, text) || text.empty())
        return false;
    out = text;
    return true;
}

// The view and the item id of a slot, both checked.
InventoryView* itemOf(uint64_t owner, const SVComponentHandle& inventory, const char* id, std::string& item)
{
    // The id is checked first, so a bad one returns null before any entity is resolved. On success
    // the caller has both the view and its own copy of the id in item.
    return itemId(id, item) ? Modules::Actors::itemInventory(owner, inventory) : nullptr;
}

int32_t addInventoryItem(uint64_t owner, SVComponentHandle inventory, const SVInventoryItemDescription* item)
{
    return run<int32_t>(0, [&] {
        std::string id;
        std::string_view name, description, category, icon, audio;
        // Everything is checked before the inventory is touched, so a refused description adds
        // nothing. The size must match this struct exactly, flags may use only the low five bits
        // (31 is binary 11111), and keyMaxUses must be positive even for an item that is not a
        // key.
        if (!item || item->size != sizeof(SVInventoryItemDescription) || item->flags > 31 || item->count <= 0
            || item->keyMaxUses <= 0 || item->keyUsageMode > 1 || !itemId(item->id, id)
            || !boundedText(item->displayName, 255, name)
            || !boundedText(item->description, 65535, description)
            || !boundedText(item->category, 255, category)
            || !boundedText(item->iconPath, kMaxRecordPathBytes, icon)
            || !boundedText(item->useAudioFile, kMaxRecordPathBytes, audio))
            return 0;
        InventoryView* view = Modules::Actors::itemInventory(owner, inventory);
        if (!view)
            return 0;
        Entity* useTarget = nullptr;
        if (item->useTarget != 0) {
            // The owner can be dereferenced without a test because itemInventory has just resolved
            // it as writable. A target that is named but cannot be resolved fails the whole call;
            // a handle of 0 means no target.
            useTarget = Modules::Host::targetIn(*Modules::Host::writableOwner(owner), item->useTarget);
            if (!useTarget)
                return 0;
        }
        const uint32_t flags = item->flags;
        return view->addItem(id, item->count, std::string(name), std::string(description),
                   std::string(category), std::string(icon), flags & SV_ITEM_USABLE,
                   flags & SV_ITEM_INSPECTABLE, useTarget, flags & SV_ITEM_KEY,
                   static_cast<SDK::KeyItemUsageMode>(item->keyUsageMode), item->keyMaxUses,
                   flags & SV_ITEM_DISCARD_WHEN_OBSOLETE, flags & SV_ITEM_CONSUME_ON_USE, std::string(audio))
            ? 1
            : 0;
    });
}

int32_t setItemHealing(uint64_t owner, SVComponentHandle inventory, const char* id, float healingAmount,
    const char* const* useAudioVariants, size_t count)
{
    return run<int32_t>(0, [&] {
        // The finite test is needed because NaN would slip past the comparison with zero. A null
        // variant array is accepted when count is 0 and gives an empty list.
        if (!std::isfinite(healingAmount) || healingAmount < 0.0f || count > kMaxRecordVariants
            || (count != 0 && !useAudioVariants))
            return 0;
        // The variants are copied in full before the item is looked up, so one bad entry at any
        // index leaves the item's healing data as it was.
        std::vector<std::string> variants;
        for (size_t i = 0; i < count; ++i) {
            std::string_view variant;
            if (!boundedText(useAudioVariants[i], kMaxRecordPathBytes, variant))
                return 0;
            variants.emplace_back(variant);
        }
        std::string item;
        InventoryView* view = itemOf(owner, inventory, id, item);
        return view && view->setItemHealingMetadata(item, healingAmount, std::move(variants)) ? 1 : 0;
    });
}

int32_t itemSourceHandle(uint64_t owner, SVComponentHandle inventory, const char* id, uint64_t* source)
{
    return run<int32_t>(
        0,
        [&] {
            // A null output pointer skips the lookup and ends in the same 0 as an unknown item.
            std::string item;
            InventoryView* view = source ? itemOf(owner, inventory, id, item) : nullptr;
            const SDK::InventoryRecord* record = view ? view->getItemRecord(item) : nullptr;
            if (!record)
                return 0;
            // A source that no longer stands in the inventory's scene reads as none.
            if (Entity* from = Modules::Host::writableOwner(record->sourceHandle);
                from && from->getScene() == view->getEntity()->getScene())
                *source = record->sourceHandle;
            // The answer says that the item exists, not that it has a source: an item whose source
            // is gone still gives 1, with no handle written by this body.
            return 1;
        },
        source);
}

int32_t setItemSource(uint64_t owner, SVComponentHandle inventory, const char* id, uint64_t source)
{
    return run<int32_t>(0, [&] {
        std::string item;
        InventoryView* view = itemOf(owner, inventory, id, item);
        // The source handle is stored without a check here; itemSourceHandle tests it on each
        // read, as the entity may vanish at any time in between.
        return view && view->setItemSourceHandle(item, source) ? 1 : 0;
    });
}

int32_t setItemQuantity(uint64_t owner, SVComponentHandle inventory, const char* id, int32_t count)
{
    return run<int32_t>(0, [&] {
        std::string item;
        // A count of 0 is passed on to the view, while a negative one is refused before the
        // inventory is resolved.
        InventoryView* view = count >= 0 ? itemOf(owner, inventory, id, item) : nullptr;
        return view && view->setItemCount(item, count) ? 1 : 0;
    });
}

int32_t findItemHolder(uint64_t owner, const char* id, SVComponentHandle* inventory, int32_t* count)
{
    return run<int32_t>(
        0,
        [&] {
            std::string item;
            Entity* self = Modules::Host::writableOwner(owner);
            if (!self || !inventory || !count || !itemId(id, item))
                return 0;
            Scene* scene = self->getScene();
            // The scene's entity order, not distance: the first holder wins.
            std::vector<Entity*> entities;
            // The pointers are gathered first so that the inventory calls below do not run while
            // the scene's own entity list is being iterated.
            for (const auto& entity : scene->getEntities())
                entities.push_back(entity.get());
            for (Entity* entity : entities) {
                // Entities that targetIn does not accept for this owner are passed over, even if
                // they hold the item.
                if (!Modules::Host::targetIn(*self, handleFor(entity)))
                    continue;
                InventoryView* view = InventoryAccess::direct(entity);
                // The legacy lookup is tried only when there is no direct view. A direct view that
                // holds none of the item does not lead to it.
                if (!view)
                    view = InventoryAccess::legacy(entity);
                const int32_t held = view ? view->getItemCount(item) : 0;
                // Views with a count of 0 do not stop the search. If the entities in scene order
                // hold 0, 2 and 5, the second is returned with a count of 2; the counts are not
                // added up.
                if (held > 0) {
                    *inventory = {handleFor(entity), view->getInstanceId()};
                    *count = held;
                    return 1;
                }
            }
            return 0;
        },
        inventory, count);
}

// Answers for any item with a record, not only for keys: the record's keyItem field tells them
// apart. The mode is written as 0 for single use and 1 for anything else.
int32_t itemKeyState(uint64_t owner, SVComponentHandle inventory, const char* id, SVInventoryKeyState* out)
{
    return run<int32_t>(
        0,
        [&] {
            std::string item;
            InventoryView* view = out ? itemOf(owner, inventory, id, item) : nullptr;
            const SDK::InventoryRecord* found = view ? view->getItemRecord(item) : nullptr;
            if (!found)
                return 0;
            // A copy: the count read may refresh the records the pointer lies in.
            const SDK::InventoryRecord record = *found;
            *out = {view->getItemCount(item), record.keyItem ? 1u : 0u,
                record.keyUsageMode == SDK::KeyItemUsageMode::SingleUse ? 0u : 1u, record.keyMaxUses,
                record.keyUses, record.obsolete ? 1u : 0u, record.allowDiscardWhenObsolete ? 1u : 0u};
            return 1;
        },
        out);
}

int32_t setKeyUsage(
    uint64_t owner, SVComponentHandle inventory, const char* id, int32_t keyUses, uint32_t obsolete)
{
    return run<int32_t>(0, [&] {
        std::string item;
        // Both numbers are range-checked before the lookup; obsolete must be exactly 0 or 1.
        InventoryView* view = keyUses >= 0 && obsolete <= 1 ? itemOf(owner, inventory, id, item) : nullptr;
        const SDK::InventoryRecord* record = view ? view->getItemRecord(item) : nullptr;
        if (!record || !record->keyItem || view->getItemCount(item) <= 0)
            return 0;
        // Replaces the use counter instead of adding to it, and does not compare it with
        // keyMaxUses. The caller decides about obsolete, so writing 5 uses with obsolete 0 passes
        // the key on as not obsolete even if its maximum is 3.
        return view->setItemUsageState(item, keyUses, obsolete != 0) ? 1 : 0;
    });
}

// The version 1 table. Its last two entries, itemKeyState and setKeyUsage, are null here and are
// filled only in the version 2 copy.
const SVLegacyInventoryItemsService kItems {56, 1, addInventoryItem, setItemHealing, itemSourceHandle,
    setItemSource, setItemQuantity, findItemHolder, nullptr, nullptr};

} // namespace

InventoryView* Modules::Actors::itemInventory(uint64_t owner, const SVComponentHandle& inventory)
{
    // Resolving the pair checks both entities first; only then is the component handle turned into
    // a view. The slots above depend on this for their access checks, so they should not resolve a
    // handle directly.
    return Modules::Host::resolveActorPair(owner, inventory.entity) ? InventoryAccess::resolve(inventory)
                                                                    : nullptr;
}

const SVLegacyInventoryItemsService* Modules::Actors::inventoryItems()
{
    return &kItems;
}

const SVLegacyInventoryItemsService* Modules::Actors::inventoryItemsV2()
{
    static SVLegacyInventoryItemsService table {};
    static std::once_flag once;
    // Concurrent first calls wait until one of them has filled the table, so no caller sees it
    // half built. Starting from a copy of kItems keeps the version 1 slots shared and leaves the
    // version 1 table unchanged.
    std::call_once(once, [] {
        table = kItems;
        table.size = sizeof(SVLegacyInventoryItemsService);
        table.version = 2;
        table.itemKeyState = itemKeyState;
        table.setKeyUsage = setKeyUsage;
    });
    return &table;
}

} // namespace Solvarin
