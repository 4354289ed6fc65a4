/*
 * Exercises the SceneManager singleton together with the static state it keeps in step: the main
 * camera and main light pointers, the time values and the selection. Scenes are made through the
 * manager, then views, overrides and play mode are switched and both the manager's answers and the
 * statics are compared. Because that state outlives a test, the fixture puts it back after each
 * one.
 */
#include "Scene/SceneManager.h"

#include "Core/Log.h"
#include "Core/Time.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <optional>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace Solvarin;

namespace {

class SceneManagerTest : public ::testing::Test {
protected:
    // The log capture sits in an optional so that it starts here and ends at a chosen point in
    // TearDown, instead of living as long as the fixture object.
    void SetUp() override
    {
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", nullptr);
        m_quiet.emplace();
    }
    // Undoes what a test can leave in process-wide state. The selection holds raw Entity pointers,
    // which would dangle once the scenes are destroyed, so it is emptied too. The capture is
    // released last, so log lines written by the cleanup itself are still caught.
    void TearDown() override
    {
        manager.exitPlayMode();
        manager.destroyAllScenes();
        manager.setTimeScale(1.0f);
        manager.setViewMode(SceneManager::ViewMode::Scene);
        SelectionSystem::s_selectedEntities.clear();
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", nullptr);
        m_quiet.reset();
    }
    std::optional<Solvarin::LogCapture> m_quiet;
    Camera* addCamera(Scene* scene, const std::string& name)
    {
        return scene->createEntity(name)->addComponent<Camera>();
    }

