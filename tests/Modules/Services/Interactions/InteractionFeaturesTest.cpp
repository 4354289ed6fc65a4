/*
 * Checks how the board, doorway, instrument, collectible and readable roles of a game component
 * pass calls to module callbacks and judge the answers. A test edits the shared Roles object,
 * attaches a new component and calls it through a service table, a GameModules resolver or
 * directly. The callbacks copy their answer from Roles into the output and then go through enter,
 * which records the call and can run a hook or throw. The tests then compare the result, the
 * output, the recorded calls and the fault message. A fault stays with its component, so cases
 * that may fault use a fresh one.
 */
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleInteractionFeatures.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/ModuleTestHelpers.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

// The module instance behind every role: what its callbacks answer and which of them ran.
struct Roles {
    // Returned by each callback that ends in enter. 1 means yes and 0 a plain no; the tests use 2
    // and -1 to provoke faults.
    int32_t answer = 1;
    // Returned by featuresPoll. A value of 1 faults the component even when the callback itself
    // answered 1.
    int poll = 0;
    bool throws = false;
    SVBoardInfo board {};
    SVBoardPlacement placement {};
    SVDoorwayState doorway {};
    int32_t outcome = 1;
    SVInteractionResult completion {3, "picked up"};
    std::unique_ptr<SVCollectibleInfo> collectible = std::make_unique<SVCollectibleInfo>();
    // Names in call order. An empty list shows that a request was refused before it reached the
    // module.
    std::vector<std::string> calls;
    /// Runs inside every callback, before it answers.
    std::function<void()> during;
    std::unique_ptr<SVReadableInfo> document = std::make_unique<SVReadableInfo>();
    int32_t readAnswer = 1;
    SVInstrumentInfo instrument {};
};

Roles& roles(void* instance) { return *static_cast<Roles*>(instance); }

// Common tail of the callbacks. They fill their output before they come here, so a throw, a bad
// answer or a disabling hook happens when the module has already written data, and the tests can
// check that none of it reaches the caller.
int32_t enter(void* instance, const char* call)
{
    Roles& r = roles(instance);
    // Recorded before the hook and the throw, so a failing callback is still listed and a hook can
    // read calls.back() to learn which callback it runs in.
    r.calls.emplace_back(call);
    if (r.during) {
        // A copy: the callback may replace its own hook.
        const std::function<void()> during = r.during;
        during();
    }
    if (r.throws)
        throw 3;
    return r.answer;
}

// The output is copied from Roles unchecked, which lets a test hand over descriptions that break
// the rules.
int32_t boardDescribe(void* i, uint64_t, SVBoardInfo* out)
{
    *out = roles(i).board;
    return enter(i, "board");
}
int32_t boardPlace(void* i, uint64_t, uint32_t, uint32_t, SVBoardPlacement* out)
{
    *out = roles(i).placement;
    return enter(i, "place");
}
int32_t doorDescribe(void* i, SVDoorwayState* out)
{
    *out = roles(i).doorway;
    return enter(i, "doorway");
}
int32_t doorRequest(void* i, uint64_t) { return enter(i, "request"); }
// Two separate answers: the return value says whether the note was played, the outcome is passed
// on as data and has its own check.
int32_t instrumentNote(void* i, int32_t, int32_t* outcome)
{
    *outcome = roles(i).outcome;
    return enter(i, "note");
}
int32_t instrumentClose(void* i) { return enter(i, "close"); }
int32_t collectibleDescribe(void* i, SVCollectibleInfo* out)
{
    std::memcpy(out, roles(i).collectible.get(), sizeof *out);
    return enter(i, "collectible");
}
int32_t collectibleComplete(void* i, uint64_t, SVInteractionResult* out)
{
    *out = roles(i).completion;
    return enter(i, "complete");
}
// Does not go through enter, so polls add nothing to calls, never run the hook and never throw.
int featuresPoll(void* i) { return roles(i).poll; }

using Solvarin::Testing::moduleFn;

// Registers one type that has several roles at once, all answered by the module member. The
// defaults set here form a valid description for each role, so a case has to change just the value
// it is about.
class InteractionFeaturesTest : public testing::Test {
protected:
    InteractionFeaturesTest()
    {
        type->typeId = type->name = "test.Roles";
        // Components of this type share this one instance, so an edit of module changes what all
        // of them answer, including those attached earlier.
        type->descriptor.create = SolvarinTest::createReturning(&module);
        // The instance is a member of the fixture and not a heap object, so destroy must not free
        // it.
        type->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
        type->descriptor.poll = &featuresPoll;
        const SVModuleFn none = SolvarinTest::dummy<SVModuleFn>();
        // These callbacks are never examined here, but a board resolves only if its type has them,
        // as the resolver test shows with a type that lacks them.
        type->interaction = {sizeof(SVInteractionCapability), 0, nullptr, none, none};
        type->board = {sizeof(SVBoardCapability), 0, nullptr, &boardDescribe, &boardPlace};
        type->doorway = {sizeof(SVDoorwayCapability), 0, nullptr, &doorDescribe, &doorRequest};
        type->instrument = {sizeof(SVInstrumentCapability), 0, nullptr,
            SolvarinTest::dummy<SVInstrumentDescribeFn>(), &instrumentNote, &instrumentClose};
        type->collectible = {sizeof(SVCollectibleCapability), 0, nullptr, &collectibleDescribe,
            &collectibleComplete, SolvarinTest::dummy<SVCollectibleRestoreFn>()};
        // With a count of 2, pieces 0 and 1 are read and the entries from 2 on are ignored.
        module.board.pieceCount = 2;
        // Cycles through the states 0 to 3, so a valid board holds each accepted state; square 10,
        // for example, gets 10 % 4 = 2.
        for (int i = 0; i < 64; ++i)
            module.board.squares[i].state = i % 4;
        // -1 means the piece is off the board. Piece 0 keeps its zero value and stands on square
        // 0.
        module.board.pieces[1].square = -1;
        std::strcpy(module.board.pieces[0].assetPath, "pieces/knight.mesh");
        // The upper end of the accepted range from 0 to 1.
        module.doorway.openFraction = 1.0f;
        std::strcpy(module.collectible->id, "coin");
    }

