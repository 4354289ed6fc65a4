/*
 * Exercises the native action bindings of built-in components, both directly and through the four
 * versions of the action service tables. The fixture builds a scene with an owner and a "Panel"
 * entity that carries a switch. Tests bind C++ handlers to names on a component, then look them up
 * or invoke them with the owner's handle first, and compare the integer answer. Module components
 * with fixed answers stand beside the native ones to show where the two kinds mix or differ.
 * Handlers report back through captured locals, so those locals have to outlive each invocation.
 */
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Modules/Services/Interactions/ModuleNativeActions.h"
#include "Modules/Services/Interactions/ModuleActions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

// A built-in component that offers native actions; counts its on-disable calls.
class Switch : public Component {
    SOLVARIN_COMPONENT_TYPE(Switch)

public:
    void OnDisable() override { ++disables; }
    int disables = 0;
};

namespace {

// A second built-in type: an entity holds one component of each type.
class Dial : public Component {
    SOLVARIN_COMPONENT_TYPE(Dial)
};

// Answers 1 without condition, so a 0 seen by a test comes from the service refusing the call and
// not from the action itself.
uint32_t moduleAnswer(void*) { return 1; }
// Only the address matters here: it gives the created module components a non-null instance
// pointer.
int g_moduleInstance = 0;
uint32_t moduleActorAnswer(void*, uint64_t) { return 1; }

// Builds a component type offering at most one plain action and one actor action. A null name
// leaves that action out, so two nulls give a module component with no actions at all.
std::shared_ptr<const GameComponentType> moduleType(
    const std::string& id, const char* action, const char* actorAction)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = id;
    type->name = id;
    if (action)
        type->componentActions.emplace_back(action, &moduleAnswer);
    if (actorAction)
        type->actorActions.emplace_back(actorAction, &moduleActorAnswer);
    // Components of each type built here get the same instance pointer, which is harmless because
    // the two answer functions ignore their instance argument.
    type->descriptor.create = SolvarinTest::createReturning(&g_moduleInstance);
    return type;
}

// Versions 1 and 2 share one struct layout and differ only in behaviour, while versions 3 and 4
// each have a layout of their own.
struct Tables {
    const SVComponentActionsService* v1;
    const SVComponentActionsService* v2;
    const SVComponentActionArgumentsService* v3;
    const SVComponentActorActionsService* v4;
};

Tables tables()
{
    // The last two entries need a cast to the struct that matches the requested number; swapping 3
    // and 4 would still compile but call through the wrong layout.
    return {Modules::Interactions::versionedActionsApi(1), Modules::Interactions::versionedActionsApi(2),
        static_cast<const SVComponentActionArgumentsService*>(Modules::Interactions::actorActions(3)),
        static_cast<const SVComponentActorActionsService*>(Modules::Interactions::actorActions(4))};
}

} // namespace

// A switch with native actions on "Panel", an owner, an entity of another scene.
class NativeActionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        panel = scene.createEntity("Panel");
        lever = panel->addComponent<Switch>();
    }
    // Handle of the calling owner, passed as the first argument of the service calls in these
    // tests.
    uint64_t o() { return handleFor(owner); }
    // Pairs an entity with a component's instance id. Nothing here checks that the two belong
    // together, so the caller has to pass a matching pair.
    SVComponentHandle handleOf(Entity* entity, const Component* component)
    {
        return {handleFor(entity), component->getInstanceId()};
    }
    // The answer is captured by value because the handler is kept and runs after this function has
    // returned. The default of 1 means success; a test passes 0 to tell a rebound handler from the
    // first one.
    bool bindPlain(Component* component, const char* name, int32_t answer = 1)
    {
        return Modules::Interactions::bindNativeAction(
            component, name, [answer](Component*) { return answer; });
    }

    ModuleHost::ExecutionScope execution;
    // Has to stay above the scene and owner members: members are initialised in declaration order,
    // and those two read from this one.
    SlotFrame::Owner slots;
    Scene& scene = slots.scene;
    Entity* owner = slots.owner;
    Entity* panel = nullptr;
    Switch* lever = nullptr;
};

