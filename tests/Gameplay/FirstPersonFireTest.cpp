/*
 * Fires a first-person controller at box colliders and checks the contacts, recoil, impacts and
 * blood that come out. The Fire fixture installs an equipment policy through a static resolver, so
 * handleFire calls back into lambdas that run the test's own shot or record what is reported.
 * Within a shot the order is trace, which numbers a contact, then prepare, which fixes its impact
 * values, then commit, which applies and reports it. Recoil runs beside this: a trigger asks the
 * policy for a kick, and later updates let it decay. The validation and muzzle checks call static
 * functions directly.
 */
#include "Gameplay/FirstPersonController.h"
#include "Gameplay/Health.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Camera.h"
#include "Scene/Components/CharacterController.h"
#include "Scene/Components/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using FireShot = FirstPersonController::FireShot;

// The position is the box's centre and the size its full edge lengths. Tests that add or remove a
// box run world.update before they shoot.
Entity* addBox(Scene& scene, const std::string& name, Math::Vector3 position, Math::Vector3 size)
{
    Entity* e = scene.createEntity(name);
    e->getTransform()->setLocalPosition(position);
    e->addComponent<PhysicsCollider>()->setSize(size);
    return e;
}

// Two kicks overrun the limits on purpose: the z offset would reach 0.05 + 0.05 = 0.10 and is held
// at 0.08.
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

// The fourth value is accepted only together with a wound flag of 1, so the defaults leave both at
// 0.
SVFirstPersonImpact impact(float damage, float fourth = 0.0f, uint32_t wound = 0)
{
    return SVFirstPersonImpact {damage, {1.0f, 470.0f, 1.0f, fourth}, wound};
}

// A player looking down -z from about 2.6 m, a wall 6 m ahead. The policy's `shot` slot runs
// `onShot` with the shot the controller hands it, as a module's entry would.
struct Fire : ::testing::Test {
    // The controller gets a pointer to this very object, so a test can replace a slot after SetUp
    // and the next call uses it.
    FirstPersonController::EquipmentPolicy policy;
    Scene scene {"Fire"};
    // Members are initialised in the order they are declared, so the scene has to stand before
    // this reference and before the entities created from it.
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* floor = addBox(scene, "Floor", {0, -0.5f, 0}, {40, 1, 40});
    Entity* player = scene.createEntity("Player");
    Entity* cameraEntity = scene.createEntity("Camera");
    Entity* wall = addBox(scene, "Wall", {0, 2, -6}, {10, 4, 0.5f});
    FirstPersonController* fp = nullptr;
    // May stay empty: the shot slot then still answers 1 and the shot makes no contact.
    std::function<void(FireShot&)> onShot;
    std::vector<SVFirstPersonWorldImpact> worldImpacts;
    std::vector<SVPlayerBloodContact> blood;
    int characterImpacts = 0;

    void SetUp() override
    {
        InputManager::getInstance().clear();
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        player->getTransform()->setLocalPosition({0, 1.02f, 0});
        player->addComponent<CharacterController>()->radius = 0.4f;
        cameraEntity->getTransform()->setParent(player->getTransform(), false);
        cameraEntity->addComponent<Camera>();
        wall->getComponent<PhysicsCollider>()->surfaceId = PhysicsCollider::SurfaceType::Stone;
        fp = player->addComponent<FirstPersonController>();
        // Handles are the entity's UUID, which lets a test compare the character in a blood
        // contact with the entity it shot.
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
        // The shared_ptr is built from an empty owner and the address of the policy, so it never
        // deletes the fixture's member. It does not keep it alive either, which is why TearDown
        // clears the resolver.
        FirstPersonController::setEquipmentPolicyResolver([this](const std::string&, Entity&) {
            return std::shared_ptr<const FirstPersonController::EquipmentPolicy>(std::shared_ptr<void>(), &policy);
        });
        // The resolver ignores the name it is given, so any name leads to the same policy.
        fp->setEquipmentSelectionService("Test.Policy");
        // The physics world is stepped once before OnCreate, and one full frame follows, so each
        // test begins with a controller that has already updated.
        world.update(kDt, false);
        fp->OnCreate();
        frame();
    }
    void TearDown() override
    {
        // Input, view mode and resolver are shared by the whole process and would otherwise carry
        // over into the next test.
        InputManager::getInstance().clear();
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
        FirstPersonController::setEquipmentPolicyResolver(nullptr);
    }
    void frame()
    {
        fp->OnUpdate(kDt);
        world.update(kDt, false);
    }
    // One shot whose module traces straight ahead, prepares `damage` and commits.
    uint32_t shootAhead(float damage = 35.0f)
    {
        uint32_t number = 0;
        onShot = [&](FireShot& shot) {
            SVFirstPersonContact c {};
            number = shot.trace({0, 0, -1}, 0.0f, c);
            // Contact numbers start at 1, so 0 means the trace found nothing. Commit needs a
            // successful prepare first.
            if (number != 0 && shot.prepare(number, impact(damage)) == 1)
                shot.commit(number);
        };
        fp->handleFire();
        // Reports only whether the trace hit, not whether the commit went through.
        return number;
    }
    Math::Quaternion cameraRotation() const { return cameraEntity->getTransform()->getLocalRotation(); }
};

