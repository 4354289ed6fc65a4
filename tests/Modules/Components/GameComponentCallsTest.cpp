/*
 * Checks that calls on a game component reach the callbacks of the module behind it, and how their
 * answers come back. The callbacks work on a CallsInstance owned by the test, which the type's
 * create hands out as the module instance. callsType answers the module's queries with these
 * callbacks, reads the module and returns the resulting type. The test attaches that type to an
 * entity, drives the component and compares the recorded names, then goes on to the frozen update
 * and to failing actions.
 */
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

// The module instance: what the callbacks saw and what they answer.
struct CallsInstance {
    uint32_t actionResult = 1;
    bool actionThrows = false;
    std::vector<std::string> calls;
    int64_t count = 7;
};

CallsInstance& callsOf(void* instance) { return *static_cast<CallsInstance*>(instance); }

uint32_t act(void* instance)
{
    callsOf(instance).calls.push_back("act");
    if (callsOf(instance).actionThrows)
        throw std::runtime_error("action broke");
    return callsOf(instance).actionResult;
}

void beforeAudio(void* instance, float) { callsOf(instance).calls.push_back("beforeAudio"); }
void callsUpdate(void* instance, float) { callsOf(instance).calls.push_back("update"); }
void prepareRender(void* instance) { callsOf(instance).calls.push_back("prepareRender"); }
void restore(void* instance, int32_t stage)
{
    callsOf(instance).calls.push_back("restore" + std::to_string(stage));
}
int callsGetCount(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    value->integer = static_cast<const CallsInstance*>(instance)->count;
    return 1;
}
// Takes the integer without looking at the kind and accepts whatever comes, so a refused write in
// the test comes from the host.
int callsSetCount(void* instance, const SVValue* value)
{
    callsOf(instance).count = value->integer;
    return 1;
}
// Frees nothing: the instance belongs to the test, which reads calls after the component is gone.
void callsDestroy(void* instance) { callsOf(instance).calls.push_back("destroy"); }

/// A type "game.Calls" whose components all answer through `instance`; `frozenUpdate` sets descriptor
/// flag bit 1, which runs the update callback in the presentation phase.
std::shared_ptr<const GameComponentType> callsType(
    ModuleFixture& module, CallsInstance& instance, bool frozenUpdate = false)
{
    SVFieldDescriptor count {
        sizeof(SVFieldDescriptor), SV_KIND_INTEGER, 1, 0, "count", "Count", &callsGetCount, &callsSetCount};
    auto& descriptor = module.component("game.Calls", {count});
    descriptor.create = createReturning(&instance);
    descriptor.destroy = &callsDestroy;
    descriptor.update = &callsUpdate;
    descriptor.flags = frozenUpdate ? SV_COMPONENT_FROZEN_PRESENTATION : 0;
    module.answer("solvarin_component_phases_query",
        std::vector {SVComponentPhase {24, 0, "game.Calls", &prepareRender}});
    module.answer("solvarin_presentation_ticks_query",
        std::vector {SVPresentationTick {24, 1, "game.Calls", &beforeAudio}});
    module.answer("solvarin_component_actions_query",
        std::vector {SVComponentAction {32, 0, "game.Calls", "act", &act}});
    module.answer("solvarin_component_bindings_query",
        std::vector {SVComponentBinding {56, 0, "game.Calls", nullptr, nullptr, nullptr, nullptr, &restore}});
    Modules::Host::Load load;
    // An empty string means that the read succeeded. The returned pointer keeps the type alive
    // after load goes out of scope.
    EXPECT_EQ(module.read(load), "");
    return load.types.at("game.Calls");
}

} // namespace

TEST(GameComponentCalls, ModuleCallbacksRunOnTheInstance)
{
    ModuleHost::ExecutionScope scope;
    ModuleFixture module;
    CallsInstance instance;
    {
        Scene scene("Calls");
        auto* component = attachGameComponent(scene.createEntity("E"), callsType(module, instance));
        ASSERT_EQ(component->moduleInstance(), &instance);

        SVValue value {};
        ASSERT_TRUE(component->readValue("count", value));
        EXPECT_EQ(value.integer, 7);
        value.integer = 9;
        EXPECT_TRUE(component->writeValue("count", value));
        EXPECT_EQ(instance.count, 9);
        value.kind = SV_KIND_NUMBER;
        EXPECT_FALSE(component->writeValue("count", value));

        component->OnBeforeAudioPresentation(0.1f);
        // Without the frozen flag this reaches no callback here: the expected calls hold no
        // "update".
        component->OnPresentationUpdate(0.1f);
        component->OnPrepareRender();
        EXPECT_TRUE(component->runtimeRestore(0));
        // Restoring a stage a second time is refused before the callback is reached, so "restore0"
        // is recorded once.
        EXPECT_FALSE(component->runtimeRestore(0));
        EXPECT_TRUE(component->runtimeRestore(1));
        EXPECT_TRUE(component->invokeAction("act"));
        // An answer of 0 reports failure without a fault, although the callback has run: "act" is
        // recorded twice. The unknown action afterwards adds no call.
        instance.actionResult = 0;
        EXPECT_FALSE(component->invokeAction("act"));
        EXPECT_FALSE(component->isFaulted());
        EXPECT_FALSE(component->invokeAction("missing"));
        EXPECT_EQ(instance.calls,
            (std::vector<std::string> {
                "beforeAudio", "prepareRender", "restore0", "restore1", "act", "act"}));
    }
    // The instance lives outside the block, so it can still be read once the end of the scene has
    // destroyed the component.
    EXPECT_EQ(instance.calls.back(), "destroy");

    // A before-audio tick leaves the presentation tick empty, so flag bit 1 runs the update there.
    CallsInstance frozen;
    ModuleFixture frozenModule;
    // The scene is declared last and so destroyed first, while the instance that callsDestroy
    // writes to still exists.
    Scene scene("Calls");
    auto* component = attachGameComponent(scene.createEntity("E"), callsType(frozenModule, frozen, true));
    component->OnPresentationUpdate(0.1f);
    EXPECT_EQ(frozen.calls, std::vector<std::string> {"update"});

    // An answer above 1, or a throw, faults the component with the action's own text.
    struct Case {
        const char* name;
        uint32_t result;
        bool throws;
        std::string fault;
    };
    // The throwing case answers 1, the value that succeeds, so the throw alone can cause its
    // fault. Both expect the same message, without the exception's "action broke".
    const Case cases[] = {
        {"answer 2", 2, false, "Component action failed"},
        {"a throw", 1, true, "Component action failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallsInstance failing;
        failing.actionResult = c.result;
        failing.actionThrows = c.throws;
        ModuleFixture other;
        Scene scene("Calls");
        auto* component = attachGameComponent(scene.createEntity("E"), callsType(other, failing));
        EXPECT_FALSE(component->invokeAction("act"));
        EXPECT_TRUE(component->isFaulted());
        EXPECT_EQ(component->getFaultMessage(), c.fault);
        // A faulted component no longer offers the action it had.
        EXPECT_FALSE(component->hasAction("act"));
    }
}
