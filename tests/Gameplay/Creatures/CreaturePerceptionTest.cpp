/*
 * Checks what a creature sees and hears, and which room cell a point falls in, by building small
 * scenes and comparing observe() and cellAt() with worked numbers. Sight depends on range, a
 * facing cone and rays. Hearing depends on noises that are published to the scene and wait in its
 * ring until an observation takes them up. The room tests add cells, portals and doors, which give
 * a noise a second route besides the straight one. The perception keeps its model and its place in
 * the ring between observations, so the order of publishing, looking and changing the scene
 * matters.
 */
#include "Gameplay/Creatures/CreatureNavigation.h"
#include "Gameplay/Creatures/CreaturePerception.h"

#include "Core/Math/Quaternion.h"
#include "Core/Time.h"
#include "Scene/GameplayNoise.h"

#include "Gameplay/Shared/CreatureRooms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Solvarin;
using namespace CreatureRooms;
using Math::Vector3;

namespace {

// Eye height above the creature's origin (controller height 1.8).
constexpr float kEye = 1.8f * 0.28f;

// A creature at the origin facing -Z on an open floor, and a target without a collider of its own.
struct Perceive : ::testing::Test {
    Scene scene {"Perceive"};
    Entity* floor = addBox(scene, "Floor", {0, -0.5f, 0}, {60, 1, 60});
    Entity* creature = addCharacter(scene, "Creature", {0, 0, 0});
    Entity* target = addCharacter(scene, "Target", {0, 0, -5}, false);
    CreaturePerception perception;

