// Well-known roles of module components (boards, doorways, instruments, collectibles, readables): their
// resolvers, the guarded role operations of `GameComponent`, and the service tables other modules use.

#include "Modules/Services/Interactions/ModuleInteractionFeatures.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentCall.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleRoleComponent.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

namespace Solvarin {
namespace {

using Modules::Host::finite;
using Modules::Host::run;

using Modules::Host::terminated;

// Empty, or relative without a root and without a ".." element.
template <size_t N>
bool relativeAssetPath(const char (&field)[N])
{
    // Comes first because building the path reads up to the terminator.
    if (!terminated(field))
        return false;
    const std::filesystem::path path(field);
    if (path.has_root_name() || path.has_root_directory())
        return false;
    // Compares whole path elements, so "art/../x" is refused while "art/..x" passes.
    for (const auto& element : path) {
        if (element == "..")
            return false;
    }
    return true;
}

// Checks a record filled in by module code before anyone reads it. The piece count is tested first
// because it bounds the loop over pieces. Entries past the count are not checked, so readers must
// stay below it, while every square is checked whatever the count.
bool boardInfoValid(const SVBoardInfo& info)
{
    if (info.pieceCount > 16 || info.mode > 1)
        return false;
    for (uint32_t i = 0; i < info.pieceCount; ++i) {
        const SVBoardPiece& piece = info.pieces[i];
        if (piece.square < -1 || piece.square > 63 || piece.kind > 7 || !terminated(piece.name)
            || !terminated(piece.label) || !relativeAssetPath(piece.assetPath))
            return false;
    }
    for (const SVBoardSquare& square : info.squares) {
        if (square.state > 3 || !terminated(square.label))
            return false;
    }
    return true;
}

bool placementValid(const SVBoardPlacement& placement)
{
    // A placement can only complete something if it was also accepted: accepted 0 with completed 1
    // is a broken record.
    return placement.accepted <= 1 && placement.completed <= 1
        && (placement.completed == 0 || placement.accepted == 1) && terminated(placement.message);
}

bool doorwayValid(const SVDoorwayState& state)
{
    // The range tests alone would let an infinite travel through, so finiteness is tested as well.
    return state.locked <= 1 && state.fullyOpen <= 1 && finite({state.openFraction, state.travel})
        && state.openFraction >= 0.0f && state.openFraction <= 1.0f && state.travel >= 0.0f
        && finite({state.values[0], state.values[1], state.values[2]});
}

bool collectibleValid(const SVCollectibleInfo& info)
{
    return info.collected <= 1 && terminated(info.id) && terminated(info.title) && terminated(info.text);
}

} // namespace

// Turns a handle into a game component whose module instance can be called, or null. The first
// component with the id decides; the search does not go on when that one fails a test. With
// requireActive false, an inactive entity or disabled component still resolves, but one pending
// removal or without a live instance never does.
GameComponent* Modules::Host::roleComponent(const SVComponentHandle& handle, bool requireActive)
{
    Entity* entity = Modules::Host::writableOwner(handle.entity);
    if (!entity || handle.component == 0 || (requireActive && !entity->isActiveInHierarchy()))
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        if (!component || component->getInstanceId() != handle.component)
            continue;
        GameComponent* game = asGameComponent(component.get());
        if (!game || (requireActive && !game->isEnabled()) || game->isRemovalPending()
            || !game->hasModuleInstance() || game->isInstanceDestroyed())
            return nullptr;
        return game;
    }
    return nullptr;
}

