/*
 * Exercises the table of codecs that turn native components into JSON records and back. Most tests
 * call one row directly through the helpers row, save and load, while others go through the staged
 * loader, the prepare and finish steps of a checkpoint restore, or a whole scene document. Two
 * kinds of record run through it all: scene files carry authored settings, checkpoints carry a
 * small runtime state. Modules attached to an entity can take a record, or groups of its keys,
 * away from the native component, and the tests check that the native side then steps back.
 */
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include "Serialization/NativeSceneCodecs.h"
#include "Scene/Entity.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Support/ErrorOf.h"
#include "Support/ScopedPolicyResolver.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Solvarin;
using namespace SolvarinTest;
using nlohmann::json;

namespace {

// Keys are C strings, so they are compared by content through std::string and not by pointer. An
// unknown key throws with the key as its message, so a misspelt name ends the test before any
// codec function is called.
const NativeSceneCodec& row(const char* key)
{
    for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
        if (std::string(codec.key) == key)
            return codec;
    }
    throw std::logic_error(key);
}

// Calls the row's function pointer without a null check, so it fits only rows that have a save
// function. Inventory has neither save nor load, only restore, and can't be used with these
// helpers.
json save(const char* key, Entity& entity, SceneRecordKind kind)
{
    return row(key).save(entity, kind, false);
}

// Goes straight to the codec, past the stage, kind and skip-key filters of loadNativeSceneRecords
// and without asking accepts. A test can therefore load any record at any moment and see the
// codec's own handling of it.
void load(const char* key, Entity& entity, const json& record, SceneRecordKind kind)
{
    row(key).load(entity, record, kind);
}

// Builds a minimal module type and lets the caller's function declare the roles under test. That
// function runs last, so it may also override the defaults set here. The type id must stay
// "game.module", because the saved GameComponents records in the tests below name it.
std::shared_ptr<GameComponentType> moduleType(const std::function<void(GameComponentType&)>& declare)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "game.module";
    type->name = "game.module";
    // The module's roles count only for a component holding an instance.
    static int instance = 0;
    // The instance is static so that its address stays valid after this function returns; every
    // type made here shares it.
    type->descriptor.create = SolvarinTest::createReturning(&instance);
    declare(*type);
    return type;
}

// Members are built in this order and destroyed in reverse, so the execution scope is open before
// the scene exists and closes after it is gone. The entity comes from the scene, and each test
// gets its own set.
class NativeRecordsTest : public ::testing::Test {
protected:
    ModuleHost::ExecutionScope m_scope;
    Scene m_scene {"Records"};
    Entity* m_entity = m_scene.createEntity("Player");
};

constexpr auto File = SceneRecordKind::SceneFile;
constexpr auto Checkpoint = SceneRecordKind::Checkpoint;

// Pins the table's order and each row's shape. The order matters to this test too, since
// entityReferenceCount and the reference name are checked by index 2, the FirstPersonController
// row.
TEST(NativeRecordRegistry, FiveRowsInOrder)
{
    const auto codecs = nativeSceneCodecs();
    ASSERT_EQ(codecs.size(), 5u);
    struct Expect {
        const char* key;
        bool save, load, restore;
        NativeSceneLoadStage stage;
        bool checkpoint, transform, accepts, prepare, finish;
    };
    using S = NativeSceneLoadStage;
    const Expect rows[] = {
        {"Health", true, true, false, S::Components, true, false, false, false, false},
        {"Inventory", false, false, true, S::Components, true, false, false, false, false},
        {"FirstPersonController", true, true, false, S::Characters, true, true, true, false, true},
        {"ThirdPersonController", true, true, false, S::Characters, false, false, false, false, false},
        {"EnemyController", true, true, false, S::Actors, true, true, true, true, false},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(rows[i].key);
        const NativeSceneCodec& c = codecs[i];
        EXPECT_STREQ(c.key, rows[i].key);
        EXPECT_EQ(c.save != nullptr, rows[i].save);
        EXPECT_EQ(c.load != nullptr, rows[i].load);
        EXPECT_EQ(c.restore != nullptr, rows[i].restore);
        EXPECT_EQ(c.stage, rows[i].stage);
        EXPECT_EQ(c.checkpoint, rows[i].checkpoint);
        EXPECT_EQ(c.restoresTransform, rows[i].transform);
        EXPECT_EQ(c.accepts != nullptr, rows[i].accepts);
        EXPECT_EQ(c.prepareRestore != nullptr, rows[i].prepare);
        EXPECT_EQ(c.finishRestore != nullptr, rows[i].finish);
        EXPECT_EQ(c.entityReferenceCount, i == 2 ? 1u : 0u);
    }
    EXPECT_EQ(codecs[2].entityReferences[0], "flashlightEntityUUID");

    // The presence of a key decides, not its value: null and 1 both count for rows that restore
    // the transform. Health is a checkpoint row without that flag, and an array that merely holds
    // the name is no match.
    EXPECT_TRUE(nativeCheckpointRestoresTransform(json {{"EnemyController", nullptr}}));
    EXPECT_TRUE(nativeCheckpointRestoresTransform(json {{"FirstPersonController", 1}}));
    EXPECT_FALSE(nativeCheckpointRestoresTransform(json {{"Health", json::object()}}));
    EXPECT_FALSE(nativeCheckpointRestoresTransform(json::array({"EnemyController"})));
}

