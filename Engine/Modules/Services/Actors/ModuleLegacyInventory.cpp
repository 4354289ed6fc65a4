// "Solvarin.LegacyInventory", "Solvarin.LegacyFirearmAttachments", "Solvarin.LegacyAmmunition" and
// "Solvarin.LegacyViewmodels": inventories through their views, guns through `LegacyEquipmentView`.
#include "Modules/Services/Actors/ModuleLegacyServices.h"

#include "Modules/Components/InventoryView.h"
#include "Modules/Services/Actors/LegacyEquipmentView.h"
#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Modules/Services/Actors/ModuleInventoryKeys.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

// Walks the components in stored order and returns the first view whose carrier exists and is not
// waiting for removal. A null entity, or one with no such view, gives null. Callers look the view
// up again rather than keep it, because the answer changes once that carrier is marked for
// removal.
LegacyEquipmentView* LegacyEquipmentView::firstLive(const Entity* entity)
{
    if (!entity)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        auto* view = dynamic_cast<LegacyEquipmentView*>(component.get());
        const Component* carrier = view ? view->equipmentComponent() : nullptr;
        if (carrier && !carrier->isRemovalPending())
            return view;
    }
    return nullptr;
}

namespace {

using Modules::Host::run;

constexpr size_t kMaxLegacyIdBytes = 255;
// One byte more than the longest text `copyItemText` accepts: 255 bytes plus the closing NUL.
constexpr size_t kTextBytes = 256;

// 1 to 255 bytes.
bool usableId(const char* id)
{
    std::string_view text;
    return Modules::Host::boundedText(id, kMaxLegacyIdBytes, text) && !text.empty();
}

// Needs a view that `firstLive` has just returned. The carrier is dereferenced unchecked, and
// `firstLive` is what guarantees that it is not null.
uint64_t carrierId(LegacyEquipmentView& view)
{
    return view.equipmentComponent()->getInstanceId();
}

// There are two kinds, and only the name "shotgun" gives 2. Every other name, an empty one
// included, gives 1, so a search for kind 1 accepts any gun that is not a shotgun.
uint32_t weaponKind(const LegacyEquipmentView& view)
{
    return view.weaponName() == "shotgun" ? 2u : 1u;
}

// ---- inventory ----

// The handle's inventory view, its entity resolved against the owner.
InventoryView* inventoryOf(uint64_t owner, const SVComponentHandle& handle)
{
    return Modules::Host::resolveActorPair(owner, handle.entity) ? InventoryAccess::resolve(handle) : nullptr;
}

// Climbs from the target through its parents and takes the nearest inventory. With item, hand and
// player nested and a view only on the player, the handle names the player, not the item that was
// asked about.
int32_t findInventory(uint64_t owner, uint64_t target, SVComponentHandle* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, target);
            if (!pair || !out)
                return 0;
            for (Entity* entity = pair.target; entity; entity = entity->getParent()) {
                // Each entity on the way up must itself resolve against the owner. The first that
                // does not ends the search, so an inventory above it is not reported.
                if (!Modules::Host::resolveActorPair(owner, handleFor(entity)))
                    return 0;
                if (InventoryView* view = InventoryAccess::direct(entity)) {
                    *out = InventoryAccess::handle(view);
                    // A component id of 0 names nothing, so such a handle counts as not found.
                    return out->component != 0 ? 1 : 0;
                }
            }
            return 0;
        },
        out);
}

int32_t readInventoryItem(
    uint64_t owner, SVComponentHandle inventory, const char* id, SVLegacyInventoryItem* out)
{
    return run<int32_t>(
        0,
        [&] {
            InventoryView* view = inventoryOf(owner, inventory);
            if (!view || !out || !usableId(id))
                return 0;
            // The record first: a later read may refresh the records it points into.
            const SDK::InventoryRecord* record = view->getItemRecord(id);
            SVLegacyInventoryItem item {
                0, record ? record->keyUses : 0, record && record->obsolete ? 1u : 0u};
            item.count = view->getItemCount(id);
            *out = item;
            // An id with no record still succeeds, with key uses and the obsolete flag at 0 and
            // the count the view gave. A result of 1 means the question was answered, not that the
            // item is held.
            return 1;
        },
        out);
}

