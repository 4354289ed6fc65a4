#include "BridgeFixture.h"

#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/GizmoSystem.h"
#include "Scene/Scene.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

std::string makeEmpty(SolvarinEngineBridge& bridge, const char* name)
{
    return bridge.performSyncObject(
        [&] { return nlohmann::json(SceneCommands::createEmpty(scene(), name)->getUUIDString()); });
}

size_t syncedUndoSteps(SolvarinEngineBridge& bridge)
{
    return static_cast<size_t>(
        bridge.performSyncInt([] { return static_cast<int32_t>(Engine::getInstance().getEditorUndoEntries().size()); }));
}

void expectVector(const nlohmann::json& array, float x, float y, float z, float tolerance = 1e-4f)
{
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 3u);
    EXPECT_NEAR(array[0].get<double>(), x, tolerance);
    EXPECT_NEAR(array[1].get<double>(), y, tolerance);
    EXPECT_NEAR(array[2].get<double>(), z, tolerance);
}

} // namespace

TEST_F(BridgeEditingTest, RefusedTransformDeltasChangeAndRecordNothing)
{
    const std::string uuid = makeEmpty(bridge, "Target");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* kind;
        int32_t axis;
        float delta;
    } rows[] = {{"position", 3, 1}, {"position", -1, 1}, {"position", 0, nan}, {"rotation", 1, inf},
        {"scale", 2, -inf}, {"Position", 0, 1}, {"", 0, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " " + std::to_string(row.axis) + " " + std::to_string(row.delta));
        bridge.applyTransformDelta({uuid}, row.kind, row.axis, row.delta);
        const nlohmann::json snapshot = bridge.getEntityTransformSnapshot(uuid);
        expectVector(snapshot["localPosition"], 0, 0, 0, 0);
        expectVector(snapshot["rotation"], 0, 0, 0, 0);
        expectVector(snapshot["scale"], 1, 1, 1, 0);
        EXPECT_EQ(syncedUndoSteps(bridge), 0u);
    }
    // The absolute setters ignore non-finite values as well.
    bridge.setEntityPositionByUUID(uuid, nan, 1, 2);
    bridge.setEntityRotationByUUID(uuid, 0, inf, 0);
    bridge.setEntityScaleByUUID(uuid, 1, 1, -inf);
    expectVector(bridge.getEntityPositionByUUID(uuid), 0, 0, 0, 0);
    expectVector(bridge.getEntityScaleByUUID(uuid), 1, 1, 1, 0);
    EXPECT_EQ(syncedUndoSteps(bridge), 0u);
}

TEST_F(BridgeEditingTest, NudgesOnOneFieldMergeIntoOneStepAndRotationCrossesInDegrees)
{
    const std::string first = makeEmpty(bridge, "First");
    const std::string second = makeEmpty(bridge, "Second");
    for (int i = 0; i < 10; ++i)
        bridge.applyTransformDelta({first}, "position", 0, 0.5f);
    expectVector(bridge.getEntityTransformSnapshot(first)["localPosition"], 5, 0, 0);
    EXPECT_EQ(syncedUndoSteps(bridge), 1u);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Inspector position");
    bridge.applyTransformDelta({second}, "position", 0, 1);
    EXPECT_EQ(syncedUndoSteps(bridge), 2u);

    bridge.applyTransformDelta({second}, "rotation", 1, 90);
    expectVector(bridge.getEntityRotationByUUID(second), 0, 90, 0);
    expectVector(bridge.getEntityTransformSnapshot(second)["rotation"], 0, 90, 0);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Inspector rotation");
    bridge.applyTransformDelta({second}, "scale", 2, 2);
    expectVector(bridge.getEntityScaleByUUID(second), 1, 1, 3);

    EXPECT_TRUE(bridge.undoEditorTransform());
    EXPECT_TRUE(bridge.undoEditorTransform());
    EXPECT_TRUE(bridge.undoEditorTransform());
    EXPECT_TRUE(bridge.undoEditorTransform());
    expectVector(bridge.getEntityTransformSnapshot(first)["localPosition"], 0, 0, 0);
}