// The same records are offered four times with one condition changed per call, so each null result
// has a single cause: skipped key, wrong kind, wrong stage. Only the last call matches the row in
// both kind and stage, and it creates the component.
TEST_F(NativeRecordsTest, StagesKindsAndSkipKeys)
{
    const json components = {{"Health", {{"max", 50.0}}}, {"ThirdPersonController", {{"walkSpeed", 9.0}}}};
    const std::string skip[] = {"Health"};
    loadNativeSceneRecords(*m_entity, components, File, NativeSceneLoadStage::Components, skip);
    EXPECT_EQ(m_entity->getComponent<Health>(), nullptr);
    loadNativeSceneRecords(*m_entity, components, Checkpoint, NativeSceneLoadStage::Characters, {});
    EXPECT_EQ(m_entity->getComponent<ThirdPersonController>(), nullptr); // never from checkpoints
    loadNativeSceneRecords(*m_entity, components, File, NativeSceneLoadStage::Actors, {});
    EXPECT_EQ(m_entity->getComponent<ThirdPersonController>(), nullptr); // wrong stage
    loadNativeSceneRecords(*m_entity, components, File, NativeSceneLoadStage::Characters, {});
    ASSERT_NE(m_entity->getComponent<ThirdPersonController>(), nullptr);
    EXPECT_EQ(m_entity->getComponent<ThirdPersonController>()->walkSpeed, 9.0f);
}

// Follows one Health component through both kinds of record, so each step starts from the state
// the last one left. In the first load the checkpoint's max of 5 is ignored, the maximum stays
// 100, and a current of 150 is cut to it.
TEST_F(NativeRecordsTest, HealthRecord)
{
    // A checkpoint record creates the component with its defaults, then applies only "current".
    load("Health", *m_entity, {{"max", 5.0}, {"current", 150.0}}, Checkpoint);
    Health* health = m_entity->getComponent<Health>();
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(health->getMaxHealth(), 100.0f);
    EXPECT_EQ(health->getCurrentHealth(), 100.0f);
    EXPECT_EQ(save("Health", *m_entity, Checkpoint), json({{"current", 100.0}}));
    // A checkpoint record that isn't an object is passed over without an error and changes
    // nothing.
    load("Health", *m_entity, "not a record", Checkpoint);
    EXPECT_EQ(health->getCurrentHealth(), 100.0f);

    // A negative maximum becomes 0 and pulls the current health down from 100 to 0. The component
    // then counts as dead, but loading must not destroy the entity that is being set up.
    load("Health", *m_entity, {{"max", -3.0}}, File);
    EXPECT_EQ(health->getMaxHealth(), 0.0f);
    EXPECT_EQ(health->getMinimumHealth(), 0.0f);
    EXPECT_EQ(health->getCurrentHealth(), 0.0f);
    EXPECT_TRUE(health->isDead());
    EXPECT_FALSE(m_entity->isDestroyed());

    // The current value of 5 lies below the minimum of 10 and is raised to it, so the saved record
    // differs from the loaded one in that key.
    load("Health", *m_entity, {{"max", 80.0}, {"minimum", 10.0}, {"current", 5.0}, {"destroyOnDeath", false}},
        File);
    EXPECT_EQ(save("Health", *m_entity, File),
        json({{"max", 80.0}, {"minimum", 10.0}, {"current", 10.0}, {"destroyOnDeath", false}}));
    EXPECT_EQ(errorOf([&] {
        load("Health", *m_entity, {{"max", "lots"}}, File);
    }),
        "[json.exception.type_error.302] type must be number, but is string");

    // A module that takes over "Health" gets no native component.
    Entity* other = m_scene.createEntity("Other");
    attachGameComponent(other, moduleType([](GameComponentType& t) { t.importsNativeRecord = "Health"; }));
    load("Health", *other, {{"max", 10.0}}, File);
    EXPECT_EQ(other->getComponent<Health>(), nullptr);
}

