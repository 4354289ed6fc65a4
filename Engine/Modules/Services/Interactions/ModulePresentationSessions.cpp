/*
 * Lets one entity find a named presentation on another entity's game component and drive it
 * through begin, tick and end. The slots in `kSessions` wrap the public functions in `run`; those
 * resolve the handles again on each call and then hand a phase number to
 * `GameComponent::presentation`. No session is recorded here: the caller keeps the handle that the
 * find returned, and whether a tick fits a begun session is left to the component.
 */
#include "Modules/Services/Interactions/ModulePresentationSessions.h"

#include "Modules/Host/ModuleHost.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"

#include <cstring>

namespace Solvarin {

namespace {

using Modules::Host::run;

// Counts bytes without the terminator.
constexpr size_t kMaxSessionNameBytes = 96;

// A living entity (module code may change it); with `dying`, any entity that resolves.
Entity* livingTarget(uint64_t handle, bool dying = false)
{
    return dying ? ModuleHost::resolve(handle) : ModuleHost::resolveWritable(handle);
}

// The owner and target rules of the session slots; the target entity or null.
Entity* sessionTarget(uint64_t owner, uint64_t target, bool dying)
{
    // The target is resolved only once the owner has passed, so `from` is non-null wherever `to`
    // is.
    const Entity* from = livingTarget(owner, dying);
    Entity* to = from ? livingTarget(target, dying) : nullptr;
    if (!to || from->isEditorOnly() || to->isEditorOnly() || from->getScene() != to->getScene())
        return nullptr;
    return to;
}

// The first component of the entity with the handle's id, when it is a game component.
GameComponent* sessionComponent(uint64_t owner, const SVComponentHandle& session, bool dying)
{
    Entity* entity = sessionTarget(owner, session.entity, dying);
    if (!entity)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        // The id decides: a match that is not a game component ends the search with null.
        if (component->getInstanceId() == session.component)
            return dynamic_cast<GameComponent*>(component.get());
    }
    return nullptr;
}

int32_t findSlot(uint64_t owner, uint64_t target, const char* name, SVComponentHandle* out)
{
    return run<int32_t>(
        0,
        [&] {
            // The scan reads at most 97 bytes, so an unterminated name is refused without running
            // on: 96 bytes plus a terminator pass, 97 bytes do not.
            if (!out || !name || strnlen(name, kMaxSessionNameBytes + 1) > kMaxSessionNameBytes)
                return 0;
            return Modules::Interactions::findPresentationSession(owner, target, name, *out) ? 1 : 0;
        },
        out);
}

int32_t beginSlot(uint64_t owner, SVComponentHandle target, uint64_t subject)
{
    return run<int32_t>(
        0, [&] { return Modules::Interactions::beginPresentationSession(owner, target, subject) ? 1 : 0; });
}

int32_t tickSlot(uint64_t owner, SVComponentHandle target, float dt)
{
    return run<int32_t>(
        0, [&] { return Modules::Interactions::tickPresentationSession(owner, target, dt) ? 1 : 0; });
}

int32_t endSlot(uint64_t owner, SVComponentHandle target)
{
    return run<int32_t>(
        0, [&] { return Modules::Interactions::endPresentationSession(owner, target) ? 1 : 0; });
}

constexpr SVPresentationSessionsService kSessions {
    sizeof(SVPresentationSessionsService), 1, &findSlot, &beginSlot, &tickSlot, &endSlot};

} // namespace

bool Modules::Interactions::findPresentationSession(
    uint64_t requester, uint64_t target, std::string_view name, SVComponentHandle& out)
{
    // Cleared before any test, so each failure leaves a zero handle.
    out = SVComponentHandle {0, 0};
    // Repeats the slot's limit because C++ callers, such as the world-device request, come here
    // directly.
    if (name.empty() || name.size() > kMaxSessionNameBytes)
        return false;
    Entity* entity = sessionTarget(requester, target, false);
    if (!entity)
        return false;
    // A `string_view` need not end in a terminator, which `hasPresentation` needs from its C
    // string.
    const std::string text(name);
    const GameComponent* found = nullptr;
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (!game || !game->hasPresentation(text.c_str()))
            continue;
        // A second match makes the name ambiguous, so the find fails instead of picking by
        // component order.
        if (found)
            return false;
        found = game;
    }
    if (!found)
        return false;
    out = SVComponentHandle {target, found->getInstanceId()};
    return true;
}

bool Modules::Interactions::beginPresentationSession(
    uint64_t requester, const SVComponentHandle& session, uint64_t argument)
{
    GameComponent* game = sessionComponent(requester, session, false);
    if (!game)
        return false;
    // 0 means no subject and skips these tests. The scene compared here is also the requester's,
    // since `sessionTarget` has already matched the two.
    if (argument != 0) {
        const Entity* subject = livingTarget(argument);
        if (!subject || subject->isEditorOnly() || subject->getScene() != game->getEntity()->getScene())
            return false;
    }
    return game->presentation(0, argument, 0.0f);
}

bool Modules::Interactions::tickPresentationSession(
    uint64_t requester, const SVComponentHandle& session, float dt)
{
    GameComponent* game = sessionComponent(requester, session, false);
    return game && game->presentation(1, 0, dt);
}

bool Modules::Interactions::endPresentationSession(uint64_t requester, const SVComponentHandle& session)
{
    // With `dying` set, handles go through `resolve` in place of `resolveWritable`; the
    // editor-only and same-scene rules still hold.
    GameComponent* game = sessionComponent(requester, session, true);
    return game && game->presentation(2, 0, 0.0f);
}

const SVPresentationSessionsService* Modules::Interactions::presentations() { return &kSessions; }

} // namespace Solvarin
