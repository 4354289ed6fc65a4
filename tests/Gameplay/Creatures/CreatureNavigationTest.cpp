/*
 * Runs the creature's navigation in small physics scenes and checks both the point it says to walk
 * to and the plan it keeps behind it. One group leads it through two rooms joined by a portal,
 * with exclusions, doors and shifted walk points. Others test portal sizes and straight segments
 * directly, or repeat the update until its spread-out grid search ends. The update only returns a
 * point and the tests move the creature by hand, so standing still is also how a stuck creature is
 * played. Geometry must be flushed into the physics world before navigation is asked about it.
 */
#include "Gameplay/Creatures/CreatureNavigation.h"

#include "Core/Math/Quaternion.h"

#include "Gameplay/Shared/CreatureRooms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace CreatureRooms;
using Math::Vector2;
using Math::Vector3;

namespace {

// Height of a standing creature's transform above the floor. Positions given to navigation use
// this height, while put() takes the feet and adds it.
constexpr float kStand = 0.945f;

// The second component of the result is the world's z, so an expected {3, -8.1} means x = 3 and z
// = -8.1.
Vector2 flat(const Vector3& p)
{
    return {p.x, p.z};
}

void expectNear(const Vector2& a, const Vector2& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
}

// A floor; `Near` (z -10 to 2) and `Far` (z -22 to -10) rooms split by a wall at z = -10 with a 1.2 m
// doorway at x = 3 and its portal; the creature 6 m before the wall, the target 3 m beyond it.
struct Navigate : ::testing::Test {
    Scene scene {"Navigate"};
    Entity* ground = addBox(scene, "Floor", {0, -0.5f, -10}, {40, 1, 40});
    // This wall spans x = -10 to 2.4 and the right one 3.6 to 10, which leaves the doorway from
    // 2.4 to 3.6. The lintel's underside is at 2.2 m, so the portal's centre sits at half of that,
    // 1.1 m. Moving one of these pieces means moving the portal too.
    Entity* left = addBox(scene, "WallLeft", {-3.8f, 1.5f, -10}, {12.4f, 3, 0.2f});
    Entity* right = addBox(scene, "WallRight", {6.8f, 1.5f, -10}, {6.4f, 3, 0.2f});
    Entity* lintel = addBox(scene, "Lintel", {3, 2.6f, -10}, {1.2f, 0.8f, 0.2f});
    Entity* near = addCell(scene, "Near", {0, 1.5f, -4}, {20, 3, 12});
    Entity* far = addCell(scene, "Far", {0, 1.5f, -16}, {20, 3, 12});
    VisibilityPortal* portal = addPortal(scene, {3, 1.1f, -10}, near, far);
    Entity* creature = addCharacter(scene, "Creature", {0, 0, -4});
    Entity* target = addCharacter(scene, "Target", {0, 0, -13}, false);
    CreatureNavigation navigation;