namespace {

// True only when every callback is present. The role operations call these pointers without a null
// test, so the resolvers must have made it first.
template <class... Callbacks>
bool hasAll(Callbacks... callbacks)
{
    return ((callbacks != nullptr) && ...);
}

// An actor argument: writable, not editor-only and in `scene`.
bool actorIn(uint64_t actor, const Scene* scene)
{
    Entity* entity = Modules::Host::writableOwner(actor);
    return entity && entity->getScene() == scene;
}

// Lets a component pass its own address through a role's resolver, which is how the operations
// below find out whether they may still run.
SVComponentHandle ownHandle(const GameComponent& component)
{
    return {handleFor(component.getEntity()), component.getInstanceId()};
}

// The owner and the role's component for a slot: both resolve and lie in one scene.
template <class Resolver>
GameComponent* featureSlotTarget(uint64_t owner, const SVComponentHandle& handle, Resolver&& resolver)
{
    Entity* ownerEntity = Modules::Host::writableOwner(owner);
    if (!ownerEntity)
        return nullptr;
    // The resolver decides which role is required. The same scene rule keeps a module from
    // reaching a component in another scene through a handle it holds.
    GameComponent* component = resolver(handle);
    return component && component->getEntity()->getScene() == ownerEntity->getScene() ? component : nullptr;
}

// Shared by the whole process and holds only the latest id. Two closings between two polls raise
// the revision by 2 but leave just the second id to read.
struct ReadableNotices {
    std::string lastClosedId;
    uint64_t revision = 0;
};

ReadableNotices& readableNotices()
{
    static ReadableNotices notices;
    return notices;
}

} // namespace

// Needs both callbacks and an active, enabled component, so describing a doorway is refused on an
// inactive entity too.
GameComponent* GameModules::doorway(const SVComponentHandle& handle)
{
    GameComponent* game = Modules::Host::roleComponent(handle, true);
    return game && hasAll(game->getType()->doorway.describe, game->getType()->doorway.request)
        ? game
        : nullptr;
}

// The caller chooses whether the component must be active: describing passes false, completing
// passes true. All three callbacks must exist in either case.
GameComponent* GameModules::collectible(const SVComponentHandle& handle, bool requireActive)
{
    GameComponent* game = Modules::Host::roleComponent(handle, requireActive);
    return game && hasAll(game->getType()->collectible.describe, game->getType()->collectible.complete,
               game->getType()->collectible.restore) ? game : nullptr;
}

// Builds on the interaction resolver, so a readable has to pass that role's tests before its own
// callbacks are looked at.
GameComponent* GameModules::readable(const SVComponentHandle& handle)
{
    GameComponent* game = GameModules::interaction(handle);
    return game && hasAll(game->getType()->readable.describe, game->getType()->readable.read)
        ? game
        : nullptr;
}

GameComponent* GameModules::board(const SVComponentHandle& handle)
{
    GameComponent* game = GameModules::interaction(handle);
    return game && hasAll(game->getType()->board.describe, game->getType()->board.place) ? game : nullptr;
}

GameComponent* GameModules::instrument(const SVComponentHandle& handle)
{
    GameComponent* game = GameModules::interaction(handle);
    return game && hasAll(game->getType()->instrument.describe, game->getType()->instrument.note,
               game->getType()->instrument.end) ? game : nullptr;
}

// Runs one module callback, then the type's poll function if it has one, under a single guard. The
// busy flag covers both, so a callback that calls back into an operation sharing that flag is
// refused by roleReady. True means the callback returned and poll reported 0; it says nothing
// about the callback's own answer, which the caller must still check.
template <class F>
bool GameComponent::roleCall(bool& busy, const char* failed, F&& call)
{
    int poll = 0;
    busy = true;
    const bool called = guardedAs(failed, [&] {
        call();
        if (m_type->descriptor.poll)
            poll = m_type->descriptor.poll(m_instance);
    });
    busy = false;
    // Only when the guarded part went through is a non-zero poll turned into a fault, so a failed
    // callback is not faulted a second time here.
    if (called && poll != 0) {
        fault(failed);
        return false;
    }
    return called;
}

namespace {

// A refusing answer gives false without a fault; an accepted answer with a broken record faults.
bool accepted(GameComponent& component, int32_t result, bool valid, const char* failed)
{
    // Any answer but 1 is a quiet refusal, even 2 or a negative one, and the record's state is
    // then ignored. Operations that want other answers to fault test the result themselves.
    if (result != 1)
        return false;
    if (!valid)
        component.fault(failed);
    return valid;
}

// Step 1 and 2 of every role operation: the thread, no re-entry, a scene, and the resolver's answer.
template <class Resolver>
bool roleReady(const GameComponent& component, bool busy, bool actionBusy, Resolver&& resolver)
{
    // The order matters: the entity is tested before its scene and before ownHandle uses it.
    // Resolving the component's own handle must lead back to this very component, which fails once
    // it is pending removal, has lost its instance or no longer meets the role.
    const Entity* entity = component.getEntity();
    return ModuleHost::onOwnerThread() && !busy && !actionBusy && entity && entity->getScene()
        && resolver(ownHandle(component)) == &component;
}

} // namespace