// Checks only the id here. Owner, entity and component go on to `inventoryKeyAction` unchanged,
// and its yes or no becomes 1 or 0.
int32_t useInventoryKey(uint64_t owner, SVComponentHandle inventory, const char* id)
{
    return run<int32_t>(0, [&] {
        if (!usableId(id))
            return 0;
        return Modules::Actors::inventoryKeyAction(
                   owner, inventory.entity, inventory.component, id, Modules::Actors::InventoryKeyAction::Use)
            ? 1
            : 0;
    });
}

int32_t removeInventoryItem(uint64_t owner, SVComponentHandle inventory, const char* id, int32_t count)
{
    return run<int32_t>(0, [&] {
        InventoryView* view = inventoryOf(owner, inventory);
        // A count of 0 or below is refused before the view is asked to remove anything, so 1 is
        // the smallest removal.
        if (!view || !usableId(id) || count <= 0)
            return 0;
        return view->removeItem(id, count) ? 1 : 0;
    });
}

// ---- guns ----

// The gun a handle names: its entity resolved against the owner and standing, its first live view
// carried by the handle's component (a second view of the entity finds nothing).
LegacyEquipmentView* gunSource(uint64_t owner, const SVComponentHandle& handle)
{
    const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, handle.entity);
    if (!pair || !Modules::Host::standing(pair.target))
        return nullptr;
    LegacyEquipmentView* view = LegacyEquipmentView::firstLive(pair.target);
    // Comparing ids makes old handles fail. Once the first carrier is being removed, `firstLive`
    // moves on to the next view, whose id differs, so the old handle gives null instead of
    // reaching another gun.
    return view && carrierId(*view) == handle.component ? view : nullptr;
}

// As `gunSource`, with an owner that only has to resolve.
LegacyEquipmentView* viewmodelSource(uint64_t owner, const SVComponentHandle& handle)
{
    const Modules::Host::Pair pair = Modules::Host::resolveActorPairRelaxed(owner, handle.entity);
    // There is no `standing` test on the target here either, so the two settle calls can reach a
    // gun that `gunSource` turns down.
    LegacyEquipmentView* view = pair ? LegacyEquipmentView::firstLive(pair.target) : nullptr;
    return view && carrierId(*view) == handle.component ? view : nullptr;
}

// Returns -1 for a bad call, 0 when the buffer is too small and 1 on success. With three guns and
// room for two, the count becomes 3, nothing is copied and the result is 0. A caller can ask for
// the size first with a null buffer and capacity 0.
int32_t listGuns(uint64_t owner, SVComponentHandle* buffer, uint64_t capacity, uint64_t* count)
{
    return run<int32_t>(
        -1,
        [&] {
            Entity* ownerEntity = ModuleHost::resolveWritable(owner);
            if (!ownerEntity || ownerEntity->isEditorOnly() || !count || (!buffer && capacity != 0))
                return -1;
            std::vector<Entity*> entities;
            ownerEntity->getScene()->snapshotEntities(entities);
            std::vector<SVComponentHandle> guns;
            for (Entity* entity : entities) {
                if (!Modules::Host::standing(entity))
                    continue;
                LegacyEquipmentView* view = LegacyEquipmentView::firstLive(entity);
                const uint64_t handle = view ? handleFor(entity) : 0;
                // Only guns whose entity resolves against this owner are listed, so two owners in
                // the same scene may get different lists.
                if (view && Modules::Host::resolveActorPair(owner, handle))
                    guns.push_back({handle, carrierId(*view)});
            }
            *count = guns.size();
            // Tested before the capacity. Otherwise a pure size query, whose capacity is 0, would
            // report a buffer that is too small whenever there are guns.
            if (!buffer)
                return 1;
            if (capacity < guns.size())
                return 0;
            std::copy(guns.begin(), guns.end(), buffer);
            return 1;
        },
        count);
}

