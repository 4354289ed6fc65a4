#pragma once

namespace Solvarin {

class Entity;
class Health;

/// Finds the health view of an entity.
class HealthAccess {
public:
    HealthAccess() = delete;

    /// The entity's built-in `Health`; else the health view of its first game
    /// component that is not faulted and provides one; else null (also for a null
    /// entity).
    static Health* direct(const Entity* entity);
};

} // namespace Solvarin
