#include "Serialization/SceneSerializer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

using namespace Solvarin;

// The sample's Spawner reports the crate's parts: the shipped template must keep one root "Crate" with three
// children once editor-only entities are stripped.
TEST(SamplePrefab, CrateTemplateHasOneRootWithThreeChildren)
{
    nlohmann::json document;
    std::string resolved;
    ASSERT_TRUE(SceneSerializer::ReadEntityTemplate(
        SOLVARIN_FIXTURES_DIR "/../../samples/SampleProject/Scenes/CratePrefab.sscene", document, resolved));
    std::map<std::string, std::string> nameOf;
    for (const auto& entity : document.at("entities"))
        nameOf[entity.at("uuid").get<std::string>()] = entity.value("name", "");
    std::map<std::string, int> childrenOf;
    int roots = 0;
    for (const auto& entity : document.at("entities")) {
        const std::string parent = entity.value("parent", "");
        if (nameOf.count(parent))
            ++childrenOf[nameOf[parent]];
        else
            roots += entity.value("name", "") == "Crate" ? 1 : 100;
    }
    EXPECT_EQ(roots, 1);
    EXPECT_EQ(childrenOf, (std::map<std::string, int> {{"Crate", 3}}));
}
