/*
 * Drives GameComponent against a fake module type whose callbacks log their names in g_calls, so a
 * test can compare the exact sequence of module calls with what it expects. The globals beside
 * that log steer the callbacks: one makes creation answer null, one makes migration throw, and one
 * holds code to run in the middle of a callback. The tests cover a component whose construction
 * failed, one that is called back while already inside a callback, and one that works until it is
 * faulted. Because this state is global, the fixture resets the log and the failure switches
 * before a test, and g_calls is cleared again between phases.
 */
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/SVValue.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsContact.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Solvarin;
using nlohmann::json;

namespace WithoutInstance {

// Every call that reached the probe module, in order. The callbacks never touch their instance, so a
// call made without one is recorded rather than crashing.
std::vector<std::string> g_calls;
enum class Create { Instance, Null } g_create = Create::Instance;
bool g_migrationThrows = false;
int g_instance = 0;
// Backs the "count" field through getCount and setCount. SetUp does not reset it, so its value
// carries over between tests; no expectation reads it.
int64_t g_count = 0;

void* probeCreate(const void*, uint64_t)
{
    g_calls.push_back("create");
    return g_create == Create::Instance ? &g_instance : nullptr;
}
void probeDestroy(void*) { g_calls.push_back("destroy"); }
int probeMigrate(void*, uint32_t from)
{
    // The starting version becomes part of the entry, so a record without a version, expected as
    // "migrate1", shows that it is treated as version 1.
    g_calls.push_back("migrate" + std::to_string(from));
    if (g_migrationThrows)
        throw std::runtime_error("migration broke");
    return 1;
}
// The name is a template argument because the descriptor takes plain function pointers, which
// cannot carry captured state. Each name therefore gets its own function with its own address.
template <const char* Name>
void hook(void*)
{
    g_calls.push_back(Name);
}
template <const char* Name>
void step(void*, float)
{
    g_calls.push_back(Name);
}
void contact(void*, const SVContactEvent*) { g_calls.push_back("contact"); }
int getCount(const void*, SVValue* value)
{
    g_calls.push_back("getCount");
    value->kind = SV_KIND_INTEGER;
    value->integer = g_count;
    return 1;
}
int setCount(void*, const SVValue* value)
{
    g_calls.push_back("setCount");
    g_count = value->integer;
    return 1;
}
int32_t describeDoor(void*, SVDoorwayState*)
{
    g_calls.push_back("doorway.describe");
    return 1;
}
int32_t requestDoor(void*, uint64_t)
{
    g_calls.push_back("doorway.request");
    return 1;
}
int describeUse(void*, const SVInteractionContext*, SVItemUseInfo* out)
{
    g_calls.push_back("itemUse.describe");
    out->requiredItemId[0] = 'k';
    return 1;
}
int executeUse(void*, const SVInteractionContext*, const char*, SVInteractionResult*)
{
    g_calls.push_back("itemUse.execute");
    return 1;
}
uint32_t sessionStep(void*, uint64_t, float)
{
    g_calls.push_back("session");
    return 1;
}
uint32_t openAction(void*)
{
    g_calls.push_back("action.open");
    return 1;
}

// Named arrays at namespace scope, since a string literal cannot be a template argument for hook
// and step.
constexpr char kOnCreate[] = "onCreate", kOnStart[] = "onStart", kOnEnable[] = "onEnable",
               kOnDisable[] = "onDisable", kOnDestroy[] = "onDestroy", kUpdate[] = "update",
               kFixed[] = "fixedUpdate", kLate[] = "lateUpdate", kPrepare[] = "prepareRender",
               kAudio[] = "beforeAudio";

// "probe.Thing" at schema 2: every capability a failed construction could wrongly reach.
std::shared_ptr<GameComponentType> probeType()
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = type->name = "probe.Thing";
    type->version = 2;
    auto& d = type->descriptor;
    d.create = &probeCreate;
    d.destroy = &probeDestroy;
    d.migrate = &probeMigrate;
    d.onCreate = &hook<kOnCreate>;
    d.onStart = &hook<kOnStart>;
    d.onEnable = &hook<kOnEnable>;
    d.onDisable = &hook<kOnDisable>;
    d.onDestroy = &hook<kOnDestroy>;
    d.update = &step<kUpdate>;
    d.fixedUpdate = &step<kFixed>;
    d.lateUpdate = &step<kLate>;
    d.contact = &contact;
    type->prepareRender = &hook<kPrepare>;
    type->beforeAudioTick = &step<kAudio>;
    GameComponentType::Field count;
    count.id = count.name = "count";
    count.kind = SV_KIND_INTEGER;
    count.descriptor = {sizeof(SVFieldDescriptor), SV_KIND_INTEGER, SV_FIELD_SCENE, 0, "count", "count", &getCount,
        &setCount};
    type->fields = {count};
    type->doorway = {sizeof(SVDoorwayCapability), 0, nullptr, &describeDoor, &requestDoor};
    type->itemUse = {sizeof(SVItemUseCapability), 0, nullptr, &describeUse, &executeUse};
    type->presentationSessionName = "probe.session";
    // One function fills three session slots, so the log shows that a session call arrived but not
    // through which slot.
    type->session = {sizeof(SVPresentationSession), 0, nullptr, nullptr, &sessionStep, &sessionStep, &sessionStep};
    type->componentActions.emplace_back("open", &openAction);
    return type;
}

