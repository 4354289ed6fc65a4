/*
 * Checks how a health component takes damage, tells its neighbours and dies, and how impact
 * records are cleaned before use. Damage settles the amount, lowers the health and stores a
 * record, then notifies the entity's components; only after that comes death and, last, the
 * applied damage hook. Most tests use a target with one listener before the health and one after
 * it, which note the state they saw at that moment. Since a listener may remove the health and
 * death may delete the entity, tests look things up again by UUID, handle or entity instead of
 * using old pointers.
 */
#include "Support/NonFinite.h"
#include "Support/RecordingComponent.h"

#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

using Solvarin::Testing::kInf;
using Solvarin::Testing::kNaN;

/// What one component heard of an impact, with the health as it stood then.
struct Heard {
    // The impact is held by value, so it can still be examined once the health that sent it is
    // gone. The fields are filled by position in OnDamageImpact, so their order matters.
    std::string who;
    BallisticImpactContext impact;
    float current = 0.0f;
    bool dead = false;
    uint64_t revision = 0;
};

/// Records every impact it hears into a shared list; `act` runs inside the hook.
template<int Kind> class Listener : public Component {
public:
    // The number makes each kind a separate component type with its own name and type id, so one
    // entity can carry several and a test can tell which one heard an impact.
    std::string getTypeName() const override { return "Listener" + std::to_string(Kind); }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(Listener)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<Listener>(); }

    std::vector<Heard>* heard = nullptr;
    std::function<void()> act;

    void OnDamageImpact(const BallisticImpactContext& impact) override
    {
        // The health is looked up anew for each impact because an earlier listener may have
        // removed it. A current health of -1 records that none was found, a value the health
        // itself cannot reach.
        const Health* health = HealthAccess::direct(getEntity());
        if (heard)
            heard->push_back({getTypeName(), impact, health ? health->getCurrentHealth() : -1.0f,
                health && health->isDead(), health ? health->getDamageRevision() : 0});
        // Runs after the record is stored, so an action that removes the health or destroys the
        // entity does not alter what this listener heard.
        if (act)
            act();
    }
};

/// One entity in a scene with a started health between two listeners.
struct Target {
    // Members are built in this order, and the order is needed: the scene must exist before its
    // entity and the entity before its components. Adding the health between the listeners also
    // fixes who hears an impact first.
    Scene scene {"Damage"};
    Entity* entity = scene.createEntity("Target");
    // Copied early, because the entity may be deleted during a test and its pointer could then no
    // longer be asked.
    UUID uuid = entity->getUUID();
    std::vector<Heard> heard;
    Listener<0>* before = entity->addComponent<Listener<0>>();
    Health* health = entity->addComponent<Health>();
    Listener<1>* after = entity->addComponent<Listener<1>>();

    Target(bool started = true)
    {
        before->heard = after->heard = &heard;
        // A health that has not started can fall to 0 without dying, so tests choose the state
        // here instead of running the scene.
        health->markStarted(started);
    }
    bool alive() const { return scene.findEntity(uuid) != nullptr; }
};

// Only the two amounts are set. The base damage counts when the damage itself is not above zero,
// which lets a test choose the path through either argument.
BallisticImpactContext impactOf(float damage, float baseDamage = 0.0f)
{
    BallisticImpactContext impact;
    impact.damage = damage;
    impact.baseDamage = baseDamage;
    return impact;
}

} // namespace

