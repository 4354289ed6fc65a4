/*
 * Checks the collision shapes and how bodies made from them behave in a running world: resting
 * height, volume, mesh cleaning, sensors, kinematic pushing, validation and contact geometry.
 * Shape factories return a result holding either a shape or an error, and the shape goes into body
 * settings that a world turns into a body. Most worlds use the shared floor, whose top lies at y =
 * 0, so an expected height is simply the distance from a body's origin down to its lowest point.
 * The helpers advance time in fixed updates of 1/60 second.
 */
#include "Physics/Backend/BackendWorld.h"
#include "Physics/Backend/ContactListener.h"
#include "Physics/Backend/Shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Solvarin::PhysicsBackend;

namespace {

// The top face lies at -0.5 + 0.5 = 0. User data 1 marks the floor, and the tests use it to find
// out which side of a pair is the floor.
BodySettings floorBody()
{
    BodySettings s;
    s.shape = Shape::box({20, 0.5f, 20}, 0.05f).shape;
    s.position = {0, -0.5f, 0};
    s.motionType = MotionType::Static;
    s.layer = NonMovingLayer;
    s.friction = 0.5f;
    s.userData = 1;
    return s;
}

// The shape reference is taken by value and moved into the settings, so a caller may pass a
// temporary or keep its own reference to share.
BodySettings dynamicBody(ShapeRef shape, Vec3 position, uint64_t userData)
{
    BodySettings s;
    s.shape = std::move(shape);
    s.position = position;
    s.motionType = MotionType::Dynamic;
    s.layer = MovingLayer;
    s.friction = 0.5f;
    s.userData = userData;
    return s;
}

// A count of 60 is one second of simulated time.
void step(BackendWorld& world, int count)
{
    for (int i = 0; i < count; ++i) {
        world.update(1.0f / 60.0f);
    }
}

// The three low bits of i choose the sign on x, y and z, which gives the eight corners. For i = 5,
// binary 101, the corner is +x, -y, +z.
std::vector<Vec3> cubePoints(float half, Vec3 offset = {})
{
    std::vector<Vec3> points;
    for (int i = 0; i < 8; ++i) {
        points.push_back({offset.x + ((i & 1) ? half : -half), offset.y + ((i & 2) ? half : -half),
            offset.z + ((i & 4) ? half : -half)});
    }
    return points;
}

// Keeps the whole event next to its kind, because these tests also read normals, points and
// depths.
struct Recorder : ContactListener {
    std::vector<std::pair<char, ContactEvent>> events;
    void onContactAdded(const ContactEvent& e) override { events.push_back({'+', e}); }
    void onContactPersisted(const ContactEvent& e) override { events.push_back({'=', e}); }
    void onContactRemoved(const ContactEvent& e) override { events.push_back({'-', e}); }
};

} // namespace

TEST(BackendShape, EveryConvexShapeComesToRestOnItsLowestPoint)
{
    // Four corners form the base at y = -0.25, and two more at y = 0.25 stand over its +z edge,
    // which makes a ramp.
    std::vector<Vec3> wedge {{-0.5f, -0.25f, -0.5f}, {0.5f, -0.25f, -0.5f}, {-0.5f, -0.25f, 0.5f},
        {0.5f, -0.25f, 0.5f}, {-0.5f, 0.25f, 0.5f}, {0.5f, 0.25f, 0.5f}};
    // restY is the height of the body's origin, not of its centre of mass. The off-centre hull has
    // its lowest points at 0.5 above its origin, so it rests with the origin at -0.5, under the
    // floor's surface. The box with a lowered centre of mass still rests at 0.5. The capsule is
    // turned 90 degrees about z, so just its radius of 0.25 counts.
    struct Case {
        const char* name;
        ShapeResult shape;
        float restY;
    };
    Case cases[] = {
        {"box", Shape::box({0.5f, 0.5f, 0.5f}, 0.05f), 0.5f},
        {"sphere", Shape::sphere(0.5f), 0.5f},
        {"lying capsule",
            Shape::rotatedTranslated(
                Shape::capsule(0.5f, 0.25f).shape, {}, {0, 0, std::sin(0.785398f), std::cos(0.785398f)}),
            0.25f},
        {"hull", Shape::convexHull(cubePoints(0.5f), 0.05f), 0.5f},
        {"off-centre hull", Shape::convexHull(cubePoints(0.5f, {0, 1, 0}), 0.05f), -0.5f},
        {"wedge", Shape::convexHull(wedge, 0.05f), 0.25f},
        {"offset centre of mass", Shape::offsetCenterOfMass(Shape::box({0.5f, 0.5f, 0.5f}, 0.05f).shape, {0, -0.2f, 0}),
            0.5f},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops before a missing shape is used and prints the factory's error with the case name.
        ASSERT_TRUE(c.shape.shape) << c.shape.error;
        WorldSettings settings;
        settings.multipointConvexContacts = true;
        BackendWorld world(settings);
        world.createBody(floorBody(), false);
        const BodyId id = *world.createBody(dynamicBody(c.shape.shape, {0, 3, 0}, 2), true);
        // Four seconds, enough to fall from y = 3 and settle within the tolerance.
        step(world, 240);
        const BodyState state = world.state(id);
        EXPECT_NEAR(state.position.y, c.restY, 0.03f);
        EXPECT_NEAR(state.position.x, 0.0f, 0.02f);
        // Flat-sided shapes stay upright: the body's up axis points up. Round ones may roll.
        const Quat q = state.rotation;
        // Building a std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        if (c.name != std::string("sphere") && c.name != std::string("lying capsule")) {
            // This is the y component of the rotated up axis: 1 when upright, 0 when lying on a
            // side. The limit of 0.999 allows a tilt of about 2.5 degrees.
            EXPECT_GT(1.0f - 2.0f * (q.x * q.x + q.z * q.z), 0.999f);
        }
    }
}

