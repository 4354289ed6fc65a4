// Key actions on inventory items (using a key, asking for or performing the discard of a used-up one) and
// lock tests. One per-thread flag keeps both from re-entering through a module's item-use service.
#include "Modules/Services/Actors/ModuleInventoryKeys.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Actors/ModuleInventoryRecords.h"

#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Solvarin {
namespace {

// Set only while dispatchKeyService runs a service; both public functions test it on entry. A
// service that calls back into them on the same thread is therefore refused instead of recursing.
// The built-in rule leaves it false, which lets inventoryLockItem call inventoryKeyAction.
thread_local bool t_keyActionRunning = false;

Entity* liveEntity(uint64_t handle)
{
    Entity* entity = ModuleHost::resolveWritable(handle);
    return entity && !entity->isEditorOnly() ? entity : nullptr;
}

// The built-in rule, without an item-use service.
bool builtInKeyAction(InventoryView& view, const std::string& id, Modules::Actors::InventoryKeyAction action)
{
    const SDK::InventoryRecord* found = view.getItemRecord(id);
    const int32_t held = view.getItemCount(id);
    if (!found || held <= 0)
        return false;
    const SDK::InventoryRecord record = *found;
    if (action == Modules::Actors::InventoryKeyAction::Use) {
        if (!record.keyItem)
            return false;
        // The counter stops at the largest int32_t, since adding one there would overflow.
        const int32_t uses
            = record.keyUses < std::numeric_limits<int32_t>::max() ? record.keyUses + 1 : record.keyUses;
        // Obsolete is sticky: once set, a further use keeps it. With keyMaxUses 3 and keyUses 2,
        // uses becomes 3 and the key turns obsolete; with 0 uses it becomes 1 and stays usable. A
        // maximum of 0 or less counts as 1, so the first use finishes the key.
        const bool obsolete = record.obsolete || record.keyUsageMode == SDK::KeyItemUsageMode::SingleUse
            || uses >= std::max(record.keyMaxUses, 1);
        return view.setItemUsageState(id, uses, obsolete);
    }
    if (!record.obsolete || !record.allowDiscardWhenObsolete)
        return false;
    // Both discard actions pass the same test above, so the query predicts the rule the discard
    // applies. The query stops here without a change; the discard removes the whole held count,
    // not one piece.
    return action == Modules::Actors::InventoryKeyAction::QueryDiscard || view.removeItem(id, held);
}

// Runs an item-use service function with the per-thread flag set, inside the scene's iteration.
template <class Call>
void dispatchKeyService(Scene& scene, const std::string& service, Call&& call)
{
    Scene::IterationScope bracket(scene);
    t_keyActionRunning = true;
    // Clears the flag on a throw as well; otherwise this thread would refuse every later key
    // action. Being declared after the scope, it is destroyed first, so the flag is down before
    // the iteration bracket closes.
    struct Reset {
        ~Reset() { t_keyActionRunning = false; }
    } reset;
    Modules::Host::query(service, call);
}

// The values are the return codes of inventoryLockItem, and their unbroken order lets a service's
// answer be checked as a range from Refused to Held.
enum LockAnswer : int32_t { Refused = 0, WrongItem = 1, NotHeld = 2, Held = 3 };

} // namespace

bool Modules::Actors::inventoryKeyAction(uint64_t actor, uint64_t owner, uint64_t inventoryComponent,
    const std::string& itemId, InventoryKeyAction action)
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
            : static_cast<const SVItemUseService*>(ModuleHost::projectService(owner, service.c_str(), 3, 56));
        // Reached both when the inventory names no service and when the named one yields no table.
        if (!table)
            return builtInKeyAction(*view, itemId, action);
        const SVItemKeyActionFn call = action == InventoryKeyAction::Use ? table->use
            : action == InventoryKeyAction::QueryDiscard                 ? table->canDiscard
                                                                         : table->discard;
        // A service that lacks the entry refuses the action; the built-in rule does not step in.
        // The length limit applies to this path only.
        if (!call || itemId.size() > 255)
            return false;
        int answer = 0;
        dispatchKeyService(*ownerEntity->getScene(), service, [&] {
            answer = call(ModuleHost::gameHostAPI(), actor, owner, inventoryComponent, itemId.c_str());
        });
        // The service may have removed the inventory, so the handle is resolved again instead of
        // trusting the earlier view pointer. Only an answer of exactly 1 counts as success.
        return answer == 1 && InventoryAccess::resolve(inventory) != nullptr;
    } catch (...) {
        return false;
    }
}

int32_t Modules::Actors::inventoryLockItem(uint64_t owner, const SVLockItemRequest& request, bool apply)
{
    if (t_keyActionRunning || !request.itemId || !request.requiredItemId)
        return Refused;
    try {
        Entity* ownerEntity = Modules::Host::writableOwner(owner);
        if (!ownerEntity)
            return Refused;
        // A missing inventory is no refusal yet: the item comparison below comes first, so a wrong
        // item answers 1 even without a view.
        InventoryView* view = Modules::Actors::itemInventory(owner, request.inventory);
        const std::string service = view ? view->getItemUseService() : std::string();
        const auto* table = service.empty() ? nullptr
                                            : static_cast<const SVItemUseService*>(ModuleHost::projectService(
                                                request.inventory.entity, service.c_str(), 4, 64));
        if (table) {
            // The bound of 256 keeps the scan short: a 255-byte id gives 255 and passes, while
            // anything longer gives 256 and is refused.
            if (!table->lockItem || strnlen(request.itemId, 256) > 255
                || strnlen(request.requiredItemId, 256) > 255)
                return Refused;
            const auto lock = reinterpret_cast<SVItemLockFn>(table->lockItem);
            // The service gets the address of a local copy, so the caller's request struct is not
            // what it is handed.
            const SVLockItemRequest copy = request;
            int32_t answer = Refused;
            dispatchKeyService(*ownerEntity->getScene(), service,
                [&] { answer = lock(ModuleHost::gameHostAPI(), owner, &copy, apply ? 1u : 0u); });
            const bool standing = Modules::Actors::itemInventory(owner, request.inventory) != nullptr;
            // An answer outside 0 to 3, or an inventory that vanished during the call, becomes a
            // refusal.
            return standing && answer >= Refused && answer <= Held ? answer : Refused;
        }
        const std::string offered = request.itemId;
        if (offered.empty() || offered != request.requiredItemId)
            return WrongItem;
        if (!view)
            return NotHeld;
        const bool held = view->getItemCount(offered) > 0;
        // Without apply the test ends here and changes nothing.
        if (!apply || !held)
            return held ? Held : NotHeld;
        // Opened only when the key really was used: a refused use is no success.
        const bool used = request.consume == 0
            ? inventoryKeyAction(owner, request.inventory.entity, request.inventory.component, offered,
                  InventoryKeyAction::Use)
            : view->removeItem(offered, 1);
        // With consume 0, the use went through inventoryKeyAction, which looks for a version-3
        // service itself before the built-in rule. Under that rule a held item that is no key item
        // answers 3 as a test but 0 with apply.
        return used ? Held : Refused;
    } catch (...) {
        return Refused;
    }
}

} // namespace Solvarin
