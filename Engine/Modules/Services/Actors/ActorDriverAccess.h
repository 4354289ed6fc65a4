#pragma once

namespace Solvarin {

class EnemyController;
class Entity;

/// Finds the creature controller that drives an entity.
class ActorDriverAccess {
public:
    ActorDriverAccess() = delete;

    /// The actor driver of the entity's first game component that is not
    /// faulted, not marked for removal and drives one; else the entity's
    /// built-in `EnemyController`; else null (also for a null entity).
    static EnemyController* direct(const Entity* entity);
};

} // namespace Solvarin
