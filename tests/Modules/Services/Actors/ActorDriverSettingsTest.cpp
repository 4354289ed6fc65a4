/*
 * Checks the path by which an actor driver's records travel from module callbacks to the creature
 * that uses them. The first test runs each record's validity rule at its limits, without a scene.
 * The others attach a component whose type is built over a Driver's state, change that state, and
 * synchronise again through the component or the creature. The recorded calls show which callbacks
 * were asked and in what order, while the creature's settings and profiles show what was handed
 * over. The type reads the state live, so a Driver must outlive the component made from it.
 */
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Modules/Services/Actors/ActorDriverAccess.h"
#include "Modules/Services/Actors/ActorDriverRecords.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;
using namespace Solvarin::Modules::Actors;
using SolvarinTest::ActorDriverParts;
using SolvarinTest::ActorDriverState;

namespace {

// One byte past the longest accepted name, and the longest itself. They are named constants
// because the records store bare character pointers, which must still be valid when a rule runs
// later.
const std::string kLong(257, 'a');
const std::string kLongest(256, 'a');

// A baseline that passes validMotor, so a case that changes one value fails for that value alone.
// The far probe distance of 16 lies beyond the near one of 8, and both phase windows are above 0
// and at most 0.5. The leg chains stay null, which is allowed; a chain with only some of its three
// names is not.
SVActorMotorProfile motor()
{
    SVActorMotorProfile p {};
    p.flags = 32;
    p.skinWeightThreshold = 0.2f;
    p.initialSoleOffset = 0.082f;
    p.groundRayHeight = 0.65f;
    p.groundRayLength = 2.4f;
    p.minGroundNormalY = 0.6f;
    p.soleClearance = 0.004f;
    p.maxSinkStep = 0.35f;
    p.nearProbeDistance = 8;
    p.farProbeDistance = 16;
    p.nearProbeRate = 30;
    p.midProbeRate = 15;
    p.farProbeRate = 5;
    p.plantDistance = 14;
    p.walkPhaseWindow = 0.2f;
    p.runPhaseWindow = 0.12f;
    p.slowTurnSpeed = 72;
    p.fastTurnSpeed = 205;
    p.fullTurnAngle = 105;
    p.turnAcceleration = 620;
    p.threatenTime = 2.05f;
    return p;
}

// 0.5 suits each entry, whichever limit applies to it: entry 12 may not be 0 and entry 22 may not
// exceed 1. The case names give byte offsets, so with four-byte floats offset 48 is entry 12 and
// offset 88 is entry 22.
SVActorMotionPolicy motionPolicy()
{
    SVActorMotionPolicy p {};
    for (float& value : p.values)
        value = 0.5f;
    return p;
}

SVActorGroundImpactProfile effectImpact()
{
    SVActorGroundImpactProfile p {};
    // A non-zero mask makes the rules look at the effect's name, path and entity. With mask 0 even
    // a malformed path is accepted.
    p.effectMask = 1;
    p.effectName = "dust";
    p.effectPath = "Effects/dust.sfx";
    p.effectScale[0] = p.effectScale[1] = 1;
    p.effectUpper = 2;
    return p;
}

SVActorGroundImpactProfile bandedImpact()
{
    SVActorGroundImpactProfile p {};
    p.bandMask = 3;
    // The count switches the band rules on. With 4 bands the last one read is index 3, the one a
    // case below sets to zero; with count 0 that same zero passes.
    p.bandCount = 4;
    for (auto& band : p.bands)
        band = {0.5f, 1.0f};
    p.layerMask = 1;
    p.layerCount = 2;
    for (auto& layer : p.layers)
        layer = {0.5f, 1.0f};
    // The lower end comes first and must not pass the upper: raising it from -2 to 3 makes the
    // range reversed.
    p.layerSpread[0] = -2;
    p.layerSpread[1] = 2;
    return p;
}

// The check is a stored call rather than a ready result, so a rule runs inside the loop, under the
// trace that names its case.
struct RuleCase {
    const char* name;
    std::function<bool()> check;
    bool valid;
};

// A valid record of each kind with one change, checked by its record's rule.
template <class Record>
std::function<bool()> with(Record record, bool (*valid)(const Record&), std::function<void(Record&)> change)
{
    // Everything is captured by value, so the check does not depend on the arguments still
    // existing. A captured record is const inside this lambda, hence the copy that the change is
    // applied to.
    return [=] {
        Record copy = record;
        change(copy);
        return valid(copy);
    };
}

} // namespace

