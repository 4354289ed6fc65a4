#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Support/MathExpect.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <vector>

// Order-sensitive rules of Transform: which side of the local rotation a
// rotate() delta goes on, and which match find() returns first.

using namespace Solvarin;
using namespace Solvarin::Math;

namespace {

constexpr float kOrderTolerance = 1e-5f;
constexpr float kQuarter = std::numbers::pi_v<float> / 2;

} // namespace

// Parent turned 90° about Z, child turned 90° about Y, delta 90° about X: none
// of the three commute, so each product order moves the axes somewhere else.
TEST(TransformOrderTest, RotateAppliesTheDeltaInOwnOrParentAxes)
{
    struct Case {
        const char* name;
        bool selfSpace;
        Vector3 localForward;
        Vector3 localUp;
        Vector3 worldForward;
        Vector3 worldUp;
    };
    // Self space: the delta turns first (own axes), then the local rotation.
    // Parent space: the local rotation first, then the delta about the parent's axes.
    const Case cases[] = {
        {"self", true, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}},
        {"parent", false, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 1}},
    };
    const Quaternion delta = Quaternion::FromAxisAngle(Vector3::UnitX, kQuarter);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity parentEntity("Parent");
        Entity childEntity("Child");
        Transform* parent = parentEntity.getTransform();
        Transform* child = childEntity.getTransform();
        parent->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitZ, kQuarter));
        child->setParent(parent, false);
        child->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitY, kQuarter));
        child->getWorldMatrix();

        child->rotate(delta, c.selfSpace);

        const Quaternion local = child->getLocalRotation();
        expectNear(local * Vector3::Forward, c.localForward, kOrderTolerance);
        expectNear(local * Vector3::Up, c.localUp, kOrderTolerance);
        expectNear(child->forward(), c.worldForward, kOrderTolerance);
        expectNear(child->up(), c.worldUp, kOrderTolerance);
        // The cached matrix follows the new rotation.
        expectNear(
            child->getWorldMatrix().transformDirection(Vector3::Forward), c.worldForward, kOrderTolerance);
        expectNear(child->getLocalEulerAngles(), local.toEulerAngles(), kOrderTolerance);
    }
}

// Root ─┬─ A ── B ── "Target" (depth 3)
//       └─ "Target" (depth 1)
// A pre-order walk reaches the deep match under the first child before it looks
// at the second child; a level-by-level walk would answer the shallow one.
// Standalone entities keep duplicate names (no scene makes them unique).
TEST(TransformOrderTest, FindReturnsThePreOrderFirstMatch)
{
    std::vector<std::unique_ptr<Entity>> entities;
    auto make = [&](const char* name, Transform* parent) {
        entities.push_back(std::make_unique<Entity>(name));
        Transform* t = entities.back()->getTransform();
        if (parent)
            t->setParent(parent, false);
        return t;
    };
    Transform* root = make("Root", nullptr);
    Transform* a = make("A", root);
    Transform* b = make("B", a);
    Transform* deep = make("Target", b);
    Transform* shallow = make("Target", root);
    Transform* shallowChild = make("B", shallow);

    EXPECT_EQ(root->find("Target"), deep);
    EXPECT_EQ(root->find("B"), b);
    EXPECT_EQ(a->find("Target"), deep);
    // The transform itself is not a candidate.
    EXPECT_EQ(shallow->find("Target"), nullptr);
    EXPECT_EQ(shallow->find("B"), shallowChild);

    // Reordering the children changes the answer: the shallow one is now visited first.
    root->removeChild(a);
    root->addChild(a);
    EXPECT_EQ(root->find("Target"), shallow);
    EXPECT_EQ(root->find("B"), shallowChild);

    // Destroy children before parents so no one unlinks from a freed parent.
    while (!entities.empty())
        entities.pop_back();
}
