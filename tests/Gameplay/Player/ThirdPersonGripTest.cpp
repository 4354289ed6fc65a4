/*
 * Checks how the third-person controller finds, shows and releases the prop held in the weapon
 * hand, and how contact bones are looked up by name. The fixture builds a small played scene whose
 * body skeleton rests at known positions, so expected bone positions can be worked out by hand. A
 * test chooses the module grip through a file-level pointer that the installed resolver reads,
 * sets the aim flag on the controller, steps frames and then inspects the controller, prop and
 * animator. The resolver, the input and the scene manager are shared by the whole process, so
 * teardown puts them back after each test.
 */
#include "Gameplay/Shared/CreatureRooms.h"

#include "Animation/Skeleton.h"
#include "Gameplay/Creatures/CreatureLeap.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Player/ActorContactBones.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Gameplay/Player/ThirdPersonGripAccess.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Solvarin;
using Math::Vector3;

namespace {

using Solvarin::Testing::kFrameStep;

// Builds a single chain: each bone is the child of the one before it, and its index is its place
// in the list. The transforms are identity because the lookup tests depend on names alone.
std::shared_ptr<Skeleton> namedSkeleton(std::initializer_list<const char*> names)
{
    auto skeleton = std::make_shared<Skeleton>();
    int32_t parent = -1;
    for (const char* name : names)
        parent = skeleton->addBone(name, parent, Math::Matrix4x4(1.0f), Math::Matrix4x4(1.0f));
    return skeleton;
}

TEST(ActorContactBones, ResolvesThroughExactThenNormalisedNames)
{
    // Normalising lowers the case and drops punctuation but keeps the rig prefix, so
    // "mixamorig:RightHand" and "Right_Hand" do not become equal.
    EXPECT_EQ(ActorContactBones::normalized("mixamorig:RightHand"), "mixamorigrighthand");
    EXPECT_EQ(ActorContactBones::normalized("Right_Hand"), "righthand");

    const auto rig = namedSkeleton({"Hips", "right_hand"});
    const char* const hands[4] = {"mixamorig:RightHand", "RightHand", nullptr, nullptr};
    // "mixamorig:RightHand" normalises to "mixamorigrighthand": only the second candidate matches.
    EXPECT_EQ(ActorContactBones::resolve(*rig, hands), 1);

    // Two bones differ only in case, so the returned index tells which kind of match won: 1 for
    // "Spine", 2 for "spine".
    const auto mixed = namedSkeleton({"__", "Spine", "spine"});
    const char* const punctuation[3] = {"::", "spine", nullptr};
    // "::" normalises to nothing and never matches the bone "__"; "spine" matches exactly (bone 2).
    EXPECT_EQ(ActorContactBones::resolve(*mixed, punctuation), 2);
    const char* const earlierWins[3] = {"SPINE", "spine", nullptr};
    // An earlier candidate's normalised match beats a later candidate's exact one.
    EXPECT_EQ(ActorContactBones::resolve(*mixed, earlierWins), 1);
    // The overload for a single name reports a missing bone as -1, the same value that marks a
    // root's parent in the skeleton.
    EXPECT_EQ(ActorContactBones::resolve(*mixed, "LeftHand"), -1);
}

// The module grip the test hands out through the grip lookup.
ThirdPersonGripSettings* s_testGrip = nullptr;
// Ignores the entity and reads the pointer on each call, so a test can swap or withdraw the grip
// between frames. Null means that no module grip is offered.
const ThirdPersonGripSettings* testGrip(const Entity*)
{
    return s_testGrip;
}

// A played scene: a floor, "Hero" with a capsule motor and a plain controller, its "Body" child with a
// skinned mesh (bones Hips, mixamorig:RightHand 1.4 m up and 0.5 m right, and a left arm chain) and an
// animator, a root camera, and "Rifle", a prop outside the hero.
struct GripScene : ::testing::Test {
    SceneManager& manager = SceneManager::getInstance();
    InputManager& input = InputManager::getInstance();
    Scene* scene = nullptr;
    Entity* hero = nullptr;
    Entity* bodyEntity = nullptr;
    Entity* rifle = nullptr;
    ThirdPersonController* tp = nullptr;
    ThirdPersonGripSettings grip;
    ThirdPersonGripAccess::Resolver previous = nullptr;