// Works through the limits, the dead flag and bad numbers. The order 0 <= minimum <= current <=
// maximum must hold after each setter, whichever limit moves.
TEST(Health, SettersKeepTheLimitsAndIgnoreNonFiniteValues)
{
    Health h;
    EXPECT_EQ(h.getMaxHealth(), 100.0f);
    EXPECT_EQ(h.getCurrentHealth(), 100.0f);
    EXPECT_TRUE(h.getDestroyOnDeath());
    EXPECT_TRUE(h.groupsInsetShadows());

    h.setMinimumHealth(30.0f);
    // The new maximum is below the minimum, so it pulls the minimum from 30 and the current health
    // from 100 down to 20. A negative maximum counts as 0 and takes both along.
    h.setMaxHealth(20.0f);
    EXPECT_EQ(h.getMaxHealth(), 20.0f);
    EXPECT_EQ(h.getMinimumHealth(), 20.0f);
    EXPECT_EQ(h.getCurrentHealth(), 20.0f);
    h.setMaxHealth(-5.0f);
    EXPECT_EQ(h.getMaxHealth(), 0.0f);
    EXPECT_EQ(h.getMinimumHealth(), 0.0f);
    EXPECT_EQ(h.getCurrentHealth(), 0.0f);
    EXPECT_FALSE(h.isDead()); // the maximum leaves `dead` as it was

    Health g;
    g.setMaxHealth(40.0f);
    g.setMinimumHealth(50.0f);
    EXPECT_EQ(g.getMinimumHealth(), 40.0f);
    EXPECT_EQ(g.getCurrentHealth(), 40.0f);
    struct Case {
        float restore;
        float expected;
        bool dead;
    };
    g.setMaxHealth(100.0f);
    g.setMinimumHealth(10.0f);
    // Restoring -3 stops at the minimum of 10, so the health is not dead; 500 stops at the maximum
    // of 100.
    for (const Case& c : {Case {50, 50, false}, Case {-3, 10, false}, Case {500, 100, false}}) {
        SCOPED_TRACE(c.restore);
        g.restoreCurrentHealth(c.restore);
        EXPECT_EQ(g.getCurrentHealth(), c.expected);
        EXPECT_EQ(g.isDead(), c.dead);
    }
    // The minimum has to go back to 0 first. With 10 still in place, restoring 0 would stop at 10
    // and never reach death.
    g.setMinimumHealth(-1.0f);
    EXPECT_EQ(g.getMinimumHealth(), 0.0f);
    g.restoreCurrentHealth(0.0f);
    EXPECT_TRUE(g.isDead());
    EXPECT_FALSE(g.heal(30.0f)); // dead
    g.reset();
    EXPECT_FALSE(g.isDead());
    EXPECT_EQ(g.getCurrentHealth(), 100.0f);

    Health k;
    k.restoreCurrentHealth(90.0f);
    EXPECT_FALSE(k.heal(0.0f));
    // 90 + 30 is cut to 100. The call still reports success, since some of the healing was used,
    // whereas healing by 0 reports false.
    EXPECT_TRUE(k.heal(30.0f));
    EXPECT_EQ(k.getCurrentHealth(), 100.0f);

    // One non-finite argument would leave the health NaN for good: each is ignored.
    Health n;
    // A minimum of 5 and a current health of 60 keep away from the maximum of 100. If infinity
    // were clamped instead of ignored, the health would move to 100 or 5 and the checks would
    // notice.
    n.setMinimumHealth(5.0f);
    n.restoreCurrentHealth(60.0f);
    const std::function<void(Health&, float)> setters[] = {
        [](Health& x, float v) { x.setMaxHealth(v); },
        [](Health& x, float v) { x.setMinimumHealth(v); },
        [](Health& x, float v) { x.setCurrentHealth(v); },
        [](Health& x, float v) { x.restoreCurrentHealth(v); },
        [](Health& x, float v) { EXPECT_FALSE(x.heal(v)); },
        [](Health& x, float v) { EXPECT_FALSE(x.applyDamage(impactOf(0.0f, v))); },
        [](Health& x, float v) { EXPECT_FALSE(x.applyDamage(v)); },
    };
    for (float bad : {kNaN, kInf, -kInf}) {
        for (size_t i = 0; i < std::size(setters); ++i) {
            SCOPED_TRACE(std::to_string(bad) + " through setter " + std::to_string(i));
            setters[i](n, bad);
            EXPECT_EQ(n.getMaxHealth(), 100.0f);
            EXPECT_EQ(n.getMinimumHealth(), 5.0f);
            EXPECT_EQ(n.getCurrentHealth(), 60.0f);
            // The revision counts damage that was applied, so a rejected value must leave it at 0.
            EXPECT_EQ(n.getDamageRevision(), 0u);
        }
    }
}

