/*
 * Checks the boxes that culling-style queries rely on, from a single matrix transform up to
 * renderers built on it. Mesh renderers are tested through a parent and child hierarchy. Instanced
 * renderers are tested per batch and as the union of their valid batches, which must follow each
 * batch replacement. Boxes are compared corner by corner with hand-worked values.
 */
#include "Scene/Entity.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Scene/Transform.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Scene.h"
#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin;
using Math::Matrix4x4;
using Math::Quaternion;
using Math::Vector3;

namespace {

using Solvarin::Math::kPi;

// The tolerance of 0.001 absorbs rounding from the rotations and square roots in the expected
// corners.
void expectBox(const Vector3& lo, const Vector3& hi, const Vector3& wantLo, const Vector3& wantHi)
{
    EXPECT_NEAR(lo.x, wantLo.x, 1e-3f);
    EXPECT_NEAR(lo.y, wantLo.y, 1e-3f);
    EXPECT_NEAR(lo.z, wantLo.z, 1e-3f);
    EXPECT_NEAR(hi.x, wantHi.x, 1e-3f);
    EXPECT_NEAR(hi.y, wantHi.y, 1e-3f);
    EXPECT_NEAR(hi.z, wantHi.z, 1e-3f);
}

// Both arguments are taken by value and moved on, so callers can pass temporaries or share one
// mesh among batches. Fields not set here, such as castShadows, keep their defaults.
InstancedMeshRenderer::StaticBatch batchOf(std::shared_ptr<Mesh> mesh, std::vector<Matrix4x4> instances)
{
    InstancedMeshRenderer::StaticBatch batch;
    batch.mesh = std::move(mesh);
    batch.material = Material::CreateDefault();
    batch.instances = std::move(instances);
    return batch;
}

} // namespace

TEST(MeshBounds, TransformAABBAffineAndProjective)
{
    // A cube of half size 1 turned by 45 degrees about y reaches 1 x cos 45 + 1 x sin 45 = sqrt(2)
    // along x and z, while y keeps its 1.
    const float r = std::sqrt(2.0f);
    const struct {
        const char* name;
        Matrix4x4 m;
        Vector3 lo, hi;
    } cases[] = {
        {"rotated 45 about Y and moved",
            Matrix4x4::TRS({5, 1, 0}, Quaternion::FromAxisAngle(Vector3::UnitY, kPi / 4), Vector3::One),
            {5 - r, 0, -r}, {5 + r, 2, r}},
        {"mirrored scale", Matrix4x4::Scale({-2, 1, 3}), {-2, -1, -3}, {2, 1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 lo, hi;
        // The mirrored case sends x = -1 to 2 and x = 1 to -2, so the result must be sorted again
        // into low and high corners.
        c.m.transformAABB({-1, -1, -1}, {1, 1, 1}, lo, hi);
        expectBox(lo, hi, c.lo, c.hi);
    }

    // An empty mesh's inverted bounds must not turn into NaN.
    Vector3 elo, ehi;
    Matrix4x4::TRS({1, 2, 3}, Quaternion::FromAxisAngle(Vector3::UnitY, kPi / 4), Vector3::One)
        .transformAABB(Mesh().bounds.min, Mesh().bounds.max, elo, ehi);
    EXPECT_FALSE(std::isnan(elo.x) || std::isnan(elo.y) || std::isnan(ehi.x) || std::isnan(ehi.z));

    // w = z + 3: corners at z = -1 divide by 2, corners at z = 1 by 4.
    Matrix4x4 p;
    p(3, 2) = 1.0f;
    p(3, 3) = 3.0f;
    // Makes sure that the matrix really needs the divide by w, or the box below would prove
    // nothing about it.
    ASSERT_FALSE(p.isAffine());
    Vector3 lo, hi;
    p.transformAABB({-1, -1, -1}, {1, 1, 1}, lo, hi);
    // x and y are widest where w is 2, at 1/2. z runs from -1/2 at the near corners to 1/4 at the
    // far ones, which is why the box is not symmetric.
    expectBox(lo, hi, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.25f});
}

TEST(MeshBounds, MeshRendererFollowsTheHierarchy)
{
    Scene scene("Bounds");
    Entity* parent = scene.createEntity("Parent");
    Entity* child = scene.createEntity("Child");
    child->getTransform()->setParent(parent->getTransform(), false);
    auto* renderer = child->addComponent<MeshRenderer>();
    renderer->setMesh(Mesh::CreateCube(2.0f));

    parent->getTransform()->setLocalPosition({0, 10, 0});
    parent->getTransform()->setLocalScale({2, 2, 2});
    child->getTransform()->setLocalPosition({1, 0, 0});
    child->getTransform()->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitY, kPi / 4));
    // Half size 1 grows to sqrt(2) by the child's turn and doubles through the parent's scale. The
    // centre is the parent's (0, 10, 0) plus twice the child's (1, 0, 0), so x spans 2 - e to 2 +
    // e and y spans 8 to 12.
    const float e = 2.0f * std::sqrt(2.0f);
    expectBox(renderer->getBoundsMin(), renderer->getBoundsMax(), {2 - e, 8, -e}, {2 + e, 12, e});
    EXPECT_NEAR(renderer->getBoundsCenter().y, 10.0f, 1e-4f);
    EXPECT_NEAR(renderer->getBoundsSize().x, 2 * e, 1e-3f);

    // A prepared mesh never changes the bounds; an empty mesh reports none.
    renderer->setRenderSimplification(0.5f, 0.001f);
    auto reduced = std::make_shared<Mesh>();
    reduced->setVertices(renderer->getMesh()->vertices);
    reduced->setIndices({0, 1, 2});
    ASSERT_TRUE(renderer->setPreparedRenderMesh(reduced, {}));
    EXPECT_NEAR(renderer->getBoundsSize().x, 2 * e, 1e-3f);
    // A mesh without vertices has inverted bounds; the renderer must report a zero box instead of
    // passing them on.
    renderer->setMesh(std::make_shared<Mesh>());
    expectBox(renderer->getBoundsMin(), renderer->getBoundsMax(), {0, 0, 0}, {0, 0, 0});
}

