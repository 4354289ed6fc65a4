/*
 * Exercises the hit and health service tables the way a module would, through entity handles and
 * plain records. The fixture's owner makes the calls and its target carries the health they act
 * on, while a second scene supplies a foreign entity. The return code tells whether a call was
 * accepted and the output record tells what happened; many tests then read the Health component
 * itself to confirm it. Hits also need an open Scene::IterationScope, which the fixture's dispatch
 * helper supplies. Refused calls must leave health alone and zero their output, so several outputs
 * are filled with junk beforehand.
 */
#include "Support/ModuleQueryStubs.h"
#include "Support/NonFinite.h"
#include "Support/TestModuleTypes.h"

#include "Gameplay/Damage/Health.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kInf;
using Solvarin::Testing::kNaN;

// Builds a hit the service accepts: size matches the struct, the reserved field is 0 and the point
// is zero. Tests for refusals start from this and spoil one field.
SVLegacyHit hit(float damage, SVVec3 impulse = {})
{
    return {sizeof(SVLegacyHit), 0, damage, impulse, {}};
}

// Module-side health callback. It ignores the instance and reports 40 of 50, numbers that can't be
// mistaken for the 100 of an ordinary Health in these tests.
int readModuleHealth(void*, SVHealthState* out)
{
    *out = {40.0f, 50.0f, 0.0f, 0u};
    return 1;
}

// The entity must outlive a killing hit because tests go on reading the returned pointer, hence no
// destruction on death. The health is marked started by hand, as no test here runs the scene.
Health* addHealth(Entity* entity)
{
    auto* health = entity->addComponent<Health>();
    health->setDestroyOnDeath(false);
    health->markStarted(true);
    return health;
}

} // namespace

// An owner under a parent, a target with a started health of 100 (minimum 0), an entity of another scene.
class LegacyHealthTest : public testing::Test {
protected:
    void SetUp() override
    {
        owner->getTransform()->setParent(parent->getTransform(), false);
        health = addHealth(target);
    }
    // Runs before the fixture's members are destroyed, so the host drops what it holds for both
    // scenes while they still exist.
    void TearDown() override
    {
        ModuleHost::forgetScene(&scene);
        ModuleHost::forgetScene(&other);
    }

    // Sends a hit from owner to the given entity, or to target when none is given. The iteration
    // scope closes on return, so a test that needs a phase across several calls opens its own and
    // calls the service directly.
    int32_t dispatch(const SVLegacyHit& h, uint32_t option, SVLegacyHitResult& result, Entity* to = nullptr)
    {
        Scene::IterationScope phase(scene);
        return hits.dispatch(handleFor(owner), handleFor(to ? to : target), &h, option, &result);
    }
    // A component handle is the entity's handle plus the component's instance id; the services
    // refuse it if the id doesn't match.
    SVComponentHandle handleOf(Entity* entity, const Health* h) const
    {
        return {handleFor(entity), h->getInstanceId()};
    }

    // Members are built in this order and destroyed in reverse. The execution scope therefore
    // surrounds both scenes, and the scenes exist before the entities created from them.
    ModuleHost::ExecutionScope execution;
    Scene scene {"Hits"};
    Scene other {"Other"};
    Entity* parent = scene.createEntity("Parent");
    Entity* owner = scene.createEntity("Owner");
    Entity* target = scene.createEntity("Target");
    Entity* foreign = other.createEntity("Foreign");
    Health* health = nullptr;
    const SVLegacyHitsServiceV2& hits = SlotFrame::service<SVLegacyHitsServiceV2>("Solvarin.LegacyHits", 2);
    const SVLegacyHealthService& healthService
        = SlotFrame::service<SVLegacyHealthService>("Solvarin.LegacyHealth", 2);
};

