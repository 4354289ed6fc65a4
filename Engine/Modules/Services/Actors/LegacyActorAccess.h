#pragma once

// What the legacy actor services share: actor resolution, the creature controller behind a handle, the
// iteration bracket around a mutation, the value checks and the action providers.

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>

namespace Solvarin {

class Component;
class EnemyController;
class Entity;
class GameComponent;
class LegacyDoorView;
class Scene;

namespace Modules::Actors {

/// Owner and actor after actor resolution: both writable, neither editor-only, one scene.
struct Actor {
    Entity* owner = nullptr;
    Entity* entity = nullptr;
    explicit operator bool() const { return owner != nullptr; }
};

/// A creature controller with the component that owns it: the module component whose actor driver it is,
/// else the controller itself.
struct Creature {
    Entity* owner = nullptr;
    Entity* entity = nullptr;
    EnemyController* controller = nullptr;
    Component* owning = nullptr;
    explicit operator bool() const { return controller != nullptr; }
};

/// Actor resolution of an owner handle and an actor entity handle; empty on any refusal.
Actor resolveActor(uint64_t owner, uint64_t actor);
/// The component owning a controller (never null for a controller).
Component* owningComponent(EnemyController* controller);
/// Creature controller lookup without a component id: the owning component must not be queued for removal.
Creature creatureOf(uint64_t owner, uint64_t actor);
/// Creature controller lookup with a handle: the owning component's instance id must be the handle's.
Creature creatureFor(uint64_t owner, const SVComponentHandle& actor);
/// After a mutation: the same arguments still give the same controller.
bool stillSame(uint64_t owner, const SVComponentHandle& actor, const EnemyController* controller);

/// Finite, not negative (-0 accepted) and at most 86400 seconds.
bool duration(float seconds);

/// The module components standing for a scripted role on an entity: the only live one declaring the
/// actions for component id 0 (null for none or two), else the one with that instance id.
GameComponent* revealProvider(Entity* entity, uint64_t componentId);
GameComponent* physicalDevice(uint64_t owner, uint64_t entity, uint64_t componentId);
GameComponent* encounterProvider(uint64_t owner, uint64_t entity, uint64_t componentId);

/// Door lookup with a handle: the entity's first live door view, accepted only when its carrying
/// component has the handle's id.
LegacyDoorView* doorFor(uint64_t owner, const SVComponentHandle& door);

/// The handle of an entity found by the service when it passes actor resolution against the owner; else 0.
uint64_t resolvedHandle(uint64_t owner, Entity* entity);

} // namespace Modules::Actors
} // namespace Solvarin
