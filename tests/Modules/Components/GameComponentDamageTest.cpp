/*
 * Runs module components against a fake module instance and checks what the regional damage,
 * skeletal rig and actor driver companions make of its answers. A test sets up a Creature, wraps
 * it in a component type whose callbacks cast the instance pointer back to that Creature, and then
 * builds a component from the type, alone or on an entity. Impacts then travel from the component
 * or its runtime into the callbacks, which leave flags in the Creature for the test to read. The
 * teardown tests record through one global probe, which has to be set after the component is
 * attached and cleared before the test ends.
 */
#include "Gameplay/Damage/DamageModelAccess.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/WorldDeviceState.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/ModuleTestHelpers.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

/// The module instance of a damage type: what its provider functions answer.
struct Creature {
    SVRegionalDamageState state {0, {1, 1, 1, 1, 1, 1}, 1, 0, 0, {}, 0, 0, 0};
    bool noState = false;
    SVRegionalDamageSettings settings {1, 1, {0.24f, 0.58f}, 10.0f, 0, "game.part"};
    int settingsAnswer = 1;
    bool judgeThrows = false;
    // Both flags start at the opposite of what the first impact test expects, so a callback that
    // never ran fails the check just as a wrong busy state does.
    bool observedWhileJudging = false;
    bool observedWhileSounding = true;
    SVSkeletalRigSettings rig {1.0f, 18.0f};
    /// What the instance answers when its type also drives the creature as an actor driver.
    SVActorDriverSettings driver {};
    /// Runs inside the judge callback, before it answers.
    std::function<void()> whileJudging;
    /// Cleared by the type's destroy callback, where a teardown test sets one.
    bool alive = true;
};

// The pointer is the address given to createReturning in creatureType, so the cast holds only for
// types built there.
Creature& creature(void* instance) { return *static_cast<Creature*>(instance); }

// Hands out the address of the instance's own member, or null to play a module that has no state
// to offer.
SVRegionalDamageState* creatureState(void* i) { return creature(i).noState ? nullptr : &creature(i).state; }
int creatureSettings(void* i, SVRegionalDamageSettings* out)
{
    *out = creature(i).settings;
    // The record is filled in even when the answer is 0, so a refusal in that case rests on the
    // return value and not on bad contents.
    return creature(i).settingsAnswer;
}
int creatureJudge(void* i, const SVRegionalImpact*, SVRegionalImpactResult* out)
{
    // Sampled before the hook and before the throw, so the flag is recorded even for an impact
    // that is then dropped.
    creature(i).observedWhileJudging = ModuleReflection::busy();
    if (creature(i).whileJudging)
        creature(i).whileJudging();
    // Leaves before anything is written to the result, so the caller has no answer to work with.
    if (creature(i).judgeThrows)
        throw std::runtime_error("judge");
    out->reactionStrength = 1.0f;
    out->soundLoudness = 1.0f;
    return 1;
}
void creatureMobility(void*, SVRegionalMobility*) {}
void creatureRecover(void*) {}
void creatureUpdate(void*, float) {}
void creatureDismembered(void*, uint32_t, uint32_t, uint32_t) {}
uint32_t creatureClassify(float, float) { return 2; }
int creatureSound(void* i, const SVRegionalImpactSound*)
{
    // The judge runs with the busy state on, while this callback is expected to find it off; the
    // sample tells the two kinds of call apart.
    creature(i).observedWhileSounding = ModuleReflection::busy();
    return 1;
}
int rigSettings(void* i, SVSkeletalRigSettings* out)
{
    *out = creature(i).rig;
    return 1;
}
// Passes the amount through unscaled, so the profile adds no arithmetic of its own to a test.
float strength(float amount, float) { return amount; }
int creatureDriverSettings(void* i, SVActorDriverSettings* out)
{
    *out = creature(i).driver;
    return 1;
}

const SVSkeletalRigPart kParts[] = {{"Hips", "Spine", -1, 0.5f, 10.0f, 30.0f, 20.0f, 0, 1, 0}};

