/*
 * Drives the Health view that stands for a module's health component, with a scripted provider in
 * place of a real module. A call on the view becomes a read or a numbered command; the provider
 * logs it and then answers, fails, throws or returns an invalid state, as the test has set.
 * HealthCreature joins scene, component, view and a listener, so a test can check the order of
 * module command, impact notification and death. In the log, "8:150" is damage of 150 and "9:0" is
 * the command that marks death.
 */
#include "Modules/Components/ProjectHealthView.h"

#include "Gameplay/Damage/HealthAccess.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/NonFinite.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;

/// A module's health: the state its provider keeps, how it misbehaves, and what reached it.
struct ModuleHealth {
    // Fails fills the output but returns 0, so a view that ignored the result would show
    // believable numbers. Invalid does the opposite: it reports success with a state that breaks
    // the rules.
    enum class Answer { Good, Fails, Throws, Invalid };
    // The values are current, maximum, minimum and flags, in that order, so a creature starts with
    // full health of 100 and is destroyed when it dies.
    SVHealthState state {100.0f, 100.0f, 0.0f, SV_HEALTH_DESTROY_ON_DEATH};
    Answer reads = Answer::Good;
    Answer commands = Answer::Good;
    SVHealthState invalid {};
    /// "code:value" per command that reached the module, and "read" per read.
    std::vector<std::string> calls;
    // Raised when a callback runs while ModuleReflection is not busy, and never lowered again, so
    // one check at the end covers the calls made before it.
    bool unobserved = false;
    // The two hooks run inside the command, after the state has changed, so they can act in the
    // middle of the view's damage handling.
    std::function<void()> onApplyDamage;
    std::function<void()> onMarkDead;
};

// The damage hook below is a lambda without captures, so it reaches the running test's list
// through this pointer, which must be set before damage is applied.
std::vector<std::string>* s_recorded = nullptr;

// Finishes a read or a command in the way the test has set. The return value tells whether the
// output counts: 1 for an answer, 0 for none.
int answer(ModuleHealth& m, SVHealthState* out, ModuleHealth::Answer how)
{
    if (!ModuleReflection::busy())
        m.unobserved = true;
    switch (how) {
    case ModuleHealth::Answer::Fails:
        *out = m.state;
        return 0;
    case ModuleHealth::Answer::Throws:
        throw std::runtime_error("provider failed");
    case ModuleHealth::Answer::Invalid:
        *out = m.invalid;
        return 1;
    case ModuleHealth::Answer::Good:
        break;
    }
    *out = m.state;
    return 1;
}

int readViewHealth(void* instance, SVHealthState* out)
{
    auto& m = *static_cast<ModuleHealth*>(instance);
    m.calls.push_back("read");
    return answer(m, out, m.reads);
}

// Logs the command before doing anything else, so that one which fails or throws is still seen.
// The value is cut to a whole number for the log: 99.5 appears as 99.
int commandHealth(void* instance, uint32_t code, SVHealthState* out, float value)
{
    auto& m = *static_cast<ModuleHealth*>(instance);
    m.calls.push_back(std::to_string(code) + ":" + std::to_string(int(value)));
    SVHealthState& s = m.state;
    // Only a working provider changes its state; otherwise the command is logged and answered, and
    // the health stays as it was.
    if (m.commands == ModuleHealth::Answer::Good) {
        switch (code) {
        case ProjectHealthView::SetMaximum: s.maximum = value; break;
        case ProjectHealthView::SetCurrent:
        case ProjectHealthView::Restore: s.current = std::clamp(value, s.minimum, s.maximum); break;
        case ProjectHealthView::Heal: s.current = std::min(s.current + value, s.maximum); break;
        case ProjectHealthView::ApplyDamage:
            s.current = std::max(s.current - value, s.minimum);
            if (m.onApplyDamage)
                m.onApplyDamage();
            break;
        case ProjectHealthView::MarkDead:
            s.flags |= SV_HEALTH_DEAD;
            if (m.onMarkDead)
                m.onMarkDead();
            break;
        case ProjectHealthView::Reset:
            // The right side is built from the old values before it is assigned: a state of 40 out
            // of 80 with minimum 10 becomes 80 out of 80, with the dead flag removed and the other
            // flags kept.
            s = {s.maximum, s.maximum, s.minimum, s.flags & ~uint32_t(SV_HEALTH_DEAD)};
            break;
        // Commands without a case, such as those for the minimum and for destruction on death, are
        // logged but change nothing here.
        default: break;
        }
    }
    return answer(m, out, m.commands);
}

/// Counts the impacts it hears and what the module had been told by then.
class Listener : public Component {
public:
    std::string getTypeName() const override { return "ViewListener"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(Listener)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<Listener>(); }