// Covers the checkpoint-only record of EnemyController: the round trip, the limits taken from the
// driver's settings, the optional hunt part and the hand-over to a module. A scene-file load on an
// entity without a driver is an error, and a scene-file save of the native driver gives null.
TEST_F(NativeRecordsTest, ActorCheckpointRecord)
{
    EXPECT_EQ(errorOf([&] { load("EnemyController", *m_entity, json::object(), File); }),
        "EnemyController requires a project actor driver to import authoring");

    auto* driver = m_entity->addComponent<EnemyController>();
    EXPECT_TRUE(save("EnemyController", *m_entity, File).is_null());
    // The module's actor settings as they arrive: a stagger of 2.4 s, a cooldown of 10 s, a crawl delay
    // of 120 to 180 s. What lies within them comes back as saved.
    driver->accumulatedStaggerDamage = 30.0f;
    driver->staggerRemaining = 1.5f;
    driver->staggerRecovery = 8.0f;
    driver->crawlCommitted = true;
    driver->crawlRecoveryElapsed = 40.0f;
    driver->crawlRecoveryDelay = 150.0f;
    const json within = save("EnemyController", *m_entity, Checkpoint);
    // Clearing the fields first proves that the values checked below come from the record and not
    // from what the driver still held.
    driver->accumulatedStaggerDamage = driver->staggerRemaining = driver->staggerRecovery = 0.0f;
    driver->crawlCommitted = false;
    driver->crawlRecoveryElapsed = driver->crawlRecoveryDelay = 0.0f;
    load("EnemyController", *m_entity, within, Checkpoint);
    EXPECT_EQ(driver->accumulatedStaggerDamage, 30.0f);
    EXPECT_EQ(driver->staggerRemaining, 1.5f);
    EXPECT_EQ(driver->staggerRecovery, 8.0f);
    EXPECT_TRUE(driver->crawlCommitted);
    EXPECT_EQ(driver->crawlRecoveryElapsed, 40.0f);
    EXPECT_EQ(driver->crawlRecoveryDelay, 150.0f);

    // Tighter limits than before, so that the out-of-range record further down is cut to values
    // that are easy to tell apart.
    driver->driverSettings.staggerDuration = 2.0f;
    driver->driverSettings.staggerCooldown = 1.0f;
    driver->driverSettings.crawlRecoveryMinDelay = 1.0f;
    driver->driverSettings.crawlRecoveryMaxDelay = 3.0f;
    driver->crawlCommitted = false;
    driver->behaviourState = EnemyController::GettingUpState;
    json record = save("EnemyController", *m_entity, Checkpoint);
    EXPECT_EQ(record.size(), 8u);
    EXPECT_EQ(record["gettingUp"], true);
    EXPECT_FALSE(record.contains("autonomousHunt"));

    // The driver keeps two hunt states and the selector says which is current; true means index 1.
    // Only that one is changed here, so finding phase 3 and step 7 in the record shows that save
    // follows the selector.
    driver->autonomousHuntActive = true;
    driver->huntStateSelector = true;
    driver->huntStates[1].phase = 3;
    driver->huntStates[1].searchStep = 7;
    record = save("EnemyController", *m_entity, Checkpoint);
    EXPECT_EQ(record["autonomousHunt"]["phase"], 3);
    EXPECT_EQ(record["autonomousHunt"]["searchStep"], 7u);
    EXPECT_EQ(record["autonomousHunt"].size(), 9u);
    EXPECT_EQ(record["autonomousHome"].size(), 3u);

    struct Case {
        json hunt;
        int phase;
        float targetX;
    };
    // The phase is held within 0 to 4, so 9 becomes 4 and -2 becomes 0. A target needs three
    // numbers; with two it reads as zero, and the 1 from the case before must not show through.
    // Even a value that isn't an object still switches the hunt on, with an empty state.
    for (const Case& c : {Case {{{"phase", 9}, {"target", {1, 2, 3}}}, 4, 1.0f},
             Case {{{"phase", -2}, {"target", {1, 2}}}, 0, 0.0f}, Case {"not an object", 0, 0.0f}}) {
        SCOPED_TRACE(c.hunt.dump());
        driver->autonomousHuntActive = false;
        load("EnemyController", *m_entity, {{"autonomousHunt", c.hunt}}, Checkpoint);
        EXPECT_TRUE(driver->autonomousHuntActive);
        // Reads through the selector because the load may leave either of the two states current.
        const HuntClient::State& state = driver->huntStates[driver->huntStateSelector ? 1 : 0];
        EXPECT_EQ(state.phase, c.phase);
        EXPECT_EQ(state.target.x, c.targetX);
    }

    // Each value breaks a limit. Damage of -4 and an elapsed time of -1 rise to 0, the remaining
    // stagger of 9 drops to the duration of 2, the recovery of 9 drops to 3 (2 + 1, duration plus
    // cooldown), and the crawl delay of 10 drops to the maximum of 3. The flags contradict each
    // other as well: gettingUp wins, so the crawl counts as committed and no transition stays
    // pending.
    load("EnemyController", *m_entity,
        {{"staggerDamage", -4.0}, {"staggerRemaining", 9.0}, {"staggerRecovery", 9.0},
            {"crawlCommitted", false}, {"gettingUp", true}, {"crawlTransitionPending", true},
            {"crawlRecoveryDelay", 10.0}, {"crawlRecoveryElapsed", -1.0}},
        Checkpoint);
    EXPECT_EQ(driver->accumulatedStaggerDamage, 0.0f);
    EXPECT_EQ(driver->staggerRemaining, 2.0f);
    EXPECT_EQ(driver->staggerRecovery, 3.0f);
    EXPECT_TRUE(driver->crawlCommitted);
    EXPECT_FALSE(driver->crawlTransitionPending);
    EXPECT_TRUE(driver->gettingUpLatch);
    EXPECT_EQ(driver->crawlRecoveryDelay, 3.0f);
    EXPECT_EQ(driver->crawlRecoveryElapsed, 0.0f);

    // Run ahead of a restore, this puts the hunt back to inactive with the first state selected,
    // so a checkpoint without a hunt part can't inherit a running one.
    prepareNativeCheckpointRestore(*m_entity);
    EXPECT_FALSE(driver->autonomousHuntActive);
    EXPECT_FALSE(driver->huntStateSelector);

    // A module actor driver that checkpoints itself takes the record over.
    Entity* creature = m_scene.createEntity("Creature");
    auto* moduleDriver = attachGameComponent(
        creature, moduleType([](GameComponentType& t) { t.actorDriverCheckpointField = "brain"; }));
    moduleDriver->setActorDriver(driver);
    EXPECT_TRUE(save("EnemyController", *creature, Checkpoint).is_null());
    load("EnemyController", *creature, json::object(), File); // authored record ignored, no error
    const json saved = {{"GameComponents", {{{"type", "game.module"}, {"fields", {{"brain", 1}}}}}}};
    // The native record is turned down only when both hold: the load is a checkpoint, and the
    // saved module component has the field its type names, here "brain". Without that field the
    // native record is still accepted, so the state isn't lost.
    EXPECT_FALSE(row("EnemyController").accepts(*creature, saved, Checkpoint));
    EXPECT_TRUE(row("EnemyController").accepts(*creature, saved, File));
    EXPECT_TRUE(row("EnemyController").accepts(*creature, json::object(), Checkpoint));
}

