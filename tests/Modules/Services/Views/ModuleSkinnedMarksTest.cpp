// Skinned marks: wound records on skinned renderers, reinforced, replaced and evicted.
#include "Animation/Skeleton.h"
#include "Core/Math/Quaternion.h"
#include "Core/Time.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Views/ModuleSkinnedMarks.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/SkinWoundSet.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;

// Multiplies one row of an affine matrix by the point extended with w = 1, giving one coordinate
// of the point in the mark's box; row[3] is the offset.
float apply(const float (&row)[4], const Math::Vector3& p)
{
    return row[0] * p.x + row[1] * p.y + row[2] * p.z + row[3];
}

class ModuleSkinnedMarksTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Marks are stamped from this global clock. Fixing it makes the stamps exact, and
        // restoring it keeps later tests unaffected.
        savedTime = Time::s_Time;
        Time::s_Time = 3.0f;
    }
    void TearDown() override { Time::s_Time = savedTime; }

    /// A column of 200 vertices from y 0 to 2 at x = 0, all on `bone`; bone 1 is moved by `shift`.
    Entity* character(const std::string& name, uint32_t bone = 0, const Math::Vector3& shift = {})
    {
        Entity* entity = owner.scene.createEntity(name);
        auto mesh = std::make_shared<Mesh>();
        std::vector<Vertex> vertices(200);
        std::vector<SkinWeight> weights(200);
        for (size_t i = 0; i < vertices.size(); ++i) {
            // Index 0 gives y 0 and index 199 gives y 2, so neighbours are about 0.01 apart. With
            // x and z at 0, the mesh bounds have no width of their own.
            vertices[i].position = {0.0f, 2.0f * float(i) / 199.0f, 0.0f};
            weights[i].joints[0] = bone;
            weights[i].weights[0] = 1.0f;
        }
        mesh->setVertices(std::move(vertices));
        mesh->setSkinWeights(std::move(weights));
        auto* renderer = entity->addComponent<MeshRenderer>();
        renderer->setMesh(mesh);
        renderer->setMaterial(Material::CreatePlastic({0.5f, 0.5f, 0.5f}, 0.5f));
        auto* skinned = entity->addComponent<SkinnedMeshRenderer>();
        // Both renderers share one mesh, made anew for each character, so a test can strip its
        // skin weights without touching another target.
        skinned->mesh = mesh;
        skinned->skeleton = std::make_shared<Skeleton>();
        // The bone number indexes this list: bone 0 leaves vertices where they are and bone 1
        // moves them by the shift.
        skinned->boneMatrices = {Math::Matrix4x4::Identity, Math::Matrix4x4::Translation(shift)};
        return entity;
    }

    SVSkinnedMarkRequest request(const Math::Vector3& point = {0.0f, 1.0f, 0.0f}) const
    {
        SVSkinnedMarkRequest r {};
        r.size = sizeof r;
        r.point = {point.x, point.y, point.z};
        r.direction = {0.0f, 0.0f, -2.0f};
        r.radius = 0.05f;
        r.depth = 0.2f;
        r.reach = 0.0f;
        r.intensity = 0.5f;
        r.parameter = 7.0f;
        return r;
    }

    // Gives 1 when a mark was made or reinforced, 0 when the target cannot take one or lies out of
    // reach, and -1 when the request or a handle is refused.
    int32_t mark(Entity* target, const SVSkinnedMarkRequest& r)
    {
        return marks.addSkinnedMark(owner.handle, handleFor(target), &r);
    }

    // Null until the renderer is marked, and again after eviction. The pointer is borrowed from
    // the renderer, so fetch it again after any call that may evict.
    static const SkinWoundSet* wounds(Entity* target)
    {
        return target->getComponent<SkinnedMeshRenderer>()->woundSet.get();
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    float savedTime = 0.0f;
    const SVSkinnedMarksService& marks
        = SlotFrame::service<SVSkinnedMarksService>("Solvarin.SkinnedMarks", 1);
};

