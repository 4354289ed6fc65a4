/*
 * Runs whole frames of an EnemyController and compares its step trace, target, stagger, push, log
 * output, hand targets and sweep start with worked values. The EnemyFrame tests share a scene with
 * one creature and one player, while the body tests build a CreatureBody per case because bones
 * and vertices differ. Creatures get their components first, then bindDriverModule, then OnCreate,
 * and only after that a frame. Both fixtures switch the SceneManager singleton to the game view
 * and back, since a frame in the scene view records no steps.
 */
#include "Animation/Skeleton.h"
#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

// Leap hook that counts its call and then throws, which lets a test tell a hook that failed from
// one that was not asked.
class ThrowingLeapModule : public ActorDriverModule {
public:
    uint64_t ownerId() const override { return 1; }
    const SVActorLeapMotion* leapMotion() const override { return nullptr; }
    bool resynchronise() override { return false; }
    int32_t leapDecision(const EnemyLeapContext&) override
    {
        // Counted before the throw, because nothing after it runs.
        ++calls;
        throw std::runtime_error("module fault");
    }
    int calls = 0;
};

// A creature with controller, health and mesh, and a third-person player 5 m ahead, in the game view.
class EnemyFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view mode sits in a singleton that outlives the test, so TearDown has to put it back
        // for the tests that follow.
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        controller = creature->addComponent<CharacterController>();
        health = creature->addComponent<Health>();
        creature->addComponent<SkinnedMeshRenderer>();
        player->addComponent<ThirdPersonController>();
        player->getTransform()->setLocalPosition({0, 0, 5});
        driver.bindDriverModule(creature, nullptr);
        driver.OnCreate();
        // The driver writes through this pointer, so a test reads the steps straight from trace
        // and clears it between frames.
        driver.stepTrace = &trace;
    }
    void TearDown() override { SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene); }

    // Declared before the entities: members are initialised in declaration order, and createEntity
    // needs a finished scene.
    Scene scene {"Creatures"};
    Entity* creature = scene.createEntity("Zombie");
    Entity* player = scene.createEntity("Player");
    CharacterController* controller = nullptr;
    Health* health = nullptr;
    EnemyController driver;
    std::vector<int> trace;
};

TEST_F(EnemyFrame, StepsRunInOrderAndTheSceneViewNeverThinks)
{
    driver.OnUpdate(0.016f);
    // iota fills in 1, 2, up to 22, so the comparison fails on a missing, repeated or swapped step
    // as well as on a wrong count.
    std::vector<int> all(22);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(trace, all);

    // The first frame left 22 entries; without the clear the emptiness check below could not pass.
    trace.clear();
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
    driver.OnUpdate(0.016f);
    driver.OnUpdate(0.0f);
    EXPECT_TRUE(trace.empty());
}

// A frame cut short leaves its last step number at the end of the trace: 4 when dormant, 11 during
// a door strike, 15 in a stagger, against 22 for a full frame. The lower the number, the earlier
// that reason is looked at.
TEST_F(EnemyFrame, EarlyEndsFollowThePriorities)
{
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so a row can carry its
        // own change to the driver.
        void (*arrange)(EnemyController&);
        int lastStep;
    };
    const Case cases[] = {
        {"dormant", [](EnemyController& d) { d.driverSettings.dormant = true; }, 4},
        {"door strike", [](EnemyController& d) { d.strikeRemaining = 0.5f; }, 11},
        {"stagger", [](EnemyController& d) { d.staggerRemaining = 0.5f; }, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new driver per row on the same creature: dormant set by the first row would otherwise
        // still be set in the second.
        EnemyController fresh;
        fresh.bindDriverModule(creature, nullptr);
        fresh.OnCreate();
        c.arrange(fresh);
        std::vector<int> steps;
        fresh.stepTrace = &steps;
        fresh.OnUpdate(0.016f);
        // Has to be an ASSERT, since back() on an empty vector is undefined.
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), c.lastStep);
    }
}

TEST_F(EnemyFrame, DormantCreatureStaysStillUntilReleased)
{
    driver.driverSettings.dormant = true;
    // Input is non-zero beforehand, so the zero after the frame proves that the dormant frame
    // cleared it.
    controller->moveInput = {1, 1};
    driver.OnUpdate(0.1f);
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_EQ(controller->moveInput.x, 0.0f);
    // The release takes effect inside this call: the controller is enabled again before another
    // frame runs.
    driver.setSurvivalPolicy(true, false, false, {}, false);
    EXPECT_TRUE(controller->isEnabled());
    trace.clear();
    driver.OnUpdate(0.1f);
    EXPECT_EQ(trace.back(), 22);
}

