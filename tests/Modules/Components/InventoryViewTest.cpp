/*
 * Exercises InventoryView in its two forms: detached, where slots, records and documents stay in
 * the view, and bound to a game component, where the same calls go through a module's callbacks. A
 * FakeInventory plays the module, so a test can compare what the view reports with what the module
 * holds and which calls reached it. The fixtures attach a component to an entity and then ask
 * InventoryAccess for its view, which is also how lookup rules are tested. Tests with an item-use
 * service load the project module before they make the scene, since a scene binds modules at that
 * moment.
 */
#include "Support/FakeInventoryModule.h"
#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Host/GameModules.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Modules/Services/Actors/ModuleInventoryKeys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <set>

using namespace Solvarin;
using namespace SolvarinTest;
using Slots = std::vector<SDK::InventoryStack>;

namespace {

// The largest count an int32_t can carry. A stack at this value must refuse one more item, because
// the sum no longer fits.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Cuts addItem down to the arguments the tests vary. The defaults describe a single-use key item
// with one use, and the text arguments stay empty, so a record made here has no display name of
// its own.
bool add(InventoryView& view, const std::string& id, int32_t count, Entity* source = nullptr,
    SDK::KeyItemUsageMode mode = SDK::KeyItemUsageMode::SingleUse, int32_t maxUses = 1, bool keyItem = true)
{
    return view.addItem(
        id, count, "", "", "", "", false, true, source, keyItem, mode, maxUses, true, false, "");
}

// Reads the stock through readStock, which serves detached and bound views alike. A failed read is
// reported as a test failure, but the caller still gets the list back and goes on.
Slots slotsOf(InventoryView& view)
{
    Slots slots;
    EXPECT_TRUE(view.readStock(slots));
    return slots;
}

// Gathers the ids in a set, so comparisons depend on which records exist and not on the order in
// which they are visited.
std::set<std::string> recordIds(InventoryView& view)
{
    std::set<std::string> ids;
    for (const auto& [id, record] : view.getItemRecords())
        ids.insert(id);
    return ids;
}

} // namespace

// An entity "Chest" carrying a module inventory with records (and a journal when asked).
class BoundInventory : public testing::Test {
protected:
    // Works on whatever chest points to at the time, so a test may point it at a new entity and
    // attach again. On failure the ASSERT leaves only this helper; the calling test continues.
    void attach(bool journal = false)
    {
        component = attachGameComponent(chest, makeInventoryType(module, true, journal));
        view = InventoryAccess::direct(chest);
        ASSERT_NE(view, nullptr);
    }

    // Member order matters: the scope is constructed before the scene and destroyed after it, so
    // it is open for the scene's whole life. The chest is made by the scene and must be declared
    // after it.
    ModuleHost::ExecutionScope scope;
    Scene scene {"Inventory"};
    Entity* chest = scene.createEntity("Chest");
    FakeInventory module;
    GameComponent* component = nullptr;
    InventoryView* view = nullptr;
};

