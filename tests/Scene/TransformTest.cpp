/*
 * Checks how a Transform turns its local position, rotation and scale into a world pose and back
 * again, alone and under a parent. Setters write local values and mark the subtree dirty;
 * getWorldMatrix() rebuilds the cached matrix and clears the flag for that transform, so several
 * tests call it just to start from a known state. World setters and setParent(..., true) work the
 * other way and derive local values through the parent, which includes parents whose scale cannot
 * be inverted. The remaining tests cover motion, searching, and the links between parents and
 * children.
 */
#include "Scene/Transform.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/MathExpect.h"
#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace Solvarin;
using namespace Solvarin::Math;

namespace {

// Meant for results of trigonometry or matrix products. Values that should be stored unchanged are
// compared exactly instead.
constexpr float kTolerance = 1e-4f;

using Solvarin::Math::kPi;

class TransformTest : public ::testing::Test {
protected:
    // The scene owns the entity, so the pointer stays good for the length of a test. The scene
    // also keeps names unique, so a repeated name gets a suffix.
    Transform* make(const char* name) { return scene.createEntity(name)->getTransform(); }
    Scene scene {"TransformTest"};
};

TEST_F(TransformTest, NewTransformDefaultsAndCache)
{
    Transform* t = make("T");
    EXPECT_EQ(t->getLocalPosition(), Vector3::Zero);
    EXPECT_EQ(t->getLocalRotation(), Quaternion::Identity);
    EXPECT_EQ(t->getLocalScale(), Vector3::One);
    EXPECT_TRUE(t->isDirty());
    EXPECT_EQ(t->getWorldMatrix(), Matrix4x4::Identity);
    EXPECT_FALSE(t->isDirty());
    t->setLocalPosition({1, 2, 3});
    // Before the first capture the previous matrix simply follows the current one. After the
    // capture below it stays at (1, 2, 3) while the world matrix moves on to (4, 5, 6).
    EXPECT_EQ(t->getPreviousWorldMatrix(), t->getWorldMatrix());
    t->capturePreviousWorldMatrix();
    t->setLocalPosition({4, 5, 6});
    EXPECT_EQ(t->getPreviousWorldMatrix().getTranslation(), Vector3(1, 2, 3));
    EXPECT_EQ(t->getWorldMatrix().getTranslation(), Vector3(4, 5, 6));
}

TEST_F(TransformTest, LocalRotationAndEulerAnglesStorage)
{
    Transform* t = make("T");
    // Angles are kept as entered, so a full turn reads back as 2 * pi. Its quaternion has w =
    // cos(pi) = -1, which is the same orientation as the identity.
    t->setLocalEulerAngles({0, 2 * kPi, 0});
    EXPECT_EQ(t->getLocalEulerAngles(), Vector3(0, 2 * kPi, 0));
    EXPECT_NEAR(t->getLocalRotation().w, -1.0f, 1e-6f);
    // Setting a quaternion derives the angles from it again, which loses the full turn and gives
    // zero.
    t->setLocalRotation(t->getLocalRotation());
    expectNear(t->getLocalEulerAngles(), Vector3::Zero, kTolerance);

    // A zero quaternion has no direction to normalise, so the identity takes its place. A w of 3
    // is divided by its length and gives the identity as well.
    t->setLocalRotation({0, 0, 0, 0});
    EXPECT_EQ(t->getLocalRotation(), Quaternion::Identity);
    EXPECT_EQ(t->getLocalEulerAngles(), Vector3::Zero);
    t->setLocalRotation({0, 0, 0, 3});
    EXPECT_EQ(t->getLocalRotation(), Quaternion::Identity);
}

// Normalising a normalised rotation again moves its last bits, so a rotation is kept as given while its
// squared norm lies within 8 float epsilons of 1; just past that it is normalised.
TEST_F(TransformTest, ALocalRotationNormalisedWithinRoundingIsKeptBitForBit)
{
    constexpr float eps = std::numeric_limits<float>::epsilon();
    // Both limits belong to the kept range, since 8 epsilons off is kept and 9 or 10 is not.
    // Floats just below 1 are spaced half an epsilon apart, so 1 - 4.5 * eps is an exact value.
    const struct {
        float w;
        bool kept;
    } rows[] = {
        {1.0f + 4.0f * eps, true}, // squared 1 + 8 eps
        {1.0f + 5.0f * eps, false}, // squared 1 + 10 eps
        {1.0f - 4.0f * eps, true}, // squared 1 - 8 eps
        {1.0f - 4.5f * eps, false}, // squared 1 - 9 eps
    };
    Transform* t = make("T");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.w - 1.0f);
        t->setLocalRotation({0.0f, 0.0f, 0.0f, row.w});
        if (row.kept) {
            EXPECT_EQ(t->getLocalRotation().w, row.w);
        } else {
            EXPECT_NEAR(t->getLocalRotation().w, 1.0f, eps);
        }
    }
    // A rotation its normalisation would flip to (0.579228044, -0.405579805, -0.564720631, 0.42554751) and back.
    const Quaternion unit {0.579227984f, -0.405579746f, -0.564720571f, 0.425547451f};
    // Guards the premise: if normalising left this value unchanged, the comparison below would
    // pass without proving anything.
    ASSERT_FALSE(unit.normalized() == unit);
    t->setLocalRotation(unit);
    EXPECT_EQ(t->getLocalRotation(), unit);
}