    // A fresh component of the roles type on a new entity of the scene.
    GameComponent* fresh(const char* name = "Roles")
    {
        // Components made here have their own entity and fault state, so a fault in one case does
        // not turn off the component of the next.
        return SolvarinTest::attachGameComponent(entities.scene.createEntity(name), type);
    }
    // A component is addressed by its entity's handle together with its own instance id; both have
    // to match for a lookup to succeed.
    static SVComponentHandle handleOf(GameComponent* component)
    {
        return {handleFor(component->getEntity()), component->getInstanceId()};
    }

    ModuleHost::ExecutionScope scope;
    // Declared before the type and the scenes, so it is destroyed after them and the components
    // never outlive the instance they point to.
    Roles module;
    std::shared_ptr<GameComponentType> type = std::make_shared<GameComponentType>();
    // Provides the owner entity, its scene, and a second scene with an entity the owner must not
    // reach.
    SlotFrame::Owner entities;
    const uint64_t owner = entities.handle;
    const SVBoardInteractionsService& boards
        = SlotFrame::service<SVBoardInteractionsService>("Solvarin.BoardInteractions", 1);
    const SVDoorwaysService& doorways = SlotFrame::service<SVDoorwaysService>("Solvarin.Doorways", 1);
    const SVCollectiblesService& collectibles
        = SlotFrame::service<SVCollectiblesService>("Solvarin.Collectibles", 1);
};

TEST_F(InteractionFeaturesTest, EverySlotFollowsTheFrame)
{
    // The roles component sits on the owner itself, so each refusal of the owner also hides it.
    GameComponent* component = SolvarinTest::attachGameComponent(entities.owner, type);
    const SVComponentHandle self = handleOf(component);
    // The shared frame check gets the outputs as raw bytes, so there is one buffer with the exact
    // size of each output struct.
    std::vector<uint8_t> boardOut(sizeof(SVBoardInfo)), placementOut(sizeof(SVBoardPlacement)),
        doorOut(sizeof(SVDoorwayState)), coinOut(sizeof(SVCollectibleInfo)),
        resultOut(sizeof(SVInteractionResult));
    // The second argument serves only to deduce the pointer type. It is null at each use and never
    // read.
    const auto as = [](std::vector<uint8_t>& bytes, auto* typed) {
        return reinterpret_cast<decltype(typed)>(bytes.data());
    };
    const std::vector<SlotFrame::Case> cases = {
        {"boardInfo",
            [&](uint64_t e, uint64_t) {
                // The handle is built from the entity under test, so the caller and the
                // component's entity change together when the check passes another entity.
                return boards.boardInfo(e, {e, self.component}, 0, as(boardOut, (SVBoardInfo*)nullptr)) == 1;
            },
            false, false, &boardOut, true,
            [&](uint64_t e) { return boards.boardInfo(e, self, 0, nullptr) == 1; }},
        {"placeBoardPiece",
            [&](uint64_t e, uint64_t) {
                // Piece 1 is the last of the two described pieces. The default placement is 0/0, a
                // valid refusal by the module, so the slot still returns 1.
                return boards.placeBoardPiece(
                           e, {e, self.component}, e, 1, 5, as(placementOut, (SVBoardPlacement*)nullptr))
                    == 1;
            },
            false, false, &placementOut, true,
            [&](uint64_t e) { return boards.placeBoardPiece(e, self, e, 1, 5, nullptr) == 1; }},
        {"doorwayState",
            [&](uint64_t e, uint64_t) {
                return doorways.doorwayState(e, {e, self.component}, as(doorOut, (SVDoorwayState*)nullptr))
                    == 1;
            },
            false, false, &doorOut, true,
            [&](uint64_t e) { return doorways.doorwayState(e, self, nullptr) == 1; }},
        {"describeCollectible",
            [&](uint64_t e, uint64_t) {
                return collectibles.describeCollectible(
                           e, {e, self.component}, as(coinOut, (SVCollectibleInfo*)nullptr))
                    == 1;
            },
            false, false, &coinOut, true,
            [&](uint64_t e) { return collectibles.describeCollectible(e, self, nullptr) == 1; }},
        {"completeCollectible",
            [&](uint64_t e, uint64_t) {
                return collectibles.completeCollectible(
                           e, {e, self.component}, e, as(resultOut, (SVInteractionResult*)nullptr))
                    == 1;
            },
            false, false, &resultOut, true,
            [&](uint64_t e) { return collectibles.completeCollectible(e, self, e, nullptr) == 1; }},
        {"requestDoorwayOpen",
            [&](uint64_t e, uint64_t) { return doorways.requestDoorwayOpen(e, {e, self.component}, 0) == 1; },
            false, false, nullptr, true},
    };
    SlotFrame::check(cases, entities.world());
}