// With neither entity nor component behind it, the view answers from its own state, so the results
// show the slot and record rules alone.
TEST(InventoryView, DetachedViewStagesLocally)
{
    InventoryView view(nullptr, nullptr);
    // A new view already has four slots; an empty slot reads as an empty string.
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string>(4)));
    EXPECT_TRUE(view.getItems().empty());

    EXPECT_FALSE(view.setItemCount("", 1));
    // Setting the count of an unknown id also creates the item: it takes the first empty slot and
    // gets a record whose display name is the id.
    EXPECT_TRUE(view.setItemCount("key", 2));
    EXPECT_TRUE(view.setItemCount("coin", 5));
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string> {"key", "coin", "", ""}));
    EXPECT_EQ(view.getLocalRecords().at("key").displayName, "key");

    // Named ids first (a repeated id only at its first place), the rest in old order.
    view.setItemSlots({"", "coin", "coin", "missing"});
    // The list asks for coin in slot 1, where it already is; the second coin and the unknown id
    // are passed over. The unnamed key then takes the first free slot, 0, so the order comes out
    // unchanged.
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string> {"key", "coin", "", ""}));
    view.setItemSlots({"", "", "key"});
    // Here key moves to slot 2 and the unnamed coin drops into slot 0. A list of three names still
    // leaves four slots.
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string> {"coin", "", "key", ""}));

    // A count of 0 removes both the stack and its record. The other items keep their slots;
    // nothing moves up to close the gap.
    EXPECT_TRUE(view.setItemCount("key", 0));
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string> {"coin", "", "", ""}));
    EXPECT_FALSE(view.getLocalRecords().count("key"));

    // The map has a record but no stack. The setters accept out-of-range values and bring them
    // into range: the empty name becomes the id, 0 maximum uses become 1, healing of -5 becomes 0
    // and -2 uses become 0.
    EXPECT_TRUE(view.setItemMetadata("map", "", "Old", "", "", true, false));
    EXPECT_TRUE(view.setItemKeyMetadata("map", true, SDK::KeyItemUsageMode::LimitedUses, 0, false));
    EXPECT_TRUE(view.setItemHealingMetadata("map", -5.0f, {"a.wav"}));
    EXPECT_TRUE(view.setItemUsageState("map", -2, true));
    const SDK::InventoryRecord& map = view.getLocalRecords().at("map");
    EXPECT_EQ(map.displayName, "map");
    EXPECT_EQ(map.category, "Key Item");
    EXPECT_EQ(map.keyMaxUses, 1);
    EXPECT_EQ(map.healingAmount, 0.0f);
    EXPECT_EQ(map.keyUses, 0);

    EXPECT_TRUE(view.addDocument("note", "T", "S", "B"));
    EXPECT_FALSE(view.addDocument("note", "T2", "S", "B")); // an update
    EXPECT_FALSE(view.addDocument("", "T", "S", "B"));
    ASSERT_EQ(view.getDocumentCount(), 1u);
    InventoryDocumentRecord document {"x", "x", "x", "x"};
    EXPECT_TRUE(view.readDocument(0, document));
    EXPECT_EQ(document.title, "T2");
    // One past the end fails and also resets the output, which still held the note from the read
    // before. A caller cannot mistake old contents for a document.
    EXPECT_FALSE(view.readDocument(1, document));
    EXPECT_EQ(document, InventoryDocumentRecord {});
    EXPECT_TRUE(view.hasDocument("note"));
    EXPECT_FALSE(view.hasDocument("other"));

    EXPECT_TRUE(view.setItemUseService("belt"));
    EXPECT_EQ(view.getItemUseService(), "belt");
    EXPECT_FALSE(view.markItemUsed("coin")); // no component id
}

// The same slot operations give the same results on a detached view and, through the module, on a bound one.
class InventoryForms : public BoundInventory, public testing::WithParamInterface<bool> {};