TEST(BackendShape, HullsKnowTheirVolumeCentreAndRadius)
{
    // A cube of side 2 centred at x = 2. Volume and centre refer to the full cube, although the
    // points are stored shrunk by the radius.
    const ShapeResult hull = Shape::convexHull(cubePoints(1.0f, {2, 0, 0}), 0.05f);
    ASSERT_TRUE(hull.shape);
    EXPECT_NEAR(hull.shape->volume(), 8.0f, 1e-3f);
    EXPECT_NEAR(hull.shape->centerOfMass().x, 2.0f, 1e-4f);
    EXPECT_NEAR(hull.shape->convexRadius(), 0.05f, 1e-6f);
    // Shrunk inside by the radius so the rounded surface lies on the points.
    for (const Vec3& p : hull.shape->hullPoints()) {
        // 1 - 0.05 = 0.95. Leaving the points unshrunk would make the body stand out by the radius
        // on every side.
        EXPECT_NEAR(std::fabs(p.y), 0.95f, 1e-4f);
    }
    // Four points in one plane enclose no volume, and three points can't form a solid at all. Both
    // must yield an empty shape.
    std::vector<Vec3> flat {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    EXPECT_FALSE(Shape::convexHull(flat, 0.0f).shape);
    EXPECT_FALSE(Shape::convexHull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.0f).shape);

    // Doubling one axis doubles the volume, 8 to 16.
    const ShapeResult scaled = Shape::convexHull(cubePoints(1.0f), 0.0f).shape->scaled({2, 1, 1});
    ASSERT_TRUE(scaled.shape);
    EXPECT_NEAR(scaled.shape->volume(), 16.0f, 1e-3f);
}

TEST(BackendShape, TriangleMeshesCleanUpAndCountWhatTheyDrop)
{
    // The fifth vertex repeats the first. An index triple using both looks valid by number but has
    // no area.
    const std::vector<Vec3> vertices {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}, {-10, 0, -10}};
    // Two good triangles, then: a repeated index, a rotated duplicate, an index out of
    // range and a triangle of two coincident corners.
    const std::vector<uint32_t> indices {0, 2, 1, 0, 3, 2, 0, 0, 1, 2, 1, 0, 0, 1, 9, 0, 4, 2};
    uint32_t removed = 0;
    // Dropped triangles are counted through the pointer, and the mesh is still built from the two
    // that remain. In the call further down, where no triangle survives, the result is empty.
    const ShapeResult mesh = Shape::triangleMesh(vertices, indices, &removed);
    ASSERT_TRUE(mesh.shape) << mesh.error;
    EXPECT_EQ(removed, 4u);
    EXPECT_EQ(mesh.shape->triangleCount(), 2u);
    EXPECT_FALSE(Shape::triangleMesh(vertices, {0, 0, 1}).shape);

    BackendWorld world(WorldSettings {});
    BodySettings ground;
    ground.shape = mesh.shape;
    ground.motionType = MotionType::Static;
    ground.layer = NonMovingLayer;
    world.createBody(ground, false);
    // Landing on the cleaned mesh shows that both kept triangles really collide: the box settles
    // half its height above y = 0.
    const BodyId box = *world.createBody(dynamicBody(Shape::box({0.5f, 0.5f, 0.5f}, 0.05f).shape, {0, 2, 0}, 2), true);
    step(world, 180);
    EXPECT_NEAR(world.state(box).position.y, 0.5f, 0.03f);
    // Meshes are for static bodies only.
    EXPECT_FALSE(world.createBody(dynamicBody(mesh.shape, {0, 5, 0}, 3), true));
    // A scaled mesh is a new shape over the same triangles.
    ASSERT_TRUE(mesh.shape->scaled({2, 1, 2}).shape);
}

