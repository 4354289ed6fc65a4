// The gameplay inspectors' bridge dictionaries over the sample's module and the test module: controllers,
// interaction driver, inventory, door and project components.
#include "BridgeFixture.h"
#include "Bridge/GameplayBridgeParts.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Services/Actors/ActorDriverAccess.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"
#include "Support/ModuleFixtures.h"

#include <filesystem>
#include <functional>

using namespace Solvarin;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

/// A started engine whose project loads the chosen modules, and a fresh scene that binds them.
class GameplayBridgeTest : public BridgeEditingTest {
protected:
    // The modules are cleared on the engine queue while the engine still runs, before the base
    // class tears it down. If the engine was not started, there is nothing to clear and no queue
    // to use.
    void TearDown() override
    {
        if (started)
            bridge.performSync([] { GameModules::clear(); });
        BridgeEditingTest::TearDown();
    }

    /// Loads the sample's module (when built) and the named test modules; false when the sample is missing.
    bool load(bool sample, std::initializer_list<const char*> fixtures = {})
    {
        // The project lives in the test's own folder, so loading works on copies and leaves the
        // published module untouched.
        const fs::path root = folder.path() / "Game";
        json entries = json::array();
#ifdef SOLVARIN_SAMPLE_MODULE
        if (sample) {
            // The module as the sample publishes it, with its manifest and shader bank.
            const fs::path published = fs::path(SOLVARIN_SOURCE_ROOT) / "samples/SampleProject/Library/Modules";
            // The parent folders must exist first: the copies below do not create missing ones
            // above their targets.
            fs::create_directories(root / "Library/Modules");
            fs::copy(published / "SampleGame", root / "Library/Modules/SampleGame",
                fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            fs::copy_file(published / "SampleGame.json", root / "Library/Modules/SampleGame.json",
                fs::copy_options::overwrite_existing);
            entries.push_back({{"id", "SampleGame"}, {"artifactManifest", "Library/Modules/SampleGame.json"}});
        }
#else
        // A build without the sample stops here, before anything is loaded, and the caller can
        // skip its test.
        if (sample)
            return false;
#endif
        for (const char* name : fixtures)
            entries.push_back(SolvarinTest::fixtureModuleEntry(root, name, name));
        bool loaded = false;
        std::string error;
        // Loading runs on the engine queue. The loader's own error text goes into the failure
        // message below.
        bridge.performSync([&] { loaded = GameModules::loadProject(root.string(), entries, error); });
        EXPECT_TRUE(loaded) << error;
        // The scene is created after the load, so it is the scene that binds the modules just
        // loaded.
        EXPECT_TRUE(bridge.newSceneNamed(std::string("Gameplay")));
        return loaded;
    }

    /// A new entity furnished on the engine queue; its UUID text.
    std::string entity(const std::string& name, const std::function<void(Entity&)>& furnish = {})
    {
        std::string uuid;
        bridge.performSync([&] {
            // The scope stays open while furnish runs, because some tests add module components
            // there.
            ModuleHost::ExecutionScope scope;
            Entity* e = scene()->createEntity(name);
            if (furnish)
                furnish(*e);
            uuid = e->getUUIDString();
        });
        return uuid;
    }

    // Finds a component by type. Null means that either the entity or the component is missing.
    // The pointer is handed out of the queue, so it may be used only while the component stays on
    // its entity.
    template<typename T> T* component(const std::string& uuid)
    {
        T* found = nullptr;
        bridge.performSync([&] {
            Entity* e = SceneCommands::getEntityByUUID(scene(), uuid);
            found = e ? e->getComponent<T>() : nullptr;
        });
        return found;
    }

    // Counts the components that derive from GameComponent; others, such as CharacterController,
    // add nothing. The UUID must name an entity in the scene.
    size_t gameComponents(const std::string& uuid)
    {
        size_t count = 0;
        bridge.performSync([&] {
            Entity* e = SceneCommands::getEntityByUUID(scene(), uuid);
            // The comparison gives a bool, which adds 1 or 0 to the count.
            for (const auto& c : e->getComponents())
                count += dynamic_cast<const GameComponent*>(c.get()) != nullptr;
        });
        return count;
    }

    /// Lets queued removals and the scene's flush run.
    void frame()
    {
        // The order matters: this empty call gives work already queued its turn, and the second
        // call then flushes the removals that work has marked.
        bridge.performSync([] {});
        bridge.performSync([] {
            if (Scene* s = scene())
                s->flushComponentRemovals();
        });
    }
};

// This has to be a macro, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave the helper only. The arguments name extra test modules, and none gives an
// empty list.
#define REQUIRE_SAMPLE(...)                                                                                          \
    if (!load(true, {__VA_ARGS__}))                                                                                  \
        GTEST_SKIP() << "the sample's module is not built";

// A write touches only the keys it holds, limits each value to its range, and adds the controller
// when the entity has none.
TEST_F(GameplayBridgeTest, FirstPersonWritesChangeOnlyWhatTheyCarryAndMakeMissingParts)
{
    REQUIRE_SAMPLE();
    const std::string held = entity("Held", [](Entity& e) { e.addComponent<FirstPersonController>(); });
    const json before = bridge.getFirstPersonControllerInfo(held);
    // The number of keys is fixed, so a field added to the dictionary must be counted here.
    ASSERT_EQ(before.size(), 34u);
    EXPECT_TRUE(bridge.setFirstPersonControllerInfo(held, json::object()));
    EXPECT_EQ(bridge.getFirstPersonControllerInfo(held), before) << "an empty write changes nothing";

    std::string viewType, locomotionType;
    const std::string bare = entity("Bare");
    // Asks which driver types the project offers before the write adds anything. An empty string
    // means there is no single type to pick.
    bridge.performSync([&] {
        ModuleHost::ExecutionScope scope;
        Entity* e = SceneCommands::getEntityByUUID(scene(), bare);
        viewType = GameModules::uniqueFirstPersonViewType(e);
        locomotionType = GameModules::uniqueFirstPersonLocomotionType(e);
    });
    // Bare has no controller yet; this write has to create it and then store both values.
    EXPECT_TRUE(bridge.setFirstPersonControllerInfo(bare, {{"lookButton", 3}, {"footstepEvent", "event:/Step"}}));
    const json made = bridge.getFirstPersonControllerInfo(bare);
    EXPECT_EQ(made["lookButton"], 3) << "a look button outside the choices is kept";
    EXPECT_EQ(made["footstepEvent"], "event:/Step");
    // Each non-empty type name counts as one, so the entity must hold 0, 1 or 2 module components,
    // depending on what the project offers.
    EXPECT_EQ(gameComponents(bare), size_t(!viewType.empty()) + size_t(!locomotionType.empty()))
        << "the project's one view and locomotion driver types come with it";

    // The key that is read may differ from the key that is written: cameraForwardPush is stored as
    // cameraDepthOffset.
    struct Case {
        json write;
        const char* key;
        double stored;
    };
    // A camera FOV of 20 rises to 35, and 110.5 falls to 110. In the last row both names of the
    // depth offset are given: cameraDepthOffset wins over the push of 0.5, and its 3 is limited to
    // 1.
    const Case cases[] = {
        {{{"cameraFov", 20}}, "cameraFov", 35},
        {{{"cameraFov", 110.5}}, "cameraFov", 110},
        {{{"armedCameraFov", 200}}, "armedCameraFov", 110},
        {{{"lookInertia", 0.5}}, "lookInertia", 0.18f},
        {{{"lookInertia", -1}}, "lookInertia", 0},
        {{{"sprintMultiplier", 0.5}}, "sprintMultiplier", 1},
        {{{"crouchHeight", 0.1}}, "crouchHeight", 0.2f},
        {{{"footstepVolume", 5}}, "footstepVolume", 2},
        {{{"walkStepDistance", 0.05}}, "walkStepDistance", 0.1f},
        {{{"cameraForwardPush", 0.5}}, "cameraDepthOffset", 0.5},
        {{{"cameraForwardPush", 0.5}, {"cameraDepthOffset", 3}}, "cameraDepthOffset", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write.dump());
        // A new entity for each case, so a value stored by one case cannot affect the next.
        const std::string target = entity("Fov", [](Entity& e) { e.addComponent<FirstPersonController>(); });
        ASSERT_TRUE(bridge.setFirstPersonControllerInfo(target, c.write));
        // Compared as floats, because a limit such as 0.18f is not the same number as the double
        // 0.18.
        EXPECT_FLOAT_EQ(bridge.getFirstPersonControllerInfo(target)[c.key].get<float>(), float(c.stored));
    }
    // Even an empty write fails when no entity has the UUID.
    EXPECT_FALSE(bridge.setFirstPersonControllerInfo(kUnknownUuid, json::object()));
}

// The maximum distance is raised to the minimum when it falls below it, and the orbit's target
// distance follows the camera distance.
TEST_F(GameplayBridgeTest, ThirdPersonWritesKeepTheDistancesInOrderAndTheOrbitWithThem)
{
    REQUIRE_SAMPLE();
    struct Case {
        json write;
        std::vector<std::pair<const char*, json>> stored;
    };
    // A maximum of 0.5 with a minimum of 2 gives 2 for both; given alone, it rises to the default
    // minimum of 1.1. An offset of two numbers is ignored and the default stays, while from four
    // numbers the first three are taken. The pitch limits are not put in order: 10 and -10 are
    // stored as given.
    const Case cases[] = {
        {{{"maxDistance", 0.5}, {"minDistance", 2}}, {{"minDistance", 2.0}, {"maxDistance", 2.0}}},
        {{{"maxDistance", 0.5}}, {{"minDistance", 1.1f}, {"maxDistance", 1.1f}}},
        {{{"cameraDistance", 0.05}}, {{"cameraDistance", 0.1f}}},
        {{{"weaponGripPositionOffset", {1, 2}}}, {{"weaponGripPositionOffset", {0.06f, -0.14f, -0.1f}}}},
        {{{"weaponGripRotationOffset", {1, 2, 3, 4}}}, {{"weaponGripRotationOffset", {1.0, 2.0, 3.0}}}},
        {{{"minPitch", 10}, {"maxPitch", -10}}, {{"minPitch", 10.0}, {"maxPitch", -10.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write.dump());
        const std::string target = entity("Orbit", [](Entity& e) { e.addComponent<ThirdPersonController>(); });
        ASSERT_TRUE(bridge.setThirdPersonControllerInfo(target, c.write));
        const json read = bridge.getThirdPersonControllerInfo(target);
        ASSERT_EQ(read.size(), 31u);
        // Comparing the text also compares the number's kind: 2.0 and 2 are equal as JSON values
        // but print differently.
        for (const auto& [key, value] : c.stored)
            EXPECT_EQ(read[key].dump(), json(value).dump()) << key;
        EXPECT_EQ(component<ThirdPersonController>(target)->targetDistance,
            component<ThirdPersonController>(target)->cameraDistance)
            << "the orbit follows the camera distance";
        // The test added only the ThirdPersonController, so the character controller must have
        // come with it or with the write.
        EXPECT_NE(component<CharacterController>(target), nullptr);
    }
}

// A mask is 32 bits and crosses the bridge as an unsigned number, so a read written back keeps
// every bit, including the top one.
TEST_F(GameplayBridgeTest, MasksCrossAsUnsignedNumbersAndNegativeOnesStoreNothing)
{
    REQUIRE_SAMPLE();
    // One row for each bridge dictionary that carries a mask: how to make its entity, read it and
    // write it.
    struct Dictionary {
        const char* key;
        std::function<std::string()> make;
        std::function<json(const std::string&)> get;
        std::function<bool(const std::string&, const json&)> set;
        // Set where a negative number must be stored as 0. The collision mask's row is false, and
        // negatives are not tried on it.
        bool negativeIsZero;
    };
    const Dictionary dictionaries[] = {
        {"collisionMask", [&] { return entity("C", [](Entity& e) { e.addComponent<CharacterController>(); }); },
            [&](const std::string& u) { return bridge.getCharacterControllerInfo(u); },
            [&](const std::string& u, const json& d) { return bridge.setCharacterControllerInfo(u, d); }, false},
        {"meleeHitMask", [&] { return entity("T", [](Entity& e) { e.addComponent<ThirdPersonController>(); }); },
            [&](const std::string& u) { return bridge.getThirdPersonControllerInfo(u); },
            [&](const std::string& u, const json& d) { return bridge.setThirdPersonControllerInfo(u, d); }, true},
        {"attackMask", [&] { return entity("E", [](Entity& e) { e.addComponent<EnemyController>(); }); },
            [&](const std::string& u) { return bridge.getEnemyControllerInfo(u); },
            [&](const std::string& u, const json& d) { return bridge.setEnemyControllerInfo(u, d); }, true},
    };
    for (const Dictionary& d : dictionaries) {
        SCOPED_TRACE(d.key);
        const std::string uuid = d.make();
        const json read = d.get(uuid);
        EXPECT_EQ(read[d.key], 4294967295u) << "all 32 bits, unsigned";
        // Were the full mask reported as -1, writing it back would meet the rule for negative
        // numbers and store 0.
        ASSERT_TRUE(d.set(uuid, read));
        EXPECT_EQ(d.get(uuid), read) << "a read written back changes no bit";
        // This value has the highest and the lowest bit set. It is above the largest signed 32-bit
        // number, so a signed conversion on the way would change it.
        ASSERT_TRUE(d.set(uuid, {{d.key, 0x80000001u}}));
        EXPECT_EQ(d.get(uuid)[d.key], 0x80000001u);
        if (d.negativeIsZero) {
            // -1 is the telling case: kept as a bit pattern it would select every layer, but it
            // must store none.
            for (int negative : {-1, -5}) {
                ASSERT_TRUE(d.set(uuid, {{d.key, negative}}));
                EXPECT_EQ(d.get(uuid)[d.key], 0u) << negative;
            }
        }
    }
    // The component itself holds a signed -1. These are the same 32 bits that the bridge reports
    // as 4294967295.
    EXPECT_EQ(component<ThirdPersonController>(entity("Plain", [](Entity& e) { e.addComponent<ThirdPersonController>(); }))
                  ->meleeHitMask,
        -1);
}

// The first half writes to the built-in creature, where the ranges are limited; the second half
// adds a creature through the bridge, which uses the project's own driver type.
TEST_F(GameplayBridgeTest, TheCreaturesOwnControllerTakesTheRangesInOrderWithItsCompanions)
{
    REQUIRE_SAMPLE();
    struct Case {
        json write;
        double detection, lose;
    };
    // The defaults are a detection range of 9 and a lose range of 13. The lose range is raised to
    // the detection range only when the write holds it: 20 alone leaves 13 in place, but 20 with
    // 13 gives 20 and 20. A detection range of 0.2 rises to its floor of 0.5.
    const Case cases[] = {
        {{{"loseRange", 3}, {"detectionRange", 10}}, 10, 10},
        {{{"detectionRange", 0.2}}, 0.5, 13},
        {{{"detectionRange", 20}}, 20, 13},
        {{{"detectionRange", 20}, {"loseRange", 13}}, 20, 20},
        {{{"loseRange", 9.05}}, 9, 9.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write.dump());
        const std::string uuid = entity("Creature", [](Entity& e) { e.addComponent<EnemyController>(); });
        ASSERT_TRUE(bridge.setEnemyControllerInfo(uuid, c.write));
        const json read = bridge.getEnemyControllerInfo(uuid);
        ASSERT_EQ(read.size(), 15u);
        EXPECT_FLOAT_EQ(read["detectionRange"].get<float>(), float(c.detection));
        EXPECT_FLOAT_EQ(read["loseRange"].get<float>(), float(c.lose));
        // The test added neither of these parts, so they have to come with the creature or the
        // write.
        EXPECT_NE(component<CharacterController>(uuid), nullptr);
        EXPECT_NE(component<Health>(uuid), nullptr);
    }

    // Adding never makes a built-in creature: only the project's one actor driver type, or nothing.
    const std::string bare = entity("Bare");
    // Asked before adding, because the answer decides what the rest of the test expects; it is
    // empty when the project has no single driver type.
    std::string driverType;
    bridge.performSync([&] {
        ModuleHost::ExecutionScope scope;
        driverType = GameModules::uniqueActorDriverType(SceneCommands::getEntityByUUID(scene(), bare));
    });
    // Adding succeeds exactly when there is a type to add, and no EnemyController appears on the
    // entity either way.
    EXPECT_EQ(bridge.addEnemyController(bare), !driverType.empty());
    EXPECT_EQ(component<EnemyController>(bare), nullptr);
    bool driven = false;
    bridge.performSync([&] {
        ModuleHost::ExecutionScope scope;
        driven = GameModules::actorDriverOwner(SceneCommands::getEntityByUUID(scene(), bare)) != nullptr;
    });
    EXPECT_EQ(driven, !driverType.empty());
    if (driven) {
        EXPECT_NE(component<CharacterController>(bare), nullptr);
        EXPECT_NE(component<Health>(bare), nullptr);
        // The sample's driver answers its tuning fields, and a write reaches the creature it drives unclamped.
        EXPECT_EQ(bridge.getEnemyControllerInfo(bare).value("detectionRange", 0.0), 9.0);
        ASSERT_TRUE(bridge.setEnemyControllerInfo(bare, {{"detectionRange", 0.2}, {"attackDamage", 30.0}}));
        const json read = bridge.getEnemyControllerInfo(bare);
        EXPECT_FLOAT_EQ(read.value("detectionRange", 0.0f), 0.2f);
        // Starts at 0, so if no driven creature is found the check for 30 fails. The creature is
        // reached through its driver because the entity has no EnemyController component to look
        // up.
        float damage = 0.0f;
        bridge.performSync([&] {
            ModuleHost::ExecutionScope scope;
            if (EnemyController* creature = ActorDriverAccess::direct(SceneCommands::getEntityByUUID(scene(), bare)))
                damage = creature->driverSettings.attackDamage;
        });
        EXPECT_FLOAT_EQ(damage, 30.0f);
    }
}

// An "items" object replaces the whole inventory; a write without one leaves it alone.
TEST_F(GameplayBridgeTest, InventoryWritesReplaceTheItemsOnlyWhenGiven)
{
    REQUIRE_SAMPLE();
    const std::string keeper = entity("Keeper");
    ASSERT_TRUE(bridge.addInventory(keeper));
    ASSERT_TRUE(bridge.getInspectorSnapshotForEntity(keeper)["inventory"].get<bool>());
    struct Step {
        json write;
        json items;
    };
    // The steps share one entity, so each starts from the items the step before left. The number 5
    // is no item list and changes nothing. In the fourth step the count of 0 and the text "many"
    // are dropped, which leaves only the four coins. An empty object clears the inventory.
    const Step steps[] = {
        {{{"items", {{"key", 2}, {"coin", 3}}}}, {{"key", 2}, {"coin", 3}}},
        {json::object(), {{"key", 2}, {"coin", 3}}},
        {{{"items", 5}}, {{"key", 2}, {"coin", 3}}},
        {{{"items", {{"key", 0}, {"coin", 4}, {"gem", "many"}}}}, {{"coin", 4}}},
        {{{"items", json::object()}}, json::object()},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.write.dump());
        // The call answers true for the ignored values as well; it fails only when the entity is
        // unknown.
        EXPECT_TRUE(bridge.setInventoryInfo(keeper, s.write));
        EXPECT_EQ(bridge.getInventoryInfo(keeper)["items"], s.items);
    }
    EXPECT_FALSE(bridge.setInventoryInfo(kUnknownUuid, {{"items", json::object()}}));
}

// Needs no engine: the function turns a written dictionary into a document without touching a
// scene.
TEST(GameplayInteractionFields, TheDriversDocumentHoldsTheSixKeysAtTheirFloors)
{
    struct Case {
        json write;
        json document;
    };
    // Values below a floor are raised to it, so a distance of 0 becomes 0.1 and a mask of -5
    // becomes 0. The number 1 is taken as true for includeTriggers. A key that cannot be written,
    // such as "prompt", or a value of the wrong type is left out, so the last row gives an empty
    // object.
    const Case cases[] = {
        {{{"maxDistance", 0}}, {{"maxDistance", 0.1f}}},
        {{{"maxDistance", 0.1}}, {{"maxDistance", 0.1f}}},
        {{{"sphereRadius", -1}}, {{"sphereRadius", 0.0}}},
        {{{"proximityRadius", 0.05}}, {{"proximityRadius", 0.1f}}},
        {{{"layerMask", 4294967295u}}, {{"layerMask", 4294967295u}}},
        {{{"layerMask", -5}}, {{"layerMask", 0u}}},
        {{{"includeTriggers", 1}, {"showPromptText", false}}, {{"includeTriggers", true}, {"showPromptText", false}}},
        {{{"prompt", "Use"}, {"maxDistance", "far"}}, json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write.dump());
        // The text is compared because it tells true from 1, 0.0 from 0, and the float 0.1 from
        // the double 0.1, which print differently.
        EXPECT_EQ(GameplayBridgeParts::interactionFields(c.write).dump(), c.document.dump());
    }
}

// The bridge works with an entity's interaction driver only while there is exactly one. A second
// driver makes reads answer an empty object and the snapshot flag turn false.
TEST_F(GameplayBridgeTest, AnEntityWithTwoInteractionDriversHasNone)
{
    REQUIRE_SAMPLE("Clearer");
    // The sample's player component is the first driver; the Clearer module supplies the second
    // one further down.
    const std::string keeper = entity("Keeper", [](Entity& e) {
        GameModules::add(&e, "SampleGame.Player", json::object());
    });
    EXPECT_TRUE(bridge.getInspectorSnapshotForEntity(keeper)["interactionController"].get<bool>());
    const json one = bridge.getInteractionControllerInfo(keeper);
    EXPECT_EQ(one["prompt"], "");
    // Writing works while there is one driver, so the empty answer further down is due to the
    // second driver alone.
    EXPECT_TRUE(bridge.setInteractionControllerInfo(keeper, {{"maxDistance", 0}}));
    bridge.performSync([&] {
        ModuleHost::ExecutionScope scope;
        GameModules::add(SceneCommands::getEntityByUUID(scene(), keeper), "Clearer.Driver", json::object());
    });
    EXPECT_EQ(bridge.getInteractionControllerInfo(keeper), json::object());
    EXPECT_FALSE(bridge.getInspectorSnapshotForEntity(keeper)["interactionController"].get<bool>());
    // With two types declaring the action, none can be added either.
    EXPECT_FALSE(bridge.addInteractionController(entity("Other")));
}

// The entity has no built-in Health; its health belongs to the module's component, and the bridge
// reads and writes it there.
TEST_F(GameplayBridgeTest, AModulesHealthIsReadAndWrittenThroughItsView)
{
    REQUIRE_SAMPLE();
    const std::string guard = entity("Guard", [](Entity& e) {
        ASSERT_TRUE(GameModules::add(&e, "SampleGame.Zombie", json::object()));
    });
    EXPECT_EQ(bridge.getHealthInfo(guard), (json {{"max", 100.0}, {"current", 100.0}, {"destroyOnDeath", false}}));
    // The maximum goes first, whatever the dictionary's order; the module keeps the values.
    ASSERT_TRUE(bridge.setHealthInfo(guard, {{"current", 30}, {"max", 60}, {"destroyOnDeath", true}}));
    EXPECT_EQ(bridge.getHealthInfo(guard), (json {{"max", 60.0}, {"current", 30.0}, {"destroyOnDeath", true}}));
    // The current health is 30 at this point, so a maximum of 20 must pull it down to 20.
    ASSERT_TRUE(bridge.setHealthInfo(guard, {{"max", 20}}));
    EXPECT_EQ(bridge.getHealthInfo(guard)["current"], 20.0) << "the module lowers the current health with it";
    // Neither the write nor Add Health puts a built-in health beside the module's.
    EXPECT_TRUE(bridge.addHealth(guard));
    EXPECT_EQ(component<Health>(guard), nullptr);
    EXPECT_EQ(gameComponents(guard), 1u);
}

// Follows one door from adding through locking to removal. Its lock is runtime state: the door's
// own action changes it, and a dictionary write does not.
TEST_F(GameplayBridgeTest, TheSampleDoorIsADoorWhoseLockTheRuntimeReports)
{
    REQUIRE_SAMPLE();
    const std::string gate = entity("Gate");
    EXPECT_FALSE(bridge.getInspectorSnapshotForEntity(gate)["door"].get<bool>());
    // An entity without a door gives an empty object, which is also the answer expected after the
    // removal.
    EXPECT_EQ(bridge.getDoorInfo(gate), json::object());
    ASSERT_TRUE(bridge.addDoor(gate));
    EXPECT_TRUE(bridge.getInspectorSnapshotForEntity(gate)["door"].get<bool>());
    EXPECT_TRUE(bridge.addDoor(gate)) << "a door is kept";
    EXPECT_EQ(gameComponents(gate), 1u);
    json door = bridge.getDoorInfo(gate);
    EXPECT_EQ(door["state"], "Closed");
    EXPECT_EQ(door["openFraction"], 0.0);
    EXPECT_EQ(door["locked"], false);
    EXPECT_EQ(door["doorTargetResolved"], false);
    EXPECT_EQ(door["doorTargetName"], "");

    bool locked = false;
    bridge.performSync([&] {
        ModuleHost::ExecutionScope scope;
        Entity* e = SceneCommands::getEntityByUUID(scene(), gate);
        // The action goes straight to the module's component, since the bridge dictionary offers
        // no key that locks the door.
        locked = GameModules::find(e, "SampleGame.Door")->invokeAction("door.lock");
    });
    ASSERT_TRUE(locked);
    EXPECT_EQ(bridge.getDoorInfo(gate)["locked"], true);
    // Only derived keys: nothing of the door's to write, and the write goes through.
    EXPECT_TRUE(bridge.setDoorInfo(gate, {{"state", "Open"}, {"locked", false}}));
    EXPECT_EQ(bridge.getDoorInfo(gate)["locked"], true);

    bridge.removeDoor(gate);
    // The removal takes effect at the scene's flush, so the door is read as gone only after a
    // frame.
    frame();
    EXPECT_EQ(bridge.getDoorInfo(gate), json::object());
    EXPECT_FALSE(bridge.setDoorInfo(kUnknownUuid, json::object()));
}

// Covers a project component from the catalog listing through field writes to removal. It needs
// only the test module, so a failed load is a failure here and not a reason to skip.
TEST_F(GameplayBridgeTest, ProjectComponentsListTheCatalogAndWriteOneFieldAtATime)
{
    ASSERT_TRUE(load(false, {"ProjectFields"}));
    const std::string uuid = entity("Tallied");
    const json empty = bridge.getProjectComponents(uuid);
    EXPECT_EQ(empty["attached"], json::array());
    ASSERT_EQ(empty["catalog"].size(), 1u) << "every registered type, even without components";
    EXPECT_EQ(empty["catalog"][0]["id"], "ProjectFields.Tally");

    ASSERT_TRUE(bridge.addProjectComponent(uuid, "ProjectFields.Tally"));
    // Unlike addDoor, which answers true when a door is already there, adding a second component
    // of a type is refused.
    EXPECT_FALSE(bridge.addProjectComponent(uuid, "ProjectFields.Tally")) << "one of each type";
    EXPECT_FALSE(bridge.addProjectComponent(uuid, "ProjectFields.Missing"));
    const json record = bridge.getProjectComponents(uuid)["attached"][0];
    EXPECT_EQ(record["name"], "Tally");
    EXPECT_EQ(record["missing"], false);
    // The value of a property is JSON text, not a JSON value, so a string keeps its quotes: tally
    // arrives as "tally" with the quotation marks included.
    struct Property {
        const char* id;
        unsigned flags;
        bool editable;
        const char* json;
    };
    // The order of the rows is checked too. Here "serial" is the one field that can be read but
    // not edited.
    const Property properties[] = {{"count", 3, true, "0"}, {"label", 3, true, "\"tally\""}, {"serial", 2, false, "7"}};
    ASSERT_EQ(record["properties"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(properties[i].id);
        const json& p = record["properties"][i];
        EXPECT_EQ(p["id"], properties[i].id);
        EXPECT_EQ(p["flags"], properties[i].flags);
        EXPECT_EQ(p["editable"], properties[i].editable);
        EXPECT_EQ(p["json"], properties[i].json);
    }

    // One attempt to write a field: the text has to be valid JSON and of the field's own type.
    struct Write {
        const char* field;
        const char* text;
        bool accepted;
    };
    // For the number field, 4x2 is not JSON and "42" in quotes is a string, so both are refused.
    // An unquoted gate is not JSON either. The serial is refused even when given the value it
    // already has, and so is a field that does not exist.
    const Write writes[] = {
        {"count", "42", true},
        {"count", "4x2", false},
        {"count", "\"42\"", false},
        {"label", "\"gate \\\"north\\\"\"", true},
        {"label", "gate", false},
        {"serial", "7", false},
        {"nothing", "1", false},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(std::string(w.field) + " " + w.text);
        EXPECT_EQ(bridge.setProjectComponentField(uuid, "ProjectFields.Tally", w.field, w.text), w.accepted);
    }
    // The count is still 42 after two refused writes, so a refused write leaves the stored value
    // as it was.
    const json after = bridge.getProjectComponents(uuid)["attached"][0]["properties"];
    EXPECT_EQ(after[0]["json"], "42");
    EXPECT_EQ(after[1]["json"], "\"gate \\\"north\\\"\"");

    // Removal has two stages: from this call until the flush the component is still listed, but it
    // can be neither removed again nor written.
    EXPECT_TRUE(bridge.removeProjectComponent(uuid, "ProjectFields.Tally"));
    EXPECT_FALSE(bridge.removeProjectComponent(uuid, "ProjectFields.Tally")) << "already pending";
    EXPECT_FALSE(bridge.setProjectComponentField(uuid, "ProjectFields.Tally", "count", "1")) << "pending removal";
    EXPECT_EQ(bridge.getProjectComponents(uuid)["attached"].size(), 1u) << "listed until the flush";
    frame();
    EXPECT_EQ(bridge.getProjectComponents(uuid)["attached"], json::array());
    // An unknown entity gives an empty object without the "attached" and "catalog" keys; a known
    // entity without components still has both.
    EXPECT_EQ(bridge.getProjectComponents(kUnknownUuid), json::object());
    EXPECT_FALSE(bridge.addProjectComponent(kUnknownUuid, "ProjectFields.Tally"));
}

} // namespace
