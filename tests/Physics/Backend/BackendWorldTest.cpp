/*
 * Drives a small physics world directly, without the engine's scenes, and checks queries, contact
 * events, validation, activation and capacity limits. A test builds its own world, fills it with
 * boxes from one settings helper, and then casts a ray, asks for overlaps, or runs fixed updates
 * of 1/60 second. Bodies are told apart by small user data numbers, which travel through ray hits,
 * overlap hits and contact events back to the expectations. Contact events reach the tests through
 * a listener that must be set before the update whose events it is to record. Because the expected
 * counts are exact, a recorded list has to be cleared between phases.
 */
#include "Physics/Backend/BackendWorld.h"
#include "Physics/Backend/ContactListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Solvarin::PhysicsBackend;

namespace {

// `half` holds half extents, so a box at y = -0.5 with half height 0.5 has its top face at y = 0;
// several tests use that as their floor. The dynamic flag picks motion type and layer together,
// which keeps the two consistent. The mass of 1 makes an impulse equal to the velocity it gives.
BodySettings box(Vec3 position, Vec3 half, bool dynamic, uint64_t userData)
{
    BodySettings s;
    s.position = position;
    s.halfExtents = half;
    s.convexRadius = 0.01f;
    s.motionType = dynamic ? MotionType::Dynamic : MotionType::Static;
    s.layer = dynamic ? MovingLayer : NonMovingLayer;
    s.mass = 1.0f;
    s.friction = 0.5f;
    s.userData = userData;
    return s;
}

// Flattens callbacks into one list in arrival order, with '+' for added, '=' for persisted and '-'
// for removed. Tests compare counts and kinds, so they clear the list before a phase they want to
// look at alone.
struct RecordingListener : ContactListener {
    struct Event {
        char kind;
        uint64_t a, b;
        float depth;
    };
    std::vector<Event> events;
    void onContactAdded(const ContactEvent& e) override
    {
        events.push_back({'+', e.userDataA, e.userDataB, e.penetrationDepth});
    }
    void onContactPersisted(const ContactEvent& e) override
    {
        events.push_back({'=', e.userDataA, e.userDataB, e.penetrationDepth});
    }
    void onContactRemoved(const ContactEvent& e) override
    {
        // The depth is a fixed zero here, so depth checks make sense on '+' and '=' entries only.
        events.push_back({'-', e.userDataA, e.userDataB, 0.0f});
    }
};

TEST(BackendWorld, RaysTakeTheClosestHitAndStartInsideAtZero)
{
    BackendWorld world(WorldSettings {});
    // createBody gives an optional id, empty when the body can't be made, so the star relies on
    // creation succeeding. The second argument says whether the body starts active.
    const BodyId near = *world.createBody(box({0, 0, -5}, {1, 1, 1}, false, 1), false);
    const BodyId far = *world.createBody(box({0, 0, -10}, {1, 1, 1}, false, 2), false);
    // The fraction is the distance to the hit divided by the length of the ray vector. The near
    // box has its front face at z = -4, so a ray of length 20 from the origin hits at 4/20 = 0.2.
    // With that box excluded, the far face at z = -9 gives 9/20. Starting inside at z = -5 gives
    // 0, or 4/20 once the enclosing box is excluded.
    struct Case {
        const char* name;
        Vec3 origin;
        Vec3 vector;
        BodyId exclude;
        uint64_t hit; // 0: none
        float fraction;
    };
    const Case cases[] = {
        {"closest", {0, 0, 0}, {0, 0, -20}, BodyId(), 1, 4.0f / 20.0f},
        {"excluded", {0, 0, 0}, {0, 0, -20}, near, 2, 9.0f / 20.0f},
        {"inside", {0.5f, 0, -5}, {0, 0, -20}, BodyId(), 1, 0.0f},
        {"inside excluded", {0.5f, 0, -5}, {0, 0, -20}, near, 2, 4.0f / 20.0f},
        {"too short", {0, 0, 0}, {0, 0, -3.9f}, BodyId(), 0, 0.0f},
        {"beside", {1.5f, 0, 0}, {0, 0, -20}, BodyId(), 0, 0.0f},
        {"backwards", {0, 0, 0}, {0, 0, 20}, BodyId(), 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vector carries both direction and reach. A length of 3.9 therefore stops just short
        // of the face at distance 4 and must return no hit.
        const auto hit = world.castRay(c.origin, c.vector, c.exclude);
        // Has to stop the test on a mismatch, since the checks below run only when there is a hit.
        ASSERT_EQ(hit.has_value(), c.hit != 0);
        if (hit) {
            EXPECT_EQ(hit->userData, c.hit);
            EXPECT_NEAR(hit->fraction, c.fraction, 1e-6f);
        }
    }
    (void)far;
}

TEST(BackendWorld, RotatedBoxIsHitOnItsOwnFaces)
{
    BackendWorld world(WorldSettings {});
    BodySettings s = box({0, 0, 0}, {1, 1, 1}, false, 7);
    // 45 degrees about y: the corner faces +x at distance sqrt(2).
    s.rotation = {0.0f, 0.38268343f, 0.0f, 0.92387953f};
    world.createBody(s, false);
    // The ray runs straight at the vertical edge. An unrotated box would be hit at x = 1, so
    // ignoring the rotation shows up as an error of about 0.41.
    const auto hit = world.castRay({10, 0, 0}, {-10, 0, 0});
    ASSERT_TRUE(hit);
    // Turns the fraction back into an x coordinate. The tolerance also pins the edge as sharp for
    // rays: rounding it by the convex radius of 0.01 would pull the hit back by about 0.004, well
    // over 1e-4.
    EXPECT_NEAR(10.0f - 10.0f * hit->fraction, 1.41421356f, 1e-4f);
    const Aabb bounds = world.worldBounds(hit->body);
    // The world bounds must grow with the rotation, reaching the same corner distance as the ray
    // hit.
    EXPECT_NEAR(bounds.max.x, 1.41421356f, 1e-4f);
}

TEST(BackendWorld, OverlapReportsPenetrationDepth)
{
    BackendWorld world(WorldSettings {});
    // The probe's faces lie 0.5 from the origin. The box at x = 0.9 begins at 0.4, giving a depth
    // of 0.1; the one at y = 1 begins exactly at 0.5; the one at z = 1.2 begins at 0.7 and leaves
    // a gap of 0.2.
    const BodyId probe = *world.createBody(box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, true, 1), true);
    world.createBody(box({0.9f, 0, 0}, {0.5f, 0.5f, 0.5f}, false, 2), false); // 0.1 deep
    world.createBody(box({0, 1.0f, 0}, {0.5f, 0.5f, 0.5f}, false, 3), false); // touching
    world.createBody(box({0, 0, 1.2f}, {0.5f, 0.5f, 0.5f}, false, 4), false); // apart
    std::vector<ShapeHit> hits;
    // The probe doesn't report itself, and a pair with zero depth still counts as a hit, hence two
    // results and not one or three.
    world.collideBody(probe, hits);
    ASSERT_EQ(hits.size(), 2u);
    // The checks go by position in the list, so they also expect the hits in the order in which
    // the boxes were created.
    EXPECT_EQ(hits[0].userData, 2u);
    EXPECT_NEAR(hits[0].penetrationDepth, 0.1f, 1e-5f);
    EXPECT_EQ(hits[1].userData, 3u);
    EXPECT_NEAR(hits[1].penetrationDepth, 0.0f, 1e-5f);
}

TEST(BackendWorld, ContactsAreAddedPersistedAndRemovedPerWorld)
{
    WorldSettings settings;
    BackendWorld world(settings);
    RecordingListener listener;
    world.setContactListener(&listener);
    world.createBody(box({0, -0.5f, 0}, {5, 0.5f, 5}, false, 1), false);
    // Two overlapping static boxes never meet each other.
    world.createBody(box({3, -0.5f, 0}, {1, 0.5f, 1}, false, 9), false);
    // The cube's bottom face starts exactly on the floor's top at y = 0, so the first update
    // already finds the contact.
    const BodyId cube = *world.createBody(box({0, 0.25f, 0}, {0.25f, 0.25f, 0.25f}, true, 2), true);
    ASSERT_EQ(world.update(1.0f / 60.0f), UpdateError::None);
    ASSERT_EQ(world.update(1.0f / 60.0f), UpdateError::None);
    // One pair over two updates gives one event each: added first, then persisted.
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[0].kind, '+');
    EXPECT_EQ(listener.events[1].kind, '=');
    for (const auto& e : listener.events) {
        // The sum doesn't depend on which body the world reports as A. Floor and cube give 1 + 2 =
        // 3, while a pair with the box numbered 9 would give at least 10.
        EXPECT_EQ(e.a + e.b, 3u); // only floor and cube
        EXPECT_GE(e.depth, -0.001f);
        EXPECT_LT(e.depth, 0.05f);
    }
    // Teleport the cube away: the manifold goes and the pair is reported removed.
    world.setPositionNoActivate(cube, {0, 10, 0});
    // Moving the body without activating it is followed by dropping its cached contacts, so that
    // the next update compares against the new place and reports the loss.
    world.invalidateContactCache(cube);
    listener.events.clear();
    ASSERT_EQ(world.update(1.0f / 60.0f), UpdateError::None);
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].kind, '-');

    // A second world in the same process has its own listener state.
    BackendWorld other(settings);
    // This world gets no listener. Its update must leave the first world's list at the single
    // removal recorded above.
    other.createBody(box({0, 0, 0}, {1, 1, 1}, true, 5), true);
    other.update(1.0f / 60.0f);
    EXPECT_EQ(listener.events.size(), 1u);
}

