/*
 * Checks the physics world's spatial queries, which are rays, shape sweeps, volume casts and
 * overlaps, by the entities they report. Tests add boxes or a mesh above a shared floor, flush the
 * scene so that bodies exist, and then query it. Two families are compared: the gameplay one
 * (`raycast`, `sphereCast`) and the collider one (`raycastColliders`, `castVolume`), which differ
 * in how they treat dead characters. Hit records and vectors are often reused between calls on
 * purpose, so a query that finds nothing has to clear what an earlier one left.
 */
#include "Gameplay/Damage/Health.h"
#include "Physics/CollisionMesh.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kFrameStep;
// One bit per collision layer, 0 to 31, all set.
constexpr uint32_t kAll = 0xFFFFFFFFu;

// `size` holds full side lengths and `position` is the centre. The entity gets no rigidbody, and
// it can't be found by a query until the scene has been flushed.
Entity* addBox(Scene& scene, const std::string& name, Math::Vector3 position, Math::Vector3 size)
{
    Entity* e = scene.createEntity(name);
    e->getTransform()->setLocalPosition(position);
    e->addComponent<PhysicsCollider>()->setSize(size);
    return e;
}

// A floor whose top is y = 0, flushed into the world.
struct QueryScene {
    // Members are initialised in the order they are declared. `scene` must stay first, since
    // `world` refers into it and `floor` is created in it.
    Scene scene {"Queries"};
    PhysicsWorld& world = *scene.getPhysicsWorld();
    // Centre -0.5 and height 1 put the top face at y = 0, so a downward distance to the floor
    // equals the starting height.
    Entity* floor = addBox(scene, "Floor", {0, -0.5f, 0}, {20, 1, 20});

    // Call this after the entities are set up and before the first query, so that the world has
    // bodies for them.
    void flush() { world.update(kFrameStep, false); }
};

// The state a query must leave when it finds nothing. The normal is reset to straight up, not to
// zero, so it remains a unit vector.
void expectCleared(const PhysicsRaycastHit& hit)
{
    EXPECT_FALSE(hit.hit);
    EXPECT_EQ(hit.distance, 0.0f);
    EXPECT_EQ(hit.point, Math::Vector3(0, 0, 0));
    EXPECT_EQ(hit.normal, Math::Vector3(0, 1, 0));
    EXPECT_EQ(hit.entity, nullptr);
    EXPECT_FALSE(hit.isTrigger);
}

TEST(PhysicsQueries, RayDownOntoTheFloorAndFromInsideABox)
{
    QueryScene s;
    Entity* box = addBox(s.scene, "Box", {5, 1, 0}, {2, 2, 2});
    s.flush();
    PhysicsRaycastHit hit;
    ASSERT_TRUE(s.world.raycast({0, 10, 0}, {0, -1, 0}, 20, hit));
    EXPECT_EQ(hit.entity, s.floor);
    EXPECT_NEAR(hit.distance, 10.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.x, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);

    // A query shorter than a metre is a query.
    ASSERT_TRUE(s.world.raycast({0, 0.3f, 0}, {0, -1, 0}, 0.5f, hit));
    EXPECT_NEAR(hit.distance, 0.3f, 1e-3f);

    // Starting inside the box: distance 0, and the box leads the list.
    ASSERT_TRUE(s.world.raycast({5, 1, 0}, {0, -1, 0}, 20, hit));
    EXPECT_EQ(hit.entity, box);
    EXPECT_EQ(hit.distance, 0.0f);
    std::vector<PhysicsRaycastHit> hits;
    // The box spans y = 0 to 2 around the start, so it comes first with distance 0, and the floor
    // follows at distance 1.
    ASSERT_EQ(s.world.raycastAll({5, 1, 0}, {0, -1, 0}, 20, hits), 2u);
    EXPECT_EQ(hits[0].entity, box);
    EXPECT_EQ(hits[1].entity, s.floor);

    // A miss leaves a cleared record, also after a hit.
    EXPECT_FALSE(s.world.raycast({0, 10, 0}, {0, 1, 0}, 20, hit));
    expectCleared(hit);
}

