#pragma once

namespace Solvarin {

class Entity;
class Health;

/// Finds the health of an entity. The full lookup is installed from the module floor, which knows the
/// module health views; without it only the built-in `Health` is found. Scene execution thread only.
class HealthAccess {
public:
    using Resolver = Health* (*)(const Entity* entity);

    HealthAccess() = delete;

    /// The entity's built-in health, else the health view of its first game component that is not
    /// faulted and provides one; null for a null entity or when there is none. Not owned: keep
    /// `viewLifetime()` beside it (`HealthHandle`).
    static Health* direct(const Entity* entity);
    /// Replaces the lookup; null removes it.
    static void installResolver(Resolver resolver);
};

} // namespace Solvarin