TEST_F(Fire, WithoutRecoilEntryTheViewStays)
{
    const Math::Quaternion before = cameraRotation();
    const Math::Vector3 position = cameraEntity->getTransform()->getLocalPosition();
    // The counter is static and keeps the shots of earlier tests, so only its difference can be
    // checked.
    const uint64_t fired = FirstPersonController::s_FireEventCounter.load();
    fp->handleFire();
    frame();
    EXPECT_EQ(FirstPersonController::s_FireEventCounter.load(), fired + 1);
    EXPECT_EQ(fp->recoilState().pitch, 0.0f);
    EXPECT_NEAR(cameraRotation().x, before.x, 1e-6f);
    EXPECT_NEAR(cameraRotation().w, before.w, 1e-6f);
    EXPECT_NEAR(cameraEntity->getTransform()->getLocalPosition().z, position.z, 1e-6f);
}

TEST_F(Fire, RecoilClampsToItsLimitsAndDecays)
{
    uint32_t lastSequence = 0;
    // The sequence number rises by one with each trigger, starting at 1.
    policy.recoil = [&](SVComponentHandle, uint32_t sequence, SVPlayerEquipmentRecoil& out) {
        lastSequence = sequence;
        out = kick(0.3f);
        return 1;
    };
    fp->triggerFireRecoil();
    EXPECT_FLOAT_EQ(fp->recoilState().pitch, 0.3f);
    fp->triggerFireRecoil();
    // 0.3 + 0.3 would be 0.6.
    EXPECT_FLOAT_EQ(fp->recoilState().pitch, 0.5f); // limit
    EXPECT_FLOAT_EQ(fp->recoilState().offset.z, 0.08f);
    EXPECT_EQ(lastSequence, 2u);

    // Decay is exponential: a rate of 10 over 0.1 s gives a factor of e^-1, so 0.5 falls to about
    // 0.184.
    fp->updateFireRecoil(0.1f);
    EXPECT_NEAR(fp->recoilState().pitch, 0.5f * std::exp(-1.0f), 1e-5f);
    // Remains below the snap thresholds become exactly 0.
    fp->updateFireRecoil(1.0f);
    // After the further second about 0.5 · e^-11, or 0.000008, would be left.
    EXPECT_EQ(fp->recoilState().pitch, 0.0f);
    EXPECT_EQ(fp->recoilState().offset.z, 0.0f);
}

TEST_F(Fire, RecoilAnswersFailingATestChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void(SVPlayerEquipmentRecoil&)> spoil;
        bool accepted;
    };
    // The angle cases lie close around pi: 3.1416 is just past it and refused, while -3.14159265f
    // rounds to the float nearest to -pi and passes.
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
        // Each case starts from a valid kick, so a refusal comes from the one field it spoils.
        SVPlayerEquipmentRecoil r = kick(0.2f);
        c.spoil(r);
        EXPECT_EQ(FirstPersonController::acceptRecoil(r), c.accepted);
    }
    // Goes through the real trigger this time. The 4.0 rad kick is past pi, and the whole answer
    // is dropped with it, including the recovery rates that would have been valid.
    policy.recoil = [](SVComponentHandle, uint32_t, SVPlayerEquipmentRecoil& out) {
        out = kick(4.0f);
        return 1;
    };
    fp->triggerFireRecoil();
    EXPECT_EQ(fp->recoilState().pitch, 0.0f);
    EXPECT_EQ(fp->recoilState().angleRate, 0.0f);
    // The return type has to be spelled out: a body that only throws would be deduced as void and
    // would not fit the slot. The controller has to catch the exception, since it would otherwise
    // end the test.
    policy.recoil = [](SVComponentHandle, uint32_t, SVPlayerEquipmentRecoil&) -> int32_t {
        throw std::runtime_error("module fault");
    };
    fp->triggerFireRecoil();
    EXPECT_EQ(fp->recoilState().pitch, 0.0f);
}

