/*
 * Calls the legacy encounter and actor services through their function tables and compares the
 * answers with the state of a creature driven by a module component. The fixture gives that
 * creature a reveal action and the three fields that go with it, and keeps a second entity with a
 * built-in controller for comparison. The module callbacks are plain functions, so tests steer
 * them through globals that TearDown resets. Most checks pair a call's answer with its output or
 * with a driver or health value, to show that a refused call changed nothing.
 */
#include "Modules/Services/Actors/LegacyActorFixture.h"
#include "Support/TestModuleTypes.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using LegacyActorFixture::as;

namespace {

constexpr float kEncounterTestNaN = std::numeric_limits<float>::quiet_NaN();

// Stands behind encounterTestReveal, which as a plain function can't capture anything. While it is
// unset the reveal answers 1.
std::function<uint32_t()> g_encounterReveal;
uint32_t encounterTestReveal(void*) { return g_encounterReveal ? g_encounterReveal() : 1; }
double g_encounterScreamVolume = 1.0;

int encounterTestVolume(const void*, SVValue* value)
{
    value->kind = SV_KIND_NUMBER;
    value->number = g_encounterScreamVolume;
    return 1;
}

} // namespace

// The owner of the slot frame, a creature driven by a module actor driver that also reveals ("actor.reveal")
// with health 50, and a creature with a built-in controller.
class LegacyEncounterActorsTest : public testing::Test {
protected:
    void SetUp() override
    {
        creature->addComponent<CharacterController>();
        health = creature->addComponent<Health>();
        health->setMaxHealth(50);
        health->restoreCurrentHealth(50);
        health->markStarted(true);
        auto type = SolvarinTest::makeActorDriverType(driverState, {});
        type->componentActions.emplace_back("actor.reveal", &encounterTestReveal);
        type->fields.push_back(SolvarinTest::acceptingField("screamAudioFile", SV_KIND_TEXT, 0));
        auto volume = SolvarinTest::acceptingField("screamVolume", SV_KIND_NUMBER, 0);
        // Only this local copy of the field gets the getter, so it must be set before push_back
        // copies the field into the type. After that a test changes the volume by writing
        // g_encounterScreamVolume.
        volume.descriptor.get = &encounterTestVolume;
        type->fields.push_back(volume);
        type->fields.push_back(SolvarinTest::acceptingField("doorUUID", SV_KIND_TEXT, 0));
        driverComponent = SolvarinTest::attachGameComponent(creature, type);
        ASSERT_FALSE(driverComponent->isFaulted()) << driverComponent->getFaultMessage();
        driver = driverComponent->actorDriver();
        ASSERT_NE(driver, nullptr);
        builtIn = plain->addComponent<EnemyController>();
    }
    // A test's reveal lambda captures its locals by reference, so it must not stay installed once
    // the test body has returned.
    void TearDown() override
    {
        g_encounterReveal = nullptr;
        g_encounterScreamVolume = 1.0;
    }

    // Reads the instance id at the time of the call, so it works only after SetUp has attached the
    // component and while the creature still exists.
    SVComponentHandle actor() const { return {creatureHandle, driverComponent->getInstanceId()}; }

    ModuleHost::ExecutionScope execution;
    SlotFrame::Owner frame;
    Entity* creature = frame.scene.createEntity("Sleeper");
    Entity* plain = frame.scene.createEntity("Plain");
    uint64_t creatureHandle = handleFor(creature);
    SolvarinTest::ActorDriverState driverState;
    GameComponent* driverComponent = nullptr;
    EnemyController* driver = nullptr;
    EnemyController* builtIn = nullptr;
    Health* health = nullptr;
    const SVLegacyEncounterActorsService& encounters
        = SlotFrame::service<SVLegacyEncounterActorsService>("Solvarin.LegacyEncounterActors");
    // Both tables answer to one service name and are told apart by version.
    // activateEncounterKeepingHealth is null in the version 1 table, so it may be called through
    // actorsV2 only.
    const SVLegacyActorsService& actorsV1
        = SlotFrame::service<SVLegacyActorsService>("Solvarin.LegacyActors", 1);
    const SVLegacyActorsService& actorsV2
        = SlotFrame::service<SVLegacyActorsService>("Solvarin.LegacyActors", 2);
};