TEST(ActorDriverRecords, RulesHoldAtTheirBoundaries)
{
    const float nan = std::nanf("");
    using S = SVActorDriverSettings;
    using C = SVActorCombatSettings;
    using P = SVActorPresentationProfile;
    using M = SVActorMotorProfile;
    using R = SVActorContactRig;
    using E = SVActorEnvironmentContacts;
    using Y = SVActorPlayableProfile;
    using G = SVActorGroundImpactProfile;
    // Names null and numbers zero: the starting point for the rig cases that do not use the
    // built-in profile.
    const R rig {};
    // Most limits come in pairs, one row just inside and one just outside, such as a phase window
    // of 0.5 and 0.5001. Some rules depend on a switch: combat value 3 may be zero only while
    // combat is disabled, but a negative value is refused even then. Minus zero passes because it
    // compares equal to zero. A rate of 0 is refused beside a named playable clip at 0.009 too,
    // yet a clip with neither name nor rate is fine.
    const std::vector<RuleCase> cases = {
        {"settings: empty driver name", with<S>({}, validSettings, [](S& s) { s.voiceProfile = ""; }), true},
        {"settings: 256-byte name",
            with<S>({}, validSettings, [](S& s) { s.huntRulesService = kLongest.c_str(); }), true},
        {"settings: 257-byte name",
            with<S>({}, validSettings, [](S& s) { s.voiceRulesService = kLong.c_str(); }), false},
        {"settings: NaN last value", with<S>({}, validSettings, [=](S& s) { s.crawlRecoveryMaxDelay = nan; }),
            false},
        {"settings: attack mask not read", with<S>({}, validSettings, [](S& s) { s.attackMask = -7; }), true},
        {"settings: last switch 2", with<S>({}, validSettings, [](S& s) { s.crawlRecoveryEnabled = 2; }),
            false},
        {"combat: enabled, value 3 zero", with<C>({1, {}}, validCombat, [](C&) {}), false},
        {"combat: disabled, value 3 zero", with<C>({0, {}}, validCombat, [](C&) {}), true},
        {"combat: minus zero", with<C>({1, {-0.0f, 0, 0, 1, 0}}, validCombat, [](C&) {}), true},
        {"combat: negative", with<C>({0, {0, -0.1f, 0, 0, 0}}, validCombat, [](C&) {}), false},
        {"presentation: mode 3", with<P>({}, validPresentation, [](P& p) { p.mode = 3; }), true},
        {"presentation: mode 4", with<P>({}, validPresentation, [](P& p) { p.mode = 4; }), false},
        {"presentation: empty clip", with<P>({}, validPresentation, [](P& p) { p.clips[21] = ""; }), false},
        {"presentation: extra clip without values",
            with<P>({}, validPresentation, [](P& p) { p.extraClip = "x"; }), false},
        {"motor: valid", with<M>(motor(), validMotor, [](M&) {}), true},
        {"motor: first triple two names and a null",
            with<M>(motor(), validMotor, [](M& p) { p.leftLegChain[0] = p.leftLegChain[1] = "Leg"; }), false},
        {"motor: second triple all set",
            with<M>(motor(), validMotor,
                [](M& p) { p.rightLegChain[0] = p.rightLegChain[1] = p.rightLegChain[2] = "L"; }),
            true},
        {"motor: value 13 at 0.5", with<M>(motor(), validMotor, [](M& p) { p.walkPhaseWindow = 0.5f; }),
            true},
        {"motor: value 13 at 0.5001", with<M>(motor(), validMotor, [](M& p) { p.walkPhaseWindow = 0.5001f; }),
            false},
        {"motor: value 13 at 0", with<M>(motor(), validMotor, [](M& p) { p.walkPhaseWindow = 0; }), false},
        {"motor: flags 64", with<M>(motor(), validMotor, [](M& p) { p.flags = 64; }), false},
        {"motor: near probe rate 0", with<M>(motor(), validMotor, [](M& p) { p.nearProbeRate = 0; }), false},
        {"motor: far probe rate 0", with<M>(motor(), validMotor, [](M& p) { p.farProbeRate = 0; }), false},
        {"motor: run phase window 0.6", with<M>(motor(), validMotor, [](M& p) { p.runPhaseWindow = 0.6f; }),
            false},
        {"motor: NaN turn speed", with<M>(motor(), validMotor, [=](M& p) { p.slowTurnSpeed = nan; }), false},
        {"motor: 257-byte hand token",
            with<M>(motor(), validMotor, [](M& p) { p.handToken = kLong.c_str(); }), false},
        {"motor: built-in humanoid",
            with<M>(LegacyActorMotor::profile(LegacyActorMotor::Kind::Humanoid), validMotor, [](M&) {}),
            true},
        {"motor: built-in heavy",
            with<M>(LegacyActorMotor::profile(LegacyActorMotor::Kind::Heavy), validMotor, [](M&) {}), true},
        {"rig: built-in", with<R>(LegacyActorContactRig::profile(), validContactRig, [](R&) {}), true},
        {"environment: built-in",
            with<E>(LegacyActorContactRig::environment(), validEnvironmentContacts, [](E&) {}), true},
        {"motor: bit 0 with no ray length",
            with<M>(motor(), validMotor, [](M& p) { p.flags = 1, p.groundRayLength = 0; }), false},
        {"motor: far probe before near",
            with<M>(motor(), validMotor, [](M& p) { p.farProbeDistance = 7.9f; }), false},
        {"motion policy: offset 88 above 1",
            with<SVActorMotionPolicy>(
                motionPolicy(), validMotionPolicy, [](SVActorMotionPolicy& p) { p.values[22] = 1.0001f; }),
            false},
        {"motion policy: offset 48 zero",
            with<SVActorMotionPolicy>(
                motionPolicy(), validMotionPolicy, [](SVActorMotionPolicy& p) { p.values[12] = 0; }),
            false},
        {"rig: bone set name without letters",
            with<R>(rig, validContactRig, [](R& r) { r.attackContactGroups[1][5] = "::"; }), false},
        {"rig: both hands named, no ramp", with<R>(rig, validContactRig, [](R& r) {
             // A name on each side makes the rig need a ramp, which the zeroed record lacks. The
             // right hand's name sits at index 3 behind empty entries and still counts; with the
             // left hand alone the rig passes.
             r.leftHandContact[0] = "LeftHand";
             r.rightHandContact[3] = "RightHand";
         }), false},
        {"rig: second hand list empty, no ramp",
            with<R>(rig, validContactRig, [](R& r) { r.leftHandContact[0] = "LeftHand"; }), true},
        {"rig: depth range reversed", with<R>(rig, validContactRig, [](R& r) { r.minHandDepth = 0.1f; }),
            false},
        {"environment: name without letters",
            with<E>({}, validEnvironmentContacts, [](E& e) { e.namesB[1] = "_"; }), false},
        {"environment: fraction 1", with<E>({}, validEnvironmentContacts, [](E& e) { e.maxNormalY = 1; }),
            true},
        {"environment: fraction above 1",
            with<E>({}, validEnvironmentContacts, [](E& e) { e.maxNormalY = 1.01f; }), false},
        {"playable: rate 0.009",
            with<Y>({}, validPlayable, [](Y& p) { p.clips[7] = {"Walk", 0.009f, 0}; }), false},
        {"playable: rate 1000",
            with<Y>({}, validPlayable, [](Y& p) { p.clips[7] = {"Walk", 1000, 0}; }), true},
        {"playable: no clip, no rate", with<Y>({}, validPlayable, [](Y&) {}), true},
        {"ground: mask 0 ignores the effect", with<G>({}, validGroundImpactProfile, [](G& p) {
             p.effectName = "";
             // With the effect mask at 1 this path would be refused for its backslash and its
             // parent segment, as later rows show one at a time.
             p.effectPath = "../x\\y";
         }), true},
        {"ground: effect valid", with<G>(effectImpact(), validGroundImpactProfile, [](G&) {}), true},
        {"ground: path with ..",
            with<G>(effectImpact(), validGroundImpactProfile, [](G& p) { p.effectPath = "Effects/../dust"; }),
            false},
        {"ground: path with backslash",
            with<G>(effectImpact(), validGroundImpactProfile, [](G& p) { p.effectPath = "Effects\\dust"; }),
            false},
        {"ground: leading slash",
            with<G>(effectImpact(), validGroundImpactProfile, [](G& p) { p.effectPath = "/Effects/dust"; }),
            false},
        {"ground: empty segment",
            with<G>(effectImpact(), validGroundImpactProfile, [](G& p) { p.effectPath = "Effects//dust"; }),
            false},
        {"ground: entity of 16 digits",
            with<G>(
                effectImpact(), validGroundImpactProfile, [](G& p) { p.effectEntity = "00AB00cd00ef0012"; }),
            true},
        {"ground: entity of 15 digits",
            with<G>(
                effectImpact(), validGroundImpactProfile, [](G& p) { p.effectEntity = "00AB00cd00ef001"; }),
            false},
        {"ground: selection outside its mask",
            with<G>({}, validGroundImpactProfile,
                [](G& p) {
                    // The selection may use only bits that the mask has. Mask 1 holds bit 0 and
                    // selection 2 asks for bit 1, so the profile is refused.
                    p.bandMask = 1;
                    p.bandSelection = 2;
                }),
            false},
        {"ground: level 5", with<G>({}, validGroundImpactProfile, [](G& p) { p.noiseLevel = 5; }), false},
        {"ground: bands valid", with<G>(bandedImpact(), validGroundImpactProfile, [](G&) {}), true},
        {"ground: band lower at 148 zero",
            with<G>(bandedImpact(), validGroundImpactProfile, [](G& p) { p.bands[3].lower = 0; }), false},
        {"ground: band rules off without count",
            with<G>(bandedImpact(), validGroundImpactProfile,
                [](G& p) { p.bandCount = 0, p.bands[3].lower = 0; }),
            true},
        {"ground: count 129", with<G>({}, validGroundImpactProfile, [](G& p) { p.layerCount = 129; }), false},
        {"ground: layer spread reversed",
            with<G>(bandedImpact(), validGroundImpactProfile, [](G& p) { p.layerSpread[0] = 3; }), false},
    };
    for (const RuleCase& c : cases) {
        // The rows share one expectation, so without this trace a failure would not say which rule
        // broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.check(), c.valid);
    }
}

