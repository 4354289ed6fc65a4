/*
 * Gives an entity's item slots, item records and documents one interface over two kinds of
 * storage: a module component or the view's own members. Each call chooses the side through
 * servesSlots and servesRecords, so a component may serve the slots while the records stay local;
 * documents go to the entity's journal component when there is one. Item edits that touch both
 * slots and records pass through writeItemAndRecord, which changes local records only after the
 * slot write has succeeded. Component records are read through a stamped cache and edited on a
 * copy. The InventoryAccess functions at the end lead from an entity or handle to the view of its
 * stock component.
 */
#include "Modules/Components/InventoryView.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/SVValue.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Modules/Services/Actors/ModuleInventoryKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace Solvarin {
namespace {

// Size of a local inventory whose item-use service offers no usable slot chooser.
constexpr size_t kDefaultSlotCount = 4;
constexpr size_t kMaxServiceNameBytes = 160;
// slotForNewItem keeps one occupancy bit per slot in a uint32_t, so a larger slot count would
// shift past the mask.
constexpr uint32_t kMaxServiceSlots = 32;

// Both parts must be blank. A slot that keeps an id with count 0 is not empty here, although it
// counts as unoccupied in slotForNewItem.
bool emptySlot(const SDK::InventoryStack& slot)
{
    return slot.id.empty() && slot.count == 0;
}

// The first slot holding the id with a count above 0.
InventoryView::Slots::iterator findFilled(InventoryView::Slots& slots, const std::string& id)
{
    return std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.id == id && s.count > 0; });
}

// The entity's version-5 item-use service when it offers a slot chooser for 1 to 32 slots.
const SVItemUseService* slotChooser(Entity* entity, const std::string& service)
{
    if (!entity || service.empty())
        return nullptr;
    const auto* table = static_cast<const SVItemUseService*>(
        ModuleHost::projectService(handleFor(entity), service.c_str(), 5, sizeof(SVItemUseService)));
    // The header is checked before the other fields are read, so a table of another size or
    // version is turned down without touching its callback.
    if (!table || table->header.size != sizeof(SVItemUseService) || table->header.version != 5
        || !table->chooseSlot || table->slotCount < 1 || table->slotCount > kMaxServiceSlots)
        return nullptr;
    return table;
}

} // namespace

// A null component makes the view purely local: the slots, records and documents then live in its
// own members, starting with four empty slots.
InventoryView::InventoryView(Entity* entity, GameComponent* component)
    : m_entity(entity)
    , m_component(component)
    , m_slots(kDefaultSlotCount)
{
}

InventoryView::~InventoryView() = default;

// A local view answers 0, which InventoryAccess::resolve rejects, so a handle made from such a
// view never resolves.
uint64_t InventoryView::getInstanceId() const
{
    return m_component ? m_component->getInstanceId() : 0;
}

bool InventoryView::isRemovalPending() const
{
    return m_component && m_component->isRemovalPending();
}

bool InventoryView::servesSlots() const
{
    return m_component && m_component->hasInventoryStock();
}

bool InventoryView::servesRecords() const
{
    return m_component && m_component->hasInventoryRecords();
}

GameComponent* InventoryView::stockProvider() const
{
    return servesSlots() ? m_component : nullptr;
}

// With a component, its field is the source and m_itemUseService only mirrors the last read, so
// the returned text may change on the next call. A failed read, another value kind, a null text or
// a name over 160 bytes yields an empty name.
const std::string& InventoryView::getItemUseService()
{
    if (m_component) {
        SVValue value;
        // The scan stops at 161 bytes: a longer or unterminated text answers 161 and fails the
        // limit without being read further.
        if (m_component->readValue("itemUseService", value) && value.kind == SVValueText && value.text
            && strnlen(value.text, kMaxServiceNameBytes + 1) <= kMaxServiceNameBytes)
            m_itemUseService = value.text;
        else
            m_itemUseService.clear();
    }
    return m_itemUseService;
}

