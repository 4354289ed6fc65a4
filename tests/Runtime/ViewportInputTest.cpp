/*
 * Drives the engine's editor input entry points (keys, mouse, clicks, drags, gizmo settings, ramp
 * fitting) and checks what they leave in the input manager, the selection, the undo history and
 * the colliders; two further tests call the geometry helpers directly. The engine, managers,
 * selection and main camera are shared by the whole process, so the fixture resets them around
 * each test. Tests name their targets as world points, which the fixture projects through the
 * camera into view coordinates and hands to the engine as clicks. A viewport press stays open
 * until it is released.
 */
#include "Rendering/Meshes/Mesh.h"
#include "Runtime/EditorGeometry.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/GizmoSystem.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Support/NonFinite.h"
#include "Support/Quietly.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace Solvarin;
using Math::Vector3;

namespace {

using Solvarin::Testing::kNaN;

// Two fixed triangles, 0-1-2 and 0-2-3, split the quad along the diagonal from corner 0 to corner
// 2. Callers must pass at least four corners, in order around the edge; with fewer, the indices
// would point past the vertex list.
std::shared_ptr<Mesh> quadMesh(const std::vector<Vector3>& corners)
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(corners.size());
    for (size_t i = 0; i < corners.size(); ++i)
        vertices[i].position = corners[i];
    mesh->setVertices(std::move(vertices));
    mesh->setIndices({0, 1, 2, 0, 2, 3});
    return mesh;
}

/// A wall in the x = 0 plane over y in [-1, 3] and z in [-1, 3].
std::shared_ptr<Mesh> wallMesh()
{
    // The wall's centre is (0, 1, 1), not the entity's origin. A gizmo drawn at the origin
    // therefore leaves room on the wall for clicks that miss its handles.
    return quadMesh({{0, -1, -1}, {0, 3, -1}, {0, 3, 3}, {0, -1, 3}});
}

class ViewportInputTest : public ::testing::Test {
protected:
    static constexpr float kWidth = 1280.0f, kHeight = 720.0f;

    void SetUp() override
    {
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", nullptr);
        quietly([&] {
            // Scenes left by an earlier test go first, so the camera found below can only belong
            // to the new scene.
            SceneManager::getInstance().destroyAllScenes();
            scene = SceneManager::getInstance().createScene("Viewport");
            SceneManager::getInstance().setActiveScene(scene);
            // The scene view's editor camera, looking along +X at the wall from the side.
            SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
        });
        camera = SceneManager::getInstance().findPreferredCamera(scene, true);
        ASSERT_NE(camera, nullptr);
        Transform* eye = camera->getEntity()->getTransform();
        // The eye is level with the wall's centre, so (0, 1, 1) lands in the middle of the view
        // and the wall is seen face on from a distance of 10.
        eye->setLocalPosition({-10.0f, 1.0f, 1.0f});
        eye->lookAt({0.0f, 1.0f, 1.0f});
        // Clicks go through the static main camera, while project() uses the fixture's own
        // pointer. Unless both are the same camera, projected points would not land where the
        // tests mean them to.
        ASSERT_EQ(Camera::s_MainCamera, camera);
        SelectionSystem::s_selectedEntities.clear();
        InputManager::getInstance().clear();
        engine.resetEditorHistory();
    }

    void TearDown() override
    {
        // The release comes before the scenes are destroyed, so that a drag or transaction a test
        // left open ends while its entities still exist. gtest also runs this after a failed
        // assertion, so no test can be relied on to have released the mouse itself.
        engine.handleMouseUp();
        quietly([] {
            if (SceneManager::getInstance().isPlaying())
                SceneManager::getInstance().exitPlayMode();
            SceneManager::getInstance().destroyAllScenes();
        });
        // The main camera and the selection hold raw pointers into the scenes just destroyed; left
        // alone, they would dangle into the next test.
        Camera::s_MainCamera = nullptr;
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
        SelectionSystem::s_selectedEntities.clear();
        InputManager::getInstance().clear();
        engine.resetEditorHistory();
        engine.setGizmoMode(GizmoMode::Translate);
        engine.setGizmoSpace(GizmoSpace::World);
    }

