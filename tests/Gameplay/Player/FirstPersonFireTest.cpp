/*
 * Drives the firing path of the first-person controller in a small physics scene: recoil, traces,
 * impact checks, damage hand-off, blood and the muzzle flash. The fixture installs an equipment
 * policy made of lambdas, so the controller asks the test for its answers and the test records
 * what the controller sends back. A shot runs from handleFire into the policy's `shot` entry and
 * on to `onShot`, where trace yields a contact number, prepare checks an impact for that contact
 * and commit delivers it. Policy entries and `onShot` must be in place before handleFire, and the
 * physics world is stepped after colliders are added so that traces meet them.
 */
#include "Gameplay/Shared/CreatureRooms.h"

#include "Gameplay/Damage/DamageModelAccess.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Damage/Health.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/NonFinite.h"
#include "Support/ScopedPolicyResolver.h"

#include "Gameplay/Damage/SkinnedCylinder.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kFrameStep;
using Solvarin::Testing::kNaN;
using FireShot = FirstPersonController::FireShot;

using CreatureRooms::addBox;

// Builds a recoil answer that acceptRecoil takes at small pitches, so a test can spoil one field
// at a time. The z offset is the one offset that gets a kick; the other two have a limit but stay
// at rest.
SVPlayerEquipmentRecoil kick(float pitch)
{
    SVPlayerEquipmentRecoil r {};
    r.pitchKick = pitch;
    r.pitchLimit = r.yawLimit = r.rollLimit = 0.5f;
    r.offsetKick[2] = 0.05f;
    r.offsetLimit[0] = r.offsetLimit[1] = r.offsetLimit[2] = 0.08f;
    r.angleRecovery = r.offsetRecovery = 10.0f;
    return r;
}

// `fourth` is the last of the four values and may be nonzero only together with `wound` 1. The
// defaults leave both at zero, so a test that cares about damage alone still gets an accepted
// impact.
SVFirstPersonImpact impact(float damage, float fourth = 0.0f, uint32_t wound = 0)
{
    return SVFirstPersonImpact {damage, {1.0f, 470.0f, 1.0f, fourth}, wound};
}

// A player looking down -z from about 2.6 m, a wall 6 m ahead. The policy's `shot` slot runs
// `onShot` with the shot the controller hands it, as a module's entry would.
struct Fire : ::testing::Test {
    // The start-up policy lookup comes back when the test ends.
    Testing::ScopedPolicyResolver resolver {nullptr};
    // The resolver installed in SetUp hands out a pointer to this very object, so a test that
    // swaps an entry after SetUp changes what the controller calls next. Declared before the
    // scene, it is also destroyed after it, and outlives the controller.
    FirstPersonController::EquipmentPolicy policy;
    Scene scene {"Fire"};
    PhysicsWorld& world = *scene.getPhysicsWorld();
    // One metre thick and centred at -0.5, so its top lies at y = 0.
    Entity* floor = addBox(scene, "Floor", {0, -0.5f, 0}, {40, 1, 40});
    Entity* player = scene.createEntity("Player");
    Entity* cameraEntity = scene.createEntity("Camera");
    Entity* wall = addBox(scene, "Wall", {0, 2, -6}, {10, 4, 0.5f});
    FirstPersonController* fp = nullptr;
    // Left empty, a shot still runs and is answered with 1, but traces nothing.
    std::function<void(FireShot&)> onShot;
    std::vector<SVFirstPersonWorldImpact> worldImpacts;
    std::vector<SVPlayerBloodContact> blood;
    int characterImpacts = 0;

    // The policy entries are filled before the service is named and OnCreate runs, so the
    // controller can find a complete policy from its first lookup on.
    void SetUp() override
    {
        // The input and scene managers are singletons shared by all tests in the process, so state
        // left by an earlier test is cleared before the controller reads it.
        InputManager::getInstance().clear();
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        player->getTransform()->setLocalPosition({0, 1.02f, 0});
        player->addComponent<CharacterController>()->radius = 0.4f;
        cameraEntity->getTransform()->setParent(player->getTransform(), false);
        cameraEntity->addComponent<Camera>();
        wall->getComponent<PhysicsCollider>()->surfaceId = PhysicsCollider::SurfaceType::Stone;
        fp = player->addComponent<FirstPersonController>();
        policy.entityHandle = [](const Entity& e) { return static_cast<uint64_t>(e.getUUID()); };
        policy.shot = [this](SVComponentHandle, const SVFirstPersonShotRequest&, FireShot& shot) {
            if (onShot)
                onShot(shot);
            return 1;
        };
        policy.worldImpact = [this](const SVFirstPersonWorldImpact& i) {
            worldImpacts.push_back(i);
            return 1;
        };
        policy.characterImpact = [this](const SVFirstPersonCharacterImpact&) {
            ++characterImpacts;
            return 1;
        };
        policy.bloodContact = [this](const SVPlayerBloodContact& b) {
            blood.push_back(b);
            return 1;
        };
        // The aliasing constructor pairs an empty owner with the address of `policy`. The shared
        // pointer owns nothing, so dropping its last copy does not try to delete a member of the
        // fixture.
        FirstPersonController::setEquipmentPolicyResolver([this](const std::string&, Entity&) {
            return std::shared_ptr<const FirstPersonController::EquipmentPolicy>(std::shared_ptr<void>(), &policy);
        });
        fp->setEquipmentSelectionService("Test.Policy");
        // The world is stepped once before OnCreate and a whole frame follows it, so a test starts
        // with colliders the physics world has taken in and a controller that has already updated.
        world.update(kFrameStep, false);
        fp->OnCreate();
        frame();
    }
    // Puts the singletons back for the tests that follow, since they outlive the fixture.
    void TearDown() override
    {
        InputManager::getInstance().clear();
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
    }
    // Updates the controller first and the physics after it. handleFire is called directly by the
    // tests, so the effect of a kick on the camera shows up in the OnUpdate of the next call here.
    void frame()
    {
        fp->OnUpdate(kFrameStep);
        world.update(kFrameStep, false);
    }
    // One shot whose module traces straight ahead, prepares `damage` and commits.
    uint32_t shootAhead(float damage = 35.0f)
    {
        // Stays 0 when the trace finds nothing. The lambda writes it by reference while handleFire
        // runs, so it is final at the return; the lambda left in `onShot` refers to locals of this
        // call and serves this one shot.
        uint32_t number = 0;
        onShot = [&](FireShot& shot) {
            SVFirstPersonContact c {};
            number = shot.trace({0, 0, -1}, 0.0f, c);
            // Contact numbers start at 1, so 0 can mean "no contact". A refused prepare skips the
            // commit but still returns the number.
            if (number != 0 && shot.prepare(number, impact(damage)) == 1)
                shot.commit(number);
        };
        fp->handleFire();
        return number;
    }
    Math::Quaternion cameraRotation() const { return cameraEntity->getTransform()->getLocalRotation(); }
};

