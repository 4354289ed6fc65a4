/*
 * Tests how one entity calls a named action on another's component through the
 * "Solvarin.ComponentActions" service. Binding turns an entity and a name into a component handle,
 * and invoking runs the callback behind such a handle and passes on its answer. Version 1 handles
 * plain component actions, while version 4 adds actions that are told which entity acts. The
 * callbacks are free functions that forward to global std::function objects, so a test changes
 * what an action does by assigning one, and each must be emptied again before the next test.
 */
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

// The result is dereferenced at once, so call this only inside an execution scope.
const SVComponentActionsService& actions()
{
    return *static_cast<const SVComponentActionsService*>(
        ModuleHost::queryService("Solvarin.ComponentActions", 1));
}

// What the "open" callback does on this run; every component shares one instance, so it is shared.
std::function<uint32_t()> g_open;
int g_instance = 0;
// Answers 1, meaning success, unless a test has set g_open.
uint32_t open(void*) { return g_open ? g_open() : 1; }

// Makes a new type on each call and does not check the action name, which lets a test declare
// names that the service must refuse.
std::shared_ptr<const GameComponentType> actionType(const std::string& id, const std::string& action)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = id;
    type->name = id;
    type->componentActions.emplace_back(action, &open);
    type->descriptor.create = createReturning(&g_instance);
    return type;
}

} // namespace

// A door with "open", a plain entity, an entity of another scene.
class ModuleActionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        owner = scene.createEntity("Owner");
        door = scene.createEntity("Door");
        doorComponent = attachGameComponent(door, actionType("game.Door", "open"));
        foreign = otherScene.createEntity("Foreign");
    }
    // g_open is emptied first because a test's lambda may hold references to locals of the test
    // body, and those are gone by now.
    void TearDown() override
    {
        g_open = nullptr;
        ModuleHost::forgetScene(&scene);
        ModuleHost::forgetScene(&otherScene);
    }

    // Binds on behalf of `owner`, which has no action of its own.
    int32_t bind(Entity* target, const char* name, SVComponentHandle& out)
    {
        return actions().bindNamedAction(handleFor(owner), handleFor(target), name, &out);
    }

    // Declared before the scenes, so it is entered before they are built and left after they are
    // destroyed.
    ModuleHost::ExecutionScope execution;
    Scene scene {"Actions"};
    Scene otherScene {"Other"};
    Entity* owner = nullptr;
    Entity* door = nullptr;
    GameComponent* doorComponent = nullptr;
    Entity* foreign = nullptr;
};

TEST_F(ModuleActionsTest, BindsAndInvokesTheOneOfferingComponent)
{
    SVComponentHandle handle {};
    ASSERT_EQ(bind(door, "open", handle), 1);
    EXPECT_EQ(handle.entity, handleFor(door));
    EXPECT_EQ(handle.component, doorComponent->getInstanceId());
    EXPECT_EQ(actions().invokeNamedAction(handleFor(owner), handle, "open"), 1);
    // An answer of 0 is a valid "no": the caller gets 0 and the component is not faulted.
    g_open = [] { return 0u; };
    EXPECT_EQ(actions().invokeNamedAction(handleFor(owner), handle, "open"), 0);
    EXPECT_FALSE(doorComponent->isFaulted());

    // An answer other than 0 or 1 faults the component; it offers nothing afterwards.
    g_open = [] { return 2u; };
    EXPECT_EQ(actions().invokeNamedAction(handleFor(owner), handle, "open"), 0);
    EXPECT_TRUE(doorComponent->isFaulted());
    EXPECT_EQ(bind(door, "open", handle), 0);
}