// Follows the pattern the other operations share: clear the output, check readiness, run the
// callback into a scratch record, validate that record, resolve again, and only then copy it out.
// A caller therefore sees either a complete valid record or zeros.
bool GameComponent::describeBoard(uint64_t actor, SVBoardInfo& out)
{
    std::memset(&out, 0, sizeof out);
    const auto resolver = [](const SVComponentHandle& handle) { return GameModules::board(handle); };
    if (!roleReady(*this, m_roleBusy.board, m_busy, resolver))
        return false;
    Scene* scene = getEntity()->getScene();
    // Actor 0 means no actor and is allowed here; any other value must resolve in the component's
    // scene.
    if (actor != 0 && !actorIn(actor, scene))
        return false;
    // Declared before the callback and closed on return, so the checks after the callback still
    // run inside it.
    SceneBracket bracket(*this);
    SVBoardInfo scratch {};
    int32_t result = 0;
    const SVBoardDescribeFn describe = m_type->board.describe;
    constexpr const char* failed = "Board description callback failed";
    if (!roleCall(m_roleBusy.board, failed,
            [&] { result = describe(m_instance, actor, &scratch); }))
        return false;
    if (!accepted(*this, result, boardInfoValid(scratch), failed))
        return false;
    // The callback may have removed the component or moved or destroyed the actor, so both are
    // resolved again before the answer counts.
    if (resolver(ownHandle(*this)) != this || (actor != 0 && !actorIn(actor, scene)))
        return false;
    out = scratch;
    return true;
}

// Calls the module twice: first to describe the board, then to place the piece. The description
// supplies the piece count for this actor, against which the piece index is checked. Unlike
// describing, placing requires an actor.
bool GameComponent::placeBoard(uint64_t actor, uint32_t piece, uint32_t square, SVBoardPlacement& out)
{
    std::memset(&out, 0, sizeof out);
    const auto resolver = [](const SVComponentHandle& handle) { return GameModules::board(handle); };
    if (actor == 0 || square >= 64 || !roleReady(*this, m_roleBusy.board, m_busy, resolver))
        return false;
    Scene* scene = getEntity()->getScene();
    if (!actorIn(actor, scene))
        return false;
    SceneBracket bracket(*this);
    {
        SVBoardInfo board {};
        // With a piece count of 2, pieces 0 and 1 pass and 2 is refused. This call sets and clears
        // the board's busy flag itself, so the flag must not be set yet or the description would
        // be refused.
        if (!describeBoard(actor, board) || piece >= board.pieceCount)
            return false;
    }
    // Describing ran module code, so the component has to resolve again before its second callback
    // is called.
    if (resolver(ownHandle(*this)) != this)
        return false;
    SVBoardPlacement scratch {};
    int32_t result = 0;
    const SVBoardPlaceFn place = m_type->board.place;
    constexpr const char* failed = "Board placement callback failed";
    if (!roleCall(m_roleBusy.board, failed,
            [&] { result = place(m_instance, actor, piece, square, &scratch); }))
        return false;
    // A record that claims completion without acceptance faults the component here, provided the
    // callback answered 1.
    if (!accepted(*this, result, placementValid(scratch), failed))
        return false;
    // On failure the output stays zeroed, but whatever the callback already did to the board is
    // not undone.
    if (resolver(ownHandle(*this)) != this || !actorIn(actor, scene))
        return false;
    out = scratch;
    return true;
}

