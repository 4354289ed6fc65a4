/*
 * Checks that play mode runs on a copy of the edited scene and that leaving it, or failing to
 * enter it, gives the edited scene back as it was. The fixture builds a small level in the shared
 * SceneManager, and the tests enter play, change or spoil things, and compare scenes, entities and
 * selection afterwards. Entities are matched between the two scenes by UUID, since the copy has
 * its own objects. The suite runs once for each form of snapshot, chosen by an environment
 * variable.
 */
#include "Scene/Entity.h"

#include "Core/Log.h"
#include "Core/Time.h"
#include "Modules/Components/GameComponent.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Serialization/SceneSerializerInternal.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <cstdlib>

using namespace Solvarin;

namespace {

class PlayModeTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // Switches set in the surrounding environment would change which path is tested, so all
        // are reset before the one under test is set.
        for (const char* name : kVariables)
            SetSwitch(name, nullptr);
        // A parameter with no first character names no variable and leaves the switches as reset.
        if (GetParam()[0])
            SetSwitch(GetParam(), "");
        m_quiet.emplace();
        level = manager.createScene("Level");
        crate = level->createEntity("Crate");
        barrel = level->createEntity("Barrel");
        // The level gets this entity from createScene; no test adds it.
        editorCamera = level->findEntityByName("Editor Camera");
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a test in play mode, so play ends here before the scenes are
        // destroyed.
        manager.exitPlayMode();
        manager.destroyAllScenes();
        // The selection is a static list of raw pointers, which would dangle into the next test
        // once the scenes are gone.
        SelectionSystem::s_selectedEntities.clear();
        for (const char* name : kVariables)
            SetSwitch(name, nullptr);
        m_quiet.reset();
    }

    static constexpr const char* kVariables[]
        = {"SOLVARIN_DIRECT_RUNTIME_PLAY", "SOLVARIN_PREFER_COOKED_SCENES", "SOLVARIN_REQUIRE_COOKED_SCENES"};
    // Optional so that a test can start a new capture midway and TearDown can end it last, after
    // the scenes are destroyed.
    std::optional<Solvarin::LogCapture> m_quiet;
    SceneManager& manager = SceneManager::getInstance();
    Scene* level = nullptr;
    Entity* crate = nullptr;
    Entity* barrel = nullptr;
    Entity* editorCamera = nullptr;
};

TEST_P(PlayModeTest, PlayRunsOnACopyAndNothingReachesTheEditedScene)
{
    // Selected in the reverse of creation order, so finding the barrel at index 0 of the copy's
    // selection shows that order is kept.
    SelectionSystem::setSelection({barrel, crate});
    manager.enterPlayMode();
    ASSERT_TRUE(manager.isPlaying());
    Scene* copy = manager.getActiveScene();
    ASSERT_NE(copy, level);
    EXPECT_EQ(copy->getName(), "Level (Play)");
    EXPECT_EQ(manager.getEditScene(), level);
    EXPECT_FALSE(level->isActive());
    EXPECT_EQ(copy->findEntity(editorCamera->getUUID()), nullptr) << "editor-only entities stay behind";

    // The selection is the same entities, by UUID, in the copy.
    ASSERT_EQ(SelectionSystem::s_selectedEntities.size(), 2u);
    Entity* playBarrel = SelectionSystem::s_selectedEntities[0];
    EXPECT_EQ(playBarrel->getScene(), copy);
    EXPECT_EQ(playBarrel->getUUID(), barrel->getUUID());
    EXPECT_TRUE(playBarrel->isStarted());

    // A rename, a creation and a destruction, each made in the copy only. The crate must be looked
    // up by UUID because the crate pointer belongs to the edited scene.
    playBarrel->setName("Smashed");
    copy->createEntity("Debris");
    copy->destroyEntity(copy->findEntity(crate->getUUID()));
    manager.exitPlayMode();

    EXPECT_EQ(manager.getActiveScene(), level);
    EXPECT_EQ(manager.getScenes().size(), 1u);
    EXPECT_EQ(barrel->getName(), "Barrel");
    EXPECT_EQ(level->findEntityByName("Debris"), nullptr);
    EXPECT_EQ(level->findEntity(crate->getUUID()), crate);
    // Both come back, in order, although the crate's copy was destroyed while selected.
    EXPECT_EQ(SelectionSystem::s_selectedEntities, (std::vector<Entity*> {barrel, crate}));
    EXPECT_FALSE(crate->isStarted());
}