    void SetUp() override
    {
        // The input manager outlives each test, so state left by an earlier one is cleared before
        // the controller can read it.
        input.clear();
        scene = CreatureRooms::startPlayedScene("Grips");
        CreatureRooms::addBox(*scene, "Floor", {0, -0.5f, 0}, {40, 1, 40});
        Entity* camera = scene->createEntity("Camera");
        camera->getTransform()->setLocalPosition({0, 2.5f, 3.6f});
        Camera::s_MainCamera = camera->addComponent<Camera>();
        hero = CreatureRooms::addCapsuleHero(*scene, {0, 0.9f, 0});
        bodyEntity = scene->createEntity("Body");
        bodyEntity->getTransform()->setParent(hero->getTransform(), false);
        // Cancels the hero's 0.9 m height, which puts the body's origin on the floor. Bone heights
        // in the skeleton can then be read directly as world heights.
        bodyEntity->getTransform()->setLocalPosition({0, -0.9f, 0});
        auto skeleton = std::make_shared<Skeleton>();
        const auto place = [](const Vector3& p) { return Math::Matrix4x4::Translation(p); };
        // The first matrix of a bone is relative to its parent, the second undoes its place in the
        // whole body. For the right hand, hips (0, 1, 0) plus (0.5, 0.4, 0) gives (0.5, 1.4, 0),
        // and that sum is what gets negated. Moving a bone means changing both.
        const auto unplace = [](const Vector3& p) { return Math::Matrix4x4::Translation(p * -1.0f); };
        const int32_t hips = skeleton->addBone("Hips", -1, place({0, 1, 0}), unplace({0, 1, 0}));
        skeleton->addBone("mixamorig:RightHand", hips, place({0.5f, 0.4f, 0}), unplace({0.5f, 1.4f, 0}));
        const int32_t arm = skeleton->addBone("mixamorig:LeftArm", hips, place({-0.2f, 0.4f, 0}), unplace({-0.2f, 1.4f, 0}));
        const int32_t fore = skeleton->addBone("mixamorig:LeftForeArm", arm, place({-0.3f, 0, 0}), unplace({-0.5f, 1.4f, 0}));
        skeleton->addBone("mixamorig:LeftHand", fore, place({-0.25f, 0, 0}), unplace({-0.75f, 1.4f, 0}));
        auto* mesh = bodyEntity->addComponent<SkinnedMeshRenderer>();
        mesh->setSkeleton(skeleton);
        // One identity matrix per bone leaves the skeleton in its bind pose, so no animation has
        // to run before bone positions are valid.
        mesh->boneMatrices.assign(skeleton->bones.size(), Math::Matrix4x4(1.0f));
        bodyEntity->addComponent<Animator>();
        rifle = scene->createEntity("Rifle");
        rifle->getTransform()->setLocalScale({0.08f, 0.08f, 0.7f});
        // Starts hidden, so a test that finds the rifle active knows the controller showed it.
        rifle->setActive(false);
        CreatureRooms::flush(*scene);
        tp = hero->addComponent<ThirdPersonController>();
        // A body transform that is already set means creation has run, so OnCreate is called by
        // hand only when it has not.
        if (!tp->bodyTransform.instanceId)
            tp->OnCreate();
        grip.propId = static_cast<uint64_t>(rifle->getUUID());
        grip.weaponBone = "mixamorig:RightHand";
        grip.supportRootBone = "mixamorig:LeftArm";
        grip.supportMiddleBone = "mixamorig:LeftForeArm";
        grip.supportEndBone = "mixamorig:LeftHand";
        grip.supportWeight = 1.0f;
        // Keeps the resolver that was installed before, so that TearDown can put it back.
        previous = ThirdPersonGripAccess::installResolver(&testGrip);
    }
    void TearDown() override
    {
        ThirdPersonGripAccess::installResolver(previous);
        s_testGrip = nullptr;
        input.clear();
        manager.exitPlayMode();
        manager.destroyAllScenes();
    }
    // Steps whole frames in a fixed order: controller, physics, then input. The controller
    // therefore works from the physics result of the previous frame.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            tp->OnUpdate(kFrameStep);
            scene->getPhysicsWorld()->update(kFrameStep, false);
            input.update();
        }
    }
};

