/*
 * Checks that the UUIDs of imported entities follow the key passed to the importer: the same key
 * repeats them, while another key or an empty one gives different ones. The fixture writes an OBJ
 * and a glTF model into a temporary project, and its import helper turns a run into a list of name
 * chains and UUIDs. Tests compare these lists by position, so creation order is part of what is
 * checked. Sets built from the lists show duplicates within one import or between two.
 */
#include "Import/ModelImporter.h"

#include "StoneMossMaterials.h"

#include "Core/Base64.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace {

// Two mesh parts under "Left" and a second object beside it: entities at the same index under different
// parents and at different places under one parent.
const char* kTwoObjectsObj = "mtllib model.mtl\n"
                   "o Left\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Stone\nf 1 2 3\nusemtl Moss\nf 1 3 2\n"
                   "o Right\nv 2 0 0\nv 3 0 0\nv 2 1 0\nusemtl Stone\nf 4 5 6\n";
using Solvarin::Testing::kMtl;

// A node with a mesh part and a child node, each at index 0, beside another node.
std::string nestedGltfText()
{
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Three indices are used and the fourth is padding: 36 bytes of positions plus 4 * 2 bytes of
    // indices make the 44 bytes declared below, while the index view covers only 6 of the last 8.
    const uint16_t indices[4] = {0, 1, 2, 0};
    std::string buffer(reinterpret_cast<const char*>(positions), sizeof positions);
    buffer.append(reinterpret_cast<const char*>(indices), sizeof indices);
    // All three nodes use mesh 0, so the mesh alone cannot tell their entities apart; the place in
    // the tree has to.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0, 2]}],
        "nodes":[{"name":"Holder","mesh":0,"children":[1]},{"name":"Leaf","mesh":0},{"name":"Other","mesh":0}],
        "meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
        "buffers":[{"byteLength":44,"uri":"data:application/octet-stream;base64,)"
        + base64(buffer) + R"("}],
        "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
                     {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}]})";
}

// Each entity as its chain of names and its UUID, in creation order.
using Identities = std::vector<std::pair<std::string, uint64_t>>;

class ModelImportIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(temp / "Project/Models/model.obj", kTwoObjectsObj);
        writeFile(temp / "Project/Models/model.mtl", kMtl);
        writeFile(temp / "Project/Models/nested.gltf", nestedGltfText());
    }

    // Returns only the entities this call added, even when the scene passed in already held some.
    // Without one, the model goes into a local scene that dies on return; the result holds copies
    // of names and numbers, no pointers.
    Identities import(
        const char* model, const ModelImportSettings& settings, const std::string& key, Scene* into = nullptr)
    {
        Scene own("Import");
        Scene& scene = into ? *into : own;
        const size_t before = scene.getEntities().size();
        const bool imported = ModelImporter::importRuntimeModel(&scene,
            temp / (std::string("Project/Models/") + model), settings, temp / "Project", nullptr, key);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed import is
        // recorded and the list is still returned.
        EXPECT_TRUE(imported) << model;
        Identities out;
        for (size_t i = before; i < scene.getEntities().size(); ++i) {
            const Entity* entity = scene.getEntities()[i].get();
            std::string chain;
            // Walks up to the root and puts each parent in front: a Leaf under Holder starts as
            // "Leaf/" and becomes "Holder/Leaf/".
            for (const Entity* e = entity; e; e = e->getParent())
                chain = e->getName() + "/" + chain;
            out.emplace_back(chain, entity->getUUID().value());
        }
        return out;
    }

    TempFolder temp;
};

std::set<uint64_t> uuidsOf(const Identities& identities)
{
    std::set<uint64_t> out;
    for (const auto& [chain, uuid] : identities)
        out.insert(uuid);
    return out;
}

TEST_F(ModelImportIdentityTest, AKeyGivesTheSameUUIDsEveryImportAndEachEntityItsOwn)
{
    ModelImportSettings nodes;
    nodes.preserveNodeHierarchy = true;
    ModelImportSettings merged = nodes;
    merged.mergeStaticMeshes = true;
    struct Case {
        const char* name;
        const char* model;
        ModelImportSettings settings;
        size_t entities;
    };
    // Counts include the model's root: 1 root + 2 objects + 3 parts = 6, merged 1 root + 2
    // materials = 3, and for the glTF 1 root + 3 nodes + 3 mesh parts = 7.
    const Case cases[] = {
        {"node per object, part per material", "model.obj", nodes, 6},
        {"merged statics", "model.obj", merged, 3},
        {"nested nodes", "nested.gltf", nodes, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Identities first = import(c.model, c.settings, "game.rock");
        ASSERT_EQ(first.size(), c.entities);
        EXPECT_EQ(import(c.model, c.settings, "game.rock"), first);
        // A set drops repeats, so the sizes match only when no two entities share a UUID.
        EXPECT_EQ(uuidsOf(first).size(), first.size());
        EXPECT_EQ(uuidsOf(first).count(0), 0u);

        // Another key, or none, shares no UUID with the first.
        for (const std::string other : {"game.stone", ""}) {
            // Starts again from the first import for each key, so the two other keys are not
            // compared with each other.
            std::set<uint64_t> all = uuidsOf(first);
            const Identities again = import(c.model, c.settings, other);
            ASSERT_EQ(again.size(), first.size());
            // insert reports false for a value already present, which also catches a repeat inside
            // the second import itself.
            for (const auto& [chain, uuid] : again)
                EXPECT_TRUE(all.insert(uuid).second) << "key \"" << other << "\" " << chain;
        }
    }
}

// The editor's import (it also registers the asset) takes a key as the run-time import does: a tool that
// writes scenes from models gets the same UUIDs on every run.
TEST_F(ModelImportIdentityTest, TheEditorImportWithAKeyGivesTheRuntimeImportsUUIDs)
{
    ModelImportSettings nodes;
    nodes.preserveNodeHierarchy = true;
    const Identities runtime = import("nested.gltf", nodes, "sample.scene");
    for (int run = 0; run < 2; ++run) {
        Scene scene("Import");
        ASSERT_TRUE(ModelImporter::importModel(
            &scene, temp / "Project/Models/nested.gltf", nodes, "nested", "sample.scene"));
        ASSERT_EQ(scene.getEntities().size(), runtime.size());
        for (size_t i = 0; i < runtime.size(); ++i)
            EXPECT_EQ(scene.getEntities()[i]->getUUID().value(), runtime[i].second) << runtime[i].first;
    }
}

TEST_F(ModelImportIdentityTest, WithoutAKeyTwoImportsIntoOneSceneShareNoUUID)
{
    Scene scene("Import");
    ModelImportSettings nodes;
    nodes.preserveNodeHierarchy = true;
    const Identities first = import("model.obj", nodes, "", &scene);
    const Identities second = import("model.obj", nodes, "", &scene);
    std::set<uint64_t> all = uuidsOf(first);
    for (const auto& [chain, uuid] : second)
        EXPECT_TRUE(all.insert(uuid).second) << chain;
    // Both lists together must account for the whole scene: 6 + 6 entities and 12 different UUIDs.
    EXPECT_EQ(scene.getEntities().size(), all.size());
}

} // namespace