TEST(PhysicsQueries, BadArgumentsGiveEmptyResults)
{
    QueryScene s;
    s.flush();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Math::Vector3 origin;
        Math::Vector3 direction;
        float distance;
        // One number serves as radius and as each half extent, so a bad value reaches every shape
        // kind below.
        float size;
    };
    // Each row spoils one argument and keeps the others usable, so a refusal can be traced to that
    // argument.
    const Case cases[] = {
        {"nan origin", {nan, 5, 0}, {0, -1, 0}, 10, 0.5f},
        {"inf direction", {0, 5, 0}, {0, -inf, 0}, 10, 0.5f},
        {"zero direction", {0, 5, 0}, {0, 0, 0}, 10, 0.5f},
        {"nan distance", {0, 5, 0}, {0, -1, 0}, nan, 0.5f},
        {"inf distance", {0, 5, 0}, {0, -1, 0}, inf, 0.5f},
        {"zero distance", {0, 5, 0}, {0, -1, 0}, 0, 0.5f},
        // Inside the floor a query of any positive length hits at once; one of length 0 is no query.
        {"zero distance inside the floor", {0, -0.25f, 0}, {0, -1, 0}, 0, 0.5f},
        // Run backwards, it would meet the floor.
        {"negative distance", {0, 5, 0}, {0, 1, 0}, -10, 0.5f},
        {"nan size", {0, 5, 0}, {0, -1, 0}, 10, nan},
        {"negative size", {0, 5, 0}, {0, -1, 0}, 10, -1},
        {"zero size", {0, 5, 0}, {0, -1, 0}, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsRaycastHit hit;
        // Starts with three entries so that an empty vector afterwards proves the query cleared
        // it.
        std::vector<PhysicsRaycastHit> hits(3);
        std::vector<PhysicsOverlapHit> overlaps(2);
        // Rays take no size. In the rows with a bad size the ray itself is valid and would hit the
        // floor from y = 5, so the ray checks are skipped there.
        if (std::isfinite(c.size) && c.size > 0) {
            EXPECT_FALSE(s.world.raycast(c.origin, c.direction, c.distance, hit));
            expectCleared(hit);
            EXPECT_EQ(s.world.raycastAll(c.origin, c.direction, c.distance, hits), 0u);
            EXPECT_TRUE(hits.empty());
            EXPECT_FALSE(s.world.raycastColliders(c.origin, c.direction, c.distance, hit));
            expectCleared(hit);
            EXPECT_EQ(s.world.raycastCollidersAll(c.origin, c.direction, c.distance, hits), 0u);
            EXPECT_TRUE(hits.empty());
        }
        EXPECT_EQ(s.world.boxCastAll(c.origin, {c.size, c.size, c.size}, c.direction, c.distance, hits), 0u);
        EXPECT_EQ(s.world.capsuleCastAll(c.origin, c.size, 2, c.direction, c.distance, hits), 0u);
        EXPECT_FALSE(s.world.sphereCast(c.origin, c.size, c.direction, c.distance, hit));
        expectCleared(hit);
        EXPECT_FALSE(s.world.capsuleCast(c.origin, c.size, 2, c.direction, c.distance, hit));
        EXPECT_FALSE(s.world.boxCast(c.origin, {c.size, c.size, c.size}, c.direction, c.distance, hit));
        EXPECT_EQ(s.world.sphereCastAll(c.origin, c.size, c.direction, c.distance, hits), 0u);
        EXPECT_TRUE(hits.empty());
        for (const auto kind : {PhysicsQueryVolume::Kind::Sphere, PhysicsQueryVolume::Kind::Box,
                 PhysicsQueryVolume::Kind::Capsule}) {
            PhysicsQueryVolume volume;
            volume.kind = kind;
            volume.radius = c.size;
            // High enough for the caps of radius 0.5, which need 1, so the capsule isn't refused
            // for its height.
            volume.height = 4;
            volume.halfExtents = {c.size, c.size, c.size};
            EXPECT_FALSE(
                s.world.castVolume(volume, c.origin, Math::Quaternion::Identity, c.direction, c.distance, hit))
                << int(kind);
        }
    }
    // A box with one side of no length is no shape, whichever side, even where it would touch the floor.
    for (const Math::Vector3 half : {Math::Vector3(0, 0.5f, 0.5f), Math::Vector3(0.5f, 0, 0.5f),
             Math::Vector3(0.5f, 0.5f, 0), Math::Vector3(0.5f, -0.5f, 0.5f)}) {
        SCOPED_TRACE(testing::Message() << half.x << " " << half.y << " " << half.z);
        PhysicsQueryVolume box;
        box.kind = PhysicsQueryVolume::Kind::Box;
        box.halfExtents = half;
        PhysicsRaycastHit hit;
        // A half height of 0.5 around y = 0.2 reaches down to -0.3, inside the floor. A volume
        // that was accepted would therefore hit at distance 0.
        EXPECT_FALSE(s.world.castVolume(box, {0, 0.2f, 0}, Math::Quaternion::Identity, {0, -1, 0}, 10, hit));
        EXPECT_FALSE(s.world.boxCast({0, 0.2f, 0}, half, {0, -1, 0}, 10, hit));
        std::vector<PhysicsOverlapHit> touching;
        EXPECT_EQ(s.world.overlapVolume(box, {0, 0.2f, 0}, Math::Quaternion::Identity, touching), 0u);
    }
    // A capsule shorter than its two caps is no shape, even where a longer one would hit the floor at once.
    PhysicsQueryVolume stub;
    stub.kind = PhysicsQueryVolume::Kind::Capsule;
    stub.radius = 0.5f;
    // Two caps of radius 0.5 need a height of at least 1. `castVolume` refuses the shorter
    // capsule, whereas `capsuleCast` falls back to a sphere, as `ShapeSizeRules` shows.
    stub.height = 0.5f;
    PhysicsRaycastHit stubHit;
    EXPECT_FALSE(s.world.castVolume(stub, {0, 0.2f, 0}, Math::Quaternion::Identity, {0, -1, 0}, 10, stubHit));
    std::vector<PhysicsOverlapHit> overlaps;
    // Overlaps have no direction or length, so the centre and the radius are what can be spoiled.
    EXPECT_EQ(s.world.overlapSphere({nan, 0, 0}, 1, overlaps), 0u);
    EXPECT_EQ(s.world.overlapSphere({0, 0, 0}, nan, overlaps), 0u);
    // A degenerate rotation is the identity.
    PhysicsQueryVolume flat;
    flat.kind = PhysicsQueryVolume::Kind::Box;
    flat.halfExtents = {1, 0.1f, 1};
    // Unrotated, the slab reaches from 0.05 down to -0.05 and touches the floor, so a NaN rotation
    // must not make the query fail.
    EXPECT_EQ(s.world.overlapVolume(flat, {0, 0.05f, 0}, {nan, 0, 0, 0}, overlaps), 1u);
    // Unrotated, the slab's underside is at 0.4, clear of the floor. Tipped on its side it would
    // reach down to -0.5, so 0 hits shows that no rotation was applied.
    EXPECT_EQ(s.world.overlapVolume(flat, {0, 0.5f, 0}, {0, 0, 0, 0}, overlaps), 0u);
}