namespace {

// Filled by position, so reordering ActorDriverParts would silently change which parts are on. The
// seven parts switched on produce the eight callbacks that follow settings, because the rig and
// the environment come together.
constexpr ActorDriverParts kAllParts {true, true, true, true, false, true, true, true};

// An actor driver whose callbacks all answer valid records.
struct Driver {
    // Holds pointers to the members below, set in the constructor. Copying this state into another
    // Driver therefore keeps pointing at the profiles of the Driver it came from.
    ActorDriverState state;
    SVActorPresentationProfile presentation {};
    SVActorMotorProfile motorProfile = motor();
    SVActorMotionPolicy policy = motionPolicy();
    SVActorContactRig rig {};
    SVActorEnvironmentContacts environment {};
    SVActorPlayableProfile playable {};
    SVActorGroundImpactProfile ground {};

    Driver()
    {
        state.presentation = &presentation;
        state.motor = &motorProfile;
        state.motionPolicy = &policy;
        state.contactRig = &rig;
        state.environment = &environment;
        state.playable = &playable;
        state.groundImpact = &ground;
        // Differs from what the refusal test tries to apply later, so an unwanted change to the
        // creature shows.
        state.settings.turnInertia = 2;
        // Enabled combat needs value 3 above zero, hence the 1. Value 0, here 4, is what seeds the
        // creature's combat start.
        state.combat = {1, {4, 0, 0, 1, 0}};
    }
};

// Attaching synchronises two times, at construction and on enabling, so the expected calls are one
// round repeated.
std::vector<std::string> twice(const std::vector<std::string>& round)
{
    std::vector<std::string> both = round;
    both.insert(both.end(), round.begin(), round.end());
    return both;
}

} // namespace

