/*
 * Builds a small scene, records its authored baseline, destroys one entity and checks the JSON
 * that a runtime save then holds. The save lists surviving entities with selected component state,
 * and authored entities that are gone by UUID.
 */
#include "Core/Entity.h"
#include "Gameplay/Health.h"
#include "Gameplay/ThirdPersonController.h"
#include "Modules/GameComponent.h"
#include "Modules/ModuleHost.h"
#include "Scene/Scene.h"
#include "Scene/SceneSerializer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Solvarin;
using nlohmann::json;

TEST(RuntimeSaveState, CarriesWhatPlayMayHaveChanged)
{
    // Declared before the scene, so it is still alive when the scene is destroyed.
    ModuleHost::ExecutionScope scope;
    Scene scene("Dock");
    Entity* crate = scene.createEntity("Crate");
    crate->attachComponent(GameComponent::fromRecord({{"type", "game.crate"}, {"saveTransform", true}}));
    Entity* prop = scene.createEntity("Prop");
    prop->addComponent<Health>();
    prop->addComponent<ThirdPersonController>();
    Entity* barrel = scene.createEntity("Barrel");
    // Taken now because the barrel pointer is dead after destroyEntity.
    const std::string barrelId = barrel->getUUIDString();
    // The baseline must precede the destruction: it is what makes the barrel count as authored.
    scene.captureRuntimeAuthoredBaseline();
    scene.destroyEntity(barrel);

    const std::string text = SceneSerializer::SerializeRuntimeSaveScene(&scene);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const json state = json::parse(text);
    // An exact count, so a new top-level key fails here.
    EXPECT_EQ(state.size(), 5u);
    EXPECT_EQ(state["version"], 3);
    EXPECT_EQ(state["runtimeSaveState"], true);
    EXPECT_EQ(state["name"], "Dock");
    EXPECT_EQ(state["destroyedEntities"], json::array({barrelId}));

    ASSERT_EQ(state["entities"].size(), 2u);
    const json& crateRecord = state["entities"][0];
    EXPECT_EQ(crateRecord["uuid"], crate->getUUIDString());
    EXPECT_EQ(crateRecord["restoreTransform"], true);
    EXPECT_TRUE(crateRecord["components"].contains("Transform"));
    EXPECT_TRUE(crateRecord["components"].contains("GameComponents"));

    const json& propRecord = state["entities"][1];
    // The prop has no component asking for saveTransform, so its Transform is left out below.
    EXPECT_EQ(propRecord["restoreTransform"], false);
    const json& components = propRecord["components"];
    // Compared whole: Health saves its current value and nothing else.
    EXPECT_EQ(components["Health"], json({{"current", 100.0}}));
    EXPECT_TRUE(components.contains("$componentEnabled"));
    EXPECT_FALSE(components.contains("ThirdPersonController"));
    EXPECT_FALSE(components.contains("Transform"));

    EXPECT_EQ(SceneSerializer::SerializeRuntimeSaveScene(nullptr), "");
}
