/*
 * Places static boxes, spheres, capsules and a mesh quad in small worlds and checks what rays,
 * sweeps and overlap tests report about them. Each test builds its own BackendWorld, so no bodies
 * carry over. The helpers tag a body with a userData number, and the hits are matched to bodies
 * through it. Ray and sweep distances come back as a fraction of the motion vector, so the checks
 * multiply by its length to get units. Where several hits are collected, the order is checked too,
 * except for the plain overlap test.
 */
#include "Physics/Backend/BackendWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Solvarin::PhysicsBackend;

namespace {

// The box spans position plus and minus half on each axis, so a centre at y -0.5 with a half
// height of 0.5 puts the top at y 0.
BodySettings staticBox(Vec3 position, Vec3 half, uint64_t userData)
{
    BodySettings s;
    s.position = position;
    s.halfExtents = half;
    s.convexRadius = 0.01f;
    s.motionType = MotionType::Static;
    s.layer = NonMovingLayer;
    s.userData = userData;
    return s;
}

// The half extents are left at their default because the shape given here describes the body; the
// other settings come from staticBox.
BodySettings staticShape(ShapeRef shape, Vec3 position, uint64_t userData)
{
    BodySettings s = staticBox(position, {}, userData);
    s.shape = std::move(shape);
    return s;
}

// One quad facing +Y at height 0, spanning -5..5 on x and z.
ShapeRef floorQuad()
{
    // The winding decides the facing: for 0, 2, 1 the cross product of the edges (10, 0, 10) and
    // (10, 0, 0) points to +Y. Swapping two indices would turn a triangle over and exchange its
    // front and back in the mesh test.
    return Shape::triangleMesh({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {0, 2, 1, 0, 3, 2}).shape;
}

// Returns true to keep a body and false to hide it. The context must point to a live uint64_t for
// as long as the filter is used.
bool rejectUserData(void* context, const BodyView& body)
{
    return body.userData != *static_cast<uint64_t*>(context);
}

QueryShape sphere(float radius)
{
    QueryShape s;
    s.kind = QueryShape::Kind::Sphere;
    s.radius = radius;
    return s;
}

TEST(BackendQueries, RayOntoFloorFromAbove)
{
    BackendWorld world(WorldSettings {});
    world.createBody(staticBox({0, -0.5f, 0}, {10, 0.5f, 10}, 1), false);
    const std::optional<QueryHit> hit = world.rayClosest({0, 10, 0}, {0, -20, 0}, {});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->userData, 1u);
    EXPECT_NEAR(hit->fraction * 20.0f, 10.0f, 1e-3f);
    EXPECT_NEAR(hit->normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(hit->point.y, 0.0f, 1e-3f);
}

TEST(BackendQueries, ConvexShapesAreSolidForRaysStartingInside)
{
    BackendWorld world(WorldSettings {});
    world.createBody(staticBox({0, 0, 0}, {1, 1, 1}, 1), false);
    world.createBody(staticShape(Shape::sphere(0.5f).shape, {0, 0, -4}, 2), false);
    world.createBody(staticShape(Shape::capsule(0.5f, 0.5f).shape, {0, 0, -8}, 3), false);

    for (const float z : {0.0f, -4.0f, -8.0f}) {
        SCOPED_TRACE(z);
        const std::optional<QueryHit> hit = world.rayClosest({0, 0.1f, z + 0.1f}, {0, 0, -20}, {});
        ASSERT_TRUE(hit);
        // A start inside a solid gives exactly zero, and the reported point is the start itself.
        EXPECT_EQ(hit->fraction, 0.0f);
        EXPECT_NEAR(hit->point.z, z + 0.1f, 1e-6f);
    }
    std::vector<QueryHit> hits;
    // From z 0.5 the ray starts inside the box, then enters the sphere near z -3.5 (fraction about
    // 0.2) and the capsule near z -7.5 (about 0.4), so the hits must come nearest first.
    world.rayAll({0, 0.1f, 0.5f}, {0, 0, -20}, {}, hits);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].userData, 1u);
    EXPECT_EQ(hits[0].fraction, 0.0f);
    EXPECT_EQ(hits[1].userData, 2u);
    EXPECT_EQ(hits[2].userData, 3u);
    EXPECT_LT(hits[1].fraction, hits[2].fraction);
}