// Refused when a component exists, since the name then comes from its field. Otherwise the slot
// array is resized to the service's slot count, or to four without a chooser. Going from six slots
// to four with items in slots 0 and 5 keeps slot 0 and moves the last item to slot 1.
bool InventoryView::setItemUseService(const std::string& name)
{
    if (m_component)
        return false;
    const SVItemUseService* service = slotChooser(m_entity, name);
    const size_t wanted = service ? service->slotCount : kDefaultSlotCount;
    if (m_slots.size() != wanted) {
        // The new layout is built aside, so running out of room returns false with both the old
        // slots and the old service name still in place.
        Slots slots(wanted);
        std::copy_n(m_slots.begin(), std::min(wanted, m_slots.size()), slots.begin());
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

bool InventoryView::readStock(Slots& out)
{
    if (servesSlots())
        return m_component->readStock(out);
    out = m_slots;
    return true;
}

// Local slots are swapped, so the caller's vector then holds the previous contents; writeSlots
// moves instead and is for callers that drop their vector.
bool InventoryView::replaceStock(Slots& slots)
{
    if (servesSlots())
        return m_component->replaceStock(slots);
    std::swap(m_slots, slots);
    return true;
}

bool InventoryView::writeSlots(Slots& slots)
{
    if (servesSlots())
        return m_component->replaceStock(slots);
    m_slots = std::move(slots);
    return true;
}

// If several slots hold the same id, emplace keeps the count of the first one, matching the local
// lookup in getItemCount. A failed stock read gives an empty map.
std::unordered_map<std::string, int32_t> InventoryView::getItems()
{
    std::unordered_map<std::string, int32_t> items;
    Slots slots;
    if (!readStock(slots))
        return items;
    for (const auto& slot : slots) {
        if (!slot.id.empty() && slot.count > 0)
            items.emplace(slot.id, slot.count);
    }
    return items;
}

// The position in the result is the slot index, so empty slots stay in the list as empty strings.
std::vector<std::string> InventoryView::getItemSlots()
{
    std::vector<std::string> ids;
    Slots slots;
    if (!readStock(slots))
        return ids;
    ids.reserve(slots.size());
    for (auto& slot : slots)
        ids.push_back(std::move(slot.id));
    return ids;
}

int32_t InventoryView::getItemCount(const std::string& id)
{
    if (id.empty())
        return 0;
    if (servesSlots())
        return m_component->stockQuantity(id);
    const auto it = findFilled(m_slots, id);
    return it == m_slots.end() ? 0 : it->count;
}

// Answers slots.size() when no slot can be given. A chooser's refusal is final: there is no
// fallback to the first free slot while a service with a chooser is active.
size_t InventoryView::slotForNewItem(const Slots& slots, const std::string& id)
{
    if (const SVItemUseService* service = slotChooser(m_entity, getItemUseService())) {
        // The chooser reasons about service->slotCount slots, so its answer has no meaning for a
        // stock of another size.
        if (slots.size() != service->slotCount)
            return slots.size();
        // Bit i stands for slot i: with items in slots 0 and 2 the mask is 1 + 4 = 5.
        uint32_t occupied = 0;
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].count != 0)
                occupied |= 1u << i;
        }
        int32_t answer = -1;
        try {
            // The name in m_itemUseService is current because getItemUseService refreshed it at
            // the top of this method.
            Modules::Host::query(m_itemUseService,
                [&] { answer = service->chooseSlot(id.c_str(), occupied, service->slotCount); });
        } catch (const ModuleLoadError&) {
            return slots.size();
        }
        // The negative test must come before the cast, which would turn -1 into a huge index. An
        // answer that names a slot still carrying an id or a count is refused too.
        if (answer < 0 || static_cast<size_t>(answer) >= slots.size() || !emptySlot(slots[size_t(answer)]))
            return slots.size();
        return size_t(answer);
    }
    // Without a chooser only the count matters, so a slot with count 0 and a leftover id is
    // reused. The end iterator becomes slots.size(), the "no slot" answer.
    const auto free = std::find_if(slots.begin(), slots.end(), [](const auto& s) { return s.count == 0; });
    return size_t(free - slots.begin());
}

// A null pointer leaves that part unchanged. Where the state is local the arguments are swapped
// in, so the caller's objects receive the old state.
bool InventoryView::replaceItemState(Slots* slots, RecordMap* records)
{
    if (!servesSlots()) {
        if (slots)
            std::swap(m_slots, *slots);
        if (records)
            std::swap(m_records, *records);
        return true;
    }
    // A component that serves both parts gets them in a single call rather than as two separate
    // writes.
    if (records && servesRecords())
        return m_component->replaceInventoryState(slots, records);
    // The stock goes first because the component can refuse it; the local records are swapped only
    // after that, so a refusal leaves them as they were.
    if (slots && !m_component->replaceStock(*slots))
        return false;
    if (records)
        std::swap(m_records, *records);
    return true;
}