    SceneManager& manager = SceneManager::getInstance();
};

TEST_F(SceneManagerTest, FirstSceneBecomesActiveWithAnEditorCamera)
{
    Scene* level = manager.createScene("Level");
    Scene* other = manager.createScene("Level");
    EXPECT_EQ(manager.getActiveScene(), level);
    // Both scenes carry the same name; the lookup by name gives the one created first, and the
    // second is told apart by its UUID.
    EXPECT_EQ(manager.getSceneByName("Level"), level);
    EXPECT_EQ(manager.getSceneByUUID(other->getUUID()), other);
    Entity* editorCamera = level->findEntityByName("Editor Camera");
    ASSERT_NE(editorCamera, nullptr);
    EXPECT_TRUE(editorCamera->isEditorOnly());
    Camera* camera = editorCamera->getComponent<Camera>();
    EXPECT_TRUE(camera->isEditorCamera());
    EXPECT_FLOAT_EQ(camera->getFieldOfView(), 1.3089969f);
    EXPECT_FLOAT_EQ(editorCamera->getComponent<CameraController>()->moveSpeed, 5.0f);
    EXPECT_NEAR(editorCamera->getTransform()->getPosition().y, 8.0f, 1e-5f);
    // The second scene is created while another is already active, and gets no editor camera of
    // its own.
    EXPECT_EQ(other->findEntityByName("Editor Camera"), nullptr);
    EXPECT_EQ(Camera::s_MainCamera, camera);
}

TEST_F(SceneManagerTest, PreferredCameraSkipsIneligibleEntities)
{
    Scene* scene = manager.createScene("Cams");
    EXPECT_EQ(manager.findPreferredCamera(scene, false), nullptr); // editor camera is editor-only
    Entity* parent = scene->createEntity("Parent");
    Camera* hidden = addCamera(scene, "Hidden");
    hidden->getEntity()->getTransform()->setParent(parent->getTransform(), false);
    // The camera's own entity is not switched off; it becomes ineligible through its inactive
    // parent alone.
    parent->setActive(false);
    EXPECT_EQ(manager.findPreferredCamera(scene, false), nullptr);
    Camera* game = addCamera(scene, "Game");
    EXPECT_EQ(manager.findPreferredCamera(scene, false), game);
    EXPECT_TRUE(manager.findPreferredCamera(scene, true)->isEditorCamera());
    // Here the entity stays active and just the component is disabled, which is enough to rule the
    // camera out again.
    game->setEnabled(false);
    EXPECT_EQ(manager.findPreferredCamera(scene, false), nullptr);
    EXPECT_EQ(manager.findPreferredCamera(nullptr, true), nullptr);
}

TEST_F(SceneManagerTest, MainLightIsTheFirstActiveDirectionalLight)
{
    Scene* scene = manager.createScene("Lights");
    // Each decoy comes before the sun and fails one condition: this one has the wrong type, the
    // next is directional but inactive. Off and Sun never set a type, so the test relies on a new
    // Light being directional.
    scene->createEntity("Point")->addComponent<Light>()->type = Light::Type::Point;
    Entity* off = scene->createEntity("Off");
    off->addComponent<Light>();
    off->setActive(false);
    Light* sun = scene->createEntity("Sun")->addComponent<Light>();
    EXPECT_EQ(manager.findFirstMainLight(scene), sun);
    manager.setViewMode(SceneManager::ViewMode::Scene);
    EXPECT_EQ(Light::s_MainLight, sun);
}

TEST_F(SceneManagerTest, DestroyedObjectsLeaveNoDanglingMainPointers)
{
    Scene* scene = manager.createScene("Level");
    Camera* game = addCamera(scene, "Game");
    scene->createEntity("Sun")->addComponent<Light>();
    manager.setViewMode(SceneManager::ViewMode::Game);
    // The override and the main camera now both point at the same camera, so destroying its entity
    // has two pointers to clear.
    manager.setRuntimeCameraOverride(game);
    EXPECT_EQ(Camera::s_MainCamera, game);
    ASSERT_NE(Light::s_MainLight, nullptr);

    // After this call game may be compared as an address but must not be dereferenced.
    scene->destroyEntity(game->getEntity());
    EXPECT_EQ(manager.getRuntimeCameraOverride(), nullptr);
    EXPECT_NE(Camera::s_MainCamera, game);

    // With its only scene gone, the manager has nothing to fall back on, so both statics and the
    // active scene must be null.
    manager.destroyScene(scene);
    EXPECT_EQ(Camera::s_MainCamera, nullptr);
    EXPECT_EQ(Light::s_MainLight, nullptr);
    EXPECT_EQ(manager.getActiveScene(), nullptr);
}

TEST_F(SceneManagerTest, OverrideFromAnotherSceneIsStoredButNotUsed)
{
    Scene* level = manager.createScene("Level");
    Scene* other = manager.createScene("Other");
    Camera* mine = addCamera(level, "Mine");
    Camera* foreign = addCamera(other, "Foreign");
    manager.setViewMode(SceneManager::ViewMode::Game);
    manager.setRuntimeCameraOverride(foreign);
    EXPECT_EQ(manager.getRuntimeCameraOverride(), foreign);
    // The stored override belongs to a scene that is not active, so the choice falls back to the
    // active scene's own camera.
    EXPECT_EQ(manager.getGameCamera(), mine);
    EXPECT_EQ(Camera::s_MainCamera, mine);
    manager.setActiveScene(level); // already active: the override stays
    EXPECT_EQ(manager.getRuntimeCameraOverride(), foreign);
}

TEST_F(SceneManagerTest, TimeScaleIsNeverNegative)
{
    // NaN compares false with everything, so a plain "value < 0" test would let it through; both
    // inputs must end as 0, in the manager and in Time.
    for (float value : {-2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        manager.setTimeScale(value);
        EXPECT_EQ(manager.getTimeScale(), 0.0f);
        EXPECT_EQ(Time::s_TimeScale, 0.0f);
    }
    manager.setTimeScale(1.5f);
    EXPECT_EQ(Time::s_TimeScale, 1.5f);
}

TEST_F(SceneManagerTest, DirectPlayKeepsTheSceneAndClearsTheSelection)
{
    SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", "");
    Scene* level = manager.createScene("Level");
    Entity* crate = level->createEntity("Crate");
    SelectionSystem::setSelection({crate});
    // Stored as 0, and still 0 after play starts, whereas the clock set to 5 on the next line is
    // rewound to 0.
    manager.setTimeScale(-2.0f);
    Time::s_Time = 5.0f;
    manager.enterPlayMode();
    ASSERT_TRUE(manager.isPlaying());
    EXPECT_EQ(manager.getScenes().size(), 1u);
    EXPECT_EQ(manager.getPlayScene(), level);
    // Direct play runs in the authored scene itself: the scene count stays 1, play scene and level
    // are the same object, and no separate edit scene is kept.
    EXPECT_EQ(manager.getEditScene(), nullptr);
    EXPECT_EQ(Time::s_TimeScale, 0.0f);
    EXPECT_EQ(Time::s_Time, 0.0f);
    // The same Entity objects go on living in direct play, so the selected pointer is still valid
    // here; it is leaving play mode that empties the selection.
    EXPECT_EQ(SelectionSystem::s_selectedEntities, (std::vector<Entity*> {crate}));

    manager.enterPlayMode(); // already playing
    EXPECT_EQ(manager.getScenes().size(), 1u);
    level->createEntity("Spawned");
    manager.exitPlayMode();
    EXPECT_FALSE(manager.isPlaying());
    EXPECT_EQ(manager.getActiveScene(), level);
    // No copy was played, so there is nothing to go back to: what was created during play remains
    // in the level after the exit.
    EXPECT_NE(level->findEntityByName("Spawned"), nullptr);
    EXPECT_TRUE(SelectionSystem::s_selectedEntities.empty());
    manager.exitPlayMode(); // not playing: nothing
}

TEST_F(SceneManagerTest, ReplacingTheRuntimeSceneStartsItWhilePlaying)
{
    SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", "1");
    Scene* first = manager.createScene("First");
    manager.enterPlayMode();
    // Created during play, but not yet the active scene; the next call makes it so.
    Scene* second = manager.createScene("Second");
    Entity* e = second->createEntity("E");
    manager.replaceActiveRuntimeScene(second);
    EXPECT_EQ(manager.getActiveScene(), second);
    EXPECT_EQ(manager.getPlayScene(), second);
    // The replaced scene has left the manager, so it is looked up by name below and not through
    // the old pointer.
    EXPECT_EQ(manager.getScenes().size(), 1u);
    // Play mode had already begun, so the replacement has to start the new scene's entities
    // itself.
    EXPECT_TRUE(e->isStarted());
    EXPECT_EQ(manager.getSceneByName("First"), nullptr);
    (void)first;
}

TEST_F(SceneManagerTest, SelectionIsAppliedByUuid)
{
    Scene* scene = manager.createScene("Sel");
    Entity* a = scene->createEntity("A");
    Entity* b = scene->createEntity("B");
    // The result follows the order of the ids passed in, not the order of creation, and the id
    // that matches no entity is skipped without stopping the rest.
    manager.applySelectionForScene(scene, {b->getUUID(), UUID(12345), a->getUUID()});
    EXPECT_EQ(SelectionSystem::s_selectedEntities, (std::vector<Entity*> {b, a}));
    manager.applySelectionForScene(scene, {UUID(12345)});
    EXPECT_TRUE(SelectionSystem::s_selectedEntities.empty());
    // Selects something first, so that the empty selection afterwards is the work of the null
    // scene call and not a leftover.
    SelectionSystem::setSelection({a});
    manager.applySelectionForScene(nullptr, {a->getUUID()});
    EXPECT_TRUE(SelectionSystem::s_selectedEntities.empty());
}

} // namespace
