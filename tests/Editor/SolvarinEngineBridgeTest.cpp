/*
 * Drives the editor's bridge to the engine from outside the engine queue and checks what comes
 * back: projects, scenes, play state, bakes, previews and asset cooks. Bridge calls are made from
 * the test thread, while engine and scene state is set up and inspected in blocks passed to the
 * perform forms, so it is touched on the queue that owns it. Most tests need a started engine and
 * use the fixture; the last two run without starting it.
 */
#include "Bridge/SolvarinEngineBridge.h"

#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Support/Quietly.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using namespace Solvarin;

namespace fs = std::filesystem;

namespace {

const fs::path kSampleProject = fs::path(SOLVARIN_FIXTURES_DIR) / ".." / ".." / "samples" / "SampleProject";

// Starts the shared engine before each test and shuts it down afterwards, so that scenes,
// selection and history are not carried over on purpose from one test to the next.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quietly([&] { started = bridge.initialize(); });
        // Skipping in SetUp keeps the test body from running, but GoogleTest still calls TearDown,
        // so shutdown also follows a start that failed.
        if (!started)
            GTEST_SKIP() << "the engine cannot start here";
    }
    void TearDown() override
    {
        quietly([&] { bridge.shutdown(); });
    }

    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    bool started = false;
};

TEST_F(BridgeTest, ProjectInfoIsEmptyBeforeAProjectAndHasFiveKeysAfter)
{
    EXPECT_EQ(bridge.getProjectInfo(), nlohmann::json::object());
    TempFolder folder;
    // The test opens a copy, so whatever opening a project may write stays out of the sample.
    fs::copy(kSampleProject, folder.path() / "Project", fs::copy_options::recursive);
    bool opened = false;
    quietly([&] { opened = bridge.openProjectAtPath((folder.path() / "Project" / "Project.sproj").string()).ok(); });
    ASSERT_TRUE(opened);
    const nlohmann::json info = bridge.getProjectInfo();
    ASSERT_EQ(info.size(), 5u);
    for (const char* key : {"name", "rootPath", "assetsPath", "scenesPath", "libraryPath"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(info[key].is_string());
    }
    // The engine's reason comes back through the host queue.
    const std::string missing = (folder.path() / "missing.sproj").string();
    Result<void> refused;
    quietly([&] { refused = bridge.openProjectAtPath(missing); });
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), "cannot open " + missing + ": not a project file");
    // Creation needs both a path and a name. Leaving out either is refused, and the refusal with a
    // path leaves no folder behind.
    EXPECT_FALSE(bridge.createProjectAtPath(std::nullopt, std::string("Name")));
    EXPECT_FALSE(bridge.createProjectAtPath(folder / "New", std::nullopt));
    EXPECT_FALSE(fs::exists(folder.path() / "New"));
}

TEST_F(BridgeTest, SavingToAnUnwritablePathFailsAndTheSceneStaysDirty)
{
    bridge.performSync([] { Engine::getInstance().markEditorSceneDirty(); });
    // Starts as the opposite of the expected answer, so the false below must come from the call.
    // Other tests here do the same.
    bool saved = true;
    // On Linux, folders cannot be created under /proc even by a privileged user, which makes this
    // path fail where a read-only folder might not.
    quietly([&] { saved = bridge.saveSceneAtPath("/proc/solvarin/none/Main.sscene"); });
    EXPECT_FALSE(saved);
    EXPECT_TRUE(bridge.performSyncBool([] { return Engine::getInstance().isEditorSceneDirty(); }));

    TempFolder folder;
    // The same scene saved to a writable path clears the dirty mark, so the mark seen above was
    // kept because the save failed.
    EXPECT_TRUE(bridge.saveSceneAtPath(folder / "Saved.sscene"));
    EXPECT_FALSE(bridge.performSyncBool([] { return Engine::getInstance().isEditorSceneDirty(); }));
}

