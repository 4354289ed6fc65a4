/*
 * Checks the module registry in three ways: which thread may load a project, when a project counts
 * as declaring audio banks, and how a registered component type shapes restored and saved records.
 * The first test loads a real fixture library under an execution scope, then tries again from a
 * thread without one. The other two build their input in memory and load no library. Modules,
 * types and the last error sit behind static calls, so they persist between steps until something
 * replaces or clears them.
 */
#include "Modules/Host/GameModules.h"

#include "Scene/Entity.h"
#include "Modules/Components/GameComponent.h"
#include "Scene/Scene.h"

#include "Modules/Host/ModuleAudioBanks.h"
#include "Modules/Host/ModuleHost.h"

#include "Support/ForeignOwnerThread.h"
#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace Solvarin;

TEST(GameModules, LoadsOnTheExecutionThreadAndRefusesElsewhere)
{
    TempFolder project;
    const std::string root = project.path().string();
    {
        ModuleHost::ExecutionScope scope;
        // Filled beforehand to prove that a successful load empties the text.
        std::string error = "stale";
        json module = SolvarinTest::fixtureModuleEntry(project.path(), "a", "a");
        // An empty list is enough: the catalog counts as declared because the member exists, not
        // because it names a bank.
        module["audioBanks"] = json::array();
        ASSERT_TRUE(GameModules::loadProject(root, json::array({module}), error));
        EXPECT_EQ(error, "");
        const auto catalog = ModuleHost::activeAudioBankCatalog();
        ASSERT_TRUE(catalog);
        EXPECT_TRUE(catalog->declared);
        EXPECT_EQ(catalog->projectRoot, root);
        EXPECT_EQ(catalog->status, "audio-backend-disabled");
        // The catalog is hidden from other threads even while this one holds the scope. Joining at
        // once keeps the scope alive during the check.
        std::thread([] { EXPECT_FALSE(ModuleHost::activeAudioBankCatalog()); }).join();
    }

    // Another thread owns the host while this caller has no execution scope and handles are issued.
    Scene scene("Handles");
    {
        ModuleHost::ExecutionScope scope;
        ASSERT_NE(ModuleHost::handle(scene.createEntity("Owner")), 0u);
    }
    // Starts as true so that the refusal must actually be written by the call.
    bool loaded = true;
    std::string error;
    {
        ForeignOwnerThread owner;
        std::thread([&] { loaded = GameModules::loadProject("/other", json::array(), error); }).join();
    }

    EXPECT_FALSE(loaded);
    EXPECT_EQ(error, "Project modules must be loaded on the scene execution thread");
    EXPECT_EQ(GameModules::lastError(), error);
    ModuleHost::ExecutionScope scope;
    ASSERT_TRUE(ModuleHost::activeAudioBankCatalog());
    // Still the first root and not "/other": the refused call left the active project untouched.
    EXPECT_EQ(ModuleHost::activeAudioBankCatalog()->projectRoot, root);

    GameModules::clear();
    EXPECT_FALSE(ModuleHost::activeAudioBankCatalog());
    EXPECT_EQ(GameModules::lastError(), error);
}

TEST(ModuleAudioBanks, DeclaredWhenAnyTopLevelEntryHasAudioBanks)
{
    // The search goes exactly one level down. An entry in an array or object counts if it has the
    // member, even with a null value; the member on the outer object itself, or inside a nested
    // array, does not.
    const std::pair<json, bool> cases[] = {
        {json::array(), false},
        {nullptr, false},
        {json::array({{{"id", "a"}}, {{"id", "b"}, {"audioBanks", nullptr}}}), true},
        {json::object({{"m", {{"audioBanks", 1}}}}), true},
        {json::object({{"audioBanks", 1}}), false},
        {json::array({json::array({{{"audioBanks", 1}}})}), false},
    };
    for (const auto& [modules, declared] : cases) {
        SCOPED_TRACE(modules.dump());
        const auto catalog = ModuleAudioBanks::prepare(modules, "/root");
        EXPECT_EQ(catalog->declared, declared);
        EXPECT_TRUE(catalog->banks.empty());
    }
}

TEST(GameModules, PublishedComponentTypesGiveRestoredRecordsAModuleInstance)
{
    auto door = std::make_shared<GameComponentType>();
    door->typeId = "test.Door";
    door->name = "Door";
    door->saveTransform = true;
    door->fields = {SolvarinTest::acceptingField("open", SV_KIND_BOOL, SV_FIELD_RUNTIME)};
    SolvarinTest::useIntegerInstances(*door);
    auto undotted = std::make_shared<GameComponentType>();
    // A type id without a dot is refused, as the registration below expects.
    undotted->typeId = "Door";

    EXPECT_FALSE(GameModules::registerComponentType(nullptr));
    EXPECT_FALSE(GameModules::registerComponentType(undotted));
    ASSERT_TRUE(GameModules::registerComponentType(door));
    EXPECT_FALSE(GameModules::registerComponentType(door));
    EXPECT_EQ(GameModules::findComponentType("test.Door"), door);

    Scene scene("Modules");
    Entity* e = scene.createEntity("E");
    GameModules::restore(e,
        json::array({{{"type", "test.Door"}, {"enabled", false}, {"fields", {{"hinge", 2}}}},
            {{"type", "test.Unknown"}, {"fields", {{"a", 1}}}}}),
        GameModules::RestorePhase::All, false);
    auto* restored = dynamic_cast<GameComponent*>(e->getComponentByTypeName("Door"));
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->hasModuleInstance());
    EXPECT_FALSE(restored->isEnabled());
    // "hinge" is not a field of the type, yet the stored form keeps it. The version and
    // saveTransform come from the registered type, as the restored record had neither.
    const json expectedDoor = {{"type", "test.Door"}, {"enabled", false}, {"version", 1},
        {"saveTransform", true}, {"fields", {{"hinge", 2}}}};
    EXPECT_EQ(GameModules::save(e, false),
        json::array({expectedDoor, {{"type", "test.Unknown"}, {"enabled", true}, {"fields", {{"a", 1}}}}}));
    // The runtime form holds the runtime fields only.
    EXPECT_EQ(GameModules::save(e, true)[0]["fields"], (json {{"open", false}}));

    // Without a module instance a runtime record goes through the ordinary apply.
    auto* unknown = dynamic_cast<GameComponent*>(e->getComponentByTypeName("test.Unknown"));
    ASSERT_NE(unknown, nullptr);
    EXPECT_FALSE(unknown->hasModuleInstance());
    EXPECT_TRUE(unknown->applyRuntimeState({{"fields", {{"a", 5}}}}));
    EXPECT_FALSE(unknown->applyRuntimeState({{"fields", 5}}));
    // Still 5 from the accepted call: the refused one, whose "fields" was a number and not an
    // object, changed nothing.
    EXPECT_EQ(unknown->getPayload()["fields"]["a"], 5);

    GameModules::clear();
    EXPECT_EQ(GameModules::findComponentType("test.Door"), nullptr);
    // Possible again because clear() also removed types registered by hand; a second registration
    // was refused earlier.
    ASSERT_TRUE(GameModules::registerComponentType(door));
    GameModules::unregisterComponentType("test.Door");
    EXPECT_EQ(GameModules::findComponentType("test.Door"), nullptr);
}
