/*
 * Exercises EnemyController by calling its lifecycle and apply methods directly and then reading
 * its fields and the components it took over. The fixture tests build one creature hierarchy and
 * bind the driver to it, but leave OnCreate to the test, so starting conditions can still be
 * changed. The in-play test instead builds a scene per layout through the SceneManager singleton
 * and tears it down again. The rules test publishes a stub service table whose callbacks write to
 * a shared event log, which has to be cleared before a test reads an order out of it. The
 * remaining tests feed settings and profile records to a driver and compare what it stored.
 */
#include "Gameplay/Shared/CreatureRooms.h"
#include "FakeActorRulesHost.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Solvarin {
namespace {

using Testing::FakeActorRulesHost;

// Global because the service callbacks are plain functions with no place for test state. It
// outlives each test, so a test that compares it clears it first.
std::vector<std::string> g_events;

// Logs the attach and hands back a handle made from the entity it was given, so the caller has
// something to pass to later commands.
int32_t lifecycleAttach(const SVHostAPI*, uint64_t entity, SVComponentHandle* out)
{
    g_events.push_back("attach");
    *out = {entity, 5};
    return 1;
}
// Keeps the command code in the text, so an expectation can tell which command was sent and
// whether it came before or after an attach.
int32_t lifecycleCommand(const SVHostAPI*, uint64_t, uint64_t, uint32_t code, void*)
{
    g_events.push_back("command " + std::to_string(code));
    return 1;
}
// This stub and the ones below report success without writing their output or logging, so "attach"
// and "command" are the only entries the log can hold.
int32_t lifecycleState(const SVHostAPI*, uint64_t, uint64_t, SVActorAnimationState*) { return 1; }
int32_t lifecycleBlend(const SVHostAPI*, uint64_t, uint64_t, uint32_t, float*) { return 1; }
int32_t lifecycleStart(const SVHostAPI*, uint64_t, uint64_t, const SVActorClipStartQuery*, float*)
{
    return 1;
}
int32_t lifecycleBias(const SVHostAPI*, uint64_t, uint64_t, const char*, uint8_t, float*, float) { return 1; }
int32_t lifecycleMotion(
    const SVHostAPI*, uint64_t, uint64_t, const SVActorAttackMotionInput*, SVActorAttackMotion*)
{
    return 1;
}
int32_t lifecycleFacing(const SVHostAPI*, uint64_t, uint64_t, float*, float) { return 1; }
// Filled by position: the state callback comes before the command callback here although it is
// defined after it. A new entry must go in the slot the struct gives it. The leading size and the
// 1 describe the table itself, and the tests publish it under that same number 1.
const SVActorAnimationRulesService kLifecycleAnimation
    = {sizeof(SVActorAnimationRulesService), 1, lifecycleAttach, lifecycleState, lifecycleCommand,
        lifecycleBlend, lifecycleStart, lifecycleBias, lifecycleMotion, lifecycleFacing};

// A valid starting point that the tests alter one field at a time. The empty braces zero the rest,
// so the service names start null and no rules are bound unless a test names a service, and
// dormant starts at 0.
SVActorDriverSettings baseSettings()
{
    SVActorDriverSettings s {};
    s.turnInertia = 1.0f;
    s.staggerDuration = 2.4f;
    s.detectionRange = 9.0f;
    s.loseRange = 13.0f;
    s.attackRange = 1.8f;
    s.chaseSpeed = 2.6f;
    s.attackHitRadius = 0.42f;
    s.crawlRecoveryMinDelay = 120.0f;
    s.crawlRecoveryMaxDelay = 180.0f;
    s.useSlowLocomotion = 1;
    s.crawlRecoveryEnabled = 1;
    return s;
}

// A creature with a controller, a health, an animator and a mesh under a rendered root.
class EnemyControllerLifecycle : public ::testing::Test {
protected:
    // Builds creature, then root, then body as a chain of parents, with the mesh and the animator
    // together on the body. OnCreate is not called here, because several tests must first change
    // what it will find.
    void SetUp() override
    {
        g_events.clear();
        controller = creature->addComponent<CharacterController>();
        // The speed that has to come back after OnDestroy, whatever the controller was set to in
        // between.
        controller->moveSpeed = 4.0f;
        health = creature->addComponent<Health>();
        // Set to true so that the driver's switch to false, and its return to true, can both be
        // seen.
        health->setDestroyOnDeath(true);
        root->getTransform()->setParent(creature->getTransform(), false);
        body->getTransform()->setParent(root->getTransform(), false);
        mesh = body->addComponent<SkinnedMeshRenderer>();
        animator = body->addComponent<Animator>();
        driver.bindDriverModule(creature, nullptr);
    }

