/*
 * Restores JSON scene records with an "Inventory" object onto an entity and checks what reaches
 * its inventory component. inventoryType() builds a component type whose callbacks write into an
 * InventoryModule; restore() passes the JSON to the codec, and the tests then read the stacks,
 * records, service name and push count captured there. The component has to be attached before the
 * restore, since a record without one is ignored. The InventoryModule must outlive the component
 * type, which refers to it directly.
 */
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include "Serialization/NativeSceneCodecs.h"
#include "Scene/Entity.h"
#include "Modules/InventoryView.h"
#include "Modules/ModuleHost.h"
#include "Scene/Scene.h"

#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Solvarin;
using namespace SolvarinTest;
using nlohmann::json;

namespace {

// What the module inventory received.
struct InventoryModule {
    std::string service;
    // Counts accepted pushes; a refused one returns before the increment.
    int pushes = 0;
    // Empty optional means the push carried no stacks at all, which differs from a push of zero
    // stacks. The same holds for `records`.
    std::optional<std::vector<SDK::InventoryStack>> stacks;
    std::optional<GameComponentType::InventoryRecordMap> records;
    bool refuse = false;
    std::vector<InventoryDocumentRecord> journal;
};

// `module` is captured by reference and is also the component's instance, so it must live as long
// as the type and whatever is attached with it. The journal flag alone changes between tests;
// upsertDocument is set either way.
std::shared_ptr<GameComponentType> inventoryType(InventoryModule& module, bool journal)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "game.inventory";
    type->name = "game.inventory";
    type->inventoryStock = true;
    type->inventoryRecords = true;
    type->journal = journal;
    type->replaceInventoryState = [&module](GameComponent&, const std::vector<SDK::InventoryStack>* stacks,
                                      const GameComponentType::InventoryRecordMap* records) {
        // Leaves what was captured earlier untouched, so a refusal is visible only through the
        // caller's error.
        if (module.refuse)
            return false;
        ++module.pushes;
        module.stacks = stacks ? std::optional(*stacks) : std::nullopt;
        module.records = records ? std::optional(*records) : std::nullopt;
        return true;
    };
    type->upsertDocument = [&module](GameComponent&, const InventoryDocumentRecord& document) {
        module.journal.push_back(document);
        return true;
    };
    // The module instance is `module`; its one field is the item-use service name.
    type->descriptor.create = createReturning(&module);
    // The instance is a member of the fixture, so destroying the component must not free it.
    type->descriptor.destroy = dummy<SVInstanceFn>();
    GameComponentType::Field service;
    service.id = "itemUseService";
    service.kind = SVValueText;
    service.descriptor = {sizeof(SVFieldDescriptor), SV_KIND_TEXT, 0, 0, "itemUseService", "itemUseService",
        [](const void* instance, SVValue* v) {
            v->kind = SVValueText;
            // Hands out a pointer into the module's own string, valid until `service` is next
            // changed.
            v->text = static_cast<const InventoryModule*>(instance)->service.c_str();
            return 1;
        },
        [](void* instance, const SVValue* v) {
            // The assignment copies the text, so the value passed in need not outlive the call.
            static_cast<InventoryModule*>(instance)->service = v->text;
            return 1;
        }};
    type->fields.push_back(service);
    return type;
}

class InventoryRecordTest : public ::testing::Test {
protected:
    void restore(const json& components, SceneRecordKind kind)
    {
        // The codec is picked by its position in the table. If the table is reordered, this index
        // has to follow or the tests would restore through a different codec.
        nativeSceneCodecs()[1].restore(*m_entity, components, kind);
    }

    ModuleHost::ExecutionScope m_scope;
    // Declared before the scene and so destroyed after it, because components in the scene still
    // point to it.
    InventoryModule m_module;
    Scene m_scene {"Inventory"};
    Entity* m_entity = m_scene.createEntity("Player");
};

} // namespace