TEST_F(TransformTest, WorldGettersAndSettersThroughARotatedScaledParent)
{
    Transform* parent = make("P");
    Transform* child = make("C");
    child->setParent(parent, false);
    parent->setLocalPosition({10, 0, 0});
    parent->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitY, kPi / 2));
    parent->setLocalScale({2, 2, 2});
    child->setLocalPosition({1, 0, 0});
    EXPECT_TRUE(child->isDirty());
    // Scale, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0), the quarter turn about
    // Y takes it to (0, 0, -2), and the parent's offset gives (10, 0, -2).
    expectNear(child->getPosition(), {10, 0, -2}, kTolerance);
    expectNear(child->getWorldMatrix().getTranslation(), {10, 0, -2}, kTolerance);

    // The same steps undone: writing that world position back must return the local (1, 0, 0).
    child->setPosition({10, 0, -2});
    expectNear(child->getLocalPosition(), {1, 0, 0}, kTolerance);
    // To stand unrotated in the world, the child's local rotation has to cancel the parent's
    // quarter turn, hence -90 degrees about Y.
    child->setRotation(Quaternion::Identity);
    expectSameRotation(child->getRotation(), Quaternion::Identity, kTolerance);
    expectSameRotation(
        child->getLocalRotation(), Quaternion::FromAxisAngle(Vector3::UnitY, -kPi / 2), kTolerance);

    // Scale ignores rotations in the chain.
    Transform* p2 = make("P2");
    Transform* c2 = make("C2");
    c2->setParent(p2, false);
    p2->setLocalScale({2, 3, 4});
    p2->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitZ, kPi / 2));
    c2->setLocalScale({1, 2, 3});
    // The scales are multiplied axis by axis, 2 * 1, 3 * 2 and 4 * 3, although the quarter turn
    // about Z swaps the parent's x and y directions.
    EXPECT_EQ(c2->getScale(), Vector3(2, 6, 12));
    expectNear(c2->forward(), {0, 0, -1}, kTolerance);
    expectNear(c2->right(), {0, 1, 0}, kTolerance);
}

TEST_F(TransformTest, SetParentKeepsTheWorldPose)
{
    Transform* parent = make("P");
    parent->setLocalPosition({3, -1, 2});
    parent->setLocalEulerAngles({0.3f, 1.1f, -0.4f});
    parent->setLocalScale({2, 0.5f, 1});
    Transform* child = make("C");
    child->setLocalPosition({1, 2, 3});
    child->setLocalEulerAngles({-0.2f, 0.5f, 0.9f});
    child->setLocalScale({4, 4, 4});
    const Vector3 position = child->getPosition();
    const Quaternion rotation = child->getRotation();

    child->setParent(parent, true);
    expectNear(child->getPosition(), position, kTolerance);
    expectSameRotation(child->getRotation(), rotation, kTolerance);
    // The local scale is the old scale divided by the parent's on each axis: 4 / 2, 4 / 0.5 and 4
    // / 1.
    expectNear(child->getLocalScale(), {2, 8, 4}, kTolerance);
    EXPECT_EQ(parent->getChild(0), child);

    child->setParent(nullptr, true);
    expectNear(child->getPosition(), position, kTolerance);
    expectSameRotation(child->getRotation(), rotation, kTolerance);
    // Reparenting rewrites the local rotation, so the stored angles must be refreshed with it.
    expectNear(child->getLocalEulerAngles(), child->getLocalRotation().toEulerAngles(), kTolerance);
    EXPECT_EQ(parent->getChildCount(), 0u);

    // A nearly zero parent scale gives zero local scale on that axis.
    Transform* flat = make("Flat");
    flat->setLocalScale({1e-7f, 1, 1});
    child->setParent(flat, true);
    // Dividing by 1e-7 would give a scale in the millions, so zero is used for that axis.
    EXPECT_EQ(child->getLocalScale().x, 0.0f);
}