TEST(InstancedMeshRenderer, DefaultsAndMaterialSlots)
{
    InstancedMeshRenderer renderer;
    ASSERT_EQ(renderer.getMaterials().size(), 1u);
    EXPECT_EQ(renderer.getMaterial(0)->name, "Default");
    EXPECT_FALSE(renderer.getHasBounds());
    EXPECT_TRUE(renderer.getCastShadows());
    EXPECT_FALSE(renderer.worldSpace);

    auto stone = Material::CreateDefault();
    // Setting slot 2 on a list of one grows it to three. Slot 1 is left null, so code that walks
    // the slots must expect gaps.
    renderer.setMaterial(2, stone);
    ASSERT_EQ(renderer.getMaterials().size(), 3u);
    EXPECT_FALSE(renderer.getMaterial(1));
    EXPECT_EQ(renderer.getMaterial(2), stone);
    // Reading past the last slot yields null and does not grow the list.
    EXPECT_FALSE(renderer.getMaterial(3));
    // Without an index the material goes to slot 0, and the other slots stay.
    renderer.setMaterial(stone);
    EXPECT_EQ(renderer.getMaterial(0), stone);
    EXPECT_EQ(renderer.getMaterials().size(), 3u);
}

TEST(InstancedMeshRenderer, BatchBoundsAndAggregate)
{
    auto cube = Mesh::CreateCube(2.0f);
    // Two instances at x = 10 and x = -10 with half size 1 span -11 to 11. In the turned case the
    // scale applies first, so the half size of 3 along x becomes y after 90 degrees about z: 5 - 3
    // = 2 to 5 + 3 = 8. A batch lacking instances, mesh or vertices is invalid and carries a zero
    // box.
    const struct {
        const char* name;
        InstancedMeshRenderer::StaticBatch batch;
        bool valid;
        Vector3 lo, hi;
    } cases[] = {
        {"two translated instances",
            batchOf(cube, {Matrix4x4::Translation({10, 0, 0}), Matrix4x4::Translation({-10, 0, 0})}), true,
            {-11, -1, -1}, {11, 1, 1}},
        {"rotated and scaled",
            batchOf(cube,
                {Matrix4x4::TRS({0, 5, 0}, Quaternion::FromAxisAngle(Vector3::UnitZ, kPi / 2), {3, 1, 1})}),
            true, {-1, 2, -1}, {1, 8, 1}},
        {"no instances", batchOf(cube, {}), false, {0, 0, 0}, {0, 0, 0}},
        {"no mesh", batchOf(nullptr, {Matrix4x4::Identity}), false, {0, 0, 0}, {0, 0, 0}},
        {"mesh without vertices", batchOf(std::make_shared<Mesh>(), {Matrix4x4::Identity}), false, {0, 0, 0},
            {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = InstancedMeshRenderer::calculateBounds(c.batch);
        EXPECT_EQ(b.valid, c.valid);
        expectBox(b.min, b.max, c.lo, c.hi);
    }

    InstancedMeshRenderer renderer;
    // The empty batch keeps its place in the middle, so batch indices and bounds indices stay
    // aligned.
    renderer.setStaticBatches({batchOf(cube, {Matrix4x4::Translation({10, 0, 0})}), batchOf(cube, {}),
        batchOf(cube, {Matrix4x4::Translation({0, 0, -20})})});
    ASSERT_EQ(renderer.getBatchBounds().size(), 3u);
    EXPECT_FALSE(renderer.getBatchBounds()[1].valid);
    ASSERT_TRUE(renderer.getHasBounds());
    // The first batch spans x 9 to 11 and the third z -21 to -19, each within 1 of zero on its
    // other axes. Their union is (-1, -1, -21) to (11, 1, 1).
    expectBox(renderer.getBoundsMin(), renderer.getBoundsMax(), {-1, -1, -21}, {11, 1, 1});

    // Out-of-range replacement changes nothing.
    EXPECT_FALSE(renderer.setStaticBatch(3, batchOf(cube, {Matrix4x4::Translation({100, 0, 0})})));
    expectBox(renderer.getBoundsMin(), renderer.getBoundsMax(), {-1, -1, -21}, {11, 1, 1});

    // Emptying batches shrinks the union, then drops it while keeping the old corners.
    ASSERT_TRUE(renderer.setStaticBatch(2, batchOf(nullptr, {})));
    EXPECT_TRUE(renderer.getHasBounds());
    // Only the first batch is left. Had the invalid batches' zero boxes been merged in, the low x
    // would be 0 instead of 9.
    expectBox(renderer.getBoundsMin(), renderer.getBoundsMax(), {9, -1, -1}, {11, 1, 1});
    ASSERT_TRUE(renderer.setStaticBatch(0, batchOf(cube, {})));
    // The corners read below are leftovers, so getHasBounds has to be asked before they are
    // trusted.
    EXPECT_FALSE(renderer.getHasBounds());
    expectBox(renderer.getBoundsMin(), renderer.getBoundsMax(), {9, -1, -1}, {11, 1, 1});

    auto flagged = batchOf(cube, {Matrix4x4::Identity});
    flagged.castShadows = false;
    ASSERT_TRUE(renderer.setStaticBatch(1, std::move(flagged)));
    EXPECT_FALSE(renderer.getStaticBatches()[1].castShadows);
    EXPECT_EQ(renderer.getStaticBatches()[1].instances.size(), 1u);
    // The union is built afresh from the one valid batch; the leftover corners at x 9 to 11 must
    // not widen it.
    expectBox(renderer.getBoundsMin(), renderer.getBoundsMax(), {-1, -1, -1}, {1, 1, 1});
}

// Instances added one by one are a separate list from the static batches, and only batches feed
// the aggregate bounds.
TEST(InstancedMeshRenderer, SimpleInstancesLeaveBatchBoundsAlone)
{
    InstancedMeshRenderer renderer;
    renderer.setMesh(Mesh::CreateCube(1.0f));
    renderer.addInstance(Matrix4x4::Translation({1, 0, 0}));
    renderer.addInstance(Matrix4x4::Translation({2, 0, 0}));
    EXPECT_EQ(renderer.getInstances().size(), 2u);
    // Hands the renderer its own list, so the setter must not clear its storage before it has read
    // the argument.
    renderer.setInstances(renderer.getInstances());
    EXPECT_EQ(renderer.getInstances().size(), 2u);
    EXPECT_EQ(renderer.getInstances()[1].getTranslation().x, 2.0f);
    // The new list replaces the old one instead of adding to it: 1 instance, not 3.
    renderer.setInstances({Matrix4x4::Identity});
    EXPECT_EQ(renderer.getInstances().size(), 1u);
    // A mesh and an instance are present, but with no static batch there are still no bounds.
    EXPECT_FALSE(renderer.getHasBounds());
    renderer.clearInstances();
    EXPECT_TRUE(renderer.getInstances().empty());
}
