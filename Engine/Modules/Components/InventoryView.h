#pragma once

#include "Gameplay/Quests/InventoryRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

struct SVComponentHandle;

namespace Solvarin {

class Entity;
class GameComponent;

/// One module inventory presented as ordered item slots, item records and
/// documents. A bound view belongs to its `GameComponent` and reads and writes
/// the module while the component serves it (module instance, stock callbacks,
/// not faulted, not marked for removal), falling back to its local state
/// otherwise; a detached view (no component) keeps all its state locally and is
/// used to stage a restore. Scene execution thread only; failures are false,
/// null, 0 or empty results.
class InventoryView {
public:
    using RecordMap = std::unordered_map<std::string, SDK::InventoryRecord>;
    using Slots = std::vector<SDK::InventoryStack>;

    /// A new view has four empty slots, no records and no documents.
    InventoryView(Entity* entity, GameComponent* component);
    virtual ~InventoryView();
    InventoryView(const InventoryView&) = delete;
    InventoryView& operator=(const InventoryView&) = delete;

    /// The entity that owns the inventory; not owning.
    Entity* getEntity() const { return m_entity; }
    /// The presented module component; null for a detached view.
    GameComponent* getComponent() const { return m_component; }
    /// The component id; 0 for a detached view.
    uint64_t getInstanceId() const;
    /// The component's queued-for-removal flag; false when detached.
    bool isRemovalPending() const;
    /// The component when it serves slots now, else null.
    GameComponent* stockProvider() const;

    /// Refreshes the name from the component's "itemUseService" value (bound
    /// views: a text of at most 160 bytes, anything else empties it) and returns it.
    const std::string& getItemUseService();
    /// Configures a detached view's slot layout: the slot count of the named
    /// version-5 item-use service, else 4. False for a bound view, or when
    /// shrinking leaves a filled slot without an empty place (nothing changes then).
    bool setItemUseService(const std::string& name);

    /// The slots, from the module or the local ones; false when the module read fails.
    bool readStock(Slots& out);
    /// Writes the slots to the module, or swaps them with the local slots (true).
    bool replaceStock(Slots& slots);
    /// Filled slots as id → count (first slot wins for a repeated id); empty when the read fails.
    std::unordered_map<std::string, int32_t> getItems();
    /// Id of every slot in order, empty strings for empty slots; empty when the read fails.
    std::vector<std::string> getItemSlots();
    /// The count of an item; 0 for an empty id or an item in no slot.
    int32_t getItemCount(const std::string& id);
    /// The slot a new item takes: the item-use service's chooser when the
    /// view's service offers one (its answer checked: in range and empty), else
    /// the first empty slot. `slots.size()` means none.
    size_t slotForNewItem(const Slots& slots, const std::string& id);
    /// Sets the id's count in the slots (0 or below empties its slot; a new id
    /// takes `slotForNewItem` with `placeNew`, else the first empty slot) and
    /// writes the slots together with `records` when given.
    bool writeItemCount(const std::string& id, int32_t count, bool placeNew, RecordMap* records);
    /// Writes slots and/or records (null leaves that part alone) where the view serves them.
    bool replaceItemState(Slots* slots, RecordMap* records);

    /// Sets an item's count: below 1 empties its slot and drops its record; a
    /// new item takes the first empty slot (false when there is none).
    bool setItemCount(const std::string& id, int32_t count);
    /// Adds `count` of an item and writes its record (non-empty texts replace
    /// the record's; the source is kept while it still resolves). False for a
    /// count below 1, an empty id, a total above 2147483647 or no free slot.
    bool addItem(const std::string& id, int32_t count, const std::string& displayName,
        const std::string& description, const std::string& category, const std::string& iconPath, bool usable,
        bool inspectable, Entity* source, bool keyItem, SDK::KeyItemUsageMode keyUsageMode,
        int32_t keyMaxUses, bool allowDiscardWhenObsolete, bool consumeOnUse,
        const std::string& useAudioFile);
    /// Removes `count` of an item; removing all of it also deletes its record.
    /// False for a count below 1, an empty id or fewer held.
    bool removeItem(const std::string& id, int32_t count);
    /// Exchanges the item's slot with slot `slot`. False for an empty id, a slot
    /// out of range or an item in no slot; true without a write when it is there.
    bool moveItemToSlot(const std::string& id, size_t slot);
    /// Reorders the slots: named ids first at their positions, the others
    /// after them in their old order. The slot count stays.
    void setItemSlots(const std::vector<std::string>& order);
    /// Empties every slot (their number stays), every record, the local
    /// documents and the entity's journal.
    void clear();