TEST_F(BridgeTest, ALoadInTheSceneViewLeavesAnEditorCameraAndClearsSelectionAndHistory)
{
    TempFolder folder;
    const std::string path = folder / "Round.sscene";
    // The file is written before the cube exists, so the later load has a changed scene, a
    // selection and an undo step to clear away.
    ASSERT_TRUE(bridge.saveSceneAtPath(path));
    bridge.setViewMode(0);
    bridge.performSync([] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        // Creating the cube inside a transaction is what records an undo step; without one, the
        // history check after the load would prove nothing.
        Engine::getInstance().beginEditorSceneTransaction("Create Cube");
        Entity* cube = SceneCommands::createCube(scene, "Cube");
        Engine::getInstance().commitEditorSceneTransaction();
        SelectionSystem::setSelectedEntity(cube);
    });
    bool loaded = false;
    quietly([&] { loaded = bridge.loadSceneAtPath(path); });
    ASSERT_TRUE(loaded);
    bridge.performSync([] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        // One editor camera among the entities is enough, whichever position it has in the list.
        bool editorCamera = false;
        for (Entity* entity : SceneCommands::getAllEntities(scene))
            if (Camera* camera = entity->getComponent<Camera>())
                editorCamera = editorCamera || camera->isEditorCamera();
        EXPECT_TRUE(editorCamera);
        EXPECT_EQ(SelectionSystem::getSelectedEntity(), nullptr);
        EXPECT_FALSE(Engine::getInstance().canUndoEditorAction());
    });
}

// An unreadable file is not taken as loaded: the editor would otherwise save over it.
TEST_F(BridgeTest, AFailedLoadAnswersFalseAndKeepsSelectionAndHistory)
{
    TempFolder folder;
    writeFile(folder / "Damaged.sscene", "{ not a scene");
    // The cube is made once, before both failing loads, so the second round also shows that the
    // first left selection and history alone.
    bridge.performSync([] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        Engine::getInstance().beginEditorSceneTransaction("Create Cube");
        Entity* cube = SceneCommands::createCube(scene, "Cube");
        Engine::getInstance().commitEditorSceneTransaction();
        SelectionSystem::setSelectedEntity(cube);
    });
    // Two ways to fail: a file that is not there and one that exists but cannot be read as a
    // scene.
    for (const std::string& path : {folder / "Missing.sscene", folder / "Damaged.sscene"}) {
        SCOPED_TRACE(path);
        bool loaded = true;
        quietly([&] { loaded = bridge.loadSceneAtPath(path); });
        EXPECT_FALSE(loaded);
        bridge.performSync([] {
            // Stops this block before the name is read through a null pointer. It returns from the
            // lambda only, so the outer loop goes on to the next path.
            ASSERT_NE(SelectionSystem::getSelectedEntity(), nullptr);
            EXPECT_EQ(SelectionSystem::getSelectedEntity()->getName(), "Cube");
            EXPECT_TRUE(Engine::getInstance().canUndoEditorAction());
        });
    }
}

TEST_F(BridgeTest, PlayStateTimeScaleAndViewMode)
{
    // A negative scale is raised to 0 instead of running time backwards.
    bridge.setTimeScale(-1);
    EXPECT_EQ(bridge.getTimeScale(), 0.0f);
    bridge.setTimeScale(2);
    EXPECT_EQ(bridge.getTimeScale(), 2.0f);
    bridge.setPaused(true);
    EXPECT_TRUE(bridge.isPaused());
    bridge.setPaused(false);
    // An unknown mode such as 7 falls back to 0. It is tried right after 1, so the 0 read back is
    // a real change and not a value left over.
    for (const auto& [mode, expected] : {std::pair {1, 1}, {7, 0}, {1, 1}, {0, 0}}) {
        SCOPED_TRACE(mode);
        bridge.setViewMode(mode);
        EXPECT_EQ(bridge.getViewMode(), expected);
    }
    quietly([&] {
        bridge.enterPlayMode();
        EXPECT_TRUE(bridge.isPlaying());
        bridge.exitPlayMode();
        EXPECT_FALSE(bridge.isPlaying());
    });
}

TEST_F(BridgeTest, BakesAndTheModelCookAnswerAsTheHostDoes)
{
    // With no scene at all the bakes answer an empty object, while a scene whose probe volume is
    // off gets a full answer saying why it did not succeed.
    quietly([&] { bridge.performSync([] { SceneManager::getInstance().destroyAllScenes(); }); });
    EXPECT_EQ(bridge.bakeSceneStaticLightmaps(), nlohmann::json::object());
    EXPECT_EQ(bridge.bakeSceneStaticProbes(), nlohmann::json::object());
    ASSERT_TRUE(bridge.newSceneNamed(std::string("Bakes")));
    bridge.performSync([] { SceneManager::getInstance().getActiveScene()->getSettings().staticLighting.probeVolume = false; });
    const nlohmann::json probes = bridge.bakeSceneStaticProbes();
    // Comparing the whole object means an extra or missing key fails as well as a wrong value.
    EXPECT_EQ(probes, (nlohmann::json {{"succeeded", false}, {"message", "Probe volume is disabled"}, {"probeCount", 0}}));
    TempFolder folder;
    quietly([&] {
        // Neither an empty nor an unknown model name cooks, and no output file may be left behind.
        EXPECT_FALSE(bridge.cookModelAsset("", (folder.path() / "m.sscene").string()));
        EXPECT_FALSE(bridge.cookModelAsset("no.such.model", (folder.path() / "m.sscene").string()));
    });
    EXPECT_FALSE(fs::exists(folder.path() / "m.sscene"));
}

