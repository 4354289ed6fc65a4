/*
 * Checks the ray, swept-shape and overlap queries that modules run against a physics world,
 * including validation, visibility, ordering and buffer handling. The fixture places a floor with
 * its top at y = 0 and updates the world, and tests add boxes and flush again before they query.
 * Helpers build a valid ray or sphere record, which tests edit and, for the shape services,
 * convert with a rotation. Single casts answer 1 for a hit and 0 for a miss; list calls answer 1
 * when complete, even if empty, and 0 when the buffer is too short. Refused calls answer -1.
 */
#include "Modules/Services/Physics/ModulePhysicsQueries.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// The size is the full extent: the floor at y = -0.5 with height 1 has its top at 0. The physics
// world has to be flushed before queries can count on the new box.
Entity* addBox(Scene& scene, const std::string& name, Math::Vector3 position, Math::Vector3 size)
{
    Entity* e = scene.createEntity(name);
    e->getTransform()->setLocalPosition(position);
    e->addComponent<PhysicsCollider>()->setSize(size);
    return e;
}

// Zero-initialising leaves triggers excluded, no ignored entity and no shape extents; the full
// mask admits all 32 layers. The direction is passed on as given, since normalising it is the
// service's job.
SVPhysicsQuery ray(Math::Vector3 origin, Math::Vector3 direction, float distance)
{
    SVPhysicsQuery q {};
    q.size = sizeof q;
    q.kind = SV_PHYSICS_QUERY_RAY;
    q.origin[0] = origin.x, q.origin[1] = origin.y, q.origin[2] = origin.z;
    q.direction[0] = direction.x, q.direction[1] = direction.y, q.direction[2] = direction.z;
    q.maxDistance = distance;
    q.layerMask = ~0u;
    return q;
}

// Starts as a downward ray of length 20, so one record serves both as a sweep and, by its origin
// and radius, as an overlap. Box and capsule cases change the kind afterwards.
SVPhysicsQuery sphere(Math::Vector3 origin, float radius)
{
    SVPhysicsQuery q = ray(origin, {0, -1, 0}, 20);
    q.kind = SV_PHYSICS_QUERY_SPHERE;
    q.radius = radius;
    return q;
}

// Moves a query into the shape record, which adds a rotation stored as x, y, z, w. Values are
// copied unchecked, so a bad field reaches the service under test as it is.
SVShapeQuery shapeOf(const SVPhysicsQuery& q, SVQuaternion rotation)
{
    SVShapeQuery s {};
    // The record states its own size; a wrong size in the source query is not carried over.
    s.size = sizeof s;
    s.kind = q.kind;
    std::memcpy(s.halfExtents, q.halfExtents, sizeof s.halfExtents);
    s.radius = q.radius;
    s.height = q.height;
    std::memcpy(s.origin, q.origin, sizeof s.origin);
    std::memcpy(s.direction, q.direction, sizeof s.direction);
    s.rotation[0] = rotation.x, s.rotation[1] = rotation.y, s.rotation[2] = rotation.z,
    s.rotation[3] = rotation.w;
    s.maxDistance = q.maxDistance;
    s.layerMask = q.layerMask;
    s.ignoreEntity = q.ignoreEntity;
    s.includeTriggers = q.includeTriggers;
    return s;
}

// A floor whose top is y = 0 in the owner's scene, flushed into its world.
class ModulePhysicsQueriesTest : public testing::Test {
protected:
    // The members, floor included, are built before this runs, so the first flush already brings
    // the floor into the world.
    void SetUp() override { flush(); }
    // Call this after adding or moving boxes and before querying, since queries read the world and
    // not the scene.
    void flush() { world.update(1.0f / 60.0f, false); }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner o;
    // The world belongs to the scene in o, and the floor is added to that scene too, so o has to
    // be declared before both.
    PhysicsWorld& world = *o.scene.getPhysicsWorld();
    Entity* floor = addBox(o.scene, "Floor", {0, -0.5f, 0}, {20, 1, 20});
    const SVPhysicsQueriesService& queries
        = SlotFrame::service<SVPhysicsQueriesService>("Solvarin.PhysicsQueries", 1);
    const SVRayQueriesService& rays = SlotFrame::service<SVRayQueriesService>("Solvarin.RayQueries", 1);
    const SVShapeQueriesService& shapes
        = SlotFrame::service<SVShapeQueriesService>("Solvarin.ShapeQueries", 1);
};

