/*
 * Calls the characters service and checks the CharacterController it writes to, ending with a walk
 * over a floor set up through the bodies service. Configuring adds a controller where there is
 * none, stores the description and turns player input off, which a controller needs before it
 * accepts moves from a module. A move leaves a direction and perhaps a jump request on the
 * controller for its update to act on, and the state slot reads the outcome back. Removal is only
 * queued, and a queued controller refuses new settings until the scene flushes it.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// A valid description with every field away from the controller's defaults.
SVCharacterDescription walker()
{
    SVCharacterDescription d {};
    d.structSize = sizeof d;
    // Bits 2 and 8 are left out; the configure test sees this as gravity and the slope limit being
    // off.
    d.flags = 1 | 4 | 16;
    // Bit 31 is clear, so describe gives this mask back unchanged and whole descriptions can be
    // compared.
    d.collisionMask = 0x00FF00FFu;
    // The sizes have to fit together: the radius of 0.3 is above the skin width of 0.01, and the
    // height of 1.7 is at least two radii, 0.6.
    d.radius = 0.3f;
    d.height = 1.7f;
    d.skinWidth = 0.01f;
    d.moveSpeed = 3;
    d.acceleration = 12;
    d.airAcceleration = 4;
    d.jumpSpeed = 6;
    d.gravity = 15;
    d.maxFallSpeed = 30;
    d.groundSnapSpeed = 1;
    d.stepOffset = 0.25f;
    d.slopeLimit = 40;
    d.slopeSlideSpeed = 5;
    d.groundCheckDistance = 0.1f;
    return d;
}

// Compares the structs as bytes, so a field added later is covered without a change here.
bool same(const SVCharacterDescription& a, const SVCharacterDescription& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class ModuleCharactersTest : public testing::Test {
protected:
    // Takes a handle because the refusal test describes an entity other than the fixture's own.
    SVCharacterDescription describe(uint64_t of)
    {
        SVCharacterDescription out;
        EXPECT_EQ(characters.describe(of, &out), 1u);
        return out;
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner slots;
    Entity* entity = slots.scene.createEntity("Walker");
    uint64_t handle = handleFor(entity);
    const SVCharactersService& characters = SlotFrame::service<SVCharactersService>("Solvarin.Characters", 1);
};

TEST_F(ModuleCharactersTest, EverySlotFollowsTheFrame)
{
    std::vector<uint8_t> describeOut(sizeof(SVCharacterDescription)), stateOut(sizeof(SVCharacterState));
    const SVCharacterDescription d = walker();
    // None of these rows uses the second handle, so their second flag is false or left out and the
    // frame from slots.world() is passed on with no second entity filled in.
    const std::vector<SlotFrame::Case> cases = {
        {"configure", [&](uint64_t e, uint64_t) { return characters.configure(e, &d) == 1; }, false, false,
            nullptr, false, [&](uint64_t e) { return characters.configure(e, nullptr) == 1; }},
        {"describe",
            [&](uint64_t e, uint64_t) {
                return characters.describe(e, reinterpret_cast<SVCharacterDescription*>(describeOut.data()))
                    == 1;
            },
            false, false, &describeOut, false,
            [&](uint64_t e) { return characters.describe(e, nullptr) == 1; }},
        {"state",
            [&](uint64_t e, uint64_t) {
                return characters.state(e, reinterpret_cast<SVCharacterState*>(stateOut.data())) == 1;
            },
            false, false, &stateOut, false, [&](uint64_t e) { return characters.state(e, nullptr) == 1; }},
        {"move",
            [&](uint64_t e, uint64_t) {
                return characters.move(e, {1, 0, 0}, 0) == 1;
            }},
        {"setVelocity",
            [&](uint64_t e, uint64_t) {
                return characters.setVelocity(e, {0, 1, 0}) == 1;
            }},
    };
    SlotFrame::check(cases, slots.world());
}

TEST_F(ModuleCharactersTest, ConfigureStoresWhatDescribeGivesBack)
{
    // Added by hand so that the controller starts with useInput on; the false seen later must then
    // have been set by configure.
    auto* controller = entity->addComponent<CharacterController>();
    ASSERT_TRUE(controller->useInput);
    SVCharacterDescription d = walker();
    d.collisionMask = 0xFFFFFFFFu;
    ASSERT_EQ(characters.configure(handle, &d), 1u);
    EXPECT_FALSE(controller->useInput);
    EXPECT_FALSE(controller->useGravity);
    EXPECT_FALSE(controller->enableSlopeLimit);
    EXPECT_TRUE(controller->snapToGround);
    // The controller keeps all 32 bits and the masking happens in describe: 0xFFFFFFFF goes in and
    // 0x7FFFFFFF comes out.
    EXPECT_EQ(controller->collisionMask, 0xFFFFFFFFu);
    // Bit 31 is never the controller's to use, so the description leaves it out.
    d.collisionMask = 0x7FFFFFFFu;
    EXPECT_TRUE(same(describe(handle), d));

    // Exactly the bits walker() leaves out, so between the two configures all five flags change.
    d.flags = 2 | 8;
    ASSERT_EQ(characters.configure(handle, &d), 1u);
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_EQ(describe(handle).flags, 2u | 8u);
}

TEST_F(ModuleCharactersTest, RefusedDescriptionsChangeNothing)
{
    struct Row {
        const char* name;
        std::function<void(SVCharacterDescription&)> edit;
        bool accepted;
    };
    // Where a row shrinks the radius it also clears the skin width: with walker's skin of 0.01, a
    // radius of 0.01 would fail for not being above the skin, and the minimum would go untested.
    // Likewise the height of 0.049 comes with a radius of 0.02, whose two radii are only 0.04, so
    // the 0.05 minimum is what refuses it.
    const std::vector<Row> rows = {
        {"structSize 67", [](auto& d) { d.structSize = 67; }, false},
        {"structSize 69", [](auto& d) { d.structSize = 69; }, false},
        {"flags 32", [](auto& d) { d.flags = 32; }, false},
        {"radius under 0.01", [](auto& d) { d.radius = 0.0099f, d.skinWidth = 0; }, false},
        {"radius 0.01", [](auto& d) { d.radius = 0.01f, d.skinWidth = 0; }, true},
        {"radius not above skin", [](auto& d) { d.skinWidth = d.radius; }, false},
        {"NaN radius", [](auto& d) { d.radius = kNaN; }, false},
        {"height under 0.05", [](auto& d) { d.radius = 0.02f, d.skinWidth = 0, d.height = 0.049f; }, false},
        {"height under two radii", [](auto& d) { d.height = 0.599f; }, false},
        {"height of two radii", [](auto& d) { d.height = 0.6f; }, true},
        {"height squared overflows", [](auto& d) { d.height = 2e19f; }, false},
        {"infinite move speed", [](auto& d) { d.moveSpeed = kInf; }, false},
        {"negative gravity", [](auto& d) { d.gravity = -1; }, false},
        {"negative zero step", [](auto& d) { d.stepOffset = -0.0f; }, true},
        {"NaN ground check", [](auto& d) { d.groundCheckDistance = kNaN; }, false},
        {"slope limit 90", [](auto& d) { d.slopeLimit = 90; }, false},
        {"slope limit under 90", [](auto& d) { d.slopeLimit = 89.99f; }, true},
    };
    // moveSpeed and collisionMask differ from walker()'s 3 and 0x00FF00FF, so a refused row that
    // still wrote its description would be noticed.
    SVCharacterDescription before = walker();
    before.moveSpeed = 1;
    before.collisionMask = 5;
    Entity* configured = slots.scene.createEntity("Configured");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Restores the starting settings, which an accepted row before this one has overwritten.
        ASSERT_EQ(characters.configure(handleFor(configured), &before), 1u);
        SVCharacterDescription d = walker();
        row.edit(d);
        Entity* bare = slots.scene.createEntity("Bare");
        EXPECT_EQ(characters.configure(handleFor(bare), &d), row.accepted ? 1u : 0u);
        EXPECT_EQ(bare->getComponent<CharacterController>() != nullptr, row.accepted);
        EXPECT_EQ(characters.configure(handleFor(configured), &d), row.accepted ? 1u : 0u);
        if (!row.accepted) {
            EXPECT_TRUE(same(describe(handleFor(configured)), before));
        }
    }
}

// The same pairing rule as in the bodies tests, met from the other side: there the character
// exists first and the body is refused, here the body exists first and the character is refused.
TEST_F(ModuleCharactersTest, OnlyAKinematicRigidbodyWithoutGravityTakesACharacter)
{
    struct Row {
        RigidbodyType type;
        bool gravity;
        bool accepted;
    };
    for (const Row row :
        {Row {RigidbodyType::Dynamic, false, false}, Row {RigidbodyType::Static, false, false},
            Row {RigidbodyType::Kinematic, true, false}, Row {RigidbodyType::Kinematic, false, true}}) {
        // Packs both columns into one number: the type's value doubled, plus 1 when gravity is on,
        // so the four rows give different traces.
        SCOPED_TRACE(static_cast<int>(row.type) * 2 + row.gravity);
        // A new entity per row, because the accepted row leaves a controller behind and the others
        // expect none.
        Entity* e = slots.scene.createEntity("Bodied");
        auto* body = e->addComponent<Rigidbody>();
        body->setType(row.type);
        body->setUseGravity(row.gravity);
        const SVCharacterDescription d = walker();
        EXPECT_EQ(characters.configure(handleFor(e), &d), row.accepted ? 1u : 0u);
        EXPECT_EQ(e->getComponent<CharacterController>() != nullptr, row.accepted);
    }
}

TEST_F(ModuleCharactersTest, MovesAndVelocitiesReachTheController)
{
    auto* controller = entity->addComponent<CharacterController>();
    // A player-driven controller takes no module moves until a configure hands it over.
    EXPECT_EQ(characters.move(handle, {1, 0, 0}, 0), 0u);
    const SVCharacterDescription d = walker();
    ASSERT_EQ(characters.configure(handle, &d), 1u);

    struct Row {
        const char* name;
        SVVec3 direction;
        uint32_t jump;
        bool accepted;
    };
    // The accepted row has to come last: the refused ones expect moveOverrideActive to be false,
    // and nothing in this loop clears it once a move is taken. 2e19 is finite, but its square does
    // not fit in a float.
    for (const Row& row : {Row {"NaN", {kNaN, 0, 0}, 0, false}, Row {"infinite", {0, 0, kInf}, 0, false},
             Row {"squared length overflows", {0, 0, 2e19f}, 0, false}, Row {"jump 2", {1, 0, 0}, 2, false},
             Row {"walk", {0, 0, -2}, 0, true}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(characters.move(handle, row.direction, row.jump), row.accepted ? 1u : 0u);
        EXPECT_EQ(controller->moveOverrideActive, row.accepted);
        EXPECT_FALSE(controller->jumpRequested);
    }
    // The direction is stored as given, with its length of 2, and is not scaled to a unit vector.
    EXPECT_EQ(controller->moveOverride.z, -2.0f);
    ASSERT_EQ(characters.move(handle, {0.5f, 0, 0}, 1), 1u);
    EXPECT_TRUE(controller->jumpRequested);
    EXPECT_EQ(controller->moveOverride.x, 0.5f);

    EXPECT_EQ(characters.setVelocity(handle, {0, kNaN, 0}), 0u);
    // 3e19 squared is 9e38, past the largest float, so setVelocity refuses it although the
    // component itself is finite.
    EXPECT_EQ(characters.setVelocity(handle, {3e19f, 0, 0}), 0u);
    ASSERT_EQ(characters.setVelocity(handle, {1, 2, 3}), 1u);
    // No update runs in this test, so the ground contact is written by hand, and state only has to
    // report it.
    controller->grounded = true;
    controller->groundNormal = {0, 0.8f, 0.6f};
    SVCharacterState s;
    ASSERT_EQ(characters.state(handle, &s), 1u);
    EXPECT_EQ(s.velocity.z, 3.0f);
    EXPECT_EQ(s.groundNormal.z, 0.6f);
    EXPECT_EQ(s.grounded, 1u);
    EXPECT_EQ(s.enabled, 1u);
    EXPECT_EQ(s.useInput, 0u);
}

TEST_F(ModuleCharactersTest, RemoveQueuesTheControllerOnce)
{
    EXPECT_EQ(characters.remove(handle), 0u);
    const SVCharacterDescription d = walker();
    ASSERT_EQ(characters.configure(handle, &d), 1u);
    EXPECT_EQ(characters.remove(handle), 1u);
    EXPECT_TRUE(entity->getComponent<CharacterController>()->isRemovalPending());
    // A controller waiting for removal answers nothing and takes no new settings.
    SVCharacterState s;
    // This differs from the bodies service, where the state slot still answers 1 and sets
    // removalPending.
    EXPECT_EQ(characters.state(handle, &s), 0u);
    EXPECT_EQ(characters.remove(handle), 0u);
    EXPECT_EQ(characters.configure(handle, &d), 0u);
    slots.scene.flushComponentRemovals();
    EXPECT_EQ(entity->getComponent<CharacterController>(), nullptr);
    // After the flush the entity counts as bare again, and the same description adds a new
    // controller.
    EXPECT_EQ(characters.configure(handle, &d), 1u);
}

// The module's controller walks on a module-configured floor and stands on it.
TEST_F(ModuleCharactersTest, AConfiguredCharacterWalksOnAConfiguredFloor)
{
    const SVBodiesService& bodies = SlotFrame::service<SVBodiesService>("Solvarin.Bodies", 1);
    Entity* floor = slots.scene.createEntity("Floor");
    // The floor is 1 thick and centred at -0.5, which puts its top face at height 0.
    floor->getTransform()->setLocalPosition({0, -0.5f, 0});
    SVBodyDescription ground {};
    ground.structSize = sizeof ground;
    ground.motion = 1;
    ground.shape = 1;
    ground.flags = 1;
    ground.size = {40, 1, 40};
    ground.mass = 1;
    ground.collisionMask = ~0u;
    ASSERT_EQ(bodies.configure(handleFor(floor), &ground), 1u);

    entity->getTransform()->setLocalPosition({0, 1.0f, 0});
    SVCharacterDescription d = walker();
    // walker() has gravity off; this flag turns it on, so that the character comes down onto the
    // floor from its start above it.
    d.flags |= 2;
    ASSERT_EQ(characters.configure(handle, &d), 1u);
    // One call serves all sixty updates, because the controller holds on to the direction. If it
    // lasted for a single update, the character could not cover the distance expected below.
    ASSERT_EQ(characters.move(handle, {1, 0, 0}, 0), 1u);
    auto* controller = entity->getComponent<CharacterController>();
    // Builds the floor's body before the first update, so that there is something to land on.
    slots.scene.getPhysicsWorld()->flushPending();
    // One second of movement, made by updating the controller directly.
    for (int frame = 0; frame < 60; ++frame)
        controller->OnUpdate(1.0f / 60.0f);
    SVCharacterState s;
    ASSERT_EQ(characters.state(handle, &s), 1u);
    EXPECT_EQ(s.grounded, 1u);
    // If the speed rose by 12 per second up to 3, a second on the ground would cover about 2.6.
    // Asking for more than 1 leaves room for the time in the air, where acceleration is only 4.
    EXPECT_GT(entity->getTransform()->getPosition().x, 1.0f);
    EXPECT_GT(s.velocity.x, 0.0f);
}

} // namespace