// What a callback of the busy probe does while it runs: the module calling back into its component.
std::function<void()> g_inside;
void inside()
{
    // The guard matters because calling an empty std::function throws, and busy types are also
    // used with nothing set to run inside.
    if (g_inside)
        g_inside();
}
uint64_t journalCount(void*)
{
    // Logged before inside() runs, so the outer call comes ahead of whatever a re-entrant call
    // might add. The other busy callbacks keep the same order.
    g_calls.push_back("journal.count");
    inside();
    return 0;
}
void fieldsApplied(void*, int)
{
    g_calls.push_back("fieldsApplied");
    inside();
}
void runtimeRestore(void*, int32_t)
{
    g_calls.push_back("restore");
    inside();
}
uint32_t probeAction(void*)
{
    g_calls.push_back("action.probe");
    inside();
    return 1;
}

// The probe type with callbacks of every family that sets the busy flag.
std::shared_ptr<GameComponentType> busyType()
{
    // Starts from a fresh probe type, so "open", the session and the doorway stay declared. A
    // refusal during re-entry therefore cannot be put down to a missing capability.
    auto type = probeType();
    type->typeId = type->name = "probe.Busy";
    type->journalEntry = {sizeof(SVJournalRegistration), 0, nullptr, &journalCount, nullptr, nullptr, nullptr};
    type->binding = {sizeof(SVComponentBinding), 0, nullptr, nullptr, &fieldsApplied, nullptr, nullptr,
        &runtimeRestore};
    type->componentActions.emplace_back("probe", &probeAction);
    return type;
}

} // namespace WithoutInstance

using namespace WithoutInstance;

// Fixture that owns the scene and registers "probe.Thing", which the json records refer to by
// name. Member order counts: actor is created from scene, so scene must be declared first, and
// execution is constructed before both and destroyed after them.
class GameComponentWithoutInstance : public testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_create = Create::Instance;
        g_migrationThrows = false;
        ASSERT_TRUE(GameModules::registerComponentType(probeType()));
    }
    void TearDown() override
    {
        // The stored lambda captures locals of the test by reference, so it must not outlive the
        // test body.
        g_inside = nullptr;
        GameModules::unregisterComponentType("probe.Thing");
        ModuleHost::forgetScene(&scene);
    }

    ModuleHost::ExecutionScope execution;
    Scene scene {"Probe"};
    Entity* actor = scene.createEntity("Actor");
};