// The steps build on one another: each starts from the slots and records the previous one left, so
// their order is part of the test. A refused step repeats the state before it, which shows that a
// failure changes nothing.
TEST_P(InventoryForms, SlotOperations)
{
    InventoryView detached(chest, nullptr);
    InventoryView* target = &detached;
    if (GetParam()) {
        attach();
        target = view;
    }
    InventoryView& v = *target;
    // One operation with its expected return value and the whole inventory expected after it,
    // slots and record ids separately, because a record can exist without a slot.
    struct Step {
        const char* name;
        std::function<bool()> run;
        bool result;
        Slots slots;
        std::set<std::string> records;
    };
    // Valid targets for a move are slots 0 to 3, so 4 is refused. Moving key from slot 0 to slot 2
    // sends gem the other way, to slot 0; moving gem on to the empty slot 3 then leaves slot 0
    // empty. Later, a and b fill the two gaps, slots 0 and 2, in that order, and c finds no room.
    // The comma in the last step gives clear, whose result is not used, a value to compare.
    const Step steps[] = {
        {"a new id fills the first empty slot", [&] { return add(v, "key", 2); }, true,
            {{"key", 2}, {}, {}, {}}, {"key"}},
        {"up to the largest count", [&] { return add(v, "coin", kMax); }, true,
            {{"key", 2}, {"coin", kMax}, {}, {}}, {"key", "coin"}},
        {"one past it", [&] { return add(v, "coin", 1); }, false, {{"key", 2}, {"coin", kMax}, {}, {}},
            {"key", "coin"}},
        {"zero", [&] { return add(v, "gem", 0); }, false, {{"key", 2}, {"coin", kMax}, {}, {}},
            {"key", "coin"}},
        {"gem", [&] { return add(v, "gem", 1); }, true, {{"key", 2}, {"coin", kMax}, {"gem", 1}, {}},
            {"key", "coin", "gem"}},
        {"move onto a filled slot exchanges", [&] { return v.moveItemToSlot("key", 2); }, true,
            {{"gem", 1}, {"coin", kMax}, {"key", 2}, {}}, {"key", "coin", "gem"}},
        {"move onto an empty slot", [&] { return v.moveItemToSlot("gem", 3); }, true,
            {{}, {"coin", kMax}, {"key", 2}, {"gem", 1}}, {"key", "coin", "gem"}},
        {"move past the last slot", [&] { return v.moveItemToSlot("key", 4); }, false,
            {{}, {"coin", kMax}, {"key", 2}, {"gem", 1}}, {"key", "coin", "gem"}},
        {"move where it is", [&] { return v.moveItemToSlot("key", 2); }, true,
            {{}, {"coin", kMax}, {"key", 2}, {"gem", 1}}, {"key", "coin", "gem"}},
        {"move an item in no slot", [&] { return v.moveItemToSlot("ghost", 0); }, false,
            {{}, {"coin", kMax}, {"key", 2}, {"gem", 1}}, {"key", "coin", "gem"}},
        {"remove more than held", [&] { return v.removeItem("key", 3); }, false,
            {{}, {"coin", kMax}, {"key", 2}, {"gem", 1}}, {"key", "coin", "gem"}},
        {"remove less keeps the record", [&] { return v.removeItem("key", 1); }, true,
            {{}, {"coin", kMax}, {"key", 1}, {"gem", 1}}, {"key", "coin", "gem"}},
        {"remove all deletes it", [&] { return v.removeItem("key", 1); }, true,
            {{}, {"coin", kMax}, {}, {"gem", 1}}, {"coin", "gem"}},
        {"a record without a slot", [&] { return v.setItemMetadata("map", "", "", "", "", false, true); },
            true, {{}, {"coin", kMax}, {}, {"gem", 1}}, {"coin", "gem", "map"}},
        {"count 0 drops it", [&] { return v.setItemCount("map", 0); }, true,
            {{}, {"coin", kMax}, {}, {"gem", 1}}, {"coin", "gem"}},
        {"fill", [&] { return add(v, "a", 1) && add(v, "b", 1); }, true,
            {{"a", 1}, {"coin", kMax}, {"b", 1}, {"gem", 1}}, {"a", "b", "coin", "gem"}},
        {"no slot left", [&] { return add(v, "c", 1); }, false,
            {{"a", 1}, {"coin", kMax}, {"b", 1}, {"gem", 1}}, {"a", "b", "coin", "gem"}},
        {"clear keeps the slot count", [&] { return (v.clear(), true); }, true, Slots(4), {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.run(), step.result);
        EXPECT_EQ(slotsOf(v), step.slots);
        EXPECT_EQ(recordIds(v), step.records);
    }
    // In the bound form the module itself must hold the cleared state, which proves that the
    // changes were written through and not only kept in the view.
    if (GetParam()) {
        EXPECT_EQ(module.slots, Slots(4));
        EXPECT_TRUE(module.records.empty());
    }
    // The comma adds the coin before the lookup. Its earlier record went with the clear, so this
    // one is new: as a key item it gets the category, while the empty name stays empty, unlike an
    // item created by setItemCount.
    const SDK::InventoryRecord* coin = (add(v, "coin", 1), v.getItemRecord("coin"));
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->category, "Key Item");
    EXPECT_EQ(coin->displayName, "");
}