TEST(BackendWorld, KinematicBodiesPushAndSensorsOnlyReport)
{
    BackendWorld world(WorldSettings {});
    Recorder recorder;
    world.setContactListener(&recorder);
    world.createBody(floorBody(), false);
    // Sets half extents and no shape, so the body is a plain box. It spans y from 1.5 to 2.5,
    // right in the path of the faller that starts at y = 4.
    BodySettings sensor;
    sensor.halfExtents = {1, 0.5f, 1};
    sensor.position = {5, 2, 0};
    sensor.motionType = MotionType::Static;
    sensor.layer = NonMovingLayer;
    sensor.sensor = true;
    sensor.userData = 7;
    world.createBody(sensor, false);
    const BodyId faller = *world.createBody(dynamicBody(Shape::box({0.5f, 0.5f, 0.5f}, 0.05f).shape, {5, 4, 0}, 2), true);
    const BodyId pushed = *world.createBody(dynamicBody(Shape::box({0.5f, 0.5f, 0.5f}, 0.05f).shape, {0, 0.5f, 0}, 3), true);
    BodySettings paddle;
    paddle.halfExtents = {0.5f, 0.5f, 0.5f};
    paddle.position = {-2, 0.6f, 0};
    paddle.motionType = MotionType::Kinematic;
    paddle.layer = MovingLayer;
    paddle.userData = 4;
    const BodyId kinematic = *world.createBody(paddle, false);
    for (int i = 0; i < 120; ++i) {
        // The pose is set before each update and moves 2/60 per step. Starting at x = -2, it
        // reaches -2 + 2 * 120/60 = 2 after the loop.
        world.setPose(kinematic, {-2.0f + 2.0f * float(i + 1) / 60.0f, 0.6f, 0}, {}, false);
        world.update(1.0f / 60.0f);
    }
    // The paddle's front face ends at x = 2.5, so a box pushed ahead of it must have left its
    // start at x = 0 far behind.
    EXPECT_GT(world.state(pushed).position.x, 1.0f);
    // A kinematic body stays exactly where it is put; pushing the box doesn't hold it back.
    EXPECT_NEAR(world.state(kinematic).position.x, 2.0f, 1e-5f);
    // The faller went through the sensor and lies on the floor.
    EXPECT_NEAR(world.state(faller).position.y, 0.5f, 0.03f);
    bool sensorSeen = false;
    bool kinematicMetStatic = false;
    for (const auto& [kind, e] : recorder.events) {
        const uint64_t a = e.userDataA;
        const uint64_t b = e.userDataB;
        // Both orders are tested because either body may be reported as A.
        sensorSeen |= kind == '+' && ((a == 7 && b == 2) || (a == 2 && b == 7));
        kinematicMetStatic |= (a == 4 && b == 1) || (a == 1 && b == 4);
    }
    EXPECT_TRUE(sensorSeen);
    EXPECT_FALSE(kinematicMetStatic);
}

