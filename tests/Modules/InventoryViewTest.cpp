/*
 * Exercises the inventory view while it is not bound to a component, so changes stay in its own
 * slots, records and documents. The first test walks one view through a sequence in which later
 * expectations build on earlier calls, so the order matters. The second hands staged items to a
 * component that accepts stock but no records, and checks what is sent and what stays behind.
 */
#include "Support/TestModuleTypes.h"

#include "Modules/InventoryView.h"
#include "Modules/ModuleHost.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(InventoryView, DetachedViewStagesLocally)
{
    InventoryView view(nullptr, nullptr);
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string>(4)));
    EXPECT_TRUE(view.getItems().empty());

    EXPECT_FALSE(view.setItemCount("", 1));
    EXPECT_TRUE(view.setItemCount("key", 2));
    EXPECT_TRUE(view.setItemCount("coin", 5));
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string> {"key", "coin", "", ""}));
    // Adding an item also creates its record, named after the id until metadata says otherwise.
    EXPECT_EQ(view.getLocalRecords().at("key").displayName, "key");

    // Named ids first (a repeated id only at its first place), the rest in old order.
    view.setItemSlots({"", "coin", "coin", "missing"});
    // "coin" takes slot 1, where it is first named. The repeated "coin" and the unknown "missing"
    // leave their slots empty, and the unnamed "key" goes into the first free one, slot 0.
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string> {"key", "coin", "", ""}));
    view.setItemSlots({"", "", "key"});
    // "key" moves to slot 2 as named, and "coin" fills the first free slot.
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string> {"coin", "", "key", ""}));

    EXPECT_TRUE(view.setItemCount("key", 0));
    // A count of 0 removes the stack and its record. The slot is left empty and the others do not
    // move up.
    EXPECT_EQ(view.getItemSlots(), (std::vector<std::string> {"coin", "", "", ""}));
    EXPECT_FALSE(view.getLocalRecords().count("key"));

    // Metadata may be set for an id that has no stack; it creates the record. Out-of-range numbers
    // given below are raised to the lowest allowed value: 0 maximum uses to 1, -5 healing to 0 and
    // -2 uses to 0.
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
    // False here means that no document was added, yet the existing one was changed, as the title
    // check shows.
    EXPECT_FALSE(view.addDocument("note", "T2", "S", "B")); // an update
    EXPECT_FALSE(view.addDocument("", "T", "S", "B"));
    ASSERT_EQ(view.getLocalDocuments().size(), 1u);
    EXPECT_EQ(view.getLocalDocuments()[0].title, "T2");

    EXPECT_TRUE(view.setItemUseService("belt"));
    EXPECT_EQ(view.getItemUseService(), "belt");
}

TEST(InventoryView, FinishItemRestoreFallsBackToStockWithoutRecordCallbacks)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Stock");
    Entity* entity = scene.createEntity("Chest");
    std::vector<SDK::InventoryStack> received;
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "game.chest";
    type->name = "game.chest";
    type->inventoryStock = true;
    type->replaceStock = [&](GameComponent&, const std::vector<SDK::InventoryStack>& stacks) {
        received = stacks;
        return true;
    };
    GameComponent* chest = SolvarinTest::attachGameComponent(entity, type);
    // Stock but no record callbacks: no bound view.
    EXPECT_EQ(InventoryAccess::direct(entity), nullptr);

    InventoryView staging(entity, nullptr);
    // Staged in the view only; nothing reaches the chest before finishItemRestore.
    staging.setItemCount("rope", 3);
    ASSERT_TRUE(staging.finishItemRestore(*chest, true, true));
    EXPECT_EQ(received, (std::vector<SDK::InventoryStack> {{"rope", 3}, {}, {}, {}}));
    // The stacks were handed over, so the view gives up its own copy of them.
    EXPECT_EQ(staging.getItemSlots(), (std::vector<std::string>(4)));
    EXPECT_EQ(staging.getLocalRecords().size(), 1u); // kept: the module took no records
}