// Takes no actor, so after the callback only the component itself is resolved again.
bool GameComponent::describeDoorway(SVDoorwayState& out)
{
    std::memset(&out, 0, sizeof out);
    const auto resolver = [](const SVComponentHandle& handle) { return GameModules::doorway(handle); };
    if (!roleReady(*this, m_roleBusy.doorway, m_busy, resolver))
        return false;
    SceneBracket bracket(*this);
    SVDoorwayState scratch {};
    int32_t result = 0;
    const SVDoorwayDescribeFn describe = m_type->doorway.describe;
    constexpr const char* failed = "Doorway description callback failed";
    if (!roleCall(m_roleBusy.doorway, failed,
            [&] { result = describe(m_instance, &scratch); }))
        return false;
    if (!accepted(*this, result, doorwayValid(scratch), failed))
        return false;
    // A doorway that the callback disabled no longer resolves, so its description is withheld
    // although the record was valid.
    if (resolver(ownHandle(*this)) != this)
        return false;
    out = scratch;
    return true;
}

// There is no record to validate, so the answer itself is the only thing to check.
bool GameComponent::requestDoorway(uint64_t actor)
{
    const auto resolver = [](const SVComponentHandle& handle) { return GameModules::doorway(handle); };
    if (!roleReady(*this, m_roleBusy.doorway, m_busy, resolver))
        return false;
    Scene* scene = getEntity()->getScene();
    if (actor != 0 && !actorIn(actor, scene))
        return false;
    SceneBracket bracket(*this);
    int32_t result = 0;
    const SVDoorwayRequestFn request = m_type->doorway.request;
    constexpr const char* failed = "Doorway request callback failed";
    if (!roleCall(m_roleBusy.doorway, failed,
            [&] { result = request(m_instance, actor); }))
        return false;
    // Stricter than the describing operations: anything but 0 or 1 faults the component instead of
    // counting as a refusal.
    if (result != 0 && result != 1) {
        fault(failed);
        return false;
    }
    // An answer of 1 still becomes false if the component or actor no longer resolves. False
    // therefore does not prove that the callback had no effect.
    return result == 1 && resolver(ownHandle(*this)) == this && (actor == 0 || actorIn(actor, scene));
}

// The return value says whether the note was taken, while outcome carries the callback's separate
// 0 or 1 and stays 0 on every failure.
bool GameComponent::instrumentNote(int32_t note, int32_t& outcome)
{
    outcome = 0;
    const auto resolver = [](const SVComponentHandle& handle) { return GameModules::instrument(handle); };
    // Both ends of the range are allowed: 21 and 108 pass, 20 and 109 are refused before any
    // module code runs.
    if (note < 21 || note > 108 || !roleReady(*this, m_instrumentBusy, m_busy, resolver))
        return false;
    SceneBracket bracket(*this);
    int32_t result = 0;
    int32_t scratch = 0;
    const SVInstrumentNoteFn play = m_type->instrument.note;
    constexpr const char* failed = "Instrument note callback failed";
    if (!roleCall(m_instrumentBusy, failed,
            [&] { result = play(m_instance, note, &scratch); }))
        return false;
    // The outcome is checked even when the answer is 0, so a refusal that wrote 2 into it still
    // faults the component.
    if (result < 0 || result > 1 || scratch < 0 || scratch > 1) {
        fault(failed);
        return false;
    }
    if (result != 1 || resolver(ownHandle(*this)) != this)
        return false;
    outcome = scratch;
    return true;
}

// Uses the same busy flag as instrumentNote, so a note callback cannot end its own instrument from
// within.
bool GameComponent::endInstrument()
{
    const auto resolver = [](const SVComponentHandle& handle) { return GameModules::instrument(handle); };
    if (!roleReady(*this, m_instrumentBusy, m_busy, resolver))
        return false;
    SceneBracket bracket(*this);
    int32_t result = 0;
    const SVInstrumentEndFn close = m_type->instrument.end;
    constexpr const char* failed = "Instrument close callback failed";
    if (!roleCall(m_instrumentBusy, failed, [&] { result = close(m_instance); }))
        return false;
    if (result != 0 && result != 1) {
        fault(failed);
        return false;
    }
    // An instrument that removes or disables itself while closing gives false here, because it no
    // longer resolves.
    return result == 1 && resolver(ownHandle(*this)) == this;
}

