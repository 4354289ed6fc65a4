// A module built against the SDK header of before its split by family, whose registrations were arrays of
// untyped callbacks, loads and runs through the host's typed registration records unchanged.

#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

using namespace Solvarin;
using namespace SolvarinTest;

// Loads the Legacy module into a fresh temporary project before a test and takes it down
// afterwards. The scope is the first member, so it is destroyed last and the test thread keeps its
// execution scope through SetUp, the body and TearDown.
class LegacySdkModule : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // loadProject fills error on refusal, and the assertion prints it. A fatal assertion here
        // also keeps the test body from running without the module's types.
        ASSERT_TRUE(GameModules::loadProject(project.path().string(),
            nlohmann::json::array({fixtureModuleEntry(project.path(), "Legacy", "Legacy")}), error))
            << error;
        scene = std::make_unique<Scene>("Legacy");
    }
    void TearDown() override
    {
        // The scene and the components on its entities go before the module registry is cleared,
        // so no component made from a Legacy type outlives the registration it came from.
        scene.reset();
        GameModules::clear();
    }

    ModuleHost::ExecutionScope scope;
    TempFolder project;
    std::unique_ptr<Scene> scene;
};

TEST_F(LegacySdkModule, RegistrationsLandInTheirTypedMembers)
{
    const auto type = GameModules::findComponentType("Legacy.Door");
    // The lookup result is dereferenced below, so a type that was not found has to end the test
    // here.
    ASSERT_TRUE(type);
    EXPECT_TRUE(type->doorway.describe && type->doorway.request);
    EXPECT_TRUE(type->journalEntry.count && type->journalEntry.read && type->journalEntry.upsert
        && type->journalEntry.clear);
    EXPECT_TRUE(type->hasJournal());
}

TEST_F(LegacySdkModule, DoorwayAndJournalCallbacksRunThroughTheHost)
{
    GameComponent* door
        = attachGameComponent(scene->createEntity("Door"), GameModules::findComponentType("Legacy.Door"));
    ASSERT_TRUE(door);
    ASSERT_FALSE(door->isFaulted()) << door->getFaultMessage();

    // One state struct serves both reads. The door first answers locked 1 and open 0.25; after
    // request 0 it answers locked 0 and open 1.0, so the second read must overwrite the first
    // values.
    SVDoorwayState state {};
    ASSERT_TRUE(door->describeDoorway(state));
    EXPECT_EQ(state.locked, 1u);
    EXPECT_FLOAT_EQ(state.openFraction, 0.25f);
    EXPECT_FLOAT_EQ(state.travel, 1.5f);
    EXPECT_TRUE(door->requestDoorway(0));
    ASSERT_TRUE(door->describeDoorway(state));
    EXPECT_EQ(state.locked, 0u);
    EXPECT_FLOAT_EQ(state.openFraction, 1.0f);

    EXPECT_EQ(door->journalCount(), 0u);
    const SVJournalEntry entry {"note.door", "The door", "", ""};
    ASSERT_TRUE(door->upsertJournal(entry));
    ASSERT_EQ(door->journalCount(), 1u);
    std::string id, title, subtitle, body;
    // Index 0 is valid only because the upsert above raised the count from 0 to 1.
    ASSERT_TRUE(door->readJournal(0, id, title, subtitle, body));
    EXPECT_EQ(id, "note.door");
    EXPECT_EQ(title, "The door");
    EXPECT_FALSE(door->isFaulted()) << door->getFaultMessage();
}