// The fixture sets no `recoil` entry, so firing must count as a fire event and yet leave camera
// rotation, camera position and recoil state alone.
TEST_F(Fire, WithoutRecoilEntryTheViewStays)
{
    const Math::Quaternion before = cameraRotation();
    const Math::Vector3 position = cameraEntity->getTransform()->getLocalPosition();
    // The counter is static and keeps the shots of earlier tests, so it is compared with its value
    // from before the shot and not with 1.
    const uint64_t fired = FirstPersonController::s_FireEventCounter.load();
    fp->handleFire();
    frame();
    EXPECT_EQ(FirstPersonController::s_FireEventCounter.load(), fired + 1);
    EXPECT_EQ(fp->recoilState().pitch, 0.0f);
    EXPECT_NEAR(cameraRotation().x, before.x, 1e-6f);
    EXPECT_NEAR(cameraRotation().w, before.w, 1e-6f);
    EXPECT_NEAR(cameraEntity->getTransform()->getLocalPosition().z, position.z, 1e-6f);
}

// Kicks add up until a limit holds them, then decay exponentially at the recovery rate.
TEST_F(Fire, RecoilClampsToItsLimitsAndDecays)
{
    uint32_t lastSequence = 0;
    policy.recoil = [&](SVComponentHandle, uint32_t sequence, SVPlayerEquipmentRecoil& out) {
        lastSequence = sequence;
        out = kick(0.3f);
        return 1;
    };
    fp->triggerFireRecoil();
    EXPECT_FLOAT_EQ(fp->recoilState().pitch, 0.3f);
    fp->triggerFireRecoil();
    // Two kicks of 0.3 would make 0.6, and the z offset would reach 0.05 + 0.05 = 0.10; the limits
    // hold them at 0.5 and 0.08.
    EXPECT_FLOAT_EQ(fp->recoilState().pitch, 0.5f); // limit
    EXPECT_FLOAT_EQ(fp->recoilState().offset.z, 0.08f);
    // The sequence number handed to the module grows by one for each kick, starting at 1.
    EXPECT_EQ(lastSequence, 2u);

    // A rate of 10 over 0.1 s gives the factor exp(-1), about 0.368, so the pitch falls from 0.5
    // to about 0.184.
    fp->updateFireRecoil(0.1f);
    EXPECT_NEAR(fp->recoilState().pitch, 0.5f * std::exp(-1.0f), 1e-5f);
    // Remains below the snap thresholds become exactly 0.
    fp->updateFireRecoil(1.0f);
    // Another second multiplies by exp(-10) and leaves about 8e-6. Exponential decay alone would
    // not reach zero here, so the exact comparison shows that the remainder was snapped.
    EXPECT_EQ(fp->recoilState().pitch, 0.0f);
    EXPECT_EQ(fp->recoilState().offset.z, 0.0f);
}

