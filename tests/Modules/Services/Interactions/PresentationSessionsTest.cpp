/*
 * Drives the presentation session service through entity and component handles, and checks its
 * answers against a log of the callbacks it reached. The callbacks that sessionType installs all
 * go through step, which appends to g_calls and lets g_step choose the answer, so a test sets
 * behaviour in g_step and reads the effect in g_calls. The fixture puts one component with a
 * "frame" session on a stage entity; tests that need a failing or leaving component attach their
 * own. Both globals outlive a test, so SetUp empties the log and TearDown drops g_step.
 */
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

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

// What the session callbacks saw on this run, and what the next one does.
std::vector<std::string> g_calls;
// Empty means that the callbacks answer 1. A lambda stored here may capture a test's locals by
// reference, so it has to be reset before those locals go out of scope.
std::function<uint32_t(const char*)> g_step;

// The name is logged before g_step runs, so a callback that throws still leaves its entry in the
// log.
uint32_t step(const char* what)
{
    g_calls.push_back(what);
    return g_step ? g_step(what) : 1;
}
uint32_t beginStep(void*, uint64_t, float) { return step("begin"); }
uint32_t tickStep(void*, uint64_t, float) { return step("tick"); }
uint32_t endStep(void*, uint64_t, float) { return step("end"); }

// The session name goes into the type twice, as presentationSessionName and inside the session
// record. Both come from the one argument, so they cannot disagree.
std::shared_ptr<const GameComponentType> sessionType(const std::string& id, const char* session)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = id;
    type->name = id;
    useIntegerInstances(*type);
    type->presentationSessionName = session;
    // The callbacks are listed as begin, tick, end. They share one signature, so swapping two of
    // them would still compile and show only as wrong names in the log.
    type->session = SVPresentationSession {
        sizeof(SVPresentationSession), 0, "t", session, &beginStep, &tickStep, &endStep};
    return type;
}

const SVPresentationSessionsService& sessions()
{
    return SlotFrame::service<SVPresentationSessionsService>("Solvarin.PresentationSessions", 1);
}

} // namespace

// A stage entity running the "frame" session, an owner, an entity of another scene.
class PresentationSessionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        stage = scene.createEntity("Stage");
        component = attachGameComponent(stage, sessionType("game.Stage", "frame"));
    }
    // Runs before the fixture's members are destroyed. If a test stopped early, an end callback
    // raised by the scene's teardown then meets an empty g_step and not a lambda with dangling
    // references.
    void TearDown() override
    {
        g_step = nullptr;
    }

    uint64_t o() { return handleFor(owner); }
    // Pairs the entity's handle with the component's instance id. It reads both pointers on each
    // call, so it must not be used once the stage has really been destroyed; a destruction that is
    // only requested inside an iteration scope still allows it.
    SVComponentHandle session() { return {handleFor(stage), component->getInstanceId()}; }

    // Declared first, so it is built before the scene in slots and destroyed after it: the scene's
    // teardown still happens inside the execution scope.
    ModuleHost::ExecutionScope execution;
    SlotFrame::Owner slots;
    // scene and owner are initialised from slots, so slots has to stay declared above them.
    Scene& scene = slots.scene;
    Entity* owner = slots.owner;
    Entity* stage = nullptr;
    GameComponent* component = nullptr;
};

