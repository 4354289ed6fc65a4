/*
 * Tests two helpers of the model import on their own: the name filter that keeps only the first
 * level of detail, and the memoised search for skinned meshes below a node.
 */
#include "Import/ModelSkeletonBuilder.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

using namespace Solvarin;

TEST(ModelImportNodes, OnlyFirstLevelOfDetailFilter)
{
    struct Case {
        const char* name;
        bool passes;
    };
    const Case cases[] = {
        {"Tree_LOD0 Mesh", true},
        {"tree lod_0", true},
        {"Rock LOD 0", true},
        {"Tree_LOD01", true},
        {"Rock", true},
        {"", true},
        {"Tree_LOD1 Mesh", false},
        {"lod", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShouldImportLOD(c.name, true), c.passes);
        // With the filter off, names it would reject pass too.
        EXPECT_TRUE(ShouldImportLOD(c.name, false));
    }
}

TEST(ModelImportNodes, SkinnedSubtreesAreMemoised)
{
    // root -> {a (mesh 5, beyond the flags) -> {skin (mesh 1)}, b (mesh 0)}; meshes 1 and 5 skinned.
    auto* root = new aiNode("root");
    auto* a = new aiNode("a");
    auto* skin = new aiNode("skin");
    auto* b = new aiNode("b");
    auto meshes = [](aiNode* node, unsigned index) {
        // The node's destructor frees this array with delete[], so it has to come from new[].
        node->mNumMeshes = 1;
        node->mMeshes = new unsigned[1] {index};
    };
    meshes(a, 5);
    meshes(skin, 1);
    meshes(b, 0);
    aiNode* rootChildren[] = {a, b};
    root->addChildren(2, rootChildren);
    aiNode* aChildren[] = {skin};
    a->addChildren(1, aChildren);
    const std::vector<bool> flags {false, true};

    std::unordered_map<const aiNode*, bool> memo;
    // a's own mesh index 5 has no entry among the two flags, so only its child skin makes it
    // skinned.
    EXPECT_TRUE(NodeHasSkinnedMesh(root, flags, memo));
    EXPECT_TRUE(memo.at(a));
    EXPECT_TRUE(memo.at(skin));
    // Children after the first skinned one are not visited.
    EXPECT_EQ(memo.count(b), 0u);
    EXPECT_FALSE(NodeHasSkinnedMesh(b, flags, memo));
    EXPECT_FALSE(NodeHasSkinnedMesh(nullptr, flags, memo));

    // A stored answer wins over the tree.
    memo[b] = true;
    EXPECT_TRUE(NodeHasSkinnedMesh(b, flags, memo));
    // Frees the whole tree, as each node deletes its children.
    delete root;
}
