// Key actions on inventory items: using a key, and asking for or performing the discard of a used-up one.
#include "Modules/ModuleHost.h"

#include "Modules/InventoryView.h"
#include "Modules/ModuleCall.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <limits>

namespace Solvarin {
namespace {

// Set while an item-use service runs on this thread, so a service that calls inventoryKeyAction
// again is refused instead of recursing.
thread_local bool t_keyActionRunning = false;

// Resolves a handle to an entity that may be written to, treating editor-only entities as absent.
Entity* liveEntity(uint64_t handle)
{
    Entity* entity = ModuleHost::resolveWritable(handle);
    return entity && !entity->isEditorOnly() ? entity : nullptr;
}

// The built-in rule, without an item-use service.
bool builtInKeyAction(InventoryView& view, const std::string& id, ModuleHost::InventoryKeyAction action)
{
    const SDK::InventoryRecord* found = view.getItemRecord(id);
    const int32_t held = view.getItemCount(id);
    if (!found || held <= 0)
        return false;
    // Copied, so the checks below do not depend on the view's own storage.
    const SDK::InventoryRecord record = *found;
    if (action == ModuleHost::InventoryKeyAction::Use) {
        if (!record.keyItem)
            return false;
        // The count stops at the largest int32_t instead of overflowing. With keyMaxUses 3 and two
        // earlier uses, this use makes 3 and the key becomes obsolete. A limit of zero or less
        // counts as 1, so the first use retires the key. An already obsolete key stays obsolete.
        const int32_t uses = record.keyUses < std::numeric_limits<int32_t>::max() ? record.keyUses + 1 : record.keyUses;
        const bool obsolete = record.obsolete || record.keyUsageMode == SDK::KeyItemUsageMode::SingleUse
            || uses >= std::max(record.keyMaxUses, 1);
        return view.setItemUsageState(id, uses, obsolete);
    }
    if (!record.obsolete || !record.allowDiscardWhenObsolete)
        return false;
    // A query stops here without changing anything; a discard removes the whole held count.
    return action == ModuleHost::InventoryKeyAction::QueryDiscard || view.removeItem(id, held);
}

} // namespace

bool ModuleHost::inventoryKeyAction(
    uint64_t actor, uint64_t owner, uint64_t inventoryComponent, const std::string& itemId, InventoryKeyAction action)
{
    if (t_keyActionRunning || itemId.empty())
        return false;
    try {
        Entity* actorEntity = liveEntity(actor);
        Entity* ownerEntity = liveEntity(owner);
        if (!actorEntity || !ownerEntity || actorEntity->getScene() != ownerEntity->getScene())
            return false;
        const SVComponentHandle inventory {owner, inventoryComponent};
        InventoryView* view = InventoryAccess::resolve(inventory);
        if (!view)
            return false;
        const std::string service = view->getItemUseService();
        const auto* table = service.empty()
            ? nullptr
            : static_cast<const SVItemUseService*>(projectService(owner, service.c_str(), 3, 56));
        // The built-in rule applies both when the inventory names no service and when the named
        // one is not found.
        if (!table)
            return builtInKeyAction(*view, itemId, action);
        const SVItemKeyActionFn call = action == InventoryKeyAction::Use ? table->use
            : action == InventoryKeyAction::QueryDiscard                 ? table->canDiscard
                                                                         : table->discard;
        if (!call || itemId.size() > 255)
            return false;
        // Starts as a refusal, which stands if the call does not get to assign an answer.
        int answer = 0;
        {
            Scene::IterationScope bracket(*ownerEntity->getScene());
            t_keyActionRunning = true;
            // Clears the flag even when the call throws. As the later local it is destroyed before
            // the iteration scope ends.
            struct Reset {
                ~Reset() { t_keyActionRunning = false; }
            } reset;
            ModuleCall::query(service,
                [&] { answer = call(gameHostAPI(), actor, owner, inventoryComponent, itemId.c_str()); });
        }
        // Only exactly 1 means yes. The service may have removed the inventory, so it is resolved
        // again and the earlier `view` is not used after the call.
        return answer == 1 && InventoryAccess::resolve(inventory) != nullptr;
    } catch (...) {
        return false;
    }
}

} // namespace Solvarin
