/*
 * Checks the hierarchy depth limit of scene loading from both sides: a parent chain of exactly
 * kMaxHierarchyDepth entities loads, and one level more is refused. chainDocument builds the JSON
 * that the tests hand to SceneSerializer as text, and depthOf measures what came out by walking
 * the parent pointers.
 */
#include "Serialization/SceneSerializer.h"

#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializerInternal.h"
#include "Support/CapturedLog.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

using namespace Solvarin;
using nlohmann::json;
using SceneSerialization::kMaxHierarchyDepth;

namespace {

// A parent chain of `levels` distinctly named entities (uuid 1 is the root); listed leaf first when asked,
// so every link then moves a whole built subtree under its parent.
json chainDocument(size_t levels, bool leafFirst)
{
    json entities = json::array();
    for (size_t i = 1; i <= levels; ++i) {
        // With levels = 3 and leafFirst set, i = 1, 2, 3 gives ids 3, 2, 1, so an element names a
        // parent that stands later in the array.
        const size_t id = leafFirst ? levels + 1 - i : i;
        json element = {{"uuid", std::to_string(id)}, {"name", "E" + std::to_string(id)}};
        if (id > 1)
            element["parent"] = std::to_string(id - 1);
        entities.push_back(std::move(element));
    }
    return {{"entities", std::move(entities)}};
}

// Counts the transform itself, so a root gives 1 and null gives 0; a full chain gives its number
// of levels, not of links.
size_t depthOf(const Transform* t)
{
    size_t depth = 0;
    for (; t; t = t->getParent())
        ++depth;
    return depth;
}

} // namespace

TEST(SceneDocumentLimits, DeepChainsLoadSaveAndReloadUpToTheLimit)
{
    for (const bool leafFirst : {false, true}) {
        SCOPED_TRACE(leafFirst ? "leaf first" : "root first");
        Scene scene("Deep");
        ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, chainDocument(kMaxHierarchyDepth, leafFirst).dump()));
        // Document uuids are hexadecimal text.
        const Entity* leaf = scene.findEntity(UUID(std::stoull(std::to_string(kMaxHierarchyDepth), nullptr, 16)));
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(depthOf(leaf->getTransform()), kMaxHierarchyDepth);
        // No element carries a transform, so linking must not add an offset at any level.
        EXPECT_EQ(leaf->getTransform()->getWorldMatrix(), Math::Matrix4x4::Identity);

        if (leafFirst)
            continue;
        // What loads saves, and the saved text loads again.
        const std::string saved = SceneSerializer::SerializeScene(&scene);
        ASSERT_FALSE(saved.empty());
        Scene again("Again");
        EXPECT_TRUE(SceneSerializer::DeserializeScene(&again, saved));
        EXPECT_EQ(again.getEntities().size(), kMaxHierarchyDepth);
    }
}

TEST(SceneDocumentLimits, ChainsPastTheLimitAreRefusedWithALine)
{
    Scene scene("Deep");
    CapturedLog::beginErrors();
    EXPECT_FALSE(SceneSerializer::DeserializeScene(&scene, chainDocument(kMaxHierarchyDepth + 1, false).dump()));
    const std::string err = CapturedLog::endErrors();
    EXPECT_NE(err.find("Entity hierarchy is deeper than " + std::to_string(kMaxHierarchyDepth) + " levels"),
        std::string::npos)
        << err;
    // The refusal must not leave part of the chain in the scene.
    EXPECT_TRUE(scene.getEntities().empty());
}
