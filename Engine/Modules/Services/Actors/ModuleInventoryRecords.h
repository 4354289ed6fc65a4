#pragma once

#include <cstdint>

struct SVComponentHandle;
struct SVLegacyInventoryItemsService;

namespace Solvarin {
class InventoryView;
}

/// "Solvarin.LegacyInventoryItems": modules add, inspect and change the items of another entity's inventory.
namespace Solvarin::Modules::Actors {

/// The inventory view a module names: owner and inventory entity writable, not editor-only, in one
/// scene; else null.
InventoryView* itemInventory(uint64_t owner, const SVComponentHandle& inventory);
/// "Solvarin.LegacyInventoryItems" version 1 / version 2 (built on first use).
const SVLegacyInventoryItemsService* inventoryItems();
const SVLegacyInventoryItemsService* inventoryItemsV2();

} // namespace Solvarin::Modules::Actors