// Runs the table with false for the detached view and with true for the bound one.
INSTANTIATE_TEST_SUITE_P(DetachedAndBound, InventoryForms, testing::Bool());

// Pins down when the view's record cache is dropped by counting how often the module's readRecords
// callback runs.
TEST_F(BoundInventory, RecordsAreReadAgainAfterEverySuccessfulReplacement)
{
    attach();
    module.records["key"].id = "key";
    const auto reads = [&] { return std::count(module.calls.begin(), module.calls.end(), "readRecords"); };
    ASSERT_NE(view->getItemRecord("key"), nullptr);
    EXPECT_NE(view->getItemRecord("key"), nullptr);
    // Two lookups cost one read: the first fills the cache and the second is served from it.
    EXPECT_EQ(reads(), 1);
    // Changed behind the view's back: the cache stands until the next replacement.
    module.records["gem"].id = "gem";
    EXPECT_EQ(view->getItemRecord("gem"), nullptr);
    // The write starts from the cache and hands the whole map over; the next read goes to the module.
    EXPECT_TRUE(view->setItemUsageState("key", 2, false));
    // The write itself reads nothing, so the count is still 1; the next lookup raises it to 2.
    EXPECT_EQ(reads(), 1);
    ASSERT_NE(view->getItemRecord("key"), nullptr);
    EXPECT_EQ(view->getItemRecord("key")->keyUses, 2);
    EXPECT_EQ(reads(), 2);
    // Another change made directly in the module. The cache filled by the lookup above still says
    // 2, not 7.
    module.records["key"].keyUses = 7;
    EXPECT_EQ(view->getItemRecord("key")->keyUses, 2);

    // A refused write raises nothing, so nothing is read again.
    module.refuse = true;
    EXPECT_FALSE(view->setItemUsageState("key", 3, false));
    module.refuse = false;
    view->getItemRecords();
    EXPECT_EQ(reads(), 2);

    // A failed read: no records, and the changing operations fail without a write.
    EXPECT_TRUE(view->setItemUsageState("key", 4, false));
    // The successful write just before has dropped the cache, so the next access must call this
    // callback, where 0 means failure. Without that write the cached records would hide the failed
    // read.
    module.readRecords = [](void*, auto) { return 0; };
    const int writes = module.stateReplacements;
    EXPECT_TRUE(view->getItemRecords().empty());
    // getItemRecords turns the failed read into an empty result, while currentItemRecords returns
    // null. Only the latter lets a caller tell a failure from an inventory without records.
    EXPECT_EQ(view->currentItemRecords(), nullptr);
    EXPECT_FALSE(view->setItemMetadata("key", "Key", "", "", "", true, true));
    EXPECT_FALSE(add(*view, "gem", 1));
    EXPECT_FALSE(view->setItemCount("gem", 1));
    EXPECT_EQ(module.stateReplacements, writes);
    // A callback that returns 0 is an ordinary failure and leaves the component in service; one
    // that raises puts it in the faulted state, as the next test shows.
    EXPECT_FALSE(component->isFaulted());
}