    /// The records: the module's (read again when the component id or its
    /// inventory state counter changed since the last read) while the component
    /// serves records, else the local ones. An empty map when the module read fails.
    const RecordMap& getItemRecords();
    /// As `getItemRecords`, but null when the module read fails.
    const RecordMap* currentItemRecords();
    /// The id's record, or null.
    const SDK::InventoryRecord* getItemRecord(const std::string& id);
    /// Record writes; false for an empty id or a failed record read. An empty
    /// display name becomes the id, an empty category "Key Item"; counts and
    /// amounts are kept at their floors (max uses 1, uses 0, healing 0).
    bool setItemMetadata(const std::string& id, const std::string& displayName,
        const std::string& description, const std::string& category, const std::string& iconPath, bool usable,
        bool inspectable);
    bool setItemKeyMetadata(const std::string& id, bool keyItem, SDK::KeyItemUsageMode mode,
        int32_t keyMaxUses, bool allowDiscardWhenObsolete);
    bool setItemUseMetadata(const std::string& id, bool consumeOnUse, const std::string& useAudioFile);
    bool setItemHealingMetadata(
        const std::string& id, float healingAmount, std::vector<std::string> variants);
    bool setItemUsageState(const std::string& id, int32_t keyUses, bool obsolete);
    /// Uses a key item through the module host (the view's entity as actor and
    /// owner); false for a detached view.
    bool markItemUsed(const std::string& id);

    /// The entity behind a source handle: live, not editor-only and in the
    /// view entity's scene; else null.
    Entity* resolveSource(uint64_t handle) const;
    /// The entity's module entity handle when it resolves as a source; else 0.
    uint64_t captureSource(Entity* entity) const;
    /// The record's source, while it resolves; null or 0 otherwise.
    Entity* getItemSourceEntity(const std::string& id);
    uint64_t getItemSourceHandle(const std::string& id);
    /// Sets (0 clears) the source of an item that has a record; false for a
    /// non-zero handle that does not resolve.
    bool setItemSourceHandle(const std::string& id, uint64_t handle);

    /// Upserts into the entity's journal when it has one; otherwise stages the
    /// document locally (false for a bound view, an empty id, or an update).
    bool addDocument(const std::string& documentId, const std::string& title, const std::string& subtitle,
        const std::string& body);
    /// The journal's count (at most 128), else the number of local documents.
    size_t getDocumentCount();
    /// Document `index` into `out` (emptied first); false past the end or when the journal refuses.
    bool readDocument(size_t index, InventoryDocumentRecord& out);
    /// True when a document of that id exists.
    bool hasDocument(const std::string& documentId);

    /// The view's own slots, records and documents (all of a detached view's state).
    const Slots& getLocalSlots() const { return m_slots; }
    const RecordMap& getLocalRecords() const { return m_records; }
    const std::vector<InventoryDocumentRecord>& getLocalDocuments() const { return m_documents; }

    /// Hands a detached view's slots and/or records to a module component,
    /// then empties the local slots. False when the module refuses.
    bool finishItemRestore(GameComponent& component, bool restoreSlots, bool restoreRecords);
    /// Exchanges item-use service, slots, records and documents with `other`;
    /// the next record read goes to the module again.
    void swapState(InventoryView& other);

private:
    bool servesSlots() const;
    bool servesRecords() const;
    /// Reads the module's records into the cache when its stamp is stale.
    bool refreshRecords();
    /// The working copy of the current records; false when the read fails.
    bool copyRecords(RecordMap& out);
    /// The record write: the module's state replacement, or a swap into the local records.
    bool writeRecords(RecordMap& records);
    bool writeRecord(const std::string& id, const std::function<void(SDK::InventoryRecord&)>& change);
    /// `writeItemCount` together with a change of the records (`edit`), applied to a copy handed to the
    /// module, or to the local records once the slots are written.
    bool writeItemAndRecord(
        const std::string& id, int32_t count, bool placeNew, const std::function<void(RecordMap&)>& edit);
    bool writeSlots(Slots& slots);

    Entity* m_entity = nullptr;
    GameComponent* m_component = nullptr;
    std::string m_itemUseService;
    Slots m_slots;
    RecordMap m_records;
    RecordMap m_cache;
    uint64_t m_stampComponent = 0;
    uint64_t m_stampCounter = 0;
    bool m_cacheRead = false;
    std::vector<InventoryDocumentRecord> m_documents;
};

/// Finds inventory views of entities.
class InventoryAccess {
public:
    InventoryAccess() = delete;

    /// The view of the entity's inventory component (its first live game
    /// component with inventory stock callbacks; null when that one has no
    /// record callbacks), or null; null when the entity has no scene, is
    /// destroyed or editor-only.
    static InventoryView* direct(Entity* entity);
    /// The first view found on the entity or, failing that, on its ancestors.
    static InventoryView* find(Entity* entity);
    /// The view of the component a module names by handle: the entity's
    /// inventory component when its id matches; null otherwise, for component
    /// id 0 or an entity that is not live or editor-only.
    static InventoryView* resolve(const SVComponentHandle& handle);
    /// {module entity handle, component id} of a view; {0, 0} for null; the
    /// component id is 0 for a detached view.
    static SVComponentHandle handle(const InventoryView* view);
    /// The first component of the entity that is itself an inventory view: no
    /// component type is one, so null.
    static InventoryView* legacy(Entity* entity);
};

} // namespace Solvarin
