/*
 * Checks the legacy inventory items service, the key actions and the lock tests against chests
 * whose inventories come from a fake module. The fixture builds an owner's scene with one chest.
 * Its tests write through the service slots or the Actors functions, then read the result back
 * through the slots or straight from the InventoryView. State carries over inside a test, so the
 * rows of several tables depend on the rows before them. The last test stands apart from the
 * fixture: it loads a project module first, then makes a scene whose lock answers come from that
 * module's service.
 */
#include "Support/FakeInventoryModule.h"
#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Host/GameModules.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Transform.h"
#include "Modules/Services/Actors/ModuleInventoryKeys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

// Fills the description by position, so the values must follow the field order of
// SVInventoryItemDescription. The text fields are empty strings and not null, because a null text
// such as the category gets the item refused. The id pointer is stored as given, so the string
// must outlive the description.
SVInventoryItemDescription item(const char* id, int32_t count = 1, uint32_t flags = SV_ITEM_KEY)
{
    return {sizeof(SVInventoryItemDescription), flags, id, "", "", "", "", "", count, 0, 1, 0, 0};
}

} // namespace

// An inventory chest in the owner's scene.
class InventoryItems : public testing::Test {
protected:
    // Looks the inventory up on each call and dereferences it unchecked, so the chest must have
    // its inventory component attached. The fixture's initializers see to that before a test body
    // runs.
    InventoryView& view() { return *InventoryAccess::direct(chest); }
    // The service finds an inventory by entity handle and component instance id together; both
    // halves must come from the same chest.
    SVComponentHandle chestHandle() const { return {handleFor(chest), component->getInstanceId()}; }
    // Adds through the service slot, not the view, so items pass the same checks as a module's
    // would. The defaults give a key that one use makes obsolete. A failed ASSERT leaves only this
    // helper: the calling test is marked as failed but runs on.
    void add(const char* id, int32_t count, uint32_t flags, uint32_t mode = 0, int32_t maxUses = 1)
    {
        SVInventoryItemDescription description = item(id, count, flags);
        description.keyUsageMode = mode;
        description.keyMaxUses = maxUses;
        ASSERT_EQ(items.addInventoryItem(frame.handle, chestHandle(), &description), 1) << id;
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The state
    // starts zeroed, so a failed read does not hand back uninitialized memory.
    SVInventoryKeyState keyState(const char* id)
    {
        SVInventoryKeyState state {};
        EXPECT_EQ(items.itemKeyState(frame.handle, chestHandle(), id, &state), 1) << id;
        return state;
    }

    // Members are built in the order they are declared and destroyed in reverse, so the execution
    // scope is in place before the scene and outlasts it. The chest needs the frame's scene, and
    // the component needs both the chest and the module, so the order below matters.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner frame;
    Entity* chest = frame.scene.createEntity("Chest");
    FakeInventory module;
    GameComponent* component = attachGameComponent(chest, makeInventoryType(module));
    const SVLegacyInventoryItemsService& items
        = SlotFrame::service<SVLegacyInventoryItemsService>("Solvarin.LegacyInventoryItems", 2);
};

TEST_F(InventoryItems, SlotsShareTheOwnerAndInventoryRefusals)
{
    // The key must be held before the table runs, since most slots in it name "key". Three of them
    // match the quantity that the setItemQuantity case writes, so that case leaves the count as it
    // was.
    add("key", 3, SV_ITEM_KEY);
    const uint64_t id = component->getInstanceId();
    // Outputs go into byte vectors because a case takes a pointer to one buffer type, whatever
    // struct its slot writes. Each vector has the size of the struct that it is cast to.
    std::vector<uint8_t> source(sizeof(uint64_t));
    std::vector<uint8_t> state(sizeof(SVInventoryKeyState));
    std::vector<uint8_t> holder(sizeof(SVComponentHandle));
    const SVInventoryItemDescription gem = item("gem");
    // A call lambda turns the slot's answer into a bool, true only for 1. Where a last lambda is
    // given, it repeats the call with a null description or output. The lambdas capture by
    // reference, so the buffers, the gem and the id must live until the check is done.
    const std::vector<SlotFrame::Case> cases {
        {"addInventoryItem",
            [&](uint64_t owner, uint64_t inventory) {
                return items.addInventoryItem(owner, {inventory, id}, &gem) == 1;
            },
            false, true, nullptr, true,
            [&](uint64_t owner) { return items.addInventoryItem(owner, chestHandle(), nullptr) == 1; }},
        {"setItemHealing",
            [&](uint64_t owner, uint64_t inventory) {
                return items.setItemHealing(owner, {inventory, id}, "key", 2.0f, nullptr, 0) == 1;
            },
            false, true, nullptr, true},
        {"itemSourceHandle",
            [&](uint64_t owner, uint64_t inventory) {
                return items.itemSourceHandle(
                           owner, {inventory, id}, "key", reinterpret_cast<uint64_t*>(source.data()))
                    == 1;
            },
            false, true, &source, true,
            [&](uint64_t owner) {
                return items.itemSourceHandle(owner, chestHandle(), "key", nullptr) == 1;
            }},
        {"setItemSource",
            [&](uint64_t owner, uint64_t inventory) {
                return items.setItemSource(owner, {inventory, id}, "key", 0) == 1;
            },
            false, true, nullptr, true},
        {"setItemQuantity",
            [&](uint64_t owner, uint64_t inventory) {
                return items.setItemQuantity(owner, {inventory, id}, "key", 3) == 1;
            },
            false, true, nullptr, true},
        {"itemKeyState",
            [&](uint64_t owner, uint64_t inventory) {
                return items.itemKeyState(owner, {inventory, id}, "key",
                           reinterpret_cast<SVInventoryKeyState*>(state.data()))
                    == 1;
            },
            false, true, &state, true,
            [&](uint64_t owner) { return items.itemKeyState(owner, chestHandle(), "key", nullptr) == 1; }},
        {"setKeyUsage",
            [&](uint64_t owner, uint64_t inventory) {
                return items.setKeyUsage(owner, {inventory, id}, "key", 0, 0) == 1;
            },
            false, true, nullptr, true},
        {"findItemHolder",
            [&](uint64_t owner, uint64_t) {
                // This slot searches the scene by item id and takes no inventory, so the second
                // handle goes unused and the second flag is false, unlike in the other cases.
                int32_t count = 0;
                return items.findItemHolder(
                           owner, "key", reinterpret_cast<SVComponentHandle*>(holder.data()), &count)
                    == 1;
            },
            false, false, &holder, true,
            [&](uint64_t owner) { return items.findItemHolder(owner, "key", nullptr, nullptr) == 1; }},
    };
    SlotFrame::World world = frame.world();
    // The lambdas pair the handle they receive with the chest component's id. The world's second
    // entity must therefore be the chest, or handle and id would name different things.
    world.second = handleFor(chest);
    SlotFrame::check(cases, world);

    // Version 1 has no key slots: they read as null, so a caller has to ask for version 2 before
    // using them. The slot that both versions have is the same function.
    const auto& v1 = SlotFrame::service<SVLegacyInventoryItemsService>("Solvarin.LegacyInventoryItems", 1);
    EXPECT_EQ(v1.itemKeyState, nullptr);
    EXPECT_EQ(v1.setKeyUsage, nullptr);
    EXPECT_EQ(v1.addInventoryItem, items.addInventoryItem);
}

TEST_F(InventoryItems, ItemDescriptionsAreCheckedWhole)
{
    // These strings are named locals because a description keeps only the c_str() pointer, which
    // must stay valid through the call that reads it.
    const std::string id256(256, 'i');
    const std::string text256(256, 't');
    const std::string text65536(65536, 'd');
    const std::string path4097(4097, 'p');
    const uint64_t foreign = frame.foreign;
    struct Case {
        const char* name;
        std::function<void(SVInventoryItemDescription&)> spoil;
    };
    // Each entry spoils one field and leaves the others as the loop set them, so a refusal points
    // to that field. Flags 32 is the next bit above the 31 that the loop starts from.
    const Case cases[] = {
        {"byte size 72", [](auto& d) { d.size = 72; }},
        {"flags 32", [](auto& d) { d.flags = 32; }},
        {"count 0", [](auto& d) { d.count = 0; }},
        {"max uses 0", [](auto& d) { d.keyMaxUses = 0; }},
        {"usage mode 2", [](auto& d) { d.keyUsageMode = 2; }},
        {"empty id", [](auto& d) { d.id = ""; }},
        {"256-byte id", [&](auto& d) { d.id = id256.c_str(); }},
        {"256-byte name", [&](auto& d) { d.displayName = text256.c_str(); }},
        {"65536-byte description", [&](auto& d) { d.description = text65536.c_str(); }},
        {"null category", [](auto& d) { d.category = nullptr; }},
        {"4097-byte icon", [&](auto& d) { d.iconPath = path4097.c_str(); }},
        {"use target elsewhere", [&](auto& d) { d.useTarget = foreign; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh description for each case keeps one case's spoiled field out of the next.
        SVInventoryItemDescription description = item("gem", 2, 31);
        c.spoil(description);
        EXPECT_EQ(items.addInventoryItem(frame.handle, chestHandle(), &description), 0);
        // A refusal must add nothing: the count stays 0, with no partly filled record left behind.
        EXPECT_EQ(view().getItemCount("gem"), 0);
    }
    // Only two flags are set, so the record must show these two as true and the key and inspect
    // flags as false. That catches bits mapped to the wrong field.
    SVInventoryItemDescription description = item("gem", 2, SV_ITEM_USABLE | SV_ITEM_CONSUME_ON_USE);
    description.displayName = "Green gem";
    description.useTarget = handleFor(frame.owner);
    ASSERT_EQ(items.addInventoryItem(frame.handle, chestHandle(), &description), 1);
    EXPECT_EQ(view().getItemCount("gem"), 2);
    const SDK::InventoryRecord record = *view().getItemRecord("gem");
    EXPECT_EQ(record.displayName, "Green gem");
    EXPECT_TRUE(record.usable && record.consumeOnUse);
    EXPECT_FALSE(record.keyItem || record.inspectable);
    // The description's useTarget comes back as the record's source handle.
    EXPECT_EQ(record.sourceHandle, handleFor(frame.owner));
}

TEST_F(InventoryItems, KeyUsesCountUpToObsoleteAndOnlyHeldKeysTakeUsage)
{
    // Three kinds of record: a key in mode 1 that lasts three uses, a key with the default mode
    // and maximum, and a plain item with no key flag.
    add("limited", 1, SV_ITEM_KEY, 1, 3);
    add("single", 1, SV_ITEM_KEY);
    add("coin", 5, 0);
    // Uses the key through the Actors function, since the service table is called here only to
    // read or set usage. It takes the entity handle and the component id separately.
    const auto use = [&](const char* id) {
        return Modules::Actors::inventoryKeyAction(frame.handle, handleFor(chest), component->getInstanceId(),
            id, Modules::Actors::InventoryKeyAction::Use);
    };
    for (int uses = 1; uses <= 3; ++uses) {
        ASSERT_TRUE(use("limited"));
        const SVInventoryKeyState state = keyState("limited");
        EXPECT_EQ(state.keyUses, uses);
        // The flag turns on with the use that reaches the maximum, not the one after it: uses 1
        // and 2 read 0, use 3 reads 1.
        EXPECT_EQ(state.obsolete, uses == 3 ? 1u : 0u);
        EXPECT_EQ(state.keyUsageMode, 1u);
        EXPECT_EQ(state.keyMaxUses, 3);
    }
    // With the default maximum of 1, the first use already makes the key obsolete.
    ASSERT_TRUE(use("single"));
    EXPECT_EQ(keyState("single").obsolete, 1u);
    EXPECT_EQ(keyState("coin").keyItem, 0u);
    EXPECT_EQ(keyState("coin").count, 5);

    struct Case {
        const char* name;
        const char* id;
        int32_t uses;
        uint32_t obsolete;
        int32_t answer;
    };
    // The accepted row comes first and resets "single" to no uses and not obsolete. The refused
    // rows after it must leave that reset in place.
    const Case cases[] = {
        {"a key", "single", 0, 0, 1},
        {"not a key", "coin", 0, 0, 0},
        {"negative uses", "single", -1, 0, 0},
        {"obsolete 2", "single", 0, 2, 0},
        {"no record", "ghost", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(items.setKeyUsage(frame.handle, chestHandle(), c.id, c.uses, c.obsolete), c.answer);
    }
    // The use above had set this to 1 and the first row cleared it. Still reading 0 here shows
    // that the refused rows, such as obsolete 2, wrote nothing.
    EXPECT_EQ(keyState("single").obsolete, 0u);
    // Filled with nines so that a failed read which left the output alone would show up: the count
    // must come back as 0.
    SVInventoryKeyState none {9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(items.itemKeyState(frame.handle, chestHandle(), "ghost", &none), 0);
    EXPECT_EQ(none.count, 0);
    // A key no longer held takes no usage.
    ASSERT_EQ(items.setItemQuantity(frame.handle, chestHandle(), "single", 0), 1);
    EXPECT_EQ(items.setKeyUsage(frame.handle, chestHandle(), "single", 1, 1), 0);
    // Zero was accepted as a quantity just above; a negative one is refused.
    EXPECT_EQ(items.setItemQuantity(frame.handle, chestHandle(), "coin", -1), 0);
}

TEST_F(InventoryItems, LockTestsAnswerByOfferHoldingAndUse)
{
    add("key", 1, SV_ITEM_KEY, 1, 5);
    add("bar", 2, 0);
    struct Case {
        const char* name;
        const char* offered;
        const char* required;
        bool inventory;
        bool apply;
        uint8_t consume;
        int32_t answer;
        int32_t keyUsesAfter;
        int32_t barsAfter;
    };
    // The rows share one chest and run in order, so the last two columns are running totals. The
    // bars go from 2 to 1 at "held, consumed" and the key uses from 0 to 1 at "held key, used";
    // later rows expect those values. Answer 1 means the offer does not match, 2 that the item is
    // not held, 3 that it is held, and 0 that the request is refused.
    const Case cases[] = {
        {"nothing offered", "", "key", true, true, 0, 1, 0, 2},
        {"wrong item", "bar", "key", true, true, 0, 1, 0, 2},
        {"no inventory", "key", "key", false, true, 0, 2, 0, 2},
        {"not held", "ghost", "ghost", true, true, 0, 2, 0, 2},
        {"held, not applied", "key", "key", true, false, 0, 3, 0, 2},
        {"held, consumed", "bar", "bar", true, true, 1, 3, 0, 1},
        {"held key, used", "key", "key", true, true, 0, 3, 1, 1},
        // A refused key use (not a key item) opens nothing.
        {"held non-key, used", "bar", "bar", true, true, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zero handle stands for no inventory. That is answered with 2, like an item that is not
        // held, and not refused with 0.
        const SVLockItemRequest request {
            c.inventory ? chestHandle() : SVComponentHandle {0, 0}, c.offered, c.required, c.consume, {}};
        EXPECT_EQ(Modules::Actors::inventoryLockItem(frame.handle, request, c.apply), c.answer);
        EXPECT_EQ(keyState("key").keyUses, c.keyUsesAfter);
        EXPECT_EQ(view().getItemCount("bar"), c.barsAfter);
    }
    // A null id is refused with 0, while the empty offer in the table is a normal request that
    // gets 1.
    for (const SVLockItemRequest& request : {SVLockItemRequest {chestHandle(), nullptr, "key", 0, {}},
             SVLockItemRequest {chestHandle(), "key", nullptr, 0, {}}}) {
        EXPECT_EQ(Modules::Actors::inventoryLockItem(frame.handle, request, false), 0);
    }
    // Owner handle 0 is refused even though the inventory and both ids are good.
    EXPECT_EQ(Modules::Actors::inventoryLockItem(0, {chestHandle(), "key", "key", 0, {}}, false), 0);
}

TEST_F(InventoryItems, SourcesReadAsNoneOnceGoneAndHoldersFollowSceneOrder)
{
    Entity* shelf = frame.scene.createEntity("Shelf");
    SVInventoryItemDescription description = item("key");
    description.useTarget = handleFor(shelf);
    ASSERT_EQ(items.addInventoryItem(frame.handle, chestHandle(), &description), 1);
    // Starts at 7 so that a slot which forgot to write its output would be noticed, here and at
    // the second use below.
    uint64_t source = 7;
    ASSERT_EQ(items.itemSourceHandle(frame.handle, chestHandle(), "key", &source), 1);
    EXPECT_EQ(source, handleFor(shelf));
    // An entity of another scene cannot become the source.
    EXPECT_EQ(items.setItemSource(frame.handle, chestHandle(), "key", frame.foreign), 0);
    EXPECT_EQ(items.itemSourceHandle(frame.handle, chestHandle(), "ghost", &source), 0);
    EXPECT_EQ(source, 0u);
    frame.scene.destroyEntity(shelf);
    source = 7;
    // The key is still held after its source entity is destroyed, so the read succeeds with 0 as
    // the source. For the missing "ghost" above, the call itself fails.
    EXPECT_EQ(items.itemSourceHandle(frame.handle, chestHandle(), "key", &source), 1);
    EXPECT_EQ(source, 0u);

    // Scene order: the chest (no coin), then "Far", then "Near" under the owner.
    FakeInventory farModule;
    FakeInventory nearModule;
    Entity* far = frame.scene.createEntity("Far");
    Entity* near = frame.scene.createEntity("Near");
    near->getTransform()->setParent(frame.owner->getTransform(), false);
    GameComponent* farStock = attachGameComponent(far, makeInventoryType(farModule));
    attachGameComponent(near, makeInventoryType(nearModule));
    // Only "Near" holds coins at first, so the search has to pass over the chest and "Far", whose
    // inventories have none, to reach it.
    ASSERT_TRUE(InventoryAccess::direct(near)->setItemCount("coin", 4));
    SVComponentHandle holder {};
    int32_t count = 0;
    ASSERT_EQ(items.findItemHolder(frame.handle, "coin", &holder, &count), 1);
    EXPECT_EQ(holder.entity, handleFor(near));
    ASSERT_TRUE(InventoryAccess::direct(far)->setItemCount("coin", 2));
    // Now both hold coins. "Far" wins with 2 against 4 because it comes first in the scene: order
    // decides, not quantity.
    ASSERT_EQ(items.findItemHolder(frame.handle, "coin", &holder, &count), 1);
    EXPECT_EQ(holder.entity, handleFor(far));
    EXPECT_EQ(holder.component, farStock->getInstanceId());
    EXPECT_EQ(count, 2);
    // A search without a match also clears the holder and count left by the previous call.
    EXPECT_EQ(items.findItemHolder(frame.handle, "ghost", &holder, &count), 0);
    EXPECT_EQ(holder.entity, 0u);
    EXPECT_EQ(count, 0);
}

// A project item-use service decides lock tests; it cannot re-enter a key action or lock test.
TEST(InventoryLockService, DecidesLockTestsAndCannotReenter)
{
    ModuleHost::ExecutionScope scope;
    TempFolder project;
    std::string error;
    ASSERT_TRUE(GameModules::loadProject(project.path().string(),
        nlohmann::json::array({fixtureModuleEntry(project.path(), "ItemUse", "ItemUse")}), error))
        << error;
    {
        // A scene binds the project's modules when it is made.
        Scene scene("Locks");
        Entity* owner = scene.createEntity("Owner");
        Entity* chest = scene.createEntity("Chest");
        FakeInventory module;
        // Names the project service on the module before the inventory type is made from it below.
        module.service = "ItemUse.Locks";
        GameComponent* component = attachGameComponent(chest, makeInventoryType(module));
        InventoryView* view = InventoryAccess::direct(chest);
        // Five uses are allowed, so one use only raises the counter and does not wear the key out.
        ASSERT_TRUE(view->addItem("key", 1, "", "", "", "", false, true, nullptr, true,
            SDK::KeyItemUsageMode::LimitedUses, 5, true, false, ""));
        const SVComponentHandle inventory {handleFor(chest), component->getInstanceId()};
        // The service's nested key use is refused: 2 + 0, and the key stays unused.
        EXPECT_EQ(
            Modules::Actors::inventoryLockItem(handleFor(owner), {inventory, "key", "key", 0, {}}, true), 2);
        EXPECT_EQ(view->getItemRecord("key")->keyUses, 0);
        // An answer above 3 is refused.
        EXPECT_EQ(
            Modules::Actors::inventoryLockItem(handleFor(owner), {inventory, "key", "nine", 0, {}}, true), 0);
        // An offered id of 256 bytes is refused, the same length that addInventoryItem turns down
        // for an item id.
        const std::string id256(256, 'k');
        EXPECT_EQ(Modules::Actors::inventoryLockItem(
                      handleFor(owner), {inventory, id256.c_str(), "key", 0, {}}, true),
            0);
        // Outside a dispatch the same key use goes through.
        EXPECT_TRUE(Modules::Actors::inventoryKeyAction(handleFor(owner), inventory.entity,
            inventory.component, "key", Modules::Actors::InventoryKeyAction::Use));
        // The count is 1 and not 2, which confirms that the nested use during the lock test left
        // no trace.
        EXPECT_EQ(view->getItemRecord("key")->keyUses, 1);
        // The host must drop the scene while it still exists. The inner block then destroys the
        // scene before the project's modules are cleared.
        ModuleHost::forgetScene(&scene);
    }
    GameModules::clear();
}
