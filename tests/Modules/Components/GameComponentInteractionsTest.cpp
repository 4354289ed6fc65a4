/*
 * Exercises the interaction calls of GameComponent against a scripted module whose answers, throws
 * and call counters sit in an InteractionState. canInteract() asks the module for a description
 * and keeps it in a cache, the getters read that cache, interact() describes and then executes,
 * and contactInteract() also needs a contact range above zero. Tests attach components, change
 * their state and compare answers, counters, cached prompts and fault texts. The last ones make
 * such calls through the "Solvarin.Interactions" service, where components are named by handle on
 * behalf of an owner entity.
 */
#include "Modules/SlotFrame.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/NonFinite.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

using Solvarin::Testing::kNaN;
// One text covers both a callback that throws and one whose answer breaks a rule. A fault found by
// the poll has a text of its own for describe and execute, while contact reuses kContactFault.
constexpr const char* kDescribeFault = "Interaction description callback failed";
constexpr const char* kExecuteFault = "Interaction execute callback failed";
constexpr const char* kContactFault = "Contact interaction callback failed";

// The size must be filled in, because a context with another size is refused before the module is
// called. The rest stays zero, which is accepted and means no actor and no target.
SVInteractionContext bareContext()
{
    SVInteractionContext context {};
    context.size = sizeof(SVInteractionContext);
    return context;
}

