// The rendered body's visible-sole grounding: the lower sole meets the floor, sinking is limited per frame
// and rising is not, and a mesh removed during play is skipped.

#include "Gameplay/Shared/CreatureRooms.h"

#include "Animation/Skeleton.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Gameplay/Creatures/RenderedFootGrounding.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <memory>

namespace Solvarin {
namespace {

using Math::Vector3;

// A creature whose body holds a mesh with a left sole vertex 0.9 m and a right one 0.8 m below its origin,
// over a floor whose top is at y = 0.
class FootGrounding : public ::testing::Test {
protected:
    // Builds the chain creature, body, mesh, with bones whose names carry a prefix. Grounding
    // moves the body and leaves the creature where it is.
    void SetUp() override
    {
        controller = creature->getComponent<CharacterController>();
        controller->grounded = true;
        body->getTransform()->setParent(creature->getTransform(), false);
        meshEntity->getTransform()->setParent(body->getTransform(), false);
        renderer = meshEntity->addComponent<SkinnedMeshRenderer>();
        auto skeleton = std::make_shared<Skeleton>();
        for (const char* bone : {"mixamorig:Hips", "mixamorig:LeftFoot", "mixamorig:RightToeBase"})
            skeleton->addBone(bone, skeleton->bones.empty() ? -1 : 0, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
        renderer->skeleton = skeleton;
        // Identity matrices leave each vertex where it was authored, so the sole heights can be
        // read straight from the positions below.
        renderer->boneMatrices.assign(3, Math::Matrix4x4::Identity);
        auto mesh = std::make_shared<Mesh>();
        std::vector<Vertex> vertices(3);
        vertices[0].position = {-0.1f, -0.9f, 0};
        vertices[1].position = {0.1f, -0.8f, 0};
        vertices[2].position = {0, 0, 0};
        mesh->setVertices(vertices);
        std::vector<SkinWeight> weights(3);
        // Each vertex hangs fully on one bone: vertex 0 on bone 1, the left foot, vertex 1 on bone
        // 2, the right toe, and vertex 2 on bone 0, the hips. Each foot therefore yields exactly
        // one sample and the hips none.
        for (uint32_t v = 0; v < 3; ++v)
            weights[v] = {{(v + 1) % 3, 0, 0, 0}, {1.0f, 0, 0, 0}};
        mesh->setSkinWeights(weights);
        mesh->hasSkinWeights = true;
        renderer->mesh = mesh;
        CreatureRooms::flush(scene);
    }
    // Each test puts the body's local height back to 0 first, so this reads directly as the
    // distance grounding moved it.
    float rootY() const { return body->getTransform()->getLocalPosition().y; }

    Scene scene {"Grounding"};
    Entity* floor = CreatureRooms::addBox(scene, "Floor", {0, -0.5f, 0}, {10, 1, 10});
    Entity* creature = CreatureRooms::addCharacter(scene, "Pouncer", {0, 0, 0}, false);
    Entity* body = scene.createEntity("Body");
    Entity* meshEntity = scene.createEntity("Mesh");
    CharacterController* controller = nullptr;
    SkinnedMeshRenderer* renderer = nullptr;
    RenderedFootGrounding grounding;
};

// The wanted move puts the lower sole 0.004 m above the floor. From 0.945 the sole is at 0.045, so
// the body moves -0.041. From 1.945 the move would be -1.041 and is cut to -0.35. From 0.4 the
// sole is at -0.5 and the full rise of 0.504 happens at once.
TEST_F(FootGrounding, LowerSoleMeetsTheFloorWithSinkingLimited)
{
    const SVActorMotorProfile& heavy = LegacyActorMotor::profile(LegacyActorMotor::Kind::Heavy);
    const SVActorMotorProfile& humanoid = LegacyActorMotor::profile(LegacyActorMotor::Kind::Humanoid);
    // The expected moves are worked out from these two numbers, so they are pinned before the
    // table is used.
    ASSERT_FLOAT_EQ(heavy.soleClearance, 0.004f);
    ASSERT_FLOAT_EQ(heavy.maxSinkStep, 0.35f);
    struct Case {
        const char* name;
        float origin; // creature origin height
        const SVActorMotorProfile* profile;
        bool grounded;
        float moved;
    } const cases[] = {
        // The left sole is the lower: 0.045 m above the floor, brought down to the clearance.
        {"settles on the lower sole", 0.945f, &heavy, true, -0.041f},
        {"sinking is limited", 1.945f, &heavy, true, -0.35f},
        {"rising is not", 0.4f, &heavy, true, 0.504f},
        {"visible-sole bit off", 0.945f, &humanoid, true, 0.0f},
        {"controller in the air", 0.945f, &heavy, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        creature->getTransform()->setLocalPosition({0, c.origin, 0});
        // The body keeps its offset between frames, so without this reset each row would start
        // from the previous row's result.
        body->getTransform()->setLocalPosition({0, 0, 0});
        controller->grounded = c.grounded;
        grounding.finish(creature, body->getTransform(), controller, *c.profile);
        EXPECT_NEAR(rootY(), c.moved, 1e-4f);
    }

    // Settled, a second frame keeps it there; the heavy overload is the heavy profile.
    creature->getTransform()->setLocalPosition({0, 0.945f, 0});
    body->getTransform()->setLocalPosition({0, 0, 0});
    controller->grounded = true;
    grounding.finish(creature, body->getTransform(), controller);
    grounding.finish(creature, body->getTransform(), controller);
    EXPECT_NEAR(rootY(), -0.041f, 1e-4f);
    // Still one sample per foot after many calls, so repeated frames do not pile up samples.
    EXPECT_EQ(grounding.left.size(), 1u);
    EXPECT_EQ(grounding.right.size(), 1u);
}

TEST_F(FootGrounding, SoleSamplesFollowTokensAndTheWeightThreshold)
{
    // A copy, not a reference, because the rows go on to alter fields and the shared heavy profile
    // must stay as it is.
    const SVActorMotorProfile heavy = LegacyActorMotor::profile(LegacyActorMotor::Kind::Heavy);
    struct Case {
        const char* name;
        void (*change)(SVActorMotorProfile&);
        size_t left, right;
    } const cases[] = {
        {"built-in tokens", [](SVActorMotorProfile&) {}, 1, 1},
        {"weight not above the threshold", [](SVActorMotorProfile& p) { p.skinWeightThreshold = 1.0f; }, 0, 0},
        {"a threshold of 0 turns sampling off", [](SVActorMotorProfile& p) { p.skinWeightThreshold = 0.0f; }, 0, 0},
        {"null tokens match nothing",
            [](SVActorMotorProfile& p) { p.leftSoleTokens[0] = p.leftSoleTokens[1] = nullptr; }, 0, 1},
        {"an empty token matches every bone", [](SVActorMotorProfile& p) { p.rightSoleTokens[1] = ""; }, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVActorMotorProfile profile = heavy;
        c.change(profile);
        // A new object per row guarantees that sampling really happens and no earlier binding is
        // reused.
        RenderedFootGrounding fresh;
        fresh.bind(creature->getTransform(), profile);
        EXPECT_EQ(fresh.left.size(), c.left);
        EXPECT_EQ(fresh.right.size(), c.right);
    }
}

// Binding happens on the first finish and is kept while entity and profile stay the same. Samples
// may therefore outlive their mesh, and each frame has to cope with that.
TEST_F(FootGrounding, RemovedMeshIsSkippedAndAChangedProfileRebinds)
{
    grounding.finish(creature, body->getTransform(), controller);
    ASSERT_EQ(grounding.left.size(), 1u);
    meshEntity->removeComponent(renderer);
    // The first call moved the body, so it is put back to 0; any later movement would then come
    // from the second call.
    body->getTransform()->setLocalPosition({0, 0, 0});
    grounding.finish(creature, body->getTransform(), controller);
    EXPECT_EQ(rootY(), 0.0f) << "the samples' mesh is gone";
    EXPECT_EQ(grounding.left.size(), 1u) << "same entity and profile: no rebind";

    // The copy holds the same values at another address, and that alone triggers a rebind:
    // profiles are told apart by pointer, not by content.
    SVActorMotorProfile other = LegacyActorMotor::profile(LegacyActorMotor::Kind::Heavy);
    grounding.finish(creature, body->getTransform(), controller, other);
    EXPECT_EQ(grounding.profile, &other);
    EXPECT_TRUE(grounding.left.empty()) << "rebound without the removed mesh";
}

} // namespace
} // namespace Solvarin
