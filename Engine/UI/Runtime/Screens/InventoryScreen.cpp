/*
 * Drives the inventory screen: it finds an inventory, shows it as item, document and map pages,
 * and turns keys and clicks into selection and item actions. openInventory stores the view with
 * component and owner handles, and liveInventoryView checks the raw pointer against its handle
 * before use. Item changes pass through refreshItemGrid, updateItemDetails and
 * updateInventoryControls, which share the slot list, selection and item mode. checkInventory
 * closes the screen once the view or owner is gone. Separately, bindPlayerInventory keeps its own
 * binding to a player's inventory, warms icons and sounds from it and reports the player's
 * position.
 */
#include "UI/Runtime/Screens/InventoryScreen.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Assets/PakArchive.h"
#include "Assets/Project.h"
#include "Audio/AudioSystem.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Actors/ModuleInventoryKeys.h"
#include "Modules/Services/Actors/ModulePlayerHealth.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/Services/World/ModuleQuests.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <system_error>

namespace Solvarin {

namespace {

namespace fs = std::filesystem;

const std::string kInventoryGap = " <span class=\"control-gap\"></span> ";
const char* const kInventoryAttachLabel = "<span class=\"attach-action-icon\"><span class=\"attach-action-rail\"></span>"
                                          "<span class=\"attach-action-pin\"></span> ATTACH</span>";

// Tab and body ids of each page.
const char* const kInventoryTabs[3] = {"tab-items", "tab-documents", "tab-map"};
// Both arrays are indexed by the numeric value of InventoryPage, 0 to 2, so their order has to
// follow that enumeration.
const char* const kInventoryBodies[3] = {"items-page", "documents-page", "map-page"};

// The result points into the view's own record map, so it must not be kept across a call that may
// change the records. It is null for a missing view, an empty id or an item without a record.
const SDK::InventoryRecord* inventoryRecordOf(InventoryView* view, const std::string& id)
{
    if (!view || id.empty())
        return nullptr;
    const InventoryView::RecordMap& records = view->getItemRecords();
    const auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
}

// Returns a reference to one of its arguments' strings, so both the record and the id must outlive
// the result; a temporary id would leave it dangling.
const std::string& inventoryDisplayName(const SDK::InventoryRecord* record, const std::string& id)
{
    return record && !record->displayName.empty() ? record->displayName : id;
}

// The path lies inside the folder once both are made canonical, so a link out of the folder counts as outside.
bool inventoryInsideFolder(const std::string& path, const std::string& folder)
{
    // The asset folder is the project's, not a module's: its canonical form is kept while it stays the same.
    thread_local std::string s_inventoryRootFolder;
    // Being thread-local, the cached root needs no lock. It is replaced only after the new folder
    // was made canonical, so a failure leaves the earlier pair intact and is tried again on the
    // next call.
    thread_local fs::path s_inventoryRoot;
    std::error_code error;
    if (folder != s_inventoryRootFolder || s_inventoryRoot.empty()) {
        const fs::path made = fs::weakly_canonical(folder, error);
        if (error)
            return false;
        s_inventoryRootFolder = folder;
        s_inventoryRoot = made;
    }
    const fs::path& root = s_inventoryRoot;
    const fs::path file = fs::weakly_canonical(path, error);
    if (error)
        return false;
    // Whole path components are compared, not characters: for the folder /game/assets, the file
    // /game/assets2/a.png fails at the second name, though it shares the text prefix.
    auto r = root.begin(), f = file.begin();
    for (; r != root.end(); ++r, ++f) {
        // A folder written with a trailing separator can end in an empty component, which has no
        // counterpart in the file's path and must not be compared.
        if (r->empty() && std::next(r) == root.end())
            break;
        if (f == file.end() || *r != *f)
            return false;
    }
    // The file needs at least one component beyond the root, so the folder itself does not count
    // as inside.
    return f != file.end();
}

// A sound to warm: a regular file on disk or an entry of the content pak.
bool inventorySoundExists(const std::string& path)
{
    // The overload with an error code reports a failed lookup as false instead of throwing, and
    // the pak is then still tried.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) || PakArchive::contains(path);
}

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
long inventoryRound(float value)
{
    return std::lround(value);
}

} // namespace

// The stored pointer is only compared here, and callers get it back only if the handle still
// resolves to that same object. Call this again after module code has run instead of reusing an
// older result.
InventoryView* InventoryScreen::liveInventoryView() const
{
    if (!inventoryView)
        return nullptr;
    // A view whose component went away is not dereferenced: the handle is resolved first.
    InventoryView* resolved = InventoryAccess::resolve(inventoryComponent);
    return resolved == inventoryView ? resolved : nullptr;
}

// Falls back to the entity that carries the inventory component when no separate owner handle is
// stored.
uint64_t InventoryScreen::inventoryActorHandle() const
{
    if (inventoryOwnerHandle != 0)
        return inventoryOwnerHandle;
    return inventoryComponent.entity;
}

// The argument may be a pointer taken before a module call, so it has to match the live view
// before isRemovalPending dereferences it. The inventory's entity must also still be writable.
bool InventoryScreen::inventoryStillCurrent(InventoryView* view) const
{
    return view && liveInventoryView() == view && !view->isRemovalPending()
        && ModuleHost::resolveWritable(inventoryComponent.entity) != nullptr;
}

std::string InventoryScreen::keycapMarkup(const std::string& label, const std::string& word)
{
    return "<span class=\"keycap\">" + label + "</span> " + word;
}

// A connected pad is not enough: it must also be the active device. Without frame input the hints
// are those for the keyboard.
bool InventoryScreen::gamepadHints() const
{
    return frameInput && frameInput->isGamepadConnected() && frameInput->isGamepadActive();
}

bool InventoryScreen::playStationGlyphs() const
{
    return frameInput && frameInput->getGamepadGlyphStyle() == GamepadGlyphStyle::PlayStation;
}

// An active actor with an inventory is preferred; only if there is none does a second pass take
// the first active entity that InventoryAccess::direct accepts. When neither finds a view, the
// current screen stays as it is.
void InventoryScreen::openInventory(Scene* scene)
{
    inventoryOwner = nullptr;
    InventoryView* view = nullptr;
    Entity* owner = nullptr;
    if (scene) {
        for (const auto& entity : scene->getEntities()) {
            if (entity && entity->isActive() && InteractionPresentation::isActor(*entity)) {
                if ((view = InventoryAccess::find(entity.get()))) {
                    owner = entity.get();
                    break;
                }
            }
        }
        if (!view) {
            for (const auto& entity : scene->getEntities()) {
                if (entity && entity->isActive() && (view = InventoryAccess::direct(entity.get()))) {
                    owner = entity.get();
                    break;
                }
            }
        }
    }
    if (!view) {
        inventoryView = nullptr;
        return;
    }
    inventoryOwner = owner;
    inventoryView = view;
    if (!element("inventory") || !element("tab-items") || !element("items-page"))
        return;
    // Both handles must be in place before setInventoryPage runs at the end, because its grid and
    // detail updates go through liveInventoryView and would otherwise find no view.
    inventoryComponent = InventoryAccess::handle(view);
    inventoryOwnerHandle = ModuleHost::handle(owner);
    // Forgetting the last written markup makes the first refresh write the grid again, even if the
    // text has not changed since the last opening.
    itemGridWritten = {};
    itemMode = InventoryItemMode::Browse;
    currentScreen = static_cast<int32_t>(RuntimeScreen::Inventory);
    setElementClass(element("prompt"), "visible", false);
    setElementClass(element("inventory"), "visible", true);
    setInventoryPage(InventoryPage::Items, false);
}

// Resets item mode, pending move, slots and handles together, so the next opening starts in Browse
// with no stale selection. The click sounds on each path here, including the forced close from
// checkInventory.
void InventoryScreen::closeInventory()
{
    endPreview();
    itemMode = InventoryItemMode::Browse;
    itemActions.clear();
    selectedAction = -1;
    movingItemId.clear();
    moveOriginSlot = -1;
    setElementClass(element("item-actions"), "visible", false);
    setElementClass(element("inventory"), "visible", false);
    inventoryView = nullptr;
    inventoryOwner = nullptr;
    inventoryComponent = {};
    inventoryOwnerHandle = 0;
    inventorySlots.clear();
    selectedSlot = -1;
    currentScreen = static_cast<int32_t>(RuntimeScreen::None);
    playClick(1.0f);
}

// A page whose tab or body is absent from the document is ignored. Otherwise an open action menu,
// discard prompt or unfinished move is dropped first, as those modes apply only to the item page.
void InventoryScreen::setInventoryPage(InventoryPage page, bool playSound)
{
    const int index = static_cast<int>(page);
    if (index < 0 || index > 2 || !element(kInventoryTabs[index]) || !element(kInventoryBodies[index]))
        return;
    itemMode = InventoryItemMode::Browse;
    itemActions.clear();
    selectedAction = -1;
    movingItemId.clear();
    moveOriginSlot = -1;
    setElementClass(element("item-actions"), "visible", false);
    inventoryPage = page;
    for (int i = 0; i < 3; ++i) {
        setElementClass(element(kInventoryTabs[i]), "active", i == index);
        setElementClass(element(kInventoryBodies[i]), "visible", i == index);
    }
    if (page == InventoryPage::Documents) {
        endPreview();
        refreshDocumentList();
    } else if (page == InventoryPage::Map) {
        endPreview();
        updateProjectHUD(false, true);
    } else {
        refreshItemGrid(true);
        const int32_t count = static_cast<int32_t>(inventorySlots.size());
        // The refresh leaves -1 when all slots are empty; clamping turns that into slot 0 as long
        // as the inventory has slots.
        const int32_t clamped = count == 0 ? -1 : std::clamp(selectedSlot, 0, count - 1);
        // With the selection unchanged and a preview active, details and preview are left alone.
        // Otherwise the grid is drawn a second time so that it marks the corrected slot.
        if (clamped != selectedSlot || !previewActive()) {
            selectedSlot = clamped;
            refreshItemGrid(false);
            updateItemDetails();
            endPreview();
        }
    }
    updateInventoryControls();
    if (playSound)
        playClick(1.0f);
}

// Tries the neighbour in the given direction and then the remaining page, skipping pages without
// elements. From page 2 going forward the candidates are 0 and 1; from page 0 going back they are
// 2 and 1.
void InventoryScreen::cycleInventoryPage(int direction)
{
    const int page = static_cast<int>(inventoryPage);
    const int candidates[2] = {direction >= 0 ? (page + 1) % 3 : (page + 2) % 3,
        direction >= 0 ? (page + 2) % 3 : (page + 1) % 3};
    for (const int candidate : candidates) {
        if (element(kInventoryTabs[candidate]) && element(kInventoryBodies[candidate])) {
            setInventoryPage(static_cast<InventoryPage>(candidate), true);
            return;
        }
    }
}

// Returns a copy, which stays valid when the slot list is reloaded. An empty string stands for no
// selection as well as for an empty slot.
std::string InventoryScreen::selectedItemId() const
{
    if (selectedSlot < 0 || selectedSlot >= static_cast<int32_t>(inventorySlots.size()))
        return {};
    return inventorySlots[static_cast<size_t>(selectedSlot)];
}

// Empty slots are drawn too, so the number in each element id equals the index in inventorySlots;
// the click listener and the scrolling in refreshItemGrid rely on that.
std::string InventoryScreen::itemGridMarkup(InventoryView& view) const
{
    const std::string& assetFolder = openProject().assetFolder;
    std::ostringstream markup;
    for (size_t i = 0; i < inventorySlots.size(); ++i) {
        const std::string& id = inventorySlots[i];
        const bool selected = static_cast<int32_t>(i) == selectedSlot;
        markup << "<div id=\"item-slot-" << i << "\" class=\"item-slot";
        if (id.empty()) {
            markup << " empty-slot" << (selected ? " selected" : "") << "\"><div class=\"empty-slot-mark\"></div></div>";
            continue;
        }
        const SDK::InventoryRecord* record = inventoryRecordOf(&view, id);
        if (selected)
            markup << " selected";
        if (!movingItemId.empty() && id == movingItemId)
            markup << " move-origin";
        markup << "\"><div class=\"slot-icon\">";
        appendItemIcon(markup, assetFolder, id, record, "slot-image", 140.0f, 92.0f, 10, 7);
        markup << "</div><div class=\"slot-name\">" << textMarkup(inventoryDisplayName(record, id))
               << "</div><div class=\"slot-count\">x" << view.getItemCount(id) << "</div>";
        if (record && record->obsolete)
            markup << "<div class=\"slot-obsolete-mark\">USED</div>";
        markup << "</div>";
    }
    return markup.str();
}

// Redraws the grid and, with reloadSlots, reads the slot order anew. The selection then follows
// the item rather than the position: if the selected lamp went from slot 2 to slot 4, slot 4
// becomes selected.
void InventoryScreen::refreshItemGrid(bool reloadSlots)
{
    Element* grid = element("item-grid");
    InventoryView* view = liveInventoryView();
    if (!grid || !view)
        return;
    if (reloadSlots) {
        // The id has to be read before inventorySlots is replaced, because it is looked up by the
        // old index.
        const std::string remembered = selectedItemId();
        const int32_t previous = selectedSlot;
        inventorySlots = view->getItemSlots();
        const int32_t count = static_cast<int32_t>(inventorySlots.size());
        selectedSlot = -1;
        if (!remembered.empty()) {
            const auto it = std::find(inventorySlots.begin(), inventorySlots.end(), remembered);
            if (it != inventorySlots.end())
                selectedSlot = static_cast<int32_t>(it - inventorySlots.begin());
        }
        // While an item is being moved the selection is a destination cursor, so it keeps its
        // position instead of following the item. If the list shrank to six slots, a cursor at 7
        // drops to 5.
        if (itemMode == InventoryItemMode::Moving && previous >= 0) {
            selectedSlot = count == 0 ? -1 : std::min(previous, count - 1);
        } else if (selectedSlot < 0) {
            // When the remembered item is gone, or nothing was selected, the first occupied slot
            // is taken; if there is none, the selection stays -1.
            for (int32_t i = 0; i < count; ++i) {
                if (!inventorySlots[static_cast<size_t>(i)].empty()) {
                    selectedSlot = i;
                    break;
                }
            }
        }
    }
    std::string written = itemGridMarkup(*view);
    // Parsing the grid again is most of a refresh; the same markup into the same element is skipped.
    if (grid != itemGridWritten.first || written != itemGridWritten.second) {
        (void)grid->setInnerMarkup(written);
        itemGridWritten = {grid, std::move(written)};
    }
    if (selectedSlot >= 0) {
        // The slot is looked up after the markup was written, since writing it replaces the grid's
        // child elements.
        if (Element* slot = grid->elementById("item-slot-" + std::to_string(selectedSlot)))
            slot->scrollIntoView();
    }
}

// The index is clamped, so stepping past either end stays on the last slot there. Selecting the
// same slot again does nothing while a preview is active; without one, the click sounds and the
// details are written anew.
void InventoryScreen::selectItem(int index, bool)
{
    const int32_t count = static_cast<int32_t>(inventorySlots.size());
    const int32_t clamped = count == 0 ? -1 : std::clamp(index, 0, count - 1);
    if (clamped == selectedSlot && previewActive())
        return;
    selectedSlot = clamped;
    playClick(1.0f);
    refreshItemGrid(false);
    // During a move only the cursor and the control hints change, and the details stay on what
    // they showed before.
    if (itemMode == InventoryItemMode::Moving) {
        updateInventoryControls();
    } else {
        updateItemDetails();
        endPreview();
    }
}

// Puts the discard query to inventoryKeyAction. An empty id or a view that is no longer live
// counts as not discardable without asking.
bool InventoryScreen::itemDiscardable(const std::string& itemId)
{
    if (itemId.empty() || !liveInventoryView())
        return false;
    return Modules::Actors::inventoryKeyAction(inventoryActorHandle(), inventoryComponent.entity,
        inventoryComponent.component, itemId, Modules::Actors::InventoryKeyAction::QueryDiscard);
}

// Fills the detail panel for the selected slot, or blanks it and disables the use and examine
// buttons when the slot is empty or the view is gone. The control hints are refreshed in both
// cases, as they depend on the same selection.
void InventoryScreen::updateItemDetails()
{
    InventoryView* view = liveInventoryView();
    const std::string id = selectedItemId();
    Element* use = element("item-use");
    if (view && !id.empty()) {
        const SDK::InventoryRecord* found = inventoryRecordOf(view, id);
        // Module calls below may read the records again; keep a copy.
        const std::optional<SDK::InventoryRecord> record = found ? std::optional(*found) : std::nullopt;
        // From here on r points into the local copy, or is null for an item without a record; the
        // texts then fall back to the id and fixed wording.
        const SDK::InventoryRecord* r = record ? &*record : nullptr;
        setElementClass(element("item-detail"), "empty", false);
        setElementMarkup(element("item-category"), textMarkup(translations.localize(r ? r->category : "Key Item")));
        setElementMarkup(element("item-name"), textMarkup(translations.localize(inventoryDisplayName(r, id))));
        setElementMarkup(element("item-quantity"),
            std::to_string(view->getItemCount(id)) + "  " + translations.localize("IN INVENTORY"));
        setElementMarkup(element("item-description"),
            textMarkup(translations.localize(r && !r->description.empty() ? r->description : "No description available.")));
        setElementMarkup(element("item-status"),
            r && r->obsolete ? translations.localize("This item is no longer useful.") : std::string());
        // One button serves two actions. If the attachment policy accepts the item, it becomes the
        // attach button; otherwise it is the use button, enabled only for a usable record and an
        // inventory whose service offers a use function.
        if (canAttachInventoryItem(id)) {
            setElementClass(use, "disabled", false);
            setElementClass(use, "attach-action", true);
            setElementMarkup(use, kInventoryAttachLabel);
        } else {
            setElementClass(use, "attach-action", false);
            setElementMarkup(use, "USE");
            setElementClass(use, "disabled", !(r && r->usable && itemUsePolicy()));
        }
        // canAttachInventoryItem and itemUsePolicy can run module code, so the view is resolved
        // again before its source handle is asked for.
        InventoryView* again = liveInventoryView();
        setElementClass(element("item-examine"), "disabled",
            !(r && r->inspectable && again && again->getItemSourceHandle(id) != 0));
        setElementClass(element("item-move"), "disabled", false);
        setElementClass(element("item-discard"), "disabled", !itemDiscardable(id));
        // The action buttons stay hidden while browsing or moving, even when an item is selected.
        setElementClass(element("item-actions"), "visible",
            itemMode == InventoryItemMode::ActionMenu || itemMode == InventoryItemMode::ConfirmDiscard);
    } else {
        setElementClass(element("item-detail"), "empty", true);
        for (const char* text : {"item-category", "item-name", "item-quantity", "item-description", "item-status"})
            setElementMarkup(element(text), "");
        setElementClass(use, "disabled", true);
        setElementClass(element("item-examine"), "disabled", true);
        setElementClass(element("item-actions"), "visible", false);
    }
    updateInventoryControls();
}

// Builds the hint line from page, item mode and input device. The item modes count only on the
// item page; otherwise the line names closing and changing tabs, plus selecting when there is
// something to select.
void InventoryScreen::updateInventoryControls()
{
    Element* controls = element("inventory-controls");
    if (!controls)
        return;
    const bool pad = gamepadHints();
    const bool ps = playStationGlyphs();
    const bool documents = inventoryPage == InventoryPage::Documents;
    // The confirm key differs between pages on the keyboard only: ENTER on documents and F
    // elsewhere. On a pad the glyph style decides.
    const std::string confirm = pad ? (ps ? "X" : "A") : (documents ? "ENTER" : "F");
    const std::string cancel = pad ? (ps ? "O" : "B") : "ESC";
    const std::string tabs = pad ? (ps ? "L1 / R1" : "LB / RB") : "A / D";
    const std::string close = pad ? (ps ? "CREATE" : "VIEW") : "I";
    const auto& K = keycapMarkup;
    const std::string& G = kInventoryGap;
    std::string line;
    const bool items = inventoryPage == InventoryPage::Items;
    if (items && itemMode == InventoryItemMode::ConfirmDiscard) {
        line = K(cancel, "CANCEL") + G + K(confirm, "DISCARD");
    } else if (items && itemMode == InventoryItemMode::Moving) {
        line = K(cancel, "CANCEL") + G + (pad ? "D-PAD" : "ARROWS") + " DESTINATION" + G + K(confirm, "PLACE");
    } else if (items && itemMode == InventoryItemMode::ActionMenu) {
        line = K(cancel, "BACK") + G + (pad ? "D-PAD" : "UP / DOWN") + " SELECT" + G + K(confirm, "CONFIRM");
    } else {
        line = K(close, "CLOSE") + G + K(tabs, "CHANGE TAB");
        InventoryView* view = liveInventoryView();
        // On the item page the selected slot must hold an item with a record, and on the document
        // page the index must lie within the current document count. The map page never offers a
        // selection.
        bool selectable = false;
        if (documents && view)
            selectable = selectedDocument >= 0 && static_cast<size_t>(selectedDocument) < documentCount(*view);
        else if (items && view)
            selectable = inventoryRecordOf(view, selectedItemId()) != nullptr;
        if (selectable)
            line += G + (pad ? "D-PAD" : "ARROWS") + " SELECT" + G + K(confirm, documents ? "READ" : "ACTIONS");
    }
    setElementMarkup(controls, line);
}

namespace {

// The live inventory's item-use service table of `version` (at least `size` bytes); null without one.
const void* itemUseService(InventoryView* view, uint32_t version, size_t size)
{
    if (!view || view->isRemovalPending())
        return nullptr;
    const std::string name = view->getItemUseService();
    if (name.empty())
        return nullptr;
    // The service is looked up by the name the view itself supplies and through the view's entity,
    // so two inventories can use different services.
    return ModuleHost::projectService(ModuleHost::handle(view->getEntity()), name.c_str(), version, size);
}

} // namespace

// A table without a use function is treated as no policy at all, which is why updateItemDetails
// can enable the button from a plain null test.
const void* InventoryScreen::itemUsePolicy()
{
    const auto* table = static_cast<const SVItemUsePolicy*>(itemUseService(liveInventoryView(), 1, 16));
    return table && table->use ? table : nullptr;
}

// Only the table is looked up here; its function pointers are not examined, so a caller must test
// the one it needs, as canAttachInventoryItem does.
const void* InventoryScreen::inventoryAttachmentPolicy()
{
    return itemUseService(liveInventoryView(), 2, 32);
}

// Asks the module whether the item can be attached for this actor. A missing function, an empty
// id, an actor that is not live or writable, or a view without a scene all answer no before the
// module is called.
bool InventoryScreen::canAttachInventoryItem(const std::string& itemId)
{
    const auto* policy = static_cast<const SVItemAttachmentPolicy*>(inventoryAttachmentPolicy());
    if (!policy || !policy->canAttach || itemId.empty())
        return false;
    const uint64_t actor = inventoryActorHandle();
    Entity* actorEntity = ModuleHost::resolveWritable(actor);
    InventoryView* view = liveInventoryView();
    Scene* scene = view && view->getEntity() ? view->getEntity()->getScene() : nullptr;
    if (!actorEntity || !ModuleWorldDevices::live(actorEntity) || !scene)
        return false;
    try {
        Scene::IterationScope iteration(*scene);
        // Only a result of exactly 1 means yes; other values count as a refusal.
        return policy->canAttach(ModuleHost::gameHostAPI(), actor, inventoryComponent.entity,
                   inventoryComponent.component, itemId.c_str())
            == 1;
    } catch (...) {
        // An exception from the policy call ends here as a refusal, so it cannot interrupt the
        // panel update that asked.
        return false;
    }
}

Component* InventoryScreen::findPlayerHealth(Scene* scene)
{
    return Modules::Actors::findPlayerHealth(scene);
}

void InventoryScreen::appendItemIcon(std::ostream& out, const std::string& itemId,
    const SDK::InventoryRecord* record, const std::string& imageClass, float maxWidth, float maxHeight, int left,
    int top) const
{
    appendItemIcon(out, openProject().assetFolder, itemId, record, imageClass, maxWidth, maxHeight, left, top);
}

// Writes an image element if the record's icon lies inside the asset folder and exists on disk or
// in the pak; otherwise it writes simple shapes chosen from the item's words. A null record has no
// path and goes straight to the shapes.
void InventoryScreen::appendItemIcon(std::ostream& out, const std::string& assetFolder,
    const std::string& itemId, const SDK::InventoryRecord* record, const std::string& imageClass, float maxWidth,
    float maxHeight, int left, int top)
{
    const std::string path = record ? Solvarin::resolveProjectAssetPath(assetFolder, record->iconPath) : std::string();
    // Only a path inside the asset folder is ever opened or named in markup.
    bool image = !path.empty() && inventoryInsideFolder(path, assetFolder);
    if (image) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        const bool onDisk = !error && status.type() != fs::file_type::none && status.type() != fs::file_type::not_found;
        image = onDisk || PakArchive::contains(path);
        if (image) {
            int width = 0, height = 0, channels = 0;
            // stbi_info reads only the dimensions without decoding the pixels. If the disk file
            // does not give them, the pak entry is tried.
            bool known = onDisk && fs::is_regular_file(status) && stbi_info(path.c_str(), &width, &height, &channels);
            if (!known) {
                std::vector<uint8_t> bytes;
                // The size check protects the cast to int that stb_image's length parameter
                // requires.
                known = PakArchive::readFile(path, bytes) && !bytes.empty() && bytes.size() <= static_cast<size_t>(INT32_MAX)
                    && stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels);
            }
            // If the dimensions stay unknown, the image takes the whole box.
            float w = maxWidth, h = maxHeight;
            if (known && width >= 1 && height >= 1) {
                // The smaller ratio fits the whole image in the box without distortion. A 256 by
                // 256 icon in a 140 by 92 box scales by 92 / 256 to 92 by 92; with left 10 and top
                // 7 it is centred at 10 + 24 = 34 and 7 + 0 = 7.
                const float scale = std::min(maxHeight / static_cast<float>(height), maxWidth / static_cast<float>(width));
                w = scale * static_cast<float>(width);
                h = scale * static_cast<float>(height);
            }
            // Very flat images can round to zero, so each side is kept at one pixel or more: 1000
            // by 1 in a 140 wide box would have a height of 0.14.
            const long iw = std::max(1L, inventoryRound(w)), ih = std::max(1L, inventoryRound(h));
            // The attributes are pixels; the style's size in dp after the offsets keeps the image in its
            // box at every pixel ratio.
            out << "<img class=\"" << imageClass << "\" src=\"" << EscapeRml(path) << "\" width=\"" << iw
                << "\" height=\"" << ih << "\" style=\"left: " << left + inventoryRound((maxWidth - w) * 0.5f)
                << "dp; top: " << top + inventoryRound((maxHeight - h) * 0.5f) << "dp; width: " << iw
                << "dp; height: " << ih << "dp;\" />";
            return;
        }
    }
    std::string key = itemId + " " + (record ? record->displayName : std::string());
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which plain char can give for non-ASCII bytes.
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The hand test comes first, so a name such as "Key Handle", which contains both words, gets
    // the hand shape.
    if (key.find("hand") != std::string::npos) {
        out << "<div class=\"slot-icon-hand-palm\"></div>"
               "<div class=\"slot-icon-hand-finger hand-finger-1\"></div>"
               "<div class=\"slot-icon-hand-finger hand-finger-2\"></div>"
               "<div class=\"slot-icon-hand-finger hand-finger-3\"></div>"
               "<div class=\"slot-icon-hand-finger hand-finger-4\"></div>"
               "<div class=\"slot-icon-hand-thumb\"></div>";
    } else if (key.find("key") != std::string::npos) {
        out << "<div class=\"slot-icon-ring\"></div><div class=\"slot-icon-shaft\"></div>"
               "<div class=\"slot-icon-tooth\"></div>";
    } else {
        out << "<div class=\"slot-icon-generic\"></div>";
    }
}

