/*
 * Tests how components publish interaction prompts and modal requests, and how a scene's frame
 * takes them. Driver components publish through the service table; the tests then read the store
 * per publisher with readPrompt and readRequest, or per frame with consume, which shows a prompt
 * without using it up but takes a waiting request out. An execution scope is held for the whole of
 * a test, because off the scene execution thread a frame comes back empty. State lives in the
 * store between calls, so many steps first clear a prompt or consume a request to keep one check
 * from deciding the next.
 */
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

// Answers 1 and ignores its instance. Declaring it under "interaction.clear" sets the driver types
// apart: the receiver type declares no component action, and isActor answers false for its entity.
uint32_t clearAction(void*) { return 1; }

using Frame = InteractionPresentation::Frame;

// The anchor is fixed at 1, 2, 3, and a later check reads back anchor[2] as 3. showText is not
// checked here, so a test can build a record with the refused value 2.
SVInteractionPrompt prompt(const char* text, uint32_t showText = 1)
{
    SVInteractionPrompt record {{1.0f, 2.0f, 3.0f}, showText, {}};
    // The record starts zeroed and the copy leaves its last byte alone, so the text ends in a NUL
    // however long the argument is.
    std::strncpy(record.text, text, sizeof record.text - 1);
    return record;
}

// Supplies two component types, one that publishes and one that can be the target of every modal
// kind, plus the scene they live in. Types are shared pointers, so all components of one kind in a
// test use the same type object.
class InteractionPresentationTest : public testing::Test {
protected:
    InteractionPresentationTest()
    {
        const SVModuleFn none = SolvarinTest::dummy<SVModuleFn>();
        driverType->typeId = driverType->name = "test.Driver";
        // Each component gets the address of the fixture's one int as its instance, so nothing is
        // allocated per component and callbacks cannot tell components apart by it.
        driverType->descriptor.create = SolvarinTest::createReturning(&instance);
        driverType->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
        driverType->componentActions = {{"interaction.clear", &clearAction}};
        // One type plays every receiver.
        receiverType->typeId = receiverType->name = "test.Receiver";
        // Copies the create and destroy callbacks, so it has to come after both are set on the
        // driver type.
        receiverType->descriptor = driverType->descriptor;
        // Each capability record begins with its own size. ModalKindsNeedTheirReceivers relies on
        // all six records being filled: with one left out, a kind between 1 and 6 would lack its
        // callbacks.
        receiverType->interaction = {sizeof(SVInteractionCapability), 0, nullptr, none, none};
        using SolvarinTest::dummy;
        receiverType->collectible
            = {sizeof(SVCollectibleCapability), 0, nullptr, dummy<SVCollectibleDescribeFn>(),
                dummy<SVCollectibleCompleteFn>(), dummy<SVCollectibleRestoreFn>()};
        receiverType->readable = {sizeof(SVReadableCapability), 0, nullptr, dummy<SVReadableDescribeFn>(),
            dummy<SVReadableReadFn>()};
        receiverType->board
            = {sizeof(SVBoardCapability), 0, nullptr, dummy<SVBoardDescribeFn>(), dummy<SVBoardPlaceFn>()};
        receiverType->instrument = {sizeof(SVInstrumentCapability), 0, nullptr,
            dummy<SVInstrumentDescribeFn>(), dummy<SVInstrumentNoteFn>(), dummy<SVInstrumentEndFn>()};
        receiverType->itemUse = {sizeof(SVItemUseCapability), 0, nullptr, dummy<SVItemUseDescribeFn>(),
            dummy<SVItemUseExecuteFn>()};
    }
    // Runs before the members are destroyed, so the scene is still alive when the store drops what
    // it holds for it.
    ~InteractionPresentationTest() override { InteractionPresentation::forget(&entities.scene); }