// Runs valid and invalid hits against the same health. Zero damage still counts as landing on
// health, while a malformed hit returns 0, reports no flags and takes nothing off.
TEST_F(LegacyHealthTest, HitsLowerHealthAndReportWhatLanded)
{
    // One hit with the expected return code, result flags and health left, starting from 100.
    struct Case {
        const char* name;
        SVLegacyHit hit;
        uint32_t option;
        int32_t accepted;
        uint32_t flags;
        float left;
    };
    // Four otherwise valid hits, each to be spoiled in a single field, so a refusal can be put
    // down to that field.
    SVLegacyHit shortHit = hit(5), reserved = hit(5), badImpulse = hit(5, {kInf, 0, 0}), badPoint = hit(5);
    shortHit.size = 32;
    reserved.reserved = 1;
    badPoint.point.y = kNaN;
    const std::vector<Case> cases = {
        {"zero damage", hit(0), 0, 1, SV_LEGACY_HIT_HEALTH, 100},
        {"negative zero", hit(-0.0f), 1, 1, SV_LEGACY_HIT_HEALTH, 100},
        {"thirty", hit(30), 0, 1, SV_LEGACY_HIT_HEALTH, 70},
        {"kill", hit(100), 0, 1, SV_LEGACY_HIT_HEALTH | SV_LEGACY_HIT_KILLED, 0},
        {"negative", hit(-1), 0, 0, 0, 100},
        {"nan damage", hit(kNaN), 0, 0, 0, 100},
        {"size 32", shortHit, 0, 0, 0, 100},
        {"reserved 1", reserved, 0, 0, 0, 100},
        {"infinite impulse", badImpulse, 0, 0, 0, 100},
        {"nan point", badPoint, 0, 0, 0, 100},
        {"option 2", hit(5), 2, 0, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one health, so it is refilled each time. After the kill case this also has
        // to bring it back from dead, or the refused cases that follow would fail their isDead
        // check.
        health->restoreCurrentHealth(100);
        // The nines show that the service writes both fields even when it refuses the hit.
        SVLegacyHitResult result {9, 9};
        EXPECT_EQ(dispatch(c.hit, c.option, result), c.accepted);
        EXPECT_EQ(result.flags, c.flags);
        EXPECT_EQ(result.zero, 0u);
        EXPECT_FLOAT_EQ(health->getCurrentHealth(), c.left);
        EXPECT_EQ(health->isDead(), c.left <= 0.0f);
    }

    // Version 1 is dispatch with option 0.
    health->restoreCurrentHealth(100);
    const auto& v1 = SlotFrame::service<SVLegacyHitsService>("Solvarin.LegacyHits", 1);
    SVLegacyHitResult result {};
    const SVLegacyHit thirty = hit(30);
    // The version 1 call bypasses the dispatch helper, so it needs a scope of its own.
    Scene::IterationScope phase(scene);
    EXPECT_EQ(v1.applyHit(handleFor(owner), handleFor(target), &thirty, &result), 1);
    EXPECT_EQ(result.flags, SV_LEGACY_HIT_HEALTH);
    EXPECT_FLOAT_EQ(health->getCurrentHealth(), 70);
}

// Uses a hit without damage to separate the two flags: the crate has only a body, living has a
// body and a health, and parent has neither.
TEST_F(LegacyHealthTest, HitsPushBodiesAndNeedTheScenesIteration)
{
    Entity* crate = scene.createEntity("Crate");
    crate->addComponent<PhysicsCollider>()->setSize({1, 1, 1});
    crate->addComponent<Rigidbody>()->setType(RigidbodyType::Dynamic);
    Entity* living = scene.createEntity("Living");
    living->addComponent<PhysicsCollider>()->setSize({1, 1, 1});
    living->addComponent<Rigidbody>()->setType(RigidbodyType::Dynamic);
    addHealth(living);
    // Pending physics work is flushed before the first hit, so the new bodies are there to be
    // pushed.
    scene.getPhysicsWorld()->flushPending();

    SVLegacyHitResult result {};
    // Damage is 0 but the impulse is not. The health flag for living therefore comes from the hit
    // reaching a health, not from health being lost.
    const SVLegacyHit push = hit(0, {0, 5, 0});
    EXPECT_EQ(dispatch(push, 0, result, crate), 1);
    EXPECT_EQ(result.flags, SV_LEGACY_HIT_IMPULSE);
    EXPECT_EQ(dispatch(push, 0, result, living), 1);
    EXPECT_EQ(result.flags, SV_LEGACY_HIT_HEALTH | SV_LEGACY_HIT_IMPULSE);
    // No health and nothing to push still succeeds.
    EXPECT_EQ(dispatch(push, 0, result, parent), 1);
    EXPECT_EQ(result.flags, 0u);

    // Outside the scene's phases nothing lands.
    result.flags = 7;
    // Called directly, without the helper's iteration scope. The target has a health that would
    // otherwise set the health flag, so 0 here comes from the missing phase, and the stale 7 must
    // be cleared.
    EXPECT_EQ(hits.dispatch(handleFor(owner), handleFor(target), &push, 0, &result), 0);
    EXPECT_EQ(result.flags, 0u);
}

// Option 0 treats a health queued for removal as gone, whereas option 1 still damages it.
TEST_F(LegacyHealthTest, OptionOneHurtsAHealthWhoseRemovalIsPending)
{
    // The open scope keeps the requested removal pending, so the health pointer stays usable for
    // the rest of the test.
    Scene::IterationScope phase(scene);
    ASSERT_TRUE(scene.requestRemoveComponent(target, health));
    SVLegacyHitResult result {};
    const SVLegacyHit ten = hit(10);
    EXPECT_EQ(hits.dispatch(handleFor(owner), handleFor(target), &ten, 0, &result), 0);
    EXPECT_FLOAT_EQ(health->getCurrentHealth(), 100);
    // Same hit, different option: the refused call left 100, so this one must leave 90.
    EXPECT_EQ(hits.dispatch(handleFor(owner), handleFor(target), &ten, 1, &result), 1);
    EXPECT_EQ(result.flags, SV_LEGACY_HIT_HEALTH);
    EXPECT_FLOAT_EQ(health->getCurrentHealth(), 90);
    // A health on its way out is not offered to be found.
    SVComponentHandle found {1, 1};
    EXPECT_EQ(healthService.findHealth(handleFor(owner), handleFor(target), &found), 0);
    EXPECT_EQ(found.entity, 0u);
}

// Follows a handle from lookup through reading to healing. A wrong component id on the right
// entity is refused by both readHealth and healHealth.
TEST_F(LegacyHealthTest, FindsReadsAndHealsByHandle)
{
    SVComponentHandle found {};
    ASSERT_EQ(healthService.findHealth(handleFor(owner), handleFor(target), &found), 1);
    EXPECT_EQ(found.entity, handleFor(target));
    EXPECT_EQ(found.component, health->getInstanceId());
    // Parent has no health, so the handle from the earlier successful search must be wiped.
    EXPECT_EQ(healthService.findHealth(handleFor(owner), handleFor(parent), &found), 0);
    EXPECT_EQ(found.component, 0u);

    // Current 80, maximum 100 and minimum 5 all differ, so swapped fields in the state record
    // would show.
    health->setMinimumHealth(5);
    health->restoreCurrentHealth(80);
    const SVComponentHandle handle = handleOf(target, health);
    SVLegacyHealthState state {};
    ASSERT_EQ(healthService.readHealth(handleFor(owner), handle, &state), 1);
    EXPECT_FLOAT_EQ(state.current, 80);
    EXPECT_FLOAT_EQ(state.maximum, 100);
    EXPECT_FLOAT_EQ(state.minimum, 5);
    EXPECT_EQ(state.dead, 0u);
    const SVComponentHandle wrongId {handle.entity, handle.component + 1};
    EXPECT_EQ(healthService.readHealth(handleFor(owner), wrongId, &state), 0);
    EXPECT_EQ(state.maximum, 0.0f);

    struct Heal {
        float amount;
        int32_t accepted;
        float after;
    };
    // The smallest positive float is accepted although 80 plus it rounds back to 80. What counts
    // is that the amount is finite and above zero, not that health changes.
    const float smallest = std::numeric_limits<float>::denorm_min();
    // Health carries over from row to row, so order matters: the refused amounts leave 80, 15
    // gives 95, and 50 stops at the maximum of 100 instead of reaching 145.
    for (const Heal& c : std::vector<Heal> {{0, 0, 80}, {-1, 0, 80}, {kNaN, 0, 80}, {kInf, 0, 80},
             {smallest, 1, 80}, {15, 1, 95}, {50, 1, 100}}) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(healthService.healHealth(handleFor(owner), handle, c.amount), c.accepted);
        EXPECT_FLOAT_EQ(health->getCurrentHealth(), c.after);
    }
    EXPECT_EQ(healthService.healHealth(handleFor(owner), wrongId, 5), 0);
    // The minimum returns to 0 first so that health can reach zero and count as dead. Healing must
    // then refuse to revive it.
    health->setMinimumHealth(0);
    health->setCurrentHealth(0);
    ASSERT_TRUE(health->isDead());
    EXPECT_EQ(healthService.healHealth(handleFor(owner), handle, 5), 0);
    EXPECT_FLOAT_EQ(health->getCurrentHealth(), 0);
}