TEST_F(ModuleSkinnedMarksTest, BadRequestsAreRefusedWithMinusOneAndNothingMade)
{
    Entity* target = character("Target");
    using Edit = std::function<void(SVSkinnedMarkRequest&)>;
    // Each edit spoils one field of a valid request aimed at a markable target, so -1 can only
    // come from the validation of that field.
    const std::vector<std::pair<const char*, Edit>> cases {
        {"size 40", [](auto& r) { r.size = 40; }},
        {"NaN point", [](auto& r) { r.point.z = kNaN; }},
        {"NaN direction", [](auto& r) { r.direction.y = kNaN; }},
        {"radius 0.00005", [](auto& r) { r.radius = 0.00005f; }},
        {"radius 10001", [](auto& r) { r.radius = 10001.0f; }},
        {"depth 0", [](auto& r) { r.depth = 0.0f; }},
        {"reach -1", [](auto& r) { r.reach = -1.0f; }},
        {"reach 10001", [](auto& r) { r.reach = 10001.0f; }},
        {"intensity 1.5", [](auto& r) { r.intensity = 1.5f; }},
        {"NaN parameter", [](auto& r) { r.parameter = kNaN; }},
        {"direction too short", [](auto& r) { r.direction = {0.0f, 9e-7f, 0.0f}; }},
    };
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        SVSkinnedMarkRequest r = request();
        edit(r);
        EXPECT_EQ(mark(target, r), -1);
    }
    const SVSkinnedMarkRequest r = request();
    EXPECT_EQ(marks.addSkinnedMark(0, handleFor(target), &r), -1);
    EXPECT_EQ(marks.addSkinnedMark(owner.handle, 0, &r), -1);
    EXPECT_EQ(marks.addSkinnedMark(owner.handle, owner.foreign, &r), -1) << "a target of another scene";
    EXPECT_EQ(marks.addSkinnedMark(owner.handle, handleFor(target), nullptr), -1);
    EXPECT_EQ(wounds(target), nullptr);
    // A refused request does not even create the scene's binding record, whereas a valid request
    // that yields 0 leaves an empty one, as the next test shows.
    EXPECT_EQ(ModuleViews::markBindings(&owner.scene), nullptr);
    EXPECT_EQ(owner.scene.skinnedMarkFeatureBits, 0);

    // The limits themselves pass; negative zero counts as zero reach.
    SVSkinnedMarkRequest limits = request();
    limits.radius = 0.0001f;
    limits.depth = 10000.0f;
    // Negative zero compares equal to zero, so it is not below the lower limit and passes where -1
    // is refused.
    limits.reach = -0.0f;
    limits.intensity = 1.0f;
    EXPECT_EQ(mark(target, limits), 1);
    EXPECT_EQ(owner.scene.skinnedMarkFeatureBits, 0x28);
}

TEST_F(ModuleSkinnedMarksTest, TargetsThatCannotCarryAMarkGiveZero)
{
    Entity* plain = owner.scene.createEntity("Plain");
    // The material is opaque, so the missing skinned renderer is the only reason for the 0.
    plain->addComponent<MeshRenderer>()->setMaterial(Material::CreatePlastic({0.5f, 0.5f, 0.5f}, 0.5f));
    EXPECT_EQ(mark(plain, request()), 0) << "no skinned renderer";

    Entity* glass = character("Glass");
    glass->getComponent<MeshRenderer>()->getMaterial(0)->renderMode = Material::kTransparent;
    EXPECT_EQ(mark(glass, request()), 0) << "only transparent materials";

    Entity* unposed = character("Unposed");
    // Without bone matrices there is no current pose in which to look for the nearest skinned
    // vertex.
    unposed->getComponent<SkinnedMeshRenderer>()->boneMatrices.clear();
    EXPECT_EQ(mark(unposed, request()), 0);

    Entity* unweighted = character("Unweighted");
    unweighted->getComponent<SkinnedMeshRenderer>()->mesh->setSkinWeights({});
    EXPECT_EQ(mark(unweighted, request()), 0) << "no skin sample";

    for (Entity* e : {glass, unposed, unweighted})
        EXPECT_EQ(wounds(e), nullptr);
    // The record exists because the requests were valid, but a target that cannot carry a mark
    // must not take up a binding.
    ASSERT_NE(ModuleViews::markBindings(&owner.scene), nullptr);
    EXPECT_TRUE(ModuleViews::markBindings(&owner.scene)->bindings.empty());
}