TEST_F(EnemyFrame, TargetIsRescannedAndNeverReadAfterItsDestruction)
{
    driver.OnUpdate(0.016f);
    EXPECT_EQ(driver.targetId, player->getUUID());
    EXPECT_EQ(driver.targetTransform, player->getTransform());
    // With 0.35 s on the timer and frames of 0.016 s, the next frame still has about 0.334 s to
    // go. No rescan is due then, so losing the destroyed player cannot be the work of a new
    // search.
    EXPECT_NEAR(driver.targetSearchTimer, 0.35f, 1e-6f);

    // Within the rescan window the player is destroyed: the creature lets go at once.
    scene.destroyEntity(player);
    // The lookup gives null straight after the destruction, before a frame has run. The stored
    // transform, health and id are checked after the next frame, which resets them to null and id
    // 0 and so makes the distance infinite.
    EXPECT_EQ(driver.targetEntity(), nullptr);
    driver.OnUpdate(0.016f);
    EXPECT_EQ(driver.targetTransform, nullptr);
    EXPECT_EQ(driver.targetHealth.get(), nullptr);
    EXPECT_EQ(driver.targetId.value(), 0u);
    EXPECT_TRUE(std::isinf(driver.targetDistance()));
}

// The inactive player was created before the active one, so choosing the second shows that the
// search steps over an inactive entity instead of stopping there.
TEST_F(EnemyFrame, InactivePlayersAreSkippedInSceneOrder)
{
    player->setActive(false);
    Entity* second = scene.createEntity("Second");
    second->addComponent<ThirdPersonController>();
    driver.OnUpdate(0.016f);
    EXPECT_EQ(driver.targetId, second->getUUID());
}

TEST_F(EnemyFrame, ThrowingLeapHookIsNoDecision)
{
    auto module = std::make_unique<ThrowingLeapModule>();
    // Taken before the move, as the unique_ptr is empty afterwards; the driver owns the module
    // from then on and keeps it alive for the read of calls.
    ThrowingLeapModule* leap = module.get();
    driver.bindDriverModule(creature, std::move(module));
    driver.leapEnabled = 1;
    EXPECT_NO_THROW(driver.OnUpdate(0.016f));
    EXPECT_EQ(leap->calls, 1);
    // Step 22 shows that the throw did not cut the frame short.
    EXPECT_EQ(trace.back(), 22);
}

TEST_F(EnemyFrame, StaggerNeedsTheThresholdAndWaitsOutItsCooldown)
{
    BallisticImpactContext impact;
    impact.damage = 6.0f;
    impact.energy = 0.0f;
    driver.OnDamageImpact(impact);
    EXPECT_EQ(driver.staggerRemaining, 0.0f);

    driver.driverSettings.staggerThreshold = 10.0f;
    driver.driverSettings.staggerDuration = 1.0f;
    driver.driverSettings.staggerCooldown = 2.0f;
    // 6 is still below the threshold of 10; the second hit brings the sum to 12 and starts the
    // stagger.
    driver.OnDamageImpact(impact);
    EXPECT_EQ(driver.staggerRemaining, 0.0f);
    driver.OnDamageImpact(impact);
    EXPECT_FLOAT_EQ(driver.staggerRemaining, 1.0f);
    // Recovery covers the stagger as well as the cooldown: 1 + 2 = 3 s.
    EXPECT_FLOAT_EQ(driver.staggerRecovery, 3.0f);
    EXPECT_EQ(driver.state, EnemyController::State::Hit);

    // Held by the recovery: no damage accumulates until duration + cooldown have passed.
    driver.staggerRemaining = 0.0f;
    // Only the stagger was ended by hand while the recovery still stands at 3, so the recovery
    // alone has to keep these 12 points from counting.
    driver.OnDamageImpact(impact);
    driver.OnDamageImpact(impact);
    EXPECT_EQ(driver.staggerRemaining, 0.0f);
    EXPECT_EQ(driver.accumulatedStaggerDamage, 0.0f);
}

