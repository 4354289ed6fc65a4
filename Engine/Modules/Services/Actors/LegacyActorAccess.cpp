/*
 * Turns the entity and component ids a module passes into engine objects, and an entity back into
 * a handle. Lookups start at resolveActor, or at an entity already in hand, then narrow down to a
 * creature, provider or door and compare component ids. Failure comes back as null, zero or an
 * empty result. Nothing is cached here, so a caller that kept a controller can use stillSame to
 * repeat the lookup before using it again.
 */
#include "Modules/Services/Actors/LegacyActorAccess.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Actors/ActorDriverAccess.h"
#include "Modules/Services/Actors/LegacyDoorView.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <initializer_list>

namespace Solvarin::Modules::Actors {

Actor resolveActor(uint64_t owner, uint64_t actor)
{
    const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, actor);
    return pair ? Actor {pair.owner, pair.target} : Actor {};
}

Component* owningComponent(EnemyController* controller)
{
    if (!controller)
        return nullptr;
    // A controller with an owner is represented by that component; otherwise the controller itself
    // is the component. Ids and pending removal are judged on the result.
    return controller->owner ? controller->owner : static_cast<Component*>(controller);
}

Creature creatureOf(uint64_t owner, uint64_t actor)
{
    const Actor resolved = resolveActor(owner, actor);
    EnemyController* controller = resolved ? ActorDriverAccess::direct(resolved.entity) : nullptr;
    Component* owning = owningComponent(controller);
    if (!owning || owning->isRemovalPending())
        return {};
    return {resolved.owner, resolved.entity, controller, owning};
}

Creature creatureFor(uint64_t owner, const SVComponentHandle& actor)
{
    Creature creature = creatureOf(owner, actor.entity);
    // The id must match the owning component, so for a controller with an owner the controller's
    // own id does not count.
    return creature && creature.owning->getInstanceId() == actor.component ? creature : Creature {};
}

bool stillSame(uint64_t owner, const SVComponentHandle& actor, const EnemyController* controller)
{
    const Creature again = creatureFor(owner, actor);
    return again && again.controller == controller;
}

// Accepts zero up to one day, 86400 seconds; NaN and infinity are refused.
bool duration(float seconds) { return std::isfinite(seconds) && seconds >= 0.0f && seconds <= 86400.0f; }

namespace {

GameComponent* legacyProvider(
    Entity* entity, uint64_t componentId, std::initializer_list<const char*> actions)
{
    if (!entity)
        return nullptr;
    GameComponent* found = nullptr;
    int count = 0;
    for (const auto& component : entity->getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (!game || game->isRemovalPending())
            continue;
        // Every listed action must be declared; a component with just one of the two power actions
        // is passed over.
        bool declares = true;
        for (const char* action : actions)
            declares = declares && game->hasAction(action);
        if (!declares)
            continue;
        // With an id the scan returns the matching provider at once. With id 0 it counts
        // candidates instead.
        if (componentId != 0) {
            if (game->getInstanceId() == componentId)
                return game;
            continue;
        }
        found = game;
        ++count;
    }
    // Id 0 works only when the choice is unambiguous: one candidate is returned, while none or two
    // give null. An id that matched nothing also ends here as null.
    return componentId == 0 && count == 1 ? found : nullptr;
}

} // namespace

GameComponent* revealProvider(Entity* entity, uint64_t componentId)
{
    return legacyProvider(entity, componentId, {"actor.reveal"});
}

GameComponent* physicalDevice(uint64_t owner, uint64_t entity, uint64_t componentId)
{
    const Actor actor = resolveActor(owner, entity);
    return actor ? legacyProvider(actor.entity, componentId, {"device.power_cut", "device.power_restore"})
                 : nullptr;
}

GameComponent* encounterProvider(uint64_t owner, uint64_t entity, uint64_t componentId)
{
    const Actor actor = resolveActor(owner, entity);
    return actor ? legacyProvider(actor.entity, componentId, {"encounter.arrival"}) : nullptr;
}

LegacyDoorView* doorFor(uint64_t owner, const SVComponentHandle& door)
{
    const Actor actor = resolveActor(owner, door.entity);
    LegacyDoorView* view = actor ? LegacyDoorView::firstLive(actor.entity) : nullptr;
    // The id is compared with the first live door view alone; it selects nothing further along the
    // entity.
    return view && view->doorComponent()->getInstanceId() == door.component ? view : nullptr;
}

uint64_t resolvedHandle(uint64_t owner, Entity* entity)
{
    if (!entity || entity->isEditorOnly())
        return 0;
    const uint64_t handle = handleFor(entity);
    // The handle is resolved back and must land on the same entity, so a handle this owner cannot
    // resolve is reported as 0.
    const Actor actor = resolveActor(owner, handle);
    return actor && actor.entity == entity ? handle : 0;
}

} // namespace Solvarin::Modules::Actors

namespace Solvarin {

LegacyDoorView* LegacyDoorView::firstLive(const Entity* entity)
{
    if (!entity)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        auto* view = dynamic_cast<LegacyDoorView*>(component.get());
        // A view may have no door component; such a view is skipped, as is one whose component
        // awaits removal, and the scan goes on.
        const Component* carrier = view ? view->doorComponent() : nullptr;
        if (carrier && !carrier->isRemovalPending())
            return view;
    }
    return nullptr;
}

} // namespace Solvarin