TEST_F(ModuleSkinnedMarksTest, ReachCountsFromThePaddedBounds)
{
    Entity* target = character("Target");
    // The mesh spans x = 0; the padding of 0.1 widens it on every side.
    struct Case {
        float x;
        float reach;
        int32_t result;
    };
    // At x 0.11 the point is 0.01 outside the padded side, so reach 0 misses and 0.02 hits. At
    // -0.15 it is 0.05 outside, so 0.04 misses and 0.06 hits.
    for (const Case& c : {Case {0.099f, 0.0f, 1}, Case {0.11f, 0.0f, 0}, Case {0.11f, 0.02f, 1},
             Case {-0.15f, 0.04f, 0}, Case {-0.15f, 0.06f, 1}}) {
        SCOPED_TRACE(std::to_string(c.x) + " reach " + std::to_string(c.reach));
        SVSkinnedMarkRequest r = request({c.x, 1.0f, 0.0f});
        r.reach = c.reach;
        EXPECT_EQ(mark(target, r), c.result);
    }
}

TEST_F(ModuleSkinnedMarksTest, AMarkMapsTheImpactPointToTheCentreOfItsBox)
{
    // Vertices on bone 1, which is moved 5 along x: the nearest skinned sample is found there.
    Entity* target = character("Moved", 1, {5.0f, 0.0f, 0.0f});
    target->getTransform()->setLocalPosition({0.0f, 0.0f, 1.0f});
    // World position of the column's middle: (0, 1, 0) plus the bone's 5 along x plus the entity's
    // 1 along z. Mapping back must undo both moves, and leaving out either would shift the centre.
    const Math::Vector3 hit {5.0f, 1.0f, 1.0f};
    SVSkinnedMarkRequest r = request(hit);
    // More than the bone's shift of 5, so the reach check passes whether bounds are taken before
    // or after skinning.
    r.reach = 10.0f;
    ASSERT_EQ(mark(target, r), 1);
    const SkinWoundSet* set = wounds(target);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 1u);
    const SkinWoundSet::Wound w = set->wound(0);
    // Mesh space before skinning: the hit lies at (0, 1, 0).
    const Math::Vector3 local {0.0f, 1.0f, 0.0f};
    // The box is centred on the hit itself. The nearest vertex is about 0.005 away in y, a tenth
    // of the radius, which would fail this tolerance.
    EXPECT_NEAR(apply(w.row0, local), 0.0f, 1e-4f);
    EXPECT_NEAR(apply(w.row1, local), 0.0f, 1e-4f);
    EXPECT_NEAR(apply(w.row2, local), 0.0f, 1e-4f);
    // One radius across the direction is one unit of x or y; one depth along it is one unit of z.
    const Math::Vector3 across = local + Math::Vector3 {0.05f, 0.0f, 0.0f};
    // The length over x and y is compared because the turn of the box about its direction is not
    // fixed here. For the same reason the depth check below ignores the sign.
    EXPECT_NEAR(std::hypot(apply(w.row0, across), apply(w.row1, across)), 1.0f, 1e-3f);
    const Math::Vector3 along = local + Math::Vector3 {0.0f, 0.0f, 0.2f};
    EXPECT_NEAR(std::fabs(apply(w.row2, along)), 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(w.createdAt, 3.0f);
    EXPECT_FLOAT_EQ(w.refreshedAt, 3.0f);
    EXPECT_FLOAT_EQ(w.intensity, 0.5f);
    EXPECT_FLOAT_EQ(w.parameter, 7.0f);
}