    // The clock is static and outlives a test, and the hearing test moves it on, so it is set
    // again here. Noise ages are then exact differences from 100.
    void SetUp() override
    {
        Time::s_Time = 100.0f;
        flush(scene);
    }
    Vector3 eye() const { return creature->getTransform()->getPosition() + Vector3::Up * kEye; }
    // Takes a point on the floor and lifts the target's origin 0.945 above it: {0, 0, -5} puts the
    // origin at {0, 0.945, -5}.
    void place(const Vector3& feet) { target->getTransform()->setLocalPosition(feet + Vector3 {0, 0.945f, 0}); }
    CreaturePerception::Observation look(float range = 9.0f, bool alert = false, float facing = 0.0f)
    {
        return perception.observe(creature, target, range, false, alert, facing);
    }
    // A noise of the target whose raised position (category 0 and 1 sound from the floor) lies `distance`
    // straight ahead of the eye.
    void noiseAhead(uint32_t kind, float distance, float loudness)
    {
        // Taking the raise off here cancels the one hearing adds for these kinds. Without it a
        // noise 2 m ahead would be heard from 0.35 m above the eye, at sqrt(4 + 0.1225) = 2.03 m,
        // and the worked strengths would be off.
        const float raise = kind <= 2 ? 0.35f : 0.0f;
        ASSERT_TRUE(CreaturePerception::publishNoise(
            scene, kind, eye() + Vector3 {0, -raise, -distance}, target->getUUIDString(), loudness));
    }
};

// Brackets each limit from both sides. Turning is ignored at 2 m but counts at 2.4 m, the cone's
// edge lies between a facing dot of 0.29 and 0.31, an alert creature's between -0.26 and -0.24,
// and a target exactly at the range is still seen.
TEST_F(Perceive, SightKeepsTheConeBeyondCloseRangeAndTheRange)
{
    struct Case {
        const char* name;
        Vector3 feet;
        bool alert;
        float facing;
        float range;
        bool seen;
    };
    for (const Case& c : {
             // The dot cases sit 5 m away, so the dot is -z / 5: z = -1.55 gives 0.31 and z = 1.2
             // gives -0.24. All of them are well inside the range of 9, which leaves the angle as
             // the only thing that can decide.
             Case {"ahead", {0, 0, -5}, false, 0, 9, true},
             Case {"2 m behind: no cone so close", {0, 0, 2}, false, 0, 9, true},
             Case {"2.4 m behind: the cone applies", {0, 0, 2.4f}, false, 0, 9, false},
             Case {"5 m behind", {0, 0, 5}, false, 0, 9, false},
             Case {"5 m behind, alert", {0, 0, 5}, true, 0, 9, false},
             Case {"5 m to the side", {5, 0, 0}, false, 0, 9, false},
             Case {"5 m to the side, alert", {5, 0, 0}, true, 0, 9, true},
             // The offset turns the facing by its negative about Up: +90 looks along +X.
             Case {"to the side, facing turned towards it", {5, 0, 0}, false, 90, 9, true},
             Case {"to the side, facing turned away", {5, 0, 0}, false, -90, 9, false},
             Case {"facing dot 0.31", {4.7537f, 0, -1.5500f}, false, 0, 9, true},
             Case {"facing dot 0.29", {4.7851f, 0, -1.4500f}, false, 0, 9, false},
             Case {"facing dot -0.24, alert", {4.8539f, 0, 1.2000f}, true, 0, 9, true},
             Case {"facing dot -0.26, alert", {4.8280f, 0, 1.3000f}, true, 0, 9, false},
             Case {"ahead beyond the range", {0, 0, -5}, false, 0, 4.9f, false},
             Case {"ahead at the range", {0, 0, -5}, false, 0, 5.0f, true},
         }) {
        SCOPED_TRACE(c.name);
        place(c.feet);
        const auto seen = look(c.range, c.alert, c.facing);
        EXPECT_EQ(seen.seen, c.seen);
        // The position is compared only for a sighting; what a failed look leaves in it is not
        // part of the test.
        if (c.seen) {
            EXPECT_EQ(seen.position, target->getTransform()->getPosition());
        }
    }
}

TEST_F(Perceive, WallsBlockAndAChildColliderLeavesTheDecisionToTheSecondRay)
{
    // The shield becomes a child of the target and sits right on the aim point, so the ray to that
    // point meets it first. The look must still succeed, because a collider below the target in
    // the hierarchy does not count as cover.
    Entity* aimBlocker = addBox(scene, "Shield", {0, 0, 0}, {0.3f, 0.1f, 0.3f});
    aimBlocker->getTransform()->setParent(target->getTransform(), false);
    // Just at the aim point (controller height 1.8 x 0.18 above the body's origin).
    aimBlocker->getTransform()->setLocalPosition({0, 0.324f, 0});
    flush(scene);
    EXPECT_TRUE(look().seen);

    // The wall stands halfway to the target and reaches from the floor to 3 m, so it crosses the
    // line from the eye whatever height on the body is aimed at. It has no tie to the target and
    // therefore blocks.
    addBox(scene, "Wall", {0, 1.5f, -2.5f}, {4, 3, 0.2f});
    flush(scene);
    EXPECT_FALSE(look().seen);
}

// Strength is 1 - distance / loudness, so 8 m of 10 gives 0.2. A floor sound of 0.1 is too faint
// while kind 3 is still heard at 0.1. Loud ears stretch the loudness by 1.35, to 13.5, which turns
// the same 9 m into 0.33.
TEST_F(Perceive, HearingWeighsDistanceLoudnessAgeAndSource)
{
    struct Case {
        const char* name;
        uint32_t kind;
        float distance;
        float age;
        bool ownSource;
        bool loudEars;
        bool heard;
        float strength;
    };
    for (const Case& c : {
             Case {"8 m of 10, floor sound", 1, 8, 0, true, false, true, 0.2f},
             Case {"9 m of 10, floor sound", 1, 9, 0, true, false, false, 0},
             Case {"9 m of 10, loud ears", 1, 9, 0, true, true, true, 1 - 9 / 13.5f},
             Case {"9 m of 10, quiet kind", 3, 9, 0, true, false, true, 0.1f},
             Case {"past the loudness", 3, 10.5f, 0, true, false, false, 0},
             Case {"2 s old", 1, 8, 2.0f, true, false, true, 0.2f},
             Case {"2.5 s old", 1, 8, 2.5f, true, false, false, 0},
             Case {"another source", 1, 8, 0, false, false, false, 0},
         }) {
        SCOPED_TRACE(c.name);
        // The clock goes back before each noise is published, so the noise carries time 100 and
        // moving the clock on by `age` afterwards makes it exactly that old.
        Time::s_Time = 100.0f;
        const float raise = c.kind <= 2 ? 0.35f : 0.0f;
        const Vector3 at = eye() + Vector3 {0, -raise, -c.distance};
        ASSERT_TRUE(CreaturePerception::publishNoise(
            scene, c.kind, at, c.ownSource ? target->getUUIDString() : floor->getUUIDString(), 10.0f));
        Time::s_Time = 100.0f + c.age;
        // At 20 m the target is past the sight range of 9 as well as behind, so a position in the
        // result can only come from hearing.
        place({0, 0, 20}); // behind, out of sight
        const auto heard = perception.observe(creature, target, 9.0f, c.loudEars, false, 0.0f);
        EXPECT_FALSE(heard.seen);
        EXPECT_EQ(heard.heard, c.heard);
        EXPECT_NEAR(heard.strength, c.strength, 1e-4f);
        if (c.heard) {
            // Floor sounds are placed at the creature's half height above where they were made.
            const float lift = c.kind <= 2 ? 0.9f + 0.04f : 0.0f;
            // The reported height starts from the published point, not from the raised one used to
            // measure distance: a kind 1 noise is reported 0.94 above `at`, a kind 3 noise at its
            // own height.
            EXPECT_NEAR(heard.position.y, at.y + lift, 1e-4f);
        }
    }
}

TEST_F(Perceive, NoisesAreHeardOnceAndOnlyTheLast96)
{
    place({0, 0, 20});
    // Kinds outside the accepted set are refused before they take a place in the ring, which is
    // why the publish count has to stay 0.
    for (uint32_t kind : {0u, 5u})
        EXPECT_FALSE(CreaturePerception::publishNoise(scene, kind, eye(), target->getUUIDString(), 10.0f)) << kind;
    EXPECT_EQ(scene.getGameplayNoise().publishCount, 0u);

    noiseAhead(1, 2, 10);
    EXPECT_TRUE(look().heard);
    EXPECT_FALSE(look().heard) << "a noise is processed once";

    noiseAhead(1, 2, 10);
    // The noise published just before would be heard at strength 0.8. Rebinding moves the reading
    // position to the end of the ring, so a creature taken over anew does not react to older
    // sounds.
    perception.rebind(creature);
    EXPECT_FALSE(look().heard) << "rebinding skips what the ring held";

    // The target's noise plus 95 others fills the 96 places and is still found; one more
    // overwrites it. The others come from the floor entity, so they take up room without being
    // heard as the target.
    for (int others : {95, 96}) {
        SCOPED_TRACE(others);
        noiseAhead(1, 2, 10);
        for (int i = 0; i < others; ++i)
            CreaturePerception::publishNoise(scene, 1, eye(), floor->getUUIDString(), 10.0f);
        EXPECT_EQ(look().heard, others == 95);
    }

    // A save load empties the ring; the noises after it are still found by their sequence.
    scene.getGameplayNoise().reset();
    noiseAhead(1, 2, 10);
    EXPECT_TRUE(look().heard);
}

// Two rooms joined by one portal 2 m ahead of the creature's eye; a wall 4 m ahead cuts the direct way to a
// floor noise of loudness 12 that sounds 6 m ahead, 4 m beyond the portal.
struct Rooms : Perceive {
    Entity* near = addCell(scene, "Near", {0, 1, 1}, {4, 4, 6});
    Entity* far = addCell(scene, "Far", {0, 1, -6}, {4, 4, 8});
    Entity* wall = addBox(scene, "Wall", {0, 1.5f, -4}, {4, 3, 0.2f});
    VisibilityPortal* portal = nullptr;

