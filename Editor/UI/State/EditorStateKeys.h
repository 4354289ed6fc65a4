#pragma once

namespace Solvarin {

/// The settings key under which the physics debug-draw switch is kept between runs.
inline constexpr const char* kPhysicsDebugDrawKey = "solvarin.editor.physicsDebugDraw";

} // namespace Solvarin