// The inventory key closes the screen from each mode. The discard prompt, the move and the action
// menu then take all remaining input for themselves, so cancel only leaves that mode; while
// browsing, cancel closes the screen.
void InventoryScreen::inventoryInput(const InputManager& input)
{
    const bool cancel = input.isUICancelDown(), confirm = input.isUIConfirmDown();
    const bool up = input.isUIUpDown(), down = input.isUIDownDown();
    const bool left = input.isUILeftDown(), right = input.isUIRightDown();
    if (input.isInventoryDown()) {
        closeInventory();
        return;
    }
    const bool items = inventoryPage == InventoryPage::Items;
    if (items && itemMode == InventoryItemMode::ConfirmDiscard) {
        if (cancel)
            cancelDiscardConfirmation();
        else if (confirm)
            confirmDiscardItem();
        return;
    }
    if (items && itemMode == InventoryItemMode::Moving) {
        if (cancel)
            cancelMoveItem();
        else if (left || up)
            selectItem(selectedSlot - 1, true);
        else if (right || down)
            selectItem(selectedSlot + 1, true);
        else if (confirm)
            commitMoveItem();
        return;
    }
    if (items && itemMode == InventoryItemMode::ActionMenu) {
        if (cancel)
            closeItemActionMenu();
        else if (up || left)
            selectItemAction(-1);
        else if (down || right)
            selectItemAction(1);
        else if (confirm)
            executeSelectedItemAction();
        return;
    }
    if (cancel) {
        closeInventory();
        return;
    }
    // A page change and the new page's navigation may run in the same frame.
    if (input.isUITabLeftDown())
        cycleInventoryPage(-1);
    else if (input.isUITabRightDown())
        cycleInventoryPage(1);
    // The page change above runs other methods, so navigation goes on only if the inventory is
    // still the current screen.
    if (currentScreen != static_cast<int32_t>(RuntimeScreen::Inventory))
        return;
    if (inventoryPage == InventoryPage::Documents) {
        if (up || left)
            selectDocument(selectedDocument - 1, true);
        else if (down || right)
            selectDocument(selectedDocument + 1, true);
        else if (confirm)
            openSelectedJournalDocument();
    } else if (inventoryPage == InventoryPage::Items) {
        if (left || up)
            selectItem(selectedSlot - 1, true);
        else if (right || down)
            selectItem(selectedSlot + 1, true);
        else if (confirm)
            openItemActionMenu();
    }
}