TEST_F(BridgeTest, ThePreviewCloneIsEditorOnlyTenThousandUnitsAbove)
{
    // The block returns the UUID as a JSON string, which converts back to std::string here. Later
    // blocks look the entity up by that UUID, so no entity pointer leaves the queue.
    const std::string heroUuid = bridge.performSyncObject([] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        Entity* hero = SceneCommands::createEmpty(scene, "Hero");
        hero->getTransform()->setPosition({1, 2, 3});
        for (const char* name : {"Arm", "Leg"}) {
            Entity* child = SceneCommands::createEmpty(scene, name);
            SceneCommands::setParent(scene, child->getUUIDString(), hero->getUUIDString());
        }
        return nlohmann::json(hero->getUUIDString());
    });
    const std::string cloneUuid = bridge.createAnimationPreviewCloneFromUUID(heroUuid);
    ASSERT_FALSE(cloneUuid.empty());
    EXPECT_NE(cloneUuid, heroUuid);
    bridge.performSync([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        Entity* clone = SceneCommands::getEntityByUUID(scene, cloneUuid);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->getName(), "Hero Preview");
        EXPECT_TRUE(clone->isEditorOnly());
        // Both children must be copied with the parent and marked editor-only themselves, not just
        // the root.
        ASSERT_EQ(clone->getTransform()->getChildren().size(), 2u);
        for (Transform* child : clone->getTransform()->getChildren())
            EXPECT_TRUE(child->getEntity()->isEditorOnly());
        // The offset is on y alone: the hero at (1, 2, 3) gives a clone at (1, 10002, 3).
        const Math::Vector3 p = clone->getTransform()->getPosition();
        EXPECT_FLOAT_EQ(p.x, 1);
        EXPECT_FLOAT_EQ(p.y, 10002);
        EXPECT_FLOAT_EQ(p.z, 3);
        // The mark belongs to the copy; the hero it was made from must stay an ordinary entity.
        EXPECT_FALSE(SceneCommands::getEntityByUUID(scene, heroUuid)->isEditorOnly());
    });
    // An empty UUID and one that matches no entity both answer an empty string instead of a clone.
    for (const std::string& uuid : {std::string(), std::string("00000000-0000-0000-0000-000000000000")})
        EXPECT_EQ(bridge.createAnimationPreviewCloneFromUUID(uuid), "");

    // Destroying with an empty UUID is accepted and must not get in the way of the real removal
    // that follows.
    bridge.destroyAnimationPreviewCloneUUID("");
    bridge.destroyAnimationPreviewCloneUUID(cloneUuid);
    EXPECT_TRUE(bridge.performSyncBool([&] {
        return SceneCommands::getEntityByUUID(SceneManager::getInstance().getActiveScene(), cloneUuid) == nullptr;
    }));
}