    void SetUp() override { flush(scene); }
    void put(const Vector3& feet) { creature->getTransform()->setLocalPosition(feet + Vector3 {0, kStand, 0}); }
    // Asks for the next point without moving the creature, so repeated calls see it in the same
    // place until put() is used.
    Vector2 step(float dt = 0.1f, bool largeBody = false)
    {
        return navigation.update(creature, target->getTransform()->getPosition(), dt, largeBody);
    }
    Vector2 here() const { return flat(creature->getTransform()->getPosition()); }
};

TEST_F(Navigate, RoutesThroughTheDoorwayWithWaypointsEitherSide)
{
    // The waypoints lie 1.9 m before and behind the wall's centre line, at -8.1 and -11.9, so the
    // creature crosses the doorway in a straight line at x = 3.
    expectNear(step(), {3, -8.1f});
    ASSERT_EQ(navigation.portals.size(), 1u);
    // The walk point is brought from the portal's centre at 1.1 m to standing height over the
    // floor.
    EXPECT_NEAR(navigation.portals[0].position.y, kStand, 1e-4f);
    ASSERT_EQ(navigation.route.size(), 2u);
    expectNear(flat(navigation.route[0]), {3, -8.1f});
    expectNear(flat(navigation.route[1]), {3, -11.9f});
    EXPECT_TRUE(navigation.canReachGoal(creature, target->getTransform()->getPosition()));

    // Standing on a waypoint uses it up. The first call registers the arrival and its result is
    // not checked, and the second must name the next point. After the last waypoint that is the
    // target itself.
    put({3, 0, -8.1f});
    step();
    expectNear(step(), {3, -11.9f});
    put({3, 0, -11.9f});
    step();
    expectNear(step(), {0, -13});
}

TEST_F(Navigate, ExcludedCellsAreNeitherPlannedThroughNorStoodIn)
{
    // The target stands in the excluded room, so no plan can reach it. The answer is then the
    // creature's own position, which means stay, and not a straight line to the target.
    navigation.setExcludedCells({far->getUUIDString()});
    EXPECT_FALSE(navigation.canReachGoal(creature, target->getTransform()->getPosition()));
    expectNear(step(), here());
    EXPECT_TRUE(navigation.route.empty());
    EXPECT_TRUE(navigation.inExcludedCell(creature, {0, 1, -15}));
    EXPECT_FALSE(navigation.inExcludedCell(creature, {0, 1, -5}));
    Vector3 standing;
    EXPECT_FALSE(navigation.floor(creature, {0, 1, -15}, *creature->getComponent<CharacterController>(),
        *scene.getPhysicsWorld(), standing));

    // An empty list lifts the exclusion at once, without building a new navigation.
    navigation.setExcludedCells({});
    EXPECT_TRUE(navigation.canReachGoal(creature, target->getTransform()->getPosition()));
    EXPECT_FALSE(navigation.inExcludedCell(creature, {0, 1, -15}));
}

TEST_F(Navigate, DoorsAreAskedToOpenAndALockedOneDropsTheRoute)
{
    Entity* leaf = addBox(scene, "Leaf", {3, 1.1f, -10}, {1.2f, 2.2f, 0.1f});
    Entity* doorEntity = scene.createEntity("Door");
    auto* door = doorEntity->addComponent<TestDoor>();
    door->leaf = leaf;
    // The portal knows its door only by this id. Navigation uses it to find the door, ask it to
    // open and wait for it.
    portal->blockerEntity = doorEntity->getUUIDString();
    flush(scene);

    put({3, 0, -8.1f});
    step();
    EXPECT_EQ(navigation.portals[0].door, doorEntity->getUUIDString());
    EXPECT_GE(door->requests, 1);
    EXPECT_EQ(navigation.pendingDoor, doorEntity->getUUIDString());
    EXPECT_FALSE(navigation.blockedByDoor) << "the closed leaf is still 1.5 m off";

    // At -9.5 the leaf's near face, at -9.95, is 0.45 m from the creature's centre. Here it must
    // stop and wait, while at -8.1 the door was merely asked to open.
    put({3, 0, -9.5f});
    expectNear(step(), here());
    EXPECT_TRUE(navigation.blockedByDoor);

    const uint64_t state = navigation.portalState;
    // Locking changes the portal state, and that change is what drops a route planned while the
    // door could still be opened.
    door->locked = true;
    const int asked = door->requests;
    expectNear(step(), here());
    EXPECT_NE(navigation.portalState, state);
    EXPECT_TRUE(navigation.route.empty());
    EXPECT_EQ(door->requests, asked) << "a locked door is not asked";
    EXPECT_FALSE(navigation.canReachGoal(creature, target->getTransform()->getPosition()));
}

TEST_F(Navigate, AGoalInADoorwayIsTakenToItsWalkLine)
{
    // The creature starts beyond the wall and the goal lies inside the doorway, 0.3 m off its
    // centre. The walk line runs at x = 3, so the goal's x is pulled onto it and its z of -10.2 is
    // kept.
    put({3, 0, -13});
    const Vector3 goal {3.3f, kStand, -10.2f};
    navigation.update(creature, goal, 0.1f, false);
    expectNear(navigation.update(creature, goal, 0.1f, false), {3, -10.2f});
}

TEST_F(Navigate, AnOpenDoorwaySlidesItsWalkPointUntilAStraightPassIsWalkable)
{
    // A jamb reaching 0.32 m into the doorway from the west: the pass through the centre (x = 3) grazes it;
    // trying +-0.025 m steps in turn, +0.075 m clears it.
    addBox(scene, "Jamb", {2.56f, 1.1f, -10}, {0.32f, 2.2f, 0.2f});
    Entity* doorEntity = scene.createEntity("Door");
    auto* door = doorEntity->addComponent<TestDoor>();
    portal->blockerEntity = doorEntity->getUUIDString();
    flush(scene);

    // While the door is closed the walk point stays at the portal's centre. The sideways search
    // begins once the door is open.
    step();
    EXPECT_FALSE(navigation.portals[0].aligned) << "a closed door is not aligned";
    EXPECT_NEAR(navigation.portals[0].position.x, 3.0f, 1e-4f);
    door->openFraction = 1.0f;
    step();
    EXPECT_TRUE(navigation.portals[0].aligned);
    EXPECT_NEAR(navigation.portals[0].position.x, 3.075f, 1e-4f);
    // An empty route yields 0 here, which fails the comparison instead of reading past the end of
    // the list.
    EXPECT_NEAR(navigation.route.empty() ? 0.0f : navigation.route[0].x, 3.075f, 1e-4f)
        << "the route is planned again through the new walk point";
}

TEST(CreatureNavigationModel, PortalsAdmitOnlyDoorwaysTheCreatureFits)
{
    struct Case {
        const char* name;
        float width;
        float height;
        float sill;
        bool onFloor;
        bool kept;
    };
    // The sizes come in pairs around each limit: a width between 0.74 and 0.76 m, a height between
    // 1.89 and 1.91 m and a sill between 0.64 and 0.66 m.
    for (const Case& c : {
             Case {"fits", 1.2f, 2.2f, 0.0f, true, true},
             Case {"0.7 m wide for radius 0.3", 0.7f, 2.2f, 0.0f, true, false},
             Case {"just too narrow", 0.74f, 2.2f, 0.0f, true, false},
             Case {"just wide enough", 0.76f, 2.2f, 0.0f, true, true},
             Case {"just too low", 1.2f, 1.89f, 0.0f, true, false},
             Case {"just high enough", 1.2f, 1.91f, 0.0f, true, true},
             Case {"sill 0.66 above the floor", 1.2f, 2.2f, 0.66f, true, false},
             Case {"sill 0.64 above the floor", 1.2f, 2.2f, 0.64f, true, true},
             Case {"no floor under it", 1.2f, 2.2f, 0.0f, false, false},
         }) {
        SCOPED_TRACE(c.name);
        Scene scene {"Portals"};
        addBox(scene, "Floor", {0, -0.5f, 0}, {10, 1, 10});
        Entity* creature = addCharacter(scene, "Creature", {0, 0, 3});
        // The floor ends at x = 5, so a portal at 40 has no ground below it.
        const float x = c.onFloor ? 0.0f : 40.0f;
        // Half the height is added to the sill because the portal is placed by its centre, which
        // puts its lower edge at the sill.
        VisibilityPortal* portal = addPortal(scene, {x, c.sill + c.height * 0.5f, 0}, nullptr, nullptr, c.width, c.height);
        // The portal was made without cells, so two made-up, different ids stand for the rooms it
        // joins.
        portal->cellA = "a";
        portal->cellB = "b";
        flush(scene);
        CreatureNavigation navigation;
        // Binding alone collects the portals, so the filter can be checked without asking for a
        // route.
        navigation.bind(&scene, creature, creature->getComponent<CharacterController>(), scene.getPhysicsWorld());
        EXPECT_EQ(navigation.portals.size(), c.kept ? 1u : 0u);
    }
}

TEST(CreatureNavigationModel, SegmentsSampleTheFloorAndSweepForWalls)
{
    // The floor has a 0.4 m gap 1 m along +x: 24 samples over 30 m (1.25 m apart) step over it, 20 samples
    // over 20 m land in it.
    Scene scene {"Segments"};
    // The first floor ends at x = 0.8 and the second begins at 1.2. The cases run in separate
    // lanes, z = 0 for the gap, 10 for open floor and the step, and 14 for the wall, so one
    // obstacle does not disturb another case.
    addBox(scene, "Floor", {-4.6f, -0.5f, 0}, {10.8f, 1, 4});
    addBox(scene, "Floor2", {21.1f, -0.5f, 0}, {39.8f, 1, 4});
    addBox(scene, "Floor3", {0, -0.5f, 12}, {60, 1, 8});
    addBox(scene, "Wall", {0, 1.5f, 14}, {0.2f, 3, 2});
    addBox(scene, "Step", {5, 0.15f, 10}, {1, 0.3f, 4});
    Entity* creature = addCharacter(scene, "Creature", {0, 0, 0});
    flush(scene);
    const auto& controller = *creature->getComponent<CharacterController>();
    const PhysicsWorld& world = *scene.getPhysicsWorld();
    CreatureNavigation navigation;
    struct Case {
        const char* name;
        Vector3 from;
        Vector3 to;
        bool walkable;
    };
    for (const Case& c : {
             Case {"shorter than 5 cm, 0.99 m up", {0, 0, 0}, {0.04f, 0.99f, 0}, true},
             Case {"shorter than 5 cm, 1 m up", {0, 0, 0}, {0.04f, 1.0f, 0}, false},
             Case {"30 m over the gap", {0, kStand, 0}, {30, kStand, 0}, true},
             Case {"20 m over the gap", {0, kStand, 0}, {20, kStand, 0}, false},
             Case {"30 m of open floor", {-29, kStand, 10}, {1, kStand, 10}, true},
             Case {"over a low step", {3, kStand, 10}, {7, kStand, 10}, true},
             Case {"into a wall", {-2, kStand, 14}, {2, kStand, 14}, false},
             Case {"off the floor's end", {25, kStand, 10}, {35, kStand, 10}, false},
         }) {
        SCOPED_TRACE(c.name);
        // Below 5 cm of length the height difference alone decides: 0.99 m passes and 1 m does
        // not. Longer segments need floor at the sampled points and a free sweep between them, and
        // the 0.3 m step is still allowed.
        EXPECT_EQ(navigation.segment(creature, c.from, c.to, controller, world), c.walkable);
    }
}

TEST(CreatureNavigationModel, LongSegmentsAllowTheirSampleSpacingTimesTheTolerance)
{
    // 30 m up a walkable slope: 24 samples 1.25 m apart, each step up allowed 1.375 m.
    struct Case {
        float degrees;
        bool walkable;
    };
    // Over 1.25 m the slope of 46.5 degrees rises about 1.32 m, under the 1.375 m allowed, and 49
    // degrees rises about 1.44 m, over it.
    for (const Case& c : {Case {46.5f, true}, Case {49.0f, false}}) {
        SCOPED_TRACE(c.degrees);
        const float angle = c.degrees * std::numbers::pi_v<float> / 180.0f;
        Scene scene {"Slope"};
        Entity* slope = addBox(scene, "Slope", {0, 0, 0}, {60, 1, 4});
        slope->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Vector3::UnitZ, angle));
        Entity* creature = addCharacter(scene, "Creature", {0, 0, 20}, false);
        flush(scene);
        // The box turns about its centre, so its top surface lies half its thickness of 1 m
        // divided by the cosine above the sloping centre line. Standing height is added to that.
        const auto standing = [&](float x) {
            return Vector3 {x, x * std::tan(angle) + 0.5f / std::cos(angle) + kStand, 0};
        };
        CreatureNavigation navigation;
        EXPECT_EQ(navigation.segment(creature, standing(-15), standing(15),
                      *creature->getComponent<CharacterController>(), *scene.getPhysicsWorld()),
            c.walkable);
    }
}