// OnCreate is called by hand on a health that stands at 0 with a minimum of 0, and it must come
// out dead.
TEST(Health, OnCreateNormalisesTheFields)
{
    Scene scene("Create");
    Health* h = scene.createEntity("E")->addComponent<Health>();
    EXPECT_FALSE(h->isDead());
    h->restoreCurrentHealth(0.0f);
    h->setMinimumHealth(0.0f);
    h->OnCreate();
    EXPECT_TRUE(h->isDead());
}

// The result tells whether this call killed. Lethal says only that the damage brought the health
// to 0, so a health that has not started reports lethal in its record but neither dies nor returns
// true.
TEST(Health, ApplyDamageTakesTheAmountAndDiesOnlyOnceStarted)
{
    struct Case {
        const char* name;
        float minimum;
        BallisticImpactContext impact;
        bool started;
        float current;
        uint64_t revision;
        bool lethal, dead, result;
    };
    // A damage of NaN or below zero is not above zero, so the base damage is taken: NaN with 30
    // leaves 70. With a minimum of 10, damage of 150 stops at 10, which is not lethal.
    const Case cases[] = {
        {"damage 0 takes the base damage", 0, impactOf(0, 25), true, 75, 1, false, false, false},
        {"damage wins over the base damage", 0, impactOf(10, 25), true, 90, 1, false, false, false},
        {"NaN damage takes the base damage", 0, impactOf(kNaN, 30), true, 70, 1, false, false, false},
        {"negative damage takes the base damage", 0, impactOf(-5, 20), true, 80, 1, false, false, false},
        {"nothing to apply", 0, impactOf(0, 0), true, 100, 0, false, false, false},
        {"negative base damage", 0, impactOf(0, -4), true, 100, 0, false, false, false},
        {"infinite damage is ignored", 0, impactOf(kInf, 0), true, 100, 0, false, false, false},
        {"lethal damage stops at 0", 0, impactOf(150), true, 0, 1, true, true, true},
        {"exactly all of it kills", 0, impactOf(100), true, 0, 1, true, true, true},
        {"just short of it does not", 0, impactOf(99.99f), true, 100 - 99.99f, 1, false, false, false},
        {"the minimum holds", 10, impactOf(150), true, 10, 1, false, false, false},
        {"not started: no death", 0, impactOf(150), false, 0, 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target t(c.started);
        // Keeps the entity after a lethal case, so the health can still be read below.
        t.health->setDestroyOnDeath(false);
        t.health->setMinimumHealth(c.minimum);
        EXPECT_EQ(t.health->applyDamage(c.impact), c.result);
        EXPECT_FLOAT_EQ(t.health->getCurrentHealth(), c.current);
        EXPECT_EQ(t.health->getDamageRevision(), c.revision);
        EXPECT_EQ(t.health->isDead(), c.dead);
        // Applied damage reaches both listeners once. Damage that comes to nothing is not
        // announced.
        EXPECT_EQ(t.heard.size(), c.revision == 0 ? 0u : 2u);
        if (c.revision == 1) {
            // The record holds the amount that was settled on, not the raw field: with damage 0
            // and base damage 25 it says 25.
            EXPECT_FLOAT_EQ(t.health->getLastDamageInfo().damage, c.impact.amount());
            EXPECT_EQ(t.health->getLastDamageInfo().lethal, c.lethal);
        }
        // With destroy on death, death destroys the entity through the scene.
        Target d(c.started);
        d.health->setMinimumHealth(c.minimum);
        d.health->applyDamage(c.impact);
        // Only the scene is asked here. After a death the entity and its health are gone, and the
        // pointers in the target must not be used.
        EXPECT_EQ(d.alive(), !c.dead);
    }
}

// Fixes the moment of the notification: the health is already lowered and the revision raised, but
// death has not happened yet. Listeners thus see 0 health, a lethal record and a health that is
// not dead.
TEST(Health, ComponentsHearTheRecordInOrderBeforeDeath)
{
    Target t;
    t.health->setDestroyOnDeath(false);
    t.after->setEnabled(false);
    auto* last = t.entity->addComponent<Listener<2>>();
    last->heard = &t.heard;
    // The damage is left at 0, so the 120 the listeners see proves that they get the settled
    // record and not the caller's.
    BallisticImpactContext impact = impactOf(0, 120);
    impact.hitEntity = t.entity;
    impact.hitName = "Target";
    impact.region = DamageRegions::Head;
    impact.impactId = 7;
    EXPECT_TRUE(t.health->applyDamage(impact));
    ASSERT_EQ(t.heard.size(), 2u); // the disabled listener hears nothing
    EXPECT_EQ(t.heard[0].who, "Listener0");
    EXPECT_EQ(t.heard[1].who, "Listener2");
    for (const Heard& h : t.heard) {
        SCOPED_TRACE(h.who);
        EXPECT_FALSE(h.dead);
        EXPECT_EQ(h.current, 0.0f);
        EXPECT_EQ(h.revision, 1u);
        EXPECT_EQ(h.impact.damage, 120.0f);
        EXPECT_TRUE(h.impact.lethal);
        EXPECT_EQ(h.impact.region, DamageRegions::Head);
        EXPECT_EQ(h.impact.impactId, 7u);
        EXPECT_EQ(h.impact.hitEntityId, t.uuid.value()); // stored copies carry the UUIDs
    }
    EXPECT_TRUE(t.health->isDead());
    EXPECT_TRUE(t.alive());
}

// A hit on a dead health is still announced, so other components can react to it, but the record,
// the revision and the health stay as they were.
TEST(Health, ADeadHealthPassesTheCallersRecordOnAndChangesNothing)
{
    Target t;
    t.health->applyDamage(impactOf(30));
    // Restoring to 0 marks the health dead without destroying the entity, even though destroy on
    // death is on. That leaves a dead health on a living entity to hit.
    t.health->restoreCurrentHealth(0.0f);
    ASSERT_TRUE(t.health->isDead());
    t.heard.clear();
    BallisticImpactContext impact = impactOf(0, 5);
    impact.hitName = "caller";
    EXPECT_FALSE(t.health->applyDamage(impact));
    ASSERT_EQ(t.heard.size(), 2u);
    // The base damage of 5 is not moved into the damage field, which shows that the amount is not
    // settled on this path.
    EXPECT_EQ(t.heard[0].impact.damage, 0.0f); // the caller's record, untouched
    EXPECT_EQ(t.heard[0].impact.hitName, "caller");
    EXPECT_EQ(t.health->getDamageRevision(), 1u);
    EXPECT_EQ(t.health->getLastDamageInfo().damage, 30.0f);
    EXPECT_TRUE(t.alive());
}

// Setting the value follows the same rule as damage: reaching 0 kills only once the health has
// started. Setting it above 0 later does not bring it back.
TEST(Health, SetCurrentHealthKillsOnlyAStartedHealth)
{
    Target t(false);
    t.health->setCurrentHealth(0.0f);
    EXPECT_FALSE(t.health->isDead());
    t.health->setCurrentHealth(50.0f);
    t.health->markStarted(true);
    t.health->setDestroyOnDeath(false);
    // Below zero is cut to 0, and as the health has started by now, this kills it. Destroy on
    // death was switched off first so that the dead health can still be read.
    t.health->setCurrentHealth(-20.0f);
    EXPECT_TRUE(t.health->isDead());
    EXPECT_EQ(t.health->getCurrentHealth(), 0.0f);
    t.health->setCurrentHealth(50.0f); // only reset, restore, the minimum and OnCreate revive
    EXPECT_TRUE(t.health->isDead());
    t.health->reset();
    EXPECT_FALSE(t.health->isDead());
    t.health->setDestroyOnDeath(true);
    t.health->setCurrentHealth(0.0f);
    EXPECT_FALSE(t.alive());
}

// Three ways a listener can pull things away in the middle of a damage call. Destroying the entity
// is put off until the call ends, while removing the component happens at once, so the call has to
// notice that its own health is gone.
TEST(Health, DestructionAndRemovalDuringTheNotificationsAreSafe)
{
    {
        // Destroying the entity waits for the damage to finish: later components still hear it.
        Target t;
        // The listener before the health asks for the destruction, yet the one after it still
        // hears the impact. The entity is gone only when the call has returned.
        t.before->act = [&] { t.scene.destroyEntity(t.entity); };
        EXPECT_FALSE(t.health->applyDamage(impactOf(10)));
        EXPECT_EQ(t.heard.size(), 2u);
        EXPECT_FALSE(t.alive());
    }
    {
        // Removing the health itself is immediate; the call ends without touching it again.
        Target t;
        HealthHandle handle(t.health);
        std::vector<std::string> reported;
        t.before->act = [&] { t.entity->removeComponent(t.health); };
        Health::setAppliedDamageHook(
            [](Health&, const BallisticImpactContext&) { ADD_FAILURE() << "reported a removed health"; });
        // 500 would kill, but the health was removed before death could come. The call returns
        // false and the hook stays silent.
        EXPECT_FALSE(t.health->applyDamage(impactOf(500)));
        // The hook is shared by all healths. Left in place, it would fail any later test that
        // applies damage.
        Health::setAppliedDamageHook(nullptr);
        // The listener after the removed health still hears the whole impact (once read from the freed health).
        ASSERT_EQ(t.heard.size(), 2u);
        EXPECT_EQ(t.heard[1].who, "Listener1");
        EXPECT_EQ(t.heard[1].impact.damage, 500.0f);
        EXPECT_TRUE(t.heard[1].impact.lethal);
        EXPECT_EQ(handle.get(), nullptr);
        EXPECT_EQ(HealthAccess::direct(t.entity), nullptr);
    }
    {
        // A notified component damages again, and the inner call's notification removes the health:
        // the outer call learns of it as well.
        Target t;
        int depth = 0;
        // The first call damages again and the second, from that inner damage, removes the health.
        // The counter ends the recursion, and both calls have to return false without using the
        // removed component.
        t.before->act = [&] {
            if (++depth == 1)
                EXPECT_FALSE(t.health->applyDamage(impactOf(5)));
            else
                t.entity->removeComponent(t.health);
        };
        Health::setAppliedDamageHook(
            [](Health&, const BallisticImpactContext&) { ADD_FAILURE() << "reported a removed health"; });
        EXPECT_FALSE(t.health->applyDamage(impactOf(10)));
        Health::setAppliedDamageHook(nullptr);
        EXPECT_EQ(depth, 2);
        EXPECT_EQ(HealthAccess::direct(t.entity), nullptr);
    }
}

TEST(Health, TheAppliedDamageHookSeesTheHealthAfterDeath)
{
    // The hook's lambda captures nothing, so it can only reach a list with static lifetime. It is
    // cleared first because it would keep its entries if the test ran twice in one process.
    static std::vector<std::string> seen;
    seen.clear();
    Health::setAppliedDamageHook([](Health& health, const BallisticImpactContext& recorded) {
        // The hook may still use the health and its entity: the entity is marked for destruction
        // but not yet deleted. After 40 the health is 60 and alive; the next 60 brings it to 0 and
        // death comes before the report.
        seen.push_back(std::to_string(recorded.damage) + (health.isDead() ? " dead" : " alive")
            + (health.getEntity()->getScene()->isPendingDestroy(health.getEntity()) ? " dying" : ""));
    });
    Target t;
    t.health->applyDamage(40.0f);
    t.health->applyDamage(60.0f); // the entity is deleted as the call ends
    Health::setAppliedDamageHook(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string> {"40.000000 alive", "60.000000 dead dying"}));
}

