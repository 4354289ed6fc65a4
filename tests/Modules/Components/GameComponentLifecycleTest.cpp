/*
 * Runs GameComponent against two fake modules, "game" and "other", whose callbacks write their
 * names to one shared log. A test sets createModes to say how the next instance misbehaves,
 * attaches a component to a scene, drives it and compares the log, the fault text and the captured
 * error lines. Constructing a LifeModule resets its module's mode, so the mode must be set after
 * that and before the component is made. Failures range from exceptions and poll answers to real
 * signals, and the tests check who is faulted, what is still called afterwards and which crashes
 * must end the process. Crash cases need the guard and are skipped without it. The last test loads
 * a real library to see that it stays mapped.
 */
#include "Support/ModuleFixtures.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/TempFolder.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleLibrary.h"
#include "Physics/PhysicsContact.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dlfcn.h>
#include <unistd.h>
#include <cstdlib>
#include <map>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;
using nlohmann::json;

// glibc's report of a failed assertion, which <assert.h> declares only where assertions are on.
extern "C" [[noreturn]] void __assert_fail(const char*, const char*, unsigned int, const char*) noexcept;

namespace {

// Every module call, as "<module>:<callback>", in order.
std::vector<std::string>& calls()
{
    // One log for both modules, so the order of calls between them can be checked as well.
    static std::vector<std::string> log;
    return log;
}

// What the next instance made by create does wrong: the callback named `fails` throws, crashes,
// overflows its stack, makes the poll answer 1, or aborts (by abort, a failed assertion, std::terminate or
// an exception leaving a noexcept function, an abort while an exception unwinds) or sends the process
// SIGABRT; `hostSlot` runs inside the named callback, as a host slot
// would, with the guard off.
struct Behaviour {
    // Empty by default, which matches no callback name, so a default Behaviour does nothing wrong.
    std::string fails;
    enum Kind {
        Throw, Crash, Overflow, Poll, Abort, FailedAssert, Terminate, NoexceptThrow, AbortUnwinding, SentAbort
    } kind = Throw;
    std::function<void()> hostSlot;
    // Names the callback in which hostSlot runs. It is independent of fails, so an instance can do
    // both.
    std::string hostSlotIn;
};

Behaviour failing(std::string callback, Behaviour::Kind kind)
{
    Behaviour behaviour;
    behaviour.fails = std::move(callback);
    behaviour.kind = kind;
    return behaviour;
}

// The state behind one module instance. create allocates it and lifeDestroy deletes it. The
// behaviour is copied in, so changing createModes later does not affect instances that already
// exist.
struct LifeInstance {
    std::string module;
    Behaviour behaviour;
    // Once set it stays set, so each later poll of this instance reports a failure too.
    bool pollAnswer = false;
    const void* host = nullptr;
    uint64_t entity = 0;
};

LifeInstance& lifeOf(void* instance) { return *static_cast<LifeInstance*>(instance); }

// Kept out of line so the exception has a frame of its own to leave before it reaches the caller.
[[gnu::noinline]] void throwFromInside() { throw std::runtime_error("module broke"); }
// The exception cannot leave: the runtime calls std::terminate.
void sealedCall() noexcept { throwFromInside(); }

// Placed in a scope that an exception leaves, this aborts in the middle of unwinding, while the
// exception is still in flight.
struct AbortsWhenDestroyed {
    ~AbortsWhenDestroyed() { std::abort(); }
};

// Recurses until the stack runs out (the depth never goes negative).
int overflow(int depth)
{
    // A volatile buffer has to exist at each level, so each call really uses up stack.
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth < 0)
        return 0;
    // Reading the buffer after the recursive call means the call is not the last step and cannot
    // be turned into a loop.
    return overflow(depth + 1) + frame[0];
}