    /// View point (x from the left, y from the bottom) of a world point.
    Math::Vector2 project(const Vector3& world) const
    {
        // Dividing by w gives coordinates from -1 to 1, which are then mapped to pixels: (0, 0)
        // becomes (640, 360) and (-1, -1) becomes (0, 0). The point must lie in front of the
        // camera, as w is not checked. Points outside the view give coordinates outside the 1280
        // by 720 range, which the miss in the ramp test makes use of.
        const Math::Vector4 clip
            = camera->getViewProjectionMatrix() * Math::Vector4(world.x, world.y, world.z, 1.0f);
        return {(clip.x / clip.w + 1.0f) * 0.5f * kWidth, (clip.y / clip.w + 1.0f) * 0.5f * kHeight};
    }

    // Sends only the press. A test that picks or grabs must call handleMouseUp afterwards, whereas
    // clicks taken by a ramp fit leave nothing to release.
    void clickAt(const Vector3& world, bool additive = false)
    {
        const Math::Vector2 p = project(world);
        engine.handleMouseClick(p.x, p.y, kWidth, kHeight, additive);
    }

    /// An entity with a ramp collider and the wall as its renderable.
    Entity* makeRamp()
    {
        Entity* ramp = scene->createEntity("Ramp");
        // Fit clicks are resolved against the entity's renderables, so without this mesh the fit
        // would never leave its first stage.
        ramp->addComponent<MeshRenderer>()->setMesh(wallMesh());
        PhysicsCollider* collider = ramp->addComponent<PhysicsCollider>();
        collider->setShapeType(PhysicsCollider::ShapeType::Ramp);
        return ramp;
    }

    Engine& engine = Engine::getInstance();
    // Borrowed from the scene manager and set anew by SetUp; not to be used once TearDown has
    // destroyed the scenes.
    Scene* scene = nullptr;
    Camera* camera = nullptr;
};

TEST_F(ViewportInputTest, KeyTableMapsHostCodesExactly)
{
    // Two codes may lead to one key, as 54 and 55 both do to Command, so the map runs from code to
    // key and cannot be inverted.
    const std::map<unsigned, KeyCode> table = {
        {0, KeyCode::A}, {1, KeyCode::S}, {2, KeyCode::D}, {3, KeyCode::F}, {4, KeyCode::H}, {5, KeyCode::G},
        {6, KeyCode::Z}, {7, KeyCode::X}, {8, KeyCode::C}, {9, KeyCode::V}, {11, KeyCode::B}, {12, KeyCode::Q},
        {13, KeyCode::W}, {14, KeyCode::E}, {15, KeyCode::R}, {16, KeyCode::Y}, {17, KeyCode::T},
        {18, KeyCode::Num1}, {19, KeyCode::Num2}, {20, KeyCode::Num3}, {21, KeyCode::Num4},
        {22, KeyCode::Num6}, {23, KeyCode::Num5}, {25, KeyCode::Num9}, {26, KeyCode::Num7},
        {28, KeyCode::Num8}, {29, KeyCode::Num0}, {30, KeyCode::RightBracket}, {32, KeyCode::U},
        {33, KeyCode::LeftBracket}, {34, KeyCode::I}, {36, KeyCode::Enter}, {38, KeyCode::J},
        {45, KeyCode::N}, {46, KeyCode::M}, {48, KeyCode::Tab}, {49, KeyCode::Space},
        {51, KeyCode::Backspace}, {53, KeyCode::Escape}, {54, KeyCode::Command}, {55, KeyCode::Command},
        {56, KeyCode::Shift}, {58, KeyCode::Alt}, {59, KeyCode::Control}, {60, KeyCode::Shift},
        {61, KeyCode::Alt}, {62, KeyCode::Control}, {118, KeyCode::F4}, {123, KeyCode::Left},
        {124, KeyCode::Right}, {125, KeyCode::Down}, {126, KeyCode::Up},
    };
    InputManager& input = InputManager::getInstance();
    // Collects all pressed keys among the values 0 to 47 instead of asking for the expected one,
    // so a code that also presses a second key in that range fails the comparison.
    auto pressedKeys = [&] {
        std::vector<uint32_t> keys;
        for (uint32_t k = 0; k < 48; ++k)
            if (input.isKeyPressed(static_cast<KeyCode>(k)))
                keys.push_back(k);
        return keys;
    };
    // Every code up to 300 (10, 24 and 127 among the unmapped ones).
    for (unsigned code = 0; code <= 300; ++code) {
        SCOPED_TRACE(code);
        // Cleared for each code, so that a key left down by one code cannot be blamed on the next.
        input.clear();
        engine.handleKeyDown(static_cast<unsigned short>(code));
        const auto it = table.find(code);
        if (it == table.end()) {
            // An unmapped code must press nothing at all; in particular it must not fall back to
            // key value 0.
            EXPECT_TRUE(pressedKeys().empty());
            continue;
        }
        EXPECT_EQ(pressedKeys(), std::vector<uint32_t> {static_cast<uint32_t>(it->second)});
        engine.handleKeyUp(static_cast<unsigned short>(code));
        EXPECT_TRUE(pressedKeys().empty());
    }

    // Left and right modifiers share one key.
    input.clear();
    // Pressed through one Shift code and released through the other: the state is kept per key,
    // not per host code, so the release counts for both.
    engine.handleKeyDown(56);
    engine.handleKeyUp(60);
    EXPECT_FALSE(input.isKeyPressed(KeyCode::Shift));
}