// The amount goes in as base damage and is settled into the damage field as usual, so both read
// 30. The remaining values are the defaults of an impact. An amount of 0 leaves no record and no
// new revision.
TEST(Health, ApplyDamageOfAnAmountBuildsADefaultImpact)
{
    Target t;
    EXPECT_FALSE(t.health->applyDamage(0.0f));
    EXPECT_EQ(t.health->getDamageRevision(), 0u);
    EXPECT_FALSE(t.health->applyDamage(30.0f));
    const BallisticImpactContext& r = t.health->getLastDamageInfo();
    EXPECT_EQ(r.baseDamage, 30.0f);
    EXPECT_EQ(r.damage, 30.0f);
    EXPECT_EQ(r.energy, 470.0f);
    EXPECT_EQ(r.intensity, 1.0f);
    EXPECT_EQ(r.transfer, 1.0f);
    EXPECT_EQ(r.direction, Math::Vector3::Forward);
    EXPECT_EQ(r.normal, Math::Vector3::Up);
    EXPECT_EQ(r.region, DamageRegions::None);
}

// A handle follows the lifetime of the health it was made from and gives null after the removal,
// when the raw pointer no longer points at anything. A handle made from nothing gives null from
// the start.
TEST(Health, EveryHealthOwnsALifetimeToken)
{
    Scene scene("Token");
    Entity* e = scene.createEntity("E");
    Health* health = e->addComponent<Health>();
    HealthHandle handle(health);
    EXPECT_FALSE(health->viewLifetime().expired());
    EXPECT_EQ(handle.get(), health);
    e->removeComponent(health);
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_EQ(HealthHandle().get(), nullptr);
}

