// The creature's feet: bone matching, the foot IK constraint it may drive, the ground probes under the
// feet with the rendered root's correction, planting while walking, the rest grounding, and constraints or
// meshes removed during play.

#include "Gameplay/Shared/CreatureRooms.h"

#include "Animation/Skeleton.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Gameplay/Damage/Health.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

using Math::Matrix4x4;
using Math::Vector3;

// Foot bones 0.1 m above the floor (y = 0) under a creature whose origin stands at 0.945; the left foot's
// name has an underscore. Every foot vertex sits 0.03 m under its bone.
class EnemyFeet : public ::testing::Test {
protected:
    // Builds the hierarchy, skeleton and skinned mesh before the driver searches for them in
    // findDependencies. The profile is the humanoid one with its flags cleared; a test that needs
    // a flag or a broken entry works on its own copy.
    void SetUp() override
    {
        profile = LegacyActorMotor::profile(LegacyActorMotor::Kind::Humanoid);
        profile.flags = 0;
        // Body sits between the creature and the mesh, so the height correction can move the
        // visible figure while the creature's own origin stays where it is.
        body->getTransform()->setParent(creature->getTransform(), false);
        meshEntity->getTransform()->setParent(body->getTransform(), false);
        renderer = meshEntity->addComponent<SkinnedMeshRenderer>();
        auto skeleton = std::make_shared<Skeleton>();
        const struct {
            const char* name;
            Vector3 at;
        } bones[] = {{"mixamorig:Hips", {0, 0, 0}}, {"mixamorig:LeftUpLeg", {-0.1f, -0.1f, 0}},
            {"mixamorig:LeftLeg", {-0.1f, -0.5f, 0}}, {"Left_Foot", {-0.1f, -0.845f, 0}},
            {"mixamorig:RightUpLeg", {0.1f, -0.1f, 0}}, {"mixamorig:RightLeg", {0.1f, -0.5f, 0}},
            {"mixamorig:RightFoot", {0.1f, -0.845f, 0}}};
        // The first bone becomes the root with parent -1 and the others hang directly from it.
        // Each inverse bind matrix is the negated position, so with identity skinning matrices a
        // bone stands exactly at its listed point.
        for (const auto& bone : bones)
            skeleton->addBone(bone.name, skeleton->bones.empty() ? -1 : 0, Matrix4x4::Identity,
                Matrix4x4::Translation(-bone.at));
        renderer->skeleton = skeleton;
        renderer->boneMatrices.assign(skeleton->bones.size(), Matrix4x4::Identity);
        auto mesh = std::make_shared<Mesh>();
        std::vector<Vertex> vertices(3);
        vertices[0].position = {-0.1f, -0.875f, 0};
        vertices[1].position = {0.1f, -0.875f, 0};
        vertices[2].position = {0, 0.8f, 0};
        mesh->setVertices(vertices);
        std::vector<SkinWeight> weights(3);
        // Indices 3 and 6 are the two foot bones, counted in the order of the list above, so
        // reordering that list means changing these too. The third vertex follows the hips and is
        // no part of a foot.
        weights[0] = {{3, 0, 0, 0}, {1.0f, 0, 0, 0}};
        weights[1] = {{6, 0, 0, 0}, {1.0f, 0, 0, 0}};
        weights[2] = {{0, 0, 0, 0}, {1.0f, 0, 0, 0}};
        mesh->setSkinWeights(weights);
        mesh->hasSkinWeights = true;
        renderer->mesh = mesh;
        // Without padding the bottom of the bounds is the foot vertices themselves, 0.945 - 0.875
        // = 0.07 above the floor, which the rest grounding test counts on.
        renderer->boundsPadding = 0.0f;
        creature->addComponent<Health>();
        CreatureRooms::flush(scene);
        driver.bindDriverModule(creature, nullptr);
        driver.applyProjectMotor(&profile);
        driver.findDependencies();
        // Outside play the constraint waits; the tests configure it themselves.
        EXPECT_TRUE(driver.footIKPending);
        EXPECT_EQ(ik(), nullptr);
        driver.configureFootIK();
        driver.targetTransform = player->getTransform();
    }
    void TearDown() override { driver.targetTransform = nullptr; }