TEST_F(InventoryRecordTest, SceneRecordIsStagedAndPushed)
{
    restore({{"Inventory", {{"items", {{"key", 1}}}}}}, SceneRecordKind::SceneFile);
    EXPECT_EQ(m_module.pushes, 0); // no inventory component: ignored

    attachGameComponent(m_entity, inventoryType(m_module, true));
    // Mixes usable values with unusable ones: 1.5 and "many" are no item counts, 3 is neither an
    // entry nor a slot name. The restore is expected to drop these and keep the rest.
    const json record = {
        {"itemUseService", "belt"},
        {"items", {{"key", 2}, {"coin", 1.5}, {"gem", "many"}}},
        {"entries", {{"key", {{"keyUsageMode", 7}, {"keyMaxUses", 0}}}, {"junk", 3}}},
        {"slots", {"", 3, "key"}},
        {"documents", {{{"documentId", "note"}}}},
    };
    restore({{"Inventory", record}}, SceneRecordKind::SceneFile);
    ASSERT_EQ(m_module.pushes, 1);
    ASSERT_TRUE(m_module.stacks && m_module.records);
    // Slot 0 is named "", slot 1 holds a number and counts as empty, slot 2 is "key" with its
    // count of 2, and the list is filled up to four slots.
    EXPECT_EQ(*m_module.stacks,
        (std::vector<SDK::InventoryStack> {{}, {}, {"key", 2}, {}})); // slot order from "slots"
    ASSERT_EQ(m_module.records->size(), 1u);
    const SDK::InventoryRecord& key = m_module.records->at("key");
    // No display name was given, so the id takes its place. Below, usage mode 7 ends as
    // LimitedUses and a maximum of 0 uses is raised to 1.
    EXPECT_EQ(key.displayName, "key");
    EXPECT_EQ(key.category, "Key Item");
    EXPECT_EQ(key.keyUsageMode, SDK::KeyItemUsageMode::LimitedUses);
    EXPECT_EQ(key.keyMaxUses, 1);
    EXPECT_TRUE(key.inspectable);
    // With a journal the documents stay with it; the service is imported.
    EXPECT_TRUE(m_module.journal.empty());
    EXPECT_EQ(m_module.service, "belt");
}

TEST_F(InventoryRecordTest, SavedModuleFieldsWinAndCheckpointsPushOnlyWhatTheyCarry)
{
    attachGameComponent(m_entity, inventoryType(m_module, true));
    // The names present here decide what is skipped, not their values: "stacks" keeps the record's
    // items from being pushed and "itemUseService" keeps "belt" out. This codec does not write
    // "own" either, so the service stays empty.
    const json fields = {{"stacks", json::array()}, {"itemUseService", "own"}};
    restore({{"Inventory", {{"itemUseService", "belt"}, {"items", {{"key", 1}}}}},
                {"GameComponents", {{{"type", "game.inventory"}, {"fields", fields}}}}},
        SceneRecordKind::SceneFile);
    EXPECT_FALSE(m_module.stacks);
    EXPECT_TRUE(m_module.records);
    EXPECT_EQ(m_module.service, "");

    // Reset so that the next checks count checkpoint pushes alone.
    m_module.pushes = 0;
    restore({{"Inventory", {{"documents", json::array()}}}}, SceneRecordKind::Checkpoint);
    EXPECT_EQ(m_module.pushes, 0);
    // Slots alone produce a push of stacks without records, and a checkpoint leaves the service
    // name as it was.
    restore({{"Inventory", {{"slots", {"a"}}, {"itemUseService", "ignored"}}}}, SceneRecordKind::Checkpoint);
    EXPECT_EQ(m_module.pushes, 1);
    EXPECT_TRUE(m_module.stacks);
    EXPECT_FALSE(m_module.records);
    EXPECT_EQ(m_module.service, "");
}

TEST_F(InventoryRecordTest, WithoutImportCapabilityTheLiveViewTakesTheStagedState)
{
    attachGameComponent(m_entity, inventoryType(m_module, false));
    m_module.service = std::string(161, 's'); // too long: treated as none
    // Of the three documents one has an empty id and one is a number, so a single document is left
    // for the live view.
    restore({{"Inventory",
                {{"documents", {{{"documentId", "note"}, {"title", "Hello"}}, {{"documentId", ""}}, 5}},
                    {"items", {{"key", 1}}}}}},
        SceneRecordKind::SceneFile);
    InventoryView* live = InventoryAccess::direct(m_entity);
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(live->getLocalDocuments().size(), 1u);
    EXPECT_EQ(live->getLocalDocuments()[0].title, "Hello");
    // The item still goes through the module's callback; only the document was placed in the view.
    EXPECT_EQ(m_module.pushes, 1);
}

TEST_F(InventoryRecordTest, Failures)
{
    attachGameComponent(m_entity, inventoryType(m_module, true));
    struct Case {
        json record;
        bool refuse;
        const char* error;
    };
    // One case each for a record that is no object, a module that refuses the push, and a field of
    // the wrong type.
    const Case cases[] = {
        {"text", false, "[json.exception.type_error.306] cannot use value() with string"},
        {{{"items", {{"key", 1}}}}, true, "Cannot import inventory state"},
        {{{"entries", {{"key", {{"displayName", 4}}}}}}, false,
            "[json.exception.type_error.302] type must be string, but is number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.dump());
        // All cases share one module, so the flag is set every round and not left over from the
        // previous case.
        m_module.refuse = c.refuse;
        try {
            restore({{"Inventory", c.record}}, SceneRecordKind::SceneFile);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            // Compares the whole message, including the wording of the JSON library, so a library
            // update that rephrases its errors shows up here.
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}