// A push needs a head hit, an energy of at least 1000 or a severity of at least 0.14. Its size is
// 0.25 plus severity, capped at 0.75: 0.5 damage to the head gives 0.255, 14 damage gives 0.39,
// and 90 damage would give 1.15 but stops at 0.75.
TEST_F(EnemyFrame, KnockBackNeedsHeadEnergyOrSeverityAndIsBounded)
{
    struct Case {
        const char* name;
        DamageRegion region;
        float energy;
        float damage;
        float push;
    };
    // Maximum health 100: severity = damage / 100.
    const Case cases[] = {
        {"tiny head hit", DamageRegions::Head, 0.0f, 0.5f, 0.255f},
        {"energy 1000", DamageRegions::None, 1000.0f, 0.0f, 0.25f},
        {"energy just below", DamageRegions::None, 999.0f, 0.0f, 0.0f},
        {"severity 0.14", DamageRegions::None, 0.0f, 14.0f, 0.39f},
        {"severity just below", DamageRegions::None, 0.0f, 13.9f, 0.0f},
        {"heavy blow capped", DamageRegions::None, 0.0f, 90.0f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Velocity and state go back to a fixed start, so z shows the push of this row alone.
        controller->velocity = {};
        driver.state = EnemyController::State::Idle;
        BallisticImpactContext impact;
        impact.region = c.region;
        impact.energy = c.energy;
        impact.damage = c.damage;
        impact.direction = {0, 0, 1};
        driver.OnDamageImpact(impact);
        EXPECT_NEAR(controller->velocity.z, c.push, 1e-5f);
    }
}

TEST_F(EnemyFrame, DebugLineOnTheFirstCallThenEveryFifteenth)
{
    driver.driverSettings.debugLogging = true;
    player->setActive(false);
    // The counter is static and shared by all drivers, so calls counted elsewhere would shift
    // which frame prints.
    EnemyController::debugLogCounter = 0;
    ::testing::internal::CaptureStdout();
    // Calls 1 and 16 print, so sixteen is the smallest number of frames that shows the line twice.
    for (int i = 0; i < 16; ++i)
        driver.OnUpdate(0.016f);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Enemy] entity=Zombie state=Idle dist=inf hp=100 clip=\n"
                   "[Enemy] entity=Zombie state=Idle dist=inf hp=100 clip=\n");
}

// One bone of a test skeleton; `at` becomes the translation of its matrix in the mesh.
struct Bone {
    const char* name;
    Math::Vector3 at;
};

// A creature at the origin whose mesh places each named bone at a point (bind pose at the origin), with one
// vertex per bone `front` metres along +Z from it, and a second mesh under it; a player 3 m ahead.
struct CreatureBody {
    explicit CreatureBody(const std::vector<Bone>& bones, float front = 0.0f)
    {
        creature->addComponent<CharacterController>();
        creature->addComponent<Health>();
        mesh = creature->addComponent<SkinnedMeshRenderer>();
        Entity* clothes = scene.createEntity("Clothes");
        clothes->getTransform()->setParent(creature->getTransform(), false);
        // This mesh gets no skeleton or geometry of its own, so hand targets found on it must have
        // been worked out from the first mesh.
        second = clothes->addComponent<SkinnedMeshRenderer>();
        player->addComponent<ThirdPersonController>();
        player->getTransform()->setLocalPosition({0, 0, -3});
        auto skeleton = std::make_shared<Skeleton>();
        std::vector<Vertex> vertices;
        std::vector<SkinWeight> weights;
        for (const Bone& bone : bones) {
            // Read before addBone, so it is the new bone's own index. Bone, matrix, vertex and
            // weight all rely on being added in this one order; the first bone is the root with
            // parent -1 and the others hang from it.
            const uint32_t index = static_cast<uint32_t>(skeleton->bones.size());
            skeleton->addBone(bone.name, index == 0 ? -1 : 0, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
            mesh->boneMatrices.push_back(Math::Matrix4x4::Translation(bone.at));
            vertices.emplace_back().position = {0, 0, front};
            // Full weight on this bone. The other three slots name bone 0 with weight 0 and so add
            // nothing.
            weights.push_back({{index, 0, 0, 0}, {1.0f, 0, 0, 0}});
        }
        mesh->skeleton = skeleton;
        auto geometry = std::make_shared<Mesh>();
        geometry->setVertices(vertices);
        geometry->setSkinWeights(weights);
        geometry->hasSkinWeights = true;
        mesh->mesh = geometry;
        // The mesh is filled before the driver is bound, so whatever OnCreate looks up on it is
        // already there.
        driver.bindDriverModule(creature, nullptr);
        driver.OnCreate();
    }

    Scene scene {"Bodies"};
    Entity* creature = scene.createEntity("Zombie");
    Entity* player = scene.createEntity("Player");
    SkinnedMeshRenderer* mesh = nullptr;
    SkinnedMeshRenderer* second = nullptr;
    EnemyController driver;
};

class EnemyBody : public ::testing::Test {
protected:
    void SetUp() override { SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game); }
    void TearDown() override { SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene); }
};