TEST_F(LegacyEncounterActorsTest, EverySlotKeepsTheFrame)
{
    const uint64_t id = driverComponent->getInstanceId();
    // Joins the driver component's id to whichever entity the check passes in, so the handle is
    // valid for the creature alone.
    auto handle = [id](uint64_t entity) { return SVComponentHandle {entity, id}; };
    // Outputs are raw byte buffers, so one Case type can carry results of different types. The
    // sizes follow what the slots write, such as 4 bytes for an int32_t or a float and 16 for an
    // SVComponentHandle.
    std::vector<uint8_t> signal(4), push(4), front(4), enemyHandle(16), enemyInfo(4),
        reveal(sizeof(SVLegacyRevealInfo));
    const SVVec3 zero {0, 0, 0}, unit {0, 0, 1};
    const char* cells[] = {"Far Room"};
    using C = SlotFrame::Case;
    // In each case o is passed as the calling owner and s as the entity the slot works on. The
    // extra lambda at the end of some cases repeats the call on the real creature with a null
    // output pointer.
    std::vector<C> cases = {
        {"readEncounterSignal",
            [&](uint64_t o, uint64_t s) {
                return encounters.readEncounterSignal(o, handle(s), as<int32_t>(signal)) == 1;
            },
            false, true, &signal, true,
            [&](uint64_t o) { return encounters.readEncounterSignal(o, actor(), nullptr) == 1; }},
        {"setExcludedNavigationCells",
            [&](uint64_t o, uint64_t s) {
                return encounters.setExcludedNavigationCells(o, handle(s), cells, 1) == 1;
            },
            false, true, nullptr, true},
        {"restoreActorReveal",
            [&](uint64_t o, uint64_t s) { return encounters.restoreActorReveal(o, handle(s), 0.5f) == 1; },
            false, true, nullptr, true},
        {"setEncounterVoiceHold",
            [&](uint64_t o, uint64_t s) { return encounters.setEncounterVoiceHold(o, handle(s), 2) == 1; },
            false, true, nullptr, true},
        {"resetActorPresentation",
            [&](uint64_t o, uint64_t s) { return encounters.resetActorPresentation(o, handle(s)) == 1; },
            false, true, nullptr, true},
        {"beginDoorStrike",
            [&](uint64_t o, uint64_t s) { return encounters.beginDoorStrike(o, handle(s), unit, 0) == 1; },
            false, true, nullptr, true},
        {"setRenderSurface",
            [&](uint64_t o, uint64_t s) {
                return encounters.setRenderSurface(o, handle(s), zero, unit, 1) == 1;
            },
            false, true, nullptr, true},
        {"pushBehindSurface",
            [&](uint64_t o, uint64_t s) {
                return encounters.pushBehindSurface(o, handle(s), zero, unit, as<int32_t>(push)) == 1;
            },
            false, true, &push, true,
            [&](uint64_t o) { return encounters.pushBehindSurface(o, actor(), zero, unit, nullptr) == 1; }},
        {"sampleHandFront",
            [&](uint64_t o, uint64_t s) {
                return encounters.sampleHandFront(o, handle(s), unit, as<float>(front)) == 1;
            },
            false, true, &front, true,
            [&](uint64_t o) { return encounters.sampleHandFront(o, actor(), unit, nullptr) == 1; }},
        {"describeEnemy",
            [&](uint64_t o, uint64_t s) {
                return actorsV1.describeEnemy(
                           o, s, as<SVComponentHandle>(enemyHandle), as<SVLegacyEnemyInfo>(enemyInfo))
                    == 1;
            },
            false, true, &enemyHandle, true,
            [&](uint64_t o) {
                return actorsV1.describeEnemy(o, creatureHandle, nullptr, as<SVLegacyEnemyInfo>(enemyInfo))
                    == 1;
            }},
        {"activateActorEncounter",
            [&](uint64_t o, uint64_t s) {
                return actorsV1.activateActorEncounter(o, handle(s), zero, unit, 0, 1, 1) == 1;
            },
            false, true, nullptr, true},
        {"activateEncounterKeepingHealth",
            [&](uint64_t o, uint64_t s) {
                return actorsV2.activateEncounterKeepingHealth(o, handle(s), zero, unit, 0, 1, 1) == 1;
            },
            false, true, nullptr, true},
        {"describeReveal",
            [&](uint64_t o, uint64_t s) {
                return actorsV1.describeReveal(o, s, as<SVLegacyRevealInfo>(reveal)) == 1;
            },
            false, true, &reveal, true,
            [&](uint64_t o) { return actorsV1.describeReveal(o, creatureHandle, nullptr) == 1; }},
        {"revealActor", [&](uint64_t o, uint64_t s) { return actorsV1.revealActor(o, handle(s)) == 1; },
            false, true, nullptr, true},
    };
    SlotFrame::World world = frame.world();
    // The second handle has to be the creature, because handle() pairs it with the creature's own
    // component id.
    world.second = creatureHandle;
    SlotFrame::check(cases, world);
}

