/*
 * Exercises physics through scenes: entities get colliders and rigid bodies, the scene's physics
 * world builds backend bodies from them, and results come back through transforms, snapshots and
 * component hooks. Component changes are queued and take effect at the next flush or update, so a
 * body can't be found straight after it is added. An update in play mode advances fixed steps from
 * an accumulator and then delivers contacts to both entities of a pair. Local components record
 * those deliveries, while helpers build boxes and run steps.
 */
#include "Physics/Backend/Shape.h"
#include "Physics/CollisionMesh.h"
#include "Physics/PhysicsSceneBridge.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Component.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kFrameStep;

/// Logs the six contact hooks as "<entity>:<Hook>:<other>".
class ContactLog : public Component {
public:
    // Identity is spelled out by hand here, unlike in the two components below, which declare it
    // with a macro.
    std::string getTypeName() const override { return "ContactLog"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(ContactLog)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<ContactLog>(); }

    // Both targets are borrowed and optional; a null one is skipped. Several logs may share one
    // list, which then shows the order of delivery across entities.
    std::vector<std::string>* lines = nullptr;
    std::vector<PhysicsContact>* contacts = nullptr;

    void OnCollisionEnter(const PhysicsContact& c) override { log("CollisionEnter", c); }
    void OnCollisionStay(const PhysicsContact& c) override { log("CollisionStay", c); }
    void OnCollisionExit(const PhysicsContact& c) override { log("CollisionExit", c); }
    void OnTriggerEnter(const PhysicsContact& c) override { log("TriggerEnter", c); }
    void OnTriggerStay(const PhysicsContact& c) override { log("TriggerStay", c); }
    void OnTriggerExit(const PhysicsContact& c) override { log("TriggerExit", c); }

private:
    // A contact without another entity is written with "?" in place of the name.
    void log(const char* hook, const PhysicsContact& c)
    {
        if (lines)
            lines->push_back(getEntity()->getName() + ":" + hook + ":" + (c.other ? c.other->getName() : "?"));
        if (contacts)
            contacts->push_back(c);
    }
};

/// Hears exits only and declares its identity, so the engine knows which entities hear contacts.
class ExitCounter : public Component {
    SOLVARIN_COMPONENT_TYPE(ExitCounter)

public:
    int exits = 0;
    Entity* other = nullptr;
    void OnCollisionExit(const PhysicsContact& c) override
    {
        ++exits;
        other = c.other;
    }
};

/// On its first delivery of an enter asks for `victim`'s destruction; on a later one throws.
class AskThenThrow : public Component {
    SOLVARIN_COMPONENT_TYPE(AskThenThrow)

public:
    Entity* victim = nullptr;
    bool* asked = nullptr;
    void OnCollisionEnter(const PhysicsContact&) override
    {
        // The flag is shared by the hooks on both entities, so whichever is delivered first makes
        // the request and the next one throws. This works without knowing the engine's order.
        if (*asked)
            throw std::runtime_error("contact hook failed");
        *asked = getEntity()->getScene()->requestDestroyEntity(victim);
    }
};

// `size` is the full edge length, not half of it. Without a rigid body the entity has just a
// collider and `type` is ignored. A uuid of 0 leaves the choice to the scene; other values fix it,
// which the determinism test needs.
Entity* addBody(Scene& scene, const std::string& name, Math::Vector3 position, Math::Vector3 size,
    RigidbodyType type, bool withRigidbody = true, uint64_t uuid = 0)
{
    Entity* e = uuid ? scene.createEntityWithUUID(UUID(uuid), name) : scene.createEntity(name);
    e->getTransform()->setLocalPosition(position);
    auto* collider = e->addComponent<PhysicsCollider>();
    collider->setSize(size);
    if (withRigidbody)
        e->addComponent<Rigidbody>()->setType(type);
    return e;
}

Entity* addFloor(Scene& scene)
{
    // Centre at -0.5 and height 1 put the top face at y = 0. The floor reaches 20 units from the
    // origin on x and z.
    return addBody(scene, "Floor", {0, -0.5f, 0}, {40, 1, 40}, RigidbodyType::Static, false);
}

// Each update is given exactly one step of time, so `steps` is also the number of simulation
// steps.
void run(PhysicsWorld& world, int steps)
{
    for (int i = 0; i < steps; ++i)
        world.update(kFrameStep, true);
}

// Reads the body's state from the physics world, independently of the entity's transform.
PhysicsWorld::BodyMotionSnapshot sample(PhysicsWorld& world, Entity* e)
{
    PhysicsWorld::BodyMotionSnapshot s;
    world.sampleBodyMotion(e, {}, s);
    return s;
}

} // namespace

