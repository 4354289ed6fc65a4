/*
 * Follows a pick from a screen point to an entity, then checks the selection list that holds the
 * result of such picks. screenPointToRay builds the ray, raycastAll drops candidates that may not
 * be picked and keeps the nearest hit, and raycastEntity tests an entity's bounds first and its
 * triangles second. Many rays start at z = 10 and look down -Z, so an expected distance is 10
 * minus the z of the surface: a unit cube at the origin gives 9.5. The selection list is static,
 * so the fixture empties it around each test.
 */
#include "Support/MathExpect.h"
#include "Support/NonFinite.h"

#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Solvarin;
using Math::Vector2;
using Math::Vector3;

namespace {

using Solvarin::Testing::kNaN;

/// A single triangle filling the lower-left half of the unit square at z = 0.
std::shared_ptr<Mesh> halfSquare(size_t indexCount = 3)
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(4);
    vertices[0].position = {0, 0, 0};
    vertices[1].position = {1, 0, 0};
    vertices[2].position = {0, 1, 0};
    vertices[3].position = {1, 1, 0}; // only widens the bounds
    mesh->setVertices(std::move(vertices));
    std::vector<uint32_t> indices(indexCount);
    // The indices repeat 0, 1, 2, so each triangle is the same one and the count can pass the
    // triangle limit without more vertices. A count that is not a multiple of 3 leaves a remainder
    // that forms no triangle, and 0 gives a mesh with vertices but no triangles.
    for (size_t i = 0; i < indexCount; ++i)
        indices[i] = static_cast<uint32_t>(i % 3);
    mesh->setIndices(std::move(indices));
    return mesh;
}

class SelectionSystemTest : public ::testing::Test {
protected:
    void SetUp() override { SelectionSystem::clearSelection(); }
    // The list holds raw pointers into this fixture's scene, which is destroyed after TearDown, so
    // they are dropped while they are still valid.
    void TearDown() override { SelectionSystem::clearSelection(); }

    // The cube is centred on its position, so its faces lie half a unit away at scale 1. Placed at
    // z = -5, its front face is at -4.5 and downZ() reaches it after 14.5.
    Entity* cube(const std::string& name, const Vector3& position, const Vector3& scale = Vector3::One)
    {
        Entity* e = scene.createEntity(name);
        e->addComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(1.0f));
        e->getTransform()->setLocalPosition(position);
        e->getTransform()->setLocalScale(scale);
        return e;
    }

    // Without a mesh the entity is bounded by a unit cube around its world position, unless the
    // test adds a mesh later.
    Entity* bare(const std::string& name, const Vector3& position)
    {
        Entity* e = scene.createEntity(name);
        e->getTransform()->setLocalPosition(position);
        return e;
    }

    // Looks down -Z from z = 10.
    static Ray downZ(float x = 0.0f, float y = 0.0f) { return {{x, y, 10.0f}, {0, 0, -1}}; }

    Scene scene {"SelectionSystemTest"};
};