// Watches the inventory, its inspection view and a document reader opened from the journal, since
// all of them rely on the same view. An owner handle of zero counts as live; a stored one must
// resolve to a live entity.
void InventoryScreen::checkInventory()
{
    const auto screen = static_cast<RuntimeScreen>(currentScreen);
    const bool watched = screen == RuntimeScreen::Inventory || screen == RuntimeScreen::InventoryInspection
        || (screen == RuntimeScreen::DocumentReader && readerFromJournal);
    if (!watched)
        return;
    InventoryView* view = liveInventoryView();
    Entity* owner = inventoryOwnerHandle != 0 ? ModuleHost::resolve(inventoryOwnerHandle) : nullptr;
    const bool ownerLive = inventoryOwnerHandle == 0 || (owner && ModuleWorldDevices::live(owner));
    if (view && ownerLive)
        return;
    // closeInventory hides only the inventory and its action buttons, so the inspection and reader
    // elements are hidden here first.
    setElementClass(element("inspection"), "visible", false);
    setElementClass(element("document-reader"), "visible", false);
    readerFromJournal = false;
    closeInventory();
}

// A count of zero or less counts as gone, and so does a lost view or a selection without an item.
bool InventoryScreen::inventoryInspectionItemGone()
{
    InventoryView* view = liveInventoryView();
    const std::string id = selectedItemId();
    return !view || id.empty() || view->getItemCount(id) <= 0;
}