// The count is the new total, not a difference; zero or less empties the slot. placeNew decides
// whether an item without a slot is placed by slotForNewItem or goes to the first empty slot.
bool InventoryView::writeItemCount(const std::string& id, int32_t count, bool placeNew, RecordMap* records)
{
    // Local slots change in place: every refusal below comes before the first change.
    const bool served = servesSlots();
    Slots read;
    if (served && !readStock(read))
        return false;
    // For a local inventory this is m_slots itself, so edits take effect at once and the write
    // lambda passes null for the slots; a served stock is edited in a copy and sent back.
    Slots& slots = served ? read : m_slots;
    const auto write
        = [&] { return served ? replaceItemState(&slots, records) : replaceItemState(nullptr, records); };
    // Matches the id at any count, so a slot left at count 0 is filled again instead of the item
    // taking a second slot.
    const auto held = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.id == id; });
    if (count <= 0) {
        // There is no slot to empty, but the caller may still have removed a record that must be
        // written.
        if (held == slots.end())
            return records ? writeRecords(*records) : true;
        *held = SDK::InventoryStack {};
        return write();
    }
    if (held != slots.end()) {
        held->count = count;
        return write();
    }
    const size_t target = placeNew
        ? slotForNewItem(slots, id)
        : size_t(std::find_if(slots.begin(), slots.end(), emptySlot) - slots.begin());
    if (target >= slots.size())
        return false;
    slots[target] = SDK::InventoryStack {id, count};
    return write();
}

// Runs the edit at most once. Served records are edited in a copy that travels with the slots.
bool InventoryView::writeItemAndRecord(
    const std::string& id, int32_t count, bool placeNew, const std::function<void(RecordMap&)>& edit)
{
    if (servesRecords()) {
        RecordMap records;
        if (!copyRecords(records))
            return false;
        edit(records);
        return writeItemCount(id, count, placeNew, &records);
    }
    // Local records change in place once the slots are written: nothing to copy, nothing half-done.
    if (!writeItemCount(id, count, placeNew, nullptr))
        return false;
    edit(m_records);
    return true;
}

// Sets an absolute count. Below 1 both slot and record go; otherwise the record is created if
// needed, and only a missing display name is filled in, with the id.
bool InventoryView::setItemCount(const std::string& id, int32_t count)
{
    if (id.empty())
        return false;
    return writeItemAndRecord(id, count, false, [&](RecordMap& records) {
        if (count < 1) {
            records.erase(id);
            return;
        }
        SDK::InventoryRecord& record = records[id];
        record.id = id;
        if (record.displayName.empty())
            record.displayName = id;
    });
}

// Adds to the held count and updates the record. Empty display name, description, category or icon
// path keep the stored text, while the flags, key settings and use audio are overwritten on each
// call, even by an empty audio name.
bool InventoryView::addItem(const std::string& id, int32_t count, const std::string& displayName,
    const std::string& description, const std::string& category, const std::string& iconPath, bool usable,
    bool inspectable, Entity* source, bool keyItem, SDK::KeyItemUsageMode keyUsageMode, int32_t keyMaxUses,
    bool allowDiscardWhenObsolete, bool consumeOnUse, const std::string& useAudioFile)
{
    if (count <= 0 || id.empty())
        return false;
    // The sum is formed in 64 bits: 2147483647 held plus 1 gives 2147483648, which is refused
    // instead of overflowing int32_t.
    const int64_t total = int64_t(getItemCount(id)) + count;
    if (total > std::numeric_limits<int32_t>::max())
        return false;
    return writeItemAndRecord(id, int32_t(total), true, [&](RecordMap& records) {
        SDK::InventoryRecord& record = records[id];
        record.id = id;
        for (const auto& [field, value] :
            {std::pair {&record.displayName, &displayName}, {&record.description, &description},
                {&record.category, &category}, {&record.iconPath, &iconPath}}) {
            if (!value->empty())
                *field = *value;
        }
        record.usable = usable;
        record.consumeOnUse = consumeOnUse;
        record.useAudioFile = useAudioFile;
        record.inspectable = inspectable;
        record.keyItem = keyItem;
        record.keyUsageMode = keyUsageMode;
        record.keyMaxUses = std::max(keyMaxUses, 1);
        record.allowDiscardWhenObsolete = allowDiscardWhenObsolete;
        // An item keeps the entity it was first taken from while that entity lives.
        if (source && !resolveSource(record.sourceHandle))
            record.sourceHandle = captureSource(source);
    });
}

