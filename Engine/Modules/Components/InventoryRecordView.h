#pragma once

#include "Gameplay/Quests/InventoryRecords.h"
#include "Modules/SDK/SolvarinModule.h"

#include <vector>

namespace Solvarin::SDK {

/// The C form of a record for the module boundary. It points into `record` and, for its audio
/// variants, into `variants` (filled here): both must outlive the view.
SVInventoryRecordView inventoryRecordView(const InventoryRecord& record, std::vector<const char*>& variants);
/// The record a view describes; the view must pass the boundary's checks (valid texts, counts and flags).
InventoryRecord inventoryRecord(const SVInventoryRecordView& view);

} // namespace Solvarin::SDK