// Once its component is faulted or about to be removed, a view held from before stops calling the
// module and works on local state that starts empty. The key added earlier is neither carried over
// nor changed in the module.
TEST_F(BoundInventory, FaultedOrRemovedComponentIsServedFromLocalState)
{
    for (const bool faulted : {true, false}) {
        SCOPED_TRACE(faulted ? "faulted" : "removal pending");
        // Each pass needs a clean module and a new entity, because the component of the first pass
        // stays faulted.
        module = FakeInventory {};
        chest = scene.createEntity(faulted ? "Faulted" : "Removed");
        attach();
        ASSERT_TRUE(add(*view, "key", 1));
        if (faulted) {
            // The count read is the call that meets the error: it gives 0 although one key is
            // held, and the component is faulted from then on.
            module.raise = true;
            EXPECT_EQ(view->getItemCount("key"), 0);
            EXPECT_TRUE(component->isFaulted());
            // Turned off again so that the empty call log below is due to the component's state,
            // not to a module that still raises.
            module.raise = false;
        } else {
            ASSERT_TRUE(scene.requestRemoveComponent(chest, component));
        }
        // From here on, an entry in the log would mean that the view still reached the module.
        module.calls.clear();
        EXPECT_EQ(view->stockProvider(), nullptr);
        EXPECT_TRUE(add(*view, "gem", 2));
        EXPECT_EQ(view->getItemCount("gem"), 2);
        EXPECT_EQ(view->getLocalSlots(), (Slots {{"gem", 2}, {}, {}, {}}));
        EXPECT_EQ(recordIds(*view), (std::set<std::string> {"gem"}));
        EXPECT_TRUE(module.calls.empty());
        EXPECT_EQ(module.slots, (Slots {{"key", 1}, {}, {}, {}}));
        // Lookup no longer hands out this view, although the pointer held by the test keeps
        // working.
        EXPECT_EQ(InventoryAccess::direct(chest), nullptr);
    }
}

// Checks how the usage mode decides when a key is obsolete, and that only an obsolete key can be
// discarded through inventoryKeyAction here.
TEST_F(BoundInventory, KeyItemsWearOutByTheirMode)
{
    attach();
    ASSERT_TRUE(add(*view, "single", 1));
    ASSERT_TRUE(add(*view, "limited", 1, nullptr, SDK::KeyItemUsageMode::LimitedUses, 3));
    ASSERT_TRUE(add(*view, "plain", 1, nullptr, SDK::KeyItemUsageMode::SingleUse, 1, false));
    // Gives -1 uses for a missing record, so that it cannot be confused with a key that was never
    // used.
    const auto state = [&](const char* id) {
        const SDK::InventoryRecord* r = view->getItemRecord(id);
        return r ? std::pair {r->keyUses, r->obsolete} : std::pair {-1, false};
    };
    EXPECT_TRUE(view->markItemUsed("single"));
    EXPECT_EQ(state("single"), (std::pair {1, true}));
    // With a limit of 3, uses 1 and 2 only raise the counter; the third also marks the key
    // obsolete. The single-use key above reaches that state on its first use.
    for (int use = 1; use <= 3; ++use) {
        SCOPED_TRACE(use);
        EXPECT_TRUE(view->markItemUsed("limited"));
        EXPECT_EQ(state("limited"), (std::pair {use, use == 3}));
    }
    EXPECT_FALSE(view->markItemUsed("plain")); // not a key item
    EXPECT_FALSE(view->markItemUsed("ghost"));
    EXPECT_TRUE(view->setItemMetadata("recordOnly", "", "", "", "", false, true));
    EXPECT_FALSE(view->markItemUsed("recordOnly")); // none held

    // A used-up key may be discarded when it allows it.
    const uint64_t self = ModuleHost::handle(chest);
    const uint64_t id = component->getInstanceId();
    using Action = Modules::Actors::InventoryKeyAction;
    EXPECT_FALSE(Modules::Actors::inventoryKeyAction(self, self, id, "plain", Action::QueryDiscard));
    // The instance id has to match the component that holds the key; the next number up names no
    // inventory here, so the request is refused.
    EXPECT_FALSE(Modules::Actors::inventoryKeyAction(self, self, id + 1, "single", Action::QueryDiscard));
    // The query only asks: the key is still held afterwards. Discard then removes the stack
    // together with its record.
    EXPECT_TRUE(Modules::Actors::inventoryKeyAction(self, self, id, "single", Action::QueryDiscard));
    EXPECT_EQ(view->getItemCount("single"), 1);
    EXPECT_TRUE(Modules::Actors::inventoryKeyAction(self, self, id, "single", Action::Discard));
    EXPECT_EQ(view->getItemCount("single"), 0);
    EXPECT_EQ(view->getItemRecord("single"), nullptr);
}