// Takes the whole amount or nothing. Removing 2 of 5 leaves 3 and does not touch the record;
// removing all 5 clears the slot and erases the record.
bool InventoryView::removeItem(const std::string& id, int32_t count)
{
    if (count <= 0 || id.empty())
        return false;
    const int32_t present = getItemCount(id);
    if (present < count)
        return false;
    if (count < present)
        return writeItemCount(id, present - count, false, nullptr);
    return writeItemAndRecord(id, 0, false, [&](RecordMap& records) { records.erase(id); });
}

bool InventoryView::moveItemToSlot(const std::string& id, size_t slot)
{
    Slots slots;
    if (id.empty() || !readStock(slots) || slot >= slots.size())
        return false;
    const auto held = findFilled(slots, id);
    if (held == slots.end())
        return false;
    if (size_t(held - slots.begin()) == slot)
        return true;
    // An item already in the target slot moves to the slot this one leaves, so nothing is
    // displaced or lost.
    std::swap(*held, slots[slot]);
    return writeSlots(slots);
}

// Reorders the existing stacks and never creates one: unknown ids are ignored, and unlisted stacks
// fill the gaps in their old order. Slots a, b, c, empty with the order c, "", a become c, b, a,
// empty.
void InventoryView::setItemSlots(const std::vector<std::string>& order)
{
    Slots old;
    if (!readStock(old))
        return;
    Slots slots(old.size());
    for (size_t i = 0; i < std::min(old.size(), order.size()); ++i) {
        if (order[i].empty())
            continue;
        const auto it = findFilled(old, order[i]);
        if (it == old.end())
            continue;
        // Blanking the source keeps a repeated id in the order from duplicating the stack, and
        // keeps the second pass from placing it again.
        slots[i] = *it;
        *it = SDK::InventoryStack {};
    }
    // Each placed stack was blanked in the old list, so placed and remaining stacks together fit
    // the same number of slots.
    size_t cursor = 0;
    for (const auto& slot : old) {
        if (emptySlot(slot))
            continue;
        while (cursor < slots.size() && !emptySlot(slots[cursor]))
            ++cursor;
        if (cursor == slots.size())
            break;
        slots[cursor++] = slot;
    }
    writeSlots(slots);
}

void InventoryView::clear()
{
    Slots slots;
    if (!readStock(slots))
        return;
    for (auto& slot : slots)
        slot = SDK::InventoryStack {};
    // An empty map erases the records; a null pointer would leave them as they are.
    RecordMap none;
    if (!replaceItemState(&slots, &none))
        return;
    // Documents and journal are cleared only once the item state has been accepted, so a refusal
    // leaves them intact.
    m_documents.clear();
    if (GameComponent* journal = GameModules::journal(m_entity))
        journal->clearJournal();
}

// Needs a component. The cache is reused while both the instance id and the component's state
// counter match the stamp; comparing the id too keeps a different component with an equal counter
// from matching.
bool InventoryView::refreshRecords()
{
    const uint64_t id = m_component->getInstanceId();
    const uint64_t counter = m_component->inventoryStateCounter();
    if (m_cacheRead && id == m_stampComponent && counter == m_stampCounter)
        return true;
    // The counter was taken before this read, so if it advances meanwhile, the older stamp makes
    // the next call read again.
    if (!m_component->readInventoryRecords(m_cache))
        return false;
    m_stampComponent = id;
    m_stampCounter = counter;
    m_cacheRead = true;
    return true;
}

// Null means that the component's records could not be read; local records are never null. Writers
// need this difference, which getItemRecords hides behind an empty map.
const InventoryView::RecordMap* InventoryView::currentItemRecords()
{
    if (!servesRecords())
        return &m_records;
    return refreshRecords() ? &m_cache : nullptr;
}

