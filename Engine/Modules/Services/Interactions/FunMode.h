#pragma once

#include <string>
#include <string_view>

namespace Solvarin {

class Entity;
class Scene;

/// The bonus session: at most one self-contained game-within-the-game that a
/// game module runs as a `GameComponent`. The engine only starts it by action
/// name, asks whether it still runs, advances it once per frame and ends it.
/// Scene execution thread only: off it every query answers false (or null)
/// and `start` fails, while `reset` still forgets the session. Nothing is logged.
namespace FunMode {

/// Action name used by `start(scene)`.
inline constexpr std::string_view kDefaultAction = "session.fun.begin";

/// True for 8 to 96 bytes beginning with "session." and ending with ".begin".
bool isSessionAction(std::string_view action);

/// True when a session runs, its entity is alive (in `scene`, when given) and
/// its component reports "active" true.
bool isActive(Scene* scene);
/// The entity the session controls (its component's "controlled" UUID text in
/// the component's scene); null when none.
Entity* actor();
/// The action that started the running session; empty when none is active.
std::string action();
/// `start(scene, kDefaultAction)`.
bool start(Scene* scene);
/// Starts the session of the first game component in `scene` that offers
/// `action`. While a session runs in the scene, true exactly when it was
/// started by the same action.
bool start(Scene* scene, const std::string& action);
/// Advances the running session by dt (finite and positive); false otherwise.
bool finishFrame(Scene* scene, float dt);
/// Ends the session (its "session.end" action) and forgets it.
void reset();

} // namespace FunMode
} // namespace Solvarin