// Health supplied by a module through a provider callback is found and read through the same calls
// as an ordinary Health component.
TEST_F(LegacyHealthTest, ModuleHealthViewsAnswerWithTheirOwnId)
{
    // Stands in for the module's instance; readModuleHealth ignores it, so it needs no real state.
    int instance = 0;
    auto type = std::make_shared<GameComponentType>();
    type->typeId = type->name = "test.creature";
    type->descriptor.create = SolvarinTest::createReturning(&instance);
    type->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
    // The provider carries the same id as the component type and routes health reads to
    // readModuleHealth.
    type->healthProvider = {sizeof(SVHealthProvider), 0, "test.creature", &readModuleHealth, nullptr};
    Entity* creature = scene.createEntity("Creature");
    GameComponent* component = SolvarinTest::attachGameComponent(creature, type);
    Health* view = component->healthView();
    ASSERT_NE(view, nullptr);
    SVComponentHandle found {};
    ASSERT_EQ(healthService.findHealth(handleFor(owner), handleFor(creature), &found), 1);
    // The handle carries the id of the health view, and readHealth must accept that same handle.
    EXPECT_EQ(found.component, view->getInstanceId());
    SVLegacyHealthState state {};
    ASSERT_EQ(healthService.readHealth(handleFor(owner), found, &state), 1);
    EXPECT_FLOAT_EQ(state.current, 40);
    EXPECT_FLOAT_EQ(state.maximum, 50);
}

