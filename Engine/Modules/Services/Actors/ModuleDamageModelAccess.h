#pragma once

namespace Solvarin {
class Entity;
class RegionalDamageRuntime;
}

/// The regional damage lookup of `DamageModelAccess`, installed as this code loads: the gameplay floor
/// below cannot see the game components that own the runtimes.
namespace Solvarin::Modules::Actors {

/// The runtime of the entity's first game component that owns one; null without.
RegionalDamageRuntime* resolveDamageModel(const Entity* entity);

} // namespace Solvarin::Modules::Actors