TEST(BackendQueries, RaysMeetBoxesExactly)
{
    // A plain box, a box turned 45 degrees about Y, and a box inside a compound beside its origin.
    BackendWorld world(WorldSettings {});
    world.createBody(staticBox({0, 1, 0}, {1, 1, 1}, 1), false);
    BodySettings turned = staticBox({10, 1, 0}, {1, 1, 1}, 2);
    // A quaternion holds the sine and cosine of half the angle, here 22.5 degrees.
    turned.rotation = {0.0f, 0.38268343f, 0.0f, 0.92387953f};
    world.createBody(turned, false);
    const ShapeRef child = Shape::box({1, 1, 1}, 0.05f).shape;
    // The child sits 1 below the body's origin at y 2, so its box is centred at y 1 and spans 0 to
    // 2, like the other two.
    world.createBody(staticShape(Shape::rotatedTranslated(child, {0, -1, 0}, {}).shape, {20, 2, 0}, 3), false);

    struct Case {
        const char* name;
        Vec3 origin, motion;
        uint64_t body;
        float fraction;
        Vec3 normal;
    };
    // Half the diagonal of the turned box is the square root of 2, so this is the x of its nearest
    // vertical edge. A start 2 before it with a motion of 4 hits at 0.5.
    const float diagonal = 10.0f - std::sqrt(2.0f);
    // A start inside takes the normal of the nearest face, whatever way the ray goes: at y 1.9 the
    // top is 0.1 away and the closest side 0.5, so the normal is +Y although the ray points down.
    const Case cases[] = {
        {"face from the side", {-3, 1, 0.5f}, {4, 0, 0}, 1, 0.5f, {-1, 0, 0}},
        {"a few millimetres before a face", {0.5f, 1, 1.004f}, {0, 0, -1}, 1, 0.004f, {0, 0, 1}},
        {"on the face, moving in", {0.5f, 2, 0.5f}, {0, -1, 0}, 1, 0.0f, {0, 1, 0}},
        {"turned box at its edge", {diagonal - 2, 1, 0}, {4, 0, 0}, 2, 0.5f, {-0.70710677f, 0, -0.70710677f}},
        {"compound child from above", {20.5f, 5, 0}, {0, -10, 0}, 3, 0.3f, {0, 1, 0}},
        {"inside the compound child, nearest face up", {20.5f, 1.9f, 0}, {0, -10, 0}, 3, 0.0f, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QueryHit> hit = world.rayClosest(c.origin, c.motion, {});
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->userData, c.body);
        EXPECT_NEAR(hit->fraction, c.fraction, 1e-5f);
        EXPECT_NEAR(hit->normal.x, c.normal.x, 1e-5f);
        EXPECT_NEAR(hit->normal.y, c.normal.y, 1e-5f);
        EXPECT_NEAR(hit->normal.z, c.normal.z, 1e-5f);
        std::vector<QueryHit> hits;
        world.rayAll(c.origin, c.motion, {}, hits);
        ASSERT_FALSE(hits.empty());
        // The first of all hits must agree with the closest-ray answer.
        EXPECT_EQ(hits.front().userData, c.body);
        EXPECT_NEAR(hits.front().fraction, c.fraction, 1e-5f);
    }

    // Long rays passing just beside a box, or leaving a face, meet nothing.
    const Case misses[] = {
        {"500 m past a corner", {1.002f, 0, -1}, {0, 400, 300}, 0, 0, {}},
        {"leaving the top face", {0.5f, 2.0f, 0.5f}, {30, 400, 20}, 0, 0, {}},
        {"level with the top face", {-3, 2.001f, 0}, {500, 0, 0}, 0, 0, {}},
    };
    // Only origin and motion matter here. Starting on the top face and moving out is a miss, while
    // the same start moving in was a hit at fraction 0.
    for (const Case& c : misses) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(world.rayClosest(c.origin, c.motion, {}));
        std::vector<QueryHit> hits;
        world.rayAll(c.origin, c.motion, {}, hits);
        EXPECT_TRUE(hits.empty());
    }
}

TEST(BackendQueries, MeshBackFacesOnlyForTheClosestRay)
{
    BackendWorld world(WorldSettings {});
    world.createBody(staticShape(floorQuad(), {0, 0, 0}, 7), false);
    // From below: the back face.
    const std::optional<QueryHit> back = world.rayClosest({1, -1, -2}, {0, 2, 0}, {});
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->fraction, 0.5f, 1e-5f);
    std::vector<QueryHit> hits;
    // The normal stays the triangle's own +Y and is not turned towards the ray that came from
    // below.
    EXPECT_NEAR(back->normal.y, 1.0f, 1e-5f);
    world.rayAll({1, -1, -2}, {0, 2, 0}, {}, hits);
    EXPECT_TRUE(hits.empty());
    world.rayAll({1, 1, -2}, {0, -2, 0}, {}, hits);
    // The point x 1, z -2 lies off the diagonal shared by the two triangles, so just one of them
    // is hit.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].normal.y, 1.0f, 1e-5f);
}