TEST(PhysicsBodies, DroppedBoxRestsOnTheFloorAndFallsAsleep)
{
    Scene scene("Drop");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    addFloor(scene);
    Entity* box = addBody(scene, "Box", {0, 5, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
    // Two seconds cover the fall. Sleep is checked only after another eight, because a body has to
    // lie still for a while first.
    run(world, 120);
    EXPECT_NEAR(box->getTransform()->getPosition().y, 0.5f, 0.02f);
    // Transform and body are compared separately, so a missing write-back to the transform would
    // show.
    EXPECT_NEAR(sample(world, box).position.y, 0.5f, 0.02f);
    run(world, 480);
    EXPECT_FALSE(sample(world, box).awake);
    EXPECT_EQ(sample(world, box).motionType, RigidbodyType::Dynamic);
}

TEST(PhysicsBodies, AccumulatorRunsAtMostFourStepsAndKeepsTheRest)
{
    Scene scene("Steps");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    const uint64_t before = world.getStepCount();
    // 0.1 seconds holds six steps of 1/60. Four run at once, and the other two stay in the
    // accumulator as 0.0333 seconds.
    world.update(0.1f, true);
    EXPECT_EQ(world.getStepCount() - before, 4u);
    EXPECT_NEAR(world.getAccumulator(), 0.0333f, 1e-4f);
    // No new time is added, yet the two steps left over are still run, making six.
    world.update(0.0f, true);
    EXPECT_EQ(world.getStepCount() - before, 6u);
    // With the play flag off even a full second runs nothing.
    world.update(1.0f, false);
    EXPECT_EQ(world.getStepCount() - before, 6u);
    // One step of time runs exactly one step.
    Scene other("One");
    other.getPhysicsWorld()->update(kFrameStep, true);
    EXPECT_EQ(other.getPhysicsWorld()->getStepCount(), 1u);
}

TEST(PhysicsBodies, EditModeBuildsAndPlacesBodiesButNeverSimulates)
{
    Scene scene("Edit");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    std::vector<std::string> lines;
    addFloor(scene);
    // Placed 0.1 deep in the floor, so a single simulated step would produce contacts that the log
    // would pick up.
    Entity* box = addBody(scene, "Box", {0, 0.4f, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
    box->addComponent<ContactLog>()->lines = &lines;
    for (int i = 0; i < 30; ++i)
        world.update(kFrameStep, false);
    // Bodies are built from the queue in edit mode too, although the step count stays zero.
    ASSERT_NE(world.findBody(box->getUUID()), nullptr);
    EXPECT_EQ(world.getStepCount(), 0u);
    box->getTransform()->setLocalPosition({3, 2, 1});
    world.update(kFrameStep, false);
    // Exact equality holds because the body is placed from the transform, with no simulation in
    // between.
    EXPECT_EQ(sample(world, box).position, Math::Vector3(3, 2, 1));
    EXPECT_TRUE(lines.empty());
}

TEST(PhysicsBodies, SettersQueueAndOneFlushRebuildsWithNewIds)
{
    Scene scene("Flush");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* a = addBody(scene, "A", {0, 0, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
    Entity* b = addBody(scene, "B", {3, 0, 0}, {1, 1, 1}, RigidbodyType::Kinematic);
    // Adding the components has queued a build but made no body yet, hence the null lookup.
    EXPECT_TRUE(world.isRebuildPending(a->getUUID()));
    EXPECT_EQ(world.findBody(a->getUUID()), nullptr);
    world.flushPending();
    ASSERT_NE(world.findBody(a->getUUID()), nullptr);
    EXPECT_EQ(world.findBody(b->getUUID())->type, RigidbodyType::Kinematic);
    const uint32_t oldId = world.findBody(a->getUUID())->bodyId;
    // The change just marks the body; the old one stays in use under its old id until the flush.
    a->getComponent<PhysicsCollider>()->setSize({2, 2, 2});
    EXPECT_EQ(world.findBody(a->getUUID())->bodyId, oldId);
    world.flushPending();
    // A rebuild makes a new backend body, so ids must not be kept across a flush. The new id leads
    // to the entity and the old one to null.
    EXPECT_NE(world.findBody(a->getUUID())->bodyId, oldId);
    EXPECT_EQ(world.resolveEntity(PhysicsBackend::BodyId(world.findBody(a->getUUID())->bodyId)), a);
    EXPECT_EQ(world.resolveEntity(PhysicsBackend::BodyId(oldId)), nullptr);
    // Removal drops a queued rebuild.
    a->getComponent<PhysicsCollider>()->setSize({3, 3, 3});
    // The removal takes away both the live body and the rebuild queued just before it. A leftover
    // request would bring the body back at the next flush.
    world.removeBody(a);
    EXPECT_FALSE(world.isRebuildPending(a->getUUID()));
    EXPECT_EQ(world.findBody(a->getUUID()), nullptr);
    // A disabled collider has no body; an unknown rigid-body type builds a static one.
    b->getComponent<PhysicsCollider>()->setEnabled(false);
    world.flushPending();
    EXPECT_EQ(world.findBody(b->getUUID()), nullptr);
    b->getComponent<PhysicsCollider>()->setEnabled(true);
    // 7 is not a value the body types define. The build must still succeed, and the result is
    // checked as a body that isn't awake.
    b->getComponent<Rigidbody>()->setType(RigidbodyType(7));
    world.flushPending();
    ASSERT_NE(world.findBody(b->getUUID()), nullptr);
    EXPECT_FALSE(sample(world, b).awake);
}

TEST(PhysicsBodies, ContactsArriveOncePerPairAndKindEnterFirst)
{
    Scene scene("Contacts");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    std::vector<std::string> lines;
    std::vector<PhysicsContact> contacts;
    Entity* floor = addFloor(scene);
    floor->addComponent<ContactLog>()->lines = &lines;
    // The lower face starts at y = -0.01, already inside the floor, so the first step finds the
    // contact.
    Entity* box = addBody(scene, "Box", {0, 0.49f, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
    auto* log = box->addComponent<ContactLog>();
    log->lines = &lines;
    log->contacts = &contacts;
    // Each event goes to both entities in turn; which comes first is the engine's.
    auto inPairs = [](std::vector<std::string> v) {
        // Sorts two neighbouring entries at a time, which hides who hears first but keeps the
        // order of the events themselves. An Exit before an Enter would still fail.
        for (size_t i = 0; i + 1 < v.size(); i += 2)
            std::sort(v.begin() + long(i), v.begin() + long(i) + 2);
        return v;
    };
    // Runs three steps in one update; the small extra keeps rounding from losing the third. The
    // first step starts the contact and the other two continue it, yet each entity hears one Enter
    // and one Stay, since repeats of a kind are merged per update.
    world.update(3 * kFrameStep + 1e-4f, true);
    EXPECT_EQ(inPairs(lines), (std::vector<std::string> {"Box:CollisionEnter:Floor", "Floor:CollisionEnter:Box",
                                  "Box:CollisionStay:Floor", "Floor:CollisionStay:Box"}));
    ASSERT_FALSE(contacts.empty());
    // The box hears the normal from itself towards the floor.
    EXPECT_NEAR(contacts[0].normal.y, -1.0f, 1e-3f);
    EXPECT_EQ(contacts[0].other, floor);
    EXPECT_FALSE(contacts[0].isTrigger);
    lines.clear();
    // Lifts the box away with no sleep or removal involved, so the lost contact is a real
    // separation and both sides must hear Exit.
    world.teleportDynamicBody(box, {0, 10, 0}, Math::Quaternion::Identity, false);
    run(world, 2);
    EXPECT_EQ(inPairs(lines), (std::vector<std::string> {"Box:CollisionExit:Floor", "Floor:CollisionExit:Box"}));
    // Removing a touching body ends its pairs silently.
    run(world, 200);
    // By now the box has fallen back onto the floor and logged new events. They are cleared so
    // that just the removal is observed.
    lines.clear();
    // Differs from moving away: when a touching body is taken out, neither side gets an Exit.
    world.removeBody(box);
    run(world, 2);
    EXPECT_TRUE(lines.empty());
}

TEST(PhysicsBodies, ContactsReachTheComponentsThatOverrideAHook)
{
    Scene scene("Hearing");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* floor = addFloor(scene);
    Entity* box = addBody(scene, "Box", {0, 0.49f, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
    auto* counter = box->addComponent<ExitCounter>();
    // The hook bit is set per entity by the components it carries. The floor has none that
    // listens, and the box does, even though its component overrides just the exit hook.
    EXPECT_EQ(floor->getFrameHooks() & Component::HookContacts, 0u);
    EXPECT_NE(box->getFrameHooks() & Component::HookContacts, 0u);
    run(world, 3);
    world.teleportDynamicBody(box, {0, 10, 0}, Math::Quaternion::Identity, false);
    run(world, 2);
    // One separation gives one call, also across the second of the two updates.
    EXPECT_EQ(counter->exits, 1);
    EXPECT_EQ(counter->other, floor);
    box->removeComponent(counter);
    // Removing the last listening component must clear the bit again.
    EXPECT_EQ(box->getFrameHooks() & Component::HookContacts, 0u);
}

// A hook that throws: the batch still closes as it ends, so what an earlier hook asked for is done.
TEST(PhysicsBodies, AContactHookThatThrowsStillEndsTheBatch)
{
    Scene scene("Throwing");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* floor = addFloor(scene);
    Entity* box = addBody(scene, "Box", {0, 0.49f, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
    // Kept as a UUID because the entity is destroyed during the update, after which a pointer to
    // it must not be used.
    const UUID victim = scene.createEntity("Victim")->getUUID();
    bool asked = false;
    // Both entities get the hook, so one contact causes two deliveries: the first asks for the
    // destruction and the second throws.
    for (Entity* e : {floor, box}) {
        auto* hook = e->addComponent<AskThenThrow>();
        hook->victim = scene.findEntity(victim);
        hook->asked = &asked;
    }
    // The exception passes out of update to the caller, so closing the batch has to happen while
    // the stack unwinds.
    EXPECT_THROW(world.update(kFrameStep, true), std::runtime_error);
    EXPECT_TRUE(asked);
    // A depth left above zero would mean that the scene still believes it is iterating.
    EXPECT_EQ(scene.getIterationDepth(), 0);
    EXPECT_TRUE(std::none_of(scene.getEntities().begin(), scene.getEntities().end(),
        [&](const auto& e) { return e->getUUID() == victim; }))
        << "the destroy asked for before the throw is done";
}

TEST(PhysicsBodies, TriggersReportToBothAndNeverPush)
{
    Scene scene("Trigger");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    std::vector<std::string> lines;
    std::vector<PhysicsContact> contacts;
    addFloor(scene);
    // The zone spans y from 1.5 to 2.5, between the box's start at 4 and the floor, so the box
    // must pass through it.
    Entity* zone = addBody(scene, "Zone", {0, 2, 0}, {2, 1, 2}, RigidbodyType::Static, false);
    zone->getComponent<PhysicsCollider>()->setTrigger(true);
    zone->addComponent<ContactLog>()->lines = &lines;
    Entity* box = addBody(scene, "Box", {0, 4, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
    auto* log = box->addComponent<ContactLog>();
    log->lines = &lines;
    log->contacts = &contacts;
    run(world, 120);
    // Reaching the floor's resting height shows that the trigger didn't hold the box up.
    EXPECT_NEAR(box->getTransform()->getPosition().y, 0.5f, 0.02f);
    std::vector<std::string> triggers;
    // Stay lines are dropped because their number depends on how many updates the passage takes.
    for (const std::string& line : lines) {
        if (line.find("Trigger") != std::string::npos && line.find("Stay") == std::string::npos)
            triggers.push_back(line);
    }
    // Both hear the enter, then both the exit; which body comes first is the engine's.
    ASSERT_EQ(triggers.size(), 4u);
    // The two halves are sorted separately, so an exit that came before an enter would not be
    // hidden.
    std::sort(triggers.begin(), triggers.begin() + 2);
    std::sort(triggers.begin() + 2, triggers.end());
    EXPECT_EQ(triggers, (std::vector<std::string> {"Box:TriggerEnter:Zone", "Zone:TriggerEnter:Box",
                            "Box:TriggerExit:Zone", "Zone:TriggerExit:Box"}));
    ASSERT_FALSE(contacts.empty());
    // The zone lies above the floor, so the box's first contact is the one with the trigger.
    EXPECT_TRUE(contacts[0].isTrigger);

    // With the trigger's entity inactive nothing is delivered.
    lines.clear();
    zone->setActive(false);
    // Puts the box back above the zone for a second identical fall, now with the zone's entity
    // inactive.
    world.teleportDynamicBody(box, {0, 4, 0}, Math::Quaternion::Identity, false);
    run(world, 120);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("Trigger"), std::string::npos) << line;
}

TEST(PhysicsBodies, IgnoredEntitiesAndLayerMasksFilterContacts)
{
    // A pair collides only if both sides agree. Each mask needs the bit of the other's layer: with
    // A on layer 3, clearing bit 3 in B's mask is enough to separate them. The ignored entity
    // works the same way, so naming the other on one side suffices.
    struct Case {
        const char* name;
        uint32_t layerA, maskA, layerB, maskB;
        bool ignoreFromA, ignoreFromB;
        bool touch;
    };
    const Case cases[] = {
        {"both masks full", 3, 0xFFFFFFFFu, 5, 0xFFFFFFFFu, false, false, true},
        {"B lacks A's layer", 3, 0xFFFFFFFFu, 5, ~(1u << 3), false, false, false},
        {"A lacks B's layer", 3, ~(1u << 5), 5, 0xFFFFFFFFu, false, false, false},
        {"A ignores B", 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, true, false, false},
        {"B ignores A", 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Filter");
        PhysicsWorld& world = *scene.getPhysicsWorld();
        Entity* a = addBody(scene, "A", {0, 0.5f, 0}, {4, 1, 4}, RigidbodyType::Static, false);
        Entity* b = addBody(scene, "B", {0, 3, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
        auto* ca = a->getComponent<PhysicsCollider>();
        auto* cb = b->getComponent<PhysicsCollider>();
        ca->setCollisionLayer(c.layerA);
        ca->setCollisionMask(c.maskA);
        cb->setCollisionLayer(c.layerB);
        cb->setCollisionMask(c.maskB);
        if (c.ignoreFromA)
            ca->ignoredEntity = b->getUUID();
        if (c.ignoreFromB)
            cb->ignoredEntity = a->getUUID();
        run(world, 90);
        // A's top is at y = 1, so a box that lands has its centre at 1.5. A box that passes
        // through is well below 1 after 90 steps.
        EXPECT_EQ(b->getTransform()->getPosition().y > 1.0f, c.touch);
    }
}

TEST(PhysicsBodies, CombineRulesTakeTheStrongerMode)
{
    // The two colliders may ask for different modes, and one wins for the pair. The rows show Max
    // beating Min, Min beating Average, and Multiply beating Min.
    struct Case {
        const char* name;
        PhysicsCollider::CombineMode boxMode, rampMode;
        float boxFriction, rampFriction;
        bool slides;
    };
    // On a 30 degree slope a box holds with friction above tan(30) = 0.577.
    const Case cases[] = {
        {"min against max takes max", PhysicsCollider::CombineMode::Min, PhysicsCollider::CombineMode::Max, 0.2f, 0.9f,
            false},
        {"min of both", PhysicsCollider::CombineMode::Min, PhysicsCollider::CombineMode::Average, 0.2f, 0.9f, true},
        {"average", PhysicsCollider::CombineMode::Average, PhysicsCollider::CombineMode::Average, 0.4f, 1.0f, false},
        {"multiply", PhysicsCollider::CombineMode::Multiply, PhysicsCollider::CombineMode::Min, 0.8f, 0.6f, true},
    };
    // The results are 0.9, 0.2, 0.7 and 0.48 against a limit of 0.577. The last row tells the
    // modes apart: the smaller value, 0.6, would hold the box, while the product 0.8 * 0.6 lets it
    // slide.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Combine");
        PhysicsWorld& world = *scene.getPhysicsWorld();
        Entity* slope = addBody(scene, "Slope", {0, 0, 0}, {20, 1, 20}, RigidbodyType::Static, false);
        slope->getTransform()->setLocalEulerAngles({0, 0, 30.0f * 3.14159265f / 180.0f});
        // Measured along the slope's normal the centres are 1.2 * cos(30) = 1.04 apart, and
        // touching needs 1.0. The box thus starts just clear of the surface with its face parallel
        // to it.
        Entity* box = addBody(scene, "Box", {0, 1.2f, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
        box->getTransform()->setLocalEulerAngles({0, 0, 30.0f * 3.14159265f / 180.0f});
        // Keeps the box simulated for the whole run, so that a slow slide isn't cut off by
        // sleeping.
        box->getComponent<Rigidbody>()->setAllowSleep(false);
        auto* cs = slope->getComponent<PhysicsCollider>();
        auto* cb = box->getComponent<PhysicsCollider>();
        cs->setFriction(c.rampFriction);
        cs->setFrictionCombine(c.rampMode);
        cb->setFriction(c.boxFriction);
        cb->setFrictionCombine(c.boxMode);
        run(world, 120);
        const float moved = std::fabs(box->getTransform()->getPosition().x);
        // The box starts at x = 0. Half a unit separates real sliding from the small shift of
        // settling.
        EXPECT_EQ(moved > 0.5f, c.slides) << moved;
    }
}

TEST(PhysicsBodies, MotionOperationsKeepTheirThresholds)
{
    Scene scene("Motion");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    // Without gravity, the velocities read below come from the calls alone.
    scene.getPhysicsWorld()->setGravity({0, 0, 0});
    Entity* box = addBody(scene, "Box", {0, 0, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
    Entity* still = addBody(scene, "Still", {5, 0, 0}, {1, 1, 1}, RigidbodyType::Kinematic);
    Entity* bare = scene.createEntity("Bare");
    world.flushPending();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Impulses this small are refused, while 0.002 is accepted. Kinematic bodies refuse even large
    // ones.
    EXPECT_FALSE(world.applyBodyImpulse(box, {0.0009f, 0, 0}, {}));
    EXPECT_FALSE(world.applyBodyImpulse(still, {1, 0, 0}, {5, 0, 0}));
    EXPECT_TRUE(world.applyBodyImpulse(box, {0.002f, 0, 0}, {}));
    // The duration must be positive, finite and no longer than some limit between 0.1, accepted
    // below, and 0.2, refused here. NaN has to be refused as well.
    for (float duration : {0.0f, -0.1f, nan, 0.2f})
        EXPECT_FALSE(world.applyBodyWrench(box, {1, 0, 0}, {}, duration)) << duration;
    // Filled with 9 so that a call that fails to write its outputs is noticed.
    Math::Vector3 linear(9, 9, 9), angular(9, 9, 9);
    // Clears the velocity left by the accepted impulse, so that the wrench is measured from rest.
    world.setBodyMotion(box, {}, {}, nullptr);
    // A force of 10 over 0.1 seconds is an impulse of 1, which gives this body a speed of 1. It
    // shows at once, without a step.
    EXPECT_TRUE(world.applyBodyWrench(box, {10, 0, 0}, {}, 0.1f));
    ASSERT_TRUE(world.getBodyMotion(box, linear, angular));
    EXPECT_NEAR(linear.x, 1.0f, 1e-5f);

    world.setBodyMotion(box, {1, 2, 3}, {0, 0, 0}, nullptr);
    // The last argument keeps the velocity through the teleport. The reset further down instead
    // brings the body to rest.
    EXPECT_TRUE(world.teleportDynamicBody(box, {1, 1, 1}, Math::Quaternion::Identity, true));
    world.getBodyMotion(box, linear, angular);
    EXPECT_EQ(linear, Math::Vector3(1, 2, 3));
    // An all-zero quaternion can't be normalised, so it is taken as the identity, which the w = 1
    // check confirms.
    EXPECT_TRUE(world.resetDynamicBody(box, {2, 2, 2}, {0, 0, 0, 0}));
    world.getBodyMotion(box, linear, angular);
    EXPECT_EQ(linear, Math::Vector3(0, 0, 0));
    EXPECT_EQ(box->getTransform()->getPosition(), Math::Vector3(2, 2, 2));
    EXPECT_EQ(sample(world, box).rotation.w, 1.0f);
    // A position that isn't finite is refused, as is teleporting a body that isn't dynamic.
    EXPECT_FALSE(world.teleportDynamicBody(box, {nan, 0, 0}, Math::Quaternion::Identity, false));
    EXPECT_FALSE(world.teleportDynamicBody(still, {0, 0, 0}, Math::Quaternion::Identity, false));

    const Math::Vector3 com = sample(world, box).centerOfMass;
    // The velocity is given for a point, here the centre of mass. Spin adds nothing there, so the
    // linear part reads back as exactly (1, 0, 0) despite the angular 3.
    EXPECT_TRUE(world.setBodyMotion(box, {1, 0, 0}, {0, 3, 0}, &com));
    world.getBodyMotion(box, linear, angular);
    EXPECT_EQ(linear, Math::Vector3(1, 0, 0));

    ASSERT_TRUE(world.getBodyMotion(still, linear, angular));
    linear = Math::Vector3(7, 7, 7);
    // For an entity without a body the outputs keep their old values. sampleBodyMotion below
    // behaves differently and resets the snapshot to defaults.
    EXPECT_FALSE(world.getBodyMotion(bare, linear, angular));
    EXPECT_EQ(linear, Math::Vector3(7, 7, 7));
    PhysicsWorld::BodyMotionSnapshot snapshot;
    snapshot.position = {4, 4, 4};
    snapshot.rotation = {1, 0, 0, 0};
    EXPECT_FALSE(world.sampleBodyMotion(bare, {}, snapshot));
    EXPECT_EQ(snapshot.position, Math::Vector3());
    EXPECT_EQ(snapshot.rotation.w, 1.0f);
}

TEST(PhysicsBodies, ShapesFollowScaleAndCollider)
{
    Scene scene("Shapes");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    using Kind = PhysicsBackend::Shape::Kind;
    PhysicsBodyDescription d;
    d.shapeType = 1;
    // A sphere can't be stretched, so the largest scale counts: 0.5 * 3 = 1.5 for the radius.
    auto sphere = world.buildShape(d, {1, 3, 2}, nullptr, RigidbodyType::Dynamic);
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere->kind(), Kind::Sphere);
    EXPECT_FLOAT_EQ(sphere->dimensions().x, 1.5f);
    d.shapeType = 2;
    auto capsule = world.buildShape(d, {1, 1, 1}, nullptr, RigidbodyType::Dynamic);
    // At the default height nothing is left between the round ends, so a sphere is built. With
    // height 3, half the straight part is 3/2 - 0.5 = 1.
    EXPECT_EQ(capsule->kind(), Kind::Sphere);
    d.height = 3.0f;
    capsule = world.buildShape(d, {1, 1, 1}, nullptr, RigidbodyType::Dynamic);
    EXPECT_EQ(capsule->kind(), Kind::Capsule);
    EXPECT_FLOAT_EQ(capsule->dimensions().x, 1.0f);
    // Box: extents from |scale|, the offset mirrored with it.
    d.shapeType = 0;
    d.center = {1, 0, 0};
    auto box = world.buildShape(d, {-2, 1, 1}, nullptr, RigidbodyType::Dynamic);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->kind(), Kind::RotatedTranslated);
    // The scale of -2 moves the centre from 1 to -2, and the half width is 0.5 * 2 = 1, so the
    // right edge lies at -1.
    EXPECT_FLOAT_EQ(box->localBounds().max.x, -2.0f + 1.0f);
    // A zero scale keeps a sliver of volume.
    d.center = {};
    // The zero scale is raised to a small minimum, leaving a half height of 0.0005. A shape with
    // no thickness would have no volume to derive mass from.
    auto flat = world.buildShape(d, {1, 0, 1}, nullptr, RigidbodyType::Dynamic);
    ASSERT_TRUE(flat);
    EXPECT_FLOAT_EQ(flat->dimensions().y, 0.0005f);
    EXPECT_GT(flat->volume(), 0.0f);
    // Ramp: a hull whose mass sits towards its tall end.
    d.shapeType = 3;
    auto ramp = world.buildShape(d, {1, 1, 1}, nullptr, RigidbodyType::Dynamic);
    ASSERT_TRUE(ramp);
    EXPECT_EQ(ramp->kind(), Kind::ConvexHull);
    // For a wedge of length 1 the centre of mass lies a third of the length from the tall end, at
    // about z = 0.17.
    EXPECT_GT(ramp->centerOfMass().z, 0.1f);

    std::string error;
    auto triangles = CollisionMesh::cook(CollisionMesh::Kind::TriangleMesh, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}, error);
    ASSERT_TRUE(triangles) << error;
    auto hull = CollisionMesh::cook(CollisionMesh::Kind::ConvexHull, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}, error);
    ASSERT_TRUE(hull) << error;
    d.shapeType = 4;
    d.collisionMesh = triangles;
    // A triangle mesh is refused for a dynamic body and accepted for a static one, so the result
    // depends on the body type as well as on the description.
    EXPECT_FALSE(world.buildShape(d, {1, 1, 1}, nullptr, RigidbodyType::Dynamic));
    EXPECT_TRUE(world.buildShape(d, {1, 1, 1}, nullptr, RigidbodyType::Static));
    d.collisionMesh = hull;
    // At scale 1 the cooked shape itself is shared, so the same pointer comes back. A scale of (2,
    // 1, 1) also works, but mirrored or nearly flat scales are refused for hulls, unlike for
    // boxes.
    EXPECT_EQ(world.buildShape(d, {1, 1, 1}, nullptr, RigidbodyType::Dynamic), hull->getShape());
    EXPECT_FALSE(world.buildShape(d, {0.0005f, 1, 1}, nullptr, RigidbodyType::Dynamic));
    EXPECT_FALSE(world.buildShape(d, {-1, 1, 1}, nullptr, RigidbodyType::Dynamic));
    EXPECT_TRUE(world.buildShape(d, {2, 1, 1}, nullptr, RigidbodyType::Dynamic));

    // All four points lie in the plane y = 0. Cooking returns null and gives the reason in the
    // error string.
    auto coplanar = CollisionMesh::cook(CollisionMesh::Kind::ConvexHull, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {}, error);
    EXPECT_FALSE(coplanar);
    EXPECT_EQ(error, "Convex hull has no usable volume");
    // The second triangle is the first with its corners rotated. The backend factory would drop it
    // and carry on, but cooking treats a dropped triangle as a failure.
    auto twice = CollisionMesh::cook(CollisionMesh::Kind::TriangleMesh, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2, 1, 2, 0}, error);
    EXPECT_FALSE(twice);
    EXPECT_EQ(error, "Backend sanitization would drop collision triangles");
}

TEST(PhysicsBodies, InvalidTransformsAreReportedOnceAndKeepTheLastPose)
{
    Scene scene("Invalid");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    addFloor(scene);
    Entity* bad = addBody(scene, "Bad", {3, 2, 0}, {1, 1, 1}, RigidbodyType::Kinematic);
    Entity* box = addBody(scene, "Box", {0, 3, 0}, {1, 1, 1}, RigidbodyType::Dynamic);
    // One good update first builds the bodies, which gives the kinematic one a last valid pose to
    // keep.
    world.update(kFrameStep, true);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Capturing starts before the values are broken, and the comparison is with the whole output,
    // so a second report or any other message fails the test.
    testing::internal::CaptureStderr();
    bad->getTransform()->setLocalPosition({nan, 0, 0});
    bad->getTransform()->setLocalScale({1, std::numeric_limits<float>::infinity(), 1});
    run(world, 60);
    const std::string err = testing::internal::GetCapturedStderr();
    // Position and scale are marked 0 because of the NaN and the infinity. The rotation was left
    // alone and stays 1.
    const std::string line = "[Physics] Invalid transform rejected for entity 'Bad' (" + bad->getUUID().toString()
        + ") positionValid=0 rotationValid=1 scaleValid=0\n";
    EXPECT_EQ(err, line);
    EXPECT_EQ(sample(world, bad).position, Math::Vector3(3, 2, 0));
    // The rejected body must not stop the others: the box still falls from y = 3 and settles.
    EXPECT_NEAR(box->getTransform()->getPosition().y, 0.5f, 0.02f);
}

TEST(PhysicsBodies, OneSceneRunsBitIdenticallyTwice)
{
    // Builds the scene from nothing each time, so no state carries over, and returns the
    // coordinates of the boxes in creation order.
    auto runOnce = [] {
        Scene scene("Pile");
        addFloor(scene);
        std::vector<Entity*> boxes;
        // Since 7 and 12 share no factor, (i * 7) % 12 gives each box a different number: 0, 7, 2,
        // 9 and so on. Repeated ids would leave the order undefined.
        for (int i = 0; i < 12; ++i) {
            // Fixed UUIDs, out of creation order: the flush orders the bodies by them.
            boxes.push_back(addBody(scene, "B" + std::to_string(i),
                {0.3f * float(i % 3), 1.0f + 1.1f * float(i), 0.2f * float(i % 2)}, {1, 1, 1},
                RigidbodyType::Dynamic, true, 1000 + uint64_t((i * 7) % 12)));
        }
        run(*scene.getPhysicsWorld(), 180);
        std::vector<float> out;
        for (Entity* e : boxes) {
            const Math::Vector3 p = e->getTransform()->getPosition();
            out.insert(out.end(), {p.x, p.y, p.z});
        }
        return out;
    };
    const std::vector<float> first = runOnce();
    const std::vector<float> second = runOnce();
    ASSERT_EQ(first.size(), second.size());
    // Compares bytes, not values within a tolerance, so a difference in the last bit of one
    // coordinate fails.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

TEST(PhysicsBodies, ChildBodiesWriteBackThroughTheirParent)
{
    Scene scene("Parent");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    addFloor(scene);
    Entity* parent = scene.createEntity("Parent");
    parent->getTransform()->setLocalPosition({10, 0, 0});
    parent->getTransform()->setLocalScale({2, 2, 2});
    Entity* box = addBody(scene, "Box", {0, 2, 0}, {0.5f, 0.5f, 0.5f}, RigidbodyType::Dynamic);
    // Passing false keeps the local values, so the box goes to x = 10, y = 4 in the world, and its
    // edge of 0.5 doubles to 1.
    box->getTransform()->setParent(parent->getTransform(), false);
    run(world, 120);
    // World height 0.5 is half the doubled edge. Written back through a parent of scale 2 it
    // becomes 0.25, and the parent's x = 10 drops out of the local position.
    EXPECT_NEAR(box->getTransform()->getPosition().y, 0.5f, 0.02f);
    EXPECT_NEAR(box->getTransform()->getLocalPosition().y, 0.25f, 0.01f);
    EXPECT_NEAR(box->getTransform()->getLocalPosition().x, 0.0f, 0.01f);
}

TEST(PhysicsBodies, WorldsShareOneRegistration)
{
    {
        // The inner block ends both scenes before the count is read. The shared registration is
        // held by the live worlds and goes with the last one.
        Scene a("A");
        Scene b("B");
        EXPECT_TRUE(PhysicsWorld::isEngineRegistered());
        EXPECT_GE(PhysicsWorld::liveWorldCount(), 2);
    }
    // Other tests' scenes are gone by now.
    EXPECT_EQ(PhysicsWorld::liveWorldCount(), 0);
    EXPECT_FALSE(PhysicsWorld::isEngineRegistered());
    // Registering must work again after a complete shutdown, not just the first time in the
    // process.
    Scene c("C");
    EXPECT_TRUE(PhysicsWorld::isEngineRegistered());
}