// NaN and negative numbers become 0, and intensity and transfer are also capped at 1.5 and 1. Name
// and region pass through untouched.
TEST(BallisticImpactContext, SanitizeClampsTheRangesAndNormalises)
{
    BallisticImpactContext c;
    c.intensity = 2.0f;
    c.energy = -1.0f;
    c.distance = kNaN;
    c.transfer = -1.0f;
    c.residual = kNaN;
    c.baseDamage = kNaN;
    c.damage = -3.0f;
    // Vectors this short are not normalised, since dividing by a length near zero would blow up
    // rounding errors. The loop below uses 0.002, whose squared length of 4e-6 is above the limit.
    c.direction = {0, 0, 0.0001f}; // squared length 1e-8: left as it is
    c.normal = {0, 0, 2};
    c.hitName = "kept";
    c.region = 9;
    c.sanitize();
    EXPECT_EQ(c.intensity, 1.5f);
    EXPECT_EQ(c.energy, 0.0f);
    EXPECT_EQ(c.distance, 0.0f);
    EXPECT_EQ(c.transfer, 0.0f);
    EXPECT_EQ(c.residual, 0.0f);
    EXPECT_EQ(c.baseDamage, 0.0f);
    EXPECT_EQ(c.damage, 0.0f);
    EXPECT_EQ(c.direction, Math::Vector3(0, 0, 0.0001f));
    EXPECT_EQ(c.normal, Math::Vector3(0, 0, 1));
    EXPECT_EQ(c.hitName, "kept");
    EXPECT_EQ(c.region, 9u);

    struct Case {
        float intensity, transfer;
        float expectedIntensity, expectedTransfer;
    };
    for (const Case& k : {Case {1.5f, 1.0f, 1.5f, 1.0f}, Case {1.6f, 1.1f, 1.5f, 1.0f}, Case {kNaN, kNaN, 0, 0},
             Case {0.3f, 0.4f, 0.3f, 0.4f}}) {
        SCOPED_TRACE(k.intensity);
        BallisticImpactContext d;
        d.intensity = k.intensity;
        d.transfer = k.transfer;
        d.direction = {0, 0.002f, 0}; // squared length 4e-6: normalised
        d.sanitize();
        EXPECT_EQ(d.intensity, k.expectedIntensity);
        EXPECT_EQ(d.transfer, k.expectedTransfer);
        EXPECT_EQ(d.direction, Math::Vector3(0, 1, 0));
    }
    EXPECT_STREQ(DamageRegions::name(DamageRegions::Leg), "Leg");
    EXPECT_STREQ(DamageRegions::name(5), "None");
}

TEST(EnemyController, SurvivalPolicyEnablesTheSurvivalComponent)
{
    EnemyController enemy;
    RecorderA survival;
    // Disabled beforehand, so that being enabled afterwards can only come from setSurvivalPolicy.
    survival.setEnabled(false);
    enemy.setSurvivalPolicy(&survival);
    EXPECT_TRUE(enemy.survivalMode);
    EXPECT_TRUE(enemy.survivalActive);
    EXPECT_TRUE(survival.isEnabled());
    HuntClient::State state;
    state.phase = 3;
    enemy.restoreAutonomousHuntState(state, {1, 2, 3});
    EXPECT_TRUE(enemy.autonomousHuntActive);
    // The restored state lands in the first hunt slot, the position becomes the hunt's home, and
    // the hunt counts as active at once.
    EXPECT_EQ(enemy.huntStates[0].phase, 3);
    EXPECT_EQ(enemy.huntHome, Math::Vector3(1, 2, 3));
}