// Clearing first keeps the tail of a longer earlier text out of the field. A text of 255 bytes
// still ends in a NUL, while one of 256 would fill the field and leave it unterminated.
void putText(char (&field)[256], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

class Interactions : public testing::Test {
protected:
    // This body runs before the members are destroyed, so both scenes are forgotten while the
    // states behind their components still exist.
    ~Interactions() override
    {
        ModuleHost::forgetScene(&scene);
        ModuleHost::forgetScene(&other);
    }

    /// A fresh interactable on an entity of its own, backed by a state of its own.
    GameComponent* make(InteractionParts parts = {}, Scene* in = nullptr)
    {
        InteractionState& state = states.emplace_back();
        return attachGameComponent(
            (in ? in : &scene)->createEntity("Interactable"), makeInteractionType(state, parts));
    }
    // Relies on the module instance being the InteractionState itself, as it is for the types made
    // here. That lets a test script the module through the component; a component of another kind
    // of type must not be passed.
    InteractionState& stateOf(GameComponent* component)
    {
        return *static_cast<InteractionState*>(component->moduleInstance());
    }
    static SVComponentHandle handleOf(GameComponent* component)
    {
        return {ModuleHost::handle(component->getEntity()), component->getInstanceId()};
    }

    // Declared first, so the scope is open before the scenes are built and closes only after they
    // are gone.
    ModuleHost::ExecutionScope scope;
    Scene scene {"Interactions"};
    Scene other {"Other"};
    // A deque, because emplace_back() leaves references to earlier elements valid. The components
    // keep using their states while a test adds more, which a growing vector would break.
    std::deque<InteractionState> states;
};

TEST_F(Interactions, DescriptionsBreakingARuleFaultAndEmptyTheCache)
{
    struct Case {
        const char* name;
        std::function<void(SVInteractionInfo&)> tamper;
        bool valid;
    };
    // Limits are tested from both sides: flags 63 sets the six low bits and passes, 64 is the
    // first value outside them; 1,000,000 passes as range override and 1,000,001 does not; a
    // prompt may have 255 bytes, since the 256th must hold the NUL.
    const Case cases[] = {
        {"flags 63", [](SVInteractionInfo& i) { i.flags = 63; }, true},
        {"flags 64", [](SVInteractionInfo& i) { i.flags = 64; }, false},
        {"NaN priority", [](SVInteractionInfo& i) { i.priority = kNaN; }, false},
        {"infinite anchor", [](SVInteractionInfo& i) { i.anchor[2] = INFINITY; }, false},
        {"range override -1", [](SVInteractionInfo& i) { i.rangeOverride = -1; }, false},
        {"range override 1,000,000", [](SVInteractionInfo& i) { i.rangeOverride = 1'000'000; }, true},
        {"range override 1,000,001", [](SVInteractionInfo& i) { i.rangeOverride = 1'000'001; }, false},
        {"progress 1", [](SVInteractionInfo& i) { i.progress = 1; }, true},
        {"progress 1.5", [](SVInteractionInfo& i) { i.progress = 1.5f; }, false},
        {"progress NaN", [](SVInteractionInfo& i) { i.progress = kNaN; }, false},
        {"prompt shorter than the cached one", [](SVInteractionInfo& i) { putText(i.prompt, "U"); }, true},
        {"prompt of 255 bytes", [](SVInteractionInfo& i) { putText(i.prompt, std::string(255, 'p')); }, true},
        {"prompt of 256 bytes", [](SVInteractionInfo& i) { std::memset(i.prompt, 'p', 256); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameComponent* component = make();
        // A good description goes first, so that "Use" is in the cache and a later empty prompt
        // can only come from the fault.
        ASSERT_TRUE(component->canInteract({}));
        ASSERT_EQ(component->getInteractionPrompt({}), "Use");
        c.tamper(stateOf(component).info);
        SVInteractionInfo out {};
        // A mark that the call has to overwrite: on a refusal the flags must read 0 and not 7,
        // which shows that the output was cleared.
        out.flags = 7;
        EXPECT_EQ(component->describeInteraction(bareContext(), out), c.valid);
        if (c.valid) {
            EXPECT_EQ(std::memcmp(&out, &stateOf(component).info, sizeof out), 0);
            // With "U" described over the cached "Use", letters left from the longer prompt would
            // show up here.
            EXPECT_EQ(component->getInteractionPrompt({}), std::string(stateOf(component).info.prompt));
            EXPECT_FALSE(component->isFaulted());
            continue;
        }
        // A broken rule faults the component and also drops the description cached before, so the
        // getters answer as if nothing had ever been described.
        EXPECT_EQ(component->getFaultMessage(), kDescribeFault);
        EXPECT_EQ(out.flags, 0u);
        EXPECT_EQ(component->getInteractionPrompt({}), "");
        EXPECT_FALSE(component->wantsManualInteraction());
    }
}

TEST_F(Interactions, RefusedDescriptionsKeepTheCacheUnlessTheyThrow)
{
    struct Case {
        const char* name;
        std::function<void(InteractionState&)> arrange;
        const char* fault;
        const char* prompt;
    };
    // Only the answer 1 accepts a description; 0 and 2 both refuse it without a fault. A polled
    // fault is reported but leaves "Use" cached, while a throw empties the prompt as well.
    const Case cases[] = {
        {"answer 0", [](InteractionState& s) { s.describeAnswer = 0; }, "", "Use"},
        {"answer 2", [](InteractionState& s) { s.describeAnswer = 2; }, "", "Use"},
        {"fault poll", [](InteractionState& s) { s.poll = 1; }, "Game interaction description faulted",
            "Use"},
        {"throws", [](InteractionState& s) { s.describeThrows = true; }, kDescribeFault, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameComponent* component = make();
        ASSERT_TRUE(component->canInteract({}));
        c.arrange(stateOf(component));
        // The new text tells a kept cache from a refreshed one: reading "Use" afterwards means
        // that "Changed" was not taken in.
        putText(stateOf(component).info.prompt, "Changed");
        EXPECT_FALSE(component->canInteract({}));
        EXPECT_EQ(component->getFaultMessage(), c.fault);
        EXPECT_EQ(component->getInteractionPrompt({}), c.prompt);
    }
}

TEST_F(Interactions, StartPrimesTheCacheThatTheGettersRead)
{
    GameComponent* component = make();
    InteractionState& state = stateOf(component);
    // The range override of 500 is given without SV_INTERACTION_RANGE_OVERRIDE on purpose, so its
    // getter has to answer 0 until the flag is added further down.
    state.info = {SV_INTERACTION_AVAILABLE | SV_INTERACTION_MANUAL | SV_INTERACTION_HIT_POINT_FOCUS,
        {1, 2, 3}, 2.5f, 500, 0.5f, "Pull"};
    // Nothing is described before the start: the getters answer the zero cache.
    EXPECT_EQ(state.describes, 0);
    EXPECT_EQ(component->getInteractionPrompt({}), "");
    EXPECT_FALSE(component->wantsManualInteraction());
    scene.OnStart();
    EXPECT_EQ(state.describes, 1);
    SVInteractionContext zero = bareContext();
    // The description made at the start is not tied to an actor or a target: the module sees a
    // context with nothing but its size filled in.
    EXPECT_EQ(std::memcmp(&state.context, &zero, sizeof zero), 0);
    EXPECT_EQ(component->getInteractionPrompt({}), "Pull");
    EXPECT_TRUE(component->wantsManualInteraction());
    EXPECT_TRUE(component->usesHitPointForInteractionFocus());
    EXPECT_FALSE(component->prioritizeAimedInteraction());
    EXPECT_EQ(component->getInteractionPriority(), 2.5f);
    // The override counts only with its flag.
    EXPECT_EQ(component->getInteractionRangeOverride(), 0.0f);
    state.info.flags |= SV_INTERACTION_RANGE_OVERRIDE | SV_INTERACTION_PRIORITIZE_AIMED;
    // Changing the state alone does not reach the getters. This call describes again, which brings
    // the count to 2 and puts the new flags in the cache.
    ASSERT_TRUE(component->canInteract({}));
    EXPECT_EQ(component->getInteractionRangeOverride(), 500.0f);
    EXPECT_TRUE(component->prioritizeAimedInteraction());
    // The getters neither describe nor use their context.
    EXPECT_EQ(state.describes, 2);
}

namespace {

// The start callback receives nothing but the instance, so it leaves its finding in a static. The
// value -1 means that it has not run, which differs from the 0 expected of a start ahead of the
// first description.
int s_describesAtStart = -1;

void noteDescribesAtStart(void* instance)
{
    s_describesAtStart = static_cast<InteractionState*>(instance)->describes;
}

} // namespace

// The module's own start runs first, so the first description sees a started instance.
TEST_F(Interactions, TheModuleStartsBeforeItsInteractionIsFirstDescribed)
{
    // Built by hand instead of with make(), because onStart has to be set on the type before the
    // component is attached.
    InteractionState& state = states.emplace_back();
    const auto type = makeInteractionType(state);
    type->descriptor.onStart = &noteDescribesAtStart;
    attachGameComponent(scene.createEntity("Interactable"), type);
    // Reset after the attach, so that only the scene start below can change the value.
    s_describesAtStart = -1;
    scene.OnStart();
    EXPECT_EQ(s_describesAtStart, 0);
    EXPECT_EQ(state.describes, 1);
}

TEST_F(Interactions, EachComponentServesItsOwnPromptAndFollowsItsChanges)
{
    GameComponent* door = make();
    GameComponent* note = make();
    putText(stateOf(door).info.prompt, "Open door");
    putText(stateOf(note).info.prompt, "Read note");
    ASSERT_TRUE(door->canInteract({}));
    ASSERT_TRUE(note->canInteract({}));
    EXPECT_EQ(door->getInteractionPrompt({}), "Open door");
    EXPECT_EQ(note->getInteractionPrompt({}), "Read note");
    putText(stateOf(door).info.prompt, "Close door");
    ASSERT_TRUE(door->canInteract({}));
    EXPECT_EQ(door->getInteractionPrompt({}), "Close door");
    // The throw empties the prompt of the note alone; the door shares neither its cache nor its
    // fault.
    stateOf(note).describeThrows = true;
    EXPECT_FALSE(note->canInteract({}));
    EXPECT_EQ(note->getInteractionPrompt({}), "");
    EXPECT_EQ(door->getInteractionPrompt({}), "Close door");

    // A description that disables its own component is not taken in.
    stateOf(door).during = [door] { door->setEnabled(false); };
    putText(stateOf(door).info.prompt, "Gone");
    EXPECT_FALSE(door->canInteract({}));
    // Unlike a throw, this refusal leaves the cache as it was, so the last accepted prompt stays.
    EXPECT_EQ(door->getInteractionPrompt({}), "Close door");
}

TEST_F(Interactions, RefusedContextsAndUnavailableComponentsCallNoModule)
{
    Entity* actor = scene.createEntity("Actor");
    Entity* hidden = scene.createEntity("Hidden");
    hidden->setEditorOnly(true);
    Entity* stranger = other.createEntity("Stranger");
    struct Case {
        const char* name;
        std::function<void(SVInteractionContext&, GameComponent*)> arrange;
        bool described;
    };
    // The first case is the control, showing that an actor handle as such is accepted. The next
    // five spoil the context, and the last four make the component or its entity unavailable.
    const Case cases[] = {
        {"actor of this scene", [&](SVInteractionContext& c, auto*) { c.actor = ModuleHost::handle(actor); },
            true},
        {"size 36", [](SVInteractionContext& c, auto*) { c.size = 36; }, false},
        {"NaN point", [](SVInteractionContext& c, auto*) { c.point[1] = kNaN; }, false},
        {"actor in another scene",
            [&](SVInteractionContext& c, auto*) { c.actor = ModuleHost::handle(stranger); }, false},
        {"editor-only actor", [&](SVInteractionContext& c, auto*) { c.actor = ModuleHost::handle(hidden); },
            false},
        {"unknown target", [](SVInteractionContext& c, auto*) { c.target = 0xFFFF'FFFF; }, false},
        {"disabled", [](auto&, GameComponent* g) { g->setEnabled(false); }, false},
        {"inactive entity", [](auto&, GameComponent* g) { g->getEntity()->setActive(false); }, false},
        {"editor-only entity", [](auto&, GameComponent* g) { g->getEntity()->setEditorOnly(true); }, false},
        {"destroyed", [](auto&, GameComponent* g) { g->OnDestroy(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameComponent* component = make();
        SVInteractionContext context = bareContext();
        c.arrange(context, component);
        SVInteractionInfo out {};
        EXPECT_EQ(component->describeInteraction(context, out), c.described);
        // A count of 0 shows that the refusal came before the module was asked, and not from the
        // module's own answer.
        EXPECT_EQ(stateOf(component).describes, c.described ? 1 : 0);
        if (!c.described) {
            SVInteractionResult result {};
            EXPECT_FALSE(component->executeInteraction(context, result));
            EXPECT_EQ(stateOf(component).executes, 0);
        }
        // A bad context is the caller's mistake and an unavailable component is a normal state, so
        // neither may mark the component as faulted.
        EXPECT_FALSE(component->isFaulted());
    }
}

TEST_F(Interactions, AvailabilityNeedsManualUseOrAContactRange)
{
    struct Case {
        uint32_t flags;
        float range;
        bool can;
        bool executes;
    };
    // A contact range of 2 is enough for canInteract() but not for executing, which needs
    // SV_INTERACTION_MANUAL. Without SV_INTERACTION_AVAILABLE neither works, whatever else is set.
    const Case cases[] = {
        {SV_INTERACTION_AVAILABLE, 0, false, false},
        {SV_INTERACTION_AVAILABLE, 2, true, false},
        {SV_INTERACTION_AVAILABLE | SV_INTERACTION_MANUAL, 0, true, true},
        {SV_INTERACTION_MANUAL, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " range " << c.range);
        // The contact callbacks have to be there for the scripted range to be read at all; the
        // types made by default have none.
        GameComponent* component = make({.contact = true});
        stateOf(component).info.flags = c.flags;
        stateOf(component).range = c.range;
        EXPECT_EQ(component->canInteract({}), c.can);
        SVInteractionResult result {};
        EXPECT_EQ(component->executeInteraction(bareContext(), result), c.executes);
        EXPECT_EQ(stateOf(component).executes, c.executes ? 1 : 0);
    }
}

TEST_F(Interactions, ExecuteKindsMapToEngineCodes)
{
    struct Case {
        const char* name;
        uint32_t kind;
        InteractionParts parts;
        int code;
        const char* fault;
        std::function<void(InteractionState&)> arrange = {};
    };
    // Kinds 1 to 4 map to the codes 14 to 17, and each failure answers 17 too, so code 17 alone
    // does not tell whether the call worked: a good kind 4 still carries its message. Kinds 5 to 9
    // are accepted only with their matching callbacks, and 10 is refused even with two sets
    // present.
    const Case cases[] = {
        {"kind 0", 0, {}, 0, ""},
        {"kind 1", 1, {}, 14, ""},
        {"kind 2", 2, {}, 15, ""},
        {"kind 3", 3, {}, 16, ""},
        {"kind 4", 4, {}, 17, ""},
        {"board", 7, {.board = true}, 6, ""},
        {"collectible", 9, {.collectible = true}, 1, ""},
        {"board without its callbacks", 7, {}, 17, kExecuteFault},
        {"collectible without its callbacks", 9, {}, 17, kExecuteFault},
        {"item use without its callbacks", 5, {}, 17, kExecuteFault},
        {"readable without its callbacks", 6, {}, 17, kExecuteFault},
        {"instrument without its callbacks", 8, {}, 17, kExecuteFault},
        {"kind 10", 10, {.board = true, .collectible = true}, 17, kExecuteFault},
        {"unterminated message", 0, {}, 17, kExecuteFault,
            [](InteractionState& s) { std::memset(s.result.message, 'm', 256); }},
        {"execute answers 0", 0, {}, 17, "", [](InteractionState& s) { s.executeAnswer = 0; }},
        {"execute throws", 0, {}, 17, kExecuteFault, [](InteractionState& s) { s.executeThrows = true; }},
        {"fault poll after execute", 0, {}, 17, "Game interaction execute faulted",
            [](InteractionState& s) { s.during = [&s] { s.poll = s.executes; }; }},
    };
    // In the last case `during` copies the execute count into the poll. The describe ahead of the
    // execute still sees 0 and passes; the execute sees 1 and faults, which is why the text is the
    // one for execute.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameComponent* component = make(c.parts);
        InteractionState& state = stateOf(component);
        state.result.kind = c.kind;
        // Written before `arrange`, so that the unterminated case can overwrite the whole field
        // afterwards.
        putText(state.result.message, "Done");
        if (c.arrange)
            c.arrange(state);
        const InteractionResult result = component->interact({});
        EXPECT_EQ(result.kind, c.code);
        // An answer of 0 has no fault text, so it needs its own test here: the message is dropped
        // although the component stays unfaulted.
        const bool succeeded = !*c.fault && state.executeAnswer == 1;
        EXPECT_EQ(result.message, succeeded ? "Done" : "");
        EXPECT_EQ(component->getFaultMessage(), c.fault);
        // The module is called once even where its result is refused, so what it did in the call
        // is not undone or tried again.
        EXPECT_EQ(state.executes, 1);
    }
}

TEST_F(Interactions, ContactRangesOutsideTheirBoundsReadZeroWithoutAFault)
{
    struct Case {
        const char* name;
        float range;
        bool throws;
        float expected;
    };
    // The upper bound itself is still accepted. Values outside the bounds, NaN and a throw all
    // read as 0, which turns contact off without faulting the component, unlike a bad description.
    const Case cases[] = {
        {"3", 3, false, 3},
        {"1,000,000", 1'000'000, false, 1'000'000},
        {"2,000,000", 2'000'000, false, 0},
        {"-1", -1, false, 0},
        {"NaN", kNaN, false, 0},
        {"throws", 3, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameComponent* component = make({.contact = true});
        InteractionState& state = stateOf(component);
        state.range = c.range;
        state.rangeThrows = c.throws;
        EXPECT_EQ(component->getContactInteractionRange(), c.expected);
        EXPECT_EQ(component->wantsContactInteraction(), c.expected > 0);
        EXPECT_FALSE(component->isFaulted());
    }
    // Entity handles do not resolve while the module answers its range.
    GameComponent* component = make({.contact = true});
    stateOf(component).range = 1;
    // Without the manual flag the component is available only through its contact range, so
    // canInteract() below has to ask the module for it.
    stateOf(component).info.flags = SV_INTERACTION_AVAILABLE;
    ASSERT_TRUE(component->canInteract({component->getEntity(), nullptr, {}}));
    // The description did receive an actor handle, so the failed lookup in the range callback is
    // not due to an actor that was never passed.
    EXPECT_NE(stateOf(component).context.actor, 0u);
    EXPECT_FALSE(stateOf(component).actorResolvedInRange);
}

TEST_F(Interactions, ContactInteractionsAnswerPlainKindsOnly)
{
    struct Case {
        const char* name;
        std::function<void(InteractionState&)> arrange;
        int code;
        const char* fault;
        int contacts;
    };
    // Contact accepts the kinds 0 to 4 alone; 5 faults. The last two rows stop ahead of the
    // contact callback: no availability or a range of 0 answers 17 with no fault and no call.
    const Case cases[] = {
        {"kind 0", [](InteractionState&) {}, 0, "", 1},
        {"kind 1", [](InteractionState& s) { s.contactResult.kind = 1; }, 14, "", 1},
        {"kind 4", [](InteractionState& s) { s.contactResult.kind = 4; }, 17, "", 1},
        {"kind 5", [](InteractionState& s) { s.contactResult.kind = 5; }, 17, kContactFault, 1},
        {"unterminated message", [](InteractionState& s) { std::memset(s.contactResult.message, 'm', 256); },
            17, kContactFault, 1},
        {"throws", [](InteractionState& s) { s.contactThrows = true; }, 17, kContactFault, 1},
        {"fault poll", [](InteractionState& s) { s.during = [&s] { s.poll = s.contacts; }; }, 17,
            kContactFault, 1},
        {"answers 0", [](InteractionState& s) { s.contactAnswer = 0; }, 17, "", 1},
        {"unavailable", [](InteractionState& s) { s.info.flags = 0; }, 17, "", 0},
        {"range 0", [](InteractionState& s) { s.range = 0; }, 17, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameComponent* component = make({.contact = true});
        InteractionState& state = stateOf(component);
        state.range = 2;
        putText(state.contactResult.message, "Bumped");
        c.arrange(state);
        const InteractionResult result = component->contactInteract({}, 0.75f);
        EXPECT_EQ(result.kind, c.code);
        // The message is expected only if the callback ran, did not fault and answered 1; the kind
        // 4 row meets this although its code is the failure code 17.
        EXPECT_EQ(result.message, c.contacts && !*c.fault && state.contactAnswer == 1 ? "Bumped" : "");
        EXPECT_EQ(component->getFaultMessage(), c.fault);
        EXPECT_EQ(state.contacts, c.contacts);
        if (c.contacts) {
            // The value of the contact has to reach the module unchanged.
            EXPECT_EQ(state.value, 0.75f);
        }
    }
    // A value that is not finite calls nothing at all.
    GameComponent* component = make({.contact = true});
    stateOf(component).range = 2;
    EXPECT_EQ(component->contactInteract({}, kNaN).kind, 17);
    // The check on the value comes ahead of the range, the description and the contact, so none of
    // the three counters may move.
    EXPECT_EQ(stateOf(component).ranges + stateOf(component).describes + stateOf(component).contacts, 0);
}

TEST_F(Interactions, ModulesCannotReenterTheirOwnInteraction)
{
    const auto& service = SlotFrame::service<SVInteractionsService>("Solvarin.Interactions", 1);
    GameComponent* component = make();
    InteractionState& state = stateOf(component);
    const uint64_t owner = ModuleHost::handle(scene.createEntity("Owner"));
    std::vector<int> inner;
    // Runs once inside the describe and once inside the execute. Each run makes three attempts,
    // one on the component and two through the service, which gives the six entries expected
    // below.
    state.during = [&] {
        SVInteractionInfo info {};
        SVInteractionResult result {};
        inner.push_back(component->describeInteraction(bareContext(), info) ? 1 : 0);
        const SVInteractionContext context = bareContext();
        inner.push_back(service.describeInteraction(owner, handleOf(component), &context, &info));
        inner.push_back(service.executeInteraction(owner, handleOf(component), &context, &result));
    };
    EXPECT_EQ(component->interact({}).kind, 0);
    // Both the describe ahead of the execute and the execute itself refused every inner call.
    EXPECT_EQ(inner, std::vector<int>(6, 0));
    EXPECT_EQ(state.describes, 1);
    EXPECT_EQ(state.executes, 1);
    // The mark that blocks the inner calls must be taken back when the outer one ends, or the
    // component would refuse each later interaction.
    EXPECT_FALSE(component->interactionRunning());
}

TEST_F(Interactions, ListingCountsReadyInteractionsInCreationOrder)
{
    const auto& service = SlotFrame::service<SVInteractionsService>("Solvarin.Interactions", 1);
    const uint64_t owner = ModuleHost::handle(scene.createEntity("Owner"));
    // Of these only `first` and `last` may be listed. The others are disabled, on an inactive
    // entity, destroyed, or in a scene that is not the owner's.
    GameComponent* first = make();
    GameComponent* disabled = make();
    GameComponent* inactive = make();
    GameComponent* destroyed = make();
    GameComponent* last = make();
    make({}, &other);
    disabled->setEnabled(false);
    inactive->getEntity()->setActive(false);
    scene.destroyEntity(destroyed->getEntity());

    // The odd starting value shows that the call writes the count itself.
    uint64_t count = 99;
    // A null buffer with capacity 0 is a valid way to ask for the number alone, and it succeeds.
    EXPECT_EQ(service.listInteractions(owner, nullptr, 0, &count), 1);
    EXPECT_EQ(count, 2u);
    SVComponentHandle out[3] {};
    // With room for one of two handles the call answers 0 but still reports the full count, so a
    // caller can enlarge its buffer and ask again.
    EXPECT_EQ(service.listInteractions(owner, out, 1, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(service.listInteractions(owner, out, 3, &count), 1);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out[0].component, first->getInstanceId());
    EXPECT_EQ(out[1].component, last->getInstanceId());
    EXPECT_EQ(out[1].entity, ModuleHost::handle(last->getEntity()));

    struct Case {
        const char* name;
        uint64_t owner;
        SVComponentHandle* out;
        uint64_t capacity;
    };
    // Bad arguments answer -1, apart from the 0 of a buffer that is too small, and set the count
    // to 0 so that no old value is taken for a result.
    const Case invalid[] = {{"owner 0", 0, out, 3}, {"no buffer with a capacity", owner, nullptr, 1}};
    for (const Case& c : invalid) {
        SCOPED_TRACE(c.name);
        count = 99;
        EXPECT_EQ(service.listInteractions(c.owner, c.out, c.capacity, &count), -1);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(service.listInteractions(owner, out, 3, nullptr), -1);
}

TEST_F(Interactions, ServiceSlotsShareTheOwnerRefusals)
{
    const auto& service = SlotFrame::service<SVInteractionsService>("Solvarin.Interactions", 1);
    SlotFrame::Owner frame;
    GameComponent* target = attachGameComponent(frame.scene.createEntity("Target"),
        makeInteractionType(states.emplace_back(), {}, "test.interaction"));
    GameComponent* foreign = attachGameComponent(ModuleHost::resolve(frame.foreign),
        makeInteractionType(states.emplace_back(), {}, "test.interaction"));
    SlotFrame::World world = frame.world();
    world.second = ModuleHost::handle(target->getEntity());
    // Pairs the entity with the component that really sits on it. With the wrong instance id, a
    // refusal of the foreign entity could be put down to the mismatch instead of to the entity.
    const auto component = [&](uint64_t second) {
        return SVComponentHandle {
            second, second == frame.foreign ? foreign->getInstanceId() : target->getInstanceId()};
    };
    const SVInteractionContext context = bareContext();
    // Raw bytes let outputs of three different types go through one table; the calls cast them
    // back to the type that the slot writes.
    std::vector<uint8_t> info(sizeof(SVInteractionInfo));
    std::vector<uint8_t> result(sizeof(SVInteractionResult));
    std::vector<uint8_t> count(sizeof(uint64_t));
    SlotFrame::check(
        {
            {"describeInteraction",
                [&](uint64_t owner, uint64_t second) {
                    return service.describeInteraction(owner, component(second), &context,
                               reinterpret_cast<SVInteractionInfo*>(info.data()))
                        == 1;
                },
                false, true, &info, true,
                [&](uint64_t owner) {
                    return service.describeInteraction(owner, component(world.second), &context, nullptr)
                        == 1;
                }},
            {"executeInteraction",
                [&](uint64_t owner, uint64_t second) {
                    return service.executeInteraction(owner, component(second), &context,
                               reinterpret_cast<SVInteractionResult*>(result.data()))
                        == 1;
                },
                false, true, &result, true,
                [&](uint64_t owner) {
                    // Here the context is the missing argument while the output stays valid; the
                    // describe row leaves out its output instead.
                    return service.executeInteraction(owner, component(world.second), nullptr,
                               reinterpret_cast<SVInteractionResult*>(result.data()))
                        == 1;
                }},
            {"listInteractions",
                [&](uint64_t owner, uint64_t) {
                    // Listing names no second entity, so that argument is ignored.
                    return service.listInteractions(
                               owner, nullptr, 0, reinterpret_cast<uint64_t*>(count.data()))
                        == 1;
                },
                false, false, &count, true,
                [&](uint64_t owner) { return service.listInteractions(owner, nullptr, 0, nullptr) == 1; }},
        },
        world);
    // Refusing an owner or an argument is the service's own answer and must not leave a fault on
    // the components it was asked about.
    EXPECT_FALSE(target->isFaulted());
    EXPECT_FALSE(foreign->isFaulted());
}

} // namespace
