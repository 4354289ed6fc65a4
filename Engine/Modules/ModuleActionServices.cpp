/*
 * Lets one entity's module look up a named action on a game component and run it, through two
 * constant function tables. The table functions forward to bindAction or invokeAction with a flag
 * that says whether actor actions count as well. Binding turns a name into a handle of entity and
 * component id; invoking checks owner, target, name and component again, so a handle whose
 * component has gone yields 0.
 */
#include "Modules/ModuleActions.h"

#include "Modules/GameComponent.h"
#include "Modules/ModuleHost.h"
#include "Modules/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Solvarin {

namespace {

using ModuleSlot::run;

constexpr size_t kMaxNameBytes = 96;

// Spelled-out ASCII ranges keep the result independent of the locale and refuse every byte of a
// multi-byte UTF-8 character.
bool nameByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.'
        || c == '_';
}

// Owner resolution with the writability tests and the editor-only rule.
Entity* writable(uint64_t handle)
{
    Entity* entity = ModuleHost::resolveWritable(handle);
    return entity && !entity->isEditorOnly() ? entity : nullptr;
}

// Owner and target both writable, in one scene, and a valid name; the target or null.
Entity* target(uint64_t owner, uint64_t target, const char* name)
{
    // The owner is resolved first, and the target only if that succeeds. Nothing here requires two
    // different entities, so an owner may address itself.
    Entity* from = writable(owner);
    Entity* to = from ? writable(target) : nullptr;
    if (!to || from->getScene() != to->getScene() || !ModuleActions::validName(name))
        return nullptr;
    return to;
}

int32_t bindNamedAction(uint64_t owner, uint64_t entity, const char* name, SVComponentHandle* out)
{
    return ModuleActions::bindAction(owner, entity, name, out, false);
}

int32_t invokeNamedAction(uint64_t owner, SVComponentHandle component, const char* name)
{
    return ModuleActions::invokeAction(owner, component, name, 0, false);
}

// The true flag widens the search: a component with just a plain action of this name matches too.
int32_t findActorAction(uint64_t owner, uint64_t entity, const char* name, SVComponentHandle* out)
{
    return ModuleActions::bindAction(owner, entity, name, out, true);
}

int32_t invokeActorAction(uint64_t owner, SVComponentHandle component, const char* name)
{
    return ModuleActions::invokeAction(owner, component, name, 0, true);
}

int32_t invokeActorActionWithArgument(uint64_t owner, SVComponentHandle component, const char* name, uint64_t actor)
{
    return ModuleActions::invokeAction(owner, component, name, actor, true);
}

constexpr SVComponentActionsService kActions {sizeof(SVComponentActionsService), 1, &bindNamedAction, &invokeNamedAction};
// The initialisers go by position, so the functions must stay in the order of the struct's fields.
constexpr SVComponentActorActionsService kActorActions {
    sizeof(SVComponentActorActionsService), 4, &findActorAction, &invokeActorAction, &invokeActorActionWithArgument};

} // namespace

const SVComponentActionsService* ModuleActions::api() { return &kActions; }

const SVComponentActorActionsService* ModuleActions::actorApi() { return &kActorActions; }

bool ModuleActions::validName(const char* name)
{
    if (!name)
        return false;
    size_t length = 0;
    for (; name[length] != '\0'; ++length) {
        // The limit is tested before the byte is accepted, so at most 97 bytes are read. A name of
        // 96 bytes ends at its terminator and passes; a 97th byte is refused.
        if (length == kMaxNameBytes || !nameByte(name[length]))
            return false;
    }
    return length != 0;
}

int32_t ModuleActions::bindAction(
    uint64_t owner, uint64_t targetHandle, const char* name, SVComponentHandle* out, bool actorActions)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* to = out ? target(owner, targetHandle, name) : nullptr;
            if (!to)
                return 0;
            const std::string action(name);
            const GameComponent* found = nullptr;
            for (const auto& component : to->getComponents()) {
                const auto* game = dynamic_cast<const GameComponent*>(component.get());
                if (!game || component->isRemovalPending()
                    || !(game->hasAction(action) || (actorActions && game->hasActorAction(action))))
                    continue;
                // The name must be unambiguous. If two components of the target both offer "open",
                // the bind fails instead of picking the first, and *out is not assigned here.
                if (found)
                    return 0;
                found = game;
            }
            if (!found)
                return 0;
            *out = SVComponentHandle {targetHandle, found->getInstanceId()};
            return 1;
        },
        out);
}

int32_t ModuleActions::invokeAction(
    uint64_t owner, const SVComponentHandle& component, const char* name, uint64_t actor, bool actorActions)
{
    return run<int32_t>(0, [&] {
        Entity* to = target(owner, component.entity, name);
        if (!to)
            return 0;
        // Actor 0 means that none was given. Any other handle must resolve under the same rules as
        // the owner and lie in the target's scene.
        if (actor != 0) {
            const Entity* by = writable(actor);
            if (!by || by->getScene() != to->getScene())
                return 0;
        }
        // The component refuses re-entry and brackets its action in the scene's iteration itself.
        for (const auto& candidate : to->getComponents()) {
            if (candidate->getInstanceId() != component.component)
                continue;
            auto* game = dynamic_cast<GameComponent*>(candidate.get());
            // The id has already matched, so a component of another kind or one queued for removal
            // ends the call; no other component is tried.
            if (!game || candidate->isRemovalPending())
                return 0;
            const std::string action(name);
            // When a component has both kinds under one name, the actor action wins, and it may
            // receive actor 0.
            if (actorActions && game->hasActorAction(action))
                return game->invokeActorAction(action, actor) ? 1 : 0;
            // A plain action has no parameter for the actor, so the call fails rather than
            // silently dropping it.
            if (actor != 0)
                return 0;
            return game->invokeAction(action) ? 1 : 0;
        }
        return 0;
    });
}

} // namespace Solvarin