// Success here means anything but -1: a cast that misses or a list that does not fit is still an
// accepted call, and the check is about the handles and pointers.
TEST_F(ModulePhysicsQueriesTest, EverySlotFollowsTheFrame)
{
    std::vector<uint8_t> hitOut(sizeof(SVRaycastHit)), countOut(sizeof(uint64_t));
    auto hit = [&] { return reinterpret_cast<SVRaycastHit*>(hitOut.data()); };
    auto count = [&] { return reinterpret_cast<uint64_t*>(countOut.data()); };
    // The second handle is the ignored entity: it must lie in the caller's scene.
    auto withIgnore = [](SVPhysicsQuery q, uint64_t ignore) {
        // The query is taken by value, so the shared baseline records stay free of an ignored
        // entity.
        q.ignoreEntity = ignore;
        return q;
    };
    const SVPhysicsQuery down = ray({0, 5, 0}, {0, -1, 0}, 10);
    const SVPhysicsQuery ball = sphere({0, 0, 0}, 0.5f);
    const SVQuaternion identity {0, 0, 0, 1};
    const std::vector<SlotFrame::Case> cases = {
        {"cast",
            [&](uint64_t e, uint64_t s) {
                const auto q = withIgnore(down, s);
                return queries.cast(e, &q, hit()) != -1;
            },
            false, true, &hitOut, false, [&](uint64_t e) { return queries.cast(e, &down, nullptr) != -1; }},
        {"castAll",
            [&](uint64_t e, uint64_t s) {
                const auto q = withIgnore(down, s);
                // A null list with capacity 0 asks for the count alone, so count is the output to
                // inspect here.
                return queries.castAll(e, &q, nullptr, 0, count()) != -1;
            },
            false, true, &countOut, false,
            [&](uint64_t e) { return queries.castAll(e, &down, nullptr, 0, nullptr) != -1; }},
        {"overlap",
            [&](uint64_t e, uint64_t s) {
                const auto q = withIgnore(ball, s);
                return queries.overlap(e, &q, nullptr, 0, count()) != -1;
            },
            false, true, &countOut, false,
            [&](uint64_t e) { return queries.overlap(e, &ball, nullptr, 0, nullptr) != -1; }},
        {"raycastColliders",
            [&](uint64_t e, uint64_t s) {
                const auto q = withIgnore(down, s);
                return rays.raycastColliders(e, &q, hit()) != -1;
            },
            false, true, &hitOut, false,
            [&](uint64_t e) { return rays.raycastColliders(e, &down, nullptr) != -1; }},
        {"raycastCollidersAll",
            [&](uint64_t e, uint64_t s) {
                const auto q = withIgnore(down, s);
                return rays.raycastCollidersAll(e, &q, nullptr, 0, count()) != -1;
            },
            false, true, &countOut, false,
            [&](uint64_t e) { return rays.raycastCollidersAll(e, &down, nullptr, 0, nullptr) != -1; }},
        {"castShape",
            [&](uint64_t e, uint64_t s) {
                const auto q = shapeOf(withIgnore(ball, s), identity);
                return shapes.castShape(e, &q, hit()) != -1;
            },
            false, true, &hitOut, false,
            [&](uint64_t e) {
                const auto q = shapeOf(ball, identity);
                return shapes.castShape(e, &q, nullptr) != -1;
            }},
        {"castShapeAll",
            [&](uint64_t e, uint64_t s) {
                const auto q = shapeOf(withIgnore(ball, s), identity);
                return shapes.castShapeAll(e, &q, nullptr, 0, count()) != -1;
            },
            false, true, &countOut},
        {"overlapShape",
            [&](uint64_t e, uint64_t s) {
                const auto q = shapeOf(withIgnore(ball, s), identity);
                return shapes.overlapShape(e, &q, nullptr, 0, count()) != -1;
            },
            false, true, &countOut},
    };
    SlotFrame::World frame = o.world();
    // This entity has no collider, so ignoring it cannot change what the queries find.
    frame.second = handleFor(o.scene.createEntity("Ignored"));
    SlotFrame::check(cases, frame);
}