    ModuleHealth* module = nullptr;
    std::vector<std::string> heard;
    std::function<void()> act;

    void OnDamageImpact(const BallisticImpactContext& impact) override
    {
        // Joins the damage to the module's latest call, as in "150 after 8:150". This needs a log
        // that is not empty, which holds when a command or read came first.
        heard.push_back(std::to_string(int(impact.damage)) + " after " + module->calls.back());
        // Runs after the impact is noted, so a test can copy the list or destroy the entity from
        // within the notification.
        if (act)
            act();
    }
};

/// An entity whose module component keeps its health, started, with a listener after it.
struct HealthCreature {
    // The component receives the address of this member as its instance, so a HealthCreature must
    // not be copied or moved after construction.
    ModuleHealth module;
    Scene scene {"Views"};
    Entity* entity = scene.createEntity("Creature");
    // Kept apart from the entity pointer, which dangles once the entity is destroyed; alive()
    // looks the entity up by this id instead.
    UUID uuid = entity->getUUID();
    GameComponent* component = nullptr;
    Listener* listener = nullptr;
    Health* view = nullptr;

    explicit HealthCreature(bool started = true)
    {
        auto type = std::make_shared<GameComponentType>();
        type->typeId = type->name = "game.health";
        type->descriptor.create = SolvarinTest::createReturning(&module);
        type->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
        type->healthProvider = {sizeof(SVHealthProvider), 0, "game.health", &readViewHealth, &commandHealth};
        component = SolvarinTest::attachGameComponent(entity, type);
        listener = entity->addComponent<Listener>();
        listener->module = &module;
        view = HealthAccess::direct(entity);
        if (view)
            view->markStarted(started);
        // Drops calls made during set-up, so the log holds only what the test itself causes.
        module.calls.clear();
    }
    bool alive() const { return scene.findEntity(uuid) != nullptr; }
    bool sent(const std::string& call) const
    {
        return std::find(module.calls.begin(), module.calls.end(), call) != module.calls.end();
    }
};

BallisticImpactContext impactOf(float damage)
{
    BallisticImpactContext impact;
    impact.damage = damage;
    return impact;
}

} // namespace

