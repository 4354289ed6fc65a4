/*
 * Runs the quick-use drawer, in which an actor picks an inventory item to try on a target in the
 * world. Opening stores the target, actor, hit point, inventory and main camera, publishes the
 * target in WorldDeviceState, fills the grid and prepares a camera glide. checkQuickUse then
 * closes the drawer once one of these is lost, while quickUseInput advances the glide and handles
 * the keys. Calls into a target can close the drawer themselves, so the opening, grid and confirm
 * steps check the screen or target again afterwards.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/Services/Interactions/WorldDeviceState.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <unordered_map>

namespace Solvarin {

namespace {

// A zero vector comes back unchanged, which avoids dividing by a zero length.
Math::Vector3 quickUseNormalized(const Math::Vector3& v)
{
    const float squared = v.lengthSquared();
    return squared > 0.0f ? v * (1.0f / std::sqrt(squared)) : v;
}

// The display key of an item: its record's non-empty display name, else its identifier.
const std::string& quickUseKey(const InventoryView::RecordMap& records, const std::string& id)
{
    const auto it = records.find(id);
    return it != records.end() && !it->second.displayName.empty() ? it->second.displayName : id;
}

} // namespace

// Closes the drawer only for the handle it was opened on and reports whether it did. A zero
// component is refused because an idle drawer holds a zeroed target, which an empty handle would
// otherwise match.
bool RuntimeUISystem::closeProjectItemUse(const SVComponentHandle& handle)
{
    Impl* ui = m_implementation.get();
    if (!ui || handle.component == 0 || ui->quickUseTarget.entity != handle.entity
        || ui->quickUseTarget.component != handle.component)
        return false;
    ui->closeQuickUse(false);
    return true;
}

// Only the key, the first of each pair, is compared; the item id travels along as the second.
// "Lamp" comes before "Lamp Oil", and "Zinc" before "apple", since capitals have lower codes.
void InventoryScreen::sortQuickUseEntries(std::vector<std::pair<std::string, std::string>>& keyed)
{
    // std::string compares bytes as unsigned characters, a prefix first.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Part of the frame's first step: the drawer needs its actor, target, camera and inventory, and the module's offer.
void InventoryScreen::checkQuickUse(Scene* scene)
{
    if (currentScreen != static_cast<int32_t>(RuntimeScreen::QuickUse) || quickUseTarget.component == 0)
        return;
    Entity* actor = ModuleHost::resolve(quickUseActor);
    ItemUseTarget* target = actor && ModuleWorldDevices::live(actor) && actor->getScene() == scene
        ? InteractionPresentation::resolveItemUse(quickUseActor, quickUseTarget)
        : nullptr;
    // A zero component means no inventory was recorded at opening, which is allowed; only a
    // recorded inventory that stops resolving counts as gone.
    const bool inventoryGone = quickUseInventory.component != 0 && !InventoryAccess::resolve(quickUseInventory);
    // The shared target must still name this drawer's entity and component; a cleared or replaced
    // value closes the drawer.
    const bool released = WorldDeviceState::quickUse()
        != WorldDeviceState::Target {quickUseTarget.entity, quickUseTarget.component};
    if (!target || released || !itemUseCameraLive() || inventoryGone) {
        closeQuickUse(false);
        return;
    }
    // A game component is asked again on each check, with the original hit point, and bit 0 of its
    // flags must be set for the drawer to stay open.
    if (auto* game = dynamic_cast<GameComponent*>(target)) {
        SVInteractionContext context {};
        context.size = sizeof context;
        context.actor = quickUseActor;
        context.target = quickUseTarget.entity;
        context.point[0] = quickUseHit.x;
        context.point[1] = quickUseHit.y;
        context.point[2] = quickUseHit.z;
        SVItemUseInfo info {};
        if (!game->describeItemUse(context, info) || (info.flags & 1u) == 0)
            closeQuickUse(false);
    }
}

// Nothing is stored until the target, the root element and a game component's own answer have been
// checked, so a refused request changes no drawer state. The members are then written before the
// grid refresh, which reads them.
void InventoryScreen::showQuickUse(uint64_t entity, uint64_t component, uint64_t actor, const float point[3])
{
    const SVComponentHandle handle {entity, component};
    Entity* actorEntity = ModuleHost::resolve(actor);
    ItemUseTarget* target = ModuleWorldDevices::live(actorEntity)
        ? InteractionPresentation::resolveItemUse(actor, handle)
        : nullptr;
    Element* root = element("quick-use");
    if (!target || !root)
        return;
    Scene::IterationScope iteration(*actorEntity->getScene());
    const Math::Vector3 hit {point[0], point[1], point[2]};
    if (auto* game = dynamic_cast<GameComponent*>(target)) {
        SVInteractionContext context {};
        context.size = sizeof context;
        context.actor = actor;
        context.target = entity;
        context.point[0] = hit.x;
        context.point[1] = hit.y;
        context.point[2] = hit.z;
        SVItemUseInfo info {};
        // Describing the use runs the component's code, so the handle must still resolve to the
        // same object before it is stored.
        if (!game->describeItemUse(context, info) || (info.flags & 1u) == 0
            || InteractionPresentation::resolveItemUse(actor, handle) != target)
            return;
    }
    quickUseTarget = handle;
    quickUseActor = actor;
    quickUseHit = hit;
    quickUseInventory = InventoryAccess::handle(InventoryAccess::find(actorEntity));
    Camera* main = Camera::s_MainCamera;
    Entity* cameraEntity = main ? main->getEntity() : nullptr;
    // The entity handle and instance id together let a replaced camera be recognised later. Both
    // stay zero without a main camera, and then no glide starts.
    quickUseCameraEntity = cameraEntity ? ModuleHost::handle(cameraEntity) : 0;
    quickUseCameraComponent = cameraEntity ? main->getInstanceId() : 0;
    WorldDeviceState::setQuickUse({entity, component});
    currentScreen = static_cast<int32_t>(RuntimeScreen::QuickUse);
    refreshQuickUseGrid(true);
    // The refresh calls itemFits, which can end the target or close the drawer. The pointer is
    // therefore fetched again, and closing is skipped if the screen has already changed.
    target = InteractionPresentation::resolveItemUse(actor, handle);
    if (!target) {
        if (currentScreen == static_cast<int32_t>(RuntimeScreen::QuickUse))
            closeQuickUse(false);
        return;
    }
    if (Element* drawer = element("quick-use-drawer"))
        drawer->setProperty("right", "-24%");
    quickUseGlide = {};
    if (cameraEntity && cameraEntity->getTransform()) {
        const Transform& transform = *cameraEntity->getTransform();
        const Math::Vector3 from = transform.getPosition();
        Math::Vector3 at = hit;
        float distance = (at - from).length();
        Entity* focus = target->getItemUseFocusEntity();
        // A hit point nearer than 0.15 or farther than 6 units gives way to the target's focus
        // entity, if it has one with a transform. Point and distance change together because both
        // are used below.
        if ((distance < 0.15f || distance > 6.0f) && focus && focus->getTransform()) {
            at = focus->getTransform()->getPosition();
            distance = (at - from).length();
        }
        Math::Vector3 d = from - at;
        // With the camera practically on the point there is no usable direction, so the camera's
        // own backward axis stands in.
        if (d.lengthSquared() <= 1e-4f)
            d = transform.getRotation() * Math::Vector3::Back;
        quickUseGlide.startPosition = from;
        quickUseGlide.startRotation = transform.getRotation();
        const Math::Vector3 right = transform.getRotation() * Math::Vector3::Right;
        const Math::Vector3 up = Math::Vector3::Up;
        float lateral = 0.3f;
        // Closer than 0.9 units the camera only shifts slightly right and up. Otherwise it ends
        // 1.3 units from the point on the line between them: from 3 units away it moves in by 1.7,
        // from 1 unit away it backs off by 0.3.
        if (distance < 0.9f) {
            quickUseGlide.targetPosition = from + right * 0.055f + up * 0.018f;
            lateral = 0.16f;
        } else {
            quickUseGlide.targetPosition = at + quickUseNormalized(d) * 1.3f;
        }
        // Aiming to the right of the point puts the point left of the screen centre, away from the
        // drawer that slides in from the right.
        const Math::Vector3 look = at + right * lateral;
        quickUseGlide.targetRotation = Math::Quaternion::LookRotation(
            quickUseNormalized(look - quickUseGlide.targetPosition), up);
        quickUseGlide.active = true;
    }
    root->setClass("visible", true);
    setElementClass(element("prompt"), "visible", false);
    playClick(1.0f);
}

// Redraws the page of four slots together with the name, hint and confirm button. With rebuild
// set, the entries are read anew and the selection goes to the first item that fits, or to entry 0
// when none does; otherwise both are kept.
void InventoryScreen::refreshQuickUseGrid(bool rebuild)
{
    Element* grid = element("quick-use-grid");
    if (!grid)
        return;
    InventoryView* view = InventoryAccess::resolve(quickUseInventory);
    static const InventoryView::RecordMap kNoRecords;
    const InventoryView::RecordMap& records = view ? view->getItemRecords() : kNoRecords;
    Entity* actor = ModuleHost::resolve(quickUseActor);
    const auto context = [&](const ItemUseTarget& target) {
        return InteractionContext {ModuleWorldDevices::live(actor) ? actor : nullptr, target.getItemUseEntity(),
            quickUseHit};
    };
    // A rebuild reads the stock once; its counts serve the slots drawn below.
    std::unordered_map<std::string, int32_t> stock;
    bool stockRead = false;
    if (rebuild) {
        quickUseEntries.clear();
        if (view) {
            std::vector<std::pair<std::string, std::string>> keyed;
            stock = view->getItems();
            stockRead = true;
            // An item without a record is still listed, under its id. The map has no defined
            // order, so the entries are sorted afterwards.
            for (const auto& [id, count] : stock) {
                const auto record = records.find(id);
                if (count > 0 && (record == records.end() || !record->second.obsolete))
                    keyed.emplace_back(quickUseKey(records, id), id);
            }
            sortQuickUseEntries(keyed);
            for (auto& [key, id] : keyed)
                quickUseEntries.push_back(std::move(id));
        }
        quickUseSelection = quickUseEntries.empty() ? -1 : 0;
        if (ItemUseTarget* target = InteractionPresentation::resolveItemUse(quickUseActor, quickUseTarget)) {
            for (size_t i = 0; i < quickUseEntries.size(); ++i) {
                const bool fits = target->itemFits(context(*target), quickUseEntries[i]);
                // itemFits can close the drawer, which clears the entry list this loop indexes, so
                // the refresh stops unless screen and target are unchanged.
                if (currentScreen != static_cast<int32_t>(RuntimeScreen::QuickUse)
                    || InteractionPresentation::resolveItemUse(quickUseActor, quickUseTarget) != target)
                    return;
                if (fits) {
                    quickUseSelection = static_cast<int32_t>(i);
                    break;
                }
            }
        }
    }
    const int32_t count = static_cast<int32_t>(quickUseEntries.size());
    // Integer division finds the first entry of the selected page. With six entries and selection
    // 5, 5 / 4 * 4 gives 4, so entries 4 and 5 are drawn and two slots stay empty.
    const int32_t page = quickUseSelection < 0 ? 0 : quickUseSelection / 4 * 4;
    std::string markup;
    for (int32_t i = page; i < page + 4; ++i) {
        if (!view || i >= count) {
            markup += "<div class=\"quick-item-slot empty-slot\"></div>";
            continue;
        }
        const std::string& id = quickUseEntries[static_cast<size_t>(i)];
        markup += "<div id=\"quick-item-slot-" + std::to_string(i) + "\" class=\"quick-item-slot";
        if (i == quickUseSelection)
            markup += " selected";
        const auto record = records.find(id);
        std::ostringstream icon;
        appendItemIcon(icon, id, record != records.end() ? &record->second : nullptr, "quick-slot-image", 108.0f,
            68.0f, 5, 3);
        const auto counted = stock.find(id);
        const int32_t held = stockRead ? (counted != stock.end() ? counted->second : 0) : view->getItemCount(id);
        markup += "\"><div class=\"quick-slot-icon\">" + icon.str() + "</div><div class=\"quick-slot-count\">x"
            + std::to_string(held) + "</div></div>";
    }
    // The document writes empty elements back in their short form, so the element's own markup never equals
    // what was written: the last written text is compared instead.
    if (grid != quickUseGridElement || markup != quickUseGridMarkup) {
        (void)grid->setInnerMarkup(markup);
        // The element is remembered with the text, since a different grid element needs its markup
        // written even when the text is equal.
        quickUseGridElement = grid;
        quickUseGridMarkup = markup;
    }

    Element* name = element("quick-use-name");
    Element* status = element("quick-use-status");
    Element* confirm = element("quick-use-confirm");
    if (!name || !status || !confirm)
        return;
    ItemUseTarget* target = InteractionPresentation::resolveItemUse(quickUseActor, quickUseTarget);
    if (view && quickUseSelection >= 0 && quickUseSelection < count) {
        const std::string& id = quickUseEntries[static_cast<size_t>(quickUseSelection)];
        setElementMarkup(name, textMarkup(translations.localize(quickUseKey(records, id))));
        // This call may also close the drawer and clear the list that id refers to, so id is not
        // used after it and the labels are written only while the screen is still quick use.
        const bool fits = target && target->itemFits(context(*target), id);
        if (currentScreen == static_cast<int32_t>(RuntimeScreen::QuickUse)) {
            setElementMarkup(status, target ? textMarkup(target->getItemUseHint(fits)) : "Select an item to try.");
            confirm->setClass("disabled", false);
        }
    } else {
        setElementMarkup(name, "");
        setElementMarkup(status, target ? textMarkup(target->getItemUseEmptyMessage()) : "You don't have an item that fits.");
        confirm->setClass("disabled", true);
    }
}

// The index is clamped, not wrapped: with three entries, 3 becomes 2 and -1 becomes 0. An empty
// list gives -1 and skips std::clamp, whose upper bound would lie below its lower one.
void InventoryScreen::selectQuickUseItem(int index)
{
    const int32_t count = static_cast<int32_t>(quickUseEntries.size());
    quickUseSelection = count == 0 ? -1 : std::clamp(index, 0, count - 1);
    refreshQuickUseGrid(false);
    playClick(1.0f);
}

void InventoryScreen::confirmQuickUseItem()
{
    Entity* actor = ModuleHost::resolve(quickUseActor);
    ItemUseTarget* target = ModuleWorldDevices::live(actor)
        ? InteractionPresentation::resolveItemUse(quickUseActor, quickUseTarget)
        : nullptr;
    Element* status = element("quick-use-status");
    const int32_t count = static_cast<int32_t>(quickUseEntries.size());
    if (target && InventoryAccess::resolve(quickUseInventory) && quickUseSelection >= 0 && quickUseSelection < count) {
        Scene::IterationScope iteration(*actor->getScene());
        // Handle and id are copied because useItem may close the drawer, which resets the target
        // and clears the list the id comes from.
        const SVComponentHandle handle = quickUseTarget;
        const std::string id = quickUseEntries[static_cast<size_t>(quickUseSelection)];
        const InteractionResult result = target->useItem({actor, target->getItemUseEntity(), quickUseHit}, id);
        // A changed target means the drawer was closed or pointed elsewhere during the call, so
        // the result is dropped. Otherwise kind 0 closes the drawer, and another kind keeps it
        // open with a failure message.
        if (quickUseTarget.entity == handle.entity && quickUseTarget.component == handle.component) {
            if (result.kind == 0) {
                closeQuickUse(true);
            } else {
                ItemUseTarget* still = InteractionPresentation::resolveItemUse(quickUseActor, quickUseTarget);
                setElementMarkup(status, still ? textMarkup(still->getItemUseFailureMessage()) : "This item does not fit.");
                playClick(1.0f);
            }
        }
        return;
    }
    setElementMarkup(status, target ? textMarkup(target->getItemUseEmptyMessage()) : "You don't have an item that fits.");
    playClick(1.0f);
}

// Places camera and drawer from one eased value; without an active glide on a live camera, the
// drawer goes straight to its end position. The glide stays active after arriving, which holds the
// camera there and lets closing restore the start pose.
void InventoryScreen::updateDoorFocus()
{
    Element* drawer = element("quick-use-drawer");
    Entity* camera = quickUseGlide.active && itemUseCameraLive() ? ModuleHost::resolve(quickUseCameraEntity) : nullptr;
    Transform* transform = camera ? camera->getTransform() : nullptr;
    if (!transform) {
        if (drawer)
            drawer->setProperty("right", "4.5%");
        return;
    }
    // A long frame counts as at most 0.05 seconds, so one slow frame cannot skip the 0.3 second
    // glide.
    quickUseGlide.elapsed += std::clamp(frameDt, 0.0f, 0.05f);
    const float t = std::clamp(quickUseGlide.elapsed / 0.3f, 0.0f, 1.0f);
    // Smoothstep starts and ends at zero speed. At t = 0.5, e is 0.5 and the drawer offset is 0.5
    // * 28.5 - 24 = -9.75 percent; it runs from -24 to 4.5.
    const float e = t * t * (3.0f - 2.0f * t);
    transform->setPosition(
        quickUseGlide.startPosition + (quickUseGlide.targetPosition - quickUseGlide.startPosition) * e);
    transform->setRotation(machineFocusSlerp(quickUseGlide.startRotation, quickUseGlide.targetRotation, e));
    if (drawer) {
        char text[48];
        std::snprintf(text, sizeof text, "%f%%", static_cast<double>(e * 28.5f - 24.0f));
        drawer->setProperty("right", text);
    }
}

// With no camera recorded, the answer is true as long as no glide is active. Otherwise the entity
// must be live and its camera must carry the instance id stored at opening.
bool InventoryScreen::itemUseCameraLive() const
{
    if (quickUseCameraComponent == 0)
        return !quickUseGlide.active;
    Entity* entity = ModuleHost::resolve(quickUseCameraEntity);
    if (!ModuleWorldDevices::live(entity))
        return false;
    const Camera* camera = entity->getComponent<Camera>();
    return camera && !camera->isRemovalPending() && camera->getInstanceId() == quickUseCameraComponent;
}

void InventoryScreen::releaseItemUseCamera()
{
    // A camera that is gone or was replaced is not touched.
    if (quickUseTarget.component != 0 && !itemUseCameraLive())
        quickUseGlide = {};
    if (quickUseGlide.active) {
        Entity* camera = ModuleHost::resolve(quickUseCameraEntity);
        if (Transform* transform = camera ? camera->getTransform() : nullptr) {
            transform->setPosition(quickUseGlide.startPosition);
            transform->setRotation(quickUseGlide.startRotation);
        }
    }
    quickUseGlide = {};
}

void InventoryScreen::forgetQuickUse()
{
    // This has to run before quickUseTarget is reset. The shared value is cleared only while it
    // still names this drawer, so a target set by other code survives.
    if (WorldDeviceState::quickUse() == WorldDeviceState::Target {quickUseTarget.entity, quickUseTarget.component})
        WorldDeviceState::setQuickUse({});
    quickUseTarget = {};
    quickUseActor = 0;
    quickUseInventory = {};
    quickUseCameraEntity = 0;
    quickUseCameraComponent = 0;
    quickUseHit = {};
    quickUseEntries.clear();
    quickUseSelection = -1;
}

// The camera is released first because that step needs the camera handle and target that
// forgetQuickUse zeroes.
void InventoryScreen::closeQuickUse(bool)
{
    releaseItemUseCamera();
    setElementClass(element("quick-use"), "visible", false);
    forgetQuickUse();
    currentScreen = 0;
    playClick(1.0f);
}

// One key action is taken per frame, with cancel and the inventory key ahead of the rest; the
// glide advances whether or not a key is down.
void InventoryScreen::quickUseInput(Scene*, const ScreenKeys& keys)
{
    updateDoorFocus();
    if (keys.cancel || keys.input.isInventoryDown())
        closeQuickUse(false);
    else if (keys.left || keys.up)
        selectQuickUseItem(quickUseSelection - 1);
    else if (keys.right || keys.down)
        selectQuickUseItem(quickUseSelection + 1);
    else if (keys.confirm)
        confirmQuickUseItem();
}

} // namespace Solvarin