TEST_F(NativeRecordsTest, FirstPersonSceneRecordClampsAndDefaults)
{
    load("FirstPersonController", *m_entity, json::object(), File);
    auto* fp = m_entity->getComponent<FirstPersonController>();
    ASSERT_NE(fp, nullptr);
    const json defaults = save("FirstPersonController", *m_entity, File);
    // 38 keys in all. The impact screen service is left out while it is unset, so it isn't part of
    // the sum.
    EXPECT_EQ(defaults.size(), 1u + 11u + 21u + 5u);
    EXPECT_EQ(defaults["walkSpeed"], 5.0);
    EXPECT_EQ(defaults["lookButton"], 1);
    EXPECT_FALSE(defaults.contains("impactScreenService"));

    struct Case {
        const char* key;
        double written;
        float FirstPersonController::*field;
        float loaded;
    };
    using F = FirstPersonController;
    // One key per record, each just past a limit, with the value it must come back as. The crouch
    // transition appears twice to show both ends of its range: 0.01 rises to 0.15 and 4 falls to
    // 1.5.
    const Case cases[] = {
        {"sprintMultiplier", 0.5, &F::sprintMultiplier, 1.0f},
        {"crouchTransitionDuration", 0.01, &F::crouchTransitionDuration, 0.15f},
        {"crouchTransitionDuration", 4.0, &F::crouchTransitionDuration, 1.5f},
        {"cameraFov", 10.0, &F::cameraFov, 35.0f},
        {"footstepVolume", -1.0, &F::footstepVolume, 0.0f},
        {"lookInertia", 1.0, &F::lookInertia, 0.18f},
        {"crouchHeight", 0.0, &F::crouchHeight, 0.2f},
        {"walkStepDistance", 0.0, &F::walkStepDistance, 0.1f},
        {"cameraFovTransitionSpeed", 99.0, &F::cameraFovTransitionSpeed, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(c.written));
        load("FirstPersonController", *m_entity, {{c.key, c.written}}, File);
        EXPECT_EQ(fp->*c.field, c.loaded);
    }

    // cameraForwardPush is a second key for the same member. It is used when cameraDepthOffset is
    // absent; when both are present cameraDepthOffset wins, here with -3 cut to -1.
    load("FirstPersonController", *m_entity, {{"cameraForwardPush", 0.4}}, File);
    EXPECT_FLOAT_EQ(fp->cameraDepthOffset, 0.4f);
    load("FirstPersonController", *m_entity, {{"cameraForwardPush", 0.4}, {"cameraDepthOffset", -3.0}}, File);
    EXPECT_EQ(fp->cameraDepthOffset, -1.0f);

    // A record without this key leaves the service that is already set in place, and from then on
    // it is saved.
    fp->impactScreenService = "screens";
    load("FirstPersonController", *m_entity, json::object(), File);
    EXPECT_EQ(fp->impactScreenService, "screens");
    EXPECT_EQ(save("FirstPersonController", *m_entity, File)["impactScreenService"], "screens");

    // Unlike the Health checkpoint, a scene record of the wrong shape isn't skipped: the JSON
    // library's exception reaches the caller.
    EXPECT_EQ(errorOf([&] { load("FirstPersonController", *m_entity, json::array(), File); }),
        "[json.exception.type_error.306] cannot use value() with array");
}

