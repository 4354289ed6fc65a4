#pragma once

namespace Solvarin {

class Entity;
class RegionalDamageRuntime;

/// Finds the regional damage runtime of an entity. The lookup is installed from the module floor,
/// which owns the runtimes; without it every answer is null.
class DamageModelAccess {
public:
    using Resolver = RegionalDamageRuntime* (*)(const Entity* entity);
    DamageModelAccess() = delete;
    /// The runtime of the entity's first eligible game component that owns one; null for a null entity.
    static RegionalDamageRuntime* direct(const Entity* entity);
    /// Replaces the lookup; null removes it.
    static void installResolver(Resolver resolver);
    /// The lookup in use; null when none is installed.
    static Resolver resolver();
};

} // namespace Solvarin
