/*
 * Checks which skinned mesh renderers CollectSkinnedTargets gathers for an entity and an animator.
 * A three-entity chain with two animators is built once, then a table of cases runs against it,
 * each comparing the whole output vector.
 */
#include "Scene/Components/Animation/Animator.h"

#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(CollectSkinnedTargets, AppendsWhatTheGivenAnimatorDrives)
{
    // Root (animator, renderer) → A (renderer) → B (own animator, renderer).
    Entity root("Root"), a("A"), b("B");
    a.getTransform()->setParent(root.getTransform());
    b.getTransform()->setParent(a.getTransform());
    auto* rootAnimator = root.addComponent<Animator>();
    auto* rootRenderer = root.addComponent<SkinnedMeshRenderer>();
    auto* ra = a.addComponent<SkinnedMeshRenderer>();
    auto* nested = b.addComponent<Animator>();
    auto* rb = b.addComponent<SkinnedMeshRenderer>();

    struct Case {
        const char* name;
        Entity* entity;
        // Null matches no animator: from A the result is ra alone, as B has an animator of its
        // own.
        const Animator* animator;
        std::vector<SkinnedMeshRenderer*> expected;
    };
    const Case cases[] = {
        {"the root's animator stops at the nested one", &root, rootAnimator, {rootRenderer, ra}},
        {"another animator's entity is not descended into", &root, nested, {}},
        {"the nested animator from its own entity", &b, nested, {rb}},
        {"no animator: every animator's subtree is left out", &a, nullptr, {ra}},
        {"a null entity", nullptr, rootAnimator, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty so that a call that cleared the vector would fail. The case starting at
        // B expects {rb, rb}: an entry already present is appended again.
        std::vector<SkinnedMeshRenderer*> out {rb};
        CollectSkinnedTargets(c.entity, c.animator, out);
        std::vector<SkinnedMeshRenderer*> expected {rb};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        // Vector equality also checks order: rootRenderer must come before ra.
        EXPECT_EQ(out, expected);
    }
}