// A scene record is read key by key in a fixed order: a value of the wrong type stops the read there, and
// every value read before it stays applied, whichever group it belongs to.
TEST_F(NativeRecordsTest, FirstPersonSceneRecordKeepsWhatItReadBeforeATypeError)
{
    Entity* fresh = m_scene.createEntity("Fresh");
    load("FirstPersonController", *fresh, json::object(), File);
    const json defaults = save("FirstPersonController", *fresh, File);

    struct Key {
        const char* key;
        json value;
        json wrong;
    };
    // In reading order, one or two keys of each step.
    const Key keys[] = {
        {"mouseSensitivity", 0.5, "high"},
        {"lookInertia", 0.125, "soft"},
        {"impactScreenService", "screens", 7},
        {"invertY", true, "yes"},
        {"maxPitch", 60.0, "up"},
        {"walkSpeed", 3.0, "fast"},
        {"crouchTransitionDuration", 1.0, "slow"},
        {"standingHeight", 3.0, "tall"},
        {"eyeHeight", 1.25, "low"},
        {"driveCharacterController", false, "no"},
        {"armedViewMotionScale", 0.5, "half"},
        {"cameraFov", 70.0, "wide"},
        {"armedCameraFov", 80.0, "wide"},
        {"characterVisualYawOffset", 5.0, "left"},
        {"cameraDepthOffset", 0.5, "near"},
        {"hideLocalHead", false, "no"},
        {"footstepEvent", "step", 3},
        {"runStepDistance", 2.0, "far"},
    };
    // Runs once for each key with that key wrong, then once more with none wrong. With walkSpeed
    // wrong at index 5, keys 0 to 4 must show their new values and keys 5 to 17 their defaults.
    for (size_t wrong = 0; wrong <= std::size(keys); ++wrong) {
        SCOPED_TRACE(wrong < std::size(keys) ? keys[wrong].key : "none wrong");
        json record = json::object();
        // The JSON object sorts its keys by name, so the order of insertion has no effect; only
        // the loader decides what is read first.
        for (size_t i = 0; i < std::size(keys); ++i)
            record[keys[i].key] = i == wrong ? keys[i].wrong : keys[i].value;
        // A new entity for each round, so that values applied in an earlier round can't pass for
        // ones read in this one.
        Entity* entity = m_scene.createEntity("Reader");
        const std::string error = errorOf([&] { load("FirstPersonController", *entity, record, File); });
        EXPECT_EQ(error.empty(), wrong == std::size(keys)) << error;
        json read = save("FirstPersonController", *entity, File);
        for (size_t i = 0; i < std::size(keys); ++i) {
            SCOPED_TRACE(keys[i].key);
            // impactScreenService is missing from the defaults, so value() falls back to null.
            // Indexing the saved record for the same missing key also gives null, and the two
            // compare equal.
            EXPECT_EQ(read[keys[i].key], i < wrong ? keys[i].value : defaults.value(keys[i].key, json()));
        }
    }

    // The three view keys ahead of a walk speed that is not a number.
    load("FirstPersonController", *m_entity, json::object(), File);
    auto* fp = m_entity->getComponent<FirstPersonController>();
    EXPECT_EQ(errorOf([&] {
        load("FirstPersonController", *m_entity,
            {{"mouseSensitivity", 0.5}, {"lookInertia", 0.1}, {"invertY", true}, {"walkSpeed", "fast"}}, File);
    }),
        "[json.exception.type_error.302] type must be number, but is string");
    EXPECT_EQ(fp->mouseSensitivity, 0.5f);
    EXPECT_EQ(fp->lookInertia, 0.1f);
    EXPECT_TRUE(fp->invertY);
    EXPECT_EQ(fp->walkSpeed, 5.0f);
}