    GameComponent* driver(const char* name = "Driver")
    {
        return SolvarinTest::attachGameComponent(entities.scene.createEntity(name), driverType);
    }
    GameComponent* receiver(const char* name = "Receiver")
    {
        return SolvarinTest::attachGameComponent(entities.scene.createEntity(name), receiverType);
    }
    // Names one component by its entity's handle and its own instance id. The id is needed because
    // an entity can carry several components, as in the clearFocus test, where two publishers
    // share one.
    static SVComponentHandle handleOf(Component* component)
    {
        return {handleFor(component->getEntity()), component->getInstanceId()};
    }
    // Does not check the kind, so tests can also build the refused kinds 0 and 7. The point is
    // fixed at 4, 5, 6, which the frame must hand back unchanged.
    SVInteractionModalRequest request(uint32_t kind, Component* target)
    {
        const SVComponentHandle handle = handleOf(target);
        return {kind, 0, handle.entity, handle.component, {4.0f, 5.0f, 6.0f}};
    }
    // Changes the store: a waiting request is handed out once and then gone, while a prompt stays
    // for the next frame.
    Frame consume() { return InteractionPresentation::consume(entities.scene); }

    // Members are built in this order and destroyed in reverse. The scope has to come first, since
    // the service lookups below run during construction, and it is left only after the entities
    // are gone.
    ModuleHost::ExecutionScope scope;
    int instance = 0;
    std::shared_ptr<GameComponentType> driverType = std::make_shared<GameComponentType>();
    std::shared_ptr<GameComponentType> receiverType = std::make_shared<GameComponentType>();
    SlotFrame::Owner entities;
    const SVInteractionPresentationService& v1
        = SlotFrame::service<SVInteractionPresentationService>("Solvarin.InteractionPresentation", 1);
    const SVInteractionPresentationService& v2
        = SlotFrame::service<SVInteractionPresentationService>("Solvarin.InteractionPresentation", 2);
};

// The publisher's instance id stays the same in every call while the entity handle varies, so the
// entity half of the publisher handle decides the answer. The second handle is ignored, as these
// slots take their target, if any, from `about` or the request.
TEST_F(InteractionPresentationTest, EverySlotRefusesAPublisherThatIsNotLive)
{
    GameComponent* publisher = SolvarinTest::attachGameComponent(entities.owner, driverType);
    GameComponent* target = receiver();
    const SVInteractionPrompt text = prompt("Open");
    const SVComponentHandle about = handleOf(target);
    const std::vector<SlotFrame::Case> cases = {
        {"setPrompt",
            [&](uint64_t e, uint64_t) { return v2.setPrompt({e, publisher->getInstanceId()}, &text) == 1; },
            false, false, nullptr, true},
        {"setTargetedPrompt",
            [&](uint64_t e, uint64_t) {
                return v2.setTargetedPrompt({e, publisher->getInstanceId()}, about, &text) == 1;
            },
            false, false, nullptr, true},
        {"requestModal",
            [&](uint64_t e, uint64_t) {
                // One request waits at a time: the frame takes it again after each accepted one.
                const SVInteractionModalRequest modal = request(1, target);
                const bool accepted = v2.requestModal({e, publisher->getInstanceId()}, &modal) == 1;
                consume();
                return accepted;
            },
            false, false, nullptr, true},
    };
    SlotFrame::check(cases, entities.world());
    // A version 1 table has no function for targeted prompts, so a caller needs version 2 before
    // using that slot.
    EXPECT_EQ(v1.size, 24u);
    EXPECT_EQ(v1.setTargetedPrompt, nullptr);
}