class ActorDriverSettings : public ::testing::Test {
protected:
    Scene scene {"Actors"};
    // Must stay below the scene, since members are initialised in the order they are declared and
    // this one is created by it.
    Entity* actor = scene.createEntity("Actor");
};

// Every callback runs once with the reflection depth raised, in a fixed order; the creature then holds
// the clamped settings, the combat copy and every profile.
TEST_F(ActorDriverSettings, ConstructionReadsEverythingAndHandsItToTheCreature)
{
    Driver driver;
    // Detection 5 with lose range 4, a negative attack mask and a recovery delay of 0.5 are all
    // accepted by the rules but need correcting before the creature can use them. Refusing and
    // clamping are separate steps.
    driver.state.settings.detectionRange = 5;
    driver.state.settings.loseRange = 4;
    driver.state.settings.attackMask = -3;
    driver.state.settings.crawlRecoveryMinDelay = 0.5f;
    GameComponent* component = SolvarinTest::attachGameComponent(
        actor, SolvarinTest::makeActorDriverType(driver.state, kAllParts));
    // The fault message is streamed so that a refused construction explains itself. The fatal
    // assertion stops the test before the creature is used.
    ASSERT_FALSE(component->isFaulted()) << component->getFaultMessage();
    EnemyController* creature = ActorDriverAccess::direct(actor);
    ASSERT_NE(creature, nullptr);
    EXPECT_EQ(creature, component->actorDriver());
    EXPECT_EQ(creature->getEntity(), actor);

    // Construction reads once; the attach to the scene enables it, which reads again.
    const std::vector<std::string> round {
        "settings", "combat", "presentation", "motor", "motion", "rig", "environment", "playable", "ground"};
    EXPECT_EQ(driver.state.calls, twice(round));
    // Each callback noted the reflection depth it ran under. One means raised exactly once, with
    // no nesting left over from the callback before it.
    for (int depth : driver.state.depths)
        EXPECT_EQ(depth, 1);
    // The depth is shared by the host, so a synchronisation must put it back, also when it is
    // refused.
    EXPECT_EQ(ModuleHost::reflectionIoDepth(), 0);

    const EnemyDriverSettings& s = creature->driverSettings;
    EXPECT_FLOAT_EQ(s.turnInertia, 2);
    EXPECT_FLOAT_EQ(s.detectionRange, 5);
    // Raised from 4 to the detection range of 5, so a target is not lost closer than it is
    // detected.
    EXPECT_FLOAT_EQ(s.loseRange, 5);
    // The test gave no attack range; the creature gets the lower limit instead.
    EXPECT_FLOAT_EQ(s.attackRange, 0.1f);
    // Raised from 0.5 to the minimum of 1. The longest delay then may not lie below the shortest,
    // so it ends at 1 as well.
    EXPECT_FLOAT_EQ(s.crawlRecoveryMinDelay, 1);
    EXPECT_FLOAT_EQ(s.crawlRecoveryMaxDelay, 1);
    // -3 becomes an empty mask. Converted straight to unsigned it would have had nearly every bit
    // set.
    EXPECT_EQ(s.attackMask, 0u);
    EXPECT_EQ(s.voiceProfile, "");
    const EnemyDriverProfiles& p = creature->driverProfiles;
    // Profiles are compared by address: the creature keeps the module's own records, so these must
    // stay alive for as long as it refers to them. Combat is the exception and is held as a copy.
    EXPECT_EQ(p.presentation, &driver.presentation);
    EXPECT_EQ(p.motor, &driver.motorProfile);
    EXPECT_EQ(p.motionPolicy, &driver.policy);
    EXPECT_EQ(p.contactRig, &driver.rig);
    EXPECT_EQ(p.environmentContacts, &driver.environment);
    EXPECT_EQ(p.playable, &driver.playable);
    EXPECT_EQ(p.groundImpact, &driver.ground);
    EXPECT_EQ(p.combat.enabled, 1u);
    // Taken from combat value 0 at the moment combat came on.
    EXPECT_FLOAT_EQ(p.combatStart, 4);
    EXPECT_NE(creature->leapMotion(), nullptr);
}