// The driver handed out by the source installed below. It lives at file level so that a lambda
// without captures can return a different driver for each case.
const EnemyController* s_meleeDriver = nullptr;

// In creature mode the strike comes from the melee bone of the actor driver's contact rig; the right hand
// stands in only for a driver without a rig, or no driver.
TEST_F(GripScene, CreatureMeleeStrikesFromTheDriversContactRig)
{
    auto* mesh = bodyEntity->getComponent<SkinnedMeshRenderer>();
    // Extends a copy of the fixture's skeleton. The claw hangs from the hips (bone 0), so it rests
    // at (0, 1, 0) + (-0.6, 0.2, 0) = (-0.6, 1.2, 0), on the opposite side from the right hand.
    auto skeleton = std::make_shared<Skeleton>(*mesh->skeleton);
    skeleton->addBone("Claw", 0, Math::Matrix4x4::Translation({-0.6f, 0.2f, 0}),
        Math::Matrix4x4::Translation({0.6f, -1.2f, 0}));
    mesh->setSkeleton(skeleton);
    // The extra bone needs its own matrix, so the array is sized again to match the new skeleton.
    mesh->boneMatrices.assign(skeleton->bones.size(), Math::Matrix4x4(1.0f));
    tp->creatureMode = true;
    tp->leap->bind(hero);
    const auto restore = CreatureLeap::installActorDriverSource([](const Entity*) { return s_meleeDriver; });

    SVActorContactRig claws {};
    claws.meleeBones[0] = "Claw";
    EnemyController clawed, bare;
    clawed.driverProfiles.contactRig = &claws;
    struct Case {
        const char* name;
        const EnemyController* driver;
        Vector3 strike;
    };
    // The expected points lie 1.1 m apart in x, so a strike taken from the wrong bone cannot pass
    // the tolerance.
    const Case cases[] = {{"a rig naming the claw", &clawed, {-0.6f, 1.2f, 0}},
        {"a driver without a rig", &bare, {0.5f, 1.4f, 0}}, {"no driver", nullptr, {0.5f, 1.4f, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_meleeDriver = c.driver;
        Math::Matrix4x4 bone;
        ASSERT_TRUE(tp->computeWeaponBoneWorld(bone, true, nullptr));
        const Vector3 at = bone.getTranslation();
        EXPECT_NEAR((at - c.strike).length(), 0.0f, 1e-5f) << at.x << " " << at.y << " " << at.z;
    }
    s_meleeDriver = nullptr;
    CreatureLeap::installActorDriverSource(restore);
}

TEST_F(GripScene, AModulePropShowsOnlyWhileAimingAtTheWeaponHand)
{
    s_testGrip = &grip;
    // Without aiming the prop is already found and its id stored, but it stays hidden.
    frames(2);
    EXPECT_FALSE(rifle->isActive());
    EXPECT_EQ(tp->gripPropId, static_cast<uint64_t>(rifle->getUUID()));
    tp->aimToggle = true;
    frames(1);
    ASSERT_TRUE(rifle->isActive());
    // The hand stands 1.4 m above the floor and 0.5 m to the body's right (+x while it faces -z).
    const Vector3 at = rifle->getTransform()->getPosition();
    EXPECT_NEAR(at.x, 0.5f, 0.25f);
    EXPECT_NEAR(at.y, 1.4f, 0.25f);
    // The module scale stays the prop's own.
    EXPECT_NEAR(rifle->getTransform()->getLocalScale().z, 0.7f, 1e-4f);
    ASSERT_TRUE(tp->gripPose);
    // Bones are numbered in the order they were added: hips 0, right hand 1, left arm 2, forearm
    // 3, left hand 4.
    EXPECT_EQ(tp->gripPose->endBone, 4);
    // The animator holds the pose weakly, so it has to be locked for the comparison. Both sides
    // must refer to the same object, not to equal copies.
    EXPECT_EQ(bodyEntity->getComponent<Animator>()->gripPose.lock(), tp->gripPose);

    tp->aimToggle = false;
    frames(1);
    EXPECT_FALSE(rifle->isActive());
    EXPECT_FALSE(tp->gripPose);
}

TEST_F(GripScene, PropsThatCannotBeHeldAreNotUsed)
{
    // The flag marks the cases where the named prop is the hero or something above it. For those
    // the id must stay 0 and the hero must remain active.
    struct Case {
        const char* name;
        void (*setUp)(GripScene&);
        bool activeWhileAiming;
    };
    const Case cases[] = {
        {"a missing weapon bone hides the prop", [](GripScene& g) { g.grip.weaponBone = "Tail"; }, false},
        {"the controller's own entity",
            [](GripScene& g) { g.grip.propId = static_cast<uint64_t>(g.hero->getUUID()); }, true},
        {"an ancestor of the body",
            [](GripScene& g) {
                Entity* rig = g.scene->createEntity("Rig");
                CreatureRooms::flush(*g.scene);
                g.hero->getTransform()->setParent(rig->getTransform(), true);
                g.grip.propId = static_cast<uint64_t>(rig->getUUID());
            },
            true},
        {"an editor-only prop", [](GripScene& g) { g.rifle->setEditorOnly(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the scene for each case, since a case may reparent the hero or change the grip.
        // SetUp writes the grip's id and bone names again, so "Tail" does not leak into the next
        // case. The grip is handed out afterwards because TearDown clears the pointer.
        TearDown();
        SetUp();
        c.setUp(*this);
        s_testGrip = &grip;
        tp->aimToggle = true;
        frames(2);
        EXPECT_FALSE(rifle->isActive());
        EXPECT_FALSE(tp->gripPose);
        if (c.activeWhileAiming) {
            EXPECT_EQ(tp->gripPropId, 0u);
            EXPECT_TRUE(hero->isActive());
        }
    }
}

TEST_F(GripScene, AHeldPropDestroyedOrReleasedIsLetGo)
{
    s_testGrip = &grip;
    tp->aimToggle = true;
    frames(1);
    ASSERT_TRUE(rifle->isActive());
    // The grip still names the destroyed rifle, yet the stored id must fall back to 0.
    scene->destroyEntity(rifle);
    frames(2);
    EXPECT_EQ(tp->gripPropId, 0u);

    // Disabling lets go of the module grip; the built-in "low poly" prop needs no module.
    Entity* lowPoly = scene->createEntity("Low Poly");
    // Both names match "low poly" when case is ignored, and the one created first is expected to
    // be held.
    Entity* second = scene->createEntity("low poly");
    CreatureRooms::flush(*scene);
    s_testGrip = nullptr;
    frames(1);
    EXPECT_FALSE(tp->moduleGripActive);
    EXPECT_EQ(tp->gripPropId, static_cast<uint64_t>(lowPoly->getUUID()));
    EXPECT_TRUE(lowPoly->isActive());
    // The second entity may be active in its own right; what must not happen is that it is the
    // held prop.
    EXPECT_FALSE(second->isActive() && tp->gripPropId == static_cast<uint64_t>(second->getUUID()));
    tp->aimToggle = false;
    frames(1);
    EXPECT_FALSE(lowPoly->isActive());
    // Lowering the aim hides the built-in prop but keeps its id, so hiding and letting go are
    // separate steps.
    EXPECT_EQ(tp->gripPropId, static_cast<uint64_t>(lowPoly->getUUID()));
}

// No module grip is set here, so only the built-in name can match. Two frames without a match must
// not end the search: once the rifle is renamed, the next frame finds it, whatever the case of the
// letters.
TEST_F(GripScene, ABuiltInPropNamedLaterIsFound)
{
    tp->aimToggle = true;
    frames(2);
    EXPECT_EQ(tp->gripPropId, 0u);
    rifle->setName("LOW POLY");
    frames(1);
    EXPECT_EQ(tp->gripPropId, static_cast<uint64_t>(rifle->getUUID()));
    EXPECT_TRUE(rifle->isActive());
}

} // namespace