TEST_F(ViewportInputTest, MouseDeltasAccumulateAndScrollReplaces)
{
    InputManager& input = InputManager::getInstance();
    // The gamepad has to be active first, since the test watches for the moment when mouse
    // movement takes over from it.
    input.setGamepadState(true, 0, 0, 0, 0, 0, 0, 1u, GamepadGlyphStyle::Xbox);
    ASSERT_TRUE(input.isGamepadActive());
    engine.handleMouseMove(0.0005f, 0.0f);
    // The threshold applies to the accumulated delta, not to a single move: two moves of 0.0005
    // reach 0.001, which is not enough, and the third brings the sum to 0.0015 and switches the
    // gamepad off.
    engine.handleMouseMove(0.0005f, 0.0f);
    EXPECT_TRUE(input.isGamepadActive()) << "0.001 is not above the threshold";
    engine.handleMouseMove(0.0005f, 0.0f);
    EXPECT_FALSE(input.isGamepadActive());
    EXPECT_FLOAT_EQ(input.getMouseDelta().x, 0.0015f);

    engine.handleMouseScroll(2.0f);
    // The second scroll replaces the first, so the result is -0.5 and not the sum of 1.5.
    engine.handleMouseScroll(-0.5f);
    EXPECT_EQ(input.getMouseScrollDelta(), -0.5f);
    engine.handleMousePosition(3.0f, 4.0f);
    EXPECT_EQ(input.getMousePosition().x, 3.0f);

    // Valid buttons are 0 to 2. Numbers on either side of that range must be dropped, not wrapped
    // or clamped onto a real button, which is why all three are checked afterwards.
    for (int button : {-1, 3, 7})
        engine.handleMouseButton(button, true);
    for (int b = 0; b < 3; ++b)
        EXPECT_FALSE(input.isMouseButtonPressed(static_cast<MouseButton>(b)));
    engine.handleMouseButton(2, true);
    EXPECT_TRUE(input.isMouseButtonPressed(MouseButton::Middle));
}