// A refusal at any step leaves the creature as the last good synchronisation left it, asks no later
// callback, and at construction faults the component.
TEST_F(ActorDriverSettings, ARefusalChangesNothing)
{
    // The last call tells at which step a synchronisation stopped, which the unchanged creature
    // alone could not show.
    struct Case {
        const char* name;
        std::function<void(Driver&)> spoil;
        const char* lastCall;
    };
    // There are two kinds of refusal. A bad answer, an exception or a missing required record
    // stops the reading at once, so the last call is that very callback. A record that breaks its
    // rule is noticed only after everything has been read, so the last call is ground even when
    // the motor or combat is at fault.
    const std::vector<Case> cases = {
        {"settings answer 0", [](Driver& d) { d.state.settingsAnswer = 0; }, "settings"},
        {"settings throw", [](Driver& d) { d.state.settingsThrows = true; }, "settings"},
        {"combat answer 2", [](Driver& d) { d.state.combatAnswer = 2; }, "combat"},
        {"no presentation", [](Driver& d) { d.state.presentation = nullptr; }, "presentation"},
        {"no motor", [](Driver& d) { d.state.motor = nullptr; }, "motor"},
        {"no motion policy", [](Driver& d) { d.state.motionPolicy = nullptr; }, "motion"},
        {"no environment", [](Driver& d) { d.state.environment = nullptr; }, "environment"},
        {"broken motor", [](Driver& d) { d.motorProfile.flags = 64; }, "ground"},
        {"broken ground impact", [](Driver& d) { d.ground.lightLevel = 5; }, "ground"},
        {"broken combat", [](Driver& d) { d.state.combat = {1, {}}; }, "ground"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hides the fixture's scene, so that each case begins without the actors of the one
        // before.
        Scene scene("Actors");
        Entity* entity = scene.createEntity("Actor");
        Driver driver;
        GameComponent* component = SolvarinTest::attachGameComponent(
            entity, SolvarinTest::makeActorDriverType(driver.state, kAllParts));
        EnemyController* creature = component->actorDriver();
        ASSERT_NE(creature, nullptr);

        // Valid but different before it is spoiled: turn inertia 3 and combat off. If any step
        // were applied ahead of the refusal, the creature would no longer hold inertia 2 and
        // enabled combat.
        Driver later;
        later.state.settings.turnInertia = 3;
        later.state.combat = {0, {}};
        c.spoil(later);
        // The component's type reads driver.state, so replacing its contents is what the next
        // synchronisation sees. The copied pointers lead to the profiles in later, which is why
        // the motor's address can show a partial handover.
        driver.state = later.state;
        // Drops earlier calls, so the last entry can only come from the synchronisation below.
        driver.state.calls.clear();
        EXPECT_FALSE(component->syncActorDriverSettings());
        ASSERT_FALSE(driver.state.calls.empty());
        EXPECT_EQ(driver.state.calls.back(), c.lastCall);
        EXPECT_EQ(ModuleHost::reflectionIoDepth(), 0);
        EXPECT_FLOAT_EQ(creature->driverSettings.turnInertia, 2);
        EXPECT_EQ(creature->driverProfiles.combat.enabled, 1u);
        // Still the record from the first, successful synchronisation and not the one in later.
        EXPECT_EQ(creature->driverProfiles.motor, &driver.motorProfile);
        // A refused resynchronisation returns false and the component carries on with its old
        // settings. The same refusal during construction, below, is a fault.
        EXPECT_FALSE(component->isFaulted());

        Entity* fresh = scene.createEntity("Fresh");
        // Repeats the same fault on a component that has no good settings to fall back on.
        Driver refused;
        c.spoil(refused);
        GameComponent* faulted = SolvarinTest::attachGameComponent(
            fresh, SolvarinTest::makeActorDriverType(refused.state, kAllParts, "test.refused"));
        EXPECT_EQ(faulted->getFaultMessage(), "Invalid actor driver settings");
        // The entity is left without a creature, so nothing can drive it with settings that were
        // never accepted.
        EXPECT_EQ(ActorDriverAccess::direct(fresh), nullptr);
    }
}

// Without the version-2 rig the creature gets the version-1 rig and no environment contacts; a null
// playable or ground impact profile means none and replaces an earlier one.
TEST_F(ActorDriverSettings, OptionalProfilesMayBeAbsent)
{
    Driver driver;
    ActorDriverParts parts {};
    // Combat, presentation, motor and motion stay off, and their callbacks are not asked at all.
    // This rig brings no environment callback with it.
    parts.contactRig = parts.playable = parts.groundImpact = true;
    GameComponent* component
        = SolvarinTest::attachGameComponent(actor, SolvarinTest::makeActorDriverType(driver.state, parts));
    EnemyController* creature = component->actorDriver();
    ASSERT_NE(creature, nullptr);
    EXPECT_EQ(driver.state.calls, twice({"settings", "rig", "playable", "ground"}));
    EXPECT_EQ(creature->driverProfiles.contactRig, &driver.rig);
    EXPECT_EQ(creature->driverProfiles.environmentContacts, nullptr);
    EXPECT_EQ(creature->driverProfiles.playable, &driver.playable);
    // Non-null in the construction test, where the full set of parts is on; none of the parts
    // given here provides it.
    EXPECT_EQ(creature->leapMotion(), nullptr);

    // For these two a null answer is a valid one. The same null from the motor or motion callback
    // would refuse the synchronisation and leave the old pointers in place.
    driver.state.playable = nullptr;
    driver.state.groundImpact = nullptr;
    ASSERT_TRUE(component->syncActorDriverSettings());
    EXPECT_EQ(creature->driverProfiles.playable, nullptr);
    EXPECT_EQ(creature->driverProfiles.groundImpact, nullptr);
}

// Combat turning on seeds the combat start once; a later record while combat stays on does not.
TEST_F(ActorDriverSettings, CombatStartIsSeededWhenCombatTurnsOn)
{
    Driver driver;
    // Combat is off but value 0 is already 7, so a start seeded regardless of the switch would
    // show up as 7 instead of 0.
    driver.state.combat = {0, {7, 0, 0, 0, 0}};
    ActorDriverParts parts {};
    parts.combat = true;
    GameComponent* component
        = SolvarinTest::attachGameComponent(actor, SolvarinTest::makeActorDriverType(driver.state, parts));
    EnemyController* creature = component->actorDriver();
    ASSERT_NE(creature, nullptr);
    EXPECT_FLOAT_EQ(creature->driverProfiles.combatStart, 0);
    // The first pass turns combat on and seeds the start with 5. The second finds it already on,
    // so 6 reaches the stored values but not the start.
    for (const float seed : {5.0f, 6.0f}) {
        driver.state.combat = {1, {seed, 0, 0, 1, 0}};
        ASSERT_TRUE(component->syncActorDriverSettings());
    }
    EXPECT_FLOAT_EQ(creature->driverProfiles.combatStart, 5);
    EXPECT_FLOAT_EQ(creature->driverProfiles.combat.values[0], 6);
}

// A creature turning dormant switches its character controller off once.
TEST_F(ActorDriverSettings, DormantSwitchesTheControllerOffOnce)
{
    // Added before the driver, so the creature finds a controller to switch off.
    auto* controller = actor->addComponent<CharacterController>();
    Driver driver;
    GameComponent* component
        = SolvarinTest::attachGameComponent(actor, SolvarinTest::makeActorDriverType(driver.state, {}));
    ASSERT_TRUE(controller->isEnabled());
    driver.state.settings.dormant = 1;
    ASSERT_TRUE(component->syncActorDriverSettings());
    EXPECT_FALSE(controller->isEnabled());
    // Switched on again by hand while the settings still say dormant. The next synchronisation
    // must leave it on, because only the change into dormancy acts on the controller, not the
    // state itself.
    controller->setEnabled(true);
    ASSERT_TRUE(component->syncActorDriverSettings());
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_TRUE(component->actorDriver()->driverSettings.dormant);
}

// One actor driver per entity; once the first is removed, or while its removal is pending, another is
// accepted.
TEST_F(ActorDriverSettings, OneActorDriverPerEntity)
{
    // Separate states show which of the four drivers was asked for its records.
    Driver first, second, third, fourth;
    GameComponent* owner = SolvarinTest::attachGameComponent(
        actor, SolvarinTest::makeActorDriverType(first.state, {}, "test.first"));
    GameComponent* refused = SolvarinTest::attachGameComponent(
        actor, SolvarinTest::makeActorDriverType(second.state, {}, "test.second"));
    // The second is turned away before any of its callbacks runs, and the first keeps both the
    // entity and its creature.
    EXPECT_EQ(refused->getFaultMessage(), "Entity already has an actor driver");
    EXPECT_TRUE(second.state.calls.empty());
    EXPECT_EQ(ActorDriverAccess::direct(actor), owner->actorDriver());
    EXPECT_EQ(GameModules::actorDriverOwner(actor), owner);

    actor->removeComponent(owner);
    // The place is free as soon as the component is removed, without waiting for a scene update.
    EXPECT_EQ(GameModules::actorDriverOwner(actor), nullptr);
    GameComponent* next = SolvarinTest::attachGameComponent(
        actor, SolvarinTest::makeActorDriverType(third.state, {}, "test.third"));
    EXPECT_FALSE(next->isFaulted()) << next->getFaultMessage();
    EXPECT_EQ(ActorDriverAccess::direct(actor), next->actorDriver());

    // While this scope is alive the scene counts as being iterated, so the removal below stays
    // pending instead of happening at once.
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestRemoveComponent(actor, next));
    // The request alone already takes the creature away from the component, so a pending driver
    // cannot go on acting beside its replacement.
    EXPECT_EQ(next->actorDriver(), nullptr);
    EXPECT_EQ(GameModules::actorDriverOwner(actor), nullptr);
    GameComponent* replacement = SolvarinTest::attachGameComponent(
        actor, SolvarinTest::makeActorDriverType(fourth.state, {}, "test.fourth"));
    EXPECT_FALSE(replacement->isFaulted()) << replacement->getFaultMessage();
}