const InventoryView::RecordMap& InventoryView::getItemRecords()
{
    static const RecordMap s_none;
    const RecordMap* records = currentItemRecords();
    return records ? *records : s_none;
}

// The pointer leads into the cache or the local map, so do not keep it across a record write or a
// later refresh.
const SDK::InventoryRecord* InventoryView::getItemRecord(const std::string& id)
{
    const RecordMap& records = getItemRecords();
    const auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
}

// Editing a copy leaves the cache matching its stamp until the component has taken the change.
bool InventoryView::copyRecords(RecordMap& out)
{
    const RecordMap* records = currentItemRecords();
    if (!records)
        return false;
    out = *records;
    return true;
}

bool InventoryView::writeRecords(RecordMap& records)
{
    if (servesRecords())
        return m_component->replaceInventoryState(nullptr, &records);
    std::swap(m_records, records);
    return true;
}

// Creates the record when the id has none, even if no slot holds the item. The metadata setters
// below rely on this and change only their own fields.
bool InventoryView::writeRecord(
    const std::string& id, const std::function<void(SDK::InventoryRecord&)>& change)
{
    if (id.empty())
        return false;
    const auto edit = [&](RecordMap& records) {
        SDK::InventoryRecord& record = records[id];
        record.id = id;
        change(record);
    };
    if (!servesRecords()) {
        edit(m_records);
        return true;
    }
    RecordMap records;
    if (!copyRecords(records))
        return false;
    edit(records);
    return writeRecords(records);
}

// Unlike addItem, empty texts here replace the stored ones: the display name falls back to the id
// and the category to "Key Item".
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
        // NaN needs its own test because std::max(NaN, 0.0f) returns its first argument, as the
        // comparison with NaN is false.
        r.healingAmount = std::isnan(healingAmount) ? 0.0f : std::max(healingAmount, 0.0f);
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

bool InventoryView::markItemUsed(const std::string& id)
{
    const uint64_t self = handleFor(m_entity);
    return Modules::Actors::inventoryKeyAction(
        self, self, getInstanceId(), id, Modules::Actors::InventoryKeyAction::Use);
}

// Stored handles are checked anew on each use, so a source that no longer resolves, sits in
// another scene or is editor-only reads as null.
Entity* InventoryView::resolveSource(uint64_t handle) const
{
    if (!m_entity || !m_entity->getScene() || handle == 0)
        return nullptr;
    Entity* entity = ModuleHost::resolveWritable(handle);
    if (!entity || entity->getScene() != m_entity->getScene() || entity->isEditorOnly())
        return nullptr;
    return entity;
}

uint64_t InventoryView::captureSource(Entity* entity) const
{
    if (!entity || !m_entity || entity->getScene() != m_entity->getScene())
        return 0;
    const uint64_t handle = handleFor(entity);
    // The handle is kept only if it leads back to the same entity under the rules of
    // resolveSource; otherwise 0 records no source.
    return resolveSource(handle) == entity ? handle : 0;
}

Entity* InventoryView::getItemSourceEntity(const std::string& id)
{
    const SDK::InventoryRecord* record = getItemRecord(id);
    return record ? resolveSource(record->sourceHandle) : nullptr;
}

uint64_t InventoryView::getItemSourceHandle(const std::string& id)
{
    const SDK::InventoryRecord* record = getItemRecord(id);
    return record && resolveSource(record->sourceHandle) ? record->sourceHandle : 0;
}

// Handle 0 clears the source; another handle must resolve now. Unlike the other setters, this one
// requires an existing record.
bool InventoryView::setItemSourceHandle(const std::string& id, uint64_t handle)
{
    if (id.empty() || !getItemRecord(id) || (handle != 0 && !resolveSource(handle)))
        return false;
    return writeRecord(id, [&](SDK::InventoryRecord& r) { r.sourceHandle = handle; });
}