TEST_F(InteractionFeaturesTest, ComponentsOutsideTheOwnersSceneAreRefused)
{
    // The same type works in the other scene, so the scene is the only thing that differs from an
    // accepted call.
    GameComponent* foreign = SolvarinTest::attachGameComponent(entities.otherScene.createEntity("Far"), type);
    SVDoorwayState state {};
    EXPECT_EQ(doorways.doorwayState(owner, handleOf(foreign), &state), 0);
    // Asked by an entity of its own scene, the component answers, which shows that the refusal
    // above came from the caller and not from the component.
    EXPECT_EQ(doorways.doorwayState(handleFor(foreign->getEntity()), handleOf(foreign), &state), 1);
    // The handle must name the component's own instance id.
    EXPECT_EQ(
        doorways.doorwayState(handleFor(foreign->getEntity()), {handleFor(foreign->getEntity()), 0}, &state),
        0);
}

// Covers the limits of a board description: at most 16 pieces, squares from -1 to 63, terminated
// texts, and asset paths that are relative and have no parent steps. A single broken value rejects
// the whole description.
TEST_F(InteractionFeaturesTest, BrokenBoardDescriptionsFaultTheComponent)
{
    struct Case {
        const char* name;
        std::function<void(SVBoardInfo&)> edit;
        bool valid;
    };
    // Each edit starts from the valid board of the fixture. Its count of 2 explains why kind 99 in
    // pieces[5] passes while kind 8 in pieces[1] faults.
    const std::vector<Case> cases = {
        {"valid", [](SVBoardInfo&) {}, true},
        {"sixteen pieces", [](SVBoardInfo& b) { b.pieceCount = 16; }, true},
        {"off-board piece -1 and square 63", [](SVBoardInfo& b) { b.pieces[0].square = 63; }, true},
        {"pieces past the count are not read", [](SVBoardInfo& b) { b.pieces[5].kind = 99; }, true},
        {"seventeen pieces", [](SVBoardInfo& b) { b.pieceCount = 17; }, false},
        {"mode 2", [](SVBoardInfo& b) { b.mode = 2; }, false},
        {"kind 8", [](SVBoardInfo& b) { b.pieces[1].kind = 8; }, false},
        {"square 64", [](SVBoardInfo& b) { b.pieces[0].square = 64; }, false},
        {"square -2", [](SVBoardInfo& b) { b.pieces[0].square = -2; }, false},
        {"asset path starting with ..",
            [](SVBoardInfo& b) { std::strcpy(b.pieces[0].assetPath, "../x.mesh"); }, false},
        {"asset path with .. inside", [](SVBoardInfo& b) { std::strcpy(b.pieces[0].assetPath, "a/../../x"); },
            false},
        {"absolute asset path", [](SVBoardInfo& b) { std::strcpy(b.pieces[0].assetPath, "/x.mesh"); }, false},
        {"unterminated name", [](SVBoardInfo& b) { std::memset(b.pieces[1].name, 'n', 64); }, false},
        {"unterminated square label", [](SVBoardInfo& b) { std::memset(b.squares[63].label, 'l', 16); },
            false},
        {"square state 4", [](SVBoardInfo& b) { b.squares[10].state = 4; }, false},
    };
    const SVBoardInfo base = module.board;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored first, since the edit of the previous case would otherwise stay in the shared
        // module.
        module.board = base;
        c.edit(module.board);
        GameComponent* component = fresh();
        SVBoardInfo out;
        // Filled with a pattern so that an output left untouched cannot be mistaken for one that
        // was cleared.
        std::memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(boards.boardInfo(owner, handleOf(component), 0, &out), c.valid ? 1 : 0);
        const SVBoardInfo zero {};
        // Compares all bytes: a valid board arrives complete, including the entries past the piece
        // count, and a rejected one leaves nothing but zeros.
        EXPECT_EQ(std::memcmp(&out, c.valid ? &module.board : &zero, sizeof out), 0);
        EXPECT_EQ(component->getFaultMessage(), c.valid ? "" : "Board description callback failed");
        // A faulted board is not enabled any more: later calls do not reach the module.
        module.calls.clear();
        // The outcome is the same as before but comes about differently: the valid board is
        // described again, one more call, while the faulted one is refused with no call.
        EXPECT_EQ(boards.boardInfo(owner, handleOf(component), 0, &out), c.valid ? 1 : 0);
        EXPECT_EQ(module.calls.size(), c.valid ? 1u : 0u);
    }
}