// Common body of the hook callbacks. It logs first, so a callback that crashes still shows up in
// the log, then runs the host slot and then fails if asked to. The label goes only into the log: a
// Behaviour failing in "contact" matches although the entry reads "game:contact:2:0".
void lifeHit(void* instance, const std::string& callback, const std::string& label = {})
{
    LifeInstance& self = lifeOf(instance);
    calls().push_back(self.module + ":" + callback + label);
    if (self.behaviour.hostSlot && self.behaviour.hostSlotIn == callback) {
        // Lives only until the end of this block, so a failure chosen below happens as module code
        // again.
        Modules::Host::HostSlot slot;
        self.behaviour.hostSlot();
    }
    if (self.behaviour.fails != callback)
        return;
    switch (self.behaviour.kind) {
    case Behaviour::Throw:
        throw std::runtime_error("module broke");
    // The pointer is to volatile so that the write to address zero is really carried out.
    case Behaviour::Crash:
        *static_cast<volatile int*>(nullptr) = 1;
        break;
    case Behaviour::Overflow:
        overflow(0);
        break;
    case Behaviour::Poll:
        // The callback returns normally; the host learns of the failure only when it asks
        // lifePoll.
        self.pollAnswer = true;
        break;
    case Behaviour::Abort:
        std::abort();
    case Behaviour::FailedAssert:
        // What assert() calls when its condition fails (this file is built without assertions).
        __assert_fail("instance != nullptr", __FILE__, __LINE__, __func__);
    case Behaviour::Terminate:
        std::terminate();
    case Behaviour::NoexceptThrow:
        sealedCall();
        break;
    case Behaviour::AbortUnwinding: {
        // Must be constructed before the throw, since only objects that already exist are
        // destroyed during unwinding.
        const AbortsWhenDestroyed guard;
        throwFromInside();
        break;
    }
    case Behaviour::SentAbort:
        // The signal is addressed to the process, while abort raises it in the calling thread. A
        // guard has to tell the two apart.
        kill(getpid(), SIGABRT);
        break;
    }
}

// Create callbacks per module: the next instance's behaviour and what create itself does.
struct CreateMode {
    // Not used up by create: each instance made afterwards gets the same behaviour until it is
    // replaced or the mode is reset.
    Behaviour next;
    bool returnsNull = false;
    bool throws = false;
    // Runs at the start of create, before the instance exists and before the throw or null answer.
    std::function<void(uint64_t entity)> during;
};
std::map<std::string, CreateMode>& createModes()
{
    static std::map<std::string, CreateMode> modes;
    return modes;
}

// The callback's arguments do not say which module it belongs to, so the index is compiled in:
// create<0> is "game" and create<1> is "other".
template <int N>
void* create(const void* host, uint64_t entity)
{
    static const char* const modules[] = {"game", "other"};
    const std::string module = modules[N];
    calls().push_back(module + ":create");
    // The reference stays good even if the hook below constructs more components, because a
    // std::map does not move its entries on insertion.
    CreateMode& mode = createModes()[module];
    if (mode.during)
        mode.during(entity);
    if (mode.throws)
        throw std::runtime_error("create broke");
    if (mode.returnsNull)
        return nullptr;
    return new LifeInstance {module, mode.next, false, host, entity};
}

void lifeDestroy(void* instance)
{
    // Logged before the delete, because the module's name is stored in the instance.
    calls().push_back(lifeOf(instance).module + ":destroy");
    delete &lifeOf(instance);
}

// The hook's signature carries no name, so each callback gets its own function with the name as a
// template argument.
template <const char* Name>
void lifecycleHook(void* instance)
{
    lifeHit(instance, Name);
}
template <const char* Name>
void stepHook(void* instance, float)
{
    lifeHit(instance, Name);
}
int lifePoll(void* instance) { return lifeOf(instance).pollAnswer ? 1 : 0; }
void onContact(void* instance, const SVContactEvent* event)
{
    // The label holds phase and trigger flag: a collision enter gives "contact:1:0" and a trigger
    // exit "contact:3:1".
    lifeHit(instance, "contact", ":" + std::to_string(event->phase) + ":" + std::to_string(event->trigger));
}
// Accepts only data of version 1, which is enough for a module declared with schema version 2.
int lifeMigrate(void* instance, uint32_t version)
{
    calls().push_back(lifeOf(instance).module + ":migrate" + std::to_string(version));
    return version == 1 ? 1 : 0;
}

// Arrays at namespace scope rather than literals, because a string literal cannot be a template
// argument.
constexpr char kOnCreate[] = "onCreate", kOnStart[] = "onStart", kOnEnable[] = "onEnable",
               kOnDisable[] = "onDisable", kOnDestroy[] = "onDestroy", kUpdate[] = "update",
               kFixed[] = "fixedUpdate", kLate[] = "lateUpdate", kPost[] = "postAnimation",
               kEnd[] = "endOfFrame";