TEST_F(LegacyEncounterActorsTest, TheOwningComponentNamesTheCreature)
{
    // The creature gains a built-in controller of its own: the module's driver still answers for it.
    EnemyController* own = creature->addComponent<EnemyController>();
    // Starts at a value other than 0, so the 0 expected after the first call must have been
    // written by the slot.
    int32_t signal = 7;
    struct Case {
        const char* name;
        SVComponentHandle handle;
        int32_t accepted;
    };
    // Three of the cases name the same entity and differ in the component id alone. An id of 0 is
    // not a wildcard for whatever drives the creature, and a controller that exists on the entity
    // is still refused when the module component is the one that answers for it.
    const Case cases[] = {
        {"the owning module component", actor(), 1},
        {"the creature's own controller", {creatureHandle, own->getInstanceId()}, 0},
        {"component id 0", {creatureHandle, 0}, 0},
        {"a built-in controller names itself", {handleFor(plain), builtIn->getInstanceId()}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encounters.readEncounterSignal(frame.handle, c.handle, &signal), c.accepted);
        EXPECT_EQ(signal, 0);
    }

    SVComponentHandle described {};
    SVLegacyEnemyInfo info {};
    ASSERT_EQ(actorsV1.describeEnemy(frame.handle, creatureHandle, &described, &info), 1);
    // With two controllers on the entity, the lookup by entity reports the module component and
    // not the built-in one added above.
    EXPECT_EQ(described.component, driverComponent->getInstanceId());
}

