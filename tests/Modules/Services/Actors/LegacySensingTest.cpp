/*
 * Calls the scene-actor, sensing and survival service tables slot by slot against a scene with a
 * creature and a player, and checks both the answers and the state they leave behind. A slot
 * answers 1 or a nonzero id when it accepts a call and 0 when it refuses. Two tests give
 * SlotFrame::check a table of calls, and the others make their calls directly, mostly with
 * frame.handle as the owner. Sensor leases and the last issued id live outside the fixture, so
 * whatever a test changes there has to be undone before the next one. The provider tests add two
 * entities with stub component types, whose callbacks report through globals in this file.
 */
#include "Modules/Services/Actors/LegacyActorFixture.h"

#include "Gameplay/Creatures/CreaturePerception.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Services/Actors/LegacyActorSensors.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using LegacyActorFixture::as;

namespace {

// NaN makes every ordered comparison false, so a range test that looks for values too small or too
// large does not catch it. The policy table uses it as an anchor coordinate that has to be
// refused.
constexpr float kSensingNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

// The creature, a first-person player 6 m ahead of it, and the three tables.
class LegacySensingTest : public LegacyActorFixture::Creature {
protected:
    // player already exists here because it is created by a member initializer; view stays null
    // until this runs.
    void SetUp() override
    {
        LegacyActorFixture::Creature::SetUp();
        view = player->addComponent<FirstPersonController>();
        player->getTransform()->setPosition({0, 0, 6});
    }
    // A lease left behind would count against the bound in the next test and could outlive the
    // scene it was made for.
    void TearDown() override { Modules::Actors::sensorLeases().clear(); }

