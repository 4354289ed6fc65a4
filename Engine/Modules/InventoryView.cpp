/*
 * Keeps one inventory's item stacks, per-id records and documents in local containers and moves
 * stacks and records into a game component on restore. Slots and records are tied together only by
 * the item id: setItemCount updates both, while the metadata setters go through writeRecord and
 * touch records alone, so a record can exist without a slot. Changes that can fail halfway are
 * built in copies and committed last. A restore fills a detached view through the setters, then
 * calls finishItemRestore, which hands the contents over and empties the slots.
 */
#include "Modules/InventoryView.h"

#include "Scene/Entity.h"
#include "Modules/GameComponent.h"
#include "Modules/GameModules.h"
#include "Modules/SVValue.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Solvarin {
namespace {

constexpr size_t kDefaultSlotCount = 4;
constexpr size_t kMaxServiceNameBytes = 160;

// Both parts must be blank. A slot with an id and count 0 is not empty here, so it is not offered
// to a new item, although getItems leaves it out.
bool emptySlot(const SDK::InventoryStack& slot)
{
    return slot.id.empty() && slot.count == 0;
}

} // namespace

InventoryView::InventoryView(Entity* entity, GameComponent* component)
    : m_entity(entity)
    , m_component(component)
    , m_slots(kDefaultSlotCount)
{
}

InventoryView::~InventoryView() = default;

uint64_t InventoryView::getInstanceId() const
{
    return m_component ? m_component->getInstanceId() : 0;
}

bool InventoryView::isRemovalPending() const
{
    return m_component && m_component->isRemovalPending();
}

// A bound view asks the component again on each call, so the string behind the returned reference
// can change with the next call. A detached view returns what setItemUseService stored.
const std::string& InventoryView::getItemUseService()
{
    if (m_component) {
        SVValue value;
        if (m_component->readValue("itemUseService", value) && value.kind == SVValueText && value.text
            && std::strlen(value.text) <= kMaxServiceNameBytes)
            m_itemUseService = value.text;
        else
            m_itemUseService.clear();
    }
    return m_itemUseService;
}

bool InventoryView::setItemUseService(const std::string& name)
{
    if (m_component)
        return false;
    // No project item-use service with a slot chooser is reachable from the
    // runtime yet, so every layout has the default slot count.
    const size_t wanted = kDefaultSlotCount;
    if (m_slots.size() != wanted) {
        // The new layout is built aside, so returning false below leaves both m_slots and the
        // service name as they were.
        std::vector<SDK::InventoryStack> slots(wanted);
        std::copy_n(m_slots.begin(), std::min(wanted, m_slots.size()), slots.begin());
        // Stacks beyond the new size move into gaps among the kept slots; their old positions are
        // lost.
        for (size_t i = wanted; i < m_slots.size(); ++i) {
            if (emptySlot(m_slots[i]))
                continue;
            const auto free = std::find_if(slots.begin(), slots.end(), emptySlot);
            if (free == slots.end())
                return false;
            *free = m_slots[i];
        }
        m_slots = std::move(slots);
    }
    m_itemUseService = name;
    return true;
}

std::unordered_map<std::string, int32_t> InventoryView::getItems() const
{
    std::unordered_map<std::string, int32_t> items;
    for (const auto& slot : m_slots) {
        if (!slot.id.empty() && slot.count > 0)
            items.emplace(slot.id, slot.count);
    }
    return items;
}

std::vector<std::string> InventoryView::getItemSlots() const
{
    std::vector<std::string> ids;
    ids.reserve(m_slots.size());
    for (const auto& slot : m_slots)
        ids.push_back(slot.id);
    return ids;
}

