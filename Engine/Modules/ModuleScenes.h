#pragma once

#include <cstddef>
#include <string>

namespace Solvarin {

/// Runtime scene changes that game modules ask for. Requests are queued and
/// carried out by `process` between frames on the scene execution thread.
class ModuleScenes {
public:
    /// Queues loading the scene document at `path` as the new active scene.
    static void requestLoad(const std::string& path);
    /// Loads each queued scene; a scene that loads replaces the active one
    /// (runtime references released first), one that fails is dropped with a
    /// "[ModuleScenes]" line on standard error.
    static void process();
    static size_t pendingCount();
    /// Drops queued requests.
    static void clear();
    /// Runs before a loaded scene replaces the active one; installed by the
    /// engine, which lets go of what it holds in the outgoing scene. Null: nothing.
    using ReleaseHook = void (*)();
    static void setReleaseHook(ReleaseHook hook);
};

} // namespace Solvarin