// A checkpoint holds just the standing height and the crouch amount; capsule and eye height are
// worked out again on load. The CharacterController is added so that the new capsule height can be
// seen arriving at the body.
TEST_F(NativeRecordsTest, FirstPersonCrouchAndCheckpoint)
{
    auto* body = m_entity->addComponent<CharacterController>();
    auto* fp = m_entity->addComponent<FirstPersonController>();
    fp->crouchHeight = 0.8f;
    fp->runtimeCrouch = 0.7f;
    // Scene documents never store a crouched controller.
    EXPECT_EQ(save("FirstPersonController", *m_entity, File)["runtimeCrouch"], 0.0);
    EXPECT_EQ(save("FirstPersonController", *m_entity, Checkpoint),
        json({{"standingHeight", 2.0}, {"runtimeCrouch", 0.7f}}));

    // A standing height of 0 isn't usable and leaves 2.0, while a crouch of 1.7 is cut to 1, fully
    // crouched.
    load("FirstPersonController", *m_entity, {{"standingHeight", 0.0}, {"runtimeCrouch", 1.7}}, Checkpoint);
    EXPECT_EQ(fp->standingHeight, 2.0f);
    EXPECT_EQ(fp->runtimeCrouch, 1.0f);
    EXPECT_FLOAT_EQ(fp->currentCapsuleHeight, 1.05f); // 2 x 0.5 + 0.05 exceeds the crouch height
    EXPECT_FLOAT_EQ(body->height, 1.05f);
    EXPECT_FLOAT_EQ(fp->currentEyeHeight, 1.0f);
    EXPECT_TRUE(fp->capsuleChanged);

    // With project locomotion in place the record's standing height of 3.0 no longer decides: the
    // result is 1.8, a value found in these settings.
    SVFirstPersonLocomotionSettings settings {5, 1.6f, 1.2f, 1, 6, 1.35f, 0.55f, 1.8f, 1, 1, 1};
    fp->setProjectLocomotion(7, &settings);
    load("FirstPersonController", *m_entity, {{"standingHeight", 3.0}, {"runtimeCrouch", 0.0}}, Checkpoint);
    EXPECT_FLOAT_EQ(fp->standingHeight, 1.8f);
    EXPECT_EQ(fp->runtimeCrouch, 0.0f);

    // These three are passing view effects. The finish step clears them so that they don't carry
    // on into the restored state.
    fp->fieldOfViewOffset = 4.0f;
    fp->viewBobPhase = 2.0f;
    fp->damageFlash = 1.0f;
    finishNativeCheckpointRestore(*m_entity);
    EXPECT_EQ(fp->fieldOfViewOffset, 0.0f);
    EXPECT_EQ(fp->viewBobPhase, 0.0f);
    EXPECT_EQ(fp->damageFlash, 0.0f);
}