// Walks through the reasons a bind is refused, then checks that the refused binds left nothing
// behind and the one accepted name is still there.
TEST_F(NativeActionsTest, BindRefusesBadNamesAndComponents)
{
    auto* game = attachGameComponent(panel, moduleType("game.Panel", nullptr, nullptr));
    Switch detached;
    Entity* hidden = scene.createEntity("Hidden");
    hidden->setEditorOnly(true);
    auto* hiddenSwitch = hidden->addComponent<Switch>();
    Entity* leaving = scene.createEntity("Leaving");
    auto* leavingSwitch = leaving->addComponent<Switch>();
    // The two names sit on either side of the length limit: 96 bytes is accepted, 97 is refused.
    const std::string longest(96, 'n');
    const std::string tooLong(97, 'n');
    struct Case {
        const char* what;
        Component* component;
        const char* name;
        bool bound;
    };
    // Only the first row binds. The name rows all use the valid switch and the component rows all
    // use the valid name "press", so each refusal has a single cause.
    const Case cases[] = {
        {"96 bytes", lever, longest.c_str(), true},
        {"97 bytes", lever, tooLong.c_str(), false},
        {"empty", lever, "", false},
        {"space", lever, "pre ss", false},
        {"slash", lever, "a/b", false},
        {"null name", lever, nullptr, false},
        {"null component", nullptr, "press", false},
        {"game component", game, "press", false},
        {"not on an entity", &detached, "press", false},
        {"editor-only entity", hiddenSwitch, "press", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bindPlain(c.component, c.name), c.bound);
    }
    // An empty handler is refused for both handler kinds. The types are spelled out so that each
    // call picks its own overload.
    EXPECT_FALSE(
        Modules::Interactions::bindNativeAction(lever, "press", Modules::Interactions::NativeHandler()));
    EXPECT_FALSE(Modules::Interactions::bindNativeAction(
        lever, "press", Modules::Interactions::NativeHandlerWithArgument()));
    // Starts as true so that the check below fails unless the bind ran on the other thread and was
    // refused there. The join makes the result readable here.
    bool offThread = true;
    std::thread([&] { offThread = bindPlain(lever, "press"); }).join();
    EXPECT_FALSE(offThread);
    {
        // While the iteration scope is open the removal is only requested, yet the component
        // already refuses new bindings. A separate entity is used so the panel's switch stays
        // intact for the checks that follow.
        Scene::IterationScope iteration(scene);
        ASSERT_TRUE(scene.requestRemoveComponent(leaving, leavingSwitch));
        EXPECT_FALSE(bindPlain(leavingSwitch, "press"));
    }
    // "press" was tried on the panel's switch with empty handlers and from another thread; none of
    // those attempts may have created a binding.
    EXPECT_FALSE(Modules::Interactions::nativeAction(panel, "press"));
    ASSERT_TRUE(Modules::Interactions::nativeAction(panel, longest.c_str()));
    EXPECT_EQ(
        Modules::Interactions::nativeAction(panel, longest.c_str())->componentId, lever->getInstanceId());
}

// Covers the limit per entity, who owns a name, and how bindings go away, either with their
// component or by an explicit forget.
TEST_F(NativeActionsTest, NamesBelongToOneComponentAndAtMostSixtyFourPerEntity)
{
    auto* second = panel->addComponent<Dial>();
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(bindPlain(lever, ("n" + std::to_string(i)).c_str())) << i;
    // Names n0 to n63 fill the 64 places. The second component has no binding of its own and is
    // still refused, which shows that the limit counts per entity and not per component.
    EXPECT_FALSE(bindPlain(lever, "n64"));
    EXPECT_FALSE(bindPlain(second, "n64"));
    // The holder rebinds its name; another component of the entity may not take it.
    EXPECT_TRUE(bindPlain(lever, "n0", 0));
    // The rebind just above succeeded although the entity was full, since replacing a held name
    // takes no new place.
    EXPECT_FALSE(bindPlain(second, "n0"));
    SVComponentHandle found {};
    ASSERT_EQ(tables().v2->bindNamedAction(o(), handleFor(panel), "n0", &found), 1);
    // The first handler for n0 answered 1 and its replacement answers 0, so a 0 here, after a
    // successful lookup, shows that the new handler is the one that runs.
    EXPECT_EQ(tables().v2->invokeNamedAction(o(), found, "n0"), 0);

    // Once the holder left the entity, the next bind drops its stale bindings.
    panel->removeComponent(lever);
    // The component is gone after the removal, so the fixture's pointer must not be used again.
    lever = nullptr;
    EXPECT_FALSE(Modules::Interactions::nativeAction(panel, "n0"));
    EXPECT_TRUE(bindPlain(second, "n0"));
    // Refused earlier because the entity was full. It fits now because the 64 bindings of the
    // removed switch no longer count.
    EXPECT_TRUE(bindPlain(second, "n64"));
    EXPECT_EQ(Modules::Interactions::nativeAction(panel, "n0")->componentId, second->getInstanceId());

    // The second component is still on the panel, so the name disappears through this call and not
    // through a removal.
    Modules::Interactions::forgetNativeActions(handleFor(panel));
    EXPECT_FALSE(Modules::Interactions::nativeAction(panel, "n0"));
}