TEST_F(InteractionPresentationTest, PromptsAreCheckedBeforeTheyAreStored)
{
    GameComponent* publisher = driver();
    GameComponent* target = receiver();
    GameComponent* far
        = SolvarinTest::attachGameComponent(entities.otherScene.createEntity("Far"), receiverType);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // prompt("") leaves the field all zero, so writing 255 bytes keeps a NUL at index 255. The
    // copy made next overwrites that last byte, which makes the two records differ only in their
    // terminator.
    SVInteractionPrompt full = prompt("");
    std::memset(full.text, 'x', 255);
    SVInteractionPrompt unterminated = full;
    unterminated.text[255] = 'x';
    SVInteractionPrompt badAnchor = prompt("Open");
    badAnchor.anchor[1] = nan;
    const SVComponentHandle about = handleOf(target);
    struct Case {
        const char* name;
        bool targeted;
        SVComponentHandle target;
        SVInteractionPrompt record;
        // Serves twice: it is the slot's answer and also the `present` value read back, as an
        // accepted prompt is stored and a refused one leaves nothing.
        int32_t result;
    };
    // Empty text is refused for an untargeted prompt but accepted with a target. A target must
    // name a component other than 0 in the publisher's own scene.
    const std::vector<Case> cases = {
        {"plain", false, {}, prompt("Open"), 1},
        {"empty text", false, {}, prompt(""), 0},
        {"empty targeted text", true, about, prompt(""), 1},
        {"show text 2", false, {}, prompt("Open", 2), 0},
        {"NaN anchor", false, {}, badAnchor, 0},
        {"255 bytes", false, {}, full, 1},
        {"256 bytes without NUL", false, {}, unterminated, 0},
        {"target component 0", true, {about.entity, 0}, prompt("Open"), 0},
        {"target in another scene", true, handleOf(far), prompt("Open"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last case stored. Without this, "show text 2" could read back the
        // targeted prompt accepted just before it and report present 1 where 0 is expected.
        v2.setPrompt(handleOf(publisher), nullptr);
        const int32_t result = c.targeted ? v2.setTargetedPrompt(handleOf(publisher), c.target, &c.record)
                                          : v2.setPrompt(handleOf(publisher), &c.record);
        EXPECT_EQ(result, c.result);
        const InteractionPresentation::Prompt read = InteractionPresentation::readPrompt(handleOf(publisher));
        EXPECT_EQ(read.present, c.result);
        // The text is compared for accepted records only; building a std::string from the
        // unterminated record would read past its end.
        if (c.result == 1) {
            EXPECT_EQ(read.text, std::string(c.record.text));
            EXPECT_EQ(read.showText, 1);
            EXPECT_EQ(read.anchor[2], 3.0f);
            // An untargeted prompt reads back component 0.
            EXPECT_EQ(read.target.component, c.targeted ? c.target.component : 0u);
        }
    }
    // A null prompt clears, whatever the target handle says.
    ASSERT_EQ(v2.setPrompt(handleOf(publisher), &cases[0].record), 1);
    EXPECT_EQ(v2.setTargetedPrompt(handleOf(publisher), {12345, 678}, nullptr), 1);
    EXPECT_EQ(InteractionPresentation::readPrompt(handleOf(publisher)).present, 0);
}

// Order is held per publisher. `first` published before `second`, so it is shown as long as it has
// a prompt and stays live.
TEST_F(InteractionPresentationTest, TheFirstPublishedPromptWinsUntilItGoes)
{
    GameComponent* first = driver("First");
    GameComponent* second = driver("Second");
    const SVInteractionPrompt empty = prompt("");
    const SVInteractionPrompt late = prompt("Second");
    GameComponent* target = receiver();
    // An empty targeted prompt still holds the frame's place: the UI draws nothing.
    ASSERT_EQ(v2.setTargetedPrompt(handleOf(first), handleOf(target), &empty), 1);
    ASSERT_EQ(v2.setPrompt(handleOf(second), &late), 1);
    // Two frames show that consume leaves the prompt in the store, unlike a request.
    for (int frame = 0; frame < 2; ++frame) {
        const Frame shown = consume();
        EXPECT_EQ(shown.prompt.present, 1);
        EXPECT_EQ(shown.prompt.text, "");
    }
    // The target is disabled: the next frame clears the first prompt and shows the other.
    target->setEnabled(false);
    // The read already answers 0 before a frame has run, so a prompt counts as present only while
    // its target is enabled.
    EXPECT_EQ(InteractionPresentation::readPrompt(handleOf(first)).present, 0);
    EXPECT_EQ(consume().prompt.text, "Second");
    target->setEnabled(true);
    // Enabling the target again does not bring the prompt back; the publisher has to publish anew.
    EXPECT_EQ(InteractionPresentation::readPrompt(handleOf(first)).present, 0);

    // A publisher that dies loses its place; a replacement publishes at the end.
    const SVInteractionPrompt again = prompt("First again");
    // Losing its target cost `first` the prompt but not its place: although it publishes after
    // `second` this time, its text is shown.
    ASSERT_EQ(v2.setPrompt(handleOf(first), &again), 1);
    EXPECT_EQ(consume().prompt.text, "First again");
    first->getEntity()->setActive(false);
    EXPECT_EQ(consume().prompt.text, "Second");
    first->getEntity()->setActive(true);
    // Here the publisher itself was inactive for a frame, so its place is gone. The call is
    // accepted, yet it now queues behind `second`.
    EXPECT_EQ(v2.setPrompt(handleOf(first), &again), 1);
    EXPECT_EQ(consume().prompt.text, "Second");
}

// A publisher can have one request waiting, and a frame takes one at a time in the order they were
// made. Kind 0 in a frame means that no request was taken.
TEST_F(InteractionPresentationTest, OneModalRequestPerPublicationAndPerFrame)
{
    GameComponent* first = driver("First");
    GameComponent* second = driver("Second");
    GameComponent* coin = receiver("Coin");
    GameComponent* board = receiver("Board");
    const SVInteractionModalRequest inspect = request(1, coin);
    const SVInteractionModalRequest play = request(5, board);
    ASSERT_EQ(v2.requestModal(handleOf(first), &inspect), 1);
    // Refused because the kind 1 request still waits; the read below shows that it was not
    // replaced either.
    EXPECT_EQ(v2.requestModal(handleOf(first), &play), 0);
    ASSERT_EQ(v2.requestModal(handleOf(second), &play), 1);
    EXPECT_EQ(InteractionPresentation::readRequest(handleOf(first)).kind, 1u);

    Frame frame = consume();
    EXPECT_EQ(frame.request.kind, 1u);
    EXPECT_EQ(frame.request.target.component, coin->getInstanceId());
    EXPECT_EQ(frame.request.requester, handleOf(first).entity);
    EXPECT_EQ(frame.request.point[2], 6.0f);
    // The second publisher's request waited for this frame. With 1 and 5 queued, three frames
    // yield 1, 5 and 0.
    EXPECT_EQ(consume().request.kind, 5u);
    EXPECT_EQ(consume().request.kind, 0u);

    // A receiver destroyed before the frame: its request is dropped and the next one taken at once.
    ASSERT_EQ(v2.requestModal(handleOf(first), &inspect), 1);
    ASSERT_EQ(v2.requestModal(handleOf(second), &play), 1);
    entities.scene.destroyEntity(coin->getEntity());
    frame = consume();
    // The dead receiver does not cost a frame: kind 5 comes out straight away instead of an empty
    // result, and the next frame shows that the dropped request was not merely put off.
    EXPECT_EQ(frame.request.kind, 5u);
    EXPECT_EQ(consume().request.kind, 0u);
}

TEST_F(InteractionPresentationTest, ModalKindsNeedTheirReceivers)
{
    GameComponent* publisher = driver();
    GameComponent* plain
        = SolvarinTest::attachGameComponent(entities.scene.createEntity("Plain"), driverType);
    GameComponent* target = receiver();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Runs one step past each end of the accepted range, so 0 and 7 must be refused and 1 to 6
    // taken.
    for (uint32_t kind = 0; kind <= 7; ++kind) {
        SCOPED_TRACE(kind);
        const SVInteractionModalRequest modal = request(kind, target);
        const bool known = kind >= 1 && kind <= 6;
        EXPECT_EQ(v2.requestModal(handleOf(publisher), &modal), known ? 1 : 0);
        // Frees the publisher's single request slot. Otherwise kind 2 would be refused because
        // kind 1 still waits, and the refusal of `plain` below would prove nothing about its
        // missing callbacks.
        consume();
        // A component without the kind's callbacks receives nothing.
        const SVInteractionModalRequest toPlain = request(kind, plain);
        EXPECT_EQ(v2.requestModal(handleOf(publisher), &toPlain), 0);
    }
    // Kind 1 with this target was accepted in the loop and has been consumed, so only the NaN can
    // cause the refusal.
    SVInteractionModalRequest badPoint = request(1, target);
    badPoint.point[0] = nan;
    EXPECT_EQ(v2.requestModal(handleOf(publisher), &badPoint), 0);
    EXPECT_EQ(v2.requestModal(handleOf(publisher), nullptr), 0);
}

// Both publishers sit on the one entity whose focus is cleared. Target 0 clears both prompts;
// another target clears the prompts about that entity and the untargeted ones. Modal requests
// survive in each case.
TEST_F(InteractionPresentationTest, ClearFocusKeepsPromptsAboutOtherTargets)
{
    GameComponent* a = SolvarinTest::attachGameComponent(entities.owner, driverType);
    GameComponent* b = SolvarinTest::attachGameComponent(entities.owner, receiverType);
    GameComponent* aimed = receiver("Aimed");
    GameComponent* third = receiver("Third");
    const SVInteractionPrompt text = prompt("Use");
    const SVInteractionModalRequest modal = request(2, aimed);
    struct Case {
        const char* name;
        uint64_t target;
        bool aKept;
        bool bKept;
    };
    const std::vector<Case> cases = {
        {"all", 0, false, false},
        {"the aimed entity", handleOf(aimed).entity, false, false},
        {"some other entity", handleOf(receiver("Other")).entity, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `a` prompts about the aimed entity or the third one; `b` is untargeted.
        const SVComponentHandle about
            = handleOf(c.target == 0 || c.target == handleOf(aimed).entity ? aimed : third);
        ASSERT_EQ(v2.setTargetedPrompt(handleOf(a), about, &text), 1);
        ASSERT_EQ(v2.setPrompt(handleOf(b), &text), 1);
        ASSERT_EQ(v2.requestModal(handleOf(a), &modal), 1);
        InteractionPresentation::clearFocus(entities.handle, c.target);
        EXPECT_EQ(InteractionPresentation::readPrompt(handleOf(a)).present, c.aKept ? 1 : 0);
        EXPECT_EQ(InteractionPresentation::readPrompt(handleOf(b)).present, c.bKept ? 1 : 0);
        EXPECT_EQ(InteractionPresentation::readRequest(handleOf(a)).kind, 2u);
        // Takes the request that clearFocus left behind; while it waits, the next round's
        // requestModal from `a` would answer 0.
        consume();
    }
}

TEST_F(InteractionPresentationTest, DisablingOrForgettingAPublisherDropsItsPublication)
{
    GameComponent* publisher = driver();
    const SVInteractionPrompt text = prompt("Talk");
    ASSERT_EQ(v2.setPrompt(handleOf(publisher), &text), 1);
    // No read or frame happens between the two calls, so it is the disabling itself that drops the
    // prompt for good.
    publisher->setEnabled(false);
    publisher->setEnabled(true);
    EXPECT_EQ(InteractionPresentation::readPrompt(handleOf(publisher)).present, 0);
    ASSERT_EQ(v2.setPrompt(handleOf(publisher), &text), 1);
    // Only the publication goes. The component lives on, and its next setPrompt is accepted.
    ModuleHost::forgetScene(&entities.scene);
    EXPECT_EQ(InteractionPresentation::readPrompt(handleOf(publisher)).present, 0);

    // Off the scene execution thread a frame is empty and the store keeps its prompt.
    ASSERT_EQ(v2.setPrompt(handleOf(publisher), &text), 1);
    Frame offThread;
    // Set to a value that no frame here yields, so reading 0 afterwards proves that the call on
    // the other thread wrote the result. The join comes before the read, so the two threads do not
    // race.
    offThread.prompt.present = 7;
    std::thread([&] { offThread = consume(); }).join();
    EXPECT_EQ(offThread.prompt.present, 0);
    EXPECT_EQ(consume().prompt.text, "Talk");
}

// An entity with exactly one driver is an actor, one with two drivers is not until one of them
// publishes, and one with none is not.
TEST_F(InteractionPresentationTest, InteractionDriversMakeActors)
{
    Entity* one = driver("One")->getEntity();
    EXPECT_TRUE(InteractionPresentation::isActor(*one));
    // The entity already has a driver, so the call returns that one; the component count below
    // shows that no second was attached.
    EXPECT_EQ(
        ModuleWorldFacilities::addInteractionDriver(one), ModuleWorldFacilities::interactionDriver(one));
    EXPECT_EQ(one->getComponents().size(), 2u); // the transform and the driver

    Entity* two = driver("Two")->getEntity();
    // Copying the type carries "interaction.clear" along, which makes the second component a
    // driver too. It gets its own id to be a distinct type.
    auto secondType = std::make_shared<GameComponentType>(*driverType);
    secondType->typeId = secondType->name = "test.SecondDriver";
    GameComponent* extra = SolvarinTest::attachGameComponent(two, secondType);
    ASSERT_EQ(two->getComponents().size(), 3u);
    EXPECT_FALSE(InteractionPresentation::isActor(*two));
    EXPECT_EQ(ModuleWorldFacilities::interactionDriver(two), nullptr);
    // Publishing makes it one again.
    const SVInteractionPrompt text = prompt("Hi");
    ASSERT_EQ(v2.setPrompt(handleOf(extra), &text), 1);
    EXPECT_TRUE(InteractionPresentation::isActor(*two));

    Entity* none = receiver("None")->getEntity();
    EXPECT_FALSE(InteractionPresentation::isActor(*none));
    EXPECT_EQ(ModuleWorldFacilities::interactionDriver(nullptr), nullptr);
}

// Works without the fixture, so it enters its own execution scope, and it forgets each scene
// before leaving the block that destroys it.
TEST(InteractionDrivers, AddedFromTheScenesOneDriverType)
{
    ModuleHost::ExecutionScope scope;
    int instance = 0;
    auto type = std::make_shared<GameComponentType>();
    type->typeId = type->name = "test.AddedDriver";
    type->descriptor.create = SolvarinTest::createReturning(&instance);
    type->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
    type->componentActions = {{"interaction.clear", &clearAction}};
    {
        Scene scene("Without");
        // The type exists by now but is not registered, so there is no driver type to add from and
        // the answer is null.
        EXPECT_EQ(ModuleWorldFacilities::addInteractionDriver(scene.createEntity("E")), nullptr);
        ModuleHost::forgetScene(&scene);
    }
    ASSERT_TRUE(GameModules::registerComponentType(type));
    {
        Scene scene("With");
        Entity* entity = scene.createEntity("E");
        GameComponent* added = ModuleWorldFacilities::addInteractionDriver(entity);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->getTypeId(), "test.AddedDriver");
        // Asking again returns the component that the first call attached.
        EXPECT_EQ(ModuleWorldFacilities::addInteractionDriver(entity), added);
        ModuleHost::forgetScene(&scene);
    }
    // Registration outlasts the test, so it is undone here, after the scene that used the type is
    // gone. If it stayed, "Without" would find a driver type when the test is repeated in the same
    // process.
    GameModules::unregisterComponentType("test.AddedDriver");
}

} // namespace