    // Members are initialised in declaration order, so the scene must stand before the entities it
    // creates. The driver is declared last and is therefore destroyed first, while the scene and
    // its components still exist.
    Scene scene {"Creatures"};
    Entity* creature = scene.createEntity("Zombie");
    Entity* root = scene.createEntity("Rendered");
    Entity* body = scene.createEntity("Body");
    CharacterController* controller = nullptr;
    Health* health = nullptr;
    SkinnedMeshRenderer* mesh = nullptr;
    Animator* animator = nullptr;
    EnemyController driver;
};

TEST_F(EnemyControllerLifecycle, CreateTakesOverAndDestroyGivesBack)
{
    // Starts on, so the later check that it is off proves that OnCreate turned it off.
    mesh->rootMotionEnabled = true;
    driver.OnCreate();
    EXPECT_EQ(driver.audioKey, "creature:Zombie");
    EXPECT_EQ(driver.footAudioKey, "creature:Zombie:feet");
    EXPECT_EQ(driver.transform, creature->getTransform());
    EXPECT_EQ(driver.characterController, controller);
    EXPECT_EQ(driver.health.get(), health);
    EXPECT_EQ(driver.skinnedMesh, mesh);
    EXPECT_EQ(driver.renderedRoot, root->getTransform());
    EXPECT_FALSE(driver.dependenciesMissing());
    EXPECT_FALSE(health->getDestroyOnDeath());
    EXPECT_FALSE(controller->useInput);
    EXPECT_FALSE(animator->isEnabled());
    EXPECT_FALSE(mesh->rootMotionEnabled);
    EXPECT_EQ(mesh->actorEntity, creature);

    // Changes made while the driver is in charge. OnDestroy restores the speed saved at creation,
    // 4 and not 9, and stops horizontal movement only: {1, 2, 3} becomes {0, 2, 0}, so a falling
    // creature keeps falling.
    controller->moveSpeed = 9.0f;
    controller->velocity = {1, 2, 3};
    driver.OnDestroy();
    EXPECT_TRUE(health->getDestroyOnDeath());
    EXPECT_FLOAT_EQ(controller->moveSpeed, 4.0f);
    EXPECT_EQ(controller->velocity, Math::Vector3(0, 2, 0));
    EXPECT_TRUE(animator->isEnabled());
    EXPECT_EQ(mesh->actorEntity, nullptr);
}

// In play an animator sets the follow-animator flag of the meshes it drives when it is created. The creature
// plays its clips on the meshes itself, so it clears the flag, whether the animator came before or after
// it, and the meshes then read the foot IK on the creature; the flag comes back when the creature goes, unless
// the animator went first: then no mesh is left waiting for it.
TEST(EnemyControllerInPlay, ClipsPlayOnTheMeshesOfAnImportedModel)
{
    // One row of the table below. The last flag defaults to false, so only the rows that remove
    // the animator early need to spell it out.
    struct Layout {
        const char* name;
        bool imported; // animator on the model root, meshes on its children; else animator and mesh together
        bool animatorAfterCreature;
        bool animatorRemovedFirst = false;
    };
    // Both hierarchies run with the animator created before the creature, created after it, and
    // removed before it.
    const Layout layouts[] = {{"imported", true, false}, {"imported, animator later", true, true},
        {"one entity", false, false}, {"one entity, animator later", false, true},
        {"imported, animator removed before the creature", true, false, true},
        {"one entity, animator removed before the creature", false, false, true}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        SceneManager& manager = SceneManager::getInstance();
        Scene* scene = CreatureRooms::startPlayedScene("CreaturePlay");
        Entity* creature = scene->createEntity("Zombie");
        creature->addComponent<CharacterController>();
        creature->addComponent<Health>();
        IKConstraint* feet = creature->addComponent<IKConstraint>();
        feet->setBones("UpLeg", "Leg", "Foot");
        feet->weight = 1.0f;
        Entity* model = scene->createEntity("Humanoid");
        model->getTransform()->setParent(creature->getTransform(), false);
        auto skeleton = std::make_shared<Skeleton>();
        // The parent index is worked out before the bone is added, so each bone hangs from the
        // previous one: UpLeg gets -1, Leg gets 0, Foot gets 1. The names match the ones given to
        // the constraint, which lets the chain be found on this skeleton.
        for (const char* bone : {"UpLeg", "Leg", "Foot"})
            skeleton->addBone(bone, skeleton->bones.empty() ? -1 : int(skeleton->bones.size()) - 1,
                Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
        // 30 ticks at 30 ticks per second last one second, so the 0.2 seconds played below stay
        // well clear of the clip's end and the time cannot wrap.
        auto clip = std::make_shared<AnimationClip>();
        clip->name = "Idle";
        clip->ticksPerSecond = 30.0f;
        clip->durationTicks = 30.0f;
        std::vector<SkinnedMeshRenderer*> meshes;
        // The list is empty for the one-entity layouts, which get their single mesh on the model
        // itself just below.
        for (const char* part : layout.imported ? std::vector<const char*> {"Body", "Head"}
                                                : std::vector<const char*> {}) {
            Entity* child = scene->createEntity(part);
            child->getTransform()->setParent(model->getTransform(), false);
            meshes.push_back(child->addComponent<SkinnedMeshRenderer>());
        }
        if (!layout.imported)
            meshes.push_back(model->addComponent<SkinnedMeshRenderer>());
        for (SkinnedMeshRenderer* mesh : meshes) {
            mesh->setSkeleton(skeleton);
            mesh->setAnimationClips({clip});
        }
        // Added after the meshes, because it sets the flag at its own creation and can only do so
        // on meshes that are already there.
        Animator* animator = model->addComponent<Animator>();
        ASSERT_TRUE(meshes.front()->drivenByAnimator) << "set when the animator is created in play";
        EnemyController driver;
        driver.bindDriverModule(creature, nullptr);
        driver.OnCreate();
        // Running the animator's create step again sets the flag that the driver's OnCreate had
        // cleared. OnStart is the driver's second chance, and without clearing there the meshes
        // would stay flagged.
        if (layout.animatorAfterCreature) {
            // The scene creates the model root's animator after the creature.
            animator->OnCreate();
            ASSERT_TRUE(meshes.front()->drivenByAnimator);
            driver.OnStart();
        }
        EXPECT_FALSE(animator->isEnabled());
        // An authored constraint the creature's own feet do not fit stays as written.
        ASSERT_EQ(creature->getComponent<IKConstraint>(), feet);
        EXPECT_EQ(feet->root, "UpLeg");
        for (SkinnedMeshRenderer* mesh : meshes) {
            EXPECT_FALSE(mesh->drivenByAnimator);
            mesh->setActiveClipIndex(0);
            mesh->playing = true;
            mesh->time = 0.0f;
            // Four steps of 0.05 add up to 0.2 seconds. The limit of 0.15 leaves room for rounding
            // but still fails if a step is lost altogether.
            for (int frame = 0; frame < 4; ++frame)
                mesh->OnUpdate(0.05f);
            EXPECT_GT(mesh->time, 0.15f) << "the clip advances on the mesh";
            // Collected for each mesh separately: the constraint sits on the creature, above the
            // model, and still has to yield exactly one chain for a body mesh and for a head mesh
            // alike.
            std::vector<TwoBoneIKChain> chains;
            SkinnedEntityPoseHost(*mesh).collectIKChains(*skeleton, chains);
            EXPECT_EQ(chains.size(), 1u) << "the creature's foot IK is read";
        }
        // The driver still remembers this animator from OnCreate, so OnDestroy must cope with it
        // being gone.
        if (layout.animatorRemovedFirst)
            model->removeComponent(animator);
        driver.OnDestroy();
        // The local pointer is dangling once the animator was removed, so it may be read only in
        // the other rows.
        if (!layout.animatorRemovedFirst) {
            EXPECT_TRUE(animator->isEnabled());
        }
        for (SkinnedMeshRenderer* mesh : meshes) {
            // The flag returns only where an animator is left to drive the mesh. Without one, a
            // flag set again would leave the mesh waiting for nobody.
            EXPECT_EQ(mesh->drivenByAnimator, !layout.animatorRemovedFirst);
            if (!layout.animatorRemovedFirst)
                continue;
            // Rewound so that the time reached before OnDestroy cannot satisfy the check. The mesh
            // is still set to playing from the earlier loop.
            mesh->time = 0.0f;
            for (int frame = 0; frame < 4; ++frame)
                mesh->OnUpdate(0.05f);
            EXPECT_GT(mesh->time, 0.15f) << "the mesh plays on with no animator left";
        }
        // The manager is shared by the whole process, so each row must leave play mode and drop
        // its scenes before the next one starts. OnDestroy has to come before this, since it hands
        // back components that live in the scene.
        manager.exitPlayMode();
        manager.destroyAllScenes();
    }
}

// The driver holds references to components it does not own. Each of them may be removed first,
// after which the lookups must give null and OnDestroy must still run through.
TEST_F(EnemyControllerLifecycle, ComponentsRemovedBeforeTheCreatureAreSkipped)
{
    driver.OnCreate();
    Entity* guard = scene.createEntity("Guard");
    // The policy is taken as a plain Component, so an Animator on another entity serves as well as
    // any. It is disabled first to show that setting it as the policy enables it.
    Component* survival = guard->addComponent<Animator>();
    survival->setEnabled(false);
    driver.setSurvivalPolicy(survival);
    EXPECT_TRUE(survival->isEnabled());
    ASSERT_EQ(driver.survivalTarget(), survival);

    // Removed before the creature: nothing reaches the freed components.
    body->removeComponent(animator);
    guard->removeComponent(survival);
    creature->removeComponent(health);
    EXPECT_EQ(driver.survivalTarget(), nullptr);
    EXPECT_EQ(driver.health.get(), nullptr);
    // Clearing the policy must not try to reach the removed component, and with no policy the
    // creature counts as active.
    driver.setSurvivalPolicy(nullptr);
    EXPECT_TRUE(driver.survivalActive);
    driver.OnDestroy();
    EXPECT_FALSE(driver.suppressedDisabled);
    // A rebuilt lookup finds no health and counts the dependencies missing.
    driver.findDependencies();
    EXPECT_TRUE(driver.dependenciesMissing());
}

// The driver records whether it was the one that switched the animator off. Here the animator was
// off already, so suppressedDisabled stays false and OnDestroy leaves alone whatever state the
// animator has by then.
TEST_F(EnemyControllerLifecycle, DisabledAnimatorStaysDisabled)
{
    animator->setEnabled(false);
    driver.OnCreate();
    EXPECT_FALSE(driver.suppressedDisabled);
    animator->setEnabled(true);
    driver.OnDestroy();
    // Not this creature's change to undo.
    EXPECT_TRUE(animator->isEnabled());
}

// Dormancy acts on the change from 0 to 1 and not on each apply, so repeated syncs of the same
// settings do not undo a later decision to enable the controller. OnStart is separate: it enforces
// dormancy each time until dormantReleased is set.
TEST_F(EnemyControllerLifecycle, DormantSwitchesAnEnabledControllerOffOnce)
{
    driver.OnCreate();
    SVActorDriverSettings s = baseSettings();
    s.dormant = 1;
    driver.applyProjectSettings(s);
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FALSE(driver.driverSettings.dormantReleased);
    // Already dormant: applying it again leaves a controller switched back on alone.
    controller->setEnabled(true);
    driver.applyProjectSettings(s);
    EXPECT_TRUE(controller->isEnabled());
    // Start holds a dormant creature that was not released.
    controller->moveOverrideActive = true;
    driver.OnStart();
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->moveOverrideActive);
    controller->setEnabled(true);
    // Once released, the same OnStart call leaves the controller on even though the settings still
    // say dormant.
    driver.driverSettings.dormantReleased = true;
    driver.OnStart();
    EXPECT_TRUE(controller->isEnabled());
}

// OnPostAnimation remembers the last position outside the excluded cells and returns the creature
// there when it ends a frame inside one. At x = 9 and x = 6 the creature stands in the closed
// cell, at x = 1 it does not.
TEST_F(EnemyControllerLifecycle, ExcludedCellPutsTheCreatureBackAfterAnimation)
{
    Entity* open = CreatureRooms::addCell(scene, "Open", {0, 1, 0}, {8, 4, 8});
    Entity* closed = CreatureRooms::addCell(scene, "Closed", {8, 1, 0}, {8, 4, 8});
    driver.OnCreate();
    creature->getTransform()->setPosition({9, 0, 1});
    // Without excluded cells nothing is checked.
    driver.OnPostAnimation(0.016f);
    EXPECT_FALSE(driver.lastAllowedPositionValid);
    // Cells are excluded by their entity's UUID string, not by name.
    driver.navigation.setExcludedCells({closed->getUUIDString()});
    // No allowed position yet: the creature stays where it stands.
    driver.OnPostAnimation(0.016f);
    EXPECT_EQ(creature->getTransform()->getPosition(), Math::Vector3(9, 0, 1));
    creature->getTransform()->setPosition({1, 0, 2});
    driver.OnPostAnimation(0.016f);
    EXPECT_TRUE(driver.lastAllowedPositionValid);
    EXPECT_EQ(driver.lastAllowedPosition, Math::Vector3(1, 0, 2));
    // Back in the closed cell, now with an allowed position on record. The creature returns to {1,
    // 0, 2}, the horizontal velocity and the move override are dropped so it does not push
    // straight in again, and the vertical -1 is kept for gravity.
    creature->getTransform()->setPosition({6, 0, 2});
    controller->velocity = {3, -1, 3};
    controller->moveOverrideActive = true;
    driver.OnPostAnimation(0.016f);
    EXPECT_EQ(creature->getTransform()->getPosition(), Math::Vector3(1, 0, 2));
    EXPECT_EQ(controller->velocity, Math::Vector3(0, -1, 0));
    EXPECT_FALSE(controller->moveOverrideActive);
    EXPECT_NE(open, nullptr);
}

// The distance is the creature's scaled radius plus the target's scaled radius plus a gap, but
// never less than a minimum. A driver with no creature or target gives that minimum, 1.34.
TEST_F(EnemyControllerLifecycle, PersonalSpaceScalesBothRadii)
{
    Entity* player = scene.createEntity("Player");
    EnemyController bare;
    EXPECT_FLOAT_EQ(bare.personalSpaceDistance(), 1.34f);
    driver.OnCreate();
    controller->setRadius(0.5f);
    // The scale is taken by size and not by sign, and the larger horizontal axis counts: -3 gives
    // a factor of 3, not 2.
    creature->getTransform()->setLocalScale({2, 1, -3});
    driver.targetId = player->getUUID();
    // 0.5 × 3 + 0.55 + 0.38
    EXPECT_FLOAT_EQ(driver.personalSpaceDistance(), 2.43f);
    // The target now has its own radius: 0.2 × 0.5 = 0.1. The sum 0.5 + 0.1 + 0.38 = 0.98 lies
    // below the minimum, so 1.34 is returned.
    player->addComponent<CharacterController>()->setRadius(0.2f);
    player->getTransform()->setLocalScale({0.5f, 1, 0.5f});
    creature->getTransform()->setLocalScale({1, 1, 1});
    EXPECT_FLOAT_EQ(driver.personalSpaceDistance(), 1.34f);
    SVActorMotionPolicy policy {};
    // The first value replaces the minimum and the second the gap: 0.5 + 0.1 + 0.1 = 0.7, which is
    // above the new minimum of 0.5 and so is returned as it is.
    policy.values[0] = 0.5f;
    policy.values[1] = 0.1f;
    driver.driverProfiles.motionPolicy = &policy;
    EXPECT_FLOAT_EQ(driver.personalSpaceDistance(), 0.7f);
}

TEST(EnemyControllerStates, NamesOfTheDebugLine)
{
    using State = EnemyController::State;
    // 7 is the last named state. 8 and -1 lie outside the range on either side and must fall back
    // to "Idle" rather than index past the names.
    const std::pair<int32_t, const char*> cases[]
        = {{0, "Idle"}, {1, "Threaten"}, {6, "GettingUp"}, {7, "Dead"}, {8, "Idle"}, {-1, "Idle"}};
    for (const auto& [value, name] : cases)
        EXPECT_STREQ(EnemyController::stateName(static_cast<State>(value)), name) << value;
    EnemyController fresh;
    EXPECT_EQ(fresh.state, State::Idle);
    EXPECT_EQ(fresh.locomotionMode, EnemyController::LocomotionMode::None);
    EXPECT_EQ(fresh.attackPickSeed, 0x7F4A7C15u);
    EXPECT_EQ(fresh.currentClip, -1);
    EXPECT_EQ(fresh.driverSettings.voiceProfile, "female");
}

// Some limits depend on other fields, so the order of clamping matters: a range's lower end is
// clamped first and its upper end is then held to the result.
TEST(EnemyControllerSettings, ClampsInTableOrder)
{
    struct Case {
        const char* what;
        // Plain function pointers are enough because the lambdas capture nothing.
        void (*change)(SVActorDriverSettings&);
        void (*check)(const EnemyDriverSettings&);
    } const cases[] = {
        {"lose range below the clamped detection range",
            [](SVActorDriverSettings& s) {
                // Detection rises from 0.2 to 0.5 first. The lose range of 0.4 is above the raw
                // 0.2 but below the clamped 0.5, so it must follow to 0.5.
                s.detectionRange = 0.2f;
                s.loseRange = 0.4f;
            },
            [](const EnemyDriverSettings& d) {
                EXPECT_FLOAT_EQ(d.detectionRange, 0.5f);
                EXPECT_FLOAT_EQ(d.loseRange, 0.5f);
            }},
        {"attack range at 0.1 and just above",
            [](SVActorDriverSettings& s) { s.attackRange = 0.1f; },
            [](const EnemyDriverSettings& d) { EXPECT_FLOAT_EQ(d.attackRange, 0.1f); }},
        {"crawl maximum below the clamped minimum",
            [](SVActorDriverSettings& s) {
                // The same order for the delays: the minimum goes from 0.5 to 1, and the maximum
                // of 0.8 is then lifted to 1 so that it does not fall below it.
                s.crawlRecoveryMinDelay = 0.5f;
                s.crawlRecoveryMaxDelay = 0.8f;
            },
            [](const EnemyDriverSettings& d) {
                EXPECT_FLOAT_EQ(d.crawlRecoveryMinDelay, 1.0f);
                EXPECT_FLOAT_EQ(d.crawlRecoveryMaxDelay, 1.0f);
            }},
        {"turn inertia and minimums",
            [](SVActorDriverSettings& s) {
                s.turnInertia = 7.0f;
                s.staggerDuration = 0.0f;
                s.attackHitRadius = 0.0f;
                // A negative mask becomes 0 instead of wrapping to a huge unsigned value. The
                // forward offset next to it has no lower limit here, and -2 passes through.
                s.attackMask = -3;
                s.attackForwardOffset = -2.0f;
            },
            [](const EnemyDriverSettings& d) {
                EXPECT_FLOAT_EQ(d.turnInertia, 3.0f);
                EXPECT_FLOAT_EQ(d.staggerDuration, 0.1f);
                EXPECT_FLOAT_EQ(d.attackHitRadius, 0.05f);
                EXPECT_EQ(d.attackMask, 0u);
                EXPECT_FLOAT_EQ(d.attackForwardOffset, -2.0f);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new driver for each case, so nothing stored by an earlier one can hide a missing
        // clamp. No module is bound, and applying settings works without it.
        EnemyController driver;
        SVActorDriverSettings s = baseSettings();
        c.change(s);
        driver.applyProjectSettings(s);
        c.check(driver.driverSettings);
    }
    EnemyController driver;
    SVActorDriverSettings s = baseSettings();
    // Just above the 0.1 case in the table: the value must be stored as given and not snapped to
    // the limit.
    s.attackRange = 0.11f;
    driver.applyProjectSettings(s);
    EXPECT_FLOAT_EQ(driver.driverSettings.attackRange, 0.11f);
}

// A service is looked up again only when its name changes. When the animation rules change, the
// old service must get its release before the new one is attached, or the slot would stay taken in
// the old one.
TEST(EnemyControllerSettings, RebindsOnlyChangedNamesAndReleasesTheAttackSlotFirst)
{
    FakeActorRulesHost host;
    host.publish("Game.Anim", 1, &kLifecycleAnimation);
    // The same table under a second name, so both services write to one log and their relative
    // order can be read.
    host.publish("Game.Other", 1, &kLifecycleAnimation);
    Scene scene("Rules");
    Entity* creature = scene.createEntity("Zombie");
    EnemyController driver;
    driver.bindDriverModule(creature, nullptr);
    g_events.clear();
    SVActorDriverSettings s = baseSettings();
    s.animationRulesService = "Game.Anim";
    // Not published, so its lookup finds nothing. The unchanged lookup count below shows that a
    // failed name is not tried again on each apply either.
    s.huntRulesService = "Game.Hunt";
    driver.applyProjectSettings(s);
    EXPECT_EQ(driver.boundAnimationRules, &driver.animationRules);
    EXPECT_TRUE(driver.animationRules.valid());
    const int lookups = host.lookups;
    const int calls = host.calls;
    driver.applyProjectSettings(s);
    EXPECT_EQ(host.lookups, lookups);
    EXPECT_EQ(host.calls, calls);
    EXPECT_EQ(g_events, std::vector<std::string>({"attach"}));

    s.animationRulesService = "Game.Other";
    driver.applyProjectSettings(s);
    // "command 2" is the release sent to the old service, and the second "attach" belongs to the
    // new one.
    EXPECT_EQ(g_events, std::vector<std::string>({"attach", "command 2", "attach"}));
    // A null name unbinds: the release is sent and no attach follows.
    s.animationRulesService = nullptr;
    driver.applyProjectSettings(s);
    EXPECT_EQ(driver.boundAnimationRules, nullptr);
    EXPECT_EQ(g_events.back(), "command 2");
    // Nothing published: the destroy sends no release.
    g_events.clear();
    driver.OnDestroy();
    EXPECT_TRUE(g_events.empty());
}

TEST(EnemyControllerProfiles, BuiltInMotorAndContactRig)
{
    using LegacyActorMotor::Kind;
    const SVActorMotorProfile& humanoid = LegacyActorMotor::profile(Kind::Humanoid);
    const SVActorMotorProfile& heavy = LegacyActorMotor::profile(Kind::Heavy);
    // 32 is bit 5 alone and 31 is bits 0 to 4, so the two built-in motors share no flag. Bit 2,
    // used further down, is set for the heavy one only.
    EXPECT_EQ(humanoid.flags, 32u);
    EXPECT_EQ(heavy.flags, 31u);
    EXPECT_STREQ(heavy.rightFootBones[3], "RightToeBase");
    EXPECT_FLOAT_EQ(humanoid.walkPhaseWindow, 0.2f);
    EXPECT_FLOAT_EQ(humanoid.threatenTime, 2.05f);
    const SVActorContactRig& rig = LegacyActorContactRig::profile();
    EXPECT_STREQ(rig.attackVariantBones[0][10], "Head");
    EXPECT_EQ(rig.attackVariantBones[1][6], nullptr);
    EXPECT_FLOAT_EQ(rig.handRamp, 0.16f);
    const SVActorEnvironmentContacts& contacts = LegacyActorContactRig::environment();
    EXPECT_FLOAT_EQ(contacts.maxNormalY, 0.7f);
    // Every layer bit except bit 7.
    EXPECT_EQ(contacts.collisionMask, ~(1u << 7));
    // Turns the rig's fixed tables into lists of bone names. An entry can hold more than one name,
    // as the right forearm does here.
    const SkinnedMeshRenderer::AttackChains chains = attackContactChains(rig);
    EXPECT_EQ(chains[0][0], std::vector<std::string>({"LeftArm"}));
    EXPECT_EQ(chains[1][1], std::vector<std::string>({"RightForeArm", "RightLowerArm"}));
    EXPECT_EQ(chains[1][2], std::vector<std::string>({"RightHand"}));

    // The motor's bit 2 sets the meshes' root motion; the same pointer changes nothing.
    Scene scene("Profiles");
    Entity* creature = scene.createEntity("Zombie");
    creature->addComponent<SkinnedMeshRenderer>();
    EnemyController driver;
    driver.bindDriverModule(creature, nullptr);
    driver.OnCreate();
    // A copy, so that changing the flags leaves the shared built-in profile as it is.
    SVActorMotorProfile motor = humanoid;
    motor.flags = 4;
    driver.applyProjectMotor(&motor);
    EXPECT_TRUE(driver.skinnedMesh->rootMotionEnabled);
    // Turned off by hand so that a second application would show: if the driver did not skip the
    // pointer it already holds, the flag would be true again.
    driver.skinnedMesh->rootMotionEnabled = false;
    driver.applyProjectMotor(&motor);
    EXPECT_FALSE(driver.skinnedMesh->rootMotionEnabled);
    // Null does not leave the creature without a motor: it falls back to the built-in humanoid,
    // whose flags are 32.
    driver.applyProjectMotor(nullptr);
    EXPECT_EQ(driver.motor().flags, 32u);

    SVActorContactRig own = rig;
    own.attackContactGroups[0][0] = "UpperArm_L";
    // The driver keeps its own attack chains, so it must rebuild them when the rig changes.
    // Otherwise it would go on with the old bone names.
    driver.applyProjectContactRig(&own, nullptr);
    EXPECT_EQ(driver.attackChains[0][0], std::vector<std::string>({"UpperArm_L"}));
}

// The generic record is read by position: the leading 1 enables the leap, and the five numbers are
// initial cooldown, cooldown, recovery, speed and damage scale.
TEST(EnemyControllerProfiles, CombatRecordIsTheLeap)
{
    EnemyController driver;
    // A leftover value different from the initial cooldown, to show that enabling overwrites it
    // with 0.5.
    driver.leapCooldownRemaining = 3.0f;
    driver.applyProjectCombat({1, {0.5f, 4.0f, 0.4f, 4.5f, 1.5f}});
    EXPECT_EQ(driver.leapEnabled, 1);
    EXPECT_FLOAT_EQ(driver.leapInitialCooldown, 0.5f);
    EXPECT_FLOAT_EQ(driver.leapCooldown, 4.0f);
    EXPECT_FLOAT_EQ(driver.leapRecovery, 0.4f);
    EXPECT_FLOAT_EQ(driver.leapSpeed, 4.5f);
    EXPECT_FLOAT_EQ(driver.leapDamageScale, 1.5f);
    EXPECT_FLOAT_EQ(driver.leapCooldownRemaining, 0.5f) << "turning on starts the initial cooldown";
    // The same record arrives again while the leap is on. If that restarted the initial cooldown,
    // repeated syncs would keep resetting the wait, so 2 must survive.
    driver.leapCooldownRemaining = 2.0f;
    driver.applyProjectCombat({1, {0.5f, 4.0f, 0.4f, 4.5f, 1.5f}});
    EXPECT_FLOAT_EQ(driver.leapCooldownRemaining, 2.0f) << "a sync while on keeps the running cooldown";
    driver.applyProjectCombat({0, {0.5f, 4.0f, 0.4f, 4.5f, 1.5f}});
    EXPECT_EQ(driver.leapEnabled, 0);
}

} // namespace
} // namespace Solvarin
