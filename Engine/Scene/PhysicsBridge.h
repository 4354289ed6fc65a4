#pragma once

namespace Solvarin {

class Entity;
class PhysicsSceneBridge;

/// The object model's side of every scene's physics world (one shared, stateless instance).
const PhysicsSceneBridge& scenePhysicsBridge();

/// Finds the eye height a character's first-person controller uses: the entity's own controller, else the
/// first among its descendants (depth first, last child first); true with `eyeHeight` when that controller
/// uses an eye height. Installed from the floor that knows first-person controllers.
using CharacterEyeLookup = bool (*)(const Entity& character, float& eyeHeight);
/// Replaces the lookup; null removes it (no character then has an eye point).
void setCharacterEyeLookup(CharacterEyeLookup lookup);

} // namespace Solvarin