// One ordered script on a single component: a row relies on the state left by the rows before it,
// so rows cannot be reordered or run alone. The answer and the callback are separate facts. Ending
// with nothing running and beginning twice both answer 1 yet call nothing, so a caller may repeat
// either.
TEST_F(PresentationSessionsTest, OneSessionPerComponentAndItsStepRules)
{
    const SVPresentationSessionsService& s = sessions();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        const char* what;
        std::function<int32_t()> call;
        int32_t answer;
        const char* called;
    };
    // Ticks from 0 up to and including 1e6 are accepted. The next float above 1000000 is
    // 1000000.0625 and is refused, while -0.0f, which compares equal to zero, passes. A refused
    // tick does not stop the session: the later "end" row still reaches its callback. A subject
    // from another scene is refused even though the session is already running.
    const Step steps[] = {
        {"end before any begin", [&] { return s.endPresentationSession(o(), session()); }, 1, nullptr},
        {"tick before any begin", [&] { return s.tickPresentationSession(o(), session(), 0.1f); }, 0,
            nullptr},
        {"begin", [&] { return s.beginPresentationSession(o(), session(), 0); }, 1, "begin"},
        {"begin while running", [&] { return s.beginPresentationSession(o(), session(), 0); }, 1, nullptr},
        {"tick", [&] { return s.tickPresentationSession(o(), session(), 0.5f); }, 1, "tick"},
        {"tick of minus zero", [&] { return s.tickPresentationSession(o(), session(), -0.0f); }, 1, "tick"},
        {"tick of 1e6", [&] { return s.tickPresentationSession(o(), session(), 1000000.0f); }, 1, "tick"},
        {"tick past 1e6",
            [&] { return s.tickPresentationSession(o(), session(), std::nextafter(1000000.0f, 2e6f)); }, 0,
            nullptr},
        {"negative tick", [&] { return s.tickPresentationSession(o(), session(), -0.1f); }, 0, nullptr},
        {"NaN tick", [&] { return s.tickPresentationSession(o(), session(), nan); }, 0, nullptr},
        {"subject in the scene", [&] { return s.beginPresentationSession(o(), session(), o()); }, 1, nullptr},
        {"subject elsewhere", [&] { return s.beginPresentationSession(o(), session(), slots.foreign); }, 0,
            nullptr},
        {"end", [&] { return s.endPresentationSession(o(), session()); }, 1, "end"},
        {"end again", [&] { return s.endPresentationSession(o(), session()); }, 1, nullptr},
        {"tick after the end", [&] { return s.tickPresentationSession(o(), session(), 0.1f); }, 0, nullptr},
    };
    for (const Step& c : steps) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        EXPECT_EQ(c.call(), c.answer);
        EXPECT_EQ(g_calls, c.called ? std::vector<std::string> {c.called} : std::vector<std::string> {});
    }
    // A disabled component neither begins nor ticks; disabling ends the running session.
    ASSERT_EQ(s.beginPresentationSession(o(), session(), 0), 1);
    // Drops the "begin" just logged, so the comparison sees only what disabling causes.
    g_calls.clear();
    component->setEnabled(false);
    EXPECT_EQ(g_calls, std::vector<std::string> {"end"});
    EXPECT_FALSE(component->presentationActive());
    EXPECT_EQ(s.beginPresentationSession(o(), session(), 0), 0);
    // Being disabled makes begin answer 0 without counting as a fault.
    EXPECT_FALSE(component->isFaulted());
}