TEST(BackendQueries, FilterHidesBodiesFromEveryQuery)
{
    BackendWorld world(WorldSettings {});
    world.createBody(staticBox({0, 0, -3}, {1, 1, 1}, 1), false);
    world.createBody(staticBox({0, 0, -6}, {1, 1, 1}, 2), false);
    uint64_t rejected = 1;
    const QueryFilter filter {rejectUserData, &rejected};

    const std::optional<QueryHit> ray = world.rayClosest({0, 0, 0}, {0, 0, -10}, filter);
    ASSERT_TRUE(ray);
    EXPECT_EQ(ray->userData, 2u);
    const std::optional<QueryHit> sweep = world.castShapeClosest(sphere(0.5f), {0, 0, 0}, {}, {0, 0, -10}, filter);
    ASSERT_TRUE(sweep);
    EXPECT_EQ(sweep->userData, 2u);
    std::vector<QueryHit> hits;
    // The sphere of radius 5 reaches both boxes, so the single hit is due to the filter.
    world.collideShape(sphere(5.0f), {0, 0, -4}, {}, filter, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].userData, 2u);
    // Also a start inside a rejected body is no hit.
    EXPECT_FALSE(world.rayClosest({0, 0, -3}, {0, 1, 0}, filter));
}

TEST(BackendQueries, SweepsReportDistanceNormalAndStartOverlapsDeepestFirst)
{
    BackendWorld world(WorldSettings {});
    world.createBody(staticBox({0, -0.5f, 0}, {10, 0.5f, 10}, 1), false);
    const std::optional<QueryHit> down = world.castShapeClosest(sphere(0.5f), {0, 5, 0}, {}, {0, -10, 0}, {});
    ASSERT_TRUE(down);
    // The sphere's centre stops 0.5 above the floor, after 4.5 of the 10 units.
    EXPECT_NEAR(down->fraction * 10.0f, 4.5f, 2e-3f);
    EXPECT_NEAR(down->normal.y, 1.0f, 1e-3f);
    EXPECT_NEAR(down->point.y, 0.0f, 2e-3f);

    QueryShape capsule;
    capsule.kind = QueryShape::Kind::Capsule;
    capsule.radius = 0.5f;
    capsule.halfHeight = 0.5f;
    const std::optional<QueryHit> capsuleDown = world.castShapeClosest(capsule, {0, 5, 0}, {}, {0, -10, 0}, {});
    ASSERT_TRUE(capsuleDown);
    // Half height plus radius puts the capsule's lower end 1 below its centre, so it travels 4.
    EXPECT_NEAR(capsuleDown->fraction * 10.0f, 4.0f, 2e-3f);

    // Two more boxes around the start: the sphere sinks 0.3 into one, 0.1 into the other.
    world.createBody(staticBox({0, 3, 0.7f}, {1, 1, 0.5f}, 2), false);
    world.createBody(staticBox({0, 3, -0.9f}, {1, 1, 0.5f}, 3), false);
    // The near faces lie at z 0.2 and z -0.4, which a radius of 0.5 passes by 0.3 and 0.1.
    const std::optional<QueryHit> inside = world.castShapeClosest(sphere(0.5f), {0, 3, 0}, {}, {0, -10, 0}, {});
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->fraction, 0.0f);
    EXPECT_EQ(inside->userData, 2u);
    std::vector<QueryHit> hits;
    world.castShapeAll(sphere(0.5f), {0, 3, 0}, {}, {0, -10, 0}, {}, hits);
    // Both start overlaps precede the floor, and depth decides between them. The floor is met
    // after 2.5 units, from y 3 down to 0.5.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].userData, 2u);
    EXPECT_NEAR(hits[0].penetrationDepth, 0.3f, 1e-2f);
    EXPECT_NEAR(hits[0].normal.z, -1.0f, 1e-3f);
    EXPECT_EQ(hits[1].userData, 3u);
    EXPECT_EQ(hits[2].userData, 1u);
    EXPECT_NEAR(hits[2].fraction * 10.0f, 2.5f, 2e-3f);
}

TEST(BackendQueries, CollideShapeGivesOneHitPerBodyPart)
{
    BackendWorld world(WorldSettings {});
    world.createBody(staticBox({0, -0.5f, 0}, {10, 0.5f, 10}, 1), false);
    world.createBody(staticShape(floorQuad(), {0, 0.2f, 0}, 2), false);
    std::vector<QueryHit> hits;
    world.collideShape(sphere(0.5f), {0, 0.3f, 0}, {}, {}, hits);
    ASSERT_EQ(hits.size(), 3u); // the box and both triangles of the quad
    int box = 0;
    // Looks the box up by userData, so the test does not depend on the order of overlap hits. Its
    // depth is 0.2 because the sphere's lowest point is 0.3 - 0.5 = -0.2 and the box top is at 0.
    for (const QueryHit& hit : hits) {
        if (hit.userData == 1u) {
            ++box;
            EXPECT_NEAR(hit.penetrationDepth, 0.2f, 1e-3f);
            EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
        }
    }
    EXPECT_EQ(box, 1);
    hits.clear();
    world.collideShape(sphere(0.5f), {0, 3, 0}, {}, {}, hits);
    EXPECT_TRUE(hits.empty());
}

} // namespace