// Checks the acceptance rules field by field, then shows that triggerFireRecoil keeps its state
// when the answer is refused or the module throws.
TEST_F(Fire, RecoilAnswersFailingATestChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void(SVPlayerEquipmentRecoil&)> spoil;
        bool accepted;
    };
    // The cases sit close to the bounds. 3.1416f is just above pi as a float and is refused, while
    // -3.14159265f rounds to minus pi itself and passes, so the kick bound is inclusive; so is the
    // upper rate bound of 120.
    const Case cases[] = {
        {"valid", [](SVPlayerEquipmentRecoil&) {}, true},
        {"pitch kick just above pi", [](SVPlayerEquipmentRecoil& r) { r.pitchKick = 3.1416f; }, false},
        {"yaw kick -pi", [](SVPlayerEquipmentRecoil& r) { r.yawKick = -3.14159265f; }, true},
        {"roll limit above pi", [](SVPlayerEquipmentRecoil& r) { r.rollLimit = 3.2f; }, false},
        {"negative limit", [](SVPlayerEquipmentRecoil& r) { r.pitchLimit = -0.1f; }, false},
        {"offset kick 2.01", [](SVPlayerEquipmentRecoil& r) { r.offsetKick[1] = 2.01f; }, false},
        {"offset limit NaN", [](SVPlayerEquipmentRecoil& r) { r.offsetLimit[0] = kNaN; }, false},
        {"angle rate 0.009", [](SVPlayerEquipmentRecoil& r) { r.angleRecovery = 0.009f; }, false},
        {"offset rate 120.5", [](SVPlayerEquipmentRecoil& r) { r.offsetRecovery = 120.5f; }, false},
        {"offset rate 120", [](SVPlayerEquipmentRecoil& r) { r.offsetRecovery = 120.0f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same accepted answer, which the "valid" row confirms, so a
        // refusal can come only from the one field that was spoiled.
        SVPlayerEquipmentRecoil r = kick(0.2f);
        c.spoil(r);
        EXPECT_EQ(FirstPersonController::acceptRecoil(r), c.accepted);
    }
    // A pitch kick of 4 is beyond pi. The answer is dropped as a whole and not clamped: even its
    // valid recovery rate of 10 must not show up in the state.
    policy.recoil = [](SVComponentHandle, uint32_t, SVPlayerEquipmentRecoil& out) {
        out = kick(4.0f);
        return 1;
    };
    fp->triggerFireRecoil();
    EXPECT_EQ(fp->recoilState().pitch, 0.0f);
    EXPECT_EQ(fp->recoilState().angleRate, 0.0f);
    // The explicit return type is needed because the body only throws; the lambda would otherwise
    // return void and not fit the entry. The exception must not leave triggerFireRecoil.
    policy.recoil = [](SVComponentHandle, uint32_t, SVPlayerEquipmentRecoil&) -> int32_t {
        throw std::runtime_error("module fault");
    };
    fp->triggerFireRecoil();
    EXPECT_EQ(fp->recoilState().pitch, 0.0f);
}

// A positive pitch kick raises the view. 0.3 rad lifts the forward vector by about sin(0.3) =
// 0.296, and asking for just 0.1 leaves room for the decay during the frame.
TEST_F(Fire, RecoilTurnsTheCameraOnTheNextFrame)
{
    policy.recoil = [](SVComponentHandle, uint32_t, SVPlayerEquipmentRecoil& out) {
        out = kick(0.3f);
        return 1;
    };
    const Math::Vector3 before = cameraEntity->getTransform()->forward();
    fp->handleFire();
    frame();
    EXPECT_GT(cameraEntity->getTransform()->forward().y, before.y + 0.1f);
}

// Pins the bounds of an impact: damage may be zero but not negative, the first value goes up to
// and including 1.5, and non-finite numbers are refused.
TEST_F(Fire, ImpactValueTests)
{
    struct Case {
        const char* name;
        SVFirstPersonImpact impact;
        bool accepted;
    };
    // The dependency runs one way: a nonzero fourth value needs the wound flag, but the flag may
    // stand with a fourth value of 0. The flag itself is either 0 or 1.
    const Case cases[] = {
        {"plain", impact(35), true},
        {"zero damage", impact(0), true},
        {"negative damage", impact(-1), false},
        {"fourth value without wound", impact(35, 0.3f, 0), false},
        {"fourth value with wound", impact(35, 0.3f, 1), true},
        {"wound without fourth", impact(35, 0.0f, 1), true},
        {"wound flag 2", impact(35, 0.0f, 2), false},
        {"first 1.5", {35, {1.5f, 470, 1, 0}, 0}, true},
        {"first past 1.5", {35, {1.51f, 470, 1, 0}, 0}, false},
        {"third past 1", {35, {1, 470, 1.01f, 0}, 0}, false},
        {"second infinite", {35, {1, std::numeric_limits<float>::infinity(), 1, 0}, 0}, false},
        {"damage NaN", impact(kNaN), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstPersonController::acceptImpact(c.impact), c.accepted);
    }
}

// A hit on a non-flesh collider without a character goes to the world impact entry alone.
TEST_F(Fire, WallShotIsAWorldImpactOfItsSurfaceWithoutBlood)
{
    ASSERT_EQ(shootAhead(), 1u);
    ASSERT_EQ(worldImpacts.size(), 1u);
    // The module receives the surface as a number; Stone, set on the wall in SetUp, arrives as 2.
    EXPECT_EQ(worldImpacts[0].surface, 2u);
    // The wall is 0.5 thick and centred at z = -6, so its near face lies at -6 + 0.25 = -5.75.
    EXPECT_NEAR(worldImpacts[0].point[2], -5.75f, 0.01f);
    EXPECT_TRUE(blood.empty());
    EXPECT_EQ(fp->shotCounter(), 1u);
    // One prepared impact, one count. The impact counter moves apart from the shot counter as soon
    // as a shot prepares none or several.
    EXPECT_EQ(fp->impactCounter(), 1u);
}

// The surface type alone decides between blood and world impact here. With no character behind the
// collider, the blood contact carries the handle 0 and the character entry is not called.
TEST_F(Fire, FleshColliderOfTheWorldBleedsWithoutDamage)
{
    wall->getComponent<PhysicsCollider>()->surfaceId = PhysicsCollider::SurfaceType::Flesh;
    ASSERT_EQ(shootAhead(), 1u);
    EXPECT_TRUE(worldImpacts.empty());
    ASSERT_EQ(blood.size(), 1u);
    EXPECT_EQ(blood[0].character, 0u);
    EXPECT_EQ(characterImpacts, 0);
}

// The box at z = -3 stands between the camera and the wall, so the ray ends on it. One commit both
// presents the hit and lowers the health.
TEST_F(Fire, CharacterShotPresentsAndApplies)
{
    Entity* zombie = addBox(scene, "Zombie", {0, 2, -3}, {1, 4, 0.5f});
    Health* health = zombie->addComponent<Health>();
    world.update(kFrameStep, false);
    ASSERT_EQ(shootAhead(35), 1u);
    EXPECT_EQ(characterImpacts, 1);
    ASSERT_EQ(blood.size(), 1u);
    EXPECT_EQ(blood[0].character, static_cast<uint64_t>(zombie->getUUID()));
    EXPECT_EQ(blood[0].shot, 1u);
    // Health starts at 100 by default, and 100 - 35 = 65.
    EXPECT_FLOAT_EQ(health->getCurrentHealth(), 65.0f);
    EXPECT_TRUE(worldImpacts.empty());
}

// The lethal flag is set by prepare, before any damage is applied, and compares the damage with
// the health at that moment: 99.9 against 100 is not lethal, 100 against 100 is.
TEST_F(Fire, LethalFlagAtExactlyTheCurrentHealth)
{
    Entity* zombie = addBox(scene, "Zombie", {0, 2, -3}, {1, 4, 0.5f});
    zombie->addComponent<Health>();
    world.update(kFrameStep, false);
    for (const auto& [damage, lethal] : {std::pair {99.9f, false}, std::pair {100.0f, true}}) {
        SCOPED_TRACE(damage);
        // The shot is prepared but not committed, so the health is still 100 in the second round.
        // Contact numbers start over with each shot, which is why both rounds expect contact 1.
        onShot = [&, damage = damage](FireShot& shot) {
            SVFirstPersonContact c {};
            ASSERT_EQ(shot.trace({0, 0, -1}, 0.0f, c), 1u);
            ASSERT_EQ(shot.prepare(1, impact(damage)), 1u);
            EXPECT_EQ(shot.contacts[0].context.lethal, lethal);
        };
        fp->handleFire();
    }
}

// Judges every impact into the shared event log.
struct JudgingModule : RegionalDamageModule {
    // Both pointers are borrowed from the test and must be set before the first impact is judged,
    // since judgeImpact reads through them.
    std::vector<std::string>* log = nullptr;
    const Health* health = nullptr;
    bool judgeImpact(const SVRegionalImpact& impact, SVRegionalImpactResult& out) override
    {
        // Logging the health at the time of judging lets the test tell whether the damage had
        // already been applied.
        log->push_back("judged " + std::to_string(static_cast<int>(impact.amount)) + " at health "
            + std::to_string(static_cast<int>(health->getCurrentHealth())));
        out = {1.0f, 0.5f, 0.0f, 0, nullptr, 0, 0};
        return true;
    }
    bool mobility(SVRegionalMobility&) override { return true; }
    void recover() override {}
    void update(float) override {}
    void dismembered(uint32_t, uint32_t, uint32_t) override {}
    bool classify(float, float, uint32_t&) override { return false; }
    bool impactSound(const SVRegionalImpactSound&) override
    {
        log->push_back("sound");
        return true;
    }
};

// These sit at namespace scope so that the resolver lambda can reach them without capturing
// anything.
RegionalDamageRuntime* s_runtime = nullptr;
const Entity* s_runtimeEntity = nullptr;

// Fixes the order of a commit through one shared log: presentation at the old health, then the
// damage, then a single judgement by the runtime at the new health.
TEST_F(Fire, CommitPresentsAppliesThenHandsTheRevisionToTheRuntimeOnce)
{
    Entity* zombie = addBox(scene, "Zombie", {0, 2, -3}, {1, 4, 0.5f});
    Health* health = zombie->addComponent<Health>();
    std::vector<std::string> log;
    auto module = std::make_unique<JudgingModule>();
    module->log = &log;
    module->health = health;
    SVRegionalDamageState state {0, {1, 1, 1, 1, 1, 1}, 1, 0, 0, {}, 0, 0, 0};
    RegionalDamageRuntime runtime(zombie, 7, std::move(module), &state, nullptr, nullptr);
    runtime.bindDependencies(); // as its owner does when it starts
    s_runtime = &runtime;
    s_runtimeEntity = zombie;
    // The resolver is global while the runtime is a local of this test, so the previous resolver
    // is kept and put back once the shot is over.
    const DamageModelAccess::Resolver previous = DamageModelAccess::resolver();
    DamageModelAccess::installResolver(
        [](const Entity* e) { return e == s_runtimeEntity ? s_runtime : nullptr; });
    // This and the next entry replace those of the fixture, so `characterImpacts` and `blood` stay
    // empty here and the log takes their place.
    policy.characterImpact = [&](const SVFirstPersonCharacterImpact&) {
        log.push_back("character impact at health " + std::to_string(static_cast<int>(health->getCurrentHealth())));
        return 1;
    };
    policy.bloodContact = [&](const SVPlayerBloodContact&) {
        log.push_back("blood contact");
        return 1;
    };
    world.update(kFrameStep, false);

    // 9 is neither of the answers expected below, so a check that still finds it shows that the
    // call did not happen.
    uint32_t audioNow = 9, audioDeferred = 9, audioOther = 9, runtimeEntity = 0;
    onShot = [&](FireShot& shot) {
        SVFirstPersonContact c {};
        ASSERT_EQ(shot.trace({0, 0, -1}, 0.0f, c), 1u);
        // Stores the comparison as 0 or 1, to be checked after the shot.
        runtimeEntity = c.runtimeEntity == static_cast<uint64_t>(zombie->getUUID());
        EXPECT_EQ(shot.impactAudio(1, 1), 0u); // not prepared yet
        ASSERT_EQ(shot.prepare(1, impact(35)), 1u);
        // Kind 3 is refused with 0 and must leave no trace in the log; it is tried first so that
        // kind 1 afterwards still plays.
        audioOther = shot.impactAudio(1, 3);
        // Kind 1 plays at once, before the commit, and that is why "sound" heads the log.
        audioNow = shot.impactAudio(1, 1);
        ASSERT_EQ(shot.commit(1), 1u);
        // Kind 2, asked after the commit, is accepted with 1 but adds no second "sound" to the
        // log.
        audioDeferred = shot.impactAudio(1, 2);
        EXPECT_GE(runtime.audioCooldown, 0.1f);
    };
    fp->handleFire();
    // A second "judged" entry in the log would mean that the same damage had been handed over
    // twice.
    runtime.update(kFrameStep); // the runtime's own pass finds the revision known
    DamageModelAccess::installResolver(previous);

    // The sound played at once keeps the judged impact's own sound back.
    EXPECT_EQ(log, (std::vector<std::string> {"sound", "character impact at health 100", "blood contact", "judged 35 at health 65"}));
    EXPECT_EQ(runtimeEntity, 1u);
    EXPECT_EQ(audioOther, 0u);
    EXPECT_EQ(audioNow, 1u);
    EXPECT_EQ(audioDeferred, 1u);
    EXPECT_EQ(runtime.lastAudioImpactId, 1u);
}

// The rupture names the skinned mesh and bone nearest the hit among the hit entity's subtree.
TEST_F(Fire, BloodRuptureNamesTheBoneNearestTheHit)
{
    // Overwritten on each call, so together with `calls` it shows what the latest rupture carried.
    SVFirstPersonBloodRupture sent {};
    int calls = 0;
    policy.bloodRupture = [&](const SVFirstPersonBloodRupture& r) {
        sent = r;
        ++calls;
        return 1;
    };
    // An arm standing up +Y at its entity: "LeftArm" at 0, "LeftForeArm" at 1, "LeftHand" at 1.5.
    const auto addArm = [&](Entity* parent, const char* name, Math::Vector3 at) {
        Entity* e = scene.createEntity(name);
        e->getTransform()->setParent(parent->getTransform(), false);
        e->getTransform()->setLocalPosition(at);
        auto* renderer = e->addComponent<SkinnedMeshRenderer>();
        // The skeleton is set before the bone matrices are sized below, because their number comes
        // from it.
        renderer->setSkeleton(TestMeshes::armSkeleton(1.0f));
        renderer->setMesh(TestMeshes::skinnedCylinder(8, 4, 2.0f, 1.0f));
        // One identity matrix per bone, set by hand since no animation runs here, keeps the arm in
        // the pose described above.
        renderer->boneMatrices.assign(renderer->skeleton->bones.size(), Math::Matrix4x4(1.0f));
        return renderer;
    };
    // A chain of `length` empty entities under `parent`; returns its last link.
    const auto chain = [&](Entity* parent, int length) {
        // Moving `parent` on to the new link makes each link the child of the one before. A length
        // of 0 would hand back the entity passed in.
        for (int i = 0; i < length; ++i) {
            Entity* link = scene.createEntity("Link");
            link->getTransform()->setParent(parent->getTransform(), false);
            parent = link;
        }
        return parent;
    };
    struct Case {
        const char* name;
        std::function<const SkinnedMeshRenderer*(Entity* hit)> build; // the mesh expected, or null
        int32_t bone;
    };
    const std::vector<Case> cases = {
        {"nearest bone of the nearer of two meshes",
            [&](Entity* hit) {
                addArm(hit, "Far", {3, 0, 0});
                return addArm(hit, "Near", {0, 0, 0});
            },
            2},
        {"nothing skinned under the hit", [&](Entity* hit) { return chain(hit, 2), nullptr; }, -1},
        {"a skinned mesh without skeleton",
            [&](Entity* hit) {
                // The skeleton is taken away only after addArm is done, since addArm counts its
                // bones.
                addArm(hit, "Bare", {})->setSkeleton(nullptr);
                return nullptr;
            },
            -1},
        {"a mesh flattened to zero scale",
            [&](Entity* hit) {
                // A zero scale collapses the mesh to a point, and its world matrix then has no
                // inverse. The search has to pass over such a mesh and not name it.
                addArm(hit, "Flat", {})->getEntity()->getTransform()->setLocalScale({0, 0, 0});
                return nullptr;
            },
            -1},
        // The hit, 126 links and the mesh are 128 transforms; one more link puts the mesh past the walk.
        {"mesh as the 128th transform", [&](Entity* hit) { return addArm(chain(hit, 126), "Deep", {}); }, 2},
        {"mesh as the 129th transform",
            [&](Entity* hit) {
                addArm(chain(hit, 127), "Deeper", {});
                return nullptr;
            },
            -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* hit = scene.createEntity("Hit");
        hit->getTransform()->setLocalPosition({0, 0, -20});
        const SkinnedMeshRenderer* expected = c.build(hit);
        BallisticImpactContext ctx;
        // At height 1.1 the point is 0.1 from "LeftForeArm" at 1 and 0.4 from "LeftHand" at 1.5,
        // so the forearm, bone 2, is expected.
        ctx.point = {-0.05f, 1.1f, -20}; // on the left, where the arm group is searched
        ctx.region = 3;
        SVPlayerBloodContact blood {};
        blood.size = sizeof(blood);
        blood.region = 3;
        calls = 0;
        // Called directly, without a shot, so the context and the contact are filled in by hand.
        // It must succeed even when no bone is found: the module is still told once, with bone -1
        // and zero handles.
        ASSERT_TRUE(fp->presentBloodRupture(ctx, blood, hit));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(sent.contact.region, 3);
        EXPECT_EQ(sent.bone, c.bone);
        EXPECT_EQ(sent.meshComponent, expected ? expected->getInstanceId() : 0u);
        EXPECT_EQ(sent.meshEntity, expected ? static_cast<uint64_t>(expected->getEntity()->getUUID()) : 0u);
        scene.destroyEntity(hit);
    }
}

TEST_F(Fire, TraceSkipsTheShootersBodyAndChildren)
{
    // A collider on a child of the body, right in front of the camera.
    Entity* arms = addBox(scene, "Arms", {0, 1.6f, -0.6f}, {0.5f, 0.5f, 0.3f});
    // With `false` the local numbers are kept and now count from the player: 1.02 + 1.6 puts the
    // box at about 2.62, the height of the camera.
    arms->getTransform()->setParent(player->getTransform(), false);
    world.update(kFrameStep, false);
    onShot = [&](FireShot& shot) {
        SVFirstPersonContact c {};
        ASSERT_EQ(shot.trace({0, 0, -1}, 0.0f, c), 1u);
        // Contact n is stored at index n - 1, so the first trace is found at contacts[0] and the
        // second, below, at contacts[1].
        EXPECT_EQ(shot.contacts[0].context.hitEntity, wall);
        // Straight down only the floor and the own body lie ahead.
        ASSERT_EQ(shot.trace({0, -1, 0}, 0.0f, c), 2u);
        EXPECT_EQ(shot.contacts[1].context.hitEntity, floor);
    };
    fp->handleFire();
}

// A radius above zero lets a trace that misses as a ray try again as a sphere; a radius out of
// range makes the trace fail.
TEST_F(Fire, SphereFallbackAndRadiusBounds)
{
    // A thin post just beside the ray: missed by the ray, caught by a 0.3 m sphere.
    const float height = cameraEntity->getTransform()->getPosition().y;
    // The post spans x from 0.20 to 0.30. A ray at x = 0 passes it by 0.20, which a sphere of
    // radius 0.3 covers.
    addBox(scene, "Post", {0.25f, height, -3}, {0.1f, 0.1f, 0.1f});
    // With the wall in place the plain ray would hit it, and the radius 0 case could not expect a
    // miss.
    scene.destroyEntity(wall);
    world.update(kFrameStep, false);
    struct Case {
        float radius;
        uint32_t number;
    };
    onShot = [&](FireShot& shot) {
        // 10.5, -0.1 and NaN are refused as radii. The post is within reach of a sphere of 10.5,
        // so that 0 comes from the bound and not from a miss.
        for (const Case c : {Case {0.0f, 0u}, Case {0.3f, 1u}, Case {10.5f, 0u}, Case {-0.1f, 0u}, Case {kNaN, 0u}}) {
            SCOPED_TRACE(c.radius);
            SVFirstPersonContact out {};
            // A marker no failed trace may leave behind: reading 0 afterwards shows that the
            // output was cleared and not just left alone.
            out.region = 77;
            EXPECT_EQ(shot.trace({0, 0, -1}, c.radius, out) != 0, c.number != 0);
            if (c.number == 0) {
                EXPECT_EQ(out.region, 0u); // zeroed on a failure
            }
        }
    };
    fp->handleFire();
}

// Walks one contact through its states: traced, prepared once, committed once. A step taken twice
// or out of order answers 0 and changes nothing.
TEST_F(Fire, ContactNumbersAndSecondPrepareOrCommit)
{
    onShot = [&](FireShot& shot) {
        SVFirstPersonContact c {};
        // The same ray hits the same wall each time, yet every trace takes a new number; contacts
        // are not merged. The 32 slots are then full.
        for (uint32_t i = 1; i <= FireShot::kMaxContacts; ++i)
            ASSERT_EQ(shot.trace({0, 0, -1}, 0.0f, c), i);
        EXPECT_EQ(shot.trace({0, 0, -1}, 0.0f, c), 0u); // the 33rd
        EXPECT_EQ(c.contact, 0u);
        // Valid numbers run from 1 to 32, so 0 and 33 are the nearest ones outside at either end.
        for (const uint32_t bad : {0u, 33u}) {
            EXPECT_EQ(shot.prepare(bad, impact(1)), 0u);
            EXPECT_EQ(shot.commit(bad), 0u);
            EXPECT_EQ(shot.impactAudio(bad, 1), 0u);
        }
        EXPECT_EQ(shot.commit(1), 0u); // not prepared
        // Refused for its fourth value without a wound flag. The refusal does not use up the
        // contact, so the next prepare on it succeeds.
        EXPECT_EQ(shot.prepare(1, impact(1, 0.3f, 0)), 0u);
        EXPECT_EQ(shot.prepare(1, impact(1)), 1u);
        EXPECT_EQ(shot.prepare(1, impact(1)), 0u);
        EXPECT_EQ(shot.commit(1), 1u);
        EXPECT_EQ(shot.commit(1), 0u);
        EXPECT_EQ(shot.prepare(32, impact(1)), 1u);
        // Impact ids are drawn by accepted prepares alone. Contact 1 took id 1, the refused calls
        // took none, and contact 32 therefore gets 2.
        EXPECT_EQ(shot.contacts[31].context.impactId, 2u);
        // No damage runtime on a wall: no impact audio of either kind.
        EXPECT_EQ(shot.impactAudio(1, 1), 0u);
        EXPECT_EQ(shot.impactAudio(1, 2), 0u);
    };
    fp->handleFire();
    // Contact 1 is the only one committed; contact 32 was prepared but not delivered, so it
    // reaches no entry.
    EXPECT_EQ(worldImpacts.size(), 1u);
}

// Tuning values supplied by the module travel into the request, and the range also limits the
// traces made from the shot.
TEST_F(Fire, ShotRequestCarriesAimTuningAndCounters)
{
    policy.tuning = [](SVPlayerEquipmentTuning& t) {
        t = {0.2f, 3.0f, 40.0f, 0xFFFFFFFFu, 0u};
        return 1;
    };
    std::vector<SVFirstPersonShotRequest> requests;
    policy.shot = [&](SVComponentHandle, const SVFirstPersonShotRequest& request, FireShot& shot) {
        requests.push_back(request);
        SVFirstPersonContact c {};
        // The wall lies 5.75 m ahead, beyond this tuning's 3 m range.
        EXPECT_EQ(shot.trace({0, 0, -1}, 0.0f, c), 0u);
        return 1;
    };
    fp->handleFire();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NEAR(requests[0].aim[2], -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(requests[0].range, 3.0f);
    EXPECT_FLOAT_EQ(requests[0].strength, 40.0f);
    // The request carries the counter as it stands before the shot; nothing has been prepared yet,
    // so it is 0.
    EXPECT_EQ(requests[0].impactCounter, 0u);
    // The shot counts although its trace found nothing.
    EXPECT_EQ(fp->shotCounter(), 1u);

    policy.shot = nullptr; // no entry: nothing is resolved, nothing counted
    fp->handleFire();
    EXPECT_EQ(fp->shotCounter(), 1u);
}

// Gives an answer that passes acceptMuzzle with a duration of 0.1, as the base that the table of
// refusals spoils field by field.
SVFirstPersonMuzzle flashOf(float duration)
{
    return SVFirstPersonMuzzle {{2.0f, 1.0f, 0.5f}, {0.1f, 0.1f}, 0.0f, duration, 1.0f, 0.0f, 0u, 1u};
}

// A pistol under the camera whose muzzle anchor "Tip" sits at `tipLocal` in camera space.
struct Muzzle : Fire {
    Entity* pistol = scene.createEntity("Pistol");
    Entity* tip = scene.createEntity("Tip");
    // Read each time the flash is asked for, so a test may change it after arm().
    SVFirstPersonMuzzle answer = flashOf(0.1f);
    std::vector<SVPlayerEffectSample> effects;

    // Hangs the tip under the pistol and the pistol under the camera, then fills the entries. The
    // weapon binding comes last because applying it makes the controller look up the muzzle
    // through those entries.
    void arm(Math::Vector3 tipLocal)
    {
        pistol->getTransform()->setParent(cameraEntity->getTransform(), false);
        tip->getTransform()->setParent(pistol->getTransform(), false);
        tip->getTransform()->setLocalPosition(tipLocal);
        // Turns a handle back into its entity, the reverse of `entityHandle` in SetUp, which makes
        // handles out of UUIDs.
        policy.resolveEntity = [this](uint64_t handle) { return scene.findEntity(UUID(handle)); };
        policy.muzzleBinding = [this](SVComponentHandle, SVFirstPersonMuzzleBinding& out) {
            out = {static_cast<uint64_t>(pistol->getUUID()), static_cast<uint64_t>(tip->getUUID()), 0, {}};
            return 1;
        };
        policy.muzzleFlash = [this](SVComponentHandle, uint32_t, SVFirstPersonMuzzle& out) {
            out = answer;
            return 1;
        };
        policy.effect = [this](const SVPlayerEffectSample& sample) {
            // Samples of other kinds are answered but not kept, so the size of `effects` counts
            // kind 4 alone.
            if (sample.kind == 4)
                effects.push_back(sample);
            return 1;
        };
        fp->applyProjectWeaponBinding({static_cast<uint64_t>(pistol->getUUID()), 5});
    }
    // Null until a flash has been accepted, because the entity is created by the shot and not by
    // arm().
    Light* flashLight() const
    {
        Entity* flash = scene.findEntityByName("MuzzleFlash");
        return flash ? flash->getComponent<Light>() : nullptr;
    }
};

TEST_F(Muzzle, FlashLightsAtTheAnchorAndFadesOverItsDuration)
{
    arm({0.0f, 0.0f, -0.4f});
    ASSERT_NE(fp->muzzleAnchor(), 0u);
    fp->handleFire();
    Entity* flash = scene.findEntityByName("MuzzleFlash");
    ASSERT_NE(flash, nullptr);
    EXPECT_TRUE(flash->isTransient());
    // The flash hangs from the player and not from the weapon, so its world position is what gets
    // compared with the tip below.
    EXPECT_EQ(flash->getTransform()->getParent(), player->getTransform());
    Light* light = flashLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->type, Light::Type::Point);
    EXPECT_FALSE(light->castsShadows);
    EXPECT_FLOAT_EQ(light->range, 2.0f);
    EXPECT_FLOAT_EQ(light->color.x, 2.0f);
    EXPECT_FLOAT_EQ(light->intensity, 6.5f);
    const Math::Vector3 at = flash->getTransform()->getPosition();
    const Math::Vector3 expected = tip->getTransform()->getPosition();
    EXPECT_NEAR((at - expected).length(), 0.0f, 1e-4f);
    ASSERT_EQ(effects.size(), 1u);
    // The sample carries raw bytes, copied out as six floats: position in 0 to 2, direction in 3
    // to 5.
    float data[6];
    std::memcpy(data, effects[0].data, sizeof(data));
    EXPECT_NEAR(data[2], expected.z, 1e-4f);
    EXPECT_NEAR(data[5], -1.0f, 1e-4f); // the camera's forward
    uint32_t flag = 0;
    std::memcpy(&flag, effects[0].reserved + 4, sizeof(flag));
    EXPECT_EQ(flag, 1u);

    fp->fadeMuzzleFlash(0.05f); // half the duration left: a quarter of the light
    // The fade goes with the square of the time left: (0.05 / 0.1)^2 = 0.25, so 6.5 falls to
    // 1.625.
    EXPECT_NEAR(light->intensity, 6.5f * 0.25f, 1e-4f);
    fp->fadeMuzzleFlash(0.05f);
    // At the end of the duration the light is exactly dark, but its entity stays and is used again
    // by the next shot.
    EXPECT_EQ(light->intensity, 0.0f);
    fp->handleFire(); // one flash entity for the player's life
    EXPECT_EQ(flash, scene.findEntityByName("MuzzleFlash"));
    EXPECT_FLOAT_EQ(light->intensity, 6.5f);
}

// 20 to the side at a depth of 1 is about 87 degrees off the view axis. The flash entity is still
// created, but its light stays at 0.
TEST_F(Muzzle, OffScreenMuzzleLeavesTheLightDark)
{
    arm({20.0f, 0.0f, -1.0f}); // far right of the view
    fp->handleFire();
    ASSERT_NE(flashLight(), nullptr);
    EXPECT_EQ(flashLight()->intensity, 0.0f);
}

TEST_F(Muzzle, MuzzleAnswersFailingATestLightNothing)
{
    struct Case {
        const char* name;
        std::function<void(SVFirstPersonMuzzle&)> spoil;
        bool accepted;
    };
    // 16 passes and 17 fails for a colour, so its upper bound lies between them with 16 allowed.
    // Width and duration must both be above zero.
    const Case cases[] = {
        {"valid", [](SVFirstPersonMuzzle&) {}, true},
        {"colour 16", [](SVFirstPersonMuzzle& m) { m.color[2] = 16.0f; }, true},
        {"colour 17", [](SVFirstPersonMuzzle& m) { m.color[1] = 17.0f; }, false},
        {"width 0", [](SVFirstPersonMuzzle& m) { m.size[0] = 0.0f; }, false},
        {"rotation 7", [](SVFirstPersonMuzzle& m) { m.rotation = 7.0f; }, false},
        {"duration 0", [](SVFirstPersonMuzzle& m) { m.duration = 0.0f; }, false},
        {"duration 1.01", [](SVFirstPersonMuzzle& m) { m.duration = 1.01f; }, false},
        {"strength 17", [](SVFirstPersonMuzzle& m) { m.strength = 17.0f; }, false},
        {"blend 1.1", [](SVFirstPersonMuzzle& m) { m.blend = 1.1f; }, false},
        {"texture 3", [](SVFirstPersonMuzzle& m) { m.texture = 3; }, false},
        {"flag 2", [](SVFirstPersonMuzzle& m) { m.flag = 2; }, false},
        {"NaN red", [](SVFirstPersonMuzzle& m) { m.color[0] = kNaN; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVFirstPersonMuzzle m = flashOf(0.1f);
        c.spoil(m);
        EXPECT_EQ(FirstPersonController::acceptMuzzle(m), c.accepted);
    }
    arm({0.0f, 0.0f, -0.4f});
    // Sends one refused answer through a real shot: no flash entity is created and no effect
    // sample goes out.
    answer.color[0] = 17.0f;
    fp->handleFire();
    EXPECT_EQ(scene.findEntityByName("MuzzleFlash"), nullptr);
    EXPECT_TRUE(effects.empty());
}

// A tip that is not a descendant of the weapon root cannot serve as its anchor, so the root takes
// its place. arm() is not used here because it would put the tip under the pistol.
TEST_F(Muzzle, AnchorOutsideTheWeaponFallsBackToTheRoot)
{
    tip->getTransform()->setParent(nullptr, false);
    policy.resolveEntity = [this](uint64_t handle) { return scene.findEntity(UUID(handle)); };
    policy.muzzleBinding = [this](SVComponentHandle, SVFirstPersonMuzzleBinding& out) {
        out = {static_cast<uint64_t>(pistol->getUUID()), static_cast<uint64_t>(tip->getUUID()), 0, {}};
        return 1;
    };
    fp->applyProjectWeaponBinding({static_cast<uint64_t>(pistol->getUUID()), 5});
    EXPECT_EQ(fp->muzzleAnchor(), static_cast<uint64_t>(pistol->getUUID()));
    policy.muzzleBinding = [](SVComponentHandle, SVFirstPersonMuzzleBinding& out) {
        out = {0, 0, 0, {}};
        return 1;
    };
    // Makes the controller ask for the binding again, so the zero handles replace the anchor found
    // before.
    fp->refreshWeaponPresentation();
    EXPECT_EQ(fp->muzzleAnchor(), 0u); // no root: no muzzle
}

// Muzzle textures from a fake catalog: ids starting "Pistol." load; every share answers 41.
struct SpriteServices {
    // Static so that the captureless fakes can write to them. They outlive each instance, which is
    // why the constructor empties them.
    static inline std::vector<std::string> shared, released;
    // Initialised before the constructor body runs, so it holds the services in use before the
    // fakes replace them. The destructor puts them back, even when a failed ASSERT leaves the test
    // early.
    FirstPersonController::FireServices saved = FirstPersonController::fireServices();
    SpriteServices()
    {
        shared.clear();
        released.clear();
        // Starts from a copy, so services that are not faked keep working as before.
        FirstPersonController::FireServices fake = saved;
        fake.loadMuzzleTexture = [](uint64_t, const char* id) {
            // rfind with position 0 can match at the very start alone, which makes it a prefix
            // test.
            return std::string(id).rfind("Pistol.", 0) == 0 ? std::make_shared<Texture2D>() : nullptr;
        };
        fake.shareTexture = [](uint64_t owner, const std::shared_ptr<Texture2D>&) -> uint64_t {
            shared.push_back(std::to_string(owner));
            return 41;
        };
        fake.releaseTexture = [](uint64_t, uint64_t resource) { released.push_back(std::to_string(resource)); };
        FirstPersonController::setFireServices(fake);
    }
    ~SpriteServices() { FirstPersonController::setFireServices(saved); }
};

TEST_F(Muzzle, SpriteIsSharedDrawnAndClearedWithTheFlash)
{
    SpriteServices services;
    std::vector<const SVFirstPersonSprite*> calls;
    std::vector<SVFirstPersonSprite> drawn;
    // A null sprite is the signal to clear. `calls` keeps the pointers just to tell null from
    // non-null, while `drawn` copies the contents, since the pointer need not stay valid after the
    // call.
    policy.sprite = [&](const SVFirstPersonSprite* sprite) {
        calls.push_back(sprite);
        if (sprite)
            drawn.push_back(*sprite);
        return 1;
    };
    struct Case {
        const char* texture;
        bool published;
    };
    // An id the catalog refuses (a file outside the project, say) leaves nothing to draw.
    for (const Case c : {Case {"Outside.Flash", false}, Case {"Pistol.Flash", true}}) {
        SCOPED_TRACE(c.texture);
        calls.clear();
        drawn.clear();
        arm({0.0f, 0.0f, -0.4f});
        // Replaces the binding that arm() has just set with one that also names a texture, and the
        // refresh below makes the controller take it up.
        policy.muzzleBinding = [&, id = c.texture](SVComponentHandle, SVFirstPersonMuzzleBinding& out) {
            out = {static_cast<uint64_t>(pistol->getUUID()), static_cast<uint64_t>(tip->getUUID()), 0,
                {id, nullptr, nullptr}};
            return 1;
        };
        fp->refreshWeaponPresentation();
        fp->handleFire();
        EXPECT_EQ(fp->spritePublished(), c.published);
        if (!c.published) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].texture, 41u);
        EXPECT_EQ(drawn[0].camera, static_cast<uint64_t>(cameraEntity->getUUID()));
        // The tip lies at x = 0 straight ahead of the camera, which is the middle of the screen at
        // 0.5.
        EXPECT_NEAR(drawn[0].position[0], 0.5f, 1e-3f);
        EXPECT_NEAR(drawn[0].position[1], 0.5f, 0.1f);
        EXPECT_FLOAT_EQ(drawn[0].extent[0], 0.1f); // full flash: size scale 1
        EXPECT_EQ(SpriteServices::shared.size(), 1u);
        fp->fadeMuzzleFlash(0.05f);
        ASSERT_EQ(drawn.size(), 2u);
        // The sprite grows as the light fades. With half the duration gone the scale is 1 + 0.18 *
        // 0.5 = 1.09, so the width goes from 0.1 to 0.109.
        EXPECT_NEAR(drawn[1].extent[0], 0.1f * (1.0f + 0.18f * 0.5f), 1e-5f);
        EXPECT_EQ(SpriteServices::shared.size(), 1u); // the same texture stays shared
        fp->fadeMuzzleFlash(0.05f);
        EXPECT_FALSE(fp->spritePublished());
        ASSERT_FALSE(calls.empty());
        // The last call is the clearing one, so no stale sprite stays on screen after the flash.
        EXPECT_EQ(calls.back(), nullptr);
    }
}

// The vertices furthest along the direction from the centre to the anchor decide the tip, not the
// anchor's own position.
TEST(FireMuzzle, TipLiesOnTheExtremeVerticesAlongTheAnchor)
{
    // A barrel along -z (z from -1 to 0.2), a grip below; the anchor sits past the barrel's end.
    std::vector<Math::Vector3> vertices;
    // 41 rings of two vertices, 0.03 apart, run from z = 0.2 down to z = -1.
    for (int i = 0; i <= 40; ++i) {
        const float z = 0.2f - 1.2f * static_cast<float>(i) / 40.0f;
        for (const float x : {-0.03f, 0.03f})
            vertices.push_back({x, 0.05f, z});
    }
    vertices.push_back({0.0f, -0.3f, 0.1f});
    const Math::Vector3 centre {0.0f, -0.1f, -0.4f};
    Math::Vector3 tip;
    // Past the end of the 83 vertices, so it has to be overwritten before it can serve as an index
    // below.
    uint32_t vertex = 999;
    ASSERT_TRUE(FirstPersonController::findMuzzleTip(vertices, centre, {0.0f, 0.0f, -1.2f}, tip, vertex));
    const float extent = 1.2f;
    // The tolerance of 0.015 * 1.2 = 0.018 is smaller than the 0.03 between rings, so only the
    // last ring satisfies it.
    EXPECT_NEAR(tip.z, -1.0f, 0.015f * extent);
    // The end vertices sit at x = -0.03 and 0.03, so an x of 0 lies between them: the tip is a
    // point of its own, while `vertex` names a real vertex near it.
    EXPECT_NEAR(tip.x, 0.0f, 1e-5f);
    EXPECT_NEAR(vertices[vertex].z, -1.0f, 0.015f * extent);

    // The same mesh aimed by an anchor along +x takes the +x side.
    ASSERT_TRUE(FirstPersonController::findMuzzleTip(vertices, centre, {2.0f, 0.0f, -0.4f}, tip, vertex));
    EXPECT_NEAR(tip.x, 0.03f, 1e-5f);
    // Without vertices there is no tip, and the call answers false.
    EXPECT_FALSE(FirstPersonController::findMuzzleTip({}, centre, {0, 0, -1}, tip, vertex));
}

TEST(FireMuzzle, SpriteOnlyStrictlyInsideTheScreenMargin)
{
    struct Case {
        float u, v;
        bool drawn;
    };
    // Both ends are exclusive: -0.2 and 1.2 are refused, -0.19 and 1.1 pass. The rule holds for u
    // and v alike, and a NaN counts as off screen.
    for (const Case c : {Case {1.1f, 0.5f, true}, Case {1.3f, 0.5f, false}, Case {1.2f, 0.5f, false},
             Case {-0.2f, 0.5f, false}, Case {-0.19f, 0.5f, true}, Case {0.5f, 1.2f, false},
             Case {0.5f, kNaN, false}}) {
        SCOPED_TRACE(testing::Message() << c.u << "," << c.v);
        EXPECT_EQ(FirstPersonController::muzzleOnScreen(c.u, c.v), c.drawn);
    }
}

} // namespace