SVSkeletalRigProfile rigProfile()
{
    // Zero-initialised first, so the parameter names stay null unless a test sets them, as the
    // blackboard test does.
    SVSkeletalRigProfile p {};
    p.size = sizeof(SVSkeletalRigProfile);
    p.partCount = 1;
    p.parts = kParts;
    p.poweredRamp = 0.5f;
    p.impactStrength = &strength;
    return p;
}
// Providers keep a pointer to the profile, so it needs static storage; it is built after the parts
// table it points to.
const SVSkeletalRigProfile kRig = rigProfile();

using Solvarin::Testing::moduleFn;

// Builds a type whose create callback returns the given Creature instead of allocating one. The
// destroy callback is a dummy because the Creature belongs to the test, usually on its stack, and
// must not be freed by the component.
std::shared_ptr<GameComponentType> creatureType(Creature& instance, bool withRig)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "game.creature";
    type->name = "game.creature";
    type->descriptor.create = SolvarinTest::createReturning(&instance);
    type->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
    type->regionalDamage = {sizeof(SVRegionalDamageProvider), 0, "game.creature", &creatureState,
        &creatureSettings, &creatureJudge, &creatureMobility, &creatureRecover, &creatureUpdate,
        &creatureDismembered, &creatureClassify, &creatureSound};
    // Without this the rig provider stays at its default, which lets a test look at regional
    // damage alone.
    if (withRig)
        type->skeletalRig = {sizeof(SVSkeletalRigProvider), 0, "game.creature", &kRig, &rigSettings, nullptr};
    return type;
}

/// What each destroy-time callback saw of its component: destroyed, listed for interactions, and which
/// companions were still there.
struct TeardownProbe {
    GameComponent* component = nullptr;
    std::vector<std::string> seen;
};
// Global because the module callbacks receive only the instance pointer and have no way to reach
// the test's component. A null component switches recording off.
TeardownProbe g_teardown;

/// Also whether a panel still shows the component and whether the module destroyed the instance the call
/// was made with.
void teardownSaw(const char* call, void* instance)
{
    if (!g_teardown.component)
        return;
    const GameComponent& c = *g_teardown.component;
    // The list is looked up through the component's entity and scene, so the probe can be used
    // only while the component is still attached to both.
    const auto listed = GameModules::interactionList(c.getEntity()->getScene());
    const bool inList = std::any_of(listed.begin(), listed.end(),
        [&](const SVComponentHandle& h) { return h.component == c.getInstanceId(); });
    const WorldDeviceState::Target shown {handleFor(c.getEntity()), c.getInstanceId()};
    // Appends one word for each thing still true, in a fixed order, so a whole teardown compares
    // as a list of strings. A live component that is listed, shown on no panel and has its three
    // companions gives "session end listed driver regions rig"; once it is destroyed and stripped,
    // on-destroy gives just "on-destroy destroyed".
    g_teardown.seen.push_back(std::string(call) + (creature(instance).alive ? "" : " dead")
        + (c.isInstanceDestroyed() ? " destroyed" : "")
        + (WorldDeviceState::openDevice() == shown ? " device" : "")
        + (WorldDeviceState::quickUse() == shown ? " quick-use" : "") + (inList ? " listed" : "")
        + (c.actorDriver() ? " driver" : "") + (c.regionalDamage() ? " regions" : "")
        + (c.skeletalRig() ? " rig" : ""));
}
uint32_t teardownBegin(void*, uint64_t, float) { return 1; }
// The comma operator records the call first and then answers 1.
uint32_t teardownEnd(void* i, uint64_t, float) { return teardownSaw("session end", i), 1; }
void teardownOnDisable(void* i) { teardownSaw("on-disable", i); }
void teardownOnDestroy(void* i) { teardownSaw("on-destroy", i); }
void teardownDestroy(void* i)
{
    // Recorded before the flag is cleared, so this entry never reads " dead", while any module
    // call made after it would.
    teardownSaw("destroy", i);
    creature(i).alive = false;
}