TEST_F(ModuleActionsTest, RefusesBadNamesAndAmbiguousOrMissingActions)
{
    const std::string longest(96, 'a');
    const std::string tooLong(97, 'a');
    struct NameCase {
        std::string name;
        bool accepted;
    };
    // Names may be 1 to 96 characters long; letters, digits, '-', '.' and '_' pass. Each component
    // declares the very name asked for, so a refusal comes from the name check and not from a
    // failed lookup.
    for (const NameCase& c : std::vector<NameCase> {{longest, true}, {tooLong, false}, {"", false},
             {"op en", false}, {"a/b", false}, {"open\n", false}, {"x-1.y_Z", true}}) {
        SCOPED_TRACE(c.name);
        Entity* entity = scene.createEntity("Named");
        attachGameComponent(entity, actionType("game.Named", c.name));
        // Filled with ones to show that a refused bind resets the handle to zero.
        SVComponentHandle handle {1, 1};
        const char* name = c.name.c_str();
        EXPECT_EQ(bind(entity, name, handle), c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(handle.entity, 0u);
            EXPECT_EQ(handle.component, 0u);
            // The failed bind left a zero handle, which would be refused whatever the name. Naming
            // the component directly makes the bad name the only reason for invoke to answer 0.
            handle = SVComponentHandle {handleFor(entity), entity->getComponents().back()->getInstanceId()};
        }
        EXPECT_EQ(actions().invokeNamedAction(handleFor(owner), handle, name), c.accepted ? 1 : 0);
    }

    SVComponentHandle handle {1, 1};
    // The owner offers no action, so nothing matches even though the name is valid.
    EXPECT_EQ(bind(owner, "open", handle), 0);
    EXPECT_EQ(handle.component, 0u);
    EXPECT_EQ(bind(door, "close", handle), 0);
    // Names compare exactly: the door declares "open".
    EXPECT_EQ(bind(door, "Open", handle), 0);
    EXPECT_EQ(actions().invokeNamedAction(handleFor(owner), {handleFor(door), 0}, "open"), 0);

    // A second module component declaring "open" makes the door ambiguous.
    attachGameComponent(door, actionType("game.Door2", "open"));
    handle = {1, 1};
    EXPECT_EQ(bind(door, "open", handle), 0);
    EXPECT_EQ(handle.entity, 0u);
    // The handle still names one component exactly.
    EXPECT_EQ(actions().invokeNamedAction(
                  handleFor(owner), {handleFor(door), doorComponent->getInstanceId()}, "open"),
        1);
}

// While an action runs, calling it again on the same component is refused, but another component's
// action may run inside it. Entities created meanwhile appear in the scene once the outermost call
// ends.
TEST_F(ModuleActionsTest, RefusesReEntryAndSettlesCreatedEntitiesAfterTheOutermostAction)
{
    SVComponentHandle handle {};
    ASSERT_EQ(bind(door, "open", handle), 1);
    Entity* other = scene.createEntity("Other");
    attachGameComponent(other, actionType("game.Other", "open"));
    SVComponentHandle otherHandle {};
    ASSERT_EQ(bind(other, "open", otherHandle), 1);

    std::vector<int32_t> inner;
    size_t entitiesInside = 0;
    int depth = 0;
    // Both components share this callback and one instance, so only `depth` tells the outer run on
    // the door from the nested run on `other`.
    g_open = [&]() -> uint32_t {
        ++depth;
        if (depth == 1) {
            // Same component: refused; another component: runs, and its re-entry is refused too.
            inner.push_back(actions().invokeNamedAction(handleFor(owner), handle, "open"));
            inner.push_back(actions().invokeNamedAction(handleFor(owner), otherHandle, "open"));
            scene.createEntity("Spawned");
            entitiesInside = scene.getEntities().size();
        } else {
            inner.push_back(actions().invokeNamedAction(handleFor(owner), otherHandle, "open"));
        }
        // Back at 0 after the outermost run, so the last invocation of the test takes the first
        // branch again.
        --depth;
        return 1;
    };
    const size_t before = scene.getEntities().size();
    EXPECT_EQ(actions().invokeNamedAction(handleFor(owner), handle, "open"), 1);
    // Listed in order of completion: the door's own re-entry gives 0, the re-entry of `other`
    // gives 0 from within the nested run, and only then does the nested call itself return 1.
    EXPECT_EQ(inner, (std::vector<int32_t> {0, 0, 1}));
    // "Spawned" is not counted inside the action: with N entities before, the callback still sees
    // N, and the scene has N + 1 after the call.
    EXPECT_EQ(entitiesInside, before);
    EXPECT_EQ(scene.getEntities().size(), before + 1);
    EXPECT_NE(scene.findEntityByName("Spawned"), nullptr);
    // Nothing stays marked as running.
    EXPECT_EQ(actions().invokeNamedAction(handleFor(owner), handle, "open"), 1);
}