/// A module ("game" or "other") declaring one type "<module>.Life" with every callback.
struct LifeModule {
    // Fills in the descriptor, reads it as the host would and takes the resulting type. Index 0
    // makes "game" and any other value makes "other". The type is not registered here, so tests
    // that build components from a record must do that themselves.
    explicit LifeModule(int index, bool shortDescriptor = false, uint32_t schemaVersion = 1)
        : fixture(index == 0 ? "game" : "other")
    {
        const std::string module = index == 0 ? "game" : "other";
        auto& d = fixture.component(module + ".Life", {}, shortDescriptor);
        d.schemaVersion = schemaVersion;
        d.create = index == 0 ? &create<0> : &create<1>;
        d.destroy = &lifeDestroy;
        d.onCreate = &lifecycleHook<kOnCreate>;
        d.onStart = &lifecycleHook<kOnStart>;
        d.onEnable = &lifecycleHook<kOnEnable>;
        d.onDisable = &lifecycleHook<kOnDisable>;
        d.onDestroy = &lifecycleHook<kOnDestroy>;
        d.update = &stepHook<kUpdate>;
        d.fixedUpdate = &stepHook<kFixed>;
        d.lateUpdate = &stepHook<kLate>;
        d.postAnimationUpdate = &stepHook<kPost>;
        d.endOfFrameUpdate = &stepHook<kEnd>;
        d.poll = &lifePoll;
        d.contact = &onContact;
        d.migrate = &lifeMigrate;
        Modules::Host::Load load;
        // A non-fatal check, because a constructor cannot use gtest's fatal assertions. If reading
        // produced no type, the lookup on the next line throws.
        EXPECT_EQ(fixture.read(load), "");
        type = load.types.at(module + ".Life");
        // Clears what an earlier test left in the static map. Any behaviour set before this point
        // is lost, so tests set theirs after constructing the module.
        createModes()[module] = {};
    }
    // Declared before type, so it is destroyed after it and this object's hold on the type goes
    // first.
    ModuleFixture fixture;
    std::shared_ptr<const GameComponentType> type;
};

// Crash cases ask this first: with the guard off, a crash in a callback would end the whole test
// program.
bool guardOn() { return Modules::Host::detail::guarded(); }

// The "[GameModule] " lines of a captured stream.
std::vector<std::string> moduleLines(const std::string& text)
{
    // Each entry runs from the prefix to the end of its line, without the newline. If the last
    // line has no newline, find returns npos and substr simply stops at the end of the text.
    std::vector<std::string> lines;
    for (size_t at = text.find("[GameModule] "); at != std::string::npos;
         at = text.find("[GameModule] ", at + 1))
        lines.push_back(text.substr(at, text.find('\n', at) - at));
    return lines;
}

} // namespace

// Base for the tests below. It clears the log but not createModes, which each LifeModule resets
// for its own module.
class GameComponentLifecycleTest : public testing::Test {
protected:
    void SetUp() override { calls().clear(); }

    // The entity takes ownership, so the returned pointer is good only until the component is
    // removed or its scene is destroyed.
    GameComponent* attach(Entity* entity, const std::shared_ptr<const GameComponentType>& type)
    {
        return static_cast<GameComponent*>(
            entity->attachComponent(std::make_unique<GameComponent>(type, entity)));
    }

    ModuleHost::ExecutionScope scope;
};

