#pragma once

namespace Solvarin {

class Scene;

/// Runtime scene changes that game modules ask for through "Solvarin.Scenes": a request names a
/// scene file of the project, and the next frame's `process` loads it under the source scene's
/// module scope and makes it the active play scene. Scene execution thread only; no lock.
class ModuleScenes {
public:
    /// The "Solvarin.Scenes" version 1 table.
    static const void* api();
    /// True while a load runs or a request waits.
    static bool busy();
    /// Serves the current request; called when every frame begins, right after the saves.
    static void process();
    /// Abandons the current request when `scene` is its source.
    static void forget(Scene* scene);
    /// Runs before a loaded scene replaces the active one (the engine's runtime references).
    using ReleaseHook = void (*)();
    static void setReleaseHook(ReleaseHook hook);
};

} // namespace Solvarin
