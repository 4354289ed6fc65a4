#pragma once

namespace Solvarin {
class Entity;
class Health;
}

/// The health lookup of `HealthAccess` and the dead tests of the floors below, installed as this code
/// loads: the gameplay floor does not know module components, and physics and rendering cannot see health.
namespace Solvarin::Modules::Actors {

/// The entity's own `Health`, else the health view of its first game component that keeps one; null
/// without.
Health* resolveHealth(const Entity* entity);
/// The entity's own health says it is dead.
bool isDead(const Entity* entity);
/// A dead character: physics queries hide it unless asked for layer 31.
bool isDeadCharacter(const Entity* entity);

} // namespace Solvarin::Modules::Actors