    // The base class is built before these members, so frame.scene is ready, and members are
    // initialized in declaration order. playerHandle reads player, so it has to stay below it.
    Entity* player = frame.scene.createEntity("Player");
    uint64_t playerHandle = handleFor(player);
    FirstPersonController* view = nullptr;
    // In the tests a bare scene means this service table; the scene object itself is frame.scene.
    const SVLegacySceneActorsService& scene
        = SlotFrame::service<SVLegacySceneActorsService>("Solvarin.LegacySceneActors");
    const SVActorSensingService& sensing = SlotFrame::service<SVActorSensingService>("Solvarin.ActorSensing");
    const SVLegacySurvivalService& survival
        = SlotFrame::service<SVLegacySurvivalService>("Solvarin.LegacySurvival");
};

// Each row gives a call taking an owner and a second entity, and some rows add a variant that
// passes a null pointer. The second flag is true in exactly those rows whose call uses the second
// entity, so it has to change along with the lambda. What is expected of each combination is
// decided in SlotFrame::check.
TEST_F(LegacySensingTest, EverySlotKeepsTheFrame)
{
    const uint64_t id = driverComponent->getInstanceId();
    // Pairs whatever entity the check passes in with the driver's real component id, so that only
    // the entity half of the handle varies.
    auto handle = [id](uint64_t entity) { return SVComponentHandle {entity, id}; };
    // Both leases are made once, before the table, and belong to frame.handle. The rows capture
    // their ids, so no row may release them.
    const uint64_t free = sensing.createSensor(frame.handle);
    const uint64_t bound = survival.createActorSensor(frame.handle, actor());
    ASSERT_NE(free, 0u);
    ASSERT_NE(bound, 0u);
    // Each row that names an output buffer has its own, so bytes written by one slot cannot be
    // mistaken for the output of another. The 16 bytes of described hold one SVComponentHandle.
    std::vector<uint8_t> observed(sizeof(SVActorObservation)), observedAsActor(sizeof(SVActorObservation)),
        described(16), state(sizeof(SVLegacySurvivalState)), read(sizeof(SVLegacySurvivalState));
    // A policy of acceptable shape: the NaN row in SurvivalPolicyIsCheckedAndDecidesTheAnchor
    // differs from it in one anchor coordinate alone.
    const SVActorPolicy policy {{0, 0, 0}, 0, 1, 0, 0};
    using C = SlotFrame::Case;
    const std::vector<C> cases = {
        {"restoreSceneActorReveal",
            [&](uint64_t o, uint64_t s) { return scene.restoreSceneActorReveal(o, s, 0.5f) == 1; }, false,
            true, nullptr, true},
        {"shakePlayerView",
            [&](uint64_t o, uint64_t) { return scene.shakePlayerView(o, playerHandle, 0.5f, 1) == 1; }, false,
            false, nullptr, true},
        {"turnPlayerViewToward",
            [&](uint64_t o, uint64_t) {
                return scene.turnPlayerViewToward(o, playerHandle, {0, 0, 0}, 1) == 1;
            },
            false, false, nullptr, true},
        {"createSensor", [&](uint64_t o, uint64_t) { return sensing.createSensor(o) != 0; }, false, false,
            nullptr, true},
        {"observeWithSensor",
            [&](uint64_t o, uint64_t s) {
                return sensing.observeWithSensor(o, free, handle(s), playerHandle, 9, 0, 0, 0,
                           as<SVActorObservation>(observed))
                    == 1;
            },
            false, true, &observed, true,
            [&](uint64_t o) {
                // The null variant uses the real actor, so the missing output is what sets it
                // apart from a good call.
                return sensing.observeWithSensor(o, free, actor(), playerHandle, 9, 0, 0, 0, nullptr) == 1;
            }},
        {"resetSensor", [&](uint64_t o, uint64_t) { return sensing.resetSensor(o, free) == 1; }, false, false,
            nullptr, true},
        {"describeSurvivalActor",
            [&](uint64_t o, uint64_t s) {
                return survival.describeSurvivalActor(o, s, as<SVComponentHandle>(described),
                           as<SVLegacySurvivalState>(state))
                    == 1;
            },
            false, true, &described, true,
            [&](uint64_t o) {
                // Here the null takes the place of the handle output while the state output stays
                // valid; a slot with two outputs has to check each of them.
                return survival.describeSurvivalActor(
                           o, creatureHandle, nullptr, as<SVLegacySurvivalState>(state))
                    == 1;
            }},
        {"readSurvivalState",
            [&](uint64_t o, uint64_t s) {
                return survival.readSurvivalState(o, handle(s), as<SVLegacySurvivalState>(read)) == 1;
            },
            false, true, &read, true,
            [&](uint64_t o) { return survival.readSurvivalState(o, actor(), nullptr) == 1; }},
        {"applySurvivalPolicy",
            [&](uint64_t o, uint64_t s) { return survival.applySurvivalPolicy(o, handle(s), &policy) == 1; },
            false, true, nullptr, true,
            [&](uint64_t o) { return survival.applySurvivalPolicy(o, actor(), nullptr) == 1; }},
        {"setSurvivalDestination",
            [&](uint64_t o, uint64_t s) {
                return survival.setSurvivalDestination(o, handle(s), {1, 0, 1}) == 1;
            },
            false, true, nullptr, true},
        {"setSurvivalSighting",
            [&](uint64_t o, uint64_t s) {
                return survival.setSurvivalSighting(o, handle(s), {1, 0, 1}, 1) == 1;
            },
            false, true, nullptr, true},
        {"restoreSurvival",
            [&](uint64_t o, uint64_t s) { return survival.restoreSurvival(o, handle(s), 1) == 1; }, false,
            true, nullptr, true},
        {"observeAsActor",
            [&](uint64_t o, uint64_t) {
                // No actor is passed because the bound lease received it in createActorSensor.
                // That is why this row ignores the second entity, unlike observeWithSensor, which
                // is told the actor on each call.
                return survival.observeAsActor(
                           o, bound, playerHandle, 9, 0, as<SVActorObservation>(observedAsActor))
                    == 1;
            },
            false, false, &observedAsActor, true,
            [&](uint64_t o) { return survival.observeAsActor(o, bound, playerHandle, 9, 0, nullptr) == 1; }},
        {"resetActorSensor", [&](uint64_t o, uint64_t) { return survival.resetActorSensor(o, bound) == 1; },
            false, false, nullptr, true},
        {"refreshEquipmentViews",
            [&](uint64_t o, uint64_t) { return survival.refreshEquipmentViews(o) == 1; }, false, false,
            nullptr, true},
    };
    SlotFrame::check(cases, world());
}

// A free lease comes from the sensing table, a bound one from the survival table. Observing and
// resetting work only through the table that made the lease. Release is uneven: sensing refuses a
// bound lease, while survival takes both kinds.
TEST_F(LegacySensingTest, LeasesAreBoundedFreshAndKeptToTheirKind)
{
    const uint64_t free = sensing.createSensor(frame.handle);
    const uint64_t bound = survival.createActorSensor(frame.handle, actor());
    // Consecutive ids show that both kinds draw from one counter.
    ASSERT_EQ(bound, free + 1);
    SVActorObservation out {};
    struct Case {
        const char* name;
        int32_t answer, expected;
    };
    // The calls run while this array is being initialized, from top to bottom, and the loop below
    // merely compares stored answers. The two accepted releases therefore have to stay last, since
    // a refusal above them would prove nothing once its lease was gone. The range 1000000.1f is
    // stored as 1000000.125, as floats of that size are 0.0625 apart, so it still lies above one
    // million.
    const Case kinds[] = {
        {"sensing observes a free lease",
            sensing.observeWithSensor(frame.handle, free, actor(), playerHandle, 0, 0, 0, 0, &out), 1},
        {"sensing refuses a bound lease",
            sensing.observeWithSensor(frame.handle, bound, actor(), playerHandle, 9, 0, 0, 0, &out), 0},
        {"sensing reset refuses a bound lease", sensing.resetSensor(frame.handle, bound), 0},
        {"survival reset refuses a free lease", survival.resetActorSensor(frame.handle, free), 0},
        {"survival observes a bound lease",
            survival.observeAsActor(frame.handle, bound, playerHandle, 9, 0, &out), 1},
        {"range just past its bound",
            survival.observeAsActor(frame.handle, bound, playerHandle, 1000000.1f, 0, &out), 0},
        {"flag 2", survival.observeAsActor(frame.handle, bound, playerHandle, 9, 2, &out), 0},
        {"another owner's lease", sensing.resetSensor(handleFor(player), free), 0},
        {"sensing release refuses a bound lease", sensing.releaseSensor(frame.handle, bound), 0},
        {"survival release takes a free lease", survival.releaseActorSensor(frame.handle, free), 1},
        {"survival release takes a bound lease", survival.releaseActorSensor(frame.handle, bound), 1},
    };
    for (const Case& c : kinds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answer, c.expected);
    }
    // Both leases are gone and the refused calls left none behind, so the fill below starts from
    // zero.
    EXPECT_TRUE(Modules::Actors::sensorLeases().empty());