TEST_F(BridgeEditingTest, ChildDeltasMoveAlongTheParentAxesAndAbsolutePositionsAreWorld)
{
    const std::string parent = makeEmpty(bridge, "Parent");
    const std::string child = makeEmpty(bridge, "Child");
    bridge.setEntityRotationByUUID(parent, 0, 90, 0);
    bridge.setEntityPositionByUUID(parent, 10, 0, 0);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Transform Position");
    ASSERT_TRUE(bridge.setEntityParent(child, parent));
    bridge.applyTransformDelta({child}, "position", 0, 1);
    const nlohmann::json snapshot = bridge.getEntityTransformSnapshot(child);
    expectVector(snapshot["localPosition"], 1, 0, -10, 1e-3f);
    // A quarter turn about y carries local +x onto world -z.
    expectVector(snapshot["position"], 0, 0, -1, 1e-3f);

    bridge.setEntityPositionByUUID(child, 1, 2, 3);
    expectVector(bridge.getEntityPositionByUUID(child), 1, 2, 3, 1e-3f);
    bridge.setEntityScaleByUUID(child, 2, 2, 2);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Transform Scale");
    bridge.setEntityRotationByUUID(child, 10, 0, 0);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Transform Rotation");
}

TEST_F(BridgeEditingTest, UnknownEntitiesGiveIntegerFallbacks)
{
    const struct {
        const char* name;
        nlohmann::json value;
        nlohmann::json expected;
    } rows[] = {
        {"position", bridge.getEntityPositionByUUID("0123456789abcdef"), {0, 0, 0}},
        {"rotation", bridge.getEntityRotationByUUID(""), {0, 0, 0}},
        {"scale", bridge.getEntityScaleByUUID("0123456789abcdef"), {1, 1, 1}},
        {"snapshot", bridge.getEntityTransformSnapshot("0123456789abcdef"), nlohmann::json::object()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value, row.expected);
        for (const auto& element : row.value)
            EXPECT_TRUE(element.is_number_integer());
    }
}

TEST_F(BridgeEditingTest, AReleaseAppliesTheLastDragOfTheFrameFirst)
{
    bridge.setViewMode(0);
    bridge.handleMouseClickAtX(10, 10, 100, 100, false);
    for (float x : {20.0f, 30.0f, 40.0f})
        bridge.handleMouseDragAtX(x, x + 5, 100, 100);
    bridge.handleMouseUpEvent();
    bridge.performSync([] {
        EXPECT_FALSE(Engine::getInstance().isViewportMouseDown());
        const Math::Vector2 last = Engine::getInstance().getLastViewportMousePosition();
        EXPECT_FLOAT_EQ(last.x, 40.0f);
        EXPECT_FLOAT_EQ(last.y, 45.0f);
    });
    EXPECT_EQ(syncedUndoSteps(bridge), 0u);
}

TEST_F(BridgeEditingTest, GizmoSettingsMapOutOfRangeValuesToTheDefaults)
{
    const struct {
        int32_t mode;
        GizmoMode expected;
    } modes[] = {{1, GizmoMode::Rotate}, {2, GizmoMode::Scale}, {3, GizmoMode::Translate}, {-1, GizmoMode::Translate}};
    for (const auto& row : modes) {
        SCOPED_TRACE(row.mode);
        bridge.setGizmoMode(row.mode);
        EXPECT_EQ(bridge.performSyncInt([] { return static_cast<int32_t>(Engine::getInstance().getGizmoMode()); }),
            static_cast<int32_t>(row.expected));
    }
    bridge.toggleGizmoMode();
    EXPECT_EQ(bridge.performSyncInt([] { return static_cast<int32_t>(Engine::getInstance().getGizmoMode()); }), 1);
    bridge.setGizmoMode(0);
    for (const auto& [space, expected] : {std::pair {1, GizmoSpace::Local}, {2, GizmoSpace::World}}) {
        bridge.setGizmoSpace(space);
        EXPECT_EQ(bridge.performSyncInt([] { return static_cast<int32_t>(Engine::getInstance().getGizmoSpace()); }),
            static_cast<int32_t>(expected));
    }
    bridge.setGizmoSpace(0);
}