// A record newer than its module, a create that answers null and a migration that throws: the component
// faults with its one line, holds no instance, runs no module code afterwards and saves the record it read.
TEST_F(GameComponentWithoutInstance, AFailedConstructionRunsNoModuleCodeAndSavesItsRecord)
{
    struct Case {
        const char* name;
        json record;
        Create create;
        bool migrationThrows;
        std::string fault;
        std::vector<std::string> constructionCalls;
    };
    // The expected calls show how far each construction got. Version 3 against a module at 2 is
    // turned down before create. A null from create ends it there, with no destroy because there
    // is nothing to release. The record without a version goes from 1 towards 2: its count passes
    // through the getter and setter, migrate throws, and destroy releases the instance already
    // made.
    const Case cases[] = {
        {"record newer than the module",
            {{"type", "probe.Thing"}, {"version", 3}, {"fields", {{"count", 41}, {"newOnly", "x"}}}},
            Create::Instance, false, "Component schema is newer than this module", {}},
        {"create answers null", {{"type", "probe.Thing"}, {"version", 2}, {"fields", {{"count", 41}}}},
            Create::Null, false, "Component allocation failed", {"create"}},
        {"migration throws", {{"type", "probe.Thing"}, {"fields", {{"count", 41}}}, {"saveTransform", "kept"}},
            Create::Instance, true, "migration broke",
            {"create", "getCount", "setCount", "migrate1", "destroy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_create = c.create;
        g_migrationThrows = c.migrationThrows;
        g_calls.clear();
        Entity* entity = scene.createEntity("Thing");
        testing::internal::CaptureStderr();
        auto made = std::make_unique<GameComponent>(entity, c.record);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(made->getFaultMessage(), c.fault);
        EXPECT_EQ(g_calls, c.constructionCalls);
        const bool logged = err.find("[GameModule] probe.Thing: " + c.fault) != std::string::npos;
        // The version mismatch sets the fault message without a log line, while the other two
        // cases must print one. Wrapping the literal in std::string compares text rather than
        // pointers.
        EXPECT_EQ(logged, c.name != std::string("record newer than the module")) << err;
        g_calls.clear();

        // Ownership moves to the entity here; game is a borrowed pointer that is valid until
        // removeComponent.
        auto* game = static_cast<GameComponent*>(entity->attachComponent(std::move(made)));
        ASSERT_NE(game, nullptr);
        EXPECT_FALSE(game->hasModuleInstance());
        EXPECT_FALSE(game->isLive());
        testing::internal::CaptureStderr();
        game->OnCreate();
        game->OnEnable();
        game->OnStart();
        game->OnUpdate(0.1f);
        game->OnFixedUpdate(0.1f);
        game->OnLateUpdate(0.1f);
        game->OnPresentationUpdate(0.1f);
        game->OnBeforeAudioPresentation(0.1f);
        game->OnPrepareRender();
        game->OnCollisionEnter(PhysicsContact {});
        const SVInteractionContext context {40, 0, handleFor(actor), 0, {0.0f, 0.0f, 0.0f}, 0};
        SVItemUseInfo info {};
        SVInteractionResult result {};
        EXPECT_FALSE(game->describeItemUse(context, info));
        EXPECT_FALSE(game->executeItemUse(context, "key", result));
        // The probe type declares item use, a doorway, a session and "open", so these refusals
        // come from the absent instance and not from the type.
        EXPECT_FALSE(game->hasItemUse());
        EXPECT_FALSE(game->hasDoorway());
        EXPECT_FALSE(game->requestNavigationOpen(actor));
        EXPECT_FALSE(game->hasPresentation("probe.session"));
        EXPECT_FALSE(game->beginPresentation(0));
        EXPECT_FALSE(game->hasAction("open"));
        EXPECT_FALSE(game->invokeAction("open"));
        SVValue value {};
        EXPECT_FALSE(game->readValue("count", value));

        // Saved as read, but for the "type" and "enabled" every save writes.
        json expected = c.record;
        // The rest must match the record: the unknown keys "newOnly" and "saveTransform" survive,
        // and a record that had no version gains none, so a later load would again migrate from 1.
        expected["enabled"] = true;
        EXPECT_EQ(game->save(false), expected);
        EXPECT_EQ(game->save(true), expected);
        // A record applied to it is kept for the next save, not handed to the module.
        EXPECT_TRUE(game->apply({{"type", "probe.Thing"}, {"fields", {{"count", 7}}}}));
        EXPECT_EQ(game->save(false)["fields"]["count"], 7);
        entity->removeComponent(game);
        testing::internal::GetCapturedStderr();
        // Checked after the removal so that teardown is covered too: a late onDestroy, or a second
        // destroy after the failed migration, would show up here.
        EXPECT_EQ(g_calls, std::vector<std::string> {});
    }
}

// While a field, journal, restore or action callback runs, the module calling back into its own component
// gets no action, no presentation session, no second capability call, no doorway description and no restore.
TEST_F(GameComponentWithoutInstance, OneBusyFlagRefusesReentryFromEveryCallbackFamily)
{
    Entity* entity = scene.createEntity("Busy");
    // This constructor takes the type directly, so busyType needs no registration.
    auto* game = static_cast<GameComponent*>(
        entity->attachComponent(std::make_unique<GameComponent>(busyType(), entity)));
    ASSERT_TRUE(game->hasModuleInstance());
    g_calls.clear();
    // What each call made from inside answered: nothing may be accepted.
    std::vector<bool> answers;
    g_inside = [&] {
        SVDoorwayState door {};
        answers.push_back(game->invokeAction("open"));
        answers.push_back(game->beginPresentation(0));
        // The probe's journalCount returns 0 even when it is reached, so this answer alone cannot
        // prove a refusal. The proof is that "journal.count" is not logged a second time.
        answers.push_back(game->journalCount() != 0);
        answers.push_back(game->describeDoorway(door));
        answers.push_back(game->runtimeRestore(0));
    };
    SVValue count {};
    count.kind = SV_KIND_INTEGER;
    count.integer = 5;
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* outer;
    };
    const Case cases[] = {
        {"journal", [&] { game->journalCount(); }, "journal.count"},
        {"field reconciliation", [&] { game->writeValue("count", count); }, "fieldsApplied"},
        {"runtime restore", [&] { game->runtimeRestore(0); }, "restore"},
        {"action", [&] { game->invokeAction("probe"); }, "action.probe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        c.call();
        // Only the outer callback reached the module (a field write runs its setter first).
        std::vector<std::string> reached;
        // Writing the field logs "setCount" and then "fieldsApplied"; only the latter runs the
        // re-entrant calls, so the setter is dropped before comparing.
        for (const std::string& call : g_calls) {
            if (call != "setCount")
                reached.push_back(call);
        }
        EXPECT_EQ(reached, std::vector<std::string> {c.outer});
        // The length matters as much as the values: five answers mean the callback ran its inner
        // calls exactly once, whereas a callback that never ran would leave the vector empty.
        EXPECT_EQ(answers, std::vector<bool>(5, false));
        EXPECT_FALSE(game->isFaulted());
        g_calls.clear();
    }
    // Once no callback runs, the same calls reach the module.
    g_inside = nullptr;
    EXPECT_TRUE(game->invokeAction("open"));
    EXPECT_TRUE(game->beginPresentation(0));
    // A single "session" entry shows that beginning a presentation uses just one of the three
    // slots filled with sessionStep.
    EXPECT_EQ(g_calls, (std::vector<std::string> {"action.open", "session"}));
}

// A live component answers the first-person roles its type declares, and a restore without a callback is done;
// once faulted it keeps its instance but no audio tick, role or restore reaches the module.
TEST_F(GameComponentWithoutInstance, ALiveComponentAnswersItsTypeUntilItFaults)
{
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "first-person type" : "plain type");
        // Each pass builds its own type object, so the changes below do not leak into the other
        // pass.
        auto type = busyType();
        type->typeId = type->name = declared ? "probe.Viewer" : "probe.Plain";
        type->firstPersonLocomotion = type->firstPersonView = declared;
        if (!declared)
            type->binding.runtimeRestore = nullptr;
        Entity* entity = scene.createEntity(type->name);
        auto* game = static_cast<GameComponent*>(
            entity->attachComponent(std::make_unique<GameComponent>(type, entity)));
        ASSERT_TRUE(game->hasModuleInstance());
        EXPECT_EQ(game->hasFirstPersonLocomotion(), declared);
        EXPECT_EQ(game->hasFirstPersonView(), declared);
        g_calls.clear();
        EXPECT_TRUE(game->runtimeRestore(0));
        EXPECT_TRUE(game->runtimeRestore(1));
        EXPECT_FALSE(game->isFaulted());
        // Both passes answer true, but only the type that still has the callback logs anything:
        // two restores give two entries, and without the callback the log stays empty.
        EXPECT_EQ(g_calls, declared ? (std::vector<std::string> {"restore", "restore"}) : std::vector<std::string> {});

        testing::internal::CaptureStderr();
        game->fault("probe fault");
        testing::internal::GetCapturedStderr();
        // The instance must still be there, otherwise the silence that follows could be explained
        // by its absence rather than by the fault.
        ASSERT_TRUE(game->hasModuleInstance());
        g_calls.clear();
        game->OnBeforeAudioPresentation(0.1f);
        EXPECT_FALSE(game->hasFirstPersonLocomotion());
        EXPECT_FALSE(game->hasFirstPersonView());
        // A faulted component reports the restore as done without calling the module, unlike a
        // busy one, which answers false.
        EXPECT_TRUE(game->runtimeRestore(0));
        EXPECT_EQ(g_calls, std::vector<std::string> {});
        // Removed after the log has been compared, so calls made while tearing down a component
        // that still has its instance do not count against it.
        entity->removeComponent(game);
    }
}