// At most 255 bytes and no NUL inside.
bool copyItemText(const std::string& text, char (&out)[kTextBytes])
{
    // A text of 255 bytes passes and one of 256 does not, since the NUL needs the last place. An
    // inner NUL is refused because a reader of the C string would see a shortened text.
    if (text.size() >= kTextBytes || text.find('\0') != std::string::npos)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

int32_t readAttachments(uint64_t owner, SVComponentHandle gun, SVLegacyFirearmAttachmentState* out)
{
    return run<int32_t>(
        0,
        [&] {
            LegacyEquipmentView* view = gunSource(owner, gun);
            if (!view || !out)
                return 0;
            // Filled on the side, so a second text that does not fit cannot leave `out` half
            // written. Starting from zero also clears the tail: "abc" writes 4 bytes and the other
            // 252 stay 0.
            SVLegacyFirearmAttachmentState state {};
            if (!copyItemText(view->firstAttachmentText(), state.firstText)
                || !copyItemText(view->secondAttachmentText(), state.secondText))
                return 0;
            state.flags = view->attachmentFlags();
            state.firstOn = view->firstAttachmentOn() ? 1u : 0u;
            state.secondOn = view->secondAttachmentOn() ? 1u : 0u;
            *out = state;
            return 1;
        },
        out);
}

// Switches attachment 1 or 2 and then checks the result. Only 0 and 1 are accepted for `on`, so a
// value such as 2 is refused rather than read as true.
int32_t setAttachment(uint64_t owner, SVComponentHandle gun, uint32_t which, int32_t on)
{
    return run<int32_t>(0, [&] {
        LegacyEquipmentView* view = gunSource(owner, gun);
        if (!view || (on != 0 && on != 1) || (which != 1 && which != 2))
            return 0;
        const auto read = [which](LegacyEquipmentView& v) {
            return which == 1 ? v.firstAttachmentOn() : v.secondAttachmentOn();
        };
        const auto write = [which](LegacyEquipmentView& v, bool state) {
            which == 1 ? v.setFirstAttachment(state) : v.setSecondAttachment(state);
        };
        // Kept from before the write, because the undo below needs the old state and not simply
        // the opposite of the requested one.
        const bool before = read(*view);
        Scene::IterationScope bracket(*view->equipmentComponent()->getEntity()->getScene());
        write(*view, on != 0);
        // The write may run code that removes the gun or changes the owner, so the handle is
        // resolved afresh and `view` is only compared until it matches. The state is then read
        // back: a gun that did not take the new value gives 0. The undo further down passes the
        // gun as its own owner.
        if (gunSource(owner, gun) == view)
            return read(*view) == (on != 0) ? 1 : 0;
        // The owner no longer qualifies: undo, while the gun still answers for itself.
        if (gunSource(gun.entity, gun) == view)
            write(*view, before);
        // Reached whether the write was undone or the gun itself no longer resolves.
        return 0;
    });
}

// ---- ammunition ----

// The actor's subtree, depth first in child order, for views of `kind`: stops at two matches; an entity
// 129 levels down marks an overflow.
struct SubtreeScan {
    // Never goes above 2, which stands for "more than one" and not for an exact number.
    int matches = 0;
    // When set, the walk was cut short, and `matches` is only a lower bound.
    bool overflow = false;
    // The latest match, so it identifies the gun only when `matches` is 1 and `overflow` is false.
    Entity* found = nullptr;
};

SubtreeScan scanActorGuns(Entity& actor, uint32_t kind)
{
    // The actor is at depth 0, so entities down to depth 128 are examined and the first one taken
    // from the stack at 129 ends the whole scan, other branches included.
    constexpr int kDepthLimit = 129;
    SubtreeScan scan;
    std::vector<std::pair<Entity*, int>> stack {{&actor, 0}};
    while (!stack.empty() && scan.matches < 2) {
        auto [entity, depth] = stack.back();
        stack.pop_back();
        if (depth >= kDepthLimit) {
            scan.overflow = true;
            break;
        }
        Scene* scene = entity ? entity->getScene() : nullptr;
        // Skipping here happens before the children are pushed, so everything below a destroyed
        // entity is left out too.
        if (!scene || entity->isDestroyed() || scene->isPendingDestroy(entity))
            continue;
        // An editor-only entity is not counted itself, but its children are still visited.
        if (!entity->isEditorOnly()) {
            LegacyEquipmentView* view = LegacyEquipmentView::firstLive(entity);
            if (view && weaponKind(*view) == kind) {
                ++scan.matches;
                scan.found = entity;
            }
        }
        const std::vector<Transform*>& children = entity->getTransform()->getChildren();
        // Pushed in reverse because the stack hands back the last entry first: children A, B, C go
        // in as C, B, A and are visited as A, B, C.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({*it ? (*it)->getEntity() : nullptr, depth + 1});
    }
    return scan;
}

// The actor counts as within itself, and a null entity is within nothing.
bool isWithin(const Entity* entity, const Entity& actor)
{
    for (; entity; entity = entity->getParent()) {
        if (entity == &actor)
            return true;
    }
    return false;
}

// The first entity of the scene, in scene order, at or below the actor with a gun of `kind`.
Entity* firstInSceneOrder(Entity& actor, uint32_t kind)
{
    std::vector<Entity*> entities;
    actor.getScene()->snapshotEntities(entities);
    for (Entity* entity : entities) {
        // `isWithin` climbs without a depth limit, so a gun deeper than the level where
        // `scanActorGuns` gave up can still be found here.
        if (!Modules::Host::standing(entity) || !isWithin(entity, actor))
            continue;
        LegacyEquipmentView* view = LegacyEquipmentView::firstLive(entity);
        if (view && weaponKind(*view) == kind)
            return entity;
    }
    return nullptr;
}

// Searches in three steps: the actor and its ancestors, nearest first; then the subtree, if it
// holds exactly one match; then scene order when the subtree holds several or was too deep. A gun
// held by a parent therefore wins over one held by a child.
Entity* gunCarrier(Entity& actor, uint32_t kind)
{
    for (Entity* entity = &actor; entity; entity = entity->getParent()) {
        // An ancestor that is not standing is passed over and does not stop the climb.
        if (!Modules::Host::standing(entity))
            continue;
        LegacyEquipmentView* view = LegacyEquipmentView::firstLive(entity);
        if (view && weaponKind(*view) == kind)
            return entity;
    }
    const SubtreeScan scan = scanActorGuns(actor, kind);
    if (scan.matches == 0 && !scan.overflow)
        return nullptr;
    if (scan.matches == 1 && !scan.overflow)
        return scan.found;
    Entity* found = firstInSceneOrder(actor, kind);
    if (!found)
        return nullptr;
    // Only the scene order path gets this far. Both ends must resolve as writable, be more than
    // editor-only and share a scene before the choice is accepted.
    Entity* actorEntity = ModuleHost::resolveWritable(handleFor(&actor));
    Entity* foundEntity = ModuleHost::resolveWritable(handleFor(found));
    if (!actorEntity || !foundEntity || actorEntity->isEditorOnly() || foundEntity->isEditorOnly()
        || actorEntity->getScene() != foundEntity->getScene())
        return nullptr;
    return found;
}

int32_t findGun(uint64_t owner, uint64_t actor, uint32_t kind, SVComponentHandle* out)
{
    return run<int32_t>(
        0,
        [&] {
            const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, actor);
            if (!pair || !out || (kind != 1 && kind != 2))
                return 0;
            Entity* carrier = gunCarrier(*pair.target, kind);
            const uint64_t handle = carrier ? handleFor(carrier) : 0;
            // The carrier may be an ancestor or descendant of the actor, so resolving the actor
            // says nothing about it and it is checked against the owner separately.
            if (!carrier || !Modules::Host::resolveActorPair(owner, handle))
                return 0;
            *out = {handle, carrierId(*LegacyEquipmentView::firstLive(carrier))};
            return 1;
        },
        out);
}