    void SetUp() override
    {
        Perceive::SetUp();
        // Near ends and Far begins at z = -2, and the portal lies on that border at eye height.
        // The path to the noise therefore runs straight through it, 2 m + 4 m, with no detour to
        // add to the distance.
        portal = addPortal(scene, {0, eye().y, -2}, near, far);
        place({0, 0, 20});
        flush(scene);
    }
    // Publishes a fresh noise on each call, because an observation uses a noise up. An unheard
    // noise counts as 0, so tests can compare strengths without checking the flag.
    float heardStrength()
    {
        noiseAhead(1, 6, 12);
        const auto heard = look();
        return heard.heard ? heard.strength : 0.0f;
    }
};

TEST_F(Rooms, NoiseTakesTheStrongerOfTheMuffledRayAndThePortalPath)
{
    // Direct: (1 - 6 / 12) x 0.18 = 0.09, too faint; through the open portal: exp(-(0.5 - ln 0.9 + 1)).
    EXPECT_NEAR(heardStrength(), 0.2008f, 1e-4f);
    EXPECT_EQ(perception.cellAt(creature->getTransform()->getPosition()), 0);

    // The portal is changed after the model was built, yet the next observation has to follow it:
    // the open state is read live, not kept from the first look.
    portal->open = false;
    EXPECT_EQ(heardStrength(), 0.0f) << "a closed portal lets 0.28 through: 0.0625";
}

TEST_F(Rooms, DoorsSetTheTransmissionAndMuffleWhatTheyBlock)
{
    Entity* doorEntity = scene.createEntity("Door");
    // The leaf covers x from 1.25 to 1.75 and so stands clear of the line along x = 0. Only when a
    // case makes the wall the leaf does the door lie in the direct ray.
    Entity* leaf = addBox(scene, "Leaf", {1.5f, 1, -2}, {0.5f, 2, 0.05f});
    auto* door = doorEntity->addComponent<TestDoor>();
    flush(scene);
    struct Case {
        const char* name;
        std::string blocker;
        bool wallIsLeaf;
        float openFraction;
        float strength;
    };
    // A fully open door lets 0.92 through, against 0.9 for a portal that is merely flagged open:
    // exp(-1.5) x 0.92 = 0.2053 instead of 0.2008. The small gap shows which of the two rules was
    // used.
    const float through = std::exp(-(1.5f - std::log(0.92f)));
    for (const Case& c : {
             Case {"door named by the blocker, open", doorEntity->getUUIDString(), false, 1.0f, through},
             Case {"door found through its leaf", leaf->getUUIDString(), false, 1.0f, through},
             // The direct ray hits the leaf: (1 - 0.5) x (0.5 x 0.43 + 0.42) beats the path's 0.65.
             Case {"half open door in the way", doorEntity->getUUIDString(), true, 0.5f, 0.5f * (0.5f * 0.43f + 0.42f)},
             Case {"blocker that names nothing: the open flag", "0000000000000bad", false, 0.0f, 0.2008f},
         }) {
        SCOPED_TRACE(c.name);
        // A new perception makes the next look build its model from the changed blocker and leaf,
        // with nothing kept from the case before.
        perception = CreaturePerception {};
        portal->blockerEntity = c.blocker;
        door->leaf = c.wallIsLeaf ? wall : leaf;
        door->openFraction = c.openFraction;
        EXPECT_NEAR(heardStrength(), c.strength, 1e-4f);
    }
}

TEST_F(Rooms, CellsRemovedAfterTheModelWasBuiltAreSkipped)
{
    EXPECT_NEAR(heardStrength(), 0.2008f, 1e-4f);
    CreatureNavigation navigation;
    navigation.bind(&scene, creature, creature->getComponent<CharacterController>(), scene.getPhysicsWorld());
    EXPECT_EQ(navigation.cellAt({0, 1, -6}), far->getUUIDString());
    // The far cell goes after both the perception and the navigation have taken it in. Their
    // lookups must notice that and answer -1 and an empty string.
    scene.destroyEntity(far);
    EXPECT_EQ(heardStrength(), 0.0f) << "no noise cell, no portal path: the muffled 0.09 alone";
    EXPECT_EQ(perception.cellAt({0, 1, -6}), -1);
    EXPECT_EQ(navigation.cellAt({0, 1, -6}), "");
}

TEST_F(Rooms, PortalsNamingMissingCellsAndNewScenesLeaveTheModel)
{
    // Set before the first observation, since that is when the model is built. A portal with an
    // end that matches no cell yields no aperture, so only the faint direct ray is left.
    portal->cellB = "0000000000000bad";
    EXPECT_EQ(heardStrength(), 0.0f);
    EXPECT_TRUE(perception.apertures.empty());

    Scene other {"Other"};
    addBox(other, "Floor", {0, -0.5f, 0}, {10, 1, 10});
    Entity* elsewhere = addCharacter(other, "Creature", {0, 0, 0});
    Entity* mark = addCharacter(other, "Target", {0, 0, -3}, false);
    flush(other);
    // Observing from a creature in another scene makes the same perception drop its old cells and
    // follow that scene, which has none. Without the switch, cells of the first scene would still
    // answer lookups.
    EXPECT_TRUE(perception.observe(elsewhere, mark, 9, false, false, 0).seen);
    EXPECT_TRUE(perception.cells.empty());
    EXPECT_EQ(perception.scene, &other);

    EXPECT_FALSE(perception.observe(nullptr, mark, 9, false, false, 0).seen);
    EXPECT_FALSE(perception.observe(elsewhere, nullptr, 9, false, false, 0).seen);
}

TEST_F(Perceive, CellLookupPrefersPriorityThenTheSmallerFootprint)
{
    Entity* wide = addCell(scene, "Wide", {0, 1, 0}, {10, 4, 10});
    Entity* narrow = addCell(scene, "Narrow", {0, 1, 0}, {4, 4, 10});
    Entity* high = addCell(scene, "High", {0, 1, 0}, {20, 4, 20}, 1);
    Entity* off = addCell(scene, "Off", {0, 1, 0}, {1, 4, 1}, 5);
    off->setActive(false);
    CreatureNavigation navigation;
    const Vector3 inAll {0, 1, 0};
    struct Case {
        const char* name;
        Vector3 at;
        Entity* perceived;
        Entity* navigated;
    };
    // Navigation ignores the active flag; perception does not.
    for (const Case& c : {Case {"inside all", inAll, high, off}, Case {"outside Off", {1.5f, 1, 0}, high, high},
             Case {"outside everything", {30, 1, 0}, nullptr, nullptr}}) {
        SCOPED_TRACE(c.name);
        // An observation has to come first, as it fills the cells that cellAt() searches.
        look();
        const int32_t cell = perception.cellAt(c.at);
        EXPECT_EQ(cell < 0 ? nullptr : perception.cells[cell].entity, c.perceived);
        navigation.bind(&scene, creature, creature->getComponent<CharacterController>(), scene.getPhysicsWorld());
        EXPECT_EQ(navigation.cellAt(c.at), c.navigated ? c.navigated->getUUIDString() : "");
    }
    // No look follows this change, so the lookup must read priorities live. Wide, Narrow and High
    // now tie at 0 with footprints of 100, 40 and 400, and Narrow wins; it was added second, hence
    // index 1.
    high->getComponent<VisibilityCell>()->priority = 0;
    EXPECT_EQ(perception.cellAt(inAll), 1) << "equal priorities: the smaller footprint";
    (void)wide;
    (void)narrow;
}

} // namespace
