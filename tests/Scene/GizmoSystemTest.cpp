#include "Scene/GizmoSystem.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/MathExpect.h"
#include "Support/NonFinite.h"
#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace Solvarin {
namespace {

using Math::Quaternion;
using Math::Vector2;
using Math::Vector3;
using Math::Vector4;

using Solvarin::Math::kPi;
const Vector2 kView {1280, 720};
using Solvarin::Testing::kNaN;

/// A perspective camera ten metres in front of the origin looking down -Z, a 1280 x 720 view and a target
/// entity at the origin; the gizmo draws into a recording debug renderer.
class GizmoTest : public ::testing::Test {
protected:
    Scene scene {"Gizmo"};
    Entity* eye = scene.createEntity("Eye");
    Camera* camera = eye->addComponent<Camera>();
    Entity* target = scene.createEntity("Target");
    DebugRenderer lines;
    GizmoSystem gizmo;
    Scene* previousActive = nullptr;

    void SetUp() override
    {
        eye->getTransform()->setLocalPosition({0, 0, 10});
        camera->setAspectRatio(kView.x / kView.y);
        gizmo.initialize(&lines);
        previousActive = SceneManager::getInstance().getActiveScene();
        SceneManager::getInstance().setActiveScene(&scene);
    }
    void TearDown() override { SceneManager::getInstance().setActiveScene(previousActive); }

    float scaleAt(const Vector3& p) const { return gizmo.calculateGizmoScale(p, camera, kView); }

    /// The cursor over a world point, in the pixels `screenPointToRay` reads.
    Vector2 cursorAt(const Vector3& p) const
    {
        const Vector4 clip = camera->getViewProjectionMatrix() * Vector4 {p.x, p.y, p.z, 1};
        return {(clip.x / clip.w * 0.5f + 0.5f) * kView.x, (clip.y / clip.w * 0.5f + 0.5f) * kView.y};
    }

    /// Press over `grab`, drag by each offset in turn (in pixels from the press), release.
    void drag(const Vector3& grab, std::initializer_list<Vector2> offsets, Entity* entity = nullptr)
    {
        entity = entity ? entity : target;
        const Vector2 press = cursorAt(grab);
        gizmo.handleMouseDown(press, kView, entity, camera);
        ASSERT_TRUE(gizmo.isDragging()) << "the press must grab a handle";
        for (const Vector2& offset : offsets)
            gizmo.handleMouseDrag(press + offset, kView, entity, camera);
        gizmo.handleMouseUp();
    }