int32_t readGunAmmunition(uint64_t owner, SVComponentHandle gun, SVAmmunitionState* out)
{
    return run<int32_t>(
        0,
        [&] {
            LegacyEquipmentView* view = gunSource(owner, gun);
            if (!view || !out)
                return 0;
            *out = {weaponKind(*view), view->primaryCount(), view->secondaryCount()};
            return 1;
        },
        out);
}

int32_t applyGunAmmunition(uint64_t owner, SVComponentHandle gun, int32_t amount, int32_t* result)
{
    return run<int32_t>(
        0,
        [&] {
            if (!result || amount <= 0)
                return 0;
            LegacyEquipmentView* view = gunSource(owner, gun);
            if (!view)
                return 0;
            *result = view->applyAmmunition(amount);
            // Says that the gun was asked. How it answered is in `result`, which is the view's own
            // return value.
            return 1;
        },
        result);
}

// ---- viewmodels ----

// Finite, from 0 to 1 inclusive.
bool usableWeight(float weight)
{
    // NaN fails both comparisons and infinity fails the upper one, so no separate finite test is
    // needed.
    return weight >= 0.0f && weight <= 1.0f;
}

int32_t readViewmodel(uint64_t owner, uint64_t target, SVComponentHandle* out, float* weight)
{
    return run<int32_t>(
        0,
        [&] {
            const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, target);
            LegacyEquipmentView* view = pair ? LegacyEquipmentView::firstLive(pair.target) : nullptr;
            if (!view || !out || !weight)
                return 0;
            // Read before either output is written, so the handle and the weight are filled
            // together.
            const float value = view->viewmodelWeight();
            *out = {target, carrierId(*view)};
            *weight = value;
            return 1;
        },
        out, weight);
}