// The creature reaches its module only while the driver is enabled and live: disabling, a fault and
// removal release the binding, enabling binds and reads the settings again, and a field resync reads
// them too.
TEST_F(ActorDriverSettings, TheBindingEndsWithDisableFaultAndRemoval)
{
    Driver driver;
    GameComponent* component
        = SolvarinTest::attachGameComponent(actor, SolvarinTest::makeActorDriverType(driver.state, {}));
    EnemyController* creature = component->actorDriver();
    ASSERT_NE(creature->driverModule(), nullptr);
    EXPECT_EQ(creature->driverModule()->ownerId(), component->getInstanceId());
    // With no optional parts a synchronisation asks for settings alone, so the count grows by one
    // for each.
    const auto asked = [&] { return driver.state.calls.size(); };

    size_t before = asked();
    // The creature can ask for its own settings again, through the binding to its module.
    ASSERT_TRUE(creature->resynchroniseDriver());
    EXPECT_EQ(asked(), before + 1);

    component->setEnabled(false);
    EXPECT_EQ(creature->driverModule(), nullptr);
    before = asked();
    // Without a binding the request fails before it reaches the module, as the unchanged count
    // below confirms.
    EXPECT_FALSE(creature->resynchroniseDriver());
    EXPECT_EQ(asked(), before);

    // Changed while the driver is disabled, so the creature can only learn of it from the read
    // that enabling performs.
    driver.state.settings.turnInertia = 3;
    component->setEnabled(true);
    ASSERT_NE(creature->driverModule(), nullptr);
    EXPECT_EQ(asked(), before + 1);
    EXPECT_FLOAT_EQ(creature->driverSettings.turnInertia, 3);

    // From here the module refuses its settings. Passing true reads them and reports the refusal;
    // passing false reads nothing and so succeeds, which is why the count rises by one and then
    // stays.
    driver.state.settingsAnswer = 0;
    EXPECT_FALSE(component->fieldsApplied(true));
    EXPECT_EQ(asked(), before + 2);
    EXPECT_TRUE(component->fieldsApplied(false));
    EXPECT_EQ(asked(), before + 2);

    // A fault goes further than disabling: besides the binding, the entity's lookup no longer
    // finds the creature.
    component->fault("test fault");
    EXPECT_EQ(creature->driverModule(), nullptr);
    EXPECT_EQ(ActorDriverAccess::direct(actor), nullptr);

    Entity* other = scene.createEntity("Other");
    Driver removed;
    GameComponent* removable = SolvarinTest::attachGameComponent(
        other, SolvarinTest::makeActorDriverType(removed.state, {}, "test.removed"));
    ASSERT_NE(ActorDriverAccess::direct(other), nullptr);
    other->removeComponent(removable);
    EXPECT_EQ(ActorDriverAccess::direct(other), nullptr);
    // Counted after the removal, so a call during the following scene update would mean the
    // removed driver is still being run.
    before = removed.state.calls.size();
    scene.OnUpdate(0.016f);
    EXPECT_EQ(removed.state.calls.size(), before);
}