void expectNear(const Math::Vector3& actual, const Math::Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// A door strike against a surface at z = 1 facing +Z, one frame of 0.01 s that leaves `elapsed` seconds of
// a 1 s strike behind.
void strikeTheDoor(EnemyController& driver, float elapsed)
{
    driver.handContactEnabled = true;
    driver.handContactPoint = {0, 1, 1};
    driver.handContactNormal = {0, 0, 1};
    driver.strikeDuration = 1.0f;
    // The frame takes the added 0.01 s off again: for 0.5 elapsed the strike goes in with 0.51 s
    // left and comes out with 0.50 s.
    driver.strikeRemaining = 1.0f - elapsed + 0.01f;
    driver.OnUpdate(0.01f);
}

// The built-in rig's depth 0.12 to 0.65, clearance 0.015, delay 0.1 s and ramp 0.16 s.
TEST_F(EnemyBody, DoorStrikeHandsMeetOnePlaneWithClampedDepthAndRampedWeight)
{
    struct Case {
        const char* name;
        // The hand with the larger z is nearer the door and leads. Only the leader gets weight,
        // although both hands are given a target.
        float leftZ, rightZ;
        float front; // of each hand's vertex ahead of its bone
        float elapsed;
        float depth;
        // Weight eases in over the ramp as t * t * (3 - 2t), with t = (elapsed - 0.1) / 0.16. At
        // 0.14 s t is 0.25, which gives 0.0625 * 2.5 = 0.15625.
        float leftWeight, rightWeight;
    } const cases[] = {
        {"depth just under the minimum", 0.3f, 0.4f, 0.11f, 0.5f, 0.12f, 0.0f, 1.0f},
        {"depth inside", 0.3f, 0.4f, 0.3f, 0.5f, 0.3f, 0.0f, 1.0f},
        {"depth just over the maximum", 0.3f, 0.4f, 0.66f, 0.5f, 0.65f, 0.0f, 1.0f},
        {"before the delay", 0.3f, 0.4f, 0.3f, 0.09f, 0.3f, 0.0f, 0.0f},
        {"a quarter of the ramp", 0.3f, 0.4f, 0.3f, 0.14f, 0.3f, 0.0f, 0.15625f},
        {"half the ramp", 0.3f, 0.4f, 0.3f, 0.18f, 0.3f, 0.0f, 0.5f},
        {"ramp done", 0.3f, 0.4f, 0.3f, 0.26f, 0.3f, 0.0f, 1.0f},
        {"the left hand leads", 0.5f, 0.4f, 0.3f, 0.5f, 0.3f, 1.0f, 0.0f},
        {"a tie goes to the right hand", 0.4f, 0.4f, 0.3f, 0.5f, 0.3f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Math::Vector3 left {-0.2f, 1.2f, c.leftZ}, right {0.2f, 1.2f, c.rightZ};
        CreatureBody body({{"Hips", {0, 1, 0}}, {"LeftHand", left}, {"RightHand", right}}, c.front);
        strikeTheDoor(body.driver, c.elapsed);
        // Both hands stop short of the door at z = 1 by the depth and the clearance: a depth of
        // 0.3 gives 1 - 0.3 - 0.015 = 0.685. x and y stay those of the hand itself.
        const float plane = 1.0f - c.depth - 0.015f;
        for (const SkinnedMeshRenderer* mesh : {body.mesh, body.second}) {
            expectNear(mesh->attackTargets[0], {left.x, left.y, plane});
            expectNear(mesh->attackTargets[1], {right.x, right.y, plane});
            EXPECT_NEAR(mesh->attackTargetWeights[0], c.leftWeight, 1e-4f);
            EXPECT_NEAR(mesh->attackTargetWeights[1], c.rightWeight, 1e-4f);
        }
    }
}

// A rig without a ramp puts the leading hand on at full weight once its delay has passed, and not before.
TEST_F(EnemyBody, DoorStrikeWithoutARampSnapsTheHandOnAfterTheDelay)
{
    // A copy, so the built-in profile stays as it is; it lives outside the loop because the
    // drivers hold a pointer to it.
    SVActorContactRig rig = LegacyActorContactRig::profile();
    rig.handRamp = 0.0f;
    for (const auto& [elapsed, weight] : {std::pair {0.09f, 0.0f}, std::pair {0.11f, 1.0f}}) {
        SCOPED_TRACE(elapsed);
        CreatureBody body({{"Hips", {0, 1, 0}}, {"LeftHand", {-0.2f, 1.2f, 0.3f}}, {"RightHand", {0.2f, 1.2f, 0.4f}}},
            0.3f);
        body.driver.driverProfiles.contactRig = &rig;
        strikeTheDoor(body.driver, elapsed);
        EXPECT_EQ(body.mesh->attackTargetWeights[0], 0.0f);
        EXPECT_EQ(body.mesh->attackTargetWeights[1], weight);
    }
}

TEST_F(EnemyBody, DoorStrikeWritesNoHandsWithoutContactOrWithoutBothHands)
{
    struct Case {
        const char* name;
        bool enabled;
        const char* rightHand;
    } const cases[] = {
        {"contact off", false, "RightHand"},
        {"no right hand bone", true, "Spine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreatureBody body({{"Hips", {0, 1, 0}}, {"LeftHand", {-0.2f, 1.2f, 0.3f}}, {c.rightHand, {0.2f, 1.2f, 0.4f}}});
        // Marker values written beforehand. Reading them back shows that the frame left the hands
        // alone, which zeros could not tell from a write of zeros.
        body.mesh->setAttackContactTargets({1, 2, 3}, {4, 5, 6}, 0.3f, 0.4f);
        EnemyController& driver = body.driver;
        // Set up by hand here, because strikeTheDoor turns contact on in all cases.
        driver.handContactEnabled = c.enabled;
        driver.handContactPoint = {0, 1, 1};
        driver.handContactNormal = {0, 0, 1};
        driver.strikeDuration = 1.0f;
        driver.strikeRemaining = 0.5f;
        driver.OnUpdate(0.01f);
        expectNear(body.mesh->attackTargets[0], {1, 2, 3});
        EXPECT_FLOAT_EQ(body.mesh->attackTargetWeights[0], 0.3f);
        EXPECT_FLOAT_EQ(body.mesh->attackTargetWeights[1], 0.4f);
    }
}

// The hit sweep starts at the attack variant's bone: the first of its candidates that matches, by exact or
// normalised name, whatever the skeleton's order; without one, at the body raised by a metre.
TEST_F(EnemyBody, HitSweepStartsAtTheAttackVariantsBone)
{
    const Math::Vector3 head {0.0f, 1.7f, -0.1f}, hand {0.3f, 1.1f, -0.4f};
    // The head stands before the hand in the skeleton, so a search in bone order would give
    // variant 0 the head. The underscore in Right_Hand makes the match depend on the normalised
    // name.
    CreatureBody body({{"Hips", {0, 1, 0}}, {"Head", head}, {"Right_Hand", hand}});
    EnemyController& driver = body.driver;
    // With both offsets at zero the sweep point is the bone itself.
    driver.driverSettings.attackForwardOffset = 0.0f;
    driver.driverSettings.attackUpOffset = 0.0f;
    struct Case {
        const char* name;
        int32_t variant;
        Math::Vector3 bone;
        bool matched;
    } const cases[] = {
        {"right hand before the head in the candidate list", 0, hand, true},
        {"head", 2, head, true},
        {"no left hand: the raised body", 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.state = EnemyController::State::Attack;
        driver.attackTiming = EnemyController::refusedMeleeTiming();
        // The refusal timing has its hit window from 0.3 to 0.5 s, so 0.4 s plus the 0.01 s frame
        // stays inside it.
        driver.stateTime = 0.4f;
        driver.hitWindowOpen = true;
        // Marks that no earlier point exists, so a point found afterwards comes from this frame
        // and not from the previous row.
        driver.sweepPointValid = false;
        driver.attackVariant = c.variant;
        driver.OnUpdate(0.01f);
        ASSERT_TRUE(driver.sweepPointValid);
        // Read after the frame, so a move or turn made during it is included in the expected
        // point. The fallback metre is added in world space, after the transform.
        const Math::Matrix4x4& world = body.creature->getTransform()->getWorldMatrix();
        expectNear(driver.lastSweepPoint,
            c.matched ? world.transformPoint(c.bone) : world.transformPoint({0, 0, 0}) + Math::Vector3 {0, 1, 0});
    }
}

} // namespace
} // namespace Solvarin