    // Fill to the bound: the next lease is refused; after a release the new one gets a fresh id.
    uint64_t last = 0;
    // last ends up as the id of the final lease that fits. Had any lease been left over, the last
    // round would be refused and last would be 0.
    for (size_t i = 0; i < Modules::Actors::kMaxSensorLeases; ++i)
        last = sensing.createSensor(frame.handle);
    ASSERT_NE(last, 0u);
    EXPECT_EQ(sensing.createSensor(frame.handle), 0u);
    // The bound is shared: free leases alone fill it, and a bound one is then refused as well.
    EXPECT_EQ(survival.createActorSensor(frame.handle, actor()), 0u);
    ASSERT_EQ(sensing.releaseSensor(frame.handle, last), 1);
    // The released id is not handed out again, and the two refused requests used up no id, so the
    // next one is exactly last + 1.
    EXPECT_EQ(sensing.createSensor(frame.handle), last + 1);
    // The map is full again at this point. It has to be emptied so that the refusal below can come
    // only from the id range and not from the bound.
    Modules::Actors::sensorLeases().clear();

    // At the end of the id range nothing more is issued.
    const uint64_t kept = Modules::Actors::lastSensorId();
    // One more than this wraps to 0, the value that stands for a refusal.
    Modules::Actors::lastSensorId() = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(sensing.createSensor(frame.handle), 0u);
    Modules::Actors::lastSensorId() = kept;
}

TEST_F(LegacySensingTest, LeasesEndWithTheirOwnerAndTheirScene)
{
    Entity* spawner = frame.scene.createEntity("Spawner");
    const uint64_t spawnerHandle = handleFor(spawner);
    const uint64_t spawned = sensing.createSensor(spawnerHandle);
    // This lease is bound to the creature but owned by the spawner. The creature stays alive, so
    // the loss of the lease below follows from its owner and not from its actor.
    const uint64_t spawnedBound = survival.createActorSensor(spawnerHandle, actor());
    const uint64_t kept = sensing.createSensor(frame.handle);
    ASSERT_NE(spawned, 0u);
    ASSERT_NE(spawnedBound, 0u);
    // No update runs between this and the checks, so the leases have to end during the destruction
    // itself.
    frame.scene.destroyEntity(spawner);
    EXPECT_EQ(Modules::Actors::sensorLeases().count(spawned), 0u);
    EXPECT_EQ(Modules::Actors::sensorLeases().count(spawnedBound), 0u);
    EXPECT_EQ(Modules::Actors::sensorLeases().count(kept), 1u);
    // The owner of the remaining lease still exists; forgetting the scene is enough to drop it.
    ModuleHost::forgetScene(&frame.scene);
    EXPECT_TRUE(Modules::Actors::sensorLeases().empty());
}

