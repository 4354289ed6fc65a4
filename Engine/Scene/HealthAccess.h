#pragma once

namespace Solvarin {

class Entity;

/// What callers below the gameplay floor may ask of an entity's health.
/// Implemented by the built-in health component and by game-module components
/// that provide health. Scene execution thread only.
class HealthView {
public:
    virtual bool isDead() const = 0;

protected:
    ~HealthView() = default;
};

/// Finds the health of an entity. The lookup is installed from the module
/// floor, which knows the health providers; without it every answer is null.
class HealthAccess {
public:
    using Resolver = const HealthView* (*)(const Entity* entity);

    HealthAccess() = delete;

    /// The entity's built-in health, else the health view of its first game
    /// component that is not faulted and provides one; null for a null entity
    /// or when there is none. Not owned; valid while the component lives.
    static const HealthView* direct(const Entity* entity);
    /// Replaces the lookup; null removes it.
    static void installResolver(Resolver resolver);
};

} // namespace Solvarin