TEST_F(TransformTest, SetParentWithoutKeepWorldAndToTheSameParent)
{
    Transform* parent = make("P");
    Transform* child = make("C");
    parent->setLocalPosition({5, 0, 0});
    child->setLocalPosition({1, 0, 0});
    child->setParent(parent, false);
    EXPECT_EQ(child->getLocalPosition(), Vector3(1, 0, 0));
    // The local position is left alone, so the child moves in the world by the parent's offset: 5
    // + 1 = 6.
    expectNear(child->getPosition(), {6, 0, 0}, kTolerance);
    // Clears the dirty flag, so the check below can show that setting the same parent again
    // changes nothing.
    child->getWorldMatrix();
    child->setParent(parent, true);
    EXPECT_FALSE(child->isDirty());
}

TEST_F(TransformTest, ZeroScaleParentKeepsChildrenFinite)
{
    Transform* parent = make("P");
    parent->setLocalScale({0, 0, 0});
    parent->setLocalPosition({1, 2, 3});
    Transform* child = make("C");
    // From here on, world values have to be expressed in the frame of a parent whose scale has no
    // inverse. The checks ask for finite numbers and leave the exact values open.
    child->setParent(parent, true);
    child->setPosition({4, 5, 6});
    EXPECT_TRUE(std::isfinite(child->getLocalPosition().x));
    EXPECT_TRUE(allFinite(child->getWorldMatrix()));
    child->rotateAround({0, 0, 0}, Vector3::UnitY, 1.0f);
    EXPECT_TRUE(allFinite(child->getWorldMatrix()));
}

TEST_F(TransformTest, MotionOperations)
{
    Transform* t = make("T");
    t->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitY, kPi / 2));
    // With true the offset is along the transform's own axes, and the quarter turn about Y points
    // -Z towards -X. With false, further down, the rotation plays no part.
    t->translate({0, 0, -1}, true);
    expectNear(t->getPosition(), {-1, 0, 0}, kTolerance);
    t->setLocalPosition(Vector3::Zero);
    t->translate({0, 0, -1}, false);
    expectNear(t->getPosition(), {0, 0, -1}, kTolerance);

    const Quaternion q = Quaternion::FromAxisAngle(Vector3::UnitX, 0.5f);
    Transform* a = make("A");
    Transform* b = make("B");
    a->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitY, 1.0f));
    b->setLocalRotation(a->getLocalRotation());
    a->rotate(q, true);
    b->rotate(q, false);
    // A dot product near 1 or -1 means the same orientation, as q and -q are equal rotations.
    // Staying below that shows that the flag changes the side on which the delta is applied.
    EXPECT_LT(std::fabs(a->getLocalRotation().dot(b->getLocalRotation())), 0.9999f);

    Transform* orbit = make("Orbit");
    orbit->setLocalPosition({1, 0, 0});
    // The axis has length 2, but the turn must still be 90 degrees, so its length may not affect
    // the angle. The transform is turned along with its position.
    orbit->rotateAround({0, 0, 0}, {0, 2, 0}, kPi / 2);
    expectNear(orbit->getPosition(), {0, 0, -1}, kTolerance);
    expectSameRotation(orbit->getRotation(), Quaternion::FromAxisAngle(Vector3::UnitY, kPi / 2), kTolerance);
}