// Uses three boxes on one floor to check that added, persisted and removed events come out right
// when they are mixed in a single update. The boxes stand 3 units apart, so they meet the floor
// but not each other.
TEST(BackendWorld, ContactChangesAmongLastingPairsAreSortedOut)
{
    BackendWorld world(WorldSettings {});
    RecordingListener listener;
    world.setContactListener(&listener);
    world.createBody(box({0, -0.5f, 0}, {10, 0.5f, 10}, false, 1), false);
    const BodyId first = *world.createBody(box({-3, 0.25f, 0}, {0.25f, 0.25f, 0.25f}, true, 2), true);
    const BodyId second = *world.createBody(box({0, 0.25f, 0}, {0.25f, 0.25f, 0.25f}, true, 4), true);
    // Starts at y = 5, far above the floor, so it stays out of the first two updates and lands
    // only when it is placed by hand.
    const BodyId third = *world.createBody(box({3, 5, 0}, {0.25f, 0.25f, 0.25f}, true, 8), true);
    // Runs one update and returns its events as pairs of box number and kind. Subtracting the
    // floor's 1 recovers the box whichever side it is on: floor and box 4 give 1 + 4 - 1 = 4.
    const auto kinds = [&](float dt) {
        listener.events.clear();
        world.update(dt);
        // Kind per box (floor user data 1 + box user data).
        std::vector<std::pair<uint64_t, char>> out;
        for (const auto& e : listener.events)
            out.push_back({e.a + e.b - 1, e.kind});
        // Sorting by box number makes the comparison independent of the order in which the world
        // reports pairs.
        std::sort(out.begin(), out.end());
        return out;
    };
    using Kinds = std::vector<std::pair<uint64_t, char>>;
    EXPECT_EQ(kinds(1.0f / 60.0f), (Kinds {{2, '+'}, {4, '+'}}));
    EXPECT_EQ(kinds(1.0f / 60.0f), (Kinds {{2, '='}, {4, '='}}));
    // The third box lands while the others rest: one added among persisted ones.
    world.setPose(third, {3, 0.25f, 0}, {}, true);
    EXPECT_EQ(kinds(1.0f / 60.0f), (Kinds {{2, '='}, {4, '='}, {8, '+'}}));
    // The middle one leaves: removed between two that stay.
    world.setPositionNoActivate(second, {0, 20, 0});
    world.invalidateContactCache(second);
    EXPECT_EQ(kinds(1.0f / 60.0f), (Kinds {{2, '='}, {4, '-'}, {8, '='}}));
    // One leaves and one comes back in the same update.
    world.setPositionNoActivate(first, {-3, 20, 0});
    world.invalidateContactCache(first);
    world.setPose(second, {0, 0.25f, 0}, {}, true);
    EXPECT_EQ(kinds(1.0f / 60.0f), (Kinds {{2, '-'}, {4, '+'}, {8, '='}}));
}