int32_t setViewmodelWeight(uint64_t owner, SVComponentHandle gun, float weight)
{
    return run<int32_t>(0, [&] {
        LegacyEquipmentView* view = gunSource(owner, gun);
        // A weight outside the range is refused, not clamped: 1.2 returns 0 and leaves the
        // viewmodel as it was.
        if (!view || !usableWeight(weight))
            return 0;
        view->setViewmodelWeight(weight);
        return 1;
    });
}

int32_t triggerViewmodel(uint64_t owner, SVComponentHandle gun)
{
    return run<int32_t>(0, [&] {
        LegacyEquipmentView* view = gunSource(owner, gun);
        if (!view)
            return 0;
        view->triggerViewmodel();
        return 1;
    });
}

int32_t settleViewmodelWeight(uint64_t owner, SVComponentHandle gun, float weight)
{
    return run<int32_t>(0, [&] {
        LegacyEquipmentView* view = viewmodelSource(owner, gun);
        if (!view || !usableWeight(weight))
            return 0;
        // The weight goes in before the settle call, so that settling starts from the new value.
        view->setViewmodelWeight(weight);
        view->settleViewmodel();
        return 1;
    });
}

int32_t settleViewmodel(uint64_t owner, SVComponentHandle gun)
{
    return run<int32_t>(0, [&] {
        LegacyEquipmentView* view = viewmodelSource(owner, gun);
        if (!view)
            return 0;
        view->settleViewmodel();
        return 1;
    });
}

// The size is a literal and the last slot is null, because version 1 offers no item removal. The
// literal does not follow the struct when it grows; `inventoryV2` supplies the full size together
// with the extra function.
const SVLegacyInventoryService kInventory {32, 1, findInventory, readInventoryItem, useInventoryKey, nullptr};
const SVLegacyFirearmAttachmentsService kAttachments {
    sizeof(SVLegacyFirearmAttachmentsService), 1, listGuns, readAttachments, setAttachment};
const SVLegacyAmmunitionService kAmmunition {
    sizeof(SVLegacyAmmunitionService), 1, findGun, readGunAmmunition, applyGunAmmunition};
const SVLegacyViewmodelsService kViewmodels {
    40, 1, readViewmodel, setViewmodelWeight, triggerViewmodel, settleViewmodelWeight, nullptr};

} // namespace

const SVLegacyInventoryService* ModuleWorldFacilities::inventory()
{
    return &kInventory;
}

const SVLegacyInventoryService* ModuleWorldFacilities::inventoryV2()
{
    static SVLegacyInventoryService table {};
    static std::once_flag once;
    // `call_once` makes other threads wait until the table is complete, and later calls return the
    // same static table.
    std::call_once(once, [] {
        table = kInventory;
        table.size = sizeof(SVLegacyInventoryService);
        table.version = 2;
        table.removeInventoryItem = removeInventoryItem;
    });
    return &table;
}

const SVLegacyFirearmAttachmentsService* ModuleWorldFacilities::firearmAttachments()
{
    return &kAttachments;
}
const SVLegacyAmmunitionService* ModuleWorldFacilities::ammunition()
{
    return &kAmmunition;
}
const SVLegacyViewmodelsService* ModuleWorldFacilities::viewmodels()
{
    return &kViewmodels;
}

const SVLegacyViewmodelsService* ModuleWorldFacilities::viewmodelsV2()
{
    static SVLegacyViewmodelsService table {};
    static std::once_flag once;
    std::call_once(once, [] {
        // The copy must come first, since it would overwrite the size, version and extra function
        // set after it.
        table = kViewmodels;
        table.size = sizeof(SVLegacyViewmodelsService);
        table.version = 2;
        table.settleViewmodel = settleViewmodel;
    });
    return &table;
}

} // namespace Solvarin