// No cells: a 4 m wall 3 m ahead stands between the creature and its target.
struct Search : ::testing::Test {
    Scene scene {"Search"};
    Entity* ground = addBox(scene, "Floor", {0, -0.5f, 0}, {60, 1, 60});
    Entity* wall = addBox(scene, "Wall", {0, 1.5f, -3}, {4, 3, 0.2f});
    Entity* creature = addCharacter(scene, "Creature", {0, 0, 0});
    Vector3 target {0, kStand, -6};
    CreatureNavigation navigation;

    void SetUp() override { flush(scene); }
};

TEST_F(Search, TheGridSearchIsSpreadOverCallsAndGoesAroundTheWall)
{
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large);
        // Starts from an empty navigation, so the second size does not inherit the path found for
        // the first.
        navigation = CreatureNavigation {};
        navigation.update(creature, target, 0.1f, large);
        ASSERT_TRUE(navigation.searching || !navigation.path.empty());
        for (int call = 0; call < 200 && navigation.searching; ++call) {
            const uint64_t before = navigation.expansions;
            navigation.update(creature, target, 0.1f, large);
            // One call may expand at most 4 nodes, or 8 for a large body. This bound keeps the
            // cost of a single frame small however long the search takes.
            EXPECT_LE(navigation.expansions - before, large ? 8u : 4u);
        }
        ASSERT_FALSE(navigation.searching);
        ASSERT_FALSE(navigation.path.empty());
        EXPECT_LT((navigation.path.back() - target).length(), 1e-4f);
        // The wall ends at x = -2 and 2, so a path that goes around it must have a point beyond
        // one of them.
        EXPECT_TRUE(std::any_of(navigation.path.begin(), navigation.path.end(),
            [](const Vector3& p) { return std::abs(p.x) > 2.0f; }))
            << "the path leads past the wall's end";
    }
}