TEST(PhysicsQueries, FiltersOfBothFamilies)
{
    QueryScene s;
    // From above, the ray meets the trigger at y = 4.5, the layer 5 box at y = 2.5 and the floor
    // at y = 0. Filtering out one body reveals the next one below.
    Entity* trigger = addBox(s.scene, "Trigger", {0, 4, 0}, {2, 1, 2});
    trigger->getComponent<PhysicsCollider>()->setTrigger(true);
    Entity* layered = addBox(s.scene, "Layer5", {0, 2, 0}, {2, 1, 2});
    layered->getComponent<PhysicsCollider>()->setCollisionLayer(5);
    s.flush();
    const Math::Vector3 from {0, 10, 0};
    const Math::Vector3 down {0, -1, 0};

    struct Case {
        const char* name;
        uint32_t mask;
        bool triggers;
        const Entity* ignore;
        // Expected for `raycast` and `sphereCast`. The field after it is for `raycastColliders`
        // and `castVolume`. The two agree in each row here because no dead character is involved.
        const Entity* gameplay;
        const Entity* collider;
    };
    // The trigger and the floor stay on the default layer 0. The row for layer 0 still expects the
    // floor, because triggers are off there.
    const Case cases[] = {
        {"all", kAll, false, nullptr, layered, layered},
        {"triggers", kAll, true, nullptr, trigger, trigger},
        {"ignore", kAll, true, trigger, layered, layered},
        {"no layer 5", kAll & ~(1u << 5), false, nullptr, s.floor, s.floor},
        {"layer 5 only", 1u << 5, false, nullptr, layered, layered},
        {"layer 0 only", 1u, false, nullptr, s.floor, s.floor},
        {"mask 0", 0, true, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsRaycastHit hit;
        // The return value isn't needed: a miss clears `hit`, so the entity is null, as the row
        // with mask 0 expects.
        s.world.raycast(from, down, 20, hit, c.mask, c.triggers, c.ignore);
        EXPECT_EQ(hit.entity, c.gameplay);
        EXPECT_EQ(hit.isTrigger, hit.entity == trigger);
        s.world.raycastColliders(from, down, 20, hit, c.mask, c.triggers, c.ignore);
        EXPECT_EQ(hit.entity, c.collider);
        s.world.sphereCast(from, 0.25f, down, 20, hit, c.mask, c.triggers, c.ignore);
        EXPECT_EQ(hit.entity, c.gameplay);
        // Volumes of every kind, each under a metre across.
        for (const auto kind : {PhysicsQueryVolume::Kind::Sphere, PhysicsQueryVolume::Kind::Box,
                 PhysicsQueryVolume::Kind::Capsule}) {
            PhysicsQueryVolume volume;
            volume.kind = kind;
            volume.radius = 0.25f;
            // More than twice the radius, so this is a true capsule that `castVolume` accepts.
            volume.height = 0.8f;
            volume.halfExtents = {0.25f, 0.25f, 0.25f};
            s.world.castVolume(
                volume, from, Math::Quaternion::Identity, down, 20, hit, c.mask, c.triggers, c.ignore);
            EXPECT_EQ(hit.entity, c.collider) << int(kind);
        }
    }
}

// A query made for an entity passes over the colliders under it (a creature's hit zones on its bones),
// however deep, and still sees the entity's carrier and the world.
TEST(PhysicsQueries, IgnoringAnEntityPassesOverThePartsItCarries)
{
    QueryScene s;
    Entity* owner = addBox(s.scene, "Owner", {6, 1, 0}, {2, 2, 2});
    Entity* part = addBox(s.scene, "Part", {0, 2.5f, 0}, {1, 1, 1});
    // Passing false keeps the position as a local one. Part thus ends up centred at (6, 3.5, 0),
    // and Nested, 2 above it, at (6, 5.5, 0).
    part->getTransform()->setParent(owner->getTransform(), false);
    Entity* nested = addBox(s.scene, "Nested", {0, 2, 0}, {1, 1, 1});
    nested->getTransform()->setParent(part->getTransform(), false);
    s.flush();

    struct Case {
        const char* name;
        const Entity* ignore;
        const Entity* hit;
    };
    // Downwards along x = 6 the order is Nested, Part, Owner, floor. Ignoring Part also skips
    // Nested below it in the hierarchy, but Owner, which carries Part, is still hit.
    const Case cases[] = {
        {"none", nullptr, nested},
        {"owner", owner, s.floor},
        {"part", part, owner},
        {"nested", nested, part},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsRaycastHit hit;
        s.world.raycast({6, 10, 0}, {0, -1, 0}, 20, hit, kAll, false, c.ignore);
        EXPECT_EQ(hit.entity, c.hit);
        s.world.raycastColliders({6, 10, 0}, {0, -1, 0}, 20, hit, kAll, false, c.ignore);
        EXPECT_EQ(hit.entity, c.hit);
        std::vector<PhysicsOverlapHit> overlaps;
        // The sphere lies wholly inside Part, which spans y = 3 to 4, and Nested starts at y = 5.
        // The count is therefore 1 unless Part is passed over, either itself or through Owner.
        s.world.overlapSphere({6, 3.5f, 0}, 0.2f, overlaps, kAll, false, c.ignore);
        EXPECT_EQ(overlaps.size(), c.ignore == owner || c.ignore == part ? 0u : 1u);
    }
}

TEST(PhysicsQueries, DeadCharactersOnlyForLayer31)
{
    QueryScene s;
    Entity* character = addBox(s.scene, "Character", {0, 2, 0}, {1, 2, 1});
    character->addComponent<CharacterController>();
    Health* health = character->addComponent<Health>();
    s.flush();
    PhysicsRaycastHit hit;
    // Every layer except 31. The living character is hit with this mask, so its own collider isn't
    // on layer 31.
    const uint32_t no31 = kAll & ~(1u << 31);
    ASSERT_TRUE(s.world.raycast({0, 10, 0}, {0, -1, 0}, 20, hit, no31));
    EXPECT_EQ(hit.entity, character);
    // There is no flush after this. The queries below must notice the death at once, without a
    // world update.
    health->restoreCurrentHealth(0.0f);
    ASSERT_TRUE(health->isDead());
    ASSERT_TRUE(s.world.raycast({0, 10, 0}, {0, -1, 0}, 20, hit, no31));
    EXPECT_EQ(hit.entity, s.floor);
    // Same ray and same dead character. Bit 31 in the mask is the sole difference, and it brings
    // the character back into the results.
    ASSERT_TRUE(s.world.raycast({0, 10, 0}, {0, -1, 0}, 20, hit, kAll));
    EXPECT_EQ(hit.entity, character);
    // The collider family has no dead-character rule.
    ASSERT_TRUE(s.world.raycastColliders({0, 10, 0}, {0, -1, 0}, 20, hit, no31));
    EXPECT_EQ(hit.entity, character);
}

TEST(PhysicsQueries, ShapeSizeRules)
{
    QueryScene s;
    s.flush();
    // A capsule too short for a cylinder is the sphere.
    for (const float height : {0.0f, 1.0f, 1.002f}) {
        SCOPED_TRACE(height);
        PhysicsRaycastHit capsule;
        PhysicsRaycastHit sphere;
        ASSERT_TRUE(s.world.capsuleCast({0.3f, 5, 0.1f}, 0.5f, height, {0, -1, 0}, 10, capsule));
        ASSERT_TRUE(s.world.sphereCast({0.3f, 5, 0.1f}, 0.5f, {0, -1, 0}, 10, sphere));
        // Compared exactly, not within a tolerance: the short capsule has to give the very same
        // result as the sphere.
        EXPECT_EQ(capsule.distance, sphere.distance);
        EXPECT_EQ(capsule.point, sphere.point);
    }
    PhysicsRaycastHit tall;
    ASSERT_TRUE(s.world.capsuleCast({0, 5, 0}, 0.5f, 2.0f, {0, -1, 0}, 10, tall));
    // Half the height is 1, so the lowest point starts at y = 4. Treated as a sphere it would have
    // travelled 4.5.
    EXPECT_NEAR(tall.distance, 4.0f, 2e-3f);

    PhysicsRaycastHit hit;
    // `boxCast` refuses a side of no length, unlike `overlapBox` below, which gives the flat box a
    // small thickness.
    EXPECT_FALSE(s.world.boxCast({0, 5, 0}, {1, 0, 1}, {0, -1, 0}, 10, hit));
    ASSERT_TRUE(s.world.boxCast({0, 5, 0}, {1, 0.5f, 1}, {0, -1, 0}, 10, hit));
    EXPECT_NEAR(hit.distance, 4.5f, 2e-3f);
    // A flat overlap box is 0.002 thick: it reaches 0.001 below its centre.
    std::vector<PhysicsOverlapHit> overlaps;
    // The underside is at 0.0009 - 0.001 = -0.0001, just inside the floor. In the next check it is
    // at 0.0002, just above.
    EXPECT_EQ(s.world.overlapBox({0, 0.0009f, 0}, {1, 0, 1}, overlaps), 1u);
    EXPECT_EQ(s.world.overlapBox({0, 0.0012f, 0}, {1, 0, 1}, overlaps), 0u);
}

TEST(PhysicsQueries, AllHitsAscendAndOverlapsKeepTraversalOrder)
{
    QueryScene s;
    Entity* low = addBox(s.scene, "Low", {0, 1, 0}, {1, 1, 1});
    Entity* high = addBox(s.scene, "High", {0, 3, 0}, {1, 1, 1});
    s.flush();
    std::vector<PhysicsRaycastHit> hits;
    // Low spans y = 0.5 to 1.5 and High 2.5 to 3.5, so the sweep meets High first, after 10 - 0.25
    // - 3.5 = 6.25.
    ASSERT_EQ(s.world.sphereCastAll({0, 10, 0}, 0.25f, {0, -1, 0}, 20, hits), 3u);
    EXPECT_EQ(hits[0].entity, high);
    EXPECT_EQ(hits[1].entity, low);
    EXPECT_EQ(hits[2].entity, s.floor);
    EXPECT_NEAR(hits[0].distance, 6.25f, 2e-3f);
    EXPECT_LT(hits[0].distance, hits[1].distance);
    EXPECT_LT(hits[1].distance, hits[2].distance);
    ASSERT_EQ(s.world.raycastAll({0, 10, 0}, {0, -1, 0}, 20, hits), 3u);
    EXPECT_NEAR(hits[2].distance, 10.0f, 1e-3f);

    std::vector<PhysicsOverlapHit> overlaps;
    // The sphere spans y = 1.25 to 2.75, so it sinks 0.25 into the top of Low and 0.25 into the
    // underside of High.
    ASSERT_EQ(s.world.overlapSphere({0, 2, 0}, 0.75f, overlaps), 2u);
    for (const PhysicsOverlapHit& o : overlaps) {
        EXPECT_NEAR(o.penetrationDepth, 0.25f, 1e-2f);
        // The absolute value is taken because the two normals point in opposite directions.
        EXPECT_NEAR(std::fabs(o.normal.y), 1.0f, 1e-3f);
    }
    // Normals point from the body towards the query shape.
    const PhysicsOverlapHit& fromLow = overlaps[0].entity == low ? overlaps[0] : overlaps[1];
    EXPECT_GT(fromLow.normal.y, 0.0f);
}

// Cases the backend tests pin on raw bodies, seen through the world's entities and filters.
TEST(PhysicsQueries, BackendEdgeCasesThroughTheWorld)
{
    // A quad facing +Y at y = 2 over the floor: from above a ray meets its front, from below its back.
    const auto addQuad = [](QueryScene& s) {
        std::string error;
        // The index order sets which way the triangles face. Seen from the vertices given, both
        // have their normal along +Y, and swapping two indices of a triangle would turn it over.
        auto quad = CollisionMesh::cook(CollisionMesh::Kind::TriangleMesh,
            {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}}, {0, 2, 1, 0, 3, 2}, error);
        // An EXPECT because ASSERT macros return without a value and so can't be used in a lambda
        // that returns the entity.
        EXPECT_TRUE(quad) << error;
        Entity* e = s.scene.createEntity("Quad");
        e->getTransform()->setLocalPosition({0, 2, 0});
        auto* collider = e->addComponent<PhysicsCollider>();
        collider->setShapeType(PhysicsCollider::ShapeType::Mesh);
        collider->setCollisionMesh(quad);
        return e;
    };
    struct Case {
        const char* name;
        // Each check is a function of its own, so a failed ASSERT inside leaves that check and the
        // loop goes on with the next case.
        std::function<void(QueryScene&)> check;
    };
    const Case cases[] = {
        {"mesh back face: closest only",
            [&](QueryScene& s) {
                Entity* quad = addQuad(s);
                s.flush();
                PhysicsRaycastHit hit;
                // The ray starts 1 below the quad and meets its back. It passes at x = 1, z =
                // -0.5, away from the diagonal the two triangles share, so just one of them is
                // crossed.
                ASSERT_TRUE(s.world.raycast({1, 1, -0.5f}, {0, 1, 0}, 5, hit));
                EXPECT_EQ(hit.entity, quad);
                EXPECT_NEAR(hit.distance, 1.0f, 1e-3f);
                std::vector<PhysicsRaycastHit> hits;
                // The same ray finds nothing here: the list query skips back faces, while the
                // closest-hit query above reports them. Code that switches between the two must
                // allow for this.
                EXPECT_EQ(s.world.raycastAll({1, 1, -0.5f}, {0, 1, 0}, 5, hits), 0u);
                ASSERT_EQ(s.world.raycastAll({1, 5, -0.5f}, {0, -1, 0}, 10, hits), 2u);
                EXPECT_EQ(hits[0].entity, quad);
                EXPECT_EQ(hits[1].entity, s.floor);
            }},
        {"overlaps list a mesh once per touched triangle",
            [&](QueryScene& s) {
                Entity* quad = addQuad(s);
                s.flush();
                std::vector<PhysicsOverlapHit> overlaps;
                // The centre lies above the shared diagonal, so the sphere touches both triangles
                // and the same entity is listed twice. The sphere's lowest point is y = 1.7, far
                // from the floor.
                ASSERT_EQ(s.world.overlapSphere({0, 2.2f, 0}, 0.5f, overlaps), 2u);
                EXPECT_EQ(overlaps[0].entity, quad);
                EXPECT_EQ(overlaps[1].entity, quad);
            }},
        {"sweeps from inside: distance 0, deepest first",
            [&](QueryScene& s) {
                // The sphere at (0, 3, 0) sinks 0.3 into Deep and 0.1 into Shallow.
                Entity* deep = addBox(s.scene, "Deep", {0, 3, 0.7f}, {2, 2, 1});
                Entity* shallow = addBox(s.scene, "Shallow", {0, 3, -0.9f}, {2, 2, 1});
                s.flush();
                PhysicsRaycastHit hit;
                ASSERT_TRUE(s.world.sphereCast({0, 3, 0}, 0.5f, {0, -1, 0}, 10, hit));
                EXPECT_EQ(hit.distance, 0.0f);
                EXPECT_EQ(hit.entity, deep);
                std::vector<PhysicsRaycastHit> hits;
                // The two boxes tie at distance 0, and depth decides between them. The floor comes
                // last, at 3 - 0.5 = 2.5.
                ASSERT_EQ(s.world.sphereCastAll({0, 3, 0}, 0.5f, {0, -1, 0}, 10, hits), 3u);
                EXPECT_EQ(hits[0].entity, deep);
                EXPECT_EQ(hits[1].entity, shallow);
                EXPECT_EQ(hits[0].distance, 0.0f);
                EXPECT_EQ(hits[1].distance, 0.0f);
                EXPECT_EQ(hits[2].entity, s.floor);
                EXPECT_NEAR(hits[2].distance, 2.5f, 2e-3f);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case, so bodies added by one check can't turn up in the queries
        // of another.
        QueryScene s;
        c.check(s);
    }
}

} // namespace
