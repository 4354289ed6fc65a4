/*
 * Checks that a constraint's definition survives being replaced by itself, and that revisions stay
 * distinct even between objects on different threads.
 */
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

TEST(IKConstraintDefinition, ReplacingWithItselfKeepsTheDefinition)
{
    IKConstraint ik;
    ik.setBones("hip", "knee", "ankle");
    ik.rightTarget = {1.0f, 2.0f, 3.0f};
    ik.hasRotationOffset = true;
    const uint64_t before = ik.getDefinitionRevision();
    // Source and destination are one object here, so a replace that reset its fields before
    // reading the source would lose the bones and target.
    ik.replaceDefinition(ik);
    EXPECT_EQ(ik.root, "hip");
    EXPECT_EQ(ik.end, "ankle");
    EXPECT_EQ(ik.rightTarget.y, 2.0f);
    EXPECT_TRUE(ik.hasRotationOffset);
    EXPECT_GT(ik.getDefinitionRevision(), before);
}

TEST(IKConstraintDefinition, RevisionsStayUniqueAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<uint64_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owns its constraint and fills one slot of a vector sized beforehand, so the
        // test needs no lock of its own.
        threads.emplace_back([&taken, t] {
            IKConstraint ik;
            for (int i = 0; i < kPerThread; ++i) {
                ik.invalidateDefinition();
                taken[size_t(t)].push_back(ik.getDefinitionRevision());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint64_t> all;
    for (const auto& revisions : taken)
        all.insert(revisions.begin(), revisions.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
}

} // namespace