TEST_F(TransformTest, LookAt)
{
    Transform* t = make("T");
    t->lookAt({0, 0, -5});
    expectSameRotation(t->getRotation(), Quaternion::Identity, kTolerance);
    t->lookAt({3, 0, 0});
    expectNear(t->forward(), {1, 0, 0}, kTolerance);
    // Clears the dirty flag. Looking at its own position gives no direction, so the call after
    // this must leave both the rotation and the flag untouched.
    t->getWorldMatrix();
    const Quaternion before = t->getLocalRotation();
    t->lookAt(t->getPosition());
    EXPECT_EQ(t->getLocalRotation(), before);
    EXPECT_FALSE(t->isDirty());
    // Up parallel to the direction: degenerate look rotation, still a unit quaternion.
    t->lookAt({0, 10, 0});
    EXPECT_NEAR(t->getLocalRotation().lengthSquared(), 1.0f, 1e-5f);
}

TEST_F(TransformTest, HierarchyQueries)
{
    Transform* root = make("Root");
    Transform* first = make("First");
    Transform* grand = make("Target");
    Transform* second = make("Second");
    first->setParent(root);
    grand->setParent(first);
    second->setParent(root);
    // The name is already taken by grand, so the scene adds a suffix. That leaves grand as the
    // exact match for "Target" under root.
    second->getEntity()->setName("Target");
    ASSERT_EQ(second->getEntity()->getName(), "Target (1)");
    Transform* deeper = make("Target");
    deeper->setParent(second);
    EXPECT_EQ(root->find("Target"), grand);
    EXPECT_EQ(root->find("Target (1)"), second);
    // The search starts below the transform it is called on, so root does not find itself. It also
    // respects case, as the next check shows.
    EXPECT_EQ(root->find("Root"), nullptr);
    EXPECT_EQ(root->find("target"), nullptr);

    EXPECT_EQ(root->getChild(-1), nullptr);
    // With two children the valid indices are 0 and 1; anything outside gives null.
    EXPECT_EQ(root->getChild(2), nullptr);
    EXPECT_TRUE(grand->isChildOf(root));
    EXPECT_FALSE(grand->isChildOf(grand));
    EXPECT_FALSE(grand->isChildOf(nullptr));
    EXPECT_FALSE(root->isChildOf(grand));

    root->addChild(first);
    EXPECT_EQ(root->getChildCount(), 2u);

    // Dirty flags: a write marks the subtree, rebuilding an ancestor leaves children dirty.
    grand->getWorldMatrix();
    root->setLocalPosition({1, 0, 0});
    EXPECT_TRUE(grand->isDirty());
    // Rebuilding first clears its own flag alone. If it cleared grand's too, grand would go on
    // returning the matrix from before the root moved.
    first->getWorldMatrix();
    EXPECT_TRUE(grand->isDirty());
    EXPECT_EQ(grand->getWorldMatrix().getTranslation(), Vector3(1, 0, 0));

    // Called directly, the hook unlinks without deleting anything, so the pointers can still be
    // read. The child is left without a parent rather than handed up to root.
    first->OnDestroy();
    EXPECT_EQ(root->getChild(0), second);
    EXPECT_EQ(grand->getParent(), nullptr);
    EXPECT_EQ(first->getChildCount(), 0u);
}

TEST_F(TransformTest, ChildListsHoldEachChildOnce)
{
    Transform* root = make("Root");
    Transform* a = make("A");
    Transform* b = make("B");
    // Listed first without a parent link, then linked: still listed once.
    root->addChild(a);
    // The child is already listed but has no parent link yet, so setParent must add the link
    // without a second entry.
    a->setParent(root, false);
    b->setParent(root, false);
    root->addChild(b);
    EXPECT_EQ(root->getChildren(), (std::vector<Transform*> {a, b}));
    // Moving b under a also takes it out of root's list, which is why root lists a alone below.
    b->setParent(a, false);
    root->removeChild(a);
    root->addChild(a);
    root->addChild(a);
    EXPECT_EQ(root->getChildren(), (std::vector<Transform*> {a}));
    EXPECT_EQ(a->getChildren(), (std::vector<Transform*> {b}));
    // Unlinked by a destroyed parent, a child is appended afresh.
    a->OnDestroy();
    b->setParent(root, false);
    root->addChild(b);
    // The entry for a is gone because its own OnDestroy removed it from root.
    EXPECT_EQ(root->getChildren(), (std::vector<Transform*> {b}));
}

} // namespace