// The editor's pick is the scene's one actor-driver type; a second one, no scene or another thread
// leaves it open.
TEST(ActorDriverTypes, TheEditorGetsTheSceneOnlyActorDriverType)
{
    ModuleHost::ExecutionScope scope;
    struct Case {
        // No driver type and two driver types both expect an empty answer; only exactly one gives
        // a name.
        std::vector<std::string> drivers;
        std::string expected;
    };
    for (const Case& c :
        {Case {{}, ""}, Case {{"test.walker"}, "test.walker"}, Case {{"test.walker", "test.crawler"}, ""}}) {
        SCOPED_TRACE(c.drivers.size());
        // Sized in full before any type is made, because each type refers to its own element and a
        // growing vector would move them.
        std::vector<ActorDriverState> states(c.drivers.size());
        // An ordinary component type is registered in each case. In the first it is the only one,
        // so picking it would reveal that driver types are not being told apart.
        auto plain = std::make_shared<GameComponentType>();
        plain->typeId = plain->name = "test.plain";
        ASSERT_TRUE(GameModules::registerComponentType(plain));
        for (size_t i = 0; i < c.drivers.size(); ++i)
            ASSERT_TRUE(GameModules::registerComponentType(
                SolvarinTest::makeActorDriverType(states[i], {}, c.drivers[i])));
        {
            // The inner block destroys the scene and its entity before their types are
            // unregistered below.
            Scene scene("Editor");
            Entity* entity = scene.createEntity("Actor");
            EXPECT_EQ(GameModules::uniqueActorDriverType(entity), c.expected);
            // Starts as a value the call would not return, so the empty string must have come from
            // the other thread. Joining before the comparison means the write has finished.
            std::string offThread = "unset";
            std::thread([&] { offThread = GameModules::uniqueActorDriverType(entity); }).join();
            EXPECT_EQ(offThread, "");
            // Made directly rather than by a scene, so there is no scene to choose a type for.
            Entity loose("Loose");
            EXPECT_EQ(GameModules::uniqueActorDriverType(&loose), "");
        }
        // The registrations outlast the loop body, and test.walker is used by two cases, so each
        // case has to remove what it added.
        GameModules::unregisterComponentType("test.plain");
        for (const std::string& id : c.drivers)
            GameModules::unregisterComponentType(id);
    }
}