TEST_F(BridgeTest, PreviewPlaybackKeepsDefaultsForMissingKeysAndRaisesNegatives)
{
    struct Row {
        nlohmann::json state;
        Engine::AnimationPreviewPlaybackState expected;
    };
    // Expected values run clip, time, playing, looping, speed; missing keys give 0, 0, false, true
    // and 1. Each call replaces the whole state: the second row omits playing and expects false,
    // although the first had set it to true. In that row, time -2 and speed -1 both become 0.
    const Row rows[] = {
        {{{"playing", true}}, {0, 0.0f, true, true, 1.0f}},
        {{{"time", -2}, {"speed", -1}, {"clipIndex", 3}}, {3, 0.0f, false, true, 0.0f}},
        // A number counts as a boolean and a boolean as a number.
        {{{"looping", 0}, {"playing", 2}, {"time", true}}, {0, 1.0f, true, false, 1.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state.dump());
        bridge.setAnimationPreviewPlaybackState(row.state);
        bridge.performSync([&] {
            const auto& got = Engine::getInstance().getAnimationPreviewPlaybackState();
            EXPECT_EQ(got.clipIndex, row.expected.clipIndex);
            EXPECT_FLOAT_EQ(got.time, row.expected.time);
            EXPECT_EQ(got.playing, row.expected.playing);
            EXPECT_EQ(got.looping, row.expected.looping);
            EXPECT_FLOAT_EQ(got.speed, row.expected.speed);
        });
    }
    bridge.setAnimationPreviewTargetUUID(std::string("abc"));
    EXPECT_TRUE(bridge.performSyncBool([] { return Engine::getInstance().getAnimationPreviewTargetUUID() == "abc"; }));
    // Passing no target clears the stored UUID to an empty string, so the earlier one does not
    // linger.
    bridge.setAnimationPreviewTargetUUID(std::nullopt);
    EXPECT_TRUE(bridge.performSyncBool([] { return Engine::getInstance().getAnimationPreviewTargetUUID().empty(); }));
}

TEST_F(BridgeTest, PreviewAudioOfAMissingFileAnswersNothing)
{
    EXPECT_FALSE(bridge.playPreviewAudioClip("", 1, 1));
    EXPECT_FALSE(bridge.playPreviewAudioClip("/no/such/clip.wav", 1, 0));
    // A clip that cannot be opened has length 0, so callers get a number and no separate error.
    EXPECT_EQ(bridge.getPreviewAudioClipDuration("/no/such/clip.wav"), 0.0f);
    EXPECT_EQ(bridge.getPreviewAudioClipDuration(""), 0.0f);
}

TEST_F(BridgeTest, DebugDrawSwitchesReachTheWorldAndTheRenderer)
{
    bridge.setPhysicsDebugDraw(true);
    // The switch reads back as on only when the active scene has a physics world, so the expected
    // value is worked out from the scene and not fixed to true.
    EXPECT_EQ(bridge.getPhysicsDebugDraw(),
        bridge.performSyncBool([] { return SceneManager::getInstance().getActiveScene()->getPhysicsWorld() != nullptr; }));
    bridge.setDebugDrawShadowAtlas(true);
    bridge.setDebugDrawCascades(true);
    bridge.setDebugDrawPointFrusta(true);
    // An empty block returns after the blocks queued ahead of it, so any work the setters left on
    // the queue is done before the test ends.
    bridge.performSync([] {});
}

TEST(BridgeFormsTest, PerformFormsAnswerWhatTheHostsDo)
{
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    EXPECT_FALSE(bridge.isOnEngineQueue());
    // The same question gives false on the test thread and true inside the block, which shows that
    // the block ran on the queue even though this test never calls initialize.
    EXPECT_TRUE(bridge.performSyncBool([&] { return bridge.isOnEngineQueue(); }));
    EXPECT_FALSE(bridge.performSyncBool([] { return false; }));
    EXPECT_EQ(bridge.performSyncInt([] { return 42; }), 42);
    // Without a renderer the environment cook refuses.
    EXPECT_FALSE(bridge.cookEnvironmentMap("/no/source.hdr", "/tmp/out.senv"));
}

TEST(BridgeFormsTest, StaticLightmapCookNeedsNoEngine)
{
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    TempFolder folder;
    // A 2 x 1 Radiance image of flat scanlines.
    writeFile(folder / "lightmap.hdr",
        std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n") + std::string("\x80\x80\x80\x81", 4) + "\x80\x80\x80\x81");
    // The Baked folder does not exist yet, so the cook has to create it before writing.
    const std::string cooked = folder / "Baked/lightmap.ktx2";
    EXPECT_TRUE(bridge.cookStaticLightmap(folder / "lightmap.hdr", cooked));
    // These four bytes follow the 12-byte identifier that opens a KTX2 file. The length is passed
    // explicitly because the zero bytes would otherwise end the string early.
    EXPECT_EQ(readFile(cooked).substr(12, 4), std::string("\x61\0\0\0", 4));
    EXPECT_FALSE(bridge.cookStaticLightmap("", cooked));
    bool missing = true;
    quietly([&] { missing = bridge.cookStaticLightmap(folder / "missing.hdr", folder / "other.ktx2"); });
    EXPECT_FALSE(missing);
    // A source that cannot be read must fail before an output file appears.
    EXPECT_FALSE(std::filesystem::exists(folder / "other.ktx2"));
}

} // namespace