// Checks that the view shares identity and started state with its component, reads the module's
// current values and turns setters into commands.
TEST(ProjectHealthView, StandsForItsComponentAndSendsTheCommands)
{
    HealthCreature c(false);
    ASSERT_NE(c.view, nullptr);
    EXPECT_EQ(c.view, c.component->healthView());
    EXPECT_EQ(c.view->getEntity(), c.entity);
    EXPECT_EQ(c.view->getInstanceId(), c.component->getInstanceId());
    EXPECT_FALSE(c.component->isStarted());
    c.view->markStarted(true);
    EXPECT_TRUE(c.component->isStarted());
    EXPECT_EQ(c.view->getTypeName(), "Health");
    EXPECT_TRUE(c.view->groupsInsetShadows());

    // Set directly in the module: the getters below must fetch these values and not show the
    // starting state.
    c.module.state = {40.0f, 80.0f, 10.0f, SV_HEALTH_DESTROY_ON_DEATH};
    EXPECT_EQ(c.view->getCurrentHealth(), 40.0f);
    EXPECT_EQ(c.view->getMaxHealth(), 80.0f);
    EXPECT_EQ(c.view->getMinimumHealth(), 10.0f);
    EXPECT_TRUE(c.view->getDestroyOnDeath());
    EXPECT_FALSE(c.view->isDead());
    c.module.calls.clear();
    c.view->setMaxHealth(90.0f);
    c.view->setMinimumHealth(5.0f);
    c.view->restoreCurrentHealth(50.0f);
    c.view->setDestroyOnDeath(false);
    c.view->reset();
    EXPECT_TRUE(c.view->heal(7.0f));
    // A non-finite value never reaches the module.
    c.view->setMaxHealth(kNaN);
    EXPECT_FALSE(c.view->heal(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(c.view->applyDamage(kNaN));
    // The exact list shows that these setters cost one command each and no read, and that the
    // three calls with NaN or infinity left no entry.
    EXPECT_EQ(c.module.calls, (std::vector<std::string> {"1:90", "2:5", "4:50", "5:0", "6:0", "7:7"}));
    EXPECT_FALSE(c.module.unobserved) << "a module call ran without the observation depth";

    HealthHandle handle(c.view);
    // With the component gone, the handle gives null, where a plain pointer to the view would be
    // left dangling.
    c.entity->removeComponent(c.component);
    EXPECT_EQ(handle.get(), nullptr);
}

// Whichever way the provider fails to answer, the view reads as zero, heals and damages nothing,
// notifies nobody and leaves the entity alive. Even an exception does not fault the component
// here.
TEST(ProjectHealthView, AProviderWithoutAnAnswerReadsAsZeroAndRecordsNothing)
{
    using Answer = ModuleHealth::Answer;
    struct Case {
        const char* name;
        Answer reads, commands;
        SVHealthState invalid;
    };
    // The invalid states come with a success result, so the view has to check the numbers itself.
    // Current health must lie within the limits, which 120 of 100 does not, nor 0 with a minimum
    // of 1. A minimum of -1 is refused although the current 5 lies above it.
    const Case cases[] = {
        {"read fails", Answer::Fails, Answer::Fails, {}},
        {"read throws", Answer::Throws, Answer::Throws, {}},
        {"current above maximum", Answer::Invalid, Answer::Invalid, {120.0f, 100.0f, 0.0f, 0u}},
        {"flags 4", Answer::Invalid, Answer::Invalid, {50.0f, 100.0f, 0.0f, 4u}},
        {"NaN", Answer::Invalid, Answer::Invalid, {kNaN, 100.0f, 0.0f, 0u}},
        {"negative minimum", Answer::Invalid, Answer::Invalid, {5.0f, 100.0f, -1.0f, 0u}},
        {"dead but current below minimum", Answer::Invalid, Answer::Invalid, {0.0f, 100.0f, 1.0f, 3u}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HealthCreature c;
        // The module's own state is dead and destroyed on death, so a view that used the output of
        // a failed read would report both flags.
        c.module.state = {0.0f, 100.0f, 0.0f, SV_HEALTH_DEAD | SV_HEALTH_DESTROY_ON_DEATH};
        c.module.reads = k.reads;
        c.module.commands = k.commands;
        c.module.invalid = k.invalid;
        EXPECT_EQ(c.view->getCurrentHealth(), 0.0f);
        EXPECT_EQ(c.view->getMaxHealth(), 0.0f);
        EXPECT_EQ(c.view->getMinimumHealth(), 0.0f);
        EXPECT_FALSE(c.view->isDead());
        EXPECT_FALSE(c.view->getDestroyOnDeath());
        EXPECT_FALSE(c.view->heal(5.0f));
        EXPECT_FALSE(c.view->applyDamage(30.0f));
        EXPECT_EQ(c.view->getDamageRevision(), 0u);
        EXPECT_TRUE(c.listener->heard.empty());
        EXPECT_TRUE(c.alive());
        EXPECT_FALSE(c.component->isFaulted());
        EXPECT_FALSE(c.module.unobserved);
    }
}

// Follows one hit through its stages: the module takes the damage, the hook records it, the
// components hear of it, and only then is death carried out.
TEST(ProjectHealthView, ApplyDamageRecordsNotifiesAndThenMarksDeath)
{
    struct Case {
        const char* name;
        float damage;
        bool started;
        bool destroy;
        bool result;
        bool markedDead;
    };
    // Health starts at 100, so 99.5 leaves half a point and is not rounded to a kill. The call
    // returns true only where death is carried out: an unstarted creature is hit for 150, yet
    // stays unmarked and alive.
    const Case cases[] = {
        {"survives", 30, true, true, false, false},
        {"survives with half a point", 99.5f, true, true, false, false},
        {"dies and is destroyed", 150, true, true, true, true},
        {"dies and stays", 150, true, false, true, true},
        {"not started: no death", 150, false, true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HealthCreature c(k.started);
        if (!k.destroy)
            c.module.state.flags = 0;
        // The listener and the module log go with the entity: keep copies.
        std::vector<std::string> heard;
        bool sentDead = false;
        c.listener->act = [&] { heard = c.listener->heard; };
        c.module.onMarkDead = [&] { sentDead = true; };
        // Only the base damage is given; the record and the notification are expected to carry the
        // same amount as the damage done, and the record an entity id as well.
        BallisticImpactContext impact;
        impact.baseDamage = k.damage;
        impact.hitEntity = c.entity;
        // Read before the call ends: a destroyed entity takes the view with it.
        std::vector<std::string> recorded;
        s_recorded = &recorded;
        Health::setAppliedDamageHook([](Health& h, const BallisticImpactContext& r) {
            s_recorded->push_back(std::to_string(h.getDamageRevision()) + " " + std::to_string(int(r.damage))
                + (r.lethal ? " lethal" : "") + (r.hitEntityId != 0 ? " with id" : ""));
        });
        EXPECT_EQ(c.view->applyDamage(impact), k.result);
        // Removed before the list goes out of scope, so that damage in a later pass or test cannot
        // write through the old pointer.
        Health::setAppliedDamageHook(nullptr);
        // A hit of 150 gives "1 150 lethal with id": the revision has gone up once. The unstarted
        // creature is recorded as lethal too, although it does not die.
        EXPECT_EQ(recorded, (std::vector<std::string> {"1 " + std::to_string(int(k.damage))
                                + (k.damage >= 100 ? " lethal" : "") + " with id"}));
        // The components hear the impact after the module took the damage and before death.
        const std::string applied = "8:" + std::to_string(int(k.damage));
        EXPECT_EQ(heard, (std::vector<std::string> {std::to_string(int(k.damage)) + " after " + applied}));
        EXPECT_EQ(sentDead, k.markedDead);
        EXPECT_EQ(c.alive(), !(k.markedDead && k.destroy));
    }

    // A dead creature passes the caller's record on; nothing reaches the module but reads.
    HealthCreature dead;
    dead.module.state.flags |= SV_HEALTH_DEAD;
    EXPECT_FALSE(dead.view->applyDamage(impactOf(10)));
    EXPECT_EQ(dead.listener->heard.size(), 1u);
    EXPECT_EQ(dead.view->getDamageRevision(), 0u);
    EXPECT_TRUE(std::all_of(
        dead.module.calls.begin(), dead.module.calls.end(), [](const auto& s) { return s == "read"; }));
}

// A module or a listener may destroy the entity while damage is being handled. The deletion has to
// wait, because the view is still running and goes with the entity.
TEST(ProjectHealthView, DestructionRequestedDuringTheDamageWaitsForItsEnd)
{
    for (const bool byModule : {true, false}) {
        SCOPED_TRACE(byModule ? "by the module" : "by a notified component");
        HealthCreature c;
        // With no destruction on death, the entity can only disappear through the request made
        // during the damage.
        c.module.state.flags = 0;
        bool presentAfterRequest = false;
        auto destroy = [&] {
            c.scene.destroyEntity(c.entity);
            presentAfterRequest = c.scene.isPendingDestroy(c.entity); // not deleted yet
        };
        if (byModule)
            c.module.onApplyDamage = destroy;
        else
            c.listener->act = destroy;
        EXPECT_TRUE(c.view->applyDamage(impactOf(150)));
        EXPECT_TRUE(presentAfterRequest);
        EXPECT_TRUE(c.sent("9:0")) << "the view went on to carry out death";
        EXPECT_FALSE(c.alive());
        // The waiting deletion has been carried out by the time applyDamage returns, not left for
        // a later scene update.
        EXPECT_FALSE(c.scene.hasPendingDestroys());
    }
}

// Setting health to the minimum counts as a death only if the component has started and is not
// dead already.
TEST(ProjectHealthView, SetCurrentHealthKillsOnlyAStartedComponent)
{
    {
        HealthCreature c(false);
        c.view->setCurrentHealth(0.0f);
        EXPECT_FALSE(c.sent("9:0"));
        EXPECT_TRUE(c.alive());
    }
    {
        HealthCreature c;
        c.view->setCurrentHealth(20.0f);
        EXPECT_FALSE(c.sent("9:0"));
        c.view->setCurrentHealth(0.0f);
        // The log can still be read after the entity is gone, because the module belongs to
        // HealthCreature and not to the entity. The view must not be used any more.
        EXPECT_EQ(c.module.calls.back(), "9:0");
        EXPECT_FALSE(c.alive()); // destroy on death
    }
    {
        HealthCreature c;
        c.module.state.flags |= SV_HEALTH_DEAD;
        c.view->setCurrentHealth(0.0f);
        EXPECT_FALSE(c.sent("9:0")); // already dead
    }
}

// A faulted owner has released its health: a view held from before no longer reaches the module and
// the entity's health is looked up past it. A destroyed owner's view is not looked up either.
TEST(ProjectHealthView, AFaultedOwnersViewNoLongerCallsTheModule)
{
    HealthCreature c;
    ASSERT_NE(c.view, nullptr);
    c.component->fault("test fault");
    EXPECT_EQ(c.view->getCurrentHealth(), 0.0f);
    EXPECT_FALSE(c.view->heal(5.0f));
    EXPECT_FALSE(c.view->applyDamage(impactOf(10.0f)));
    // The getter, the heal and the damage above all ended in the view; since the log was cleared
    // at construction, one call to the module would show here.
    EXPECT_TRUE(c.module.calls.empty());
    EXPECT_EQ(HealthAccess::direct(c.entity), nullptr);

    HealthCreature destroyed;
    ASSERT_NE(HealthAccess::direct(destroyed.entity), nullptr);
    // Called directly, this leaves the entity in its scene with the component still attached, so
    // the lookup itself has to pass over a destroyed owner.
    destroyed.component->OnDestroy();
    EXPECT_EQ(HealthAccess::direct(destroyed.entity), nullptr);
}