TEST_F(ViewportInputTest, ClicksActOnlyInTheSceneViewInEditMode)
{
    Entity* cube = scene->createEntity("Cube");
    SelectionSystem::setSelectedEntity(cube);

    // In the game view the click must be ignored entirely: the selection stays and no press is
    // recorded. In the scene view the same click would have cleared the selection, as the loop
    // below shows.
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
    engine.handleMouseClick(10.0f, 10.0f, kWidth, kHeight, false);
    EXPECT_EQ(SelectionSystem::s_selectedEntities, std::vector<Entity*> {cube});
    EXPECT_FALSE(engine.isViewportMouseDown());
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);

    // Without a main camera no ray can be built, and the click must leave the selection as it is
    // instead of treating the failure as a click on nothing.
    Camera::s_MainCamera = nullptr;
    engine.handleMouseClick(10.0f, 10.0f, kWidth, kHeight, false);
    EXPECT_EQ(SelectionSystem::s_selectedEntities, std::vector<Entity*> {cube});
    Camera::s_MainCamera = camera;

    // An empty click clears the selection, additive or not.
    for (bool additive : {false, true}) {
        SCOPED_TRACE(additive);
        SelectionSystem::setSelectedEntity(cube);
        // The cube has no mesh, so nothing can be hit. The press is still recorded together with
        // its position, because a later drag measures from there.
        engine.handleMouseClick(10.0f, 10.0f, kWidth, kHeight, additive);
        EXPECT_TRUE(SelectionSystem::s_selectedEntities.empty());
        EXPECT_TRUE(engine.isViewportMouseDown());
        EXPECT_EQ(engine.getLastViewportMousePosition().x, 10.0f);
        engine.handleMouseUp();
        EXPECT_FALSE(engine.isViewportMouseDown());
    }
}

TEST_F(ViewportInputTest, UnusableViewSizesPickNothing)
{
    Entity* wall = scene->createEntity("Wall");
    wall->addComponent<MeshRenderer>()->setMesh(wallMesh());
    // The point lies on the wall, so with a usable view size this click would select it. An empty
    // selection therefore shows that the size was rejected.
    const Math::Vector2 centre = project({0.0f, 1.0f, 1.0f});
    const float sizes[][2] = {{0, kHeight}, {kWidth, 0}, {-kWidth, kHeight}, {kNaN, kHeight}, {kWidth, kNaN}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        // Selected anew for each size; otherwise the selection would already be empty and the
        // check below would prove nothing.
        SelectionSystem::setSelectedEntity(wall);
        engine.handleMouseClick(centre.x, centre.y, size[0], size[1], false);
        EXPECT_TRUE(SelectionSystem::s_selectedEntities.empty());
        engine.handleMouseUp();
    }
    SelectionSystem::setSelectedEntity(wall);
    // The same rule holds for the click point itself. The additive flag is set here, and the
    // selection is cleared all the same.
    engine.handleMouseClick(kNaN, centre.y, kWidth, kHeight, true);
    EXPECT_TRUE(SelectionSystem::s_selectedEntities.empty());
}

TEST_F(ViewportInputTest, ReleaseWithoutGizmoDragDiscardsTheOpenTransaction)
{
    Entity* cube = scene->createEntity("Cube");
    // Press and release at a known place, so that the recorded position is 7 and a drag wrongly
    // accepted later would show up as 5.
    engine.handleMouseClick(7.0f, 8.0f, kWidth, kHeight, false);
    engine.handleMouseUp();
    // Opened by hand, without a gizmo grab. The release below must close it without an undo entry,
    // as no handle was dragged.
    engine.beginEditorTransformTransaction(cube, "Transform");
    engine.handleMouseDrag(5.0f, 6.0f, kWidth, kHeight);
    EXPECT_EQ(engine.getLastViewportMousePosition().x, 7.0f) << "no drag before a press";
    engine.handleMouseUp();
    EXPECT_FALSE(engine.isEditorTransactionOpen());
    EXPECT_FALSE(engine.canUndoEditorAction());
}