TEST_F(LegacySensingTest, ResetHearsOnlyLaterNoises)
{
    const uint64_t free = sensing.createSensor(frame.handle);
    // The noise has to come after the lease and before the reset. Without it publishCount might
    // not have moved, and a reset that did nothing could pass.
    ASSERT_TRUE(CreaturePerception::publishNoise(frame.scene, 1, {0, 0, 1}, "Before", 1.0f));
    ASSERT_EQ(sensing.resetSensor(frame.handle, free), 1);
    // Reset moves the lease's mark up to the current publish count, so everything published so far
    // counts as already heard.
    EXPECT_EQ(Modules::Actors::sensorLeases().at(free)->memory.lastNoiseSequence,
        frame.scene.getGameplayNoise().publishCount);
}

TEST_F(LegacySensingTest, SurvivalPolicyIsCheckedAndDecidesTheAnchor)
{
    struct Case {
        const char* name;
        SVActorPolicy policy;
        int32_t accepted;
        bool useAnchor;
    };
    // The first two rows differ only in anchor height: 2 uses the anchor and 1.5 does not, though
    // both policies are accepted. The last two are refused and must leave the driver as it was.
    const Case cases[] = {
        {"anchor 2 m above, target seen", {{0, 2, 3}, 0, 1, 1, 0}, 1, true},
        {"anchor 1.5 m above", {{0, 1.5f, 3}, 0, 1, 1, 0}, 1, false},
        {"flag 2", {{0, 0, 0}, 0, 2, 0, 0}, 0, false},
        {"nan anchor", {{0, kSensingNaN, 0}, 0, 1, 0, 0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver is shared by all rows. Without this, the pursuit set by an accepted row would
        // still be there when a refused row expects 0.
        driver->policyUseAnchor = false;
        driver->policyPursue = false;
        EXPECT_EQ(survival.applySurvivalPolicy(frame.handle, actor(), &c.policy), c.accepted);
        EXPECT_EQ(driver->policyUseAnchor, c.useAnchor);
        SVLegacySurvivalState state {};
        ASSERT_EQ(survival.readSurvivalState(frame.handle, actor(), &state), 1);
        EXPECT_EQ(state.pursue, c.accepted ? 1u : 0u);
    }
    SVAmmunitionState ammunition {};
    for (uint32_t kind : {0u, 1u, 2u, 3u})
        EXPECT_EQ(survival.readAmmunition(frame.handle, kind, &ammunition), 0) << kind;
}

TEST_F(LegacySensingTest, PlayerViewEffectsAreBounded)
{
    struct Case {
        const char* name;
        float seconds;
        int32_t accepted;
        float turn;
    };
    // Turn times are clamped, not refused: 0.01 s becomes 0.1 s and 3 s becomes 2 s. The last
    // value is stored as 86400.0078125, the next float above 86400, and is refused outright, so
    // its turn of 0 is never compared.
    const Case cases[] = {
        {"short turn", 0.01f, 1, 0.1f},
        {"long turn", 3.0f, 1, 2.0f},
        {"past a day", 86400.01f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scene.turnPlayerViewToward(frame.handle, playerHandle, {1, 0, 0}, c.seconds), c.accepted);
        if (c.accepted) {
            // Read straight after the call with no frame in between, so the full clamped time is
            // still left.
            EXPECT_FLOAT_EQ(view->getDamageLookTimeLeft(), c.turn);
        }
        EXPECT_EQ(scene.shakePlayerView(frame.handle, playerHandle, 5, c.seconds), c.accepted);
    }
    EXPECT_EQ(scene.shakePlayerView(frame.handle, playerHandle, -1, 1), 0);
    // From here on the slots are pointed at the creature, which is neither a player, a television
    // nor an encounter provider, and each has to answer 0.
    EXPECT_EQ(scene.shakePlayerView(frame.handle, creatureHandle, 1, 1), 0);
    SVComponentHandle device {};
    SVLegacyTelevisionState television {};
    EXPECT_EQ(scene.readTelevisionState(frame.handle, creatureHandle, &device, &television), 0);
    EXPECT_EQ(scene.startArrival(frame.handle, {creatureHandle, 0}, {0, 0, 0}, 1), 0);
    EXPECT_EQ(scene.setForestRevealRemaining(frame.handle, {creatureHandle, 0}, 1), 0);
}

namespace {

// The component actions are plain function pointers and cannot capture the fixture, so they record
// their calls here in order. SetUp empties the list for each test.
std::vector<std::string> g_sceneActorCalls;
uint32_t sceneActorPowerCut(void*)
{
    g_sceneActorCalls.push_back("power cut");
    return 1;
}
uint32_t sceneActorPowerRestore(void*)
{
    g_sceneActorCalls.push_back("power restore");
    return 1;
}
uint32_t sceneActorArrival(void*)
{
    g_sceneActorCalls.push_back("arrival");
    return 1;
}
// The getter below hands out a pointer into this string, so it must not be changed or destroyed
// while a value read from it is in use.
std::string g_sceneActorEnemy;
int sceneActorEnemy(const void*, SVValue* value)
{
    value->kind = SV_KIND_ENTITY;
    value->text = g_sceneActorEnemy.c_str();
    return 1;
}

// The name serves as both type id and display name. Passing another one gives a second, distinct
// device type with the same actions.
std::shared_ptr<GameComponentType> televisionType(const char* name = "test.Television")
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = type->name = name;
    type->componentActions
        = {{"device.power_cut", &sceneActorPowerCut}, {"device.power_restore", &sceneActorPowerRestore}};
    type->fields = {SolvarinTest::acceptingField("inspectionCompleted", SV_KIND_BOOL, 0),
        SolvarinTest::acceptingField("focusedControl", SV_KIND_INTEGER, 0)};
    SolvarinTest::useIntegerInstances(*type);
    return type;
}

std::shared_ptr<GameComponentType> arrivalType()
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = type->name = "test.Arrival";
    type->componentActions = {{"encounter.arrival", &sceneActorArrival}};
    auto enemy = SolvarinTest::acceptingField("enemy", SV_KIND_ENTITY, 0);
    // The getter has to be replaced before the field goes into the list, because the list stores a
    // copy and would not see a later change to this local.
    enemy.descriptor.get = &sceneActorEnemy;
    type->fields = {enemy, SolvarinTest::acceptingField("forestMode", SV_KIND_BOOL, 0),
        SolvarinTest::acceptingField("arrivalPosition", SV_KIND_VECTOR, 0),
        SolvarinTest::acceptingField("arrivalHold", SV_KIND_NUMBER, 0),
        SolvarinTest::acceptingField("forestRevealRemaining", SV_KIND_NUMBER, 0)};
    SolvarinTest::useIntegerInstances(*type);
    return type;
}

} // namespace