// The order of the checks shows in the recorded calls. Square and actor are checked first, the
// piece index needs a board description, and only then is the placement callback run.
TEST_F(InteractionFeaturesTest, PlacementsNeedAnActorASquareAndADescribedPiece)
{
    GameComponent* component = fresh();
    const uint64_t actor = entities.handle;
    struct Case {
        const char* name;
        uint64_t actor;
        uint32_t piece;
        uint32_t square;
        std::vector<std::string> calls;
    };
    // The count is 2, so piece 2 is refused after "board" and before "place". Piece 1 on square 63
    // is the highest accepted pair.
    const std::vector<Case> cases = {
        {"square 64", actor, 0, 64, {}},
        {"actor 0", 0, 0, 5, {}},
        {"actor of another scene", entities.foreign, 0, 5, {}},
        {"piece equal to the count", actor, 2, 5, {"board"}},
        {"last piece and square 63", actor, 1, 63, {"board", "place"}},
    };
    module.placement = {1, 1, "done"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.calls.clear();
        SVBoardPlacement out {};
        // The expected result follows from the call list: a placement succeeds exactly in the case
        // whose last call is "place".
        const bool placed = !c.calls.empty() && c.calls.back() == "place";
        EXPECT_EQ(boards.placeBoardPiece(owner, handleOf(component), c.actor, c.piece, c.square, &out),
            placed ? 1 : 0);
        EXPECT_EQ(module.calls, c.calls);
        EXPECT_STREQ(out.message, placed ? "done" : "");
    }
    // The pairs are accepted and completed. 0/0 is a legitimate no and counts as a valid answer;
    // 0/1 would complete the game with a refused move, and 2 is not a flag value, so both fault.
    const std::vector<std::pair<SVBoardPlacement, bool>> answers = {
        {{0, 0, "no"}, true}, {{1, 0, ""}, true}, {{0, 1, ""}, false}, {{2, 0, ""}, false}};
    for (const auto& [placement, valid] : answers) {
        SCOPED_TRACE(std::to_string(placement.accepted) + "/" + std::to_string(placement.completed));
        module.placement = placement;
        // A new component for each answer, as the invalid answers turn theirs off.
        GameComponent* board = fresh();
        SVBoardPlacement out {};
        // Returns whether the answer was well formed, not whether the move was accepted: 0/0 gives
        // true.
        EXPECT_EQ(board->placeBoard(actor, 0, 0, out), valid);
        EXPECT_EQ(board->getFaultMessage(), valid ? "" : "Board placement callback failed");
    }
}

