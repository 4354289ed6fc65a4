#pragma once

namespace Solvarin {

class Component;
class Scene;

namespace Modules::Actors {

/// The health of the scene's player, for the screens that hand it to project services: the first entity in
/// the scene's order that is active in its hierarchy and carries a first- or third-person controller, then
/// the first health found on it or its ancestors, nearest first. Null for a null scene or when there is none.
/// Not owned.
Component* findPlayerHealth(Scene* scene);

} // namespace Modules::Actors

} // namespace Solvarin