// Without a journal, only a view without a component stores documents. There, true means a new
// document was added; a known id gets its texts replaced and answers false.
bool InventoryView::addDocument(const std::string& documentId, const std::string& title,
    const std::string& subtitle, const std::string& body)
{
    if (GameComponent* journal = GameModules::journal(m_entity)) {
        // The entry borrows the callers' string buffers, which stay valid for the duration of the
        // call.
        const SVJournalEntry entry {documentId.c_str(), title.c_str(), subtitle.c_str(), body.c_str()};
        // A NUL inside a text would cut it short at the boundary.
        for (const std::string* text : {&documentId, &title, &subtitle, &body}) {
            if (text->find('\0') != std::string::npos)
                return false;
        }
        return journal->upsertJournal(entry);
    }
    if (m_component || documentId.empty())
        return false;
    for (auto& document : m_documents) {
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

size_t InventoryView::getDocumentCount()
{
    if (GameComponent* journal = GameModules::journal(m_entity))
        return size_t(journal->journalCount());
    return m_documents.size();
}

// The output is reset first, so an index past the local documents leaves a blank record rather
// than old texts.
bool InventoryView::readDocument(size_t index, InventoryDocumentRecord& out)
{
    out = InventoryDocumentRecord {};
    if (GameComponent* journal = GameModules::journal(m_entity))
        return journal->readJournal(index, out.documentId, out.title, out.subtitle, out.body);
    if (index >= m_documents.size())
        return false;
    out = m_documents[index];
    return true;
}

bool InventoryView::hasDocument(const std::string& documentId)
{
    const size_t count = getDocumentCount();
    InventoryDocumentRecord document;
    for (size_t i = 0; i < count; ++i) {
        if (readDocument(i, document) && document.documentId == documentId)
            return true;
    }
    return false;
}

// Hands the state held in this view to the component. If the component serves no records,
// m_records stays because records are still read from there. A refusal returns before the view's
// own slots and records are cleared.
bool InventoryView::finishItemRestore(GameComponent& component, bool restoreSlots, bool restoreRecords)
{
    if (!component.hasInventoryRecords()) {
        if (restoreSlots && !component.replaceStock(m_slots))
            return false;
    } else if (restoreSlots || restoreRecords) {
        if (!component.replaceInventoryState(
                restoreSlots ? &m_slots : nullptr, restoreRecords ? &m_records : nullptr))
            return false;
        m_records.clear();
    }
    // Slots are blanked but not removed, so the slot count survives.
    for (auto& slot : m_slots)
        slot = SDK::InventoryStack {};
    return true;
}

// Exchanges only the stored state; each view keeps its entity and component. Dropping the stamp
// forces the next served record lookup to read from the component.
void InventoryView::swapState(InventoryView& other)
{
    std::swap(m_itemUseService, other.m_itemUseService);
    std::swap(m_slots, other.m_slots);
    std::swap(m_records, other.m_records);
    std::swap(m_documents, other.m_documents);
    m_cache.clear();
    m_stampComponent = 0;
    m_stampCounter = 0;
    m_cacheRead = false;
}

namespace {

bool qualifies(const Entity* entity)
{
    return entity && entity->getScene() && !entity->isDestroyed() && !entity->isEditorOnly();
}

} // namespace

InventoryView* InventoryAccess::direct(Entity* entity)
{
    if (!qualifies(entity))
        return nullptr;
    GameComponent* component = GameModules::inventoryStock(entity);
    return component ? component->inventoryAccess() : nullptr;
}

// The nearest entity wins, starting with the given one. Ancestors that do not qualify or have no
// stock component are passed over, and the walk goes on.
InventoryView* InventoryAccess::find(Entity* entity)
{
    for (Entity* e = entity; e; e = e->getParent()) {
        if (InventoryView* view = direct(e))
            return view;
    }
    return nullptr;
}

InventoryView* InventoryAccess::resolve(const SVComponentHandle& handle)
{
    if (handle.component == 0)
        return nullptr;
    Entity* entity = ModuleHost::resolveWritable(handle.entity);
    if (!qualifies(entity))
        return nullptr;
    GameComponent* component = GameModules::inventoryStock(entity);
    // The entity alone is not enough: the instance id must match too, so a handle to an earlier
    // stock component does not reach the one that took its place.
    return component && component->getInstanceId() == handle.component ? component->inventoryAccess()
                                                                       : nullptr;
}

SVComponentHandle InventoryAccess::handle(const InventoryView* view)
{
    if (!view)
        return SVComponentHandle {0, 0};
    return SVComponentHandle {handleFor(view->getEntity()), view->getInstanceId()};
}

InventoryView* InventoryAccess::legacy(Entity* /*entity*/)
{
    return nullptr;
}

} // namespace Solvarin
