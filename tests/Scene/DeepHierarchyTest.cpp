/*
 * Builds a parent chain of 10000 entities and runs lookups, transform reads, activation and
 * destruction over it on a thread with a small stack. The chain is set up on the normal test
 * thread, then handed by reference to the small one, which is joined before the test goes on, so
 * the two never touch the scene at once. Hooks recorded by the leaf show that changes made at the
 * root travel the whole way down.
 */
#include "Support/RecordingComponent.h"

#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

// As deep as a scene document may nest.
constexpr int kLevels = 10000;

// Runs `body` on a thread whose stack is far smaller than a walk that recursed
// once per level would need, so such a walk crashes the test.
void runOnSmallStack(const std::function<void()>& body)
{
    // 256 KiB over 10000 levels leaves about 26 bytes per level, too little for one call frame
    // each.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    // The thread gets only a pointer to the caller's function object, so the join below must come
    // before this function returns.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

} // namespace

TEST(DeepHierarchy, AChainAtTheDocumentLimitIsWalkedWithoutRecursion)
{
    hookLog().clear();
    Scene scene("Deep");
    std::vector<Entity*> chain;
    for (int i = 0; i < kLevels; ++i) {
        Entity* e = scene.createEntity("Link");
        if (!chain.empty())
            e->getTransform()->setParent(chain.back()->getTransform(), false);
        e->getTransform()->setLocalPosition({0.0f, 1.0f, 0.0f});
        chain.push_back(e);
    }
    // Only the root is scaled, so its own y stays 1 while each of the 9999 links below it adds 1 *
    // 2, which puts the leaf at 19999.
    chain.front()->getTransform()->setLocalScale({2.0f, 2.0f, 2.0f});
    Entity* root = chain.front();
    Entity* leaf = chain.back();
    leaf->addComponent<RecorderA>()->label = "leaf";
    SkinnedMeshRenderer* skinned = leaf->addComponent<SkinnedMeshRenderer>();
    const Animator* animator = root->addComponent<Animator>();
    EXPECT_EQ(leaf->getName(), "Link (" + std::to_string(kLevels - 1) + ")");
    // Creating and attaching also write to the log; clearing it leaves just the hooks caused by
    // the steps below.
    hookLog().clear();

    runOnSmallStack([&] {
        const Transform* tip = leaf->getTransform();
        EXPECT_FLOAT_EQ(tip->getPosition().y, 1.0f + 2.0f * (kLevels - 1));
        EXPECT_EQ(tip->getScale(), Math::Vector3(2.0f, 2.0f, 2.0f));
        EXPECT_EQ(tip->getRotation(), Math::Quaternion::Identity);
        EXPECT_EQ(root->getTransform()->find(leaf->getName()), tip);
        EXPECT_EQ(root->getTransform()->find("Missing"), nullptr);
        EXPECT_EQ(BoneAttachment::FindSkinnedInHierarchy(root->getTransform(), nullptr), skinned);
        std::vector<SkinnedMeshRenderer*> targets;
        EXPECT_EQ(animator->ResolveSkinnedWithTargets(targets), skinned);

        root->setActive(false);
        EXPECT_FALSE(leaf->isActiveInHierarchy());
        root->setActive(true);
        EXPECT_TRUE(leaf->permitsLifecycle(true));
        scene.setActive(false);
        scene.setActive(true);
        EXPECT_EQ(hookLog(),
            (std::vector<std::string> {
                "leaf:OnDisable", "leaf:OnEnable", "leaf:OnDisable", "leaf:OnEnable"}));

        hookLog().clear();
        // Destroying the root takes the whole chain with it, and doing so here puts that teardown
        // under the small stack too.
        scene.destroyEntity(root);
        EXPECT_TRUE(scene.getEntities().empty());
        EXPECT_EQ(hookLog(), (std::vector<std::string> {"leaf:OnDisable", "leaf:OnDestroy"}));
    });
}