TEST_P(PlayModeTest, RefusedCopyLeavesEditModeUntouched)
{
    // A game component whose record the reader refuses: the copy cannot be made.
    crate->attachComponent(GameComponent::fromRecord(nlohmann::json {{"type", "Door"}}));
    manager.enterPlayMode();
    EXPECT_FALSE(manager.isPlaying());
    EXPECT_EQ(manager.getActiveScene(), level);
    EXPECT_TRUE(level->isActive());
    EXPECT_EQ(manager.getScenes().size(), 1u);
    // No half-made copy may stay listed under the play name.
    EXPECT_EQ(manager.getSceneByName("Level (Play)"), nullptr);
}

// What the copy's writer or reader raises is told as "Play snapshot load failed: " with its message, and edit
// mode goes on as it was.
TEST_P(PlayModeTest, ACopyThatRaisesIsToldAndLeavesEditModeUntouched)
{
    Light* lamp = crate->addComponent<Light>();
    const std::string where = "entities[" + crate->getUUIDString() + "].components.Light.shadowBias";
    // Filled by the reader case's spoil and read by its mend, which destroys just the first link;
    // the scene must then play again.
    std::vector<Entity*> chain;
    const struct {
        const char* name;
        std::function<void()> spoil, mend;
        std::string message;
    } cases[] = {
        // The writer refuses a number a document cannot hold.
        {"writer", [&] { lamp->shadowBias = std::numeric_limits<float>::infinity(); },
            [&] { lamp->shadowBias = 0.001f; }, "not saving: the number at \"" + where + "\" is not finite"},
        // The reader refuses a hierarchy deeper than it walks, which the edited scene may hold.
        {"reader",
            [&] {
                Entity* parent = barrel;
                // As many links as the limit are hung below the barrel, which is a level itself,
                // so the chain is one level too deep.
                for (size_t i = 0; i < SceneSerialization::kMaxHierarchyDepth; ++i) {
                    chain.push_back(level->createEntity("Link"));
                    chain.back()->getTransform()->setParent(parent->getTransform(), false);
                    parent = chain.back();
                }
            },
            [&] { level->destroyEntity(chain.front()); },
            "Entity hierarchy is deeper than " + std::to_string(SceneSerialization::kMaxHierarchyDepth) + " levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        // A new capture for each case, so errors() cannot hold the message of the case before.
        m_quiet.emplace();
        manager.enterPlayMode();
        const std::string errors = m_quiet->errors();
        // The closing line break makes the match cover the end of the message, so extra text after
        // it would fail.
        EXPECT_NE(errors.find("Play snapshot load failed: " + c.message + "\n"), std::string::npos) << errors;
        EXPECT_FALSE(manager.isPlaying());
        EXPECT_EQ(manager.getActiveScene(), level);
        EXPECT_TRUE(level->isActive());
        EXPECT_EQ(manager.getScenes().size(), 1u);
        // Playing after the mend shows that the failed attempt left nothing behind that blocks the
        // next one. The exit then returns to edit mode for the next case.
        c.mend();
        manager.enterPlayMode();
        EXPECT_TRUE(manager.isPlaying()) << "the mended scene plays";
        manager.exitPlayMode();
    }
}

// The function gives each form its test name suffix. GoogleTest needs these to be unique, so a
// third non-empty value would clash with "Cooked".
INSTANTIATE_TEST_SUITE_P(Forms, PlayModeTest, ::testing::Values("", "SOLVARIN_PREFER_COOKED_SCENES"),
    [](const auto& info) { return info.param[0] ? std::string("Cooked") : std::string("Json"); });

} // namespace
