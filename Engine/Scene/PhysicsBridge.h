#pragma once

namespace Solvarin {

class PhysicsSceneBridge;

/// The object model's side of every scene's physics world (one shared, stateless instance).
const PhysicsSceneBridge& scenePhysicsBridge();

} // namespace Solvarin