// Repeated lookups must give the same address, since callers such as this fixture keep a reference
// to the table. Version 1 stays available with its smaller size of 24 bytes against 32.
TEST_F(LegacyHealthTest, VersionTwoOfTheHealthTableIsBuiltOnce)
{
    const auto* first = &SlotFrame::service<SVLegacyHealthService>("Solvarin.LegacyHealth", 2);
    EXPECT_EQ(first, &SlotFrame::service<SVLegacyHealthService>("Solvarin.LegacyHealth", 2));
    EXPECT_EQ(first->size, 32u);
    EXPECT_EQ(first->version, 2u);
    EXPECT_EQ(SlotFrame::service<SVLegacyHealthService>("Solvarin.LegacyHealth", 1).size, 24u);
}

// Hands the four hit and health calls to the shared SlotFrame check, which runs them with the
// owners and targets it is given.
TEST_F(LegacyHealthTest, EverySlotFollowsTheFrame)
{
    // The foreign entity gets a health too, so a refusal there can't be explained by a missing
    // one.
    addHealth(foreign);
    // Outputs are raw bytes so that one check can inspect records of different types.
    std::vector<uint8_t> result(sizeof(SVLegacyHitResult)), handle(sizeof(SVComponentHandle)),
        state(sizeof(SVLegacyHealthState));
    // Zero damage lets the dispatch case run repeatedly without wearing the target down.
    const SVLegacyHit zero = hit(0);
    // Component handles name the target's health, or the foreign one for the other scene.
    const auto healthOf = [&](uint64_t second) {
        Entity* entity = second == handleFor(foreign) ? foreign : target;
        return handleOf(entity, entity->getComponent<Health>());
    };
    const std::vector<SlotFrame::Case> cases = {
        {"dispatch",
            [&](uint64_t o, uint64_t t) {
                return hits.dispatch(o, t, &zero, 0, reinterpret_cast<SVLegacyHitResult*>(result.data()))
                    == 1;
            },
            false, true, &result, true,
            [&](uint64_t o) { return hits.dispatch(o, handleFor(target), &zero, 0, nullptr) == 1; }},
        {"findHealth",
            [&](uint64_t o, uint64_t t) {
                return healthService.findHealth(o, t, reinterpret_cast<SVComponentHandle*>(handle.data()))
                    == 1;
            },
            false, true, &handle, true,
            [&](uint64_t o) { return healthService.findHealth(o, handleFor(target), nullptr) == 1; }},
        {"readHealth",
            [&](uint64_t o, uint64_t t) {
                return healthService.readHealth(
                           o, healthOf(t), reinterpret_cast<SVLegacyHealthState*>(state.data()))
                    == 1;
            },
            false, true, &state, true,
            [&](uint64_t o) { return healthService.readHealth(o, healthOf(0), nullptr) == 1; }},
        {"healHealth",
            [&](uint64_t o, uint64_t t) { return healthService.healHealth(o, healthOf(t), 1) == 1; }, false,
            true, nullptr, true},
    };
    // Runs the cases against this fixture's scene, owner, parent and the three handles; the
    // buffers captured above must still be alive here.
    SlotFrame::check(cases, {scene, owner, parent, handleFor(owner), handleFor(target), handleFor(foreign)});
}

// Marks the usual target editor-only and tries all four calls. Its health is otherwise intact and
// dispatch runs inside an iteration scope, so the refusals come from that mark.
TEST_F(LegacyHealthTest, EditorOnlyTargetsAreRefused)
{
    target->setEditorOnly(true);
    SVLegacyHitResult result {};
    SVComponentHandle found {};
    SVLegacyHealthState state {};
    const SVLegacyHit zero = hit(0);
    EXPECT_EQ(dispatch(zero, 0, result), 0);
    EXPECT_EQ(healthService.findHealth(handleFor(owner), handleFor(target), &found), 0);
    EXPECT_EQ(healthService.readHealth(handleFor(owner), handleOf(target, health), &state), 0);
    EXPECT_EQ(healthService.healHealth(handleFor(owner), handleOf(target, health), 1), 0);
}