// An item keeps its source as an entity handle, and an entity qualifies only if it is alive, in
// the view's scene and not editor-only.
TEST_F(BoundInventory, SourcesAreLiveEntitiesOfTheSameScene)
{
    attach();
    Entity* shelf = scene.createEntity("Shelf");
    Entity* gizmo = scene.createEntity("Gizmo");
    gizmo->setEditorOnly(true);
    Scene other("Other");
    Entity* elsewhere = other.createEntity("Elsewhere");

    struct Case {
        const char* id;
        Entity* source;
        Entity* expected;
    };
    // All four adds succeed. A source that does not qualify is dropped and the item is stored with
    // handle 0, so a bad source never costs the player the item.
    for (const Case& c : {Case {"fromShelf", shelf, shelf}, Case {"fromGizmo", gizmo, nullptr},
             Case {"fromElsewhere", elsewhere, nullptr}, Case {"fromNothing", nullptr, nullptr}}) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(add(*view, c.id, 1, c.source));
        EXPECT_EQ(view->getItemSourceEntity(c.id), c.expected);
        EXPECT_EQ(view->getItemSourceHandle(c.id), c.expected ? ModuleHost::handle(c.expected) : 0u);
    }
    // The first source stays while it lives.
    Entity* crate = scene.createEntity("Crate");
    ASSERT_TRUE(add(*view, "fromShelf", 1, crate));
    EXPECT_EQ(view->getItemSourceEntity("fromShelf"), shelf);

    // Unlike addItem, setItemSourceHandle reports a refusal: it needs an existing record and an
    // entity of the same scene.
    EXPECT_FALSE(view->setItemSourceHandle("ghost", ModuleHost::handle(crate)));
    EXPECT_FALSE(view->setItemSourceHandle("fromNothing", ModuleHost::handle(elsewhere)));
    EXPECT_TRUE(view->setItemSourceHandle("fromNothing", ModuleHost::handle(crate)));
    EXPECT_EQ(view->getItemSourceEntity("fromNothing"), crate);

    // The stored handle stops resolving once the shelf is destroyed, and that frees the place: the
    // same add that left the shelf in place above now records the crate.
    scene.destroyEntity(shelf);
    EXPECT_EQ(view->getItemSourceEntity("fromShelf"), nullptr);
    ASSERT_TRUE(add(*view, "fromShelf", 1, crate));
    EXPECT_EQ(view->getItemSourceEntity("fromShelf"), crate);
    // Handle 0 is accepted as a way to clear the source, even while the crate is alive.
    EXPECT_TRUE(view->setItemSourceHandle("fromShelf", 0));
    EXPECT_EQ(view->getItemRecord("fromShelf")->sourceHandle, 0u);
}

// When the module has a journal, documents are stored there and the view's local list stays empty.
TEST_F(BoundInventory, DocumentsGoToTheJournal)
{
    attach(true);
    EXPECT_FALSE(view->hasDocument("note"));
    EXPECT_TRUE(view->addDocument("note", "Title", "", "Body"));
    // Adding a known id again replaces the document and returns true here, whereas a detached view
    // returns false for such an update.
    EXPECT_TRUE(view->addDocument("note", "Again", "", "Body"));
    // Text the journal cannot take is refused before it counts as a document: a title of 256
    // characters, and an id with a zero character inside. The explicit length of 6 keeps that
    // character in the string.
    EXPECT_FALSE(view->addDocument("long", std::string(256, 't'), "", ""));
    EXPECT_FALSE(view->addDocument(std::string("nul\0id", 6), "", "", ""));
    EXPECT_TRUE(view->getLocalDocuments().empty());
    ASSERT_EQ(view->getDocumentCount(), 1u);
    InventoryDocumentRecord document;
    ASSERT_TRUE(view->readDocument(0, document));
    EXPECT_EQ(document, (InventoryDocumentRecord {"note", "Again", "", "Body"}));
    EXPECT_TRUE(view->hasDocument("note"));
    // Clearing the inventory empties the journal too, not only the items.
    view->clear();
    EXPECT_EQ(view->getDocumentCount(), 0u);
}