TEST_F(ModuleSkinnedMarksTest, RepeatedHitsReinforceAndWidenUntilNinetyFivePercent)
{
    Entity* target = character("Target");
    SVSkinnedMarkRequest r = request();
    r.intensity = 0.6f;
    ASSERT_EQ(mark(target, r), 1);
    const SkinWoundSet::Wound first = wounds(target)->wound(0);

    Time::s_Time = 4.0f;
    ASSERT_EQ(mark(target, r), 1);
    const SkinWoundSet& set = *wounds(target);
    ASSERT_EQ(set.count, 1u);
    SkinWoundSet::Wound w = set.wound(0);
    // A repeat at this strength adds 0.16 to the stored intensity: 0.6 becomes 0.76. The creation
    // time stays at the first hit and only the refresh time moves on.
    EXPECT_FLOAT_EQ(w.intensity, 0.76f);
    EXPECT_FLOAT_EQ(w.createdAt, 3.0f);
    EXPECT_FLOAT_EQ(w.refreshedAt, 4.0f);
    for (int c = 0; c < 4; ++c) {
        // The factor is 1 / 1.15. Rows map into box units, so smaller rows mean a wider box: the
        // radius grows from 0.05 to 0.0575. The offset in element 3 shrinks too, which keeps the
        // centre in place.
        EXPECT_FLOAT_EQ(w.row0[c], first.row0[c] * 0.86956525f);
        EXPECT_FLOAT_EQ(w.row2[c], first.row2[c]) << "not deeper";
    }

    // 0.76 -> 0.92 widens; 0.92 -> 1.0 widens (still below 0.95); from 1.0 on it no longer widens.
    ASSERT_EQ(mark(target, r), 1);
    // The fourth hit starts from 0.92 and would give 1.08, so the intensity is capped at 1. The
    // limit of 0.95 is tested against the value before the hit, which is why this one still
    // widens.
    ASSERT_EQ(mark(target, r), 1);
    const SkinWoundSet::Wound full = set.wound(0);
    EXPECT_FLOAT_EQ(full.intensity, 1.0f);
    ASSERT_EQ(mark(target, r), 1);
    const SkinWoundSet::Wound after = set.wound(0);
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(after.row0[c], full.row0[c]);
    EXPECT_EQ(set.count, 1u);
}

TEST_F(ModuleSkinnedMarksTest, TheNinthSeparateMarkReplacesTheOldest)
{
    Entity* target = character("Target");
    // The fourth mark is the oldest; a slot-order replacement would pick the first.
    const float times[8] = {10.0f, 11.0f, 12.0f, 1.0f, 14.0f, 15.0f, 16.0f, 17.0f};
    for (int i = 0; i < 8; ++i) {
        Time::s_Time = times[i];
        // Centres are 0.2 apart, four times the radius, so each hit makes a mark of its own
        // instead of reinforcing its neighbour.
        ASSERT_EQ(mark(target, request({0.0f, 0.1f + 0.2f * float(i), 0.0f})), 1);
    }
    ASSERT_EQ(wounds(target)->count, 8u);
    Time::s_Time = 20.0f;
    ASSERT_EQ(mark(target, request({0.0f, 1.9f, 0.0f})), 1);
    const SkinWoundSet& set = *wounds(target);
    EXPECT_EQ(set.count, 8u);
    // The newcomer is written into slot 3, where the mark from time 1 was, and the other slots
    // keep their places.
    EXPECT_FLOAT_EQ(set.wound(3).createdAt, 20.0f);
    EXPECT_FLOAT_EQ(set.wound(0).createdAt, 10.0f);
}

TEST_F(ModuleSkinnedMarksTest, TheThirtyThirdMarkedRendererTakesTheFirstOnesMarks)
{
    std::vector<Entity*> targets;
    // The clock stays at 3 throughout, so eviction cannot be decided by time stamps; it follows
    // the order in which the renderers were first marked.
    for (int i = 0; i < 33; ++i) {
        targets.push_back(character("C" + std::to_string(i)));
        ASSERT_EQ(mark(targets.back(), request()), 1);
        if (i == 31) {
            EXPECT_NE(wounds(targets[0]), nullptr) << "32 renderers keep their marks";
        }
    }
    EXPECT_EQ(wounds(targets[0]), nullptr);
    EXPECT_NE(wounds(targets[1]), nullptr);
    EXPECT_NE(wounds(targets[32]), nullptr);
    EXPECT_EQ(ModuleViews::markBindings(&owner.scene)->bindings.size(), 32u);

    // The evicted renderer starts afresh with a new set and binding; the next oldest goes.
    ASSERT_EQ(mark(targets[0], request()), 1);
    EXPECT_EQ(wounds(targets[0])->count, 1u);
    EXPECT_EQ(wounds(targets[1]), nullptr);

    // Forgetting the scene drops the bindings and leaves the renderers' marks.
    ModuleHost::forgetScene(&owner.scene);
    EXPECT_EQ(ModuleViews::markBindings(&owner.scene), nullptr);
    EXPECT_NE(wounds(targets[2]), nullptr);
}

} // namespace