TEST_F(GameComponentLifecycleTest, HooksReachTheModuleInTheSceneOrder)
{
    // Declared outside the block, so the module is still there when the scene's end calls its
    // teardown callbacks.
    LifeModule module(0);
    {
        Scene scene("Life");
        Entity* entity = scene.createEntity("E");
        GameComponent* component = attach(entity, module.type);
        // The instance was made with the host table and the entity's handle.
        const LifeInstance& instance = lifeOf(component->moduleInstance());
        EXPECT_EQ(instance.host, ModuleHost::gameHostAPI());
        EXPECT_NE(instance.entity, 0u);
        EXPECT_EQ(ModuleHost::resolve(instance.entity), entity);

        scene.OnStart();
        scene.OnUpdate(0.1f);
        scene.OnFixedUpdate(0.02f);
        PhysicsContact contact;
        contact.other = entity;
        entity->OnCollisionEnter(contact);
        entity->OnTriggerExit(contact);
        // Turning the component off and on again runs onDisable and onEnable but no second
        // onStart, which is why starts() stays at 1.
        component->setEnabled(false);
        component->setEnabled(true);
        EXPECT_EQ(component->starts(), 1u);
        EXPECT_EQ(component->updates(), 1u);
        EXPECT_FALSE(component->isFaulted());
    }
    // Compared after the block, so the teardown is included: the scene's destructor adds the last
    // onDisable, onDestroy and destroy. The single OnUpdate accounts for the four entries from
    // update to endOfFrame, and fixedUpdate follows because it was driven separately.
    EXPECT_EQ(calls(),
        (std::vector<std::string> {"game:create", "game:onCreate", "game:onEnable", "game:onStart",
            "game:update", "game:postAnimation", "game:lateUpdate", "game:endOfFrame", "game:fixedUpdate",
            "game:contact:1:0", "game:contact:3:1", "game:onDisable", "game:onEnable", "game:onDisable",
            "game:onDestroy", "game:destroy"}));
}

TEST_F(GameComponentLifecycleTest, DestroyedAndShortDescriptorsCallLess)
{
    LifeModule module(0);
    Scene scene("Life");
    Entity* entity = scene.createEntity("E");
    GameComponent* component = attach(entity, module.type);
    // Called directly, without disabling first, which is why the list below has no onDisable. The
    // scene is still alive at that point, so there is no destroy entry either.
    component->OnDestroy();
    component->OnDestroy();
    component->OnUpdate(0.1f);
    component->OnLateUpdate(0.1f);
    // Counted, but not called once destroyed; on-destroy runs once.
    EXPECT_EQ(component->updates(), 1u);
    EXPECT_EQ(calls(),
        (std::vector<std::string> {"game:create", "game:onCreate", "game:onEnable", "game:onDestroy"}));

    // A 136-byte descriptor ends before the post-animation, end-of-frame and contact callbacks.
    LifeModule shortModule(1, true);
    calls().clear();
    GameComponent* shortComponent = attach(scene.createEntity("S"), shortModule.type);
    // These three calls have no callback to go to and must pass quietly; the late update after
    // them shows that the component still works.
    shortComponent->OnPostAnimation(0.1f);
    shortComponent->OnEndFrame(0.1f);
    shortComponent->OnCollisionEnter(PhysicsContact {});
    shortComponent->OnLateUpdate(0.1f);
    EXPECT_EQ(calls(),
        (std::vector<std::string> {"other:create", "other:onCreate", "other:onEnable", "other:lateUpdate"}));
}