TEST_F(Search, AnUnreachableTargetEndsTheSearchAt385Nodes)
{
    // Four walls close a pen of 3 by 3 m around the target, so the search can end only by running
    // out of nodes.
    for (const auto& [position, size] : {std::pair {Vector3 {0, 1.5f, -7.5f}, Vector3 {3, 3, 0.2f}},
             std::pair {Vector3 {0, 1.5f, -4.5f}, Vector3 {3, 3, 0.2f}},
             std::pair {Vector3 {-1.5f, 1.5f, -6}, Vector3 {0.2f, 3, 3}},
             std::pair {Vector3 {1.5f, 1.5f, -6}, Vector3 {0.2f, 3, 3}}})
        addBox(scene, "Pen", position, size);
    flush(scene);
    // The 0.01 s steps keep the elapsed time low while the search works through its nodes. The 400
    // calls merely stop the loop if it fails to end.
    for (int call = 0; call < 400; ++call) {
        navigation.update(creature, target, 0.01f, true);
        if (!navigation.searching && navigation.nodes.size() >= CreatureNavigation::kMaxNodes)
            break;
    }
    EXPECT_FALSE(navigation.searching);
    EXPECT_GE(navigation.nodes.size(), CreatureNavigation::kMaxNodes);
    // The list may pass the limit by up to 7 nodes, so code that sizes storage by it must not take
    // the limit as exact.
    EXPECT_LT(navigation.nodes.size(), CreatureNavigation::kMaxNodes + 8);
}

