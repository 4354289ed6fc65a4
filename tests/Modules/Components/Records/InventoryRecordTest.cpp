/*
 * Restores hand-written JSON component records through one native scene codec and checks what
 * reaches a fake inventory module. The fixture holds the module, the scene and one entity; a test
 * attaches a component type bound to that module, restores a record and then inspects the state
 * the fake captured. The component has to be attached first, because a record for an entity
 * without one is ignored.
 */
#include "Support/FakeInventoryModule.h"
#include "Support/TestModuleTypes.h"

#include "Serialization/NativeSceneCodecs.h"
#include "Scene/Entity.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"

#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Solvarin;
using namespace SolvarinTest;
using nlohmann::json;

class InventoryRecordTest : public ::testing::Test {
protected:
    void restore(const json& components, SceneRecordKind kind)
    {
        // The codec is picked by its position in the list, so reordering nativeSceneCodecs() would
        // point these tests at another component.
        nativeSceneCodecs()[1].restore(*m_entity, components, kind);
    }

    // Members are built top down and destroyed in reverse, so the scope outlives the module and
    // the scene, and m_scene exists before m_entity is created in it.
    ModuleHost::ExecutionScope m_scope;
    FakeInventory m_module;
    Scene m_scene {"Inventory"};
    Entity* m_entity = m_scene.createEntity("Player");
};

TEST_F(InventoryRecordTest, SceneRecordIsStagedAndPushed)
{
    restore({{"Inventory", {{"items", {{"key", 1}}}}}}, SceneRecordKind::SceneFile);
    EXPECT_EQ(m_module.stateReplacements, 0); // no inventory component: ignored

    attachGameComponent(m_entity, makeInventoryType(m_module, true, true, "game.inventory"));
    // Malformed parts sit beside good ones: the counts 1.5 and "many" are not integers, "junk" is
    // not an object and the slot 3 is not a string. Only "key" with its count of 2 survives, in
    // the third slot because the two slots before it name no item.
    const json record = {
        {"itemUseService", "belt"},
        {"items", {{"key", 2}, {"coin", 1.5}, {"gem", "many"}}},
        {"entries", {{"key", {{"keyUsageMode", 7}, {"keyMaxUses", 0}}}, {"junk", 3}}},
        {"slots", {"", 3, "key"}},
        {"documents", {{{"documentId", "note"}}}},
    };
    restore({{"Inventory", record}}, SceneRecordKind::SceneFile);
    ASSERT_EQ(m_module.stateReplacements, 1);
    // Mode 3 combines the slots (1) and the records (2), which the next test sees pushed
    // separately.
    EXPECT_EQ(m_module.lastMode, 3u);
    EXPECT_EQ(m_module.slots,
        (std::vector<SDK::InventoryStack> {{}, {}, {"key", 2}, {}})); // slot order from "slots"
    ASSERT_EQ(m_module.records.size(), 1u);
    const SDK::InventoryRecord& key = m_module.records.at("key");
    EXPECT_EQ(key.displayName, "key");
    EXPECT_EQ(key.category, "Key Item");
    // The stored mode 7 becomes LimitedUses and the stored limit 0 becomes 1, so out-of-range
    // numbers do not fail the restore.
    EXPECT_EQ(key.keyUsageMode, SDK::KeyItemUsageMode::LimitedUses);
    EXPECT_EQ(key.keyMaxUses, 1);
    EXPECT_TRUE(key.inspectable);
    // With a journal the documents stay with it; the service is imported.
    EXPECT_TRUE(m_module.journal.empty());
    EXPECT_EQ(m_module.service, "belt");
}

TEST_F(InventoryRecordTest, SavedModuleFieldsWinAndCheckpointsPushOnlyWhatTheyCarry)
{
    attachGameComponent(m_entity, makeInventoryType(m_module, true, true, "game.inventory"));
    // These saved fields already name stacks and a service, so the record may supply neither. The
    // codec under test does not apply them to the fake, which is why its service stays empty and
    // does not become "own".
    const json fields = {{"stacks", json::array()}, {"itemUseService", "own"}};
    restore({{"Inventory", {{"itemUseService", "belt"}, {"items", {{"key", 1}}}}},
                {"GameComponents", {{{"type", "game.inventory"}, {"fields", fields}}}}},
        SceneRecordKind::SceneFile);
    EXPECT_EQ(m_module.lastMode, 2u); // records only
    EXPECT_EQ(m_module.service, "");

    m_module.stateReplacements = 0;
    restore({{"Inventory", {{"documents", json::array()}}}}, SceneRecordKind::Checkpoint);
    EXPECT_EQ(m_module.stateReplacements, 0);
    restore({{"Inventory", {{"slots", {"a"}}, {"itemUseService", "ignored"}}}}, SceneRecordKind::Checkpoint);
    EXPECT_EQ(m_module.stateReplacements, 1);
    EXPECT_EQ(m_module.lastMode, 1u); // slots only
    EXPECT_EQ(m_module.service, "");
}

TEST_F(InventoryRecordTest, WithoutImportCapabilityTheLiveViewTakesTheStagedState)
{
    attachGameComponent(m_entity, makeInventoryType(m_module, true, false, "game.inventory"));
    m_module.service = std::string(161, 's'); // too long: treated as none
    // One document is complete, one has an empty id and one is a number, so a single document is
    // left. The items still reach the module, as the replacement count of 1 shows.
    restore({{"Inventory",
                {{"documents", {{{"documentId", "note"}, {"title", "Hello"}}, {{"documentId", ""}}, 5}},
                    {"items", {{"key", 1}}}}}},
        SceneRecordKind::SceneFile);
    InventoryView* live = InventoryAccess::direct(m_entity);
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(live->getLocalDocuments().size(), 1u);
    EXPECT_EQ(live->getLocalDocuments()[0].title, "Hello");
    EXPECT_EQ(m_module.stateReplacements, 1);
}

TEST_F(InventoryRecordTest, Failures)
{
    attachGameComponent(m_entity, makeInventoryType(m_module, true, true, "game.inventory"));
    struct Case {
        json record;
        bool refuse;
        const char* error;
    };
    // The fake refuses only in the second case; the last two must fail with the same message
    // although it is willing to accept.
    const Case cases[] = {
        {"text", false, "[json.exception.type_error.306] cannot use value() with string"},
        {{{"items", {{"key", 1}}}}, true, "Cannot import inventory state"},
        {{{"entries", {{"key", {{"displayName", 4}}}}}}, false,
            "[json.exception.type_error.302] type must be string, but is number"},
        // Records the inventory could not read back are not handed over.
        {json {{"items", {{"key", 1}}}, {"entries", {{"key", {{"displayName", std::string(256, 'x')}}}}}},
            false, "Cannot import inventory state"},
        {json {{"entries", json {{std::string("a\0b", 3), json::object()}}}}, false,
            "Cannot import inventory state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.dump());
        m_module.refuse = c.refuse;
        try {
            restore({{"Inventory", c.record}}, SceneRecordKind::SceneFile);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}
