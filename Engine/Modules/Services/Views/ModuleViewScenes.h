#pragma once

namespace Solvarin {

class Scene;

namespace ModuleViews {

/// Drops what the view services keep per scene (projected-decal surfaces, skinned-mark bindings); the
/// entities and renderers stay as they are. Installed as the module host's view forget step.
void forgetScene(Scene* scene);
/// Installs `forgetScene` with the module host once; called by each per-scene registry when made.
void installSceneForget();

} // namespace ModuleViews

} // namespace Solvarin