// Loading must update the camera at once, without waiting for a frame. The controller's fields are
// in degrees and the camera's in radians, hence the factor: 70 degrees is about 1.22.
TEST_F(NativeRecordsTest, FirstPersonFieldOfViewReachesTheCamera)
{
    auto* camera = m_entity->addComponent<Camera>();
    load("FirstPersonController", *m_entity, {{"cameraFov", 70.0}, {"armedCameraFov", 90.0}}, File);
    auto* fp = m_entity->getComponent<FirstPersonController>();
    EXPECT_TRUE(fp->equipmentViewSampled);
    EXPECT_EQ(fp->sampledEquipmentFov, 70.0f); // unarmed
    EXPECT_FLOAT_EQ(camera->getFieldOfView(), 70.0f * 0.017453292f);

    FirstPersonController::EquipmentPolicy armed;
    armed.viewmodel = [](SVComponentHandle, uint32_t, SVPlayerEquipmentViewmodelSample& s) {
        s = {1, 0.0f, 40.0f, 1.0f};
        return 1;
    };
    // The returned pointer shares an empty owner and so never deletes the local policy. The policy
    // has to outlive the resolver, which its earlier declaration ensures. The lookup ignores the
    // service name, so "rifle" resolves.
    const Testing::ScopedPolicyResolver resolver([&](const std::string&, Entity&) {
        return std::shared_ptr<const FirstPersonController::EquipmentPolicy>(std::shared_ptr<void>(), &armed);
    });
    load("FirstPersonController", *m_entity, {{"equipmentSelectionService", "rifle"}}, File);
    EXPECT_FLOAT_EQ(camera->getFieldOfView(), 90.0f * 0.017453292f);
}

// One module takes the locomotion and view groups and the "gear" policy supplies the footstep
// callback. What remains in the scene record is two keys, and the checkpoint record disappears
// altogether. A saved checkpoint is refused only if it carries the module's own "locomotion"
// field.
TEST_F(NativeRecordsTest, FirstPersonGroupsOwnedByModules)
{
    auto* fp = m_entity->addComponent<FirstPersonController>();
    auto locomotion = moduleType([](GameComponentType& t) {
        t.firstPersonLocomotion = true;
        t.firstPersonView = true;
        t.firstPersonLocomotionCheckpoints = true;
        t.firstPersonLocomotionCheckpointField = "locomotion";
    });
    attachGameComponent(m_entity, locomotion);
    FirstPersonController::EquipmentPolicy policy;
    policy.footstep = [](uint32_t, const SVPlayerFootstepSample&) {};
    const Testing::ScopedPolicyResolver resolver([&](const std::string& name, Entity&) {
        return std::shared_ptr<const FirstPersonController::EquipmentPolicy>(
            std::shared_ptr<void>(), name == "gear" ? &policy : nullptr);
    });
    fp->setEquipmentSelectionService("gear");

    EXPECT_EQ(save("FirstPersonController", *m_entity, File),
        json({{"runtimeCrouch", 0.0}, {"equipmentSelectionService", "gear"}}));
    EXPECT_TRUE(save("FirstPersonController", *m_entity, Checkpoint).is_null());
    const json saved = {{"GameComponents", {{{"type", "game.module"}, {"fields", {{"locomotion", 1}}}}}}};
    EXPECT_FALSE(row("FirstPersonController").accepts(*m_entity, saved, Checkpoint));
    EXPECT_TRUE(row("FirstPersonController").accepts(*m_entity, json::object(), Checkpoint));
}

