/*
 * Checks that GameModules::addInventoryStock adds a stock component only when exactly one
 * record-keeping type is registered, and a journal beside it only when that type's module offers
 * exactly one. The fixture registers fake types through publish and removes them in TearDown, and
 * typesOn reads back what landed on the entity.
 */
#include "Support/FakeInventoryModule.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

class AddInventoryStock : public testing::Test {
protected:
    void TearDown() override
    {
        // Registered types outlast the fixture, so each one is removed here or it would count as a
        // further candidate in the next test.
        for (const auto& id : published)
            GameModules::unregisterComponentType(id);
    }

    /// Publishes "<module>.<name>" before the scene first meets the module host: a record-keeping
    /// stock type, or a journal type without stock.
    void publish(const std::string& typeId, bool records)
    {
        // Each fake has its own allocation, so this reference stays good when the vector grows.
        auto& fake = *fakes.emplace_back(std::make_unique<FakeInventory>());
        auto type = makeInventoryType(fake, records, !records, typeId);
        if (!records)
            type->inventoryStockEntry = {};
        // On failure this leaves only publish, before the id is noted for removal.
        ASSERT_TRUE(GameModules::registerComponentType(type));
        published.push_back(typeId);
    }

    // Lists module components in the entity's order, which the tests compare too; other components
    // are skipped.
    static std::vector<std::string> typesOn(Entity* entity)
    {
        std::vector<std::string> ids;
        for (const auto& component : entity->getComponents()) {
            if (const auto* game = dynamic_cast<const GameComponent*>(component.get()))
                ids.push_back(game->getTypeId());
        }
        return ids;
    }

    ModuleHost::ExecutionScope scope;
    std::vector<std::unique_ptr<FakeInventory>> fakes;
    std::vector<std::string> published;
};

TEST_F(AddInventoryStock, AddsTheOneRecordTypeWithItsModulesJournal)
{
    publish("test.inventory", true);
    publish("test.journal", false);
    publish("other.journal", false);
    Scene scene {"Stock"};
    Entity* entity = scene.createEntity("Chest");

    EXPECT_EQ(GameModules::addInventoryStock(nullptr), nullptr);
    GameComponent* offThread = nullptr;
    // A call from another thread is refused with null and leaves the entity untouched. The join
    // comes before offThread is read.
    std::thread([&] { offThread = GameModules::addInventoryStock(entity); }).join();
    EXPECT_EQ(offThread, nullptr);
    EXPECT_TRUE(typesOn(entity).empty());

    GameComponent* stock = GameModules::addInventoryStock(entity);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->getTypeId(), "test.inventory");
    // The part before the dot decides: test.journal shares "test" with the stock type,
    // other.journal does not and stays out.
    EXPECT_EQ(typesOn(entity), (std::vector<std::string> {"test.inventory", "test.journal"}));
    // Present already: returned, nothing added.
    EXPECT_EQ(GameModules::addInventoryStock(entity), stock);
    EXPECT_EQ(typesOn(entity).size(), 2u);

    // A live journal of its own keeps the entity from getting a second one.
    Entity* keeper = scene.createEntity("Keeper");
    ASSERT_NE(GameModules::add(keeper, "other.journal", nlohmann::json::object()), nullptr);
    ASSERT_NE(GameModules::addInventoryStock(keeper), nullptr);
    EXPECT_EQ(typesOn(keeper), (std::vector<std::string> {"other.journal", "test.inventory"}));
}

TEST_F(AddInventoryStock, AmbiguousTypesAddNothingOrNoJournal)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> types; // id, records (else a journal type)
        std::vector<std::string> added;
    };
    // Two record types leave no clear choice, so nothing is added. Two journals cost only the
    // journal: a.stock still arrives, alone.
    const Case cases[] = {
        {"no record type", {{"a.journal", false}}, {}},
        {"two record types", {{"a.stock", true}, {"b.stock", true}}, {}},
        {"two journals in its module", {{"a.stock", true}, {"a.notes", false}, {"a.diary", false}},
            {"a.stock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [id, records] : c.types)
            publish(id, records);
        {
            // The inner block destroys the scene and its components before their types are
            // unregistered below.
            Scene scene {"Stock"};
            Entity* entity = scene.createEntity("Chest");
            GameComponent* stock = GameModules::addInventoryStock(entity);
            EXPECT_EQ(stock != nullptr, !c.added.empty());
            EXPECT_EQ(typesOn(entity), c.added);
        }
        // Each row needs an empty registry, so the cleanup runs by hand. Clearing the list keeps
        // the fixture's own TearDown from removing the same ids again.
        TearDown();
        published.clear();
    }
}