void InventoryScreen::forgetPickupInspection()
{
    inspectedCollectible = {};
    inspectingActor = 0;
}

// Drops the bindings without a sound, a screen change or hidden elements, unlike closeInventory.
// It also clears the document, reader and pickup state and the grid element remembered with its
// markup, so no later comparison uses the old pointer.
void InventoryScreen::clearInventoryBindings()
{
    endPreview();
    inventoryView = nullptr;
    inventoryOwner = nullptr;
    inventoryComponent = {};
    inventoryOwnerHandle = 0;
    inventorySlots.clear();
    itemGridWritten = {};
    selectedSlot = -1;
    selectedDocument = -1;
    itemMode = InventoryItemMode::Browse;
    itemActions.clear();
    selectedAction = -1;
    movingItemId.clear();
    moveOriginSlot = -1;
    inspectedCollectible = {};
    inspectingActor = 0;
    inspectedDocument = {};
    documentReaderActor = 0;
    readerFromJournal = false;
    readerDocumentId.clear();
}

} // namespace Solvarin

namespace Solvarin {

// Keeps a binding to the player's inventory that is independent of the open screen. The entities
// are searched only when the scene changes or a bound inventory stops resolving; other calls reuse
// the handles to queue assets and report the position.
void InventoryScreen::bindPlayerInventory(Scene* scene)
{
    if (!document)
        return;
    PlayerInventoryBinding& binding = playerInventory;
    if (scene != binding.scene || (binding.inventory.component != 0 && !InventoryAccess::resolve(binding.inventory))) {
        binding.scene = scene;
        binding.inventory = {};
        binding.player = 0;
        InventoryView* view = nullptr;
        Entity* player = nullptr;
        if (scene) {
            for (const auto& entity : scene->getEntities()) {
                if (entity && entity->isActive() && InteractionPresentation::isActor(*entity)
                    && (view = InventoryAccess::find(entity.get()))) {
                    player = entity.get();
                    break;
                }
            }
            // The second pass runs only if no actor had an inventory, and testing view in the loop
            // condition ends it at the first match.
            for (size_t i = 0; !view && i < scene->getEntities().size(); ++i) {
                Entity* entity = scene->getEntities()[i].get();
                if (entity && entity->isActive() && (view = InventoryAccess::direct(entity)))
                    player = entity;
            }
        }
        binding.inventory = InventoryAccess::handle(view);
        binding.player = player ? ModuleHost::handle(player) : 0;
    }
    InventoryView* view = InventoryAccess::resolve(binding.inventory);
    const ProjectView project = openProject();
    const std::string& assetFolder = project.assetFolder;
    if (renderInterface && view)
        for (const auto& [id, record] : view->getItemRecords()) {
            const std::string icon = Solvarin::resolveProjectAssetPath(assetFolder, record.iconPath);
            // The set of queued paths keeps a texture from being queued again on later calls, and
            // an icon outside the asset folder is never queued.
            if (!icon.empty() && !binding.queuedIcons.count(icon) && inventoryInsideFolder(icon, assetFolder)) {
                binding.queuedIcons.insert(icon);
                renderInterface->queueTextureDecode(icon);
            }
            // The sound is warmed once per binding, so a missing one is not looked for every frame.
            const std::string sound = Solvarin::resolveProjectAssetPath(assetFolder, record.useAudioFile);
            if (!sound.empty() && binding.warmedSounds.insert(sound).second && inventoryInsideFolder(sound, assetFolder)
                && inventorySoundExists(sound))
                AudioSystem::getInstance().prewarmOneShot2D(sound);
        }
    AudioSystem& audio = AudioSystem::getInstance();
    if (!cues.prewarmed && audio.isInitialized()) {
        // The flag is set before the sounds are tried, so a missing cue is not looked for again.
        // Until the audio system is initialised the whole step is put off to a later call.
        cues.prewarmed = true;
        std::vector<std::string> warm {cues.click().path};
        for (const auto& turn : cues.pageTurns())
            warm.push_back(turn.path);
        if (project.project)
            warm.push_back(
                projectAudioPath(assetFolder, project.project->settings.runtimePresentation.newGameCue).string());
        for (const std::string& cue : warm)
            if (!cue.empty() && inventorySoundExists(cue))
                audio.prewarmOneShot2D(cue);
    }
    // The player is resolved from its handle on each call, so one that was removed, or that has no
    // transform, reports nothing.
    if (Entity* player = binding.player ? ModuleHost::resolve(binding.player) : nullptr)
        if (const Transform* at = player->getTransform()) {
            const Math::Vector3 position = at->getPosition();
            ModuleWorldFacilities::reportPlayerPosition(position.x, position.y, position.z);
        }
}

} // namespace Solvarin