TEST_F(ModuleActionsTest, SharesTheSlotRefusals)
{
    Entity* parent = scene.createEntity("Parent");
    owner->getTransform()->setParent(parent->getTransform(), false);
    std::vector<uint8_t> out(sizeof(SVComponentHandle));
    const uint64_t component = doorComponent->getInstanceId();
    // Taken here: the registry answers only on the scene execution thread.
    const SVComponentActionsService& table = actions();
    const std::vector<SlotFrame::Case> cases = {
        {"bindNamedAction",
            [&](uint64_t o, uint64_t t) {
                return table.bindNamedAction(o, t, "open", reinterpret_cast<SVComponentHandle*>(out.data()))
                    == 1;
            },
            false, true, &out, true,
            [&](uint64_t o) { return table.bindNamedAction(o, handleFor(door), "open", nullptr) == 1; }},
        {"invokeNamedAction",
            [&](uint64_t o, uint64_t t) {
                // The instance id belongs to the door's component, so it is passed only with the
                // door's handle; other targets get component 0.
                return table.invokeNamedAction(o, {t, t == handleFor(door) ? component : 0}, "open") == 1;
            },
            false, true, nullptr, true},
    };
    SlotFrame::check(cases, {scene, owner, parent, handleFor(owner), handleFor(door), handleFor(foreign)});
}

namespace {

// What the "use" actor action does on this run, and the actors it saw.
std::function<uint32_t()> g_use;
std::vector<uint64_t> g_actors;
// Records the actor before g_use decides the answer, so the list holds each run of the callback,
// even a failing one. A call refused earlier leaves no entry.
uint32_t use(void*, uint64_t actor)
{
    g_actors.push_back(actor);
    return g_use ? g_use() : 1;
}

// Same service name as actions(), but another version with another table type; the cast must match
// the version asked for.
const SVComponentActorActionsService& actorActions()
{
    return *static_cast<const SVComponentActorActionsService*>(
        ModuleHost::queryService("Solvarin.ComponentActions", 4));
}

} // namespace

TEST_F(ModuleActionsTest, ActorActionsCountOnlyOnVersionFour)
{
    // actionType returns a pointer to const, so the type is copied before an actor action is
    // added. The copy still declares "open", giving one component both sorts of action.
    auto type = std::make_shared<GameComponentType>(*actionType("game.Lever", "open"));
    type->actorActions.emplace_back("use", &use);
    Entity* lever = scene.createEntity("Lever");
    GameComponent* component = attachGameComponent(lever, type);
    // The list is global and may hold entries from an earlier run.
    g_actors.clear();
    const uint64_t o = handleFor(owner);
    const SVComponentHandle handle {handleFor(lever), component->getInstanceId()};

    SVComponentHandle found {};
    EXPECT_EQ(actions().bindNamedAction(o, handleFor(lever), "use", &found), 0);
    EXPECT_EQ(actions().invokeNamedAction(o, handle, "use"), 0);
    ASSERT_EQ(actorActions().findActorAction(o, handleFor(lever), "use", &found), 1);
    EXPECT_EQ(found.component, handle.component);

    EXPECT_EQ(actorActions().invokeActorActionWithArgument(o, handle, "use", o), 1);
    EXPECT_EQ(actorActions().invokeActorAction(o, handle, "use"), 1);
    // The first call passed the owner as actor; the second had none, which the callback sees as 0.
    EXPECT_EQ(g_actors, (std::vector<uint64_t> {o, 0}));
    // A plain component action runs only without an actor.
    EXPECT_EQ(actorActions().invokeActorActionWithArgument(o, handle, "open", o), 0);
    EXPECT_EQ(actorActions().invokeActorAction(o, handle, "open"), 1);
    // The actor must be writable and in the owner's scene.
    EXPECT_EQ(actorActions().invokeActorActionWithArgument(o, handle, "use", handleFor(foreign)), 0);
    EXPECT_EQ(actorActions().invokeActorActionWithArgument(o, handle, "use", 12345), 0);
    // Still the two runs from above: both bad actors were refused before the callback was reached.
    EXPECT_EQ(g_actors.size(), 2u);

    // An actor action that removes its own entity does not succeed; the removal settles afterwards.
    g_use = [&] { return scene.requestDestroyEntity(lever) ? 1u : 0u; };
    EXPECT_EQ(actorActions().invokeActorAction(o, handle, "use"), 0);
    EXPECT_EQ(scene.findEntityByName("Lever"), nullptr);

    // The first lever is gone and its handle with it, so the fault check needs a new entity; the
    // type can be used again.
    Entity* second = scene.createEntity("Lever2");
    GameComponent* faulty = attachGameComponent(second, type);
    g_use = [] { return 2u; };
    EXPECT_EQ(actorActions().invokeActorAction(o, {handleFor(second), faulty->getInstanceId()}, "use"), 0);
    EXPECT_EQ(faulty->getFaultMessage(), "Actor action failed");
    // TearDown empties only g_open, so this one is reset here.
    g_use = nullptr;
}