TEST_F(SelectionSystemTest, ListOperationsKeepOrderAndTheFrontIsPrimary)
{
    Entity* a = bare("A", {});
    Entity* b = bare("B", {});
    Entity* c = bare("C", {});
    using List = std::vector<Entity*>;
    // Each row installs start, runs act and compares the whole list, so both the order and the
    // number of occurrences count.
    struct Case {
        const char* what;
        List start;
        std::function<void()> act;
        List expected;
    };
    const Case cases[] = {
        {"toggle inserts a new entity at the front", {a, b}, [&] { SelectionSystem::toggleSelection(c); },
            {c, a, b}},
        {"toggle removes a listed entity", {c, a, b}, [&] { SelectionSystem::toggleSelection(c); }, {a, b}},
        {"toggle removes only the first occurrence", {a, b, a}, [&] { SelectionSystem::toggleSelection(a); },
            {b, a}},
        {"toggle of null changes nothing", {a, b}, [&] { SelectionSystem::toggleSelection(nullptr); },
            {a, b}},
        {"remove drops every occurrence", {a, b, a, c}, [&] { SelectionSystem::removeEntity(a); }, {b, c}},
        {"remove of null changes nothing", {a}, [&] { SelectionSystem::removeEntity(nullptr); }, {a}},
        {"select one replaces all", {a, b}, [&] { SelectionSystem::setSelectedEntity(c); }, {c}},
        {"select null clears", {a, b}, [&] { SelectionSystem::setSelectedEntity(nullptr); }, {}},
        {"clear empties", {a, b}, [&] { SelectionSystem::clearSelection(); }, {}},
        {"setting the list itself keeps it", {b, a},
            [&] { SelectionSystem::setSelection(SelectionSystem::getSelection()); }, {b, a}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Duplicates in start are stored as given. The rows about first and repeated occurrences
        // depend on that.
        SelectionSystem::setSelection(test.start);
        test.act();
        EXPECT_EQ(SelectionSystem::s_selectedEntities, test.expected);
        EXPECT_EQ(SelectionSystem::getSelectedEntity(), test.expected.empty() ? nullptr : test.expected[0]);
    }
}

TEST_F(SelectionSystemTest, ScreenPointsMapToDeviceCoordinatesWithoutAFlip)
{
    Entity* e = scene.createEntity("View");
    Camera* camera = e->addComponent<Camera>();
    // The ratio matches the 200 by 100 view below. It makes the horizontal slope at the side edges
    // twice the vertical slope at the top and bottom.
    camera->setAspectRatio(2.0f);
    const Vector2 size(200.0f, 100.0f);

    // The centre maps to device coordinates (0, 0). The ray starts on the near plane, not at the
    // camera's position, hence the z of minus the near clip distance.
    const Ray centre = SelectionSystem::screenPointToRay({100.0f, 50.0f}, size, camera);
    expectNear(centre.origin, {0.0f, 0.0f, -camera->getNearClip()}, 1e-4f);
    expectNear(centre.direction, {0.0f, 0.0f, -1.0f}, 1e-5f);

    // y grows upwards like normalized device coordinates: row 0 is the bottom edge.
    const float tanHalf = std::tan(camera->getFieldOfView() * 0.5f);
    // A point maps to 2 * point / size - 1 on each axis. For (0, 100) in a 200 by 100 view that is
    // (-1, 1), the top left corner, where the slopes are -2 * tanHalf and tanHalf.
    const struct {
        Vector2 point;
        Vector3 slope; // direction / -direction.z
    } cases[] = {
        {{100.0f, 0.0f}, {0.0f, -tanHalf, 1.0f}},
        {{100.0f, 100.0f}, {0.0f, tanHalf, 1.0f}},
        {{200.0f, 50.0f}, {2.0f * tanHalf, 0.0f, 1.0f}},
        {{0.0f, 100.0f}, {-2.0f * tanHalf, tanHalf, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        const Ray ray = SelectionSystem::screenPointToRay(c.point, size, camera);
        EXPECT_NEAR(ray.direction.length(), 1.0f, 1e-5f);
        // Dividing by -z stretches the ray to the plane one unit ahead, where z is -1 and x and y
        // can be read as slopes, whatever the field of view.
        expectNear(ray.direction / -ray.direction.z, {c.slope.x, c.slope.y, -1.0f}, 1e-3f);
    }
}

TEST_F(SelectionSystemTest, DegenerateViewsAndPointsGiveTheZeroRay)
{
    Camera* camera = scene.createEntity("View")->addComponent<Camera>();
    // Each row must give a ray whose origin and direction are both zero, which the raycasts treat
    // as no pick. NaN needs a row of its own because it compares false with everything, so a plain
    // size <= 0 check would let it through.
    const struct {
        const char* what;
        Vector2 point;
        Vector2 size;
        Camera* camera;
    } cases[] = {
        {"no camera", {10, 10}, {100, 100}, nullptr},
        {"zero width", {10, 10}, {0, 100}, camera},
        {"zero height", {10, 10}, {100, 0}, camera},
        {"negative width", {10, 10}, {-100, 100}, camera},
        {"NaN width", {10, 10}, {kNaN, 100}, camera},
        {"NaN height", {10, 10}, {100, kNaN}, camera},
        {"NaN point", {kNaN, 10}, {100, 100}, camera},
        {"infinite point", {std::numeric_limits<float>::infinity(), 10}, {100, 100}, camera},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ray ray = SelectionSystem::screenPointToRay(c.point, c.size, c.camera);
        EXPECT_EQ(ray.origin, Vector3::Zero);
        EXPECT_EQ(ray.direction, Vector3::Zero);
    }
}

TEST_F(SelectionSystemTest, SlabTestReportsTheEntryDistance)
{
    // The faces lie at -1 and 1 on each axis, so a ray from z = 5 enters after 4. A ray that
    // starts inside reports 0 rather than a negative entry or the distance to the exit.
    const AABB box {{-1, -1, -1}, {1, 1, 1}};
    // An axis with a slope below 1e-8 is not divided by; the origin must simply lie within the
    // slab, so x = 0.99 passes and x = 1.01 fails. At exactly 1e-8 the division is done: from x =
    // -2 to the face at -1 is 1 / 1e-8. The direction is not normalised, so the distance counts in
    // multiples of its length.
    const struct {
        const char* what;
        Ray ray;
        bool hit;
        float distance;
    } cases[] = {
        {"from outside", {{0, 0, 5}, {0, 0, -1}}, true, 4.0f},
        {"from inside", {{0.5f, 0, 0}, {0, 0, -1}}, true, 0.0f},
        {"box behind the origin", {{0, 0, 5}, {0, 0, 1}}, false, 0.0f},
        {"beside the box", {{2, 0, 5}, {0, 0, -1}}, false, 0.0f},
        {"parallel axis inside the slab", {{0.99f, 0, 5}, {0, 0, -1}}, true, 4.0f},
        {"parallel axis outside the slab", {{1.01f, 0, 5}, {0, 0, -1}}, false, 0.0f},
        {"a slope just below the parallel limit counts as parallel", {{-2, 0, 0}, {0.99e-8f, 0, 0}}, false,
            0.0f},
        {"a slope at the parallel limit reaches the box", {{-2, 0, 0}, {1e-8f, 0, 0}}, true, 1.0f / 1e-8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The negative start value shows that a hit really writes the distance. After a miss the
        // value is not compared.
        float distance = -1.0f;
        EXPECT_EQ(SelectionSystem::rayIntersectsAABB(c.ray, box, distance), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(distance, c.distance);
        }
    }
    float distance = 0.0f;
    const AABB broken {{kNaN, -1, -1}, {1, 1, 1}};
    // The slope of 0.1 on x sends the NaN face through the division instead of the parallel check,
    // and the result must still be a miss.
    EXPECT_FALSE(SelectionSystem::rayIntersectsAABB({{0, 0, 5}, {0.1f, 0, -1}}, broken, distance));
}

TEST_F(SelectionSystemTest, BoundsComeFromTheMeshElseAUnitCubeAtTheWorldPosition)
{
    EXPECT_EQ(SelectionSystem::getEntityBounds(nullptr), (AABB {}));

    // A cube of side 2, turned 45 degrees about Y. Its footprint reaches sqrt(2), about 1.414,
    // from the centre, so the box runs from 8.586 to 11.414 on x, while y keeps its extent of 1.
    Entity* parent = cube("Parent", {10, 0, 0}, {2, 2, 2});
    parent->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Vector3::UnitY, 0.7853982f));
    const AABB box = SelectionSystem::getEntityBounds(parent);
    const float reach = std::sqrt(2.0f); // half-diagonal of a 2-unit square
    expectNear(box.min, {10 - reach, -1, -reach}, 1e-4f);
    expectNear(box.max, {10 + reach, 1, reach}, 1e-4f);

    Entity* lamp = bare("Lamp", {1, 0, 0});
    lamp->addComponent<Light>();
    lamp->getTransform()->setParent(parent->getTransform(), false);
    // The lamp sits at about (11.414, 0, -1.414) once the parent has scaled, turned and moved it.
    // Its box follows that position but keeps half extents of 0.5, free of the parent's scale and
    // rotation.
    const Vector3 world = parent->getTransform()->getWorldMatrix().transformPoint({1, 0, 0});
    const AABB unit = SelectionSystem::getEntityBounds(lamp);
    expectNear(unit.min, world - Vector3(0.5f, 0.5f, 0.5f), 1e-5f);
    expectNear(unit.max, world + Vector3(0.5f, 0.5f, 0.5f), 1e-5f);

    // A mesh with no vertices has no box of its own.
    Entity* empty = bare("Empty", {0, 3, 0});
    empty->addComponent<MeshRenderer>()->setMesh(std::make_shared<Mesh>());
    EXPECT_EQ(SelectionSystem::getEntityBounds(empty), (AABB {{-0.5f, 2.5f, -0.5f}, {0.5f, 3.5f, 0.5f}}));
}

TEST_F(SelectionSystemTest, TrianglesDecideInsideTheBounds)
{
    Entity* half = bare("Half", {});
    half->addComponent<MeshRenderer>()->setMesh(halfSquare());
    Entity* behind = cube("Behind", {0.75f, 0.75f, -5});

    RaycastHit hit;
    // At (0.25, 0.25) the coordinates sum to 0.5, inside the edge x + y = 1. At (0.75, 0.75) they
    // sum to 1.5: off the triangle, yet still in the box that the fourth vertex widens.
    ASSERT_TRUE(SelectionSystem::raycastEntity(downZ(0.25f, 0.25f), half, hit));
    EXPECT_FLOAT_EQ(hit.distance, 10.0f);
    expectNear(hit.point, {0.25f, 0.25f, 0.0f}, 1e-6f);
    EXPECT_EQ(hit.entity, half);

    // Inside the box but off the triangle: no hit, and the cube behind wins.
    EXPECT_FALSE(SelectionSystem::raycastEntity(downZ(0.75f, 0.75f), half, hit));
    // The half square has the nearer box, at 10. If the bounds alone decided, it would win over
    // the cube, whose front face is 14.5 away.
    const RaycastHit picked = SelectionSystem::raycastAll(downZ(0.75f, 0.75f), {half, behind});
    EXPECT_EQ(picked.entity, behind);
    EXPECT_FLOAT_EQ(picked.distance, 14.5f);

    // Back faces count too.
    ASSERT_TRUE(SelectionSystem::raycastEntity({{0.25f, 0.25f, -3}, {0, 0, 1}}, half, hit));
    EXPECT_FLOAT_EQ(hit.distance, 3.0f);
}

TEST_F(SelectionSystemTest, TriangleLimitAndBadIndicesFallBackAsSpecified)
{
    // The ray at (0.75, 0.75) passes through the box but beside the triangle, so a hit means that
    // the bounds answered and a miss means that the triangles did. 600002 indices make 200,000
    // triangles with two left over; one more index makes 200,001 and crosses the limit.
    const struct {
        const char* what;
        std::shared_ptr<Mesh> mesh;
        bool hit;
        float distance;
    } cases[] = {
        {"200,000 triangles are tested", halfSquare(600002), false, 0.0f},
        {"200,001 triangles are picked by the bounds", halfSquare(600003), true, 10.0f},
        {"no indices are picked by the bounds", halfSquare(0), true, 10.0f},
        {"indices past the vertices are skipped",
            [] {
                auto mesh = halfSquare();
                // Index 9 is past the four vertices, so the first triangle is skipped. The second
                // is still tested and missed, which shows that a bad index does not make the pick
                // fall back to the bounds.
                mesh->setIndices({0, 1, 9, 0, 1, 2});
                return mesh;
            }(),
            false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Entity* e = bare(c.what, {});
        e->addComponent<MeshRenderer>()->setMesh(c.mesh);
        RaycastHit hit;
        EXPECT_EQ(SelectionSystem::raycastEntity(downZ(0.75f, 0.75f), e, hit), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(hit.distance, c.distance);
        }
        scene.destroyEntity(e);
    }
}

TEST_F(SelectionSystemTest, SingularFrameTestsLocalCoordinatesAsWorld)
{
    // Scaled to nothing: the world box shrinks to the position, the triangles
    // are tested where they sit in local space.
    Entity* flat = cube("Flat", {5, 0, 0}, {0, 0, 0});
    RaycastHit hit;
    // The ray passes through the shrunken box at x = 5, then meets the cube where it lies in local
    // space, with its face at x = 0.5: 10 - 0.5 = 9.5.
    ASSERT_TRUE(SelectionSystem::raycastEntity({{10, 0, 0}, {-1, 0, 0}}, flat, hit));
    EXPECT_FLOAT_EQ(hit.distance, 9.5f);
    // This ray also meets the box at x = 5, but in local coordinates it runs well outside the
    // cube's half unit, so it misses.
    EXPECT_FALSE(SelectionSystem::raycastEntity({{5, 0, 10}, {0, 0, -1}}, flat, hit));

    // Around the singular limit of 1e-8 on the determinant (scale cubed).
    const struct {
        float scale;
        float distance;
    } cases[] = {
        {0.002f, 9.5f}, // 8e-9: local coordinates
        {0.0022f, 5.0f - 0.0011f}, // 1.06e-8: inverted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        Entity* tiny = cube("Tiny", {5, 0, 0}, {c.scale, c.scale, c.scale});
        ASSERT_TRUE(SelectionSystem::raycastEntity({{10, 0, 0}, {-1, 0, 0}}, tiny, hit));
        // The two paths give answers about 4.5 apart: 9.5 with local coordinates, and 4.9989 when
        // the frame is inverted and the face lies at x = 5.0011. A wrong branch cannot hide within
        // the tolerance.
        EXPECT_NEAR(hit.distance, c.distance, 1e-5f);
    }
}

TEST_F(SelectionSystemTest, OriginInsideBoundsWithoutTrianglesIsDistanceZero)
{
    // Its unit box spans z from 9.7 to 10.7 and so contains the ray's origin at z = 10. With no
    // triangles to consult, the hit is the origin itself.
    Entity* marker = bare("Marker", {0, 0, 10.2f});
    RaycastHit hit;
    ASSERT_TRUE(SelectionSystem::raycastEntity(downZ(), marker, hit));
    EXPECT_EQ(hit.distance, 0.0f);
    EXPECT_EQ(hit.point, downZ().origin);
}

TEST_F(SelectionSystemTest, SkippedCandidatesNeverWin)
{
    // Each blocker stands in front of this target and would win at 9.5 if it were not skipped, so
    // finding the target at 14.5 proves the skip.
    Entity* target = cube("Target", {0, 0, -5});
    // The name rows depend on the exact name. Each is created once in this scene, so no suffix is
    // added that would stop it from matching.
    const struct {
        const char* what;
        std::function<Entity*()> make;
    } cases[] = {
        {"null", [] { return nullptr; }},
        {"inactive",
            [&] {
                Entity* e = cube("Off", {});
                e->setActive(false);
                return e;
            }},
        {"inactive parent",
            [&] {
                // The child itself stays active, so this row passes only if the parents' state is
                // taken into account.
                Entity* p = bare("Off Parent", {});
                p->setActive(false);
                Entity* e = cube("Child", {});
                e->getTransform()->setParent(p->getTransform(), false);
                return e;
            }},
        {"editor only",
            [&] {
                Entity* e = cube("Helper", {});
                e->setEditorOnly(true);
                return e;
            }},
        {"named Main Camera", [&] { return cube("Main Camera", {}); }},
        {"named Editor Gizmo", [&] { return cube("Editor Gizmo", {}); }},
        {"named Directional Light", [&] { return cube("Directional Light", {}); }},
        {"with a camera",
            [&] {
                Entity* e = cube("Cam Cube", {});
                e->addComponent<Camera>();
                return e;
            }},
        {"light without a mesh renderer",
            [&] {
                Entity* e = bare("Bulb", {});
                e->addComponent<Light>();
                return e;
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The blocker is built when its row runs. Earlier ones stay in the scene without harm,
        // because raycastAll looks at the list it is given.
        Entity* blocker = c.make();
        const RaycastHit hit = SelectionSystem::raycastAll(downZ(), {blocker, target});
        EXPECT_EQ(hit.entity, target);
        EXPECT_FLOAT_EQ(hit.distance, 14.5f);
    }

    // A light that carries a mesh renderer is picked by its mesh.
    Entity* lamp = cube("Lamp", {});
    lamp->addComponent<Light>();
    const RaycastHit hit = SelectionSystem::raycastAll(downZ(), {target, lamp});
    EXPECT_EQ(hit.entity, lamp);
    EXPECT_FLOAT_EQ(hit.distance, 9.5f);
}

TEST_F(SelectionSystemTest, EarlierCandidateWinsATie)
{
    Entity* a = cube("A", {});
    Entity* b = cube("B", {});
    Entity* far = cube("Far", {0, 0, -3});
    // A and B share a front face at distance 9.5, while Far is at 12.5. A later candidate must be
    // strictly nearer to take over, so the list order decides between A and B.
    EXPECT_EQ(SelectionSystem::raycastAll(downZ(), {far, a, b}).entity, a);
    EXPECT_EQ(SelectionSystem::raycastAll(downZ(), {b, far, a}).entity, b);

    const RaycastHit none = SelectionSystem::raycastAll(downZ(5, 5), {a, b, far});
    EXPECT_FALSE(none.hit);
    EXPECT_EQ(none.entity, nullptr);
    // Without a hit the distance stays at the largest finite float, the start value that any real
    // hit undercuts.
    EXPECT_EQ(none.distance, 3.4028235e38f);
}

TEST_F(SelectionSystemTest, ZeroRayPicksNothing)
{
    // An entity without a mesh whose unit box holds the world origin.
    Entity* marker = bare("Marker", {});
    Entity* block = cube("Block", {});
    Camera* camera = scene.createEntity("View")->addComponent<Camera>();
    for (const Vector2 size : {Vector2(0, 720), Vector2(-1280, 720), Vector2(kNaN, 720)}) {
        SCOPED_TRACE(testing::Message() << size.x);
        // A zero ray starts at the world origin, inside both boxes. With no slope on any axis the
        // slab test alone would report a hit at distance 0, so the ray must be refused for its
        // missing direction.
        const Ray ray = SelectionSystem::screenPointToRay({640, 360}, size, camera);
        EXPECT_FALSE(SelectionSystem::raycastAll(ray, {marker, block}).hit);
    }
    RaycastHit hit;
    // The origin is inside the block here as well, so the NaN in the direction is what has to
    // cause the miss.
    EXPECT_FALSE(SelectionSystem::raycastEntity({{0, 0, 0}, {kNaN, 0, -1}}, block, hit));
}

} // namespace