// An exception from a callback stays inside the service: the tick answers 0, the component is
// faulted with a fixed message, and the end callback still runs once to close the session.
TEST_F(PresentationSessionsTest, FailingCallbacksFaultAndEndTheSession)
{
    struct Case {
        const char* what;
        std::function<uint32_t(const char*)> step;
        bool faulted;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a throwing tick",
            [](const char* what) -> uint32_t {
                // Compared as strings, because == on two char pointers would compare addresses.
                if (std::string(what) == "tick")
                    throw std::runtime_error("tick broke");
                // begin and end succeed, so the fault can only come from the tick.
                return 1;
            },
            true, {"begin", "tick", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh entity per case keeps one case's fault from carrying over to the next.
        Entity* entity = scene.createEntity(c.what);
        GameComponent* game = attachGameComponent(entity, sessionType("game.Failing", "frame"));
        const SVComponentHandle handle {handleFor(entity), game->getInstanceId()};
        g_calls.clear();
        g_step = c.step;
        // The answer is not checked here; a begin that failed would show as a missing "begin" in
        // the log compared below.
        sessions().beginPresentationSession(o(), handle, 0);
        EXPECT_EQ(sessions().tickPresentationSession(o(), handle, 0.1f), 0);
        EXPECT_EQ(game->isFaulted(), c.faulted);
        if (c.faulted) {
            EXPECT_EQ(game->getFaultMessage(), "Presentation session callback failed");
        }
        EXPECT_FALSE(game->presentationActive());
        EXPECT_EQ(g_calls, c.calls);
        g_step = nullptr;
    }
}

// The steps' answers are not read: a begin answering 0 starts its session, and the session's end is
// called whether the end slot or the entity's destruction ends it.
TEST_F(PresentationSessionsTest, ABeginAnsweringZeroStartsItsSession)
{
    struct Case {
        const char* what;
        // Brings the running session to its close. Whichever way is used, the log must gain
        // exactly one "end".
        std::function<void(Entity*, const SVComponentHandle&)> finish;
    };
    const Case cases[] = {
        {"ended by the end slot",
            [&](Entity*, const SVComponentHandle& handle) {
                EXPECT_EQ(sessions().endPresentationSession(o(), handle), 1);
            }},
        {"ended by the destruction", [&](Entity* entity, const SVComponentHandle&) { scene.destroyEntity(entity); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity* entity = scene.createEntity(c.what);
        GameComponent* game = attachGameComponent(entity, sessionType("game.Quiet", "frame"));
        const SVComponentHandle handle {handleFor(entity), game->getInstanceId()};
        g_calls.clear();
        // All three callbacks answer 0, yet the slots answer 1 and no fault is recorded. A fault
        // therefore needs more than a zero answer, such as the exception in the test above.
        g_step = [](const char*) { return 0u; };
        EXPECT_EQ(sessions().beginPresentationSession(o(), handle, 0), 1);
        EXPECT_TRUE(game->presentationActive());
        EXPECT_EQ(sessions().tickPresentationSession(o(), handle, 0.1f), 1);
        EXPECT_FALSE(game->isFaulted());
        // The destruction case leaves entity and game dangling, so after this only the log is
        // read.
        c.finish(entity, handle);
        EXPECT_EQ(g_calls, (std::vector<std::string> {"begin", "tick", "end"}));
        g_step = nullptr;
    }
}

// A callback after which the component can no longer run its session (its entity went inactive) answers 0 and
// the session is ended there, its end callback called.
TEST_F(PresentationSessionsTest, ASessionItsCallbackMadeImpossibleEndsAtOnce)
{
    // Inside this test the loop variable hides the function named step.
    for (const char* step : {"begin", "tick"}) {
        SCOPED_TRACE(step);
        Entity* entity = scene.createEntity(step);
        GameComponent* game = attachGameComponent(entity, sessionType("game.Leaving", "frame"));
        const SVComponentHandle handle {handleFor(entity), game->getInstanceId()};
        g_calls.clear();
        // The callback itself reports success, so a 0 from the slot comes from the entity having
        // gone inactive during the call. The lambda refers to this iteration's entity and step,
        // which is why g_step is cleared at the end of the loop body.
        g_step = [&](const char* what) {
            if (std::string(what) == step)
                entity->setActive(false);
            return 1u;
        };
        // For "begin" the first call already answers 0 and the log is begin, end. For "tick" the
        // begin answers 1, the tick answers 0 and the log is begin, tick, end.
        const bool ticking = std::string(step) == "tick";
        EXPECT_EQ(sessions().beginPresentationSession(o(), handle, 0), ticking ? 1 : 0);
        if (ticking) {
            EXPECT_EQ(sessions().tickPresentationSession(o(), handle, 0.1f), 0);
        }
        EXPECT_FALSE(game->presentationActive());
        const std::vector<std::string> calls = ticking ? std::vector<std::string> {"begin", "tick", "end"}
                                                       : std::vector<std::string> {"begin", "end"};
        EXPECT_EQ(g_calls, calls);
        g_step = nullptr;
    }
}

// A type without a session name runs no session, and no other thread runs this one.
TEST_F(PresentationSessionsTest, NoSessionNameOrAnotherThreadCallsNothing)
{
    GameComponent* nameless = attachGameComponent(scene.createEntity("Nameless"), sessionType("game.Nameless", ""));
    g_calls.clear();
    // Goes straight to the component, not through the service, and tries the phase numbers 0, 1
    // and 2.
    for (int phase = 0; phase <= 2; ++phase) {
        SCOPED_TRACE(phase);
        EXPECT_FALSE(nameless->presentation(phase, 0, 0.1f));
    }
    // Starts as true so that only a refusal written by the thread can pass. join orders that write
    // before the read, so no lock is needed.
    bool begun = true;
    std::thread([&] { begun = component->presentation(0, 0, 0.0f); }).join();
    EXPECT_FALSE(begun);
    EXPECT_FALSE(component->presentationActive());
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(PresentationSessionsTest, FindsTheOneComponentRunningTheNamedSession)
{
    // Non-zero start values make it visible that the slot wrote the result: a match fills in the
    // component, a refusal sets the entity to 0.
    SVComponentHandle found {1, 1};
    ASSERT_EQ(sessions().findPresentationSession(o(), handleFor(stage), "frame", &found), 1);
    EXPECT_EQ(found.component, component->getInstanceId());
    // The enabled flag is not consulted.
    component->setEnabled(false);
    EXPECT_EQ(sessions().findPresentationSession(o(), handleFor(stage), "frame", &found), 1);

    const std::string tooLong(97, 'f');
    // The cast gives the null entry the same type as the others, which the braced list needs to
    // deduce one element type. "Frame" shows that the match is case-sensitive.
    for (const char* name : {"", "Frame", "other", tooLong.c_str(), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "null");
        // Refilled for each name, so that the zero left by one refusal cannot pass for the next.
        found = {1, 1};
        EXPECT_EQ(sessions().findPresentationSession(o(), handleFor(stage), name, &found), 0);
        EXPECT_EQ(found.entity, 0u);
    }
    // Two components whose types share the session name are ambiguous; one pending removal is not counted.
    GameComponent* second = attachGameComponent(stage, sessionType("game.Second", "frame"));
    EXPECT_EQ(sessions().findPresentationSession(o(), handleFor(stage), "frame", &found), 0);
    {
        // Within the scope the requested removal is still pending: the find meets two components,
        // one of them leaving, and answers 1 again.
        Scene::IterationScope iteration(scene);
        ASSERT_TRUE(scene.requestRemoveComponent(stage, second));
        EXPECT_EQ(sessions().findPresentationSession(o(), handleFor(stage), "frame", &found), 1);
    }
}

TEST_F(PresentationSessionsTest, EndWorksWhileTheEntityIsBeingDestroyed)
{
    ASSERT_EQ(sessions().beginPresentationSession(o(), session(), 0), 1);
    // The open scope holds the destruction back, so stage and component can still be used to build
    // the handle.
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestDestroyEntity(stage));
    // Cleared after the request. The end slot still logs "end" below, which it would not do for a
    // session already ended, so the request alone leaves the session running.
    g_calls.clear();
    EXPECT_EQ(sessions().tickPresentationSession(o(), session(), 0.1f), 0);
    EXPECT_EQ(sessions().endPresentationSession(o(), session()), 1);
    EXPECT_EQ(g_calls, std::vector<std::string> {"end"});
}

TEST_F(PresentationSessionsTest, DestroyingAComponentEndsItsSession)
{
    ASSERT_EQ(sessions().beginPresentationSession(o(), session(), 0), 1);
    g_calls.clear();
    // No end slot is called here; the "end" in the log comes from the destruction itself.
    scene.destroyEntity(stage);
    EXPECT_EQ(g_calls, std::vector<std::string> {"end"});
}

TEST_F(PresentationSessionsTest, SlotsShareTheSlotRefusals)
{
    std::vector<uint8_t> out(sizeof(SVComponentHandle));
    const uint64_t id = component->getInstanceId();
    const SVPresentationSessionsService& s = sessions();
    // Points into out's storage, so the vector must not be resized while the cases are in use.
    auto* found = reinterpret_cast<SVComponentHandle*>(out.data());
    // The closures join the handle under test to the stage component's real instance id, so only
    // the entity half of the pair varies. Their parameter o hides the fixture's o(). The first
    // flag is true only for the end row, the one that accepts a dying owner.
    const std::vector<SlotFrame::Case> cases = {
        {"findPresentationSession",
            [&](uint64_t o, uint64_t t) { return s.findPresentationSession(o, t, "frame", found) == 1; },
            false, true, &out, true,
            [&](uint64_t o) {
                return s.findPresentationSession(o, handleFor(stage), "frame", nullptr) == 1;
            }},
        {"beginPresentationSession",
            [&](uint64_t o, uint64_t t) { return s.beginPresentationSession(o, {t, id}, 0) == 1; },
            false, true, nullptr, true},
        {"tickPresentationSession",
            [&](uint64_t o, uint64_t t) { return s.tickPresentationSession(o, {t, id}, 0.1f) == 1; },
            false, true, nullptr, true},
        // Ending accepts a dying owner.
        {"endPresentationSession",
            [&](uint64_t o, uint64_t t) { return s.endPresentationSession(o, {t, id}) == 1; },
            true, true, nullptr, true},
    };
    SlotFrame::check(cases, {scene, owner, slots.parent, handleFor(owner), handleFor(stage), slots.foreign});
}