/// A creature with every companion, listed for interactions, with a presentation session.
std::shared_ptr<GameComponentType> teardownType(Creature& instance)
{
    auto type = creatureType(instance, true);
    type->actorDriver = {sizeof(SVActorDriverRegistration), 0, nullptr,
        &creatureDriverSettings, nullptr, nullptr, nullptr};
    // One dummy fills both interaction slots: the tests need the component to appear in the
    // interaction list, not to be interacted with.
    const SVModuleFn none = SolvarinTest::dummy<SVModuleFn>();
    type->interaction = {sizeof(SVInteractionCapability), 0, nullptr, none, none};
    type->presentationSessionName = "frame";
    type->session = {sizeof(SVPresentationSession), 0, "game.creature", "frame", &teardownBegin,
        &teardownBegin, &teardownEnd};
    type->descriptor.onDestroy = &teardownOnDestroy;
    return type;
}

} // namespace

// Each case changes one thing in an otherwise acceptable instance. An empty fault text means
// creation must succeed, and only then are the companions examined.
TEST(GameComponentDamage, CreationRefusesWhatTheModuleCannotBack)
{
    struct Case {
        const char* name;
        std::function<void(Creature&)> edit;
        const char* fault;
    };
    // The lifetime pair marks an inclusive upper limit: 86400 passes and 86400.5 is refused. The
    // first case changes nothing and proves that the starting values are accepted, without which
    // the refusals would say little.
    const Case cases[] = {
        {"sound settings", [](Creature&) {}, ""},
        {"no state", [](Creature& c) { c.noState = true; }, "Regional damage provider has no state"},
        {"settings answer 0", [](Creature& c) { c.settingsAnswer = 0; }, "Invalid regional damage settings"},
        {"regional switch 2", [](Creature& c) { c.settings.regionalEnabled = 2; },
            "Invalid regional damage settings"},
        {"gain NaN", [](Creature& c) { c.settings.audioGain = NAN; }, "Invalid regional damage settings"},
        {"impulse scale 0.05", [](Creature& c) { c.rig.impulseScale = 0.05f; },
            "Invalid skeletal rig settings"},
        {"corpse lifetime 86400.5", [](Creature& c) { c.rig.corpseLifetime = 86400.5f; },
            "Invalid skeletal rig settings"},
        {"corpse lifetime 86400", [](Creature& c) { c.rig.corpseLifetime = 86400.0f; }, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Declared before the component and therefore destroyed after it, so the callbacks have a
        // live instance for the component's whole life.
        Creature instance;
        k.edit(instance);
        GameComponent component(creatureType(instance, true));
        EXPECT_EQ(component.getFaultMessage(), k.fault);
        if (*k.fault)
            continue;
        ASSERT_NE(component.regionalDamage(), nullptr);
        // The instance asks for a gain of 10 and the runtime holds 3: a gain that is too large is
        // limited, whereas NaN is refused outright.
        EXPECT_FLOAT_EQ(component.regionalDamage()->audioGain, 3.0f);
        EXPECT_EQ(component.regionalDamage()->detachedPartComponent, "game.part");
        ASSERT_NE(component.skeletalRig(), nullptr);
        EXPECT_FLOAT_EQ(component.skeletalRig()->corpseLifetime, instance.rig.corpseLifetime);
    }
}

// Sends two impacts through the same runtime: one that is judged normally and one whose judge
// callback throws. The throw must cost that impact only, leaving the component unfaulted and the
// busy state released.
TEST(GameComponentDamage, ModuleCallsAreObservedAndAThrowDropsOnlyTheImpact)
{
    Scene scene("Damage");
    Entity* entity = scene.createEntity("Creature");
    Creature instance;
    GameComponent* component = SolvarinTest::attachGameComponent(entity, creatureType(instance, false));
    RegionalDamageRuntime* runtime = DamageModelAccess::direct(entity);
    ASSERT_EQ(runtime, component->regionalDamage());
    ASSERT_NE(runtime, nullptr);
    // The runtime has no health to measure against here; bind it to one by hand.
    Health health;
    runtime->health = &health;
    runtime->healthTracked = false;

    BallisticImpactContext impact;
    impact.damage = 10.0f;
    // The return value is false here as well as for the dropped impact below, so it cannot tell
    // them apart; the flags set by the callbacks do.
    EXPECT_FALSE(runtime->processImpact(impact));
    EXPECT_TRUE(instance.observedWhileJudging);
    EXPECT_FALSE(instance.observedWhileSounding);

    instance.judgeThrows = true;
    // Clears the cooldown left by the first impact, so that silence after the second can only come
    // from the throw.
    runtime->audioCooldown = 0.0f;
    // Set back to true because a sound callback that ran would overwrite it with false; finding it
    // still true proves that none did.
    instance.observedWhileSounding = true;
    EXPECT_FALSE(runtime->processImpact(impact));
    EXPECT_FALSE(component->isFaulted());
    // The dropped impact made no sound.
    EXPECT_TRUE(instance.observedWhileSounding);
    EXPECT_FALSE(ModuleReflection::busy());
}

TEST(GameComponentDamage, ASecondRegionalProviderOnAnEntityIsRefused)
{
    Scene scene("Damage");
    Entity* entity = scene.createEntity("Creature");
    Creature first, second;
    GameComponent* a = SolvarinTest::attachGameComponent(entity, creatureType(first, false));
    auto otherType = creatureType(second, false);
    // The second provider gets a type id of its own, which shows that the limit is one provider
    // for the entity and not one for each type.
    otherType->typeId = "game.other";
    otherType->name = "game.other";
    GameComponent* b = SolvarinTest::attachGameComponent(entity, otherType);
    EXPECT_FALSE(a->isFaulted());
    EXPECT_EQ(b->getFaultMessage(), "Entity already has a regional damage provider");
    // The refused component must not displace the first: the entity still resolves to the runtime
    // that was there before.
    EXPECT_EQ(DamageModelAccess::direct(entity), a->regionalDamage());
}

// The module's thresholds are kept within their ranges, each at its edge and just past it.
TEST(GameComponentDamage, ThresholdsAreClampedIntoTheirRanges)
{
    struct Case {
        float given[2];
        float stored[2];
    };
    // The first threshold is held to 0.05 through 0.85 and the second to 0.1 through 0.95, each on
    // its own. In the second case 0.86 becomes 0.85 and 0.09 becomes 0.1, so the stored pair may
    // well be in descending order; clamping does not sort it.
    for (const Case& c : {Case {{0.0f, 1.0f}, {0.05f, 0.95f}}, Case {{0.86f, 0.09f}, {0.85f, 0.1f}},
             Case {{0.05f, 0.95f}, {0.05f, 0.95f}}, Case {{0.3f, 0.6f}, {0.3f, 0.6f}}}) {
        SCOPED_TRACE(c.given[0]);
        Creature instance;
        instance.settings.tuning[0] = c.given[0];
        instance.settings.tuning[1] = c.given[1];
        GameComponent component(creatureType(instance, false));
        ASSERT_NE(component.regionalDamage(), nullptr);
        EXPECT_FLOAT_EQ(component.regionalDamage()->thresholds[0], c.stored[0]);
        EXPECT_FLOAT_EQ(component.regionalDamage()->thresholds[1], c.stored[1]);
    }
}

// A faulted provider's runtime no longer reaches the module: an impact is judged by nobody.
TEST(GameComponentDamage, AFaultedProvidersRuntimeCallsNoModule)
{
    Scene scene("Damage");
    Entity* entity = scene.createEntity("Creature");
    Creature instance;
    GameComponent* component = SolvarinTest::attachGameComponent(entity, creatureType(instance, false));
    RegionalDamageRuntime* runtime = component->regionalDamage();
    ASSERT_NE(runtime, nullptr);
    Health health;
    runtime->health = &health;
    runtime->healthTracked = false;
    // Faulted only after the runtime was fetched and bound to a health, so the pointer taken
    // earlier is the one used for the impact.
    component->fault("test fault");
    BallisticImpactContext impact;
    impact.damage = 10.0f;
    EXPECT_FALSE(runtime->processImpact(impact));
    // A judge call would have turned this true, as the busy state is on inside that callback.
    EXPECT_FALSE(instance.observedWhileJudging);
}

// An impact reaches the creature the component drives first, then the body regions, then the rig: the
// regions judge it after the creature staggered and before the rig took it in.
TEST(GameComponentDamage, AnImpactReachesTheDriverThenTheRegionsThenTheRig)
{
    Scene scene("Damage");
    Entity* entity = scene.createEntity("Creature");
    // Alive for the creature and the rig; the regions are bound to a dead health of their own below.
    entity->addComponent<Health>();
    Creature instance;
    // The impact below carries 10 damage against this threshold of 5, so the creature staggers,
    // and the duration of 1 keeps the remaining time above zero when the judge callback looks at
    // it.
    instance.driver.staggerThreshold = 5.0f;
    instance.driver.staggerDuration = 1.0f;
    auto type = creatureType(instance, true);
    type->actorDriver = {sizeof(SVActorDriverRegistration), 0, nullptr,
        &creatureDriverSettings, nullptr, nullptr, nullptr};
    GameComponent* component = SolvarinTest::attachGameComponent(entity, type);
    ASSERT_FALSE(component->isFaulted()) << component->getFaultMessage();
    ASSERT_NE(component->actorDriver(), nullptr);
    ASSERT_NE(component->skeletalRig(), nullptr);
    Health corpse;
    corpse.restoreCurrentHealth(0.0f);
    ASSERT_TRUE(corpse.isDead());
    // Replaces the regions' health only after attaching, so the driver and the rig keep the living
    // one on the entity.
    component->regionalDamage()->health = &corpse;
    component->regionalDamage()->healthTracked = false;

    // Starting values are the reverse of the expected ones, so a hook that did not run cannot pass
    // for the right order.
    bool judged = false, staggered = false, rigTookIt = true;
    // The judge callback sits between the other two receivers, which makes it the place to observe
    // the order: the stagger must already be there and the rig's queue must still be empty.
    instance.whileJudging = [&] {
        judged = true;
        staggered = component->actorDriver()->staggerRemaining > 0.0f;
        rigTookIt = !component->skeletalRig()->queuedImpacts.empty();
    };
    BallisticImpactContext impact;
    impact.damage = 10.0f;
    component->OnDamageImpact(impact);
    ASSERT_TRUE(judged);
    EXPECT_TRUE(staggered) << "the creature reacted first";
    EXPECT_FALSE(rigTookIt) << "the rig comes last";
    // The queue was empty during judging and holds one impact now, so the rig did receive it, only
    // later.
    EXPECT_EQ(component->skeletalRig()->queuedImpacts.size(), 1u);
}

TEST(GameComponentDamage, RigProfileParametersComeFromTheEntitysBlackboard)
{
    ModuleHost::ExecutionScope scope;
    // Static because the type stores the profile's address, and the profile has to outlive the
    // component that reads it.
    static const SVSkeletalRigProfile profile = [] {
        SVSkeletalRigProfile p = rigProfile();
        p.severedMaskParameter = "rig.severed";
        p.poweredReactionParameter = "rig.powered";
        return p;
    }();
    Scene scene("Damage");
    Entity* entity = scene.createEntity("Creature");
    Creature instance;
    auto type = creatureType(instance, true);
    type->skeletalRig.profile = &profile;
    GameComponent* component = SolvarinTest::attachGameComponent(entity, type);
    SkeletalRigRuntime* rig = component->skeletalRig();
    ASSERT_NE(rig, nullptr);
    // With nothing written under either name, no part counts as severed and powered reactions are
    // allowed.
    EXPECT_EQ(rig->readSeveredMask(), 0u);
    EXPECT_TRUE(rig->poweredReactionAllowed());
    // Values a module wrote on the entity count, not only the component's own scalar bindings.
    const SVEntityParametersService& parameters = *ModuleEntityParameters::api();
    // Parameters are floats: 5.0 is read back as the integer mask 5, which has bits 0 and 2 set,
    // and 0.0 turns the powered reaction off.
    ASSERT_EQ(parameters.writeParameter(handleFor(entity), "rig.severed", 5.0f), 1);
    ASSERT_EQ(parameters.writeParameter(handleFor(entity), "rig.powered", 0.0f), 1);
    EXPECT_EQ(rig->readSeveredMask(), 5u);
    EXPECT_FALSE(rig->poweredReactionAllowed());
    ModuleHost::forgetScene(&scene);
}

// Destruction ends the session while the component is whole, then leaves the interaction list, lets the
// companions go and calls the module's on-destroy last; a second destroy does nothing.
TEST(GameComponentDamage, DestructionEndsTheSessionFirstAndCallsOnDestroyLast)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Damage");
    Entity* entity = scene.createEntity("Creature");
    entity->addComponent<Health>();
    Creature instance;
    GameComponent* component = SolvarinTest::attachGameComponent(entity, teardownType(instance));
    ASSERT_FALSE(component->isFaulted()) << component->getFaultMessage();
    // Opens the session; without one there would be no session end to observe.
    ASSERT_TRUE(component->presentation(0, 0, 0.0f));
    // Set only now, so that nothing from attaching ends up in the record.
    g_teardown = {component, {}};

    component->OnDestroy();
    EXPECT_EQ(g_teardown.seen,
        (std::vector<std::string> {"session end listed driver regions rig", "on-destroy destroyed"}));
    g_teardown.seen.clear();
    component->OnDestroy();
    EXPECT_TRUE(g_teardown.seen.empty());
    // Stops recording before the scene goes out of scope, because the probe would otherwise keep
    // pointing at a component that no longer exists.
    g_teardown = {};
}