// "Television" carries a powered device, "Arrival" an encounter provider naming the creature as its enemy.
class LegacySceneProvidersTest : public LegacySensingTest {
protected:
    void SetUp() override
    {
        LegacySensingTest::SetUp();
        g_sceneActorCalls.clear();
        // The enemy field carries the entity as UUID text, which readEncounterState turns back
        // into a handle. It is set before the provider is attached, so no read can see the
        // previous test's creature.
        g_sceneActorEnemy = creature->getUUIDString();
        device = SolvarinTest::attachGameComponent(television, televisionType());
        provider = SolvarinTest::attachGameComponent(arrival, arrivalType());
    }

    Entity* television = frame.scene.createEntity("Television");
    Entity* arrival = frame.scene.createEntity("Arrival");
    GameComponent* device = nullptr;
    GameComponent* provider = nullptr;
};

TEST_F(LegacySceneProvidersTest, ProviderSlotsKeepTheFrame)
{
    // The rows watch the two handle buffers; state and encounter just give the second output of
    // each read somewhere to go.
    std::vector<uint8_t> deviceHandle(16), state(sizeof(SVLegacyTelevisionState)), providerHandle(16),
        encounter(12);
    const uint64_t televisionHandle = handleFor(television), arrivalHandle = handleFor(arrival);
    // The target handles are fixed here, so the rows vary the owner alone and ignore the second
    // entity.
    const SVComponentHandle deviceId {televisionHandle, device->getInstanceId()};
    const SVComponentHandle providerId {arrivalHandle, provider->getInstanceId()};
    using C = SlotFrame::Case;
    const std::vector<C> cases = {
        {"readTelevisionState",
            [&](uint64_t o, uint64_t) {
                return scene.readTelevisionState(o, televisionHandle, as<SVComponentHandle>(deviceHandle),
                           as<SVLegacyTelevisionState>(state))
                    == 1;
            },
            false, false, &deviceHandle, true,
            [&](uint64_t o) {
                return scene.readTelevisionState(
                           o, televisionHandle, nullptr, as<SVLegacyTelevisionState>(state))
                    == 1;
            }},
        {"setDevicePower", [&](uint64_t o, uint64_t) { return scene.setDevicePower(o, deviceId, 0) == 1; },
            false, false, nullptr, true},
        {"readEncounterState",
            [&](uint64_t o, uint64_t) {
                return scene.readEncounterState(o, arrivalHandle, as<SVComponentHandle>(providerHandle),
                           as<SVLegacyEncounterState>(encounter))
                    == 1;
            },
            false, false, &providerHandle, true,
            [&](uint64_t o) {
                return scene.readEncounterState(
                           o, arrivalHandle, nullptr, as<SVLegacyEncounterState>(encounter))
                    == 1;
            }},
        {"startArrival",
            [&](uint64_t o, uint64_t) { return scene.startArrival(o, providerId, {1, 0, 1}, 2) == 1; },
            false, false, nullptr, true},
        {"setForestRevealRemaining",
            [&](uint64_t o, uint64_t) { return scene.setForestRevealRemaining(o, providerId, 2) == 1; },
            false, false, nullptr, true},
    };
    SlotFrame::check(cases, world());
}