    // The height the driver adds to the visible figure. It starts at 0, so a test reads the
    // correction directly from it.
    float rootY() const { return body->getTransform()->getLocalPosition().y; }
    // Looked up afresh on each call because tests remove and replace the constraint, which would
    // leave a stored pointer dangling.
    IKConstraint* ik() const { return creature->getComponent<IKConstraint>(); }
    void walkAt(float phase)
    {
        driver.state = EnemyController::State::Chase;
        driver.locomotionMode = EnemyController::LocomotionMode::Walk;
        driver.clipLength = 1.0f;
        // The three whole seconds are three full loops of the 1 s clip, so only the fraction may
        // count as the phase.
        driver.clipTime = 3.0f + phase;
    }

    SVActorMotorProfile profile {};
    // The scene comes before the entities, whose initialisers use it, and the driver comes last so
    // that it is destroyed while the entities it refers to still exist.
    Scene scene {"Feet"};
    Entity* floor = CreatureRooms::addBox(scene, "Floor", {0, -0.5f, 0}, {10, 1, 10});
    Entity* creature = CreatureRooms::addCharacter(scene, "Pouncer", {0, 0, 0}, false);
    Entity* player = CreatureRooms::addCharacter(scene, "Player", {0, 0, 3}, false);
    Entity* body = scene.createEntity("Body");
    Entity* meshEntity = scene.createEntity("Mesh");
    SkinnedMeshRenderer* renderer = nullptr;
    EnemyController driver;
};

TEST_F(EnemyFeet, BoneNamesMatchLowerCaseOrCompactInCandidateOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        float x; // the matched bone's x, NAN for none
    } const cases[] = {
        {"compact form across an underscore", {"mixamorig:LeftFoot", "LeftFoot"}, -0.1f},
        {"lower-case equal", {"MIXAMORIG:RIGHTFOOT"}, 0.1f},
        {"first matching candidate wins", {"mixamorig:RightLeg", "Left_Foot"}, 0.1f},
        {"punctuation alone is no compact form", {"::"}, NAN},
        {"no candidate", {}, NAN},
    };
    // The third case shows that the order of the candidates counts and not that of the bones:
    // Left_Foot comes earlier in the skeleton, yet the right leg at x = 0.1 is found. In the
    // fourth, nothing is left of "::" once punctuation is dropped, and that must not match.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4x4 world;
        const bool found = driver.computeBoneWorld(c.candidates, world);
        // NAN marks a case without a match. It never compares equal to itself, so it has to be
        // tested with isnan.
        ASSERT_EQ(found, !std::isnan(c.x));
        if (found) {
            EXPECT_NEAR(world.getTranslation().x, c.x, 1e-5f);
        }
    }
    Matrix4x4 world;
    ASSERT_TRUE(driver.computeBoneWorld(driver.leftFootNames, world));
    EXPECT_NEAR(world.getTranslation().y, 0.1f, 1e-5f);
    // Three matrices cover bones 0 to 2, while the left foot is bone 3. The lookup must fail there
    // and not read past the end of the array.
    renderer->boneMatrices.resize(3);
    EXPECT_FALSE(driver.computeBoneWorld(driver.leftFootNames, world)) << "no skinning matrix for the bone";
}