// Deleted through its entity while a device and the quick-use panel show it: it is disabled, destroyed and
// let go. Every module call of the teardown finds the panels closed and its instance alive, the session ends
// after the on-disable callback, and the module's destroy comes last, once the component has left the
// interaction list and its companions are gone.
TEST(GameComponentDamage, DeletionThroughTheEntityClosesThePanelsFirstAndDestroysTheInstanceLast)
{
    ModuleHost::ExecutionScope scope;
    // Panel state is shared by the whole process, so whatever an earlier test left open has to go
    // first.
    WorldDeviceState::reset();
    Scene scene("Damage");
    Entity* entity = scene.createEntity("Creature");
    entity->addComponent<Health>();
    Creature instance;
    auto type = teardownType(instance);
    // Both callbacks go into the type before it is attached.
    type->descriptor.onDisable = &teardownOnDisable;
    type->descriptor.destroy = &teardownDestroy;
    GameComponent* component = SolvarinTest::attachGameComponent(entity, type);
    ASSERT_FALSE(component->isFaulted()) << component->getFaultMessage();
    ASSERT_TRUE(component->presentation(0, 0, 0.0f));
    const WorldDeviceState::Target shown {handleFor(entity), component->getInstanceId()};
    WorldDeviceState::setOpenDevice(shown);
    WorldDeviceState::setQuickUse(shown);
    g_teardown = {component, {}};

    // Deletes the component, so from here on the test may read only the record, the instance and
    // the shared state, not the component pointer.
    entity->removeComponent(component);
    // What is absent matters as much as what is listed: no entry says " device", " quick-use" or "
    // dead", so the panels closed before the first callback and the instance outlived all four.
    EXPECT_EQ(g_teardown.seen,
        (std::vector<std::string> {"on-disable listed driver regions rig",
            "session end listed driver regions rig", "on-destroy destroyed", "destroy destroyed"}));
    EXPECT_FALSE(instance.alive);
    EXPECT_TRUE(WorldDeviceState::openDevice().empty());
    EXPECT_TRUE(WorldDeviceState::quickUse().empty());
    EXPECT_TRUE(GameModules::interactionList(&scene).empty());
    g_teardown = {};
}