namespace Solvarin {

// Connects clicks to the methods that keyboard and pad input also use. The handlers capture this
// and the element pointers found here, so they must not outlive either.
void InventoryScreen::installInventoryListeners()
{
    for (int page = 0; page < 3; ++page)
        listen(element(kInventoryTabs[page]), "click",
            [this, page](Event&) { setInventoryPage(static_cast<InventoryPage>(page), true); });
    Element* grid = element("item-grid");
    listen(grid, "click", [this, grid](Event& event) {
        // The grid ignores clicks while the action menu or discard prompt is open, so the item
        // being acted on cannot change underneath it. During a move a click places the destination
        // cursor.
        if (itemMode == InventoryItemMode::ActionMenu || itemMode == InventoryItemMode::ConfirmDiscard)
            return;
        const int32_t i = elementIndex(event, "item-slot-", grid);
        if (i >= 0 && i < static_cast<int32_t>(inventorySlots.size()))
            selectItem(i, true);
    });
    Element* list = element("document-list");
    listen(list, "click", [this, list](Event& event) {
        const int32_t i = elementIndex(event, "doc-entry-", list);
        if (i < 0)
            return;
        InventoryView* view = liveInventoryView();
        const size_t count = view ? documentCount(*view) : 0;
        // The entry index is limited by the live document count: with three documents, a click on
        // entry 5 selects 2, and without documents the selection is -1.
        selectedDocument = count == 0 ? -1 : std::min(i, static_cast<int32_t>(count) - 1);
        playClick(1.0f);
        refreshDocumentList();
    });
    // The offered actions are looked up at the time of the click, because itemActions changes with
    // the selection and mode after the listeners are installed.
    const auto offered = [this](ItemAction action) {
        return std::find(itemActions.begin(), itemActions.end(), action) != itemActions.end();
    };
    listen(element("item-use"), "click", [this, offered](Event&) {
        executeItemAction(offered(ItemAction::Attach) ? ItemAction::Attach : ItemAction::Use);
    });
    listen(element("item-examine"), "click", [this](Event&) { executeItemAction(ItemAction::Examine); });
    listen(element("item-move"), "click", [this, offered](Event&) {
        if (offered(ItemAction::Move))
            beginMoveSelectedItem();
    });
    listen(element("item-discard"), "click", [this, offered](Event&) {
        if (!offered(ItemAction::Discard))
            return;
        // Discarding takes two clicks on the same button: the first opens the confirmation and the
        // second, made in that mode, carries it out.
        if (itemMode == InventoryItemMode::ConfirmDiscard)
            confirmDiscardItem();
        else
            beginDiscardConfirmation();
    });
}

void InventoryScreen::inventoryScreenInput(Scene*, const ScreenKeys& keys)
{
    // Its page, item mode and same-frame page navigation belong to the inventory screen.
    inventoryInput(keys.input);
}

} // namespace Solvarin