// Works on an inactive entity or a disabled component as well, because its resolver does not
// require either to be active.
bool GameComponent::describeCollectible(SVCollectibleInfo& out)
{
    std::memset(&out, 0, sizeof out);
    const auto resolver
        = [](const SVComponentHandle& handle) { return GameModules::collectible(handle, false); };
    if (!roleReady(*this, m_collectibleBusy, m_busy, resolver))
        return false;
    SceneBracket bracket(*this);
    // About 64 KB: kept off the stack.
    auto scratch = std::make_unique<SVCollectibleInfo>();
    int32_t result = 0;
    const SVCollectibleDescribeFn describe = m_type->collectible.describe;
    constexpr const char* failed = "Collectible description failed";
    if (!roleCall(m_collectibleBusy, failed,
            [&] { result = describe(m_instance, scratch.get()); }))
        return false;
    // The validator runs on the scratch record whatever the answer was; its verdict matters only
    // for an answer of 1.
    if (!accepted(*this, result, collectibleValid(*scratch), failed))
        return false;
    if (resolver(ownHandle(*this)) != this)
        return false;
    out = *scratch;
    return true;
}

// Unlike describing, completion needs an actor and a component that is active and enabled, both
// before and after the callback.
bool GameComponent::completeCollectible(uint64_t actor, SVInteractionResult& out)
{
    std::memset(&out, 0, sizeof out);
    const auto resolver
        = [](const SVComponentHandle& handle) { return GameModules::collectible(handle, true); };
    if (actor == 0 || !roleReady(*this, m_collectibleBusy, m_busy, resolver))
        return false;
    Scene* scene = getEntity()->getScene();
    if (!actorIn(actor, scene))
        return false;
    SceneBracket bracket(*this);
    SVInteractionResult scratch {};
    int32_t result = 0;
    const SVCollectibleCompleteFn complete = m_type->collectible.complete;
    constexpr const char* failed = "Collectible completion failed";
    if (!roleCall(m_collectibleBusy, failed,
            [&] { result = complete(m_instance, actor, &scratch); }))
        return false;
    // Result kinds 0 to 4 are known; kind 5 or a message without a terminator faults the
    // component.
    if (!accepted(*this, result, scratch.kind < 5 && terminated(scratch.message), failed))
        return false;
    // If the callback disables the component or deactivates its entity, this test fails and the
    // caller gets false with a zeroed result, even though the callback ran to its end.
    if (resolver(ownHandle(*this)) != this || !actorIn(actor, scene))
        return false;
    out = scratch;
    return true;
}

// Describes the readable first and reads it only if it has both an id and a title. Reader 0 means
// nobody in particular and skips the scene test.
bool GameComponent::readReadable(uint64_t reader)
{
    const auto resolver = [](const SVComponentHandle& handle) { return GameModules::readable(handle); };
    if (!roleReady(*this, m_readableBusy, m_busy, resolver))
        return false;
    Scene* scene = getEntity()->getScene();
    if (reader != 0 && !actorIn(reader, scene))
        return false;
    SceneBracket bracket(*this);
    {
        // About 70 KB: kept off the stack.
        auto info = std::make_unique<SVReadableInfo>();
        // The record serves only this test and is freed at the end of the block, so the large
        // buffer is not held while the read callback runs.
        if (!describeReadable(*info) || info->id[0] == '\0' || info->title[0] == '\0')
            return false;
    }
    // Describing may have run module code, so component and reader are resolved again before the
    // read.
    if (resolver(ownHandle(*this)) != this || (reader != 0 && !actorIn(reader, scene)))
        return false;
    // Stays 0 if the callback does not return normally, though roleCall then gives false already.
    int32_t result = 0;
    const SVReadableReadFn read = m_type->readable.read;
    if (!roleCall(m_readableBusy, "Readable read callback failed",
            [&] { result = read(m_instance, reader); }))
        return false;
    // Any answer but 1 is "not read", never a fault.
    return result == 1 && resolver(ownHandle(*this)) == this && (reader == 0 || actorIn(reader, scene));
}