TEST_F(InteractionFeaturesTest, DoorwayStatesAndRequestsAreChecked)
{
    // Comparisons with NaN are false, so a check written as "below 0 or above 1" would let it
    // through. The case puts it in the vector to show that those values are checked as well.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        SVDoorwayState state;
        bool valid;
    };
    // Flags must be 0 or 1, the open fraction lies from 0 to 1 with both ends included, and travel
    // may not be negative. Vector values may be, as the -2 shows.
    const std::vector<Case> cases = {
        {"closed", {0, 0, 0.0f, 0.0f, 0, 0, {0, 0, 0}, 0}, true},
        {"open, leaves named", {0, 1, 1.0f, 3.5f, 7, 9, {1, -2, 3}, 0}, true},
        {"locked 2", {2, 0, 0.0f, 0.0f, 0, 0, {0, 0, 0}, 0}, false},
        {"fully open 2", {0, 2, 0.0f, 0.0f, 0, 0, {0, 0, 0}, 0}, false},
        {"fraction above 1", {0, 0, 1.001f, 0.0f, 0, 0, {0, 0, 0}, 0}, false},
        {"fraction below 0", {0, 0, -0.001f, 0.0f, 0, 0, {0, 0, 0}, 0}, false},
        {"negative travel", {0, 0, 0.5f, -1.0f, 0, 0, {0, 0, 0}, 0}, false},
        {"NaN value", {0, 0, 0.5f, 0.0f, 0, 0, {0, nan, 0}, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.doorway = c.state;
        GameComponent* component = fresh();
        SVDoorwayState out {};
        EXPECT_EQ(doorways.doorwayState(owner, handleOf(component), &out), c.valid ? 1 : 0);
        // The case with named leaves is the telling one: its nonzero leaf shows that the state was
        // really copied to the caller.
        EXPECT_EQ(out.secondLeaf, c.valid ? c.state.secondLeaf : 0u);
        EXPECT_EQ(component->getFaultMessage(), c.valid ? "" : "Doorway description callback failed");
    }
    // Answer, result and fault: 0 refuses the request and leaves the component usable, while 2 is
    // neither yes nor no, so it refuses and faults.
    for (const auto& [answer, granted, faults] :
        std::vector<std::tuple<int32_t, int32_t, bool>> {{1, 1, false}, {0, 0, false}, {2, 0, true}}) {
        SCOPED_TRACE(answer);
        module.answer = answer;
        GameComponent* component = fresh();
        EXPECT_EQ(doorways.requestDoorwayOpen(owner, handleOf(component), owner), granted);
        EXPECT_EQ(component->getFaultMessage(), faults ? "Doorway request callback failed" : "");
    }
}

// Notes 21 to 108 are accepted, both ends included. Others are refused before the module is called
// and are no fault, because the mistake is the caller's and not the module's.
TEST_F(InteractionFeaturesTest, InstrumentNotesAndClosesAreChecked)
{
    struct Case {
        const char* name;
        int32_t note;
        int32_t answer;
        int32_t outcome;
        int32_t result;
        bool called;
        const char* fault;
    };
    // Note 108 succeeds with outcome 0, so an outcome of 0 alone does not mean failure; callers
    // have to look at the result.
    const std::vector<Case> cases = {
        {"note 20", 20, 1, 1, 0, false, ""},
        {"note 109", 109, 1, 1, 0, false, ""},
        {"note 21", 21, 1, 1, 1, true, ""},
        {"note 108 with outcome 0", 108, 1, 0, 1, true, ""},
        {"not played", 60, 0, 1, 0, true, ""},
        {"outcome 2", 60, 1, 2, 0, true, "Instrument note callback failed"},
        {"answer 2", 60, 2, 1, 0, true, "Instrument note callback failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.answer = c.answer;
        module.outcome = c.outcome;
        module.calls.clear();
        GameComponent* component = fresh();
        // -5 is no valid outcome, so reading 0 after a refusal shows that the variable was
        // cleared, even when the note never reached the module.
        int32_t outcome = -5;
        EXPECT_EQ(component->instrumentNote(c.note, outcome), c.result == 1);
        // Written only on success.
        EXPECT_EQ(outcome, c.result == 1 ? c.outcome : 0);
        EXPECT_EQ(module.calls.size(), c.called ? 1u : 0u);
        EXPECT_EQ(component->getFaultMessage(), c.fault);
    }
    // When closing, 0 is a plain no, while -1 fails in the same way for the caller but also faults
    // the component.
    for (const auto& [answer, result] : std::vector<std::pair<int32_t, int32_t>> {{1, 1}, {0, 0}, {-1, 0}}) {
        module.answer = answer;
        GameComponent* component = fresh();
        EXPECT_EQ(component->endInstrument(), result == 1) << answer;
        EXPECT_EQ(component->isFaulted(), answer < 0) << answer;
    }
}

// Describing a collectible works while its component is disabled; completing it does not.
// Completion also needs an actor and a well-formed result.
TEST_F(InteractionFeaturesTest, DisabledCollectiblesStillDescribeThemselves)
{
    GameComponent* component = fresh();
    component->setEnabled(false);
    auto out = std::make_unique<SVCollectibleInfo>();
    EXPECT_EQ(collectibles.describeCollectible(owner, handleOf(component), out.get()), 1);
    EXPECT_STREQ(out->id, "coin");
    // The second argument demands an active, enabled component. Without it the disabled
    // collectible is still found.
    EXPECT_EQ(GameModules::collectible(handleOf(component), true), nullptr);
    EXPECT_EQ(GameModules::collectible(handleOf(component), false), component);
    SVInteractionResult done {};
    module.calls.clear();
    EXPECT_EQ(collectibles.completeCollectible(owner, handleOf(component), owner, &done), 0);
    component->setEnabled(true);
    // The component is enabled again, so this refusal is due to the actor 0 alone. The empty call
    // list below covers both refusals.
    EXPECT_EQ(collectibles.completeCollectible(owner, handleOf(component), 0, &done), 0);
    EXPECT_TRUE(module.calls.empty());

    struct Completion {
        const char* name;
        int32_t answer;
        SVInteractionResult result;
        int32_t accepted;
        const char* fault;
    };
    // Kind 4 is valid, as the first case shows, so the missing terminator is the only thing wrong
    // with this result.
    SVInteractionResult unterminated {4, {}};
    std::memset(unterminated.message, 'm', sizeof unterminated.message);
    // Kind 4 is the highest accepted value here and 5 faults. An answer of 0 returns no result and
    // is no fault.
    const std::vector<Completion> completions = {
        {"kind 4", 1, {4, "ok"}, 1, ""},
        {"not completed", 0, {1, ""}, 0, ""},
        {"kind 5", 1, {5, ""}, 0, "Collectible completion failed"},
        {"unterminated message", 1, unterminated, 0, "Collectible completion failed"},
    };
    for (const Completion& c : completions) {
        SCOPED_TRACE(c.name);
        module.answer = c.answer;
        module.completion = c.result;
        GameComponent* coin = fresh();
        // Patterned so that a kind of 0 after a refused completion shows the result was cleared.
        std::memset(&done, 0xAB, sizeof done);
        EXPECT_EQ(collectibles.completeCollectible(owner, handleOf(coin), owner, &done), c.accepted);
        EXPECT_EQ(done.kind, c.accepted ? c.result.kind : 0u);
        EXPECT_EQ(coin->getFaultMessage(), c.fault);
    }
    module.answer = 1;

    const std::vector<std::pair<const char*, std::function<void(SVCollectibleInfo&)>>> broken = {
        {"collected 2", [](SVCollectibleInfo& c) { c.collected = 2; }},
        {"unterminated title", [](SVCollectibleInfo& c) { std::memset(c.title, 't', sizeof c.title); }},
        {"unterminated text", [](SVCollectibleInfo& c) { std::memset(c.text, 'x', sizeof c.text); }},
    };
    for (const auto& [name, edit] : broken) {
        SCOPED_TRACE(name);
        // Wiped for each case, so the broken text or flag of the previous case cannot cause the
        // failure of this one.
        std::memset(module.collectible.get(), 0, sizeof(SVCollectibleInfo));
        edit(*module.collectible);
        GameComponent* bad = fresh();
        EXPECT_EQ(collectibles.describeCollectible(owner, handleOf(bad), out.get()), 0);
        EXPECT_EQ(bad->getFaultMessage(), "Collectible description failed");
        // A faulted collectible still resolves without the active requirement.
        EXPECT_EQ(GameModules::collectible(handleOf(bad), false), bad);
    }
}

// A notice counts only with an id of 1 to 255 bytes, sent on the scene thread. Others are dropped
// without a change to the revision.
TEST(ModuleReadables, ClosedNoticesKeepIdsBelow256Bytes)
{
    ModuleHost::ExecutionScope scope;
    // The revision is shared by the process and earlier tests may have raised it, so the test
    // compares with this value instead of a fixed number.
    const uint64_t before = ModuleReadables::closedRevision();
    ModuleReadables::notifyClosed(std::string(256, 'a'));
    ModuleReadables::notifyClosed("");
    // Joined at once, so the revision is read after the other thread has finished its notice.
    std::thread([] { ModuleReadables::notifyClosed("elsewhere"); }).join();
    EXPECT_EQ(ModuleReadables::closedRevision(), before);
    const std::string longest(255, 'b');
    ModuleReadables::notifyClosed(longest);
    EXPECT_EQ(ModuleReadables::closedRevision(), before + 1);
    EXPECT_EQ(ModuleReadables::lastClosedId(), longest);
}

// Walks through the ways a role call can fail around the callback: a fault poll, a throw,
// re-entry, a component disabled in the middle of the call, and the wrong thread. The first two
// are faults, the others only refusals.
TEST_F(InteractionFeaturesTest, FaultsPollsAndReentryOfOneRole)
{
    // A fault poll, a throw: both fault with the role's message and nothing is copied.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "polls");
        module.throws = throws;
        // Just one cause is active at a time. In the poll case the callback itself succeeds with
        // answer 1 and the poll alone faults the component.
        module.poll = throws ? 0 : 1;
        GameComponent* component = fresh();
        SVDoorwayState out {};
        // Set beforehand so that 0 afterwards shows the output was overwritten although the call
        // failed.
        out.locked = 1;
        EXPECT_FALSE(component->describeDoorway(out));
        EXPECT_EQ(out.locked, 0u);
        EXPECT_EQ(component->getFaultMessage(), "Doorway description callback failed");
    }
    module.throws = false;
    module.poll = 0;
    module.calls.clear();

    // Inside a doorway callback the same role is refused without a call, another role still answers.
    GameComponent* component = fresh();
    // Both start with the opposite of the expected value, so a hook that never ran would fail the
    // checks.
    bool nestedDoor = true, nestedBoard = false;
    module.during = [&] {
        // Cleared first, or the nested board call would run this hook again from inside itself.
        // The running lambda stays valid because enter executes a copy.
        module.during = nullptr;
        SVDoorwayState state {};
        SVBoardInfo board {};
        nestedDoor = component->describeDoorway(state);
        nestedBoard = component->describeBoard(0, board);
    };
    // The request callback runs the hook, which asks the doorway role for its description and is
    // refused, then gets an answer from the board role. The outer request still succeeds
    // afterwards.
    EXPECT_TRUE(component->requestDoorway(0));
    EXPECT_FALSE(nestedDoor);
    EXPECT_TRUE(nestedBoard);
    // No "doorway" entry: the guard covers the whole role, so a running request also blocks the
    // description, a different callback.
    EXPECT_EQ(module.calls, (std::vector<std::string> {"request", "board"}));

    // A callback that disables its own component leaves nothing copied.
    module.during = [&] { component->setEnabled(false); };
    SVDoorwayState out {};
    // The callback answered 1, but the component is checked again after it returns. Being disabled
    // is a normal state, so the call fails without a fault.
    EXPECT_FALSE(component->describeDoorway(out));
    EXPECT_FALSE(component->isFaulted());

    // Off the scene execution thread nothing runs.
    module.calls.clear();
    // The first component is disabled by now and would refuse on any thread, so a fresh one is
    // needed to test the thread alone.
    GameComponent* other = fresh();
    bool answered = true;
    std::thread([&] { answered = other->requestDoorway(0); }).join();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(module.calls.empty());
}

TEST_F(InteractionFeaturesTest, ResolversNeedTheRoleCallbacksAndAnActiveEnabledComponent)
{
    GameComponent* component = fresh();
    const SVComponentHandle handle = handleOf(component);
    EXPECT_EQ(GameModules::board(handle), component);
    EXPECT_EQ(GameModules::doorway(handle), component);
    EXPECT_EQ(GameModules::instrument(handle), component);
    // No readable callbacks registered.
    EXPECT_EQ(GameModules::readable(handle), nullptr);
    // Here the entity is switched off and the component stays enabled, which is already enough to
    // hide the doorway. The collectible is looked up without the active requirement and is still
    // found.
    component->getEntity()->setActive(false);
    EXPECT_EQ(GameModules::doorway(handle), nullptr);
    EXPECT_EQ(GameModules::collectible(handle, false), component);

    // Boards without the interaction callbacks are not boards; doorways need none.
    auto plain = std::make_shared<GameComponentType>(*type);
    // Works on a copy, so the roles type and the component attached above keep their interaction
    // callbacks.
    plain->typeId = "test.Plain";
    plain->interaction = {};
    GameComponent* door = SolvarinTest::attachGameComponent(entities.scene.createEntity("Door"), plain);
    // The copied type still has both board callbacks, so the missing interaction callbacks alone
    // decide this.
    EXPECT_EQ(GameModules::board(handleOf(door)), nullptr);
    EXPECT_EQ(GameModules::doorway(handleOf(door)), door);
}

int32_t readableDescribe(void* i, SVReadableInfo* out)
{
    std::memcpy(out, roles(i).document.get(), sizeof *out);
    return enter(i, "document");
}
// Returns its own answer instead of the one from enter. A read goes through the description first,
// so sharing the answer would make a refused read fail in the description already. A throw in
// enter still passes through.
int32_t readableRead(void* i, uint64_t)
{
    enter(i, "read");
    return roles(i).readAnswer;
}
int32_t instrumentDescribe(void* i, SVInstrumentInfo* out)
{
    *out = roles(i).instrument;
    return enter(i, "instrument");
}

// The roles type with the readable callbacks and an instrument that describes itself.
class ReadablesAndInstrumentsTest : public InteractionFeaturesTest {
protected:
    ReadablesAndInstrumentsTest()
    {
        reading->typeId = reading->name = "test.Reading";
        reading->readable = {sizeof(SVReadableCapability), 0, nullptr, &readableDescribe, &readableRead};
        // Replaces the placeholder that the copied type has in this slot; the note and close
        // callbacks stay as they are.
        reading->instrument.describe = &instrumentDescribe;
        // A document can be read only if it has both an id and a title, so the default sets both.
        std::strcpy(module.document->id, "letter");
        std::strcpy(module.document->title, "A letter");
        module.instrument.rangeLow = 0.05f;
        module.instrument.rangeHigh = 1.0f;
        module.instrument.voices = 8;
    }
    // Attaches to the given entity, or to a new one when it is null. The frame test passes the
    // owner itself.
    GameComponent* reader(Entity* entity = nullptr)
    {
        return SolvarinTest::attachGameComponent(
            entity ? entity : entities.scene.createEntity("Reading"), reading);
    }

    // Copied from the base fixture's type, whose constructor has already filled it in, so this
    // type has all the base roles plus the readable one.
    std::shared_ptr<GameComponentType> reading = std::make_shared<GameComponentType>(*type);
    const SVReadablesService& readables = SlotFrame::service<SVReadablesService>("Solvarin.Readables", 1);
    const SVInstrumentsService& instruments
        = SlotFrame::service<SVInstrumentsService>("Solvarin.Instruments", 1);
};

TEST_F(ReadablesAndInstrumentsTest, EverySlotFollowsTheFrame)
{
    // Placed on the owner itself, so when the check makes the owner unusable the component becomes
    // unreachable too.
    const SVComponentHandle self = handleOf(reader(entities.owner));
    std::vector<uint8_t> documentOut(sizeof(SVReadableInfo)), closeOut(sizeof(SVReadableCloseState)),
        instrumentOut(sizeof(SVInstrumentInfo)), outcomeOut(sizeof(int32_t));
    const auto as = [](std::vector<uint8_t>& bytes, auto* typed) {
        return reinterpret_cast<decltype(typed)>(bytes.data());
    };
    const std::vector<SlotFrame::Case> cases = {
        {"readableInfo",
            [&](uint64_t e, uint64_t) {
                return readables.readableInfo(
                           e, {e, self.component}, as(documentOut, (SVReadableInfo*)nullptr))
                    == 1;
            },
            false, false, &documentOut, true,
            [&](uint64_t e) { return readables.readableInfo(e, self, nullptr) == 1; }},
        {"readReadableBy",
            [&](uint64_t e, uint64_t) { return readables.readReadableBy(e, {e, self.component}, e) == 1; },
            false, false, nullptr, true},
        {"readableCloseState",
            [&](uint64_t e, uint64_t) {
                // The close state belongs to no component, so this slot takes just the calling
                // entity and the output.
                return readables.readableCloseState(e, as(closeOut, (SVReadableCloseState*)nullptr)) == 1;
            },
            false, false, &closeOut, true,
            [&](uint64_t e) { return readables.readableCloseState(e, nullptr) == 1; }},
        {"describeInstrument",
            [&](uint64_t e, uint64_t) {
                return instruments.describeInstrument(
                           e, {e, self.component}, as(instrumentOut, (SVInstrumentInfo*)nullptr))
                    == 1;
            },
            false, false, &instrumentOut, true,
            [&](uint64_t e) { return instruments.describeInstrument(e, self, nullptr) == 1; }},
        {"playInstrumentNote",
            [&](uint64_t e, uint64_t) {
                // Note 60 lies well inside the playable range, so a refusal can only come from the
                // frame rules.
                return instruments.playInstrumentNote(
                           e, {e, self.component}, 60, as(outcomeOut, (int32_t*)nullptr))
                    == 1;
            },
            false, false, &outcomeOut, true,
            [&](uint64_t e) { return instruments.playInstrumentNote(e, self, 60, nullptr) == 1; }},
        {"endInstrument",
            [&](uint64_t e, uint64_t) { return instruments.endInstrument(e, {e, self.component}) == 1; },
            false, false, nullptr, true},
    };
    SlotFrame::check(cases, entities.world());
}

// A read first describes the document and then calls the read callback. The call list shows how
// far it came, and the fault message tells a malformed module answer from an ordinary no.
TEST_F(ReadablesAndInstrumentsTest, ReadsNeedAnIdATitleAndAReaderOfTheScene)
{
    struct Case {
        const char* name;
        std::function<void()> edit;
        uint64_t reader;
        int32_t read;
        std::vector<std::string> calls;
        const char* fault;
    };
    // Reader 0 stands for no reader and is allowed, but a reader from another scene is refused
    // before any call. A missing id or title stops after the description without a fault. A read
    // answer of 2 is just not read, whereas the doorway request faults on it.
    const std::vector<Case> cases = {
        {"read without a reader", [] {}, 0, 1, {"document", "read"}, ""},
        {"read by an entity of the scene", [] {}, entities.handle, 1, {"document", "read"}, ""},
        {"reader of another scene", [] {}, entities.foreign, 0, {}, ""},
        {"empty title", [&] { module.document->title[0] = '\0'; }, 0, 0, {"document"}, ""},
        {"empty id", [&] { module.document->id[0] = '\0'; }, 0, 0, {"document"}, ""},
        {"not read", [&] { module.readAnswer = 0; }, 0, 0, {"document", "read"}, ""},
        {"answer 2 is not read", [&] { module.readAnswer = 2; }, 0, 0, {"document", "read"}, ""},
        {"unterminated subtitle",
            [&] { std::memset(module.document->subtitle, 's', sizeof module.document->subtitle); }, 0, 0,
            {"document"}, "Readable description callback failed"},
        {"read throws",
            [&] {
                // Throws for the read only. Setting module.throws would make the description fail
                // first, and the read callback would never be reached.
                module.during = [&] {
                    if (module.calls.back() == "read")
                        throw 3;
                };
            },
            0, 0, {"document", "read"}, "Readable read callback failed"},
    };
    // A clean copy of the default document, put back before each case because the edits change the
    // shared one in place.
    const auto document = std::make_unique<SVReadableInfo>();
    std::memcpy(document.get(), module.document.get(), sizeof *document);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(module.document.get(), document.get(), sizeof *document);
        module.readAnswer = 1;
        module.during = nullptr;
        // Applied after the defaults are restored, as those lines would undo the edit.
        c.edit();
        GameComponent* component = reader();
        module.calls.clear();
        EXPECT_EQ(readables.readReadableBy(owner, handleOf(component), c.reader), c.read);
        EXPECT_EQ(module.calls, c.calls);
        EXPECT_EQ(component->getFaultMessage(), c.fault);
    }
    // The last case leaves its throwing hook installed.
    module.during = nullptr;

    // The description reaches the caller; the close notice carries its id with the NUL.
    std::memcpy(module.document.get(), document.get(), sizeof *document);
    auto info = std::make_unique<SVReadableInfo>();
    EXPECT_EQ(readables.readableInfo(owner, handleOf(reader()), info.get()), 1);
    EXPECT_STREQ(info->title, "A letter");
    ModuleReadables::notifyClosed("letter");
    SVReadableCloseState state;
    // With the pattern in place, a zero byte found later must have been written by the call.
    std::memset(&state, 0xAB, sizeof state);
    EXPECT_EQ(readables.readableCloseState(owner, &state), 1);
    // Compared with the current revision, not a number, since the count goes on across tests.
    EXPECT_EQ(state.closedRevision, ModuleReadables::closedRevision());
    EXPECT_STREQ(state.lastClosedId, "letter");
    // "letter" fills bytes 0 to 5 and its terminator is byte 6. Byte 7 lies past it and is zero as
    // well, so the pattern does not shine through behind the id.
    EXPECT_EQ(state.lastClosedId[7], '\0');
}