TEST(BackendWorld, ContactEventsCarryVelocitiesLayersAndSensors)
{
    BackendWorld world(WorldSettings {});
    std::vector<ContactEvent> added;
    // Overrides the added and persisted callbacks and leaves removal to the base class. Copying
    // the whole event lets the fields be checked after the loop.
    struct Listener : ContactListener {
        std::vector<ContactEvent>* added = nullptr;
        void onContactAdded(const ContactEvent& e) override { added->push_back(e); }
        void onContactPersisted(const ContactEvent&) override { }
    } listener;
    listener.added = &added;
    world.setContactListener(&listener);
    world.createBody(box({0, -0.5f, 0}, {10, 0.5f, 10}, false, 1), false);
    // Starts with its bottom face at 0.05, just above the floor, so it is already falling when the
    // contact is added.
    world.createBody(box({0, 0.3f, 0}, {0.25f, 0.25f, 0.25f}, true, 2), true);
    // The sensor spans y from -0.5 to 0.5 and so overlaps the floor. Both are static, so they form
    // no pair and don't add a fourth event.
    BodySettings sensor = box({3, 0, 0}, {0.5f, 0.5f, 0.5f}, false, 3);
    sensor.sensor = true;
    world.createBody(sensor, false);
    world.createBody(box({3, 1.0f, 0}, {0.25f, 0.25f, 0.25f}, true, 4), true);
    // Box 2 lands on the floor; box 4 falls into the sensor, through it and onto the floor.
    for (int i = 0; i < 60 && added.size() < 3; ++i)
        world.update(1.0f / 60.0f);
    // The three pairs have distinct sums: 1 + 2 = 3 for box 2 on the floor, 3 + 4 = 7 for box 4 in
    // the sensor, and 1 + 4 = 5 for box 4 on the floor.
    ASSERT_EQ(added.size(), 3u);
    for (const ContactEvent& e : added) {
        SCOPED_TRACE(e.userDataA + e.userDataB);
        // Either body may be A, so the box is found by its even user data and the fields are
        // picked from the matching side.
        const bool boxIsA = e.userDataA == 2 || e.userDataA == 4;
        const Vec3 boxVelocity = boxIsA ? e.linearVelocityA : e.linearVelocityB;
        const Vec3 staticVelocity = boxIsA ? e.linearVelocityB : e.linearVelocityA;
        // A downward velocity shows that the event carries the speed of approach, taken before the
        // contact stops the box.
        EXPECT_LT(boxVelocity.y, 0.0f);
        EXPECT_EQ(staticVelocity.y, 0.0f);
        EXPECT_EQ(boxIsA ? e.layerA : e.layerB, MovingLayer);
        EXPECT_EQ(boxIsA ? e.layerB : e.layerA, NonMovingLayer);
        EXPECT_EQ(e.sensor, e.userDataA + e.userDataB == 7u);
    }
}