TEST_F(BridgeEditingTest, RampFitStagesAndFocusDistance)
{
    bridge.setViewMode(0);
    const nlohmann::json ids = bridge.performSyncObject([] {
        Entity* box = SceneCommands::createCube(scene(), "Box");
        box->addComponent<PhysicsCollider>();
        Entity* ramp = SceneCommands::createCube(scene(), "Ramp");
        ramp->getTransform()->setPosition({50, 0, 50});
        ramp->getTransform()->setLocalScale({10, 10, 10});
        ramp->addComponent<PhysicsCollider>()->setShapeType(PhysicsCollider::ShapeType::Ramp);
        return nlohmann::json::array({box->getUUIDString(), ramp->getUUIDString()});
    });
    EXPECT_FALSE(bridge.beginRampColliderFit(ids[0].get<std::string>()));
    EXPECT_FALSE(bridge.beginRampColliderFit(std::nullopt));
    EXPECT_EQ(bridge.getRampColliderFitStage(), 0);

    // A cube of side 10 is framed from half its diagonal times 2.4.
    const std::string ramp = ids[1];
    bridge.focusSceneCameraOnEntity(ramp);
    const float distance = bridge.performSyncFloat([] {
        Camera* camera = SceneManager::getInstance().getSceneCamera();
        return (camera->getEntity()->getTransform()->getPosition() - Math::Vector3(50, 0, 50)).length();
    });
    EXPECT_NEAR(distance, 0.5f * 10.0f * std::sqrt(3.0f) * 2.4f, 1e-2f);

    ASSERT_TRUE(bridge.beginRampColliderFit(ramp));
    EXPECT_EQ(bridge.getRampColliderFitStage(), 1);
    bridge.handleMouseClickAtX(50, 50, 100, 100, false);
    bridge.handleMouseUpEvent();
    EXPECT_EQ(bridge.getRampColliderFitStage(), 2);
    bridge.cancelRampColliderFit();
    EXPECT_EQ(bridge.getRampColliderFitStage(), 0);
}

// Small things are framed from 1.5 units at least: the distance is 2.4 times half the box diagonal only once
// that passes 1.5, between a cube of side 0.7 (1.455) and one of side 0.75 (1.559).
TEST_F(BridgeEditingTest, FocusKeepsItsMinimumDistance)
{
    const struct {
        float side;
        float distance;
    } rows[] = {{0.01f, 1.5f}, {0.7f, 1.5f}, {0.75f, 0.5f * 0.75f * std::sqrt(3.0f) * 2.4f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.side);
        const std::string cube = bridge.performSyncObject([side = row.side] {
            Entity* entity = SceneCommands::createCube(scene(), "Small");
            entity->getTransform()->setPosition({-20, 3, 7});
            entity->getTransform()->setLocalScale({side, side, side});
            return nlohmann::json(entity->getUUIDString());
        });
        bridge.focusSceneCameraOnEntity(cube);
        const float distance = bridge.performSyncFloat([] {
            Camera* camera = SceneManager::getInstance().getSceneCamera();
            return (camera->getEntity()->getTransform()->getPosition() - Math::Vector3(-20, 3, 7)).length();
        });
        EXPECT_NEAR(distance, row.distance, 1e-3f);
    }
}

TEST_F(BridgeEditingTest, HistoryStateFollowsUndoRedoAndTheSavedState)
{
    nlohmann::json state = bridge.getEditorHistoryState();
    ASSERT_EQ(state.size(), 6u);
    EXPECT_EQ(state["undoLabel"], "");
    EXPECT_FALSE(bridge.undoEditorTransform());

    uint64_t serial = state["mutationSerial"];
    bridge.createCube();
    state = bridge.getEditorHistoryState();
    EXPECT_GT(state["mutationSerial"].get<uint64_t>(), serial);
    serial = state["mutationSerial"];
    EXPECT_TRUE(bridge.undoEditorTransform());
    state = bridge.getEditorHistoryState();
    EXPECT_TRUE(state["canRedo"].get<bool>());
    EXPECT_EQ(state["redoLabel"], "Create Cube");
    EXPECT_GT(state["mutationSerial"].get<uint64_t>(), serial);
    EXPECT_TRUE(bridge.redoEditorTransform());

    ASSERT_TRUE(bridge.saveSceneAtPath(folder / "Game/Assets/Scenes/Saved.sscene"));
    EXPECT_FALSE(bridge.getEditorHistoryState()["dirty"].get<bool>());
    bridge.createSphere();
    EXPECT_TRUE(bridge.getEditorHistoryState()["dirty"].get<bool>());
    EXPECT_TRUE(bridge.undoEditorTransform());
    EXPECT_FALSE(bridge.getEditorHistoryState()["dirty"].get<bool>());

    bridge.markEditorSceneRecovered();
    EXPECT_TRUE(bridge.getEditorHistoryState()["dirty"].get<bool>());
}