TEST_F(Search, TheSameExcludedListLeavesARunningSearchAlone)
{
    navigation.update(creature, target, 0.1f, false);
    ASSERT_TRUE(navigation.searching);
    const size_t nodes = navigation.nodes.size();
    // The same, still empty, list must not restart the work. A changed list throws the search away
    // even though its id names no cell in this scene.
    navigation.setExcludedCells({});
    EXPECT_TRUE(navigation.searching);
    EXPECT_EQ(navigation.nodes.size(), nodes);
    navigation.setExcludedCells({"elsewhere"});
    EXPECT_FALSE(navigation.searching);
    EXPECT_TRUE(navigation.nodes.empty());
}

TEST(CreatureNavigationStuck, APinnedCreatureReplansOnTheFineGrid)
{
    Scene scene {"Stuck"};
    addBox(scene, "Floor", {0, -0.5f, 0}, {30, 1, 30});
    Entity* creature = addCharacter(scene, "Creature", {0, 0, 0});
    flush(scene);
    const Vector3 target {0, kStand, -5};
    CreatureNavigation navigation;
    // Armed on the first call; 0.25 s more on each further call.
    for (int call = 1; call <= 7; ++call)
        navigation.update(creature, target, 0.25f, false);
    EXPECT_FALSE(navigation.fineGrid) << "1.5 s pinned";
    // Seven calls give six steps of 0.25 s, 1.5 s in all, because the first only starts the clock.
    // The eighth makes 1.75 s and switches to the fine grid.
    navigation.update(creature, target, 0.25f, false);
    EXPECT_TRUE(navigation.fineGrid) << "1.75 s pinned";
    EXPECT_TRUE(navigation.path.empty() || navigation.path.size() == 1);

    // A move of 0.3 m counts as progress and returns navigation to the normal grid on the next
    // update.
    creature->getTransform()->setLocalPosition({0.3f, kStand, 0});
    navigation.update(creature, target, 0.25f, false);
    EXPECT_FALSE(navigation.fineGrid);
}

TEST(CreatureNavigationStuck, MissingPiecesLeaveTheTargetOrRefuse)
{
    Scene scene {"Bare"};
    Entity* loose = scene.createEntity("Loose");
    CreatureNavigation navigation;
    const Vector3 target {2, 0, 7};
    // With no creature, or one without a character controller, the update returns the target
    // itself, flattened to x and z. The reachability question is answered with no in the same
    // situations, so the two results must not be read as one.
    expectNear(navigation.update(nullptr, target, 0.1f, false), {2, 7});
    expectNear(navigation.update(loose, target, 0.1f, false), {2, 7});
    EXPECT_FALSE(navigation.canReachGoal(loose, target));
    EXPECT_FALSE(navigation.canReachGoal(nullptr, target));
}

} // namespace