TEST_F(EnemyFeet, FootIKIsAddedOrTakenOnlyWhenItsRootsFit)
{
    struct Case {
        const char* name;
        const char* left;
        const char* right;
        bool owned;
    } const cases[] = {
        {"empty roots", "", "", true},
        {"roots matching after the prefix", "LeftUpLeg", "Armature_RightUpLeg", true},
        {"user roots Hips and Spine", "Hips", "Spine", false},
        {"one side matching", "LeftUpLeg", "Spine", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp or the previous case left a constraint on the creature, and ik() has to find the
        // one configured in this case.
        if (IKConstraint* old = ik())
            creature->removeComponent(old);
        auto* user = creature->addComponent<IKConstraint>();
        user->setBones(c.left, "a", "b");
        user->setRightBones(c.right, "c", "d");
        user->weight = 0.7f;
        // The revision tells whether the definition was written at all: it must change when the
        // driver takes the constraint over and stay put when it does not.
        const uint64_t revision = user->getDefinitionRevision();
        driver.configureFootIK();
        EXPECT_EQ(driver.footIKOwned, c.owned);
        if (c.owned) {
            EXPECT_EQ(user->root, "mixamorig:LeftUpLeg");
            // This is the name from the motor profile's chain. The skeleton spells that bone
            // "Left_Foot", so the driver does not copy the bone's own spelling into the
            // constraint.
            EXPECT_EQ(user->end, "mixamorig:LeftFoot");
            EXPECT_EQ(user->rightMid, "mixamorig:RightLeg");
            EXPECT_EQ(user->weight, 0.0f);
            EXPECT_NE(user->getDefinitionRevision(), revision);
        } else {
            // Walking at the contact phase leaves a constraint it does not own alone.
            walkAt(0.16f);
            driver.updateFootGrounding(0.1f);
            EXPECT_EQ(user->root, c.left);
            EXPECT_EQ(user->weight, 0.7f);
            EXPECT_EQ(user->getDefinitionRevision(), revision);
        }
    }
    // An absent constraint is the remaining way to ownership: the driver adds one itself and
    // counts it as its own.
    creature->removeComponent(ik());
    driver.configureFootIK();
    ASSERT_NE(ik(), nullptr) << "added when the entity has none";
    EXPECT_TRUE(driver.footIKOwned);
}

TEST_F(EnemyFeet, WalkingPlantsAtTheContactPhaseAndIdleDecaysAtRate13)
{
    ASSERT_TRUE(driver.footIKOwned);
    walkAt(0.16f); // the left contact phase without locomotion rules
    const float dt = 0.05f;
    driver.updateFootGrounding(dt);
    // Sole lift 0.082 over the floor, the bone at 0.1: both offsets -0.018.
    EXPECT_NEAR(driver.feet[0].footOffset, -0.018f, 1e-4f);
    EXPECT_NEAR(rootY(), -0.018f * (1.0f - std::exp(-18.0f * dt)), 1e-5f);
    EXPECT_TRUE(driver.feet[0].planted);
    EXPECT_NEAR(driver.feet[0].plantPoint.y, 0.082f, 1e-5f);
    // The weight eases toward 0.96 at a rate of 22: one step of 0.05 s covers 1 - exp(-1.1) =
    // 0.667 of the way, about 0.64. The root follows at the slower rate of 18 and reaches about
    // -0.0107 of its -0.018.
    EXPECT_NEAR(driver.feet[0].footWeight, 0.96f * (1.0f - std::exp(-22.0f * dt)), 1e-5f);
    EXPECT_FALSE(driver.feet[1].planted) << "0.5 from the right contact phase 0.66";
    EXPECT_EQ(driver.feet[1].footWeight, 0.0f);
    EXPECT_NEAR(ik()->weight, driver.feet[0].footWeight, 1e-6f);
    EXPECT_NEAR(ik()->target.x, -0.1f, 1e-5f);
    EXPECT_EQ(ik()->rightWeight, 0.0f);

    // Just past the window (0.2) the right foot does not plant; at its edge it plants with 0.72.
    walkAt(0.66f + 0.2001f);
    driver.updateFootGrounding(dt);
    EXPECT_FALSE(driver.feet[1].planted);
    walkAt(0.66f + 0.1999f);
    driver.updateFootGrounding(dt);
    EXPECT_TRUE(driver.feet[1].planted);
    EXPECT_TRUE(driver.feet[0].planted) << "a planted foot stays without asking the window again";

    const float before = driver.feet[0].footWeight;
    driver.state = EnemyController::State::Idle;
    driver.locomotionMode = EnemyController::LocomotionMode::None;
    driver.updateFootGrounding(0.1f);
    EXPECT_FALSE(driver.feet[0].planted);
    // One step of 0.1 s at a rate of 13 leaves exp(-1.3), about 27 percent of the weight. The foot
    // is released at once, but its pull fades and does not snap off.
    EXPECT_NEAR(driver.feet[0].footWeight, before * std::exp(-1.3f), 1e-5f);
}

TEST_F(EnemyFeet, ContactPhasesWithoutLocomotionRulesFollowTheGait)
{
    using Mode = EnemyController::LocomotionMode;
    struct Case {
        Mode mode;
        float left, right;
    };
    for (const Case& c : {Case {Mode::Walk, 0.15f, 0.64f}, Case {Mode::Run, 0.1f, 0.56f},
             Case {Mode::Crawl, 0.18f, 0.68f}, Case {Mode::None, 0.15f, 0.64f}}) {
        SCOPED_TRACE(int(c.mode));
        const auto [left, right] = driver.contactPhases(c.mode);
        EXPECT_FLOAT_EQ(left, c.left);
        EXPECT_FLOAT_EQ(right, c.right);
    }
}

TEST_F(EnemyFeet, OnlyALeftChainLeavesTheRightWeightAtZero)
{
    SVActorMotorProfile leftOnly = profile;
    // The constraint from SetUp still names a right chain, so configuring again must also blank
    // those names.
    leftOnly.rightLegChain[0] = leftOnly.rightLegChain[1] = leftOnly.rightLegChain[2] = nullptr;
    driver.applyProjectMotor(&leftOnly);
    driver.configureFootIK();
    ASSERT_TRUE(driver.footIKOwned);
    EXPECT_EQ(ik()->rightRoot, "");
    EXPECT_EQ(ik()->root, "mixamorig:LeftUpLeg");
    // The phases lie in both halves of the walk, so the right weight is also checked where a right
    // foot would otherwise be due to plant.
    for (float phase : {0.16f, 0.66f, 0.2f, 0.7f}) {
        walkAt(phase);
        driver.updateFootGrounding(0.05f);
        EXPECT_EQ(ik()->rightWeight, 0.0f);
    }
    EXPECT_GT(ik()->weight, 0.5f);
}

TEST_F(EnemyFeet, MissingProbesDropTheWeightsAndKeepTheRoot)
{
    // A normal frame comes first, so that there is a weight to lose and a root height to keep.
    walkAt(0.16f);
    driver.updateFootGrounding(0.05f);
    ASSERT_GT(ik()->weight, 0.0f);
    const float root = rootY();
    // Over a hole: every ray misses.
    floor->getTransform()->setLocalPosition({0, -50, 0});
    // The flush comes after moving the floor and before the next update, so that the probes meet
    // the floor in its new place.
    CreatureRooms::flush(scene);
    driver.updateFootGrounding(0.05f);
    EXPECT_FALSE(driver.feet[0].groundHit);
    // Losing the ground sets the weight to zero in a single step, unlike the gradual fade in Idle.
    // The root stays put, as there is no ground height to follow.
    EXPECT_EQ(ik()->weight, 0.0f);
    EXPECT_EQ(ik()->rightWeight, 0.0f);
    EXPECT_EQ(rootY(), root);
}

TEST_F(EnemyFeet, BadProfilesSwitchTheAffectedStepOff)
{
    struct Case {
        const char* name;
        void (*change)(SVActorMotorProfile&);
    } const cases[] = {
        {"null foot names", [](SVActorMotorProfile& p) {
             for (auto& name : p.leftFootBones) name = nullptr;
             for (auto& name : p.rightFootBones) name = nullptr;
         }},
        {"empty foot names", [](SVActorMotorProfile& p) {
             for (auto& name : p.leftFootBones) name = "";
             for (auto& name : p.rightFootBones) name = "";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVActorMotorProfile bad = profile;
        c.change(bad);
        driver.applyProjectMotor(&bad);
        driver.configureFootIK();
        // The driver and the body are shared by the cases, so the root goes back to 0 before
        // checking that a profile without foot names leaves it there.
        body->getTransform()->setLocalPosition({0, 0, 0});
        walkAt(0.16f);
        driver.updateFootGrounding(0.05f);
        EXPECT_EQ(ik()->weight, 0.0f);
        EXPECT_EQ(rootY(), 0.0f);
        // The altered profile is local to the loop body, so the driver gets the fixture's profile
        // back before that copy goes out of scope.
        driver.applyProjectMotor(&profile);
    }
    // Probe rates of 0: the first probe of a refresh still finds the floor, later frames never probe again.
    SVActorMotorProfile noRate = profile;
    noRate.nearProbeRate = noRate.midProbeRate = noRate.farProbeRate = 0.0f;
    driver.applyProjectMotor(&noRate);
    driver.configureFootIK();
    walkAt(0.16f);
    driver.updateFootGrounding(0.05f);
    ASSERT_TRUE(driver.feet[0].groundHit);
    // The same drop of the floor as in the test on missing probes, but with the rates at 0 the
    // hole goes unnoticed and the height of 0 from the first probe stays in use.
    floor->getTransform()->setLocalPosition({0, -50, 0});
    CreatureRooms::flush(scene);
    driver.updateFootGrounding(0.05f);
    EXPECT_TRUE(driver.feet[0].groundHit) << "the last ground height is reused";
    EXPECT_EQ(driver.feet[0].groundY, 0.0f);

    SVActorMotorProfile noThreshold = profile;
    noThreshold.skinWeightThreshold = 0.0f;
    driver.applyProjectMotor(&noThreshold);
    EXPECT_EQ(driver.visibleFootSoleY(0), FLT_MAX) << "no sole samples";
}

TEST_F(EnemyFeet, DeadRestGroundingAtRate24WithinItsRange)
{
    struct Case {
        const char* name;
        float floorTop;
        float expectedTarget;
    } const cases[] = {
        // The bounds' bottom (0.07, raised by the 0.05 margin) is 0.12 above the floor: down by 0.116 to the
        // 0.004 clearance.
        {"settles on the floor", 0.0f, -0.116f},
        // The floor 1.3 m below: delta -1.25 at most, the root no lower than height - 1.1.
        {"range bottom", -1.3f, -1.1f},
        {"range top", 0.5f, 0.24f},
    };
    driver.state = EnemyController::State::Dead;
    // Each case takes one step of 0.02 s at a rate of 24, covering 1 - exp(-0.48) = 0.381 of the
    // way. For the first, -0.116 * 0.381 leaves the root at about -0.044. In the last, the floor
    // at 0.5 would ask for 0.384, and the range stops it at 0.24.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        floor->getTransform()->setLocalPosition({0, c.floorTop - 0.5f, 0});
        CreatureRooms::flush(scene);
        body->getTransform()->setLocalPosition({0, 0, 0});
        // Set by hand so that the zero below shows that a dead creature lets go of its feet in the
        // first frame.
        ik()->weight = 0.5f;
        driver.updateFootGrounding(0.02f);
        EXPECT_NEAR(rootY(), c.expectedTarget * (1.0f - std::exp(-0.48f)), 1e-4f);
        EXPECT_EQ(ik()->weight, 0.0f);
    }
}

TEST_F(EnemyFeet, RemovedConstraintOrMeshIsSkipped)
{
    walkAt(0.16f);
    driver.updateFootGrounding(0.05f);
    creature->removeComponent(ik());
    EXPECT_EQ(driver.ownedFootIK(), nullptr);
    // Nothing is checked after this call; the point is that grounding runs through without the
    // constraint it used to drive.
    driver.updateFootGrounding(0.05f);

    SVActorMotorProfile soles = profile;
    // Flag 1 is set before the sole heights are asked for, and the profile is applied again so
    // that the driver takes it up.
    soles.flags = 1;
    driver.applyProjectMotor(&soles);
    // The right foot's vertex; "Left_Foot" holds no sole token.
    EXPECT_NEAR(driver.visibleFootSoleY(1), 0.07f + rootY(), 1e-5f);
    EXPECT_EQ(driver.visibleFootSoleY(0), FLT_MAX);
    meshEntity->removeComponent(renderer);
    // Removing the component leaves the driver's list and pointer referring to it, so both are
    // emptied before the driver is called again.
    driver.skinnedMeshes.clear();
    driver.skinnedMesh = nullptr;
    EXPECT_EQ(driver.visibleFootSoleY(1), FLT_MAX) << "the samples' mesh is gone";
    driver.updateFootGrounding(0.05f);
}

TEST_F(EnemyFeet, SnapBringsTheFeetOntoTheControllerBottom)
{
    // Controller bottom 0.045; the feet at 0.1 must come to 0.045 + 0.082: a step of 0.02, then the rest.
    EXPECT_FALSE(driver.snapVisualFeetToControllerGround(0.02f));
    EXPECT_NEAR(rootY(), 0.02f, 1e-5f);
    EXPECT_TRUE(driver.snapVisualFeetToControllerGround(0.02f));
    EXPECT_NEAR(rootY(), 0.027f, 1e-5f);
    // The stored root height has to move together with the body, so that both describe the same
    // correction.
    EXPECT_EQ(driver.driverSettings.renderedRootHeight, rootY());
}

TEST_F(EnemyFeet, TheConstraintWaitsForPlay)
{
    // Outside play nothing is added to the entity, so a scene opened and saved keeps what was authored.
    creature->removeComponent(ik());
    SVActorMotorProfile other = profile;
    driver.applyProjectMotor(&other);
    // Applying a profile asks for the constraint again but only marks it as pending; the grounding
    // frame that follows must not add it while nothing is played.
    EXPECT_TRUE(driver.footIKPending);
    walkAt(0.16f);
    driver.updateFootGrounding(0.05f);
    EXPECT_EQ(ik(), nullptr);
    SceneManager& manager = SceneManager::getInstance();
    // The played scene is a separate one, while the creature stays in the fixture's scene. The
    // next grounding frame still finds that play has begun and adds the constraint.
    CreatureRooms::startPlayedScene("FeetPlay");
    driver.updateFootGrounding(0.05f);
    EXPECT_NE(ik(), nullptr) << "added at the first grounding frame in play";
    EXPECT_TRUE(driver.footIKOwned);
    EXPECT_FALSE(driver.footIKPending);
    // The scene manager is a singleton, so play mode is left and its scenes are destroyed here;
    // otherwise the tests that follow would start in play.
    manager.exitPlayMode();
    manager.destroyAllScenes();
}

} // namespace
} // namespace Solvarin