// Repeats the note limits through the service table, then checks re-entry and closing on one
// component.
TEST_F(ReadablesAndInstrumentsTest, InstrumentSlotsKeepNotesInRangeAndCheckAnswers)
{
    struct Case {
        const char* name;
        int32_t note;
        int32_t outcome;
        int32_t played;
        bool called;
        const char* fault;
    };
    // Note 108 comes with outcome 0 to show that the slot returns 1 for a played note whatever its
    // outcome; outcome 2 is rejected after the call and faults.
    const std::vector<Case> cases = {
        {"note 20", 20, 1, 0, false, ""},
        {"note 21", 21, 1, 1, true, ""},
        {"note 108", 108, 0, 1, true, ""},
        {"note 109", 109, 1, 0, false, ""},
        {"outcome 2", 60, 2, 0, true, "Instrument note callback failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.outcome = c.outcome;
        module.calls.clear();
        GameComponent* component = reader();
        // Neither 0 nor 1, so a cleared outcome can be told from one that was never written.
        int32_t outcome = -5;
        EXPECT_EQ(instruments.playInstrumentNote(owner, handleOf(component), c.note, &outcome), c.played);
        EXPECT_EQ(outcome, c.played ? c.outcome : 0);
        EXPECT_EQ(module.calls.size(), c.called ? 1u : 0u);
        EXPECT_EQ(component->getFaultMessage(), c.fault);
    }

    // A new component, since the last case above faulted its own.
    GameComponent* component = reader();
    SVInstrumentInfo info;
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(instruments.describeInstrument(owner, handleOf(component), &info), 1);
    // The 8 set in the fixture's constructor, which shows that the callback's data replaced the
    // pattern.
    EXPECT_EQ(info.voices, 8u);
    // A note played from inside the instrument's own description is re-entry.
    int32_t inner = -1;
    module.during = [&] {
        int32_t played = 0;
        inner = instruments.playInstrumentNote(owner, handleOf(component), 60, &played);
    };
    // The refused inner note does no harm to the outer description, which still succeeds.
    EXPECT_EQ(instruments.describeInstrument(owner, handleOf(component), &info), 1);
    module.during = nullptr;
    EXPECT_EQ(inner, 0);
    // Closing with answer 0 reports 0 to the caller and leaves the component usable, as does a 0
    // in the direct call.
    module.answer = 0;
    EXPECT_EQ(instruments.endInstrument(owner, handleOf(component)), 0);
    EXPECT_FALSE(component->isFaulted());
}

} // namespace