bool InventoryView::setItemCount(const std::string& id, int32_t count)
{
    if (id.empty())
        return false;
    // Works on a copy of the records, because the search for a slot can still fail below. With all
    // four slots filled, adding a fifth id returns false and leaves no stray record behind.
    RecordMap records = m_records;
    if (count < 1) {
        records.erase(id);
    } else {
        // Creates the record for a new item or reuses one that a metadata setter made earlier. The
        // id stands in only for a missing display name, so a name set before the count survives.
        SDK::InventoryRecord& record = records[id];
        record.id = id;
        if (record.displayName.empty())
            record.displayName = id;
    }
    auto slot = std::find_if(m_slots.begin(), m_slots.end(), [&](const auto& s) { return s.id == id; });
    if (count <= 0) {
        // Removing an id that has no slot is not an error: the method still drops its record and
        // returns true.
        if (slot != m_slots.end())
            *slot = SDK::InventoryStack {};
    } else if (slot != m_slots.end()) {
        slot->count = count;
    } else {
        slot = std::find_if(m_slots.begin(), m_slots.end(), emptySlot);
        if (slot == m_slots.end())
            return false;
        *slot = SDK::InventoryStack {id, count};
    }
    m_records = std::move(records);
    return true;
}

// Shared path of the metadata setters. It creates the record on first use, so metadata may be
// written before setItemCount gives the item a slot. The change runs exactly once, before the call
// returns, which lets the callers capture their arguments by reference.
bool InventoryView::writeRecord(
    const std::string& id, const std::function<void(SDK::InventoryRecord&)>& change)
{
    if (id.empty())
        return false;
    SDK::InventoryRecord& record = m_records[id];
    record.id = id;
    change(record);
    return true;
}

bool InventoryView::setItemMetadata(const std::string& id, const std::string& displayName,
    const std::string& description, const std::string& category, const std::string& iconPath, bool usable,
    bool inspectable)
{
    return writeRecord(id, [&](SDK::InventoryRecord& r) {
        r.displayName = displayName.empty() ? id : displayName;
        r.description = description;
        r.category = category.empty() ? std::string("Key Item") : category;
        r.iconPath = iconPath;
        r.usable = usable;
        r.inspectable = inspectable;
    });
}

bool InventoryView::setItemKeyMetadata(const std::string& id, bool keyItem, SDK::KeyItemUsageMode mode,
    int32_t keyMaxUses, bool allowDiscardWhenObsolete)
{
    return writeRecord(id, [&](SDK::InventoryRecord& r) {
        r.keyItem = keyItem;
        r.keyUsageMode = mode;
        // A limit of 0 or -3 is stored as 1.
        r.keyMaxUses = std::max(keyMaxUses, 1);
        r.allowDiscardWhenObsolete = allowDiscardWhenObsolete;
    });
}

bool InventoryView::setItemUseMetadata(
    const std::string& id, bool consumeOnUse, const std::string& useAudioFile)
{
    return writeRecord(id, [&](SDK::InventoryRecord& r) {
        r.consumeOnUse = consumeOnUse;
        r.useAudioFile = useAudioFile;
    });
}

bool InventoryView::setItemHealingMetadata(
    const std::string& id, float healingAmount, std::vector<std::string> variants)
{
    return writeRecord(id, [&](SDK::InventoryRecord& r) {
        // NaN needs its own test: every comparison with it is false, so std::max would return the
        // NaN itself instead of 0.
        r.healingAmount = std::isnan(healingAmount) ? 0.0f : std::max(healingAmount, 0.0f);
        // Moving out of the captured parameter relies on writeRecord running the change a single
        // time.
        r.useAudioVariants = std::move(variants);
    });
}

bool InventoryView::setItemUsageState(const std::string& id, int32_t keyUses, bool obsolete)
{
    return writeRecord(id, [&](SDK::InventoryRecord& r) {
        r.keyUses = std::max(keyUses, 0);
        r.obsolete = obsolete;
    });
}

