#pragma once

#include "Gameplay/InventoryRecords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Entity;
class GameComponent;

/// One module inventory presented as ordered item slots, item records and
/// documents. A bound view belongs to its `GameComponent`; a detached view
/// (no component) keeps all its state locally and is used to stage a restore.
/// Scene execution thread only; failures are false or empty results.
class InventoryView {
public:
    using RecordMap = std::unordered_map<std::string, SDK::InventoryRecord>;

    /// A new view has four empty slots.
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

    /// Refreshes the name from the component's "itemUseService" value (bound
    /// views: a text of at most 160 bytes, anything else empties it) and returns it.
    const std::string& getItemUseService();
    /// Configures a detached view's slot layout from the named item-use
    /// service. False for a bound view, or when shrinking leaves a filled slot
    /// without an empty place.
    bool setItemUseService(const std::string& name);

    /// Filled slots as id → count (first slot wins for a repeated id).
    std::unordered_map<std::string, int32_t> getItems() const;
    /// Id of every slot in order; empty strings for empty slots.
    std::vector<std::string> getItemSlots() const;
    /// The view's own slots, records and documents (all of a detached view's state).
    const std::vector<SDK::InventoryStack>& getLocalSlots() const { return m_slots; }
    const RecordMap& getLocalRecords() const { return m_records; }
    const std::vector<InventoryDocumentRecord>& getLocalDocuments() const { return m_documents; }

    /// Sets an item's count: below 1 empties its slot and drops its record; a
    /// new item takes the first empty slot (false when there is none).
    bool setItemCount(const std::string& id, int32_t count);
    /// Record writes; false for an empty id. An empty display name becomes
    /// the id, an empty category "Key Item"; counts and amounts are kept at
    /// their floors (max uses 1, uses 0, healing 0).
    bool setItemMetadata(const std::string& id, const std::string& displayName,
        const std::string& description, const std::string& category, const std::string& iconPath, bool usable,
        bool inspectable);
    bool setItemKeyMetadata(const std::string& id, bool keyItem, SDK::KeyItemUsageMode mode,
        int32_t keyMaxUses, bool allowDiscardWhenObsolete);
    bool setItemUseMetadata(const std::string& id, bool consumeOnUse, const std::string& useAudioFile);
    bool setItemHealingMetadata(
        const std::string& id, float healingAmount, std::vector<std::string> variants);
    bool setItemUsageState(const std::string& id, int32_t keyUses, bool obsolete);
    /// Reorders the slots: named ids first at their positions, the others
    /// after them in their old order. The slot count stays.
    void setItemSlots(const std::vector<std::string>& order);
    /// Upserts into the entity's journal when it has one; otherwise stages the
    /// document locally (false for a bound view, an empty id, or an update).
    bool addDocument(const std::string& documentId, const std::string& title, const std::string& subtitle,
        const std::string& body);

    /// Hands a detached view's slots and/or records to a module component,
    /// then empties the local slots. False when the module refuses.
    bool finishItemRestore(GameComponent& component, bool restoreSlots, bool restoreRecords);
    /// Exchanges item-use service, slots, records and documents with `other`.
    void swapState(InventoryView& other);

private:
    bool writeRecord(const std::string& id, const std::function<void(SDK::InventoryRecord&)>& change);

    Entity* m_entity = nullptr;
    GameComponent* m_component = nullptr;
    std::string m_itemUseService;
    std::vector<SDK::InventoryStack> m_slots;
    RecordMap m_records;
    std::vector<InventoryDocumentRecord> m_documents;
};

/// Finds inventory views of entities.
class InventoryAccess {
public:
    InventoryAccess() = delete;

    /// The view of the entity's inventory component (its first live game
    /// component with inventory stock callbacks), or null; null when the entity
    /// has no scene, is destroyed, being destroyed or editor-only.
    static InventoryView* direct(Entity* entity);
};

} // namespace Solvarin