// The validator is consulted when at least one body of the pair asks for it. It refuses whenever
// it is called, so being asked is visible in the motion as well as in the counter.
TEST(BackendWorld, PairsOfBodiesNotAskingForValidationSkipTheValidator)
{
    struct Case {
        const char* name;
        bool validateFloor, validateBox;
        bool asked;
    };
    const Case cases[] = {
        {"neither asks", false, false, false},
        {"the floor asks", true, false, true},
        {"the box asks", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackendWorld world(WorldSettings {});
        int asked = 0;
        world.setContactValidator([&](const BodyView&, const BodyView&) {
            ++asked;
            return false;
        });
        BodySettings floor = box({0, -0.5f, 0}, {10, 0.5f, 10}, false, 1);
        floor.validateContacts = c.validateFloor;
        // The bottom face starts at 0.25, clear of the floor. An accepted box comes to rest with
        // its centre at 0.25, and a refused one sinks below zero, which is what the height check
        // separates.
        BodySettings cube = box({0, 0.5f, 0}, {0.25f, 0.25f, 0.25f}, true, 2);
        cube.validateContacts = c.validateBox;
        world.createBody(floor, false);
        const BodyId id = *world.createBody(cube, true);
        for (int i = 0; i < 60; ++i)
            world.update(1.0f / 60.0f);
        EXPECT_EQ(asked > 0, c.asked);
        // A refusing validator lets the box fall through; an unasked one never refuses.
        EXPECT_EQ(world.state(id).position.y > 0.0f, !c.asked);
    }
}

TEST(BackendWorld, StaticTeleportWakesNobody)
{
    BackendWorld world(WorldSettings {});
    world.setGravity({0, 0, 0});
    const BodyId wall = *world.createBody(box({5, 0, 0}, {0.25f, 0.25f, 0.25f}, false, 1), false);
    // Created without activation, so this dynamic body starts asleep, and with gravity off nothing
    // but the calls below can wake it.
    const BodyId cube = *world.createBody(box({0, 0, 0}, {0.25f, 0.25f, 0.25f}, true, 2), false);
    EXPECT_FALSE(world.isActive(cube));
    EXPECT_FALSE(world.isActive(wall));
    // Leaves a gap of 0.52 - 0.5 = 0.02 between the two boxes: very close, yet the sleeping cube
    // must stay asleep.
    world.setPositionNoActivate(wall, {0.52f, 0, 0});
    EXPECT_FALSE(world.isActive(cube));
    EXPECT_NEAR(world.state(wall).position.x, 0.52f, 1e-6f);
    // An impulse both wakes the body and changes its velocity at once, with no update in between.
    // With mass 1, an impulse of 1 gives a speed of 1.
    world.addImpulse(cube, {1, 0, 0});
    EXPECT_TRUE(world.isActive(cube));
    EXPECT_NEAR(world.state(cube).linearVelocity.x, 1.0f, 1e-6f);
}

TEST(BackendWorld, CapacitiesAndStaleIds)
{
    // Both limits are made small enough to exceed: three bodies fill the world, and three mutually
    // overlapping boxes need three contacts where one fits.
    WorldSettings settings;
    settings.maxBodies = 3;
    settings.maxContactConstraints = 1;
    BackendWorld world(settings);
    world.setGravity({0, 0, 0});
    const BodyId a = *world.createBody(box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, true, 1), true);
    world.createBody(box({0.2f, 0, 0}, {0.5f, 0.5f, 0.5f}, true, 2), true);
    world.createBody(box({0.4f, 0, 0}, {0.5f, 0.5f, 0.5f}, true, 3), true);
    // A full world answers with an empty result. The failed creation leaves the three existing
    // bodies in place for the update below.
    EXPECT_FALSE(world.createBody(box({9, 0, 0}, {0.5f, 0.5f, 0.5f}, true, 4), true));
    EXPECT_EQ(world.update(1.0f / 60.0f), UpdateError::ContactCapacity);

    world.destroyBody(a);
    EXPECT_FALSE(world.isValid(a));
    // The freed slot is used again, so index() alone can't identify a body. The whole id differs,
    // which is how a stale handle is told from the new occupant.
    const BodyId reused = *world.createBody(box({9, 0, 0}, {0.5f, 0.5f, 0.5f}, true, 4), true);
    EXPECT_EQ(reused.index(), a.index());
    EXPECT_NE(reused, a);
    // Reading through a stale id gives zero and not the 4 that belongs to the body now in that
    // slot.
    EXPECT_EQ(world.userData(a), 0u);
    EXPECT_EQ(world.userData(reused), 4u);
}

} // namespace
