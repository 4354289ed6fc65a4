#pragma once

#include <cstdint>
#include <string>

struct SVLockItemRequest;

/// Key actions on inventory items and the lock tests that take them.
namespace Solvarin::Modules::Actors {

/// What `inventoryKeyAction` does with an item.
enum class InventoryKeyAction : uint32_t {
    Use = 0,
    /// Whether the item may be discarded; changes nothing.
    QueryDiscard = 1,
    Discard = 2,
};
/// A key action of `actor` on an item of the inventory component `inventoryComponent` of `owner`:
/// the inventory's version-3 item-use service decides when it names one; otherwise a use needs a
/// held key item (its uses rise by one; it becomes obsolete when it already was, is single-use or
/// reaches its maximum), and discarding needs an obsolete item that allows it. False when re-entered,
/// for entities that are not live, editor-only or in different scenes, an empty id, no inventory
/// view, or anything thrown. Scene execution thread.
bool inventoryKeyAction(uint64_t actor, uint64_t owner, uint64_t inventoryComponent,
    const std::string& itemId, InventoryKeyAction action);
/// A lock test of `owner`: 0 refused (re-entered, a null id, a refusing item-use service), 1 wrong or
/// no item offered, 2 right item not held or no inventory, 3 right item held (with `apply`, used: the
/// key marked used or, with consume, one removed; 0 when that fails). The inventory's version-4
/// item-use service decides when it names one. Scene execution thread.
int32_t inventoryLockItem(uint64_t owner, const SVLockItemRequest& request, bool apply);

} // namespace Solvarin::Modules::Actors