// Runs the same lookups and invocations through all four tables and compares them with three flags
// per version: natives visible, actor actions visible, actor argument accepted.
TEST_F(NativeActionsTest, VersionsDifferInNativesActorsAndActorActions)
{
    // Each accessor knows only its own pair of versions, 1 and 2 here and 3 and 4 for the actor
    // tables; the numbers tried just outside give null.
    EXPECT_EQ(Modules::Interactions::versionedActionsApi(3), nullptr);
    EXPECT_EQ(Modules::Interactions::versionedActionsApi(0), nullptr);
    EXPECT_EQ(Modules::Interactions::actorActions(1), nullptr);
    EXPECT_EQ(Modules::Interactions::actorActions(5), nullptr);
    const Tables t = tables();
    // The host's service query has to hand out the very same tables as the direct accessors, hence
    // the comparison of addresses.
    EXPECT_EQ(static_cast<const void*>(t.v2), ModuleHost::queryService("Solvarin.ComponentActions", 2));
    EXPECT_EQ(static_cast<const void*>(t.v3), ModuleHost::queryService("Solvarin.ComponentActions", 3));

    // Records the actor given to each run of "push". The handler holds it by reference, so it must
    // live as long as the handler can be invoked.
    std::vector<uint64_t> actors;
    ASSERT_TRUE(bindPlain(lever, "press"));
    ASSERT_TRUE(Modules::Interactions::bindNativeAction(lever, "push", [&](Component*, uint64_t actor) {
        actors.push_back(actor);
        return 1;
    }));
    Entity* door = scene.createEntity("Door");
    auto* module = attachGameComponent(door, moduleType("game.Door", "open", "use"));
    const SVComponentHandle native = handleOf(panel, lever);
    const SVComponentHandle game = handleOf(door, module);
    // Any non-zero value selects the call with an argument in the lambdas below; 0 stands for no
    // actor.
    const uint64_t a = o();

    using Bind = std::function<int32_t(uint64_t, const char*, SVComponentHandle*)>;
    // Versions 1 and 2 have no slot that takes an actor: their invoke answers 0 for one.
    using Invoke = std::function<int32_t(SVComponentHandle, const char*, uint64_t)>;
    struct Case {
        const char* what;
        Bind bind;
        Invoke invoke;
        bool natives;
        bool actorActions;
        bool actorArgument;
    };
    const Case cases[] = {
        {"version 1",
            [&](uint64_t e, const char* n, SVComponentHandle* out) {
                return t.v1->bindNamedAction(o(), e, n, out);
            },
            [&](SVComponentHandle h, const char* n, uint64_t actor) {
                return actor ? 0 : t.v1->invokeNamedAction(o(), h, n);
            },
            false, false, false},
        {"version 2",
            [&](uint64_t e, const char* n, SVComponentHandle* out) {
                return t.v2->bindNamedAction(o(), e, n, out);
            },
            [&](SVComponentHandle h, const char* n, uint64_t actor) {
                return actor ? 0 : t.v2->invokeNamedAction(o(), h, n);
            },
            true, false, false},
        {"version 3",
            [&](uint64_t e, const char* n, SVComponentHandle* out) {
                return t.v3->findAction(o(), e, n, out);
            },
            [&](SVComponentHandle h, const char* n, uint64_t actor) {
                return actor ? t.v3->invokeActionWithArgument(o(), h, n, actor)
                             : t.v3->invokeAction(o(), h, n);
            },
            true, false, true},
        {"version 4",
            [&](uint64_t e, const char* n, SVComponentHandle* out) {
                return t.v4->findActorAction(o(), e, n, out);
            },
            [&](SVComponentHandle h, const char* n, uint64_t actor) {
                return actor ? t.v4->invokeActorActionWithArgument(o(), h, n, actor)
                             : t.v4->invokeActorAction(o(), h, n);
            },
            true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The vector is shared by all versions, so the exact comparison at the end of the loop
        // body needs it empty at the start.
        actors.clear();
        SVComponentHandle found {};
        EXPECT_EQ(c.bind(handleFor(panel), "press", &found), c.natives ? 1 : 0);
        // The handle starts zeroed, so version 1, which does not see natives, must leave its
        // component at 0.
        EXPECT_EQ(found.component, c.natives ? lever->getInstanceId() : 0u);
        EXPECT_EQ(c.bind(handleFor(door), "open", &found), 1);
        EXPECT_EQ(c.bind(handleFor(door), "use", &found), c.actorActions ? 1 : 0);

        EXPECT_EQ(c.invoke(native, "press", 0), c.natives ? 1 : 0);
        EXPECT_EQ(c.invoke(native, "push", 0), c.natives ? 1 : 0);
        // A plain native handler is never given an actor; a module component action neither.
        EXPECT_EQ(c.invoke(native, "push", a), c.actorArgument ? 1 : 0);
        EXPECT_EQ(c.invoke(native, "press", a), 0);
        EXPECT_EQ(c.invoke(game, "open", a), 0);
        EXPECT_EQ(c.invoke(game, "use", a), c.actorActions ? 1 : 0);
        EXPECT_EQ(c.invoke(game, "open", 0), 1);
        // A handle names its component exactly: the switch does not run the door's action.
        EXPECT_EQ(c.invoke(native, "open", 0), 0);
        // Only "push" records. Version 1 runs it not at all and gives an empty list, version 2
        // runs it once without an actor and gives {0}, and versions 3 and 4 run it both ways and
        // give {0, a}.
        EXPECT_EQ(actors,
            c.natives ? (c.actorArgument ? std::vector<uint64_t> {0, a} : std::vector<uint64_t> {0})
                      : std::vector<uint64_t> {});
    }

    // A native action beside a module component offering the same name is ambiguous where natives count.
    auto* doorSwitch = door->addComponent<Switch>();
    ASSERT_TRUE(bindPlain(doorSwitch, "open"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with non-zero fields so that the 0 expected below proves that a refused lookup
        // clears the handle. Version 1 does not count natives, sees one offer and returns the
        // module component.
        SVComponentHandle found {1, 1};
        EXPECT_EQ(c.bind(handleFor(door), "open", &found), c.natives ? 0 : 1);
        EXPECT_EQ(found.component, c.natives ? 0u : module->getInstanceId());
    }
}

// Only the answers 0 and 1 are accepted from a handler. Any other number or any exception becomes
// a 0 for the caller and disables the component.
TEST_F(NativeActionsTest, FailingHandlersDisableTheirComponent)
{
    struct Case {
        const char* what;
        std::function<int32_t()> answer;
        int32_t result;
        bool disabled;
    };
    const Case cases[] = {
        {"answers 1", [] { return 1; }, 1, false},
        {"answers 0", [] { return 0; }, 0, false},
        {"answers 2", [] { return 2; }, 0, true},
        {"answers -1", [] { return -1; }, 0, true},
        {"throws", []() -> int32_t { throw std::runtime_error("broken"); }, 0, true},
        {"throws a non-standard value", []() -> int32_t { throw 7; }, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new entity and switch per row, so the disable count starts at 0 each time.
        Entity* entity = scene.createEntity(c.what);
        auto* component = entity->addComponent<Switch>();
        ASSERT_TRUE(Modules::Interactions::bindNativeAction(
            component, "press", [&](Component*) { return c.answer(); }));
        EXPECT_EQ(tables().v2->invokeNamedAction(o(), handleOf(entity, component), "press"), c.result);
        EXPECT_EQ(component->isEnabled(), !c.disabled);
        EXPECT_EQ(component->disables, c.disabled ? 1 : 0);
        // The binding stays; a disabled component's action still runs.
        EXPECT_EQ(tables().v2->invokeNamedAction(o(), handleOf(entity, component), "press"), c.result);
        // For a failing handler this second failure finds the component already disabled, so the
        // count stays at 1 and does not reach 2.
        EXPECT_EQ(component->disables, c.disabled ? 1 : 0);
    }
}

// Uses a chain two links longer than the permitted depth of 64, so that one call is refused and
// the link after it is never reached.
TEST_F(NativeActionsTest, RefusesReEntryAndTheSixtyFifthNestedNativeAction)
{
    // A chain of switches, each invoking the next from its handler; depths[i] is what switch i's call got.
    constexpr int kChain = 66;
    std::vector<SVComponentHandle> handles;
    // The value -1 marks a call that was never made, which keeps it apart from a refused call that
    // answers 0.
    std::vector<int32_t> inner(kChain, -1);
    int32_t reEntry = -1;
    for (int i = 0; i < kChain; ++i) {
        Entity* entity = scene.createEntity("Link" + std::to_string(i));
        handles.push_back(handleOf(entity, entity->addComponent<Switch>()));
    }
    for (int i = 0; i < kChain; ++i) {
        Component* component
            = scene.findEntityByName("Link" + std::to_string(i))->getComponents().back().get();
        ASSERT_TRUE(Modules::Interactions::bindNativeAction(component, "next", [&, i](Component*) {
            if (i == 0)
                reEntry = tables().v2->invokeNamedAction(o(), handles[0], "next");
            // The last link has no successor; the bound keeps the index inside the handles.
            if (i + 1 < kChain)
                inner[i] = tables().v2->invokeNamedAction(o(), handles[i + 1], "next");
            // Answers 1 whatever the nested call gave, so a refusal deep in the chain does not
            // travel up and the outermost call still succeeds.
            return 1;
        }));
    }
    EXPECT_EQ(tables().v2->invokeNamedAction(o(), handles[0], "next"), 1);
    EXPECT_EQ(reEntry, 0);
    // Links 0 to 63 run (64 deep); the call link 63 makes is the 65th and is refused.
    EXPECT_EQ(inner[62], 1);
    // Link 63 did run, but its call to link 64 was refused. Link 64 therefore never started, and
    // its own entry keeps the initial -1.
    EXPECT_EQ(inner[63], 0);
    EXPECT_EQ(inner[64], -1);
    // Nothing stays on the stack afterwards, and nothing was disabled.
    EXPECT_EQ(tables().v2->invokeNamedAction(o(), handles[0], "next"), 1);
    for (const auto& h : handles)
        EXPECT_TRUE(ModuleHost::resolve(h.entity)->getComponents().back()->isEnabled());
}

// Scene changes made inside an action wait for the outermost action to return; the return of a
// nested one does not apply them.
TEST_F(NativeActionsTest, EntitiesCreatedInsideAnActionJoinWhenTheOutermostReturns)
{
    // A native action creates an entity and, from inside, runs another native action that does too.
    Entity* other = scene.createEntity("Other");
    auto* otherSwitch = other->addComponent<Switch>();
    size_t seenInner = 0;
    size_t seenOuter = 0;
    ASSERT_TRUE(Modules::Interactions::bindNativeAction(otherSwitch, "spawn", [&](Component*) {
        scene.createEntity("Inner");
        // Counted right after the creation, so an equal count shows that the new entity has not
        // joined the scene's list yet.
        seenInner = scene.getEntities().size();
        return 1;
    }));
    ASSERT_TRUE(Modules::Interactions::bindNativeAction(lever, "spawn", [&](Component*) {
        scene.createEntity("Outer");
        const int32_t ran = tables().v2->invokeNamedAction(o(), handleOf(other, otherSwitch), "spawn");
        // The nested action has returned by now, yet neither "Inner" nor "Outer" may show up in
        // the count.
        seenOuter = scene.getEntities().size();
        return ran;
    }));
    // Taken after "Other" exists, so the two spawned entities are the only difference: both counts
    // inside equal this one, and the count afterwards is 2 higher.
    const size_t before = scene.getEntities().size();
    EXPECT_EQ(tables().v2->invokeNamedAction(o(), handleOf(panel, lever), "spawn"), 1);
    EXPECT_EQ(seenInner, before);
    EXPECT_EQ(seenOuter, before);
    EXPECT_EQ(scene.getEntities().size(), before + 2);
    EXPECT_NE(scene.findEntityByName("Inner"), nullptr);
    EXPECT_NE(scene.findEntityByName("Outer"), nullptr);

    // A removal the action asks for waits too: the switch stays callable until the action returns.
    ASSERT_TRUE(Modules::Interactions::bindNativeAction(lever, "leave", [&](Component* self) {
        scene.requestRemoveComponent(panel, self);
        // Answers 1 only if the switch is still the panel's last component after its removal was
        // requested.
        return panel->getComponents().back().get() == self ? 1 : 0;
    }));
    EXPECT_EQ(tables().v2->invokeNamedAction(o(), handleOf(panel, lever), "leave"), 1);
    // The action has returned, so the pending removal has been carried out and the binding can no
    // longer be found.
    EXPECT_EQ(panel->getComponent<Switch>(), nullptr);
    EXPECT_FALSE(Modules::Interactions::nativeAction(panel, "leave"));
}

// Passes the three version 3 entry points to the shared slot checks, with one plain and one
// actor-taking handler bound to the panel's switch.
TEST_F(NativeActionsTest, NativeSlotsShareTheSlotRefusals)
{
    ASSERT_TRUE(bindPlain(lever, "press"));
    ASSERT_TRUE(
        Modules::Interactions::bindNativeAction(lever, "push", [](Component*, uint64_t) { return 1; }));
    std::vector<uint8_t> out(sizeof(SVComponentHandle));
    const uint64_t id = lever->getInstanceId();
    const Tables t = tables();
    // Views the byte buffer as a handle, so the lookup writes into the same bytes that its case
    // hands to the check.
    auto* found = reinterpret_cast<SVComponentHandle*>(out.data());
    // Inside these lambdas the parameter o hides the fixture's method of that name, so each call
    // uses the owner that the check supplies.
    const std::vector<SlotFrame::Case> cases = {
        {"findAction", [&](uint64_t o, uint64_t e) { return t.v3->findAction(o, e, "press", found) == 1; },
            false, true, &out, true,
            [&](uint64_t o) { return t.v3->findAction(o, handleFor(panel), "press", nullptr) == 1; }},
        {"invokeAction",
            [&](uint64_t o, uint64_t e) { return t.v3->invokeAction(o, {e, id}, "press") == 1; },
            false, true, nullptr, true},
        {"invokeActionWithArgument",
            [&](uint64_t o, uint64_t e) {
                // The owner doubles as the actor. When the check passes 0 as owner the actor
                // becomes 1, so a refusal cannot be put down to a missing actor.
                return t.v3->invokeActionWithArgument(o, {e, id}, "push", o ? o : 1) == 1;
            },
            false, true, nullptr, true},
    };
    SlotFrame::check(cases, {scene, owner, slots.parent, handleFor(owner), handleFor(panel), slots.foreign});
}

// Disabling a module component leaves its actions available, while a requested removal withdraws
// them at once.
TEST_F(NativeActionsTest, ModuleActionsIgnoreTheEnabledFlagButNotARemoval)
{
    Entity* door = scene.createEntity("Door");
    auto* module = attachGameComponent(door, moduleType("game.Door", "open", "use"));
    module->setEnabled(false);
    EXPECT_TRUE(module->hasAction("open"));
    EXPECT_TRUE(module->hasActorAction("use"));
    SVComponentHandle found {};
    EXPECT_EQ(tables().v4->findActorAction(o(), handleFor(door), "use", &found), 1);
    EXPECT_EQ(tables().v1->invokeNamedAction(o(), handleOf(door, module), "open"), 1);
    // Stays open to the end of the test, so the checks below see the component with its removal
    // requested but not yet carried out.
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestRemoveComponent(door, module));
    EXPECT_FALSE(module->hasAction("open"));
    EXPECT_FALSE(module->hasActorAction("use"));
    // The same call answered 1 above while the component was merely disabled; the pending removal
    // is what turns it into 0.
    EXPECT_EQ(tables().v1->invokeNamedAction(o(), handleOf(door, module), "open"), 0);
    EXPECT_EQ(tables().v4->findActorAction(o(), handleFor(door), "use", &found), 0);
}