TEST_F(NativeRecordsTest, ThirdPersonRecord)
{
    load("ThirdPersonController", *m_entity, json::object(), File);
    auto* tp = m_entity->getComponent<ThirdPersonController>();
    ASSERT_NE(tp, nullptr);
    const json defaults = save("ThirdPersonController", *m_entity, File);
    EXPECT_EQ(defaults.size(), 33u);
    EXPECT_EQ(defaults["meleeHitMask"], -1);
    EXPECT_EQ(defaults["weaponGripRotationOffset"], json({-95.0, 5.0, -100.0}));

    // The all-layers default survives a round trip; other negative masks hit nothing.
    load("ThirdPersonController", *m_entity, defaults, File);
    EXPECT_EQ(tp->meleeHitMask, -1);
    load("ThirdPersonController", *m_entity, {{"meleeHitMask", -5}}, File);
    EXPECT_EQ(tp->meleeHitMask, 0);

    // A maximum below the minimum is raised to it, so 1 becomes 2. The camera distance has its own
    // floor of 0.1 and isn't lifted to the minimum distance; the target distance follows it.
    load("ThirdPersonController", *m_entity,
        {{"minDistance", 2.0}, {"maxDistance", 1.0}, {"cameraDistance", 0.0}, {"meleeHitRadius", 0.0}}, File);
    EXPECT_EQ(tp->minDistance, 2.0f);
    EXPECT_EQ(tp->maxDistance, 2.0f);
    EXPECT_FLOAT_EQ(tp->cameraDistance, 0.1f);
    EXPECT_FLOAT_EQ(tp->targetDistance, 0.1f);
    EXPECT_FLOAT_EQ(tp->meleeHitRadius, 0.05f);

    // Inverted pitch limits come out ordered (the minimum takes the maximum); the look button is 0 to 2.
    load("ThirdPersonController", *m_entity, {{"minPitch", 50.0}, {"maxPitch", 10.0}, {"lookButton", 5}}, File);
    EXPECT_EQ(tp->minPitch, 10.0f);
    EXPECT_EQ(tp->maxPitch, 10.0f);
    EXPECT_EQ(tp->lookButton, 2);
    load("ThirdPersonController", *m_entity, {{"lookButton", -3}}, File);
    EXPECT_EQ(tp->lookButton, 0);

    // A vector with fewer than three numbers is ignored and the offset keeps its old value. With
    // four, the first three are used. An element that isn't a number throws.
    load("ThirdPersonController", *m_entity, {{"weaponGripPositionOffset", {1, 2}}}, File);
    EXPECT_FLOAT_EQ(tp->weaponGripPositionOffset.x, 0.06f);
    load("ThirdPersonController", *m_entity, {{"weaponGripPositionOffset", {1, 2, 3, 4}}}, File);
    EXPECT_EQ(tp->weaponGripPositionOffset.z, 3.0f);
    EXPECT_EQ(errorOf([&] {
        load("ThirdPersonController", *m_entity, {{"weaponSupportHandOffset", {1, "a", 3}}}, File);
    }),
        "[json.exception.type_error.302] type must be number, but is string");

    Entity* driven = m_scene.createEntity("Driven");
    driven->attachComponent(std::make_unique<ThirdPersonController>(4, 0, nullptr, true));
    EXPECT_TRUE(save("ThirdPersonController", *driven, File).is_null());
}

// Sends the records through the public serializer and back from text, where the tests above call
// the codecs directly. The copy is a separate scene, and the entity is found there by its UUID,
// which the document must therefore preserve.
TEST_F(NativeRecordsTest, RecordsSurviveASceneDocument)
{
    m_entity->addComponent<Health>()->setMaxHealth(40.0f);
    auto* tp = m_entity->addComponent<ThirdPersonController>();
    tp->voiceProfile = "gruff";
    m_entity->addComponent<FirstPersonController>()->walkSpeed = 7.0f;
    const std::string text = SceneSerializer::SerializeScene(&m_scene);
    ASSERT_FALSE(text.empty());

    Scene copy("Copy");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&copy, text));
    Entity* loaded = copy.findEntity(m_entity->getUUID());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getComponent<Health>()->getMaxHealth(), 40.0f);
    EXPECT_EQ(loaded->getComponent<ThirdPersonController>()->voiceProfile, "gruff");
    EXPECT_EQ(loaded->getComponent<ThirdPersonController>()->meleeHitMask, -1);
    EXPECT_EQ(loaded->getComponent<FirstPersonController>()->walkSpeed, 7.0f);

    // The runtime save state carries only checkpoint records.
    const json state = json::parse(SceneSerializer::SerializeRuntimeSaveScene(&m_scene));
    EXPECT_EQ(state.size(), 5u);
    const json& components = state["entities"][0]["components"];
    EXPECT_TRUE(components.contains("Health"));
    EXPECT_TRUE(components.contains("FirstPersonController"));
    EXPECT_FALSE(components.contains("ThirdPersonController"));
    EXPECT_TRUE(components.contains("Transform")); // the first-person record restores it
    EXPECT_EQ(state["entities"][0]["restoreTransform"], true);
}

} // namespace