    Transform& t() { return *target->getTransform(); }
};

TEST_F(GizmoTest, ScaleIsOneWithoutACameraEntityOrAHeightAndKeepsTheArrowAtItsPixelSize)
{
    Camera loose;
    EXPECT_EQ(gizmo.calculateGizmoScale({}, nullptr, kView), 1.0f);
    EXPECT_EQ(gizmo.calculateGizmoScale({}, &loose, kView), 1.0f);
    EXPECT_EQ(gizmo.calculateGizmoScale({}, camera, {1280, 0}), 1.0f);
    EXPECT_EQ(gizmo.calculateGizmoScale({}, camera, {1280, -5}), 1.0f);

    // Perspective: the arrow (1.5 units of scale) spans gizmoSize = 100 pixels at any depth.
    for (float z : {0.0f, -20.0f, 9.0f}) {
        SCOPED_TRACE(z);
        const float s = scaleAt({0, 0, z});
        EXPECT_NEAR(cursorAt({1.5f * s, 0, z}).x - cursorAt({0, 0, z}).x, 100.0f, 1e-2f);
    }
    // Closer than the near plane (or behind the camera) counts as at the near plane.
    const float atNear
        = camera->getNearClip() * 2.0f * std::tan(camera->getFieldOfView() / 2) / 720.0f * 100.0f / 1.5f;
    EXPECT_FLOAT_EQ(scaleAt({0, 0, 9.95f}), atNear);
    EXPECT_EQ(scaleAt({0, 0, 30.0f}), scaleAt({0, 0, 9.95f}));
    EXPECT_GT(scaleAt({0, 0, 9.8f}), atNear * 1.5f);

    // Orthographic: one size at any distance.
    camera->setProjectionType(Camera::ProjectionType::Orthographic);
    camera->setOrthographicSize(3.6f);
    EXPECT_FLOAT_EQ(scaleAt({0, 0, 0}), 2.0f * 3.6f / 720.0f * 100.0f / 1.5f);
    EXPECT_EQ(scaleAt({0, 0, -50}), scaleAt({0, 0, 0}));
}

/// Largest coordinate along `axis` of the triangle vertices from `first` on.
float reach(const DebugRenderer& debug, size_t first, const Vector3& axis)
{
    float best = -1e30f;
    const auto& v = debug.getTriangleVertices();
    for (size_t i = first; i < v.size(); ++i)
        best = std::max(best, v[i].position.dot(axis));
    return best;
}

TEST_F(GizmoTest, EachModeDrawsItsHandlesAtTheirLengths)
{
    // A camera without an entity gives scale 1: the arrow reaches 1.5, the scale cube 1.35 + 0.15.
    Camera loose;
    t().setLocalPosition({2, 0, 0});
    struct Case {
        GizmoMode mode;
        size_t lineVertices, triangleVertices;
        float reachX;
    };
    // Translate: centre sphere 3 x 16 segments, three arrows (12-slice shaft, 16-slice cone), three squares.
    // Rotate: four rings of 48 x 8 patches. Scale: three 12-slice shafts and four cubes with outlines.
    for (const Case& c : {Case {GizmoMode::Translate, 96 + 24, 3 * (144 + 96), 1.5f},
             {GizmoMode::Rotate, 0, 4 * 48 * 8 * 6, 1.45f * 1.2f + 1.45f * 1.2f * 0.027f},
             {GizmoMode::Scale, 4 * 24, 3 * 144 + 4 * 36, 1.35f + 0.15f}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        lines.clear();
        gizmo.setMode(c.mode);
        gizmo.drawGizmo(target, &loose, kView);
        EXPECT_EQ(lines.getLineVertices().size(), c.lineVertices);
        EXPECT_EQ(lines.getTriangleVertices().size(), c.triangleVertices);
        EXPECT_NEAR(reach(lines, 0, {1, 0, 0}), 2.0f + c.reachX, 1e-4f);
    }

    // Nothing without a camera, an entity, a renderer or when disabled.
    lines.clear();
    gizmo.drawGizmo(nullptr, camera, kView);
    gizmo.drawGizmo(target, nullptr, kView);
    gizmo.setEnabled(false);
    gizmo.drawGizmo(target, camera, kView);
    EXPECT_TRUE(lines.getTriangleVertices().empty());
    EXPECT_TRUE(lines.getLineVertices().empty());
}

TEST_F(GizmoTest, WorldSpaceKeepsTranslateAxisAlignedWhileScaleFollowsTheEntity)
{
    Camera loose;
    t().setLocalRotation(Quaternion::FromAxisAngle({0, 1, 0}, kPi / 2)); // X turns to -Z
    gizmo.setMode(GizmoMode::Translate);
    gizmo.drawGizmo(target, &loose, kView);
    // First arrow: 144 shaft + 96 cone vertices.
    EXPECT_NEAR(reach(lines, 0, {1, 0, 0}), 1.5f, 1e-4f);
    lines.clear();
    gizmo.setSpace(GizmoSpace::Local);
    gizmo.drawGizmo(target, &loose, kView);
    EXPECT_NEAR(reach(lines, 0, {0, 0, -1}), 1.5f, 1e-4f);

    lines.clear();
    gizmo.setSpace(GizmoSpace::World);
    gizmo.setMode(GizmoMode::Scale);
    gizmo.drawGizmo(target, &loose, kView);
    // First shaft runs along -Z to 1.35.
    const auto& v = lines.getTriangleVertices();
    float farthest = 0.0f;
    for (size_t i = 0; i < 144; ++i)
        farthest = std::max(farthest, -v[i].position.z);
    EXPECT_NEAR(farthest, 1.35f, 1e-4f);
}

TEST_F(GizmoTest, TheActiveHandleIsDrawnInTheHighlightColourAndThicker)
{
    gizmo.setMode(GizmoMode::Translate);
    const float s = scaleAt({});
    gizmo.handleMouseDown(cursorAt({0.4f * s, 0.45f * s, 0}), kView, target, camera);
    ASSERT_EQ(gizmo.getActiveHandle(), 4);
    Camera loose;
    gizmo.drawGizmo(target, &loose, kView);
    // The XY square gains its two diagonals, in yellow.
    const auto& l = lines.getLineVertices();
    ASSERT_EQ(l.size(), 96u + 24u + 4u);
    for (size_t i = 96; i < 96 + 12; ++i)
        EXPECT_EQ(l[i].color, gizmo.getHighlightColor());
    gizmo.handleMouseUp();
    EXPECT_EQ(gizmo.getActiveHandle(), 0);
}

TEST_F(GizmoTest, SelectionShowsTheMeshEdgesOrTheGrownBounds)
{
    auto* renderer = target->addComponent<MeshRenderer>();
    renderer->setMesh(Mesh::CreateCube(1.0f));
    t().setLocalPosition({5, 0, 0});
    gizmo.drawSelectionBox(target);
    const auto& edges = lines.getLineVertices();
    ASSERT_EQ(edges.size(), 2 * renderer->getMesh()->getWireframeEdges().size());
    for (const DebugVertex& v : edges)
        EXPECT_NEAR(std::fabs(v.position.x - 5.0f), 0.5f, 1e-5f) << "every cube edge lies on the cube";

    // Past 20,000 triangles: the grown bounds box.
    auto big = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(3);
    vertices[1].position = {1, 0, 0};
    vertices[2].position = {0, 2, 0};
    big->setVertices(vertices);
    struct Case {
        size_t triangles;
        size_t lineVertices;
    };
    for (const Case& c : {Case {20000, 6}, {20001, 24}}) {
        SCOPED_TRACE(c.triangles);
        std::vector<uint32_t> indices;
        for (size_t i = 0; i < c.triangles; ++i)
            indices.insert(indices.end(), {0, 1, 2});
        big->setIndices(indices);
        renderer->setMesh(big);
        lines.clear();
        gizmo.drawSelectionBox(target);
        EXPECT_EQ(lines.getLineVertices().size(), c.lineVertices);
    }
    const float xs[2] = {lines.getLineVertices()[0].position.x, lines.getLineVertices()[1].position.x};
    EXPECT_NEAR(std::min(xs[0], xs[1]), 5.0f - 0.01f - 0.005f, 1e-5f);

    // No mesh: a unit cube grown to 1.03.
    Entity* empty = scene.createEntity("Empty");
    lines.clear();
    gizmo.drawSelectionBox(empty);
    ASSERT_EQ(lines.getLineVertices().size(), 24u);
    expectNear(lines.getLineVertices()[0].position, {-0.515f, -0.515f, -0.515f}, 1e-6f);
}

TEST_F(GizmoTest, HitTestsBreakTiesByHandleOrderAndPreferArrowsAndTheCentreCube)
{
    const Quaternion q = Quaternion::Identity;
    // Rays exactly 0.1 from two arrows: X beats Y, Y beats Z.
    EXPECT_EQ(gizmo.hitTestTranslateGizmo({{0.1f, 0.1f, 5}, {0, 0, -1}}, {}, q, 1), 1);
    EXPECT_EQ(gizmo.hitTestTranslateGizmo({{-5, 0.1f, -0.1f}, {1, 0, 0}}, {}, q, 1), 2);
    // Otherwise the nearer arrow.
    EXPECT_EQ(gizmo.hitTestTranslateGizmo({{0.09f, 0.1f, 5}, {0, 0, -1}}, {}, q, 1), 2);
    // Off the side of an arrow by 0.2 x scale: nothing.
    EXPECT_EQ(gizmo.hitTestTranslateGizmo({{0.75f, 0.2f, 1}, {0, 0, -1}}, {}, q, 1), 0);
    EXPECT_EQ(gizmo.hitTestTranslateGizmo({{0.75f, 0.149f, 1}, {0, 0, -1}}, {}, q, 1), 1);
    // Inside the XY square but within 0.15 of the X arrow: the arrow.
    EXPECT_EQ(gizmo.hitTestTranslateGizmo({{0.45f, 0.3f, 1}, {0, 0, -1}}, {}, q, 1), 4);
    EXPECT_EQ(gizmo.hitTestTranslateGizmo({{0.45f, 0.14f, 1}, {0, 0, -1}}, {}, q, 1), 1);
    // The pick square reaches 0.05 past the drawn one.
    EXPECT_EQ(gizmo.hitTestTranslateGizmo({{0.6f, 0.6f, 1}, {0, 0, -1}}, {}, q, 1), 4);
    EXPECT_EQ(gizmo.hitTestTranslateGizmo({{0.62f, 0.6f, 1}, {0, 0, -1}}, {}, q, 1), 0);

    // Scale: the centre cube wins even where a shaft is nearer; a cube beats a shaft.
    const Ray alongX {{0.2f, 0, 5}, {0, 0, -1}};
    EXPECT_EQ(gizmo.hitTestScaleGizmo(alongX, {}, q, 1), 7);
    EXPECT_EQ(gizmo.hitTestScaleGizmo({{1.35f, 0.18f, 5}, {0, 0, -1}}, {}, q, 1), 1);
    EXPECT_EQ(gizmo.hitTestScaleGizmo({{0.8f, 0.1f, 5}, {0, 0, -1}}, {}, q, 1), 1);
    EXPECT_EQ(gizmo.hitTestScaleGizmo({{0.8f, 0.16f, 5}, {0, 0, -1}}, {}, q, 1), 0);

    // Rotate: rings at 1.2, the view ring at 1.74 facing the camera (forward -Z without a camera).
    EXPECT_EQ(gizmo.hitTestRotateGizmo({{0, 1.2f, 5}, {0, 0, -1}}, {}, q, 1, nullptr), 3);
    EXPECT_EQ(gizmo.hitTestRotateGizmo({{0, 1.74f, 5}, {0, 0, -1}}, {}, q, 1, nullptr), 7);
    EXPECT_EQ(gizmo.hitTestRotateGizmo({{0, 1.47f, 5}, {0, 0, -1}}, {}, q, 1, nullptr), 0);
}

TEST_F(GizmoTest, EveryDragStepStartsFromThePressState)
{
    t().setLocalPosition({0.3f, -0.2f, 0.1f});
    const Vector3 start = t().getLocalPosition();
    const Quaternion startRotation = t().getLocalRotation();
    const Vector3 startScale = t().getLocalScale();
    for (GizmoMode mode : {GizmoMode::Translate, GizmoMode::Rotate, GizmoMode::Scale}) {
        SCOPED_TRACE(static_cast<int>(mode));
        gizmo.setMode(mode);
        const float s = scaleAt(start);
        const Vector3 grab = start + Vector3 {mode == GizmoMode::Rotate ? 1.2f * s : 1.1f * s, 0, 0};
        drag(grab, {{80, 30}, {-40, 90}, {0, 0}});
        expectNear(t().getLocalPosition(), start, 1e-5f);
        expectNear(t().getLocalScale(), startScale, 1e-5f);
        EXPECT_NEAR(std::fabs(t().getLocalRotation().dot(startRotation)), 1.0f, 1e-6f);
    }
}

TEST_F(GizmoTest, TranslateMovesAlongTheArrowAndSnapsByMultiplesFromTheStart)
{
    t().setLocalPosition({0.3f, 0, 0});
    const float s = scaleAt({0.3f, 0, 0});
    const Vector3 grab {0.3f + 0.75f * 1.5f * s, 0, 0};
    drag(grab, {{100, 0}});
    // 100 pixels at this depth is 100 / gizmoSize arrow lengths.
    EXPECT_NEAR(t().getLocalPosition().x, 0.3f + 1.5f * s, 1e-4f);
    EXPECT_EQ(t().getLocalPosition().y, 0.0f);

    gizmo.setSnapping(true);
    for (float pixels : {10.0f, 40.0f, 100.0f, -130.0f}) {
        SCOPED_TRACE(pixels);
        t().setLocalPosition({0.3f, 0, 0});
        drag(grab, {{pixels, 0}});
        const float moved = t().getLocalPosition().x - 0.3f;
        const float expected = 0.5f * std::round(pixels * 1.5f * s / 100.0f / 0.5f);
        EXPECT_NEAR(moved, expected, 1e-5f);
    }

    // Under a moved parent the local position takes the parent out.
    gizmo.setSnapping(false);
    Entity* parent = scene.createEntity("Parent");
    parent->getTransform()->setLocalPosition({0, 0, -3});
    parent->getTransform()->setLocalScale({2, 2, 2});
    target->getTransform()->setParent(parent->getTransform(), false);
    t().setLocalPosition({0, 0, 0});
    const float sp = scaleAt({0, 0, -3});
    drag({0.75f * 1.5f * sp, 0, -3}, {{50, 0}});
    EXPECT_NEAR(t().getLocalPosition().x, 0.5f * 1.5f * sp * 0.5f, 1e-4f);
    EXPECT_NEAR(t().getPosition().x, 1.5f * sp * 0.5f, 1e-4f);
}

TEST_F(GizmoTest, ScaleDoublesEveryHundredPixelsAndStopsAtOneHundredth)
{
    gizmo.setMode(GizmoMode::Scale);
    t().setLocalScale({1.5f, 1, 1});
    const float s = scaleAt({});
    const Vector3 xCube {1.35f * s, 0, 0};
    drag(xCube, {{100, 0}});
    expectNear(t().getLocalScale(), {3.0f, 1, 1}, 1e-4f);

    // The centre cube scales all three by 2^(200 x 0.70710677 / 100).
    t().setLocalScale({1, 1, 1});
    drag({}, {{100, 100}});
    const float all = std::pow(2.0f, 200.0f * 0.70710677f / 100.0f);
    expectNear(t().getLocalScale(), {all, all, all}, 1e-4f);

    t().setLocalScale({1, 1, 1});
    drag(xCube, {{-5000, 0}});
    EXPECT_EQ(t().getLocalScale().x, 0.01f);
    drag({}, {{-3000, -3000}});
    expectNear(t().getLocalScale(), {0.01f, 0.01f, 0.01f}, 0);

    // Snapping rounds the changed component to 0.1, then the floor applies.
    gizmo.setSnapping(true);
    t().setLocalScale({1, 1, 1});
    drag(xCube, {{37, 0}});
    EXPECT_NEAR(t().getLocalScale().x, 1.3f, 1e-6f);
    EXPECT_EQ(t().getLocalScale().y, 1.0f);
    drag(xCube, {{-5000, 0}});
    EXPECT_EQ(t().getLocalScale().x, 0.01f);
}

TEST_F(GizmoTest, RotationFollowsTheRingAndSnapsInFifteenDegreeSteps)
{
    gizmo.setMode(GizmoMode::Rotate);
    const float r = 1.2f * scaleAt({});
    // The Z ring faces the camera; the cursor goes 20 degrees round it.
    const auto onRing = [&](float degrees) {
        const float a = degrees * kPi / 180.0f;
        return cursorAt({r * std::cos(a), r * std::sin(a), 0}) - cursorAt({r, 0, 0});
    };
    drag({r, 0, 0}, {onRing(20)});
    auto turned = [&] {
        const Vector3 x = t().getRotation() * Vector3 {1, 0, 0};
        return std::atan2(x.y, x.x) * 180.0f / kPi;
    };
    EXPECT_NEAR(turned(), 20.0f, 1e-3f);

    gizmo.setSnapping(true);
    struct Case {
        float cursor, snapped;
    };
    for (const Case& c : {Case {20, 15}, {7, 0}, {8, 15}, {37, 30}, {-23, -30}, {100, 105}}) {
        SCOPED_TRACE(c.cursor);
        t().setLocalRotation(Quaternion::Identity);
        drag({r, 0, 0}, {onRing(c.cursor)});
        EXPECT_NEAR(turned(), c.snapped, 1e-3f);
        EXPECT_NEAR((t().getRotation() * Vector3 {0, 0, 1}).z, 1.0f, 1e-5f) << "the turn is about Z";
    }
}

TEST_F(GizmoTest, TheViewRingTurnsAboutTheLineOfSightAndAModeChangeKeepsThePressMode)
{
    // A tilted camera: the view ring's axis is its line of sight, not a world axis.
    eye->getTransform()->setLocalPosition({0, 6, 8});
    eye->getTransform()->lookAt({});
    gizmo.setMode(GizmoMode::Rotate);
    const Vector3 sight = eye->getTransform()->forward().normalized();
    const float r = 1.45f * 1.2f * scaleAt({});
    const Vector3 side = sight.cross({0, 1, 0}).normalized();
    const Vector3 grab = side * r;
    gizmo.handleMouseDown(cursorAt(grab), kView, target, camera);
    ASSERT_EQ(gizmo.getActiveHandle(), 7);
    // Switching the mode mid-drag does not turn the rotation into a move.
    gizmo.setMode(GizmoMode::Translate);
    gizmo.handleMouseDrag(cursorAt(grab) + Vector2 {0, 60}, kView, target, camera);
    gizmo.handleMouseUp();
    EXPECT_EQ(t().getLocalPosition(), Vector3 {});
    const Quaternion q = t().getRotation();
    EXPECT_GT(std::fabs(q.w), 0.0f);
    EXPECT_LT(std::fabs(q.w), 0.9999f) << "the drag turned the entity";
    expectNear(q * sight, sight, 1e-5f);
}

TEST_F(GizmoTest, ColliderRotationAndShapeSizesFollowTheirHandles)
{
    auto* collider = target->addComponent<PhysicsCollider>();
    gizmo.setColliderGizmo(true);
    gizmo.setMode(GizmoMode::Rotate);
    gizmo.setSnapping(true);
    // The entity is turned already; the collider's own angle is what the ring adds.
    t().setLocalRotation(Quaternion::FromAxisAngle({1, 0, 0}, kPi / 2));
    const float r = 1.2f * scaleAt({});
    // In world space the Z ring faces the camera; under the entity's quarter turn about X the world Z is
    // the collider's own Y.
    const float a = 20.0f * kPi / 180.0f;
    drag({r, 0, 0}, {cursorAt({r * std::cos(a), r * std::sin(a), 0}) - cursorAt({r, 0, 0})});
    expectNear(collider->getRotation(), {0, 15, 0}, 1e-3f);
    expectNear(t().getRotation(), Quaternion::FromAxisAngle({1, 0, 0}, kPi / 2), 1e-6f);

    // Scale handles by shape: which value each one doubles.
    gizmo.setSnapping(false);
    gizmo.setMode(GizmoMode::Scale);
    using Shape = PhysicsCollider::ShapeType;
    struct Case {
        Shape shape;
        int handle; // 1 X cube, 7 centre
        float radius, height;
    };
    for (const Case& c : {Case {Shape::Sphere, 1, 1.0f, 2.0f}, {Shape::Capsule, 1, 1.0f, 2.0f},
             {Shape::Capsule, 7, 0.5f * 2.665f, 2.0f * 2.665f}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.shape) << " handle " << c.handle);
        t().setLocalRotation(Quaternion::Identity);
        collider->setShapeType(c.shape);
        collider->setRadius(0.5f);
        collider->setHeight(2.0f);
        const float s = scaleAt({});
        if (c.handle == 7)
            drag({}, {{100, 100}});
        else
            drag({1.35f * s, 0, 0}, {{100, 0}});
        EXPECT_NEAR(collider->getRadius(), c.radius, 2e-3f);
        EXPECT_NEAR(collider->getHeight(), c.height, 5e-3f);
    }
    EXPECT_EQ(t().getLocalScale(), Vector3::One);
}

TEST_F(GizmoTest, AReleaseWithoutChangeRecordsNothingAndKeepsRedo)
{
    const float s = scaleAt({});
    const Vector3 grab {1.1f * s, 0, 0};
    drag(grab, {{60, 0}});
    ASSERT_EQ(gizmo.getUndoStack().size(), 1u);
    ASSERT_TRUE(gizmo.undoLastTransform());
    EXPECT_EQ(t().getLocalPosition(), Vector3 {});
    ASSERT_EQ(gizmo.getRedoStack().size(), 1u);

    drag(grab, {});
    drag(grab, {{50, 0}, {0, 0}});
    EXPECT_TRUE(gizmo.getUndoStack().empty());
    EXPECT_EQ(gizmo.getRedoStack().size(), 1u);

    ASSERT_TRUE(gizmo.redoLastTransform());
    EXPECT_NEAR(t().getLocalPosition().x, 60.0f / 100.0f * 1.5f * s, 1e-4f);
    EXPECT_EQ(gizmo.getUndoStack().size(), 1u);
    // A new drag empties the redo list.
    ASSERT_TRUE(gizmo.undoLastTransform());
    drag(grab, {{20, 0}});
    EXPECT_TRUE(gizmo.getRedoStack().empty());
}

TEST_F(GizmoTest, HistoryKeepsTheNewest128AndSkipsDeletedEntities)
{
    const float s = scaleAt({});
    for (int i = 0; i < 129; ++i) {
        // Each drag starts where the last ended and moves a little further.
        const Vector3 at = t().getLocalPosition();
        drag(at + Vector3 {1.1f * s, 0, 0}, {{10, 0}});
    }
    ASSERT_EQ(gizmo.getUndoStack().size(), 128u);
    EXPECT_GT(gizmo.getUndoStack().front().before.position.x, 0.0f) << "the first drag's entry is gone";

    gizmo.clearTransformHistory();
    EXPECT_TRUE(gizmo.getUndoStack().empty());
    Entity* other = scene.createEntity("Other");
    other->getTransform()->setLocalPosition({0, -2, 0});
    t().setLocalPosition({0, 0, 0});
    drag({1.1f * s, 0, 0}, {{30, 0}});
    drag({1.1f * s, -2, 0}, {{30, 0}}, other);
    ASSERT_EQ(gizmo.getUndoStack().size(), 2u);
    scene.destroyEntity(other);
    ASSERT_EQ(scene.findEntityByName("Other"), nullptr);
    EXPECT_TRUE(gizmo.undoLastTransform());
    EXPECT_EQ(t().getLocalPosition(), Vector3 {});
    EXPECT_TRUE(gizmo.getUndoStack().empty());
    EXPECT_EQ(gizmo.getRedoStack().size(), 1u);
    EXPECT_FALSE(gizmo.undoLastTransform());

    // Without an active scene nothing can be applied.
    SceneManager::getInstance().setActiveScene(nullptr);
    EXPECT_FALSE(gizmo.redoLastTransform());
    EXPECT_TRUE(gizmo.getRedoStack().empty());
}

TEST_F(GizmoTest, ColliderDragsEditTheColliderAndRecordNoHistory)
{
    auto* collider = target->addComponent<PhysicsCollider>();
    collider->setSize({1, 1, 1});
    gizmo.setColliderGizmo(true);
    EXPECT_TRUE(gizmo.isColliderEditTarget(target));
    t().setLocalScale({2, 2, 2});
    const float s = scaleAt({});
    drag({1.1f * s, 0, 0}, {{50, 0}});
    // World offset 0.5 x 1.5 s over a world scale of 2.
    EXPECT_NEAR(collider->getCenter().x, 0.75f * s / 2.0f, 1e-4f);
    EXPECT_EQ(t().getLocalPosition(), Vector3 {});
    EXPECT_TRUE(gizmo.getUndoStack().empty());

    // A mesh collider keeps the gizmo on the entity and the drag on the transform.
    collider->setShapeType(PhysicsCollider::ShapeType::Mesh);
    EXPECT_FALSE(gizmo.isColliderEditTarget(target));
    drag({1.1f * s, 0, 0}, {{50, 0}});
    EXPECT_GT(t().getLocalPosition().x, 0.0f);
    EXPECT_EQ(gizmo.getUndoStack().size(), 1u);
}

TEST_F(GizmoTest, AScaledRampKeepsItsLowBackEdgeInPlace)
{
    auto* collider = target->addComponent<PhysicsCollider>();
    collider->setShapeType(PhysicsCollider::ShapeType::Ramp);
    collider->setSize({2, 1, 3});
    collider->setCenter({0.5f, 0.25f, -0.5f});
    // The entity's forward (-Z) turns to -X, so the Z cube lies left of the centre on screen.
    t().setLocalRotation(Quaternion::FromAxisAngle({0, 1, 0}, kPi / 2));
    t().setLocalScale({1, 2, 1.5f});
    t().setLocalPosition({0.5f, 0, 0});
    gizmo.setColliderGizmo(true);
    gizmo.setMode(GizmoMode::Scale);
    auto lowBackEdge = [&] {
        const Vector3 scale = t().getScale(), c = collider->getCenter(), size = collider->getSize();
        const Quaternion r = t().getRotation();
        return t().getPosition() + r * Vector3 {c.x * scale.x, c.y * scale.y, c.z * scale.z}
        + r * Vector3 {0, -0.5f * scale.y * size.y, -0.5f * scale.z * size.z};
    };
    const Vector3 edge = lowBackEdge();
    const Vector3 pivot = t().getPosition() + t().getRotation() * Vector3 {0.5f, 0.5f, -0.75f};
    const float s = scaleAt(pivot);
    const Vector3 zCube = pivot + t().getRotation() * Vector3 {0, 0, -1.35f * s};
    drag(zCube, {{-100, 0}});
    EXPECT_NEAR(collider->getSize().z, 6.0f, 1e-3f);
    EXPECT_NE(collider->getCenter().z, -0.5f);
    expectNear(lowBackEdge(), edge, 1e-4f);
}

TEST_F(GizmoTest, ANaNCursorNeverWritesNaN)
{
    auto finite = [&](const char* what) {
        SCOPED_TRACE(what);
        for (float f : {t().getLocalPosition().x, t().getLocalPosition().y, t().getLocalPosition().z,
                 t().getLocalScale().x, t().getLocalRotation().w})
            EXPECT_TRUE(std::isfinite(f));
    };
    // A NaN press (or view size) grabs nothing, even over the scale gizmo's centre cube.
    for (GizmoMode mode : {GizmoMode::Translate, GizmoMode::Rotate, GizmoMode::Scale}) {
        gizmo.setMode(mode);
        gizmo.handleMouseDown({kNaN, 300}, kView, target, camera);
        gizmo.handleMouseDown(cursorAt({}), {kNaN, 720}, target, camera);
        EXPECT_FALSE(gizmo.isDragging()) << static_cast<int>(mode);
    }

    auto* collider = target->addComponent<PhysicsCollider>();
    for (bool onCollider : {false, true}) {
        gizmo.setColliderGizmo(onCollider);
        for (GizmoMode mode : {GizmoMode::Translate, GizmoMode::Rotate, GizmoMode::Scale}) {
            SCOPED_TRACE(static_cast<int>(mode));
            gizmo.setMode(mode);
            const float s = scaleAt({});
            const Vector2 press = cursorAt({mode == GizmoMode::Rotate ? 1.2f * s : 1.1f * s, 0, 0});
            gizmo.handleMouseDown(press, kView, target, camera);
            ASSERT_TRUE(gizmo.isDragging());
            for (const Vector2& c : {Vector2 {kNaN, 1}, Vector2 {1, kNaN}, Vector2 {kNaN, kNaN}})
                gizmo.handleMouseDrag(c, kView, target, camera);
            gizmo.handleMouseUp();
            finite("transform");
            for (float f : {collider->getCenter().x, collider->getSize().x, collider->getRotation().z})
                EXPECT_TRUE(std::isfinite(f));
        }
    }
}

TEST_F(GizmoTest, AnEntityDeletedDuringItsDragIsNotRecorded)
{
    const float s = scaleAt({});
    gizmo.handleMouseDown(cursorAt({1.1f * s, 0, 0}), kView, target, camera);
    gizmo.handleMouseDrag(cursorAt({1.1f * s, 0, 0}) + Vector2 {40, 0}, kView, target, camera);
    ASSERT_TRUE(gizmo.isDragging());
    scene.destroyEntity(target);
    gizmo.handleMouseUp();
    EXPECT_FALSE(gizmo.isDragging());
    EXPECT_EQ(gizmo.getDragEntity(), nullptr);
    EXPECT_TRUE(gizmo.getUndoStack().empty());
}

TEST_F(GizmoTest, ADraggedColliderThatDisappearsEndsTheDrag)
{
    target->addComponent<PhysicsCollider>();
    gizmo.setColliderGizmo(true);
    const float s = scaleAt({});
    gizmo.handleMouseDown(cursorAt({1.1f * s, 0, 0}), kView, target, camera);
    ASSERT_TRUE(gizmo.isColliderDrag());
    target->removeComponent(target->getComponent<PhysicsCollider>());
    gizmo.handleMouseDrag(cursorAt({2, 0, 0}), kView, target, camera);
    EXPECT_FALSE(gizmo.isDragging());
    EXPECT_FALSE(gizmo.isColliderDrag());
    EXPECT_EQ(t().getLocalPosition(), Vector3 {});
}

} // namespace
} // namespace Solvarin