TEST_F(LegacyEncounterActorsTest, ValuesOutsideTheirRangesAreRefused)
{
    struct Case {
        const char* name;
        float seconds;
        int32_t accepted;
        float hold;
    };
    // The upper limit is inclusive. Floats near 86400 are 0.0078125 apart, so 86400.01f is stored
    // as 86400.0078125, the very next value above the limit. Negative zero counts as zero and is
    // accepted.
    const Case durations[] = {
        {"the longest", 86400.0f, 1, 86400.0f},
        {"just past", 86400.01f, 0, 0.0f},
        {"negative zero", -0.0f, 1, 0.0f},
        {"negative", -1.0f, 0, 0.0f},
        {"nan", kEncounterTestNaN, 0, 0.0f},
    };
    for (const Case& c : durations) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because a refused call leaves the old hold in place. Without this
        // the case just past the limit would still read 86400 from the case before it.
        driver->voiceCooldown = 0.0f;
        EXPECT_EQ(encounters.setEncounterVoiceHold(frame.handle, actor(), c.seconds), c.accepted);
        EXPECT_EQ(encounters.restoreActorReveal(frame.handle, actor(), c.seconds), c.accepted);
        EXPECT_FLOAT_EQ(driver->voiceCooldown, c.hold);
        // EXPECT_FLOAT_EQ treats -0 and 0 as equal, so the sign needs a check of its own: an
        // accepted -0.0f must be stored as positive zero.
        EXPECT_FALSE(std::signbit(driver->voiceCooldown));
    }

    // Cell lists: 1024 names of 160 bytes at most; a refusal keeps the old exclusions.
    const std::string longest(160, 'c'), tooLong(161, 'c');
    // The list holds 1024 copies of one pointer, so longest must stay alive and unchanged while
    // the list is in use.
    std::vector<const char*> many(1024, longest.c_str());
    EXPECT_EQ(encounters.setExcludedNavigationCells(frame.handle, actor(), many.data(), 1024), 1);
    // The names are all equal and still give 1024 entries, so duplicates are kept and count
    // towards the limit.
    EXPECT_EQ(driver->navigation.getExcludedCells().size(), 1024u);
    many.push_back(longest.c_str());
    EXPECT_EQ(encounters.setExcludedNavigationCells(frame.handle, actor(), many.data(), 1025), 0);
    // The good name comes first on purpose. If entries were applied one by one until the bad one,
    // the size checked below would no longer be 1024.
    const char* withLong[] = {"Near Room", tooLong.c_str()};
    EXPECT_EQ(encounters.setExcludedNavigationCells(frame.handle, actor(), withLong, 2), 0);
    const char* withNull[] = {"Near Room", nullptr};
    EXPECT_EQ(encounters.setExcludedNavigationCells(frame.handle, actor(), withNull, 2), 0);
    // A null list is refused when the count says there is something to read.
    EXPECT_EQ(encounters.setExcludedNavigationCells(frame.handle, actor(), nullptr, 1), 0);
    EXPECT_EQ(driver->navigation.getExcludedCells().size(), 1024u);
    // A null list with a count of 0 is valid and clears the exclusions, so callers need no dummy
    // array to reset them.
    EXPECT_EQ(encounters.setExcludedNavigationCells(frame.handle, actor(), nullptr, 0), 1);
    EXPECT_TRUE(driver->navigation.getExcludedCells().empty());

    // Activation arguments: flags 0 or 1, every float finite.
    const SVVec3 zero {0, 0, 0}, unit {0, 0, 1};
    // Cleared first, so that a refused activation which still got as far as releasing the creature
    // would show up in the check below.
    driver->driverSettings.dormantReleased = false;
    EXPECT_EQ(actorsV1.activateActorEncounter(frame.handle, actor(), zero, unit, 2, 0, 0), 0);
    EXPECT_EQ(actorsV1.activateActorEncounter(frame.handle, actor(), zero, unit, 0, -1, 0), 0);
    // One NaN component in the position is enough to refuse the whole call.
    EXPECT_EQ(
        actorsV1.activateActorEncounter(frame.handle, actor(), {kEncounterTestNaN, 0, 0}, unit, 0, 0, 0), 0);
    EXPECT_FALSE(driver->driverSettings.dormantReleased);

    // The surface push takes unit normals only: a long normal would push the creature that much further.
    int32_t pushed = 5;
    EXPECT_EQ(encounters.pushBehindSurface(frame.handle, actor(), zero, {0, 0, 1000}, &pushed), 0);
    EXPECT_EQ(pushed, 0);
    // A length of 1.002 is already too far from 1, so callers should normalise the vector and not
    // count on a wide tolerance.
    EXPECT_EQ(encounters.pushBehindSurface(frame.handle, actor(), zero, {0, 0, 1.002f}, &pushed), 0);
    // The other arguments are valid, so the refusal comes from the last one being 2.
    EXPECT_EQ(encounters.setRenderSurface(frame.handle, actor(), zero, unit, 2), 0);
    EXPECT_EQ(encounters.beginDoorStrike(frame.handle, actor(), {0, kEncounterTestNaN, 0}, 0), 0);
}