TEST_F(BridgeEditingTest, CameraSpeedPreviewAndBasis)
{
    for (float speed : {0.0f, -3.0f, 12.5f}) {
        bridge.setCameraMoveSpeed(speed);
        EXPECT_EQ(bridge.getCameraMoveSpeed(), speed);
    }
    const nlohmann::json basis = bridge.getSceneCameraBasis();
    for (const char* key : {"right", "up", "forward"})
        EXPECT_EQ(basis[key].size(), 3u) << key;

    const std::string own = bridge.performSyncObject([] {
        return nlohmann::json(SceneManager::getInstance().getSceneCamera()->getEntity()->getUUIDString());
    });
    EXPECT_FALSE(bridge.previewCameraFromEntity(own));
    const std::string shot = bridge.performSyncObject([] {
        Entity* entity = SceneCommands::createCamera(scene(), "Shot");
        entity->getTransform()->setPosition({7, 8, 9});
        entity->getComponent<Camera>()->setFieldOfView(0.5f);
        return nlohmann::json(entity->getUUIDString());
    });
    ASSERT_TRUE(bridge.previewCameraFromEntity(shot));
    bridge.performSync([] {
        Camera* camera = SceneManager::getInstance().getSceneCamera();
        EXPECT_FLOAT_EQ(camera->getFieldOfView(), 0.5f);
        const Math::Vector3 p = camera->getEntity()->getTransform()->getPosition();
        EXPECT_NEAR(p.x, 7, 1e-4);
        EXPECT_NEAR(p.y, 8, 1e-4);
        EXPECT_NEAR(p.z, 9, 1e-4);
    });
    EXPECT_FALSE(bridge.getEditorHistoryState()["canUndo"].get<bool>());
}

// A snapshot too large for one piece is still exactly the scene's text, with and without its own path.
TEST_F(BridgeEditingTest, RecoverySnapshotIsTheScenesText)
{
    bridge.performSync([] {
        for (int i = 0; i < 4000; ++i)
            SceneCommands::createEmpty(scene(), "Entity " + std::to_string(i));
    });
    const std::string target = folder / "Recovery/Autosave.sscene";
    for (const std::string scenePath : {"", "Scenes/Main.sscene"}) {
        SCOPED_TRACE(scenePath);
        ASSERT_TRUE(bridge.saveEditorRecoverySnapshotAtPath(
            target, scenePath.empty() ? std::nullopt : std::optional<std::string>(scenePath)));
        const nlohmann::json text = bridge.performSyncObject([&] {
            return scenePath.empty() ? SceneSerializer::SerializeScene(scene())
                                     : SceneSerializer::SerializeScene(scene(), scenePath);
        });
        EXPECT_GT(text.get_ref<const std::string&>().size(), size_t(1) << 20);
        EXPECT_EQ(readFile(target), text.get<std::string>());
    }
}

TEST_F(BridgeEditingTest, RecoverySnapshotsAreWholeDocumentsOrNothing)
{
    bridge.createCube();
    const std::string target = folder / "Recovery/Autosave.sscene";
    EXPECT_FALSE(bridge.saveEditorRecoverySnapshotAtPath(std::nullopt, std::nullopt));
    bool written = true;
    quietly([&] { written = bridge.saveEditorRecoverySnapshotAtPath("/proc/solvarin/Autosave.sscene", std::nullopt); });
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists("/proc/solvarin"));

    // Two writers on one path: the file is always one whole document.
    std::atomic<int> failures = 0;
    auto writer = [&] {
        for (int i = 0; i < 20; ++i)
            if (!bridge.saveEditorRecoverySnapshotAtPath(target, std::nullopt))
                ++failures;
    };
    std::thread a(writer), b(writer);
    for (int i = 0; i < 40; ++i) {
        const std::string text = readFile(target);
        if (!text.empty()) {
            EXPECT_TRUE(nlohmann::json::accept(text));
        }
    }
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(nlohmann::json::accept(readFile(target)));
    for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "Autosave.sscene" || name == "Autosave.sscene.bak") << name;
    }
    EXPECT_TRUE(bridge.getEditorHistoryState()["dirty"].get<bool>());

    bool loaded = false;
    quietly([&] { loaded = bridge.loadSceneAtPath(target); });
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(rowNamed("Cube").is_null());

    bridge.performSync([] { SceneManager::getInstance().destroyAllScenes(); });
    const std::string empty = folder / "Empty.sscene";
    EXPECT_FALSE(bridge.saveEditorRecoverySnapshotAtPath(empty, std::string("Scenes/Main.sscene")));
    EXPECT_FALSE(fs::exists(empty));
}