// Each case edits a copy of one valid ray and states the answer: -1 for a refused record, 0 for a
// valid query that finds nothing, 1 for a hit.
TEST_F(ModulePhysicsQueriesTest, RecordsAreValidatedBeforeAnyQuery)
{
    enum Slot { Cast, Overlap, CastShape, OverlapShape };
    // The height includes both caps, so it must be at least twice the radius: with radius 0.5,
    // 0.99 is refused and 1.0 accepted.
    auto capsule = [](float radius, float height, float y) {
        SVPhysicsQuery q = sphere({0, y, 0}, radius);
        q.kind = SV_PHYSICS_QUERY_CAPSULE;
        q.height = height;
        return q;
    };
    // Starts 5 above the floor with a reach of 10, so the unedited ray hits.
    const SVPhysicsQuery down = ray({0, 5, 0}, {0, -1, 0}, 10);
    // The record size must match exactly, as both 72 and 88 are refused. A distance of 1e-40 is
    // positive and therefore valid, yet reaches nothing, so it gives 0 where a distance of 0 gives
    // -1. A direction of length 1e6 is accepted, but a zero or infinite one is not.
    const struct {
        const char* name;
        Slot slot;
        std::function<void(SVPhysicsQuery&)> edit;
        int32_t expected;
    } cases[] = {
        {"ray hits the floor", Cast, [](SVPhysicsQuery&) {}, 1},
        {"size 72", Cast, [](SVPhysicsQuery& q) { q.size = 72; }, -1},
        {"size 88", Cast, [](SVPhysicsQuery& q) { q.size = 88; }, -1},
        {"kind 0", Cast, [](SVPhysicsQuery& q) { q.kind = 0; }, -1},
        {"kind 5", Cast, [](SVPhysicsQuery& q) { q.kind = 5; }, -1},
        {"NaN origin", Cast, [](SVPhysicsQuery& q) { q.origin[1] = kNaN; }, -1},
        {"includeTriggers 2", Cast, [](SVPhysicsQuery& q) { q.includeTriggers = 2; }, -1},
        {"includeTriggers 1", Cast, [](SVPhysicsQuery& q) { q.includeTriggers = 1; }, 1},
        {"negative distance", Cast, [](SVPhysicsQuery& q) { q.maxDistance = -1; }, -1},
        {"zero distance", Cast, [](SVPhysicsQuery& q) { q.maxDistance = 0; }, -1},
        {"infinite distance", Cast, [](SVPhysicsQuery& q) { q.maxDistance = kInf; }, -1},
        {"subnormal distance misses", Cast, [](SVPhysicsQuery& q) { q.maxDistance = 1e-40f; }, 0},
        {"zero direction", Cast, [](SVPhysicsQuery& q) { q.direction[1] = 0; }, -1},
        {"infinite direction", Cast, [](SVPhysicsQuery& q) { q.direction[0] = kInf; }, -1},
        {"long direction is normalised", Cast, [](SVPhysicsQuery& q) { q.direction[1] = -1e6f; }, 1},
        {"foreign ignored entity", Cast, [&](SVPhysicsQuery& q) { q.ignoreEntity = o.foreign; }, -1},
        {"ray overlap", Overlap, [](SVPhysicsQuery&) {}, -1},
        {"sphere radius just below 0.001", Overlap,
            [](SVPhysicsQuery& q) {
                // The centre lies inside the floor, which spans y from -1 to 0, so the radius
                // alone explains the refusal.
                q = sphere({0, -0.2f, 0}, 0.00099f);
            },
            -1},
        {"sphere radius 0.001", Overlap,
            [](SVPhysicsQuery& q) {
                // The lower limit is inclusive, and even this tiny sphere finds the floor around
                // it.
                q = sphere({0, -0.2f, 0}, 0.001f);
            },
            1},
        {"sphere radius squared overflows", Overlap,
            [](SVPhysicsQuery& q) {
                // The radius is finite, but its square, 1e40, exceeds the largest float of about
                // 3.4e38.
                q = sphere({0, 0, 0}, 1e20f);
            },
            -1},
        {"box of a zero extent", Overlap,
            [](SVPhysicsQuery& q) {
                // The third half extent keeps the 0 set by the ray helper, which is what makes
                // this box invalid.
                q.kind = SV_PHYSICS_QUERY_BOX;
                q.halfExtents[0] = q.halfExtents[1] = 1;
                q.origin[1] = 0;
            },
            -1},
        {"box", Overlap,
            [](SVPhysicsQuery& q) {
                q.kind = SV_PHYSICS_QUERY_BOX;
                q.halfExtents[0] = q.halfExtents[1] = q.halfExtents[2] = 1;
                // Centred on the floor's top with half height 1, the box spans y from -1 to 1 and
                // so overlaps the floor.
                q.origin[1] = 0;
            },
            1},
        {"capsule overlap", Overlap, [&](SVPhysicsQuery& q) { q = capsule(0.5f, 2, 0.5f); }, -1},
        {"capsule shape overlap", OverlapShape, [&](SVPhysicsQuery& q) { q = capsule(0.5f, 2, 0.5f); }, 1},
        {"capsule shorter than its caps", Cast, [&](SVPhysicsQuery& q) { q = capsule(0.5f, 0.99f, 3); }, -1},
        {"capsule exactly its caps", Cast, [&](SVPhysicsQuery& q) { q = capsule(0.5f, 1.0f, 3); }, 1},
        {"shape kind ray", CastShape, [](SVPhysicsQuery&) {}, -1},
        {"shape sphere", CastShape,
            [](SVPhysicsQuery& q) {
                q = sphere({0, 5, 0}, 0.5f);
            },
            1},
        {"shape mask 0 hits nothing", CastShape,
            [](SVPhysicsQuery& q) {
                q = sphere({0, 5, 0}, 0.5f);
                // An empty mask is a valid request that matches no layer, so the answer is a miss
                // and not a refusal.
                q.layerMask = 0;
            },
            0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SVPhysicsQuery q = down;
        c.edit(q);
        SVRaycastHit hit;
        // Both outputs start dirty, 0xAB bytes here and 99 below, so a slot that leaves them
        // unwritten fails the checks.
        std::memset(&hit, 0xAB, sizeof hit);
        uint64_t count = 99;
        int32_t result = 0;
        const SVShapeQuery shape = shapeOf(q, {0, 0, 0, 1});
        switch (c.slot) {
        case Cast:
            result = queries.cast(o.handle, &q, &hit);
            break;
        case Overlap:
            result = queries.overlap(o.handle, &q, nullptr, 0, &count);
            break;
        case CastShape:
            result = shapes.castShape(o.handle, &shape, &hit);
            break;
        case OverlapShape:
            result = shapes.overlapShape(o.handle, &shape, nullptr, 0, &count);
            break;
        }
        EXPECT_EQ(result, c.expected);
        // A miss and a refusal must both clear the hit record, so no stale entity handle reaches
        // the caller.
        if (c.slot == Cast || c.slot == CastShape) {
            if (result == 1) {
                EXPECT_EQ(hit.entity, handleFor(floor));
                // The contact point lies on the floor's top whatever the shape; for a sphere or
                // capsule it is not the centre of the swept body.
                EXPECT_NEAR(hit.point[1], 0.0f, 1e-3f);
            } else {
                const SVRaycastHit zero {};
                EXPECT_EQ(std::memcmp(&hit, &zero, sizeof hit), 0);
            }
        } else {
            // The floor is the one collider present, so a successful overlap counts 1; a refusal
            // resets the 99 to 0.
            EXPECT_EQ(count, result == 1 ? 1u : 0u);
        }
    }
}

TEST_F(ModulePhysicsQueriesTest, ShapeRotationsAreNormalisedOrRefused)
{
    // A flat slab, turned on its side, reaches a box beside the origin.
    addBox(o.scene, "Post", {0, 5, 0}, {1, 1, 1});
    flush();
    SVPhysicsQuery slab = sphere({0, 3, 0}, 0.5f);
    slab.kind = SV_PHYSICS_QUERY_BOX;
    // Lying flat at y = 3 the slab spans 2.9 to 3.1 and touches nothing. Turned upright it spans
    // 0.5 to 5.5, which reaches the post at 4.5 to 5.5 but stays clear of the floor at 0.
    slab.halfExtents[0] = 2.5f, slab.halfExtents[1] = 0.1f, slab.halfExtents[2] = 0.1f;
    // Sine and cosine of 45 degrees, so as z and w they give a quarter turn about z. The case
    // multiplied by 3 is the same turn with length 3 and needs normalising.
    const float half = 0.70710678f;
    const struct {
        const char* name;
        SVQuaternion rotation;
        int32_t result;
        uint64_t count;
    } cases[] = {
        {"identity", {0, 0, 0, 1}, 1, 0},
        {"scaled identity", {0, 0, 0, 2}, 1, 0},
        {"on its side", {0, 0, half * 3, half * 3}, 1, 1},
        {"zero", {0, 0, 0, 0}, -1, 0},
        {"NaN", {kNaN, 0, 0, 1}, -1, 0},
        {"too long", {0, 0, 0, 2e6f}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SVShapeQuery q = shapeOf(slab, c.rotation);
        uint64_t count = 99;
        // An overlap that finds nothing is still a success, so identity expects 1 with a count of
        // 0, while refused rotations give -1 and also clear the count.
        EXPECT_EQ(shapes.overlapShape(o.handle, &q, nullptr, 0, &count), c.result);
        EXPECT_EQ(count, c.count);
    }
    SVShapeQuery masked = shapeOf(slab, {0, 0, half, half});
    // Upright, this slab would sweep down into the floor, but mask 0 excludes it. The list form
    // reports that as 1 with count 0, where the single cast in the table above gives 0.
    masked.layerMask = 0;
    uint64_t count = 99;
    EXPECT_EQ(shapes.castShapeAll(o.handle, &masked, nullptr, 0, &count), 1);
    EXPECT_EQ(count, 0u);
}

TEST_F(ModulePhysicsQueriesTest, HitsOnEntitiesTheCallerMayNotSeeAreSkipped)
{
    Entity* doomed = addBox(o.scene, "Doomed", {0, 2, 0}, {2, 1, 2});
    Entity* parent = o.scene.createEntity("DoomedParent");
    Entity* child = addBox(o.scene, "Child", {0, 4, 0}, {2, 1, 2});
    // The parent has no collider of its own; it is there so that the child becomes hidden through
    // an ancestor.
    child->getTransform()->setParent(parent->getTransform(), true);
    flush();
    const SVPhysicsQuery down = ray({0, 10, 0}, {0, -1, 0}, 20);
    SVRaycastHit hit;
    // Before any destroy request the child, with its top at 4.5, is the nearest hit. This shows
    // that the later result comes from skipping it.
    ASSERT_EQ(queries.cast(o.handle, &down, &hit), 1);
    EXPECT_EQ(hit.entity, handleFor(child));

    // Destruction is requested inside an iteration and no flush follows, so the query has to pass
    // over the doomed boxes instead of relying on the world having dropped them.
    Scene::IterationScope iteration(o.scene);
    ASSERT_TRUE(o.scene.requestDestroyEntity(doomed));
    ASSERT_TRUE(o.scene.requestDestroyEntity(parent));
    // Both slots share one signature, so the two services are held to the same rule in one loop.
    for (auto* slot : {queries.cast, rays.raycastColliders}) {
        ASSERT_EQ(slot(o.handle, &down, &hit), 1);
        EXPECT_EQ(hit.entity, handleFor(floor));
        // From y = 10 to the floor's top is 10: the ray goes on through both hidden boxes instead
        // of ending as a miss.
        EXPECT_NEAR(hit.distance, 10.0f, 1e-3f);
    }
    SVRaycastHit all[3];
    uint64_t count = 0;
    ASSERT_EQ(queries.castAll(o.handle, &down, all, 3, &count), 1);
    // Skipped entities are left out of the count too, not just out of the copied hits.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(all[0].entity, handleFor(floor));
}

TEST_F(ModulePhysicsQueriesTest, ListsCountFirstAndSortByDistanceThenHandle)
{
    // Two boxes at one height: a wide sweep meets both at the same distance. The second box's handle
    // is issued first, so it sorts first.
    Entity* a = addBox(o.scene, "A", {-2, 1, 0}, {1, 1, 1});
    Entity* b = addBox(o.scene, "B", {2, 1, 0}, {1, 1, 1});
    // Declarators initialise from left to right, so b gets its handle before a although a was
    // created first. Reordering them breaks the assertion below.
    const uint64_t hb = handleFor(b), ha = handleFor(a), hf = handleFor(floor);
    ASSERT_LT(hb, ha);
    flush();
    SVPhysicsQuery sweep = ray({0, 6, 0}, {0, -1, 0}, 10);
    sweep.kind = SV_PHYSICS_QUERY_BOX;
    // Half a width of 3.5 covers both boxes, whose outer sides are at x = -2.5 and 2.5. The
    // sweep's underside starts at 5.9, so it meets their tops at 1.5 after 4.4 and would meet the
    // floor after 5.9.
    sweep.halfExtents[0] = 3.5f, sweep.halfExtents[1] = 0.1f, sweep.halfExtents[2] = 0.1f;

    uint64_t count = 0;
    EXPECT_EQ(queries.castAll(o.handle, &sweep, nullptr, 1, &count), -1) << "null hits with a capacity";
    EXPECT_EQ(queries.castAll(o.handle, &sweep, nullptr, 0, &count), 1);
    ASSERT_EQ(count, 3u);
    SVRaycastHit hits[3];
    std::memset(hits, 0xAB, sizeof hits);
    // Two places for three hits give 0 with the full count, and nothing is copied, so a caller
    // never receives a partial list.
    EXPECT_EQ(queries.castAll(o.handle, &sweep, hits, 2, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(hits[0].entity, 0xABABABABABABABABull) << "nothing copied";
    ASSERT_EQ(queries.castAll(o.handle, &sweep, hits, 3, &count), 1);
    // The equal distances of a and b are settled by the lower handle, not by creation order or
    // position.
    EXPECT_EQ(hits[0].entity, hb);
    EXPECT_EQ(hits[1].entity, ha);
    EXPECT_EQ(hits[2].entity, hf);
    EXPECT_FLOAT_EQ(hits[0].distance, hits[1].distance);
    EXPECT_LT(hits[1].distance, hits[2].distance);

    // Overlaps come by handle; the traversal-order form reports the same hits.
    SVPhysicsQuery box = sweep;
    box.origin[1] = 1;
    // The box now spans y from -0.5 to 2.5, so it meets the floor and both small boxes.
    box.halfExtents[1] = 1.5f;
    SVOverlapHit sorted[8], visited[8];
    uint64_t sortedCount = 0, visitedCount = 0;
    ASSERT_EQ(queries.overlap(o.handle, &box, sorted, 8, &sortedCount), 1);
    ASSERT_EQ(ModulePhysicsQueries::overlapContacts(o.handle, &box, visited, 8, &visitedCount, false), 1);
    ASSERT_EQ(sortedCount, visitedCount);
    ASSERT_GE(sortedCount, 3u);
    // Multisets ignore order but keep repeats, so the two forms must agree on how often each
    // entity is reported.
    std::multiset<uint64_t> fromSorted, fromVisited;
    for (uint64_t i = 0; i < sortedCount; ++i) {
        if (i > 0) {
            // Equal neighbours are allowed, so this checks the order without demanding one hit per
            // entity.
            EXPECT_LE(sorted[i - 1].entity, sorted[i].entity);
        }
        fromSorted.insert(sorted[i].entity);
        fromVisited.insert(visited[i].entity);
    }
    EXPECT_EQ(fromSorted, fromVisited);
    EXPECT_EQ(fromSorted.count(ha), 1u);

    // The collider family answers the same ray, and nothing for mask 0.
    const SVPhysicsQuery down = ray({2, 6, 0}, {0, -1, 0}, 10);
    // At x = 2 the ray passes through b and then the floor, and misses a, which gives two hits
    // with b first.
    ASSERT_EQ(rays.raycastCollidersAll(o.handle, &down, hits, 3, &count), 1);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(hits[0].entity, hb);
    SVPhysicsQuery masked = down;
    masked.layerMask = 0;
    EXPECT_EQ(rays.raycastCollidersAll(o.handle, &masked, hits, 3, &count), 1);
    EXPECT_EQ(count, 0u);
    // The collider ray service accepts rays alone, so the box sweep that castAll took is refused
    // here.
    SVPhysicsQuery notRay = sweep;
    EXPECT_EQ(rays.raycastCollidersAll(o.handle, &notRay, hits, 3, &count), -1);
}

TEST_F(ModulePhysicsQueriesTest, InteractionOverlapsKeepTheWorldsOrderForLiveOwners)
{
    const auto& interactions
        = SlotFrame::service<SVWorldInteractionsService>("Solvarin.WorldInteractions", 1);
    addBox(o.scene, "Crate", {0, 0.5f, 0}, {1, 1, 1});
    flush();
    // The ball spans y from -0.3 to 0.7, so it overlaps both the crate, which stands from 0 to 1,
    // and the floor.
    const SVPhysicsQuery ball = sphere({0, 0.2f, 0}, 0.5f);
    SVOverlapHit expected[8], hits[8];
    uint64_t expectedCount = 0;
    size_t count = 0;
    ASSERT_EQ(ModulePhysicsQueries::overlapInTraversalOrder(o.handle, &ball, expected, 8, &expectedCount), 1);
    ASSERT_GE(expectedCount, 2u);
    ASSERT_EQ(interactions.overlapQuery(o.handle, &ball, hits, 8, &count), 1);
    ASSERT_EQ(count, expectedCount);
    // Comparing bytes makes the order part of the check: sorting by handle here would be a change
    // in behaviour.
    EXPECT_EQ(std::memcmp(hits, expected, count * sizeof(SVOverlapHit)), 0);

    // An inactive owner is no participant; a capsule is refused as by the overlap service.
    SVPhysicsQuery capsule = ball;
    capsule.kind = SV_PHYSICS_QUERY_CAPSULE;
    // Height 2 with the ball's radius of 0.5 is a well-formed capsule, so the refusal comes from
    // the kind and not from its measures.
    capsule.height = 2;
    EXPECT_EQ(interactions.overlapQuery(o.handle, &capsule, hits, 8, &count), -1);
    // Deactivating this parent is enough to have the ball query refused, though it succeeded a
    // moment ago, and the count goes back to 0.
    o.parent->setActive(false);
    EXPECT_EQ(interactions.overlapQuery(o.handle, &ball, hits, 8, &count), -1);
    EXPECT_EQ(count, 0u);
}

} // namespace