// Covers the lookups: direct looks at one entity, find also goes up through its parents, and a
// handle made of entity and component id leads back to the view.
TEST_F(BoundInventory, AccessFindsTheFirstStockComponentOnly)
{
    attach();
    const SVComponentHandle handle = InventoryAccess::handle(view);
    EXPECT_EQ(handle.entity, ModuleHost::handle(chest));
    EXPECT_EQ(handle.component, component->getInstanceId());
    EXPECT_EQ(InventoryAccess::resolve(handle), view);
    // Both halves of the handle have to match. A component id of 0 is not a wildcard for the
    // entity's first inventory.
    EXPECT_EQ(InventoryAccess::resolve({handle.entity, handle.component + 1}), nullptr);
    EXPECT_EQ(InventoryAccess::resolve({handle.entity, 0}), nullptr);
    EXPECT_EQ(InventoryAccess::handle(nullptr).entity, 0u);
    // A detached view belongs to no component, so its handle carries component 0 and cannot be
    // resolved to a view later.
    InventoryView detached(chest, nullptr);
    EXPECT_EQ(InventoryAccess::handle(&detached).component, 0u);
    EXPECT_EQ(InventoryAccess::legacy(chest), nullptr);

    Entity* lid = scene.createEntity("Lid");
    lid->getTransform()->setParent(chest->getTransform());
    EXPECT_EQ(InventoryAccess::direct(lid), nullptr);
    EXPECT_EQ(InventoryAccess::find(lid), view);
    // Making the owner editor-only hides its inventory from find and also from resolve, even for a
    // handle taken beforehand.
    chest->setEditorOnly(true);
    EXPECT_EQ(InventoryAccess::find(lid), nullptr);
    EXPECT_EQ(InventoryAccess::resolve(handle), nullptr);

    // A stock component without records comes first: no view, even with a later full one.
    Entity* barrel = scene.createEntity("Barrel");
    FakeInventory stockOnly;
    attachGameComponent(barrel, makeInventoryType(stockOnly, false, false, "test.stock"));
    attachGameComponent(barrel, makeInventoryType(module, true, false, "test.full"));
    EXPECT_EQ(InventoryAccess::direct(barrel), nullptr);
}

// Hands staged items to a component that keeps stacks but no records. The stacks move to the
// module and leave the staging view; the records have nowhere to go and stay behind.
TEST_F(BoundInventory, FinishItemRestoreFallsBackToStockWithoutRecordCallbacks)
{
    GameComponent* stock = attachGameComponent(chest, makeInventoryType(module, false));
    // Without record callbacks the entity has no view to look up, so the test stages the items in
    // a detached one and passes the component explicitly.
    EXPECT_EQ(InventoryAccess::direct(chest), nullptr);

    InventoryView staging(chest, nullptr);
    staging.setItemCount("rope", 3);
    ASSERT_TRUE(staging.finishItemRestore(*stock, true, true));
    EXPECT_EQ(module.slots, (Slots {{"rope", 3}, {}, {}, {}}));
    EXPECT_EQ(staging.getItemSlots(), (std::vector<std::string>(4)));
    EXPECT_EQ(staging.getLocalRecords().size(), 1u); // kept: the module took no records
}

// Item-use services of a loaded module choose the slot of a new item.
class ItemUseSlots : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(GameModules::loadProject(project.path().string(),
            nlohmann::json::array({fixtureModuleEntry(project.path(), "ItemUse", "ItemUse")}), error))
            << error;
        // A scene binds the project's modules when it is made.
        scene = std::make_unique<Scene>("Slots");
        chest = scene->createEntity("Chest");
    }
    // The scene goes first, while the modules it bound are still loaded; clearing them first would
    // leave it pointing at unloaded ones.
    void TearDown() override
    {
        scene.reset();
        GameModules::clear();
    }

    ModuleHost::ExecutionScope scope;
    TempFolder project;
    std::unique_ptr<Scene> scene;
    Entity* chest = nullptr;
};