// Works in two passes over a copy. With slots a, b, c, empty and the order c, "", a, the first
// pass puts c at 0 and a at 2, and the second drops b into the gap at 1, giving c, b, a, empty.
void InventoryView::setItemSlots(const std::vector<std::string>& order)
{
    std::vector<SDK::InventoryStack> old = m_slots;
    std::vector<SDK::InventoryStack> slots(old.size());
    for (size_t i = 0; i < std::min(old.size(), order.size()); ++i) {
        if (order[i].empty())
            continue;
        const auto it = std::find_if(
            old.begin(), old.end(), [&](const auto& s) { return s.id == order[i] && s.count > 0; });
        if (it == old.end())
            continue;
        // Blanking the source slot after the copy keeps a stack from being placed twice, either by
        // an id repeated in the order or by the second pass.
        slots[i] = *it;
        *it = SDK::InventoryStack {};
    }
    size_t cursor = 0;
    // Stacks that were not named fill the remaining gaps from the front. An id with count 0 is
    // skipped by the first pass but still carried over here.
    for (const auto& slot : old) {
        if (emptySlot(slot))
            continue;
        while (cursor < slots.size() && !emptySlot(slots[cursor]))
            ++cursor;
        if (cursor == slots.size())
            break;
        slots[cursor++] = slot;
    }
    m_slots = std::move(slots);
}

bool InventoryView::addDocument(const std::string& documentId, const std::string& title,
    const std::string& subtitle, const std::string& body)
{
    // The journal takes precedence even for a bound view. If it has no upsert callback the call
    // fails; the document is not staged locally instead.
    if (GameComponent* journal = GameModules::journal(m_entity)) {
        const auto& upsert = journal->getType()->upsertDocument;
        if (!upsert)
            return false;
        // The callback is module code, so an exception ends here: it is recorded as a fault on the
        // journal and the caller gets false.
        try {
            return upsert(*journal, InventoryDocumentRecord {documentId, title, subtitle, body});
        } catch (const std::exception& e) {
            journal->fault(e.what());
        } catch (...) {
            journal->fault("journal update raised an unknown error");
        }
        return false;
    }
    if (m_component || documentId.empty())
        return false;
    for (auto& document : m_documents) {
        // A known id is overwritten in place and keeps its position. The false says that no
        // document was added, not that the write failed.
        if (document.documentId == documentId) {
            document.title = title;
            document.subtitle = subtitle;
            document.body = body;
            return false;
        }
    }
    m_documents.push_back(InventoryDocumentRecord {documentId, title, subtitle, body});
    return true;
}

bool InventoryView::finishItemRestore(GameComponent& component, bool restoreSlots, bool restoreRecords)
{
    const auto& type = component.getType();
    // Stock and records go over in one call only if the component is live and has both callbacks.
    // Otherwise just the slots are handed over, restoreRecords has no effect and m_records stays
    // filled.
    const bool servesRecords = component.isLive() && type->inventoryStock && type->inventoryRecords;
    if (!servesRecords) {
        if (restoreSlots && !component.replaceStock(m_slots))
            return false;
    } else if (restoreSlots || restoreRecords) {
        // A null pointer marks the part that is not being restored. A refusal returns before
        // anything local is cleared, so the staged state is still there.
        if (!component.replaceInventoryState(
                restoreSlots ? &m_slots : nullptr, restoreRecords ? &m_records : nullptr))
            return false;
        m_records.clear();
    }
    // Blanks each slot rather than clearing the vector, so the slot count stays.
    for (auto& slot : m_slots)
        slot = SDK::InventoryStack {};
    return true;
}

// The entity and component pointers are left out on purpose: each view stays with its owner and
// only the contents change sides.
void InventoryView::swapState(InventoryView& other)
{
    std::swap(m_itemUseService, other.m_itemUseService);
    std::swap(m_slots, other.m_slots);
    std::swap(m_records, other.m_records);
    std::swap(m_documents, other.m_documents);
}

InventoryView* InventoryAccess::direct(Entity* entity)
{
    if (!entity || !entity->getScene() || entity->isDestroyed() || entity->isEditorOnly()
        || entity->getScene()->isPendingDestroy(entity))
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        // Entities also hold components of other kinds; the cast gives null for those and the
        // search goes on.
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (game && game->isLive() && game->getType()->inventoryStock)
            return game->inventoryAccess();
    }
    return nullptr;
}

} // namespace Solvarin