TEST_F(LegacySceneProvidersTest, DevicesAndArrivalsAnswerAsDeclared)
{
    const SVComponentHandle deviceId {handleFor(television), device->getInstanceId()};
    // The flag is strictly 0 or 1; other nonzero values are not taken as true.
    for (int32_t cut : {2, -1})
        EXPECT_EQ(scene.setDevicePower(frame.handle, deviceId, cut), 0) << cut;
    EXPECT_EQ(scene.setDevicePower(frame.handle, {handleFor(television), 0}, 1), 1)
        << "id 0: the only device";
    // Exactly one entry: the two refused calls above never reached a callback.
    EXPECT_EQ(g_sceneActorCalls, (std::vector<std::string> {"power cut"}));

    SVComponentHandle found {};
    SVLegacyEncounterState state {};
    ASSERT_EQ(scene.readEncounterState(frame.handle, handleFor(arrival), &found, &state), 1);
    EXPECT_EQ(state.enemy, creatureHandle);
    // The read itself still succeeds, and only the enemy is withheld. state still holds the handle
    // from the first read, so a 0 afterwards must have been written by the second.
    creature->setEditorOnly(true);
    ASSERT_EQ(scene.readEncounterState(frame.handle, handleFor(arrival), &found, &state), 1);
    EXPECT_EQ(state.enemy, 0u) << "an editor-only enemy is not handed out";
    creature->setEditorOnly(false);

    // Component id 0 picks the only device in setDevicePower, but the encounter slots refuse it
    // even though this entity has a single provider. They need the exact instance id, as the
    // accepted call below shows.
    const SVComponentHandle none {handleFor(arrival), 0};
    EXPECT_EQ(scene.startArrival(frame.handle, none, {0, 0, 0}, 1), 0);
    EXPECT_EQ(scene.setForestRevealRemaining(frame.handle, none, 1), 0);
    EXPECT_EQ(
        scene.startArrival(frame.handle, {handleFor(arrival), provider->getInstanceId()}, {0, 0, 0}, 1), 1);
    EXPECT_EQ(g_sceneActorCalls.back(), "arrival");

    // A second device makes "the only one" ambiguous.
    SVLegacyTelevisionState tv {};
    // This read succeeds first, so the refusal after attaching the second device can be put down
    // to that device. The slot takes an entity and no component id, which leaves the caller no way
    // to choose between two.
    EXPECT_EQ(scene.readTelevisionState(frame.handle, handleFor(television), &found, &tv), 1);
    ASSERT_NE(SolvarinTest::attachGameComponent(television, televisionType("test.Radio")), nullptr);
    EXPECT_EQ(scene.readTelevisionState(frame.handle, handleFor(television), &found, &tv), 0);
}