TEST_F(LegacyEncounterActorsTest, ActivationThroughVersionTwoKeepsTheHealth)
{
    struct Case {
        const char* name;
        const SVLegacyActorsService* table;
        float after;
    };
    // Both cases start from a health of 20 out of 50. Version 1 raises it to the full 50, while
    // version 2 leaves the 20 as it was.
    const Case cases[] = {
        {"version 1 restores it", &actorsV1, 50.0f},
        {"version 2 keeps it", &actorsV2, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because the version 1 activation leaves the health at 50.
        health->restoreCurrentHealth(20);
        // The two slots share one signature, so the version picks the function pointer and the
        // call below stays the same for both.
        const auto activate = c.table == &actorsV1 ? c.table->activateActorEncounter
                                                   : c.table->activateEncounterKeepingHealth;
        EXPECT_EQ(activate(frame.handle, actor(), {1, 0, 2}, {0, 0, 1}, 1, 1, 0), 1);
        EXPECT_FLOAT_EQ(health->getCurrentHealth(), c.after);
        EXPECT_TRUE(driver->driverSettings.dormantReleased);
    }
    EXPECT_EQ(actorsV1.activateEncounterKeepingHealth, nullptr);

    // A health queued for removal refuses the keeping activation before anything happens.
    driver->driverSettings.dormantReleased = false;
    ASSERT_TRUE(frame.scene.requestRemoveComponent(creature, health));
    // Queued requests are flushed when the scene's iteration closes. Holding an outer scope open
    // keeps the health attached but queued for removal while the slot runs.
    Scene::IterationScope hold(frame.scene);
    EXPECT_EQ(
        actorsV2.activateEncounterKeepingHealth(frame.handle, actor(), {1, 0, 2}, {0, 0, 1}, 1, 1, 0), 0);
    EXPECT_FALSE(driver->driverSettings.dormantReleased);
}

TEST_F(LegacyEncounterActorsTest, RevealIsDescribedAndAFlushedDestroyFailsTheCheck)
{
    SVLegacyRevealInfo info {};
    struct Case {
        double volume;
        int32_t accepted;
    };
    // A volume of 3 is still accepted, while 3.01 and -0.01 are refused, so the upper limit is
    // inclusive and there is no clamping.
    for (const Case& c : {Case {3.0, 1}, Case {3.01, 0}, Case {-0.01, 0}}) {
        SCOPED_TRACE(c.volume);
        g_encounterScreamVolume = c.volume;
        EXPECT_EQ(actorsV1.describeReveal(frame.handle, creatureHandle, &info), c.accepted);
        // info is shared by the cases and holds the provider's id after the first one. The 0
        // expected in the refused cases shows that a refusal clears the description.
        EXPECT_EQ(info.provider, c.accepted ? driverComponent->getInstanceId() : 0u);
        EXPECT_EQ(info.door, 0u);
    }

    // The reveal runs; the creature's destroy it requests is flushed as the slot's iteration closes.
    int reveals = 0;
    // Captures reveals and the fixture by reference, which holds as long as it runs inside this
    // test. It answers 1 itself, so a 0 from the slot can't come from the callback.
    g_encounterReveal = [&] {
        ++reveals;
        frame.scene.requestDestroyEntity(creature);
        return 1u;
    };
    // Read before the call, because the creature and its component are gone afterwards and
    // driverComponent must not be used again.
    const uint64_t id = driverComponent->getInstanceId();
    // The callback succeeded, but the creature no longer exists when the slot makes its final
    // check, so the answer is 0. A caller must not read that 0 as proof that the reveal didn't
    // run.
    EXPECT_EQ(actorsV1.revealActor(frame.handle, {creatureHandle, id}), 0);
    EXPECT_EQ(reveals, 1);
    EXPECT_EQ(ModuleHost::resolve(creatureHandle), nullptr);

    // A second provider makes "the only one" ambiguous.
    Entity* twin = frame.scene.createEntity("Twin");
    // Builds a type with the reveal action and its three fields but no actor driver. A component
    // of that shape is enough for describeReveal to accept it as a provider.
    auto revealType = [](const char* name) {
        auto type = std::make_shared<GameComponentType>();
        type->typeId = type->name = name;
        type->componentActions.emplace_back("actor.reveal", &encounterTestReveal);
        type->fields = {SolvarinTest::acceptingField("screamAudioFile", SV_KIND_TEXT, 0),
            SolvarinTest::acceptingField("screamVolume", SV_KIND_NUMBER, 0),
            SolvarinTest::acceptingField("doorUUID", SV_KIND_TEXT, 0)};
        SolvarinTest::useIntegerInstances(*type);
        return type;
    };
    ASSERT_NE(SolvarinTest::attachGameComponent(twin, revealType("test.Reveal")), nullptr);
    EXPECT_EQ(actorsV1.describeReveal(frame.handle, handleFor(twin), &info), 1);
    ASSERT_NE(SolvarinTest::attachGameComponent(twin, revealType("test.RevealToo")), nullptr);
    // Two components now offer the reveal. The slot refuses and doesn't pick the first one, so
    // adding a second provider to an entity turns a working description into a 0.
    EXPECT_EQ(actorsV1.describeReveal(frame.handle, handleFor(twin), &info), 0);
}

TEST_F(LegacyEncounterActorsTest, CreatureSoundsNeverStart)
{
    // The size field is filled in and the creature is valid, yet the call answers 0. Callers have
    // to treat that as this slot's normal answer.
    SVCreatureSound sound {sizeof(SVCreatureSound), 1, 1, 1, 10, 0};
    EXPECT_EQ(
        actorsV1.playCreatureSound(frame.handle, creatureHandle, {0, 0, 0}, "Audio/Growl.wav", &sound), 0);
}

TEST_F(LegacyEncounterActorsTest, AnEditorOnlyActorIsRefusedEverywhere)
{
    // Set after SetUp, so the driver is attached and working, and the refusals below come from the
    // editor-only flag and not from a missing component.
    creature->setEditorOnly(true);
    const SVVec3 zero {0, 0, 0}, unit {0, 0, 1};
    const char* cells[] = {"Far Room"};
    int32_t out = 0;
    float front = 0;
    SVComponentHandle described {};
    SVLegacyEnemyInfo info {};
    SVLegacyRevealInfo reveal {};
    // Elements of a braced list are evaluated from left to right, so the calls run in the order
    // written. The version 2 table is used for the actor slots, which shows that it carries the
    // older slots as well as its own.
    const int32_t answers[] = {
        encounters.readEncounterSignal(frame.handle, actor(), &out),
        encounters.setExcludedNavigationCells(frame.handle, actor(), cells, 1),
        encounters.restoreActorReveal(frame.handle, actor(), 0),
        encounters.setEncounterVoiceHold(frame.handle, actor(), 1),
        encounters.resetActorPresentation(frame.handle, actor()),
        encounters.beginDoorStrike(frame.handle, actor(), unit, 0),
        encounters.setRenderSurface(frame.handle, actor(), zero, unit, 1),
        encounters.pushBehindSurface(frame.handle, actor(), zero, unit, &out),
        encounters.sampleHandFront(frame.handle, actor(), unit, &front),
        actorsV2.describeEnemy(frame.handle, creatureHandle, &described, &info),
        actorsV2.activateActorEncounter(frame.handle, actor(), zero, unit, 0, 1, 1),
        actorsV2.describeReveal(frame.handle, creatureHandle, &reveal),
        actorsV2.revealActor(frame.handle, actor()),
        actorsV2.activateEncounterKeepingHealth(frame.handle, actor(), zero, unit, 0, 1, 1),
    };
    // The index counts from 0 in the list above, so a failure at "slot call 9" means
    // describeEnemy. A slot added in the middle shifts the numbers after it.
    for (size_t i = 0; i < std::size(answers); ++i)
        EXPECT_EQ(answers[i], 0) << "slot call " << i;
    // Both activation slots were called above, so this also shows that neither released the
    // creature before refusing.
    EXPECT_FALSE(driver->driverSettings.dormantReleased);
}