// The driving component hands create and destroy to its creature, which takes over the controller and the
// animator and gives both back.
TEST_F(ActorDriverSettings, TheCreatureTakesOverOnCreateAndGivesBackOnDestroy)
{
    auto* controller = actor->addComponent<CharacterController>();
    // The speed in force before the takeover, which the creature has to give back later.
    controller->moveSpeed = 3.5f;
    // The animator sits on a child entity, so the takeover must look below the actor itself to
    // find it.
    Entity* body = scene.createEntity("Body");
    body->getTransform()->setParent(actor->getTransform(), false);
    auto* animator = body->addComponent<Animator>();
    Driver driver;
    GameComponent* component = SolvarinTest::attachGameComponent(
        actor, SolvarinTest::makeActorDriverType(driver.state, kAllParts));
    ASSERT_FALSE(component->isFaulted()) << component->getFaultMessage();
    EnemyController* creature = component->actorDriver();
    ASSERT_NE(creature, nullptr);
    EXPECT_EQ(creature->audioKey, "creature:Actor");
    EXPECT_EQ(creature->owner, component);
    EXPECT_EQ(creature->characterController, controller);
    // The creature now steers, so the controller stops taking input and the animator is switched
    // off with it.
    EXPECT_FALSE(controller->useInput);
    EXPECT_FALSE(animator->isEnabled());
    // Changed during the creature's time in control. Removal must bring back 3.5, the value from
    // before the takeover, and not keep 8.
    controller->moveSpeed = 8.0f;
    actor->removeComponent(component);
    EXPECT_FLOAT_EQ(controller->moveSpeed, 3.5f);
    EXPECT_TRUE(animator->isEnabled());
}

// The combat and presentation entries are the creature's leap and melee sound tables while the driver is
// bound, and only when the module registered them.
TEST_F(ActorDriverSettings, TheCombatAndPresentationEntriesAreLinkedWhileBound)
{
    // All four combinations are tried, so an entry linked because of the other part, or regardless
    // of either, would be caught.
    struct Case {
        bool combat, presentation;
    } const cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.combat) + std::to_string(c.presentation));
        Scene own {"Linked"};
        Driver driver;
        ActorDriverParts parts {};
        parts.combat = c.combat;
        parts.presentation = c.presentation;
        // Kept in a variable because the creature's links point at entries inside this type, and
        // their addresses are compared below.
        const auto type = SolvarinTest::makeActorDriverType(driver.state, parts);
        GameComponent* component = SolvarinTest::attachGameComponent(own.createEntity("Actor"), type);
        EnemyController* creature = component->actorDriver();
        ASSERT_NE(creature, nullptr);
        EXPECT_EQ(creature->leapPolicy, c.combat ? &type->actorDriverCombat : nullptr);
        EXPECT_EQ(creature->meleeSoundPolicy, c.presentation ? &type->actorPresentation : nullptr);
        // Disabling ends the binding, so both links must go with it, whichever of them were set.
        component->setEnabled(false);
        EXPECT_EQ(creature->leapPolicy, nullptr);
        EXPECT_EQ(creature->meleeSoundPolicy, nullptr);
    }
}