TEST_F(GameComponentLifecycleTest, MisbehavingCallbacksFaultWithTheOperationsText)
{
    struct Case {
        const char* name;
        std::string callback;
        Behaviour::Kind kind;
        std::string fault;
        // Marks the cases that end in a signal. They need the guard, and after them the module
        // must not be called again.
        bool crash = false;
    };
    const Case cases[] = {
        {"update throws", "update", Behaviour::Throw, "Update callback threw"},
        {"late update throws", "lateUpdate", Behaviour::Throw, "Update callback threw"},
        {"start throws", "onStart", Behaviour::Throw, "Lifecycle callback threw"},
        {"poll after update", "update", Behaviour::Poll, "Game behaviour threw; see module log"},
        {"poll after start", "onStart", Behaviour::Poll, "Game behaviour threw; see module log"},
        {"contact throws", "contact", Behaviour::Throw, "Contact callback threw"},
        {"poll after contact", "contact", Behaviour::Poll, "Game contact callback threw; see module log"},
        {"update crashes", "update", Behaviour::Crash, "Module code crashed (SIGSEGV)", true},
        {"update overflows its stack", "update", Behaviour::Overflow, "Module code crashed (SIGSEGV)", true},
        {"update aborts", "update", Behaviour::Abort, "Module code crashed (SIGABRT)", true},
        {"late update fails an assertion", "lateUpdate", Behaviour::FailedAssert,
            "Module code crashed (SIGABRT)", true},
        {"start terminates", "onStart", Behaviour::Terminate, "Module code crashed (SIGABRT)", true},
        {"an exception leaves a noexcept function in update", "update", Behaviour::NoexceptThrow,
            "Module code crashed (SIGABRT)", true},
        {"update aborts while its exception unwinds", "update", Behaviour::AbortUnwinding,
            "Module code crashed (SIGABRT)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the guard these cases would take the test program down with them.
        if (c.crash && !guardOn())
            continue;
        LifeModule module(0);
        // Set after the LifeModule, whose constructor resets the mode, and before attach, which
        // copies it into the instance.
        createModes()["game"].next = failing(c.callback, c.kind);
        calls().clear();
        Scene scene("Life");
        Entity* entity = scene.createEntity("E");
        GameComponent* component = attach(entity, module.type);
        // Captured only around the driven calls, so that the one line expected below is the fault
        // report.
        testing::internal::CaptureStderr();
        scene.OnStart();
        scene.OnUpdate(0.1f);
        // Gives the contact cases their callback. A stay is phase 2 and not a trigger, hence the
        // ":2:0" looked for in the log.
        entity->OnCollisionStay(PhysicsContact {});
        // A second frame after the fault: if a faulted component were still called, its entries
        // would follow the failed one in the log.
        scene.OnUpdate(0.1f);
        const std::string err = testing::internal::GetCapturedStderr();
        // An exception the module was throwing or handling when its code was left is no longer anyone's.
        EXPECT_FALSE(std::current_exception());
        EXPECT_EQ(std::uncaught_exceptions(), 0);
        EXPECT_TRUE(component->isFaulted());
        EXPECT_EQ(component->getFaultMessage(), c.fault);
        EXPECT_FALSE(component->isEnabled());
        EXPECT_EQ(moduleLines(err), std::vector<std::string> {"[GameModule] game.Life: " + c.fault});
        // Faulting disables without the on-disable callback, and nothing runs afterwards.
        const auto failed = std::find(calls().begin(), calls().end(), "game:" + c.callback
                + (c.callback == "contact" ? ":2:0" : ""));
        ASSERT_NE(failed, calls().end());
        // The failing callback must be the last entry, so no onDisable and no later hook came
        // after it.
        EXPECT_EQ(failed + 1, calls().end());
        calls().clear();
        // After an exception or a poll failure the instance is still torn down with onDestroy and
        // destroy. There is no onDisable, because the fault has already disabled the component.
        entity->removeComponent(component);
        // A crashed library is never called again, not even to destroy its instance.
        const std::vector<std::string> teardown = {"game:onDestroy", "game:destroy"};
        EXPECT_EQ(calls(), c.crash ? std::vector<std::string> {} : teardown);
    }
}

TEST_F(GameComponentLifecycleTest, RecordsConstructOrFaultWithTheirReason)
{
    // Schema version 2, so that version 1 is old enough to migrate and version 3 is too new.
    LifeModule module(0, false, 2);
    // A component built from a record finds its type by name in the registry, so both types have
    // to be there.
    GameModules::registerComponentType(module.type);
    LifeModule other(1);
    GameModules::registerComponentType(other.type);
    struct Case {
        const char* name;
        json record;
        std::function<void()> arrange;
        std::string fault;
        // Only failures inside create are reported on the error stream; an unknown type or a newer
        // schema just sets the fault.
        bool logged;
        std::vector<std::string> calls;
    };
    // A record without a version counts as version 1, so {"type": "game.Life"} goes through
    // migrate1. The unknown type and the newer schema are turned down before create, hence their
    // empty call lists.
    const std::vector<Case> cases = {
        {"current version", {{"type", "game.Life"}, {"version", 2}}, nullptr, "", false, {"game:create"}},
        {"older version migrates", {{"type", "game.Life"}}, nullptr, "", false,
            {"game:create", "game:migrate1"}},
        {"unknown type", {{"type", "game.Missing"}}, nullptr, "Module/type unavailable", false, {}},
        {"newer schema", {{"type", "game.Life"}, {"version", 3}}, nullptr,
            "Component schema is newer than this module", false, {}},
        {"create answers null", {{"type", "game.Life"}, {"version", 2}},
            [] { createModes()["game"].returnsNull = true; }, "Component allocation failed", true,
            {"game:create"}},
        {"create throws", {{"type", "game.Life"}, {"version", 2}},
            [] { createModes()["game"].throws = true; }, "create broke", true, {"game:create"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // returnsNull and throws stay set until cleared, so without this the case after a failing
        // one would fail as well.
        createModes()["game"] = {};
        if (c.arrange)
            c.arrange();
        calls().clear();
        Scene scene("Life");
        Entity* entity = scene.createEntity("E");
        testing::internal::CaptureStderr();
        // Built directly and not attached to the entity, so the log shows construction alone, with
        // no onCreate or onEnable.
        GameComponent component(entity, c.record);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(component.getFaultMessage(), c.fault);
        EXPECT_EQ(component.isFaulted(), !c.fault.empty());
        EXPECT_EQ(component.moduleInstance() != nullptr, c.fault.empty());
        EXPECT_EQ(moduleLines(err).size(), c.logged ? 1u : 0u);
        // Checked while the component is still alive, so no teardown calls are in the list.
        EXPECT_EQ(calls(), c.calls);
        // A failed construction keeps the record for saving; a good one carries the schema version.
        EXPECT_EQ(
            component.getPayload().value("version", 0), c.fault.empty() ? 2 : c.record.value("version", 0));
    }

    Scene scene("Life");
    Entity* entity = scene.createEntity("E");
    for (const json& malformed :
        {json {{"type", "game.Life"}, {"version", 0}}, json {{"type", "game.Life"}, {"fields", 1}}}) {
        try {
            std::make_unique<GameComponent>(entity, malformed);
            ADD_FAILURE() << malformed.dump();
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid game component payload: game.Life");
        }
    }
    // Fields of the wrong JSON type throw instead of faulting. Any exception will do here, since
    // the exact type and text are not part of the check.
    EXPECT_ANY_THROW(std::make_unique<GameComponent>(entity, json {{"type", 4}}));
    EXPECT_ANY_THROW(std::make_unique<GameComponent>(entity, json {{"type", "game.Life"}, {"enabled", 1}}));

    // A create that builds another component of its own type on the same entity: the inner one faults;
    // another type on the same entity is allowed.
    std::unique_ptr<GameComponent> inner, sibling;
    createModes()["game"] = {};
    createModes()["game"].during = [&](uint64_t) {
        // inner is still null while the nested component is being constructed, so this test does
        // not stop a recursion. The component itself must refuse before calling create again.
        if (!inner) {
            inner = std::make_unique<GameComponent>(entity, json {{"type", "game.Life"}, {"version", 2}});
            sibling = std::make_unique<GameComponent>(entity, json {{"type", "other.Life"}});
        }
    };
    testing::internal::CaptureStderr();
    GameComponent outer(entity, json {{"type", "game.Life"}, {"version", 2}});
    testing::internal::GetCapturedStderr();
    // The hook refers to local variables of this test, while the mode lives in a static map, so it
    // must not stay behind.
    createModes()["game"].during = nullptr;
    EXPECT_FALSE(outer.isFaulted());
    EXPECT_EQ(inner->getFaultMessage(), "Recursive component construction");
    EXPECT_FALSE(sibling->isFaulted());
    // The nested components go before their types are taken out of the registry.
    inner.reset();
    sibling.reset();
    // The registry outlives the test, so the types are removed to keep them from later tests.
    GameModules::unregisterComponentType("game.Life");
    GameModules::unregisterComponentType("other.Life");
}

TEST_F(GameComponentLifecycleTest, ACrashFaultsEveryComponentOfItsLibraryOnly)
{
    if (!guardOn())
        GTEST_SKIP() << "the crash guard is off under the address sanitizer";
    LifeModule crashing(0);
    LifeModule healthy(1);
    // Only this type is looked up by name, for the late component below; attach is given the
    // others directly.
    GameModules::registerComponentType(crashing.type);
    {
        Scene scene("Life");
        // Made before the crashing behaviour is set, so this one is well behaved and can be
        // faulted only through its library.
        GameComponent* second = attach(scene.createEntity("B"), crashing.type);
        createModes()["game"].next = failing("update", Behaviour::Crash);
        GameComponent* first = attach(scene.createEntity("A"), crashing.type);
        GameComponent* survivor = attach(scene.createEntity("C"), healthy.type);
        scene.OnStart();
        testing::internal::CaptureStderr();
        // Called on the component and not through the scene, so nothing else has run when the two
        // faults are checked.
        first->OnUpdate(0.1f);
        const std::string err = testing::internal::GetCapturedStderr();
        // The other component of the library faults at once, before anything calls it.
        for (GameComponent* component : {first, second}) {
            EXPECT_EQ(component->getFaultMessage(), "Module code crashed (SIGSEGV)");
            EXPECT_FALSE(component->isEnabled());
        }
        // One report for each of the two components, although only one of them crashed.
        EXPECT_EQ(moduleLines(err).size(), 2u);
        // Two full frames after the crash: the healthy module gets both, which gives its component
        // exactly two updates.
        scene.OnUpdate(0.1f);
        scene.OnUpdate(0.1f);
        EXPECT_EQ(crashing.type->library->crashSignal(), SIGSEGV);
        EXPECT_FALSE(survivor->isFaulted());
        EXPECT_EQ(survivor->updates(), 2u);
        EXPECT_EQ(std::count(calls().begin(), calls().end(), "other:update"), 2);

        // A later component of the crashed library is not made at all.
        calls().clear();
        testing::internal::CaptureStderr();
        GameComponent late(scene.createEntity("D"), json {{"type", "game.Life"}});
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(late.getFaultMessage(), "Module code crashed (SIGSEGV)");
        // Not even create was called, although the type can still be found by name.
        EXPECT_TRUE(calls().empty());
    }
    // Neither on-destroy nor destroy reaches the crashed library; the other one is torn down as usual.
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "game:destroy"), 0);
    // The block has ended by now, so the scene's teardown has already taken place.
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "game:onDestroy"), 0);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "other:destroy"), 1);
    GameModules::unregisterComponentType("game.Life");
}