TEST(BackendWorld, ValidatorCombineRulesAndVelocityLimitsArePerWorld)
{
    struct Case {
        const char* name;
        bool reject;
        float restitution;
    };
    for (const Case c : {Case {"accepted", false, 0.0f}, Case {"rejected", true, 0.0f}, Case {"bouncy", false, 1.0f}}) {
        SCOPED_TRACE(c.name);
        BackendWorld world(WorldSettings {});
        BodySettings ground = floorBody();
        ground.groupId = 5;
        ground.subGroupId = 0xF0;
        world.createBody(ground, false);
        // Neither body sets validateContacts, so the count below relies on the default settings
        // asking the validator.
        const BodyId box = *world.createBody(dynamicBody(Shape::sphere(0.5f).shape, {0, 3, 0}, 2), true);
        int validations = 0;
        world.setContactValidator([&](const BodyView& a, const BodyView& b) {
            ++validations;
            // The order of the pair isn't fixed, so the floor is found by its user data before its
            // group numbers are checked.
            const BodyView& g = a.userData == 1 ? a : b;
            EXPECT_EQ(g.groupId, 5u);
            EXPECT_EQ(g.subGroupId, 0xF0u);
            return !c.reject;
        });
        world.setCombineFunctions(nullptr, [&](const BodyView&, const BodyView&) { return c.restitution; });
        float highest = 0.0f;
        bool landed = false;
        for (int i = 0; i < 120; ++i) {
            world.update(1.0f / 60.0f);
            const float y = world.state(box).position.y;
            // The height is tracked only after the ball has first come near its resting height of
            // 0.5. Otherwise the drop height of 3 would count as a bounce.
            landed |= y < 0.7f;
            if (landed) {
                highest = std::max(highest, y);
            }
        }
        EXPECT_GT(validations, 0);
        if (c.reject) {
            // A refused contact doesn't hold the ball, so it falls on through the floor.
            EXPECT_LT(world.state(box).position.y, -5.0f);
        } else if (c.restitution > 0.0f) {
            EXPECT_GT(highest, 2.0f);
        } else {
            EXPECT_NEAR(world.state(box).position.y, 0.5f, 0.02f);
        }
    }

    WorldSettings weightless;
    weightless.gravity = {0, 0, 0};
    BackendWorld world(weightless);
    BodySettings fast = dynamicBody(Shape::sphere(0.5f).shape, {0, 0, 0}, 1);
    fast.maxLinearVelocity = 10.0f;
    fast.maxAngularVelocity = 2.0f;
    const BodyId id = *world.createBody(fast, true);
    // Both speeds are above the body's own limits. After one update the ball has moved 10/60,
    // about 0.167; without the limit it would be 1.67.
    world.setVelocity(id, {100, 0, 0}, {0, 50, 0});
    world.update(1.0f / 60.0f);
    // Clamped before the step moves it.
    EXPECT_NEAR(world.state(id).position.x, 10.0f / 60.0f, 1e-3f);
    EXPECT_NEAR(world.state(id).angularVelocity.y, 2.0f, 0.01f);
}

TEST(BackendWorld, ContactsCarryPointsNormalAndDepthOncePerPair)
{
    BackendWorld world(WorldSettings {});
    Recorder recorder;
    world.setContactListener(&recorder);
    world.createBody(floorBody(), false);
    // The box is shifted by +1 inside its shape while the body stands at x = -1, so the solid is
    // centred on x = 0. Contacts must use the shifted geometry and not the body's origin.
    const ShapeResult shifted = Shape::rotatedTranslated(Shape::box({1.5f, 0.25f, 0.25f}, 0.02f).shape, {1, 0, 0}, {});
    ASSERT_TRUE(shifted.shape);
    // The lower face starts 0.01 above the floor, so contact begins within a few updates.
    const BodyId id = *world.createBody(dynamicBody(shifted.shape, {-1, 0.26f, 0}, 2), true);
    step(world, 30);
    ASSERT_FALSE(recorder.events.empty());
    for (const auto& [kind, e] : recorder.events) {
        ASSERT_NE(kind, '-');
        const bool floorFirst = e.userDataA == 1;
        // The normal points from A to B, so it is up when the floor is A and down when the box is
        // A.
        EXPECT_NEAR(e.normal.y, floorFirst ? 1.0f : -1.0f, 1e-3f);
        // With the floor as A and the box sunk by 0.01, the points lie at y = 0 and y = -0.01, and
        // their difference is the depth. Swapping the bodies flips the sign.
        EXPECT_NEAR(e.pointOnA.y - e.pointOnB.y, floorFirst ? e.penetrationDepth : -e.penetrationDepth, 1e-4f);
    }
    // One contact per pair and update: added once, then persisted.
    EXPECT_EQ(recorder.events.front().first, '+');
    EXPECT_EQ(std::count_if(recorder.events.begin(), recorder.events.end(), [](const auto& e) { return e.first == '+'; }), 1);
    // With one event per update, 30 updates leave room for up to five without contact while the
    // box closes the gap.
    EXPECT_GE(recorder.events.size(), 25u);
    // Done after the checks, so the removal can't break the assertion that no '-' event was
    // recorded.
    world.destroyBody(id);
}