TEST_F(ViewportInputTest, RampFitFromTwoEndpoints)
{
    // Either endpoint may come first.
    for (bool highFirst : {false, true}) {
        SCOPED_TRACE(highFirst);
        // Each pass starts with an empty history, so the single undo entry expected at its end is
        // its own.
        engine.resetEditorHistory();
        Entity* ramp = makeRamp();
        ASSERT_TRUE(engine.beginRampColliderFit(ramp));
        // The stage counts the endpoint awaited next: 1 for the first, 2 for the second, and 0
        // when no fit is running.
        EXPECT_EQ(engine.getRampColliderFitStage(), 1);
        const Vector3 low {0.0f, 0.0f, 0.0f}, high {0.0f, 1.0f, 2.0f};
        clickAt(highFirst ? high : low);
        EXPECT_EQ(engine.getRampColliderFitStage(), 2);
        EXPECT_FALSE(engine.isViewportMouseDown()) << "fit clicks never press the viewport";
        clickAt(highFirst ? low : high);
        EXPECT_EQ(engine.getRampColliderFitStage(), 0);

        const PhysicsCollider* collider = ramp->getComponent<PhysicsCollider>();
        // Height is the rise of 1 and length the run of 2 along z. Both endpoints have x = 0 and
        // the wall is flat in x, yet the width comes out as 0.05 and not as zero.
        EXPECT_NEAR(collider->getSize().x, 0.05f, 1e-5f);
        EXPECT_NEAR(collider->getSize().y, 1.0f, 1e-4f);
        EXPECT_NEAR(collider->getSize().z, 2.0f, 1e-4f);
        EXPECT_NEAR(collider->getRotation().x, 0.0f, 1e-3f);
        EXPECT_NEAR(collider->getRotation().y, 0.0f, 1e-3f);
        EXPECT_NEAR(collider->getRotation().z, 0.0f, 1e-3f);
        // The centre is the midpoint of the endpoints, (0, 0.5, 1). Like the size and rotation, it
        // must be the same for both click orders.
        EXPECT_NEAR(collider->getCenter().x, 0.0f, 1e-4f);
        EXPECT_NEAR(collider->getCenter().y, 0.5f, 1e-4f);
        EXPECT_NEAR(collider->getCenter().z, 1.0f, 1e-4f);
        ASSERT_EQ(engine.getEditorUndoEntries().size(), 1u);
        EXPECT_EQ(engine.getUndoEditorActionLabel(), "Fit Ramp from Endpoints");
        // Removes this pass's wall, which would otherwise coincide with the one made in the next
        // pass.
        quietly([&] { scene->destroyEntity(ramp); });
    }
}