TEST_F(GameComponentLifecycleTest, ANestedCrashFaultsTheInnerLibraryOnly)
{
    if (!guardOn())
        GTEST_SKIP() << "the crash guard is off under the address sanitizer";
    LifeModule outerModule(0);
    LifeModule innerModule(1);
    Scene scene("Life");
    createModes()["other"].next = failing("update", Behaviour::Crash);
    GameComponent* inner = attach(scene.createEntity("Inner"), innerModule.type);
    // The outer module's update reaches the inner component through a host slot (module, host, module).
    Behaviour outerBehaviour;
    // The outer instance has no failure of its own; it only reaches the inner component from its
    // update.
    outerBehaviour.hostSlotIn = "update";
    outerBehaviour.hostSlot = [&] { inner->OnUpdate(0.1f); };
    createModes()["game"].next = outerBehaviour;
    GameComponent* outer = attach(scene.createEntity("Outer"), outerModule.type);
    calls().clear();
    testing::internal::CaptureStderr();
    outer->OnUpdate(0.1f);
    // Shows that the outer component can still be called once the inner crash has been dealt with.
    outer->OnLateUpdate(0.1f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(inner->getFaultMessage(), "Module code crashed (SIGSEGV)");
    EXPECT_FALSE(outer->isFaulted());
    EXPECT_EQ(innerModule.type->library->crashSignal(), SIGSEGV);
    // A signal of 0 means that the library has not crashed.
    EXPECT_EQ(outerModule.type->library->crashSignal(), 0);
    EXPECT_EQ(calls(), (std::vector<std::string> {"game:update", "other:update", "game:lateUpdate"}));
    EXPECT_EQ(moduleLines(err),
        std::vector<std::string> {"[GameModule] other.Life: Module code crashed (SIGSEGV)"});
}

TEST_F(GameComponentLifecycleTest, ACrashInAHostSlotOrAnAbortSentFromElsewhereIsNotCaught)
{
    if (!guardOn())
        GTEST_SKIP() << "the crash guard is off under the address sanitizer";
    // The threadsafe style runs the test program anew for each child, so the signal handling there
    // starts from a fresh process.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The exit at the end is reached only if the crash was swallowed. The child would then end
    // with code 0 instead of by the signal, and the check would fail.
    EXPECT_EXIT(
        {
            LifeModule module(0);
            Behaviour behaviour;
            behaviour.hostSlotIn = "update";
            behaviour.hostSlot = [] { *static_cast<volatile int*>(nullptr) = 1; };
            createModes()["game"].next = behaviour;
            Scene scene("Life");
            GameComponent* component = attach(scene.createEntity("E"), module.type);
            component->OnUpdate(0.1f);
            std::exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
    // An abort in engine code ends the process as it would without the guard.
    EXPECT_EXIT(
        {
            LifeModule module(0);
            Behaviour behaviour;
            behaviour.hostSlotIn = "update";
            behaviour.hostSlot = [] { std::abort(); };
            createModes()["game"].next = behaviour;
            Scene scene("Life");
            GameComponent* component = attach(scene.createEntity("E"), module.type);
            component->OnUpdate(0.1f);
            std::exit(0);
        },
        testing::KilledBySignal(SIGABRT), "");
    // SIGABRT sent to the process (kill) while module code runs is not the module's own.
    EXPECT_EXIT(
        {
            LifeModule module(0);
            createModes()["game"].next = failing("update", Behaviour::SentAbort);
            Scene scene("Life");
            GameComponent* component = attach(scene.createEntity("E"), module.type);
            component->OnUpdate(0.1f);
            std::exit(0);
        },
        testing::KilledBySignal(SIGABRT), "");
}

// The guard must pass on aborts that are not the module's to the handler that was there before it.
// Each child installs a handler that exits with its own code, so that code shows the handler was
// reached.
TEST_F(GameComponentLifecycleTest, AnAbortOutsideModuleCodeGoesToTheHandlerInstalledBefore)
{
    // Asked without installing anything: the child process must install its own handler first.
    if (!Modules::Host::detail::guarded())
        GTEST_SKIP() << "the crash guard is off under the address sanitizer";
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Here the abort comes from a host slot, inside a module call but outside module code. The
    // handler is installed before the first module call, so the guard finds it in place.
    EXPECT_EXIT(
        {
            struct sigaction before {};
            before.sa_handler = [](int) { std::_Exit(42); };
            sigemptyset(&before.sa_mask);
            sigaction(SIGABRT, &before, nullptr);
            LifeModule module(0);
            Behaviour behaviour;
            behaviour.hostSlotIn = "update";
            behaviour.hostSlot = [] { std::abort(); };
            createModes()["game"].next = behaviour;
            Scene scene("Life");
            GameComponent* component = attach(scene.createEntity("E"), module.type);
            component->OnUpdate(0.1f);
            // The guard is in place by now; an abort after the module call goes the same way.
            std::exit(0);
        },
        testing::ExitedWithCode(42), "");
    // Here the module call has finished and the abort comes from plain code afterwards. The
    // different exit code, 43, keeps this case apart from the one above.
    EXPECT_EXIT(
        {
            struct sigaction before {};
            before.sa_handler = [](int) { std::_Exit(43); };
            sigemptyset(&before.sa_mask);
            sigaction(SIGABRT, &before, nullptr);
            LifeModule module(0);
            Scene scene("Life");
            attach(scene.createEntity("E"), module.type)->OnUpdate(0.1f);
            std::abort();
        },
        testing::ExitedWithCode(43), "");
}

TEST_F(GameComponentLifecycleTest, ALibraryWhoseComponentCrashedStaysMapped)
{
    if (!guardOn())
        GTEST_SKIP() << "the crash guard is off under the address sanitizer";
    TempFolder project;
    const json entry = fixtureModuleEntry(project.path(), "Fixture", "ComponentCrashes");
    // The entry's path is relative to the project folder; the full path is needed to ask for the
    // same file at the end.
    const std::string library = (project.path() / entry["binary"].get<std::string>()).string();
    std::string error;
    // Fatal, because without the loaded project there would be no Fixture.Crasher type to attach.
    ASSERT_TRUE(GameModules::loadProject(project.path().string(), json::array({entry}), error)) << error;
    {
        Scene scene("Life");
        GameComponent* component
            = attach(scene.createEntity("E"), GameModules::findComponentType("Fixture.Crasher"));
        testing::internal::CaptureStderr();
        component->OnUpdate(0.1f);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(component->getFaultMessage(), "Module code crashed (SIGSEGV)");
        EXPECT_EQ(moduleLines(err),
            std::vector<std::string> {"[GameModule] Fixture.Crasher: Module code crashed (SIGSEGV)"});
    }
    // Comes after the block, so the scene and its component are gone before the modules are
    // cleared.
    GameModules::clear();
    // Nothing holds the library now, yet its code is never unmapped.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // With RTLD_NOLOAD, dlopen loads nothing and returns a handle only if the library is already
    // in memory, so a non-null answer proves it is still mapped.
    EXPECT_NE(handle, nullptr);
    // A successful dlopen adds a reference even with RTLD_NOLOAD, and this gives it back.
    if (handle)
        dlclose(handle);
}
