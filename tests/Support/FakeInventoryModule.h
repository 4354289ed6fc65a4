#pragma once

// An in-test module inventory: stock, record and journal callbacks registered through the module loader
// as a game module would, backed by plain state the test inspects and steers.

#include "Modules/Components/GameComponentType.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SolvarinTest {

struct FakeInventory {
    /// What the module holds.
    std::vector<Solvarin::SDK::InventoryStack> slots = std::vector<Solvarin::SDK::InventoryStack>(4);
    std::map<std::string, Solvarin::SDK::InventoryRecord> records;
    std::vector<Solvarin::InventoryDocumentRecord> journal;
    /// The "itemUseService" field.
    std::string service;
    /// Set before `makeInventoryType`: the type has a runtime field "records" that carries the records'
    /// ids, display names, key uses and obsolete flags as JSON text, as a module keeps them in checkpoints.
    bool checkpointRecords = false;
    std::string recordsText;

    /// Every callback answers 0 / every callback throws a non-standard exception.
    bool refuse = false;
    bool raise = false;
    /// Answered by the journal count instead of the journal's size, when set.
    std::optional<uint64_t> journalCount;
    /// Replaces what the record read hands to the visitor (the record views' texts must outlive the read).
    std::function<int(void* context, int (*visitor)(void*, const SVInventoryRecordView*))> readRecords;
    /// Changes the slots a stock read reports, after they were filled.
    std::function<void(SVInventoryStockEntry* entries, uint64_t* count)> tamperStock;
    /// Runs inside every callback (to try re-entering the component).
    std::function<void()> during;

    /// Calls seen: each callback by name, in order.
    std::vector<std::string> calls;
    /// The last state replacement: its mode and what it carried.
    uint32_t lastMode = 0;
    int stateReplacements = 0;
    int stockReplacements = 0;
};

/// A type "<module>.<name>" with stock callbacks, and record and journal callbacks when asked; the
/// instance of every component is `inventory`, which must outlive the type.
std::shared_ptr<Solvarin::GameComponentType> makeInventoryType(FakeInventory& inventory, bool records = true,
    bool journal = false, const std::string& typeId = "test.inventory");

} // namespace SolvarinTest