void ModuleReadables::notifyClosed(const std::string& id)
{
    // Ids of 256 bytes or more are dropped here; readableCloseState copies the stored id without a
    // length check and depends on that limit.
    if (!ModuleHost::onOwnerThread() || id.empty() || id.size() >= 256)
        return;
    ReadableNotices& notices = readableNotices();
    notices.lastClosedId = id;
    // Counts every accepted notice, even one with the same id as before. Pollers should compare
    // the revision, since closing the same readable twice leaves the id unchanged.
    ++notices.revision;
}

uint64_t ModuleReadables::closedRevision() { return readableNotices().revision; }

// The reference is to the shared string, which the next notice overwrites; copy it if it has to
// last.
const std::string& ModuleReadables::lastClosedId() { return readableNotices().lastClosedId; }

namespace {

// This slot and those after it that take a component handle work alike: they resolve owner and
// component in one scene, then call the component's operation, which makes its own checks and
// resolves the role again.
int32_t boardInfo(uint64_t owner, SVComponentHandle board, uint64_t actor, SVBoardInfo* out)
{
    return run<int32_t>(
        0,
        [&] {
            GameComponent* component = featureSlotTarget(
                owner, board, [](const SVComponentHandle& h) { return GameModules::board(h); });
            // The null test on out must come before the call, because the operation takes a
            // reference and clears it at once.
            return component && out && component->describeBoard(actor, *out) ? 1 : 0;
        },
        out);
}

int32_t placeBoardPiece(uint64_t owner, SVComponentHandle board, uint64_t actor, uint32_t piece,
    uint32_t square, SVBoardPlacement* out)
{
    return run<int32_t>(
        0,
        [&] {
            GameComponent* component = featureSlotTarget(
                owner, board, [](const SVComponentHandle& h) { return GameModules::board(h); });
            // Piece and square go through unchecked; placeBoard holds both limits.
            return component && out && component->placeBoard(actor, piece, square, *out) ? 1 : 0;
        },
        out);
}

int32_t doorwayState(uint64_t owner, SVComponentHandle doorway, SVDoorwayState* out)
{
    return run<int32_t>(
        0,
        [&] {
            GameComponent* component = featureSlotTarget(
                owner, doorway, [](const SVComponentHandle& h) { return GameModules::doorway(h); });
            return component && out && component->describeDoorway(*out) ? 1 : 0;
        },
        out);
}

int32_t requestDoorwayOpen(uint64_t owner, SVComponentHandle doorway, uint64_t actor)
{
    return run<int32_t>(0, [&] {
        GameComponent* component = featureSlotTarget(
            owner, doorway, [](const SVComponentHandle& h) { return GameModules::doorway(h); });
        // The slot has no output, so a refusal by the doorway and a failed check look the same to
        // the caller: 0.
        return component && component->requestDoorway(actor) ? 1 : 0;
    });
}

int32_t describeCollectible(uint64_t owner, SVComponentHandle collectible, SVCollectibleInfo* out)
{
    return run<int32_t>(
        0,
        [&] {
            // The false has to match the resolver inside the component's own operation. With true,
            // the slot would refuse inactive collectibles that the operation accepts.
            GameComponent* component = featureSlotTarget(owner, collectible,
                [](const SVComponentHandle& h) { return GameModules::collectible(h, false); });
            return component && out && component->describeCollectible(*out) ? 1 : 0;
        },
        out);
}

int32_t completeCollectible(
    uint64_t owner, SVComponentHandle collectible, uint64_t actor, SVInteractionResult* out)
{
    return run<int32_t>(
        0,
        [&] {
            // Here an active component is required, as in the operation, so the same handle may be
            // described but not completed while its entity is inactive.
            GameComponent* component = featureSlotTarget(owner, collectible,
                [](const SVComponentHandle& h) { return GameModules::collectible(h, true); });
            return component && out && component->completeCollectible(actor, *out) ? 1 : 0;
        },
        out);
}

int32_t readableInfo(uint64_t owner, SVComponentHandle readable, SVReadableInfo* out)
{
    return run<int32_t>(
        0,
        [&] {
            GameComponent* component = featureSlotTarget(
                owner, readable, [](const SVComponentHandle& h) { return GameModules::readable(h); });
            return component && out && component->describeReadable(*out) ? 1 : 0;
        },
        out);
}

// Reader 0 is passed on and accepted, while any other reader must lie in the component's scene.
int32_t readReadableBy(uint64_t owner, SVComponentHandle readable, uint64_t reader)
{
    return run<int32_t>(0, [&] {
        GameComponent* component = featureSlotTarget(
            owner, readable, [](const SVComponentHandle& h) { return GameModules::readable(h); });
        return component && component->readReadable(reader) ? 1 : 0;
    });
}

// Takes no readable handle: any owner that resolves sees the same process-wide notice. Callers are
// meant to remember the revision and act when it changes.
int32_t readableCloseState(uint64_t owner, SVReadableCloseState* out)
{
    return run<int32_t>(
        0,
        [&] {
            if (!Modules::Host::writableOwner(owner) || !out)
                return 0;
            out->closedRevision = ModuleReadables::closedRevision();
            // Ids are kept below 256 bytes, so the NUL always fits.
            const std::string& id = ModuleReadables::lastClosedId();
            // Copies the id and its terminator only, at most 256 bytes, rather than the whole
            // field.
            std::memcpy(out->lastClosedId, id.c_str(), id.size() + 1);
            return 1;
        },
        out);
}

int32_t describeInstrument(uint64_t owner, SVComponentHandle instrument, SVInstrumentInfo* out)
{
    return run<int32_t>(
        0,
        [&] {
            GameComponent* component = featureSlotTarget(
                owner, instrument, [](const SVComponentHandle& h) { return GameModules::instrument(h); });
            return component && out && component->describeInstrument(*out) ? 1 : 0;
        },
        out);
}

int32_t playInstrumentNote(uint64_t owner, SVComponentHandle instrument, int32_t note, int32_t* outcome)
{
    return run<int32_t>(
        0,
        [&] {
            GameComponent* component = featureSlotTarget(
                owner, instrument, [](const SVComponentHandle& h) { return GameModules::instrument(h); });
            // Outcome is written as 0 before the note is tried, so it is meaningful only when the
            // slot answers 1.
            return component && outcome && component->instrumentNote(note, *outcome) ? 1 : 0;
        },
        outcome);
}

int32_t endInstrument(uint64_t owner, SVComponentHandle instrument)
{
    return run<int32_t>(0, [&] {
        GameComponent* component = featureSlotTarget(
            owner, instrument, [](const SVComponentHandle& h) { return GameModules::instrument(h); });
        // Ending takes no actor and reports nothing more than the answer, which is 0 also when the
        // handle is stale.
        return component && component->endInstrument() ? 1 : 0;
    });
}

// Each table starts with its size and version, then lists the slots by position, so the order must
// follow the service's declaration. Two slots with the same signature could be swapped without a
// compile error.
constexpr SVReadablesService kReadables {
    sizeof(SVReadablesService), 1, readableInfo, readReadableBy, readableCloseState};
constexpr SVInstrumentsService kInstruments {
    sizeof(SVInstrumentsService), 1, describeInstrument, playInstrumentNote, endInstrument};
constexpr SVBoardInteractionsService kBoards {
    sizeof(SVBoardInteractionsService), 1, boardInfo, placeBoardPiece};
constexpr SVDoorwaysService kDoorways {sizeof(SVDoorwaysService), 1, doorwayState, requestDoorwayOpen};
constexpr SVCollectiblesService kCollectibles {
    sizeof(SVCollectiblesService), 1, describeCollectible, completeCollectible};

} // namespace

// The accessors return untyped pointers to constant tables that last as long as the process. The
// caller must cast each one to the service type it asked for, since nothing in the pointer tells
// the tables apart.
const void* ModuleWorldFacilities::boardInteractions() { return &kBoards; }
const void* ModuleWorldFacilities::doorways() { return &kDoorways; }
const void* ModuleWorldFacilities::collectibles() { return &kCollectibles; }
const void* ModuleWorldFacilities::readables() { return &kReadables; }
const void* ModuleWorldFacilities::instruments() { return &kInstruments; }

} // namespace Solvarin