TEST_F(Fire, RecoilTurnsTheCameraOnTheNextFrame)
{
    policy.recoil = [](SVComponentHandle, uint32_t, SVPlayerEquipmentRecoil& out) {
        out = kick(0.3f);
        return 1;
    };
    const Math::Vector3 before = cameraEntity->getTransform()->forward();
    fp->handleFire();
    frame();
    // A 0.3 rad kick lifts a level view by about sin 0.3 = 0.30, so the margin of 0.1 leaves room
    // for some decay.
    EXPECT_GT(cameraEntity->getTransform()->forward().y, before.y + 0.1f);
}

TEST_F(Fire, ImpactValueTests)
{
    struct Case {
        const char* name;
        SVFirstPersonImpact impact;
        bool accepted;
    };
    // The limits themselves are allowed: 1.5 passes and 1.51 does not. Zero damage is a valid
    // impact, negative damage is not.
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

TEST_F(Fire, WallShotIsAWorldImpactOfItsSurfaceWithoutBlood)
{
    ASSERT_EQ(shootAhead(), 1u);
    ASSERT_EQ(worldImpacts.size(), 1u);
    EXPECT_EQ(worldImpacts[0].surface, 2u);
    // The wall's centre is at -6 and it is 0.5 thick, so its near face lies at -5.75.
    EXPECT_NEAR(worldImpacts[0].point[2], -5.75f, 0.01f);
    EXPECT_TRUE(blood.empty());
    EXPECT_EQ(fp->shotCounter(), 1u);
    EXPECT_EQ(fp->impactCounter(), 1u);
}

TEST_F(Fire, FleshColliderOfTheWorldBleedsWithoutDamage)
{
    // Flesh on a collider without a character yields a blood contact with character 0 in place of
    // the world impact.
    wall->getComponent<PhysicsCollider>()->surfaceId = PhysicsCollider::SurfaceType::Flesh;
    ASSERT_EQ(shootAhead(), 1u);
    EXPECT_TRUE(worldImpacts.empty());
    ASSERT_EQ(blood.size(), 1u);
    EXPECT_EQ(blood[0].character, 0u);
    EXPECT_EQ(characterImpacts, 0);
}

TEST_F(Fire, CharacterShotPresentsAndApplies)
{
    // Stands between the player and the wall, so the ray meets it first and no world impact is
    // reported.
    Entity* zombie = addBox(scene, "Zombie", {0, 2, -3}, {1, 4, 0.5f});
    Health* health = zombie->addComponent<Health>();
    world.update(kDt, false);
    ASSERT_EQ(shootAhead(35), 1u);
    EXPECT_EQ(characterImpacts, 1);
    ASSERT_EQ(blood.size(), 1u);
    EXPECT_EQ(blood[0].character, static_cast<uint64_t>(zombie->getUUID()));
    EXPECT_EQ(blood[0].shot, 1u);
    // 100 - 35, applied once by the commit.
    EXPECT_FLOAT_EQ(health->getCurrentHealth(), 65.0f);
    EXPECT_TRUE(worldImpacts.empty());
}

TEST_F(Fire, LethalFlagAtExactlyTheCurrentHealth)
{
    Entity* zombie = addBox(scene, "Zombie", {0, 2, -3}, {1, 4, 0.5f});
    zombie->addComponent<Health>();
    world.update(kDt, false);
    for (const auto& [damage, lethal] : {std::pair {99.9f, false}, std::pair {100.0f, true}}) {
        SCOPED_TRACE(damage);
        // The init capture copies the value because a structured binding cannot be captured
        // directly before C++20.
        onShot = [&, damage = damage](FireShot& shot) {
            SVFirstPersonContact c {};
            ASSERT_EQ(shot.trace({0, 0, -1}, 0.0f, c), 1u);
            ASSERT_EQ(shot.prepare(1, impact(damage)), 1u);
            // The flag is set by prepare, before anything is applied. Nothing is committed here,
            // so health is still full for the second damage value.
            EXPECT_EQ(shot.contacts[0].context.lethal, lethal);
        };
        fp->handleFire();
    }
}

TEST_F(Fire, TraceSkipsTheShootersBodyAndChildren)
{
    // A collider on a child of the body, right in front of the camera.
    Entity* arms = addBox(scene, "Arms", {0, 1.6f, -0.6f}, {0.5f, 0.5f, 0.3f});
    arms->getTransform()->setParent(player->getTransform(), false);
    world.update(kDt, false);
    onShot = [&](FireShot& shot) {
        SVFirstPersonContact c {};
        ASSERT_EQ(shot.trace({0, 0, -1}, 0.0f, c), 1u);
        // Contact numbers count from 1 and the array from 0, so contact 1 is found at index 0.
        EXPECT_EQ(shot.contacts[0].context.hitEntity, wall);
        // Straight down only the floor and the own body lie ahead.
        ASSERT_EQ(shot.trace({0, -1, 0}, 0.0f, c), 2u);
        EXPECT_EQ(shot.contacts[1].context.hitEntity, floor);
    };
    fp->handleFire();
}

TEST_F(Fire, SphereFallbackAndRadiusBounds)
{
    // A thin post just beside the ray: missed by the ray, caught by a 0.3 m sphere.
    const float height = cameraEntity->getTransform()->getPosition().y;
    // The post spans x from 0.2 to 0.3: the ray at x = 0 passes it, and a sphere of radius 0.3
    // reaches it.
    addBox(scene, "Post", {0.25f, height, -3}, {0.1f, 0.1f, 0.1f});
    // Without the wall a ray that misses the post hits nothing, so the zero radius case really
    // returns 0.
    scene.destroyEntity(wall);
    world.update(kDt, false);
    struct Case {
        float radius;
        uint32_t number;
    };
    onShot = [&](FireShot& shot) {
        for (const Case c : {Case {0.0f, 0u}, Case {0.3f, 1u}, Case {10.5f, 0u}, Case {-0.1f, 0u}, Case {kNaN, 0u}}) {
            SCOPED_TRACE(c.radius);
            SVFirstPersonContact out {};
            // A value the trace would have to overwrite, so the zeroing of a failed result shows.
            out.region = 77;
            EXPECT_EQ(shot.trace({0, 0, -1}, c.radius, out) != 0, c.number != 0);
            if (c.number == 0) {
                EXPECT_EQ(out.region, 0u); // zeroed on a failure
            }
        }
    };
    fp->handleFire();
}

TEST_F(Fire, ContactNumbersAndSecondPrepareOrCommit)
{
    onShot = [&](FireShot& shot) {
        SVFirstPersonContact c {};
        // The same wall may be traced repeatedly, and each hit takes a new number up to the limit
        // of 32.
        for (uint32_t i = 1; i <= FireShot::kMaxContacts; ++i)
            ASSERT_EQ(shot.trace({0, 0, -1}, 0.0f, c), i);
        EXPECT_EQ(shot.trace({0, 0, -1}, 0.0f, c), 0u); // the 33rd
        EXPECT_EQ(c.contact, 0u);
        // The two numbers just outside the valid range of 1 to 32.
        for (const uint32_t bad : {0u, 33u}) {
            EXPECT_EQ(shot.prepare(bad, impact(1)), 0u);
            EXPECT_EQ(shot.commit(bad), 0u);
            EXPECT_EQ(shot.impactAudio(bad, 1), 0u);
        }
        EXPECT_EQ(shot.commit(1), 0u); // not prepared
        // A refused prepare does not use up the contact, so the valid one after it still succeeds.
        // After that a second prepare fails even with good values.
        EXPECT_EQ(shot.prepare(1, impact(1, 0.3f, 0)), 0u);
        EXPECT_EQ(shot.prepare(1, impact(1)), 1u);
        EXPECT_EQ(shot.prepare(1, impact(1)), 0u);
        EXPECT_EQ(shot.commit(1), 1u);
        EXPECT_EQ(shot.commit(1), 0u);
        EXPECT_EQ(shot.prepare(32, impact(1)), 1u);
        // Impact ids count successful prepares, not contacts: contact 1 took id 1, and contact 32
        // takes id 2.
        EXPECT_EQ(shot.contacts[31].context.impactId, 2u);
        // No damage runtime on a wall: no impact audio of either kind.
        EXPECT_EQ(shot.impactAudio(1, 1), 0u);
        EXPECT_EQ(shot.impactAudio(1, 2), 0u);
    };
    fp->handleFire();
    // Contact 32 was prepared but never committed, so only contact 1 is reported.
    EXPECT_EQ(worldImpacts.size(), 1u);
}

TEST_F(Fire, ShotRequestCarriesAimTuningAndCounters)
{
    policy.tuning = [](SVPlayerEquipmentTuning& t) {
        t = {0.2f, 3.0f, 40.0f, 0xFFFFFFFFu, 0u};
        return 1;
    };
    std::vector<SVFirstPersonShotRequest> requests;
    // Replaces the fixture's slot, so onShot is not used in this test.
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
    // The request carries the count from before the shot. The shot itself is counted even though
    // its trace finds nothing.
    EXPECT_EQ(requests[0].impactCounter, 0u);
    EXPECT_EQ(fp->shotCounter(), 1u);

    policy.shot = nullptr; // no entry: nothing is resolved, nothing counted
    fp->handleFire();
    EXPECT_EQ(fp->shotCounter(), 1u);
}

TEST(FireMuzzle, TipLiesOnTheExtremeVerticesAlongTheAnchor)
{
    // A barrel along -z (z from -1 to 0.2), a grip below; the anchor sits past the barrel's end.
    std::vector<Math::Vector3> vertices;
    // 41 slices 0.03 apart run from z = 0.2 to z = -1.0, each with one vertex on either side of x
    // = 0.
    for (int i = 0; i <= 40; ++i) {
        const float z = 0.2f - 1.2f * static_cast<float>(i) / 40.0f;
        for (const float x : {-0.03f, 0.03f})
            vertices.push_back({x, 0.05f, z});
    }
    vertices.push_back({0.0f, -0.3f, 0.1f});
    const Math::Vector3 centre {0.0f, -0.1f, -0.4f};
    Math::Vector3 tip;
    uint32_t vertex = 999;
    ASSERT_TRUE(FirstPersonController::findMuzzleTip(vertices, centre, {0.0f, 0.0f, -1.2f}, tip, vertex));
    const float extent = 1.2f;
    // The tolerance is 0.015 · 1.2 = 0.018, less than the distance between slices, so only the
    // last slice can satisfy it. The tip lies midway between its two vertices, while the index
    // names a real one.
    EXPECT_NEAR(tip.z, -1.0f, 0.015f * extent);
    EXPECT_NEAR(tip.x, 0.0f, 1e-5f);
    EXPECT_NEAR(vertices[vertex].z, -1.0f, 0.015f * extent);

    // The same mesh aimed by an anchor along +x takes the +x side.
    ASSERT_TRUE(FirstPersonController::findMuzzleTip(vertices, centre, {2.0f, 0.0f, -0.4f}, tip, vertex));
    EXPECT_NEAR(tip.x, 0.03f, 1e-5f);
    EXPECT_FALSE(FirstPersonController::findMuzzleTip({}, centre, {0, 0, -1}, tip, vertex));
}

TEST(FireMuzzle, SpriteOnlyStrictlyInsideTheScreenMargin)
{
    struct Case {
        float u, v;
        bool drawn;
    };
    // Both limits, -0.2 and 1.2, are already outside, and the vertical coordinate is tested as
    // well as the horizontal one. NaN has to be refused too, although every ordered comparison
    // with it is false.
    for (const Case c : {Case {1.1f, 0.5f, true}, Case {1.3f, 0.5f, false}, Case {1.2f, 0.5f, false},
             Case {-0.2f, 0.5f, false}, Case {-0.19f, 0.5f, true}, Case {0.5f, 1.2f, false},
             Case {0.5f, kNaN, false}}) {
        SCOPED_TRACE(testing::Message() << c.u << "," << c.v);
        EXPECT_EQ(FirstPersonController::muzzleOnScreen(c.u, c.v), c.drawn);
    }
}

} // namespace