// A service proposes the slot for a new item, and the view accepts it only if that slot exists and
// is empty.
TEST_F(ItemUseSlots, ChooserAnswersAreChecked)
{
    InventoryView view(chest, nullptr);
    ASSERT_TRUE(view.setItemUseService("ItemUse.Slots"));
    struct Case {
        const char* id;
        bool added;
        size_t slot;
    };
    // The order matters: pick:2again arrives when slot 2 is taken and is refused, not moved
    // elsewhere. Slots 4 and -1 lie outside 0 to 3. When "other" is added, the first empty slot is
    // 1, so landing in 3 shows that the service chose and not the usual first-empty rule.
    for (const Case& c : {Case {"pick:2", true, 2}, Case {"pick:2again", false, 0}, Case {"pick:4", false, 0},
             Case {"pick:-1", false, 0}, Case {"pick:0", true, 0}, Case {"other", true, 3}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(add(view, c.id, 1), c.added);
        if (c.added) {
            EXPECT_EQ(view.getItemSlots().at(c.slot), c.id);
        } else {
            // A refused item must leave no record behind either, or the view would list an item
            // nobody holds.
            EXPECT_FALSE(view.getLocalRecords().count(c.id));
        }
    }
    // A service naming another slot count gives no slot for a list of other length.
    InventoryView::Slots five(5);
    // The length of the list stands for "no slot": with five slots the valid indices end at 4, so
    // 5 cannot be mistaken for a place.
    EXPECT_EQ(view.slotForNewItem(five, "pick:1"), 5u);

    // A bound view takes its service from the component.
    FakeInventory module;
    module.service = "ItemUse.Slots";
    attachGameComponent(chest, makeInventoryType(module));
    InventoryView* bound = InventoryAccess::direct(chest);
    ASSERT_NE(bound, nullptr);
    // The item goes to slot 1 although slot 0 is empty, so the bound view did ask the service.
    EXPECT_TRUE(add(*bound, "pick:1", 1));
    EXPECT_EQ(module.slots.at(1), (SDK::InventoryStack {"pick:1", 1}));
    EXPECT_FALSE(bound->setItemUseService("ItemUse.Six"));

    // Its version-3 table decides key uses: no built-in rule runs, the record stays as it was.
    EXPECT_TRUE(add(*bound, "ok-key", 1));
    EXPECT_TRUE(bound->markItemUsed("ok-key"));
    EXPECT_EQ(bound->getItemRecord("ok-key")->keyUses, 0);
    EXPECT_FALSE(bound->markItemUsed("pick:1"));
    EXPECT_EQ(bound->getItemRecord("pick:1")->keyUses, 0);
}

// Dropping the service shrinks the view from six slots to four, which works only if the items in
// slots 4 and 5 fit into gaps among the first four.
TEST_F(ItemUseSlots, ShrinkingNeedsRoomForTheItemsBeyondTheNewLength)
{
    InventoryView view(chest, nullptr);
    ASSERT_TRUE(view.setItemUseService("ItemUse.Six"));
    ASSERT_EQ(view.getItemSlots().size(), 6u);
    for (const char* id : {"a", "b", "c", "d", "e"})
        ASSERT_TRUE(add(view, id, 1));
    // With a to d filling slots 0 to 3, e in slot 4 has nowhere to go. The change is refused as a
    // whole: slots and service name both stay.
    EXPECT_FALSE(view.setItemUseService(""));
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string> {"a", "b", "c", "d", "e", ""}));
    EXPECT_EQ(view.getItemUseService(), "ItemUse.Six");
    ASSERT_TRUE(view.removeItem("b", 1));
    // Removing b opened slot 1, so e moves there from slot 4 and the others keep their places.
    EXPECT_TRUE(view.setItemUseService(""));
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string> {"a", "e", "c", "d"}));
}
