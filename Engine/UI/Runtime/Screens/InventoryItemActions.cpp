/*
 * Runs the inventory's item menu: it works out which actions fit the selected item, shows them as
 * buttons and carries out the chosen one. itemMode ties the steps together, moving between Browse,
 * ActionMenu, Moving and ConfirmDiscard. refreshItemActionMenu rebuilds itemActions for the
 * current mode, selectedAction is an index into that list, and executeItemAction refuses anything
 * the list does not hold. Attach, use and discard hand over to code that can change the inventory,
 * so they check that the view is still current before rebuilding the grid.
 */
#include "UI/Runtime/Screens/InventoryScreen.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Actors/ModuleInventoryKeys.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>

namespace Solvarin {

namespace {

bool itemActionOffered(const std::vector<ItemAction>& actions, ItemAction action)
{
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

const char* const kItemActionAttachLabel = "<span class=\"attach-action-icon\"><span class=\"attach-action-rail\"></span>"
                                           "<span class=\"attach-action-pin\"></span> ATTACH</span>";

// A copy: module calls made while an action runs may replace the view's records.
std::optional<SDK::InventoryRecord> itemActionRecord(InventoryView* view, const std::string& id)
{
    if (!view || id.empty())
        return std::nullopt;
    const SDK::InventoryRecord* record = view->getItemRecord(id);
    return record ? std::optional(*record) : std::nullopt;
}

} // namespace

// Rebuilds the offered actions from the current mode and record, then brings the buttons into
// line. The order of the pushes is the order in which selection steps: a usable, inspectable,
// discardable item gives Use, Examine, Move, Discard, so index 2 is Move. Without a record nothing
// is offered and every button is disabled.
void InventoryScreen::refreshItemActionMenu()
{
    InventoryView* view = liveInventoryView();
    const std::string id = selectedItemId();
    const std::optional<SDK::InventoryRecord> record = itemActionRecord(view, id);
    itemActions.clear();
    // While confirming, Discard is the only offer, so the other buttons are disabled and the
    // choice cannot wander.
    if (itemMode == InventoryItemMode::ConfirmDiscard) {
        if (record && !id.empty() && itemDiscardable(id))
            itemActions.push_back(ItemAction::Discard);
    } else if (record) {
        // Attach and Use share the item-use button, so at most one of them is offered, with Attach
        // first.
        if (canAttachInventoryItem(id))
            itemActions.push_back(ItemAction::Attach);
        else if (record->usable && itemUsePolicy())
            itemActions.push_back(ItemAction::Use);
        // The view is fetched anew after the checks above. Examine also needs a source handle,
        // because the preview shows that entity.
        InventoryView* again = liveInventoryView();
        if (record->inspectable && again && again->getItemSourceHandle(id) != 0)
            itemActions.push_back(ItemAction::Examine);
        itemActions.push_back(ItemAction::Move);
        if (itemDiscardable(id))
            itemActions.push_back(ItemAction::Discard);
    }
    const int32_t count = static_cast<int32_t>(itemActions.size());
    // Keeps the earlier choice where it still fits: if four actions shrink to two, index 3 becomes
    // 1. Afterwards the value is -1 or a valid index.
    selectedAction = count == 0 ? -1 : std::clamp(selectedAction, 0, count - 1);
    // With an empty list Move is the button that carries the highlight, though it is disabled as
    // well.
    const ItemAction current = count == 0 ? ItemAction::Move : itemActions[static_cast<size_t>(selectedAction)];
    const bool attach = itemActionOffered(itemActions, ItemAction::Attach);
    Element* use = element("item-use");
    setElementClass(use, "disabled", !attach && !itemActionOffered(itemActions, ItemAction::Use));
    setElementClass(use, "selected", current == ItemAction::Attach || current == ItemAction::Use);
    setElementClass(use, "attach-action", attach);
    setElementMarkup(use, attach ? kItemActionAttachLabel : "USE");
    const std::pair<const char*, ItemAction> buttons[] = {
        {"item-examine", ItemAction::Examine}, {"item-move", ItemAction::Move}, {"item-discard", ItemAction::Discard}};
    for (const auto& [buttonId, action] : buttons) {
        Element* button = element(buttonId);
        setElementClass(button, "disabled", !itemActionOffered(itemActions, action));
        setElementClass(button, "selected", current == action);
    }
    setElementMarkup(element("item-move"), translations.turkish ? "TAŞI" : "MOVE");
    setElementMarkup(element("item-discard"), itemMode == InventoryItemMode::ConfirmDiscard ? "CONFIRM" : "DISCARD");
    setElementClass(element("item-actions"), "visible", true);
    updateInventoryControls();
}

void InventoryScreen::openItemActionMenu()
{
    InventoryView* view = liveInventoryView();
    // A slot without an item record does not open the menu, and the mode stays as it is.
    if (!view || !itemActionRecord(view, selectedItemId()))
        return;
    // The mode has to be set before the refresh, which decides from it what to offer.
    itemMode = InventoryItemMode::ActionMenu;
    selectedAction = 0;
    refreshItemActionMenu();
    playClick(1.0f);
}

void InventoryScreen::selectItemAction(int delta)
{
    if (itemActions.empty())
        return;
    // Stops at both ends and does not wrap: with four actions, index 3 plus 1 stays 3. The click
    // plays all the same.
    selectedAction = std::clamp(selectedAction + delta, 0, static_cast<int32_t>(itemActions.size()) - 1);
    refreshItemActionMenu();
    playClick(1.0f);
}

void InventoryScreen::executeSelectedItemAction()
{
    // An index of -1, meaning no selection, does nothing.
    if (selectedAction >= 0 && selectedAction < static_cast<int32_t>(itemActions.size()))
        executeItemAction(itemActions[static_cast<size_t>(selectedAction)]);
}

void InventoryScreen::closeItemActionMenu()
{
    // Back to Browse before the details are updated, so they are drawn for the plain grid.
    itemMode = InventoryItemMode::Browse;
    itemActions.clear();
    selectedAction = -1;
    setElementClass(element("item-actions"), "visible", false);
    updateItemDetails();
    playClick(1.0f);
}

void InventoryScreen::executeItemAction(ItemAction action)
{
    // An action that is not on offer, such as one from a disabled button, ends here.
    if (!itemActionOffered(itemActions, action))
        return;
    InventoryView* view = liveInventoryView();
    const std::string id = selectedItemId();
    // Common ending of Attach and Use. The menu state is cleared first, so that the grid and the
    // details are rebuilt in Browse mode.
    const auto afterChange = [this] {
        itemMode = InventoryItemMode::Browse;
        itemActions.clear();
        selectedAction = -1;
        setElementClass(element("item-actions"), "visible", false);
        refreshItemGrid(true);
        updateItemDetails();
    };
    switch (action) {
    case ItemAction::Attach: {
        const auto* policy = static_cast<const SVItemAttachmentPolicy*>(inventoryAttachmentPolicy());
        const uint64_t actor = inventoryActorHandle();
        Entity* actorEntity = ModuleHost::resolveWritable(actor);
        // Every part the callback needs must be present, including the function pointer itself;
        // otherwise the menu stays open unchanged.
        if (id.empty() || !policy || !policy->attach || !view || !actorEntity || !ModuleWorldDevices::live(actorEntity))
            return;
        Scene* scene = view->getEntity() ? view->getEntity()->getScene() : nullptr;
        if (!scene)
            return;
        // Holds the scope across the policy call and the refresh after it.
        Scene::IterationScope iteration(*scene);
        bool attached = false;
        // An exception from the policy counts as a refusal and goes no further. Only an answer of
        // exactly 1 is a success.
        try {
            attached = policy->attach(ModuleHost::gameHostAPI(), actor, inventoryComponent.entity,
                           inventoryComponent.component, id.c_str())
                == 1;
        } catch (...) {
            attached = false;
        }
        // The policy may have removed or replaced the inventory, so the screen is refreshed only
        // if this view is still the current one. A refusal leaves the menu open without a sound.
        if (attached && inventoryStillCurrent(view)) {
            endPreview();
            afterChange();
            playClick(1.0f);
        }
        return;
    }
    case ItemAction::Use: {
        const auto* policy = static_cast<const SVItemUsePolicy*>(itemUsePolicy());
        // A record can only come from an existing view, so the check on it below also covers the
        // use of view further down.
        const std::optional<SDK::InventoryRecord> record = itemActionRecord(view, id);
        const uint64_t actor = inventoryActorHandle();
        Entity* actorEntity = ModuleHost::resolveWritable(actor);
        if (!policy || !record || !record->usable || id.empty() || !actorEntity
            || !ModuleWorldDevices::live(actorEntity))
            return;
        Scene* scene = view->getEntity() ? view->getEntity()->getScene() : nullptr;
        if (!scene)
            return;
        Scene::IterationScope iteration(*scene);
        Component* health = findPlayerHealth(scene);
        // The request carries raw pointers into id, record and this vector. All three are locals
        // that last through the call, and record is a copy, so they hold even if the policy
        // changes the inventory.
        std::vector<const char*> variants;
        for (const std::string& variant : record->useAudioVariants)
            variants.push_back(variant.c_str());
        SVItemUseRequest request {};
        request.inventoryEntity = inventoryComponent.entity;
        request.inventoryComponent = inventoryComponent.component;
        // Zero in both health fields tells the policy that no health component was found.
        request.healthEntity = health ? ModuleHost::handle(health->getEntity()) : 0;
        request.healthInstance = health ? health->getInstanceId() : 0;
        request.itemId = id.c_str();
        request.usable = record->usable ? 1u : 0u;
        request.consumeOnUse = record->consumeOnUse ? 1u : 0u;
        request.healingAmount = record->healingAmount;
        request.useAudioFile = record->useAudioFile.c_str();
        // An empty list is passed as a null pointer with a count of zero.
        request.useAudioVariants = variants.empty() ? nullptr : variants.data();
        request.useAudioVariantCount = variants.size();
        SVItemUseResult result {};
        int32_t answer = 0;
        try {
            answer = policy->use(ModuleHost::gameHostAPI(), actor, &request, &result);
        } catch (...) {
            answer = 0;
        }
        // The result is read only after an answer of 1; an exception counts as 0 and leaves the
        // menu as it was.
        if (answer != 1)
            return;
        // Status 1 means the item was used, and 2 that no healing was needed; the latter keeps the
        // menu open with a message. With status 1, messageMode 0 also reports the use, 1 refreshes
        // without text, and larger values change nothing on the screen.
        if (result.status == 1 && result.messageMode <= 1) {
            if (!inventoryStillCurrent(view))
                return;
            // The grid may drop the item: its name is taken first.
            const std::string name = textMarkup(record->displayName.empty() ? id : record->displayName);
            afterChange();
            // Written after the refresh, so the refresh cannot overwrite it.
            if (result.messageMode == 0)
                setElementMarkup(element("item-status"), translations.turkish ? name + " kullanıldı." : "Used " + name + ".");
        } else if (result.status == 2) {
            setElementMarkup(element("item-status"),
                translations.turkish ? "Şu anda iyileşmeye ihtiyacın yok." : "You do not need healing right now.");
        }
        return;
    }
    case ItemAction::Examine: {
        // The menu is left before the checks, so an item that cannot be examined puts the player
        // back in the grid.
        itemMode = InventoryItemMode::Browse;
        setElementClass(element("item-actions"), "visible", false);
        const std::optional<SDK::InventoryRecord> record = itemActionRecord(view, id);
        if (!view || id.empty() || !record || !record->inspectable || !element("inspection"))
            return;
        const std::string title = record->displayName;
        const std::string description = record->description;
        // The preview has to succeed before the inventory is hidden; without a source entity to
        // show, the grid stays open.
        if (!beginPreview(view->getItemSourceEntity(id), 0.0f))
            return;
        // Starting the preview activates an entity, which may affect the inventory. If the handle
        // now leads to another view or the owner is gone, the whole inventory closes instead of
        // showing a stale item.
        if (InventoryAccess::resolve(inventoryComponent) != view || !ModuleHost::resolveWritable(inventoryOwnerHandle)) {
            closeInventory();
            return;
        }
        setElementClass(element("inventory"), "visible", false);
        currentScreen = static_cast<int32_t>(RuntimeScreen::InventoryInspection);
        setElementMarkup(element("inspection-kicker"), "ITEM EXAMINATION");
        setElementMarkup(element("inspection-title"), textMarkup(translations.localize(title)));
        setElementMarkup(element("inspection-description"), textMarkup(translations.localize(description)));
        const std::string cancel = gamepadHints() ? (playStationGlyphs() ? "O" : "B") : "ESC";
        const std::string gap = " <span class=\"control-gap\"></span> ";
        setElementMarkup(element("inspection-controls"),
            std::string(gamepadHints() ? "RIGHT STICK ROTATE" : "MOUSE ROTATE") + gap
                + (gamepadHints() ? "TRIGGERS ZOOM" : "WHEEL ZOOM") + gap + keycapMarkup(cancel, "BACK"));
        setElementClass(element("inspection"), "visible", true);
        playClick(1.0f);
        return;
    }
    case ItemAction::Move:
        beginMoveSelectedItem();
        return;
    case ItemAction::Discard:
        // The first press asks and the second one discards.
        if (itemMode == InventoryItemMode::ConfirmDiscard)
            confirmDiscardItem();
        else
            beginDiscardConfirmation();
        return;
    }
}

void InventoryScreen::beginMoveSelectedItem()
{
    const std::string id = selectedItemId();
    if (id.empty() || !liveInventoryView())
        return;
    // The item is remembered by id and its origin by slot, because selectedSlot becomes the cursor
    // for the destination.
    movingItemId = id;
    moveOriginSlot = selectedSlot;
    itemMode = InventoryItemMode::Moving;
    setElementClass(element("item-actions"), "visible", false);
    setElementMarkup(element("item-status"), textMarkup(translations.localize("Select a destination slot.")));
    refreshItemGrid(false);
    updateInventoryControls();
    playClick(1.0f);
}

void InventoryScreen::commitMoveItem()
{
    InventoryView* view = liveInventoryView();
    if (!view || movingItemId.empty() || selectedSlot < 0)
        return;
    // The outcome of the move is not examined; the move mode ends either way and the slots are
    // read back from the view.
    view->moveItemToSlot(movingItemId, static_cast<size_t>(selectedSlot));
    itemMode = InventoryItemMode::Browse;
    movingItemId.clear();
    moveOriginSlot = -1;
    // Brings the screen's own slot list into line with the view before the grid is refreshed.
    if (InventoryView* still = liveInventoryView())
        inventorySlots = still->getItemSlots();
    refreshItemGrid(false);
    updateItemDetails();
    playClick(1.0f);
}

void InventoryScreen::cancelMoveItem()
{
    itemMode = InventoryItemMode::Browse;
    // Nothing in the view changes before commitMoveItem, so returning the cursor to its origin is
    // all there is to undo.
    selectedSlot = moveOriginSlot;
    movingItemId.clear();
    moveOriginSlot = -1;
    refreshItemGrid(false);
    updateItemDetails();
    playClick(1.0f);
}

void InventoryScreen::beginDiscardConfirmation()
{
    const std::string id = selectedItemId();
    if (id.empty() || !itemDiscardable(id))
        return;
    // Set before the refresh below, which would otherwise offer the full list again.
    itemMode = InventoryItemMode::ConfirmDiscard;
    itemActions = {ItemAction::Discard};
    selectedAction = 0;
    setElementMarkup(element("item-status"), textMarkup(translations.localize("Discard this item permanently?")));
    refreshItemActionMenu();
    playClick(1.0f);
}

void InventoryScreen::cancelDiscardConfirmation()
{
    itemMode = InventoryItemMode::ActionMenu;
    selectedAction = 0;
    refreshItemActionMenu();
    const std::optional<SDK::InventoryRecord> record = itemActionRecord(liveInventoryView(), selectedItemId());
    // Replaces the question about discarding, which would otherwise stay on the status line.
    setElementMarkup(element("item-status"), record && record->obsolete ? "This item is no longer useful." : "");
    playClick(1.0f);
}

void InventoryScreen::confirmDiscardItem()
{
    InventoryView* view = liveInventoryView();
    Scene* scene = view && view->getEntity() ? view->getEntity()->getScene() : nullptr;
    if (!view || !scene)
        return;
    const std::string id = selectedItemId();
    // Covers the discard and the refresh that follows it.
    Scene::IterationScope iteration(*scene);
    const bool discarded = !id.empty()
        && Modules::Actors::inventoryKeyAction(inventoryActorHandle(), inventoryComponent.entity,
            inventoryComponent.component, id, Modules::Actors::InventoryKeyAction::Discard);
    Entity* entity = ModuleHost::resolve(inventoryComponent.entity);
    // The discard may have taken the view or its entity with it, so both are checked before the
    // screen is touched. If it was refused, the confirmation stays open.
    if (discarded && inventoryStillCurrent(view) && ModuleWorldDevices::live(entity)) {
        // The item is gone, so its preview ends before the grid and the details are rebuilt.
        endPreview();
        itemMode = InventoryItemMode::Browse;
        itemActions.clear();
        selectedAction = -1;
        setElementClass(element("item-actions"), "visible", false);
        refreshItemGrid(true);
        updateItemDetails();
        playClick(1.0f);
    }
}

} // namespace Solvarin