TEST_F(ViewportInputTest, RampFitWaitsOnFlatPointsMissesAndCancelsOnAChangedShape)
{
    Entity* ramp = makeRamp();
    ASSERT_TRUE(engine.beginRampColliderFit(ramp));
    clickAt({0.0f, 0.0f, 0.0f});
    // The rise is only 0.005 over a run of 2, so no ramp is fitted and nothing reaches the undo
    // history, but the fit goes on.
    clickAt({0.0f, 0.005f, 2.0f});
    EXPECT_EQ(engine.getRampColliderFitStage(), 2) << "too flat: the point replaces the first endpoint";
    EXPECT_FALSE(engine.canUndoEditorAction());

    // A miss keeps the stage (the camera looks past the wall's edge here).
    clickAt({0.0f, 20.0f, 20.0f});
    EXPECT_EQ(engine.getRampColliderFitStage(), 2);

    // The replaced endpoint is the start of the next fit: rise 1, run 2.
    clickAt({0.0f, 1.005f, 0.0f});
    EXPECT_EQ(engine.getRampColliderFitStage(), 0);
    EXPECT_NEAR(ramp->getComponent<PhysicsCollider>()->getSize().z, 2.0f, 1e-4f);

    ASSERT_TRUE(engine.beginRampColliderFit(ramp));
    // The shape is checked again at each click, not just when the fit begins. Once the collider is
    // no longer a ramp, the next click ends the fit, and a new one is refused.
    ramp->getComponent<PhysicsCollider>()->setShapeType(PhysicsCollider::ShapeType::Box);
    clickAt({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(engine.getRampColliderFitStage(), 0);
    EXPECT_FALSE(engine.beginRampColliderFit(ramp));
    EXPECT_FALSE(engine.beginRampColliderFit(nullptr));
}

TEST_F(ViewportInputTest, RampFitOnAnEntityWithoutRenderablesNeverAdvances)
{
    Entity* bare = scene->createEntity("Bare");
    bare->addComponent<PhysicsCollider>()->setShapeType(PhysicsCollider::ShapeType::Ramp);
    // Beginning needs only a ramp collider; the lack of a mesh shows when the clicks find no point
    // to take.
    ASSERT_TRUE(engine.beginRampColliderFit(bare));
    clickAt({0.0f, 0.0f, 0.0f});
    clickAt({0.0f, 1.0f, 2.0f});
    EXPECT_EQ(engine.getRampColliderFitStage(), 1);
    // Resetting the history also abandons a fit in progress, which the fixture relies on between
    // tests.
    engine.resetEditorHistory();
    EXPECT_EQ(engine.getRampColliderFitStage(), 0);
}

TEST_F(ViewportInputTest, GizmoSettingsPassThroughAndToggle)
{
    GizmoSystem* gizmo = engine.getGizmoSystem();
    ASSERT_NE(gizmo, nullptr);
    // The cycle starts from Translate, so three toggles lead back to it. The engine and the gizmo
    // system are both asked, because the engine must pass the mode on and not just remember it.
    const GizmoMode cycle[] = {GizmoMode::Rotate, GizmoMode::Scale, GizmoMode::Translate};
    for (GizmoMode expected : cycle) {
        engine.toggleGizmoMode();
        EXPECT_EQ(engine.getGizmoMode(), expected);
        EXPECT_EQ(gizmo->getMode(), expected);
    }
    // A mode outside the cycle is stored as given, and toggling leaves it unchanged.
    engine.setGizmoMode(static_cast<GizmoMode>(5));
    engine.toggleGizmoMode();
    EXPECT_EQ(static_cast<int>(engine.getGizmoMode()), 5);

    engine.toggleGizmoSpace();
    EXPECT_EQ(gizmo->getSpace(), GizmoSpace::Local);
    engine.toggleGizmoSpace();
    EXPECT_EQ(engine.getGizmoSpace(), GizmoSpace::World);
    // Space behaves differently from mode: toggling an unknown value falls back to World.
    engine.setGizmoSpace(static_cast<GizmoSpace>(3));
    engine.toggleGizmoSpace();
    EXPECT_EQ(engine.getGizmoSpace(), GizmoSpace::World);

    engine.setGizmoSnapEnabled(true);
    engine.setColliderGizmoEnabled(true);
    EXPECT_TRUE(gizmo->isSnapping());
    EXPECT_TRUE(gizmo->isColliderGizmo());
    // Turned off here because TearDown restores the mode and space but not these two switches, and
    // the engine outlives the test.
    engine.setGizmoSnapEnabled(false);
    engine.setColliderGizmoEnabled(false);
}

// Geometry helpers -------------------------------------------------------------

TEST_F(ViewportInputTest, RaycastMeasuresTheWorldRayAndSkipsHitsAtItsOrigin)
{
    Entity* parent = scene->createEntity("Parent");
    Entity* child = scene->createEntity("Child");
    child->getTransform()->setParent(parent->getTransform());
    child->getTransform()->setLocalPosition({2.0f, 0.0f, 0.0f});
    // The scale is there to tell local from world distance: the first ray starts 3 units before
    // the wall at x = 2, which is only 1 unit in the child's own space. The helper must report 3.
    child->getTransform()->setLocalScale({3.0f, 3.0f, 3.0f});
    child->addComponent<MeshRenderer>()->setMesh(wallMesh());
    // An index past the vertex list is skipped, not read.
    auto broken = quadMesh({{0, -1, -1}, {0, 3, -1}, {0, 3, 3}, {0, -1, 3}});
    broken->indices = {0, 1, 9};
    parent->addComponent<MeshRenderer>()->setMesh(broken);

    struct Case {
        const char* name;
        Ray ray;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {"in front", {{-1.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}}, true, 3.0f},
        {"behind", {{5.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}}, false, 0.0f},
        {"origin on the wall", {{2.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}}, false, 0.0f},
        {"parallel", {{-1.0f, 0.5f, 0.5f}, {0.0f, 0.0f, 1.0f}}, false, 0.0f},
        {"zero ray", {}, false, 0.0f},
        {"NaN", {{kNaN, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last three arguments carry the search state in and out. They start at the farthest
        // distance and no hit, so that whatever is found first counts as nearer.
        float best = std::numeric_limits<float>::max();
        Vector3 point;
        bool hit = false;
        // The search starts at the parent although the good wall hangs on the child, so it must
        // descend the hierarchy and get past the parent's broken mesh.
        EditorGeometry::RaycastRenderableHierarchy(parent, c.ray, best, point, hit);
        EXPECT_EQ(hit, c.hit);
        if (c.hit) {
            EXPECT_NEAR(best, c.distance, 1e-5f);
            EXPECT_NEAR(point.x, 2.0f, 1e-5f);
        }
    }
}

TEST_F(ViewportInputTest, RenderableBoundsAndColliderCentreFollowTheHierarchy)
{
    Entity* parent = scene->createEntity("Parent");
    parent->getTransform()->setLocalPosition({1.0f, 2.0f, 3.0f});
    // A quarter turn about y keeps the cube's faces aligned with the world axes, so its bounds are
    // exact and not widened by the rotation.
    parent->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({0.0f, 1.5707964f, 0.0f}));
    parent->getTransform()->setLocalScale({2.0f, 2.0f, 2.0f});
    Entity* child = scene->createEntity("Child");
    child->getTransform()->setParent(parent->getTransform(), false);
    child->getTransform()->setLocalPosition({1.0f, 0.0f, 0.0f});
    child->addComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(1.0f));
    // An empty mesh adds nothing.
    parent->addComponent<MeshRenderer>()->setMesh(std::make_shared<Mesh>());

    AABB box;
    bool found = false;
    EditorGeometry::AccumulateRenderableHierarchyBounds(parent, box, found);
    ASSERT_TRUE(found);
    const Vector3 centre = child->getTransform()->getPosition();
    // The cube of edge 1 is doubled by the parent's scale, which puts its faces 1 away from its
    // centre.
    EXPECT_NEAR(box.min.x, centre.x - 1.0f, 1e-4f);
    EXPECT_NEAR(box.max.y, centre.y + 1.0f, 1e-4f);

    float lo = 0.0f, hi = 0.0f;
    // Cleared before reuse, since it is still true from the bounds check and would hide a
    // projection that found nothing.
    found = false;
    // Projected onto the y axis, the cube centred at y = 2 covers 1 to 3.
    EditorGeometry::AccumulateRenderableProjection(parent, {0.0f, 1.0f, 0.0f}, lo, hi, found);
    ASSERT_TRUE(found);
    EXPECT_NEAR(lo, 1.0f, 1e-4f);
    EXPECT_NEAR(hi, 3.0f, 1e-4f);

    PhysicsCollider* collider = child->addComponent<PhysicsCollider>();
    const Vector3 target {4.0f, 5.0f, -1.0f};
    EditorGeometry::SetColliderCenterWorld(child, *collider, target);
    // The collider keeps its centre in the entity's local space. Mapping it back through the world
    // matrix must return the target, despite the parent's offset, rotation and scale.
    const Vector3 back = child->getTransform()->getWorldMatrix().transformPoint(collider->getCenter());
    EXPECT_NEAR(back.x, target.x, 1e-4f);
    EXPECT_NEAR(back.y, target.y, 1e-4f);
    EXPECT_NEAR(back.z, target.z, 1e-4f);

    const Vector3 kept = collider->getCenter();
    // A target that is not finite must leave the stored centre untouched, since a NaN written
    // there would carry over into later calculations.
    EditorGeometry::SetColliderCenterWorld(child, *collider, {kNaN, 0.0f, 0.0f});
    EXPECT_EQ(collider->getCenter().x, kept.x);
}

} // namespace

namespace {

TEST_F(ViewportInputTest, ClickPicksOrGrabsAGizmoHandleInsideATransaction)
{
    Entity* wall = scene->createEntity("Wall");
    wall->addComponent<MeshRenderer>()->setMesh(wallMesh());
    Entity* other = scene->createEntity("Other");

    // Picking: a plain click selects, an additive one toggles.
    clickAt({0.0f, 2.5f, 2.5f});
    engine.handleMouseUp();
    EXPECT_EQ(SelectionSystem::s_selectedEntities, std::vector<Entity*> {wall});
    SelectionSystem::setSelection({other});
    clickAt({0.0f, 2.5f, 2.5f}, true);
    engine.handleMouseUp();
    EXPECT_EQ(SelectionSystem::s_selectedEntities.size(), 2u);

    // A press on the Y arrow grabs it: no pick, the mouse delta is zeroed, the
    // drag moves the entity and the release commits one "Transform" entry.
    SelectionSystem::setSelectedEntity(wall);
    const Vector3 origin = wall->getTransform()->getPosition();
    // The gizmo is scaled according to the camera and view size, so the arrow's length is
    // computed, not fixed. Pressing at three quarters of it stays clear of both the centre and the
    // tip.
    const float length
        = 1.5f * engine.getGizmoSystem()->calculateGizmoScale(origin, camera, {kWidth, kHeight});
    const Math::Vector2 press = project(origin + Vector3::UnitY * (0.75f * length));
    // A delta that is not zero beforehand, so the check after the press proves that the grab reset
    // it.
    InputManager::getInstance().setMouseDelta({3.0f, 4.0f});
    engine.handleMouseClick(press.x, press.y, kWidth, kHeight, false);
    ASSERT_TRUE(engine.getGizmoSystem()->isDragging());
    EXPECT_TRUE(engine.isEditorTransactionOpen());
    EXPECT_EQ(InputManager::getInstance().getMouseDelta().x, 0.0f);
    EXPECT_EQ(SelectionSystem::s_selectedEntities, std::vector<Entity*> {wall});
    // View y counts from the bottom, so 100 more pixels pull the arrow upwards and y must grow.
    engine.handleMouseDrag(press.x, press.y + 100.0f, kWidth, kHeight);
    engine.handleMouseUp();
    EXPECT_GT(wall->getTransform()->getLocalPosition().y, 0.0f);
    // One entry in total also shows that the two picks above added nothing to the history.
    ASSERT_EQ(engine.getEditorUndoEntries().size(), 1u);
    EXPECT_EQ(engine.getUndoEditorActionLabel(), "Transform");

    // A grab released without moving records nothing.
    const Vector3 moved = wall->getTransform()->getPosition();
    // The gizmo follows the entity, so the press point is projected again from the new position.
    const Math::Vector2 again = project(moved + Vector3::UnitY * (0.75f * length));
    engine.handleMouseClick(again.x, again.y, kWidth, kHeight, false);
    EXPECT_TRUE(engine.getGizmoSystem()->isDragging());
    engine.handleMouseUp();
    EXPECT_EQ(engine.getEditorUndoEntries().size(), 1u);

    // A press that misses every handle cancels its transaction and picks.
    clickAt({0.0f, 2.8f, 2.8f});
    EXPECT_FALSE(engine.getGizmoSystem()->isDragging());
    EXPECT_FALSE(engine.isEditorTransactionOpen());
    EXPECT_EQ(SelectionSystem::s_selectedEntities, std::vector<Entity*> {wall});
}

} // namespace
